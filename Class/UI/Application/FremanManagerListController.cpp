/*
 * Shows a fixed menu of four rows for new students and opens a screen for each. Three rows push a
 * screen on the navigation stack, while the guide row presents a web page whose address comes from
 * the server. That address is asked for on load and kept in m_url, and a tap made before it
 * arrives asks again. m_guideRequesting keeps these requests from overlapping.
 */
#include "Class/UI/Application/FremanManagerListController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/App/Navigator.h"
#include "Class/Service/AdmissionModels.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Application/AdmissionDetailController.h"
#include "Class/UI/Application/AdmissionNavigationController.h"
#include "Class/UI/Application/AppResourceName.h"
#include "Class/UI/Application/ChangeFreshmanDataController.h"
#include "Class/UI/Login/LoginRoutes.h"
#include "Class/Widget/XLTableViewCell.h"

#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace kestro {
namespace {

struct MenuRow {
    const char* icon;
    const char* title;
};

// Cells read this table by row number, while taps are matched against Guide, PersonalData,
// Checklist and Details, so the order here must agree with those values and the count with
// RowCount.
constexpr MenuRow kFremanManagerListRows[] = {
    { "ruxuezhinan", "入学指南" },
    { "ziliaoxiugai", "资料修改" },
    { "ruxuedaohang", "入学导航" },
    { "ruxuexiangqing", "入学详情" },
};

} // namespace

void FremanManagerListController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    tableView()->setTableFooterView(std::make_shared<ui::View>());
    // Asked ahead of any tap, so the address can be ready by the time the guide row is chosen.
    requestSendUserRookieGuideInfo();
}

void FremanManagerListController::layoutNavigationBar()
{
    titleLabel()->setText("新生入学");
    showBackButton();
    navBackgroundView()->setHidden(false);
}

// m_index tells how the menu was reached: from the apps tab it steps back one screen, otherwise it
// leaves the flow altogether.
void FremanManagerListController::clickLeftBarButton()
{
    if (m_index == kFromAppsTab) {
        if (auto* nav = navigationController())
            nav->popViewController(true);
        return;
    }
    // The first-run flow ends in a fresh home: the new tab root replaces everything under this menu.
    Navigator::current().showHomeRoot();
}

ui::TableViewCellPtr FremanManagerListController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = SchoolSurveyCell::cellWithTableView(tableView);
    // The clamp keeps the read inside the table: a row below 0 shows the first entry, one past the
    // end the last.
    const MenuRow& row = kFremanManagerListRows[std::clamp(indexPath.row, 0, RowCount - 1)];
    auto icon = ui::Image::named(row.icon);
    cell->imgV()->setImage(icon);
    // A missing image still reserves 25 by 20, so the title does not slide to the left edge.
    auto size = icon ? icon->size() : ui::Size { 25, 20 };
    // Centres the icon on y = 36 whatever its height: 20 high starts at 26, 30 high at 21.
    cell->imgV()->setFrame({ 10, 36 - size.height / 2, size.width, size.height });
    cell->titleL()->setText(row.title);
    auto frame = cell->titleL()->frame();
    // Needs the icon's frame set above. With an icon 25 wide the title starts at 10 + 25 + 10 =
    // 45.
    frame.origin.x = cell->imgV()->maxX() + 10;
    cell->titleL()->setFrame(frame);
    return cell;
}

void FremanManagerListController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    // May be null, in which case the three pushing rows do nothing; the guide is presented and
    // does not need it.
    auto* nav = navigationController();
    switch (indexPath.row) {
    case Guide:
        openGuide();
        break;
    case PersonalData:
        if (nav)
            nav->pushViewController(std::make_shared<ChangeFreshmanDataController>(), true);
        break;
    case Checklist:
        if (nav)
            nav->pushViewController(std::make_shared<AdmissionNavigationController>(), true);
        break;
    case Details:
        if (nav)
            nav->pushViewController(std::make_shared<AdmissionDetailController>(), true);
        break;
    default:
        break;
    }
}

void FremanManagerListController::openGuide()
{
    // The guide page needs its address: until the server gave one, say so and ask for it again.
    if (m_url.empty()) {
        showToast(std::string("正在获取入学指南，请稍后再试"), kToastDuration);
        // Repeated taps are harmless here, as the call returns at once while a request is running.
        requestSendUserRookieGuideInfo();
        return;
    }
    presentViewController(login_routes::webPage(4, m_url), true);
}

void FremanManagerListController::requestSendUserRookieGuideInfo()
{
    if (m_guideRequesting)
        return;
    // Set before the request goes out: if the reply came back within the call, setting it
    // afterwards would leave it on and block later requests.
    m_guideRequesting = true;
    request<FremanManagerListController>([](auto done) { CPHttpManager::sendUserRookieGuideInfo(done); },
        { .ok = [](FremanManagerListController& s, const Reply& reply) {
              // Only a web address can be the guide page.
              std::string url = reply.model<AdmissionGuideInfo>().url;
              // An unusable address leaves m_url alone, so one received earlier still opens; if
              // there was none, the next tap asks again.
              if (isWebAddress(url))
                  s.m_url = url;
          },
            .done = [](FremanManagerListController& s, const Reply&) { s.m_guideRequesting = false; } },
        { .loading = true, .failureText = "数据异常", .toastSuccess = true, .otherState = OtherState::ShowInfo });
}

KESTRO_REGISTER_SCREEN(FremanManagerListController)

} // namespace kestro
