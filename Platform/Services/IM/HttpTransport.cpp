#include "Platform/Services/IM/HttpTransport.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/IM/Wire.h"

#include <chrono>

namespace im {

namespace {

constexpr const char* kTransportArea = "im";
// How long the relay holds a poll open when nothing happens, and how long we wait for it.
constexpr int kPollWaitSeconds = 20;
constexpr double kPollTimeout = kPollWaitSeconds + 10;
// A stored file comes base64-encoded in its reply: the relay keeps files up to 10 MB.
constexpr size_t kMaxFileReplyBytes = 14 * 1024 * 1024 + 64 * 1024;
// How often in a row a batch of waiting items is asked for again when an event in it cannot be read.
constexpr int kUnreadableRetries = 8;
// Every request's time-out when set (seconds; 0: each its own).
std::atomic<double> s_requestTimeout { 0 };
std::mutex s_requestSeenMutex;
HttpTransport::RequestSeen s_requestSeen;

// Sends one request to the relay, telling a test that asked what time-out it waits with.
std::variant<net::Response, net::HttpError> sendToRelay(const std::string& operation, const net::Request& request)
{
    {
        std::lock_guard lock(s_requestSeenMutex);
        if (s_requestSeen)
            s_requestSeen(operation, request.timeout > 0 ? request.timeout : net::HttpClient::shared().timeout());
    }
    return net::HttpClient::shared().sendSync(request);
}

// The relay's answer: a whole JSON object with a success status. No answer, another status (a
// gateway's error), a body that is not a JSON object (a proxy's page) or one cut short is none: what
// the request was about stays at the relay for the next try.
std::optional<core::Value> relayAnswer(const std::variant<net::Response, net::HttpError>& result)
{
    auto* response = std::get_if<net::Response>(&result);
    if (!response || response->status < 200 || response->status >= 300)
        return std::nullopt;
    auto parsed = core::parseJson(response->body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

// Whether a request that got no usable answer may still have reached the relay: anything but a
// connection that was never made.
bool wentOut(const std::variant<net::Response, net::HttpError>& result)
{
    auto* error = std::get_if<net::HttpError>(&result);
    if (!error)
        return true;
    switch (error->code) {
    case net::kNotConnected:
    case net::kCannotConnect:
    case net::kCannotFindHost:
    case net::kBadURL:
    case net::kUnsupportedURL:
        return false;
    default:
        return true;
    }
}

// How far an answer's events can be read: the number of them, from the first, that can.
size_t readableEvents(const core::Value& events)
{
    size_t n = 0;
    while (n < events.size() && wire::isReadableEvent(events[n]))
        ++n;
    return n;
}

} // namespace

struct HttpTransport::Poll {
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
};

HttpTransport::HttpTransport(std::string baseUrl, std::function<std::string()> platformToken)
    : m_base(std::move(baseUrl))
    , m_platformToken(std::move(platformToken))
    , m_device(core::md5Hex(core::randomBytes(16)))
{
    if (!m_base.empty() && m_base.back() != '/')
        m_base += '/';
}

HttpTransport::~HttpTransport()
{
    stopPolling();
}

std::string HttpTransport::session() const
{
    std::lock_guard lock(m_mutex);
    return m_session;
}

std::shared_ptr<std::atomic<bool>> HttpTransport::callsCancel() const
{
    std::lock_guard lock(m_mutex);
    return m_callsCancel;
}

void HttpTransport::setRequestTimeout(double seconds)
{
    s_requestTimeout = seconds > 0 ? seconds : 0;
}

void HttpTransport::setRequestSeenForTesting(RequestSeen seen)
{
    std::lock_guard lock(s_requestSeenMutex);
    s_requestSeen = std::move(seen);
}

std::optional<core::Value> HttpTransport::call(const std::string& operation, const core::Value& body, OptionalError* error,
    const std::string& explicitSession, double timeout)
{
    net::Request request;
    request.method = "POST";
    request.url = m_base + operation;
    double bound = s_requestTimeout;
    request.timeout = bound > 0 ? bound : timeout;
    request.maxBytes = operation == "file" ? kMaxFileReplyBytes : net::kMaxJsonReplyBytes;
    request.headers.push_back({ "Content-Type", "application/json" });
    request.cancel = callsCancel();
    // Nothing that waits for the app to settle waits for the relay.
    request.background = true;
    std::string s = explicitSession.empty() ? session() : explicitSession;
    if (!s.empty())
        request.headers.push_back({ "Authorization", "Bearer " + s });
    request.body = body.dump();
    auto result = sendToRelay(operation, request);
    auto fail = [&](Error e) -> std::optional<core::Value> {
        if (error)
            *error = std::move(e);
        return std::nullopt;
    };
    auto parsed = relayAnswer(result);
    if (!parsed) {
        Error e = makeError(kErrorServerNotReachable, "the messaging service cannot be reached");
        e.answerLost = wentOut(result);
        return fail(std::move(e));
    }
    if (auto* e = core::member(*parsed, "error"); e && e->is_object())
        return fail(*wire::toError(*e));
    if (error)
        error->reset();
    return parsed;
}

LoginResult HttpTransport::open(TransportListener* client, const std::string& username, const core::Value& body,
    const char* operation)
{
    stopPolling();
    auto cancel = callsCancel();
    OptionalError error;
    auto reply = call(operation, body, &error, "-");
    if (!reply)
        return { {}, error };
    std::string s = core::textAt(*reply, "session");
    {
        std::lock_guard lock(m_mutex);
        // The client went away while the relay answered: the session stays restorable, as at a
        // process end, and no poll starts for it.
        if (cancel->load())
            return { {}, makeError(kErrorServerNotReachable, "the client went away before the messaging service answered") };
        m_session = s;
        m_username = username;
    }
    startPolling(client, username, s, cancel);
    return { s, std::nullopt };
}

LoginResult HttpTransport::login(TransportListener* client, const std::string& username, const std::string& password)
{
    (void)password; // who the user is comes from the platform session, not from the account name
    std::string platform = m_platformToken ? m_platformToken() : std::string();
    if (platform.empty())
        return { {}, makeError(kErrorInvalidPassword, "no platform session to log in with") };
    return open(client, username, core::Value { { "username", username }, { "platformToken", platform }, { "device", m_device } },
        "login");
}

LoginResult HttpTransport::resume(TransportListener* client, const std::string& username, const std::string& token)
{
    if (token.empty())
        return { {}, makeError(kErrorSessionExpired, "the saved session is no longer valid") };
    return open(client, username, core::Value { { "username", username }, { "session", token }, { "device", m_device } },
        "resume");
}

void HttpTransport::logout(TransportListener*, const std::string&, const std::string& token, bool unbindDevice)
{
    stopPolling();
    OptionalError error;
    call("logout", core::Value { { "unbindDevice", unbindDevice } }, &error, token);
    std::lock_guard lock(m_mutex);
    m_session.clear();
    m_username.clear();
}

void HttpTransport::detach(const TransportListener*)
{
    // The session stays valid at the relay (a relaunch resumes it); the poll ends, and so does any
    // request still waiting for the relay's answer (a process end does not wait for them).
    {
        std::lock_guard lock(m_mutex);
        m_callsCancel->store(true);
        m_callsCancel = std::make_shared<std::atomic<bool>>(false);
    }
    stopPolling();
    std::lock_guard lock(m_mutex);
    m_session.clear();
    m_username.clear();
}

void HttpTransport::bindDeviceToken(const std::string&, const std::string& deviceToken)
{
    OptionalError error;
    // The push token is bytes, not text.
    call("deviceToken", core::Value { { "deviceToken", core::base64Encode(deviceToken) } }, &error);
}

OptionalError HttpTransport::accept(const std::string&, Message& message, const std::vector<std::string>& fileBytes,
    const std::vector<std::string>& thumbnailBytes)
{
    core::Value files = core::Value::array(), thumbnails = core::Value::array();
    for (const auto& f : fileBytes)
        files.push_back(core::base64Encode(f));
    for (const auto& t : thumbnailBytes)
        thumbnails.push_back(core::base64Encode(t));
    OptionalError error;
    auto reply = call("send", core::Value { { "message", wire::fromMessage(message) }, { "files", files }, { "thumbnails", thumbnails } },
        &error, {}, 60);
    if (!reply)
        return error;
    auto* stored = core::member(*reply, "message");
    if (!stored)
        return makeError(kErrorGeneral, "the messaging service's reply holds no message");
    Message accepted = wire::toMessage(*stored);
    // The service decides who sent it and under which id; the files now live at the service.
    if (!accepted.messageId.empty())
        message.messageId = accepted.messageId;
    message.from = accepted.from;
    if (message.chatType != ChatType::Chat)
        message.groupSenderName = accepted.groupSenderName;
    for (size_t i = 0; i < message.bodies.size() && i < accepted.bodies.size(); ++i) {
        message.bodies[i].remotePath = accepted.bodies[i].remotePath;
        message.bodies[i].thumbnailRemotePath = accepted.bodies[i].thumbnailRemotePath;
        message.bodies[i].fileLength = accepted.bodies[i].fileLength;
    }
    return std::nullopt;
}

void HttpTransport::sendReadAck(const std::string&, const Message& message)
{
    OptionalError error;
    call("ack", core::Value { { "id", message.messageId } }, &error);
}

WaitingEvents HttpTransport::takeWaiting(const std::string&, long long acknowledged)
{
    WaitingEvents w;
    w.through = acknowledged;
    core::Value body { { "since", acknowledged } };
    // Anything but the relay's whole answer leaves everything at the relay for the next time. An event
    // of the answer that cannot be read is asked for alone, and skipped only when the relay's answer
    // holding it alone cannot be read either, so that it holds nothing else back.
    for (int attempt = 0; attempt < kUnreadableRetries; ++attempt) {
        OptionalError error;
        auto reply = call("waiting", body, &error);
        auto* events = reply ? core::member(*reply, "events") : nullptr;
        if (!events || !events->is_array()) {
            w.error = error ? error : makeError(kErrorServerNotReachable, "the messaging service cannot be reached");
            return w;
        }
        size_t readable = readableEvents(*events);
        for (size_t i = 0; i < readable; ++i) {
            const auto& e = (*events)[i];
            w.through = std::max(w.through, core::intAt(e, "seq"));
            std::string type = core::textAt(e, "type");
            if (type == "message")
                w.messages.push_back(wire::toMessage(e["message"]));
            else if (type == "ack")
                w.acks.push_back(wire::toAck(e["ack"]));
            else if (type == "buddy")
                w.buddyEvents.push_back(wire::toBuddyEvent(e["event"]));
        }
        // Everything read, or the events before the one that cannot be: the next batch starts there.
        if (readable > 0 || events->empty())
            return w;
        if (body.contains("limit") && events->size() == 1)
            body["skip"] = true;
        body["limit"] = 1;
    }
    return w;
}

std::optional<std::string> HttpTransport::fetchFile(const std::string&, const std::string& remotePath)
{
    OptionalError error;
    auto reply = call("file", core::Value { { "path", remotePath } }, &error, {}, 60);
    if (!reply)
        return std::nullopt;
    return core::base64Decode(core::textAt(*reply, "data"));
}

std::vector<Group> HttpTransport::groupsOf(const std::string&, OptionalError* error)
{
    std::vector<Group> out;
    auto reply = call("groups", core::Value::object(), error);
    if (reply)
        if (auto* v = core::member(*reply, "groups"); v && v->is_array())
            for (const auto& g : *v)
                out.push_back(wire::toGroup(g));
    return out;
}

OptionalError HttpTransport::joinChatroom(const std::string&, const std::string& chatroomId, Chatroom* room)
{
    OptionalError error;
    auto reply = call("chatroom/join", core::Value { { "id", chatroomId } }, &error);
    // "Already joined" comes with the room.
    if (room && reply)
        *room = wire::toChatroom(core::member(*reply, "room") ? *core::member(*reply, "room") : core::Value());
    if (room && !reply && error && error->code == kErrorChatroomAlreadyJoined)
        *room = Chatroom { chatroomId, {} };
    return error;
}

OptionalError HttpTransport::leaveChatroom(const std::string&, const std::string& chatroomId, Chatroom* room)
{
    OptionalError error;
    auto reply = call("chatroom/leave", core::Value { { "id", chatroomId } }, &error);
    if (room && reply)
        *room = wire::toChatroom(core::member(*reply, "room") ? *core::member(*reply, "room") : core::Value());
    return error;
}

OptionalError HttpTransport::addBuddy(const std::string&, const std::string& to, const std::optional<std::string>& message)
{
    core::Value body { { "username", to } };
    if (message)
        body["message"] = *message;
    OptionalError error;
    call("buddy/add", body, &error);
    return error;
}

OptionalError HttpTransport::answerBuddy(const std::string&, const std::string& requester, bool accept, const std::optional<std::string>& reason)
{
    OptionalError error;
    core::Value body { { "username", requester }, { "accept", accept } };
    if (!accept && reason && !reason->empty())
        body["reason"] = *reason;
    call("buddy/answer", body, &error);
    return error;
}

std::vector<std::string> HttpTransport::buddiesOf(const std::string&, OptionalError* error)
{
    auto reply = call("buddy/list", core::Value::object(), error);
    return reply && core::member(*reply, "buddies") ? wire::toNames(*core::member(*reply, "buddies")) : std::vector<std::string> {};
}

std::vector<std::string> HttpTransport::sentBuddyRequestsOf(const std::string&, OptionalError* error)
{
    auto reply = call("buddy/requests", core::Value::object(), error);
    return reply && core::member(*reply, "requests") ? wire::toNames(*core::member(*reply, "requests")) : std::vector<std::string> {};
}

OptionalError HttpTransport::removeBuddy(const std::string&, const std::string& buddy)
{
    OptionalError error;
    call("buddy/remove", core::Value { { "username", buddy } }, &error);
    return error;
}

OptionalError HttpTransport::setBlocked(const std::string&, const std::string& other, bool blocked)
{
    OptionalError error;
    call("block", core::Value { { "username", other }, { "blocked", blocked } }, &error);
    return error;
}

std::vector<std::string> HttpTransport::blockedOf(const std::string&, OptionalError* error)
{
    auto reply = call("block/list", core::Value::object(), error);
    return reply && core::member(*reply, "blocked") ? wire::toNames(*core::member(*reply, "blocked")) : std::vector<std::string> {};
}

std::vector<std::string> HttpTransport::groupBansOf(const std::string&, const std::string& groupId, OptionalError* error)
{
    auto reply = call("group/bans", core::Value { { "id", groupId } }, error);
    return reply && core::member(*reply, "members") ? wire::toNames(*core::member(*reply, "members")) : std::vector<std::string> {};
}

OptionalError HttpTransport::setGroupBan(const std::string&, const std::string& groupId, const std::string& member, bool banned)
{
    OptionalError error;
    call("group/ban", core::Value { { "id", groupId }, { "member", member }, { "banned", banned } }, &error);
    return error;
}

// ---------------------------------------------------------------------------------------------------
// Events

void HttpTransport::stopPolling()
{
    std::shared_ptr<Poll> poll;
    {
        std::lock_guard lock(m_mutex);
        poll = std::move(m_poll);
    }
    if (!poll)
        return;
    poll->cancel->store(true);
    if (poll->thread.joinable()) {
        if (poll->thread.get_id() == std::this_thread::get_id())
            poll->thread.detach();
        else
            poll->thread.join();
    }
}

void HttpTransport::startPolling(TransportListener* client, const std::string& username, const std::string& s,
    const std::shared_ptr<std::atomic<bool>>& callsCancel)
{
    auto poll = std::make_shared<Poll>();
    auto cancel = poll->cancel;
    std::string base = m_base;
    poll->thread = std::thread([client, username, s, cancel, base] {
        // Runs fn with the client on the main loop while this poll is still wanted and the client is
        // still logged in as this account.
        auto toClient = [&](std::function<void(TransportListener&)> fn) {
            core::RunLoop::main().post([client, username, cancel, fn = std::move(fn)] {
                if (!cancel->load() && client->sessionIsCurrent(username))
                    fn(*client);
            });
        };
        // Runs a batch of events with the client on the main loop, as toClient does, and waits for it
        // there: whether the client took them (false when its session is no longer this one, or the
        // poll ends meanwhile).
        // A main loop that is emptied (a reset) throws the batch away unrun: it is handed over again,
        // or this poll would wait for an answer that never comes and the account would hear nothing more.
        auto handOver = [&](std::vector<std::function<void(TransportListener&)>> batch) {
            enum : int { Waiting = -1, Dropped = 2 };
            struct Handing {
                std::shared_ptr<std::atomic<int>> taken = std::make_shared<std::atomic<int>>(Waiting);
                ~Handing()
                {
                    int waiting = Waiting;
                    taken->compare_exchange_strong(waiting, Dropped);
                }
            };
            auto shared = std::make_shared<const std::vector<std::function<void(TransportListener&)>>>(std::move(batch));
            for (;;) {
                auto handing = std::make_shared<Handing>();
                auto taken = handing->taken;
                core::RunLoop::main().post([client, username, cancel, handing, shared] {
                    bool current = !cancel->load() && client->sessionIsCurrent(username);
                    if (current)
                        for (const auto& fn : *shared)
                            fn(*client);
                    handing->taken->store(current ? 1 : 0);
                });
                handing.reset();
                while (taken->load() == Waiting && !cancel->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (taken->load() != Dropped || cancel->load())
                    return taken->load() == 1;
            }
        };
        // The poll starts while the login that opened the session is still returning: the client
        // takes the session on the main loop only after that. An event read before then would be
        // dropped there as not the client's, yet counted as read at the relay by the next poll, and
        // so lost. Nothing is read until the main loop says the session is the client's; a question
        // that a busy (or reset) main loop has not answered within a moment is asked again.
        for (bool current = false; !current && !cancel->load();) {
            auto answer = std::make_shared<std::atomic<int>>(-1);
            core::RunLoop::main().post([client, username, cancel, answer] {
                answer->store(!cancel->load() && client->sessionIsCurrent(username) ? 1 : 0);
            });
            for (int i = 0; i < 100 && answer->load() < 0 && !cancel->load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            current = answer->load() == 1;
            if (!current && !cancel->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        long long since = 0;
        int failures = 0;
        // After an answer whose next event could not be read, that event is asked for alone; when the
        // relay's answer holding it alone cannot be read either, it is skipped.
        enum class Next { All, One, SkipOne } next = Next::All;
        bool ended = false;
        auto pause = [&] {
            failures = std::min(failures + 1, 10);
            for (int i = 0; i < failures * 10 && !cancel->load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        };
        while (!ended && !cancel->load()) {
            net::Request request;
            request.method = "POST";
            request.url = base + "events";
            request.timeout = kPollTimeout;
            request.maxBytes = net::kMaxJsonReplyBytes;
            request.cancel = cancel;
            request.background = true;
            request.headers = { { "Content-Type", "application/json" }, { "Authorization", "Bearer " + s } };
            core::Value body { { "since", since }, { "wait", kPollWaitSeconds } };
            if (next != Next::All)
                body["limit"] = 1;
            if (next == Next::SkipOne)
                body["skip"] = true;
            request.body = body.dump();
            auto result = sendToRelay("events", request);
            if (cancel->load())
                break;
            auto reply = relayAnswer(result);
            auto* events = reply ? core::member(*reply, "events") : nullptr;
            auto* refusal = reply ? core::member(*reply, "error") : nullptr;
            if (!(refusal && refusal->is_object()) && !(events && events->is_array())) {
                // The relay is away, the phone is offline, or something in between answered instead:
                // try again a little later, skipping nothing.
                core::log::warning(kTransportArea, "no answer of the messaging service to the event poll");
                pause();
                continue;
            }
            failures = 0;
            if (refusal && refusal->is_object()) {
                auto error = wire::toError(*refusal);
                if (error && error->code == kErrorSessionExpired) {
                    toClient([](TransportListener& c) { c.kickedByLoginElsewhere(); });
                    break;
                }
                // The relay ended the session (the platform session it hangs on has ended).
                if (error && error->code == kErrorNotLoggedIn) {
                    toClient([](TransportListener& c) { c.dropSession(); });
                    break;
                }
                for (int i = 0; i < 20 && !cancel->load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            size_t readable = readableEvents(*events);
            if (readable < events->size())
                core::log::warning(kTransportArea, "an event of the messaging service could not be read");
            bool alone = next != Next::All && events->size() == 1;
            next = readable == events->size() ? Next::All : readable > 0 || !alone ? Next::One : Next::SkipOne;
            std::vector<std::function<void(TransportListener&)>> batch;
            long long through = since;
            for (size_t i = 0; i < readable; ++i) {
                const auto& e = (*events)[i];
                through = std::max(through, core::intAt(e, "seq"));
                std::string type = core::textAt(e, "type");
                if (type == "message") {
                    Message m = wire::toMessage(e["message"]);
                    batch.push_back([m](TransportListener& c) { c.receive(m); });
                } else if (type == "ack") {
                    ReadAck a = wire::toAck(e["ack"]);
                    batch.push_back([a](TransportListener& c) { c.receiveReadAck(a); });
                } else if (type == "buddy") {
                    BuddyEvent b = wire::toBuddyEvent(e["event"]);
                    batch.push_back([b](TransportListener& c) { c.receiveBuddyEvent(b.kind, b.from, b.message); });
                } else if (type == "leftGroup") {
                    std::string id = core::textAt(e, "groupId"), reason = core::textAt(e, "reason");
                    batch.push_back([id, reason](TransportListener& c) { c.leftGroup(id, reason); });
                } else if (type == "chatroom") {
                    int kind = static_cast<int>(core::intAt(e, "kind"));
                    Chatroom room = wire::toChatroom(e.value("room", core::Value()));
                    std::string who = core::textAt(e, "username");
                    batch.push_back([kind, room, who](TransportListener& c) { c.chatroomEvent(kind, room, who); });
                } else if (type == "kicked") {
                    batch.push_back([](TransportListener& c) { c.kickedByLoginElsewhere(); });
                    ended = true;
                    break;
                }
            }
            if (readable == 0)
                continue;
            // The next poll tells the relay that these events arrived, and the relay lets them go:
            // so they count as read only once the client took them. A session that ended here
            // meanwhile (a logoff, whose logout reaches the relay only after this poll) takes
            // nothing: the poll ends without acknowledging them, and they wait at the relay for the
            // account's next login.
            if (!handOver(std::move(batch)))
                break;
            since = through;
        }
        core::log::debug(kTransportArea, "event poll ended");
    });
    {
        std::lock_guard lock(m_mutex);
        // A detach since the login's answer came found no poll to end: this one ends itself.
        if (!callsCancel->load()) {
            m_poll = std::move(poll);
            return;
        }
    }
    poll->cancel->store(true);
    poll->thread.join();
}

} // namespace im
