#include "App/CPBaseTableViewController.h"

#include "Platform/UI/Refresh.h"
#include "Platform/UI/TableViewCell.h"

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
    if (!m_tableView) {
        double width = screenWidth();
        double height = screenHeight();
        m_tableView = std::make_shared<ui::TableView>(ui::Rect { 0, kBarHeight, width, height - kBarHeight },
            ui::TableViewStyle::Plain);
        auto self = std::static_pointer_cast<CPBaseTableViewController>(shared_from_this());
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
    if (!m_tableView)
        return;
    if (auto footer = m_tableView->refreshFooter())
        footer->endRefreshing();
    if (auto header = m_tableView->refreshHeader())
        header->endRefreshing();
}

int CPBaseTableViewController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return dataArray.is_array() ? static_cast<int>(dataArray.size()) : 0;
}

ui::TableViewCellPtr CPBaseTableViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath&)
{
    if (auto cell = tableView.dequeueReusableCellWithIdentifier("cell"))
        return cell;
    return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
}

void CPBaseTableViewController::tableViewWillDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath&)
{
    cell.separatorInset = ui::EdgeInsets {};
    cell.layoutMargins = ui::EdgeInsets {};
    cell.preservesSuperviewLayoutMargins = false;
}

} // namespace kestro
