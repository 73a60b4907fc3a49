#include "Sandbox/base/Database.h"

#include "Platform/Core/PrivateFiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace sandbox {

namespace {
// SQLite counts every allocation in process-wide statistics behind one global mutex by default: with
// several workers reading at once, that mutex is where they queue. Nothing here reads the
// statistics, so they are off for the whole process before SQLite starts (a setting made after it
// started is refused and changes nothing).
const bool kWithoutMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// Statements differ only in a few fixed texts; a connection that somehow collects more than this
// many starts its cache over rather than growing without end.
constexpr size_t kMaxCachedStatements = 256;

void bindAll(sqlite3* db, sqlite3_stmt* stmt, const Database::Params& params)
{
    int i = 1;
    for (const auto& p : params) {
        int rc = SQLITE_OK;
        if (p.is_null())
            rc = sqlite3_bind_null(stmt, i);
        else if (p.is_boolean())
            rc = sqlite3_bind_int64(stmt, i, p.get<bool>() ? 1 : 0);
        else if (p.is_number_integer())
            rc = sqlite3_bind_int64(stmt, i, p.get<long long>());
        else if (p.is_number())
            rc = sqlite3_bind_double(stmt, i, p.get<double>());
        else if (p.is_string()) {
            const auto& s = p.get_ref<const std::string&>();
            rc = sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        } else {
            std::string s = p.dump(-1, ' ', false, core::Value::error_handler_t::replace);
            rc = sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        ++i;
    }
}

} // namespace

struct Database::Connection {
    sqlite3* db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements;

    ~Connection()
    {
        for (auto& [sql, stmt] : statements)
            sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
    }

    static std::unique_ptr<Connection> open(const std::filesystem::path& path, bool reader, bool durable, std::string* error)
    {
        auto c = std::make_unique<Connection>();
        int rc = sqlite3_open_v2(path.string().c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            if (error)
                *error = c->db ? sqlite3_errmsg(c->db) : "cannot open the database";
            return nullptr;
        }
        sqlite3_busy_timeout(c->db, 5000);
        try {
            c->exec(std::string(durable ? "PRAGMA synchronous=NORMAL;" : "PRAGMA synchronous=OFF;")
                + "PRAGMA foreign_keys=ON;" + (reader ? "PRAGMA query_only=1;" : ""));
        } catch (const std::exception& e) {
            if (error)
                *error = e.what();
            return nullptr;
        }
        return c;
    }

    void exec(const std::string& sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string why = message ? message : sqlite3_errmsg(db);
            sqlite3_free(message);
            throw std::runtime_error(why);
        }
    }

    // Runs a statement without parameters or rows (BEGIN, ROLLBACK) from the cache: prepared once
    // rather than parsed at each use.
    void step(const std::string& sql)
    {
        sqlite3_stmt* stmt = prepared(sql);
        int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
    }

    sqlite3_stmt* prepared(const std::string& sql)
    {
        if (auto it = statements.find(sql); it != statements.end())
            return it->second;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        if (statements.size() >= kMaxCachedStatements) {
            for (auto& [text, old] : statements)
                sqlite3_finalize(old);
            statements.clear();
        }
        statements.emplace(sql, stmt);
        return stmt;
    }
};

namespace {
// Leaves a cached statement ready for its next use, however its use ended.
struct StatementUse {
    sqlite3_stmt* stmt;
    ~StatementUse()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

core::Value sqliteValueOf(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return static_cast<long long>(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_NULL:
        return nullptr;
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return std::string(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(v)));
    }
    }
}

void callDefinedFunction(sqlite3_context* context, int count, sqlite3_value** values)
{
    const auto& fn = *static_cast<const Database::Function*>(sqlite3_user_data(context));
    Database::Params arguments;
    arguments.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(sqliteValueOf(values[i]));
    try {
        core::Value result = fn(arguments);
        if (result.is_null())
            sqlite3_result_null(context);
        else if (result.is_number_integer() || result.is_boolean())
            sqlite3_result_int64(context, result.is_boolean() ? result.get<bool>() : result.get<long long>());
        else if (result.is_number())
            sqlite3_result_double(context, result.get<double>());
        else {
            std::string text = result.is_string() ? result.get<std::string>() : result.dump();
            sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

void callDefinedTextFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    const auto& fn = *static_cast<const Database::TextFunction*>(sqlite3_user_data(context));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    try {
        std::string out = fn(std::string_view(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(values[0]))));
        sqlite3_result_text(context, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

std::vector<core::Value> rowsOf(sqlite3* db, sqlite3_stmt* stmt)
{
    std::vector<core::Value> rows;
    int columns = sqlite3_column_count(stmt);
    while (true) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw std::runtime_error(sqlite3_errmsg(db));
        core::Value row = core::Value::object();
        for (int c = 0; c < columns; ++c) {
            const char* name = sqlite3_column_name(stmt, c);
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                row[name] = static_cast<long long>(sqlite3_column_int64(stmt, c));
                break;
            case SQLITE_FLOAT:
                row[name] = sqlite3_column_double(stmt, c);
                break;
            case SQLITE_NULL:
                row[name] = nullptr;
                break;
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                row[name] = std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
            }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
} // namespace

Database::Database(std::filesystem::path path, bool durable)
    : m_path(std::move(path))
    , m_durable(durable)
{
}

Database::~Database()
{
    {
        std::lock_guard lock(m_logMutex);
        m_logStopping = true;
    }
    m_logWake.notify_all();
    if (m_logKeeper.joinable())
        m_logKeeper.join();
    m_checkpointer.reset();
    m_readers.clear();
    m_writer.reset();
}

std::unique_ptr<Database> Database::open(const std::filesystem::path& path, bool durable, std::string* error)
{
    // Made for its owner only before SQLite opens it (SQLite gives its log and shared memory files the
    // same permissions); never waited on, nor followed out of its folder: a pipe, a link or a folder at
    // its name or at one of its side files is refused.
    std::string why;
    if (!core::files::preparePrivateDatabase(path, &why)) {
        if (error)
            *error = why;
        return nullptr;
    }
    auto out = std::unique_ptr<Database>(new Database(path, durable));
    out->m_writer = Connection::open(path, false, durable, error);
    if (!out->m_writer)
        return nullptr;
    try {
        // WAL lets readers run while the writer writes; it is a property of the file, set once here.
        out->m_writer->exec("PRAGMA journal_mode=WAL;");
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return nullptr;
    }
    // In place of SQLite's own hook, which copies the log in the commit that finds it long.
    sqlite3_wal_hook(out->m_writer->db, &Database::logGrew, out.get());
    out->m_logKeeper = std::thread([db = out.get()] { db->keepLog(); });
    return out;
}

bool Database::canOpen(const std::filesystem::path& path, std::string* error)
{
    std::string why;
    if (!core::files::privateDatabaseCanBePrepared(path, &why)) {
        if (error)
            *error = why;
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return true;
    // Its first page read as SQLite reads it, taking the file as one nobody changes: no lock is
    // taken and no journal or shared memory file is made, so a sandbox already on it is not
    // disturbed. Only a file that is not SQLite's is refused here: what a write under way may show
    // such a reader is left to the opening.
    std::string uri = "file:";
    for (char c : path.string()) {
        if (c == '%' || c == '?' || c == '#')
            uri += c == '%' ? "%25" : c == '?' ? "%3f" : "%23";
        else
            uri += c;
    }
    uri += "?immutable=1";
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    std::string message = db ? sqlite3_errmsg(db) : "cannot open the database";
    sqlite3_close_v2(db);
    if ((rc & 0xff) != SQLITE_NOTADB)
        return true;
    if (error)
        *error = message;
    return false;
}

namespace {
// Background work on the calling thread (Database::BackgroundWork), how deep.
thread_local int t_background = 0;

// The keeper copies the log into the file each time it has grown by this many pages (SQLite's own
// rule for the commit that copies), and has it begin again once it holds this many (64 MB), trying
// at most so many times in a row. While it has not copied all, or the log is that long, it looks
// again this often even without commits (what it leaves is copied once the writes stop).
constexpr int kCopyEveryPages = 1000;
constexpr int kRestartPages = 16384;
constexpr int kRestartTries = 8;
constexpr auto kLogLookEvery = std::chrono::milliseconds(100);

// The keeper's connection waits for readers only briefly (two milliseconds) while it holds the
// writer: a reader that takes longer keeps the log from beginning again this time, not the writes
// waiting meanwhile.
int waitBriefly(void* began, int tries)
{
    auto& since = *static_cast<std::chrono::steady_clock::time_point*>(began);
    auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        since = now;
    else if (now - since > std::chrono::milliseconds(2))
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    return 1;
}
} // namespace

// Holds the writer for the calling thread; nests. The keeper's hold to have the log begin again
// writes nothing: it leaves writes() as it was, and does not wait for the quiet it asked for.
class Database::WriterLock {
public:
    explicit WriterLock(Database& db, bool logRestart = false)
        : m_db(db)
        , m_logRestart(logRestart)
    {
        if (m_db.m_writerOwner.load() == std::this_thread::get_id()) {
            m_db.m_writeMutex.lock();
        } else {
            if (t_background > 0) {
                while (!m_logRestart && m_db.m_logQuiet.load())
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                // As many turns as there are threads waiting now, each of which takes one: the
                // turns are read first, so a waiter that has just had its turn is not counted twice.
                uint64_t owed = m_db.m_writerTurns.load() + static_cast<uint64_t>(m_db.m_writersWaiting.load());
                while (m_db.m_writerTurns.load() < owed)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            m_db.m_writersWaiting.fetch_add(1);
            m_db.m_writeMutex.lock();
            m_db.m_writersWaiting.fetch_sub(1);
            m_db.m_writerTurns.fetch_add(1);
        }
        if (m_db.m_transactionDepth++ == 0)
            m_db.m_writerOwner.store(std::this_thread::get_id());
    }
    ~WriterLock()
    {
        // Counted once the outermost use has ended, when a transaction's changes are committed and
        // visible to the readers.
        if (--m_db.m_transactionDepth == 0) {
            m_db.m_writerOwner.store(std::thread::id());
            if (!m_logRestart)
                m_db.m_writes.fetch_add(1, std::memory_order_release);
        }
        m_db.m_writeMutex.unlock();
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    Database& m_db;
    bool m_logRestart;
};

namespace {
// The innermost read scope of the calling thread, of whichever database.
thread_local Database::ReadScope* t_scope = nullptr;
} // namespace

Database::ReadScope::ReadScope(Database& db)
    : m_db(db)
    , m_outer(t_scope)
    , m_active(db.scopeOfThread() == nullptr)
{
    t_scope = this;
}

Database::ReadScope::~ReadScope()
{
    t_scope = m_outer;
    if (!m_reader)
        return;
    endSnapshot();
    m_db.returnReader(std::move(m_reader));
}

Database::Connection& Database::ReadScope::reader()
{
    if (!m_reader)
        m_reader = m_db.takeReader();
    if (sqlite3_get_autocommit(m_reader->db)) {
        // Read first: SQLite takes the snapshot at the first read after BEGIN, so it holds at least
        // the writes counted here.
        m_snapshotWrites = m_db.writes();
        m_reader->step("BEGIN");
    }
    return *m_reader;
}

void Database::ReadScope::endSnapshot()
{
    // Ending a read transaction cannot fail in a way that matters here; a reader is never left
    // inside one, whatever happened to its last statement.
    if (m_reader && !sqlite3_get_autocommit(m_reader->db)) {
        try {
            m_reader->step("ROLLBACK");
        } catch (const std::exception&) {
            sqlite3_exec(m_reader->db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
}

Database::ReadScope* Database::scopeOfThread()
{
    for (auto* s = t_scope; s; s = s->m_outer)
        if (&s->m_db == this && s->m_active)
            return s;
    return nullptr;
}

void Database::endThreadSnapshot()
{
    if (auto* scope = scopeOfThread())
        scope->endSnapshot();
}

void Database::endThreadSnapshotOlderThan(uint64_t written)
{
    auto* scope = scopeOfThread();
    if (scope && scope->m_reader && !sqlite3_get_autocommit(scope->m_reader->db) && scope->m_snapshotWrites < written)
        scope->endSnapshot();
}

bool Database::writerIsMine() const
{
    return m_writerOwner.load() == std::this_thread::get_id();
}

std::unique_ptr<Database::Connection> Database::takeReader()
{
    {
        std::lock_guard lock(m_readersMutex);
        if (!m_readers.empty()) {
            auto c = std::move(m_readers.back());
            m_readers.pop_back();
            return c;
        }
    }
    std::string why;
    auto c = Connection::open(m_path, true, m_durable, &why);
    if (!c)
        throw std::runtime_error("cannot open a reader: " + why);
    return c;
}

void Database::returnReader(std::unique_ptr<Connection> reader)
{
    std::lock_guard lock(m_readersMutex);
    m_readers.push_back(std::move(reader));
}

void Database::exec(const std::string& sql)
{
    endThreadSnapshot();
    WriterLock lock(*this);
    m_writer->exec(sql);
}

std::vector<core::Value> Database::query(const std::string& sql, const Params& params)
{
    if (writerIsMine()) {
        std::lock_guard lock(m_writeMutex);
        sqlite3_stmt* stmt = m_writer->prepared(sql);
        StatementUse use { stmt };
        bindAll(m_writer->db, stmt, params);
        return rowsOf(m_writer->db, stmt);
    }
    if (auto* scope = scopeOfThread()) {
        Connection& reader = scope->reader();
        sqlite3_stmt* stmt = reader.prepared(sql);
        StatementUse use { stmt };
        bindAll(reader.db, stmt, params);
        return rowsOf(reader.db, stmt);
    }
    auto reader = takeReader();
    std::vector<core::Value> rows;
    {
        sqlite3_stmt* stmt = reader->prepared(sql);
        StatementUse use { stmt };
        bindAll(reader->db, stmt, params);
        rows = rowsOf(reader->db, stmt);
    }
    returnReader(std::move(reader));
    return rows;
}

std::optional<core::Value> Database::queryOne(const std::string& sql, const Params& params)
{
    auto rows = query(sql, params);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

long long Database::run(const std::string& sql, const Params& params)
{
    endThreadSnapshot();
    WriterLock lock(*this);
    sqlite3_stmt* stmt = m_writer->prepared(sql);
    StatementUse use { stmt };
    bindAll(m_writer->db, stmt, params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) { }
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(m_writer->db));
    return sqlite3_changes(m_writer->db);
}

long long Database::lastInsertId()
{
    std::lock_guard lock(m_writeMutex);
    return sqlite3_last_insert_rowid(m_writer->db);
}

void Database::transaction(const std::function<void()>& fn)
{
    endThreadSnapshot();
    WriterLock lock(*this);
    if (sqlite3_get_autocommit(m_writer->db) == 0) {
        // Already inside a transaction of this thread: join it.
        fn();
        return;
    }
    // From the statement cache: a relay's message is a transaction of its own, and parsing these
    // three anew each time was a share of it.
    m_writer->step("BEGIN IMMEDIATE");
    try {
        fn();
        m_writer->step("COMMIT");
    } catch (...) {
        try {
            m_writer->step("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

Database::BackgroundWork::BackgroundWork() { ++t_background; }
Database::BackgroundWork::~BackgroundWork() { --t_background; }

int Database::logGrew(void* self, sqlite3*, const char*, int pages)
{
    auto& db = *static_cast<Database*>(self);
    db.m_logPages = pages;
    int copied = db.m_logCopied.load();
    // A log shorter than what was copied of it has begun again.
    if (pages - (pages < copied ? 0 : copied) >= kCopyEveryPages) {
        std::lock_guard lock(db.m_logMutex);
        db.m_logAsked = true;
        db.m_logWake.notify_one();
    }
    return SQLITE_OK;
}

void Database::keepLog()
{
    // Its turn at the writer comes after the writes waiting for it.
    BackgroundWork background;
    std::unique_lock lock(m_logMutex);
    while (true) {
        auto asked = [this] { return m_logAsked || m_logStopping; };
        int pages = m_logPages.load();
        if (pages > m_logCopied.load() || pages >= kRestartPages)
            m_logWake.wait_for(lock, kLogLookEvery, asked);
        else
            m_logWake.wait(lock, asked);
        if (m_logStopping)
            return;
        m_logAsked = false;
        lock.unlock();
        try {
            copyLog();
        } catch (const std::exception&) {
            // Copied at the next turn, or by the last connection to close.
        }
        m_logQuiet = false;
        lock.lock();
    }
}

bool Database::copyLogAside(int& log, int& copied)
{
    bool durable = m_durable.load();
    if (!m_checkpointer || m_checkpointerDurable != durable) {
        m_checkpointer = Connection::open(m_path, false, durable, nullptr);
        m_checkpointerDurable = durable;
        if (!m_checkpointer)
            return false;
        sqlite3_busy_handler(m_checkpointer->db, waitBriefly, &m_checkpointerWaiting);
    }
    // A passive copy takes what no reader still needs and waits for no one: what it leaves, the
    // next one takes.
    int rc = sqlite3_wal_checkpoint_v2(m_checkpointer->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    m_logCopied = std::max(copied, 0);
    return rc == SQLITE_OK;
}

void Database::copyLog()
{
    int log = 0;
    int copied = 0;
    if (!copyLogAside(log, copied) || log < kRestartPages)
        return;
    // While writes go on, a copy never takes the whole log, and only a log copied whole begins
    // again: it grows, and each write to it costs more (hundreds of megabytes in a school's absence
    // check). It begins again once a copy has taken all of it with nothing written meanwhile.
    // Background work holds off for that moment; the writer is taken only to see that nothing was
    // written and to begin the log, never to copy (with the file's syncs) while writes wait.
    m_logQuiet = true;
    for (int attempt = 0; attempt < kRestartTries; ++attempt) {
        uint64_t before = writes();
        if (!copyLogAside(log, copied))
            return;
        if (copied < log || writes() != before)
            continue;
        WriterLock hold(*this, true);
        if (writes() != before)
            continue;
        // Nothing is left to copy: this waits only for the readers still in the log to leave it,
        // so that the next commit writes the log from its start.
        if (sqlite3_wal_checkpoint_v2(m_checkpointer->db, nullptr, SQLITE_CHECKPOINT_RESTART, &log, &copied) == SQLITE_OK) {
            m_logPages = 0;
            m_logCopied = 0;
        }
        return;
    }
}

void Database::defineFunction(const std::string& name, int arguments, Function fn)
{
    WriterLock lock(*this);
    auto owned = std::make_unique<Function>(std::move(fn));
    if (sqlite3_create_function_v2(m_writer->db, name.c_str(), arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC, owned.get(),
            callDefinedFunction, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_writer->db));
    m_functions.push_back(std::move(owned));
}

void Database::defineTextFunction(const std::string& name, TextFunction fn)
{
    WriterLock lock(*this);
    auto owned = std::make_unique<TextFunction>(std::move(fn));
    if (sqlite3_create_function_v2(m_writer->db, name.c_str(), 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, owned.get(),
            callDefinedTextFunction, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_writer->db));
    m_textFunctions.push_back(std::move(owned));
}

void Database::makeDurable()
{
    exec("PRAGMA synchronous=NORMAL");
    m_durable = true;
}

std::vector<std::string> Database::columns(const std::string& table)
{
    std::vector<std::string> out;
    for (const auto& row : query("SELECT name FROM pragma_table_info(?)", { table }))
        out.push_back(core::textAt(row, "name"));
    return out;
}

} // namespace sandbox
