#include "Class/UI/Practice/PracticeBaseController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/UI/Practice/PracticeCompanyController.h"
#include "Class/UI/Practice/PracticeListController.h"
#include "Class/Widget/XLTableViewCell.h"

#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace kestro {

namespace {
struct Row {
    const char* image;
    const char* title;
};
const Row kPracticeBaseRows[] = { { "shixidanwei", "实习单位" }, { "shixikaoqin", "实习考勤" }, { "shixirizhi", "实习日志" } };
} // namespace

void PracticeBaseController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    view()->addSubview(tableView());
    tableView()->reloadData();
}

void PracticeBaseController::layoutNavigationBar()
{
    titleLabel()->setText("实习基地");
    showBackButton();
    // A new log travels only with an internship sign-out, which this menu cannot send: the menu
    // offers no publishing of its own (the sign screen's sign-out opens the log screen).
    rightBarButton()->setHidden(true);
}

ui::TableViewCellPtr PracticeBaseController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& ip)
{
    auto cell = SchoolSurveyCell::cellWithTableView(tableView);
    const Row& row = kPracticeBaseRows[std::clamp(ip.row, 0, 2)];
    auto image = ui::Image::named(row.image);
    cell->imgV()->setImage(image);
    ui::Size size = image ? image->size() : ui::Size { 40, 40 };
    cell->imgV()->setFrame({ 15, 36 - size.height / 2, size.width, size.height });
    cell->titleL()->setText(row.title);
    auto f = cell->titleL()->frame();
    cell->titleL()->setFrame({ cell->imgV()->maxX() + 10, f.y(), f.width(), f.height() });
    return cell;
}

void PracticeBaseController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& ip)
{
    // The row only leads on: it does not stay marked when the person comes back.
    tableView.deselectRowAtIndexPath(ip, true);
    auto* nav = navigationController();
    if (!nav)
        return;
    if (ip.row == 0) {
        nav->pushViewController(std::make_shared<PracticeCompanyController>(), true);
        return;
    }
    auto list = std::make_shared<PracticeListController>();
    list->setN(ip.row == 1 ? 1 : 2);
    nav->pushViewController(list, true);
}

KESTRO_REGISTER_SCREEN(PracticeBaseController)

} // namespace kestro
