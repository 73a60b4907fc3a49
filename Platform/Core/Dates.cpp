#include "Platform/Core/Dates.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <map>

namespace core {

namespace {
std::unique_ptr<icu::TimeZone> icuZone(const std::string& id)
{
    std::unique_ptr<icu::TimeZone> z(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    return z;
}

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
std::unique_ptr<icu::SimpleDateFormat> makeFormat(const std::string& pattern, const TimeZone& zone)
{
    UErrorCode status = U_ZERO_ERROR;
    // A fixed POSIX-like locale keeps digits ASCII and the Gregorian calendar whatever the host says.
    auto fmt = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                       icu::Locale("zh", "CN"), status);
    if (U_FAILURE(status))
        return nullptr;
    fmt->adoptTimeZone(icuZone(zone.identifier()).release());
    std::unique_ptr<icu::Calendar> cal(new icu::GregorianCalendar(icuZone(zone.identifier()).release(), icu::Locale("zh", "CN"), status));
    if (U_SUCCESS(status)) {
        cal->setFirstDayOfWeek(UCAL_MONDAY);
        cal->setMinimalDaysInFirstWeek(4);
        fmt->adoptCalendar(cal.release());
    }
    fmt->setLenient(false);
    return fmt;
}

// Building a formatter loads locale data and costs far more than formatting one date; screens format
// the same few patterns over and over. ICU formatters are not safe to share between threads, so each
// thread keeps its own, by pattern and zone (a pattern that will not build is remembered too).
icu::SimpleDateFormat* cachedFormat(const std::string& pattern, const TimeZone& zone)
{
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::SimpleDateFormat>> formats;
    auto key = std::make_pair(pattern, zone.identifier());
    auto found = formats.find(key);
    if (found == formats.end()) {
        if (formats.size() >= 64)
            formats.clear();
        found = formats.emplace(std::move(key), makeFormat(pattern, zone)).first;
    }
    return found->second.get();
}
} // namespace

std::string DateFormatter::string(Date date) const
{
    auto* fmt = cachedFormat(m_pattern, m_zone);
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
    auto* fmt = cachedFormat(m_pattern, m_zone);
    if (!fmt)
        return std::nullopt;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition pos(0);
    UDate parsed = fmt->parse(input, pos);
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length())
        return std::nullopt;
    return fromUDate(parsed);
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

Calendar::Calendar(std::optional<TimeZone> zone)
    : m_zone(zone ? *zone : TimeZone::defaultZone())
{
}

namespace {
// A fresh calendar for the zone, cloned from one kept per thread and zone (cloning skips the locale
// lookup that dominates building one).
std::unique_ptr<icu::GregorianCalendar> makeCalendar(const TimeZone& zone)
{
    thread_local std::map<std::string, std::unique_ptr<icu::GregorianCalendar>> prototypes;
    auto found = prototypes.find(zone.identifier());
    if (found == prototypes.end()) {
        if (prototypes.size() >= 16)
            prototypes.clear();
        UErrorCode status = U_ZERO_ERROR;
        auto cal = std::make_unique<icu::GregorianCalendar>(icuZone(zone.identifier()).release(), icu::Locale("zh", "CN"), status);
        cal->setFirstDayOfWeek(UCAL_MONDAY);
        found = prototypes.emplace(zone.identifier(), std::move(cal)).first;
    }
    return std::unique_ptr<icu::GregorianCalendar>(found->second->clone());
}
} // namespace

DateComponents Calendar::components(Date date) const
{
    auto cal = makeCalendar(m_zone);
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(date), status);
    DateComponents c;
    c.year = cal->get(UCAL_YEAR, status);
    c.month = cal->get(UCAL_MONTH, status) + 1;
    c.day = cal->get(UCAL_DATE, status);
    c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    c.minute = cal->get(UCAL_MINUTE, status);
    c.second = cal->get(UCAL_SECOND, status);
    c.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
    return c;
}

std::optional<Date> Calendar::dateFromComponents(const DateComponents& c) const
{
    auto cal = makeCalendar(m_zone);
    cal->setLenient(false);
    cal->clear();
    cal->set(c.year, c.month - 1, c.day, c.hour, c.minute, c.second);
    UErrorCode status = U_ZERO_ERROR;
    UDate t = cal->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(t);
}

Date Calendar::startOfDay(Date date) const
{
    auto c = components(date);
    c.hour = c.minute = c.second = 0;
    auto d = dateFromComponents(c);
    return d ? *d : date;
}

Date Calendar::addingDays(Date date, int days) const
{
    auto cal = makeCalendar(m_zone);
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(date), status);
    cal->add(UCAL_DATE, days, status);
    UDate t = cal->getTime(status);
    return U_FAILURE(status) ? date : fromUDate(t);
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
