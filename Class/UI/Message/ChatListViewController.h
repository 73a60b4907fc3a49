#pragma once
// The messages tab: the conversations the messaging client keeps on the phone, newest first, each
// with name, picture, digest, time and unread badge; a tap opens the chat (or the appeal inbox for
// the appeal sender), a swipe deletes, a pull refreshes. The floating side menu leads to composing a
// headline and to adding a friend. When the view loads it also runs the duties after sign-in: the
// initial-password prompt, the silent re-login, the user detail with the profile banner, the face
// switch and key, the version check, the daily headline and the freshman's phone verification.

#include "App/CPBaseViewController.h"
#include "Widget/ClassListRightBtn.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Refresh.h"
#include "Platform/UI/TableView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

// What the chat screen asks its opener for display names and avatars.
class ChatViewControllerDelegate {
public:
    virtual ~ChatViewControllerDelegate() = default;
    virtual std::optional<std::string> nickNameWithChatter(const std::string& chatter) = 0;
    virtual std::optional<std::string> avatarWithChatter(const std::string& chatter) = 0;
};

// The accounts the school's system sends from.
inline constexpr const char* kSysadminAccount = "sysadmin";
inline constexpr const char* kAppealAccount = "02004";
inline constexpr const char* kReminderAccount = "03004";

class ChatListViewController : public CPBaseViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public im::ClientDelegate,
                               public ClassListRightBtnDelegate,
                               public ui::AlertViewDelegate,
                               public ChatViewControllerDelegate {
public:
    static constexpr int kInitPasswordAlertTag = 12;
    static constexpr int kResetPasswordAlertTag = 21;

    ChatListViewController() = default;
    ~ChatListViewController() override;

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Chats opened from here show each sender under its messaging id and without an avatar address.
    std::optional<std::string> nickNameWithChatter(const std::string& chatter) override { return chatter; }
    std::optional<std::string> avatarWithChatter(const std::string&) override { return std::nullopt; }

    // --- the list
    std::vector<im::ConversationPtr> loadDataSource();
    void refreshDataSource();
    void removeEmptyConversationsFromDB();
    static std::string subTitleMessageByConversation(const im::Conversation& conversation);
    static std::string lastMessageTimeByConversation(const im::Conversation& conversation);
    static int unreadMessageCountByConversation(const im::Conversation& conversation);
    // The title a chat opened from this conversation shows.
    std::string chatTitleForConversation(const im::Conversation& conversation) const;
    const std::vector<im::ConversationPtr>& dataSource() const { return m_dataSource; }

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    bool tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    void tableViewCommitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath&) override;

    // Messaging events while the screen is registered. The list also follows the client's store
    // opening or closing and the service coming back (the notice of its absence goes then).
    void didUnreadMessagesCountChanged() override { refreshDataSource(); }
    void didUpdateGroupList(const std::vector<im::Group>&, const im::OptionalError&) override { refreshDataSource(); }
    void didReceiveOfflineMessages(const std::vector<im::MessagePtr>&) override { refreshDataSource(); }
    void didUpdateConversationList() override { refreshDataSource(); }
    void didConnectionStateChanged(im::ConnectionState) override { refreshDataSource(); }

    // The floating menu.
    void classListRightBtnDidClickOpen() override;
    void classListRightBtnDidClickClose() override;
    void classListRightBtnDidClickBtnWithTag(int index) override;

    // --- the duties after sign-in
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;
    // Applies the profile banner rule to a detail record.
    void updateBanner(const core::Value& detail);
    // The banner's text for a detail record ("" when the profile is complete).
    static std::string bannerText(const core::Value& detail);
    // True when the server's dotted version is newer than the app's, compared part by part.
    static bool isNewerVersion(const std::string& server, const std::string& local);
    // What the update button opens for the server's download address ("" for nothing).
    static std::string updateAddressFor(const std::string& clientUrl);
    void bannerTapped();
    void updateNow();
    void ignoreUpdate();

    const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<ClassListRightBtn>& rightBtn() const { return m_rightBtn; }
    const std::shared_ptr<ui::ImageView>& emptyView() const { return m_emptyImage; }
    const std::shared_ptr<ui::Label>& emptyLabel() const { return m_emptyLabel; }
    // The line above the list while the messaging service cannot be reached (none otherwise).
    const std::shared_ptr<ui::View>& unreachableNotice() const { return m_unreachableNotice; }
    const std::shared_ptr<ui::View>& bannerView() const { return m_bannerView; }
    const std::shared_ptr<ui::Label>& bannerLabel() const { return m_bannerLabel; }
    const std::shared_ptr<ui::View>& updateBackdrop() const { return m_updateBackdrop; }
    const std::string& appUpdateUrl() const { return m_appUpdateUrl; }
    const core::Value& detailInfo() const { return m_detailInfo; }

private:
    void registerForMessaging();
    void unregisterFromMessaging();
    void buildList();
    // Shows or removes the line saying the messaging service cannot be reached.
    void updateUnreachableNotice();
    void runDuties();
    void silentLogin();
    void fetchUserDetail();
    void fetchPowerCheck();
    void fetchFaceKey();
    void checkVersion();
    void showUpdateDialog(const core::Value& versionInfo);
    void hideUpdateDialog(std::function<void()> then = {});
    void pushHidingTabBar(const std::shared_ptr<ui::ViewController>& screen, bool animated = true);

    std::vector<im::ConversationPtr> m_dataSource;
    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<ui::RefreshHeader> m_refreshHeader;
    std::shared_ptr<ClassListRightBtn> m_rightBtn;
    std::shared_ptr<ui::ImageView> m_emptyImage;
    std::shared_ptr<ui::Label> m_emptyLabel;
    std::shared_ptr<ui::View> m_unreachableNotice;
    bool m_registered = false;

    core::Value m_detailInfo = core::Value::object();
    std::shared_ptr<ui::View> m_bannerView;
    std::shared_ptr<ui::Label> m_bannerLabel;
    std::shared_ptr<ui::View> m_updateBackdrop;
    std::string m_appUpdateUrl;
    bool m_firstAppearance = true;
    std::shared_ptr<ui::AlertView> m_initPasswordAlert;
};

} // namespace kestro
