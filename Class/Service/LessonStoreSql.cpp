/*
 * Holds the SQLite groundwork under the lesson store: the two table layouts, the schema text made
 * from them, the opening of a database file and the running of single prepared statements. A
 * statement and its values go through Statement, which prepares and binds them; run then steps it
 * to its end and sorts the outcome into done, kept or failed, while storedRow steps once and turns
 * the row into a dictionary through columnValue. The connection belongs to the caller throughout:
 * openFile hands it over, and the other functions only borrow it. Failures come back as a null
 * handle, an empty value or a result code, with details in the log at most.
 */
#include "Class/Service/LessonStoreSql.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/PrivateFiles.h"

#include <cmath>
#include <cstring>
#include <cstdint>

namespace kestro::lessonstore {

// The order here is the order of the columns in a newly created table. Adding a column does not
// alter a database that exists already, because the schema skips tables that are there. SQLite
// does not enforce the lengths in the types.
const std::vector<Column>& courseColumns()
{
    static const std::vector<Column> columns {
        { "lesson_date", "CHAR (10)" },
        { "selective", "INT" },
        { "week_num", "INT" },
        { "week_item", "INT" },
        { "week_name", "VARCHAR (20)" },
        { "begin_time", "CHAR (8)" },
        { "end_time", "CHAR (8)" },
        { "section_num", "INT" },
        { "pk_kestro_semester", "CHAR (32)" },
        { "pk_kestro_organize", "CHAR (32)" },
        { "pk_group", "CHAR (32)" },
        { "pk_kestro_timezone", "CHAR (32)" },
        { "campus", "CHAR (32)" },
        { "lesson_name", "VARCHAR (200)" },
        { "pk_kestro_lesson", "CHAR (32)" },
        { "teacher_id", "VARCHAR (50)" },
        { "teacher_name", "VARCHAR (200)" },
        { "pk_teacher", "CHAR (500)" },
        { "class_room_name", "VARCHAR (200)" },
        { "pk_kestro_classroom", "CHAR (32)" },
        { "class_name", "VARCHAR (200)" },
        { "pk_kestro_team", "CHAR (32)" },
        { "pk_kestro_syllabus", "CHAR (32) PRIMARY KEY" },
        { "cur_count", "VARCHAR (150)" },
        { "max_count", "INT" },
    };
    return columns;
}

// An insert that leaves out a column with a DEFAULT stores that default, so a new record's offline
// flags read 0 rather than null unless the row sets them.
const std::vector<Column>& recordColumns()
{
    static const std::vector<Column> columns {
        { "pk_kestro_syllabus_user", "CHAR (32) PRIMARY KEY" },
        { "lesson_date", "CHAR (10)" },
        { "user_id", "VARCHAR (50)" },
        { "user_name", "VARCHAR (100)" },
        { "before_class_time", "VARCHAR (20)" },
        { "begin_time", "VARCHAR (20)" },
        { "after_class_time", "VARCHAR (20)" },
        { "u_begin_time", "VARCHAR (20)" },
        { "before_class_over_time", "VARCHAR (20)" },
        { "end_time", "VARCHAR (20)" },
        { "after_class_over_time", "VARCHAR (20)" },
        { "u_end_time", "VARCHAR (20)" },
        { "late_time_length", "INT DEFAULT 0" },
        { "leave_ago_time_length", "INT DEFAULT 0" },
        { "absent_num", "INT DEFAULT 0" },
        { "late_num", "INT DEFAULT 0" },
        { "leave_num", "INT DEFAULT 0" },
        { "ask_leave_num", "INT DEFAULT 0" },
        { "ok_num", "INT DEFAULT 0" },
        { "get_num", "INT DEFAULT 0" },
        { "user_num", "INT DEFAULT 1" },
        { "section_num", "INT" },
        { "sign_in_type", "INT" },
        { "sign_out_type", "INT" },
        { "syllabus_status", "INT DEFAULT 0" },
        { "uuid", "VARCHAR (500)" },
        { "srv_data", "VARCHAR (500)" },
        { "mac", "VARCHAR (500)" },
        { "reviewscore", "INT DEFAULT 0" },
        { "reviewcontent", "LONGTEXT" },
        { "pk_user", "VARCHAR (150)" },
        { "pk_class", "VARCHAR (50)" },
        { "pk_lesson", "VARCHAR (50)" },
        { "pk_teacher", "VARCHAR (50)" },
        { "pk_class_room", "CHAR (32)" },
        { "campus", "CHAR (32)" },
        { "pk_kestro_syllabus", "CHAR (32)" },
        { "teacher_pic", "LONGTEXT" },
        { "signout_update_status", "INT DEFAULT 0" },
        { "signin_update_status", "INT DEFAULT 0" },
        { "course_signed_in_status", "INT DEFAULT 0" },
        { "course_signed_out_status", "INT DEFAULT 0" },
        { "course_signed_in_off_line", "INT DEFAULT 0" },
        { "course_signed_out_off_line", "INT DEFAULT 0" },
    };
    return columns;
}

// Columns id "INT" and day "CHAR (8)" of table t give "CREATE TABLE t (id INT, day CHAR (8))". The
// names go in unquoted, so they have to be plain identifiers. schemaSql relies on the text
// starting with exactly "CREATE TABLE".
std::string createTableSql(const char* table, const std::vector<Column>& columns)
{
    std::string sql = std::string("CREATE TABLE ") + table + " (";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i)
            sql += ", ";
        sql += std::string(columns[i].name) + " " + columns[i].type;
    }
    return sql + ")";
}

std::string schemaSql()
{
    // 12 is the length of "CREATE TABLE"; the table name and columns after it stay as they are.
    auto ifMissing = [](std::string create) { return create.replace(0, 12, "CREATE TABLE IF NOT EXISTS"); };
    // One transaction, so that both tables and their indexes appear together or not at all.
    // Execution stops at the first statement that fails, before COMMIT, which leaves the
    // transaction open: the caller has to roll it back.
    return "BEGIN IMMEDIATE;"
        + ifMissing(createTableSql(LessonStore::kCourseTable, courseColumns())) + ";"
        + ifMissing(createTableSql(LessonStore::kRecordTable, recordColumns())) + ";"
        "CREATE INDEX IF NOT EXISTS lesson_date_syllabus ON kestro_syllabus(lesson_date ASC);"
        "CREATE INDEX IF NOT EXISTS lesson_date ON kestro_syllabus_user (lesson_date ASC);"
        "CREATE INDEX IF NOT EXISTS pk_kestro_syllabus ON kestro_syllabus_user (pk_kestro_syllabus_user ASC);"
        // The day and sign-window queries join every lesson of the day to its records: without this the
        // join reads the whole records table once per lesson.
        "CREATE INDEX IF NOT EXISTS syllabus_user_lesson ON kestro_syllabus_user (pk_kestro_syllabus, pk_user);"
        "COMMIT;";
}

bool isUnreadableDatabase(int code)
{
    // The low byte of an extended code is its primary code: 267 (a corrupt virtual table) becomes
    // 11, SQLITE_CORRUPT.
    code &= 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// Nothing means that the column is to be left out of the statement, not that it is written as
// null. Booleans are stored as integers.
std::optional<core::Value> writableValue(const core::Value& v)
{
    if (v.is_string()) {
        if (v.get_ref<const std::string&>().empty())
            return std::nullopt;
        return v;
    }
    if (v.is_number() || v.is_boolean())
        return core::Value(static_cast<int32_t>(core::intOf(v)));
    return std::nullopt;
}

WallClock wallClockNow()
{
    auto now = core::Date::now();
    long long local = static_cast<long long>(std::floor(now.seconds)) + core::TimeZone::defaultZone().secondsFromGMT(now);
    // Division truncates towards zero, so times before 1970 are shifted to round down: local -1
    // gives day -1 and second 86399 of it, 23:59:59.
    long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    long long ofDay = local - days * 86400;
    auto day = core::civilFromDays(days);
    return { day.year, day.month, day.day, ofDay / 3600, ofDay / 60 % 60, ofDay % 60 };
}

// The caller closes the handle. SQLite reads the file only when a statement needs it, so a damaged
// file can still open successfully here and fail later.
sqlite3* openFile(const core::fs::path& path, std::string* why)
{
    std::error_code missing;
    if (!core::fs::exists(path, missing)) {
        // A link that leads nowhere (or round in a loop): SQLite would make the database at its
        // target, outside the home. What stands there is kept aside as any other no-file is.
        std::error_code ec;
        if (core::fs::is_symlink(core::fs::symlink_status(path, ec))) {
            core::log::debug(kLogArea, "cannot open the database: " + path.string() + " is a link to nothing that can be opened");
            return nullptr;
        }
        core::files::preparePrivateDatabase(path);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // Said by the store once, not at every operation while it lasts.
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        if (int code = db ? sqlite3_system_errno(db) : 0)
            message += std::string(" (") + std::strerror(code) + ")";
        core::log::debug(kLogArea, "cannot open the database: " + message);
        if (why)
            *why = message;
        // A failed open usually still yields a handle that has to be released, and only after its
        // message was read. Closing null does nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

// Leaves a null handle when preparing or binding fails, so callers test the object before stepping
// it. Only the first statement in the text is compiled.
Statement::Statement(sqlite3* db, const SqlStatement& statement)
{
    if (sqlite3_prepare_v2(db, statement.sql.c_str(), static_cast<int>(statement.sql.size()), &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        return;
    }
    for (size_t i = 0; i < statement.bindings.size(); ++i) {
        // Placeholders count from 1. A value without a placeholder makes the bind fail and drops
        // the statement; a placeholder without a value stays null.
        if (!bind(static_cast<int>(i + 1), statement.bindings[i])) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            return;
        }
    }
}

bool Statement::bind(int index, const core::Value& v)
{
    switch (v.type()) {
    case core::Value::value_t::string: {
        auto& s = v.get_ref<const std::string&>();
        // SQLITE_TRANSIENT has SQLite copy the text, so the value need not outlive this call.
        return sqlite3_bind_text64(m_stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
    }
    case core::Value::value_t::number_integer:
    case core::Value::value_t::number_unsigned:
    case core::Value::value_t::boolean:
        return sqlite3_bind_int64(m_stmt, index, core::intOf(v)) == SQLITE_OK;
    case core::Value::value_t::number_float:
        return sqlite3_bind_double(m_stmt, index, v.get<double>()) == SQLITE_OK;
    // Nulls, lists and dictionaries all end up as null.
    default:
        return sqlite3_bind_null(m_stmt, index) == SQLITE_OK;
    }
}

core::Value columnValue(sqlite3_stmt* stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return core::Value(static_cast<long long>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return core::Value(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        // The pointer is null for an empty blob, and is valid only until the next step, hence the
        // copy. Passing the length keeps text with zero bytes in it whole.
        auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        return core::Value(std::string(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    }
    default:
        return core::Value(nullptr);
    }
}

RunResult run(sqlite3* db, const SqlStatement& statement, bool quietWhenExists)
{
    Statement stmt(db, statement);
    if (!stmt) {
        std::string message = sqlite3_errmsg(db);
        if (quietWhenExists && message.find("already exists") != std::string::npos)
            core::log::debug(kLogArea, message);
        else
            core::log::warning(kLogArea, "cannot prepare a statement: " + message);
        return RunResult::Failed;
    }
    // Rows are discarded; stepping on to the end makes sure the statement completes.
    int rc = sqlite3_step(stmt.handle());
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(stmt.handle());
    if (rc != SQLITE_DONE) {
        // A duplicate primary key is an expected outcome, told apart from other constraint
        // failures by the extended code.
        if (sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_PRIMARYKEY) {
            core::log::debug(kLogArea, "the row is stored already; the stored row is kept");
            return RunResult::Kept;
        }
        core::log::warning(kLogArea, std::string("statement failed: ") + sqlite3_errmsg(db));
        return RunResult::Failed;
    }
    // sqlite3_changes keeps the count of the last insert, update or delete, so it means something
    // only for such statements. An update that matches no row ends here as Kept.
    if (statement.mustChangeRow && sqlite3_changes(db) == 0)
        return RunResult::Kept;
    return RunResult::Done;
}

// The table and key names become part of the SQL and must come from the code, never from data;
// only the value is bound. A missing row and a failed query both give the same empty value.
core::Value storedRow(sqlite3* db, const char* table, const char* key, const std::string& value)
{
    Statement stmt(db, SqlStatement { std::string("SELECT * FROM ") + table + " WHERE " + key + " = ?", { core::Value(value) } });
    if (!stmt || sqlite3_step(stmt.handle()) != SQLITE_ROW)
        return core::Value();
    core::Value row = core::Value::object();
    for (int i = 0, n = sqlite3_column_count(stmt.handle()); i < n; ++i)
        row[sqlite3_column_name(stmt.handle(), i)] = columnValue(stmt.handle(), i);
    return row;
}

} // namespace kestro::lessonstore
