#pragma once
// The seam between the messaging client and the service it talks to. The client keeps the account's
// database, live message objects and delegates; a transport carries its requests to the service and
// the service's events back. Two transports exist: the in-process Hub (tests) and HttpTransport, which
// speaks to the relay the sandbox serves.
//
// Requests are blocking and are made from the main loop or a worker; events reach the listener on the
// main loop, and only while the listener's session for that account is current.

#include "Platform/Services/IM/Types.h"

#include <optional>
#include <string>
#include <vector>

namespace im {

// What the service tells a logged-in client. The client implements it.
class TransportListener {
public:
    virtual ~TransportListener() = default;

    // Whether this client is logged in as `username` right now (events for an ended session are dropped).
    virtual bool sessionIsCurrent(const std::string& username) const = 0;
    virtual void receive(Message message) = 0;
    virtual void receiveOffline(std::vector<Message> messages) = 0;
    virtual void receiveReadAck(const ReadAck& ack) = 0;
    // kind: 0 request, 1 accepted, 2 rejected.
    virtual void receiveBuddyEvent(int kind, const std::string& from, const std::optional<std::string>& message) = 0;
    // The same account logged in on another device; the session here has ended.
    virtual void kickedByLoginElsewhere() = 0;
    // The service forgot the session without telling anyone (reset).
    virtual void dropSession() = 0;
    virtual void leftGroup(const std::string& groupId, const std::string& reason) = 0;
    virtual void groupJoinRefused(const std::string& groupId, const std::string& groupName, const std::string& reason) = 0;
    virtual void groupJoinApplication(const std::string& groupId, const std::string& groupName,
        const std::string& applicant, const std::string& reason, const OptionalError& error) = 0;
    // kind: 0 an occupant joined, 1 an occupant left, 2 this account was removed.
    virtual void chatroomEvent(int kind, const Chatroom& room, const std::string& username) = 0;
};

struct BuddyEvent {
    int kind = 0; // 0 request, 1 accepted, 2 rejected
    std::string from;
    std::optional<std::string> message;
};

// What waited at the service for an account while it was away: one batch of it.
struct WaitingEvents {
    std::vector<Message> messages;
    std::vector<ReadAck> acks;
    std::vector<BuddyEvent> buddyEvents;
    // The service's position after this batch; handing it to the next takeWaiting acknowledges the
    // batch. 0 (or the position handed in) when nothing more came or the service drops what it hands out.
    long long through = 0;
    // Set when the service could not be asked (no answer, or not its whole answer): nothing was taken,
    // and everything from the position handed in still waits there.
    OptionalError error;
};

struct LoginResult {
    std::string token; // the service's session, kept to restore the login at the next launch
    OptionalError error;
};

class Transport {
public:
    virtual ~Transport() = default;

    // Whether requests go to a service outside the program, which may take long or never answer.
    // The client then waits for them as for something outside (dispatch::Queue::asyncOutside): a
    // script line or anything else that waits for the app to settle does not wait for that service.
    virtual bool isRemote() const { return false; }

    virtual LoginResult login(TransportListener* client, const std::string& username, const std::string& password) = 0;
    virtual LoginResult resume(TransportListener* client, const std::string& username, const std::string& token) = 0;
    virtual void logout(TransportListener* client, const std::string& username, const std::string& token, bool unbindDevice) = 0;
    // The client goes away without logging out (process end): the session stays restorable.
    virtual void detach(const TransportListener* client) = 0;
    virtual void bindDeviceToken(const std::string& username, const std::string& deviceToken) = 0;

    // Accepts a message from `sender` for delivery; the files of its bodies (one entry per body, ""
    // for none) are stored at the service and the bodies get their remote paths. The service, not the
    // message, decides who sent it.
    virtual OptionalError accept(const std::string& sender, Message& message, const std::vector<std::string>& fileBytes,
        const std::vector<std::string>& thumbnailBytes) = 0;
    virtual void sendReadAck(const std::string& reader, const Message& message) = 0;
    // The next batch of what waits for the account after `acknowledged` (a position an earlier batch
    // ended at, 0 at first); everything up to `acknowledged` was stored by the client and may go.
    virtual WaitingEvents takeWaiting(const std::string& username, long long acknowledged) = 0;
    // A stored file by its remote path, for the logged-in `username`.
    virtual std::optional<std::string> fetchFile(const std::string& username, const std::string& remotePath) = 0;

    virtual std::vector<Group> groupsOf(const std::string& username, OptionalError* error = nullptr) = 0;
    virtual OptionalError joinChatroom(const std::string& username, const std::string& chatroomId, Chatroom* room) = 0;
    virtual OptionalError leaveChatroom(const std::string& username, const std::string& chatroomId, Chatroom* room) = 0;

    virtual OptionalError addBuddy(const std::string& from, const std::string& to, const std::optional<std::string>& message) = 0;
    // `reason`: what a decline tells the requester (nothing when empty).
    virtual OptionalError answerBuddy(const std::string& me, const std::string& requester, bool accept, const std::optional<std::string>& reason = std::nullopt) = 0;
    virtual std::vector<std::string> buddiesOf(const std::string& username, OptionalError* error = nullptr) = 0;
    // The accounts `me` sent a friend request that still waits for their answer.
    virtual std::vector<std::string> sentBuddyRequestsOf(const std::string& me, OptionalError* error = nullptr) = 0;
    virtual OptionalError removeBuddy(const std::string& me, const std::string& buddy) = 0;
    virtual OptionalError setBlocked(const std::string& me, const std::string& other, bool blocked) = 0;
    virtual std::vector<std::string> blockedOf(const std::string& me, OptionalError* error = nullptr) = 0;
    // Members of a group who may not speak in it; only its owner may change the list.
    virtual std::vector<std::string> groupBansOf(const std::string& me, const std::string& groupId, OptionalError* error = nullptr) = 0;
    virtual OptionalError setGroupBan(const std::string& me, const std::string& groupId, const std::string& member, bool banned) = 0;
};

} // namespace im
