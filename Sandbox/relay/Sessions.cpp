// The relay's sessions: opened with a platform session, kept across a restart, ended with it, and
// the events each holds until its client acknowledges them.

#include "Sandbox/relay/RelayImpl.h"

namespace sandbox {

bool Relay::Impl::platformSessionLive(Session& s)
{
    if (s.lease && service.holds(*s.lease))
        return true;
    s.lease = service.leaseByDigest(s.platformDigest);
    return s.lease.has_value();
}

Relay::Impl::Session* Relay::Impl::liveSessionLocked(const std::string& account)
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

void Relay::Impl::endSessionLocked(const std::string& digest)
{
    auto it = sessions.find(digest);
    if (it == sessions.end())
        return;
    std::string account = it->second.username;
    // Its transient rows go: those of sends queued or being written too.
    flushLocked();
    db.transaction([&] {
        removeAcknowledgedLocked();
        dropRowsLocked(account, "seq > ? AND transient = 1", { it->second.startSeq }, true);
        db.run("DELETE FROM relay_sessions WHERE digest = ?", { digest });
    });
    dropTakenFilesLocked();
    for (auto& [id, room] : rooms)
        room.occupants.erase(account);
    if (auto cur = current.find(account); cur != current.end() && cur->second == digest)
        current.erase(cur);
    sessions.erase(it);
    changed.notify_all();
}

void Relay::Impl::acknowledgeLocked(Session& s, long long since)
{
    if (since <= s.acked)
        return;
    // Unless memory held every event up to `since`, what the rows counted and named is not known here.
    bool known = !s.behind || (!s.events.empty() && s.events.back().seq >= since);
    bool files = !known;
    while (!s.events.empty() && s.events.front().seq <= since) {
        const auto& e = s.events.front();
        files = files || e.namesFiles;
        if (known && e.queued)
            countLocked(s.username, e.sender, e.queued, -1);
        s.bytes -= e.bytes;
        s.events.pop_front();
    }
    if (!known)
        loads.erase(s.username);
    long long from = std::max(s.acked, s.startSeq);
    s.acked = since;
    std::lock_guard q(queueMutex);
    // A poll after a poll extends the range the last one left.
    if (!acks.empty() && acks.back().account == s.username && acks.back().to == from) {
        acks.back().to = since;
        acks.back().namesFiles = acks.back().namesFiles || files;
    } else {
        acks.push_back({ s.username, from, since, files });
    }
}

void Relay::Impl::removeAcknowledgedLocked()
{
    std::vector<AckRemoval> removals;
    {
        std::lock_guard q(queueMutex);
        removals.swap(acks);
    }
    if (removals.empty())
        return;
    try {
        db.transaction([&] { dropAcknowledgedLocked(removals); });
    } catch (...) {
        requeueAcknowledged(removals);
        throw;
    }
}

void Relay::Impl::dropAcknowledgedLocked(const std::vector<AckRemoval>& removals)
{
    for (const auto& a : removals)
        dropRowsLocked(a.account, "seq > ? AND seq <= ?", { a.from, a.to }, a.namesFiles);
}

void Relay::Impl::requeueAcknowledged(const std::vector<AckRemoval>& removals)
{
    std::lock_guard q(queueMutex);
    acks.insert(acks.begin(), removals.begin(), removals.end());
}

void Relay::Impl::refillLocked(Session& s)
{
    if (!s.behind || !s.events.empty())
        return;
    auto rows = db.query("SELECT seq, event, bytes, sender, files, transient FROM relay_waiting WHERE account = ? AND seq > ? "
                         "ORDER BY seq LIMIT ?",
        { s.username, std::max(s.acked, s.startSeq), kRefillRows });
    size_t taken = 0;
    for (const auto& row : rows) {
        Event e;
        e.seq = core::intAt(row, "seq");
        auto value = core::parseJson(core::textAt(row, "event"));
        e.value = value && value->is_object() ? std::move(*value) : core::Value { { "type", "unreadable" } };
        e.bytes = core::textAt(row, "event").size() + kSeqBytes;
        e.sender = core::textAt(row, "sender");
        e.queued = core::intAt(row, "transient") ? 0 : core::intAt(row, "bytes");
        e.namesFiles = !core::textAt(row, "files").empty();
        if (!s.events.empty() && !roomInSession(s, e.bytes))
            break;
        s.bytes += e.bytes;
        s.events.push_back(std::move(e));
        ++taken;
    }
    s.behind = static_cast<long long>(taken) == kRefillRows || taken < rows.size();
}

// Open sessions are written as they open and read back at start, so that neither a stop nor a crash
// ends them; their events are rows already. A session an earlier version wrote when it stopped keeps
// its events in its own record: they become rows that wait for the account.
void Relay::Impl::loadSessionsLocked()
{
    for (const auto& row : db.query("SELECT digest, replaced FROM relay_replaced WHERE replaced >= ?", { clockNow() - kReplacedLifetime }))
        replaced[core::textAt(row, "digest")] = core::doubleAt(row, "replaced");
    db.transaction([&] {
        for (const auto& row : db.query("SELECT digest, account, platform, device, is_current, events, start_seq FROM relay_sessions")) {
            std::string digest = core::textAt(row, "digest");
            Session s;
            s.username = core::textAt(row, "account");
            s.platformDigest = core::textAt(row, "platform");
            s.device = core::textAt(row, "device");
            s.startSeq = core::intAt(row, "start_seq", -1);
            if (s.startSeq < 0) {
                if (auto events = core::parseJson(core::textAt(row, "events")); events && events->is_array())
                    for (auto& e : *events) {
                        std::string type = core::textAt(e, "type");
                        if (type == "message" || type == "ack" || type == "buddy") {
                            e.erase("seq");
                            std::string sender = senderOf(e);
                            keepEventLocked(s.username, std::move(e), sender, Keep::Always);
                        }
                    }
                commitLocked();
                s.startSeq = nextSeq - 1;
                db.run("UPDATE relay_sessions SET start_seq = ?, events = '[]' WHERE digest = ?", { s.startSeq, digest });
            }
            s.acked = s.startSeq;
            s.behind = true;
            if (core::intAt(row, "is_current"))
                current[s.username] = digest;
            sessions[digest] = std::move(s);
        }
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
    // What is queued or being written was staged before this session: it is written first.
    flushLocked();
    if (resume) {
        auto it = sessions.find(resumed);
        if (it == sessions.end())
            return fail(im::kErrorSessionExpired, "the saved session is no longer valid");
        db.run("UPDATE relay_sessions SET device = ?, is_current = 1 WHERE digest = ?", { device, resumed });
        it->second.device = device;
        current[username] = resumed;
        return ok({ { "session", core::textAt(body, "session") } });
    }
    if (auto cur = current.find(username); cur != current.end()) {
        auto old = sessions.find(cur->second);
        bool otherDevice = old != sessions.end() && old->second.device != device;
        std::string oldDigest = cur->second;
        // The other device hears of it at its next request, after a restart too.
        double now = clockNow();
        db.transaction([&] {
            if (otherDevice) {
                db.run("DELETE FROM relay_replaced WHERE replaced < ?", { now - kReplacedLifetime });
                db.run("INSERT OR REPLACE INTO relay_replaced (digest, replaced) VALUES (?, ?)", { oldDigest, now });
            }
            endSessionLocked(oldDigest);
        });
        if (otherDevice) {
            std::erase_if(replaced, [&](const auto& r) { return r.second < now - kReplacedLifetime; });
            replaced[oldDigest] = now;
        }
    }
    std::string token = core::hexEncode(core::randomBytes(24));
    Session s;
    s.username = username;
    s.platformDigest = platformDigest;
    s.device = device;
    // What waits for the account now is handed out by `waiting`; what comes later is the session's.
    s.startSeq = nextSeq - 1;
    s.acked = s.startSeq;
    std::string digest = core::sha256Hex(token);
    db.run("INSERT INTO relay_sessions (digest, account, platform, device, next_seq, is_current, events, start_seq) "
           "VALUES (?, ?, ?, ?, 0, 1, '[]', ?)",
        { digest, username, platformDigest, device, s.startSeq });
    sessions[digest] = std::move(s);
    current[username] = digest;
    ensureAccountLocked(username);
    return ok({ { "session", token } });
}

std::optional<core::Value> Relay::Impl::authenticateLocked(Call& c)
{
    if (replaced.contains(c.digest))
        return fail(im::kErrorSessionExpired, "the account logged in on another device");
    auto it = sessions.find(c.digest);
    if (it == sessions.end())
        return fail(im::kErrorNotLoggedIn, "not logged in");
    // A relay session lasts no longer than the platform session it was opened with.
    if (!platformSessionLive(it->second)) {
        endSessionLocked(c.digest);
        return fail(im::kErrorNotLoggedIn, "the platform session has ended");
    }
    c.me = it->second.username;
    return std::nullopt;
}

} // namespace sandbox
