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
// Long polls one session may hold open at once; a further one is answered at once. Every open poll
// holds a worker of the server, so one account must not take them all.
constexpr int kMaxPollsPerSession = 2;
// A message as it travels (texts, ext and the rest; files go separately) and how deep its ext may
// nest. Every reply that carries a message must stay readable by the client.
constexpr size_t kMaxMessageBytes = 256 * 1024;
constexpr int kMaxExtDepth = 16;
// What may wait in the database for one account; a one-to-one sender whose message does not fit is
// told so instead of the message being dropped later.
constexpr long long kMaxWaitingItems = 1000;
constexpr long long kMaxWaitingBytes = 16 * 1024 * 1024;
// What a session's live queue holds in memory; past it, events wait in the database for the next login.
constexpr size_t kMaxSessionEvents = 500;
constexpr size_t kMaxSessionBytes = 4 * 1024 * 1024;
// One reply carries at most this many items and, past its first item, this many bytes of them (the
// client refuses replies above 4 MB).
constexpr long long kMaxBatch = 200;
constexpr size_t kReplyBudget = 1024 * 1024;
// Accepted messages are remembered (without texts or ext) for resends and read receipts: this long
// and this many at most.
constexpr double kAcceptedLifetime = 7 * 24 * 3600;
constexpr size_t kMaxAccepted = 20000;
// Senders whose names the app fixes itself; no message may name them otherwise.
const char* const kSystemSenders[] = { "02004", "03004" };

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS relay_accounts (account TEXT PRIMARY KEY, device_token TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS relay_waiting (seq INTEGER PRIMARY KEY AUTOINCREMENT, account TEXT NOT NULL, event TEXT NOT NULL,
    bytes INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS relay_waiting_account ON relay_waiting (account, seq);
CREATE TABLE IF NOT EXISTS relay_buddies (account TEXT NOT NULL, buddy TEXT NOT NULL, PRIMARY KEY (account, buddy));
CREATE TABLE IF NOT EXISTS relay_blocked (account TEXT NOT NULL, other TEXT NOT NULL, PRIMARY KEY (account, other));
CREATE TABLE IF NOT EXISTS relay_requests (sender TEXT NOT NULL, receiver TEXT NOT NULL, PRIMARY KEY (sender, receiver));
CREATE TABLE IF NOT EXISTS relay_files (name TEXT PRIMARY KEY, readers TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS relay_sessions (digest TEXT PRIMARY KEY, account TEXT NOT NULL, platform TEXT NOT NULL,
    device TEXT NOT NULL, next_seq INTEGER NOT NULL, is_current INTEGER NOT NULL, events TEXT NOT NULL);
)";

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

// Whether no list or object in v opens more than `levels` levels.
bool nestingWithin(const core::Value& v, int levels)
{
    if (!v.is_structured())
        return true;
    if (levels <= 0)
        return false;
    return std::all_of(v.begin(), v.end(), [&](const core::Value& child) { return nestingWithin(child, levels - 1); });
}

std::vector<std::string> column(const std::vector<core::Value>& rows, const char* name)
{
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(core::textAt(row, name));
    return out;
}

} // namespace

struct Relay::Impl {
    Database& db;
    Service& service;
    std::filesystem::path filesDir;

    struct Event {
        long long seq;
        core::Value value;
        size_t bytes;
    };
    // Sessions are kept by the SHA-256 of their token; the platform session they were opened with
    // likewise.
    struct Session {
        std::string username;
        std::string platformDigest;
        std::string device;
        std::deque<Event> events;
        size_t bytes = 0;
        long long nextSeq = 1;
    };
    struct Room {
        std::string subject;
        std::set<std::string> occupants;
    };

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    // Long polls waiting, by session.
    std::map<std::string, int> polls;
    std::map<std::string, Session> sessions;          // by token digest
    std::map<std::string, std::string> current;       // account -> its session's digest
    std::set<std::string> replaced;                   // digests of sessions ended by a login on another device
    std::set<std::string> serviceAccounts;
    // Platform accounts seen to exist: the platform never removes or renames one, so a receiver is
    // looked up in the database once rather than with every message. Unknown names are not kept.
    std::set<std::string> knownAccounts;
    std::map<std::string, Room> rooms;
    std::map<std::string, std::set<std::string>> bans;
    std::map<std::string, im::Message> acceptedById;  // without texts or ext
    std::deque<std::pair<std::string, double>> acceptedOrder; // (id, when accepted)
    std::vector<std::string> forbidden;

    Impl(Database& d, Service& s, std::filesystem::path dir)
        : db(d)
        , service(s)
        , filesDir(std::move(dir))
    {
        db.exec(kSchema);
    }

    // --- what the platform knows ---
    std::optional<core::Value> platformUser(const std::string& account)
    {
        return db.queryOne("SELECT id, user_name, user_pic, sex, class_id FROM users WHERE singlekey = ?", { account });
    }
    bool knownLocked(const std::string& account)
    {
        if (serviceAccounts.contains(account) || knownAccounts.contains(account))
            return true;
        if (!platformUser(account))
            return false;
        knownAccounts.insert(account);
        return true;
    }
    // An account's relay record; its buddies start from the platform's friendships.
    void ensureAccountLocked(const std::string& name)
    {
        if (db.run("INSERT OR IGNORE INTO relay_accounts (account) VALUES (?)", { name }) == 1)
            db.run("INSERT OR IGNORE INTO relay_buddies (account, buddy) SELECT a.singlekey, b.singlekey FROM friends f "
                   "JOIN users a ON a.id = f.user_id JOIN users b ON b.id = f.friend_id WHERE a.singlekey = ?",
                { name });
    }
    std::vector<std::string> buddiesLocked(const std::string& name)
    {
        ensureAccountLocked(name);
        return column(db.query("SELECT buddy FROM relay_buddies WHERE account = ? ORDER BY buddy", { name }), "buddy");
    }
    bool isBuddyLocked(const std::string& name, const std::string& other)
    {
        ensureAccountLocked(name);
        return db.queryOne("SELECT 1 AS x FROM relay_buddies WHERE account = ? AND buddy = ?", { name, other }).has_value();
    }
    bool blocksLocked(const std::string& name, const std::string& other)
    {
        return db.queryOne("SELECT 1 AS x FROM relay_blocked WHERE account = ? AND other = ?", { name, other }).has_value();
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

    // --- sessions ---
    bool platformSessionLive(const Session& s)
    {
        return service.sessionByDigest(s.platformDigest).has_value();
    }
    // The account's session when it is open and its platform session has not ended (one that has is
    // ended here).
    Session* liveSessionLocked(const std::string& account)
    {
        auto it = current.find(account);
        if (it == current.end())
            return nullptr;
        auto s = sessions.find(it->second);
        if (s == sessions.end())
            return nullptr;
        if (!platformSessionLive(s->second)) {
            std::string digest = it->second;
            endSessionLocked(digest);
            return nullptr;
        }
        return &s->second;
    }
    // A session that ends keeps nothing undelivered: its events wait for the account's next login.
    void endSessionLocked(const std::string& digest)
    {
        auto it = sessions.find(digest);
        if (it == sessions.end())
            return;
        std::string account = it->second.username;
        for (auto& e : it->second.events) {
            std::string type = core::textAt(e.value, "type");
            if (type == "message" || type == "ack" || type == "buddy") {
                e.value.erase("seq");
                waitLocked(account, e.value, true);
            }
        }
        for (auto& [id, room] : rooms)
            room.occupants.erase(account);
        if (auto cur = current.find(account); cur != current.end() && cur->second == digest)
            current.erase(cur);
        sessions.erase(it);
        changed.notify_all();
    }

    // --- delivery ---
    // Keeps an event in the database until the account takes and acknowledges it. False when the
    // account's queue is full (unless `force`: what a session held when it ended is never dropped).
    bool waitLocked(const std::string& account, const core::Value& event, bool force = false)
    {
        std::string text = event.dump();
        if (!force && !roomToWaitLocked(account, text.size()))
            return false;
        ensureAccountLocked(account);
        db.run("INSERT INTO relay_waiting (account, event, bytes) VALUES (?, ?, ?)",
            { account, text, static_cast<long long>(text.size()) });
        return true;
    }
    bool roomToWaitLocked(const std::string& account, size_t bytes)
    {
        auto row = db.queryOne("SELECT COUNT(*) AS n, COALESCE(SUM(bytes), 0) AS b FROM relay_waiting WHERE account = ?", { account });
        return core::intAt(*row, "n") < kMaxWaitingItems && core::intAt(*row, "b") + static_cast<long long>(bytes) <= kMaxWaitingBytes;
    }
    static bool roomInSession(const Session& s, size_t bytes)
    {
        return s.events.size() < kMaxSessionEvents && s.bytes + bytes <= kMaxSessionBytes;
    }
    // Whether an event of this size for the account would be taken now.
    bool roomForLocked(const std::string& account, size_t bytes)
    {
        if (auto* s = liveSessionLocked(account); s && roomInSession(*s, bytes))
            return true;
        return roomToWaitLocked(account, bytes);
    }
    void pushLocked(Session& s, core::Value event)
    {
        event["seq"] = s.nextSeq;
        size_t bytes = event.dump().size();
        s.bytes += bytes;
        s.events.push_back({ s.nextSeq++, std::move(event), bytes });
        changed.notify_all();
    }
    // To the account's live session, else (kept) into its waiting queue. False when it was dropped.
    bool deliverLocked(const std::string& target, core::Value event, bool keepForLater = true)
    {
        if (auto* s = liveSessionLocked(target)) {
            if (roomInSession(*s, event.dump().size())) {
                pushLocked(*s, std::move(event));
                return true;
            }
        }
        if (!keepForLater)
            return false;
        if (!waitLocked(target, event)) {
            core::log::warning("relay", "the waiting queue of " + target + " is full; an event was refused");
            return false;
        }
        return true;
    }
    bool deliverMessageLocked(const std::string& target, const im::Message& m, bool keepForLater)
    {
        return deliverLocked(target, core::Value { { "type", "message" }, { "message", im::wire::fromMessage(m) } }, keepForLater);
    }
    void deliverAckLocked(const std::string& target, const im::ReadAck& ack)
    {
        deliverLocked(target, core::Value { { "type", "ack" }, { "ack", im::wire::fromAck(ack) } });
    }
    void deliverBuddyLocked(const std::string& target, const im::BuddyEvent& e)
    {
        deliverLocked(target, core::Value { { "type", "buddy" }, { "event", im::wire::fromBuddyEvent(e) } });
    }
    // Remembers who sent what to whom (for resends and read receipts), forgetting the oldest.
    void rememberAcceptedLocked(const im::Message& m)
    {
        im::Message kept = m;
        kept.ext = nullptr;
        for (auto& b : kept.bodies)
            b.text.clear();
        double now = core::Clock::current().now().seconds;
        acceptedById[m.messageId] = std::move(kept);
        acceptedOrder.emplace_back(m.messageId, now);
        while (!acceptedOrder.empty() && (acceptedOrder.size() > kMaxAccepted || acceptedOrder.front().second < now - kAcceptedLifetime)) {
            acceptedById.erase(acceptedOrder.front().first);
            acceptedOrder.pop_front();
        }
    }

    // --- sessions across a restart ---
    void saveSessionsLocked();
    void loadSessionsLocked();

    // --- operations ---
    core::Value open(const core::Value& body, bool resume);
    core::Value send(const std::string& sender, const core::Value& body);
    core::Value events(const std::string& digest, const core::Value& body);
    core::Value waitingLocked(const std::string& me, const core::Value& body);
    core::Value call(const std::string& op, const core::Value& body, const std::string& digest, const std::string& me);
};

void Relay::Impl::saveSessionsLocked()
{
    db.transaction([&] {
        db.run("DELETE FROM relay_sessions");
        for (const auto& [digest, s] : sessions) {
            core::Value events = core::Value::array();
            for (const auto& e : s.events)
                events.push_back(e.value);
            auto cur = current.find(s.username);
            db.run("INSERT INTO relay_sessions (digest, account, platform, device, next_seq, is_current, events) VALUES (?, ?, ?, ?, ?, ?, ?)",
                { digest, s.username, s.platformDigest, s.device, s.nextSeq, cur != current.end() && cur->second == digest ? 1 : 0,
                    events.dump() });
        }
    });
}

void Relay::Impl::loadSessionsLocked()
{
    db.transaction([&] {
        for (const auto& row : db.query("SELECT digest, account, platform, device, next_seq, is_current, events FROM relay_sessions")) {
            std::string digest = core::textAt(row, "digest");
            Session s;
            s.username = core::textAt(row, "account");
            s.platformDigest = core::textAt(row, "platform");
            s.device = core::textAt(row, "device");
            s.nextSeq = core::intAt(row, "next_seq", 1);
            if (auto events = core::parseJson(core::textAt(row, "events")); events && events->is_array())
                for (auto& e : *events) {
                    size_t bytes = e.dump().size();
                    s.bytes += bytes;
                    s.events.push_back({ core::intAt(e, "seq"), std::move(e), bytes });
                }
            if (core::intAt(row, "is_current"))
                current[s.username] = digest;
            sessions[digest] = std::move(s);
        }
        // A crash later must not bring back sessions that have ended since.
        db.run("DELETE FROM relay_sessions");
    });
}

core::Value Relay::Impl::open(const core::Value& body, bool resume)
{
    std::string username = core::textAt(body, "username");
    std::string device = core::textAt(body, "device");
    std::string platformDigest;
    std::string resumed = resume ? core::sha256Hex(core::textAt(body, "session")) : std::string();
    if (resume) {
        std::lock_guard lock(mutex);
        auto it = sessions.find(resumed);
        if (it == sessions.end() || it->second.username != username)
            return fail(im::kErrorSessionExpired, "the saved session is no longer valid");
        platformDigest = it->second.platformDigest;
    } else {
        platformDigest = core::sha256Hex(core::textAt(body, "platformToken"));
    }
    // The platform decides who this is; the account must be that user's own.
    auto session = service.sessionByDigest(platformDigest);
    if (!session) {
        if (resume) {
            std::lock_guard lock(mutex);
            endSessionLocked(resumed);
        }
        return fail(im::kErrorSessionExpired, "the platform session is not valid");
    }
    auto owner = db.queryOne("SELECT singlekey FROM users WHERE id = ?", { session->userId });
    if (!owner || core::textAt(*owner, "singlekey") != username)
        return fail(im::kErrorInvalidPassword, "this messaging account belongs to another user");

    std::lock_guard lock(mutex);
    if (resume) {
        auto it = sessions.find(resumed);
        if (it == sessions.end())
            return fail(im::kErrorSessionExpired, "the saved session is no longer valid");
        it->second.device = device;
        current[username] = resumed;
        return ok({ { "session", core::textAt(body, "session") } });
    }
    if (auto cur = current.find(username); cur != current.end()) {
        auto old = sessions.find(cur->second);
        bool otherDevice = old != sessions.end() && old->second.device != device;
        std::string oldDigest = cur->second;
        endSessionLocked(oldDigest);
        // The other device hears of it at its next request.
        if (otherDevice)
            replaced.insert(oldDigest);
    }
    std::string token = core::hexEncode(core::randomBytes(24));
    Session s;
    s.username = username;
    s.platformDigest = platformDigest;
    s.device = device;
    std::string digest = core::sha256Hex(token);
    sessions[digest] = std::move(s);
    current[username] = digest;
    ensureAccountLocked(username);
    return ok({ { "session", token } });
}

core::Value Relay::Impl::events(const std::string& digest, const core::Value& body)
{
    long long since = core::intAt(body, "since");
    int wait = std::clamp(static_cast<int>(core::intAt(body, "wait", 0)), 0, kMaxWait);
    long long limit = std::clamp(core::intAt(body, "limit", kMaxBatch), 1LL, kMaxBatch);
    bool skip = core::boolAt(body, "skip");
    std::unique_lock lock(mutex);
    if (wait > 0 && polls[digest] >= kMaxPollsPerSession)
        wait = 0;
    struct Poll {
        std::map<std::string, int>& polls;
        const std::string& digest;
        bool counted;
        ~Poll()
        {
            if (counted && --polls[digest] <= 0)
                polls.erase(digest);
        }
    } poll { polls, digest, wait > 0 };
    if (poll.counted)
        ++polls[digest];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
    while (true) {
        if (replaced.contains(digest))
            return fail(im::kErrorSessionExpired, "the account logged in on another device");
        auto it = sessions.find(digest);
        if (it == sessions.end())
            return fail(im::kErrorNotLoggedIn, "not logged in");
        auto& s = it->second;
        auto drop = [&] {
            s.bytes -= s.events.front().bytes;
            s.events.pop_front();
        };
        while (!s.events.empty() && s.events.front().seq <= since)
            drop();
        // The client could not read the first event after `since`: it goes, the rest follow.
        if (skip && !s.events.empty()) {
            core::log::warning("relay", "a client skipped an event it could not read");
            drop();
            skip = false;
        }
        if (!s.events.empty() || stopping || std::chrono::steady_clock::now() >= deadline) {
            core::Value out = core::Value::array();
            size_t used = 0;
            for (const auto& e : s.events) {
                if (static_cast<long long>(out.size()) == limit || (!out.empty() && used + e.bytes > kReplyBudget))
                    break;
                out.push_back(e.value);
                used += e.bytes;
            }
            return ok({ { "events", out } });
        }
        changed.wait_until(lock, deadline);
    }
}

// What waits for the account, oldest first, after `since`; everything up to `since` was stored by
// the client and goes. Nothing is dropped before the client says it has it.
core::Value Relay::Impl::waitingLocked(const std::string& me, const core::Value& body)
{
    long long since = core::intAt(body, "since");
    long long limit = std::clamp(core::intAt(body, "limit", kMaxBatch), 1LL, kMaxBatch);
    db.run("DELETE FROM relay_waiting WHERE account = ? AND seq <= ?", { me, since });
    if (core::boolAt(body, "skip")) {
        core::log::warning("relay", "a client skipped a waiting event it could not read");
        db.run("DELETE FROM relay_waiting WHERE seq = (SELECT MIN(seq) FROM relay_waiting WHERE account = ? AND seq > ?)", { me, since });
    }
    auto rows = db.query("SELECT seq, event, bytes FROM relay_waiting WHERE account = ? AND seq > ? ORDER BY seq LIMIT ?",
        { me, since, limit + 1 });
    core::Value out = core::Value::array();
    size_t used = 0;
    bool more = false;
    for (const auto& row : rows) {
        auto bytes = static_cast<size_t>(core::intAt(row, "bytes"));
        if (static_cast<long long>(out.size()) == limit || (!out.empty() && used + bytes > kReplyBudget)) {
            more = true;
            break;
        }
        auto event = core::parseJson(core::textAt(row, "event"));
        if (!event || !event->is_object())
            event = core::Value { { "type", "unreadable" } };
        (*event)["seq"] = core::intAt(row, "seq");
        out.push_back(std::move(*event));
        used += bytes;
    }
    return ok({ { "events", out }, { "more", more } });
}

core::Value Relay::Impl::send(const std::string& sender, const core::Value& body)
{
    auto* wireMessage = core::member(body, "message");
    if (!wireMessage || !wireMessage->is_object())
        return fail(im::kErrorInvalidMessage, "no message");
    im::Message m = im::wire::toMessage(*wireMessage);
    if (m.to.empty() || m.bodies.empty())
        return fail(im::kErrorInvalidMessage, "a message needs a receiver and a body");
    // Every reply that carries it must stay readable by the receiver.
    if (!nestingWithin(m.ext, kMaxExtDepth))
        return fail(im::kErrorInvalidMessage, "the message's ext nests too deep");
    if (im::wire::fromMessage(m).dump().size() > kMaxMessageBytes)
        return fail(im::kErrorInvalidMessage, "the message is too large");
    auto files = core::member(body, "files");
    auto thumbs = core::member(body, "thumbnails");
    // The platform's record of the sender, looked up only when the ext has hints for it to replace.
    bool hints = m.ext.is_object() && (m.ext.contains("user_name") || m.ext.contains("user_header") || m.ext.contains("user_sex"));
    auto senderUser = hints ? platformUser(sender) : std::nullopt;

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
        if (blocksLocked(m.to, sender))
            return fail(im::kErrorUserBlocked, "the receiver does not take messages from this account");
        // Refused now rather than dropped later: the sender can try again.
        if (!roomForLocked(m.to, im::wire::fromMessage(m).dump().size() + 64))
            return fail(im::kErrorReceiverQueueFull, "too much is waiting for the receiver");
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
        db.run("INSERT OR REPLACE INTO relay_files (name, readers) VALUES (?, ?)",
            { name, core::Value(std::vector<std::string>(readers.begin(), readers.end())).dump() });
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
    rememberAcceptedLocked(m);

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
            rememberAcceptedLocked(answer);
            deliverMessageLocked(sender, answer, true);
        }
    }
    return ok({ { "message", im::wire::fromMessage(m) } });
}

core::Value Relay::Impl::call(const std::string& op, const core::Value& body, const std::string& digest, const std::string& me)
{
    std::string who = core::textAt(body, "username");
    std::string id = core::textAt(body, "id");
    if (op == "send")
        return send(me, body);
    if (op == "events")
        return events(digest, body);

    std::lock_guard lock(mutex);
    if (op == "logout") {
        if (core::boolAt(body, "unbindDevice"))
            db.run("UPDATE relay_accounts SET device_token = '' WHERE account = ?", { me });
        endSessionLocked(digest);
        return ok();
    }
    if (op == "deviceToken") {
        ensureAccountLocked(me);
        db.run("UPDATE relay_accounts SET device_token = ? WHERE account = ?", { core::textAt(body, "deviceToken"), me });
        return ok();
    }
    if (op == "waiting")
        return waitingLocked(me, body);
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
        auto row = isFileName(name) ? db.queryOne("SELECT readers FROM relay_files WHERE name = ?", { name }) : std::nullopt;
        auto readers = row ? core::parseJson(core::textAt(*row, "readers")) : std::nullopt;
        if (!readers || !readers->is_array() || std::find(readers->begin(), readers->end(), core::Value(me)) == readers->end())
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
        auto others = it->second.occupants; // a session found ended leaves the room
        for (const auto& other : others)
            if (other != me)
                if (auto* s = liveSessionLocked(other))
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
        if (isBuddyLocked(me, who))
            return fail(im::kErrorAlreadyBuddies, "already friends");
        db.run("INSERT OR IGNORE INTO relay_requests (sender, receiver) VALUES (?, ?)", { me, who });
        im::BuddyEvent e { 0, me, std::nullopt };
        if (auto* m = core::member(body, "message"); m && m->is_string())
            e.message = m->get<std::string>();
        deliverBuddyLocked(who, e);
        return ok();
    }
    if (op == "buddy/answer") {
        if (db.run("DELETE FROM relay_requests WHERE sender = ? AND receiver = ?", { who, me }) == 0)
            return fail(im::kErrorBuddyRequestNotFound, "no request from this account");
        bool accept = core::boolAt(body, "accept");
        if (accept) {
            ensureAccountLocked(me);
            ensureAccountLocked(who);
            db.run("INSERT OR IGNORE INTO relay_buddies (account, buddy) VALUES (?, ?), (?, ?)", { me, who, who, me });
        }
        deliverBuddyLocked(who, im::BuddyEvent { accept ? 1 : 2, me, std::nullopt });
        return ok();
    }
    if (op == "buddy/list")
        return ok({ { "buddies", buddiesLocked(me) } });
    if (op == "buddy/remove") {
        if (!isBuddyLocked(me, who))
            return fail(im::kErrorUserNotFound, "not a friend");
        ensureAccountLocked(who);
        db.run("DELETE FROM relay_buddies WHERE (account = ? AND buddy = ?) OR (account = ? AND buddy = ?)", { me, who, who, me });
        return ok();
    }
    if (op == "block") {
        if (who == me || !knownLocked(who))
            return fail(im::kErrorUserNotFound, "no such account");
        if (core::boolAt(body, "blocked"))
            db.run("INSERT OR IGNORE INTO relay_blocked (account, other) VALUES (?, ?)", { me, who });
        else
            db.run("DELETE FROM relay_blocked WHERE account = ? AND other = ?", { me, who });
        return ok();
    }
    if (op == "block/list")
        return ok({ { "blocked", column(db.query("SELECT other FROM relay_blocked WHERE account = ? ORDER BY other", { me }), "other") } });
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
    {
        std::lock_guard lock(m->mutex);
        m->loadSessionsLocked();
    }
    // The customer-service desk's room that every login reply names.
    createChatroom("kefu_room_01", "客服");
}

Relay::~Relay()
{
    shutdown();
    // The HTTP server has stopped: the open sessions and what they hold outlive the restart.
    try {
        std::lock_guard lock(m->mutex);
        m->saveSessionsLocked();
    } catch (const std::exception& e) {
        core::log::error("relay", std::string("the sessions could not be kept: ") + e.what());
    }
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
        std::string digest = core::sha256Hex(bearer);
        {
            std::lock_guard lock(m->mutex);
            if (m->replaced.contains(digest))
                return fail(im::kErrorSessionExpired, "the account logged in on another device");
            auto it = m->sessions.find(digest);
            if (it == m->sessions.end())
                return fail(im::kErrorNotLoggedIn, "not logged in");
            // A relay session lasts no longer than the platform session it was opened with.
            if (!m->platformSessionLive(it->second)) {
                m->endSessionLocked(digest);
                return fail(im::kErrorNotLoggedIn, "the platform session has ended");
            }
            me = it->second.username;
        }
        return m->call(operation, body, digest, me);
    } catch (const std::exception& e) {
        core::log::error("relay", std::string("request failed: ") + e.what());
        return fail(im::kErrorGeneral, "the relay could not handle the request");
    }
}

void Relay::install(httplib::Server& server, const std::string& prefix)
{
    server.Post(prefix + R"(/im/([A-Za-z]+(?:/[A-Za-z]+)?))", [this](const httplib::Request& req, httplib::Response& res) {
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
    // Remembered like any accepted message, so the receiver's read receipt finds its sender.
    m->rememberAcceptedLocked(message);
    m->deliverMessageLocked(to, message, true);
    return true;
}

std::vector<im::Message> Relay::acceptedMessages() const
{
    std::lock_guard lock(m->mutex);
    std::vector<im::Message> out;
    for (const auto& [id, when] : m->acceptedOrder)
        if (auto it = m->acceptedById.find(id); it != m->acceptedById.end())
            out.push_back(it->second);
    return out;
}

bool Relay::isOnline(const std::string& username) const
{
    std::lock_guard lock(m->mutex);
    return m->current.contains(username);
}

int Relay::openPolls() const
{
    std::lock_guard lock(m->mutex);
    int n = 0;
    for (const auto& [digest, count] : m->polls)
        n += count;
    return n;
}

std::vector<std::string> Relay::buddiesOf(const std::string& username)
{
    std::lock_guard lock(m->mutex);
    return m->buddiesLocked(username);
}

} // namespace sandbox
