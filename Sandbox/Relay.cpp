#include "Sandbox/Relay.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Services/IM/Wire.h"
#include "Sandbox/Database.h"
#include "Sandbox/Service.h"
#include "Sandbox/ServiceMessage.h"
#include "Platform/Core/Clock.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace sandbox {

namespace {

constexpr size_t kMaxFile = 10 * 1024 * 1024;
constexpr int kMaxWait = 25;
// Senders whose names the app fixes itself; no message may name them otherwise.
const char* const kSystemSenders[] = { "02004", "03004" };

core::Value fail(int code, const std::string& info)
{
    return core::Value { { "error", { { "code", code }, { "info", info } } } };
}

core::Value ok(core::Value v = core::Value::object())
{
    return v;
}

bool isFileName(const std::string& s)
{
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

struct Relay::Impl {
    Database& db;
    Service& service;
    std::filesystem::path filesDir;

    struct Event {
        long long seq;
        core::Value value;
    };
    struct Session {
        std::string username;
        std::string platformToken;
        std::string device;
        std::deque<Event> events;
        long long nextSeq = 1;
    };
    struct Account {
        std::vector<im::Message> waiting;
        std::vector<im::ReadAck> waitingAcks;
        std::vector<im::BuddyEvent> waitingBuddy;
        bool buddiesLoaded = false;
        std::set<std::string> buddies;
        std::set<std::string> blocked;
        std::string deviceToken;
    };
    struct Room {
        std::string subject;
        std::set<std::string> occupants;
    };

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, Session> sessions;          // by session token
    std::map<std::string, std::string> current;       // account -> its session token
    std::set<std::string> replaced;                   // tokens ended by a login on another device
    std::map<std::string, Account> accounts;
    std::set<std::string> serviceAccounts;
    std::set<std::pair<std::string, std::string>> requests; // (from, to)
    std::map<std::string, Room> rooms;
    std::map<std::string, std::set<std::string>> bans;
    std::map<std::string, std::set<std::string>> fileReaders;
    std::map<std::string, im::Message> acceptedById;
    std::vector<std::string> acceptedOrder;
    std::vector<std::string> forbidden;

    Impl(Database& d, Service& s, std::filesystem::path dir)
        : db(d)
        , service(s)
        , filesDir(std::move(dir))
    {
    }

    // --- what the platform knows ---
    std::optional<core::Value> platformUser(const std::string& account)
    {
        return db.queryOne("SELECT id, user_name, user_pic, sex, class_id FROM users WHERE singlekey = ?", { account });
    }
    bool knownLocked(const std::string& account)
    {
        return serviceAccounts.contains(account) || platformUser(account).has_value();
    }
    Account& accountLocked(const std::string& name)
    {
        auto& a = accounts[name];
        if (!a.buddiesLoaded) {
            a.buddiesLoaded = true;
            for (const auto& row : db.query("SELECT b.singlekey AS name FROM friends f JOIN users a ON a.id = f.user_id "
                                            "JOIN users b ON b.id = f.friend_id WHERE a.singlekey = ?",
                     { name }))
                a.buddies.insert(core::textAt(row, "name"));
        }
        return a;
    }
    std::vector<im::Group> groupsOfLocked(const std::string& account)
    {
        std::vector<im::Group> out;
        auto rows = db.query("SELECT c.id AS id, c.eas_id AS eas_id, c.class_name AS name FROM classes c "
                             "JOIN users u ON u.class_id = c.id WHERE u.singlekey = ?",
            { account });
        for (const auto& row : rows) {
            im::Group g;
            g.groupId = core::textAt(row, "eas_id");
            g.subject = core::textAt(row, "name");
            for (const auto& m : db.query("SELECT singlekey FROM users WHERE class_id = ? AND user_role = 2 ORDER BY id",
                     { core::intAt(row, "id") }))
                g.members.push_back(core::textAt(m, "singlekey"));
            out.push_back(std::move(g));
        }
        return out;
    }
    std::optional<im::Group> groupLocked(const std::string& groupId)
    {
        auto row = db.queryOne("SELECT id, eas_id, class_name FROM classes WHERE eas_id = ?", { groupId });
        if (!row)
            return std::nullopt;
        im::Group g;
        g.groupId = groupId;
        g.subject = core::textAt(*row, "class_name");
        for (const auto& m : db.query("SELECT singlekey FROM users WHERE class_id = ? AND user_role = 2 ORDER BY id",
                 { core::intAt(*row, "id") }))
            g.members.push_back(core::textAt(m, "singlekey"));
        return g;
    }

    // --- delivery ---
    Session* sessionOfLocked(const std::string& account)
    {
        auto it = current.find(account);
        if (it == current.end())
            return nullptr;
        auto s = sessions.find(it->second);
        return s == sessions.end() ? nullptr : &s->second;
    }
    void pushLocked(Session& s, core::Value event)
    {
        event["seq"] = s.nextSeq;
        s.events.push_back({ s.nextSeq++, std::move(event) });
        changed.notify_all();
    }
    void deliverMessageLocked(const std::string& target, const im::Message& m, bool keepForLater)
    {
        if (auto* s = sessionOfLocked(target))
            return pushLocked(*s, core::Value { { "type", "message" }, { "message", im::wire::fromMessage(m) } });
        if (keepForLater)
            accountLocked(target).waiting.push_back(m);
    }
    void deliverAckLocked(const std::string& target, const im::ReadAck& ack)
    {
        if (auto* s = sessionOfLocked(target))
            return pushLocked(*s, core::Value { { "type", "ack" }, { "ack", im::wire::fromAck(ack) } });
        accountLocked(target).waitingAcks.push_back(ack);
    }
    void deliverBuddyLocked(const std::string& target, const im::BuddyEvent& e)
    {
        if (auto* s = sessionOfLocked(target))
            return pushLocked(*s, core::Value { { "type", "buddy" }, { "event", im::wire::fromBuddyEvent(e) } });
        accountLocked(target).waitingBuddy.push_back(e);
    }
    // A session that ends keeps nothing undelivered: its messages wait for the account's next login.
    void endSessionLocked(const std::string& token)
    {
        auto it = sessions.find(token);
        if (it == sessions.end())
            return;
        auto& account = accountLocked(it->second.username);
        for (const auto& e : it->second.events) {
            std::string type = core::textAt(e.value, "type");
            if (type == "message")
                account.waiting.push_back(im::wire::toMessage(e.value["message"]));
            else if (type == "ack")
                account.waitingAcks.push_back(im::wire::toAck(e.value["ack"]));
            else if (type == "buddy")
                account.waitingBuddy.push_back(im::wire::toBuddyEvent(e.value["event"]));
        }
        for (auto& [id, room] : rooms)
            room.occupants.erase(it->second.username);
        if (current.contains(it->second.username) && current[it->second.username] == token)
            current.erase(it->second.username);
        sessions.erase(it);
        changed.notify_all();
    }

    // --- operations ---
    core::Value open(const core::Value& body, bool resume);
    core::Value send(const std::string& sender, const core::Value& body);
    core::Value events(const std::string& token, const core::Value& body);
    core::Value call(const std::string& op, const core::Value& body, const std::string& token, const std::string& me);
};

core::Value Relay::Impl::open(const core::Value& body, bool resume)
{
    std::string username = core::textAt(body, "username");
    std::string device = core::textAt(body, "device");
    std::string platformToken;
    if (resume) {
        std::string token = core::textAt(body, "session");
        std::lock_guard lock(mutex);
        auto it = sessions.find(token);
        if (it == sessions.end() || it->second.username != username)
            return fail(im::kErrorSessionExpired, "the saved session is no longer valid");
        platformToken = it->second.platformToken;
    } else {
        platformToken = core::textAt(body, "platformToken");
    }
    // The platform decides who this is; the account must be that user's own.
    auto session = service.session(platformToken);
    if (!session)
        return fail(im::kErrorSessionExpired, "the platform session is not valid");
    auto owner = db.queryOne("SELECT singlekey FROM users WHERE id = ?", { session->userId });
    if (!owner || core::textAt(*owner, "singlekey") != username)
        return fail(im::kErrorInvalidPassword, "this messaging account belongs to another user");

    std::lock_guard lock(mutex);
    if (resume) {
        std::string token = core::textAt(body, "session");
        auto it = sessions.find(token);
        if (it == sessions.end())
            return fail(im::kErrorSessionExpired, "the saved session is no longer valid");
        it->second.device = device;
        current[username] = token;
        return ok({ { "session", token } });
    }
    if (auto cur = current.find(username); cur != current.end()) {
        auto old = sessions.find(cur->second);
        bool otherDevice = old != sessions.end() && old->second.device != device;
        std::string oldToken = cur->second;
        endSessionLocked(oldToken);
        // The other device hears of it at its next request.
        if (otherDevice)
            replaced.insert(oldToken);
    }
    std::string token = core::hexEncode(core::randomBytes(24));
    Session s;
    s.username = username;
    s.platformToken = platformToken;
    s.device = device;
    sessions[token] = std::move(s);
    current[username] = token;
    accountLocked(username);
    return ok({ { "session", token } });
}

core::Value Relay::Impl::events(const std::string& token, const core::Value& body)
{
    long long since = core::intAt(body, "since");
    int wait = std::clamp(static_cast<int>(core::intAt(body, "wait", 0)), 0, kMaxWait);
    std::unique_lock lock(mutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
    while (true) {
        if (replaced.contains(token))
            return fail(im::kErrorSessionExpired, "the account logged in on another device");
        auto it = sessions.find(token);
        if (it == sessions.end())
            return fail(im::kErrorNotLoggedIn, "not logged in");
        auto& q = it->second.events;
        while (!q.empty() && q.front().seq <= since)
            q.pop_front();
        if (!q.empty() || stopping || std::chrono::steady_clock::now() >= deadline) {
            core::Value out = core::Value::array();
            for (const auto& e : q)
                out.push_back(e.value);
            return ok({ { "events", out } });
        }
        changed.wait_until(lock, deadline);
    }
}

core::Value Relay::Impl::send(const std::string& sender, const core::Value& body)
{
    auto* wireMessage = core::member(body, "message");
    if (!wireMessage || !wireMessage->is_object())
        return fail(im::kErrorInvalidMessage, "no message");
    im::Message m = im::wire::toMessage(*wireMessage);
    if (m.to.empty() || m.bodies.empty())
        return fail(im::kErrorInvalidMessage, "a message needs a receiver and a body");
    auto files = core::member(body, "files");
    auto thumbs = core::member(body, "thumbnails");
    auto senderUser = platformUser(sender);

    std::lock_guard lock(mutex);
    if (!m.messageId.empty()) {
        auto done = acceptedById.find(m.messageId);
        if (done != acceptedById.end()) {
            if (done->second.from == sender) // a resend of a message that already went through
                return ok({ { "message", im::wire::fromMessage(done->second) } });
            m.messageId.clear();
        }
    }
    if (m.messageId.empty() || !im::isValidId(m.messageId))
        m.messageId = core::hexEncode(core::randomBytes(12));
    // The sender is whoever holds this session.
    m.from = sender;
    m.groupSenderName = m.chatType == im::ChatType::Chat ? std::string() : sender;
    for (const auto& b : m.bodies)
        if (b.type == im::BodyType::Text)
            for (const auto& word : forbidden)
                if (!word.empty() && b.text.find(word) != std::string::npos)
                    return fail(im::kErrorMessageRejected, "the message holds forbidden words");

    std::vector<std::string> targets;
    switch (m.chatType) {
    case im::ChatType::Chat:
        if (!knownLocked(m.to) || m.to == sender)
            return fail(im::kErrorUserNotFound, "no such account");
        if (accountLocked(m.to).blocked.contains(sender))
            return fail(im::kErrorUserBlocked, "the receiver does not take messages from this account");
        targets.push_back(m.to);
        break;
    case im::ChatType::GroupChat: {
        auto g = groupLocked(m.to);
        if (!g)
            return fail(im::kErrorGroupNotFound, "no such group");
        if (std::find(g->members.begin(), g->members.end(), sender) == g->members.end())
            return fail(im::kErrorNotGroupMember, "not a member of the group");
        if (bans[m.to].contains(sender))
            return fail(im::kErrorBannedInGroup, "this member may not speak in the group");
        for (const auto& member : g->members)
            if (member != sender)
                targets.push_back(member);
        break;
    }
    case im::ChatType::ChatRoom: {
        auto it = rooms.find(m.to);
        if (it == rooms.end())
            return fail(im::kErrorChatroomNotFound, "no such chat room");
        if (!it->second.occupants.contains(sender))
            return fail(im::kErrorNotInChatroom, "not in the chat room");
        for (const auto& o : it->second.occupants)
            if (o != sender)
                targets.push_back(o);
        break;
    }
    }

    // Names and pictures in ext are hints: the platform's record of the sender wins.
    if (m.ext.is_object()) {
        if (senderUser) {
            if (m.ext.contains("user_name"))
                m.ext["user_name"] = core::textAt(*senderUser, "user_name");
            if (m.ext.contains("user_header"))
                m.ext["user_header"] = service.pictureAddresses(core::textAt(*senderUser, "user_pic"));
            if (m.ext.contains("user_sex"))
                m.ext["user_sex"] = core::textAt(*senderUser, "sex");
        } else if (std::find(std::begin(kSystemSenders), std::end(kSystemSenders), sender) == std::end(kSystemSenders)) {
            // nothing known of this sender: its hints stay
        } else {
            m.ext.erase("user_name");
            m.ext.erase("user_header");
        }
    }

    // Store the files; readers are the sender and the receivers.
    std::set<std::string> readers(targets.begin(), targets.end());
    readers.insert(sender);
    auto store = [&](const core::Value* list, size_t i, std::string* path, long long* length) -> bool {
        if (!list || !list->is_array() || i >= list->size() || !(*list)[i].is_string())
            return true;
        auto bytes = core::base64Decode((*list)[i].get<std::string>());
        if (!bytes)
            return false;
        if (bytes->empty())
            return true;
        if (bytes->size() > kMaxFile)
            return false;
        std::string name = core::hexEncode(core::randomBytes(16));
        core::files::ensureDirectory(filesDir);
        if (!core::files::writeAtomically(filesDir / name, *bytes))
            return false;
        fileReaders[name] = readers;
        *path = name;
        if (length)
            *length = static_cast<long long>(bytes->size());
        return true;
    };
    for (size_t i = 0; i < m.bodies.size(); ++i) {
        auto& b = m.bodies[i];
        if (!b.hasFile())
            continue;
        b.remotePath.clear();
        b.thumbnailRemotePath.clear();
        if (!store(files, i, &b.remotePath, &b.fileLength) || !store(thumbs, i, &b.thumbnailRemotePath, nullptr))
            return fail(im::kErrorAttachmentNotFound, "a file of the message could not be stored");
        if (b.type == im::BodyType::Image && b.thumbnailRemotePath.empty())
            b.thumbnailRemotePath = b.remotePath;
    }
    m.deliveryState = im::DeliveryState::Delivered;
    acceptedById[m.messageId] = m;
    acceptedOrder.push_back(m.messageId);

    bool keepForLater = m.chatType != im::ChatType::ChatRoom;
    for (const auto& target : targets) {
        im::Message copy = m;
        copy.conversationId = m.chatType == im::ChatType::Chat ? sender : m.to;
        deliverMessageLocked(target, copy, keepForLater);
    }
    // The customer-service desk answers at once.
    if (m.chatType == im::ChatType::Chat && serviceAccounts.contains(m.to)) {
        long long nowMs = static_cast<long long>(core::Clock::current().now().seconds * 1000);
        for (auto& answer : assistantReplies(m.to, m, std::max(nowMs, m.timestamp + 1))) {
            acceptedById[answer.messageId] = answer;
            acceptedOrder.push_back(answer.messageId);
            deliverMessageLocked(sender, answer, true);
        }
    }
    return ok({ { "message", im::wire::fromMessage(m) } });
}

core::Value Relay::Impl::call(const std::string& op, const core::Value& body, const std::string& token, const std::string& me)
{
    std::string who = core::textAt(body, "username");
    std::string id = core::textAt(body, "id");
    if (op == "send")
        return send(me, body);
    if (op == "events")
        return events(token, body);

    std::lock_guard lock(mutex);
    if (op == "logout") {
        if (core::boolAt(body, "unbindDevice"))
            accountLocked(me).deviceToken.clear();
        endSessionLocked(token);
        return ok();
    }
    if (op == "deviceToken") {
        accountLocked(me).deviceToken = core::textAt(body, "deviceToken");
        return ok();
    }
    if (op == "waiting") {
        auto& a = accountLocked(me);
        core::Value messages = core::Value::array(), acks = core::Value::array(), buddy = core::Value::array();
        for (const auto& m : a.waiting)
            messages.push_back(im::wire::fromMessage(m));
        for (const auto& x : a.waitingAcks)
            acks.push_back(im::wire::fromAck(x));
        for (const auto& e : a.waitingBuddy)
            buddy.push_back(im::wire::fromBuddyEvent(e));
        a.waiting.clear();
        a.waitingAcks.clear();
        a.waitingBuddy.clear();
        return ok({ { "messages", messages }, { "acks", acks }, { "buddyEvents", buddy } });
    }
    if (op == "ack") {
        auto it = acceptedById.find(id);
        // Only the receiver of a one-to-one message can say it was read.
        if (it == acceptedById.end() || it->second.chatType != im::ChatType::Chat || it->second.to != me)
            return fail(im::kErrorGeneral, "no such message for this account");
        deliverAckLocked(it->second.from, im::ReadAck { id, me, me });
        return ok();
    }
    if (op == "file") {
        std::string name = core::textAt(body, "path");
        auto readers = fileReaders.find(name);
        if (!isFileName(name) || readers == fileReaders.end() || !readers->second.contains(me))
            return fail(im::kErrorAttachmentNotFound, "the file is not at the service");
        auto bytes = core::files::read(filesDir / name);
        if (!bytes)
            return fail(im::kErrorAttachmentNotFound, "the file is not at the service");
        return ok({ { "data", core::base64Encode(*bytes) } });
    }
    if (op == "groups") {
        core::Value out = core::Value::array();
        for (const auto& g : groupsOfLocked(me))
            out.push_back(im::wire::fromGroup(g));
        return ok({ { "groups", out } });
    }
    if (op == "chatroom/join" || op == "chatroom/leave") {
        auto it = rooms.find(id);
        if (it == rooms.end())
            return fail(im::kErrorChatroomNotFound, "no such chat room");
        im::Chatroom room { id, it->second.subject };
        bool join = op == "chatroom/join";
        if (join && it->second.occupants.contains(me))
            return fail(im::kErrorChatroomAlreadyJoined, "already in the chat room");
        if (!join && !it->second.occupants.contains(me))
            return fail(im::kErrorNotInChatroom, "not in the chat room");
        for (const auto& other : it->second.occupants)
            if (other != me)
                if (auto* s = sessionOfLocked(other))
                    pushLocked(*s, core::Value { { "type", "chatroom" }, { "kind", join ? 0 : 1 }, { "room", im::wire::fromChatroom(room) },
                                       { "username", me } });
        if (join)
            it->second.occupants.insert(me);
        else
            it->second.occupants.erase(me);
        return ok({ { "room", im::wire::fromChatroom(room) } });
    }
    if (op == "buddy/add") {
        if (who == me || !knownLocked(who))
            return fail(im::kErrorUserNotFound, "no such account");
        if (accountLocked(me).buddies.contains(who))
            return fail(im::kErrorAlreadyBuddies, "already friends");
        requests.insert({ me, who });
        im::BuddyEvent e { 0, me, std::nullopt };
        if (auto* m = core::member(body, "message"); m && m->is_string())
            e.message = m->get<std::string>();
        deliverBuddyLocked(who, e);
        return ok();
    }
    if (op == "buddy/answer") {
        if (!requests.erase({ who, me }))
            return fail(im::kErrorBuddyRequestNotFound, "no request from this account");
        bool accept = core::boolAt(body, "accept");
        if (accept) {
            accountLocked(me).buddies.insert(who);
            accountLocked(who).buddies.insert(me);
        }
        deliverBuddyLocked(who, im::BuddyEvent { accept ? 1 : 2, me, std::nullopt });
        return ok();
    }
    if (op == "buddy/list") {
        const auto& b = accountLocked(me).buddies;
        return ok({ { "buddies", std::vector<std::string>(b.begin(), b.end()) } });
    }
    if (op == "buddy/remove") {
        if (!accountLocked(me).buddies.erase(who))
            return fail(im::kErrorUserNotFound, "not a friend");
        accountLocked(who).buddies.erase(me);
        return ok();
    }
    if (op == "block") {
        if (who == me || !knownLocked(who))
            return fail(im::kErrorUserNotFound, "no such account");
        if (core::boolAt(body, "blocked"))
            accountLocked(me).blocked.insert(who);
        else
            accountLocked(me).blocked.erase(who);
        return ok();
    }
    if (op == "block/list") {
        const auto& b = accountLocked(me).blocked;
        return ok({ { "blocked", std::vector<std::string>(b.begin(), b.end()) } });
    }
    if (op == "group/bans" || op == "group/ban") {
        auto g = groupLocked(id);
        if (!g)
            return fail(im::kErrorGroupNotFound, "no such group");
        if (op == "group/bans") {
            if (std::find(g->members.begin(), g->members.end(), me) == g->members.end())
                return fail(im::kErrorNotGroupMember, "not a member of the group");
            const auto& b = bans[id];
            return ok({ { "members", std::vector<std::string>(b.begin(), b.end()) } });
        }
        // Class groups belong to the school: no student owns one.
        if (g->owner.empty() || g->owner != me)
            return fail(im::kErrorNotGroupOwner, "only the group's owner may do this");
        if (core::boolAt(body, "banned"))
            bans[id].insert(core::textAt(body, "member"));
        else
            bans[id].erase(core::textAt(body, "member"));
        return ok();
    }
    return fail(im::kErrorGeneral, "unknown operation");
}

Relay::Relay(Database& db, Service& service, std::filesystem::path filesDir)
    : m(std::make_unique<Impl>(db, service, std::move(filesDir)))
{
    // The customer-service desk's room that every login reply names.
    createChatroom("kefu_room_01", "客服");
}

Relay::~Relay()
{
    shutdown();
}

void Relay::shutdown()
{
    std::lock_guard lock(m->mutex);
    m->stopping = true;
    m->changed.notify_all();
}

core::Value Relay::handle(const std::string& operation, const core::Value& body, const std::string& bearer)
{
    try {
        if (operation == "login" || operation == "resume")
            return m->open(body, operation == "resume");
        std::string me;
        {
            std::lock_guard lock(m->mutex);
            if (m->replaced.contains(bearer))
                return fail(im::kErrorSessionExpired, "the account logged in on another device");
            auto it = m->sessions.find(bearer);
            if (it == m->sessions.end())
                return fail(im::kErrorNotLoggedIn, "not logged in");
            me = it->second.username;
        }
        return m->call(operation, body, bearer, me);
    } catch (const std::exception& e) {
        core::log::error("relay", std::string("request failed: ") + e.what());
        return fail(im::kErrorGeneral, "the relay could not handle the request");
    }
}

void Relay::install(httplib::Server& server, const std::string& prefix)
{
    server.Post(prefix + R"(/im/([a-z]+(?:/[a-z]+)?))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string op = req.matches[1].str();
        std::string bearer;
        auto auth = req.get_header_value("Authorization");
        if (auth.rfind("Bearer ", 0) == 0)
            bearer = auth.substr(7);
        auto body = core::parseJson(req.body);
        core::Value reply = body && body->is_object() ? handle(op, *body, bearer) : fail(im::kErrorGeneral, "the body must be a JSON object");
        res.status = 200;
        res.set_content(reply.dump(), "application/json; charset=utf-8");
    });
}

void Relay::addServiceAccount(const std::string& username)
{
    std::lock_guard lock(m->mutex);
    m->serviceAccounts.insert(username);
}

void Relay::createChatroom(const std::string& id, const std::string& subject)
{
    std::lock_guard lock(m->mutex);
    m->rooms[id].subject = subject;
}

void Relay::setForbiddenWords(std::vector<std::string> words)
{
    std::lock_guard lock(m->mutex);
    m->forbidden = std::move(words);
}

bool Relay::sendSystemMessage(const std::string& sender, const std::string& to, const std::string& text, long long timestampMs)
{
    if (std::find(std::begin(kSystemSenders), std::end(kSystemSenders), sender) == std::end(kSystemSenders))
        return false;
    im::Message message;
    message.messageId = core::hexEncode(core::randomBytes(12));
    message.from = sender;
    message.to = to;
    message.conversationId = sender;
    message.timestamp = timestampMs;
    message.chatType = im::ChatType::Chat;
    message.bodies.push_back(im::MessageBody::makeText(text));
    // The messages tab names a system sender's conversation only from a message that carries an ext.
    message.ext = core::Value { { "system", sender } };
    message.deliveryState = im::DeliveryState::Delivered;
    std::lock_guard lock(m->mutex);
    if (!m->knownLocked(to))
        return false;
    // Kept by id (not among the accepted messages of the clients) so that the receiver can acknowledge it.
    m->acceptedById[message.messageId] = message;
    m->deliverMessageLocked(to, message, true);
    return true;
}

std::vector<im::Message> Relay::acceptedMessages() const
{
    std::lock_guard lock(m->mutex);
    std::vector<im::Message> out;
    for (const auto& id : m->acceptedOrder)
        out.push_back(m->acceptedById.at(id));
    return out;
}

bool Relay::isOnline(const std::string& username) const
{
    std::lock_guard lock(m->mutex);
    return m->current.contains(username);
}

std::vector<std::string> Relay::buddiesOf(const std::string& username)
{
    std::lock_guard lock(m->mutex);
    const auto& b = m->accountLocked(username).buddies;
    return { b.begin(), b.end() };
}

} // namespace sandbox
