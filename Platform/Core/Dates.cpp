#include "Platform/Core/Dates.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

namespace core {

namespace {
UDate toUDate(Date d) { return d.seconds * 1000.0; }
Date fromUDate(UDate u) { return Date { u / 1000.0 }; }

// A host that does not name its zone (a copied zone file) is recognised by comparing that file
// with the zones the date library knows: slow, and only done when the host gives no name.
std::string detectHostZone()
{
    std::unique_ptr<icu::TimeZone> z(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    z->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}
const bool g_detectorOffered = (TimeZone::setHostZoneDetector(&detectHostZone), true);
} // namespace

// ---- one offset for every wall clock -----------------------------------------------------------
//
// The offset of a zone at a moment comes from the host's zone database alone (TimeZone). The date
// library keeps zone data of its own, which can be older than the host's; it is only ever given a
// fixed offset taken from that database, so every date shown, parsed or counted agrees with it.

namespace {

constexpr long long kDay = 86400;

long long floorDiv(long long a, long long b)
{
    long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// What to do with a wall-clock time that a zone skips (clocks put forward over it).
enum class Skipped { Refuse, MoveOn };

// The moment a zone's wall clock shows `local` (seconds since 1970-01-01 00:00 of that wall clock).
// A time shown twice (clocks put back) is its first showing; a skipped time is refused, or read with
// the offset before the change, which lands as far past the change as it lay past the old offset.
std::optional<long long> momentOf(const TimeZone& zone, long long local, Skipped skipped)
{
    auto offsetAt = [&zone](long long moment) { return static_cast<long long>(zone.secondsFromGMT(Date { double(moment) })); };
    long long before = offsetAt(local - kDay);
    long long candidates[] = { before, offsetAt(local), offsetAt(local + kDay) };
    std::optional<long long> earliest;
    for (long long offset : candidates) {
        long long moment = local - offset;
        if (offsetAt(moment) == offset && (!earliest || moment < *earliest))
            earliest = moment;
    }
    if (earliest || skipped == Skipped::Refuse)
        return earliest;
    return local - before;
}

// The wall clock of a zone at a moment, as seconds since 1970-01-01 00:00 of that wall clock.
long long wallClockOf(const TimeZone& zone, Date date, double& fraction)
{
    double whole = std::floor(date.seconds);
    fraction = date.seconds - whole;
    auto moment = static_cast<long long>(whole);
    return moment + zone.secondsFromGMT(Date { whole });
}

} // namespace

// ---- DateFormatter ----------------------------------------------------------------------------

DateFormatter::DateFormatter(std::string pattern, std::optional<TimeZone> zone)
    : m_pattern(std::move(pattern))
    , m_zone(zone ? *zone : TimeZone::defaultZone())
{
}

DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(const DateFormatter&) = default;
DateFormatter& DateFormatter::operator=(const DateFormatter&) = default;

namespace {
// A zone of the date library that is always `offset` seconds east of UTC. Its name is what zone
// fields of a pattern show ("GMT+08:00").
icu::TimeZone* fixedZone(int offset)
{
    char name[16];
    int minutes = std::abs(offset) / 60;
    std::snprintf(name, sizeof name, "GMT%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return new icu::SimpleTimeZone(offset * 1000, icu::UnicodeString(name, -1, US_INV));
}

// Whether a pattern has a field for the zone or its offset (letters in quotes are text).
bool hasZoneField(const std::string& pattern)
{
    bool quoted = false;
    for (char c : pattern) {
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted && std::string_view("zZOvVXx").find(c) != std::string_view::npos)
            return true;
    }
    return false;
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const std::string& pattern, int offset)
{
    UErrorCode status = U_ZERO_ERROR;
    // A fixed POSIX-like locale keeps digits ASCII and the Gregorian calendar whatever the host says.
    auto fmt = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                       icu::Locale("zh", "CN"), status);
    if (U_FAILURE(status))
        return nullptr;
    std::unique_ptr<icu::Calendar> cal(new icu::GregorianCalendar(fixedZone(offset), icu::Locale("zh", "CN"), status));
    if (U_SUCCESS(status)) {
        cal->setFirstDayOfWeek(UCAL_MONDAY);
        cal->setMinimalDaysInFirstWeek(4);
        fmt->adoptCalendar(cal.release());
    }
    fmt->adoptTimeZone(fixedZone(offset));
    fmt->setLenient(false);
    return fmt;
}

// Building a formatter loads locale data and costs far more than formatting one date; screens format
// the same few patterns over and over, in the one or two offsets of the device's zone. ICU formatters
// are not safe to share between threads, so each thread keeps its own, by pattern and offset (a
// pattern that will not build is remembered too).
icu::SimpleDateFormat* cachedFormat(const std::string& pattern, int offset)
{
    thread_local std::map<std::pair<std::string, int>, std::unique_ptr<icu::SimpleDateFormat>> formats;
    auto key = std::make_pair(pattern, offset);
    auto found = formats.find(key);
    if (found == formats.end()) {
        if (formats.size() >= 64)
            formats.clear();
        found = formats.emplace(std::move(key), makeFormat(pattern, offset)).first;
    }
    return found->second.get();
}
} // namespace

std::string DateFormatter::string(Date date) const
{
    auto* fmt = cachedFormat(m_pattern, std::isfinite(date.seconds) ? m_zone.secondsFromGMT(date) : 0);
    if (!fmt)
        return {};
    icu::UnicodeString out;
    fmt->format(toUDate(date), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::optional<Date> DateFormatter::date(const std::string& text) const
{
    // Read as a wall clock at UTC first; the zone's offset at that wall clock is then taken away. A
    // text read with a pattern that has an offset field names its moment itself.
    auto* fmt = cachedFormat(m_pattern, 0);
    if (!fmt)
        return std::nullopt;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition pos(0);
    UDate parsed = fmt->parse(input, pos);
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length() || !std::isfinite(parsed))
        return std::nullopt;
    if (hasZoneField(m_pattern))
        return fromUDate(parsed);
    double seconds = parsed / 1000.0;
    double whole = std::floor(seconds);
    auto moment = momentOf(m_zone, static_cast<long long>(whole), Skipped::MoveOn);
    if (!moment)
        return std::nullopt;
    return Date { double(*moment) + (seconds - whole) };
}

std::string DateFormatter::format(Date date, const std::string& pattern)
{
    return DateFormatter(pattern).string(date);
}

std::optional<Date> DateFormatter::parse(const std::string& text, const std::string& pattern)
{
    return DateFormatter(pattern).date(text);
}

// ---- Calendar ---------------------------------------------------------------------------------
//
// Plain civil-day arithmetic on the wall clock the zone database gives; the date library is not
// needed for it.

Calendar::Calendar(std::optional<TimeZone> zone)
    : m_zone(zone ? *zone : TimeZone::defaultZone())
{
}

namespace {
int daysInMonth(long long year, int month)
{
    static constexpr int lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

DateComponents componentsOfWallClock(long long local)
{
    long long days = floorDiv(local, kDay);
    long long second = local - days * kDay;
    auto civil = civilFromDays(days);
    DateComponents c;
    c.year = static_cast<int>(civil.year);
    c.month = civil.month;
    c.day = civil.day;
    c.hour = static_cast<int>(second / 3600);
    c.minute = static_cast<int>(second / 60 % 60);
    c.second = static_cast<int>(second % 60);
    c.weekday = static_cast<int>((days % 7 + 7 + 4) % 7) + 1; // 1970-01-01 was a Thursday
    return c;
}

long long wallClockOfComponents(const DateComponents& c)
{
    return daysFromCivil(c.year, c.month, c.day) * kDay + c.hour * 3600LL + c.minute * 60LL + c.second;
}
} // namespace

DateComponents Calendar::components(Date date) const
{
    if (!std::isfinite(date.seconds))
        return componentsOfWallClock(0);
    double fraction = 0;
    return componentsOfWallClock(wallClockOf(m_zone, date, fraction));
}

std::optional<Date> Calendar::dateFromComponents(const DateComponents& c) const
{
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > daysInMonth(c.year, c.month) || c.hour < 0
        || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59)
        return std::nullopt;
    auto moment = momentOf(m_zone, wallClockOfComponents(c), Skipped::Refuse);
    if (!moment)
        return std::nullopt;
    return Date { double(*moment) };
}

Date Calendar::startOfDay(Date date) const
{
    if (!std::isfinite(date.seconds))
        return date;
    auto c = components(date);
    c.hour = c.minute = c.second = 0;
    // A day whose midnight is skipped starts when its clocks are put forward.
    auto moment = momentOf(m_zone, wallClockOfComponents(c), Skipped::MoveOn);
    return moment ? Date { double(*moment) } : date;
}

Date Calendar::addingDays(Date date, int days) const
{
    if (!std::isfinite(date.seconds))
        return date;
    // The same wall-clock time that many days on; a time skipped on that day moves on past the change.
    double fraction = 0;
    long long local = wallClockOf(m_zone, date, fraction) + days * kDay;
    auto moment = momentOf(m_zone, local, Skipped::MoveOn);
    return moment ? Date { double(*moment) + fraction } : date;
}

bool Calendar::isSameDay(Date a, Date b) const
{
    auto x = components(a), y = components(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

long long Calendar::minutesBetween(Date a, Date b)
{
    return static_cast<long long>(std::trunc((b.seconds - a.seconds) / 60.0));
}

long long Calendar::secondsBetween(Date a, Date b)
{
    return static_cast<long long>(std::trunc(b.seconds - a.seconds));
}

} // namespace core
