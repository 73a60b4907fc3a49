#pragma once
// The base of list screens: a plain table under the bar (the screen is its data source and
// delegate), the list's rows, paging counters and the refresh hooks. Subclasses give the rows and,
// where they page, add pull-to-refresh controls that call loadNewData()/loadMoreData() and end with
// endRefreshing().

#include "App/CPBaseViewController.h"
#include "Platform/UI/TableView.h"

namespace kestro {

class CPBaseTableViewController : public CPBaseViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
public:
    CPBaseTableViewController() = default;

    void viewDidLoad() override;

    // The table, created on first use: (0, 64) to the bottom of the screen.
    const std::shared_ptr<ui::TableView>& tableView();

    // The rows of the list (a JSON array).
    core::Value dataArray = core::Value::array();
    // The page the next request asks for.
    int IcurrentPage = 1;
    int IpageCount = 5;
    int ItotalPage = 5;
    // Reload when the screen appears again (subclasses act on it).
    bool needRefresh = false;
    // Set before the view loads: no separators, and a plain cell registered as "cell".
    bool pulldisable = false;
    core::Value configDic = core::Value::object();
    bool backMain = false;

    // Hooks: reload from the first page, load the next page.
    virtual void loadNewData() { }
    virtual void loadMoreData() { }
    // Ends the table's pull-to-refresh header and footer.
    void endRefreshing();

    // Data source and delegate defaults: one row per entry of dataArray, plain cells.
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    // Rows run their separators and content to the edges.
    void tableViewWillDisplayCell(ui::TableView& tableView, ui::TableViewCell& cell, const ui::IndexPath& indexPath) override;

private:
    std::shared_ptr<ui::TableView> m_tableView;
};

} // namespace kestro
