#pragma once
// The simulated phone: what the app would ask the real device (screen, time zone, network, permissions,
// installed apps) and what it would do to it (open URLs, play sounds, vibrate). Tests, scripts and the
// terminal configure it; the app only reads it and records into it.

#include "Platform/Core/Clock.h"
#include "Platform/Core/Value.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace device {

// Posted on the main loop whenever the network changes between reachable and not reachable.
inline constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";
// Posted on the main loop whenever the application state changes (userInfo {"state": "active"...}).
inline constexpr const char* kAppStateChangedNotification = "kestro.device.appStateChanged";

enum class AppState { Active, Inactive, Background };

struct Size {
    double width = 375;
    double height = 667;
};

struct Recorded {
    core::Date at;
    std::string what;
};

class Environment {
public:
    static Environment& current();

    // Back to the defaults: 375 x 667 at scale 2, Asia/Shanghai, a 24-hour clock, active, network reachable,
    // calendar access granted, no extra apps, empty logs.
    void reset();
    // Applies a JSON description, e.g. {"screen":[320,480],"scale":2,"timeZone":"Asia/Shanghai",
    // "clock":12,"network":false,"calendarAccess":"denied","installedApps":["mqqapi"],"canSendMail":true}.
    // Unknown keys are an error (the message names them); nothing is applied then.
    bool apply(const core::Value& description, std::string* error = nullptr);
    bool loadFile(const std::string& path, std::string* error = nullptr);

    Size screenSize() const;
    void setScreenSize(double width, double height);
    double scale() const;
    void setScale(double scale);
    // The fixed system version the app sees (behaviour of the newer systems it supports).
    std::string systemVersion() const { return "9.3"; }

    std::string timeZone() const;
    // Also makes it the default zone of date formatting.
    void setTimeZone(const std::string& identifier);

    // Whether the phone shows times with a 24-hour clock (the default) or a 12-hour one.
    bool uses24HourClock() const;
    void setUses24HourClock(bool on);

    AppState appState() const;
    void setAppState(AppState state);

    bool networkReachable() const;
    void setNetworkReachable(bool reachable);

    bool calendarAccessGranted() const;
    void setCalendarAccessGranted(bool granted);

    bool canSendMail() const;
    void setCanSendMail(bool can);

    // URL schemes of other apps on the phone (http, https and tel always open).
    void setInstalledSchemes(std::set<std::string> schemes);
    bool canOpenURL(const std::string& url) const;
    // Records the URL as opened; false (and nothing recorded) when no app takes it.
    bool openURL(const std::string& url);
    std::vector<Recorded> openedURLs() const;

    void playSound(const std::string& name);
    std::vector<Recorded> soundsPlayed() const;
    void vibrate();
    std::vector<Recorded> vibrations() const;

private:
    Environment();
    static std::string scheme(const std::string& url);

    mutable std::mutex m_mutex;
    Size m_screen;
    double m_scale { 2 };
    std::string m_timeZone { "Asia/Shanghai" };
    bool m_24HourClock { true };
    AppState m_state { AppState::Active };
    bool m_network { true };
    bool m_calendar { true };
    bool m_mail { true };
    std::set<std::string> m_schemes;
    std::vector<Recorded> m_opened;
    std::vector<Recorded> m_sounds;
    std::vector<Recorded> m_vibrations;
};

const char* toString(AppState state);

} // namespace device
