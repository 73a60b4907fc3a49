#pragma once
// The base of list screens: a plain table under the bar (the screen is its data source and
// delegate), the list's rows (dataArray) and paging.
//
// A paged list attaches its request and where the rows are in a reply; the base adds pull-to-refresh
// and load-more, asks for page 1 on a pull down (its rows replace the list) and for the next page on
// a pull up (its rows are appended). An empty later page ends the list ("no more data"); refreshing
// ends on every outcome; the empty state shows whenever the list has no rows; a failure keeps the
// rows already shown. A reply overtaken by a newer pull down changes nothing. Options cover lists
// that keep typed rows, act on a failure, or keep asking past an empty page.
//
//   void MyTopicsController::viewDidLoad()
//   {
//       CPBaseTableViewController::viewDidLoad();
//       attachPaging({
//           .send = [](int page, auto done) {
//               CPHttpManager::sendUserActivityMyTopicInfo(std::to_string(page), done); },
//           .rows = [](const Reply& reply) { return reply.json().value("topic_list", core::Value::array()); },
//           .emptyText = "暂无话题",
//       });
//       loadNewData();
//   }
//
// Rows are JSON objects; map one with ModelMapper::fill<Model>(dataArray[i]) when drawing its cell.

#include "App/CPBaseViewController.h"
#include "Platform/UI/TableView.h"

#include <functional>
#include <optional>
#include <string>

namespace kestro {

// What a paged list asks and where its rows are.
struct Paging {
    // Sends the request for a page (1 is the first) with the completion to pass to CPHttpManager.
    std::function<void(int page, std::function<void(const Reply&)>)> send {};
    // The rows of a page's ok reply (anything but an array counts as no rows).
    std::function<core::Value(const Reply&)> rows {};
    // The empty-state text ("" shows the localised "CP_NODATA").
    std::string emptyText {};
    // Overlay and toasts, as for any request (by default no overlay: the controls show the loading).
    RequestOptions options {};
    // Runs after the rows of a page were taken in and the table reloaded (e.g. to update a count).
    std::function<void()> pageLoaded {};

    // For a screen that keeps its rows itself (typed, say), in place of `rows`: takes a page's ok
    // reply (page 1 replaces the rows, a later page appends) and returns how many rows it brought.
    // The list's rows are then counted by the data source (section 0), and dataArray is left alone.
    std::function<size_t(int page, const Reply&)> take {};
    // Runs when a page's request failed (no usable reply), after the failure text was shown.
    std::function<void(const Reply&)> failed {};
    // An empty later page ends the list. Off: it changes nothing, and the next pull-up asks the same
    // page again (for lists that grow at the end while being read).
    bool emptyPageEnds = true;
    // The empty state shows when the list has no rows. Off: an empty list is just an empty table.
    bool emptyState = true;
    // Load-more is offered even while the list has no rows (by default it hides until rows come).
    bool loadMoreWhenEmpty = false;
};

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
    // The row of dataArray at the index path's row (its section aside); nothing past the rows.
    const core::Value* rowAt(const ui::IndexPath& indexPath) const;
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

    // Pages the list (see the top of this file): adds the pull-to-refresh header and the load-more
    // footer to the table.
    void attachPaging(Paging paging);
    // With paging attached: ask for page 1 / the next page. Screens that page by hand override them.
    virtual void loadNewData();
    virtual void loadMoreData();
    // With paging attached: ask for the given page (1 replaces the rows, as a pull down does).
    void loadPage(int page);
    // Ends the table's pull-to-refresh header and footer.
    void endRefreshing();
    // Shows the empty state when the list has no rows, hides it otherwise.
    void updateEmptyState();

    // Data source and delegate defaults: one row per entry of dataArray, plain cells.
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    // Rows run their separators and content to the edges.
    void tableViewWillDisplayCell(ui::TableView& tableView, ui::TableViewCell& cell, const ui::IndexPath& indexPath) override;

private:
    void requestPage(int page);
    void takePage(int page, const Reply& reply);
    // The rows the list shows (the data source's count when the screen keeps its rows itself).
    size_t rowCount();

    std::shared_ptr<ui::TableView> m_tableView;
    std::optional<Paging> m_paging;
    // Counts page-1 requests: a later page answered after a newer page 1 was asked is dropped.
    unsigned m_pagingRound = 0;
    // An empty later page came: no more pages until page 1 is asked again.
    bool m_listEnded = false;
};

} // namespace kestro
