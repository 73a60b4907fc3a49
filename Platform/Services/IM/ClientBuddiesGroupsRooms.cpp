// The messaging client's calls about the account's groups, chat rooms, buddies and blocks, and the
// group ban lists: each asks the service off the main loop for the logged-in account and hands its
// answer to the completion on the main loop (the buddy calls that return their answer wait on the
// caller's thread instead).

#include "Platform/Services/IM/Client.h"

#include "Platform/Services/IM/Store.h"

namespace im {

// Logs the call at once, then picks the account on the main loop, asks the service on the calls
// queue and returns to the main loop with the answer. The other asynchronous calls here follow the
// same path.
void Client::asyncFetchMyGroupsList(std::function<void(const std::vector<Group>&, const OptionalError&)> completion)
{
    checkProcess();
    {
        std::lock_guard lock(m_mutex);
        m_log.record("fetchMyGroupsList");
    }
    post([this, completion = std::move(completion)] {
        OptionalError error;
        std::string username = requester(error);
        // Shared by the early failure and the service's answer. An error leaves the stored groups
        // untouched, so groupList() goes on returning the last ones fetched.
        auto finish = [this, username, completion](const std::vector<Group>& groups, const OptionalError& error) {
            if (!error) {
                // Kept for the account that asked, if its session is still the one here.
                std::lock_guard lock(m_mutex);
                // If one account logs off and another logs in during the fetch, the completion
                // still gets the first account's groups, but the second account's store is not
                // overwritten with them.
                if (m_store && m_username == username)
                    m_store->replaceGroups(groups);
            }
            if (completion)
                completion(groups, error);
            // Delegates are told of failures too. When the request could not go out the list is
            // empty, so a delegate must look at the error before it takes the list as the
            // account's groups.
            notify([groups, error](ClientDelegate& d) { d.didUpdateGroupList(groups, error); });
        };
        if (error)
            return finish({}, error);
        offLoop(Line::Calls, [username, finish](Transport& service) {
            OptionalError error;
            // The error is passed separately because an empty list is also a valid answer, for an
            // account in no group.
            auto groups = service.groupsOf(username, &error);
            return [finish, groups, error] { finish(groups, error); };
        });
    });
}

// Reads the open store and asks the service nothing, so it also answers while a login waits for
// the service. Empty when no store is open.
std::vector<Group> Client::groupList() const
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    return m_store ? m_store->groups() : std::vector<Group> {};
}

void Client::asyncJoinChatroom(const std::string& chatroomId, ChatroomCompletion completion)
{
    checkProcess();
    {
        std::lock_guard lock(m_mutex);
        m_log.record("joinChatroom", { { "chatroomId", chatroomId } });
    }
    post([this, chatroomId, completion = std::move(completion)] {
        OptionalError error;
        // The account is taken when this runs on the main loop, not when the caller asked. The
        // request keeps that name even if the session changes while it is queued.
        std::string username = requester(error);
        if (error) {
            if (completion)
                completion(std::nullopt, error);
            return;
        }
        offLoop(Line::Calls, [username, chatroomId, completion](Transport& service) {
            std::optional<Chatroom> room;
            Chatroom r;
            auto error = service.joinChatroom(username, chatroomId, &r);
            // Already being in the room counts as having it: the completion then gets both the
            // room and the error, so a caller has to check the code before treating the error as a
            // failure. Any other error comes without a room, and whatever the service left in r is
            // dropped.
            if (!error || error->code == kErrorChatroomAlreadyJoined)
                room = r;
            return [completion, room, error] {
                if (completion)
                    completion(room, error);
            };
        });
    });
}

void Client::asyncLeaveChatroom(const std::string& chatroomId, ChatroomCompletion completion)
{
    checkProcess();
    {
        std::lock_guard lock(m_mutex);
        m_log.record("leaveChatroom", { { "chatroomId", chatroomId } });
    }
    post([this, chatroomId, completion = std::move(completion)] {
        // Leaving needs no network: the service drops an occupant it cannot reach.
        OptionalError error;
        // False skips the network check; having nobody logged in still ends the call with an
        // error.
        std::string username = requester(error, false);
        if (error) {
            if (completion)
                completion(std::nullopt, error);
            return;
        }
        offLoop(Line::Calls, [username, chatroomId, completion](Transport& service) {
            std::optional<Chatroom> room;
            Chatroom r;
            auto error = service.leaveChatroom(username, chatroomId, &r);
            // Unlike joining, no error code brings a room along here.
            if (!error)
                room = r;
            return [completion, room, error] {
                if (completion)
                    completion(room, error);
            };
        });
    });
}

// The common path of the asynchronous calls that answer with just an error. `call` runs later on
// the calls queue, after the public method has returned, so it must own what it uses: the callers
// below capture their arguments by value.
void Client::relayCall(std::string what, core::Value details, std::function<OptionalError(Transport&, const std::string& me)> call,
    ErrorCompletion completion)
{
    checkProcess();
    {
        std::lock_guard lock(m_mutex);
        m_log.record(std::move(what), std::move(details));
    }
    post([this, call = std::move(call), completion = std::move(completion)] {
        OptionalError error;
        std::string me = requester(error);
        // Completes from the main loop without touching the calls queue. An empty completion is
        // allowed here and after the answer.
        if (error) {
            if (completion)
                completion(error);
            return;
        }
        offLoop(Line::Calls, [me, call, completion](Transport& service) {
            auto error = call(service, me);
            return [completion, error] {
                if (completion)
                    completion(error);
            };
        });
    });
}

// The counterpart of relayCall for requests that answer with a list of names. It writes nothing to
// the call log, so a caller that wants an entry records it first, as asyncFetchGroupBans does.
void Client::fetchNames(std::function<std::vector<std::string>(Transport&, const std::string& me, OptionalError*)> fetch,
    NamesCompletion completion)
{
    checkProcess();
    post([this, fetch = std::move(fetch), completion = std::move(completion)] {
        OptionalError error;
        std::string me = requester(error);
        if (error) {
            if (completion)
                completion({}, error);
            return;
        }
        offLoop(Line::Calls, [me, fetch, completion](Transport& service) {
            OptionalError error;
            auto names = fetch(service, me, &error);
            return [completion, names, error] {
                if (completion)
                    completion(names, error);
            };
        });
    });
}

// The log entry holds the username but not the message text. A missing message reaches the
// transport as nullopt, which stays distinct from an empty text.
void Client::asyncAddBuddy(const std::string& username, const std::optional<std::string>& message, ErrorCompletion completion)
{
    relayCall("addBuddy", { { "username", username } },
        [username, message](Transport& service, const std::string& me) { return service.addBuddy(me, username, message); },
        std::move(completion));
}

// Accepting and rejecting are the same transport call, told apart by its flag; acceptance carries
// no reason.
void Client::asyncAcceptBuddyRequest(const std::string& username, ErrorCompletion completion)
{
    relayCall("acceptBuddyRequest", { { "username", username } },
        [username](Transport& service, const std::string& me) { return service.answerBuddy(me, username, true); },
        std::move(completion));
}

// The reason goes to the service and also into the call log.
void Client::asyncRejectBuddyRequest(const std::string& username, const std::string& reason, ErrorCompletion completion)
{
    relayCall("rejectBuddyRequest", { { "username", username }, { "reason", reason } },
        [username, reason](Transport& service, const std::string& me) { return service.answerBuddy(me, username, false, reason); },
        std::move(completion));
}

void Client::asyncFetchBuddyList(NamesCompletion completion)
{
    fetchNames([](Transport& service, const std::string& me, OptionalError* error) { return service.buddiesOf(me, error); },
        std::move(completion));
}

void Client::asyncFetchSentBuddyRequests(NamesCompletion completion)
{
    fetchNames([](Transport& service, const std::string& me, OptionalError* error) { return service.sentBuddyRequestsOf(me, error); },
        std::move(completion));
}

void Client::asyncRemoveBuddy(const std::string& username, ErrorCompletion completion)
{
    relayCall("removeBuddy", { { "username", username } },
        [username](Transport& service, const std::string& me) { return service.removeBuddy(me, username); },
        std::move(completion));
}

// Blocking and unblocking share setBlocked, with true to block and false to lift the block.
void Client::asyncBlockBuddy(const std::string& username, ErrorCompletion completion)
{
    relayCall("blockBuddy", { { "username", username } },
        [username](Transport& service, const std::string& me) { return service.setBlocked(me, username, true); },
        std::move(completion));
}

void Client::asyncUnblockBuddy(const std::string& username, ErrorCompletion completion)
{
    relayCall("unblockBuddy", { { "username", username } },
        [username](Transport& service, const std::string& me) { return service.setBlocked(me, username, false); },
        std::move(completion));
}

void Client::asyncFetchBlockedList(NamesCompletion completion)
{
    fetchNames([](Transport& service, const std::string& me, OptionalError* error) { return service.blockedOf(me, error); },
        std::move(completion));
}

// Records a buddy or block call and sends it for the signed-in account (with the reason it cannot
// go when nobody is signed in or the network is down).
OptionalError Client::callAsRequester(const char* call, core::Value fields,
    const std::function<OptionalError(Transport&, const std::string&)>& send)
{
    // The waiting counterpart of relayCall: there is no hop to another loop, and the caller is
    // held until `send` returns.
    checkProcess();
    {
        std::lock_guard lock(m_mutex);
        m_log.record(call, std::move(fields));
    }
    OptionalError error;
    std::string me = requester(error);
    if (error)
        return error;
    // The lock taken for the log entry is released by now, so this function does not hold it
    // during the wait for the service, and other threads can go on using the client.
    return send(transport(), me);
}

OptionalError Client::addBuddy(const std::string& username, const std::optional<std::string>& message)
{
    // Capturing by reference is enough here, because callAsRequester runs the lambda before it
    // returns. The asynchronous forms must copy instead.
    return callAsRequester("addBuddy", { { "username", username } },
        [&](Transport& service, const std::string& me) { return service.addBuddy(me, username, message); });
}

OptionalError Client::acceptBuddyRequest(const std::string& username)
{
    return callAsRequester("acceptBuddyRequest", { { "username", username } },
        [&](Transport& service, const std::string& me) { return service.answerBuddy(me, username, true); });
}

OptionalError Client::rejectBuddyRequest(const std::string& username, const std::string& reason)
{
    return callAsRequester("rejectBuddyRequest", { { "username", username }, { "reason", reason } },
        [&](Transport& service, const std::string& me) { return service.answerBuddy(me, username, false, reason); });
}

// Does not go through callAsRequester: nothing is logged and the network is not checked first. The
// result has no place for an error, so a caller that must tell a failure from an empty list needs
// asyncFetchBuddyList.
std::vector<std::string> Client::buddyList() const
{
    checkProcess();
    std::string me;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock, so that the request below can run without holding it.
        me = m_username;
    }
    return me.empty() ? std::vector<std::string> {} : transport().buddiesOf(me);
}

OptionalError Client::removeBuddy(const std::string& username)
{
    return callAsRequester("removeBuddy", { { "username", username } },
        [&](Transport& service, const std::string& me) { return service.removeBuddy(me, username); });
}

OptionalError Client::blockBuddy(const std::string& username)
{
    return callAsRequester("blockBuddy", { { "username", username } },
        [&](Transport& service, const std::string& me) { return service.setBlocked(me, username, true); });
}

OptionalError Client::unblockBuddy(const std::string& username)
{
    return callAsRequester("unblockBuddy", { { "username", username } },
        [&](Transport& service, const std::string& me) { return service.setBlocked(me, username, false); });
}

// Works as buddyList() does, with the same limits: no log entry, no network check and no error in
// the result.
std::vector<std::string> Client::blockedList() const
{
    checkProcess();
    std::string me;
    {
        std::lock_guard lock(m_mutex);
        me = m_username;
    }
    // With no account there is nobody to ask for, and the service is not called.
    return me.empty() ? std::vector<std::string> {} : transport().blockedOf(me);
}

// Recorded here because fetchNames logs nothing. The entry is made even when the request then
// cannot go out.
void Client::asyncFetchGroupBans(const std::string& groupId, MembersCompletion completion)
{
    checkProcess();
    {
        std::lock_guard lock(m_mutex);
        m_log.record("fetchGroupBans", { { "groupId", groupId } });
    }
    fetchNames([groupId](Transport& service, const std::string& me, OptionalError* error) { return service.groupBansOf(me, groupId, error); },
        std::move(completion));
}

// Sets or lifts a ban depending on `banned`; both are logged under the same name and differ in
// that field. Whether the account owns the group is not checked here, so a refusal can only come
// back as the service's error.
void Client::asyncBanGroupMember(const std::string& groupId, const std::string& member, bool banned,
    std::function<void(const OptionalError&)> completion)
{
    relayCall("banGroupMember", { { "groupId", groupId }, { "member", member }, { "banned", banned } },
        [groupId, member, banned](Transport& service, const std::string& me) { return service.setGroupBan(me, groupId, member, banned); },
        std::move(completion));
}

} // namespace im
