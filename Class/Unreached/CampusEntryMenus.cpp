/*
 * Gives one-row menus their shared behaviour, while the subclasses supply the title, icons,
 * captions and the name of the target screen. The table fills its cell from those lists, and a tap
 * has the registry make the named screen and pushes it.
 */
#include "Class/Unreached/CampusEntryMenus.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Widget/XLTableViewCell.h"
#include "Platform/Core/Log.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void CampusEntryMenu::layoutNavigationBar()
{
    titleLabel()->setText(menuTitle());
    leftBarButton()->setHidden(false);
    navBackgroundView()->setHidden(false);
}

ui::TableViewCellPtr CampusEntryMenu::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = SchoolSurveyCell::cellWithTableView(tableView);
    auto icons = iconNames();
    auto texts = captions();
    size_t row = static_cast<size_t>(indexPath.row);
    // Icons and captions are bounded separately, so a subclass may return a shorter list without a
    // read past its end.
    if (row < icons.size())
        cell->imgV()->setImage(ui::Image::named(icons[row]));
    if (row < texts.size())
        cell->titleL()->setText(texts[row]);
    return cell;
}

void CampusEntryMenu::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&)
{
    auto screen = ScreenRegistry::make(targetScreen());
    if (!screen) {
        core::log::warning("CampusEntryMenu", "no screen " + targetScreen());
        return;
    }
    if (auto* nav = navigationController())
        nav->pushViewController(screen, true);
}

KESTRO_REGISTER_SCREEN(SchoolSurveyController)
KESTRO_REGISTER_SCREEN(CompusCommunityController)

} // namespace kestro
