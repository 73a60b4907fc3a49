#pragma once
// One conversation of the logged-in account: a peer, a group or a chat room. A light handle on the
// client's local database; safe to use from any thread.

#include "Platform/Services/IM/Types.h"

#include <memory>
#include <string>
#include <vector>

namespace im {

class Client;

class Conversation {
public:
    Conversation(Client& client, std::string conversationId, ChatType type)
        : m_client(&client), m_id(std::move(conversationId)), m_type(type) { }

    const std::string& conversationId() const { return m_id; }
    ChatType type() const { return m_type; }

    MessagePtr latestMessage() const;
    // Up to `count` messages older than `timestampMs`, oldest first. A page of older messages starts
    // from the oldest message shown, its time and id: the messages of its instant stored before it
    // come too (many messages may share one millisecond).
    std::vector<MessagePtr> loadMoreMessagesFrom(long long timestampMs, int count, const std::string& beforeMessageId = {}) const;
    // The same messages as copies of what is stored, for a reader off the main loop: the shared
    // messages above change on the main loop and may be read there only.
    std::vector<Message> loadMoreMessageCopiesFrom(long long timestampMs, int count, const std::string& beforeMessageId = {}) const;
    int unreadMessagesCount() const;
    bool markAllMessagesAsRead() const;
    bool markMessageAsRead(const std::string& messageId) const;
    bool removeMessage(const std::string& messageId) const;
    bool removeAllMessages() const;
    // The conversation's own dictionary, which the app may write (null until written).
    core::Value ext() const;
    bool setExt(const core::Value& ext) const;

private:
    Client* m_client;
    std::string m_id;
    ChatType m_type;
};
using ConversationPtr = std::shared_ptr<Conversation>;

} // namespace im
