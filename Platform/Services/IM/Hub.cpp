/*
 * An in-process messaging service that keeps its whole state in maps behind one mutex. Public
 * calls lock it and first run checkHomeLocked, which empties the state when the app home has
 * changed, and only then read or change anything. News for a client is posted to the main loop
 * through toClient, which looks the client up again when the task runs and otherwise runs a
 * fallback that can store the news on the account. Calls into a client are made with the mutex
 * released, because it is not recursive and a client may call back into the hub. Sent messages go
 * through accept, which hands the shared sending rules a Sending adapter over this state, and
 * takeWaiting later empties what was stored.
 */
#include "Platform/Services/IM/Hub.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Services/IM/Sending.h"

#include <algorithm>

namespace im {

namespace {

} // namespace

Hub& Hub::shared()
{
    // Built once, on first use, and never deleted, so its destructor does not run at process exit
    // and no client is called during static destruction. Only this instance follows the app home;
    // a hub constructed directly keeps its state whatever the home is.
    static Hub* hub = [] {
        auto* h = new Hub();
        h->m_followsHome = true;
        return h;
    }();
    return *hub;
}

// Const, with mutable fields behind it, because read-only queries reach it through
// checkHomeLocked. The caller must hold m_mutex. No client is told here; reset does that itself.
// m_nextFile is left alone, so a path handed out before the clearing is not given to another file
// afterwards.
void Hub::clearLocked() const
{
    m_online.clear();
    m_accounts.clear();
    m_groups.clear();
    m_rooms.clear();
    m_files.clear();
    m_forbidden.clear();
    m_accepted.clear();
    m_acceptedById.clear();
    m_buddyRequests.clear();
    m_groupBans.clear();
    // Posted tasks hold only a weak pointer to the old flag, so replacing it expires them all at
    // once, while tasks posted from now on see the new one.
    m_alive = std::make_shared<bool>(true);
}

// Must run under m_mutex and before the state is looked at, since iterators taken earlier would
// not survive the clearing. m_home starts at UINT64_MAX, so the first call normally just adopts
// the current home and clears empty maps.
void Hub::checkHomeLocked() const
{
    if (!m_followsHome)
        return;
    uint64_t home = core::AppHome::identity();
    if (m_home == home)
        return;
    // Another world: its clients are gone with it.
    m_home = home;
    clearLocked();
}

// The map is swapped out under the lock and walked without it, so a client that calls the hub from
// dropSession does not deadlock.
Hub::~Hub()
{
    std::map<std::string, TransportListener*> online;
    {
        std::lock_guard lock(m_mutex);
        online.swap(m_online);
    }
    for (auto& [name, client] : online)
        client->dropSession();
}

void Hub::reset()
{
    std::map<std::string, TransportListener*> online;
    {
        std::lock_guard lock(m_mutex);
        // If the home changed, this empties m_online first, so the swap below yields nothing and
        // clients of the former home are not called.
        checkHomeLocked();
        online.swap(m_online);
        clearLocked();
    }
    for (auto& [name, client] : online)
        client->dropSession();
}

// ---------------------------------------------------------------------------------------------------
// Accounts

bool Hub::registerAccount(const std::string& username, const std::string& password, Error* error)
{
    if (!isValidId(username)) {
        if (error)
            *error = makeError(kErrorInvalidUsername, "invalid account name \"" + username + "\"");
        return false;
    }
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    // An existing account keeps its tokens, friends and waiting messages; only the password
    // changes, so sessions already open stay valid.
    m_accounts[username].password = password;
    return true;
}

bool Hub::hasAccount(const std::string& username) const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_accounts.contains(username);
}

std::vector<std::string> Hub::accounts() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    std::vector<std::string> out;
    for (const auto& [name, account] : m_accounts)
        out.push_back(name);
    return out;
}

// Being listed in m_online is not enough: the client must also confirm that its session for this
// name is current. It is asked after onlineClient has released the mutex.
bool Hub::isOnline(const std::string& username) const
{
    TransportListener* client = onlineClient(username);
    return client && client->sessionIsCurrent(username);
}

std::string Hub::deviceTokenOf(const std::string& username) const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_accounts.find(username);
    return it == m_accounts.end() ? std::string() : it->second.deviceToken;
}

// Counts messages only; read acknowledgements and friendship events wait in lists of their own.
size_t Hub::waitingMessageCount(const std::string& username) const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_accounts.find(username);
    return it == m_accounts.end() ? 0 : it->second.waiting.size();
}

void Hub::simulateLoginElsewhere(const std::string& username)
{
    TransportListener* client = nullptr;
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        auto it = m_accounts.find(username);
        if (it == m_accounts.end())
            return;
        // The other device holds the only valid session now.
        it->second.tokens.clear();
        // The new token is handed to nobody, so a later resume with any earlier token fails with
        // kErrorSessionExpired.
        it->second.tokens.insert(core::hexEncode(core::randomBytes(16)));
        auto online = m_online.find(username);
        if (online != m_online.end()) {
            client = online->second;
            // Taken off the list before the client is told, so by the time it hears of the kick
            // the hub already treats the account as offline.
            m_online.erase(online);
        }
    }
    if (client)
        client->kickedByLoginElsewhere();
}

// Returns a plain pointer that the hub does not own, with the mutex already released. The caller
// must not hold m_mutex when calling this.
TransportListener* Hub::onlineClient(const std::string& username) const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_online.find(username);
    return it == m_online.end() ? nullptr : it->second;
}

// Checks the name, then the account, then the password, and changes nothing unless all three pass.
// A success adds a fresh random token and makes this client the account's only online one.
LoginResult Hub::login(TransportListener* client, const std::string& username, const std::string& password)
{
    TransportListener* previous = nullptr;
    std::string token;
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        if (!isValidId(username))
            return { {}, makeError(kErrorInvalidUsername, "invalid account name") };
        auto it = m_accounts.find(username);
        if (it == m_accounts.end())
            return { {}, makeError(kErrorUserNotFound, "no such account") };
        if (it->second.password != password)
            return { {}, makeError(kErrorInvalidPassword, "wrong password") };
        token = core::hexEncode(core::randomBytes(16));
        auto online = m_online.find(username);
        if (online != m_online.end() && online->second != client) {
            // A login on this device ends the session on the other one.
            previous = online->second;
            // Clearing comes before the new token is inserted, so only the new one survives. With
            // tokens {A, B} and another client online, the login leaves {C}; when the same client
            // logs in again, or nobody is online, it leaves {A, B, C}.
            it->second.tokens.clear();
        }
        it->second.tokens.insert(token);
        m_online[username] = client;
    }
    // The displaced client is told after the lock is released and m_online already points to the
    // new one, so a logout or detach it makes in response cannot remove the new entry.
    if (previous)
        previous->kickedByLoginElsewhere();
    return { token, std::nullopt };
}

// Restores a session without a password and returns the same token rather than a new one. An empty
// token is refused outright.
LoginResult Hub::resume(TransportListener* client, const std::string& username, const std::string& token)
{
    TransportListener* previous = nullptr;
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        auto it = m_accounts.find(username);
        if (it == m_accounts.end())
            return { {}, makeError(kErrorUserNotFound, "no such account") };
        if (token.empty() || !it->second.tokens.contains(token))
            return { {}, makeError(kErrorSessionExpired, "the saved session is no longer valid") };
        auto online = m_online.find(username);
        if (online != m_online.end() && online->second != client) {
            previous = online->second;
            // Taking over from another client leaves the presented token as the only valid one, so
            // the displaced client cannot resume with a different token.
            it->second.tokens.clear();
            it->second.tokens.insert(token);
        }
        m_online[username] = client;
    }
    if (previous)
        previous->kickedByLoginElsewhere();
    return { token, std::nullopt };
}

void Hub::logout(TransportListener* client, const std::string& username, const std::string& token, bool unbindDevice)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto online = m_online.find(username);
    // The entry goes only if it still belongs to this client; one displaced by a newer login must
    // not take the newer one offline.
    if (online != m_online.end() && online->second == client)
        m_online.erase(online);
    auto it = m_accounts.find(username);
    if (it == m_accounts.end())
        return;
    // Only this session's token is dropped; erasing one that is already gone does nothing.
    it->second.tokens.erase(token);
    if (unbindDevice)
        it->second.deviceToken.clear();
    for (auto& [id, room] : m_rooms)
        room.occupants.erase(username);
}

// Removes the client under every name it is listed for, without touching tokens, so the session
// can still be resumed later.
void Hub::detach(const TransportListener* client)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    for (auto it = m_online.begin(); it != m_online.end();) {
        if (it->second == client) {
            // Rooms are emptied before the online entry is erased, because the name used here is
            // that entry's key.
            for (auto& [id, room] : m_rooms)
                room.occupants.erase(it->first);
            it = m_online.erase(it);
        } else {
            ++it;
        }
    }
}

void Hub::bindDeviceToken(const std::string& username, const std::string& deviceToken)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_accounts.find(username);
    if (it != m_accounts.end())
        it->second.deviceToken = deviceToken;
}

// ---------------------------------------------------------------------------------------------------
// Groups, rooms, buddies

bool Hub::createGroup(const Group& group, Error* error)
{
    if (!isValidId(group.groupId)) {
        if (error)
            *error = makeError(kErrorInvalidUsername, "invalid group id \"" + group.groupId + "\"");
        return false;
    }
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    // Creating a group under an existing id replaces the owner, members and everything else in it,
    // but bans are kept apart in m_groupBans and stay.
    m_groups[group.groupId] = group;
    return true;
}

bool Hub::addGroupMember(const std::string& groupId, const std::string& username)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_groups.find(groupId);
    if (it == m_groups.end())
        return false;
    auto& members = it->second.members;
    // Adding someone who is already a member still succeeds and leaves a single entry. The name is
    // not checked against the accounts.
    if (std::find(members.begin(), members.end(), username) == members.end())
        members.push_back(username);
    return true;
}

bool Hub::removeGroupMember(const std::string& groupId, const std::string& username, const std::string& reason)
{
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        auto it = m_groups.find(groupId);
        if (it == m_groups.end())
            return false;
        auto& members = it->second.members;
        auto pos = std::find(members.begin(), members.end(), username);
        if (pos == members.end())
            return false;
        members.erase(pos);
    }
    // No fallback is given, so a member who is away when the task runs does not hear of the
    // removal later.
    toClient(username, [groupId, reason](TransportListener& c) { c.leftGroup(groupId, reason); });
    return true;
}

std::optional<Group> Hub::group(const std::string& groupId) const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_groups.find(groupId);
    if (it == m_groups.end())
        return std::nullopt;
    return it->second;
}

void Hub::simulateGroupJoinRefused(const std::string& applicant, const std::string& groupId, const std::string& groupName,
    const std::string& reason)
{
    toClient(applicant, [groupId, groupName, reason](TransportListener& c) { c.groupJoinRefused(groupId, groupName, reason); });
}

void Hub::simulateGroupJoinApplication(const std::string& owner, const std::string& groupId, const std::string& groupName,
    const std::string& applicant, const std::string& reason, const OptionalError& error)
{
    toClient(owner, [groupId, groupName, applicant, reason, error](TransportListener& c) {
        c.groupJoinApplication(groupId, groupName, applicant, reason, error);
    });
}

std::vector<Group> Hub::groupsOf(const std::string& username, OptionalError* error)
{
    if (error)
        error->reset();
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    std::vector<Group> out;
    // The owner belongs to the group even when not listed among its members; groupBansOf applies
    // the same test.
    for (const auto& [id, g] : m_groups)
        if (g.owner == username || std::find(g.members.begin(), g.members.end(), username) != g.members.end())
            out.push_back(g);
    return out;
}

bool Hub::createChatroom(const Chatroom& room, Error* error)
{
    if (!isValidId(room.chatroomId)) {
        if (error)
            *error = makeError(kErrorInvalidUsername, "invalid chat room id \"" + room.chatroomId + "\"");
        return false;
    }
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    // Only the description is replaced, so the occupants of an existing room stay in it.
    m_rooms[room.chatroomId].info = room;
    return true;
}

std::vector<std::string> Hub::occupants(const std::string& chatroomId) const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_rooms.find(chatroomId);
    if (it == m_rooms.end())
        return {};
    return { it->second.occupants.begin(), it->second.occupants.end() };
}

// Fills room as soon as the room is found, so the caller also gets its description along with
// kErrorChatroomAlreadyJoined.
OptionalError Hub::joinChatroom(const std::string& username, const std::string& chatroomId, Chatroom* room)
{
    std::vector<std::string> others;
    Chatroom info;
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        auto it = m_rooms.find(chatroomId);
        if (it == m_rooms.end())
            return makeError(kErrorChatroomNotFound, "no such chat room");
        info = it->second.info;
        if (room)
            *room = info;
        if (it->second.occupants.contains(username))
            return makeError(kErrorChatroomAlreadyJoined, "already in the chat room");
        // Copied before the newcomer is inserted, so the newcomer is not told of its own arrival.
        // With {a, b} inside, c joining notifies a and b and leaves {a, b, c}.
        others.assign(it->second.occupants.begin(), it->second.occupants.end());
        it->second.occupants.insert(username);
    }
    // Event kind 0 is an arrival, 1 a departure and 2 a removal by kickFromChatroom.
    for (const auto& other : others)
        toClient(other, [info, username](TransportListener& c) { c.chatroomEvent(0, info, username); });
    return std::nullopt;
}

OptionalError Hub::leaveChatroom(const std::string& username, const std::string& chatroomId, Chatroom* room)
{
    std::vector<std::string> others;
    Chatroom info;
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        auto it = m_rooms.find(chatroomId);
        if (it == m_rooms.end())
            return makeError(kErrorChatroomNotFound, "no such chat room");
        info = it->second.info;
        if (room)
            *room = info;
        // erase returns the number removed, so 0 means the user was not inside. Having erased
        // first, the list below holds only those who remain.
        if (!it->second.occupants.erase(username))
            return makeError(kErrorNotInChatroom, "not in the chat room");
        others.assign(it->second.occupants.begin(), it->second.occupants.end());
    }
    for (const auto& other : others)
        toClient(other, [info, username](TransportListener& c) { c.chatroomEvent(1, info, username); });
    return std::nullopt;
}

bool Hub::kickFromChatroom(const std::string& chatroomId, const std::string& username)
{
    Chatroom info;
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        auto it = m_rooms.find(chatroomId);
        // The erase is both test and action, and runs only when the room exists. Just the removed
        // user is notified, with an empty name in the event.
        if (it == m_rooms.end() || !it->second.occupants.erase(username))
            return false;
        info = it->second.info;
    }
    toClient(username, [info](TransportListener& c) { c.chatroomEvent(2, info, {}); });
    return true;
}

std::vector<std::string> Hub::buddiesOf(const std::string& username, OptionalError* error)
{
    if (error)
        error->reset();
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_accounts.find(username);
    if (it == m_accounts.end())
        return {};
    return { it->second.buddies.begin(), it->second.buddies.end() };
}

// Lists requests still unanswered, since answerBuddy erases the pair either way.
std::vector<std::string> Hub::sentBuddyRequestsOf(const std::string& me, OptionalError* error)
{
    if (error)
        error->reset();
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    std::vector<std::string> out;
    for (const auto& [from, to] : m_buddyRequests)
        if (from == me)
            out.push_back(to);
    return out;
}

bool Hub::hasBuddyRequest(const std::string& from, const std::string& to) const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_buddyRequests.contains({ from, to });
}

// Records the request as a directed pair and announces it to the receiver, or stores the event if
// that account is away. Repeating it keeps one pair but announces it again.
OptionalError Hub::addBuddy(const std::string& from, const std::string& to, const std::optional<std::string>& message)
{
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        auto it = m_accounts.find(to);
        if (it == m_accounts.end() || from == to)
            return makeError(kErrorUserNotFound, "no such account");
        if (it->second.buddies.contains(from))
            return makeError(kErrorAlreadyBuddies, "already friends");
        m_buddyRequests.insert({ from, to });
    }
    toClient(
        to, [from, message](TransportListener& c) { c.receiveBuddyEvent(0, from, message); },
        [this, to, from, message] {
            // This runs later on the main loop, when accept's or addBuddy's lock is long released,
            // so it locks again and looks the account up afresh; it may have been cleared in
            // between.
            std::lock_guard lock(m_mutex);
            checkHomeLocked();
            auto it = m_accounts.find(to);
            if (it != m_accounts.end())
                it->second.waitingBuddyEvents.push_back({ 0, from, message });
        });
    return std::nullopt;
}

OptionalError Hub::answerBuddy(const std::string& me, const std::string& requester, bool accept, const std::optional<std::string>& reason)
{
    {
        std::lock_guard lock(m_mutex);
        checkHomeLocked();
        // Erasing the pair consumes the request, so a second answer gets
        // kErrorBuddyRequestNotFound.
        if (!m_buddyRequests.erase({ requester, me }))
            return makeError(kErrorBuddyRequestNotFound, "no request from this account");
        if (accept) {
            // Friendship is stored on both accounts, and removeBuddy undoes both sides; addBuddy
            // relies on this by checking only the receiver's list.
            m_accounts[me].buddies.insert(requester);
            m_accounts[requester].buddies.insert(me);
        }
    }
    int kind = accept ? 1 : 2;
    // A reason is passed on only with a refusal and only if it has text: refusing with an empty
    // reason, or accepting with any reason, sends none.
    std::optional<std::string> told = !accept && reason && !reason->empty() ? reason : std::nullopt;
    toClient(
        requester, [kind, me, told](TransportListener& c) { c.receiveBuddyEvent(kind, me, told); },
        [this, requester, kind, me, told] {
            std::lock_guard lock(m_mutex);
            checkHomeLocked();
            auto it = m_accounts.find(requester);
            if (it != m_accounts.end())
                it->second.waitingBuddyEvents.push_back({ kind, me, told });
        });
    return std::nullopt;
}

std::optional<std::string> Hub::fetchFile(const std::string& username, const std::string& remotePath)
{
    (void)username;
    // file takes the mutex itself, so it must not be held here.
    return file(remotePath);
}

OptionalError Hub::removeBuddy(const std::string& me, const std::string& buddy)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_accounts.find(me);
    if (it == m_accounts.end() || !it->second.buddies.erase(buddy))
        return makeError(kErrorUserNotFound, "not a friend");
    auto other = m_accounts.find(buddy);
    if (other != m_accounts.end())
        other->second.buddies.erase(me);
    return std::nullopt;
}

// Blocking is one-sided and idempotent: blocking twice, or unblocking someone who was not blocked,
// succeeds. Friendship is left as it is.
OptionalError Hub::setBlocked(const std::string& me, const std::string& other, bool blocked)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_accounts.find(me);
    if (it == m_accounts.end() || !m_accounts.contains(other) || me == other)
        return makeError(kErrorUserNotFound, "no such account");
    if (blocked)
        it->second.blocked.insert(other);
    else
        it->second.blocked.erase(other);
    return std::nullopt;
}

std::vector<std::string> Hub::blockedOf(const std::string& me, OptionalError* error)
{
    if (error)
        error->reset();
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_accounts.find(me);
    if (it == m_accounts.end())
        return {};
    return { it->second.blocked.begin(), it->second.blocked.end() };
}

std::vector<std::string> Hub::groupBansOf(const std::string& me, const std::string& groupId, OptionalError* error)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_groups.find(groupId);
    if (it == m_groups.end()) {
        if (error)
            *error = makeError(kErrorGroupNotFound, "no such group");
        return {};
    }
    const auto& members = it->second.members;
    if (it->second.owner != me && std::find(members.begin(), members.end(), me) == members.end()) {
        if (error)
            *error = makeError(kErrorNotGroupMember, "not a member of the group");
        return {};
    }
    if (error)
        error->reset();
    // Indexing creates an empty set for a group without bans, which reads the same as no entry.
    // The reference is copied from while the lock is still held.
    const auto& bans = m_groupBans[groupId];
    return { bans.begin(), bans.end() };
}

OptionalError Hub::setGroupBan(const std::string& me, const std::string& groupId, const std::string& member, bool banned)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_groups.find(groupId);
    if (it == m_groups.end())
        return makeError(kErrorGroupNotFound, "no such group");
    // Without the empty check, a group that has no owner would accept a caller whose name is
    // empty.
    if (it->second.owner.empty() || it->second.owner != me)
        return makeError(kErrorNotGroupOwner, "only the group's owner may do this");
    if (banned)
        m_groupBans[groupId].insert(member);
    else
        m_groupBans[groupId].erase(member);
    return std::nullopt;
}

void Hub::setForbiddenWords(std::vector<std::string> words)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    // Replaces the whole list; an empty one lifts the restriction.
    m_forbidden = std::move(words);
}

std::vector<Message> Hub::acceptedMessages() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_accepted;
}

std::optional<std::string> Hub::file(const std::string& remotePath) const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    auto it = m_files.find(remotePath);
    if (it == m_files.end())
        return std::nullopt;
    return it->second;
}

// ---------------------------------------------------------------------------------------------------
// Delivery

void Hub::toClient(const std::string& username, std::function<void(TransportListener&)> fn, std::function<void()> whenAway)
{
    std::weak_ptr<bool> alive = m_alive;
    core::RunLoop::main().post([this, alive, username, fn = std::move(fn), whenAway = std::move(whenAway)] {
        // An expired flag means the hub was destroyed or its state cleared, so neither this nor
        // whenAway may be touched.
        if (!alive.lock())
            return;
        TransportListener* client = onlineClient(username);
        if (client && client->sessionIsCurrent(username)) {
            fn(*client);
            return;
        }
        if (whenAway)
            whenAway();
    });
}

// Gives acceptMessage access to the hub's state. It lives on the stack of accept, which holds
// m_mutex throughout, so these methods use the maps directly and must not lock or call the hub's
// public methods, which would deadlock.
struct Hub::Sending : MessageService {
    Hub& hub;
    explicit Sending(Hub& h)
        : hub(h)
    {
    }
    bool hasAccount(const std::string& account) override { return hub.m_accounts.contains(account); }
    bool blocks(const std::string& receiver, const std::string& sender) override
    {
        auto it = hub.m_accounts.find(receiver);
        return it != hub.m_accounts.end() && it->second.blocked.contains(sender);
    }
    std::optional<Group> findGroup(const std::string& groupId) override
    {
        auto it = hub.m_groups.find(groupId);
        return it == hub.m_groups.end() ? std::nullopt : std::optional<Group>(it->second);
    }
    bool isBannedInGroup(const std::string& groupId, const std::string& member) override
    {
        auto it = hub.m_groupBans.find(groupId);
        return it != hub.m_groupBans.end() && it->second.contains(member);
    }
    std::optional<std::vector<std::string>> roomOccupants(const std::string& roomId) override
    {
        auto it = hub.m_rooms.find(roomId);
        if (it == hub.m_rooms.end())
            return std::nullopt;
        return std::vector<std::string>(it->second.occupants.begin(), it->second.occupants.end());
    }
    const std::vector<std::string>& forbiddenWords() override { return hub.m_forbidden; }
    std::optional<Message> acceptedEarlier(const std::string& messageId) override
    {
        auto it = hub.m_acceptedById.find(messageId);
        // The index stays valid because m_accepted only grows until clearLocked empties both
        // containers together.
        return it == hub.m_acceptedById.end() ? std::nullopt : std::optional<Message>(hub.m_accepted[it->second]);
    }
    std::optional<std::string> storeFile(const std::string& bytes, const std::vector<std::string>&) override
    {
        // Numbers start at 1 and rise with each stored file, so two files with equal bytes still
        // get separate paths.
        std::string path = "hub://files/" + std::to_string(hub.m_nextFile++);
        hub.m_files[path] = bytes;
        return path;
    }
    void remember(const Message& message) override
    {
        // The size is taken before the push, so it is the new message's position: with two
        // messages stored, the third is recorded as index 2.
        hub.m_acceptedById[message.messageId] = hub.m_accepted.size();
        hub.m_accepted.push_back(message);
    }
    void deliver(const std::string& receiver, const Message& copy, bool keepForLater, size_t) override
    {
        // The fallback runs after this adapter is gone, so it captures the hub's pointer and not
        // this.
        Hub* self = &hub;
        hub.toClient(
            receiver, [copy](TransportListener& c) { c.receive(copy); },
            [self, receiver, copy, keepForLater] {
                // A copy not meant to be kept is dropped when the receiver is away; otherwise it
                // joins the account's waiting list.
                if (!keepForLater)
                    return;
                std::lock_guard lock(self->m_mutex);
                self->checkHomeLocked();
                auto it = self->m_accounts.find(receiver);
                if (it != self->m_accounts.end())
                    it->second.waiting.push_back(copy);
            });
    }
};

OptionalError Hub::accept(const std::string& sender, Message& message, const std::vector<std::string>& fileBytes,
    const std::vector<std::string>& thumbnailBytes)
{
    // Held for the whole call, so checking the rules, storing files and remembering the message
    // happen as one step, with no other change to the hub in between.
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    Sending sending(*this);
    return acceptMessage(sending, sender, message, fileBytes, thumbnailBytes);
}

void Hub::sendReadAck(const std::string& reader, const Message& message)
{
    ReadAck ack { message.messageId, reader, reader };
    // Copied out, since the task runs after this call has returned and the message may no longer
    // exist.
    std::string sender = message.from;
    toClient(
        sender, [ack](TransportListener& c) { c.receiveReadAck(ack); },
        [this, sender, ack] {
            std::lock_guard lock(m_mutex);
            checkHomeLocked();
            auto it = m_accounts.find(sender);
            if (it != m_accounts.end())
                it->second.waitingAcks.push_back(ack);
        });
}

WaitingEvents Hub::takeWaiting(const std::string& username, long long)
{
    // In-process the hand-over cannot be cut short: what is handed out goes at once.
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    WaitingEvents w;
    auto it = m_accounts.find(username);
    if (it == m_accounts.end())
        return w;
    // Swapping with the empty lists hands everything over and clears the account in one step, so a
    // second call returns nothing until more arrives. An unknown account gets empty lists.
    w.messages.swap(it->second.waiting);
    w.acks.swap(it->second.waitingAcks);
    w.buddyEvents.swap(it->second.waitingBuddyEvents);
    return w;
}

} // namespace im
