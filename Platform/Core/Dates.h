#pragma once
// Date formatting and calendar arithmetic in a time zone (the device's by default). Patterns are the
// platform's ("yyyy-MM-dd HH:mm:ss"...); "yyyy" is the calendar year, "YYYY" the week-based year.

#include "Platform/Core/Clock.h"

#include <memory>
#include <optional>
#include <string>

namespace core {

class TimeZone {
public:
    // An Olson identifier ("Asia/Shanghai", "UTC"); identifiers the host's zone database does not
    // have fall back to UTC.
    explicit TimeZone(std::string identifier = "UTC");
    const std::string& identifier() const { return m_id; }
    // Offset from UTC in seconds at the given moment.
    int secondsFromGMT(Date at) const;

    // The zone dates are shown in unless a caller names another (set from the simulated device).
    static TimeZone defaultZone();
    static void setDefaultZone(const TimeZone& zone);
    // Makes the named zone the default without looking it up yet (an unknown name gives UTC once a
    // date needs it). Whichever of this and setDefaultZone came last holds.
    static void nameDefaultZone(std::string identifier);
    // The host system's zone: the one it names (TZ, the /etc/localtime link), else what the detector
    // finds (the date library offers one), else UTC.
    static TimeZone systemZone();
    static void setHostZoneDetector(std::string (*detect)());

private:
    std::string m_id;
};

// Day arithmetic of the proleptic Gregorian calendar, without the date library: days since
// 1970-01-01 of a date, and the date of such a day count.
struct CivilDay {
    long long year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31
};
long long daysFromCivil(long long year, int month, int day);
CivilDay civilFromDays(long long days);

class DateFormatter {
public:
    explicit DateFormatter(std::string pattern = "yyyy-MM-dd HH:mm:ss", std::optional<TimeZone> zone = std::nullopt);
    ~DateFormatter();
    DateFormatter(const DateFormatter&);
    DateFormatter& operator=(const DateFormatter&);

    std::string string(Date date) const;
    // Nothing when the text does not match the pattern exactly.
    std::optional<Date> date(const std::string& text) const;

    const std::string& pattern() const { return m_pattern; }
    const TimeZone& timeZone() const { return m_zone; }

    // One-shot helpers in the default zone.
    static std::string format(Date date, const std::string& pattern);
    static std::optional<Date> parse(const std::string& text, const std::string& pattern);

private:
    std::string m_pattern;
    TimeZone m_zone;
};

struct DateComponents {
    int year = 0;
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0; // 1 Sunday .. 7 Saturday
};

// The Gregorian calendar in one zone; the week starts on Monday.
class Calendar {
public:
    explicit Calendar(std::optional<TimeZone> zone = std::nullopt);
    static constexpr int firstWeekday = 2;

    DateComponents components(Date date) const;
    // Nothing when the components do not name a real moment (month 13, February 30...).
    std::optional<Date> dateFromComponents(const DateComponents& c) const;
    Date startOfDay(Date date) const;
    Date addingDays(Date date, int days) const;
    bool isSameDay(Date a, Date b) const;
    // Whole minutes/seconds from a to b (truncated toward zero).
    static long long minutesBetween(Date a, Date b);
    static long long secondsBetween(Date a, Date b);
    const TimeZone& timeZone() const { return m_zone; }

private:
    TimeZone m_zone;
};

} // namespace core
