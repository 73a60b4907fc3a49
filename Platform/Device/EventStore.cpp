/*
 * Keeps calendar events in one JSON file, as an object that maps each identifier to its event.
 * Nothing is cached: an operation takes the process-wide file mutex, loads the whole file, works
 * on that copy and, for a change, writes the whole object back. Saving and removing first ask the
 * simulated phone whether calendar access is granted. Two helpers convert between events and JSON
 * and must agree on the key names.
 */
#include "Platform/Device/EventStore.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/Value.h"
#include "Platform/Device/Environment.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace device {

namespace {

constexpr const char* kDefaultCalendarId = "kestro-default-calendar";
constexpr const char* kDefaultCalendarTitle = "Calendar";

// One mutex for the whole process, because separate EventStore objects share the same file. It is
// not recursive, so load() and save() leave the locking to their callers.
std::mutex& fileMutex()
{
    static std::mutex m;
    return m;
}

// Atomic because the test switch is set without holding the file mutex.
std::atomic<bool>& failWrites()
{
    static std::atomic<bool> fail { false };
    return fail;
}

// Dates and alarms are written as plain numbers of seconds. fromValue() reads these same keys, so
// a renamed or added key has to change in both.
core::Value toValue(const CalendarEvent& e)
{
    // Starts as an explicit array so that an event without alarms is stored as [] and not as null.
    core::Value alarms = core::Value::array();
    for (auto& a : e.alarms)
        alarms.push_back(a.seconds);
    return core::Value { { "identifier", e.eventIdentifier }, { "calendar", e.calendarIdentifier },
        { "title", e.title }, { "location", e.location }, { "notes", e.notes }, { "start", e.startDate.seconds },
        { "end", e.endDate.seconds }, { "allDay", e.allDay }, { "alarms", alarms } };
}

CalendarEvent fromValue(const core::Value& v)
{
    CalendarEvent e;
    e.eventIdentifier = core::textAt(v, "identifier");
    e.calendarIdentifier = core::textAt(v, "calendar");
    e.title = core::textAt(v, "title");
    e.location = core::textAt(v, "location");
    e.notes = core::textAt(v, "notes");
    e.startDate = core::Date { core::doubleAt(v, "start") };
    e.endDate = core::Date { core::doubleAt(v, "end") };
    e.allDay = core::boolAt(v, "allDay");
    // Missing alarms, or a value that is not an array, give an event with no alarms rather than an
    // error.
    if (auto* alarms = core::member(v, "alarms"); alarms && alarms->is_array()) {
        for (auto& a : *alarms)
            e.alarms.push_back(core::Date { core::doubleOf(a) });
    }
    return e;
}

// The stored events by identifier; callers hold fileMutex().
core::Value load()
{
    if (auto text = core::files::read(EventStore::storePath(), core::files::kLargestRecord)) {
        if (auto parsed = core::parseJson(*text); parsed && parsed->is_object())
            return *parsed;
    }
    // A file that cannot be read, is not valid JSON or holds something other than an object counts
    // as an empty store.
    return core::Value::object();
}

// Call with fileMutex() held from the load() onwards; otherwise two writers could start from the
// same contents and one change would be lost.
bool save(const core::Value& events)
{
    auto path = EventStore::storePath();
    // The Calendars folder may not exist before the first save.
    core::files::ensureDirectory(path.parent_path());
    return core::files::writeAtomically(path, events.dump(2));
}

bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

std::vector<CalendarEvent> sorted(std::vector<CalendarEvent> events)
{
    // The stable sort leaves events with equal start times in the order they came in.
    std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.startDate < b.startDate; });
    return events;
}

} // namespace

core::fs::path EventStore::storePath()
{
    return core::AppHome::library() / "Calendars" / "events.json";
}

void EventStore::setFailWritesForTesting(bool fail)
{
    failWrites() = fail;
}

// The completion is posted to the main loop and not called from here, so the caller's own code
// finishes its setup first when it runs on that loop.
void EventStore::requestAccessToEvents(AccessCompletion completion)
{
    if (!completion)
        return;
    // Read at the time of the request, so a later change of the permission does not alter the
    // answer already queued.
    bool granted = Environment::current().calendarAccessGranted();
    core::RunLoop::main().post([completion = std::move(completion), granted] { completion(granted, ""); });
}

EventCalendar EventStore::defaultCalendarForNewEvents() const
{
    return { kDefaultCalendarId, kDefaultCalendarTitle };
}

// Adds a new event or overwrites the stored one with the same identifier; the span argument is
// ignored. On success the identifier is written back into the caller's event, and on failure that
// event is left untouched.
bool EventStore::saveEvent(CalendarEvent& event, EventSpan, std::string* error)
{
    if (!Environment::current().calendarAccessGranted())
        return fail(error, "no access to the calendar");
    if (event.calendarIdentifier != kDefaultCalendarId)
        return fail(error, "the event has no calendar");
    // Equal start and end times are allowed; only an end before the start is refused.
    if (event.endDate < event.startDate)
        return fail(error, "the event ends before it starts");
    std::lock_guard lock(fileMutex());
    if (failWrites())
        return fail(error, "the calendar cannot be written");
    auto events = load();
    // Works on a copy so that a new identifier reaches the caller only after the file has been
    // written.
    CalendarEvent stored = event;
    // An identifier the store does not know is replaced too, so saving an event again after its
    // removal gives it a new one.
    if (stored.eventIdentifier.empty() || !events.contains(stored.eventIdentifier)) {
        do {
            // An MD5 digest has 32 hex digits and the first 24 are kept, so an identifier is 27
            // characters long with its prefix. The loop draws again if it is already taken.
            stored.eventIdentifier = "EV-" + core::md5Hex(core::randomBytes(16)).substr(0, 24);
        } while (events.contains(stored.eventIdentifier));
    }
    events[stored.eventIdentifier] = toValue(stored);
    if (!save(events))
        return fail(error, "the calendar cannot be written");
    event.eventIdentifier = stored.eventIdentifier;
    return true;
}

// Finds the event by identifier alone; the other fields are not compared and may be out of date.
bool EventStore::removeEvent(const CalendarEvent& event, EventSpan, std::string* error)
{
    if (!Environment::current().calendarAccessGranted())
        return fail(error, "no access to the calendar");
    std::lock_guard lock(fileMutex());
    if (failWrites())
        return fail(error, "the calendar cannot be written");
    auto events = load();
    // Erasing by key returns how many entries went. Zero means the identifier is unknown, and the
    // file is then not rewritten.
    if (events.erase(event.eventIdentifier) == 0)
        return fail(error, "no such event");
    if (!save(events))
        return fail(error, "the calendar cannot be written");
    return true;
}

std::optional<CalendarEvent> EventStore::eventWithIdentifier(const std::string& identifier) const
{
    std::lock_guard lock(fileMutex());
    auto events = load();
    auto it = events.find(identifier);
    // An entry that is not a JSON object is treated like a missing one, just as allEvents() skips
    // it.
    if (it == events.end() || !it->is_object())
        return std::nullopt;
    return fromValue(*it);
}

std::vector<CalendarEvent> EventStore::eventsMatching(core::Date start, core::Date end) const
{
    std::vector<CalendarEvent> found;
    // Takes no lock here because allEvents() locks the mutex itself. Its order by start time
    // carries over to the result.
    for (auto& e : allEvents()) {
        // Keeps events that overlap the range, with both ends included. For 100 to 200, an event
        // from 50 to 100 matches and one from 201 to 300 does not.
        if (e.endDate >= start && e.startDate <= end)
            found.push_back(e);
    }
    return found;
}

std::vector<CalendarEvent> EventStore::allEvents() const
{
    std::lock_guard lock(fileMutex());
    std::vector<CalendarEvent> events;
    // Kept in a named variable because items() only refers to the object, which has to outlive the
    // loop.
    auto stored = load();
    for (auto& [id, v] : stored.items()) {
        if (v.is_object())
            events.push_back(fromValue(v));
    }
    return sorted(std::move(events));
}

} // namespace device
