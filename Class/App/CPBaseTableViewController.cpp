/*
 * Drives a list screen's table and its paging. Pull-down, pull-up and direct page loads all funnel
 * into requestPage, which sends the request and passes an ok reply to takePage; that stores the
 * rows, works out the next page and reloads the table. Paging must be attached before a load does
 * anything, and attaching sends nothing by itself. The table is built on first use, so callers may
 * reach it before the view loads.
 */
#include "App/CPBaseTableViewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Refresh.h"
#include "Platform/UI/TableViewCell.h"

#include <algorithm>

namespace kestro {

void CPBaseTableViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    view()->addSubview(tableView());
    if (pulldisable) {
        m_tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
        m_tableView->registerClass<ui::TableViewCell>("cell");
    }
}

const std::shared_ptr<ui::TableView>& CPBaseTableViewController::tableView()
{
    // The frame takes the screen size once, at creation: with a bar of 64, a screen 667 high gives
    // a table of 603.
    if (!m_tableView) {
        double width = screenWidth();
        double height = screenHeight();
        m_tableView = std::make_shared<ui::TableView>(ui::Rect { 0, kBarHeight, width, height - kBarHeight },
            ui::TableViewStyle::Plain);
        // Needs the screen to be owned by a shared_ptr already, so this method must not be called
        // from a constructor.
        auto self = core::sharedFrom(*this);
        m_tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
        m_tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
        m_tableView->showsVerticalScrollIndicator = false;
        m_tableView->setBackgroundColor(ui::Color::rgb(245, 245, 245));
        // An empty footer: no separators below the last row.
        m_tableView->setTableFooterView(std::make_shared<ui::View>());
    }
    return m_tableView;
}

void CPBaseTableViewController::endRefreshing()
{
    // Tests the member instead of calling tableView(), which would build a table just to stop its
    // refreshing.
    if (!m_tableView)
        return;
    if (auto footer = m_tableView->refreshFooter())
        footer->endRefreshing();
    if (auto header = m_tableView->refreshHeader())
        header->endRefreshing();
}

void CPBaseTableViewController::attachPaging(Paging paging)
{
    m_paging = std::move(paging);
    auto self = core::sharedFrom(*this);
    auto& table = tableView();
    // Both controls are bound to virtual methods, so a subclass's override is what a pull runs.
    table->setRefreshHeader(ui::RefreshHeader::create(ui::weakly(self, &CPBaseTableViewController::loadNewData)));
    table->setRefreshFooter(ui::RefreshFooter::create(ui::weakly(self, &CPBaseTableViewController::loadMoreData)));
    // Nothing to load more of before the first page is in.
    table->refreshFooter()->setHidden(!m_paging->loadMoreWhenEmpty);
}

void CPBaseTableViewController::loadNewData()
{
    if (m_paging)
        requestPage(1);
}

void CPBaseTableViewController::loadMoreData()
{
    if (!m_paging)
        return;
    if (m_listEnded) {
        // Started by hand after the list ended: it stays ended.
        if (auto footer = tableView()->refreshFooter())
            footer->endRefreshingWithNoMoreData();
        return;
    }
    // IcurrentPage starts at 1, but page 1 would replace the rows; a pull-up before any page is in
    // therefore asks for page 2.
    requestPage(std::max(IcurrentPage, 2));
}

void CPBaseTableViewController::loadPage(int page)
{
    if (m_paging)
        requestPage(std::max(page, 1));
}

void CPBaseTableViewController::requestPage(int page)
{
    // Raised before sending, so replies still out become outdated: page 3 asked in round 1 is
    // dropped if a pull-down has since made it round 2. Later pages keep the round, as they extend
    // the same list.
    if (page == 1)
        ++m_pagingRound;
    unsigned round = m_pagingRound;
    auto send = m_paging->send;
    request<CPBaseTableViewController>([send, page](auto done) { send(page, std::move(done)); },
        { .ok = [page, round](CPBaseTableViewController& s, const Reply& reply) {
              if (round == s.m_pagingRound)
                  s.takePage(page, reply);
          },
            .failed = [](CPBaseTableViewController& s, const Reply& reply) {
                if (s.m_paging && s.m_paging->failed)
                    s.m_paging->failed(reply);
            },
            .done = [page](CPBaseTableViewController& s, const Reply&) {
                auto& table = s.tableView();
                // Page 1 belongs to the header and later pages to the footer, so a late page 3
                // does not stop a running pull-down.
                if (page == 1) {
                    if (auto header = table->refreshHeader())
                        header->endRefreshing();
                } else if (auto footer = table->refreshFooter()) {
                    footer->endRefreshing();
                }
                s.updateEmptyState();
            } },
        m_paging->options);
}

void CPBaseTableViewController::takePage(int page, const Reply& reply)
{
    size_t brought = 0;
    if (m_paging->take) {
        brought = m_paging->take(page, reply);
    } else {
        core::Value rows = m_paging->rows ? m_paging->rows(reply) : core::Value();
        if (!rows.is_array())
            rows = core::Value::array();
        brought = rows.size();
        if (page == 1) {
            dataArray = rows;
        } else {
            // dataArray is public and may have been set to something else; appending needs an
            // array.
            if (!dataArray.is_array())
                dataArray = core::Value::array();
            for (auto& row : rows)
                dataArray.push_back(row);
        }
    }
    auto footer = tableView()->refreshFooter();
    if (page == 1) {
        // Even an empty page 1 reopens the list and makes 2 the next page; only a later page can
        // end it.
        IcurrentPage = 2;
        m_listEnded = false;
        if (footer)
            footer->resetNoMoreData();
    }
    // Page 4 with rows makes 5 the next page. An empty page 4 leaves IcurrentPage as it is,
    // whether or not it ends the list.
    if (page > 1 && brought > 0)
        IcurrentPage = page + 1;
    else if (page > 1 && m_paging->emptyPageEnds) {
        m_listEnded = true;
        if (footer)
            footer->endRefreshingWithNoMoreData();
    }
    // Counted only after the new rows are stored; a `take` callback must have updated its own rows
    // before it returns.
    if (footer)
        footer->setHidden(!m_paging->loadMoreWhenEmpty && rowCount() == 0);
    tableView()->reloadData();
    if (m_paging->pageLoaded)
        m_paging->pageLoaded();
}

size_t CPBaseTableViewController::rowCount()
{
    // Clamped before the conversion, since -1 as a size_t would be a huge count.
    if (m_paging && m_paging->take)
        return size_t(std::max(0, tableViewNumberOfRowsInSection(*tableView(), 0)));
    return dataArray.is_array() ? dataArray.size() : 0;
}

void CPBaseTableViewController::updateEmptyState()
{
    bool empty = rowCount() == 0;
    if (!empty || (m_paging && !m_paging->emptyState)) {
        hideNoDataView();
        return;
    }
    std::string text = m_paging && !m_paging->emptyText.empty() ? m_paging->emptyText : core::L("CP_NODATA");
    showNoDataWithContent(text);
}

// The pointer leads into dataArray, so use it before the rows are replaced or appended to.
const core::Value* CPBaseTableViewController::rowAt(const ui::IndexPath& indexPath) const
{
    if (!dataArray.is_array() || indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= dataArray.size())
        return nullptr;
    return &dataArray[static_cast<size_t>(indexPath.row)];
}

int CPBaseTableViewController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return dataArray.is_array() ? static_cast<int>(dataArray.size()) : 0;
}

ui::TableViewCellPtr CPBaseTableViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath&)
{
    if (auto cell = tableView.dequeueReusableCellWithIdentifier("cell"))
        return cell;
    // Made with the same identifier, so the cell can be reused even when no class was registered
    // for "cell".
    return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
}

void CPBaseTableViewController::tableViewWillDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath&)
{
    cell.separatorInset = ui::EdgeInsets {};
    cell.layoutMargins = ui::EdgeInsets {};
    cell.preservesSuperviewLayoutMargins = false;
}

} // namespace kestro
