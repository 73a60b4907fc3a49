/*
 * Gives the school's time and converts between moments and civil date and time. The clock follows
 * the shared clock until set() gives it a moment of its own, which then stands still or runs on,
 * and follow() undoes that. Conversions go through civil() and fromCivil(), which apply the same
 * fixed offset in opposite directions; the texts are cut from one format, and the parsers check
 * every field before converting.
 */
#include "Sandbox/base/SchoolClock.h"

#include "Platform/Core/Dates.h"

#include <cmath>
#include <cstdio>

namespace sandbox {

namespace {
bool digits(std::string_view s, size_t pos, size_t n, int& out)
{
    // Keeps the loop from reading past the end. On failure `out` may hold part of a number, so
    // callers use it only after true.
    if (pos + n > s.size())
        return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

bool validDay(int y, int m, int d)
{
    if (m < 1 || m > 12 || d < 1 || y < 1900 || y > 2999)
        return false;
    // Indexed by m - 1, which the month check above keeps within 0 to 11.
    static const int lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // 2000 is a leap year, 1900 is not.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= lengths[m - 1] + (m == 2 && leap ? 1 : 0);
}
} // namespace

SchoolClock::SchoolClock(const std::string& zone)
{
    core::TimeZone tz(zone);
    // Taken once, for the moment of construction: later changes of the zone's offset are not
    // followed.
    m_offset = tz.secondsFromGMT(core::Date::now());
}

core::Date SchoolClock::now() const
{
    std::lock_guard lock(m_mutex);
    if (!m_set)
        return core::Clock::currentShared()->now();
    if (!m_running)
        return m_base;
    // Measured on the steady clock, so an adjustment of the system's time does not move a clock
    // that was set.
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_anchor).count();
    return m_base.addingSeconds(elapsed);
}

void SchoolClock::follow()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

void SchoolClock::set(core::Date moment, bool running)
{
    std::lock_guard lock(m_mutex);
    m_set = true;
    m_running = running;
    m_base = moment;
    // The running time counts from here, so setting the clock again starts from zero elapsed
    // seconds.
    m_anchor = std::chrono::steady_clock::now();
}

CivilTime SchoolClock::civil(core::Date d) const
{
    long long secs = static_cast<long long>(std::floor(d.seconds)) + m_offset;
    // Division truncates toward zero, so negative seconds are shifted to round down: -1 gives day
    // -1 and a rest of 86399, which is 23:59:59.
    long long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    long long rest = secs - days * 86400;
    CivilTime c;
    auto day = core::civilFromDays(days);
    c.year = static_cast<int>(day.year);
    c.month = day.month;
    c.day = day.day;
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest % 3600 / 60);
    c.second = static_cast<int>(rest % 60);
    // 1970-01-01 was a Thursday (4 in Monday-first numbering).
    long long wd = ((days % 7) + 7 + 3) % 7; // 0 Monday
    c.weekday = static_cast<int>(wd) + 1;
    return c;
}

core::Date SchoolClock::fromCivil(const CivilTime& c) const
{
    long long days = core::daysFromCivil(c.year, c.month, c.day);
    double secs = static_cast<double>(days * 86400 + c.hour * 3600 + c.minute * 60 + c.second - m_offset);
    return core::Date { secs };
}

std::string SchoolClock::dateTimeText(core::Date d) const
{
    auto c = civil(d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
    return buf;
}

std::string SchoolClock::dayText(core::Date d) const
{
    return dateTimeText(d).substr(0, 10);
}

std::string SchoolClock::timeText(core::Date d) const
{
    // Position 11 follows the ten characters of the date and a space: "2015-03-09 08:05:00" gives
    // "08:05".
    return dateTimeText(d).substr(11, 5);
}

std::optional<core::Date> SchoolClock::parseDateTime(std::string_view text) const
{
    CivilTime c;
    // The length is checked first, as the separators below are read by fixed position.
    if (text.size() != 19 && text.size() != 16)
        return std::nullopt;
    if (!digits(text, 0, 4, c.year) || text[4] != '-' || !digits(text, 5, 2, c.month) || text[7] != '-'
        || !digits(text, 8, 2, c.day) || text[10] != ' ' || !digits(text, 11, 2, c.hour) || text[13] != ':'
        || !digits(text, 14, 2, c.minute))
        return std::nullopt;
    if (text.size() == 19 && (text[16] != ':' || !digits(text, 17, 2, c.second)))
        return std::nullopt;
    if (!validDay(c.year, c.month, c.day) || c.hour > 23 || c.minute > 59 || c.second > 59)
        return std::nullopt;
    return fromCivil(c);
}

std::optional<core::Date> SchoolClock::parseDay(std::string_view text) const
{
    CivilTime c;
    if (text.size() != 10 || !digits(text, 0, 4, c.year) || text[4] != '-' || !digits(text, 5, 2, c.month)
        || text[7] != '-' || !digits(text, 8, 2, c.day) || !validDay(c.year, c.month, c.day))
        return std::nullopt;
    return fromCivil(c);
}

std::optional<int> minutesOfDay(std::string_view text)
{
    int h = 0, m = 0, s = 0;
    if ((text.size() != 5 && text.size() != 8) || !digits(text, 0, 2, h) || text[2] != ':' || !digits(text, 3, 2, m))
        return std::nullopt;
    // Seconds are checked but not counted: "08:05:30" gives 485.
    if (text.size() == 8 && (text[5] != ':' || !digits(text, 6, 2, s) || s > 59))
        return std::nullopt;
    if (h > 23 || m > 59)
        return std::nullopt;
    return h * 60 + m;
}

std::string hhmm(int minutes)
{
    char buf[8];
    // Hours wrap at midnight: 1450 minutes give "00:10".
    std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60 % 24, minutes % 60);
    return buf;
}

} // namespace sandbox
