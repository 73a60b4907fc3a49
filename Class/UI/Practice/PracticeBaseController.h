#pragma once
// The internship home: three rows leading to the companies, attendance (through the project list)
// and the daily logs (through the project list).

#include "Class/App/CPBaseTableViewController.h"

namespace kestro {

class PracticeBaseController : public CPBaseTableViewController {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 3; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 72; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
};

} // namespace kestro
