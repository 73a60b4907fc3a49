/*
 * Keeps one account's messages, conversations and groups in three SQLite tables, with bodies, ext
 * and group members as JSON text. Store::open prepares the file, the connection and the tables
 * before it hands out a Store, so the other methods find them ready. A query method makes a local
 * Statement, binds, steps and reads rows into structs; a read that fails looks like one that found
 * nothing. Message and conversation rows are linked by conversation_id alone, so saving or
 * removing one kind leaves the other as it is.
 */
#include "Platform/Services/IM/Store.h"

#include "Platform/Core/Log.h"
#include "Platform/Core/PrivateFiles.h"

#include <sqlite3.h>

#include <algorithm>

namespace im {

namespace {

constexpr const char* kStoreArea = "im.store";

// A prepared statement with bound values; finalised when it goes out of scope.
class Statement {
public:
    Statement(sqlite3* db, const char* sql)
        : m_db(db)
    {
        // A failed prepare is logged here and leaves a null statement: the binds then do nothing
        // and step gives SQLITE_ERROR, so callers need no check of their own before they bind.
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            core::log::error(kStoreArea, std::string("cannot prepare: ") + sqlite3_errmsg(db));
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    Statement& bind(int i, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once; callers pass temporaries such as
        // bodies.dump(), which are gone before step runs. Parameters count from 1, columns from 0.
        if (m_stmt)
            sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int i, long long n)
    {
        if (m_stmt)
            sqlite3_bind_int64(m_stmt, i, n);
        return *this;
    }
    Statement& bindNull(int i)
    {
        if (m_stmt)
            sqlite3_bind_null(m_stmt, i);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    bool run()
    {
        int rc = step();
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            core::log::error(kStoreArea, std::string("statement failed: ") + sqlite3_errmsg(m_db));
            return false;
        }
        return true;
    }
    std::string text(int col) const
    {
        // Asked for the text first: that may convert the value, and the byte count must be that of
        // the converted text. NULL reads as an empty string, so a caller that must tell them apart
        // asks isNull.
        auto* p = sqlite3_column_text(m_stmt, col);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(m_stmt, col)))
                 : std::string();
    }
    long long integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
    bool isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt { nullptr };
};

// messageFromRow reads these by position, from msg_id at 0 to delivery_state at 14. A column put
// in the middle shifts the ones after it, so the numbers there must change with it.
#define IM_MESSAGE_COLUMNS                                                                                         \
    "msg_id, conversation_id, sender, receiver, group_sender, timestamp, chat_type, bodies, ext, encrypted, is_read, "  \
    "is_read_acked, is_delivered_acked, is_outgoing, delivery_state"

Message messageFromRow(const Statement& s)
{
    Message m;
    m.messageId = s.text(0);
    m.conversationId = s.text(1);
    m.from = s.text(2);
    m.to = s.text(3);
    m.groupSenderName = s.text(4);
    m.timestamp = s.integer(5);
    long long chat = s.integer(6);
    // A number outside the enum's range, say 7, reads as Chat instead of becoming a value that has
    // no name.
    m.chatType = chat >= 0 && chat <= 2 ? static_cast<ChatType>(chat) : ChatType::Chat;
    if (auto bodies = core::parseJson(s.text(7)); bodies && bodies->is_array())
        for (const auto& b : *bodies)
            m.bodies.push_back(MessageBody::fromValue(b));
    if (!s.isNull(8))
        if (auto ext = core::parseJson(s.text(8)); ext && ext->is_object())
            m.ext = *ext;
    m.requireEncryption = s.integer(9) != 0;
    m.isRead = s.integer(10) != 0;
    m.isReadAcked = s.integer(11) != 0;
    m.isDeliveredAcked = s.integer(12) != 0;
    m.isOutgoing = s.integer(13) != 0;
    long long state = s.integer(14);
    m.deliveryState = state >= 0 && state <= 3 ? static_cast<DeliveryState>(state) : DeliveryState::Pending;
    return m;
}

// Starts as an array, so a group without members is written as [] rather than null, and groups()
// finds the array it looks for.
core::Value groupMembers(const Group& g)
{
    core::Value members = core::Value::array();
    for (const auto& m : g.members)
        members.push_back(m);
    return members;
}

} // namespace

std::unique_ptr<Store> Store::open(const core::fs::path& file, std::string* error)
{
    core::files::ensureDirectory(file.parent_path());
    // The user's conversations: owner-only, as everything in the app home. Nothing else than files of
    // its own at its names is opened (SQLite would wait for ever on a pipe beside it).
    if (std::string why; !core::files::preparePrivateDatabase(file, &why)) {
        if (error)
            *error = file.string() + ": " + why;
        return nullptr;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    // SQLite may hand back a connection even when opening fails. Its message is copied before the
    // close that frees it, and closing null does nothing.
    if (rc != SQLITE_OK) {
        if (error)
            *error = db ? sqlite3_errmsg(db) : "cannot open the message database";
        sqlite3_close(db);
        return nullptr;
    }
    // Another connection's lock is waited for up to 2000 ms before a statement fails as busy. Set
    // first, so it covers the switch to WAL too.
    sqlite3_busy_timeout(db, 2000);
    // A message log: write-ahead logging keeps each new message to one append instead of a journal
    // rewrite, and a crash still loses nothing that was committed before the last checkpoint.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    // From here the Store owns db, so the failure return below closes it through the destructor.
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<Store> store(new Store(db, file));
    if (!store->ensureSchema()) {
        if (error)
            *error = "cannot create the message tables";
        return nullptr;
    }
    return store;
}

Store::~Store()
{
    // Closing fails while statements are open; here each Statement is local to a method and
    // finalised by its end.
    sqlite3_close(m_db);
}

bool Store::checkpoint()
{
    return sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

bool Store::ensureSchema()
{
    // IF NOT EXISTS leaves a table that is there as it is, so a column added here does not reach
    // databases made before. A TEXT primary key keeps the hidden rowid apart from msg_id, and
    // messages() sorts by that rowid within an instant. The index ends in the rowid as well, so it
    // gives the order by timestamp and rowid without a sort.
    const char* sql = "CREATE TABLE IF NOT EXISTS messages ("
                      " msg_id TEXT PRIMARY KEY, conversation_id TEXT NOT NULL, sender TEXT, receiver TEXT,"
                      " group_sender TEXT, timestamp INTEGER NOT NULL, chat_type INTEGER NOT NULL, bodies TEXT NOT NULL,"
                      " ext TEXT, encrypted INTEGER NOT NULL DEFAULT 0, is_read INTEGER NOT NULL DEFAULT 0,"
                      " is_read_acked INTEGER NOT NULL DEFAULT 0, is_delivered_acked INTEGER NOT NULL DEFAULT 0,"
                      " is_outgoing INTEGER NOT NULL DEFAULT 0, delivery_state INTEGER NOT NULL DEFAULT 0);"
                      "CREATE INDEX IF NOT EXISTS messages_by_conversation ON messages (conversation_id, timestamp);"
                      "CREATE TABLE IF NOT EXISTS conversations ("
                      " conversation_id TEXT PRIMARY KEY, type INTEGER NOT NULL, ext TEXT);"
                      "CREATE TABLE IF NOT EXISTS groups ("
                      " group_id TEXT PRIMARY KEY, subject TEXT, is_public INTEGER NOT NULL DEFAULT 0, owner TEXT,"
                      " members TEXT);";
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        core::log::error(kStoreArea, std::string("cannot create tables: ") + (message ? message : "?"));
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool Store::saveMessage(const Message& m)
{
    core::Value bodies = core::Value::array();
    for (const auto& b : m.bodies)
        bodies.push_back(b.toValue());
    // A message saved again keeps its row, and with it its place among the messages of its instant
    // (REPLACE would delete the row and append a new one).
    Statement s(m_db,
        "INSERT INTO messages (msg_id, conversation_id, sender, receiver, group_sender, timestamp, chat_type,"
        " bodies, ext, encrypted, is_read, is_read_acked, is_delivered_acked, is_outgoing, delivery_state)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)"
        " ON CONFLICT (msg_id) DO UPDATE SET conversation_id = excluded.conversation_id, sender = excluded.sender,"
        " receiver = excluded.receiver, group_sender = excluded.group_sender, timestamp = excluded.timestamp,"
        " chat_type = excluded.chat_type, bodies = excluded.bodies, ext = excluded.ext, encrypted = excluded.encrypted,"
        " is_read = excluded.is_read, is_read_acked = excluded.is_read_acked,"
        " is_delivered_acked = excluded.is_delivered_acked, is_outgoing = excluded.is_outgoing,"
        " delivery_state = excluded.delivery_state");
    s.bind(1, m.messageId).bind(2, m.conversationId).bind(3, m.from).bind(4, m.to).bind(5, m.groupSenderName);
    s.bind(6, m.timestamp).bind(7, static_cast<long long>(m.chatType)).bind(8, bodies.dump());
    // An ext that is no object is stored as NULL, and messageFromRow then leaves the field at its
    // default.
    if (m.ext.is_object())
        s.bind(9, m.ext.dump());
    else
        s.bindNull(9);
    s.bind(10, static_cast<long long>(m.requireEncryption)).bind(11, static_cast<long long>(m.isRead));
    s.bind(12, static_cast<long long>(m.isReadAcked)).bind(13, static_cast<long long>(m.isDeliveredAcked));
    s.bind(14, static_cast<long long>(m.isOutgoing)).bind(15, static_cast<long long>(m.deliveryState));
    return s.run();
}

std::optional<Message> Store::message(const std::string& messageId)
{
    Statement s(m_db, "SELECT " IM_MESSAGE_COLUMNS " FROM messages WHERE msg_id = ?1");
    s.bind(1, messageId);
    if (s.step() != SQLITE_ROW)
        return std::nullopt;
    return messageFromRow(s);
}

// Takes the newest rows before the mark first, then turns them round. With A at 10, B and C at 20
// and D at 30, asking before 20 with C gives A, B, and with limit 1 just B. Without an id the
// subquery is NULL, the rowid test is not true, and A alone comes back.
std::vector<Message> Store::messages(const std::string& conversationId, long long beforeTimestamp, int limit,
    const std::string& beforeMessageId)
{
    std::vector<Message> out;
    // SQLite takes a negative LIMIT as no limit, so it must not get that far.
    if (limit <= 0)
        return out;
    // Messages of one instant are in the order they were stored (their rows'); the page ends before
    // the given message among them. Without it (or when it is not of that instant) the page holds only
    // older instants.
    Statement s(m_db,
        "SELECT " IM_MESSAGE_COLUMNS
        " FROM messages WHERE conversation_id = ?1 AND timestamp <= ?2 AND (timestamp < ?2 OR rowid <"
        " (SELECT rowid FROM messages WHERE msg_id = ?3 AND conversation_id = ?1 AND timestamp = ?2))"
        " ORDER BY timestamp DESC, rowid DESC LIMIT ?4");
    s.bind(1, conversationId).bind(2, beforeTimestamp).bind(3, beforeMessageId).bind(4, static_cast<long long>(limit));
    while (s.step() == SQLITE_ROW)
        out.push_back(messageFromRow(s));
    std::reverse(out.begin(), out.end());
    return out;
}

std::optional<Message> Store::latestMessage(const std::string& conversationId)
{
    // Among messages of one instant the one stored last wins, the same one messages() would put at
    // the end.
    Statement s(m_db,
        "SELECT " IM_MESSAGE_COLUMNS " FROM messages WHERE conversation_id = ?1 ORDER BY timestamp DESC, rowid DESC LIMIT 1");
    s.bind(1, conversationId);
    if (s.step() != SQLITE_ROW)
        return std::nullopt;
    return messageFromRow(s);
}

std::vector<Message> Store::outgoingMessages(const std::string& sender, DeliveryState state)
{
    std::vector<Message> out;
    Statement s(m_db,
        "SELECT " IM_MESSAGE_COLUMNS
        " FROM messages WHERE is_outgoing = 1 AND delivery_state = ?1 AND sender = ?2 ORDER BY timestamp, rowid");
    s.bind(1, static_cast<long long>(state)).bind(2, sender);
    while (s.step() == SQLITE_ROW)
        out.push_back(messageFromRow(s));
    return out;
}

int Store::unreadCount(const std::string& conversationId)
{
    Statement s(m_db, "SELECT COUNT(*) FROM messages WHERE conversation_id = ?1 AND is_read = 0 AND is_outgoing = 0");
    s.bind(1, conversationId);
    return s.step() == SQLITE_ROW ? static_cast<int>(s.integer(0)) : 0;
}

int Store::totalUnreadCount()
{
    // The join drops messages whose conversation has no row: with 2 unread in a listed
    // conversation and 3 in one that was removed, the total is 2, while unreadCount still gives 3
    // for the other.
    Statement s(m_db, "SELECT COUNT(*) FROM messages m JOIN conversations c ON c.conversation_id = m.conversation_id"
                      " WHERE m.is_read = 0 AND m.is_outgoing = 0");
    return s.step() == SQLITE_ROW ? static_cast<int>(s.integer(0)) : 0;
}

int Store::markAllRead(const std::string& conversationId)
{
    // The test on is_read keeps rows already read out of the count. Outgoing rows are counted too,
    // so the result can be higher than unreadCount.
    Statement s(m_db, "UPDATE messages SET is_read = 1 WHERE conversation_id = ?1 AND is_read = 0");
    s.bind(1, conversationId);
    // After a failed statement sqlite3_changes would still tell of an earlier one, so it is not
    // asked.
    if (!s.run())
        return 0;
    return sqlite3_changes(m_db);
}

bool Store::markRead(const std::string& conversationId, const std::string& messageId)
{
    Statement s(m_db, "UPDATE messages SET is_read = 1 WHERE conversation_id = ?1 AND msg_id = ?2 AND is_read = 0");
    s.bind(1, conversationId).bind(2, messageId);
    return s.run() && sqlite3_changes(m_db) > 0;
}

bool Store::removeMessage(const std::string& conversationId, const std::string& messageId)
{
    Statement s(m_db, "DELETE FROM messages WHERE conversation_id = ?1 AND msg_id = ?2");
    s.bind(1, conversationId).bind(2, messageId);
    return s.run() && sqlite3_changes(m_db) > 0;
}

int Store::removeMessages(const std::string& conversationId)
{
    Statement s(m_db, "DELETE FROM messages WHERE conversation_id = ?1");
    s.bind(1, conversationId);
    if (!s.run())
        return 0;
    return sqlite3_changes(m_db);
}

void Store::ensureConversation(const std::string& conversationId, ChatType type)
{
    // A conversation that is there keeps its type and ext; the type given now is ignored.
    Statement s(m_db, "INSERT OR IGNORE INTO conversations (conversation_id, type, ext) VALUES (?1, ?2, NULL)");
    s.bind(1, conversationId).bind(2, static_cast<long long>(type));
    s.run();
}

std::vector<ConversationRecord> Store::conversations()
{
    std::vector<ConversationRecord> out;
    // The order in which they were added; one removed and added again moves to the end.
    Statement s(m_db, "SELECT conversation_id, type, ext FROM conversations ORDER BY rowid");
    while (s.step() == SQLITE_ROW) {
        ConversationRecord r;
        r.conversationId = s.text(0);
        long long t = s.integer(1);
        r.type = t >= 0 && t <= 2 ? static_cast<ChatType>(t) : ChatType::Chat;
        if (!s.isNull(2))
            if (auto ext = core::parseJson(s.text(2)); ext && ext->is_object())
                r.ext = *ext;
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<ConversationRecord> Store::conversation(const std::string& conversationId)
{
    Statement s(m_db, "SELECT conversation_id, type, ext FROM conversations WHERE conversation_id = ?1");
    s.bind(1, conversationId);
    if (s.step() != SQLITE_ROW)
        return std::nullopt;
    ConversationRecord r;
    r.conversationId = s.text(0);
    long long t = s.integer(1);
    r.type = t >= 0 && t <= 2 ? static_cast<ChatType>(t) : ChatType::Chat;
    if (!s.isNull(2))
        if (auto ext = core::parseJson(s.text(2)); ext && ext->is_object())
            r.ext = *ext;
    return r;
}

bool Store::setConversationExt(const std::string& conversationId, const core::Value& ext)
{
    // Updates but does not create: without a row from ensureConversation the result is false.
    // Writing the same ext again still counts as a change and gives true.
    Statement s(m_db, "UPDATE conversations SET ext = ?2 WHERE conversation_id = ?1");
    s.bind(1, conversationId);
    if (ext.is_object())
        s.bind(2, ext.dump());
    else
        s.bindNull(2);
    return s.run() && sqlite3_changes(m_db) > 0;
}

bool Store::removeConversation(const std::string& conversationId)
{
    // The messages stay in their table until removeMessages; from now on totalUnreadCount passes
    // them over.
    Statement s(m_db, "DELETE FROM conversations WHERE conversation_id = ?1");
    s.bind(1, conversationId);
    return s.run() && sqlite3_changes(m_db) > 0;
}

void Store::replaceGroups(const std::vector<Group>& groups)
{
    // One transaction, so another connection sees the old list or the new one, not the emptied
    // table between.
    sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
    {
        Statement clear(m_db, "DELETE FROM groups");
        clear.run();
    }
    for (const auto& g : groups) {
        // An id that comes twice in the list does not fail on the primary key: the later entry
        // replaces the earlier one and takes its own, later position.
        Statement s(m_db, "INSERT OR REPLACE INTO groups (group_id, subject, is_public, owner, members) VALUES (?1, ?2, ?3, ?4, ?5)");
        s.bind(1, g.groupId).bind(2, g.subject).bind(3, static_cast<long long>(g.isPublic)).bind(4, g.owner);
        s.bind(5, groupMembers(g).dump());
        s.run();
    }
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
}

std::vector<Group> Store::groups()
{
    std::vector<Group> out;
    // The rowids follow the list last given to replaceGroups, so the groups come back in its
    // order.
    Statement s(m_db, "SELECT group_id, subject, is_public, owner, members FROM groups ORDER BY rowid");
    while (s.step() == SQLITE_ROW) {
        Group g;
        g.groupId = s.text(0);
        g.subject = s.text(1);
        g.isPublic = s.integer(2) != 0;
        g.owner = s.text(3);
        if (auto members = core::parseJson(s.text(4)); members && members->is_array())
            for (const auto& m : *members)
                g.members.push_back(core::textOf(m));
        out.push_back(std::move(g));
    }
    return out;
}

} // namespace im
