/*
 * Holds the simulated phone's settings and its logs of opened URLs, sounds and vibrations in one
 * process-wide object. A single mutex guards these fields, and getters return copies, so a caller
 * can keep a result after the lock is gone. Changes of application state and reachability also go
 * out as notifications, queued for the main loop once the lock is released. URLs pass through a
 * scheme check first, and only accepted ones reach the log.
 */
#include "Platform/Device/Environment.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/NotificationCenter.h"

#include <algorithm>
#include <cctype>

namespace device {

// These words are also the "state" value that setAppState() posts, so observers depend on the
// exact spelling.
const char* toString(AppState state)
{
    switch (state) {
    case AppState::Active: return "active";
    case AppState::Inactive: return "inactive";
    case AppState::Background: return "background";
    }
    // Reached only by a value outside the enumerators, for instance one made by a cast; it then
    // reads as active.
    return "active";
}

Environment& Environment::current()
{
    // Built on first use, which the language makes thread-safe, and never deleted, so code running
    // during program exit can still use it.
    static auto* env = new Environment();
    return *env;
}

Environment::Environment()
{
    // Named only: the zone is looked up when a date first needs it.
    core::TimeZone::nameDefaultZone(m_timeZone);
}

Size Environment::screenSize() const
{
    std::lock_guard lock(m_mutex);
    return m_screen;
}

void Environment::setScreenSize(double width, double height)
{
    std::lock_guard lock(m_mutex);
    m_screen = Size { width, height };
}

double Environment::scale() const
{
    std::lock_guard lock(m_mutex);
    return m_scale;
}

void Environment::setScale(double scale)
{
    std::lock_guard lock(m_mutex);
    // Zero, negative numbers and NaN all fail the comparison and become 2, so scale() stays above
    // zero: 3 is kept, -1 turns into 2.
    m_scale = scale > 0 ? scale : 2;
}

std::string Environment::timeZone() const
{
    std::lock_guard lock(m_mutex);
    return m_timeZone;
}

bool Environment::uses24HourClock() const
{
    std::lock_guard lock(m_mutex);
    return m_24HourClock;
}

void Environment::setUses24HourClock(bool on)
{
    std::lock_guard lock(m_mutex);
    m_24HourClock = on;
}

AppState Environment::appState() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void Environment::setAppState(AppState state)
{
    {
        // The inner block frees the mutex before dispatching. The mutex is not recursive, so an
        // observer that calls appState() must not run while it is held.
        std::lock_guard lock(m_mutex);
        // Setting the current state again posts nothing; observers hear only real changes.
        if (m_state == state)
            return;
        m_state = state;
    }
    // The state is captured by value, so each notification reports the change that caused it, even
    // if the field has moved on by the time the block runs.
    core::dispatch::main([state] {
        core::NotificationCenter::defaultCenter().post(kAppStateChangedNotification, nullptr,
                                                       core::Value { { "state", toString(state) } });
    });
}

bool Environment::networkReachable() const
{
    std::lock_guard lock(m_mutex);
    return m_network;
}

void Environment::setNetworkReachable(bool reachable)
{
    {
        // Same pattern as setAppState(): compare and store under the lock, then notify outside it
        // with the captured value.
        std::lock_guard lock(m_mutex);
        if (m_network == reachable)
            return;
        m_network = reachable;
    }
    core::dispatch::main([reachable] {
        core::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, nullptr,
                                                       core::Value { { "reachable", reachable } });
    });
}

bool Environment::calendarAccessGranted() const
{
    std::lock_guard lock(m_mutex);
    return m_calendar;
}

void Environment::setCalendarAccessGranted(bool granted)
{
    std::lock_guard lock(m_mutex);
    m_calendar = granted;
}

bool Environment::canSendMail() const
{
    std::lock_guard lock(m_mutex);
    return m_mail;
}

void Environment::setCanSendMail(bool can)
{
    std::lock_guard lock(m_mutex);
    m_mail = can;
}

void Environment::setInstalledSchemes(std::set<std::string> schemes)
{
    std::lock_guard lock(m_mutex);
    m_schemes = std::move(schemes);
}

std::string Environment::scheme(const std::string& url)
{
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    std::string s = url.substr(0, colon);
    for (char c : s) {
        // The cast matters because std::isalnum is undefined for negative values, which a plain
        // char can hold for non-ASCII bytes.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
            return {};
    }
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool Environment::canOpenURL(const std::string& url) const
{
    std::string s = scheme(url);
    if (s.empty())
        return false;
    // These schemes open whatever is installed, so they are answered without taking the lock.
    if (s == "http" || s == "https" || s == "tel" || s == "telprompt" || s == "mailto" || s == "prefs" || s == "app-settings")
        return true;
    std::lock_guard lock(m_mutex);
    // The scheme is already in lower case here and the lookup is exact, so installed schemes have
    // to be stored in lower case to match.
    return m_schemes.contains(s);
}

bool Environment::openURL(const std::string& url)
{
    // Must come before the lock below: canOpenURL() takes the same non-recursive mutex and would
    // deadlock under it.
    if (!canOpenURL(url))
        return false;
    std::lock_guard lock(m_mutex);
    m_opened.push_back(Recorded { core::Date::now(), url });
    return true;
}

std::vector<Recorded> Environment::openedURLs() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

void Environment::playSound(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_sounds.push_back(Recorded { core::Date::now(), name });
}

std::vector<Recorded> Environment::soundsPlayed() const
{
    std::lock_guard lock(m_mutex);
    return m_sounds;
}

void Environment::vibrate()
{
    std::lock_guard lock(m_mutex);
    m_vibrations.push_back(Recorded { core::Date::now(), "vibrate" });
}

std::vector<Recorded> Environment::vibrations() const
{
    std::lock_guard lock(m_mutex);
    return m_vibrations;
}

} // namespace device
