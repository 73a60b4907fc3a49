#pragma once
// The application: its delegate's life cycle (launch, active, background, foreground, terminate),
// the windows and the key window, the icon badge, remote-notification registration, the status
// bar, opening URLs in other apps (recorded by the simulated device), and the change of the day.
//
// A phone keeps an app alive for days: what a screen shows of "today" from the moment it was built
// goes stale at midnight. Once launched, the application watches the day in the phone's zone and
// tells the delegate and kApplicationSignificantTimeChangeNotification when it has become another:
// as the clock crosses midnight while the app is in front, when the app comes back to the front on
// another day than it last told, and when the date or the zone is set to another day.

#include "Platform/Core/Value.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/ViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace core {
class Timer;
}

namespace ui {

class Application;
class Window;

// Posted with the application as object on each life-cycle change.
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
// The day in the phone's zone is another than the one last told (see above).
inline constexpr const char* kApplicationSignificantTimeChangeNotification = "UIApplicationSignificantTimeChangeNotification";

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application&, const core::Value& launchOptions) { (void)launchOptions; return true; }
    virtual void willResignActive(Application&) { }
    virtual void didBecomeActive(Application&) { }
    virtual void didEnterBackground(Application&) { }
    virtual void willEnterForeground(Application&) { }
    virtual void willTerminate(Application&) { }
    virtual void significantTimeChange(Application&) { }
    virtual void didRegisterForRemoteNotifications(Application&, const std::string& deviceToken) { (void)deviceToken; }
    virtual void didFailToRegisterForRemoteNotifications(Application&, const std::string& error) { (void)error; }
    virtual void didReceiveRemoteNotification(Application&, const core::Value& userInfo) { (void)userInfo; }
};

class Application {
public:
    static Application& shared();

    // Makes `delegate` the delegate and runs the launch: did-finish-launching, then did-become-active.
    bool launch(std::shared_ptr<ApplicationDelegate> delegate, const core::Value& launchOptions = core::Value::object());
    std::shared_ptr<ApplicationDelegate> delegate() const { return m_delegate; }

    device::AppState applicationState() const;
    // Life-cycle moves (scripts and tests): each calls the delegate in the platform's order.
    void resignActive();
    void becomeActive();
    void enterBackground();  // resign active (when active), then did-enter-background
    void enterForeground();  // will-enter-foreground, then did-become-active (then the day, when another)
    void terminate();
    // The date or the phone's zone was set (scripts' `now` and `device timezone`): another day is
    // told at once when the app is in front, and the next midnight is watched anew.
    void timeWasSet();
    // The day ("yyyy-MM-dd", phone's zone) last told; "" before the launch.
    const std::string& dayTold() const { return m_dayTold; }

    // Windows.
    std::shared_ptr<Window> keyWindow() const { return m_keyWindow; }
    void setKeyWindow(std::shared_ptr<Window> window);
    const std::vector<std::shared_ptr<Window>>& windows() const { return m_windows; }

    int applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(int n) { m_badge = n; }

    // Remote notifications: registration is recorded; tests and scripts answer it.
    void registerUserNotificationSettings(unsigned types) { m_notificationTypes = types; }
    unsigned registeredNotificationTypes() const { return m_notificationTypes; }
    void registerForRemoteNotifications() { m_registeredRemote = true; }
    bool isRegisteredForRemoteNotifications() const { return m_registeredRemote; }
    void deliverDeviceToken(const std::string& token);
    void failRemoteNotificationRegistration(const std::string& error);
    void receiveRemoteNotification(const core::Value& userInfo);

    // Other apps, through the simulated device (recorded in its log of opened URLs).
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;

    StatusBarStyle statusBarStyle() const { return m_statusStyle; }
    void setStatusBarStyle(StatusBarStyle s, bool animated = false) { (void)animated; m_statusStyle = s; }
    bool isStatusBarHidden() const { return m_statusHidden; }
    void setStatusBarHidden(bool hidden, bool animated = false) { (void)animated; m_statusHidden = hidden; }
    bool networkActivityIndicatorVisible = false;

    // Back to nothing: no delegate, no windows, no alerts, toasts, animations or first responder
    // (each test starts here).
    void reset();

private:
    Application() = default;
    void post(const char* name);
    // Tells the day when it is another than the one told (and the app in front), then sets a timer
    // for the next midnight.
    void watchTheDay();

    std::shared_ptr<ApplicationDelegate> m_delegate;
    std::vector<std::shared_ptr<Window>> m_windows;
    std::shared_ptr<Window> m_keyWindow;
    int m_badge = 0;
    unsigned m_notificationTypes = 0;
    bool m_registeredRemote = false;
    StatusBarStyle m_statusStyle = StatusBarStyle::Default;
    bool m_statusHidden = false;
    std::string m_dayTold;
    std::shared_ptr<core::Timer> m_midnight;
};

} // namespace ui
