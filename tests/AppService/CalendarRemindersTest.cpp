/*
 * Turns a day's lesson rows into calendar events, then compares the event store with the record
 * that remembers those events. Rows come from the local lesson store's day query or are built by
 * hand, and go to the manager, whose work is complete once the main run loop has run. The record
 * lies in the user defaults under a key per user and maps day, then lesson, to an event
 * identifier, which lets later calls recognise a finished day and find old events to remove.
 * Clock, session and store are shared, so the order of the steps matters.
 */
#include "Class/Service/CalendarAndEventsManager.h"
#include "Class/Service/LessonStore.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "StoreTestSupport.h"
#include "support/TestSupport.h"

using kestro::CalendarAndEventsManager;
using kestro::LessonStore;
using device::EventStore;
using namespace kestro::testing;

namespace {

// Tests that do not call setNow rely on the base fixture's clock standing on this day, since
// events are added for the current day alone.
constexpr const char* kCalendarToday = "2026-03-02";
// Prefix plus the key of the signed-in user. The odd spelling is part of the stored key, so
// changing it here alone would make every lookup miss.
constexpr const char* kKey = "course_evrnts_info_u1";

class CalendarTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        signInAs("u1");
        LessonStore::createTable(LessonStore::kDatabaseFileName);
    }
    void TearDown() override
    {
        // The switch is static and outlasts the test object. A test that stops at a failed ASSERT
        // before switching it back would otherwise make writes fail in the next one.
        EventStore::setFailWritesForTesting(false);
        KestroTest::TearDown();
    }

    // Today's lessons as the study tab hands them over: rows of the local store's day query.
    static core::Value storedDay(const std::string& day, std::vector<std::pair<std::string, std::string>> lessons)
    {
        // Each pair is a lesson key and a name. The lesson needs its record row for user u1 as
        // well: L1 gets record RL1 on the same day.
        for (auto& [key, name] : lessons) {
            auto lesson = lessonRow(key, day, name);
            lesson["class_room_name"] = "Room " + key;
            LessonStore::insertData(LessonStore::createInsertSql(lesson, LessonStore::kCourseTable));
            LessonStore::insertData(LessonStore::createInsertSql(recordRow("R" + key, key, "u1", day), LessonStore::kRecordTable));
        }
        return LessonStore::getCourseInfo(day, false);
    }
    // A missing record comes back as null, which the tests tell apart from a record that exists
    // but holds an empty day.
    static core::Value record(const char* key = kKey)
    {
        return core::UserDefaults::standard().objectForKey(key).value_or(core::Value());
    }
    // The answer to the access request arrives through the main loop, so nothing can be expected
    // in the store or the record before this has run.
    static void settle() { core::RunLoop::main().runUntilIdle(); }
};

} // namespace

TEST_F(CalendarTest, EachLessonOfTodayGetsAnEventWithItsAlarmAtTheSignInOpening)
{
    auto rows = storedDay(kCalendarToday, { { "L1", "Calculus" }, { "L2", "Physics" } });
    ASSERT_EQ(rows.size(), 2u);
    CalendarAndEventsManager manager;
    EXPECT_EQ(manager.eventsKey(), kKey);
    manager.addMyEventWithArray(rows, kCalendarToday);
    EXPECT_TRUE(EventStore().allEvents().empty()); // only once access has been answered
    settle();

    auto events = EventStore().allEvents();
    ASSERT_EQ(events.size(), 2u);
    auto opening = shanghai("2026-03-02 08:00:00");
    // Both ends of the event are the sign-in opening, 08:00, and not the lesson's own hours of
    // 08:50 to 09:40, which appear only in the notes.
    for (auto& e : events) {
        EXPECT_EQ(e.startDate, opening);
        EXPECT_EQ(e.endDate, opening);
        EXPECT_EQ(e.alarms, std::vector<core::Date> { opening });
        EXPECT_FALSE(e.allDay);
        EXPECT_EQ(e.calendarIdentifier, EventStore().defaultCalendarForNewEvents().identifier);
    }
    // Both events start at the same moment, so the test picks by title instead of relying on their
    // order.
    auto calculus = events[0].title == "Calculus" ? events[0] : events[1];
    EXPECT_EQ(calculus.title, "Calculus");
    EXPECT_EQ(calculus.location, "教室Room L1");
    EXPECT_EQ(calculus.notes, "<Calculus>可以签到啦 上课时间:08:50 下课时间:09:40");

    auto stored = record();
    ASSERT_TRUE(stored.is_object());
    // One day holding two lessons: the outer size counts days, the inner one lessons.
    EXPECT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[kCalendarToday].size(), 2u);
    EXPECT_EQ(stored[kCalendarToday]["course-L1"], calculus.eventIdentifier);
    EXPECT_TRUE(EventStore().eventWithIdentifier(core::textOf(stored[kCalendarToday]["course-L2"])));
}

TEST_F(CalendarTest, ASecondCallTheSameDayAddsNothing)
{
    auto rows = storedDay(kCalendarToday, { { "L1", "Calculus" }, { "L2", "Physics" } });
    CalendarAndEventsManager manager;
    manager.addMyEventWithArray(rows, kCalendarToday);
    settle();
    auto before = record();

    setNow("2026-03-02 18:00:00");
    // A fresh manager shows that the refusal comes from the stored record and not from something
    // the first manager remembered. The rows now include L3, which is not in the record, yet the
    // day already has entries and is left alone.
    CalendarAndEventsManager again;
    again.addMyEventWithArray(storedDay(kCalendarToday, { { "L3", "Chemistry" } }), kCalendarToday);
    settle();
    EXPECT_EQ(EventStore().allEvents().size(), 2u);
    EXPECT_EQ(record(), before);
}

TEST_F(CalendarTest, AnotherDayOrNoRowsTouchesNothing)
{
    auto rows = storedDay("2026-03-03", { { "L1", "Calculus" } });
    CalendarAndEventsManager manager;
    manager.addMyEventWithArray(rows, "2026-03-03");
    manager.addMyEventWithArray(core::Value::array(), kCalendarToday);
    settle();
    EXPECT_TRUE(EventStore().allEvents().empty());
    // Not even an empty entry for the day is written, unlike a day whose events were tried and
    // failed.
    EXPECT_TRUE(record().is_null());
}

TEST_F(CalendarTest, LessonsWithoutANameOrKeyArePassedOver)
{
    auto rows = storedDay(kCalendarToday, { { "L1", "Calculus" }, { "L2", "" }, { "L3", "Physics" }, { "L4", "No key" } });
    // The nameless lesson must come through the day query, otherwise the manager would have
    // nothing to pass over.
    ASSERT_EQ(rows.size(), 4u);
    for (auto& row : rows) {
        // The key is cleared after the query because the store needs one to join the rows. Of four
        // lessons L2 and L4 drop out, which leaves two.
        if (row["lesson_name"] == "No key")
            row["pk_lesson"] = nullptr;
    }
    CalendarAndEventsManager manager;
    manager.addMyEventWithArray(rows, kCalendarToday);
    settle();
    EXPECT_EQ(EventStore().allEvents().size(), 2u);
    EXPECT_EQ(record()[kCalendarToday].size(), 2u);
}

TEST_F(CalendarTest, ADayWhoseEventsAllFailedIsTriedAgain)
{
    auto rows = storedDay(kCalendarToday, { { "L1", "Calculus" } });
    EventStore::setFailWritesForTesting(true);
    CalendarAndEventsManager manager;
    manager.addMyEventWithArray(rows, kCalendarToday);
    settle();
    // The day is recorded with no lessons in it. Such an empty entry does not count as finished,
    // so the next call tries again.
    EXPECT_EQ(record(), (core::Value { { kCalendarToday, core::Value::object() } }));

    EventStore::setFailWritesForTesting(false);
    manager.addMyEventWithArray(rows, kCalendarToday);
    settle();
    EXPECT_EQ(EventStore().allEvents().size(), 1u);
    EXPECT_EQ(record()[kCalendarToday].size(), 1u);
}

TEST_F(CalendarTest, DeniedAccessChangesNothing)
{
    auto rows = storedDay(kCalendarToday, { { "L1", "Calculus" } });
    // An entry of a past day whose event no longer exists would be dropped if access were granted,
    // so finding it unchanged proves that the denial stopped the deletion too.
    core::Value old { { "2026-03-01", { { "course-L9", "EV-gone" } } } };
    core::UserDefaults::standard().setObject(old, kKey);
    device::Environment::current().setCalendarAccessGranted(false);

    CalendarAndEventsManager manager;
    manager.deleteMyEvents();
    manager.addMyEventWithArray(rows, kCalendarToday);
    settle();
    EXPECT_TRUE(EventStore().allEvents().empty());
    EXPECT_EQ(record(), old);
}

TEST_F(CalendarTest, AfterADayChangeOnlyTodaysEntryStays)
{
    // The clock is moved before adding, because a day other than the current one is ignored.
    setNow("2026-03-01 07:00:00");
    CalendarAndEventsManager manager;
    manager.addMyEventWithArray(storedDay("2026-03-01", { { "Y1", "Yesterday 1" }, { "Y2", "Yesterday 2" } }), "2026-03-01");
    settle();
    ASSERT_EQ(EventStore().allEvents().size(), 2u);

    setNow("2026-03-02 07:00:00");
    // Adding for the new day leaves yesterday's entry in the record; clearing it is left to
    // deleteMyEvents.
    manager.addMyEventWithArray(storedDay(kCalendarToday, { { "L1", "Calculus" } }), kCalendarToday);
    settle();
    // The user deleted one of yesterday's events by hand.
    auto yesterday = record()["2026-03-01"];
    auto y1 = EventStore().eventWithIdentifier(core::textOf(yesterday["course-Y1"]));
    ASSERT_TRUE(y1);
    ASSERT_TRUE(EventStore().removeEvent(*y1, device::EventSpan::ThisEvent));

    // Y1 is already gone from the store and Y2 is still there. A missing event counts as removed,
    // so it does not keep yesterday's entry alive.
    manager.deleteMyEvents();
    settle();
    auto events = EventStore().allEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Calculus");
    EXPECT_EQ(record(), (core::Value { { kCalendarToday, { { "course-L1", events[0].eventIdentifier } } } }));
}

TEST_F(CalendarTest, EventsWhoseRemovalFailedStayRecordedForTheNextAttempt)
{
    setNow("2026-03-01 07:00:00");
    CalendarAndEventsManager manager;
    manager.addMyEventWithArray(storedDay("2026-03-01", { { "Y1", "Yesterday" } }), "2026-03-01");
    settle();
    auto before = record();

    setNow("2026-03-02 07:00:00");
    EventStore::setFailWritesForTesting(true);
    manager.deleteMyEvents();
    settle();
    EXPECT_EQ(EventStore().allEvents().size(), 1u);
    // Forgetting the identifier here would leave an event in the calendar that no later call could
    // find.
    EXPECT_EQ(record(), before);

    EventStore::setFailWritesForTesting(false);
    manager.deleteMyEvents();
    settle();
    EXPECT_TRUE(EventStore().allEvents().empty());
    // Once its last day is gone the record reads as null, not as an empty object.
    EXPECT_TRUE(record().is_null());
}

TEST_F(CalendarTest, EachUserKeepsARecordOfTheirOwn)
{
    CalendarAndEventsManager mine;
    mine.addMyEventWithArray(storedDay(kCalendarToday, { { "L1", "Calculus" } }), kCalendarToday);
    settle();

    signInAs("u2");
    CalendarAndEventsManager theirs;
    EXPECT_EQ(theirs.eventsKey(), "course_evrnts_info_u2");
    auto row = lessonRow("L1", kCalendarToday);
    row["before_class_time"] = "07:50";
    row["pk_lesson"] = "course-L1";
    theirs.addMyEventWithArray(core::Value::array({ row }), kCalendarToday);
    settle();

    // Both users have the same lesson on the same day, and neither record blocks or replaces the
    // other.
    EXPECT_EQ(record(kKey)[kCalendarToday].size(), 1u);
    EXPECT_EQ(record("course_evrnts_info_u2")[kCalendarToday].size(), 1u);
    auto events = EventStore().allEvents();
    ASSERT_EQ(events.size(), 2u);
    // The 07:50 event was added second, so this relies on the store listing the earlier start
    // first.
    EXPECT_EQ(events[0].startDate, shanghai("2026-03-02 07:50:00"));
    EXPECT_EQ(events[0].alarms.at(0), shanghai("2026-03-02 07:50:00"));

    // A seam for the session user's key.
    CalendarAndEventsManager given([] { return std::string("u7"); });
    EXPECT_EQ(given.eventsKey(), "course_evrnts_info_u7");
}

TEST_F(CalendarTest, TodayAndTheLessonTimesAreThoseOfThePhonesTimeZone)
{
    // 2026-03-02 08:00 in Shanghai is 01:00 the same day in Berlin.
    device::Environment::current().setTimeZone("Europe/Berlin");
    auto row = lessonRow("L1", kCalendarToday);
    // The time is read in the phone's zone: 07:50 in Berlin, at UTC+1 in March, is 14:50 in
    // Shanghai at UTC+8.
    row["before_class_time"] = "07:50";
    row["pk_lesson"] = "course-L1";
    CalendarAndEventsManager manager;
    manager.addMyEventWithArray(core::Value::array({ row }), kCalendarToday);
    settle();
    auto events = EventStore().allEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].startDate, shanghai("2026-03-02 14:50:00"));
    EXPECT_EQ(events[0].alarms.at(0), shanghai("2026-03-02 14:50:00"));

    // At 05:00 on the 3rd in Shanghai it is still the 2nd in Berlin: the day's reminder stays.
    setNow("2026-03-03 05:00:00");
    // 05:00 in Shanghai is 22:00 of the previous evening in Berlin, so the entry still belongs to
    // today and must survive.
    manager.deleteMyEvents();
    settle();
    EXPECT_EQ(EventStore().allEvents().size(), 1u);
    EXPECT_EQ(record()[kCalendarToday].size(), 1u);
}
