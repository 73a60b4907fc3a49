#pragma once
// The messaging relay: the service that carries chat messages, read receipts, friend requests and
// group and chat-room events between the app instances signed in to this sandbox. It speaks JSON
// over HTTP under "/im/" (one POST per operation, see Sandbox/README.md).
//
// Who a client is comes from the platform: a messaging session is opened with the platform session
// token, and only for the messaging account ("user_singlekey") of that token's user. Every message's
// sender is the session's account, whatever the message says; display names and pictures in a
// message's ext are replaced by what the platform knows of the sender.
//
// Every message, read receipt and buddy event for an account is written to the sandbox's database
// before the operation that made it is answered, and goes only when the client acknowledges that it
// stored it; an open session keeps the first of its events in memory as well. Open sessions are
// written as they open, so that a stop or a crash ends none. One sender may fill only a share of
// what waits for an account; the platform's own messages are kept whatever waits. Buddy lists,
// block lists, friend requests, who may read which file, the messages accepted lately (for resends and
// read receipts) and the sessions replaced by a login on another device live in the database too;
// chat rooms and group bans live in memory. A relay session ends with the platform session it was opened with.
// Files are stored under the data folder and count toward what waits for their receivers, toward what
// their sender may store and toward what the relay may hold; a file goes once every receiver has
// fetched it and nothing waiting names it, or else a week after it was stored or its message last
// taken. Groups are the
// platform's classes; buddies start from its friendships.

#include "Platform/Core/Value.h"
#include "Platform/Services/IM/Types.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace sandbox {

class Database;
class SchoolClock;
class Service;

class Relay {
public:
    Relay(Database& db, Service& service, SchoolClock& clock, std::filesystem::path filesDir);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Serves POST <prefix>/im/<operation>.
    void install(httplib::Server& server, const std::string& prefix = "");
    // Ends every waiting poll (before the HTTP server stops).
    void shutdown();

    // One operation as the HTTP route runs it: the bearer is the messaging session ("" for none).
    // `pictureBase` ("http://host:port/pic/" as the caller reached the server; empty: the server's
    // own) is where the sender's picture is said to be in what it sends.
    core::Value handle(const std::string& operation, const core::Value& body, const std::string& bearer,
        const std::string& pictureBase = {});

    // Accounts that are not platform users (the customer-service desk) and may receive messages.
    void addServiceAccount(const std::string& username);
    void createChatroom(const std::string& id, const std::string& subject);
    // Texts holding one of these words are refused with 1015.
    void setForbiddenWords(std::vector<std::string> words);
    // What one sender's files, and all files, may take at the relay (64 MB and 1 GB unless told);
    // a file past either is refused with 1016.
    void setStoredFileLimits(long long bytesPerSender, long long bytes);
    // A one-to-one text of the platform itself (from a system sender such as "02004") to a user's
    // account, delivered as any message is, or kept until the account logs in, however much waits
    // for it already. True once the relay's database holds it; `inSameTransaction` runs in the
    // transaction that writes it (the outbox marks the message handed over there). False for a
    // sender that is not a system sender, an unknown receiver, or a message that could not be written.
    bool sendSystemMessage(const std::string& sender, const std::string& to, const std::string& text, long long timestampMs,
        const std::function<void()>& inSameTransaction = {});
    // Several at once, written in one transaction (each alone when that fails, so one that cannot be
    // written keeps none of the others back): whether each is held now, and `inSameTransaction(i)`
    // run for each one held, in the transaction that writes it.
    struct PlatformMessage {
        std::string sender, to, text;
        long long timestampMs = 0;
    };
    std::vector<bool> sendSystemMessages(const std::vector<PlatformMessage>& messages,
        const std::function<void(size_t)>& inSameTransaction = {});
    // The messages accepted recently, oldest first, as stored (sender set by the relay) but without
    // their texts or ext.
    std::vector<im::Message> acceptedMessages() const;
    bool isOnline(const std::string& username) const;
    // Long polls waiting for events now, over all sessions.
    int openPolls() const;
    // For tests: while the writes are held no send is written, each waiting unanswered in the queue;
    // and how many sends wait there now.
    void holdWrites(bool held);
    size_t queuedSends() const;
    std::vector<std::string> buddiesOf(const std::string& username);
    // The other side's word that the platform asks for before it makes a friendship: whether
    // `requester` has agreed to be friends with `account`, by a friend request to `account` that
    // waits here or by being buddies with them, and blocks them not. A request is taken up by the
    // friendship it makes: the two become buddies here and the requester hears it was accepted, as
    // if `account` had accepted it at the relay. False, and nothing changes, otherwise.
    bool takeConsentToFriendship(const std::string& account, const std::string& requester);
    // Their friendship ended on the platform: the two are buddies no more, both ways, and a friend
    // request either sent the other before goes with it (a new friendship takes a new request).
    void endBuddies(const std::string& a, const std::string& b);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace sandbox
