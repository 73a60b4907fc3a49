#pragma once
// The messaging client's transport to the relay the platform's server offers (the sandbox serves
// one under "/im/"). Each operation is one JSON POST to <base><operation>; a session is opened with the
// platform's session token, which tells the relay who the user is, and later requests carry the
// relay's own session. Events come through a long poll on a worker thread and reach the client on the
// main loop. One transport serves one client.

#include "Platform/Services/IM/Transport.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace im {

class HttpTransport : public Transport {
public:
    // baseUrl: "http://host:port/im/". platformToken: the platform session of the signed-in user at
    // the moment of a login ("" when nobody is signed in).
    HttpTransport(std::string baseUrl, std::function<std::string()> platformToken);
    ~HttpTransport() override;

    bool isRemote() const override { return true; }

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

    const std::string& baseUrl() const { return m_base; }

    // How long every request waits for the relay's answer, in seconds, for every transport of the
    // program: 0 (the default) lets each wait its own time (20 s, a message sent with its files or a
    // file fetched 60 s). Tests shorten it to see a relay that never answers. The poll keeps its own
    // time.
    static void setRequestTimeout(double seconds);
    // For tests: told of each request any transport sends, its operation ("login", "send", "events"
    // for the poll...) and the time-out it waits with, in seconds, as it goes to the HTTP client. It
    // runs on the request's thread. Empty (the default): nobody is told.
    using RequestSeen = std::function<void(const std::string& operation, double timeout)>;
    static void setRequestSeenForTesting(RequestSeen seen);

private:
    struct Poll;
    // One request; the relay's answer, or nothing with error: the relay's own, or "cannot be reached"
    // for anything that is not the relay's whole JSON answer with a success status.
    std::optional<core::Value> call(const std::string& operation, const core::Value& body, OptionalError* error,
        const std::string& session = {}, double timeout = 20);
    LoginResult open(TransportListener* client, const std::string& username, const core::Value& body, const char* operation);
    // Not started (or ended at once) when `callsCancel` is set by then.
    void startPolling(TransportListener* client, const std::string& username, const std::string& session,
        const std::shared_ptr<std::atomic<bool>>& callsCancel);
    void stopPolling();
    std::string session() const;
    // Set when the client goes away (detach): every request under way then ends at once.
    std::shared_ptr<std::atomic<bool>> callsCancel() const;

    std::string m_base;
    std::function<std::string()> m_platformToken;
    std::string m_device;
    mutable std::mutex m_mutex;
    std::string m_session;
    std::string m_username;
    std::shared_ptr<Poll> m_poll;
    std::shared_ptr<std::atomic<bool>> m_callsCancel = std::make_shared<std::atomic<bool>>(false);
};

} // namespace im
