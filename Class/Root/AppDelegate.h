#pragma once
// The application delegate: runs the launch sequence, owns the window and switches its root between
// the guide pages, the login screen and the tab root (what the screens of the old root kept to tell
// is told over the new one: CPBaseViewController::replaceRoot), logs in to the messaging service
// after every sign-in ("login_success"), answers a login of the same account on another device, and
// passes the application's life-cycle and push events to the messaging service.
//
// Other screens reach it through AppDelegate::shared(): goToLoginView() at logout, goToHomeView()
// from the freshman admission menu.

#include "Class/Service/Notifications.h"
#include "UI/Practice/CPMapManager.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Services/IM/Delegate.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class AppDelegate : public ui::ApplicationDelegate,
                    public im::ClientDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    // The push certificate the messaging service binds tokens with.
    static constexpr const char* kApnsCertName = "kestro-distribution";

    AppDelegate() = default;

    // The shared application's delegate, when it is an AppDelegate.
    static std::shared_ptr<AppDelegate> shared();

    bool didFinishLaunching(ui::Application& application, const core::Value& launchOptions) override;

    // Roots of the window.
    void goToLaunch();
    void createGuidePic(const std::vector<std::string>& imageNames);
    void goToLoginView();
    void goToHomeView();

    // Messaging session.
    void messagingLogon(const core::Notification& notification);
    void messagingLogout();
    // A messaging login the service could not be reached for ends here once the client reaches it.
    void didConnectionStateChanged(im::ConnectionState state) override;
    void didLoginFromOtherDevice() override;
    void willAutoLogin(const im::LoginInfo& info, const im::OptionalError& error) override;
    void didAutoLogin(const im::LoginInfo& info, const im::OptionalError& error) override;
    // Friend and group callbacks of the messaging service (friend requests go to ApplyViewController).
    void didReceiveBuddyRequest(const std::string& username, const std::optional<std::string>& message) override;
    void didAcceptedByBuddy(const std::string& username) override;
    void didRejectedByBuddy(const std::string& username) override;
    void didReceiveGroupRejectFrom(const std::string& groupId, const std::string& groupName, const std::string& reason) override;
    void didReceiveApplyToJoinGroup(const std::string& groupId, const std::string& groupName, const std::string& applicant,
        const std::string& reason, const im::OptionalError& error) override;

    // One location fix (with its address when reGeocode is set) through the delegate's own helper.
    void startSingleLocaitonAlone(bool reGeocode);
    void stopSingleLocaitonAlone();

    // Life cycle and push.
    void didEnterBackground(ui::Application&) override;
    void willEnterForeground(ui::Application&) override;
    void willTerminate(ui::Application&) override;
    void didReceiveRemoteNotification(ui::Application&, const core::Value& userInfo) override;
    void didRegisterForRemoteNotifications(ui::Application&, const std::string& deviceToken) override;
    void didFailToRegisterForRemoteNotifications(ui::Application&, const std::string& error) override;

    // Messaging set-up at launch.
    void messagingApplication(ui::Application& application, const core::Value& launchOptions);
    void registerRemoteNotification();
    void registerMessagingNotification();
    void unRegisterMessagingNotification();
    void setupNotifiers();
    // Backend set-up at launch.
    void backendApplication(ui::Application& application, const core::Value& launchOptions);

    const std::shared_ptr<ui::Window>& window() const { return m_window; }
    const std::shared_ptr<CPMapManager>& map() const { return m_map; }
    // The screen carrying the guide pages while they are shown.
    const std::shared_ptr<ui::ViewController>& guideController() const { return m_guideController; }

    // The guide images for a screen height: 500 points or more the tall set, else the short one.
    static std::vector<std::string> guideImageNames(double screenHeight);

private:
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<CPMapManager> m_map;
    std::shared_ptr<ui::ViewController> m_guideController;
    // The messaging login waits for the service (the client logs in again by itself).
    bool m_messagingLoginWaiting = false;
    // Holds the settling of the signs under way after a login of the account elsewhere.
    std::shared_ptr<void> m_signsOwner;
    // The tab root a resumed start made, until the login notification that start posts: that
    // notification keeps it rather than making a second one, whose messages tab would send the
    // session's requests and the stored password again.
    std::weak_ptr<ui::ViewController> m_resumedHome;
};

} // namespace kestro
