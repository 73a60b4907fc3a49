/*
 * Runs the checklist as a loop between table and server. A tab tap stores the tab in m_index and
 * requests its category; the accepted reply replaces m_items and reloads the table, which rebuilds
 * the header from m_index and the rows from m_items. A status tap sends an operation request, and
 * its success leads back into the same list request. Replies are matched against m_index and
 * m_listRound before they touch the screen.
 */
#include "Class/UI/Application/AdmissionNavigationController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"

#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

// An index outside 0 to 2 falls back to the first category, so the result is never null.
const char* AdmissionNavigationController::categoryOfTab(int tab)
{
    static const char* const categories[] = {
        "0023E56223AF310181C83EF2F1268815",
        "005224EFC10BBF2E42209C7F6AACACEA",
        "007A2D4540CB821A1FA6AC3F5D7DAA7E",
    };
    return tab >= 0 && tab < 3 ? categories[tab] : categories[0];
}

void AdmissionNavigationController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    // A temporary cell sizes itself in its constructor, so its frame already holds the tip's
    // height. It is measured once here and returned for the tip row later.
    m_tipHeight = AdmissionBottomCell().frame().size.height;
    m_index = 0;
    requestSendUserRookieItemListInfo(0);
}

void AdmissionNavigationController::layoutNavigationBar()
{
    titleLabel()->setText("入学导航");
    showBackButton();
    navBackgroundView()->setHidden(false);
}

void AdmissionNavigationController::requestSendUserRookieItemListInfo(int tab)
{
    unsigned round = ++m_listRound;
    std::string category = categoryOfTab(tab);
    // The tab alone is not enough. Tapping tab 1, 2 and 1 again after loading makes rounds 2, 3
    // and 4; a late reply to round 2 matches the tab but not the round, and is dropped. Both
    // values are captured by copy because the closure outlives this call.
    auto current = [tab, round](AdmissionNavigationController& s) { return tab == s.m_index && round == s.m_listRound; };
    // The general failure and refusal toasts are switched off because the handlers show their own,
    // and only while the request is still current; a superseded one stays silent.
    request<AdmissionNavigationController>([category](auto done) { CPHttpManager::sendUserRookieItemListInfo(category, done); },
        { .ok = [current](AdmissionNavigationController& s, const Reply& reply) {
              if (!current(s))
                  return;
              // An accepted empty category shows no items (never the items of another tab).
              s.m_items = reply.model<AdmissionProjectList>().list;
              s.tableView()->reloadData();
          },
            .refused = [current](AdmissionNavigationController& s, const Reply& reply) {
                if (current(s))
                    s.showToast(reply.info(), kToastDuration);
            },
            .failed = [current](AdmissionNavigationController& s, const Reply&) {
                if (current(s))
                    s.showToast(std::string("数据异常"), kToastDuration);
            } },
        { .toastFailure = false, .toastRefusal = false, .otherState = OtherState::Ignored });
}

void AdmissionNavigationController::admissionBtnClick(int tab)
{
    // The tab must be stored before the request, since a reply is accepted only if its tab equals
    // m_index.
    m_index = tab;
    requestSendUserRookieItemListInfo(tab);
}

void AdmissionNavigationController::changeBtnStatus(const std::string& pkItem, const std::string& itemKey)
{
    requestSendUserRookieItemOperationInfo(pkItem, itemKey);
}

// On success the list is loaded for the tab selected when the reply arrives, which may differ from
// the one where the button was tapped.
void AdmissionNavigationController::requestSendUserRookieItemOperationInfo(const std::string& pkItem, const std::string& itemKey)
{
    request<AdmissionNavigationController>(
        [pkItem, itemKey](auto done) { CPHttpManager::sendUserRookieItemOperationInfo(pkItem, itemKey, done); },
        { .ok = [](AdmissionNavigationController& s, const Reply&) { s.requestSendUserRookieItemListInfo(s.m_index); } },
        { .loading = true, .failureText = "数据异常", .toastSuccess = true, .otherState = OtherState::ShowInfo });
}

int AdmissionNavigationController::tableViewNumberOfRowsInSection(ui::TableView&, int section)
{
    return section == Items ? static_cast<int>(m_items.size()) : 1;
}

ui::TableViewCellPtr AdmissionNavigationController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // The cells hold their delegates weakly, so they do not keep this controller alive, and a
    // shared pointer to it is needed to set them.
    auto self = core::sharedFrom(*this);
    if (indexPath.section == Header) {
        auto cell = AdmissionTopCell::cellWithTableView(tableView);
        cell->delegate = std::static_pointer_cast<AdmissionTopCellDelegate>(self);
        // The header cell may be new or reused, so the selection is restored from m_index rather
        // than taken from the cell.
        cell->selectTab(m_index);
        return cell;
    }
    if (indexPath.section == Items) {
        auto cell = AdmissionCenterCell::cellWithTableView(tableView);
        cell->delegate = std::static_pointer_cast<AdmissionCenterCellDelegate>(self);
        // A row beyond the items yields a cell without new data instead of reading past the
        // vector.
        if (indexPath.row >= 0 && indexPath.row < static_cast<int>(m_items.size()))
            cell->configData(m_items[indexPath.row]);
        return cell;
    }
    return AdmissionBottomCell::cellWithTableView(tableView);
}

double AdmissionNavigationController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (indexPath.section == Header)
        return AdmissionTopCell::kHeight;
    if (indexPath.section == Items)
        return 44;
    return m_tipHeight;
}

KESTRO_REGISTER_SCREEN(AdmissionNavigationController)

} // namespace kestro
