#pragma once
// Reminders of today's lessons in the phone's calendar: one event per lesson at the moment its
// sign-in opens, with an alarm then, made at most once a day per user; the events of earlier days are
// removed again. The identifiers of the events made are kept in the user defaults under
// "course_evrnts_info_<pk_user>" as {day: {pk_lesson: event identifier}}.
//
// Both operations ask for calendar access first and finish later on the main loop; refused access
// changes nothing and shows nothing.

#include "Platform/Core/Value.h"
#include "Platform/Device/EventStore.h"

#include <functional>
#include <optional>
#include <string>

namespace kestro {

class CalendarAndEventsManager {
public:
    // userPk gives the session user's key; by default the session record's "pk_user".
    explicit CalendarAndEventsManager(std::function<std::string()> userPk = {});

    // Adds a reminder for each lesson row of today (rows of the local store's day query), unless
    // `date` ("yyyy-MM-dd") is not today or today's reminders exist already. Rows without a lesson
    // name, without a lesson key or whose event cannot be saved are passed over.
    void addMyEventWithArray(const core::Value& rows, const std::string& date);
    // Removes the recorded events of days other than today and keeps only today's entry (and any
    // event whose removal failed, to be tried again next time).
    void deleteMyEvents();

    // A sample event starting now with an alarm ten seconds later; the argument is ignored.
    void addMyEventWithDictionary(const core::Value& ignored);
    // Reads the events of the last day; the argument is ignored and nothing is done with them.
    void selectMyEvent(const core::Value& ignored);

    // "course_evrnts_info_<pk_user>".
    std::string eventsKey() const;
    // The reminder a lesson row becomes; nothing when its sign-in opening cannot be read.
    static std::optional<device::CalendarEvent> eventForLesson(const core::Value& row);

private:
    std::function<std::string()> m_userPk;
};

} // namespace kestro
