/*
 * Lists the user's classes and opens a group chat from a tapped row. Loading the view starts the
 * class request, whose successful reply is turned into one dataArray record per class; the table
 * callbacks then read those records back by index path. The key names written by the request are
 * therefore the ones the cell and the tap handler must look up.
 */
#include "UI/Message/CPGroupChatController.h"

#include "App/ScreenRegistry.h"
#include "Service/CPHttpManager.h"
#include "Service/UserModels.h"
#include "Widget/CPTableViewNorCell.h"
#include "Widget/LetterAvatarHelper.h"
#include "UI/Message/ChatViewController.h"
#include "Platform/Core/Localization.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

CPGroupChatController::CPGroupChatController()
{
    hidesBottomBarWhenPushed = true;
}

void CPGroupChatController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    requestUserGetClassInfo();
}

void CPGroupChatController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_GUOUPCHAT"));
    showBackButton();
    navBackgroundView()->setHidden(false);
}

void CPGroupChatController::requestUserGetClassInfo()
{
    // Rows are appended and nothing here empties dataArray first, so a second call on the same
    // screen would list the classes twice. The reload waits for the done step, after the rows are
    // in; a failed reply leaves the table as it was.
    request<CPGroupChatController>([](auto done) { CPHttpManager::getUserClassInfo(done); },
        { .ok = [](CPGroupChatController& s, const Reply& reply) {
             for (const auto& klass : reply.model<ClassInfoList>().class_list)
                 s.dataArray.push_back(core::Value { { "class_name", klass.class_name }, { "eas_id", klass.eas_id },
                     { "class_id", klass.class_id } });
         },
            .refused = [](CPGroupChatController& s, const Reply&) { s.tableView()->reloadData(); },
            .done = [](CPGroupChatController& s, const Reply& reply) {
                if (!reply.failed())
                    s.tableView()->reloadData();
            } });
}

ui::TableViewCellPtr CPGroupChatController::tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    // Made anew for each row.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "GroupCell");
    // An index path without a record gives a bare cell instead of a null pointer.
    auto* row = rowAt(indexPath);
    if (!row)
        return cell;
    std::string name = core::textAt(*row, "class_name");
    cell->textLabel()->setText(name);
    cell->textLabel()->font = ui::Font::system(14);
    cell->imageView()->setImage(headPlaceholder(name, "mrtx_n"));
    return cell;
}

void CPGroupChatController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    table.deselectRowAtIndexPath(indexPath, true);
    auto* row = rowAt(indexPath);
    if (!row)
        return;
    const auto& klass = *row;
    // The chat is addressed by eas_id, not class_id; the class name serves just as its title.
    auto chat = ChatViewController::initWithChatter(core::textAt(klass, "eas_id"), true);
    chat->setTitle(core::textAt(klass, "class_name"));
    chat->chatterTitle = core::textAt(klass, "class_name");
    chat->hidesBottomBarWhenPushed = true;
    if (auto* nav = navigationController())
        nav->pushViewController(chat, true);
}

KESTRO_REGISTER_SCREEN(CPGroupChatController)

} // namespace kestro
