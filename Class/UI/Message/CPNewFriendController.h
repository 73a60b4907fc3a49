#pragma once
// The new-friends screen: the friend requests stored for the signed-in account, each with an agree
// button; a swipe ignores one. Accepting tells the messaging service and then the platform's server;
// a server update that could not be delivered is sent again the next time the screen opens.

#include "App/CPBaseTableViewController.h"
#include "Service/InvitationManager.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

#include <vector>

namespace kestro {

class CPNewFriendCellDelegate {
public:
    virtual ~CPNewFriendCellDelegate() = default;
    virtual void agreeToAddFriend(int64_t index) = 0;
};

class CPNewFriendCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CPNewFriendCell";
    static constexpr double kRowHeight = 60;

    explicit CPNewFriendCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);

    std::weak_ptr<CPNewFriendCellDelegate> delegate;
    int64_t index = 0;

    const std::shared_ptr<ui::ImageView>& iconImageV() const { return m_iconImageV; }
    const std::shared_ptr<ui::Label>& nameL() const { return m_nameL; }
    const std::shared_ptr<ui::Button>& agreeBtn() const { return m_agreeBtn; }

private:
    std::shared_ptr<ui::ImageView> m_iconImageV;
    std::shared_ptr<ui::Label> m_nameL;
    std::shared_ptr<ui::Button> m_agreeBtn;
};

class CPNewFriendController : public CPBaseTableViewController, public CPNewFriendCellDelegate {
public:
    CPNewFriendController() = default;

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    // Reads the signed-in account's requests (oldest first) into the list; sends again the server
    // updates of requests accepted earlier that the server has not confirmed.
    void loadDataSourceFromLocalDB();
    void refreshData();
    const std::vector<ApplyEntity>& requests() const { return m_requests; }

    void agreeToAddFriend(int64_t index) override;
    // Ignores the request of a row (what a confirmed swipe does).
    void ignoreRequest(int64_t index);

    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return CPNewFriendCell::kRowHeight; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    ui::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewCommitEditingStyle(ui::TableView& tableView, ui::TableViewCellEditingStyle style, const ui::IndexPath& indexPath) override;

private:
    std::vector<ApplyEntity> m_requests;
};

} // namespace kestro
