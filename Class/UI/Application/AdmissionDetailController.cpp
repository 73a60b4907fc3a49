/*
 * Loads the freshman's admission items once when the view loads, lists them, and derives the
 * verdict in the bottom strip from the same data. A non-empty reply replaces m_items, reloads the
 * table and recomputes m_requiredArray, so rows and verdict agree.
 */
#include "Class/UI/Application/AdmissionDetailController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Application/AdmissionCells.h"

#include "Platform/UI/NavigationController.h"

namespace kestro {

void AdmissionDetailController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    double width = screenWidth();
    double height = screenHeight();
    m_requiredArray.clear();
    requestSendUserRookiePersonItemInfo();
    // Of the 124 points taken off the height, 60 belong to the strip below, so the last row can
    // scroll clear of it.
    tableView()->setFrame({ 0, kBarHeight, width, height - 124 });
    m_bottomV = std::make_shared<ui::View>(ui::Rect { 0, height - 60, width, 60 });
    m_bottomV->setBackgroundColor(ui::Color::rgb(238, 238, 238));
    m_tipL = std::make_shared<ui::Label>(ui::Rect { 30, 0, width - 60, 60 });
    m_tipL->numberOfLines = 2;
    m_tipL->textAlignment = ui::TextAlignment::Center;
    m_tipL->font = ui::Font::system(14);
    m_tipL->textColor = ui::Color::rgb(85, 85, 85);
    m_bottomV->addSubview(m_tipL);
    view()->addSubview(m_bottomV);
}

void AdmissionDetailController::layoutNavigationBar()
{
    titleLabel()->setText("入学详情");
    showBackButton();
    navBackgroundView()->setHidden(false);
}

void AdmissionDetailController::requestSendUserRookiePersonItemInfo()
{
    request<AdmissionDetailController>([](auto done) { CPHttpManager::sendUserRookiePersonItemInfo(done); },
        { .ok = [](AdmissionDetailController& s, const Reply& reply) {
            auto list = reply.model<AdmissionDetailList>().list;
            // An empty list changes nothing: the rows stay as they were, and no verdict is drawn
            // from having no items.
            if (list.empty())
                return;
            // The items must be stored before the reload, since the row count and the cells read
            // m_items.
            s.m_items = std::move(list);
            s.tableView()->reloadData();
            s.addToRequired();
        } },
        { .loading = true, .failureText = "数据异常", .toastSuccess = true });
}

// Rebuilds the list from scratch, so repeated calls add no duplicates. An item counts as missing
// only with is_required "1" and is_ok "0"; an optional item with is_ok "0" shows the "not done"
// mark yet leaves the verdict at kDoneVerdict.
void AdmissionDetailController::addToRequired()
{
    m_requiredArray.clear();
    for (const auto& item : m_items)
        if (item.is_required == "1" && item.is_ok == "0")
            m_requiredArray.push_back(item);
    m_tipL->setText(m_requiredArray.empty() ? kDoneVerdict : kMissingVerdict);
}

ui::TableViewCellPtr AdmissionDetailController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = AdmissionDetailCell::cellWithTableView(tableView);
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(m_items.size()))
        cell->configData(m_items[indexPath.row]);
    return cell;
}

KESTRO_REGISTER_SCREEN(AdmissionDetailController)

} // namespace kestro
