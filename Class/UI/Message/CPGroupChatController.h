#pragma once
// The class group chats: the classes the user belongs to, as the server lists them; a class opens its
// group chat.

#include "App/CPBaseTableViewController.h"

namespace kestro {

class CPGroupChatController : public CPBaseTableViewController {
public:
    static constexpr double kRowHeight = 55;

    CPGroupChatController();

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    // Asks the server for the user's classes.
    void requestUserGetClassInfo();

    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
};

} // namespace kestro
