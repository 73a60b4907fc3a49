// The messaging client's store of the account's conversations and messages: opened for the
// logged-in account (or the one whose login waits for the service), read into conversations, and the
// live message objects handed out from it, one per message.

#include "Platform/Services/IM/Client.h"

#include "Platform/Services/IM/ClientInternals.h"
#include "Platform/Services/IM/Store.h"

namespace im {

// Reads and edits the account's message store under the client's mutex, and answers with an empty
// result, null, zero or false while no store is open. Conversation objects hold no messages: they
// go back through the client to the same store, lock and map of live messages on each call. Stored
// rows become shared objects in liveLocked(), which, like storeLocked(), takes no lock itself and
// must be called with m_mutex held. Edits change the store first, then the live objects or their
// map entries, and tell the delegates once the lock is released.
Store* Client::storeLocked() const
{
    return m_store.get();
}

// False without an open store, in which case ensureSchema() is not called.
bool Client::importDataToNewDatabase()
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    m_log.record("importDataToNewDatabase");
    return m_store && m_store->ensureSchema();
}

// Loads nothing: the result only says whether a store is open, since the other methods query the
// store when called.
bool Client::loadDataFromDatabase()
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    m_log.record("loadDataFromDatabase");
    return m_store != nullptr;
}

std::vector<ConversationPtr> Client::loadAllConversationsFromDatabase()
{
    checkProcess();
    {
        // The lock ends with this block because conversations() takes the same mutex itself.
        std::lock_guard lock(m_mutex);
        m_log.record("loadAllConversationsFromDatabase");
    }
    return conversations();
}

// Gives callers that ask for the same id the same object while one of them still holds it. The map
// keeps weak references, so an object dies with its last holder and the next request builds a
// fresh one from the stored row.
MessagePtr Client::liveLocked(const Message& stored) const
{
    auto it = m_live.find(stored.messageId);
    if (it != m_live.end())
        if (auto existing = it->second.lock())
            return existing;
    // Expired entries are swept only once the map holds more than 2048, so most calls skip the
    // full pass. Entries still in use stay, so the map can grow beyond that number.
    if (m_live.size() > 2048)
        std::erase_if(m_live, [](const auto& kv) { return kv.second.expired(); });
    auto message = std::make_shared<Message>(stored);
    // Nothing sends it now: it shows failed, with its resend, as it did when its answer failed to come.
    if (message->deliveryState == DeliveryState::Delivering && m_unanswered.contains(message->messageId)
        && !m_sending.contains(message->messageId))
        message->deliveryState = DeliveryState::Failed;
    // Only a failed message can carry the flag. A row kept as Delivering whose id is in
    // m_unanswered and not in m_sending has just become Failed above, and is flagged if
    // m_answerLost holds the id too.
    message->answerLost = message->deliveryState == DeliveryState::Failed && m_answerLost.contains(message->messageId);
    m_live[stored.messageId] = message;
    return message;
}

// The store decides whether the message exists: once its row is gone the result is null, even if
// someone still holds the object.
MessagePtr Client::messageWithId(const std::string& messageId) const
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    if (!m_store)
        return nullptr;
    auto stored = m_store->message(messageId);
    return stored ? liveLocked(*stored) : nullptr;
}

std::vector<ConversationPtr> Client::conversations() const
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    std::vector<ConversationPtr> out;
    if (!m_store)
        return out;
    // Each call builds new Conversation objects, so two of them may stand for one conversation.
    // The cast is needed because this method is const while Conversation takes a mutable client.
    for (const auto& r : m_store->conversations())
        out.push_back(std::make_shared<Conversation>(const_cast<Client&>(*this), r.conversationId, r.type));
    return out;
}

ConversationPtr Client::conversationForChatter(const std::string& chatter, ChatType type, bool createIfNotExist)
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    if (!m_store)
        return nullptr;
    auto record = m_store->conversation(chatter);
    if (!record) {
        if (!createIfNotExist)
            return nullptr;
        m_store->ensureConversation(chatter, type);
        return std::make_shared<Conversation>(*this, chatter, type);
    }
    // For a conversation already stored, the recorded type wins over the one the caller passed.
    return std::make_shared<Conversation>(*this, record->conversationId, record->type);
}

bool Client::removeConversation(const std::string& chatter, bool deleteMessages)
{
    return removeConversations({ chatter }, deleteMessages);
}

bool Client::removeConversations(const std::vector<std::string>& chatters, bool deleteMessages)
{
    checkProcess();
    bool any = false;
    {
        std::lock_guard lock(m_mutex);
        m_log.record("removeConversations", { { "chatters", chatters }, { "deleteMessages", deleteMessages } });
        if (!m_store)
            return false;
        for (const auto& chatter : chatters) {
            // The removal stands left of the || so that it runs for each chatter; the other way
            // round, the first success would skip the rest.
            any = m_store->removeConversation(chatter) || any;
            if (deleteMessages) {
                // Done even when no conversation record was removed, but such a removal alone
                // leaves the result false and the delegates untold.
                m_store->removeMessages(chatter);
                // Drops the entries of the deleted messages, and expired ones along the way.
                // Holders keep their objects, but the map no longer hands them out.
                std::erase_if(m_live, [&](const auto& kv) {
                    auto m = kv.second.lock();
                    return !m || m->conversationId == chatter;
                });
            }
        }
    }
    if (any) {
        notify([](ClientDelegate& d) { d.didUpdateConversationList(); });
        notify([](ClientDelegate& d) { d.didUnreadMessagesCountChanged(); });
    }
    return any;
}

int Client::unreadMessagesCount() const
{
    checkProcess();
    std::lock_guard lock(m_mutex);
    return m_store ? m_store->totalUnreadCount() : 0;
}

MessagePtr Conversation::latestMessage() const
{
    m_client->checkProcess();
    std::lock_guard lock(m_client->m_mutex);
    auto* store = m_client->storeLocked();
    if (!store)
        return nullptr;
    auto m = store->latestMessage(m_id);
    return m ? m_client->liveLocked(*m) : nullptr;
}

std::vector<MessagePtr> Conversation::loadMoreMessagesFrom(long long timestampMs, int count, const std::string& beforeMessageId) const
{
    m_client->checkProcess();
    std::lock_guard lock(m_client->m_mutex);
    std::vector<MessagePtr> out;
    auto* store = m_client->storeLocked();
    if (!store)
        return out;
    for (const auto& m : store->messages(m_id, timestampMs, count, beforeMessageId))
        out.push_back(m_client->liveLocked(m));
    return out;
}

// Plain copies of the rows, without the correction liveLocked() makes: a send left unanswered
// reads Delivering here, while its live object shows Failed.
std::vector<Message> Conversation::loadMoreMessageCopiesFrom(long long timestampMs, int count, const std::string& beforeMessageId) const
{
    m_client->checkProcess();
    std::lock_guard lock(m_client->m_mutex);
    auto* store = m_client->storeLocked();
    return store ? store->messages(m_id, timestampMs, count, beforeMessageId) : std::vector<Message> {};
}

int Conversation::unreadMessagesCount() const
{
    m_client->checkProcess();
    std::lock_guard lock(m_client->m_mutex);
    auto* store = m_client->storeLocked();
    return store ? store->unreadCount(m_id) : 0;
}

// True whenever a store is open, even if nothing was unread; the delegates hear of it only when
// rows changed.
bool Conversation::markAllMessagesAsRead() const
{
    m_client->checkProcess();
    std::vector<MessagePtr> live;
    int changed;
    {
        std::lock_guard lock(m_client->m_mutex);
        auto* store = m_client->storeLocked();
        if (!store)
            return false;
        changed = store->markAllRead(m_id);
        // Strong references are collected under the lock, so the objects outlive it until the main
        // loop has updated them.
        for (const auto& [id, weak] : m_client->m_live)
            if (auto m = weak.lock(); m && m->conversationId == m_id)
                live.push_back(m);
    }
    // Shared messages are changed on the main loop: at once when already there, otherwise posted,
    // so another thread may return before isRead is set.
    client::onMain([live] {
        for (const auto& m : live)
            m->isRead = true;
    });
    if (changed > 0)
        m_client->notify([](ClientDelegate& d) { d.didUnreadMessagesCountChanged(); });
    return true;
}

bool Conversation::markMessageAsRead(const std::string& messageId) const
{
    m_client->checkProcess();
    MessagePtr live;
    bool changed;
    {
        std::lock_guard lock(m_client->m_mutex);
        auto* store = m_client->storeLocked();
        if (!store)
            return false;
        changed = store->markRead(m_id, messageId);
        auto it = m_client->m_live.find(messageId);
        if (it != m_client->m_live.end())
            live = it->second.lock();
    }
    if (live)
        client::onMain([live] { live->isRead = true; });
    if (changed)
        m_client->notify([](ClientDelegate& d) { d.didUnreadMessagesCountChanged(); });
    return changed;
}

bool Conversation::removeMessage(const std::string& messageId) const
{
    m_client->checkProcess();
    bool removed;
    {
        std::lock_guard lock(m_client->m_mutex);
        auto* store = m_client->storeLocked();
        if (!store)
            return false;
        removed = store->removeMessage(m_id, messageId);
        // Without this entry and the row, a send still out cannot bring the message back:
        // finishSend() saves only what the store still has.
        m_client->m_live.erase(messageId);
    }
    if (removed)
        m_client->notify([](ClientDelegate& d) { d.didUnreadMessagesCountChanged(); });
    return removed;
}

// The conversation record itself stays. The unread count is announced even if there was nothing to
// delete.
bool Conversation::removeAllMessages() const
{
    m_client->checkProcess();
    {
        std::lock_guard lock(m_client->m_mutex);
        auto* store = m_client->storeLocked();
        if (!store)
            return false;
        store->removeMessages(m_id);
        std::erase_if(m_client->m_live, [&](const auto& kv) {
            auto m = kv.second.lock();
            return !m || m->conversationId == m_id;
        });
    }
    m_client->notify([](ClientDelegate& d) { d.didUnreadMessagesCountChanged(); });
    return true;
}

core::Value Conversation::ext() const
{
    m_client->checkProcess();
    std::lock_guard lock(m_client->m_mutex);
    auto* store = m_client->storeLocked();
    if (!store)
        return nullptr;
    auto r = store->conversation(m_id);
    return r ? r->ext : core::Value();
}

bool Conversation::setExt(const core::Value& ext) const
{
    m_client->checkProcess();
    std::lock_guard lock(m_client->m_mutex);
    auto* store = m_client->storeLocked();
    if (!store)
        return false;
    // A Conversation object can outlast its record, for example after removeConversation(), so the
    // record is made again first to have somewhere to keep the ext.
    store->ensureConversation(m_id, m_type);
    return store->setConversationExt(m_id, ext);
}

} // namespace im
