#pragma once
// The sandbox's own clock and the school's calendar texts ("yyyy-MM-dd", "HH:mm", ...).
//
// By default the clock follows the process clock (core::Clock), so an in-process sandbox moves with
// a test's manual clock. It can instead be set to a moment, either frozen there or running on with
// real time from it (the `--clock` option of the executable).

#include "Platform/Core/Clock.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

// A day and time of day in the school's zone.
struct CivilTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    int weekday = 5; // 1 Monday .. 7 Sunday
};

class SchoolClock {
public:
    // zone: an Olson identifier; the school's zone must not observe daylight saving time.
    explicit SchoolClock(const std::string& zone = "Asia/Shanghai");

    core::Date now() const;
    void follow();
    void set(core::Date moment, bool running);

    CivilTime civil(core::Date d) const;
    core::Date fromCivil(const CivilTime& c) const;

    // "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd" and "HH:mm" of a moment.
    std::string dateTimeText(core::Date d) const;
    std::string dayText(core::Date d) const;
    std::string timeText(core::Date d) const;

    // Parses "yyyy-MM-dd HH:mm:ss" (also "yyyy-MM-dd HH:mm").
    std::optional<core::Date> parseDateTime(std::string_view text) const;
    // The start of a day given as "yyyy-MM-dd".
    std::optional<core::Date> parseDay(std::string_view text) const;

    int offsetSeconds() const { return m_offset; }

private:
    mutable std::mutex m_mutex;
    int m_offset = 0;
    bool m_set = false;
    bool m_running = false;
    core::Date m_base;
    std::chrono::steady_clock::time_point m_anchor;
};

// Minutes since midnight of "HH:mm" or "HH:mm:ss" (seconds dropped); nothing when malformed.
std::optional<int> minutesOfDay(std::string_view text);
// "HH:mm" of minutes since midnight.
std::string hhmm(int minutes);

} // namespace sandbox
