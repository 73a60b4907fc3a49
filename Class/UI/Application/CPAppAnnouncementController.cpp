/*
 * Shows each announcement as a table section with a single row, so that the section headers can
 * serve as the gaps between cards; lookups in m_notices therefore go by section and not by row.
 * The list is requested when the view loads and again on appearing if needRefresh is set, which
 * CPAnnounceRangeController does after a successful publish. A tapped card passes its notice code
 * to the detail screen, which loads the announcement itself.
 */
#include "Class/UI/Application/CPAppAnnouncementController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Application/CPAnnounceDetailController.h"
#include "Class/UI/Application/CPAnnouncementCell.h"
#include "Class/UI/Application/CPSendAnnounceController.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/NavigationController.h"

#include <cstdlib>

namespace kestro {

void CPAppAnnouncementController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    tableView()->registerClass<CPAnnouncementCell>(CPAnnouncementCell::kReuseIdentifier);
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    requestUserNoticesInfo(0);
}

void CPAppAnnouncementController::viewWillAppear(bool animated)
{
    CPBaseTableViewController::viewWillAppear(animated);
    // Coming back from a detail screen leaves the flag unset and keeps the list as it is. Clearing
    // it here means one publish causes one reload.
    if (needRefresh) {
        requestUserNoticesInfo(0);
        needRefresh = false;
    }
}

void CPAppAnnouncementController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_ANNOUNCEMENT"));
    showBackButton();
    navBackgroundView()->setHidden(false);
    // Students read announcements; other accounts may also publish them.
    if (std::atoll(LoginUserInfo::text("user_role").c_str()) == 2) {
        rightBarButton()->setHidden(true);
    } else {
        // atoll gives 0 for an empty text, so an account without a stored role also lands in this
        // branch.
        rightBarButton()->setTitle(core::L("CP_RELEASE"));
        rightBarButton()->setHidden(false);
    }
}

void CPAppAnnouncementController::clickRightBarButton()
{
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<CPSendAnnounceController>(), true);
}

void CPAppAnnouncementController::requestUserNoticesInfo(long long noticeType)
{
    request<CPAppAnnouncementController>([noticeType](auto done) { CPHttpManager::getUserNoticesInfo(noticeType, done); },
        { .ok = [](CPAppAnnouncementController& s, const Reply& reply) {
              // The new list replaces the old one only in the ok step, so a failed request leaves
              // the cards that were there. The cells read m_notices; dataArray keeps the same
              // reply in its raw form.
              s.m_notices = reply.model<NoticeInfoList>().notice_list;
              s.dataArray = reply.json().value("notice_list", core::Value::array());
          },
            .done = [](CPAppAnnouncementController& s, const Reply&) { s.tableView()->reloadData(); } },
        { .loading = true, .failureText = "数据异常！", .otherState = OtherState::Ignored });
}

ui::TableViewCellPtr CPAppAnnouncementController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // Also called by the height method, so it should do no more than fill a cell. A section out of
    // range yields a cell that has not been filled for it.
    auto cell = std::dynamic_pointer_cast<CPAnnouncementCell>(tableView.dequeueReusableCellWithIdentifier(CPAnnouncementCell::kReuseIdentifier));
    if (!cell)
        cell = std::make_shared<CPAnnouncementCell>();
    if (indexPath.section >= 0 && indexPath.section < static_cast<int>(m_notices.size()))
        cell->configCell(m_notices[indexPath.section]);
    return cell;
}

// Fills a complete cell just to read its height, so the row always matches what configCell
// computes: a title 34 points high gives 94. The cost is one more cell set-up per question, which
// matters if configCell grows heavier.
double CPAppAnnouncementController::tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // The card sizes itself to its title.
    return tableViewCellForRowAtIndexPath(tableView, indexPath)->frame().size.height;
}

std::shared_ptr<ui::View> CPAppAnnouncementController::tableViewViewForHeaderInSection(ui::TableView&, int)
{
    // The view is 10 points high to match tableViewHeightForHeaderInSection; its grey is the one
    // the cells use as background, so only the white cards stand out.
    auto gap = std::make_shared<ui::View>(ui::Rect { 0, 0, screenWidth(), 10 });
    gap->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    return gap;
}

void CPAppAnnouncementController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(m_notices.size()))
        return;
    auto detail = std::make_shared<CPAnnounceDetailController>();
    // The code has to be in place before the push, because the detail screen sends its request as
    // soon as its view loads.
    detail->setNoticeCode(m_notices[indexPath.section].notice_code);
    if (auto* nav = navigationController())
        nav->pushViewController(detail, true);
}

KESTRO_REGISTER_SCREEN(CPAppAnnouncementController)

} // namespace kestro
