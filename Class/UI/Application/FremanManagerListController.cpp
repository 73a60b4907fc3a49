#include "Class/UI/Application/FremanManagerListController.h"

#include "Class/App/AppDelegate.h"
#include "Class/Service/AdmissionModels.h"
#include "Class/Service/CPHttpManager.h"

#include "Platform/UI/NavigationController.h"

namespace kestro {
namespace {

struct MenuRow {
    const char* icon;
    const char* title;
};

constexpr MenuRow kRows[] = {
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
    requestSendUserRookieGuideInfo();
}

void FremanManagerListController::layoutNavigationBar()
{
    titleLabel()->setText("新生入学");
    showBackButton();
    navBackgroundView()->setHidden(false);
}

void FremanManagerListController::clickLeftBarButton()
{
    if (m_index == kFromAppsTab) {
        if (auto* nav = navigationController())
            nav->popViewController(true);
        return;
    }
    // The first-run flow ends in a fresh home: the new tab root replaces everything under this menu.
    if (auto app = AppDelegate::shared())
        app->goToHomeView();
}

ui::TableViewCellPtr FremanManagerListController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("cell");
    if (!cell)
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
    const MenuRow& row = kRows[std::clamp(indexPath.row, 0, 3)];
    cell->imageView()->setImage(ui::Image::named(row.icon));
    cell->textLabel()->setText(row.title);
    cell->accessoryType = ui::TableViewCellAccessoryType::DisclosureIndicator;
    return cell;
}

void FremanManagerListController::requestSendUserRookieGuideInfo()
{
    // The guide's address is kept for the first row; the reply's info is not shown.
    request<FremanManagerListController>([](auto done) { CPHttpManager::sendUserRookieGuideInfo(done); },
        { .ok = [](FremanManagerListController& s, const Reply& reply) {
            s.m_url = reply.model<AdmissionGuideInfo>().url;
        } },
        { .loading = true, .failureText = "数据异常", .toastRefusal = false });
}

} // namespace kestro
