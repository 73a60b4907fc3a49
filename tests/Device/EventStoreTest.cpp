/*
 * Exercises calendar access, saving, lookup and removal through EventStore objects that live for
 * one statement each, so whatever one step leaves for the next has to pass through the storage
 * behind them. Calendar access is a setting of the device environment and the write failure a
 * static switch of the store. Both outlive a store object and have to be put back after use. The
 * answer to an access request arrives when the main run loop runs.
 */
#include "Platform/Device/EventStore.h"
#include "Platform/Device/Environment.h"
#include "Platform/Core/RunLoop.h"
#include "support/TestSupport.h"

using device::CalendarEvent;
using device::EventSpan;
using device::EventStore;
using namespace kestro::testing;

namespace {

class EventStoreTest : public KestroTest {
protected:
    // The switch is static, so a test that stopped halfway would otherwise leave writes failing
    // for the tests after it.
    void TearDown() override
    {
        EventStore::setFailWritesForTesting(false);
        KestroTest::TearDown();
    }

    // Start, end and alarm all fall on the same instant, and the identifier stays empty until a
    // save fills it in.
    CalendarEvent lessonEvent(const std::string& title, const std::string& at)
    {
        CalendarEvent e;
        e.calendarIdentifier = EventStore().defaultCalendarForNewEvents().identifier;
        e.title = title;
        e.location = "教室A101";
        e.notes = "notes";
        e.startDate = shanghai(at);
        e.endDate = shanghai(at);
        e.alarms = { shanghai(at) };
        return e;
    }
};

} // namespace

TEST_F(EventStoreTest, AccessIsAnsweredLaterOnTheMainLoopAsTheDeviceSays)
{
    for (bool granted : { true, false }) {
        SCOPED_TRACE(granted);
        device::Environment::current().setCalendarAccessGranted(granted);
        // An empty optional means not answered yet, which a plain bool could not tell apart from a
        // refusal.
        std::optional<bool> answer;
        // The store is gone at the end of this statement, so the pending request must not depend
        // on it. The captured locals last until the loop has run below.
        EventStore().requestAccessToEvents([&](bool ok, const std::string& error) {
            EXPECT_TRUE(core::RunLoop::main().isLoopThread());
            EXPECT_EQ(error, "");
            answer = ok;
        });
        EXPECT_FALSE(answer);
        core::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, granted);
    }
}

TEST_F(EventStoreTest, SavedEventsAreKeptAcrossStoresAndRelaunches)
{
    auto event = lessonEvent("Calculus", "2026-03-02 08:00:00");
    std::string error;
    ASSERT_TRUE(EventStore().saveEvent(event, EventSpan::ThisEvent, &error)) << error;
    ASSERT_FALSE(event.eventIdentifier.empty());
    auto second = lessonEvent("Physics", "2026-03-02 10:00:00");
    ASSERT_TRUE(EventStore().saveEvent(second, EventSpan::ThisEvent));
    EXPECT_NE(second.eventIdentifier, event.eventIdentifier);

    relaunch();
    auto found = EventStore().eventWithIdentifier(event.eventIdentifier);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "Calculus");
    EXPECT_EQ(found->location, "教室A101");
    EXPECT_EQ(found->startDate, shanghai("2026-03-02 08:00:00"));
    EXPECT_EQ(found->alarms, std::vector<core::Date> { shanghai("2026-03-02 08:00:00") });
    EXPECT_FALSE(found->allDay);
    EXPECT_EQ(EventStore().allEvents().size(), 2u);
    // The window from 09:00 to 11:00 takes in Physics at 10:00 and leaves out Calculus at 08:00.
    EXPECT_EQ(EventStore().eventsMatching(shanghai("2026-03-02 09:00:00"), shanghai("2026-03-02 11:00:00")).size(), 1u);

    // Saving again changes the same event.
    found->title = "Calculus II";
    ASSERT_TRUE(EventStore().saveEvent(*found, EventSpan::ThisEvent));
    EXPECT_EQ(found->eventIdentifier, event.eventIdentifier);
    EXPECT_EQ(EventStore().eventWithIdentifier(event.eventIdentifier)->title, "Calculus II");

    // This copy still has the old title; its identifier is enough to find the event.
    ASSERT_TRUE(EventStore().removeEvent(event, EventSpan::FutureEvents));
    EXPECT_FALSE(EventStore().eventWithIdentifier(event.eventIdentifier));
    EXPECT_FALSE(EventStore().removeEvent(event, EventSpan::FutureEvents));
    EXPECT_EQ(EventStore().allEvents().size(), 1u);
}

TEST_F(EventStoreTest, RefusedSavesAndRemovalsLeaveTheCalendarAsItWas)
{
    auto saved = lessonEvent("Kept", "2026-03-02 08:00:00");
    ASSERT_TRUE(EventStore().saveEvent(saved, EventSpan::ThisEvent));

    // spoil breaks either the event or the device. removalFails marks the device-wide causes,
    // which stop a removal too.
    struct Case {
        const char* why;
        std::function<void(CalendarEvent&)> spoil;
        bool removalFails;
    };
    for (auto& c : std::vector<Case> {
             { "no calendar", [](CalendarEvent& e) { e.calendarIdentifier.clear(); }, false },
             { "ends before it starts", [](CalendarEvent& e) { e.endDate = e.startDate.addingSeconds(-60); }, false },
             { "no access", [](CalendarEvent&) { device::Environment::current().setCalendarAccessGranted(false); }, true },
             { "cannot write", [](CalendarEvent&) { EventStore::setFailWritesForTesting(true); }, true },
         }) {
        SCOPED_TRACE(c.why);
        // Built before spoil runs, so the default calendar is looked up while access is still
        // granted.
        auto event = lessonEvent("New", "2026-03-02 09:00:00");
        c.spoil(event);
        std::string error;
        EXPECT_FALSE(EventStore().saveEvent(event, EventSpan::ThisEvent, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(event.eventIdentifier.empty());
        // In the other rows the removal would succeed and take away the event that the final check
        // counts.
        if (c.removalFails) {
            EXPECT_FALSE(EventStore().removeEvent(saved, EventSpan::ThisEvent));
        }
        // Without this the next row would fail for the reason of the previous one.
        device::Environment::current().setCalendarAccessGranted(true);
        EventStore::setFailWritesForTesting(false);
    }
    auto all = EventStore().allEvents();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].eventIdentifier, saved.eventIdentifier);
}
