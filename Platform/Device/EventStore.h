#pragma once
// The phone's calendar as the app sees it: one default calendar holding events with a title,
// location, notes, start, end, all-day flag and absolute alarms. Access must be asked for; the answer
// (the simulated device's setting) comes later on the main loop. Events are kept in one file under
// the app home, so every store object and a relaunch see the same calendar, and tests can read it.

#include "Platform/Core/Clock.h"
#include "Platform/Core/Files.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace device {

struct EventCalendar {
    std::string identifier;
    std::string title;
};

struct CalendarEvent {
    std::string eventIdentifier; // given by the store when the event is first saved
    std::string calendarIdentifier;
    std::string title;
    std::string location;
    std::string notes;
    core::Date startDate;
    core::Date endDate;
    bool allDay = false;
    std::vector<core::Date> alarms; // absolute alarm moments
};

// Recurring events are not kept; the span is accepted for callers that name it.
enum class EventSpan { ThisEvent, FutureEvents };

class EventStore {
public:
    using AccessCompletion = std::function<void(bool granted, const std::string& error)>;

    EventStore() = default;

    // Asks for access to events. The completion runs on the main loop at its next turn, never
    // inside this call.
    void requestAccessToEvents(AccessCompletion completion);

    EventCalendar defaultCalendarForNewEvents() const;

    // Saves a new or changed event and sets its identifier. Fails (with a message) without calendar
    // access, without a calendar, when it ends before it starts, or when the calendar file cannot
    // be written.
    bool saveEvent(CalendarEvent& event, EventSpan span, std::string* error = nullptr);
    // Removes an event by its identifier; false when there is no such event or it cannot be removed.
    bool removeEvent(const CalendarEvent& event, EventSpan span, std::string* error = nullptr);
    std::optional<CalendarEvent> eventWithIdentifier(const std::string& identifier) const;
    // Events overlapping [start, end], earliest first.
    std::vector<CalendarEvent> eventsMatching(core::Date start, core::Date end) const;
    // Every stored event, earliest first.
    std::vector<CalendarEvent> allEvents() const;

    // Where the events live.
    static core::fs::path storePath();
    // Makes every save and removal fail (tests of callers' failure paths).
    static void setFailWritesForTesting(bool fail);
};

} // namespace device
