/*
 * Fills three topic lists from the server through one shared base. The base hands its hooks to the
 * inherited paging. Each list supplies sendPage for its own request and detailFor for the screen a
 * row opens, and may add canAsk and decorate. Replies come back through takePage into m_topics,
 * which the table methods read by row. Likes and deletions both finish by asking page 1 again, so
 * the server's list replaces the local one. The published list also keeps a selection by topic
 * key, apart from the rows, so it outlives a reload.
 */
#include "Class/UI/Application/Community/TopicListPages.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/CommunityService.h"
#include "Class/UI/Application/Community/SchoolTopicDetailController.h"

#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Refresh.h"

#include <algorithm>

namespace kestro {

namespace {
constexpr const char* kCommunityFailure = "数据异常！";
}

// ---- shared list -------------------------------------------------------------------------------

void TopicListBaseController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    // s is another name for the inherited IcurrentPage, so this sets the paging counter itself:
    // the first pull-up asks page 2.
    s = 2;
    m_topics.clear();
    auto& table = tableView();
    // The same frame that changeFrame(false) gives back when the published list leaves select
    // mode.
    table->setFrame({ 0, 0, screenWidth(), screenHeight() - 108 });
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->registerClass<SchoolTopicListCell>(SchoolTopicListCell::kReuseIdentifier);
    // The hooks are kept by this screen and run only from its own paging, so `this` is safe in them.
    attachPaging({
        .send = [this](int page, std::function<void(const Reply&)> done) { sendPage(std::to_string(page), std::move(done)); },
        .options = { .loading = true, .failureText = kCommunityFailure, .toastRefusal = toastsListInfo(), .toastSuccess = toastsListInfo() },
        .take = [this](int page, const Reply& reply) { return takePage(page, reply); },
        .failed = [this](const Reply&) {
            // From then on the list offers only the pull-up; likes still reload page 1.
            if (dropsPullDownOnFailure())
                tableView()->setRefreshHeader(nullptr);
        },
        // The server's lists grow while they are read: a page without topics is asked again.
        .emptyPageEnds = false,
        .emptyState = false,
        .loadMoreWhenEmpty = true,
    });
}

void TopicListBaseController::loadData()
{
    requestPage("1");
}

// Without a column key nothing can be sent, yet the pull has already started its indicator, so it
// is ended here.
void TopicListBaseController::upLoadData()
{
    if (!canAsk()) {
        endRefreshing();
        return;
    }
    // The base's version must be named: loadMoreData is overridden to call upLoadData, and a plain
    // call would recurse without end.
    CPBaseTableViewController::loadMoreData();
}

// Pull-downs, likes, deletions and the first loads all come through here, so the canAsk check
// covers each of them.
void TopicListBaseController::requestPage(const std::string& page)
{
    if (!canAsk()) {
        endRefreshing();
        return;
    }
    loadPage(core::intValue(page));
}

size_t TopicListBaseController::takePage(int page, const Reply& reply)
{
    auto list = reply.model<TopicInfoList>().list;
    // Counted before the list is moved from below, as its size cannot be relied on afterwards. The
    // paging needs this number to tell a page with topics from an empty one.
    size_t brought = list.size();
    if (page == 1)
        m_topics = std::move(list);
    else
        m_topics.insert(m_topics.end(), list.begin(), list.end());
    // For example, page 1 with 10 topics replaces everything and returns 10; page 2 with 3 then
    // makes 13 and returns 3. Appending does not filter repeats, so a topic that slid onto a later
    // page can be held twice.
    return brought;
}

void TopicListBaseController::goodClick(const std::string& pkTopic, const ui::IndexPath&)
{
    requestUserActivityChangeTopicGoodInfo(pkTopic);
}

void TopicListBaseController::requestUserActivityChangeTopicGoodInfo(const std::string& pkTopic)
{
    // The like toggles at the platform: the mark the row shows tells what the tap asks for.
    std::optional<int> shown;
    // shown stays empty when the key is no longer in the list, so the request then goes out
    // without a mark. If the key is held twice, the last row decides.
    for (const auto& t : m_topics)
        if (t.pk_topic == pkTopic)
            shown = t.good_check != 0 ? 1 : 0;
    request<TopicListBaseController>([pkTopic, shown](auto done) { CPHttpManager::sendUserActivityChangeTopicGoodInfo(pkTopic, done, shown); },
        { .ok =
                [pkTopic](TopicListBaseController& s, const Reply& r) {
                    // The row's record takes the like at once, so it stays whatever the reload brings.
                    for (auto& t : s.m_topics)
                        if (t.pk_topic == pkTopic)
                            CommunityService::takeLike(t, r);
                    // Draws the new mark and count from m_topics now, without waiting for page 1
                    // to arrive.
                    s.tableView()->reloadData();
                    s.requestPage("1");
                } },
        { .loading = true, .failureText = kCommunityFailure, .toastSuccess = true });
}

int TopicListBaseController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(m_topics.size());
}

ui::TableViewCellPtr TopicListBaseController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = SchoolTopicListCell::cellWithTableView(tableView, indexPath);
    // A row past the end of m_topics gets an unfilled cell instead of a read outside the vector;
    // the height and tap methods make the same check.
    if (size_t(indexPath.row) >= m_topics.size())
        return cell;
    const auto& topic = m_topics[size_t(indexPath.row)];
    cell->configData(topic, indexPath);
    cell->delegate = core::sharedFrom(*this);
    cell->pkS = topic.pk_topic;
    // The last row hides its bottom view, and tableViewHeightForRowAtIndexPath takes 10 off the
    // same row. Change the two together.
    cell->bottomV->setHidden(size_t(indexPath.row) + 1 == m_topics.size());
    // Cells are reused, so a mark left from another row has to be cleared before decorate, which
    // only the published list overrides, sets its own.
    cell->setSelectMark(false, false);
    decorate(*cell, topic);
    return cell;
}

double TopicListBaseController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (size_t(indexPath.row) >= m_topics.size())
        return SchoolTopicListCell::kDefaultHeight;
    double h = SchoolTopicListCell::heightFor(m_topics[size_t(indexPath.row)]);
    return size_t(indexPath.row) + 1 == m_topics.size() ? h - 10 : h;
}

void TopicListBaseController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (size_t(indexPath.row) >= m_topics.size())
        return;
    auto detail = detailFor(m_topics[size_t(indexPath.row)].pk_topic);
    if (auto* nav = navigationController())
        nav->pushViewController(detail, true);
}

// ---- a column ----------------------------------------------------------------------------------

void TestViewController::viewDidLoad()
{
    // The base sets up the table and paging first, since the reply below may call requestPage. No
    // topics are asked yet: m_pkType is empty until the columns arrive, and canAsk refuses while
    // it is.
    TopicListBaseController::viewDidLoad();
    request<TestViewController>([](auto done) { CPHttpManager::getUserActivityFindUserTopicTypeInfo(done); },
        { .ok =
                [](TestViewController& s, const Reply& r) {
                    auto list = r.model<TopicTypeInfoList>().list;
                    // An empty reply leaves the columns and key as they were.
                    if (list.empty())
                        return;
                    // zongN counts only the columns kept here. If if_defalt reads 1, 0, 1, the
                    // kept columns are the first and third, and zongN = 1 means the third.
                    s.m_showTypeArray.clear();
                    for (const auto& c : list)
                        if (core::intValue(c.if_defalt) == 1)
                            s.m_showTypeArray.push_back(c);
                    if (s.zongN >= 0 && size_t(s.zongN) < s.m_showTypeArray.size()) {
                        // The key has to be set before requestPage, as canAsk tests it and
                        // sendPage sends it. An index outside the kept columns sets no key, and
                        // the list goes on asking nothing.
                        s.m_pkType = s.m_showTypeArray[size_t(s.zongN)].pk_type;
                        s.requestPage("1");
                    }
                } },
        { .failureText = kCommunityFailure, .toastSuccess = true });
}

// Switches this list to another column and asks one of its pages. The key stays for later pulls;
// an empty one stops all list requests.
void TestViewController::requestUserActivityFindTopicListInfo(const std::string& pkType, const std::string& pageNum)
{
    m_pkType = pkType;
    requestPage(pageNum);
}

void TestViewController::sendPage(const std::string& page, std::function<void(const Reply&)> done)
{
    CPHttpManager::sendUserActivityFindTopicListInfo(m_pkType, page, std::move(done));
}

std::shared_ptr<ui::ViewController> TestViewController::detailFor(const std::string& pkTopic)
{
    auto detail = std::make_shared<SchoolTopicDetailController>();
    // Despite the field's name, the detail screen is given the topic's key here, not a column's.
    detail->pkType = pkTopic;
    return detail;
}

// ---- published -----------------------------------------------------------------------------------

void MyPublishTopicController::viewDidLoad()
{
    TopicListBaseController::viewDidLoad();
    // Asked once, on load. Coming back to this tab does not refresh it, unlike the joined list.
    requestPage("1");
}

void MyPublishTopicController::sendPage(const std::string& page, std::function<void(const Reply&)> done)
{
    CPHttpManager::sendUserActivityMyTopicInfo(page, std::move(done));
}

std::shared_ptr<ui::ViewController> MyPublishTopicController::detailFor(const std::string& pkTopic)
{
    auto detail = std::make_shared<MyPublishDetailController>();
    detail->pkType = pkTopic;
    return detail;
}

// Works out the mark from the selection each time a cell is configured, so the marks follow
// willDeletaArray through scrolling and reloads.
void MyPublishTopicController::decorate(SchoolTopicListCell& cell, const TopicInfo& topic)
{
    bool on = std::find(willDeletaArray.begin(), willDeletaArray.end(), topic.pk_topic) != willDeletaArray.end();
    cell.setSelectMark(selectBtnShow, on);
}

void MyPublishTopicController::changeBtnState(bool show)
{
    selectBtnShow = show;
    // The reload runs decorate again for the rows on show, which is what makes the marks appear or
    // go.
    tableView()->reloadData();
}

void MyPublishTopicController::changeFrame(bool selectMode)
{
    // On a screen 667 high the table is 559, or 515 in select mode, which leaves 44 free at the
    // bottom.
    double h = screenHeight() - 108 - (selectMode ? 44 : 0);
    tableView()->setFrame({ 0, 0, screenWidth(), h });
}

// Covers just the topics loaded so far: pages brought by a later pull-up are not selected. The
// search before each push keeps a key once even if m_topics holds the topic twice.
void MyPublishTopicController::clearOrAllSelect(bool all)
{
    willDeletaArray.clear();
    if (all)
        for (const auto& t : m_topics)
            if (std::find(willDeletaArray.begin(), willDeletaArray.end(), t.pk_topic) == willDeletaArray.end())
                willDeletaArray.push_back(t.pk_topic);
    tableView()->reloadData();
}

// Changes only the selection and reloads nothing; the key is read back by decorate and deleteData.
void MyPublishTopicController::SelectState(const std::string& pkTopic, const ui::IndexPath&)
{
    if (std::find(willDeletaArray.begin(), willDeletaArray.end(), pkTopic) == willDeletaArray.end())
        willDeletaArray.push_back(pkTopic);
}

void MyPublishTopicController::noSelectState(const std::string& pkTopic, const ui::IndexPath&)
{
    willDeletaArray.erase(std::remove(willDeletaArray.begin(), willDeletaArray.end(), pkTopic), willDeletaArray.end());
}

void MyPublishTopicController::deleteData()
{
    if (willDeletaArray.empty())
        return;
    // A copy taken at the time of the request, because the user can change the selection before
    // the reply comes.
    std::vector<std::string> keys = willDeletaArray;
    std::string joined;
    // Keys are joined with commas and no trailing one: a, b and c become "a,b,c".
    for (const auto& k : keys)
        joined += (joined.empty() ? "" : ",") + k;
    request<MyPublishTopicController>([joined](auto done) { CPHttpManager::sendUserActivityDelTopicInfo(joined, done); },
        { .ok =
                [keys](MyPublishTopicController& s, const Reply&) {
                    // Only what was deleted leaves the selection; a mark set meanwhile stays.
                    for (const auto& k : keys)
                        s.willDeletaArray.erase(std::remove(s.willDeletaArray.begin(), s.willDeletaArray.end(), k),
                            s.willDeletaArray.end());
                    // The owner's hook is optional. It runs after the deleted keys have left the
                    // selection, so it sees what remains.
                    if (s.deleted)
                        s.deleted();
                    // Deleted topics stay in m_topics until this page 1 replaces the list.
                    s.requestPage("1");
                } },
        { .loading = true, .failureText = kCommunityFailure, .toastSuccess = true });
}

// ---- joined ------------------------------------------------------------------------------------

void MyJoinedTopicController::viewWillAppear(bool animated)
{
    // The tab container sends an appearance whenever this tab is shown again, so a topic joined
    // elsewhere turns up on return. This is also the list's first load, as it has no request in
    // viewDidLoad.
    TopicListBaseController::viewWillAppear(animated);
    requestPage("1");
}

void MyJoinedTopicController::sendPage(const std::string& page, std::function<void(const Reply&)> done)
{
    CPHttpManager::sendUserActivityMyJoinTopicInfo(page, std::move(done));
}

std::shared_ptr<ui::ViewController> MyJoinedTopicController::detailFor(const std::string& pkTopic)
{
    auto detail = std::make_shared<MyJoinDetailControler>();
    detail->pkType = pkTopic;
    return detail;
}

} // namespace kestro
