/*
 * Runs SQL on one SQLite connection that several threads share, turning JSON values into bound
 * parameters and result rows into JSON objects. A call takes the connection's mutex, prepares its
 * statement, binds, steps to the end and finalizes before letting go. SQLite failures surface as
 * std::runtime_error, except in opening, which returns null and fills the caller's error text. The
 * mutex is recursive, so work run inside a transaction can call back into the same object on its
 * thread while other threads wait.
 */
#include "Sandbox/Database.h"

#include <sqlite3.h>

#include <stdexcept>

namespace sandbox {

namespace {
struct StmtFree {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFree>;

// Binds by position, so the order of params must follow the placeholders. One value too many makes
// SQLite report a range error, which is thrown; a placeholder left without a value reads as NULL.
void bindAll(sqlite3* db, sqlite3_stmt* stmt, const Database::Params& params)
{
    // SQLite numbers parameters from 1, not 0.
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
            // Arrays and objects are stored as their JSON text. SQLITE_TRANSIENT makes SQLite copy
            // it, which is needed because this string is gone before the statement is stepped.
            std::string s = p.dump();
            rc = sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        ++i;
    }
}
} // namespace

Database::Database(sqlite3* db)
    : m_db(db)
{
}

Database::~Database()
{
    sqlite3_close_v2(m_db);
}

std::unique_ptr<Database> Database::open(const std::filesystem::path& path, bool durable, std::string* error)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.string().c_str(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // A failed open can still leave a handle, which holds the message and must be closed; the
    // message is therefore copied first.
    if (rc != SQLITE_OK) {
        if (error)
            *error = db ? sqlite3_errmsg(db) : "cannot open the database";
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Waits up to 5 seconds for a lock held by another connection before reporting busy.
    sqlite3_busy_timeout(db, 5000);
    auto out = std::unique_ptr<Database>(new Database(db));
    try {
        // SQLite keeps foreign_keys per connection, so it is set at each open.
        out->exec(durable ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;"
                          : "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA foreign_keys=ON;");
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return nullptr;
    }
    return out;
}

void Database::exec(const std::string& sql)
{
    std::lock_guard lock(m_mutex);
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string why = message ? message : "sqlite error";
        sqlite3_free(message);
        throw std::runtime_error(why);
    }
}

std::vector<core::Value> Database::query(const std::string& sql, const Params& params)
{
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_db));
    // Declared after the lock, so the statement is finalized while the mutex is still held, on a
    // throw too.
    Stmt stmt(raw);
    bindAll(m_db, raw, params);
    std::vector<core::Value> rows;
    int columns = sqlite3_column_count(raw);
    while (true) {
        int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        core::Value row = core::Value::object();
        for (int c = 0; c < columns; ++c) {
            const char* name = sqlite3_column_name(raw, c);
            switch (sqlite3_column_type(raw, c)) {
            case SQLITE_INTEGER:
                // Columns are keyed by name: of two with the same name the later one wins, so
                // joins need aliases.
                row[name] = static_cast<long long>(sqlite3_column_int64(raw, c));
                break;
            case SQLITE_FLOAT:
                row[name] = sqlite3_column_double(raw, c);
                break;
            case SQLITE_NULL:
                row[name] = nullptr;
                break;
            default: {
                // Text is fetched before its byte count, since the fetch may convert the value and
                // change its length. The count keeps embedded zero bytes.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
                row[name] = std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(raw, c)));
            }
            }
        }
        rows.push_back(std::move(row));
    }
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
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_db));
    Stmt stmt(raw);
    bindAll(m_db, raw, params);
    int rc;
    // Rows are discarded, but stepping must reach the end for the statement to complete.
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) { }
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(m_db));
    // An INSERT OR IGNORE gives 1 for a new row and 0 when the row was already there.
    return sqlite3_changes(m_db);
}

long long Database::lastInsertId()
{
    // Another thread may insert between run and this call; make both inside one transaction to get
    // the matching id.
    std::lock_guard lock(m_mutex);
    return sqlite3_last_insert_rowid(m_db);
}

void Database::transaction(const std::function<void()>& fn)
{
    std::lock_guard lock(m_mutex);
    // IMMEDIATE takes the write lock up front, so a competing writer is met here, before fn has
    // done anything.
    exec("BEGIN IMMEDIATE");
    try {
        fn();
        exec("COMMIT");
    } catch (...) {
        // A rollback error is swallowed so that the caller gets the exception that caused it.
        try {
            exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

} // namespace sandbox
