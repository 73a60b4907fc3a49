#pragma once
// The announcement list: one card per announcement the server gives the user, in its order, with
// 10-point grey gaps between them. A card opens the announcement; accounts that are not students get
// a release button that leads to the compose screen. The list reloads when it comes back into view
// after an announcement was published.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/CommunityModels.h"

#include <vector>

namespace kestro {

class CPAppAnnouncementController : public CPBaseTableViewController {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;
    // The release button: the compose screen.
    void clickRightBarButton() override;

    void requestUserNoticesInfo(long long noticeType);

    const std::vector<NoticeInfo>& notices() const { return m_notices; }

    int numberOfSectionsInTableView(ui::TableView&) override { return static_cast<int>(m_notices.size()); }
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 1; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForHeaderInSection(ui::TableView&, int) override { return 10; }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    std::vector<NoticeInfo> m_notices;
};

} // namespace kestro
