// The community screens against the sandbox: a column's paging and likes, the publish button, the
// topic detail's variants, likes and comment deletion, publishing with pictures, reporting, and the
// user's topics with their select mode.

#include "ScreenTest.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/CommunityModels.h"
#include "Class/UI/Application/Community/PublishTopicController.h"
#include "Class/UI/Application/Community/ReportViewController.h"
#include "Class/UI/Application/Community/SchoolTopicDetailController.h"
#include "Class/UI/Application/Community/SchoolTopicListCell.h"
#include "Class/UI/Application/Community/SchoolTopicListController.h"
#include "Class/UI/Application/Community/SegmentedPagesController.h"
#include "Class/UI/PictureAddresses.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/Device/PhotoLibrary.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/ImageService.h"
#include "Platform/UI/Refresh.h"

namespace kestro::testing {
namespace {

// Signs in before each test and drives real community screens against the sandbox. A test prepares
// data through direct(), which calls the service without a screen, then shows a screen, waits for
// its replies, settles, and compares the screen's state with the toasts and with the requests the
// sandbox logged. Logged requests add up until sandbox->clearRequests(), so a test that counts
// them either clears the log at the right moment or raises the number it waits for.
class CommunityScreensTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        signIn("20150101", "abc123");
    }

    // Turns an asynchronous service call into a plain return value by running the loop until the
    // completion fires. The completion writes to a local captured by reference, so the wait has to
    // come before the return.
    Reply direct(const std::function<void(CPHttpManager::Completion)>& send)
    {
        std::optional<Reply> got;
        send([&](const Reply& r) { got = r; });
        waitUntil([&] { return got.has_value(); });
        return *got;
    }

    // Reads the page numbers from the logged list requests in the order they went out, for
    // whichever columns asked since the log was last cleared.
    std::vector<std::string> pagesAsked()
    {
        std::vector<std::string> out;
        for (const auto& r : requestsOf("Activity_Find_TopicList"))
            out.push_back(core::textAt(r.param, "page_num"));
        return out;
    }

    // The first topic of the first column with at least `comments` comments... any first-page topic.
    TopicInfo firstTopic(int column = 0)
    {
        // Only columns flagged "1" are kept, so the column argument counts tabs as the screen
        // shows them and skips a hidden column. at() throws when the column or its first page is
        // empty, which ends the test there instead of reading past the list.
        auto columns = direct([](auto done) { CPHttpManager::getUserActivityFindUserTopicTypeInfo(done); }).model<TopicTypeInfoList>().list;
        std::vector<TopicTypeInfo> shown;
        for (const auto& c : columns)
            if (c.if_defalt == "1")
                shown.push_back(c);
        auto list = direct([&](auto done) { CPHttpManager::sendUserActivityFindTopicListInfo(shown.at(size_t(column)).pk_type, "1", done); })
                        .model<TopicInfoList>()
                        .list;
        return list.at(0);
    }

    // 0: from a column, 1: from the published list, 2: from the joined list.
    std::shared_ptr<SchoolTopicDetailController> openVariant(int variant, const std::string& pk)
    {
        // The three screens differ in class alone; each one is opened and waited for in the same
        // way by openDetail().
        if (variant == 1)
            return openDetail<MyPublishDetailController>(pk);
        if (variant == 2)
            return openDetail<MyJoinDetailControler>(pk);
        return openDetail<SchoolTopicDetailController>(pk);
    }

    // Opens any detail variant and returns once both the topic and its comments have been
    // answered, so that callers may read dataInfo(), topCell() and commentDataArray() straight
    // away.
    template <class Screen>
    std::shared_ptr<Screen> openDetail(const std::string& pk)
    {
        auto screen = std::make_shared<Screen>();
        // On a detail screen pkType carries the topic's key, not a column's, and it must be set
        // before show(), because showing the screen is what sends the requests.
        screen->pkType = pk;
        show(screen);
        waitForReplies("Activity_Find_TopicItem");
        waitForReplies("Activity_Find_TopicCommList");
        settle();
        return screen;
    }
};

// Follows the page counter s, which holds the page the next pull-up asks for: 2 after page 1 has
// loaded, 3 after page 2, and still 3 after page 3 came back empty.
TEST_F(CommunityScreensTest, AColumnPagesOnAndALikeReloadsItsFirstPage)
{
    auto screen = show<SchoolTopicListController>();
    waitForReplies("Activity_Find_UserTopicType", 2);
    waitForReplies("Activity_Find_TopicList");
    settle();
    ASSERT_EQ(screen->pageCount(), 4) << "the hidden column has no tab";
    EXPECT_FALSE(screen->isPlaced(1)) << "a tab never shown asks nothing";
    auto page = screen->columnPage(0);
    ASSERT_EQ(page->topics().size(), 10u);
    EXPECT_EQ(page->s, 2);

    // Starts the footer's refresh directly instead of dragging the table, then lets the reply
    // arrive.
    auto pullUp = [&] {
        page->tableView()->refreshFooter()->beginRefreshing();
        settle();
    };
    pullUp();
    EXPECT_EQ(page->topics().size(), 17u);
    EXPECT_EQ(page->s, 3);
    pullUp();
    EXPECT_EQ(page->topics().size(), 17u) << "an empty page changes nothing";
    pullUp();
    // Page 1 comes from showing the screen, 2 from the first pull-up and 3 from the second. As the
    // empty page 3 did not move the counter, the third pull-up asks for 3 once more.
    EXPECT_EQ(pagesAsked(), (std::vector<std::string> { "1", "2", "3", "3" })) << "the empty page is asked again";

    // A pull-down replaces the rows instead of adding to them: 17 fall back to 10, and the counter
    // returns to 2.
    page->tableView()->refreshHeader()->beginRefreshing();
    settle();
    EXPECT_EQ(page->topics().size(), 10u);
    EXPECT_EQ(page->s, 2);

    // The second page is loaded again so that the reload after the like can be seen. From 17 rows
    // the fall to 10 proves it, while a list already at 10 would look the same either way.
    pullUp();
    ASSERT_EQ(page->topics().size(), 17u);
    // A copy, because the reload after the like replaces the list it is taken from.
    auto liked = page->topics()[0];
    auto first = std::dynamic_pointer_cast<SchoolTopicListCell>(page->tableView()->cellForRowAtIndexPath({ 0, 0 }));
    ASSERT_TRUE(first);
    ASSERT_TRUE(driver.tap(first->goodBtn));
    waitForReplies("Activity_Change_TopicGood");
    settle();
    EXPECT_EQ(pagesAsked().back(), "1");
    EXPECT_EQ(page->topics().size(), 10u) << "a like reloads page 1 only";
    EXPECT_EQ(page->s, 2);
    // Compares the two states as opposites, so the check is about the flip and not about a fixed
    // value.
    EXPECT_EQ(page->topics()[0].good_check != 0, liked.good_check == 0);
    // The toast is searched for among all of them, since the reloaded column also toasts its
    // list's info and the like's text need not be the last.
    auto shown = toasts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "点赞成功"), shown.end());
}

// Goes through the rows of the first page and checks that each topic with pictures loads the first
// of its addresses.
TEST_F(CommunityScreensTest, ARowWithPicturesShowsItsFirstPicture)
{
    // As on a fresh start: the picture service is the one the app's launch installs.
    ui::ImageService::install(nullptr);
    // The account is in place before the launch and the window is made after it, so the list shown
    // below loads its pictures through the service that launch installs.
    signedInAs("20150101", "abc123");
    launchApp();
    makeWindow();
    auto screen = show<SchoolTopicListController>();
    waitForReplies("Activity_Find_UserTopicType", 2);
    waitForReplies("Activity_Find_TopicList");
    settle();
    auto page = screen->columnPage(0);
    auto table = page->tableView();
    // Topics of one picture and of several (their addresses joined by ","): each row loads the
    // first picture, as the topic's detail shows it first; no row keeps the silhouette.
    int withOne = 0, withSeveral = 0;
    for (size_t row = 0; row < page->topics().size(); ++row) {
        const auto& topic = page->topics()[row];
        auto addresses = splitPictureAddresses(topic.topic_pic);
        if (addresses.empty())
            continue;
        (addresses.size() == 1 ? withOne : withSeveral) += 1;
        SCOPED_TRACE(topic.topic_pic);
        // The row is brought to the middle of the table before its cell is asked for, and settle()
        // gives the picture time to take the silhouette's place.
        table->scrollToRowAtIndexPath(ui::IndexPath::forRow(static_cast<int>(row), 0), ui::TableViewScrollPosition::Middle, false);
        settle();
        auto cell = std::dynamic_pointer_cast<SchoolTopicListCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(static_cast<int>(row), 0)));
        ASSERT_TRUE(cell);
        ASSERT_TRUE(cell->photoImg->image());
        EXPECT_EQ(cell->photoImg->imageURL(), addresses[0]);
        EXPECT_NE(cell->photoImg->image()->name(), "mrtx_s") << "the silhouette stayed";
    }
    // Without these two checks the test would also pass on a page with no pictures, since the loop
    // skips such rows.
    EXPECT_GT(withOne, 0);
    EXPECT_GT(withSeveral, 0);
}

// Each column title shows whole in the bar, at the smallest screen too: the titles share the bar
// when they fit (a person finds each by its text); when they cannot, the bar scrolls and the
// selected column's title is brought into view.
TEST_F(CommunityScreensTest, EveryColumnTitleShowsWholeInTheBar)
{
    // A title counts as whole when its drawn frame lies between the screen's left and right edges
    // and is as wide as its measured text, with half a point allowed for rounding. A text 56
    // points wide passes when drawn at 55.5 and fails at 55, where it would be cut short.
    auto wholeOnScreen = [](const ui::Button& title) {
        double width = device::Environment::current().screenSize().width;
        auto drawn = title.convertRectTo(title.titleFrame(), nullptr);
        double text = gfx::sizeOfText(title.currentTitle(), title.titleFont()).width;
        return drawn.x() >= 0 && drawn.maxX() <= width && drawn.width() + 0.5 >= text;
    };
    for (auto [w, h] : { std::pair { 320.0, 480.0 }, std::pair { 375.0, 667.0 } }) {
        SCOPED_TRACE(w);
        // The size is set before the window and the screen are made, so both are laid out for it
        // from the start.
        device::Environment::current().setScreenSize(w, h);
        makeWindow();
        auto screen = show<SchoolTopicListController>();
        settleUntilIdle();
        ASSERT_EQ(screen->pageCount(), 4);
        for (const auto& title : screen->titleButtons())
            EXPECT_TRUE(wholeOnScreen(*title)) << title->currentTitle();
        ASSERT_TRUE(driver.tap("失物招领"));
        settle();
        EXPECT_EQ(screen->selectedIndex(), 3);
    }

    // More columns than the bar can hold.
    device::Environment::current().setScreenSize(320, 480);
    makeWindow();
    // The bar is tested by itself here, with blank pages, because the sandbox's four columns are
    // too few to overflow it.
    auto pages = std::make_shared<SegmentedPagesController>();
    const std::vector<std::string> titles { "校园生活", "学习交流", "社团活动", "失物招领", "二手市场", "考研考公交流" };
    for (const auto& t : titles)
        pages->addPage(std::make_shared<ui::ViewController>(), t);
    pages->titleMargin = 30;
    pages->titleFont = ui::Font::system(14);
    show(pages);
    // The margin and font were set after the pages had been added, so the titles are built again
    // before anything is measured.
    pages->reloadTitles();
    settle();
    EXPECT_GT(pages->titleBar()->contentSize().width, 320);
    EXPECT_TRUE(wholeOnScreen(*pages->titleButtons()[0]));
    // Turned to the last column one swipe at a time: its title comes into view, whole.
    for (size_t i = 1; i < titles.size(); ++i) {
        // Each left swipe turns one page, so five of them lead from page 0 to page 5.
        ASSERT_TRUE(driver.swipe(pages->pagesView(), ui::SwipeLeft));
        settle();
    }
    EXPECT_EQ(pages->selectedIndex(), 5);
    EXPECT_TRUE(wholeOnScreen(*pages->titleButtons()[5]));
    // If the first title were still whole here, the last one could have been visible all along and
    // the check above would say nothing about scrolling.
    EXPECT_FALSE(wholeOnScreen(*pages->titleButtons()[0])) << "the bar scrolled";
    // A title tapped in the scrolled bar must still select its own page, which is the fifth, index
    // 4.
    ASSERT_TRUE(driver.tap("二手市场"));
    EXPECT_EQ(pages->selectedIndex(), 4);
}

// Covers the button at two moments: before any column is known, when it only toasts, and
// afterwards, when it must open the publish screen for the tab in view.
TEST_F(CommunityScreensTest, ThePublishButtonTakesTheSelectedColumn)
{
    // The stall keeps the column list from arriving, so the tap below meets a screen without
    // columns. Once the fault is cleared the same screen receives them.
    sandbox->setFault("Activity_Find_UserTopicType", sandbox::Fault::stall(1));
    auto screen = show<SchoolTopicListController>();
    screen->clickRightBarButton();
    EXPECT_EQ(lastToast(), "还没有创建栏目，请稍后发表话题");
    sandbox->clearFaults();
    waitForReplies("Activity_Find_UserTopicType");
    settle();
    ASSERT_EQ(screen->pageCount(), 4);

    // The third tab is chosen because a button that ignored the selection and took the first
    // column would otherwise pass.
    driver.tap(screen->titleButtons()[2]);
    settle();
    EXPECT_EQ(screen->selectedIndex(), 2);
    // The pen sits in the middle of its 50 points, clear of the screen's edge.
    const auto& pen = screen->rightBarButton();
    // The image's frame is converted to window coordinates before comparing. On a screen 375
    // points wide the pen may reach to 365 at most.
    auto drawn = pen->convertRectTo(pen->imageFrame(), nullptr);
    EXPECT_NEAR(drawn.midX(), pen->frameInWindow().midX(), 0.5);
    EXPECT_LE(drawn.maxX(), device::Environment::current().screenSize().width - 10);
    ASSERT_TRUE(driver.tap(ui::Query::id("publishTopic")));
    settle();
    auto publish = std::dynamic_pointer_cast<PublishTopicController>(nav->viewControllers().back());
    ASSERT_TRUE(publish);
    ASSERT_TRUE(publish->textL());
    EXPECT_EQ(publish->pkType, screen->showTypeArray()[2].pk_type);
    EXPECT_EQ(publish->textL()->text(), "活动将发往" + screen->showTypeArray()[2].type_name + "栏目");
}

// A topic is published to the column shown. Coming back leaves the column's list as it was, as
// after any change made elsewhere; the pull-down that brings a list up to date shows the new topic
// first.
TEST_F(CommunityScreensTest, APublishedTopicShowsInItsColumnAfterAPullDown)
{
    auto screen = show<SchoolTopicListController>();
    waitForReplies("Activity_Find_UserTopicType", 2);
    waitForReplies("Activity_Find_TopicList");
    settle();
    ASSERT_TRUE(driver.tap(screen->titleButtons()[1]));
    settleUntilIdle();
    auto page = screen->columnPage(1);
    ASSERT_TRUE(page && !page->topics().empty());
    // The key is copied as text, so it can be compared with the list after the publish screen has
    // come and gone.
    const std::string before = page->topics()[0].pk_topic;

    ASSERT_TRUE(driver.tap(ui::Query::id("publishTopic")));
    settle();
    // The fields as a person finds them: by the placeholders the screen shows.
    driver.type(ui::Query::text("请输入话题"), "周末一起打球");
    driver.type(ui::Query::text("请输入话题详情"), "周六下午三点体育馆见");
    driver.endEditing();
    // From here the log holds only what publishing and the later pull-down cause. This makes the
    // count of zero list requests after coming back, and the single page "1" at the end, exact.
    sandbox->clearRequests();
    tapId("publish");
    waitForReplies("Activity_Add_Topic");
    settle();
    EXPECT_EQ(lastToast(), "发布成功");
    EXPECT_EQ(core::textAt(requestsOf("Activity_Add_Topic").at(0).param, "pk_topic_type"), screen->showTypeArray()[1].pk_type);
    // The publish screen closes a moment after its success toast, so the clock is moved past that
    // delay before the top screen is checked.
    core::RunLoop::main().advance(0.6);
    settle();
    ASSERT_EQ(topScreenName(), "SchoolTopicListController");
    EXPECT_EQ(countOf("Activity_Find_TopicList"), 0u);
    EXPECT_EQ(page->topics()[0].pk_topic, before);

    // The swipe goes through the table as a finger would, so this also covers the gesture and not
    // just the header's refresh.
    ASSERT_TRUE(driver.swipe(page->tableView(), ui::SwipeDown));
    settleUntilIdle();
    ASSERT_FALSE(page->topics().empty());
    EXPECT_EQ(page->topics()[0].topic_name, "周末一起打球");
    EXPECT_EQ(pagesAsked(), (std::vector<std::string> { "1" }));
}

// Opens one topic through each of the three variants and checks what sets them apart: whether the
// report button shows, and whether loading toasts anything.
TEST_F(CommunityScreensTest, DetailVariantsDifferInReportAndToast)
{
    auto topic = firstTopic();
    // kind is the number openVariant() takes; report and toast say what that variant is expected
    // to show.
    struct Variant {
        int kind;
        bool report;
        bool toast;
    };
    const Variant variants[] = { { 0, true, true }, { 1, false, false }, { 2, true, false } };
    for (const auto& v : variants) {
        // Clearing the log makes the waits in openVariant() wait for this variant's replies, not
        // be met by those of the one before.
        sandbox->clearRequests();
        // Toasts gather over the whole test, so each variant is judged by whether the number grew.
        size_t toastsBefore = toasts().size();
        auto screen = openVariant(v.kind, topic.pk_topic);
        EXPECT_EQ(screen->titleLabel()->text(), "话题详情");
        EXPECT_EQ(!screen->rightBarButton()->isHidden(), v.report);
        EXPECT_EQ(toasts().size() > toastsBefore, v.toast);
        EXPECT_EQ(screen->dataInfo().topic_name, topic.topic_name);
        ASSERT_TRUE(screen->topCell());
        EXPECT_NE(screen->topCell()->titleL->textContent().find(topic.topic_name + "#" + topic.topic_value), std::string::npos);
        nav->popViewController(false);
        settle();
    }
}

// The three variants act on one topic, so each starts from the like the previous one left. A topic
// with 5 likes that is not yet liked goes to 6, back to 5, and to 6 again.
TEST_F(CommunityScreensTest, ALikeIsKeptAcrossReloadsInEveryVariant)
{
    auto topic = firstTopic(1);
    int count = std::stoi(topic.good_num);
    for (int variant = 0; variant < 3; ++variant) {
        auto screen = openVariant(variant, topic.pk_topic);
        bool likedBefore = screen->dataInfo().good_check != 0;
        driver.tap(screen->topCell()->goodBtn);
        // The log is not cleared between variants, so the number of replies to wait for rises with
        // each: one, then two, then three.
        waitForReplies("Activity_Change_TopicGood", size_t(variant + 1));
        settle();
        int expected = likedBefore ? count - 1 : count + 1;
        // A comment-list reply reloads the table, which draws the topic again from its record.
        screen->requestUserActivityFindTopicCommListInfo(topic.pk_topic, "1");
        settle();
        EXPECT_EQ(screen->topCell()->goodNum->textContent(), std::to_string(expected)) << variant;
        EXPECT_EQ(screen->topCell()->goodIsShow, !likedBefore) << variant;
        // Carries the new count over as the starting point for the next variant.
        count = expected;
        nav->popViewController(false);
        settle();
    }
}

// Takes the input through its limits in turn: empty, one character too long, and tapped twice
// while the first comment is still out.
TEST_F(CommunityScreensTest, ACommentIsSentOnceAndTheInputEmpties)
{
    auto topic = firstTopic();
    auto screen = openDetail<SchoolTopicDetailController>(topic.pk_topic);
    ASSERT_TRUE(driver.tap("发送"));
    EXPECT_EQ(lastToast(), "留言不能为空");
    // Of the 101 characters typed the last is cut off, and the remaining 100 are the text sent
    // further down.
    driver.type(screen->leaveWordTV(), std::string(101, 'a'));
    settle();
    EXPECT_EQ(screen->leaveWordTV()->text(), std::string(100, 'a'));
    EXPECT_EQ(lastToast(), "评论不能超过100个字");
    // Holding the request keeps the first comment unanswered, which is the only time the second
    // tap is of interest.
    sandbox->setFault("Activity_Add_TopicComm", sandbox::Fault::held());
    ASSERT_TRUE(driver.tap("发送"));
    // The second tap must wait until the sandbox really has the first request, or the two could
    // not be told apart from one late tap.
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    driver.tap("发送");
    // The fault goes before the held request is released, so a second comment sent by mistake
    // would get through and be counted.
    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitForReplies("Activity_Add_TopicComm");
    settle();
    EXPECT_EQ(countOf("Activity_Add_TopicComm"), 1u) << "a second tap while the comment is out sends nothing";
    EXPECT_EQ(screen->leaveWordTV()->text(), "");
    EXPECT_FALSE(screen->placeholderL()->isHidden());
    ASSERT_FALSE(screen->commentDataArray().empty());
    EXPECT_EQ(screen->commentDataArray()[0].comm_value, std::string(100, 'a'));
}

// Checks that the confirmation acts on the key of the comment that was pressed, not on the row
// where it stood, even when the list changes while the alert is open.
TEST_F(CommunityScreensTest, DeletingACommentTakesTheOnePressed)
{
    auto topic = firstTopic(2);
    auto mine = core::textAt(direct([&](auto done) { CPHttpManager::sendUserActivityAddTopicCommInfo(topic.pk_topic, "我的留言", done); }).json(),
        "pk_topic_comm");
    auto screen = openDetail<SchoolTopicDetailController>(topic.pk_topic);
    ASSERT_EQ(screen->commentDataArray().at(0).pk_topic_comm, mine);
    // Comments are the rows of section 1. The press lands 20 points in from the row's top left
    // corner, and is handed to the screen without going through the driver.
    auto pressRow = [&](int row) {
        auto rect = screen->tableView()->rectForRowAtIndexPath(ui::IndexPath::forRow(row, 1));
        screen->longPressAt({ rect.x() + 20, rect.y() + 20 });
    };

    // Someone else's comment: nothing.
    if (screen->commentDataArray().size() > 1) {
        // The newest comment stands first, so row 1 holds an older one by another student. The
        // topic may have had no comments before, hence the condition.
        pressRow(1);
        EXPECT_FALSE(alert().has_value());
    }

    // A comment reply arrives between the press and the confirmation: the pressed comment goes.
    pressRow(0);
    ASSERT_TRUE(alert().has_value());
    // The added comment takes row 0 and pushes the pressed one to row 1. A deletion that went by
    // row number would now remove the wrong comment.
    direct([&](auto done) { CPHttpManager::sendUserActivityAddTopicCommInfo(topic.pk_topic, "又一条", done); });
    screen->requestUserActivityFindTopicCommListInfo(topic.pk_topic, "1");
    settle();
    // Makes sure that the list really moved under the open alert; without it the case would prove
    // nothing.
    ASSERT_NE(screen->commentDataArray().at(0).pk_topic_comm, mine);
    driver.pressAlertButton("确定");
    waitForReplies("Activity_Del_TopicComm");
    settle();
    EXPECT_EQ(core::textAt(requestsOf("Activity_Del_TopicComm")[0].param, "pk_topic_comm"), mine);
    EXPECT_EQ(lastToast(), "删除成功");

    // The pressed comment is gone before the confirmation: nothing is sent.
    pressRow(0);
    ASSERT_TRUE(alert().has_value());
    // Row 0 is now the comment added above. Its key is copied because the reload below replaces
    // the array.
    std::string pressed = screen->commentDataArray().at(0).pk_topic_comm;
    direct([&](auto done) { CPHttpManager::sendUserActivityDelTopicCommInfo(pressed, done); });
    screen->requestUserActivityFindTopicCommListInfo(topic.pk_topic, "1");
    settle();
    // The deletion sent by direct() is in the log as well, so the log is cleared to leave only
    // what the confirmation might send.
    sandbox->clearRequests();
    driver.pressAlertButton("确定");
    settle();
    EXPECT_EQ(countOf("Activity_Del_TopicComm"), 0u);
}

// Builds an opaque picture of one colour, 40 by 30 pixels with four bytes each, so that a pixel
// read back later tells which picture it came from.
ui::ImagePtr solidCommunityPicture(uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> rgba(40 * 30 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    return gfx::Image::fromPixels(40, 30, rgba);
}

// Publishes four photos of different colours twice: first with every upload refused, then with
// success. The colours let the test check the order by downloading what was stored.
TEST_F(CommunityScreensTest, PublishingKeepsTheGridOrderAndOneAttemptAtATime)
{
    const std::vector<gfx::RGBA> colours = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 }, { 255, 255, 0, 255 } };
    std::vector<ui::ImagePtr> photos;
    for (const auto& c : colours)
        photos.push_back(solidCommunityPicture(c.r, c.g, c.b));
    // The library is filled before the picker opens, and the ids photo0 to photo3 follow the order
    // given here.
    device::PhotoLibrary::current().setPhotos(photos);

    auto screen = std::make_shared<PublishTopicController>();
    auto columns = direct([](auto done) { CPHttpManager::getUserActivityFindUserTopicTypeInfo(done); }).model<TopicTypeInfoList>().list;
    screen->setPkType(columns.at(0).pk_type);
    screen->setPkName(columns.at(0).type_name);
    show(screen);
    driver.type(screen->titleTV(), "四张图");
    driver.type(screen->contentTV(), "按顺序");
    driver.endEditing();
    screen->chooseImages();
    settle();
    for (const char* id : { "photo0", "photo1", "photo2", "photo3" })
        tapId(id);
    tapId("pickerDone");
    settle();
    ASSERT_EQ(screen->imgArr().size(), 4u);

    // Every upload refused: one toast, no topic, and the screen stays.
    sandbox->setFault("System_Up_Pic", sandbox::Fault::answer({ { "state", -1 }, { "info", "图片太大" } }));
    screen->clickRightBarButton();
    // Waiting for all four refusals gives the later ones their chance to toast as well; stopping
    // at the first would leave the count of one unproven.
    waitForReplies("System_Up_Pic", 4);
    settle();
    auto shown = toasts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "图片太大"), 1) << "later replies of the failed attempt are dropped";
    EXPECT_EQ(countOf("Activity_Add_Topic"), 0u);
    EXPECT_FALSE(screen->isPublishing());

    // The retry: a second tap while it runs sends nothing; addresses go in grid order.
    sandbox->clearFaults();
    sandbox->clearRequests();
    screen->clickRightBarButton();
    // This tap comes before any reply can be handled. If it started an attempt of its own, there
    // would be eight uploads and two topics instead of four and one.
    screen->clickRightBarButton();
    waitForReplies("Activity_Add_Topic");
    settle();
    EXPECT_EQ(countOf("System_Up_Pic"), 4u);
    EXPECT_EQ(countOf("Activity_Add_Topic"), 1u);
    std::string joined = core::textAt(requestsOf("Activity_Add_Topic")[0].param, "topic_pic");
    std::vector<std::string> addresses;
    // Splits the joined addresses at the commas. For "a,b" the first pass takes "a" and starts
    // again at 2; the second finds no comma, takes "b" and moves the start to the end, which stops
    // the loop.
    for (size_t start = 0; start < joined.size();) {
        size_t end = joined.find(',', start);
        addresses.push_back(joined.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? joined.size() : end + 1;
    }
    ASSERT_EQ(addresses.size(), 4u);
    for (size_t i = 0; i < addresses.size(); ++i) {
        ui::ImagePtr got;
        bool done = false;
        ui::RemoteImageService::shared()->downloadImage(addresses[i], [&](ui::ImagePtr image, const std::string&) {
            got = image;
            done = true;
        });
        waitUntil([&] { return done; });
        ASSERT_TRUE(got) << addresses[i];
        // The middle of a 40 by 30 picture. A difference of 40 allows for colours that shift a
        // little in storage, yet the four stay distinct, as any two differ by 255 in at least one
        // channel.
        auto px = got->pixel(20, 15);
        EXPECT_NEAR(px.r, colours[i].r, 40) << i;
        EXPECT_NEAR(px.g, colours[i].g, 40) << i;
        EXPECT_NEAR(px.b, colours[i].b, 40) << i;
    }
    EXPECT_EQ(lastToast(), "发布成功");
    // The screen is still open until its delayed close, so a tap is possible here and must not
    // publish the topic again.
    screen->clickRightBarButton();
    settle();
    EXPECT_EQ(countOf("Activity_Add_Topic"), 1u) << "inert after success";
    core::RunLoop::main().advance(0.6);
    settle();
    EXPECT_NE(topScreenName(), "PublishTopicController");
}

// Runs the report form through its rules with a new screen for each case, sending twice each time,
// so that every accepted case also shows that a repeat is dropped.
TEST_F(CommunityScreensTest, ReportRules)
{
    auto topic = firstTopic();
    // taps lists the rows pressed in order, and text is what is typed afterwards. type and value
    // are compared only when sent is true.
    struct Case {
        std::vector<int> taps;
        std::string text;
        bool sent;
        std::string type;
        std::string value;
    };
    // The same row tapped twice is unselected, so nothing is sent. Row 4 is sent without the typed
    // text, row 5 is sent only with one, and of rows 1 and 2 the later tap wins.
    const Case cases[] = {
        { { 0, 0 }, "", false, "", "" },
        { { 4 }, "骗钱", true, "4", "" },
        { { 5 }, "", false, "", "" },
        { { 5 }, "abc", true, "5", "abc" },
        { { 1, 2 }, "", true, "2", "" },
    };
    for (const auto& c : cases) {
        sandbox->clearRequests();
        auto screen = std::make_shared<ReportViewController>();
        screen->setPkTopic(topic.pk_topic);
        show(screen);
        for (int row : c.taps)
            driver.tapRow(*screen->tableView(), ui::IndexPath::forRow(row, 0));
        if (!c.text.empty())
            driver.type(screen->explanation(), c.text);
        driver.endEditing();
        screen->sendReportMsg();
        screen->sendReportMsg();
        settle();
        // An assertion that stops the test, because the lines below read the first request.
        ASSERT_EQ(countOf("Activity_Report_Topic"), c.sent ? 1u : 0u) << c.text;
        if (c.sent) {
            auto p = requestsOf("Activity_Report_Topic")[0].param;
            EXPECT_EQ(core::textAt(p, "report_type"), c.type);
            EXPECT_EQ(core::textAt(p, "report_value"), c.value);
            EXPECT_EQ(lastToast(), "举报成功，我们会尽快处理");
            // An accepted report closes its screen after about a second, so the clock is moved
            // past that.
            core::RunLoop::main().advance(1.1);
            settle();
            EXPECT_NE(topScreenName(), "ReportViewController");
        } else {
            // A form that sent nothing stays open, so it is taken off by hand before the next
            // case.
            nav->popViewController(false);
            settle();
        }
    }
}

TEST_F(CommunityScreensTest, TheExplanationStopsAt140)
{
    auto screen = show<ReportViewController>();
    driver.type(screen->explanation(), std::string(120, 'x'));
    // Pasting tests the limit in the middle of an insertion: after 120 characters there is room
    // for 20 of the 50, so the paste is cut and not refused as a whole.
    driver.paste(std::string(50, 'y'));
    EXPECT_EQ(screen->explanation()->text(), std::string(120, 'x') + std::string(20, 'y'));
    EXPECT_EQ(screen->counter()->text(), "140/140");
    // At the full 140 a single typed character must change nothing.
    driver.typeText("z");
    EXPECT_EQ(screen->explanation()->text().size(), 140u);
}

// Publishes three topics, selects everything and deletes it, then looks at what is left of the
// selection, the list and the select mode, and at how the joined tab differs.
TEST_F(CommunityScreensTest, MyTopicsSelectAllAndDelete)
{
    auto columns = direct([](auto done) { CPHttpManager::getUserActivityFindUserTopicTypeInfo(done); }).model<TopicTypeInfoList>().list;
    for (const char* title : { "第一条", "第二条", "第三条" })
        direct([&](auto done) { CPHttpManager::sendUserActivityAddTopicInfo(columns.at(0).pk_type, title, "正文", "", done); });
    // Cleared after the preparation, so the waits below count only the requests of the screen
    // under test.
    sandbox->clearRequests();
    auto screen = show<MineTopicListController>();
    waitForReplies("Activity_My_Topic");
    settle();
    auto published = screen->published();
    size_t mine = published->topics().size();
    ASSERT_GE(mine, 3u);

    screen->clickRightBarButton();
    EXPECT_EQ(screen->rightBarButton()->currentTitle(), "取消");
    EXPECT_FALSE(screen->bottomV()->isHidden());
    // One mark by hand, then select-all holds every loaded topic once.
    published->SelectState(published->topics()[1].pk_topic, ui::IndexPath::forRow(1, 0));
    // One topic is already marked when everything is selected. With three topics the selection
    // must hold three keys; adding all of them without a check for duplicates would make four.
    driver.tap(screen->allSelectBtn());
    EXPECT_TRUE(screen->isAllSelect);
    EXPECT_EQ(published->willDeletaArray.size(), mine);
    // Copied before the deletion, which empties the array, so the keys can still be compared
    // afterwards.
    std::vector<std::string> selected = published->willDeletaArray;
    driver.tap(screen->deleteBtn());
    waitForReplies("Activity_Del_Topic");
    // The first reply came from showing the screen; the second is the reload of page 1 that
    // follows the deletion.
    waitForReplies("Activity_My_Topic", 2);
    settle();
    EXPECT_TRUE(published->willDeletaArray.empty()) << "deleted keys leave the selection";
    EXPECT_FALSE(screen->isAllSelect);
    // rfind() from position 0 finds a match only at the very start, so this checks that the sent
    // text begins with the first selected key.
    EXPECT_EQ(core::textAt(requestsOf("Activity_Del_Topic")[0].param, "pk_topics").rfind(selected[0], 0), 0u)
        << "the keys go in selection order";
    for (const auto& t : published->topics())
        EXPECT_EQ(std::find(selected.begin(), selected.end(), t.pk_topic), selected.end()) << "page 1 came again";
    EXPECT_EQ(lastToast(), "删除成功");
    EXPECT_EQ(screen->rightBarButton()->currentTitle(), "取消") << "select mode stays on";

    // The joined tab hides the bar and the button, and asks its list each time it shows.
    driver.tap(screen->titleButtons()[1]);
    waitForReplies("Activity_My_Join_Topic");
    settle();
    EXPECT_TRUE(screen->bottomV()->isHidden());
    EXPECT_TRUE(screen->rightBarButton()->isHidden());
    // Going back and showing the joined tab again must ask a second time, which the wait for two
    // replies below requires.
    driver.tap(screen->titleButtons()[0]);
    driver.tap(screen->titleButtons()[1]);
    waitForReplies("Activity_My_Join_Topic", 2);
}

// A refused or failed page leaves every list's topics and counter; only a column page loses its
// pull-down on a failure and toasts the list's info, and a pull-up still asks the same page after.
TEST_F(CommunityScreensTest, AFailedOrRefusedPageKeepsTheListAndOnlyAColumnDropsItsPullDown)
{
    auto columns = direct([](auto done) { CPHttpManager::getUserActivityFindUserTopicTypeInfo(done); }).model<TopicTypeInfoList>().list;
    // The published and joined lists start from the student's own activity, so a topic and a
    // comment are made first to give each of them a row.
    direct([&](auto done) { CPHttpManager::sendUserActivityAddTopicInfo(columns.at(0).pk_type, "我的话题", "正文", "", done); });
    // firstTopic() makes direct calls of its own inside this one. They finish before the comment
    // is sent, because its key is needed as the argument.
    direct([&](auto done) { CPHttpManager::sendUserActivityAddTopicCommInfo(firstTopic().pk_topic, "参与一下", done); });

    // column marks the one list that toasts its info and loses its pull-down; the other checks are
    // the same for all three.
    struct Case {
        int list; // 0: a column, 1: published, 2: joined
        std::string function;
        bool column;
    };
    const Case cases[] = { { 0, "Activity_Find_TopicList", true }, { 1, "Activity_My_Topic", false }, { 2, "Activity_My_Join_Topic", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        sandbox->clearRequests();
        // Held as the common base of the three lists, so that the same steps can run on each.
        std::shared_ptr<TopicListBaseController> list;
        if (c.list == 0) {
            auto screen = show<SchoolTopicListController>();
            waitForReplies(c.function);
            settle();
            list = screen->columnPage(0);
        } else {
            auto screen = show<MineTopicListController>();
            waitForReplies("Activity_My_Topic");
            settle();
            if (c.list == 2) {
                driver.tap(screen->titleButtons()[1]);
                waitForReplies(c.function);
                settle();
            }
            list = c.list == 1 ? std::shared_ptr<TopicListBaseController>(screen->published()) : screen->joined();
        }
        ASSERT_FALSE(list->topics().empty());
        size_t rows = list->topics().size();
        // Kept to show at the end that neither the refusal nor the failure moved the counter.
        int counter = list->s;
        auto footer = list->tableView()->refreshFooter();

        size_t toastsBefore = toasts().size();
        // A refusal is an answer with a negative state and an info text, whereas the fault set
        // further down makes the request itself fail; the lists treat the two differently.
        sandbox->setFault(c.function, sandbox::Fault::answer({ { "state", -1 }, { "info", "暂时不能翻页" } }));
        footer->beginRefreshing();
        settle();
        EXPECT_FALSE(footer->isRefreshing());
        EXPECT_EQ(list->topics().size(), rows);
        EXPECT_EQ(list->s, counter);
        auto shown = toasts();
        EXPECT_EQ(std::find(shown.begin() + long(toastsBefore), shown.end(), "暂时不能翻页") != shown.end(), c.column);

        sandbox->setFault(c.function, sandbox::Fault::failure());
        list->tableView()->refreshHeader()->beginRefreshing();
        settle();
        EXPECT_EQ(lastToast(), "数据异常！");
        // A column's header is gone after the failure, so the last step has to go on with the
        // footer, which remains in every list.
        EXPECT_EQ(list->tableView()->refreshHeader() == nullptr, c.column);
        EXPECT_EQ(list->topics().size(), rows);

        sandbox->clearFaults();
        sandbox->clearRequests();
        toastsBefore = toasts().size();
        footer->beginRefreshing();
        waitForReplies(c.function);
        settle();
        ASSERT_EQ(requestsOf(c.function).size(), 1u);
        // The pull-up after both setbacks must ask for the page that was next before them, so that
        // no page is skipped or loaded twice.
        EXPECT_EQ(core::textAt(requestsOf(c.function)[0].param, "page_num"), std::to_string(counter));
        EXPECT_EQ(toasts().size() > toastsBefore, c.column) << "a column toasts the info of an accepted page too";
        nav->popViewController(false);
        settle();
    }
}

} // namespace
} // namespace kestro::testing
