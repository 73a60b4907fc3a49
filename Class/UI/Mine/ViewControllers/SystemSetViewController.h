#pragma once
// The settings of the mine tab: the push-notice and message-sound switches (kept as "1"/"0" in the
// user defaults; unset counts as on), the Caches folder's size with a confirmed clearing, the entry
// to binding this phone and the face, the password change and the about page; below them the logout
// button, which ends the session on the server and the messaging service, forgets the stored
// credentials and records, and puts the login screen in place of the tab root. The signs under way
// are settled first (SignsUnderWay): one still on the phone ends, not made, and an alert says so at
// once; one whose request is out is waited for, and an alert says how it ended as the login screen
// comes (when the logout does not go through, its own screens tell it).

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/SignsUnderWay.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Switch.h"

#include <string>
#include <vector>

namespace kestro {

class SystemSetViewController : public CPBaseTableViewController {
public:
    enum Row { PushRow = 0, SoundRow, CacheRow, BindRow, PasswordRow, AboutRow, RowCount };
    static constexpr int kClearCacheAlertTag = 5;
    static constexpr const char* kTeacherComingSoon = "教师版即将开放 ^_^";

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;

    // The switches' actions: flip the state and store it.
    void switchBtnClick();
    void pushSwitchBtnClick();
    // The logout button: signs out with the session's user number (once at a time).
    void registerBtnClick();
    // Deletes what the Caches folder holds and shows its size measured again.
    void clearCache();
    // The clearing alert's answer (only the confirm button, index 1, of tag 5 clears).
    void alertClickedButtonAtIndex(int tag, int index);

    bool isSwitchON() const { return m_isSwitchON; }
    bool isSwitchONPush() const { return m_isSwitchON_Push; }
    const std::string& cacheString() const { return m_cacheString; }
    const std::shared_ptr<ui::Button>& logoutBtn() const { return m_logoutBtn; }
    bool isLoggingOut() const { return m_loggingOut; }

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return RowCount; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewWillDisplayCell(ui::TableView& tableView, ui::TableViewCell& cell, const ui::IndexPath& indexPath) override;

private:
    // The logout of the session, the signs it waited for told once it has gone through.
    void requestUserLogout(const SignsUnderWay::Outcomes& waited);
    // The same for a student who left this screen while the signs were waited for.
    static void logOutAway(const SignsUnderWay::Outcomes& waited);
    void logoutEnded(bool signedOut, const SignsUnderWay::Outcomes& waited);
    // The session is over: the signs waited for are told and the login screen shows.
    static void signedOut(const SignsUnderWay::Outcomes& waited);

    std::vector<std::string> m_tempArray;
    bool m_isSwitchON = true;
    bool m_isSwitchON_Push = true;
    std::string m_cacheString;
    std::shared_ptr<ui::Button> m_logoutBtn;
    bool m_loggingOut = false;
};

} // namespace kestro
