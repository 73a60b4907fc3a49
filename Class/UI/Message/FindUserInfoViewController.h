#pragma once
// The card of a user found by the search: the profile head, and one button under it, the mark that
// the user is a friend already, or the button that sends a friend request through the messaging
// service. The button is inert while the service is asked; a request that the service could not send
// says so and leaves the card open to try again. A request whose answer was lost is looked for at the
// relay before it is told (or sent again), so a retry never sends the other student a second one; not
// found while it may still land, the card says when it will be known.

#include "App/CPBaseTableViewController.h"
#include "Service/InvitationManager.h"
#include "Platform/Services/IM/Types.h"
#include "Platform/UI/Button.h"

namespace kestro {

class FindUserInfoViewController : public CPBaseTableViewController {
public:
    static constexpr double kRowHeight = 90;
    static constexpr double kFooterHeight = 120;
    // How long the "sent" toast stays before the card closes.
    static constexpr double kCloseDelay = 1.2;

    FindUserInfoViewController();

    // The result user the card is for; set before it is pushed.
    core::Value userInfo = core::Value::object();

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    // Sends the friend request (the footer button of a user who is not a friend yet).
    void addFriend();
    // The footer's button, or nothing when the footer is empty.
    const std::shared_ptr<ui::Button>& footerButton() const { return m_footerButton; }

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 1; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    double tableViewHeightForFooterInSection(ui::TableView&, int) override { return kFooterHeight; }
    std::shared_ptr<ui::View> tableViewViewForFooterInSection(ui::TableView&, int) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    void requestAnswered(InvitationManager::FriendRequest outcome, core::Date knownAt);

    std::shared_ptr<ui::View> m_footer;
    std::shared_ptr<ui::Button> m_footerButton;
    bool m_sending = false;
    bool m_sent = false;
};

} // namespace kestro
