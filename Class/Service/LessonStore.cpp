/*
 * Keeps lessons and a user's sign records in a local SQLite database and answers which lessons are
 * open for a sign at a given time. Writing is split in two: createInsertSql and createUpdateSql
 * turn a JSON row into a statement with bound values, or into nothing when the row cannot be used,
 * and insertData or operateDBWithData runs it. Reading goes through selectData, which opens a
 * connection for the call and returns an array of rows keyed by column name. The lesson queries
 * share one join of lessons to records and differ in their WHERE clause and columns. The signed-in
 * account's key is read when a statement is built, so a statement stays tied to that account.
 */
#include "Class/Service/LessonStore.h"

#include "Class/Service/LessonStoreFileCheck.h"
#include "Class/Service/LessonStoreSql.h"
#include "Class/Service/LessonStoreWaitingSigns.h"
#include "Class/Service/LoginUserInfo.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/PrivateFiles.h"

#include <cstdio>
#include <initializer_list>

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

// A null result marks a table the store does not know; createInsertSql and createSelectSql refuse
// such a table before any of its name reaches the SQL text.
const char* primaryKeyOf(const std::string& table)
{
    if (table == LessonStore::kCourseTable)
        return "pk_kestro_syllabus";
    if (table == LessonStore::kRecordTable)
        return "pk_kestro_syllabus_user";
    return nullptr;
}

// Column names cannot be bound as parameters, so the builders paste them into the SQL text. This
// check against the table's own list is what keeps an unexpected JSON key out of the statement,
// and it must run before a name is appended.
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
    // The zero padding matters because the queries compare lesson_date for equality: 5 March 2024
    // has to come out as 2024-03-05, as 2024-3-5 would match no such row.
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
        // Skipping two characters drops the table prefix, so "s.lesson_date" becomes
        // "s.lesson_date AS lesson_date". Each name passed in therefore needs a one-letter alias
        // and a dot in front. The result rows are keyed by the bare name, so the same bare name
        // from both tables would overwrite itself in the row.
        sql += std::string(c) + " AS " + (c + 2);
    }
    // The left join keeps a lesson that has no record, with its "u." columns null. A condition on
    // a "u." column in the WHERE clause drops those lessons again, since a comparison with null is
    // not true.
    sql += " FROM kestro_syllabus s LEFT JOIN kestro_syllabus_user u ON s.pk_kestro_syllabus = u.pk_kestro_syllabus";
    return sql;
}

// The column lists are macros so that they can be spliced into one initializer list with other
// names between them, as signInQuery does with "u.uuid". They carry no trailing comma; the place
// of use supplies it.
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

// Takes the same four bindings as signInQuery but a later window, from begin_time up to, not
// including, after_class_over_time. The two windows overlap: for a lesson from 08:00 to 08:45, a
// time of 08:30 fits both queries, so the caller has to know which kind of sign it wants.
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
// The lists are built once and live as long as the program, so the returned reference stays valid.
// An unknown table gets an empty list, which makes isColumn answer false for whatever name is
// asked.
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
    // The second round is there for one case: the file could not be read as a database and was set
    // aside, so the tables are made in a new one. Another error, or a failure in the second round,
    // is logged and ends the attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A file that is not there yet (or empty) holds nothing to lose: its tables are made without
        // waiting for the disk, which a fresh home's first screen would otherwise wait for four times.
        // The first write of lessons or signs syncs them with itself; a file a crash left half-made is
        // found by the check at its next opening, kept aside and started anew.
        std::error_code sizeError;
        // Worked out in each round, before the file is prepared and opened, so that neither step
        // can influence the answer. After an unreadable file has been set aside, the second round
        // looks at the path afresh.
        bool fresh = !core::fs::exists(path, sizeError) || core::fs::file_size(path, sizeError) == 0;
        // The user's lessons and sign records: owner-only, as everything in the app home.
        core::files::preparePrivateDatabase(path);
        int code;
        std::string message;
        {
            // The inner block closes the connection before setAsideUnreadable touches the file.
            lessonstore::Connection db(path);
            if (!db)
                return;
            // The setting belongs to this connection alone and ends with it; later connections
            // sync as usual.
            if (fresh)
                sqlite3_exec(db.handle(), "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
            char* error = nullptr;
            code = sqlite3_exec(db.handle(), schema.c_str(), nullptr, nullptr, &error);
            if (code == SQLITE_OK) {
                if (fresh)
                    lessonstore::rememberSizeOfNew(path);
                return;
            }
            // The code and the message are taken before the ROLLBACK, because a further call on
            // the same handle replaces them.
            code = sqlite3_extended_errcode(db.handle());
            message = error ? error : sqlite3_errmsg(db.handle());
            sqlite3_free(error);
            // Ends a transaction that the failed script may have left open. If none is open the
            // statement merely fails, and its result is ignored.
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
    // Names, marks and bindings grow together, so the n-th question mark belongs to the n-th
    // binding. A key that is no column, or a value that cannot be written, is skipped in all
    // three; a row of three keys with one unknown gives two names, two marks and two bindings.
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
        // Reached only for a value that was written, so a key column whose value is not writable
        // counts as missing and the row is refused.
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

// Updates just the columns the record carries and leaves the others as they are. Nothing is built
// when the key is missing or not writable, or when no other usable column remains.
std::optional<SqlStatement> LessonStore::createUpdateSql(const core::Value& record, const std::string& table)
{
    constexpr const char* key = "pk_kestro_syllabus_user";
    if (!record.is_object() || !isColumn(table, key))
        return std::nullopt;
    std::optional<core::Value> keyValue;
    SqlStatement statement;
    std::string sets;
    for (auto& [column, value] : record.items()) {
        // The key is held back from the SET list because its question mark stands in the WHERE
        // clause, after those of the new values.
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
    // The pk_user condition confines the update to the signed-in account's row, even if another
    // account's record has the same key. The WHERE clause must stay last: takeServerSigns appends
    // further conditions to this text.
    statement.sql = "UPDATE \"" + table + "\" SET " + sets + " WHERE \"" + key + "\" = ? AND \"pk_user\" = ?";
    if (table == kRecordTable)
        statement.offlineFlags = lessonstore::offlineFlagsOf(record, *keyValue);
    // The order follows the question marks: the SET values first, then the key, then the user. The
    // key is moved away here, so the offline flags have to be worked out from it beforehand.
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
    // A number is bound as its text, like a string; other types such as null or a boolean were
    // refused above.
    return SqlStatement { "SELECT * FROM \"" + table + "\" WHERE \"" + column->get<std::string>() + "\" = ?",
        { core::Value(core::textOf(*value)) } };
}

bool LessonStore::insertData(const std::optional<SqlStatement>& statement)
{
    if (!statement)
        return false;
    return lessonstore::runWrite(*statement) == lessonstore::RunResult::Done;
}

// Differs from insertData in logging the outcome. A missing statement counts as a failure and is
// logged as one.
bool LessonStore::operateDBWithData(const std::optional<SqlStatement>& statement)
{
    bool ok = statement && lessonstore::runWrite(*statement) == lessonstore::RunResult::Done;
    core::log::info(lessonstore::kLogArea, ok ? "success to update db table" : "error when update db table");
    return ok;
}

// Failures are logged here at the query stage but not reported to the caller: no statement, no
// connection or a failed prepare gives an empty array, just like a query without matches. If
// stepping breaks off midway, the rows read so far are still returned.
core::Value LessonStore::selectData(const std::optional<SqlStatement>& query)
{
    core::Value rows = core::Value::array();
    if (!query)
        return rows;
    lessonstore::Connection db(databasePath());
    if (!db)
        return rows;
    // Declared after the connection so that it is destroyed first; a statement must be finalized
    // before its database closes.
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

// Fills in signs the server knows and the phone lacks, treating sign-in and sign-out separately: a
// record with only u_begin_time updates the sign-in columns and leaves the sign-out ones alone.
// The return value tells whether at least one of the two writes was done.
bool LessonStore::takeServerSigns(const core::Value& serverRecord)
{
    struct Sign {
        const char* time;
        const char* waits;
        std::initializer_list<const char*> columns;
    };
    // What a sign-in and a sign-out write to a record (as the server's sign-record list has them).
    static const Sign signs[] = {
        { "u_begin_time", "course_signed_in_off_line",
            { "u_begin_time", "sign_in_type", "late_time_length", "late_num", "ok_num", "course_signed_in_status" } },
        { "u_end_time", "course_signed_out_off_line",
            { "u_end_time", "sign_out_type", "leave_num", "leave_ago_time_length", "course_signed_out_status", "reviewscore",
                "reviewcontent" } },
    };
    std::string key = core::textAt(serverRecord, "pk_kestro_syllabus_user");
    if (key.empty())
        return false;
    bool changed = false;
    for (const auto& sign : signs) {
        if (core::textAt(serverRecord, sign.time).empty())
            continue;
        core::Value record { { "pk_kestro_syllabus_user", key } };
        // Columns the server did not send are left out, so the phone's values for them survive.
        for (const char* column : sign.columns)
            if (const auto* v = core::member(serverRecord, column))
                record[column] = *v;
        auto update = createUpdateSql(record, kRecordTable);
        if (!update)
            continue;
        // Only where the phone has no such sign: the condition is part of the statement, so nothing
        // written between a look at the row and the write can be lost.
        update->sql += std::string(" AND ifnull(\"") + sign.time + "\", '') = '' AND ifnull(\"" + sign.waits + "\", 0) != 1";
        // The write stands to the left of the "or" on purpose: with "changed" first, a successful
        // sign-in would short-circuit and the sign-out would never be written.
        changed = lessonstore::runWrite(*update) == lessonstore::RunResult::Done || changed;
    }
    return changed;
}

core::Value LessonStore::getCourseInfo(const std::string& day, bool isFuture)
{
    SqlStatement query { dayQuery() + " WHERE s.lesson_date = ?", { core::Value(day) } };
    // With the user condition, lessons without a record of this user drop out. Without it, the
    // day's lessons all come back, those without a record having null record columns, and a lesson
    // with records of several users appears once for each.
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

// The time is bound twice, once for each end of the window. The day is the phone's own date; a
// caller working from another clock passes the day to the two-argument selectCourseWillSignIn
// instead.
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
    // There is no day condition, so signs left waiting from earlier days are listed too. One row
    // can carry both a waiting sign-in and a waiting sign-out, and a null flag does not count as
    // waiting.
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
    // The table's name comes first, so the column names start at index 1.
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
    // These names extend only this list. The statement builders ask columnsOfTable, so adding a
    // name here does not make it writable.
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

