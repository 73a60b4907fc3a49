/*
 * Checks how a day's lessons and sign records are saved from server replies, read back, put in
 * order and changed in place. Each test fills the lesson and record tables through LessonStore,
 * runs DayLessons with a given moment as now, then looks at the stored rows and at the day stamps
 * in UserDefaults. Rows and stamps are shared state, so the fixture signs in and creates the
 * tables before a row goes in. Replies are built as plain values and handed straight to the save
 * functions.
 */
#include "Class/Service/DayLessons.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/UserDefaults.h"
#include "StoreTestSupport.h"
#include "support/TestSupport.h"

using kestro::DayLessons;
using kestro::LessonStore;
using namespace kestro::testing;

namespace {

constexpr const char* kDay = "2026-03-02"; // the fixture's clock: Monday 08:00

class DayLessonsTest : public KestroTest {
protected:
    // The record rows in these tests are built for "u1", the same user signed in here. The base
    // setup runs first, and the tables must exist before a test inserts a row.
    void SetUp() override
    {
        KestroTest::SetUp();
        signInAs("u1");
        LessonStore::createTable(LessonStore::kDatabaseFileName);
    }
    // The rows as a list: a braced list of one row would be that row itself to some compilers.
    static core::Value reply(const char* listKey, std::vector<core::Value> rows)
    {
        // Only the list's key differs between the two downloads: "sourcelist" for lessons,
        // "sign_record_list" for records.
        return core::Value { { "state", 1 }, { "info", "ok" }, { listKey, core::Value(std::move(rows)) } };
    }
    static std::string stamp(const char* key)
    {
        // A stamp that was never written reads as "", so "no stamp yet" can be checked with a
        // plain comparison.
        return core::UserDefaults::standard().stringForKey(key).value_or("");
    }
    static std::vector<std::string> names(const core::Value& rows)
    {
        // Keeps the rows' order, so comparing the result checks the sequence as well as the
        // content.
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(core::textAt(r, "lesson_name"));
        return out;
    }
    // A lesson of today with the user's record, its sign-out closing at `closes`.
    static void storeLesson(const std::string& key, const std::string& name, const std::string& closes, int absent = 0)
    {
        // A lesson and its record are two rows joined by the lesson key. The record's own key gets
        // an "R" in front, so lesson "B" has record "RB".
        LessonStore::insertData(LessonStore::createInsertSql(lessonRow(key, kDay, name), LessonStore::kCourseTable));
        auto record = recordRow("R" + key, key, "u1", kDay);
        record["after_class_over_time"] = closes;
        record["absent_num"] = absent;
        LessonStore::insertData(LessonStore::createInsertSql(record, LessonStore::kRecordTable));
    }
};

} // namespace

TEST_F(DayLessonsTest, TodayIsByDayTextAndOtherDaysByTheMoment)
{
    // Now is 08:00 on 2 March. Midnight before it and 23:59:59 after it both count as Today, while
    // one second beyond either end is Past or Future, so hours do not matter within the day. The
    // December case crosses a year.
    struct Case {
        const char* moment;
        DayLessons::Day day;
    } cases[] = {
        { "2026-03-02 00:00:00", DayLessons::Day::Today },
        { "2026-03-02 23:59:59", DayLessons::Day::Today },
        { "2026-03-01 23:59:59", DayLessons::Day::Past },
        { "2025-12-31 08:00:00", DayLessons::Day::Past },
        { "2026-03-03 00:00:00", DayLessons::Day::Future },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayLessons::dayOf(shanghai(c.moment), shanghai("2026-03-02 08:00:00")), c.day) << c.moment;
    // The last second of the day still gives that day's text, in the form the stamps are compared
    // with.
    EXPECT_EQ(DayLessons::dayText(shanghai("2026-03-02 23:59:59")), kDay);
}

TEST_F(DayLessonsTest, DownloadedLessonsNeverReplaceStoredOnesAndStampTodayOnlyWhenAllAreStored)
{
    auto now = shanghai("2026-03-02 08:00:00");
    // The same key "L1" comes again in the download below under another name, which shows which of
    // the two rows is kept.
    LessonStore::insertData(LessonStore::createInsertSql(lessonRow("L1", kDay, "Stored first"), LessonStore::kCourseTable));

    // Another day's download stores its rows but no stamp.
    EXPECT_TRUE(DayLessons::saveSourceList(reply("sourcelist", { lessonRow("L9", "2026-03-05") }), "2026-03-05", now));
    // The save returned true and yet wrote no stamp: the result tells that the rows were stored,
    // not that today is complete.
    EXPECT_EQ(stamp(kestro::kTodayCourseKey), "");

    // A lesson that is already stored counts as a success, so "L1" being kept does not hold back
    // the stamp.
    EXPECT_TRUE(DayLessons::saveSourceList(
        reply("sourcelist", { lessonRow("L1", kDay, "From server"), lessonRow("L2", kDay, "Second") }), kDay, now));
    EXPECT_EQ(stamp(kestro::kTodayCourseKey), kDay);
    // No record exists in this test, so with true a lesson is listed even when the user has no
    // record of it.
    EXPECT_EQ(names(DayLessons::storedRows(kDay, true)), (std::vector<std::string> { "Stored first", "Second" }));

    // A lesson the store cannot take keeps the stamp old, so the next load asks again.
    core::UserDefaults::standard().setString("2026-03-01", kestro::kTodayCourseKey);
    auto broken = lessonRow("", kDay, "No key");
    // One bad row among good ones is enough to make the whole save report false.
    EXPECT_FALSE(DayLessons::saveSourceList(reply("sourcelist", { lessonRow("L3", kDay), broken }), kDay, now));
    EXPECT_EQ(stamp(kestro::kTodayCourseKey), "2026-03-01");

    // An empty list is a complete day too.
    EXPECT_TRUE(DayLessons::saveSourceList(reply("sourcelist", {}), kDay, now));
    // The stamp was "2026-03-01" before this call, so the new value proves that the empty list
    // wrote it.
    EXPECT_EQ(stamp(kestro::kTodayCourseKey), kDay);
}

TEST_F(DayLessonsTest, ASignMadeOnThePhoneSurvivesTheNextDownloadOfItsRecord)
{
    auto now = shanghai("2026-03-02 08:00:00");
    LessonStore::insertData(LessonStore::createInsertSql(lessonRow("L1", kDay), LessonStore::kCourseTable));
    auto local = recordRow("R1", "L1", "u1", kDay);
    // A sign-in at 08:02:10 still waiting for upload. The downloaded record has the same key "R1"
    // but no sign-in set, so overwriting would lose the time and the flag.
    local["u_begin_time"] = "08:02:10";
    local["course_signed_in_off_line"] = 1;
    LessonStore::insertData(LessonStore::createInsertSql(local, LessonStore::kRecordTable));

    // The true argument marks the list as today's, which lets a complete save write the record
    // stamp. Lessons and records have separate stamps.
    EXPECT_TRUE(DayLessons::saveRecordList(reply("sign_record_list", { recordRow("R1", "L1", "u1", kDay) }), true, now));
    EXPECT_EQ(stamp(kestro::kTodayRecordKey), kDay);
    auto rows = DayLessons::storedRows(kDay, false);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(core::textAt(rows[0], "u_begin_time"), "08:02:10");
    EXPECT_EQ(core::intAt(rows[0], "course_signed_in_off_line"), 1);
    EXPECT_TRUE(DayLessons::hasStoredRecords(kDay));
    EXPECT_FALSE(DayLessons::hasStoredRecords("2026-03-01"));

    // A past day's download leaves the stamp alone; a record without its key is a loss, not a stamp.
    core::UserDefaults::standard().setString("2026-02-27", kestro::kTodayRecordKey);
    EXPECT_TRUE(DayLessons::saveRecordList(reply("sign_record_list", { recordRow("R7", "L7", "u1", "2026-02-27") }), false, now));
    EXPECT_EQ(stamp(kestro::kTodayRecordKey), "2026-02-27");
    // The list is marked as today's here, so it is the failed row that keeps the stamp from moving
    // to today.
    EXPECT_FALSE(DayLessons::saveRecordList(reply("sign_record_list", { recordRow("", "L8", "u1", kDay) }), true, now));
    EXPECT_EQ(stamp(kestro::kTodayRecordKey), "2026-02-27");
}

TEST_F(DayLessonsTest, TodaysOrderPutsLessonsOverLastFromTheSecondAfterTheirClosingMinute)
{
    // The three lessons close at 08:20, 10:20 and 15:55, and the cases step across the first two
    // of those minutes.
    storeLesson("A", "Over early", "08:20");
    storeLesson("B", "Closes 10:20", "10:20", 1);
    storeLesson("C", "Afternoon", "15:55", 1);
    auto rows = DayLessons::storedRows(kDay, false);
    ASSERT_EQ(names(rows), (std::vector<std::string> { "Over early", "Closes 10:20", "Afternoon" }));

    // A closing time has no seconds, so a lesson is still open at 10:20:00 and over at 10:20:01.
    // At that second "Closes 10:20" moves behind "Over early", because lessons keep their relative
    // order within the open and the over group. At 23:00 all three are over, which gives the
    // starting order again.
    struct Case {
        const char* now;
        std::vector<std::string> order;
        std::vector<int> timedOut;
    } cases[] = {
        { "2026-03-02 08:20:00", { "Over early", "Closes 10:20", "Afternoon" }, { 0, 0, 0 } },
        { "2026-03-02 08:20:01", { "Closes 10:20", "Afternoon", "Over early" }, { 0, 0, 1 } },
        { "2026-03-02 10:20:00", { "Closes 10:20", "Afternoon", "Over early" }, { 0, 0, 1 } },
        { "2026-03-02 10:20:01", { "Afternoon", "Over early", "Closes 10:20" }, { 0, 1, 1 } },
        { "2026-03-02 23:00:00", { "Over early", "Closes 10:20", "Afternoon" }, { 1, 1, 1 } },
    };
    // The rows were read once and each case passes the same list, so no case builds on the order
    // made by the one before.
    for (const auto& c : cases) {
        auto ordered = DayLessons::sequenceCourseList(rows, shanghai(c.now));
        ASSERT_TRUE(ordered) << c.now;
        EXPECT_EQ(names(*ordered), c.order) << c.now;
        std::vector<int> marks;
        for (const auto& r : *ordered)
            marks.push_back(static_cast<int>(core::intAt(r, "isCourseTimeOut")));
        EXPECT_EQ(marks, c.timedOut) << c.now;
    }
    // An empty day gives no list at all rather than an empty one, so a caller must test the result
    // before using it.
    EXPECT_FALSE(DayLessons::sequenceCourseList(core::Value::array(), shanghai("2026-03-02 08:00:00")));
}

TEST_F(DayLessonsTest, AnOpenLessonLosesItsAbsenceMarkInTheListAndInTheStore)
{
    storeLesson("A", "Over", "08:20", 1);
    storeLesson("B", "Open", "10:20", 1);
    // At 09:00 the 08:20 lesson is over and the 10:20 one is open, so "Open" comes first in the
    // ordered list while the store still returns "Over" first.
    auto ordered = DayLessons::sequenceCourseList(DayLessons::storedRows(kDay, false), shanghai("2026-03-02 09:00:00"));
    ASSERT_TRUE(ordered);
    EXPECT_EQ(core::intAt((*ordered)[0], "absent_num"), 0);
    EXPECT_EQ(core::intAt((*ordered)[1], "absent_num"), 1);
    // Read again from the store, because the ordering call also writes the cleared mark there and
    // not just into its result.
    auto stored = DayLessons::storedRows(kDay, false);
    EXPECT_EQ(core::intAt(stored[0], "absent_num"), 1); // over: kept
    EXPECT_EQ(core::intAt(stored[1], "absent_num"), 0); // open: cleared for good

    // Looks the row up by record key, not lesson key, and returns a pointer into the list it was
    // given.
    auto* row = DayLessons::getCourseBeSignedOK(*ordered, "RB");
    ASSERT_TRUE(row);
    EXPECT_EQ(core::textAt(*row, "lesson_name"), "Open");
    (*row)["u_begin_time"] = "10:00:00";
    // The write through the pointer shows in the list, so it is no copy. The pointer holds only
    // while that row stays in place.
    EXPECT_EQ(core::textAt((*ordered)[0], "u_begin_time"), "10:00:00");
    EXPECT_FALSE(DayLessons::getCourseBeSignedOK(*ordered, "nope"));
}

// A record downloaded again keeps what the phone's record holds and takes the signs the server holds
// that the phone's record lacks (the server took a sign whose reply never came back): each sign on
// its own, the flags of a sign waiting for upload untouched. The day is told when a record changed.
TEST_F(DayLessonsTest, ADownloadBringsTheServersSignsThePhonesRecordLacksAndNeverOverwritesOneItHolds)
{
    struct Signs {
        const char* in = "";      // "u_begin_time"
        const char* out = "";     // "u_end_time"
        int inWaits = 0;          // "course_signed_in_off_line"
        int outWaits = 0;         // "course_signed_out_off_line"
    };
    // Each case gives the signs on both sides before the download, the phone's record after it,
    // and whether a notification is due.
    struct Case {
        const char* name;
        Signs phone;
        Signs server;
        Signs after;
        bool told;
    } cases[] = {
        { "nothing anywhere", {}, {}, {}, false },
        { "the server's sign-in", {}, { "08:05" }, { "08:05" }, true },
        { "the server's sign-in and sign-out", {}, { "08:05", "09:31" }, { "08:05", "09:31" }, true },
        { "a sign-in sent from the phone", { "08:02" }, { "08:05" }, { "08:02" }, false },
        { "a sign-in waiting, none on the server", { "08:02:10", "", 1 }, {}, { "08:02:10", "", 1 }, false },
        { "a sign-in waiting, the server's another", { "08:02:10", "", 1 }, { "08:03" }, { "08:02:10", "", 1 }, false },
        { "a sign-out waiting, the server's sign-in", { "", "09:31:00", 0, 1 }, { "08:05" }, { "08:05", "09:31:00", 0, 1 }, true },
        { "a sign-in sent, the server's sign-out too", { "08:02" }, { "08:05", "09:36" }, { "08:02", "09:36" }, true },
    };
    std::vector<core::Value> told;
    auto listener = std::make_shared<int>(0);
    // The callback keeps a reference to told, which is therefore declared before the observer is
    // added.
    core::NotificationCenter::defaultCenter().addObserver(listener, DayLessons::kSignsFromServerNotification,
        [&told](const core::Notification& n) { told.push_back(n.userInfo); });
    LessonStore::insertData(LessonStore::createInsertSql(lessonRow("L1", kDay), LessonStore::kCourseTable));
    // The trailing underscore is needed because "signed" is a C++ keyword.
    auto signed_ = [](core::Value row, const Signs& s, bool server) {
        row["u_begin_time"] = s.in;
        row["u_end_time"] = s.out;
        // Tests the first character, so an empty text means no sign and its status and lateness
        // fields stay as recordRow made them.
        if (*s.in) {
            row["course_signed_in_status"] = 2;
            row["late_num"] = 1;
            row["late_time_length"] = 3;
        }
        if (*s.out) {
            row["course_signed_out_status"] = 1;
            row["reviewscore"] = 8;
            // Marks which side a sign-out came from, so the check below can tell whether its
            // review travelled with it.
            row["reviewcontent"] = server ? "from the server" : "from the phone";
        }
        // Waiting for upload is a state of the phone's record, so the server's row is not given
        // these values.
        if (!server) {
            row["course_signed_in_off_line"] = s.inWaits;
            row["course_signed_out_off_line"] = s.outWaits;
        }
        return row;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        // Clears the records but not the lesson, so signs merged in one case cannot carry over
        // into the next.
        ASSERT_TRUE(LessonStore::operateDBWithData(kestro::SqlStatement { "DELETE FROM kestro_syllabus_user" }));
        auto phone = signed_(recordRow("R1", "L1", "u1", kDay), c.phone, false);
        ASSERT_TRUE(LessonStore::insertData(LessonStore::createInsertSql(phone, LessonStore::kRecordTable)));

        auto server = signed_(recordRow("R1", "L1", "u1", kDay), c.server, true);
        EXPECT_TRUE(DayLessons::saveRecordList(reply("sign_record_list", { server }), true, shanghai("2026-03-02 10:00:00")));

        auto rows = DayLessons::storedRows(kDay, false);
        ASSERT_EQ(rows.size(), 1u);
        const auto& row = rows[0];
        EXPECT_EQ(core::textAt(row, "u_begin_time"), c.after.in);
        EXPECT_EQ(core::textAt(row, "u_end_time"), c.after.out);
        EXPECT_EQ(core::intAt(row, "course_signed_in_off_line"), c.after.inWaits);
        EXPECT_EQ(core::intAt(row, "course_signed_out_off_line"), c.after.outWaits);
        // A sign comes whole, with its class, from where it was made.
        const Signs& inFrom = std::string(c.phone.in).empty() ? c.server : c.phone;
        EXPECT_EQ(core::intAt(row, "course_signed_in_status"), *c.after.in ? 2 : 0);
        // With a sign-in on the phone its lateness stays; otherwise the server's comes along, or 0
        // when neither side has one.
        EXPECT_EQ(core::intAt(row, "late_time_length"), *inFrom.in ? 3 : 0);
        if (*c.after.out) {
            bool fromServer = std::string(c.phone.out).empty();
            EXPECT_EQ(core::textAt(row, "reviewcontent"), fromServer ? "from the server" : "from the phone");
            EXPECT_EQ(core::intAt(row, "course_signed_out_status"), 1);
        }
        // What waits for upload still does.
        EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), c.after.inWaits || c.after.outWaits ? 1u : 0u);
        if (c.told) {
            // One notification covers the whole save: the case that takes both a sign-in and a
            // sign-out still tells the day once.
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0], (core::Value { { "days", core::Value::array({ kDay }) } }));
        } else {
            EXPECT_TRUE(told.empty());
        }
    }
}
