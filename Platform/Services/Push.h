#pragma once
// Stand-in for the push-notification registration service and the phone's side of remote
// notifications: registering for notification types gives a device token (or a failure a test asked
// for) on the main loop; the push service is started once per launch with its key from configuration.
// Everything it is asked is recorded.

#include "Platform/Core/Value.h"
#include "Platform/Services/CallLog.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace push {

// Notification types: badge 1, sound 2, alert 4 (7: all three).
inline constexpr int kTypeBadge = 1;
inline constexpr int kTypeSound = 2;
inline constexpr int kTypeAlert = 4;

struct RegistrationError {
    int code = 3010;
    std::string description;
};

class Service {
public:
    static Service& shared();

    // --- the phone ---
    // Asks the phone for remote notifications of the given types. On the main loop, onToken gets the
    // phone's device token (32 bytes, the same for the whole app home) or onError the failure set
    // with setRegistrationFailure.
    void registerForRemoteNotifications(int types, std::function<void(const std::string& deviceToken)> onToken,
        std::function<void(const RegistrationError&)> onError);
    void setApplicationIconBadgeNumber(int number);
    int applicationIconBadgeNumber() const;
    // Tests: make the next registrations fail (none: they succeed again).
    void setRegistrationFailure(std::optional<RegistrationError> error);

    // --- the push service ---
    // Starts the service; only the first start of a launch counts (later ones are recorded and
    // ignored, and return false).
    bool setup(const core::Value& launchOptions, const std::string& appKey, const std::string& channel, bool isProduction);
    bool isStarted() const;
    void registerDeviceToken(const std::string& deviceToken);
    void handleRemoteNotification(const core::Value& userInfo);

    const services::CallLog& log() const { return m_log; }
    // Forgets everything (a new launch does this by itself).
    void reset();

private:
    Service() = default;
    void checkHomeLocked();

    mutable std::mutex m_mutex;
    services::CallLog m_log;
    bool m_started { false };
    int m_badge { 0 };
    std::optional<RegistrationError> m_failure;
    uint64_t m_generation { UINT64_MAX };
};

// Hex text of a device token (for logs and the terminal).
std::string tokenHex(const std::string& deviceToken);

} // namespace push
