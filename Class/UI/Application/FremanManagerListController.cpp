#include "Class/UI/Application/FremanManagerListController.h"

#include "Class/App/AppDelegate.h"
#include "Class/Service/AdmissionModels.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/ModelMapper.h"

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
    showLoading();
    std::weak_ptr<FremanManagerListController> weak = std::static_pointer_cast<FremanManagerListController>(shared_from_this());
    CPHttpManager::sendUserRookieGuideInfo(
        [weak](const core::Value& reply) {
            auto self = weak.lock();
            if (!self)
                return;
            self->hideLoading();
            auto model = ModelMapper::map<AdmissionGuideInfo>(reply);
            if (!model)
                return;
            self->showToast(model->info, kToastDuration);
            if (model->state == 1)
                self->m_url = model->url;
        },
        [weak](const net::HttpError&) {
            if (auto self = weak.lock()) {
                self->hideLoading();
                self->showToast(std::string("数据异常"), kToastDuration);
            }
        });
}

} // namespace kestro
