/*
 * Shows leave records as two lists side by side in a paged scroll view. Title taps and finished
 * swipes both lead to didTouchTitleBtn, which moves the selection, and to placePage, which puts a
 * list's view in when its page is first reached. m_selected holds the current title and m_placed
 * marks the lists already put in; only those follow the pager's appearance, and on appearing a
 * list asks the server afresh. A tapped row opens CPApproveController with a copy of its record.
 */
#include "Class/UI/Record/CPApprovePageController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Category/UIViewExtension.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Record/AskLeaveViewController.h"
#include "Class/UI/Record/CPApproveController.h"
#include "Class/UI/Record/RecordSupport.h"
#include "Class/Widget/LetterAvatarHelper.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
const ui::Color kCPApprovePageGreen = ui::Color::rgb(0, 255, 0);

std::string leaveTypeWord(const std::string& type)
{
    return core::L(core::intValue(type) != 0 ? "CP_ABSENCELEAVE" : "CP_SICKLEAVE");
}
}

// ---- Row -----------------------------------------------------------------------------------------

CPApproveCell::CPApproveCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    // Laid out by the screen's width, not the cell's: at 375 the name spans 70 to 265, and the
    // leave type takes the rest up to 360.
    const double W = device::Environment::current().screenSize().width;
    auto& c = contentView();
    iconImageView = ui::make<ui::ImageView>(ui::Rect { 15, 15, 44, 44 });
    iconImageView->layer().cornerRadius = 22;
    iconImageView->setClipsToBounds(true);
    auto label = [&](ui::Rect frame, double size, ui::Color color) { return addLabel(*c, frame, size, color); };
    c->addSubview(iconImageView);
    titleL = label({ 70, 12, W - 180, 20 }, 15, ui::Color::rgb(51, 51, 51));
    reasonL = label({ W - 110, 12, 95, 20 }, 13, ui::Color::rgb(255, 150, 0));
    reasonL->textAlignment = ui::TextAlignment::Right;
    detailL = label({ 70, 36, W - 85, 20 }, 13, ui::Color::rgb(85, 85, 85));
    timeL = label({ 70, 60, W - 85, 18 }, 12, ui::Color::rgb(210, 210, 210));
    statusL = label({ W - 110, 60, 95, 18 }, 12, ui::Color::rgb(85, 85, 85));
    statusL->textAlignment = ui::TextAlignment::Right;
}

// Keeps the number in the public field and hides the status label, so the row does without the
// state in words.
void CPApproveCell::setStatus(int value)
{
    status = value;
    statusL->setHidden(true);
}

// Rows are reused, so the texts and the picture are all set on each call; one left out would keep
// an earlier record's value.
void CPApproveCell::configWith(const RecordInfo& r)
{
    setStatus(static_cast<int>(core::intValue(r.leave_status)));
    titleL->setText(r.leave_sender);
    detailL->setText(r.leave_reason);
    timeL->setText(r.leave_date);
    reasonL->setText(leaveTypeWord(r.leave_type));
    setHeadImage(*iconImageView, r.sender_pic, r.leave_sender);
}

// ---- Lists ---------------------------------------------------------------------------------------

void CPLeaveRecordListController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    tableView()->registerClass<CPApproveCell>("CPApproveCell");
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
}

// Asking on each appearance brings the list up to date after a decision on the detail screen. The
// pending list (0) asks for type "1", the handled list (1) for "2".
void CPLeaveRecordListController::viewWillAppear(bool animated)
{
    CPBaseTableViewController::viewWillAppear(animated);
    requestUserLeaveRecordInfo("", m_statusType == 0 ? "1" : "2");
}

void CPLeaveRecordListController::requestUserLeaveRecordInfo(const std::string& date, const std::string& type)
{
    // The records are replaced only on acceptance, so after a refusal the earlier rows stay.
    // toastRefusal is off because the refused handler shows the server's text itself, and only
    // when there is one.
    request<CPLeaveRecordListController>(
        [date, type](auto done) { CPHttpManager::getUserLeaveRecordListWithDate(date, type, done); },
        { .ok = [](CPLeaveRecordListController& s, const Reply& r) { s.m_records = r.model<RecordInfoList>().record_list; },
            .refused =
                [](CPLeaveRecordListController& s, const Reply& r) {
                    if (!r.info().empty())
                        s.showToast(r.info(), kToastDuration);
                },
            .done = [](CPLeaveRecordListController& s, const Reply&) { s.tableView()->reloadData(); } },
        { .loading = m_statusType == 0, .toastRefusal = false });
}

int CPLeaveRecordListController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(m_records.size());
}

ui::TableViewCellPtr CPLeaveRecordListController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("CPApproveCell", indexPath);
    // The cast to size_t turns a negative row into a huge number, so one comparison guards both
    // ends: -1 fails it just as a row past the last record does. A cell that fails is returned
    // unfilled.
    if (auto row = std::dynamic_pointer_cast<CPApproveCell>(cell); row && size_t(indexPath.row) < m_records.size())
        row->configWith(m_records[size_t(indexPath.row)]);
    return cell;
}

void CPLeaveRecordListController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (size_t(indexPath.row) >= m_records.size())
        return;
    auto detail = std::make_shared<CPApproveController>();
    // Both fields are set before the push because the detail screen reads them while it builds.
    // The record is a copy, so a later reload of m_records leaves the open one alone.
    detail->statusType = m_statusType;
    detail->info = m_records[size_t(indexPath.row)];
    detail->hidesBottomBarWhenPushed = true;
    // The lists live inside the pager; its stack is theirs.
    if (auto* nav = navigationController())
        nav->pushViewController(detail, true);
}

// ---- Pager ---------------------------------------------------------------------------------------

void CPApprovePageController::viewDidLoad()
{
    const double W = screenWidth(), H = screenHeight();
    // The pages go in before the bar, so the bar lies above them.
    m_scrollView = ui::make<ui::ScrollView>(ui::Rect { 0, 0, W, H });
    m_scrollView->setContentSize({ 2 * W, H });
    m_scrollView->pagingEnabled = true;
    m_scrollView->showsHorizontalScrollIndicator = true;
    m_scrollView->setDelegate(core::sharedFrom(*this));
    view()->addSubview(m_scrollView);
    m_lists[0] = std::make_shared<CPToApproveController>();
    m_lists[1] = std::make_shared<CPApprovedController>();
    for (auto& l : m_lists)
        addChildViewController(l);
    CPBaseViewController::viewDidLoad();
    // The bar must exist by now, since didTouchTitleBtn moves m_naviLine, which
    // layoutNavigationBar creates. m_selected starts at -1, so 0 counts as a change and the first
    // page is placed.
    didTouchTitleBtn(0);
}

void CPApprovePageController::layoutNavigationBar()
{
    const double W = screenWidth();
    titleLabel()->setHidden(true);
    showBackButton();
    m_naviView = ui::make<ui::View>(ui::Rect { W / 2 - 80, 20, 160, 44 });
    for (int tag = 0; tag < 2; ++tag) {
        auto b = ui::Button::create();
        b->setFrame({ 80.0 * tag, 0, 80, 44 });
        b->setTag(tag);
        b->setTitle(core::L(tag == 0 ? "CP_PENDING_APPROVAL" : "CP_ALREADY_APPROVAL"));
        b->setTitleColor(ui::Color::white());
        b->setTitleColor(kCPApprovePageGreen, ui::StateSelected);
        b->titleLabel()->font = ui::Font::system(15);
        b->addTarget(ui::weakly(*this, [tag](CPApprovePageController& s) { s.didTouchTitleBtn(tag); }), ui::TouchUpInside);
        m_naviView->addSubview(b);
        m_naviBtns.push_back(b);
    }
    m_naviLine = ui::make<ui::View>(ui::Rect { 0, 41, 80, 3 });
    m_naviLine->setBackgroundColor(kCPApprovePageGreen);
    m_naviView->addSubview(m_naviLine);
    navBackgroundView()->addSubview(m_naviView);
    // A title button gets taps only while the view around it accepts touches.
    navBackgroundView()->setUserInteractionEnabled(true);
    if (record::userRole() == 2) {
        rightBarButton()->setTitle(core::L("CP_LEAVE"));
        rightBarButton()->setHidden(false);
    }
}

void CPApprovePageController::clickRightBarButton()
{
    if (record::userRole() != 2)
        return;
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<AskLeaveViewController>(), true);
}

std::shared_ptr<CPLeaveRecordListController> CPApprovePageController::list(int page) const
{
    return page >= 0 && page < 2 ? m_lists[page] : nullptr;
}

std::vector<std::shared_ptr<ui::ViewController>> CPApprovePageController::appearanceChildren() const
{
    // Only the pages already shown follow the pager (and ask again when it shows again).
    std::vector<std::shared_ptr<ui::ViewController>> out;
    for (int i = 0; i < 2; ++i)
        if (m_placed[i])
            out.push_back(m_lists[i]);
    return out;
}

// Selects a title, slides the line under it and scrolls to its page. A call for the current title
// is dropped, which also covers a swipe that springs back to the same page.
void CPApprovePageController::didTouchTitleBtn(int tag)
{
    if (tag < 0 || tag > 1 || tag == m_selected)
        return;
    const double W = screenWidth();
    bool first = m_selected < 0;
    for (auto& b : m_naviBtns)
        b->setSelected(b->tag() == tag);
    m_selected = tag;
    if (first)
        placePage();
    auto line = m_naviLine;
    ui::View::animate(0.25, [&] {
        auto c = line->center();
        line->setCenter({ 40 + 80.0 * tag, c.y });
    });
    m_scrollView->setContentOffset({ tag * W, 0 }, true);
    // The animated scroll may still be short of the target here;
    // scrollViewDidEndScrollingAnimation then places the page once it is reached.
    placePage();
}

void CPApprovePageController::placePage()
{
    const double W = screenWidth();
    // The division is truncated, so the second page counts only once its left edge is reached:
    // with a width of 375, an offset of 374 gives 0 and 375 gives 1. A small pull past the start,
    // -10, also gives 0, while -375 gives -1 and is dropped below.
    int page = static_cast<int>(m_scrollView->contentOffset().x / W);
    if (page < 0 || page > 1)
        return;
    auto& l = m_lists[page];
    auto f = view()->frame();
    l->view()->setFrame({ page * W, 0, f.width(), f.height() });
    if (!m_placed[page]) {
        m_scrollView->addSubview(l->view());
        m_placed[page] = true;
        // When the pager is already on screen its own appearance has passed, so the new list is
        // told here, and its viewWillAppear starts the request. Otherwise the list is told when
        // the pager appears, through appearanceChildren.
        if (isVisible()) {
            l->beginAppearanceTransition(true, false);
            l->endAppearanceTransition();
        }
    }
}

void CPApprovePageController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView)
{
    placePage();
    didTouchTitleBtn(static_cast<int>(scrollView.contentOffset().x / screenWidth()));
}

void CPApprovePageController::scrollViewDidEndScrollingAnimation(ui::ScrollView&)
{
    placePage();
}

KESTRO_REGISTER_SCREEN(CPApprovePageController)

} // namespace kestro
