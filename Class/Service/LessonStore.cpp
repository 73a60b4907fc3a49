#include "Class/Service/LessonStore.h"

#include "Class/Service/LessonStoreFileCheck.h"
#include "Class/Service/LessonStoreSql.h"
#include "Class/Service/LessonStoreWaitingSigns.h"
#include "Class/Service/LoginUserInfo.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/PrivateFiles.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace kestro::lessonstore {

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
    auto ifMissing = [](std::string create) { return create.replace(0, 12, "CREATE TABLE IF NOT EXISTS"); };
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
    code &= 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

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
    long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    long long ofDay = local - days * 86400;
    auto day = core::civilFromDays(days);
    return { day.year, day.month, day.day, ofDay / 3600, ofDay / 60 % 60, ofDay % 60 };
}

sqlite3* openFile(const core::fs::path& path)
{
    std::error_code missing;
    if (!core::fs::exists(path, missing))
        core::files::preparePrivateDatabase(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        core::log::error(kLogArea, std::string("cannot open the database: ") + (db ? sqlite3_errmsg(db) : "out of memory"));
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

Statement::Statement(sqlite3* db, const SqlStatement& statement)
{
    if (sqlite3_prepare_v2(db, statement.sql.c_str(), static_cast<int>(statement.sql.size()), &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        return;
    }
    for (size_t i = 0; i < statement.bindings.size(); ++i) {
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
        return sqlite3_bind_text64(m_stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
    }
    case core::Value::value_t::number_integer:
    case core::Value::value_t::number_unsigned:
    case core::Value::value_t::boolean:
        return sqlite3_bind_int64(m_stmt, index, core::intOf(v)) == SQLITE_OK;
    case core::Value::value_t::number_float:
        return sqlite3_bind_double(m_stmt, index, v.get<double>()) == SQLITE_OK;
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
    int rc = sqlite3_step(stmt.handle());
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(stmt.handle());
    if (rc != SQLITE_DONE) {
        if (sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_PRIMARYKEY) {
            core::log::debug(kLogArea, "the row is stored already; the stored row is kept");
            return RunResult::Kept;
        }
        core::log::warning(kLogArea, std::string("statement failed: ") + sqlite3_errmsg(db));
        return RunResult::Failed;
    }
    if (statement.mustChangeRow && sqlite3_changes(db) == 0)
        return RunResult::Kept;
    return RunResult::Done;
}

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

namespace kestro {

namespace {

std::vector<std::string> namesOf(const std::vector<lessonstore::Column>& columns)
{
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (auto& c : columns)
        names.emplace_back(c.name);
    return names;
}

const char* primaryKeyOf(const std::string& table)
{
    if (table == LessonStore::kCourseTable)
        return "pk_kestro_syllabus";
    if (table == LessonStore::kRecordTable)
        return "pk_kestro_syllabus_user";
    return nullptr;
}

bool isColumn(const std::string& table, const std::string& key)
{
    for (auto& c : LessonStore::columnsOfTable(table)) {
        if (c == key)
            return true;
    }
    return false;
}

// Today's "yyyy-MM-dd".
std::string storeToday()
{
    auto now = lessonstore::wallClockNow();
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", now.year, now.month, now.day);
    return text;
}

// The join every fixed query reads from; columns are named "s.x" / "u.x" and come back as "x".
std::string joinedSelect(std::initializer_list<const char*> columns)
{
    std::string sql = "SELECT ";
    bool first = true;
    for (const char* c : columns) {
        if (!first)
            sql += ", ";
        first = false;
        sql += std::string(c) + " AS " + (c + 2);
    }
    sql += " FROM kestro_syllabus s LEFT JOIN kestro_syllabus_user u ON s.pk_kestro_syllabus = u.pk_kestro_syllabus";
    return sql;
}

#define KESTRO_DAY_COLUMNS_HEAD                                                                              \
    "s.lesson_date", "s.lesson_name", "s.selective", "s.week_num", "s.week_item", "s.week_name",                \
        "s.section_num", "s.pk_kestro_lesson", "s.teacher_id", "s.teacher_name", "s.pk_teacher",               \
        "s.class_room_name", "s.class_name", "s.begin_time", "s.end_time", "u.before_class_time",               \
        "s.cur_count", "s.max_count", "u.after_class_time", "u.before_class_over_time",                         \
        "u.after_class_over_time"
#define KESTRO_DAY_COLUMNS_TAIL                                                                               \
    "u.pk_kestro_syllabus_user", "u.user_id", "u.user_name", "u.reviewscore", "u.reviewcontent",              \
        "u.syllabus_status", "u.absent_num", "u.late_num", "u.leave_num", "u.ask_leave_num", "u.ok_num",       \
        "u.get_num", "u.user_num", "u.pk_lesson", "u.teacher_pic", "u.pk_kestro_syllabus",                    \
        "u.course_signed_in_status", "u.course_signed_out_status", "u.course_signed_in_off_line",             \
        "u.course_signed_out_off_line"
#define KESTRO_DAY_COLUMNS_TIMES "u.u_begin_time", "u.u_end_time", "u.late_time_length", "u.leave_ago_time_length"

const std::string& dayQuery()
{
    static const std::string sql = joinedSelect({ KESTRO_DAY_COLUMNS_HEAD, KESTRO_DAY_COLUMNS_TAIL, KESTRO_DAY_COLUMNS_TIMES });
    return sql;
}

const std::string& signInQuery()
{
    static const std::string sql = joinedSelect({ KESTRO_DAY_COLUMNS_HEAD, "u.uuid", KESTRO_DAY_COLUMNS_TAIL })
        + " WHERE s.lesson_date = ? AND u.pk_user = ? AND u.before_class_time <= ? AND u.end_time > ?";
    return sql;
}

const std::string& signOutQuery()
{
    static const std::string sql = joinedSelect({ "s.lesson_date", "s.lesson_name", "s.teacher_name",
                                       "u.pk_kestro_syllabus_user", "u.sign_out_type", "u.uuid", "u.u_end_time",
                                       "u.leave_ago_time_length", "u.leave_num", "u.ask_leave_num", "u.reviewscore",
                                       "u.reviewcontent", "u.sign_in_type", "u.u_begin_time", "u.late_time_length",
                                       "u.late_num", "u.after_class_over_time", "u.end_time",
                                       "u.before_class_over_time", "u.begin_time", "u.course_signed_in_status",
                                       "u.course_signed_out_status" })
        + " WHERE s.lesson_date = ? AND u.pk_user = ? AND u.begin_time <= ? AND u.after_class_over_time > ?";
    return sql;
}

#undef KESTRO_DAY_COLUMNS_HEAD
#undef KESTRO_DAY_COLUMNS_TAIL
#undef KESTRO_DAY_COLUMNS_TIMES

} // namespace

core::fs::path LessonStore::databasePath(const std::string& fileName)
{
    return core::AppHome::documents() / fileName;
}
const std::vector<std::string>& LessonStore::columnsOfTable(const std::string& table)
{
    static const std::vector<std::string> course = namesOf(lessonstore::courseColumns());
    static const std::vector<std::string> record = namesOf(lessonstore::recordColumns());
    static const std::vector<std::string> none;
    if (table == kCourseTable)
        return course;
    if (table == kRecordTable)
        return record;
    return none;
}

void LessonStore::createTable(const std::string& fileName)
{
    core::files::ensureDirectory(core::AppHome::documents());
    auto path = databasePath(fileName);
    static const std::string schema = lessonstore::schemaSql();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A file that is not there yet (or empty) holds nothing to lose: its tables are made without
        // waiting for the disk, which a fresh home's first screen would otherwise wait for four times.
        // The first write of lessons or signs syncs them with itself; a file a crash left half-made is
        // found by the check at its next opening, kept aside and started anew.
        std::error_code sizeError;
        bool fresh = !core::fs::exists(path, sizeError) || core::fs::file_size(path, sizeError) == 0;
        // The user's lessons and sign records: owner-only, as everything in the app home.
        core::files::preparePrivateDatabase(path);
        int code;
        std::string message;
        {
            lessonstore::Connection db(path);
            if (!db)
                return;
            if (fresh)
                sqlite3_exec(db.handle(), "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
            char* error = nullptr;
            code = sqlite3_exec(db.handle(), schema.c_str(), nullptr, nullptr, &error);
            if (code == SQLITE_OK) {
                if (fresh)
                    lessonstore::rememberSizeOfNew(path);
                return;
            }
            code = sqlite3_extended_errcode(db.handle());
            message = error ? error : sqlite3_errmsg(db.handle());
            sqlite3_free(error);
            sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
        if (attempt > 0 || !lessonstore::isUnreadableDatabase(code)) {
            core::log::error(lessonstore::kLogArea, "cannot create the lesson tables: " + message);
            return;
        }
        if (!lessonstore::setAsideUnreadable(path, message))
            return;
    }
}

std::optional<SqlStatement> LessonStore::createInsertSql(const core::Value& row, const std::string& table)
{
    const char* key = primaryKeyOf(table);
    if (!key || !row.is_object())
        return std::nullopt;
    SqlStatement statement;
    std::string names;
    std::string marks;
    bool hasKey = false;
    for (auto& [column, value] : row.items()) {
        if (!isColumn(table, column))
            continue;
        auto written = lessonstore::writableValue(value);
        if (!written)
            continue;
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += "\"" + column + "\"";
        marks += "?";
        statement.bindings.push_back(std::move(*written));
        hasKey = hasKey || column == key;
    }
    // A row without its key could never be told apart from the next download of itself.
    if (!hasKey)
        return std::nullopt;
    statement.sql = "INSERT INTO \"" + table + "\" (" + names + ") VALUES (" + marks + ")";
    statement.mustChangeRow = true;
    if (table == kRecordTable)
        statement.offlineFlags = lessonstore::offlineFlagsOf(row, row.contains(key) ? row[key] : core::Value());
    return statement;
}

std::optional<SqlStatement> LessonStore::createUpdateSql(const core::Value& record, const std::string& table)
{
    constexpr const char* key = "pk_kestro_syllabus_user";
    if (!record.is_object() || !isColumn(table, key))
        return std::nullopt;
    std::optional<core::Value> keyValue;
    SqlStatement statement;
    std::string sets;
    for (auto& [column, value] : record.items()) {
        if (column == key) {
            keyValue = lessonstore::writableValue(value);
            continue;
        }
        if (!isColumn(table, column))
            continue;
        auto written = lessonstore::writableValue(value);
        if (!written)
            continue;
        if (!sets.empty())
            sets += " , ";
        sets += "\"" + column + "\" = ?";
        statement.bindings.push_back(std::move(*written));
    }
    if (!keyValue || sets.empty())
        return std::nullopt;
    statement.sql = "UPDATE \"" + table + "\" SET " + sets + " WHERE \"" + key + "\" = ? AND \"pk_user\" = ?";
    if (table == kRecordTable)
        statement.offlineFlags = lessonstore::offlineFlagsOf(record, *keyValue);
    statement.bindings.push_back(std::move(*keyValue));
    statement.bindings.push_back(core::Value(getUserPk()));
    statement.mustChangeRow = true;
    return statement;
}

std::optional<SqlStatement> LessonStore::createSelectSql(const core::Value& query, const std::string& table)
{
    if (!primaryKeyOf(table))
        return std::nullopt;
    auto* column = core::member(query, "key");
    auto* value = core::member(query, "value");
    if (!column || !column->is_string() || !isColumn(table, column->get<std::string>()))
        return std::nullopt;
    if (!value || !(value->is_string() || value->is_number()))
        return std::nullopt;
    return SqlStatement { "SELECT * FROM \"" + table + "\" WHERE \"" + column->get<std::string>() + "\" = ?",
        { core::Value(core::textOf(*value)) } };
}

bool LessonStore::insertData(const std::optional<SqlStatement>& statement)
{
    if (!statement)
        return false;
    return lessonstore::runWrite(*statement) == lessonstore::RunResult::Done;
}

bool LessonStore::operateDBWithData(const std::optional<SqlStatement>& statement)
{
    bool ok = statement && lessonstore::runWrite(*statement) == lessonstore::RunResult::Done;
    core::log::info(lessonstore::kLogArea, ok ? "success to update db table" : "error when update db table");
    return ok;
}

core::Value LessonStore::selectData(const std::optional<SqlStatement>& query)
{
    core::Value rows = core::Value::array();
    if (!query)
        return rows;
    lessonstore::Connection db(databasePath());
    if (!db)
        return rows;
    lessonstore::Statement stmt(db.handle(), *query);
    if (!stmt) {
        core::log::warning(lessonstore::kLogArea, std::string("cannot prepare a query: ") + sqlite3_errmsg(db.handle()));
        return rows;
    }
    int count = sqlite3_column_count(stmt.handle());
    int rc;
    while ((rc = sqlite3_step(stmt.handle())) == SQLITE_ROW) {
        core::Value row = core::Value::object();
        for (int i = 0; i < count; ++i)
            row[sqlite3_column_name(stmt.handle(), i)] = lessonstore::columnValue(stmt.handle(), i);
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        core::log::warning(lessonstore::kLogArea, std::string("query stopped: ") + sqlite3_errmsg(db.handle()));
    return rows;
}

core::Value LessonStore::getCourseInfo(const std::string& day, bool isFuture)
{
    SqlStatement query { dayQuery() + " WHERE s.lesson_date = ?", { core::Value(day) } };
    if (!isFuture && getUserRole() == 2) {
        query.sql += " AND u.pk_user = ?";
        query.bindings.emplace_back(getUserPk());
    }
    return selectData(query);
}

core::Value LessonStore::selectCourseWillSignIn(const std::string& time)
{
    return selectData(selectCourseWillSignInSql(time));
}

SqlStatement LessonStore::selectCourseWillSignInSql(const std::string& time)
{
    return SqlStatement { signInQuery(),
        { core::Value(storeToday()), core::Value(getUserPk()), core::Value(time), core::Value(time) } };
}

core::Value LessonStore::selectCourseWillSignIn(const std::string& time, const std::string& day)
{
    return selectData(SqlStatement { signInQuery(),
        { core::Value(day), core::Value(getUserPk()), core::Value(time), core::Value(time) } });
}

core::Value LessonStore::selectCourseWillSignOut(const std::string& time)
{
    return selectCourseWillSignOut(time, storeToday());
}

core::Value LessonStore::selectCourseWillSignOut(const std::string& time, const std::string& day)
{
    return selectData(SqlStatement { signOutQuery(),
        { core::Value(day), core::Value(getUserPk()), core::Value(time), core::Value(time) } });
}

core::Value LessonStore::selectCourseOffLineSign()
{
    // Where a loss would go unseen (nothing listed, nothing uploaded): told before the list is read.
    {
        auto path = databasePath();
        lessonstore::Connection db(path);
        if (db)
            lessonstore::checkWaiting(db.handle(), path);
    }
    return selectData(SqlStatement {
        dayQuery() + " WHERE u.pk_user = ? AND (u.course_signed_in_off_line = 1 OR u.course_signed_out_off_line = 1)",
        { core::Value(getUserPk()) } });
}

int LessonStore::todayCourseCount()
{
    selectData(SqlStatement { "SELECT * FROM kestro_syllabus WHERE lesson_date = ?", { core::Value(storeToday()) } });
    return 0;
}

std::string LessonStore::getUserPk()
{
    return LoginUserInfo::text("pk_user");
}

long long LessonStore::getUserRole()
{
    return core::intAt(LoginUserInfo::dictionary(), "user_role");
}

std::vector<std::string> LessonStore::courseTableKey()
{
    std::vector<std::string> keys { kCourseTable };
    for (auto& c : columnsOfTable(kCourseTable))
        keys.push_back(c);
    return keys;
}

std::vector<std::string> LessonStore::recordTableKey()
{
    std::vector<std::string> keys { kRecordTable };
    for (auto& c : columnsOfTable(kRecordTable))
        keys.push_back(c);
    for (const char* extra : { "univ_name", "sign_type", "longitude", "latitude", "singlekey", "user_pic" })
        keys.emplace_back(extra);
    return keys;
}

bool LessonStore::myUpdate(const core::Value&, const std::string&)
{
    return operateDBWithData(SqlStatement {
        "UPDATE kestro_syllabus_user SET u_begin_time = ? WHERE pk_kestro_syllabus_user = ?",
        { core::Value("OK"), core::Value(kTestRecordKey) } });
}

} // namespace kestro

