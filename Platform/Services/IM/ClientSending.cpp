// The messaging client's messages on their way out: sent one after the other off the main loop,
// kept failed while the service is away, sent again by hand or, when a process ended before the
// service's answer came, under their own id at the next session; read receipts; and a message's
// ext written back to the store.

#include "Platform/Services/IM/Client.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Services/IM/ClientInternals.h"
#include "Platform/Services/IM/Store.h"

#include <cmath>

namespace im {

namespace {

long long nowMs()
{
    return std::llround(core::Date::now().seconds * 1000.0);
}

} // namespace

MessagePtr Client::makeMessage(const std::string& receiver, const MessageBody& body, ChatType chatType,
    const core::Value& ext, bool requireEncryption)
{
    auto m = std::make_shared<Message>();
    m->to = receiver;
    m->conversationId = receiver;
    m->bodies.push_back(body);
    m->chatType = chatType;
    m->ext = ext.is_object() ? ext : core::Value();
    m->requireEncryption = requireEncryption;
    m->isOutgoing = true;
    m->isRead = true;
    m->deliveryState = DeliveryState::Pending;
    return m;
}

MessagePtr Client::sendMessage(const MessagePtr& message)
{
    checkProcess();
    if (!message)
        return message;
    {
        std::lock_guard lock(m_mutex);
        m_log.record("sendMessage", { { "to", message->to }, { "chatType", static_cast<int>(message->chatType) },
                                        { "bodies", message->bodies.size() } });
        if (message->messageId.empty())
            message->messageId = newMessageId();
        if (message->timestamp == 0)
            message->timestamp = nowMs();
        message->conversationId = message->to;
        message->isOutgoing = true;
        message->isRead = true;
        if (m_username.empty() && !m_waitingUsername.empty() && m_store) {
            // Kept with the conversation, failed: it can be sent again once the service is back.
            message->from = m_waitingUsername;
            if (message->chatType != ChatType::Chat)
                message->groupSenderName = m_waitingUsername;
            message->deliveryState = DeliveryState::Failed;
            m_store->ensureConversation(message->conversationId, message->chatType);
            m_store->saveMessage(*message);
            m_live[message->messageId] = message;
            Error error = makeError(kErrorServerNotReachable, "the messaging service cannot be reached");
            notify([message, error](ClientDelegate& d) { d.didSendMessage(message, error); });
            return message;
        }
        if (m_username.empty() || !m_store) {
            message->deliveryState = DeliveryState::Failed;
            Error error = makeError(kErrorNotLoggedIn, "nobody is logged in");
            notify([message, error](ClientDelegate& d) { d.didSendMessage(message, error); });
            return message;
        }
        message->from = m_username;
        if (message->chatType != ChatType::Chat)
            message->groupSenderName = m_username;
        message->deliveryState = DeliveryState::Delivering;
        m_store->ensureConversation(message->conversationId, message->chatType);
        m_store->saveMessage(*message);
        m_live[message->messageId] = message;
        m_sending.insert(message->messageId);
    }
    // Counted now, as the person sends it: a send ahead of it that the service leaves unanswered
    // before it reaches the line still ends it, though the main loop routes it later.
    uint64_t unansweredBefore = m_unansweredSends.load();
    post([this, message, unansweredBefore] { routeAccepted(message, unansweredBefore); });
    return message;
}

bool Client::resendMessage(const MessagePtr& message)
{
    checkProcess();
    if (!message)
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_log.record("resendMessage", { { "messageId", message->messageId } });
        // Delivering but not on its way: the process that sent it ended before the answer came.
        bool stuck = message->deliveryState == DeliveryState::Delivering && !m_sending.contains(message->messageId);
        if (message->deliveryState != DeliveryState::Failed && message->deliveryState != DeliveryState::Pending && !stuck)
            return false;
        if (m_username.empty() || !m_store)
            return false;
        message->deliveryState = DeliveryState::Delivering;
        m_store->saveMessage(*message);
        m_live[message->messageId] = message;
        m_sending.insert(message->messageId);
    }
    uint64_t unansweredBefore = m_unansweredSends.load();
    post([this, message, unansweredBefore] { routeAccepted(message, unansweredBefore); });
    return true;
}

void Client::resendInterrupted()
{
    std::vector<MessagePtr> again;
    {
        std::lock_guard lock(m_mutex);
        if (!m_store)
            return;
        for (const auto& m : m_store->outgoingMessages(m_username, DeliveryState::Delivering)) {
            // On its way now, or left unanswered by this process (shown failed: sent again by hand,
            // or by the next process).
            if (m_sending.contains(m.messageId) || m_unanswered.contains(m.messageId))
                continue;
            m_sending.insert(m.messageId);
            again.push_back(liveLocked(m));
        }
        if (!again.empty())
            m_log.record("resendInterrupted", { { "count", again.size() } });
    }
    uint64_t unansweredBefore = m_unansweredSends.load();
    for (const auto& m : again)
        routeAccepted(m, unansweredBefore);
}

void Client::routeAccepted(const MessagePtr& message, uint64_t unansweredBefore)
{
    // On the main loop, where the shared message may be read: the service gets a copy.
    Message copy = *message;
    std::weak_ptr<bool> alive;
    std::shared_ptr<std::atomic<bool>> ending;
    std::shared_ptr<Transport> service;
    std::shared_ptr<core::dispatch::Queue> queue;
    {
        std::lock_guard lock(m_mutex);
        alive = m_alive;
        ending = m_ending;
        service = transportRefLocked();
        if (!m_sendQueue)
            m_sendQueue = core::dispatch::makeSerial("im.send");
        queue = m_sendQueue;
    }
    client::handOver(*queue, *service, [this, message, copy = std::move(copy), alive, ending, service, unansweredBefore]() mutable {
        // A process that ended (or is ending) meanwhile sends nothing more.
        checkProcess();
        if (!alive.lock() || ending->load())
            return;
        OptionalError error;
        bool handedOver = false;
        std::string username;
        // A send the service left unanswered while this one waited behind it: this one ends too, as
        // unanswered, rather than wait for the same silence again (each send's wait ends within its
        // time-out). It can be sent again by hand, and the next process sends it as on its way.
        bool behindSilence = m_unansweredSends.load() != unansweredBefore;
        if (behindSilence)
            error = makeError(kErrorServerNotReachable, "the messaging service did not answer the message sent before it");
        else
            username = requester(error);
        if (!error) {
            std::vector<std::string> files(copy.bodies.size());
            std::vector<std::string> thumbnails(copy.bodies.size());
            for (size_t i = 0; i < copy.bodies.size() && !error; ++i) {
                const auto& body = copy.bodies[i];
                if (!body.hasFile())
                    continue;
                if (!body.remotePath.empty() && body.localPath.empty())
                    continue;
                auto bytes = core::files::read(body.localPath);
                if (!bytes) {
                    error = makeError(kErrorAttachmentNotFound, "the file to send cannot be read");
                    break;
                }
                files[i] = std::move(*bytes);
                if (body.type == BodyType::Video && !body.thumbnailLocalPath.empty())
                    thumbnails[i] = core::files::read(body.thumbnailLocalPath).value_or("");
            }
            if (!error) {
                handedOver = true;
                error = service->accept(username, copy, files, thumbnails);
            }
        }
        // No answer of the service came (it could not be reached, or the request was cut short):
        // whether it took the message is not known here, once the request went out.
        bool unanswered = handedOver && error && error->code == kErrorServerNotReachable;
        Heard heard = !handedOver ? Heard::Nothing
            : !unanswered         ? Heard::Answer
            : error->answerLost   ? Heard::AnswerLost
                                  : Heard::Nothing;
        // A send cut short by its process's end says nothing of the service to the next process's.
        if (unanswered && !ending->load())
            ++m_unansweredSends;
        unanswered = unanswered || behindSilence;
        core::RunLoop::main().post([this, message, copy = std::move(copy), error, unanswered, heard, alive] {
            // Nothing is left of a client that went, or of the process that sent it.
            if (!alive.lock())
                return;
            checkProcess();
            if (!alive.lock())
                return;
            finishSend(message, copy, error, unanswered, heard);
        });
    });
}

void Client::finishSend(const MessagePtr& message, const Message& accepted, const OptionalError& error, bool unanswered, Heard heard)
{
    {
        std::lock_guard lock(m_mutex);
        m_sending.erase(message->messageId);
        if (unanswered)
            m_unanswered.insert(message->messageId);
        else
            m_unanswered.erase(message->messageId);
        // What the service may hold stays so until it answers a send of the message: a resend that
        // did not go out (no session, no connection, behind another's silence) tells nothing of it.
        if (heard == Heard::AnswerLost)
            m_answerLost.insert(message->messageId);
        else if (heard == Heard::Answer)
            m_answerLost.erase(message->messageId);
        message->answerLost = error && m_answerLost.contains(message->messageId);
        if (error) {
            message->deliveryState = DeliveryState::Failed;
        } else {
            for (size_t i = 0; i < message->bodies.size() && i < accepted.bodies.size(); ++i) {
                message->bodies[i].remotePath = accepted.bodies[i].remotePath;
                message->bodies[i].thumbnailRemotePath = accepted.bodies[i].thumbnailRemotePath;
                message->bodies[i].fileLength = accepted.bodies[i].fileLength;
            }
            message->deliveryState = DeliveryState::Delivered;
            message->isDeliveredAcked = true;
        }
        // Only a message still kept is updated: one deleted while its send was out (its chat
        // cleared) stays deleted rather than coming back with the answer.
        if (m_store && message->from == m_username && m_store->message(message->messageId)) {
            Message kept = *message;
            // Shown failed, so that it can be sent again by hand now, but kept as on its way: the
            // next process sends it again under its id until the service answers (which keeps one
            // copy of a message it took, and answers a resend of it as the first time).
            if (unanswered)
                kept.deliveryState = DeliveryState::Delivering;
            m_store->saveMessage(kept);
        }
    }
    notify([message, error](ClientDelegate& d) { d.didSendMessage(message, error); });
}

void Client::sendReadAck(const MessagePtr& message)
{
    checkProcess();
    if (!message)
        return;
    std::string username;
    {
        std::lock_guard lock(m_mutex);
        m_log.record("sendReadAck", { { "messageId", message->messageId } });
        if (m_username.empty() || !m_store || message->isOutgoing || message->chatType != ChatType::Chat)
            return;
        username = m_username;
        auto stored = m_store->message(message->messageId);
        if (stored) {
            stored->isReadAcked = true;
            m_store->saveMessage(*stored);
        }
    }
    client::onMain([message] { message->isReadAcked = true; });
    Message copy = *message;
    offLoop(Line::Calls, [this, username, copy](Transport& service) -> std::function<void()> {
        if (networkReachable())
            service.sendReadAck(username, copy);
        return {};
    });
}

bool Client::updateMessageExtToDB(const MessagePtr& message)
{
    checkProcess();
    if (!message)
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_store)
        return false;
    auto stored = m_store->message(message->messageId);
    if (!stored)
        return false;
    stored->ext = message->ext.is_object() ? message->ext : core::Value();
    return m_store->saveMessage(*stored);
}

} // namespace im
