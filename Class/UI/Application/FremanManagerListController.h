#pragma once
// The freshman admission menu ("新生入学"): four rows leading to the admission guide, the personal
// data, the checklist and the admission details. Opened from the apps tab (index 4: back pops it)
// or after the first personal-data form (any other index: back puts a new home tab root in place).

#include "Class/App/CPBaseTableViewController.h"

namespace kestro {

class FremanManagerListController : public CPBaseTableViewController {
public:
    static constexpr int kFromAppsTab = 4;
    static constexpr int kFromFirstRun = 3;
    enum Row { Guide, PersonalData, Checklist, Details, RowCount };

    void setIndex(int index) { m_index = index; }
    int index() const { return m_index; }
    // The admission guide's address once the server gave it.
    const std::string& url() const { return m_url; }

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void clickLeftBarButton() override;

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return RowCount; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 72; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    void requestSendUserRookieGuideInfo();

private:
    void openGuide();

    int m_index = 0;
    std::string m_url;
    bool m_guideRequesting = false;
};

} // namespace kestro
