// What comes to the messaging client from the service: what waited there while the account was away,
// asked for in batches at each login (each stored before the next acknowledges it, and asked for
// again after a growing pause when the service cannot be asked), and the events of the session
// (messages, read receipts, buddy, group and chat-room events), stored and told to the delegates.

#include "Platform/Services/IM/Client.h"

#include "Platform/Core/Log.h"
#include "Platform/Services/IM/ClientInternals.h"
#include "Platform/Services/IM/Store.h"

namespace im {

namespace {

// Batches of waiting items taken at one login at most; what is left waits for the next.
constexpr int kMaxWaitingBatches = 1000;

} // namespace

struct Client::WaitingRetry {
    std::string username;
    long long acknowledged = 0;
    int failures = 0;
    core::TimerRef timer;
};

struct Client::WaitingFetch {
    std::string username;
};

void Client::deliverWaiting(const std::string& username)
{
    {
        std::lock_guard lock(m_mutex);
        cancelWaitingRetryLocked();
    }
    takeWaitingFrom(username, 0, 0);
}

void Client::takeWaitingFrom(const std::string& username, long long acknowledged, int failures)
{
    auto fetch = std::make_shared<WaitingFetch>();
    fetch->username = username;
    {
        std::lock_guard lock(m_mutex);
        m_waitingFetch = fetch;
    }
    takeWaitingBatch(fetch, acknowledged, failures, 0);
}

void Client::takeWaitingBatch(const std::shared_ptr<WaitingFetch>& fetch, long long acknowledged, int failures, int batch)
{
    // Batch by batch: each is stored before the next request acknowledges it, so a reply cut short
    // or a crash in between leaves it at the service for the next login. The last request, which
    // brings nothing new, acknowledges the last batch. A request that fails is made again later
    // from the same position.
    const std::string& username = fetch->username;
    offLoop(Line::Session, [this, fetch, username, acknowledged, failures, batch](Transport& service) -> std::function<void()> {
        // Nothing is asked for a session that has ended meanwhile.
        if (!sessionIsCurrent(username))
            return {};
        auto waiting = std::make_shared<WaitingEvents>(service.takeWaiting(username, acknowledged));
        return [this, fetch, username, acknowledged, failures, batch, waiting] {
            {
                std::lock_guard lock(m_mutex);
                if (m_waitingFetch != fetch)
                    return;
            }
            if (!sessionIsCurrent(username))
                return;
            if (waiting->error) {
                scheduleWaitingRetry(username, acknowledged, failures + 1);
                return;
            }
            if (!waiting->messages.empty())
                receiveOffline(std::move(waiting->messages));
            for (const auto& ack : waiting->acks)
                receiveReadAck(ack);
            for (const auto& e : waiting->buddyEvents)
                receiveBuddyEvent(e.kind, e.from, e.message);
            if (waiting->through > acknowledged && batch + 1 < kMaxWaitingBatches) {
                takeWaitingBatch(fetch, waiting->through, 0, batch + 1);
                return;
            }
            std::lock_guard lock(m_mutex);
            if (m_waitingFetch == fetch)
                m_waitingFetch.reset();
        };
    });
}

void Client::scheduleWaitingRetry(const std::string& username, long long acknowledged, int failures)
{
    double pause = client::retryPause(failures);
    auto retry = std::make_shared<WaitingRetry>();
    retry->username = username;
    retry->acknowledged = acknowledged;
    retry->failures = failures;
    std::weak_ptr<bool> alive;
    {
        std::lock_guard lock(m_mutex);
        m_log.record("waitingRetry", { { "pause", pause }, { "failures", failures } });
        cancelWaitingRetryLocked();
        m_waitingRetry = retry;
        alive = m_alive;
    }
    core::log::warning(client::kClientArea, "what waited at the messaging service could not be taken; asking again in "
            + std::to_string(static_cast<int>(pause)) + " s");
    client::armRetry<WaitingRetry>(retry, pause, alive, [this](const std::shared_ptr<WaitingRetry>& r) { retryWaiting(r); });
}

void Client::retryWaiting(const std::shared_ptr<WaitingRetry>& expected)
{
    checkProcess();
    {
        std::lock_guard lock(m_mutex);
        if (!expected || m_waitingRetry != expected)
            return;
        cancelWaitingRetryLocked();
    }
    if (!sessionIsCurrent(expected->username))
        return;
    if (!networkReachable()) {
        // Asked again when the network comes back, or after a longer pause.
        scheduleWaitingRetry(expected->username, expected->acknowledged, expected->failures + 1);
        return;
    }
    takeWaitingFrom(expected->username, expected->acknowledged, expected->failures);
}

void Client::cancelWaitingRetryLocked() const
{
    if (!m_waitingRetry)
        return;
    if (m_waitingRetry->timer)
        m_waitingRetry->timer->invalidate();
    m_waitingRetry.reset();
}

void Client::receive(Message message)
{
    MessagePtr live;
    bool command = !message.bodies.empty() && message.bodies.front().type == BodyType::Command;
    {
        std::lock_guard lock(m_mutex);
        if (!m_store)
            return;
        // Delivered again after an answer that did not arrive: it is here already, read or not.
        if (m_store->message(message.messageId))
            return;
        message.isOutgoing = false;
        message.isRead = command;
        m_store->ensureConversation(message.conversationId, message.chatType);
        m_store->saveMessage(message);
        live = liveLocked(message);
    }
    if (command) {
        notify([live](ClientDelegate& d) { d.didReceiveCmdMessage(live); });
        return;
    }
    notify([live](ClientDelegate& d) { d.didReceiveMessage(live); });
    notify([](ClientDelegate& d) { d.didUnreadMessagesCountChanged(); });
}

void Client::receiveOffline(std::vector<Message> messages)
{
    std::vector<MessagePtr> live;
    {
        std::lock_guard lock(m_mutex);
        if (!m_store)
            return;
        for (auto& m : messages) {
            if (m_store->message(m.messageId))
                continue;
            bool command = !m.bodies.empty() && m.bodies.front().type == BodyType::Command;
            m.isOutgoing = false;
            m.isRead = command;
            m_store->ensureConversation(m.conversationId, m.chatType);
            m_store->saveMessage(m);
            live.push_back(liveLocked(m));
        }
    }
    if (live.empty())
        return;
    notify([live](ClientDelegate& d) { d.didReceiveOfflineMessages(live); });
    notify([](ClientDelegate& d) { d.didUnreadMessagesCountChanged(); });
}

void Client::receiveReadAck(const ReadAck& ack)
{
    MessagePtr live;
    {
        std::lock_guard lock(m_mutex);
        if (!m_store)
            return;
        auto stored = m_store->message(ack.messageId);
        if (!stored)
            return;
        stored->isReadAcked = true;
        m_store->saveMessage(*stored);
        auto it = m_live.find(ack.messageId);
        if (it != m_live.end())
            live = it->second.lock();
    }
    if (live)
        live->isReadAcked = true;
    notify([ack](ClientDelegate& d) { d.didReceiveHasReadResponse(ack); });
}

void Client::receiveBuddyEvent(int kind, const std::string& from, const std::optional<std::string>& message)
{
    switch (kind) {
    case 0:
        notify([from, message](ClientDelegate& d) { d.didReceiveBuddyRequest(from, message); });
        break;
    case 1:
        notify([from](ClientDelegate& d) { d.didAcceptedByBuddy(from); });
        break;
    default:
        notify([from](ClientDelegate& d) { d.didRejectedByBuddy(from); });
        break;
    }
}

void Client::leftGroup(const std::string& groupId, const std::string& reason)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_store) {
            auto groups = m_store->groups();
            std::erase_if(groups, [&](const Group& g) { return g.groupId == groupId; });
            m_store->replaceGroups(groups);
        }
    }
    notify([groupId, reason](ClientDelegate& d) { d.didLeaveGroup(groupId, reason); });
}

void Client::groupJoinRefused(const std::string& groupId, const std::string& groupName, const std::string& reason)
{
    notify([groupId, groupName, reason](ClientDelegate& d) { d.didReceiveGroupRejectFrom(groupId, groupName, reason); });
}

void Client::groupJoinApplication(const std::string& groupId, const std::string& groupName, const std::string& applicant,
    const std::string& reason, const OptionalError& error)
{
    notify([groupId, groupName, applicant, reason, error](ClientDelegate& d) {
        d.didReceiveApplyToJoinGroup(groupId, groupName, applicant, reason, error);
    });
}

void Client::chatroomEvent(int kind, const Chatroom& room, const std::string& username)
{
    switch (kind) {
    case 0:
        notify([room, username](ClientDelegate& d) { d.chatroomDidJoinOccupant(room, username); });
        break;
    case 1:
        notify([room, username](ClientDelegate& d) { d.chatroomDidLeaveOccupant(room, username); });
        break;
    default:
        notify([room](ClientDelegate& d) { d.didBeKickedOutOfChatroom(room); });
        break;
    }
}

} // namespace im
