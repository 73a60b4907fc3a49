#pragma once
// The messaging service itself, in-process: accounts, sessions, groups, chat rooms, friendships,
// stored files, and the delivery of messages between the clients logged in to it. Messages for an
// account that is not logged in wait in the hub and reach its client at the next login as offline
// messages. Tests and the app's start-up register the accounts (the sandbox's users' messaging
// account names); tests also simulate a login of an account on another device.
//
// Everything the hub tells a client happens on the main loop.
//
// Hub::shared() belongs to the app home it serves: a relaunch on the same home keeps it (the service
// outlives the app's process), while a different home (a new test, another phone) or the same one
// made anew starts an empty one.

#include "Platform/Services/IM/Transport.h"
#include "Platform/Services/IM/Types.h"

#include <cstdint>
#include <filesystem>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace im {

class Client;

class Hub : public Transport {
public:
    static Hub& shared();
    Hub() = default;
    ~Hub() override;
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // Forgets every account, group, room, waiting message and file; logged-in clients lose their
    // sessions silently.
    void reset();

    // --- accounts ---
    // Creates the account, or changes the password of an existing one. False (and error) for an
    // invalid name.
    bool registerAccount(const std::string& username, const std::string& password, Error* error = nullptr);
    bool hasAccount(const std::string& username) const;
    std::vector<std::string> accounts() const;
    bool isOnline(const std::string& username) const;
    // The push token bound to the account ("" for none).
    std::string deviceTokenOf(const std::string& username) const;
    // Messages waiting for the account's next login.
    size_t waitingMessageCount(const std::string& username) const;
    // Ends the account's session as a login on another device would: its client hears
    // didLoginFromOtherDevice and the saved session can no longer be restored.
    void simulateLoginElsewhere(const std::string& username);

    // --- groups ---
    bool createGroup(const Group& group, Error* error = nullptr);
    bool addGroupMember(const std::string& groupId, const std::string& username);
    // The member's client hears didLeaveGroup(groupId, reason).
    bool removeGroupMember(const std::string& groupId, const std::string& username, const std::string& reason = "");
    std::optional<Group> group(const std::string& groupId) const;
    // What a group's owner does with applications to join it, as the applicant's (or the owner's)
    // client hears it.
    void simulateGroupJoinRefused(const std::string& applicant, const std::string& groupId, const std::string& groupName,
        const std::string& reason);
    void simulateGroupJoinApplication(const std::string& owner, const std::string& groupId, const std::string& groupName,
        const std::string& applicant, const std::string& reason, const OptionalError& error);

    // --- chat rooms ---
    bool createChatroom(const Chatroom& room, Error* error = nullptr);
    std::vector<std::string> occupants(const std::string& chatroomId) const;
    // The user's client hears didBeKickedOutOfChatroom.
    bool kickFromChatroom(const std::string& chatroomId, const std::string& username);

    // --- buddies ---
    bool hasBuddyRequest(const std::string& from, const std::string& to) const;

    // --- moderation ---
    // Texts holding one of these words are refused with kErrorMessageRejected.
    void setForbiddenWords(std::vector<std::string> words);

    // Every message the hub accepted, in order (copies as sent).
    std::vector<Message> acceptedMessages() const;
    // Stored file bytes by remote path.
    std::optional<std::string> file(const std::string& remotePath) const;

    // --- the client protocol (Transport) ---
    LoginResult login(TransportListener* client, const std::string& username, const std::string& password) override;
    LoginResult resume(TransportListener* client, const std::string& username, const std::string& token) override;
    void logout(TransportListener* client, const std::string& username, const std::string& token, bool unbindDevice) override;
    void detach(const TransportListener* client) override;
    void bindDeviceToken(const std::string& username, const std::string& deviceToken) override;
    OptionalError accept(const std::string& sender, Message& message, const std::vector<std::string>& fileBytes,
        const std::vector<std::string>& thumbnailBytes) override;
    void sendReadAck(const std::string& reader, const Message& message) override;
    WaitingEvents takeWaiting(const std::string& username, long long acknowledged) override;
    std::optional<std::string> fetchFile(const std::string& username, const std::string& remotePath) override;
    std::vector<Group> groupsOf(const std::string& username, OptionalError* error = nullptr) override;
    OptionalError joinChatroom(const std::string& username, const std::string& chatroomId, Chatroom* room) override;
    OptionalError leaveChatroom(const std::string& username, const std::string& chatroomId, Chatroom* room) override;
    OptionalError addBuddy(const std::string& from, const std::string& to, const std::optional<std::string>& message) override;
    OptionalError answerBuddy(const std::string& me, const std::string& requester, bool accept, const std::optional<std::string>& reason = std::nullopt) override;
    std::vector<std::string> buddiesOf(const std::string& username, OptionalError* error = nullptr) override;
    std::vector<std::string> sentBuddyRequestsOf(const std::string& me, OptionalError* error = nullptr) override;
    OptionalError removeBuddy(const std::string& me, const std::string& buddy) override;
    OptionalError setBlocked(const std::string& me, const std::string& other, bool blocked) override;
    std::vector<std::string> blockedOf(const std::string& me, OptionalError* error = nullptr) override;
    std::vector<std::string> groupBansOf(const std::string& me, const std::string& groupId, OptionalError* error = nullptr) override;
    OptionalError setGroupBan(const std::string& me, const std::string& groupId, const std::string& member, bool banned) override;

private:
    struct Account {
        std::string password;
        std::set<std::string> tokens;
        std::string deviceToken;
        std::set<std::string> buddies;
        std::set<std::string> blocked;
        std::vector<Message> waiting;
        std::vector<ReadAck> waitingAcks;
        std::vector<BuddyEvent> waitingBuddyEvents;
    };
    struct Room {
        Chatroom info;
        std::set<std::string> occupants;
    };
    // The hub's side of the sending rules they share with the relay.
    struct Sending;

    // Runs fn on the main loop with the account's client when it is still logged in there.
    void toClient(const std::string& username, std::function<void(TransportListener&)> fn,
        std::function<void()> whenAway = {});
    TransportListener* onlineClient(const std::string& username) const;
    void checkHomeLocked() const;
    void clearLocked() const;

    mutable std::mutex m_mutex;
    mutable std::map<std::string, Account> m_accounts;
    mutable std::map<std::string, Group> m_groups;
    mutable std::map<std::string, Room> m_rooms;
    mutable std::map<std::string, TransportListener*> m_online;
    mutable std::map<std::string, std::set<std::string>> m_groupBans;
    mutable std::map<std::string, std::string> m_files;
    mutable std::vector<std::string> m_forbidden;
    mutable std::vector<Message> m_accepted;
    mutable std::map<std::string, size_t> m_acceptedById; // index into m_accepted
    mutable std::set<std::pair<std::string, std::string>> m_buddyRequests; // (from, to)
    mutable unsigned long long m_nextFile { 1 };
    // Work posted to the main loop does nothing once the hub (or its world) is gone.
    mutable std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_followsHome { false };
    // The app home the state belongs to (AppHome::identity()): another home, or the same one made
    // anew, starts it afresh; a relaunch keeps it.
    mutable uint64_t m_home { UINT64_MAX };
};

} // namespace im
