#include "Class/Service/LessonSign.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/UserDefaults.h"
#include "StoreTestSupport.h"
#include "support/FileModeHeld.h"
#include "support/FilesCannotGrow.h"
#include "support/TestSupport.h"

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <fcntl.h>
#include <sys/stat.h>

using kestro::LessonStore;
using kestro::SqlStatement;
using namespace kestro::testing;

namespace {

constexpr const char* kToday = "2026-03-02"; // the fixture's clock

class StoreTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        signInAs("u1");
        LessonStore::createTable(LessonStore::kDatabaseFileName);
    }

    static bool storeLesson(const core::Value& row)
    {
        return LessonStore::insertData(LessonStore::createInsertSql(row, LessonStore::kCourseTable));
    }
    static bool storeRecord(const core::Value& row)
    {
        return LessonStore::insertData(LessonStore::createInsertSql(row, LessonStore::kRecordTable));
    }
    static core::Value rowsWhere(const char* table, const char* column, const core::Value& value)
    {
        return LessonStore::selectData(LessonStore::createSelectSql({ { "key", column }, { "value", value } }, table));
    }
    static long long countOf(const char* table)
    {
        auto rows = LessonStore::selectData(SqlStatement { std::string("SELECT count(*) AS n FROM ") + table });
        return rows.empty() ? -1 : core::intAt(rows[0], "n");
    }
    static std::vector<std::string> keysOf(const core::Value& row)
    {
        std::vector<std::string> keys;
        for (auto& [k, v] : row.items())
            keys.push_back(k);
        return keys;
    }
};

const std::vector<std::string> kDayKeys { "lesson_date", "lesson_name", "selective", "week_num", "week_item",
    "week_name", "section_num", "pk_kestro_lesson", "teacher_id", "teacher_name", "pk_teacher", "class_room_name",
    "class_name", "begin_time", "end_time", "before_class_time", "cur_count", "max_count", "after_class_time",
    "before_class_over_time", "after_class_over_time", "pk_kestro_syllabus_user", "user_id", "user_name",
    "reviewscore", "reviewcontent", "syllabus_status", "absent_num", "late_num", "leave_num", "ask_leave_num",
    "ok_num", "get_num", "user_num", "pk_lesson", "teacher_pic", "pk_kestro_syllabus", "course_signed_in_status",
    "course_signed_out_status", "course_signed_in_off_line", "course_signed_out_off_line", "u_begin_time",
    "u_end_time", "late_time_length", "leave_ago_time_length" };

} // namespace

TEST_F(StoreTest, CreatesBothTablesWithEveryColumnIndexAndDefault)
{
    auto info = [](const char* table) {
        return LessonStore::selectData(SqlStatement { std::string("SELECT name, type, dflt_value, pk FROM pragma_table_info('") + table + "')" });
    };
    auto course = info(LessonStore::kCourseTable);
    auto record = info(LessonStore::kRecordTable);
    ASSERT_EQ(course.size(), 25u);
    ASSERT_EQ(record.size(), 44u);
    EXPECT_EQ(core::textAt(course[0], "name"), "lesson_date");
    EXPECT_EQ(core::textAt(course[0], "type"), "CHAR (10)");
    EXPECT_EQ(core::textAt(course[22], "name"), "pk_kestro_syllabus");
    EXPECT_EQ(core::intAt(course[22], "pk"), 1);
    EXPECT_EQ(core::textAt(record[0], "name"), "pk_kestro_syllabus_user");
    EXPECT_EQ(core::intAt(record[0], "pk"), 1);
    EXPECT_EQ(core::textAt(record[20], "name"), "user_num");
    EXPECT_EQ(core::textAt(record[20], "dflt_value"), "1");
    EXPECT_EQ(core::textAt(record[29], "type"), "LONGTEXT");
    for (size_t i = 0; i < course.size(); ++i)
        EXPECT_EQ(core::textAt(course[i], "name"), LessonStore::columnsOfTable(LessonStore::kCourseTable)[i]);

    auto indexes = LessonStore::selectData(SqlStatement { "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name" });
    EXPECT_EQ(indexes, (core::Value::array({
                           { { "name", "lesson_date" }, { "tbl_name", "kestro_syllabus_user" } },
                           { { "name", "lesson_date_syllabus" }, { "tbl_name", "kestro_syllabus" } },
                           { { "name", "pk_kestro_syllabus" }, { "tbl_name", "kestro_syllabus_user" } },
                           { { "name", "syllabus_user_lesson" }, { "tbl_name", "kestro_syllabus_user" } },
                       })));
    EXPECT_TRUE(core::files::exists(core::AppHome::documents() / "kestro_db.sqlite"));
}

TEST_F(StoreTest, CreatingTheTablesAgainKeepsTheStoredRows)
{
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
    relaunch();
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    EXPECT_EQ(countOf(LessonStore::kCourseTable), 1);
}

TEST_F(StoreTest, StoringTheSameDownloadTwiceKeepsTheFirstValues)
{
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday, "Calculus")));
    ASSERT_TRUE(storeLesson(lessonRow("L2", kToday, "Physics")));
    EXPECT_FALSE(storeLesson(lessonRow("L1", kToday, "Renamed")));
    EXPECT_FALSE(storeLesson(lessonRow("L2", kToday, "Renamed")));

    EXPECT_EQ(countOf(LessonStore::kCourseTable), 2);
    EXPECT_EQ(core::textAt(rowsWhere(LessonStore::kCourseTable, "pk_kestro_syllabus", "L1")[0], "lesson_name"), "Calculus");

    auto record = recordRow("R1", "L1", "u1", kToday);
    ASSERT_TRUE(storeRecord(record));
    record["course_signed_in_off_line"] = 1;
    EXPECT_FALSE(storeRecord(record));
    EXPECT_EQ(core::intAt(rowsWhere(LessonStore::kRecordTable, "pk_kestro_syllabus_user", "R1")[0], "course_signed_in_off_line"), 0);
}

TEST_F(StoreTest, QuotesAndInjectionAttemptsAreStoredLiterally)
{
    ASSERT_TRUE(storeLesson(lessonRow("L0", kToday, "Untouched")));
    const std::vector<std::string> names {
        "O'Brien's \"seminar\"",
        "x'); DROP TABLE kestro_syllabus; --",
        "a' , lesson_date = '1999-01-01",
        "?; DELETE FROM kestro_syllabus_user WHERE '1'='1",
    };
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        std::string key = "Q" + std::to_string(i);
        ASSERT_TRUE(storeLesson(lessonRow(key, kToday, names[i])));
        auto rows = rowsWhere(LessonStore::kCourseTable, "lesson_name", names[i]);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(core::textAt(rows[0], "pk_kestro_syllabus"), key);
        EXPECT_EQ(core::textAt(rows[0], "lesson_date"), kToday);
    }
    // A key that tries to smuggle SQL in as a column name is dropped, the rest of the row is stored.
    auto row = lessonRow("Q9", kToday);
    row["lesson_name\") VALUES ('x'); DROP TABLE kestro_syllabus; --"] = "evil";
    ASSERT_TRUE(storeLesson(row));

    // An update carrying the same texts changes only its own record.
    ASSERT_TRUE(storeRecord(recordRow("R1", "L0", "u1", kToday)));
    ASSERT_TRUE(storeRecord(recordRow("R2", "Q0", "u1", kToday)));
    ASSERT_TRUE(LessonStore::operateDBWithData(LessonStore::createUpdateSql(
        { { "pk_kestro_syllabus_user", "R1" }, { "reviewcontent", "fine' WHERE 1=1; --" } }, LessonStore::kRecordTable)));
    EXPECT_EQ(core::textAt(rowsWhere(LessonStore::kRecordTable, "pk_kestro_syllabus_user", "R1")[0], "reviewcontent"), "fine' WHERE 1=1; --");
    EXPECT_TRUE(rowsWhere(LessonStore::kRecordTable, "pk_kestro_syllabus_user", "R2")[0]["reviewcontent"].is_null());

    EXPECT_EQ(countOf(LessonStore::kCourseTable), 6);
    EXPECT_EQ(core::textAt(rowsWhere(LessonStore::kCourseTable, "pk_kestro_syllabus", "L0")[0], "lesson_name"), "Untouched");
}

TEST_F(StoreTest, InsertWritesTextsAndNumbersAndPassesOverEverythingElse)
{
    core::Value row {
        { "pk_kestro_syllabus_user", "R1" }, // the key first: no separator problem whichever entry is skipped
        { "user_name", "" },                 // empty text: the column keeps its default (NULL)
        { "reviewcontent", nullptr },
        { "uuid", core::Value::array({ "a" }) },
        { "srv_data", core::Value::object() },
        { "late_num", 2.7 },                 // the number's integer value
        { "ok_num", true },
        { "get_num", 4294967297LL },         // 32-bit integer value of 2^32 + 1
        { "pk_class", 12 },                  // a number into a text column comes back as text
        { "pk_user", "u1" },
        { "univ_name", "not a column" },
    };
    ASSERT_TRUE(storeRecord(row));
    auto stored = rowsWhere(LessonStore::kRecordTable, "pk_kestro_syllabus_user", "R1");
    ASSERT_EQ(stored.size(), 1u);
    auto& r = stored[0];
    EXPECT_TRUE(r["user_name"].is_null());
    EXPECT_TRUE(r["reviewcontent"].is_null());
    EXPECT_TRUE(r["uuid"].is_null());
    EXPECT_TRUE(r["srv_data"].is_null());
    EXPECT_EQ(r["late_num"], 2);
    EXPECT_EQ(r["ok_num"], 1);
    EXPECT_EQ(r["get_num"], 1);
    EXPECT_EQ(r["pk_class"], "12");
    EXPECT_EQ(r["user_num"], 1); // default
    EXPECT_EQ(r["absent_num"], 0);
    EXPECT_EQ(r.size(), 44u);
}

TEST_F(StoreTest, RowsWithoutTheirKeyOrForAnotherTableAreNotStored)
{
    auto noKey = lessonRow("L1", kToday);
    noKey.erase("pk_kestro_syllabus");
    auto emptyKey = lessonRow("", kToday);
    auto nullKey = lessonRow("L1", kToday);
    nullKey["pk_kestro_syllabus"] = nullptr;

    for (auto* row : { &noKey, &emptyKey, &nullKey }) {
        EXPECT_FALSE(LessonStore::createInsertSql(*row, LessonStore::kCourseTable));
        EXPECT_FALSE(storeLesson(*row));
        EXPECT_FALSE(storeLesson(*row));
    }
    EXPECT_FALSE(LessonStore::createInsertSql(lessonRow("L1", kToday), "other"));
    EXPECT_FALSE(LessonStore::createInsertSql(lessonRow("L1", kToday), "sqlite_master"));
    EXPECT_FALSE(LessonStore::createInsertSql(core::Value::array(), LessonStore::kCourseTable));
    EXPECT_EQ(countOf(LessonStore::kCourseTable), 0);
}

TEST_F(StoreTest, UpdatesChangeOnlyTheCurrentUsersRecord)
{
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
    auto mine = recordRow("R1", "L1", "u1", kToday);
    mine["absent_num"] = 1;
    auto theirs = recordRow("R2", "L1", "u2", kToday);
    theirs["absent_num"] = 1;
    ASSERT_TRUE(storeRecord(mine));
    ASSERT_TRUE(storeRecord(theirs));

    auto update = [](const char* key) {
        return LessonStore::operateDBWithData(LessonStore::createUpdateSql(
            { { "absent_num", 0 }, { "pk_kestro_syllabus_user", key }, { "syllabus_status", "1" } }, LessonStore::kRecordTable));
    };
    EXPECT_TRUE(update("R1"));
    EXPECT_FALSE(update("R2")); // another user's record: nothing changes, and the caller hears so
    EXPECT_FALSE(update("R9"));

    auto r1 = rowsWhere(LessonStore::kRecordTable, "pk_kestro_syllabus_user", "R1")[0];
    auto r2 = rowsWhere(LessonStore::kRecordTable, "pk_kestro_syllabus_user", "R2")[0];
    EXPECT_EQ(r1["absent_num"], 0);
    EXPECT_EQ(r1["syllabus_status"], 1);
    EXPECT_EQ(r1["uuid"], "B1-UUID,B2-UUID");
    EXPECT_EQ(r2["absent_num"], 1);
    EXPECT_EQ(r2["syllabus_status"], 0);

    // Signed in as the other user, the same update reaches only that user's copy.
    signInAs("u2");
    EXPECT_TRUE(update("R2"));
    EXPECT_EQ(rowsWhere(LessonStore::kRecordTable, "pk_kestro_syllabus_user", "R2")[0]["absent_num"], 0);
}

TEST_F(StoreTest, UpdatesWithoutAKeyOrAnythingToSetAreRefused)
{
    ASSERT_TRUE(storeRecord(recordRow("R1", "L1", "u1", kToday)));
    EXPECT_FALSE(LessonStore::createUpdateSql({ { "absent_num", 3 } }, LessonStore::kRecordTable));
    EXPECT_FALSE(LessonStore::createUpdateSql({ { "pk_kestro_syllabus_user", "" }, { "absent_num", 3 } }, LessonStore::kRecordTable));
    EXPECT_FALSE(LessonStore::createUpdateSql({ { "pk_kestro_syllabus_user", "R1" }, { "u_begin_time", "" } }, LessonStore::kRecordTable));
    EXPECT_FALSE(LessonStore::createUpdateSql({ { "pk_kestro_syllabus_user", "R1" }, { "absent_num", 3 } }, LessonStore::kCourseTable));
    EXPECT_FALSE(LessonStore::operateDBWithData(std::nullopt));
    EXPECT_EQ(rowsWhere(LessonStore::kRecordTable, "pk_kestro_syllabus_user", "R1")[0]["absent_num"], 0);
}

TEST_F(StoreTest, SelectBuilderTakesOnlyKnownTablesAndColumns)
{
    ASSERT_TRUE(storeRecord(recordRow("R1", "L1", "u1", kToday)));
    EXPECT_FALSE(LessonStore::createSelectSql({ { "key", "lesson_date" }, { "value", kToday } }, "other"));
    EXPECT_FALSE(LessonStore::createSelectSql({ { "key", "1=1 OR lesson_date" }, { "value", kToday } }, LessonStore::kRecordTable));
    EXPECT_FALSE(LessonStore::createSelectSql({ { "key", "lesson_date" } }, LessonStore::kRecordTable));
    EXPECT_EQ(rowsWhere(LessonStore::kRecordTable, "nonsense", kToday), core::Value::array());
    EXPECT_EQ(rowsWhere(LessonStore::kRecordTable, "lesson_date", "' OR '1'='1"), core::Value::array());
    EXPECT_EQ(rowsWhere(LessonStore::kRecordTable, "lesson_date", kToday).size(), 1u);
    EXPECT_EQ(rowsWhere(LessonStore::kRecordTable, "section_num", 2).size(), 1u);
    EXPECT_EQ(rowsWhere(LessonStore::kRecordTable, "section_num", "2").size(), 1u);
}

TEST_F(StoreTest, DayQueryKeepsOnlyTheStudentsLessonsUpToTodayAndEveryLessonForAFutureDay)
{
    for (const char* day : { kToday, "2026-03-09" }) {
        std::string d = day;
        ASSERT_TRUE(storeLesson(lessonRow("A" + d, d, "Mine")));
        ASSERT_TRUE(storeLesson(lessonRow("B" + d, d, "Someone else's")));
        ASSERT_TRUE(storeLesson(lessonRow("C" + d, d, "Nobody's")));
        ASSERT_TRUE(storeRecord(recordRow("RA" + d, "A" + d, "u1", d)));
        ASSERT_TRUE(storeRecord(recordRow("RB" + d, "B" + d, "u2", d)));
    }

    auto today = LessonStore::getCourseInfo(kToday, false);
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(keysOf(today[0]), kDayKeys);
    EXPECT_EQ(today[0]["lesson_name"], "Mine");
    EXPECT_EQ(today[0]["max_count"], 40);
    EXPECT_EQ(today[0]["cur_count"], "30");
    EXPECT_EQ(today[0]["before_class_time"], "08:00");
    EXPECT_EQ(today[0]["course_signed_in_status"], 0);

    auto future = LessonStore::getCourseInfo("2026-03-09", true);
    ASSERT_EQ(future.size(), 3u);
    std::set<std::string> names;
    for (auto& row : future) {
        EXPECT_EQ(keysOf(row), kDayKeys);
        names.insert(core::textAt(row, "lesson_name"));
        if (row["lesson_name"] == "Nobody's") {
            EXPECT_TRUE(row["pk_kestro_syllabus_user"].is_null());
            EXPECT_TRUE(row["course_signed_in_status"].is_null());
            EXPECT_TRUE(row["before_class_time"].is_null());
        }
    }
    EXPECT_EQ(names, (std::set<std::string> { "Mine", "Someone else's", "Nobody's" }));

    signInAs("t1", 1); // not a student: every lesson of the day
    EXPECT_EQ(LessonStore::getCourseInfo(kToday, false).size(), 3u);
    EXPECT_EQ(LessonStore::getCourseInfo("2026-01-01", false), core::Value::array());
}

TEST_F(StoreTest, SignInWindowHoldsFromItsOpeningUpToBeforeItsEnd)
{
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
    ASSERT_TRUE(storeRecord(recordRow("R1", "L1", "u1", kToday))); // 08:00 .. 09:40
    ASSERT_TRUE(storeRecord(recordRow("R2", "L1", "u2", kToday)));
    ASSERT_TRUE(storeLesson(lessonRow("Y1", "2026-03-01")));
    ASSERT_TRUE(storeRecord(recordRow("RY", "Y1", "u1", "2026-03-01")));

    struct Case {
        const char* time;
        bool found;
    };
    for (auto c : { Case { "07:59:59", false }, Case { "08:00:00", true }, Case { "09:39:59", true },
             Case { "09:40:00", false }, Case { "12:00:00", false } }) {
        SCOPED_TRACE(c.time);
        auto rows = LessonStore::selectCourseWillSignIn(c.time);
        ASSERT_EQ(rows.size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(rows[0]["pk_kestro_syllabus_user"], "R1");
        }
    }

    auto keys = kDayKeys;
    keys.resize(21);
    keys.push_back("uuid");
    keys.insert(keys.end(), kDayKeys.begin() + 21, kDayKeys.begin() + 41);
    auto rows = LessonStore::selectCourseWillSignIn("08:30:00");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(keysOf(rows[0]), keys);
    EXPECT_EQ(rows[0].size(), 42u);
    EXPECT_EQ(rows[0]["uuid"], "B1-UUID,B2-UUID");

    // The next day the stored lesson is no longer today's.
    setNow("2026-03-03 08:30:00");
    EXPECT_EQ(LessonStore::selectCourseWillSignIn("08:30:00"), core::Value::array());
}

TEST_F(StoreTest, SignOutWindowHoldsFromTheLessonStartUpToBeforeItCloses)
{
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
    ASSERT_TRUE(storeRecord(recordRow("R1", "L1", "u1", kToday))); // 08:50 .. 10:00

    struct Case {
        const char* time;
        bool found;
    };
    for (auto c : { Case { "08:49:59", false }, Case { "08:50:00", true }, Case { "09:59:59", true }, Case { "10:00:00", false } }) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(LessonStore::selectCourseWillSignOut(c.time).size(), c.found ? 1u : 0u);
    }
    auto rows = LessonStore::selectCourseWillSignOut("09:00:00");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(keysOf(rows[0]), (std::vector<std::string> { "lesson_date", "lesson_name", "teacher_name",
                                   "pk_kestro_syllabus_user", "sign_out_type", "uuid", "u_end_time",
                                   "leave_ago_time_length", "leave_num", "ask_leave_num", "reviewscore",
                                   "reviewcontent", "sign_in_type", "u_begin_time", "late_time_length", "late_num",
                                   "after_class_over_time", "end_time", "before_class_over_time", "begin_time",
                                   "course_signed_in_status", "course_signed_out_status" }));
    EXPECT_EQ(rows[0]["sign_out_type"], 2);
}

TEST_F(StoreTest, OfflineQueryFindsTheUsersFlaggedRecordsOfAnyDay)
{
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
    ASSERT_TRUE(storeLesson(lessonRow("L0", "2026-02-27")));
    auto in = recordRow("R1", "L1", "u1", kToday);
    in["course_signed_in_off_line"] = 1;
    auto out = recordRow("R0", "L0", "u1", "2026-02-27");
    out["course_signed_out_off_line"] = "1";
    auto other = recordRow("R2", "L1", "u2", kToday);
    other["course_signed_in_off_line"] = 1;
    auto uploaded = recordRow("R3", "L0", "u1", "2026-02-27");
    for (auto* r : { &in, &out, &other, &uploaded })
        ASSERT_TRUE(storeRecord(*r));

    auto rows = LessonStore::selectCourseOffLineSign();
    std::set<std::string> keys;
    for (auto& row : rows) {
        EXPECT_EQ(keysOf(row), kDayKeys);
        keys.insert(core::textAt(row, "pk_kestro_syllabus_user"));
    }
    EXPECT_EQ(keys, (std::set<std::string> { "R0", "R1" }));

    // Clearing the flag after the upload takes the record off the list.
    ASSERT_TRUE(LessonStore::operateDBWithData(LessonStore::createUpdateSql(
        { { "pk_kestro_syllabus_user", "R1" }, { "course_signed_in_off_line", 0 } }, LessonStore::kRecordTable)));
    EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), 1u);
}

TEST_F(StoreTest, WithoutADatabaseFileEveryOperationFailsQuietly)
{
    // No database can be opened or made where a file stands in for the folder that would hold it.
    // (A folder standing in for the database file itself is kept aside and a new one started.)
    auto documents = core::AppHome::documents();
    core::fs::remove_all(documents);
    ASSERT_TRUE(core::files::writeAtomically(documents, "not a folder"));
    EXPECT_FALSE(storeLesson(lessonRow("L1", kToday)));
    EXPECT_FALSE(LessonStore::operateDBWithData(LessonStore::createUpdateSql(
        { { "pk_kestro_syllabus_user", "R1" }, { "absent_num", 0 } }, LessonStore::kRecordTable)));
    EXPECT_EQ(LessonStore::getCourseInfo(kToday, false), core::Value::array());
    EXPECT_EQ(LessonStore::selectCourseOffLineSign(), core::Value::array());
    EXPECT_EQ(LessonStore::todayCourseCount(), 0);
}

TEST_F(StoreTest, TableKeyListsNameTheTableFirst)
{
    auto course = LessonStore::courseTableKey();
    ASSERT_EQ(course.size(), 26u);
    EXPECT_EQ(course[0], "kestro_syllabus");
    auto record = LessonStore::recordTableKey();
    EXPECT_EQ(record[0], "kestro_syllabus_user");
    EXPECT_EQ(record[1], "pk_kestro_syllabus_user");
    EXPECT_NE(std::find(record.begin(), record.end(), "singlekey"), record.end());

    auto test = recordRow(LessonStore::kTestRecordKey, "L1", "u9", kToday);
    ASSERT_TRUE(storeRecord(test));
    EXPECT_TRUE(LessonStore::myUpdate(nullptr, "ignored"));
    EXPECT_EQ(rowsWhere(LessonStore::kRecordTable, "pk_kestro_syllabus_user", LessonStore::kTestRecordKey)[0]["u_begin_time"], "OK");
}

TEST_F(StoreTest, DayAndWindowQueriesReadTheRecordsThroughAnIndex)
{
    // Each lesson of the day finds its records by index; a full pass over the records table per
    // lesson is what made the window query slow on a long-used store.
    auto plan = [](const SqlStatement& q) {
        std::string text;
        for (auto& row : LessonStore::selectData(SqlStatement { "EXPLAIN QUERY PLAN " + q.sql, q.bindings }))
            text += core::textAt(row, "detail") + "\n";
        return text;
    };
    auto signIn = plan(LessonStore::selectCourseWillSignInSql("08:30:00"));
    EXPECT_EQ(signIn.find("SCAN u"), std::string::npos) << signIn;
    EXPECT_NE(signIn.find("INDEX"), std::string::npos) << signIn;
}

TEST_F(StoreTest, AnOlderDatabaseGetsTheNewIndexAndKeepsItsRows)
{
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
    ASSERT_TRUE(storeRecord(recordRow("R1", "L1", "u1", kToday)));
    ASSERT_TRUE(LessonStore::operateDBWithData(SqlStatement { "DROP INDEX syllabus_user_lesson" }));
    relaunch();
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    EXPECT_EQ(LessonStore::selectData(SqlStatement { "SELECT name FROM sqlite_master WHERE name = 'syllabus_user_lesson'" }).size(), 1u);
    EXPECT_EQ(LessonStore::selectCourseWillSignIn("08:30:00").size(), 1u);
}

TEST_F(StoreTest, AnUnreadableDatabaseIsKeptAsideAndAFreshOneStarted)
{
    auto path = LessonStore::databasePath();
    std::string garbage(8192, 'x');
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        { "not a database", garbage },
        { "a damaged header", "SQLite format 3" + std::string(1, '\0') + garbage },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& entry : core::fs::directory_iterator(core::AppHome::documents()))
            core::fs::remove_all(entry.path());
        ASSERT_TRUE(core::files::writeAtomically(path, c.bytes));
        LessonStore::createTable(LessonStore::kDatabaseFileName);

        // The old file is still there, byte for byte, beside the new database.
        std::vector<core::fs::path> aside;
        for (auto& entry : core::fs::directory_iterator(core::AppHome::documents())) {
            if (entry.path().filename().string().starts_with("kestro_db.sqlite.unreadable-"))
                aside.push_back(entry.path());
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(core::files::read(aside[0]), c.bytes);
        ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
        ASSERT_TRUE(storeRecord(recordRow("R1", "L1", "u1", kToday)));
        EXPECT_EQ(LessonStore::getCourseInfo(kToday, false).size(), 1u);

        // A readable database is left as it is at the next start.
        LessonStore::createTable(LessonStore::kDatabaseFileName);
        EXPECT_EQ(countOf(LessonStore::kCourseTable), 1);
    }
}

namespace {

// The store's files aside: "kestro_db.sqlite.unreadable-...".
std::vector<core::fs::path> keptAside()
{
    std::vector<core::fs::path> aside;
    for (auto& entry : core::fs::directory_iterator(core::AppHome::documents()))
        if (entry.path().filename().string().starts_with("kestro_db.sqlite.unreadable-"))
            aside.push_back(entry.path());
    return aside;
}

// Overwrites every page after the first: the header and the schema still read, the tables not.
std::string damagePagesAfterTheFirst()
{
    auto path = LessonStore::databasePath();
    auto bytes = core::files::read(path).value_or("");
    auto pageSize = static_cast<size_t>(core::intAt(LessonStore::selectData(SqlStatement { "PRAGMA page_size" })[0], "page_size"));
    EXPECT_GT(bytes.size(), pageSize);
    for (size_t i = pageSize; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0xA5 ^ (i * 31));
    EXPECT_TRUE(core::files::writeAtomically(path, bytes));
    return bytes;
}

} // namespace

TEST_F(StoreTest, AFileWithDamagedPagesIsKeptAsideAtItsFirstOpeningAndAFreshOneServes)
{
    auto offline = recordRow("R1", "L1", "u1", kToday);
    offline["course_signed_in_off_line"] = 1;
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
    ASSERT_TRUE(storeRecord(offline));
    std::string damaged = damagePagesAfterTheFirst();

    // The next start: the first opening finds the damage, keeps the file and starts a new one, with
    // the offline sign put back from the list beside it.
    relaunch();
    EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), 1u);
    auto aside = keptAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(core::files::read(aside[0]), damaged);
    EXPECT_FALSE(core::UserDefaults::standard().stringForKey(kestro::kUnreadableLessonsKey));
    EXPECT_EQ(core::UserDefaults::standard().integerForKey(kestro::kRecoveredSignsKey), 1);
    EXPECT_FALSE(LessonStore::takeLockedNotice());
    ASSERT_TRUE(storeLesson(lessonRow("L2", kToday, "Physics")));
    ASSERT_TRUE(storeRecord(recordRow("R2", "L2", "u1", kToday)));
    EXPECT_EQ(LessonStore::getCourseInfo(kToday, false).size(), 2u);

    // The sound new file is left alone at the next start.
    relaunch();
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), 1u);
    EXPECT_EQ(keptAside().size(), 1u);
}

// A file found sound at one start is not read through again at the next while nobody has written it;
// damage written into the same file (same inode, same size) since then is still found.
TEST_F(StoreTest, PagesDamagedInPlaceAfterAStartThatFoundTheFileSoundAreFoundAtTheNext)
{
    auto offline = recordRow("R1", "L1", "u1", kToday);
    offline["course_signed_in_off_line"] = 1;
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
    ASSERT_TRUE(storeRecord(offline));
    // Two starts that only read: the second trusts what the first found.
    relaunch();
    EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), 1u);
    relaunch();
    EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), 1u);

    auto path = LessonStore::databasePath();
    auto original = core::files::read(path).value_or("");
    auto pageSize = static_cast<size_t>(core::intAt(LessonStore::selectData(SqlStatement { "PRAGMA page_size" })[0], "page_size"));
    ASSERT_GT(original.size(), pageSize);
    std::string damage(original.size() - pageSize, '\0');
    for (size_t i = 0; i < damage.size(); ++i)
        damage[i] = static_cast<char>(0x5A ^ (i * 17));
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(file);
        file.seekp(static_cast<std::streamoff>(pageSize));
        file.write(damage.data(), static_cast<std::streamsize>(damage.size()));
    }
    ASSERT_EQ(core::fs::file_size(path), original.size());

    relaunch();
    EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), 1u) << "put back from the list beside it";
    auto aside = keptAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(core::files::read(aside[0]), original.substr(0, pageSize) + damage);
}

TEST_F(StoreTest, AFileLockedByAnotherProgramIsLeftWhereItIsAndSaidOnce)
{
    auto offline = recordRow("R1", "L1", "u1", kToday);
    offline["course_signed_in_off_line"] = 1;
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
    ASSERT_TRUE(storeRecord(offline));
    auto before = core::files::read(LessonStore::databasePath());
    {
        LockedByAnotherProcess other(LessonStore::databasePath());
        ASSERT_TRUE(other.locked());
        relaunch();
        EXPECT_TRUE(LessonStore::selectCourseOffLineSign().empty());
        EXPECT_TRUE(LessonStore::takeLockedNotice());
        // Said once, however often the store is opened while the lock lasts.
        LessonStore::selectCourseOffLineSign();
        EXPECT_FALSE(LessonStore::takeLockedNotice());
        EXPECT_TRUE(keptAside().empty());
        EXPECT_FALSE(core::UserDefaults::standard().stringForKey(kestro::kUnreadableLessonsKey));
    }
    // Let go: the same file, untouched, serves again.
    EXPECT_EQ(core::files::read(LessonStore::databasePath()), before);
    EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), 1u);
    EXPECT_FALSE(LessonStore::takeLockedNotice());
}

namespace {

// What the app writes for a sign made without a network: the record's offline flag and time.
bool signOffline(const std::string& key, const char* flag, const char* timeColumn, const char* time)
{
    return LessonStore::operateDBWithData(LessonStore::createUpdateSql(
        core::Value { { "pk_kestro_syllabus_user", key }, { flag, 1 }, { timeColumn, time } }, LessonStore::kRecordTable));
}

// What the upload writes once the server took a sign.
bool uploaded(const std::string& key, const char* flag)
{
    return LessonStore::operateDBWithData(
        LessonStore::createUpdateSql(core::Value { { "pk_kestro_syllabus_user", key }, { flag, 0 } }, LessonStore::kRecordTable));
}

// Another program at work on the store: statements the app never runs.
void runOutsideTheApp(const char* sql)
{
    EXPECT_TRUE(LessonStore::operateDBWithData(SqlStatement { sql })) << sql;
}

// Takes what the store left for the study tab to tell: the name of what was kept aside, "" for signs
// lost without anything kept, nothing when there is nothing to tell.
std::optional<std::string> takeUnreadableNotice()
{
    auto& defaults = core::UserDefaults::standard();
    auto notice = defaults.stringForKey(kestro::kUnreadableLessonsKey);
    defaults.removeObjectForKey(kestro::kUnreadableLessonsKey);
    return notice;
}

} // namespace

namespace {

// Takes how many lost signs the store put back for the study tab to tell (0: nothing to tell).
long long takeRecoveredNotice()
{
    auto& defaults = core::UserDefaults::standard();
    long long recovered = defaults.integerForKey(kestro::kRecoveredSignsKey);
    defaults.removeObjectForKey(kestro::kRecoveredSignsKey);
    return recovered;
}

core::fs::path waitingList()
{
    auto list = LessonStore::databasePath();
    list += "-waiting";
    return list;
}

// The offline records as the list shows them, by record key.
std::map<std::string, core::Value> offlineByKey()
{
    std::map<std::string, core::Value> rows;
    for (const auto& row : LessonStore::selectCourseOffLineSign())
        rows[core::textAt(row, "pk_kestro_syllabus_user")] = row;
    return rows;
}

} // namespace

// The user signed in to one lesson and out of another without a network; before the next start the
// store goes in one of the ways it can. With the list kept beside it, every sign it lost is back at
// that start, as it was, and the user is told so; with that list gone or emptied as well, or written
// by an earlier version that kept only the records' names, the loss is told instead (a lost sign is
// never just an empty offline list). Either is told once.
TEST_F(StoreTest, EveryWayTheStoreCanLoseAWaitingSignIsPutBackFromTheListOrToldAtTheNextStart)
{
    enum class Told { Lost, KeptAside, Locked };
    struct Case {
        const char* name;
        // Leaves the store so; what it returns holds it so until the check is done.
        std::function<std::unique_ptr<LockedByAnotherProcess>(const core::fs::path&)> go;
        Told told;
        // Of the two waiting signs, how many the store still holds afterwards.
        size_t stillHeld;
        // Also run without the list as the app keeps it: one or two ways of each way of finding a loss.
        bool withEveryList = false;
    };
    auto none = [] { return std::unique_ptr<LockedByAnotherProcess>(); };
    // Outside the home: where a link at the store's name may lead, and where nothing may be made.
    TempDir elsewhere;
    // Outside the home too: where a store moved out of it lies, behind a link at its name, and
    // where nothing may be written.
    TempDir movedOut;
    auto outsideStore = movedOut.path() / "kestro_db.sqlite";
    std::optional<std::string> movedOutBytes;
    auto writeInstead = [](const core::fs::path& path, const std::string& bytes) {
        core::fs::remove(path);
        EXPECT_TRUE(core::files::writeAtomically(path, bytes));
    };
    const Case cases[] = {
        { "every row deleted",
            [&](auto&) {
                runOutsideTheApp("DELETE FROM kestro_syllabus_user");
                runOutsideTheApp("DELETE FROM kestro_syllabus");
                return none();
            },
            Told::Lost, 0 },
        { "one waiting record deleted",
            [&](auto&) {
                runOutsideTheApp("DELETE FROM kestro_syllabus_user WHERE pk_kestro_syllabus_user = 'R2'");
                return none();
            },
            Told::Lost, 1, true },
        { "a waiting flag cleared",
            [&](auto&) {
                runOutsideTheApp("UPDATE kestro_syllabus_user SET course_signed_out_off_line = 0");
                return none();
            },
            Told::Lost, 1 },
        { "tables dropped",
            [&](auto&) {
                runOutsideTheApp("DROP TABLE kestro_syllabus_user");
                runOutsideTheApp("DROP TABLE kestro_syllabus");
                return none();
            },
            Told::Lost, 0, true },
        { "file replaced by a folder",
            [&](const core::fs::path& path) {
                core::fs::remove(path);
                core::fs::create_directory(path);
                EXPECT_TRUE(core::files::writeAtomically(path / "inside.txt", "kept"));
                return none();
            },
            Told::KeptAside, 0, true },
        { "file replaced by a link to nothing",
            [&](const core::fs::path& path) {
                core::fs::remove(path);
                core::fs::create_symlink(elsewhere.path() / "kestro_db.sqlite", path);
                return none();
            },
            Told::KeptAside, 0 },
        { "file moved out of the home behind a link",
            [&](const core::fs::path& path) {
                core::fs::rename(path, outsideStore);
                movedOutBytes = core::files::read(outsideStore);
                core::fs::create_symlink(outsideStore, path);
                return none();
            },
            Told::KeptAside, 0, true },
        { "file replaced by a link round in a loop",
            [&](const core::fs::path& path) {
                core::fs::remove(path);
                core::fs::create_symlink(path.filename(), path);
                return none();
            },
            Told::KeptAside, 0 },
        { "file emptied",
            [&](const core::fs::path& path) {
                core::fs::resize_file(path, 0);
                return none();
            },
            Told::Lost, 0, true },
        { "file removed",
            [&](const core::fs::path& path) {
                core::fs::remove(path);
                return none();
            },
            Told::Lost, 0, true },
        { "file replaced by an empty one",
            [&](const core::fs::path& path) {
                writeInstead(path, "");
                return none();
            },
            Told::Lost, 0 },
        { "file replaced by one that is no database",
            [&](const core::fs::path& path) {
                writeInstead(path, std::string(8192, 'x'));
                return none();
            },
            Told::KeptAside, 0 },
        { "header damaged",
            [&](const core::fs::path& path) {
                auto bytes = core::files::read(path).value_or("");
                EXPECT_GT(bytes.size(), 100u);
                for (size_t i = 16; i < 100; ++i)
                    bytes[i] = static_cast<char>(0xFF);
                writeInstead(path, bytes);
                return none();
            },
            Told::KeptAside, 0, true },
        { "pages damaged",
            [&](const core::fs::path&) {
                damagePagesAfterTheFirst();
                return none();
            },
            Told::KeptAside, 0 },
        { "locked by another program",
            [](const core::fs::path& path) {
                auto other = std::make_unique<LockedByAnotherProcess>(path);
                EXPECT_TRUE(other->locked());
                return other;
            },
            Told::Locked, 2, true },
    };
    enum class List { AsKept, NamesOnly, Gone, Emptied };
    const std::pair<List, const char*> lists[] = { { List::AsKept, "the list as the app keeps it" },
        { List::NamesOnly, "a list of an earlier version" }, { List::Gone, "the list gone too" },
        { List::Emptied, "the list emptied" } };
    auto path = LessonStore::databasePath();
    auto& defaults = core::UserDefaults::standard();
    for (const auto& [list, listName] : lists)
        for (const auto& c : cases) {
            if (list != List::AsKept && !c.withEveryList)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", " + listName);
            // The store and what lies beside it, afresh, as in a new home.
            for (auto& entry : core::fs::directory_iterator(core::AppHome::documents()))
                if (entry.path().filename().string().starts_with("kestro_db.sqlite"))
                    core::fs::remove_all(entry.path());
            defaults.removeObjectForKey(kestro::kWaitingSignsKey);
            relaunch();
            LessonStore::createTable(LessonStore::kDatabaseFileName);
            ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
            ASSERT_TRUE(storeLesson(lessonRow("L2", kToday, "Physics")));
            ASSERT_TRUE(storeRecord(recordRow("R1", "L1", "u1", kToday)));
            ASSERT_TRUE(storeRecord(recordRow("R2", "L2", "u1", kToday)));
            ASSERT_TRUE(signOffline("R1", "course_signed_in_off_line", "u_begin_time", "08:03"));
            ASSERT_TRUE(signOffline("R2", "course_signed_out_off_line", "u_end_time", "09:45"));
            auto before = offlineByKey();
            ASSERT_EQ(before.size(), 2u);
            defaults.setString(kToday, kestro::kTodayCourseKey);
            defaults.setString(kToday, kestro::kTodayRecordKey);
            if (list == List::NamesOnly) {
                ASSERT_TRUE(core::files::writeAtomically(waitingList(),
                    R"([{"pk_kestro_syllabus_user":"R1","course_signed_in_off_line":1,"course_signed_out_off_line":0},)"
                    R"({"pk_kestro_syllabus_user":"R2","course_signed_in_off_line":0,"course_signed_out_off_line":1}])"));
            } else if (list == List::Gone) {
                core::fs::remove(waitingList());
            } else if (list == List::Emptied) {
                ASSERT_TRUE(core::files::writeAtomically(waitingList(), "[]"));
            }

            // The next start.
            auto held = c.go(path);
            relaunch();
            LessonStore::createTable(LessonStore::kDatabaseFileName);
            auto listed = offlineByKey();
            bool lockedNotice = LessonStore::takeLockedNotice();
            auto notice = takeUnreadableNotice();
            long long recovered = takeRecoveredNotice();
            held.reset();

            auto aside = keptAside();
            bool lost = c.told != Told::Locked && c.stillHeld < 2;
            bool putBack = lost && list == List::AsKept;
            EXPECT_EQ(aside.size(), c.told == Told::KeptAside ? 1u : 0u);
            if (c.told == Told::Locked) {
                EXPECT_TRUE(listed.empty()) << "nothing can be read while the lock is held";
                // Let go, the same file serves again, every sign in it: none was lost.
                listed = offlineByKey();
            }
            EXPECT_EQ(lockedNotice, c.told == Told::Locked);
            if (putBack) {
                // Back as they were: the same records, the same lessons, still waiting.
                EXPECT_EQ(listed, before);
                EXPECT_EQ(recovered, static_cast<long long>(2 - c.stillHeld));
                EXPECT_FALSE(notice);
            } else {
                EXPECT_EQ(listed.size(), c.told == Told::Locked ? 2u : c.stillHeld);
                EXPECT_EQ(recovered, 0);
                if (!lost) {
                    EXPECT_FALSE(notice);
                } else if (c.told == Told::KeptAside && !aside.empty()) {
                    EXPECT_EQ(notice, aside[0].filename().string());
                } else {
                    EXPECT_EQ(notice, "");
                }
            }
            // Today's lessons and records were in what was lost: downloaded again.
            EXPECT_EQ(!defaults.stringForKey(kestro::kTodayCourseKey), lost);
            if (c.told == Told::KeptAside && !aside.empty() && core::fs::is_directory(aside[0])) {
                EXPECT_EQ(core::files::read(aside[0] / "inside.txt"), "kept");
            }
            EXPECT_TRUE(core::fs::is_empty(elsewhere.path())) << "the store was made outside the home";
            if (movedOutBytes) {
                // Kept aside as the link itself: the file it leads to is there as it was left.
                ASSERT_TRUE(core::fs::is_regular_file(core::fs::symlink_status(outsideStore))) << "the store outside the home is gone";
                ASSERT_EQ(aside.size(), 1u);
                EXPECT_EQ(core::fs::read_symlink(aside[0]), outsideStore);
                EXPECT_EQ(std::distance(core::fs::directory_iterator(movedOut.path()), core::fs::directory_iterator()), 1)
                    << "a file was made beside the store outside the home";
                EXPECT_EQ(core::files::read(outsideStore), movedOutBytes) << "the store outside the home was written";
                core::fs::remove(outsideStore);
                movedOutBytes.reset();
            }

            // Told once: the store serves, and a new sign made offline is kept as any.
            size_t held2 = listed.size();
            relaunch();
            LessonStore::createTable(LessonStore::kDatabaseFileName);
            EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), held2);
            EXPECT_FALSE(takeUnreadableNotice());
            EXPECT_EQ(takeRecoveredNotice(), 0);
            EXPECT_FALSE(LessonStore::takeLockedNotice());
            storeLesson(lessonRow("L3", kToday, "Chemistry"));
            ASSERT_TRUE(storeRecord(recordRow("R3", "L3", "u1", kToday)));
            ASSERT_TRUE(signOffline("R3", "course_signed_in_off_line", "u_begin_time", "10:05"));
            relaunch();
            EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), held2 + 1);
            EXPECT_FALSE(takeUnreadableNotice());
            EXPECT_EQ(takeRecoveredNotice(), 0);
        }
}

// A phone updated with signs waiting: the list an earlier version left beside the store named the
// records only. The signs stay listed, nothing is told, and from that start on the list holds what
// puts them back.
TEST_F(StoreTest, AListOfAnEarlierVersionKeepsItsSignsAndIsWrittenAnewWithTheirCopies)
{
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
    ASSERT_TRUE(storeRecord(recordRow("R1", "L1", "u1", kToday)));
    ASSERT_TRUE(signOffline("R1", "course_signed_in_off_line", "u_begin_time", "08:03"));
    auto before = LessonStore::selectCourseOffLineSign();
    // A start that found the store sound: the next trusts it without reading it through.
    relaunch();
    EXPECT_EQ(LessonStore::selectCourseOffLineSign(), before);
    ASSERT_TRUE(core::files::writeAtomically(waitingList(),
        R"([{"pk_kestro_syllabus_user":"R1","course_signed_in_off_line":1,"course_signed_out_off_line":0}])"));

    // The first start of the new version.
    relaunch();
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    auto kept = core::parseJson(core::files::read(waitingList()).value_or(""));
    ASSERT_TRUE(kept && kept->is_array() && kept->size() == 1u);
    EXPECT_EQ(core::textAt((*kept)[0]["record"], "u_begin_time"), "08:03");
    EXPECT_EQ(LessonStore::selectCourseOffLineSign(), before);
    EXPECT_FALSE(takeUnreadableNotice());
    EXPECT_EQ(takeRecoveredNotice(), 0);

    runOutsideTheApp("DELETE FROM kestro_syllabus_user");
    relaunch();
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    EXPECT_EQ(LessonStore::selectCourseOffLineSign(), before);
    EXPECT_EQ(takeRecoveredNotice(), 1);
    EXPECT_FALSE(takeUnreadableNotice());
}

// Rows deleted or tables dropped while the app runs: the offline records are read from a store that
// was checked already, and what it lost is put back there (or told, from a list of an earlier
// version) rather than shown as nothing to upload.
TEST_F(StoreTest, WaitingSignsGoneWhileTheAppRunsArePutBackWhenTheOfflineRecordsAreRead)
{
    const std::vector<const char*> cases[] = {
        { "DELETE FROM kestro_syllabus_user", "DELETE FROM kestro_syllabus" },
        { "DROP TABLE kestro_syllabus_user", "DROP TABLE kestro_syllabus" },
    };
    for (bool namesOnly : { false, true })
        for (const auto& statements : cases) {
            SCOPED_TRACE(std::string(statements[0]) + (namesOnly ? ", a list of an earlier version" : ""));
            // Nothing waits: the store emptied of what the case before left in it.
            LessonStore::createTable(LessonStore::kDatabaseFileName);
            runOutsideTheApp("DELETE FROM kestro_syllabus_user");
            runOutsideTheApp("DELETE FROM kestro_syllabus");
            ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
            ASSERT_TRUE(storeRecord(recordRow("R1", "L1", "u1", kToday)));
            ASSERT_TRUE(signOffline("R1", "course_signed_in_off_line", "u_begin_time", "08:03"));
            auto before = LessonStore::selectCourseOffLineSign();
            ASSERT_EQ(before.size(), 1u);
            EXPECT_FALSE(takeUnreadableNotice());
            if (namesOnly) {
                ASSERT_TRUE(core::files::writeAtomically(waitingList(),
                    R"([{"pk_kestro_syllabus_user":"R1","course_signed_in_off_line":1,"course_signed_out_off_line":0}])"));
            }
            for (const char* sql : statements)
                runOutsideTheApp(sql);
            if (namesOnly) {
                EXPECT_TRUE(LessonStore::selectCourseOffLineSign().empty());
                EXPECT_EQ(takeUnreadableNotice(), "");
                EXPECT_EQ(takeRecoveredNotice(), 0);
            } else {
                EXPECT_EQ(LessonStore::selectCourseOffLineSign(), before);
                EXPECT_FALSE(takeUnreadableNotice());
                EXPECT_EQ(takeRecoveredNotice(), 1);
            }
            // Once.
            EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), namesOnly ? 0u : 1u);
            EXPECT_FALSE(takeUnreadableNotice());
            EXPECT_EQ(takeRecoveredNotice(), 0);
            if (!namesOnly) {
                ASSERT_TRUE(uploaded("R1", "course_signed_in_off_line"));
            }
        }
}

// The store loses the sign-in made offline at 10:00, or cannot be opened at all, while the app's user
// may not write it, or may not read it, or finds it damaged, in a Documents folder the user may not
// write either (so that it can be neither kept aside nor started anew), or the disk is full: what the list beside it keeps
// cannot be put back now. The list keeps the sign and its copy, the user is told it waits and cannot be read now (once),
// and once the store can be written again the sign is back as it was, to be uploaded.
TEST_F(StoreTest, AWaitingSignTheStoreCannotTakeBackNowStaysOnTheListUntilItCan)
{
    enum class Store { ReadOnly, Unreadable, Damaged, OnAFullDisk };
    struct Case {
        const char* name;
        std::vector<const char*> damage;
        Store store;
        // The store still holds the sign: nothing is put back once it opens.
        bool held;
        // The list beside it is gone as well: the count in the user defaults tells the sign waits.
        bool listGone = false;
    };
    const std::vector<const char*> rowsDeleted { "DELETE FROM kestro_syllabus_user", "DELETE FROM kestro_syllabus" };
    const Case cases[] = {
        { "rows deleted, the store read-only", rowsDeleted, Store::ReadOnly, false },
        { "tables dropped, the store read-only", { "DROP TABLE kestro_syllabus_user", "DROP TABLE kestro_syllabus" }, Store::ReadOnly, false },
        { "its flag cleared, the store read-only", { "UPDATE kestro_syllabus_user SET course_signed_in_off_line = 0" }, Store::ReadOnly, false },
        { "the store unreadable", {}, Store::Unreadable, true },
        { "the store unreadable, the list beside it gone", {}, Store::Unreadable, true, true },
        { "rows deleted, the store unreadable", rowsDeleted, Store::Unreadable, false },
        { "the store's pages damaged", {}, Store::Damaged, false },
        { "rows deleted, the disk full", rowsDeleted, Store::OnAFullDisk, false },
    };
    auto& defaults = core::UserDefaults::standard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& entry : core::fs::directory_iterator(core::AppHome::documents()))
            if (entry.path().filename().string().starts_with("kestro_db.sqlite"))
                core::fs::remove_all(entry.path());
        defaults.removeObjectForKey(kestro::kWaitingSignsKey);
        relaunch();
        LessonStore::createTable(LessonStore::kDatabaseFileName);
        ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
        ASSERT_TRUE(storeRecord(recordRow("R1", "L1", "u1", kToday)));
        ASSERT_TRUE(signOffline("R1", "course_signed_in_off_line", "u_begin_time", "10:00"));
        auto before = offlineByKey();
        ASSERT_EQ(before.size(), 1u);
        for (const char* sql : c.damage)
            runOutsideTheApp(sql);
        if (c.store == Store::Damaged)
            damagePagesAfterTheFirst();
        if (c.listGone)
            core::fs::remove(waitingList());
        auto list = core::files::read(waitingList());

        {
            // The next start, as a user who may only read the store, or not even that, or on a full disk.
            std::optional<FileModeHeld> mode;
            std::optional<FileModeHeld> folder;
            std::optional<FilesCannotGrow> full;
            if (c.store == Store::OnAFullDisk) {
                full.emplace(4096);
                ASSERT_FALSE(core::files::writeAtomically(core::AppHome::documents() / "full-disk-probe", std::string(8192, 'x')));
            } else if (c.store != Store::Damaged) {
                mode.emplace(LessonStore::databasePath(), c.store == Store::ReadOnly ? 0400 : 0000);
                ASSERT_TRUE(mode->refuses(c.store == Store::ReadOnly ? O_RDWR : O_RDONLY));
            }
            if (c.store == Store::Unreadable || c.store == Store::Damaged)
                folder.emplace(core::AppHome::documents(), 0500);
            relaunch();
            LessonStore::createTable(LessonStore::kDatabaseFileName);
            EXPECT_TRUE(LessonStore::selectCourseOffLineSign().empty());
            EXPECT_EQ(LessonStore::takeUnreadableSignsNotice(), 1);
            EXPECT_FALSE(takeUnreadableNotice()) << "the sign is not lost";
            EXPECT_EQ(takeRecoveredNotice(), 0);
            // Kept as it was, with the count beside it; told once.
            EXPECT_EQ(core::files::read(waitingList()), list);
            EXPECT_EQ(defaults.integerForKey(kestro::kWaitingSignsKey), 1);
            EXPECT_TRUE(LessonStore::selectCourseOffLineSign().empty());
            EXPECT_EQ(LessonStore::takeUnreadableSignsNotice(), 0);
            // Nothing could be started in its place: the phone keeps no lessons now, told once.
            bool cannotKeep = c.store == Store::Unreadable || c.store == Store::Damaged;
            EXPECT_EQ(LessonStore::cannotKeepRecords(), cannotKeep);
            EXPECT_EQ(LessonStore::takeCannotKeepNotice(), cannotKeep);
            EXPECT_FALSE(LessonStore::takeCannotKeepNotice());
            if (cannotKeep) {
                EXPECT_TRUE(LessonStore::getCourseInfo(kToday, false).empty());
                EXPECT_TRUE(LessonStore::cannotKeepRecords()) << "still, at the next opening";
            }
            EXPECT_FALSE(LessonStore::takeCannotKeepNotice());
        }

        // Written again: the sign is back as it was made, for its upload.
        EXPECT_EQ(offlineByKey(), before);
        EXPECT_FALSE(LessonStore::cannotKeepRecords());
        EXPECT_EQ(takeRecoveredNotice(), c.held ? 0 : 1);
        EXPECT_FALSE(takeUnreadableNotice());
        EXPECT_EQ(LessonStore::takeUnreadableSignsNotice(), 0);
        ASSERT_TRUE(uploaded("R1", "course_signed_in_off_line"));
        EXPECT_FALSE(core::fs::exists(waitingList()));
        relaunch();
        LessonStore::createTable(LessonStore::kDatabaseFileName);
        EXPECT_TRUE(LessonStore::selectCourseOffLineSign().empty());
        EXPECT_FALSE(takeUnreadableNotice());
        EXPECT_EQ(takeRecoveredNotice(), 0);
        EXPECT_EQ(LessonStore::takeUnreadableSignsNotice(), 0);
    }
}

// A lesson signed in and out offline whose sign-out the store loses while it cannot be written: the
// list beside it keeps the sign-out and the sign-in the store still holds, so that a store lost whole
// before it can be written again gives both back.
TEST_F(StoreTest, ALostSignOutTheStoreCannotTakeBackKeepsItsSignInOnTheList)
{
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
    ASSERT_TRUE(storeRecord(recordRow("R1", "L1", "u1", kToday)));
    ASSERT_TRUE(signOffline("R1", "course_signed_in_off_line", "u_begin_time", "10:00"));
    ASSERT_TRUE(signOffline("R1", "course_signed_out_off_line", "u_end_time", "11:41"));
    auto before = offlineByKey();
    runOutsideTheApp("UPDATE kestro_syllabus_user SET course_signed_out_off_line = 0");
    {
        FileModeHeld mode(LessonStore::databasePath(), 0400);
        ASSERT_TRUE(mode.refuses(O_RDWR));
        relaunch();
        LessonStore::createTable(LessonStore::kDatabaseFileName);
        auto held = offlineByKey();
        ASSERT_EQ(held.size(), 1u) << "the sign-in still waits in the store";
        EXPECT_EQ(core::intAt(held["R1"], "course_signed_in_off_line"), 1);
        EXPECT_EQ(core::intAt(held["R1"], "course_signed_out_off_line"), 0);
        EXPECT_EQ(LessonStore::takeUnreadableSignsNotice(), 1);
        EXPECT_FALSE(takeUnreadableNotice());
    }
    core::fs::remove(LessonStore::databasePath());
    relaunch();
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    EXPECT_EQ(offlineByKey(), before);
    EXPECT_EQ(takeRecoveredNotice(), 2);
    EXPECT_FALSE(takeUnreadableNotice());
}

// Signs leave the store by their upload (or an online sign-out that carried them): nothing is told
// then, at a later start or a later reading. A store the app made before it kept the list beside it
// opens without a word, and is watched from then on.
TEST_F(StoreTest, SignsThatLeaveByTheirUploadAreNeverToldAsLost)
{
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
    ASSERT_TRUE(storeLesson(lessonRow("L2", kToday, "Physics")));
    ASSERT_TRUE(storeRecord(recordRow("R1", "L1", "u1", kToday)));
    ASSERT_TRUE(storeRecord(recordRow("R2", "L2", "u1", kToday)));
    ASSERT_TRUE(signOffline("R1", "course_signed_in_off_line", "u_begin_time", "08:03"));
    ASSERT_TRUE(signOffline("R1", "course_signed_out_off_line", "u_end_time", "09:45"));
    ASSERT_TRUE(signOffline("R2", "course_signed_out_off_line", "u_end_time", "09:50"));
    // The same records downloaded again are refused and change nothing.
    EXPECT_FALSE(storeRecord(recordRow("R1", "L1", "u1", kToday)));

    ASSERT_TRUE(uploaded("R1", "course_signed_in_off_line"));
    relaunch();
    EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), 2u);
    EXPECT_FALSE(takeUnreadableNotice());
    ASSERT_TRUE(uploaded("R1", "course_signed_out_off_line"));
    EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), 1u);
    EXPECT_FALSE(takeUnreadableNotice());
    relaunch();
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    EXPECT_FALSE(takeUnreadableNotice());

    // A store with a sign waiting and no list beside it, as the app left its home before.
    auto list = waitingList();
    ASSERT_TRUE(core::fs::exists(list));
    core::fs::remove(list);
    core::UserDefaults::standard().removeObjectForKey(kestro::kWaitingSignsKey);
    relaunch();
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), 1u);
    EXPECT_FALSE(takeUnreadableNotice());
    // Watched from then on: what it loses is put back.
    runOutsideTheApp("DELETE FROM kestro_syllabus_user");
    relaunch();
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), 1u);
    EXPECT_EQ(takeRecoveredNotice(), 1);
    EXPECT_FALSE(takeUnreadableNotice());

    // Nothing waits any more: nothing is kept beside the store.
    EXPECT_TRUE(core::fs::exists(list));
    ASSERT_TRUE(uploaded("R2", "course_signed_out_off_line"));
    EXPECT_FALSE(core::fs::exists(list));
    relaunch();
    EXPECT_TRUE(LessonStore::selectCourseOffLineSign().empty());
    EXPECT_FALSE(takeUnreadableNotice());
    EXPECT_EQ(takeRecoveredNotice(), 0);
}

TEST_F(StoreTest, TheDatabaseIsTheOwnersOnly)
{
    struct stat st {};
    ASSERT_EQ(::stat(LessonStore::databasePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A query that comes before the tables are made creates the file owner-only as well.
    core::fs::remove(LessonStore::databasePath());
    EXPECT_EQ(LessonStore::todayCourseCount(), 0);
    ASSERT_EQ(::stat(LessonStore::databasePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // So is the list of signs waiting beside it, which holds what their upload sends.
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    ASSERT_TRUE(storeLesson(lessonRow("L1", kToday)));
    ASSERT_TRUE(storeRecord(recordRow("R1", "L1", "u1", kToday)));
    ASSERT_TRUE(signOffline("R1", "course_signed_in_off_line", "u_begin_time", "08:03"));
    ASSERT_EQ(::stat(waitingList().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto kept = core::parseJson(core::files::read(waitingList()).value_or(""));
    ASSERT_TRUE(kept && kept->is_array() && kept->size() == 1u);
    EXPECT_EQ(core::textAt((*kept)[0]["record"], "u_begin_time"), "08:03");
    EXPECT_EQ(core::textAt((*kept)[0]["lesson"], "lesson_name"), "Calculus");
}

// Mexico City has kept UTC-6 all year since the end of 2022; zone data from before that puts its
// summer an hour ahead, which at 23:30 turns the day over. The date shown, the store's "today" and
// the lesson open for sign-in must all follow the one offset the zone database gives.
TEST_F(StoreTest, DateShownTodayAndOpenLessonFollowTheZoneDatabaseWhereItsRulesChanged)
{
    core::TimeZone mexico("America/Mexico_City");
    ASSERT_EQ(mexico.identifier(), "America/Mexico_City");
    core::TimeZone::setDefaultZone(mexico);
    auto at = core::DateFormatter("yyyy-MM-dd HH:mm:ss", core::TimeZone("UTC")).date("2026-07-16 05:30:00");
    ASSERT_TRUE(at);
    ASSERT_EQ(mexico.secondsFromGMT(*at), -6 * 3600) << "the host's zone files predate the change";
    m_clock->set(*at);

    EXPECT_EQ(core::DateFormatter::format(*at, "yyyy-MM-dd HH:mm"), "2026-07-15 23:30");
    EXPECT_EQ(core::DateFormatter::parse("2026-07-15 23:30", "yyyy-MM-dd HH:mm"), *at);
    auto shown = core::Calendar().components(*at);
    EXPECT_EQ(std::tie(shown.day, shown.hour, shown.weekday), std::make_tuple(15, 23, 4)); // a Wednesday

    auto lesson = lessonRow("L1", "2026-07-15");
    auto record = recordRow("R1", "L1", "u1", "2026-07-15");
    record["before_class_time"] = "23:00";
    record["after_class_time"] = "23:10";
    record["end_time"] = "23:59";
    ASSERT_TRUE(storeLesson(lesson));
    ASSERT_TRUE(storeRecord(record));

    auto now = kestro::LessonSign::phoneTime();
    EXPECT_EQ(now.day(), "2026-07-15");
    EXPECT_EQ(now.time(), "23:30:00");
    for (const auto& rows : { LessonStore::selectCourseWillSignIn(now.time()), kestro::LessonSign::lessonsOpenForSignIn(now) }) {
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["pk_kestro_syllabus_user"], "R1");
    }
}
