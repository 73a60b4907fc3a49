#pragma once
// The admission checklist ("入学导航"): three category tabs on a green header, the items of the
// selected category with their status buttons, and a closing tip. A status changes only through the
// server: the tap asks for the other status and the list is reloaded once the server accepted it.
// Each list request belongs to the tab it was made for; a reply for a tab no longer shown is dropped.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/AdmissionModels.h"
#include "Class/UI/Application/AdmissionCells.h"

#include <vector>

namespace kestro {

class AdmissionNavigationController : public CPBaseTableViewController,
                                      public AdmissionTopCellDelegate,
                                      public AdmissionCenterCellDelegate {
public:
    enum Section { Header, Items, Tip, SectionCount };
    // The category identifiers sent for the three tabs.
    static const char* categoryOfTab(int tab);

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    void requestSendUserRookieItemListInfo(int tab);
    void requestSendUserRookieItemOperationInfo(const std::string& pkItem, const std::string& itemKey);

    void admissionBtnClick(int tab) override;
    void changeBtnStatus(const std::string& pkItem, const std::string& itemKey) override;

    int index() const { return m_index; }
    const std::vector<AdmissionProjectInfo>& items() const { return m_items; }

    int numberOfSectionsInTableView(ui::TableView&) override { return SectionCount; }
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool tableViewShouldHighlightRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return false; }

private:
    int m_index = 0;
    // Counts list requests: only the reply to the latest one is drawn.
    unsigned m_listRound = 0;
    std::vector<AdmissionProjectInfo> m_items;
    double m_tipHeight = 0;
};

} // namespace kestro
