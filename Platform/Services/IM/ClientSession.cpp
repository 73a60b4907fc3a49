// The messaging client's session: the login and the saved session's resume, each waiting for the
// service off the main loop, one session step after the other; the wait for a service that cannot be
// reached (the account's store open meanwhile, the login tried again after a growing pause); the
// logoff; and the session's end when the service ends it.

#include "Platform/Services/IM/Client.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/Keychain.h"
#include "Platform/Core/Log.h"
#include "Platform/Services/IM/ClientInternals.h"
#include "Platform/Services/IM/Store.h"

namespace im {

core::Value Client::readSessionFile() const
{
    // Capped as the app's other records are: an oversized file reads as no session.
    auto text = core::files::read(storeDir() / client::kSessionFile, core::files::kLargestRecord);
    if (!text)
        return core::Value::object();
    auto v = core::parseJson(*text);
    return v && v->is_object() ? *v : core::Value::object();
}

bool Client::isAutoLoginEnabled() const
{
    checkProcess();
    return core::boolAt(readSessionFile(), "autoLogin", false);
}

void Client::setIsAutoLoginEnabled(bool enabled)
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    m_log.record("setIsAutoLoginEnabled", { { "enabled", enabled } });
    auto session = readSessionFile();
    session["autoLogin"] = enabled;
    core::files::ensureDirectory(storeDir());
    if (!core::files::writeAtomically(storeDir() / client::kSessionFile, session.dump(), core::files::Mode::Secret))
        core::log::error(client::kClientArea, "cannot store the automatic-login flag");
}

std::string Client::startSessionLocked(const std::string& username, const std::string& token)
{
    m_username = username;
    m_token = token;
    // The store the wait for the service opened stays, with the messages handed out from it.
    bool open = m_store && m_waitingUsername == username;
    cancelLoginRetryLocked();
    m_waitingUsername.clear();
    m_serviceAway = false;
    if (!open) {
        m_live.clear();
        std::string error;
        m_store = Store::open(storeDir() / username / "im.sqlite", &error);
        if (!m_store)
            core::log::error(client::kClientArea, "cannot open the message database: " + error);
    }
    auto session = readSessionFile();
    session["username"] = username;
    core::files::ensureDirectory(storeDir());
    core::files::writeAtomically(storeDir() / client::kSessionFile, session.dump(), core::files::Mode::Secret);
    // The session token restores the login at the next launch; it lives in the keychain.
    core::Keychain::standard().store(client::kKeychainService, username, token);
    return m_deviceToken;
}

void Client::endSessionLocked(bool forgetSaved)
{
    if (forgetSaved && !m_username.empty()) {
        core::Keychain::standard().remove(client::kKeychainService, m_username);
        auto session = readSessionFile();
        session.erase("username");
        core::files::writeAtomically(storeDir() / client::kSessionFile, session.dump(), core::files::Mode::Secret);
    }
    m_store.reset();
    m_live.clear();
    // What is on its way stays so until its answer comes: the process goes on, and a session that
    // starts meanwhile does not send it again.
    cancelWaitingRetryLocked();
    endWaitLocked();
    m_username.clear();
    m_token.clear();
}

void Client::queueSessionStep(std::function<void(const StepRef&)> run)
{
    auto step = std::make_shared<SessionStep>();
    step->run = std::move(run);
    {
        std::lock_guard lock(m_mutex);
        m_sessionSteps.push_back(std::move(step));
    }
    runNextSessionStep();
}

void Client::sessionStepDone(const StepRef& step)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_currentStep != step)
            return;
        m_currentStep.reset();
    }
    runNextSessionStep();
}

void Client::runNextSessionStep()
{
    StepRef next;
    {
        std::lock_guard lock(m_mutex);
        if (m_currentStep || m_sessionSteps.empty())
            return;
        next = std::move(m_sessionSteps.front());
        m_sessionSteps.pop_front();
        m_currentStep = next;
    }
    auto run = std::move(next->run);
    run(next);
}

void Client::asyncLogin(const std::string& username, const std::string& password, LoginCompletion completion)
{
    checkProcess();
    {
        std::lock_guard lock(m_mutex);
        m_log.record("login", { { "username", username } });
    }
    post([this, username, password, completion = std::move(completion)] {
        queueSessionStep([this, username, password, completion](const StepRef& step) {
            LoginInfo info { username };
            // What waited at the service is asked for once the caller has heard of the login.
            auto finish = [this, step, info, completion](const OptionalError& error, bool deliver) {
                if (completion)
                    completion(info, error);
                if (deliver)
                    deliverWaiting(info.username);
                sessionStepDone(step);
            };
            std::string current;
            bool registered;
            {
                std::lock_guard lock(m_mutex);
                current = m_username;
                registered = m_registered;
            }
            if (!registered)
                return finish(makeError(kErrorNotRegistered, "the client is not registered with an application key"), false);
            if (!current.empty())
                return finish(current == username ? OptionalError {}
                                                  : makeError(kErrorAlreadyLoggedIn, "another account is logged in"),
                    false);
            bool closed = false, opened = false;
            bool reachable = networkReachable();
            {
                // This login replaces any wait for the service: another account's store closes.
                std::lock_guard lock(m_mutex);
                cancelLoginRetryLocked();
                if (!m_waitingUsername.empty() && m_waitingUsername != username) {
                    endWaitLocked();
                    closed = true;
                }
                // What the phone keeps of the account shows while the service's answer is awaited.
                if (reachable && m_waitingUsername.empty()) {
                    m_live.clear();
                    std::string error;
                    m_store = Store::open(storeDir() / username / "im.sqlite", &error);
                    if (!m_store)
                        core::log::error(client::kClientArea, "cannot open the message database: " + error);
                    m_waitingUsername = username;
                    opened = true;
                }
            }
            if (closed || opened) {
                notify([](ClientDelegate& d) { d.didUpdateConversationList(); });
                notify([](ClientDelegate& d) { d.didUnreadMessagesCountChanged(); });
            }
            auto attempt = std::make_shared<LoginAttempt>();
            attempt->username = username;
            attempt->password = password;
            attempt->then = [this, username, password, finish](const OptionalError& error, bool abandoned) {
                if (error && error->code == kErrorServerNotReachable && !abandoned) {
                    waitForService(username, password, 1);
                } else if (error) {
                    std::string waiting;
                    {
                        std::lock_guard lock(m_mutex);
                        waiting = m_waitingUsername;
                        endWaitLocked();
                    }
                    if (!waiting.empty()) {
                        notify([](ClientDelegate& d) { d.didUpdateConversationList(); });
                        notify([](ClientDelegate& d) { d.didUnreadMessagesCountChanged(); });
                    }
                }
                finish(error, !error);
            };
            if (!reachable)
                return attempt->then(makeError(kErrorServerNotReachable, "the messaging service cannot be reached"), false);
            openSession(attempt);
        });
    });
}

void Client::openSession(const std::shared_ptr<LoginAttempt>& attempt)
{
    std::weak_ptr<bool> alive;
    std::shared_ptr<std::atomic<bool>> ending;
    std::shared_ptr<Transport> service;
    std::shared_ptr<core::dispatch::Queue> queue;
    {
        std::lock_guard lock(m_mutex);
        m_loginAttempt = attempt;
        alive = m_alive;
        ending = m_ending;
        service = transportRefLocked();
        queue = queueLocked(Line::Session);
    }
    client::handOver(*queue, *service, [this, attempt, alive, ending, service] {
        checkProcess();
        LoginResult result = ending->load()  ? LoginResult { {}, makeError(kErrorServerNotReachable, "the app is ending") }
            : attempt->token                 ? service->resume(this, attempt->username, *attempt->token)
                                             : service->login(this, attempt->username, attempt->password);
        // The session starts as the answer comes, unless the attempt was abandoned meanwhile: the
        // client's state changes under the lock, so a logoff sees either the session or the attempt.
        bool current;
        bool endedByLogoff = false, unbindDevice = false;
        std::string deviceToken;
        {
            std::lock_guard lock(m_mutex);
            current = m_loginAttempt == attempt;
            if (current) {
                m_loginAttempt.reset();
                if (!result.error)
                    deviceToken = startSessionLocked(attempt->username, result.token);
            }
            endedByLogoff = attempt->endedByLogoff;
            unbindDevice = attempt->unbindDevice;
        }
        if (!current) {
            if (!result.error) {
                // Closed again after a logoff; left restorable, as a process end leaves it, otherwise.
                if (endedByLogoff)
                    service->logout(this, attempt->username, result.token, unbindDevice);
                else
                    service->detach(this);
            }
            return;
        }
        if (!result.error && !deviceToken.empty())
            service->bindDeviceToken(attempt->username, deviceToken);
        postFor(alive, [this, attempt, error = result.error] {
            if (!error) {
                notify([](ClientDelegate& d) { d.didConnectionStateChanged(ConnectionState::Connected); });
                resendInterrupted();
            }
            attempt->then(error, false);
        });
    });
}

void Client::waitForService(const std::string& username, const std::string& password, int failures)
{
    bool opened = false;
    double pause = client::retryPause(failures);
    auto retry = std::make_shared<LoginRetry>();
    retry->username = username;
    retry->password = password;
    retry->failures = failures;
    std::weak_ptr<bool> alive;
    {
        std::lock_guard lock(m_mutex);
        if (!m_username.empty())
            return;
        // What the phone keeps of the account shows while the service is away (opened already when
        // the login waited for its answer).
        opened = m_waitingUsername != username || !m_serviceAway;
        if (m_waitingUsername != username) {
            m_live.clear();
            std::string error;
            m_store = Store::open(storeDir() / username / "im.sqlite", &error);
            if (!m_store)
                core::log::error(client::kClientArea, "cannot open the message database: " + error);
            m_waitingUsername = username;
        }
        m_serviceAway = true;
        m_log.record("loginRetry", { { "pause", pause }, { "failures", failures } });
        cancelLoginRetryLocked();
        m_loginRetry = retry;
        alive = m_alive;
    }
    core::log::warning(client::kClientArea, "the messaging service cannot be reached; logging in again in "
            + std::to_string(static_cast<int>(pause)) + " s");
    if (opened) {
        notify([](ClientDelegate& d) { d.didConnectionStateChanged(ConnectionState::Disconnected); });
        notify([](ClientDelegate& d) { d.didUpdateConversationList(); });
        notify([](ClientDelegate& d) { d.didUnreadMessagesCountChanged(); });
    }
    client::armRetry<LoginRetry>(retry, pause, alive, [this](const std::shared_ptr<LoginRetry>& r) { retryLogin(r); });
}

void Client::retryLogin(const std::shared_ptr<LoginRetry>& expected)
{
    checkProcess();
    if (!expected)
        return;
    queueSessionStep([this, expected](const StepRef& step) {
        bool wanted;
        {
            std::lock_guard lock(m_mutex);
            wanted = m_loginRetry == expected;
            if (wanted)
                cancelLoginRetryLocked();
            wanted = wanted && m_username.empty() && m_waitingUsername == expected->username;
        }
        if (!wanted)
            return sessionStepDone(step);
        auto attempt = std::make_shared<LoginAttempt>();
        attempt->username = expected->username;
        attempt->password = expected->password;
        attempt->then = [this, step, expected](const OptionalError& error, bool abandoned) {
            if (!error) {
                deliverWaiting(expected->username);
            } else if (abandoned) {
                // A logoff ends the wait itself.
            } else if (error->code == kErrorServerNotReachable) {
                waitForService(expected->username, expected->password, expected->failures + 1);
            } else {
                core::log::warning(client::kClientArea, "the messaging service refused the login: " + error->description);
                {
                    std::lock_guard lock(m_mutex);
                    m_log.record("loginRefused", { { "error", error->code } });
                    endWaitLocked();
                }
                notify([](ClientDelegate& d) { d.didUpdateConversationList(); });
                notify([](ClientDelegate& d) { d.didUnreadMessagesCountChanged(); });
            }
            sessionStepDone(step);
        };
        if (!networkReachable())
            return attempt->then(makeError(kErrorServerNotReachable, "the messaging service cannot be reached"), false);
        openSession(attempt);
    });
}

void Client::cancelLoginRetryLocked() const
{
    if (!m_loginRetry)
        return;
    if (m_loginRetry->timer)
        m_loginRetry->timer->invalidate();
    m_loginRetry.reset();
}

void Client::endWaitLocked() const
{
    cancelLoginRetryLocked();
    m_serviceAway = false;
    if (m_waitingUsername.empty())
        return;
    m_waitingUsername.clear();
    if (m_username.empty()) {
        m_store.reset();
        m_live.clear();
    }
}

void Client::asyncLogoff(bool unbindDeviceToken, std::function<void(const OptionalError&)> completion)
{
    checkProcess();
    {
        std::lock_guard lock(m_mutex);
        m_log.record("logoff", { { "unbindDeviceToken", unbindDeviceToken } });
    }
    post([this, unbindDeviceToken, completion = std::move(completion)] {
        // A logoff while a login waits for the service's answer wins: the login ends now, and a
        // session the service opens for it all the same is closed again as its answer comes.
        std::shared_ptr<LoginAttempt> abandoned;
        {
            std::lock_guard lock(m_mutex);
            if (m_username.empty() && m_loginAttempt) {
                abandoned = std::move(m_loginAttempt);
                abandoned->endedByLogoff = true;
                abandoned->unbindDevice = unbindDeviceToken;
            }
        }
        if (abandoned)
            abandoned->then(makeError(kErrorNotLoggedIn, "a logoff ended the login before the service answered"), true);
        queueSessionStep([this, unbindDeviceToken, completion](const StepRef& step) {
            OptionalError error;
            std::string username, token;
            {
                std::lock_guard lock(m_mutex);
                // The push token cannot be unbound offline (the session stays then); a plain logoff needs no network.
                requester(error, unbindDeviceToken);
                if (!error) {
                    // Ended here at once; the service hears of it off the main loop.
                    username = m_username;
                    token = m_token;
                    endSessionLocked(true);
                } else if (m_username.empty() && !m_waitingUsername.empty()) {
                    // No session to end at the service: the wait for it ends here.
                    endWaitLocked();
                    error = makeError(kErrorNotLoggedIn, "nobody is logged in");
                }
            }
            if (error) {
                if (completion)
                    completion(error);
                return sessionStepDone(step);
            }
            // The caller hears of it at once (a service that does not answer holds up no login screen);
            // the next session step waits for the service's answer.
            notify([](ClientDelegate& d) { d.didConnectionStateChanged(ConnectionState::Disconnected); });
            if (completion)
                completion(std::nullopt);
            offLoop(Line::Session, [this, step, username, token, unbindDeviceToken](Transport& service) {
                service.logout(this, username, token, unbindDeviceToken);
                return [this, step] { sessionStepDone(step); };
            });
        });
    });
}

bool Client::isLoggedIn() const
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    return !m_username.empty();
}

std::string Client::currentUsername() const
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    return m_username.empty() ? m_waitingUsername : m_username;
}

bool Client::isWaitingForService() const
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    return m_username.empty() && !m_waitingUsername.empty() && m_serviceAway;
}

std::string Client::requester(OptionalError& error, bool needsNetwork) const
{
    std::string me;
    bool waiting;
    {
        std::lock_guard lock(m_mutex);
        me = m_username;
        waiting = !m_waitingUsername.empty();
    }
    if (me.empty() && waiting)
        error = makeError(kErrorServerNotReachable, "the messaging service cannot be reached");
    else if (me.empty())
        error = makeError(kErrorNotLoggedIn, "nobody is logged in");
    else if (needsNetwork && !networkReachable())
        error = makeError(kErrorServerNotReachable, "the messaging service cannot be reached");
    else
        error.reset();
    return error ? std::string() : me;
}

bool Client::sessionIsCurrent(const std::string& username) const
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    return !m_username.empty() && m_username == username;
}

void Client::kickedByLoginElsewhere()
{
    {
        std::lock_guard lock(m_mutex);
        m_log.record("loginFromOtherDevice", { { "username", m_username } });
        // The other device holds the session now; what is saved here can no longer restore it.
        endSessionLocked(false);
    }
    notify([](ClientDelegate& d) {
        d.didConnectionStateChanged(ConnectionState::Disconnected);
        d.didLoginFromOtherDevice();
    });
}

void Client::dropSession()
{
    std::lock_guard lock(m_mutex);
    endSessionLocked(false);
}

} // namespace im
