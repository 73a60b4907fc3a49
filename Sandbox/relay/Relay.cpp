/*
 * Puts the relay together: it starts and stops Relay::Impl, routes HTTP calls to its operations
 * and gives the rest of the sandbox its direct entry points. A POST goes from the route to
 * handle(), which picks the operation by name and turns exceptions into error replies. Shared
 * state sits in Impl under one lock that is not recursive, so no method here may call another
 * public one while holding it; the send queue has its own mutex. Work that adds events is staged
 * first and then committed, and a failure must discard what was staged.
 */
#include "Sandbox/relay/Relay.h"

#include "Sandbox/relay/RelayImpl.h"

#include <httplib.h>

namespace sandbox {

Relay::Impl::Impl(Database& d, Service& s, SchoolClock& c, std::filesystem::path dir)
    : db(d)
    , service(s)
    , clock(c)
    , filesDir(std::move(dir))
{
    // The order matters: kSchema creates neither relay_waiting nor a sender column in relay_files,
    // and kIndexes names both, so the upgrade has to run between the two.
    db.exec(kSchema);
    upgradeLocked();
    db.exec(kIndexes);
    // Numbers up to the reservation may have been handed out (and their rows acknowledged since).
    auto reserved = db.queryOne("SELECT value FROM relay_meta WHERE name = 'reserved_seq'");
    reservedSeq = reserved ? core::intAt(*reserved, "value") : 0;
    auto used = db.queryOne("SELECT COALESCE(MAX(seq), 0) AS n FROM relay_waiting");
    // With 2000 reserved and 1200 the highest row, numbering goes on at 2000, leaving a gap rather
    // than using a number twice. An empty database gives max(0, 1, 1) = 1.
    nextSeq = std::max({ reservedSeq, core::intAt(used.value_or(core::Value()), "n") + 1, 1LL });
    // Started last: the numbering is set by now, and nothing after it can throw and leave a
    // running thread behind.
    writer = std::thread([this] { writeOnWhenCalled(); });
}

Relay::Impl::~Impl()
{
    {
        // Set under the mutex, so that the writer cannot check the flag, miss the call and then
        // sleep for good. The join comes before the members the thread uses are destroyed.
        std::lock_guard q(queueMutex);
        writerStops = true;
    }
    writerWanted.notify_all();
    writer.join();
}

Relay::Relay(Database& db, Service& service, SchoolClock& clock, std::filesystem::path filesDir)
    : m(std::make_unique<Impl>(db, service, clock, std::move(filesDir)))
{
    {
        // The block lets go of the lock before createChatroom, which takes it again and would
        // otherwise wait for itself.
        std::lock_guard lock(m->mutex);
        m->loadSessionsLocked();
        m->sweepFilesLocked(true);
    }
    // The customer-service desk's room that every login reply names.
    createChatroom("kefu_room_01", "客服");
}

Relay::~Relay()
{
    // The open sessions and what waits for them are in the database already: they outlive a restart.
    shutdown();
    // An exception leaving a destructor would end the process, so it is logged instead. Queued
    // sends are finished first; acknowledged rows go before the taken files, because a file stays
    // as long as a row names it.
    try {
        std::lock_guard lock(m->mutex);
        m->flushLocked();
        m->removeAcknowledgedLocked();
        m->dropTakenFilesLocked();
    } catch (const std::exception& e) {
        core::log::error("relay", std::string("what the clients acknowledged could not be removed: ") + e.what());
    }
}

void Relay::shutdown()
{
    std::lock_guard lock(m->mutex);
    m->stopping = true;
    m->changed.notify_all();
}

core::Value Relay::handle(const std::string& operation, const core::Value& body, const std::string& bearer,
    const std::string& pictureBase)
{
    try {
        // These two make a session, so they are handled before any bearer is checked.
        if (operation == "login" || operation == "resume")
            return m->open(body, operation == "resume");
        // The call refers to `body` without copying it, and its account stays empty until
        // authenticateLocked fills it in.
        Impl::Call call { body, core::sha256Hex(bearer), {}, pictureBase };
        auto op = Impl::operations().find(operation);
        // `send` and `events` take the lock, and check the session under it, themselves.
        if (op != Impl::operations().end() && !op->second.locked)
            return (m.get()->*op->second.run)(call);
        std::lock_guard lock(m->mutex);
        // Sends already answered are applied before the session is looked at, so a client sees the
        // effect of its own earlier send.
        m->flushLocked();
        if (auto refused = m->authenticateLocked(call))
            return *refused;
        // Asked only after authentication: a caller without a session is told about the session,
        // not whether the operation exists.
        if (op == Impl::operations().end())
            return fail(im::kErrorGeneral, "unknown operation");
        return (m.get()->*op->second.run)(call);
    } catch (const std::exception& e) {
        core::log::error("relay", std::string("request failed: ") + e.what());
        // Nothing the failed operation meant to keep is written later with another's.
        std::lock_guard lock(m->mutex);
        m->discardLocked();
        return fail(im::kErrorGeneral, "the relay could not handle the request");
    }
}

void Relay::install(httplib::Server& server, const std::string& prefix)
{
    // Takes one or two words of letters: "/im/login" gives "login" and "/im/a/b" gives "a/b". The
    // prefix becomes part of the regular expression, so special characters in it act as such.
    server.Post(prefix + R"(/im/([A-Za-z]+(?:/[A-Za-z]+)?))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string op = req.matches[1].str();
        std::string bearer;
        auto auth = req.get_header_value("Authorization");
        if (auth.rfind("Bearer ", 0) == 0)
            bearer = auth.substr(7);
        auto body = core::parseJson(req.body);
        core::Value reply = body && body->is_object() ? handle(op, *body, bearer, pictureBaseForHost(req.get_header_value("Host")))
                                                               : fail(im::kErrorGeneral, "the body must be a JSON object");
        // Refusals travel as 200 too; a client tells them by the "error" member of the reply.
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
    // Creates the room, or renames one that exists and leaves its occupants in place.
    m->rooms[id].subject = subject;
}

void Relay::setForbiddenWords(std::vector<std::string> words)
{
    std::lock_guard lock(m->mutex);
    m->forbidden = std::move(words);
}

bool Relay::sendSystemMessage(const std::string& sender, const std::string& to, const std::string& text, long long timestampMs,
    const std::function<void()>& inSameTransaction)
{
    // The wrapping function is never empty, so the caller's own, which may be, is tested inside
    // it. One message in gives one result out, so front() exists.
    return sendSystemMessages({ { sender, to, text, timestampMs } }, [&](size_t) {
        if (inSameTransaction)
            inSameTransaction();
    }).front();
}

// If the second of three messages cannot be written, the joint transaction fails, each is tried
// alone, and the result is true, false, true. `inSameTransaction` can therefore run twice for one
// index, the first time in a transaction that was rolled back: it should do nothing but database
// work. It runs under the relay's lock and must not call the relay.
std::vector<bool> Relay::sendSystemMessages(const std::vector<PlatformMessage>& messages, const std::function<void(size_t)>& inSameTransaction)
{
    std::lock_guard lock(m->mutex);
    // Stages the messages at `which` and writes them in one transaction; whether each is held.
    auto write = [&](const std::vector<size_t>& which) {
        std::vector<size_t> kept;
        try {
            for (size_t i : which) {
                const auto& p = messages[i];
                // Such a message is passed over without failing the others, and its result stays
                // false.
                if (!isSystemSender(p.sender) || !m->knownLocked(p.to))
                    continue;
                im::Message message;
                message.messageId = im::newMessageId();
                message.from = p.sender;
                message.to = p.to;
                message.conversationId = p.sender;
                message.timestamp = p.timestampMs;
                message.chatType = im::ChatType::Chat;
                message.bodies.push_back(im::MessageBody::makeText(p.text));
                // The messages tab names a system sender's conversation only from a message that
                // carries an ext.
                message.ext = core::Value { { "system", p.sender } };
                message.deliveryState = im::DeliveryState::Delivered;
                // Remembered like any accepted message, so the receiver's read receipt finds its
                // sender. Kept whatever waits for the receiver already: the platform's word is not
                // crowded out.
                m->stageAcceptedLocked(message, true);
                m->keepMessageLocked(p.to, message, Impl::Keep::Always);
                kept.push_back(i);
            }
            if (!kept.empty())
                m->commitLocked([&] {
                    if (inSameTransaction)
                        for (size_t i : kept)
                            inSameTransaction(i);
                });
            return std::make_pair(true, kept);
        } catch (const std::exception& e) {
            // Without this the failed batch's rows would still be staged when the messages are
            // tried one by one.
            m->discardLocked();
            core::log::error("relay", std::string("a system message could not be kept: ") + e.what());
            return std::make_pair(false, std::vector<size_t>());
        }
    };
    std::vector<bool> held(messages.size(), false);
    std::vector<size_t> all(messages.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    auto [written, kept] = write(all);
    // A single message is not tried again, since that would repeat the same write.
    if (!written && messages.size() > 1)
        for (size_t i : all)
            if (auto [one, keptOne] = write({ i }); one && !keptOne.empty())
                held[i] = true;
    for (size_t i : kept)
        held[i] = true;
    return held;
}

void Relay::setStoredFileLimits(long long bytesPerSender, long long bytes)
{
    std::lock_guard lock(m->mutex);
    m->maxStoredBytesPerSender = bytesPerSender;
    m->maxStoredBytes = bytes;
}

std::vector<im::Message> Relay::acceptedMessages() const
{
    std::lock_guard lock(m->mutex);
    std::vector<im::Message> out;
    // Rows past their lifetime may still be in the tables, so the query leaves them out by time
    // itself.
    double since = m->clockNow() - kAcceptedLifetime;
    for (const auto& row : m->db.query("SELECT message, accepted FROM relay_accepted WHERE accepted >= ? UNION ALL "
                                       "SELECT message, accepted FROM relay_platform_accepted WHERE accepted >= ? ORDER BY accepted",
             { since, since }))
        if (auto message = core::parseJson(core::textAt(row, "message")); message && message->is_object())
            out.push_back(im::wire::toMessage(*message));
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

void Relay::holdWrites(bool held)
{
    {
        // Waiting writers are woken on either change and have to look at the flag again.
        std::lock_guard q(m->queueMutex);
        m->writesHeld = held;
    }
    m->writesReleased.notify_all();
}

size_t Relay::queuedSends() const
{
    std::lock_guard q(m->queueMutex);
    return m->queue.size();
}

std::vector<std::string> Relay::buddiesOf(const std::string& username)
{
    std::lock_guard lock(m->mutex);
    return m->buddiesLocked(username);
}

bool Relay::takeConsentToFriendship(const std::string& account, const std::string& requester)
{
    std::lock_guard lock(m->mutex);
    try {
        m->flushLocked();
        // This asks whether the requester blocks the account, not the other way round.
        if (m->blocksLocked(requester, account))
            return false;
        // Buddies both ways need no write. If only one direction is there, a waiting request is
        // still required.
        if (m->isBuddyLocked(account, requester) && m->isBuddyLocked(requester, account))
            return true;
        if (!m->db.queryOne("SELECT 1 AS x FROM relay_requests WHERE sender = ? AND receiver = ?", { requester, account }))
            return false;
        m->ensureAccountLocked(account);
        m->ensureAccountLocked(requester);
        m->keepEventLocked(requester, core::Value { { "type", "buddy" }, { "event", im::wire::fromBuddyEvent(im::BuddyEvent { 1, account, std::nullopt }) } },
            account, Impl::Keep::WithinShare);
        // The request goes, and the buddyship comes, in the transaction that tells the requester.
        m->commitLocked([&] {
            m->db.run("DELETE FROM relay_requests WHERE sender = ? AND receiver = ?", { requester, account });
            // A buddyship is two rows, one for each direction; one may exist already, hence OR
            // IGNORE.
            m->db.run("INSERT OR IGNORE INTO relay_buddies (account, buddy) VALUES (?, ?), (?, ?)", { account, requester, requester, account });
        });
        return true;
    } catch (const std::exception& e) {
        m->discardLocked();
        core::log::error("relay", std::string("a friend request could not be taken up: ") + e.what());
        return false;
    }
}

void Relay::endBuddies(const std::string& a, const std::string& b)
{
    std::lock_guard lock(m->mutex);
    m->flushLocked();
    // Both deletions hold or neither does. A failure goes on to the caller, and repeating the call
    // for a pair already parted changes nothing.
    m->db.transaction([&] {
        m->db.run("DELETE FROM relay_buddies WHERE (account = ? AND buddy = ?) OR (account = ? AND buddy = ?)", { a, b, b, a });
        m->db.run("DELETE FROM relay_requests WHERE (sender = ? AND receiver = ?) OR (sender = ? AND receiver = ?)", { a, b, b, a });
    });
}

} // namespace sandbox
