// The messaging client's set-up (its transport, registration, delegates, a new process's fresh
// start, the queues its requests wait on) and the application's life cycle and push token. Its jobs
// are in the files beside it: the session (ClientSession.cpp), what comes from the service
// (ClientIncoming.cpp), the store and conversations (ClientConversations.cpp), messages on their way
// out (ClientSending.cpp), attachments (ClientAttachments.cpp), and the buddy, group and chat-room
// calls (ClientBuddiesGroupsRooms.cpp).

#include "Platform/Services/IM/Client.h"

#include "Platform/Core/Keychain.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/Services/IM/ClientInternals.h"
#include "Platform/Services/IM/Hub.h"
#include "Platform/Services/IM/Store.h"

#include <algorithm>

namespace im {

const char* toString(AppEvent event)
{
    switch (event) {
    case AppEvent::DidFinishLaunching:
        return "didFinishLaunching";
    case AppEvent::DidEnterBackground:
        return "didEnterBackground";
    case AppEvent::WillEnterForeground:
        return "willEnterForeground";
    case AppEvent::DidBecomeActive:
        return "didBecomeActive";
    case AppEvent::WillResignActive:
        return "willResignActive";
    case AppEvent::DidReceiveMemoryWarning:
        return "didReceiveMemoryWarning";
    case AppEvent::WillTerminate:
        return "willTerminate";
    case AppEvent::ProtectedDataWillBecomeUnavailable:
        return "protectedDataWillBecomeUnavailable";
    case AppEvent::ProtectedDataDidBecomeAvailable:
        return "protectedDataDidBecomeAvailable";
    }
    return "unknown";
}

// ---------------------------------------------------------------------------------------------------
// Set-up

Client& Client::shared()
{
    static Client* client = [] {
        auto* c = new Client(Hub::shared());
        c->m_followsHome = true;
        return c;
    }();
    return *client;
}

Client::Client(Transport& transport, std::optional<core::fs::path> storeDir)
    : m_transport(&transport)
    , m_defaultTransport(&transport)
    , m_storeDir(std::move(storeDir))
    , m_generation(core::AppHome::generation())
    , m_alive(std::make_shared<bool>(true))
{
}

Client::~Client()
{
    // Requests still waiting for the service end first (their answers are dropped with this client):
    // the transport lets go of those it can cut short, and the queues finish the rest.
    std::shared_ptr<core::dispatch::Queue> sends, session, calls;
    {
        std::lock_guard lock(m_mutex);
        sends = std::move(m_sendQueue);
        session = std::move(m_sessionQueue);
        calls = std::move(m_callQueue);
        m_loginAttempt.reset();
        m_sessionSteps.clear();
        m_currentStep.reset();
        m_waitingFetch.reset();
        cancelWaitingRetryLocked();
        cancelLoginRetryLocked();
        m_ending->store(true);
    }
    m_transport->detach(this);
    sends.reset();
    session.reset();
    calls.reset();
}

void Client::setTransport(std::shared_ptr<Transport> transport)
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    Transport* next = transport ? transport.get() : m_defaultTransport;
    if (next == m_transport)
        return;
    // Also ends a login waiting for the old service's answer; what was queued for it asks nothing
    // (told so before the request under way ends, and the next would start).
    m_ending->store(true);
    m_transport->detach(this);
    m_store.reset();
    m_live.clear();
    m_sending.clear();
    m_unanswered.clear();
    m_answerLost.clear();
    m_loginAttempt.reset();
    m_sessionSteps.clear();
    m_currentStep.reset();
    m_waitingFetch.reset();
    cancelWaitingRetryLocked();
    endWaitLocked();
    m_username.clear();
    m_token.clear();
    m_alive = std::make_shared<bool>(true);
    m_ending = std::make_shared<std::atomic<bool>>(false);
    auto previous = std::move(m_ownedTransport);
    m_ownedTransport = std::move(transport);
    m_transport = next;
}

Transport& Client::transport() const
{
    std::lock_guard lock(m_mutex);
    return *m_transport;
}

std::shared_ptr<Transport> Client::transportRefLocked() const
{
    if (m_ownedTransport && m_ownedTransport.get() == m_transport)
        return m_ownedTransport;
    // The transport the client was made with outlives it.
    return std::shared_ptr<Transport>(std::shared_ptr<Transport>(), m_transport);
}

core::fs::path Client::storeDir() const
{
    return m_storeDir ? *m_storeDir : core::AppHome::library() / "IM";
}

void Client::checkProcess() const
{
    if (!m_followsHome)
        return;
    std::lock_guard lock(m_mutex);
    uint64_t gen = core::AppHome::generation();
    if (m_generation == gen)
        return;
    m_generation = gen;
    resetForNewProcessLocked();
}

void Client::resetForNewProcessLocked() const
{
    // A new process: the connection is gone, but the saved session stays restorable. A login the
    // last one was waiting for is abandoned (and its request cut short where the transport can), and
    // what it left queued asks nothing (told so before the request under way ends).
    m_ending->store(true);
    if (!m_username.empty() || m_loginAttempt)
        m_transport->detach(this);
    m_loginAttempt.reset();
    m_sessionSteps.clear();
    m_currentStep.reset();
    m_waitingFetch.reset();
    m_registered = false;
    m_autoFetchBuddies = false;
    m_delegates.clear();
    m_username.clear();
    m_token.clear();
    m_deviceToken.clear();
    m_store.reset();
    m_live.clear();
    // What was on its way died with the process: its answer changes nothing here, and the new
    // process's sends do not wait behind it (its queue goes once the send it holds is answered).
    m_sending.clear();
    m_unanswered.clear();
    m_answerLost.clear();
    if (m_sendQueue)
        core::dispatch::global().async([old = std::move(m_sendQueue)]() mutable { old.reset(); });
    cancelWaitingRetryLocked();
    endWaitLocked();
    m_alive = std::make_shared<bool>(true);
    m_ending = std::make_shared<std::atomic<bool>>(false);
    m_log.clear();
}

bool Client::networkReachable() const
{
    return device::Environment::current().networkReachable();
}

void Client::post(std::function<void()> fn) const
{
    std::weak_ptr<bool> alive;
    {
        std::lock_guard lock(m_mutex);
        alive = m_alive;
    }
    core::RunLoop::main().post([alive, fn = std::move(fn)] {
        if (alive.lock())
            fn();
    });
}

void Client::postFor(const std::weak_ptr<bool>& alive, std::function<void()> fn) const
{
    core::RunLoop::main().post([this, alive, fn = std::move(fn)] {
        if (!alive.lock())
            return;
        checkProcess();
        if (alive.lock())
            fn();
    });
}

std::shared_ptr<core::dispatch::Queue> Client::queueLocked(Line line) const
{
    auto& queue = line == Line::Session ? m_sessionQueue : m_callQueue;
    if (!queue)
        queue = core::dispatch::makeSerial(line == Line::Session ? "im.session" : "im.calls");
    return queue;
}

void Client::offLoop(Line line, std::function<std::function<void()>(Transport&)> call) const
{
    std::weak_ptr<bool> alive;
    std::shared_ptr<std::atomic<bool>> ending;
    std::shared_ptr<Transport> service;
    std::shared_ptr<core::dispatch::Queue> queue;
    {
        std::lock_guard lock(m_mutex);
        alive = m_alive;
        ending = m_ending;
        service = transportRefLocked();
        queue = queueLocked(line);
    }
    client::handOver(*queue, *service, [this, alive, ending, service, call = std::move(call)] {
        if (!alive.lock() || ending->load())
            return;
        if (auto then = call(*service))
            postFor(alive, std::move(then));
    });
}

void Client::notify(std::function<void(ClientDelegate&)> fn) const
{
    post([this, fn = std::move(fn)] {
        std::vector<std::shared_ptr<ClientDelegate>> delegates;
        {
            std::lock_guard lock(m_mutex);
            std::erase_if(m_delegates, [](const auto& w) { return w.expired(); });
            for (const auto& w : m_delegates)
                if (auto d = w.lock())
                    delegates.push_back(d);
        }
        for (const auto& d : delegates)
            fn(*d);
    });
}

OptionalError Client::registerSDKWithAppKey(const std::string& appKey, const Options& options)
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    auto hash = appKey.find('#');
    bool valid = hash != std::string::npos && hash > 0 && hash + 1 < appKey.size()
        && appKey.find('#', hash + 1) == std::string::npos;
    m_log.record("registerSDKWithAppKey", { { "appKeyValid", valid }, { "apnsCertName", options.apnsCertName },
                                               { "enableConsoleLog", options.enableConsoleLog } });
    if (!valid)
        return makeError(kErrorNotRegistered, "the application key must read \"organisation#application\"");
    m_registered = true;
    return std::nullopt;
}

bool Client::isRegistered() const
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    return m_registered;
}

void Client::setIsAutoFetchBuddyList(bool fetch)
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    m_log.record("setIsAutoFetchBuddyList", { { "fetch", fetch } });
    m_autoFetchBuddies = fetch;
}

bool Client::isAutoFetchBuddyList() const
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    return m_autoFetchBuddies;
}

void Client::addDelegate(const std::weak_ptr<ClientDelegate>& delegate)
{
    checkProcess();
    auto d = delegate.lock();
    if (!d)
        return;
    std::lock_guard lock(m_mutex);
    std::erase_if(m_delegates, [](const auto& w) { return w.expired(); });
    for (const auto& w : m_delegates)
        if (w.lock() == d)
            return;
    m_delegates.push_back(delegate);
}

void Client::removeDelegate(const ClientDelegate* delegate)
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    std::erase_if(m_delegates, [delegate](const auto& w) {
        auto d = w.lock();
        return !d || d.get() == delegate;
    });
}

size_t Client::delegateCount() const
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_delegates.begin(), m_delegates.end(), [](const auto& w) { return !w.expired(); }));
}

// ---------------------------------------------------------------------------------------------------
// Life cycle and push

void Client::applicationDidFinishLaunching(const core::Value& launchOptions)
{
    checkProcess();
    std::string username;
    bool registered;
    {
        std::lock_guard lock(m_mutex);
        m_log.record("applicationDidFinishLaunching", { { "launchOptions", launchOptions } });
        registered = m_registered;
        if (!m_username.empty())
            return;
    }
    if (!isAutoLoginEnabled())
        return;
    auto session = readSessionFile();
    username = core::textAt(session, "username");
    if (username.empty())
        return;
    if (!registered) {
        core::log::warning(client::kClientArea, "automatic login skipped: the client is not registered");
        return;
    }
    post([this, username] {
        queueSessionStep([this, username](const StepRef& step) {
            LoginInfo info { username };
            auto finish = [this, step, info](const OptionalError& error, bool) {
                {
                    std::lock_guard lock(m_mutex);
                    m_log.record("autoLogin", { { "username", info.username }, { "error", error ? error->code : 0 } });
                }
                notify([info, error](ClientDelegate& d) { d.willAutoLogin(info, error); });
                if (!error)
                    deliverWaiting(info.username);
                notify([info, error](ClientDelegate& d) { d.didAutoLogin(info, error); });
                sessionStepDone(step);
            };
            bool loggedIn;
            {
                std::lock_guard lock(m_mutex);
                loggedIn = !m_username.empty();
            }
            // A login before it in the queue opened a session already.
            if (loggedIn)
                return sessionStepDone(step);
            if (!networkReachable())
                return finish(makeError(kErrorServerNotReachable, "the messaging service cannot be reached"), false);
            auto attempt = std::make_shared<LoginAttempt>();
            attempt->username = username;
            attempt->token = core::Keychain::standard().read(client::kKeychainService, username).value_or("");
            attempt->then = finish;
            openSession(attempt);
        });
    });
}

void Client::applicationEvent(AppEvent event)
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    m_log.record(std::string("application.") + toString(event));
    if (event == AppEvent::WillEnterForeground && (m_waitingRetry || m_loginRetry)) {
        // Back in front: the login and what waited are asked for now rather than after the pause.
        if (m_loginRetry)
            post([this, retry = m_loginRetry] { retryLogin(retry); });
        if (m_waitingRetry)
            post([this, retry = m_waitingRetry] { retryWaiting(retry); });
        return;
    }
    if (event != AppEvent::WillTerminate)
        return;
    // The process is ending: the event poll ends now rather than when its wait runs out (the session
    // stays restorable), so does a request still waiting for the service, and those queued behind it
    // ask nothing (the app's end waits for its background work); the account's database is left
    // whole in its main file.
    m_ending->store(true);
    m_transport->detach(this);
    if (m_store)
        m_store->checkpoint();
}

void Client::bindDeviceToken(const std::string& deviceToken)
{
    checkProcess();
    std::string username;
    {
        std::lock_guard lock(m_mutex);
        m_log.record("bindDeviceToken", { { "length", deviceToken.size() } });
        m_deviceToken = deviceToken;
        username = m_username;
    }
    if (!username.empty())
        offLoop(Line::Session, [username, deviceToken](Transport& service) -> std::function<void()> {
            service.bindDeviceToken(username, deviceToken);
            return {};
        });
}

void Client::didFailToRegisterForRemoteNotifications(const std::string& description)
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    m_log.record("didFailToRegisterForRemoteNotifications", { { "error", description } });
}

void Client::didReceiveRemoteNotification(const core::Value& userInfo)
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    m_log.record("didReceiveRemoteNotification", { { "userInfo", userInfo } });
}

} // namespace im
