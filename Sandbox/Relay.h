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
// What waits for an account that is away, buddy lists, block lists, friend requests and who may read
// which file live in the sandbox's database and survive a restart; a waiting item goes only when the
// client acknowledges that it stored it. Open sessions and their undelivered events are written to
// the database when the relay stops and read back when it starts; chat rooms and group bans live in
// memory. A relay session ends with the platform session it was opened with. Files are stored under
// the data folder. Groups are the platform's classes; buddies start from its friendships.

#include "Platform/Core/Value.h"
#include "Platform/Services/IM/Types.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace sandbox {

class Database;
class Service;

class Relay {
public:
    Relay(Database& db, Service& service, std::filesystem::path filesDir);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Serves POST <prefix>/im/<operation>.
    void install(httplib::Server& server, const std::string& prefix = "");
    // Ends every waiting poll (before the HTTP server stops).
    void shutdown();

    // One operation as the HTTP route runs it: the bearer is the messaging session ("" for none).
    core::Value handle(const std::string& operation, const core::Value& body, const std::string& bearer);

    // Accounts that are not platform users (the customer-service desk) and may receive messages.
    void addServiceAccount(const std::string& username);
    void createChatroom(const std::string& id, const std::string& subject);
    // Texts holding one of these words are refused with 1015.
    void setForbiddenWords(std::vector<std::string> words);
    // A one-to-one text of the platform itself (from a system sender such as "02004") to a user's
    // account, delivered as any message is, or kept until the account logs in. False for a sender
    // that is not a system sender or an unknown receiver.
    bool sendSystemMessage(const std::string& sender, const std::string& to, const std::string& text, long long timestampMs);
    // The messages accepted recently, oldest first, as stored (sender set by the relay) but without
    // their texts or ext.
    std::vector<im::Message> acceptedMessages() const;
    bool isOnline(const std::string& username) const;
    // Long polls waiting for events now, over all sessions.
    int openPolls() const;
    std::vector<std::string> buddiesOf(const std::string& username);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace sandbox
