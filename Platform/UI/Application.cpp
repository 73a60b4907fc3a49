/*
 * Moves one shared application through its life cycle, telling the delegate first and then posting
 * the matching notification. The current state is kept in the device environment rather than here,
 * and the moves check it to decide whether they apply. Launching also starts a day watch: a timer
 * aimed at the next midnight that sets itself again each time, and that is checked as well on
 * return to the foreground and when the date is set. reset() takes all of this down so that the
 * shared object can be launched again.
 */
#include "Platform/UI/Application.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Gfx/Image.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/PopupPresenter.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace ui {

Application& Application::shared()
{
    static Application app;
    return app;
}

void Application::post(const char* name) { core::NotificationCenter::defaultCenter().post(name, this); }

namespace {
std::string today()
{
    return core::DateFormatter::format(core::Clock::current().now(), "yyyy-MM-dd");
}
} // namespace

// A false answer from the delegate is passed back to the caller but does not stop the launch: the
// notification, activation and day watch still follow. Without a delegate the result is true.
bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const core::Value& launchOptions)
{
    m_delegate = std::move(delegate);
    device::Environment::current().setAppState(device::AppState::Inactive);
    bool ok = true;
    if (m_delegate)
        ok = m_delegate->didFinishLaunching(*this, launchOptions);
    post(kApplicationDidFinishLaunchingNotification);
    becomeActive();
    // The day the app was built on is the one its screens show.
    m_dayTold = today();
    // The day was stored just above, so this call normally finds nothing to tell and just sets the
    // midnight timer.
    watchTheDay();
    return ok;
}

device::AppState Application::applicationState() const { return device::Environment::current().appState(); }

// Does nothing unless the app is active. The delegate and observers are told while the state still
// reads Active; it turns Inactive afterwards, the reverse of becomeActive, which sets the state
// first.
void Application::resignActive()
{
    if (applicationState() != device::AppState::Active)
        return;
    if (m_delegate)
        m_delegate->willResignActive(*this);
    post(kApplicationWillResignActiveNotification);
    device::Environment::current().setAppState(device::AppState::Inactive);
}

void Application::becomeActive()
{
    device::Environment::current().setAppState(device::AppState::Active);
    if (m_delegate)
        m_delegate->didBecomeActive(*this);
    post(kApplicationDidBecomeActiveNotification);
}

void Application::enterBackground()
{
    if (applicationState() == device::AppState::Background)
        return;
    // From Inactive this returns at once, so the delegate is not told twice that the app stopped
    // being active.
    resignActive();
    device::Environment::current().setAppState(device::AppState::Background);
    if (m_delegate)
        m_delegate->didEnterBackground(*this);
    post(kApplicationDidEnterBackgroundNotification);
    // A process in the background may be ended without another turn of the loop.
    core::UserDefaults::standard().synchronize();
}

void Application::enterForeground()
{
    if (applicationState() != device::AppState::Background)
        return;
    device::Environment::current().setAppState(device::AppState::Inactive);
    if (m_delegate)
        m_delegate->willEnterForeground(*this);
    post(kApplicationWillEnterForegroundNotification);
    becomeActive();
    // A day that began in the background is told now, in front.
    if (!m_dayTold.empty())
        watchTheDay();
}

void Application::timeWasSet()
{
    // An empty day means the launch has not finished, so there is no earlier day to compare with
    // and no watch to renew.
    if (!m_dayTold.empty())
        watchTheDay();
}

void Application::watchTheDay()
{
    std::string day = today();
    if (day != m_dayTold && applicationState() != device::AppState::Background) {
        // Stored before anyone is told, so that a delegate or observer that leads back here does
        // not get the same day announced again. In the background it is left unchanged, which lets
        // enterForeground still notice the difference.
        m_dayTold = day;
        if (m_delegate)
            m_delegate->significantTimeChange(*this);
        post(kApplicationSignificantTimeChangeNotification);
    }
    // The old timer is dropped on each pass, so there is one midnight watch at a time however the
    // call came about.
    if (m_midnight)
        m_midnight->invalidate();
    // Timers run on the uptime, which setting the date back does not move: timeWasSet sets this one
    // anew. A millisecond past midnight, so that the clock reads the new day when it fires.
    core::Date now = core::Clock::current().now();
    core::Calendar calendar;
    // At 23:59:50 this gives 10 + 0.001 seconds. The lower bound on the next line keeps the delay
    // positive.
    double left = calendar.addingDays(calendar.startOfDay(now), 1).secondsSince(now) + 0.001;
    m_midnight = core::RunLoop::main().postAfter(std::max(left, 0.001), [this] { watchTheDay(); });
}

void Application::terminate()
{
    if (m_delegate)
        m_delegate->willTerminate(*this);
    post(kApplicationWillTerminateNotification);
    // Comes after the delegate and observers, so defaults they write while being told are
    // included.
    core::UserDefaults::standard().synchronize();
}

void Application::setKeyWindow(std::shared_ptr<Window> window)
{
    // A window joins the list the first time it becomes key. Passing null clears the key window
    // but leaves the list as it is.
    if (window && std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end())
        m_windows.push_back(window);
    m_keyWindow = std::move(window);
}

void Application::deliverDeviceToken(const std::string& token)
{
    if (m_delegate)
        m_delegate->didRegisterForRemoteNotifications(*this, token);
}

void Application::failRemoteNotificationRegistration(const std::string& error)
{
    if (m_delegate)
        m_delegate->didFailToRegisterForRemoteNotifications(*this, error);
}

void Application::receiveRemoteNotification(const core::Value& userInfo)
{
    if (m_delegate)
        m_delegate->didReceiveRemoteNotification(*this, userInfo);
}

bool Application::openURL(const std::string& url) { return device::Environment::current().openURL(url); }

bool Application::canOpenURL(const std::string& url) const { return device::Environment::current().canOpenURL(url); }

void Application::reset()
{
    AlertView::dismissAll();
    PopupPresenter::shared().reset();
    m_keyWindow.reset();
    // The list is moved to a local first, so windows() is already empty while the windows are
    // emptied one by one, and the local keeps them alive until that is done.
    auto windows = std::move(m_windows);
    m_windows.clear();
    for (auto& w : windows) {
        w->setRootViewController(nullptr);
        w->removeAllSubviews();
    }
    windows.clear();
    m_delegate.reset();
    m_badge = 0;
    m_notificationTypes = 0;
    m_registeredRemote = false;
    m_statusStyle = StatusBarStyle::Default;
    m_statusHidden = false;
    m_dayTold.clear();
    // Without this the timer could still fire after the reset and start the day watch again.
    if (m_midnight)
        m_midnight->invalidate();
    m_midnight.reset();
    networkActivityIndicatorVisible = false;
    resetFirstResponder();
    Keyboard::reset();
    AnimationLog::shared().reset();
    ToastLog::shared().clear();
    Toast::reset();
}

} // namespace ui
