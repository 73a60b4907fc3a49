#pragma once
// The messaging client of this phone. It registers with an application key, logs in to the hub with
// an account, keeps the account's conversations and messages in its own SQLite database under the
// app home, sends and receives messages, and tells its delegates (held weakly, called on the main
// loop) what happened. Operations are safe to call from any thread; completions run on the main loop.
// Every request that waits for the service's answer (login, resume, logoff, what waited, sends, files,
// groups, chat rooms, buddies and blocks) waits off the main loop, and its result is applied on it: a
// service that does not answer never holds up the screen. The buddy calls that return their result
// instead of taking a completion wait on the caller's thread: a peer's phone in a test, never a screen.
//
// The app uses Client::shared(). A new app home (a relaunch) starts it afresh the way a new process
// would: no registration, no delegates, no session, while what it saved (database, automatic-login
// flag and the session to restore) stays on disk.

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Files.h"
#include "Platform/Services/CallLog.h"
#include "Platform/Services/IM/Conversation.h"
#include "Platform/Services/IM/Delegate.h"
#include "Platform/Services/IM/Transport.h"
#include "Platform/Services/IM/Types.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace im {

class Hub;
class Store;
class Transport;

struct Options {
    std::string apnsCertName;
    bool enableConsoleLog = false;
};

// Application events the client is told about (each is recorded).
enum class AppEvent {
    DidFinishLaunching,
    DidEnterBackground,
    WillEnterForeground,
    DidBecomeActive,
    WillResignActive,
    DidReceiveMemoryWarning,
    WillTerminate,
    ProtectedDataWillBecomeUnavailable,
    ProtectedDataDidBecomeAvailable,
};
const char* toString(AppEvent event);

class Client : private TransportListener {
public:
    static Client& shared();
    // A client of the service behind `transport` (the in-process Hub, or HttpTransport to the relay)
    // keeping its files in storeDir (default: <home>/Library/IM at each use).
    explicit Client(Transport& transport, std::optional<core::fs::path> storeDir = std::nullopt);
    ~Client() override;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // --- set-up ---
    // Talks to the service through `transport` from now on (nothing: the in-process Hub). Ends the
    // current session here first, as a process end would (the saved session stays).
    void setTransport(std::shared_ptr<Transport> transport);
    Transport& transport() const;

    // Registers with the application key ("organisation#application"). Error for a malformed key.
    OptionalError registerSDKWithAppKey(const std::string& appKey, const Options& options = {});
    bool isRegistered() const;
    void setIsAutoFetchBuddyList(bool fetch);
    bool isAutoFetchBuddyList() const;

    // --- delegates (weak; an owner registered twice is called once) ---
    void addDelegate(const std::weak_ptr<ClientDelegate>& delegate);
    void removeDelegate(const ClientDelegate* delegate);
    size_t delegateCount() const;

    // --- application life cycle and push ---
    // The launch entry: restores the saved session when automatic login is on (willAutoLogin and
    // didAutoLogin follow on the main loop).
    void applicationDidFinishLaunching(const core::Value& launchOptions = core::Value::object());
    void applicationEvent(AppEvent event);
    // Binds the phone's push token to the logged-in account (kept for the next login otherwise).
    void bindDeviceToken(const std::string& deviceToken);
    void didFailToRegisterForRemoteNotifications(const std::string& description);
    void didReceiveRemoteNotification(const core::Value& userInfo);

    // --- session ---
    using LoginCompletion = std::function<void(const LoginInfo&, const OptionalError&)>;
    // A login the service cannot be reached for (no network, or no answer of the service) completes
    // with kErrorServerNotReachable, but the account's conversations and messages on this phone open
    // at once and stay open: the login is tried again after a pause that grows with each failure
    // (2 s, 4 s, ... up to a minute of clock time), and at once when the app comes to the foreground
    // or the network comes back. Its success is told as didConnectionStateChanged(Connected), and
    // what waited at the service follows; a refusal ends the wait and closes what it opened.
    // Logins, resumes, retries and logoffs take effect in the order asked, each after the one before.
    void asyncLogin(const std::string& username, const std::string& password, LoginCompletion completion);
    // Ends the session; with unbindDeviceToken the account's push token is unbound at the service,
    // which needs the network. kErrorNotLoggedIn when nobody is logged in. It completes as the session
    // ends here; the service hears of it off the main loop, and the next login waits for its answer.
    // A logoff while a login waits for the service's answer wins: that login completes with
    // kErrorNotLoggedIn, and a session the service opens for it all the same is closed again.
    void asyncLogoff(bool unbindDeviceToken, std::function<void(const OptionalError&)> completion);
    bool isLoggedIn() const;
    // The account whose conversations this client holds: the logged-in one, or the one whose login
    // waits for the service ("" when nobody).
    std::string currentUsername() const;
    // Whether the account's conversations are open from this phone's store while its login waits for
    // the service. Sends fail meanwhile (kept, marked failed) and so does what needs the service.
    bool isWaitingForService() const;
    // What waited at the service while the account was away comes at each login. When the service
    // cannot be asked, it is asked again after a pause that grows with each failure (2 s, 4 s, ... up
    // to a minute of clock time), and at once when the app comes to the foreground or the network
    // comes back.
    // Whether the next launch restores the session by itself; kept on disk.
    bool isAutoLoginEnabled() const;
    void setIsAutoLoginEnabled(bool enabled);

    // --- the account's database ---
    // Brings the account's database to the current format (also done at login). False when nobody
    // is logged in or it cannot be opened.
    bool importDataToNewDatabase();
    // Reads the conversations into memory.
    bool loadDataFromDatabase();
    std::vector<ConversationPtr> loadAllConversationsFromDatabase();

    // --- conversations ---
    std::vector<ConversationPtr> conversations() const;
    // Nothing when nobody is logged in, or when it does not exist and may not be created.
    ConversationPtr conversationForChatter(const std::string& chatter, ChatType type, bool createIfNotExist = true);
    bool removeConversation(const std::string& chatter, bool deleteMessages);
    bool removeConversations(const std::vector<std::string>& chatters, bool deleteMessages);
    int unreadMessagesCount() const;

    // --- messages ---
    // A new outgoing message (not yet sent).
    static MessagePtr makeMessage(const std::string& receiver, const MessageBody& body, ChatType chatType,
        const core::Value& ext = nullptr, bool requireEncryption = false);
    // Sends asynchronously and returns the same message at once, Delivering; the delivery report
    // (didSendMessage) follows. While the login waits for the service the message is kept, Failed. The service's answer is waited for
    // off the main loop, one message after the other. A message still Delivering when the process
    // ended is sent again, under its own id, when its account's session starts next: the service
    // answers a message it took before as it did the first time, without passing it on again. So
    // is one whose answer did not come (the service could not be reached, or the request was cut
    // short): it shows Failed in this process, which sends it again only when asked to, and when
    // the request went out (Error::answerLost) it says so (Message::answerLost): the service may
    // hold it, and a resend, under its id, passes nothing on twice.
    MessagePtr sendMessage(const MessagePtr& message);
    // Sends a Pending or Failed message again, or a Delivering one that is not on its way now (others
    // are left alone; false then).
    bool resendMessage(const MessagePtr& message);
    // Tells the sender that this (received) message was read.
    void sendReadAck(const MessagePtr& message);
    // Writes the message's ext back to the database.
    bool updateMessageExtToDB(const MessagePtr& message);
    MessagePtr messageWithId(const std::string& messageId) const;
    using FetchCompletion = std::function<void(const MessagePtr&, const OptionalError&)>;
    void fetchMessageAttachment(const MessagePtr& message, FetchCompletion completion = {});
    void fetchMessageThumbnail(const MessagePtr& message, FetchCompletion completion = {});

    // --- groups ---
    void asyncFetchMyGroupsList(std::function<void(const std::vector<Group>&, const OptionalError&)> completion = {});
    // The groups as last fetched (kept in the database).
    std::vector<Group> groupList() const;

    // --- chat rooms ---
    using ChatroomCompletion = std::function<void(const std::optional<Chatroom>&, const OptionalError&)>;
    // kErrorChatroomAlreadyJoined (with the room) when already in it.
    void asyncJoinChatroom(const std::string& chatroomId, ChatroomCompletion completion);
    void asyncLeaveChatroom(const std::string& chatroomId, ChatroomCompletion completion);

    // --- buddies ---
    // Each asks the service off the main loop for the logged-in account and hands its answer to the
    // completion on the main loop (at once the reason when nobody is logged in or the network is down).
    using ErrorCompletion = std::function<void(const OptionalError&)>;
    using NamesCompletion = std::function<void(const std::vector<std::string>&, const OptionalError&)>;
    // message: none sends a request without a message.
    void asyncAddBuddy(const std::string& username, const std::optional<std::string>& message, ErrorCompletion completion);
    void asyncAcceptBuddyRequest(const std::string& username, ErrorCompletion completion);
    void asyncRejectBuddyRequest(const std::string& username, const std::string& reason, ErrorCompletion completion);
    void asyncFetchBuddyList(NamesCompletion completion);
    // The accounts this one sent a friend request that still waits for their answer.
    void asyncFetchSentBuddyRequests(NamesCompletion completion);
    // Ends a friendship on both sides.
    void asyncRemoveBuddy(const std::string& username, ErrorCompletion completion);
    // A blocked account's messages to this one are refused by the service.
    void asyncBlockBuddy(const std::string& username, ErrorCompletion completion);
    void asyncUnblockBuddy(const std::string& username, ErrorCompletion completion);
    void asyncFetchBlockedList(NamesCompletion completion);

    // The same, waiting for the service on the caller's thread.
    OptionalError addBuddy(const std::string& username, const std::optional<std::string>& message);
    OptionalError acceptBuddyRequest(const std::string& username);
    OptionalError rejectBuddyRequest(const std::string& username, const std::string& reason);
    std::vector<std::string> buddyList() const;
    OptionalError removeBuddy(const std::string& username);
    OptionalError blockBuddy(const std::string& username);
    OptionalError unblockBuddy(const std::string& username);
    std::vector<std::string> blockedList() const;

    // --- group ban lists (the owner silences members) ---
    using MembersCompletion = std::function<void(const std::vector<std::string>&, const OptionalError&)>;
    void asyncFetchGroupBans(const std::string& groupId, MembersCompletion completion);
    void asyncBanGroupMember(const std::string& groupId, const std::string& member, bool banned,
        std::function<void(const OptionalError&)> completion);

    // What the client was asked to do.
    const services::CallLog& log() const { return m_log; }

private:
    friend class Hub;
    friend class Conversation;

    core::fs::path storeDir() const;
    void checkProcess() const;
    void resetForNewProcessLocked() const;
    bool networkReachable() const;
    // The logged-in account a request to the service goes out for; "" with the reason in `error` when
    // nobody is logged in or (with needsNetwork) the network is down.
    std::string requester(OptionalError& error, bool needsNetwork = true) const;
    // Records `call` with its fields and sends it for the logged-in account: what requester() says
    // when it cannot go, otherwise what `send` answers.
    OptionalError callAsRequester(const char* call, core::Value fields,
        const std::function<OptionalError(Transport&, const std::string&)>& send);
    // The attachments of the message's bodies, or their thumbnails, into the account's files folder.
    void fetchFiles(const MessagePtr& message, bool thumbnails, FetchCompletion completion);
    void post(std::function<void()> fn) const;
    // Runs fn on the main loop unless the client, or the process `alive` belonged to, is gone by then.
    void postFor(const std::weak_ptr<bool>& alive, std::function<void()> fn) const;
    void notify(std::function<void(ClientDelegate&)> fn) const;
    // Where a request to the service waits for its answer, off the main loop: the session's queue
    // (login, resume, logoff, push token, what waited; one after the other, in the order asked) or
    // the queue of the other requests (files, groups, chat rooms, read receipts, buddies and blocks).
    enum class Line { Session, Calls };
    // Runs `call` on the line's queue with the service as it is now; what it returns runs on the main
    // loop afterwards (see postFor).
    void offLoop(Line line, std::function<std::function<void()>(Transport&)> call) const;
    std::shared_ptr<core::dispatch::Queue> queueLocked(Line line) const;
    // Records `what`, then runs `call` off the main loop for the logged-in account (see asyncAddBuddy).
    void relayCall(std::string what, core::Value details, std::function<OptionalError(Transport&, const std::string& me)> call,
        ErrorCompletion completion);
    // Runs `fetch` off the main loop for the logged-in account; the names go to `completion`.
    void fetchNames(std::function<std::vector<std::string>(Transport&, const std::string& me, OptionalError*)> fetch,
        NamesCompletion completion);
    // Session steps (login, resume, login retries, logoff) run on the main loop one after the other:
    // each starts once the one before it has applied its result, and so sees what it left.
    struct SessionStep;
    using StepRef = std::shared_ptr<SessionStep>;
    void queueSessionStep(std::function<void(const StepRef&)> run);
    void sessionStepDone(const StepRef& step);
    void runNextSessionStep();
    // A login or resume waiting for the service's answer off the main loop.
    struct LoginAttempt;
    void openSession(const std::shared_ptr<LoginAttempt>& attempt);
    // The session's state, applied as the service's answer comes (under the lock); the push token to
    // bind for it.
    std::string startSessionLocked(const std::string& username, const std::string& token);
    // Sends again what the last process left Delivering.
    void resendInterrupted();
    // The service could not be reached for the login: the account's store opens without a session
    // and the login is tried again later.
    void waitForService(const std::string& username, const std::string& password, int failures);
    struct LoginRetry;
    void retryLogin(const std::shared_ptr<LoginRetry>& expected);
    void cancelLoginRetryLocked() const;
    // Ends the wait for the service and closes the store it opened.
    void endWaitLocked() const;
    struct WaitingRetry;
    struct WaitingFetch;
    // From `acknowledged` on; after `failures` failed asks in a row.
    void takeWaitingFrom(const std::string& username, long long acknowledged, int failures);
    // One batch of the fetch (the `batch`th of it); the next follows once it is stored.
    void takeWaitingBatch(const std::shared_ptr<WaitingFetch>& fetch, long long acknowledged, int failures, int batch);
    void scheduleWaitingRetry(const std::string& username, long long acknowledged, int failures);
    // Runs the pending retry now when it is still `expected`.
    void retryWaiting(const std::shared_ptr<WaitingRetry>& expected);
    void cancelWaitingRetryLocked() const;
    std::shared_ptr<Transport> transportRefLocked() const;
    void endSessionLocked(bool forgetSaved);
    Store* storeLocked() const;
    MessagePtr liveLocked(const Message& stored) const;
    core::Value readSessionFile() const;
    void deliverWaiting(const std::string& username);
    // Hands the message (marked as sending) to the service; the answer is applied on the main loop.
    // unansweredBefore: the count of unanswered sends when the message was given to send.
    void routeAccepted(const MessagePtr& message, uint64_t unansweredBefore);
    // What a send heard of the service: its answer, none after the request went out (the service
    // may hold the message), or nothing because it did not go out.
    enum class Heard { Answer, AnswerLost, Nothing };
    // unanswered: it was handed to the service, whose answer did not come (or it ended behind one
    // whose answer did not).
    void finishSend(const MessagePtr& message, const Message& accepted, const OptionalError& error, bool unanswered, Heard heard);

    // TransportListener: called by the transport on the main loop.
    bool sessionIsCurrent(const std::string& username) const override;
    void receive(Message message) override;
    void receiveOffline(std::vector<Message> messages) override;
    void receiveReadAck(const ReadAck& ack) override;
    void receiveBuddyEvent(int kind, const std::string& from, const std::optional<std::string>& message) override;
    void kickedByLoginElsewhere() override;
    void dropSession() override;
    void leftGroup(const std::string& groupId, const std::string& reason) override;
    void groupJoinRefused(const std::string& groupId, const std::string& groupName, const std::string& reason) override;
    void groupJoinApplication(const std::string& groupId, const std::string& groupName, const std::string& applicant,
        const std::string& reason, const OptionalError& error) override;
    void chatroomEvent(int kind, const Chatroom& room, const std::string& username) override;

    Transport* m_transport;
    Transport* m_defaultTransport;
    std::shared_ptr<Transport> m_ownedTransport;
    std::optional<core::fs::path> m_storeDir;
    bool m_followsHome { false };
    mutable std::recursive_mutex m_mutex;
    mutable services::CallLog m_log;
    mutable uint64_t m_generation { 0 };
    mutable bool m_registered { false };
    mutable bool m_autoFetchBuddies { false };
    mutable std::vector<std::weak_ptr<ClientDelegate>> m_delegates;
    mutable std::string m_username;
    mutable std::string m_token;
    mutable std::string m_deviceToken;
    mutable std::unique_ptr<Store> m_store;
    mutable std::map<std::string, std::weak_ptr<Message>> m_live;
    // Messages on their way to the service in this process, by id (a session that ends does not end them).
    mutable std::set<std::string> m_sending;
    // Messages this process handed to the service without hearing its answer: shown failed here,
    // stored as on their way for the next process to send again.
    mutable std::set<std::string> m_unanswered;
    // Of those, the messages a send of which went out and got no answer (not one that could not
    // connect, nor one that ended behind another's silence): the service may hold them, until it
    // answers a send of them.
    mutable std::set<std::string> m_answerLost;
    mutable std::shared_ptr<WaitingRetry> m_waitingRetry;
    // The account whose store is open while its login waits for the service ("" otherwise): while
    // the login's first answer is awaited, and after the service was found away (m_serviceAway).
    mutable std::string m_waitingUsername;
    mutable bool m_serviceAway { false };
    mutable std::shared_ptr<LoginRetry> m_loginRetry;
    // The login or resume whose answer is awaited (a logoff or a new process abandons it).
    mutable std::shared_ptr<LoginAttempt> m_loginAttempt;
    mutable std::deque<StepRef> m_sessionSteps;
    mutable StepRef m_currentStep;
    // The fetch of what waited that is under way (an older one's answers are dropped).
    mutable std::shared_ptr<WaitingFetch> m_waitingFetch;
    mutable std::shared_ptr<bool> m_alive;
    // Set when the process ends (the app's end, a new process, another service, the client gone):
    // requests still queued then ask the service nothing. What follows gets a new one.
    mutable std::shared_ptr<std::atomic<bool>> m_ending = std::make_shared<std::atomic<bool>>(false);
    // Sends wait for the service's answer here, in order; made at the first send of each process.
    mutable std::shared_ptr<core::dispatch::Queue> m_sendQueue;
    // How many sends the service left unanswered: a send queued before one of them ended is not
    // made, since it would wait for the same silence again.
    std::atomic<uint64_t> m_unansweredSends { 0 };
    // The session's requests and the others wait here; made at first use, kept for the client's life
    // (a new process's login waits for the answer to the last one's).
    mutable std::shared_ptr<core::dispatch::Queue> m_sessionQueue;
    mutable std::shared_ptr<core::dispatch::Queue> m_callQueue;
};

} // namespace im
