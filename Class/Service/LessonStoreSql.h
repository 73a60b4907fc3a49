#pragma once
// Internal to the lesson store: one connection to its SQLite file for the length of one operation,
// statements with bound values, the rows they read, and the tables' schema. Only the store's own
// files include this header (the store is the one owner of sqlite3 in the app).

#include "Class/Service/LessonStore.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace kestro::lessonstore {

inline constexpr const char* kLogArea = "LessonStore";

struct Column {
    const char* name;
    const char* type;
};

// Declared types as the tables have always had them; the key column carries PRIMARY KEY.
const std::vector<Column>& courseColumns();
const std::vector<Column>& recordColumns();

std::string createTableSql(const char* table, const std::vector<Column>& columns);

// The whole schema, made in one transaction: one write to the file at the first launch, none at the
// later ones. An index added by a newer version is added to an older database too.
std::string schemaSql();

// Whether a result code says the file is no database or a damaged one.
bool isUnreadableDatabase(int code);

// The value an entry contributes to an INSERT or UPDATE: a non-empty text as it is, a number as its
// 32-bit integer value; nothing for anything else.
std::optional<core::Value> writableValue(const core::Value& v);

// The phone's wall clock now, in the default time zone. Worked out from the zone's offset rather than
// with a date formatter: every query asks for today, and loading the date library costs a program that
// only runs one query more than the query itself.
struct WallClock {
    long long year, month, day, hour, minute, second;
};

WallClock wallClockNow();

// Opens the database file (made owner-only first when it is not there yet); nothing on failure, with
// why in `why`.
sqlite3* openFile(const core::fs::path& path, std::string* why = nullptr);

// Opens the store, checking a file's pages the first time this process opens it.
sqlite3* openStore(const core::fs::path& path);

// Owns one connection for the length of one operation.
class Connection {
public:
    explicit Connection(const core::fs::path& path) : m_db(openStore(path)) { }
    ~Connection() { sqlite3_close_v2(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    explicit operator bool() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db { nullptr };
};

// One prepared statement with its values bound; false when it could not be prepared or bound.
class Statement {
public:
    Statement(sqlite3* db, const SqlStatement& statement);
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* handle() const { return m_stmt; }

private:
    bool bind(int index, const core::Value& v);

    sqlite3_stmt* m_stmt { nullptr };
};

core::Value columnValue(sqlite3_stmt* stmt, int i);

enum class RunResult { Done, Kept, Failed };

// Runs a statement that returns no rows on an open connection.
RunResult run(sqlite3* db, const SqlStatement& statement, bool quietWhenExists = false);

// Every column of the row of `table` whose `key` column holds `value`; null when there is none.
core::Value storedRow(sqlite3* db, const char* table, const char* key, const std::string& value);

} // namespace kestro::lessonstore
