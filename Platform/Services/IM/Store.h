#pragma once
// The messaging client's local database of one account: its conversations, messages and groups, in
// one SQLite file. Every statement binds its values; nothing from a message reaches the SQL text.
// Not thread-safe by itself: the client serialises access.

#include "Platform/Core/Files.h"
#include "Platform/Services/IM/Types.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace im {

struct ConversationRecord {
    std::string conversationId;
    ChatType type = ChatType::Chat;
    core::Value ext; // object or null
};

class Store {
public:
    // Opens (creating when needed) the database file and its tables. Nothing on failure.
    static std::unique_ptr<Store> open(const core::fs::path& file, std::string* error = nullptr);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const core::fs::path& path() const { return m_path; }
    // Creates the tables that are missing (safe to repeat).
    bool ensureSchema();
    // Moves everything written so far from the write-ahead log into the main file and empties the log.
    bool checkpoint();

    // Messages
    bool saveMessage(const Message& message); // insert or replace by id
    std::optional<Message> message(const std::string& messageId);
    // Up to `limit` messages of a conversation older than `beforeTimestamp` (ms), oldest first; with
    // `beforeMessageId` (a message of that instant), also those of that instant stored before it.
    // Messages of one instant keep the order they were first stored in (their rows': the table is
    // never vacuumed, which could renumber them).
    std::vector<Message> messages(const std::string& conversationId, long long beforeTimestamp, int limit,
        const std::string& beforeMessageId = {});
    std::optional<Message> latestMessage(const std::string& conversationId);
    // The messages `sender` sent from this phone that are in `state`, of every conversation, oldest first.
    std::vector<Message> outgoingMessages(const std::string& sender, DeliveryState state);
    int unreadCount(const std::string& conversationId);
    int totalUnreadCount();
    int markAllRead(const std::string& conversationId);
    bool markRead(const std::string& conversationId, const std::string& messageId);
    bool removeMessage(const std::string& conversationId, const std::string& messageId);
    int removeMessages(const std::string& conversationId);

    // Conversations
    void ensureConversation(const std::string& conversationId, ChatType type);
    std::vector<ConversationRecord> conversations();
    std::optional<ConversationRecord> conversation(const std::string& conversationId);
    bool setConversationExt(const std::string& conversationId, const core::Value& ext);
    bool removeConversation(const std::string& conversationId);

    // Groups of the account, as last fetched
    void replaceGroups(const std::vector<Group>& groups);
    std::vector<Group> groups();

private:
    explicit Store(sqlite3* db, core::fs::path path) : m_db(db), m_path(std::move(path)) { }
    sqlite3* m_db;
    core::fs::path m_path;
};

} // namespace im
