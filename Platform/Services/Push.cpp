/*
 * Plays both the phone and the push service in one process-wide object that logs the calls made to
 * it. Methods that log a call take the mutex and then run checkHomeLocked, so state left from an
 * earlier app home is dropped before anything new is recorded. Registration answers later on the
 * main loop, from a failure captured at call time or a token held in the keychain.
 */
#include "Platform/Services/Push.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Keychain.h"
#include "Platform/Core/RunLoop.h"

namespace push {

namespace {
constexpr const char* kTokenService = "kestro.push";
constexpr const char* kTokenAccount = "deviceToken";
} // namespace

Service& Service::shared()
{
    static Service service;
    return service;
}

// The caller must hold m_mutex. A changed app home generation clears the state; the keychain token
// is not touched here.
void Service::checkHomeLocked()
{
    uint64_t gen = core::AppHome::generation();
    if (m_generation == gen)
        return;
    m_generation = gen;
    m_started = false;
    m_badge = 0;
    m_failure.reset();
    m_log.clear();
}

void Service::reset()
{
    std::lock_guard lock(m_mutex);
    m_generation = UINT64_MAX;
    checkHomeLocked();
}

void Service::registerForRemoteNotifications(int types, std::function<void(const std::string&)> onToken,
    std::function<void(const RegistrationError&)> onError)
{
    std::optional<RegistrationError> failure;
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        m_log.record("registerForRemoteNotifications", { { "types", types } });
        failure = m_failure;
    }
    // Runs with the mutex released, so a callback may call back into this service; std::mutex is
    // not recursive.
    core::RunLoop::main().post([failure, onToken = std::move(onToken), onError = std::move(onError)] {
        if (failure) {
            if (onError)
                onError(*failure);
            return;
        }
        // The phone keeps one token per installation.
        auto& keychain = core::Keychain::standard();
        auto token = keychain.read(kTokenService, kTokenAccount);
        // A missing token or one of the wrong length is replaced and stored, so later
        // registrations read the same 32 bytes.
        if (!token || token->size() != 32) {
            token = core::randomBytes(32);
            keychain.store(kTokenService, kTokenAccount, *token);
        }
        if (onToken)
            onToken(*token);
    });
}

void Service::setApplicationIconBadgeNumber(int number)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_badge = number;
    m_log.record("setApplicationIconBadgeNumber", { { "number", number } });
}

int Service::applicationIconBadgeNumber() const
{
    std::lock_guard lock(m_mutex);
    return m_badge;
}

void Service::setRegistrationFailure(std::optional<RegistrationError> error)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_failure = std::move(error);
}

bool Service::setup(const core::Value& launchOptions, const std::string& appKey, const std::string& channel, bool isProduction)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    // The key itself is configuration, not something to keep in a log.
    core::Value args { { "launchOptions", launchOptions }, { "hasAppKey", !appKey.empty() }, { "channel", channel },
        { "isProduction", isProduction }, { "ignored", m_started } };
    // Recorded before m_started is set, so the first call logs ignored as false and a repeat logs
    // true.
    m_log.record("setup", args);
    if (m_started)
        return false;
    m_started = true;
    return true;
}

bool Service::isStarted() const
{
    std::lock_guard lock(m_mutex);
    // A const method cannot clear old state, so it compares generations itself: a start from an
    // earlier home reads as false.
    return m_started && m_generation == core::AppHome::generation();
}

void Service::registerDeviceToken(const std::string& deviceToken)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_log.record("registerDeviceToken", { { "token", core::hexEncode(deviceToken) } });
}

void Service::handleRemoteNotification(const core::Value& userInfo)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_log.record("handleRemoteNotification", { { "userInfo", userInfo } });
}

} // namespace push
