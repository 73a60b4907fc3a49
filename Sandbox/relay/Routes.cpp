// The relay's operations: one handler for each, and the table that finds it by name.

#include "Sandbox/relay/RelayImpl.h"

namespace sandbox {

core::Value Relay::Impl::events(const Call& call)
{
    Call c = call;
    const auto& body = c.body;
    const auto& digest = c.digest;
    long long since = core::intAt(body, "since");
    int wait = std::clamp(static_cast<int>(core::intAt(body, "wait", 0)), 0, kMaxWait);
    long long limit = std::clamp(core::intAt(body, "limit", kMaxBatch), 1LL, kMaxBatch);
    bool skip = core::boolAt(body, "skip");
    std::unique_lock lock(mutex);
    if (auto refused = authenticateLocked(c))
        return *refused;
    if (wait > 0 && polls[digest] >= kMaxPollsPerSession)
        wait = 0;
    // What the answer carries, taken under the lock and written out without it.
    std::vector<Event> taken;
    {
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
            // Writes ended meanwhile are applied first (other polls are woken without the lock).
            if (Wakes wakes; applyWrittenLocked(wakes), wakes.polls) {
                lock.unlock();
                wakes.wake(*this);
                lock.lock();
            }
            if (replaced.contains(digest))
                return fail(im::kErrorSessionExpired, "the account logged in on another device");
            auto it = sessions.find(digest);
            if (it == sessions.end())
                return fail(im::kErrorNotLoggedIn, "not logged in");
            auto& s = it->second;
            acknowledgeLocked(s, since);
            refillLocked(s);
            // The client could not read the first event after `since`: it goes, the rest follow.
            if (skip && !s.events.empty()) {
                core::log::warning("relay", "a client skipped an event it could not read");
                acknowledgeLocked(s, s.events.front().seq);
                refillLocked(s);
                skip = false;
            }
            if (!s.events.empty() || stopping || std::chrono::steady_clock::now() >= deadline) {
                size_t used = 0;
                for (const auto& e : s.events) {
                    if (static_cast<long long>(taken.size()) == limit || (!taken.empty() && used + e.bytes > kReplyBudget))
                        break;
                    taken.push_back(e);
                    used += e.bytes;
                }
                break;
            }
            changed.wait_until(lock, deadline);
        }
    }
    lock.unlock();
    core::Value out = core::Value::array();
    for (auto& e : taken)
        out.push_back(eventValue(e));
    return ok({ { "events", std::move(out) } });
}

// What waited for the account before its session opened, oldest first, after `since`; everything up
// to `since` was stored by the client and goes. Nothing is dropped before the client says it has it.
core::Value Relay::Impl::waiting(const Call& c)
{
    const auto& body = c.body;
    const auto& me = c.me;
    long long startSeq = sessions.at(c.digest).startSeq;
    long long since = std::min(core::intAt(body, "since"), startSeq);
    long long limit = std::clamp(core::intAt(body, "limit", kMaxBatch), 1LL, kMaxBatch);
    if (since > 0) {
        dropRowsLocked(me, "seq <= ?", { since }, true);
        loads.erase(me);
    }
    if (core::boolAt(body, "skip")) {
        if (auto first = db.queryOne("SELECT MIN(seq) AS seq FROM relay_waiting WHERE account = ? AND seq > ? AND seq <= ?", { me, since, startSeq });
            first && core::intAt(*first, "seq") > 0) {
            core::log::warning("relay", "a client skipped a waiting event it could not read");
            dropRowsLocked(me, "seq = ?", { core::intAt(*first, "seq") }, true);
            loads.erase(me);
        }
    }
    // The batch is measured before its texts are read: a row may hold a quarter of a megabyte.
    auto sizes = db.query("SELECT seq, length(CAST(event AS BLOB)) AS size FROM relay_waiting WHERE account = ? AND seq > ? AND seq <= ? "
                          "AND transient = 0 ORDER BY seq LIMIT ?",
        { me, since, startSeq, limit + 1 });
    size_t used = 0, count = 0;
    for (const auto& row : sizes) {
        auto size = static_cast<size_t>(core::intAt(row, "size"));
        if (static_cast<long long>(count) == limit || (count > 0 && used + size > kReplyBudget))
            break;
        used += size;
        ++count;
    }
    dropTakenFilesLocked();
    bool more = count < sizes.size();
    core::Value out = core::Value::array();
    if (count > 0)
        for (const auto& row : db.query("SELECT seq, event FROM relay_waiting WHERE account = ? AND seq > ? AND seq <= ? AND transient = 0 "
                                        "ORDER BY seq",
                 { me, since, core::intAt(sizes[count - 1], "seq") })) {
            auto event = core::parseJson(core::textAt(row, "event"));
            if (!event || !event->is_object())
                event = core::Value { { "type", "unreadable" } };
            (*event)["seq"] = core::intAt(row, "seq");
            out.push_back(std::move(*event));
        }
    return ok({ { "events", out }, { "more", more } });
}

// The relay's side of the sending rules it shares with the in-process hub: what the platform's
// database and the relay's sessions know. Asked with the relay's lock held.
struct Relay::Impl::Sending : im::MessageService {
    Impl& relay;
    const std::string& sender;
    // The platform's record of the sender, looked up before the lock when the ext has hints for it.
    const std::optional<core::Value>& senderUser;
    const std::string& pictureBase;
    // Why a file of the message was not stored, when it would take more room than the relay gives.
    std::optional<core::Value> fileRefusal;
    Sending(Impl& r, const std::string& from, const std::optional<core::Value>& user, const std::string& base)
        : relay(r)
        , sender(from)
        , senderUser(user)
        , pictureBase(base)
    {
    }
    bool hasAccount(const std::string& account) override { return relay.knownLocked(account); }
    bool blocks(const std::string& receiver, const std::string& sender) override { return relay.blocksLocked(receiver, sender); }
    std::optional<im::Group> findGroup(const std::string& groupId) override { return relay.groupLocked(groupId); }
    bool isBannedInGroup(const std::string& groupId, const std::string& member) override
    {
        auto it = relay.bans.find(groupId);
        return it != relay.bans.end() && it->second.contains(member);
    }
    std::optional<std::vector<std::string>> roomOccupants(const std::string& roomId) override
    {
        auto it = relay.rooms.find(roomId);
        if (it == relay.rooms.end())
            return std::nullopt;
        return std::vector<std::string>(it->second.occupants.begin(), it->second.occupants.end());
    }
    const std::vector<std::string>& forbiddenWords() override { return relay.forbidden; }
    bool hasRoomFor(const std::string& receiver, const std::string& sender, size_t bytes) override
    {
        return relay.roomForLocked(receiver, sender, bytes);
    }
    // The send accepted earlier under the message's id whose write is not applied yet, when the
    // message is its sender's resend of it.
    std::shared_ptr<Pending> repeats;
    std::optional<im::Message> acceptedEarlier(const std::string& messageId) override
    {
        // A send still being written is not in the database yet.
        if (auto first = relay.inFlightLocked(messageId)) {
            if (first->message.from == sender)
                repeats = std::move(first->send);
            return std::move(first->message);
        }
        return relay.acceptedLocked(messageId);
    }
    // The file is on disk at once; the database learns of it with the message's rows.
    std::optional<std::string> storeFile(const std::string& bytes, const std::vector<std::string>& readers) override
    {
        relay.sweepFilesLocked();
        relay.dropTakenFilesLocked();
        auto size = static_cast<long long>(bytes.size());
        if ((fileRefusal = relay.storedFileRefusalLocked(sender, size)))
            return std::nullopt;
        std::string name = core::hexEncode(core::randomBytes(16));
        core::files::ensureDirectory(relay.filesDir);
        if (!core::files::writeAtomically(relay.filesDir / name, bytes))
            return std::nullopt;
        relay.staged.files.push_back({ name, core::Value(readers).dump(), size, sender, {} });
        return name;
    }
    // Names and pictures in ext are hints: the platform's record of the sender wins.
    void vouchForSender(im::Message& m) override
    {
        if (!m.ext.is_object())
            return;
        if (senderUser) {
            if (m.ext.contains("user_name"))
                m.ext["user_name"] = core::textAt(*senderUser, "user_name");
            if (m.ext.contains("user_header"))
                m.ext["user_header"] = relay.service.pictureAddresses(core::textAt(*senderUser, "user_pic"), pictureBase);
            if (m.ext.contains("user_sex"))
                m.ext["user_sex"] = core::textAt(*senderUser, "sex");
        } else if (isSystemSender(m.from)) {
            m.ext.erase("user_name");
            m.ext.erase("user_header");
        }
        // Nothing is known of any other sender: its hints stay.
    }
    void remember(const im::Message& m) override { relay.stageAcceptedLocked(m); }
    void deliver(const std::string& receiver, const im::Message& copy, bool keepForLater, size_t wireBytes) override
    {
        // A one-to-one message was let through only if it fits: it is kept whatever it measures now.
        Keep keep = !keepForLater ? Keep::Transient : copy.chatType == im::ChatType::Chat ? Keep::Always : Keep::WithinShare;
        relay.keepMessageLocked(receiver, copy, keep, wireBytes);
    }
    // The customer-service desk answers at once.
    void delivered(const im::Message& m) override
    {
        if (m.chatType != im::ChatType::Chat || !relay.serviceAccounts.contains(m.to))
            return;
        // Stamped by the sandbox's clock, whatever the phone's says; a question stamped at this very
        // moment is answered a millisecond after it, so that the answer sorts after the question.
        long long nowMs = static_cast<long long>(relay.clockNow() * 1000);
        if (nowMs == m.timestamp)
            ++nowMs;
        for (auto& answer : assistantReplies(m.to, m, nowMs)) {
            relay.stageAcceptedLocked(answer);
            relay.keepMessageLocked(m.from, answer, Keep::WithinShare);
        }
    }
};

core::Value Relay::Impl::send(const Call& c)
{
    auto* wireMessage = core::member(c.body, "message");
    if (!wireMessage || !wireMessage->is_object())
        return fail(im::kErrorInvalidMessage, "no message");
    im::Message m = im::wire::toMessage(*wireMessage);
    // The files come in base64, one per body; they are taken apart before the lock.
    std::vector<std::string> files, thumbnails;
    auto decode = [&](const char* key, std::vector<std::string>& out) {
        auto* list = core::member(c.body, key);
        if (!list || !list->is_array())
            return true;
        for (const auto& item : *list) {
            auto bytes = item.is_string() ? core::base64Decode(item.get<std::string>()) : std::optional<std::string>(std::string());
            if (!bytes)
                return false;
            out.push_back(std::move(*bytes));
        }
        return true;
    };
    if (!decode("files", files) || !decode("thumbnails", thumbnails))
        return fail(im::kErrorAttachmentNotFound, "a file of the message could not be stored");
    // The platform's record of the sender, looked up only when the ext has hints for it to replace.
    bool hints = m.ext.is_object() && (m.ext.contains("user_name") || m.ext.contains("user_header") || m.ext.contains("user_sex"));
    std::unique_lock lock(mutex);
    Call checked = c;
    if (auto refused = authenticateLocked(checked))
        return *refused;
    std::optional<core::Value> senderUser;
    if (hints) {
        // Read without the lock; the session is checked again after.
        lock.unlock();
        senderUser = platformUser(checked.me);
        lock.lock();
        if (auto refused = authenticateLocked(checked))
            return *refused;
    }
    std::optional<Sending> sending;
    // The message is in the database, for every receiver, before the sender hears that it went.
    im::OptionalError error;
    while (true) {
        sending.emplace(*this, checked.me, senderUser, checked.pictureBase);
        try {
            error = im::acceptMessage(*sending, checked.me, m, files, thumbnails);
            if (error) {
                discardLocked();
            } else {
                noteUntakenLocked(m, checked.me);
                // A resend of a send still being written is answered once that write is: it is
                // queued after it.
                commitQueuedLocked(lock);
            }
        } catch (...) {
            discardLocked();
            throw;
        }
        if (error || !sending->repeats)
            break;
        lock.lock();
        applyWrittenLocked();
        if (!sending->repeats->error)
            break;
        // The send it repeats was not written after all: the message is new to the relay, and is
        // accepted (or refused) as such.
        m = im::wire::toMessage(*wireMessage);
        if (auto refused = authenticateLocked(checked))
            return *refused;
    }
    // The answer is made without the lock: the receiver's poll may want it now.
    if (lock.owns_lock())
        lock.unlock();
    if (error && sending->fileRefusal)
        return *sending->fileRefusal;
    if (error)
        return core::Value { { "error", im::wire::fromError(error) } };
    return ok({ { "message", im::wire::fromMessage(m) } });
}

void Relay::Impl::noteUntakenLocked(const im::Message& m, const std::string& sender)
{
    for (auto& f : staged.files) {
        long long named = 0;
        for (const auto& b : m.bodies)
            named += (b.remotePath == f.name) + (b.thumbnailRemotePath == f.name);
        core::Value untaken = core::Value::array();
        if (auto readers = core::parseJson(f.readers); readers && readers->is_array())
            for (const auto& reader : *readers)
                if (reader.is_string() && reader.get<std::string>() != sender)
                    for (long long i = 0; i < named; ++i)
                        untaken.push_back(reader);
        f.untaken = untaken.dump();
    }
}

// --- the operations after a session is open, one handler each ---

core::Value Relay::Impl::logout(const Call& c)
{
    if (core::boolAt(c.body, "unbindDevice"))
        db.run("UPDATE relay_accounts SET device_token = '' WHERE account = ?", { c.me });
    endSessionLocked(c.digest);
    return ok();
}

core::Value Relay::Impl::deviceToken(const Call& c)
{
    ensureAccountLocked(c.me);
    db.run("UPDATE relay_accounts SET device_token = ? WHERE account = ?", { core::textAt(c.body, "deviceToken"), c.me });
    return ok();
}

core::Value Relay::Impl::readAck(const Call& c)
{
    std::string id = core::textAt(c.body, "id");
    auto message = acceptedLocked(id);
    // Only the receiver of a one-to-one message can say it was read.
    if (!message || message->chatType != im::ChatType::Chat || message->to != c.me)
        return fail(im::kErrorGeneral, "no such message for this account");
    deliverAckLocked(message->from, im::ReadAck { id, c.me, c.me });
    return ok();
}

core::Value Relay::Impl::file(const Call& c)
{
    std::string name = core::textAt(c.body, "path");
    auto row = isFileName(name) ? db.queryOne("SELECT readers, untaken FROM relay_files WHERE name = ?", { name }) : std::nullopt;
    auto readers = row ? core::parseJson(core::textAt(*row, "readers")) : std::nullopt;
    if (!readers || !readers->is_array() || std::find(readers->begin(), readers->end(), core::Value(c.me)) == readers->end())
        return fail(im::kErrorAttachmentNotFound, "the file is not at the service");
    auto bytes = core::files::read(filesDir / name);
    if (!bytes)
        return fail(im::kErrorAttachmentNotFound, "the file is not at the service");
    // A receiver's take; once every receiver has taken the file as often as its message names it, it
    // goes with the message.
    if (auto untaken = core::parseJson(core::textAt(*row, "untaken")); untaken && untaken->is_array()) {
        auto mine = std::find(untaken->begin(), untaken->end(), core::Value(c.me));
        if (mine != untaken->end()) {
            untaken->erase(mine);
            db.run("UPDATE relay_files SET untaken = ? WHERE name = ?", { untaken->dump(), name });
            if (untaken->empty()) {
                takenFiles.insert(name);
                dropTakenFilesLocked();
            }
        }
    }
    return ok({ { "data", core::base64Encode(*bytes) } });
}

core::Value Relay::Impl::groups(const Call& c)
{
    core::Value out = core::Value::array();
    for (const auto& g : groupsOfLocked(c.me))
        out.push_back(im::wire::fromGroup(g));
    return ok({ { "groups", out } });
}

core::Value Relay::Impl::joinOrLeaveRoom(const Call& c, bool join)
{
    std::string id = core::textAt(c.body, "id");
    auto it = rooms.find(id);
    if (it == rooms.end())
        return fail(im::kErrorChatroomNotFound, "no such chat room");
    im::Chatroom room { id, it->second.subject };
    if (join && it->second.occupants.contains(c.me))
        return fail(im::kErrorChatroomAlreadyJoined, "already in the chat room");
    if (!join && !it->second.occupants.contains(c.me))
        return fail(im::kErrorNotInChatroom, "not in the chat room");
    auto others = it->second.occupants; // a session found ended leaves the room
    for (const auto& other : others)
        if (other != c.me)
            keepEventLocked(other, core::Value { { "type", "chatroom" }, { "kind", join ? 0 : 1 }, { "room", im::wire::fromChatroom(room) },
                                       { "username", c.me } },
                c.me, Keep::Transient);
    commitLocked();
    if (join)
        it->second.occupants.insert(c.me);
    else
        it->second.occupants.erase(c.me);
    return ok({ { "room", im::wire::fromChatroom(room) } });
}

core::Value Relay::Impl::joinRoom(const Call& c)
{
    return joinOrLeaveRoom(c, true);
}

core::Value Relay::Impl::leaveRoom(const Call& c)
{
    return joinOrLeaveRoom(c, false);
}

core::Value Relay::Impl::addBuddy(const Call& c)
{
    std::string who = core::textAt(c.body, "username");
    if (who == c.me || !knownLocked(who))
        return fail(im::kErrorUserNotFound, "no such account");
    if (isBuddyLocked(c.me, who))
        return fail(im::kErrorAlreadyBuddies, "already friends");
    db.run("INSERT OR IGNORE INTO relay_requests (sender, receiver) VALUES (?, ?)", { c.me, who });
    im::BuddyEvent e { 0, c.me, std::nullopt };
    if (auto* m = core::member(c.body, "message"); m && m->is_string())
        e.message = m->get<std::string>();
    deliverBuddyLocked(who, e);
    return ok();
}

core::Value Relay::Impl::answerBuddy(const Call& c)
{
    std::string who = core::textAt(c.body, "username");
    if (db.run("DELETE FROM relay_requests WHERE sender = ? AND receiver = ?", { who, c.me }) == 0)
        return fail(im::kErrorBuddyRequestNotFound, "no request from this account");
    bool accept = core::boolAt(c.body, "accept");
    if (accept) {
        ensureAccountLocked(c.me);
        ensureAccountLocked(who);
        db.run("INSERT OR IGNORE INTO relay_buddies (account, buddy) VALUES (?, ?), (?, ?)", { c.me, who, who, c.me });
    }
    // A decline may say why; the requester is told it with the answer.
    std::optional<std::string> reason;
    if (auto* r = core::member(c.body, "reason"); !accept && r && r->is_string() && !r->get<std::string>().empty())
        reason = r->get<std::string>();
    deliverBuddyLocked(who, im::BuddyEvent { accept ? 1 : 2, c.me, reason });
    return ok();
}

core::Value Relay::Impl::listBuddies(const Call& c)
{
    return ok({ { "buddies", buddiesLocked(c.me) } });
}

// The friend requests this account sent that still wait for an answer, by receiver: a sender whose
// answer to "buddy/add" was lost finds out here whether the relay took it.
core::Value Relay::Impl::listSentRequests(const Call& c)
{
    std::vector<std::string> receivers;
    for (const auto& row : db.query("SELECT receiver FROM relay_requests WHERE sender = ? ORDER BY receiver", { c.me }))
        receivers.push_back(core::textAt(row, "receiver"));
    return ok({ { "requests", receivers } });
}

core::Value Relay::Impl::removeBuddy(const Call& c)
{
    std::string who = core::textAt(c.body, "username");
    if (!isBuddyLocked(c.me, who))
        return fail(im::kErrorUserNotFound, "not a friend");
    ensureAccountLocked(who);
    db.run("DELETE FROM relay_buddies WHERE (account = ? AND buddy = ?) OR (account = ? AND buddy = ?)", { c.me, who, who, c.me });
    return ok();
}

core::Value Relay::Impl::block(const Call& c)
{
    std::string who = core::textAt(c.body, "username");
    if (who == c.me || !knownLocked(who))
        return fail(im::kErrorUserNotFound, "no such account");
    bool blocked = core::boolAt(c.body, "blocked");
    setBlockedLocked(c.me, who, blocked);
    // Blocking someone takes back the friend request sent them: it counts as consent no more, and
    // stays withdrawn after an unblocking.
    if (blocked)
        db.run("DELETE FROM relay_requests WHERE sender = ? AND receiver = ?", { c.me, who });
    return ok();
}

core::Value Relay::Impl::listBlocked(const Call& c)
{
    const auto& blocked = blockedByLocked(c.me);
    return ok({ { "blocked", std::vector<std::string>(blocked.begin(), blocked.end()) } });
}

core::Value Relay::Impl::groupBans(const Call& c)
{
    std::string id = core::textAt(c.body, "id");
    auto g = groupLocked(id);
    if (!g)
        return fail(im::kErrorGroupNotFound, "no such group");
    if (std::find(g->members.begin(), g->members.end(), c.me) == g->members.end())
        return fail(im::kErrorNotGroupMember, "not a member of the group");
    const auto& b = bans[id];
    return ok({ { "members", std::vector<std::string>(b.begin(), b.end()) } });
}

core::Value Relay::Impl::banInGroup(const Call& c)
{
    std::string id = core::textAt(c.body, "id");
    auto g = groupLocked(id);
    if (!g)
        return fail(im::kErrorGroupNotFound, "no such group");
    // Class groups belong to the school: no student owns one.
    if (g->owner.empty() || g->owner != c.me)
        return fail(im::kErrorNotGroupOwner, "only the group's owner may do this");
    if (core::boolAt(c.body, "banned"))
        bans[id].insert(core::textAt(c.body, "member"));
    else
        bans[id].erase(core::textAt(c.body, "member"));
    return ok();
}

// Every operation of an open session. `send` and `events` take the lock themselves (the files of a
// message are decoded, and a poll waits, without it); the others run under it.
const std::map<std::string, Relay::Impl::Operation, std::less<>>& Relay::Impl::operations()
{
    static const std::map<std::string, Operation, std::less<>> table = {
        { "send", { &Impl::send, false } },
        { "events", { &Impl::events, false } },
        { "logout", { &Impl::logout, true } },
        { "deviceToken", { &Impl::deviceToken, true } },
        { "waiting", { &Impl::waiting, true } },
        { "ack", { &Impl::readAck, true } },
        { "file", { &Impl::file, true } },
        { "groups", { &Impl::groups, true } },
        { "chatroom/join", { &Impl::joinRoom, true } },
        { "chatroom/leave", { &Impl::leaveRoom, true } },
        { "buddy/add", { &Impl::addBuddy, true } },
        { "buddy/answer", { &Impl::answerBuddy, true } },
        { "buddy/list", { &Impl::listBuddies, true } },
        { "buddy/requests", { &Impl::listSentRequests, true } },
        { "buddy/remove", { &Impl::removeBuddy, true } },
        { "block", { &Impl::block, true } },
        { "block/list", { &Impl::listBlocked, true } },
        { "group/bans", { &Impl::groupBans, true } },
        { "group/ban", { &Impl::banInGroup, true } },
    };
    return table;
}

} // namespace sandbox
