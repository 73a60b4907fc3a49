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
// outlives the app's process), while a different home (a new test, another phone) starts an empty one.

#include "Platform/Services/IM/Types.h"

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

class Hub {
public:
    static Hub& shared();
    Hub() = default;
    ~Hub();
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
    std::vector<std::string> buddiesOf(const std::string& username) const;
    bool hasBuddyRequest(const std::string& from, const std::string& to) const;

    // --- moderation ---
    // Texts holding one of these words are refused with kErrorMessageRejected.
    void setForbiddenWords(std::vector<std::string> words);

    // Every message the hub accepted, in order (copies as sent).
    std::vector<Message> acceptedMessages() const;
    // Stored file bytes by remote path.
    std::optional<std::string> file(const std::string& remotePath) const;

private:
    friend class Client;

    struct Account {
        std::string password;
        std::set<std::string> tokens;
        std::string deviceToken;
        std::set<std::string> buddies;
        std::vector<Message> waiting;
        std::vector<ReadAck> waitingAcks;
        struct BuddyEvent {
            int kind; // 0 request, 1 accepted, 2 rejected
            std::string from;
            std::optional<std::string> message;
        };
        std::vector<BuddyEvent> waitingBuddyEvents;
    };
    struct Room {
        Chatroom info;
        std::set<std::string> occupants;
    };

    // The client protocol.
    struct LoginResult {
        std::string token;
        OptionalError error;
    };
    LoginResult login(Client* client, const std::string& username, const std::string& password);
    LoginResult resume(Client* client, const std::string& username, const std::string& token);
    void logout(Client* client, const std::string& username, const std::string& token, bool unbindDevice);
    // The client goes away without logging out (process end): the session stays restorable.
    void detach(const Client* client);
    void bindDeviceToken(const std::string& username, const std::string& deviceToken);
    // Accepts a message for delivery; files of its bodies are stored and get remote paths (written
    // into `message`). Error when it cannot be delivered.
    OptionalError accept(const std::string& sender, Message& message, const std::vector<std::string>& fileBytes,
        const std::vector<std::string>& thumbnailBytes);
    void sendReadAck(const std::string& reader, const Message& message);
    // Drains what waited for the account.
    struct Waiting {
        std::vector<Message> messages;
        std::vector<ReadAck> acks;
        std::vector<Account::BuddyEvent> buddyEvents;
    };
    Waiting takeWaiting(const std::string& username);
    std::vector<Group> groupsOf(const std::string& username) const;
    OptionalError joinChatroom(const std::string& username, const std::string& chatroomId, Chatroom* room);
    OptionalError leaveChatroom(const std::string& username, const std::string& chatroomId, Chatroom* room);
    OptionalError addBuddy(const std::string& from, const std::string& to, const std::optional<std::string>& message);
    OptionalError answerBuddy(const std::string& me, const std::string& requester, bool accept);

    // Runs fn on the main loop with the account's client when it is still logged in there.
    void toClient(const std::string& username, std::function<void(Client&)> fn,
        std::function<void()> whenAway = {});
    Client* onlineClient(const std::string& username) const;
    void checkHomeLocked() const;
    void clearLocked() const;

    mutable std::mutex m_mutex;
    mutable std::map<std::string, Account> m_accounts;
    mutable std::map<std::string, Group> m_groups;
    mutable std::map<std::string, Room> m_rooms;
    mutable std::map<std::string, Client*> m_online;
    mutable std::map<std::string, std::string> m_files;
    mutable std::vector<std::string> m_forbidden;
    mutable std::vector<Message> m_accepted;
    mutable std::set<std::pair<std::string, std::string>> m_buddyRequests; // (from, to)
    mutable unsigned long long m_nextFile { 1 };
    // Work posted to the main loop does nothing once the hub (or its world) is gone.
    mutable std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_followsHome { false };
    mutable std::string m_home;
};

} // namespace im
