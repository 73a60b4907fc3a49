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
// How often in a row a batch of waiting items is asked for again when its reply cannot be read.
constexpr int kUnreadableRetries = 8;

// Whether an HTTP result is a reply that came but cannot be taken.
bool unreadableReply(const std::variant<net::Response, net::HttpError>& result, std::optional<core::Value>* parsed)
{
    if (auto* e = std::get_if<net::HttpError>(&result))
        return e->code == net::kResponseTooLarge;
    *parsed = core::parseJson(std::get<net::Response>(result).body);
    return !*parsed || !(*parsed)->is_object();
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

std::optional<core::Value> HttpTransport::call(const std::string& operation, const core::Value& body, OptionalError* error,
    const std::string& explicitSession, double timeout, bool* unreadable)
{
    net::Request request;
    request.method = "POST";
    request.url = m_base + operation;
    request.timeout = timeout;
    request.maxBytes = operation == "file" ? kMaxFileReplyBytes : net::kMaxJsonReplyBytes;
    request.headers.push_back({ "Content-Type", "application/json" });
    std::string s = explicitSession.empty() ? session() : explicitSession;
    if (!s.empty())
        request.headers.push_back({ "Authorization", "Bearer " + s });
    request.body = body.dump();
    auto result = net::HttpClient::shared().sendSync(request);
    auto fail = [&](Error e) -> std::optional<core::Value> {
        if (error)
            *error = std::move(e);
        return std::nullopt;
    };
    std::optional<core::Value> parsed;
    bool refused = unreadableReply(result, &parsed);
    if (unreadable)
        *unreadable = refused;
    if (refused)
        return fail(makeError(kErrorGeneral, "the messaging service's reply cannot be read"));
    if (std::holds_alternative<net::HttpError>(result))
        return fail(makeError(kErrorServerNotReachable, "the messaging service cannot be reached"));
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
    OptionalError error;
    auto reply = call(operation, body, &error, "-");
    if (!reply)
        return { {}, error };
    std::string s = core::textAt(*reply, "session");
    {
        std::lock_guard lock(m_mutex);
        m_session = s;
        m_username = username;
    }
    startPolling(client, username, s);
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
    // The session stays valid at the relay (a relaunch resumes it); only the poll ends.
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
    std::optional<core::Value> reply;
    // A reply that came but cannot be read is asked for again one item at a time, and an item that
    // still cannot be read is skipped, so that it holds nothing else back. A reply that never came
    // leaves everything at the relay for the next time.
    for (int attempt = 0; attempt < kUnreadableRetries && !reply; ++attempt) {
        OptionalError error;
        bool unreadable = false;
        reply = call("waiting", body, &error, {}, 20, &unreadable);
        if (!reply && !unreadable)
            return w;
        if (!reply) {
            if (body.contains("limit"))
                body["skip"] = true;
            body["limit"] = 1;
        }
    }
    if (!reply)
        return w;
    auto* events = core::member(*reply, "events");
    if (!events || !events->is_array())
        return w;
    for (const auto& e : *events) {
        w.through = std::max(w.through, core::intAt(e, "seq"));
        std::string type = core::textAt(e, "type");
        if (type == "message")
            w.messages.push_back(wire::toMessage(e.value("message", core::Value())));
        else if (type == "ack")
            w.acks.push_back(wire::toAck(e.value("ack", core::Value())));
        else if (type == "buddy")
            w.buddyEvents.push_back(wire::toBuddyEvent(e.value("event", core::Value())));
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

OptionalError HttpTransport::answerBuddy(const std::string&, const std::string& requester, bool accept)
{
    OptionalError error;
    call("buddy/answer", core::Value { { "username", requester }, { "accept", accept } }, &error);
    return error;
}

std::vector<std::string> HttpTransport::buddiesOf(const std::string&)
{
    OptionalError error;
    auto reply = call("buddy/list", core::Value::object(), &error);
    return reply && core::member(*reply, "buddies") ? wire::toNames(*core::member(*reply, "buddies")) : std::vector<std::string> {};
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

std::vector<std::string> HttpTransport::blockedOf(const std::string&)
{
    OptionalError error;
    auto reply = call("block/list", core::Value::object(), &error);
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

void HttpTransport::startPolling(TransportListener* client, const std::string& username, const std::string& s)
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
        long long since = 0;
        int failures = 0;
        int unreadableInRow = 0;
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
            // After a reply that could not be read: one event at a time, and past the one that still
            // cannot be read, so that it holds nothing else back.
            if (unreadableInRow > 0)
                body["limit"] = 1;
            if (unreadableInRow > 1)
                body["skip"] = true;
            request.body = body.dump();
            auto result = net::HttpClient::shared().sendSync(request);
            if (cancel->load())
                break;
            std::optional<core::Value> reply;
            if (unreadableReply(result, &reply)) {
                core::log::warning(kTransportArea, "an event reply could not be read");
                if (++unreadableInRow > 2)
                    pause();
                continue;
            }
            if (!reply) {
                // The relay is away or the phone is offline: try again a little later.
                pause();
                continue;
            }
            failures = 0;
            unreadableInRow = 0;
            if (auto* e = core::member(*reply, "error"); e && e->is_object()) {
                auto error = wire::toError(*e);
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
            auto* events = core::member(*reply, "events");
            if (!events || !events->is_array())
                continue;
            for (const auto& e : *events) {
                since = std::max(since, core::intAt(e, "seq"));
                std::string type = core::textAt(e, "type");
                if (type == "message") {
                    Message m = wire::toMessage(e.value("message", core::Value()));
                    toClient([m](TransportListener& c) { c.receive(m); });
                } else if (type == "ack") {
                    ReadAck a = wire::toAck(e.value("ack", core::Value()));
                    toClient([a](TransportListener& c) { c.receiveReadAck(a); });
                } else if (type == "buddy") {
                    BuddyEvent b = wire::toBuddyEvent(e.value("event", core::Value()));
                    toClient([b](TransportListener& c) { c.receiveBuddyEvent(b.kind, b.from, b.message); });
                } else if (type == "leftGroup") {
                    std::string id = core::textAt(e, "groupId"), reason = core::textAt(e, "reason");
                    toClient([id, reason](TransportListener& c) { c.leftGroup(id, reason); });
                } else if (type == "chatroom") {
                    int kind = static_cast<int>(core::intAt(e, "kind"));
                    Chatroom room = wire::toChatroom(e.value("room", core::Value()));
                    std::string who = core::textAt(e, "username");
                    toClient([kind, room, who](TransportListener& c) { c.chatroomEvent(kind, room, who); });
                } else if (type == "kicked") {
                    toClient([](TransportListener& c) { c.kickedByLoginElsewhere(); });
                    ended = true;
                    break;
                }
            }
        }
        core::log::debug(kTransportArea, "event poll ended");
    });
    std::lock_guard lock(m_mutex);
    m_poll = std::move(poll);
}

} // namespace im
