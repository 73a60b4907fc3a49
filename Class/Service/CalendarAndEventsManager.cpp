/*
 * Turns lesson rows into calendar events and keeps their identifiers in the user defaults, so that
 * a later run can find the events and remove them. Adding and deleting follow one path: the
 * defaults key and the day are fixed, access is requested, and the callback does the calendar work
 * and then rewrites the record. The callbacks capture the event store, the key and the day but not
 * the manager, which may therefore go away while a request is pending. An event that is not in the
 * record is out of reach of deleteMyEvents.
 */
#include "Class/Service/CalendarAndEventsManager.h"

#include "Class/Service/LessonStore.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/UserDefaults.h"

#include <memory>

namespace kestro {

namespace {

constexpr const char* kCalendarAndEventsManagerLogArea = "Calendar";

std::string calendarToday()
{
    return core::DateFormatter::format(core::Date::now(), "yyyy-MM-dd");
}

core::Value storedRecord(const std::string& key)
{
    auto record = core::UserDefaults::standard().objectForKey(key);
    return record && record->is_object() ? *record : core::Value::object();
}

bool hasEntries(const core::Value& record, const std::string& day)
{
    auto* entry = core::member(record, day);
    return entry && entry->is_object() && !entry->empty();
}

} // namespace

// The function is kept rather than its result: eventsKey calls it each time, so one manager
// follows a change of user.
CalendarAndEventsManager::CalendarAndEventsManager(std::function<std::string()> userPk)
    : m_userPk(userPk ? std::move(userPk) : std::function<std::string()>(LessonStore::getUserPk))
{
}

std::string CalendarAndEventsManager::eventsKey() const
{
    return core::formatString("%@_%@", { std::string(kCourseEventsInfoKey), m_userPk() });
}

std::optional<device::CalendarEvent> CalendarAndEventsManager::eventForLesson(const core::Value& row)
{
    std::string name = core::textAt(row, "lesson_name");
    // "2024-03-05" and "08:50" give "2024-03-05 08:50:00", the form the formatter below expects.
    std::string startText = core::textAt(row, "lesson_date") + " " + core::textAt(row, "before_class_time") + ":00";
    // In the phone's time zone.
    auto start = core::DateFormatter("yyyy-MM-dd HH:mm:ss").date(startText);
    if (!start)
        return std::nullopt;
    device::CalendarEvent event;
    event.title = name;
    event.location = core::formatString("教室%@", { core::textAt(row, "class_room_name") });
    std::string times = core::formatString("上课时间:%@ 下课时间:%@", { core::textAt(row, "begin_time"), core::textAt(row, "end_time") });
    // A lesson "Math" from 09:00 to 10:30 gives "<Math>可以签到啦 上课时间:09:00 下课时间:10:30".
    event.notes = core::formatString("<%@>可以签到啦 %@", { name, times });
    event.startDate = *start;
    // Start and end are the same, so the event marks a moment and takes up no time in the
    // calendar.
    event.endDate = *start;
    event.allDay = false;
    event.alarms = { *start };
    return event;
}

void CalendarAndEventsManager::addMyEventWithArray(const core::Value& rows, const std::string& date)
{
    // Key and day are settled before access is asked for. An answer that comes after midnight or
    // after a change of user is still recorded under the day and user the rows belong to.
    std::string key = eventsKey();
    std::string day = calendarToday();
    if (date != day)
        return;
    // An empty entry does not count as made, so a day on which no event could be saved is tried
    // again at the next call.
    if (hasEntries(storedRecord(key), day))
        return;
    // The callback's copy of this pointer keeps the store alive until the answer has been handled.
    auto store = std::make_shared<device::EventStore>();
    store->requestAccessToEvents([store, rows, key, day](bool granted, const std::string& error) {
        if (!granted || !error.empty())
            return;
        if (!rows.is_array() || rows.empty())
            return;
        core::Value made = core::Value::object();
        for (auto& row : rows) {
            auto* name = core::member(row, "lesson_name");
            if (!name || !name->is_string() || name->get_ref<const std::string&>().empty())
                continue;
            // Without its lesson key the event could never be found again to be removed.
            std::string lesson = core::textAt(row, "pk_lesson");
            if (lesson.empty())
                continue;
            auto event = eventForLesson(row);
            if (!event)
                continue;
            event->calendarIdentifier = store->defaultCalendarForNewEvents().identifier;
            std::string saveError;
            if (!store->saveEvent(*event, device::EventSpan::ThisEvent, &saveError)) {
                core::log::warning(kCalendarAndEventsManagerLogArea, "a lesson reminder was not saved: " + saveError);
                continue;
            }
            // eventForLesson sets no identifier, so it is read here, after the save has succeeded.
            made[lesson] = event->eventIdentifier;
        }
        // Read again right before writing: a removal may have changed the record meanwhile.
        core::Value record = storedRecord(key);
        // Replaces the entry of this day as a whole and leaves the other days in place for
        // deleteMyEvents.
        record[day] = std::move(made);
        core::UserDefaults::standard().setObject(record, key);
    });
}

void CalendarAndEventsManager::deleteMyEvents()
{
    std::string key = eventsKey();
    std::string day = calendarToday();
    auto store = std::make_shared<device::EventStore>();
    store->requestAccessToEvents([store, key, day](bool granted, const std::string& error) {
        if (!granted || !error.empty())
            return;
        // Read inside the callback, so that entries written while the access request was pending
        // are seen too.
        core::Value record = storedRecord(key);
        core::Value kept = core::Value::object();
        // With today "2024-03-05", the record {"2024-03-04": {"L1": "e1"}, "2024-03-05": {"L2":
        // "e2"}} loses e1 from the calendar and shrinks to the entry of the 5th. Should removing
        // e1 fail, both days stay.
        for (auto& [recordDay, entry] : record.items()) {
            // Today's entry is carried over after the loop; an entry that is not an object is
            // passed over here and so drops out of the record.
            if (recordDay == day || !entry.is_object())
                continue;
            for (auto& [lesson, identifier] : entry.items()) {
                auto event = store->eventWithIdentifier(core::textOf(identifier));
                if (!event)
                    continue; // already gone (the user deleted it)
                if (!store->removeEvent(*event, device::EventSpan::FutureEvents))
                    kept[recordDay][lesson] = identifier;
            }
        }
        // The old record goes first and a new one is written only if something is left, so an
        // empty result leaves no key behind.
        core::UserDefaults::standard().removeObjectForKey(key);
        if (hasEntries(record, day))
            kept[day] = record[day];
        if (!kept.empty())
            core::UserDefaults::standard().setObject(kept, key);
    });
}

void CalendarAndEventsManager::addMyEventWithDictionary(const core::Value&)
{
    auto store = std::make_shared<device::EventStore>();
    store->requestAccessToEvents([store](bool granted, const std::string& error) {
        if (!granted || !error.empty())
            return;
        auto now = core::Date::now();
        device::CalendarEvent event;
        event.title = "课程提醒示例";
        event.location = "教室示例";
        event.notes = "这是一条示例提醒";
        event.startDate = now;
        event.endDate = now;
        event.allDay = false;
        // The alarm lies ten seconds ahead, so it is still to come when the event is saved. The
        // event is not entered in the record, and deleteMyEvents therefore leaves it alone.
        event.alarms = { now.addingSeconds(10) };
        event.calendarIdentifier = store->defaultCalendarForNewEvents().identifier;
        store->saveEvent(event, device::EventSpan::ThisEvent);
    });
}

void CalendarAndEventsManager::selectMyEvent(const core::Value&)
{
    device::EventStore store;
    auto now = core::Date::now();
    for (auto& event : store.eventsMatching(now.addingSeconds(-24 * 60 * 60), now)) {
        // Read and let go, as before.
        (void)event.title;
        (void)event.location;
        (void)event.notes;
        (void)event.eventIdentifier;
    }
}

} // namespace kestro
