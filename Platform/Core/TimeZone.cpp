// Time zones from the host's zone database (the compiled zone files under /usr/share/zoneinfo, or
// $TZDIR), without the date library: a program that only needs today's date in the phone's zone (one
// store query, the sandbox's school clock) neither loads nor starts it. These offsets are the only
// ones: calendar arithmetic counts civil days on them, and the date library formats and reads dates
// with a fixed offset taken from them, never with zone data of its own.

#include "Platform/Core/Dates.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace core {

// The helpers have a namespace of their own, as this file is compiled together with others.
namespace {
namespace zonefile {

// ---- the rule after the last listed change: "CET-1CEST,M3.5.0,M10.5.0/3" ------------------------

struct RuleDay {
    enum Kind { Julian, ZeroBased, MonthWeekDay } kind = MonthWeekDay;
    int day = 0; // Julian 1..365 (February 29 never counted); zero-based 0..365; weekday 0 (Sunday)..6
    int month = 0;
    int week = 0; // 1..5, 5 meaning the last
    long seconds = 7200; // local time of the change
};

struct PosixRule {
    long standard = 0; // seconds east of UTC
    bool hasDaylight = false;
    long daylight = 0;
    RuleDay start, end;
};

bool isLeap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

class RuleParser {
public:
    explicit RuleParser(std::string_view text)
        : m_text(text)
    {
    }

    std::optional<PosixRule> parse()
    {
        PosixRule rule;
        long offset = 0;
        if (!name() || !time(offset, 24))
            return std::nullopt;
        rule.standard = -offset; // the rule counts west of UTC
        if (done())
            return rule;
        if (!name())
            return std::nullopt;
        rule.hasDaylight = true;
        rule.daylight = rule.standard + 3600;
        if (!done() && peek() != ',') {
            if (!time(offset, 24))
                return std::nullopt;
            rule.daylight = -offset;
        }
        // Without dates, the changes of the United States (the zone files always give them).
        rule.start = RuleDay { RuleDay::MonthWeekDay, 0, 3, 2, 7200 };
        rule.end = RuleDay { RuleDay::MonthWeekDay, 0, 11, 1, 7200 };
        if (done())
            return rule;
        if (!take(',') || !day(rule.start) || !take(',') || !day(rule.end) || !done())
            return std::nullopt;
        return rule;
    }

private:
    bool done() const { return m_at >= m_text.size(); }
    char peek() const { return done() ? '\0' : m_text[m_at]; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    bool number(long& out, int digits)
    {
        size_t begin = m_at;
        out = 0;
        while (!done() && std::isdigit(static_cast<unsigned char>(peek())) && m_at - begin < static_cast<size_t>(digits))
            out = out * 10 + (m_text[m_at++] - '0');
        return m_at > begin;
    }
    bool name()
    {
        if (take('<')) {
            size_t close = m_text.find('>', m_at);
            if (close == std::string_view::npos || close - m_at < 3)
                return false;
            m_at = close + 1;
            return true;
        }
        size_t begin = m_at;
        while (!done() && std::isalpha(static_cast<unsigned char>(peek())))
            ++m_at;
        return m_at - begin >= 3;
    }
    // [+-]hh[:mm[:ss]], hours up to `maxHours` (167 in change times of newer files).
    bool time(long& out, long maxHours)
    {
        bool negative = take('-');
        if (!negative)
            take('+');
        long h = 0, m = 0, s = 0;
        if (!number(h, 3) || h > maxHours)
            return false;
        if (take(':') && (!number(m, 2) || m > 59 || (take(':') && (!number(s, 2) || s > 59))))
            return false;
        out = h * 3600 + m * 60 + s;
        if (negative)
            out = -out;
        return true;
    }
    bool day(RuleDay& out)
    {
        long value = 0;
        if (take('J')) {
            if (!number(value, 3) || value < 1 || value > 365)
                return false;
            out.kind = RuleDay::Julian;
            out.day = static_cast<int>(value);
        } else if (take('M')) {
            long m = 0, w = 0, d = 0;
            if (!number(m, 2) || !take('.') || !number(w, 1) || !take('.') || !number(d, 1))
                return false;
            if (m < 1 || m > 12 || w < 1 || w > 5 || d > 6)
                return false;
            out = RuleDay { RuleDay::MonthWeekDay, static_cast<int>(d), static_cast<int>(m), static_cast<int>(w), 7200 };
        } else {
            if (!number(value, 3) || value > 365)
                return false;
            out.kind = RuleDay::ZeroBased;
            out.day = static_cast<int>(value);
        }
        out.seconds = 7200;
        if (take('/'))
            return time(out.seconds, 167);
        return true;
    }

    std::string_view m_text;
    size_t m_at = 0;
};

// Days since 1970-01-01 of a rule's day in `year`.
long long ruleDay(const RuleDay& d, long long year)
{
    long long jan1 = core::daysFromCivil(year, 1, 1);
    switch (d.kind) {
    case RuleDay::Julian:
        return jan1 + d.day - 1 + (isLeap(year) && d.day >= 60 ? 1 : 0);
    case RuleDay::ZeroBased:
        return jan1 + d.day;
    case RuleDay::MonthWeekDay: {
        long long first = core::daysFromCivil(year, d.month, 1);
        int firstWeekday = static_cast<int>(((first % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
        long long day = first + (d.day - firstWeekday + 7) % 7 + 7LL * (d.week - 1);
        long long nextMonth = d.month == 12 ? core::daysFromCivil(year + 1, 1, 1) : core::daysFromCivil(year, d.month + 1, 1);
        while (day >= nextMonth) // week 5: the last such weekday of the month
            day -= 7;
        return day;
    }
    }
    return jan1;
}

long ruleOffset(const PosixRule& rule, long long at)
{
    if (!rule.hasDaylight)
        return rule.standard;
    long long local = at + rule.standard;
    long long year = core::civilFromDays(local >= 0 ? local / 86400 : (local - 86399) / 86400).year;
    // The change to daylight time is given in standard time, the change back in daylight time.
    long long start = ruleDay(rule.start, year) * 86400 + rule.start.seconds - rule.standard;
    long long end = ruleDay(rule.end, year) * 86400 + rule.end.seconds - rule.daylight;
    bool daylight = start < end ? (at >= start && at < end) : !(at >= end && at < start);
    return daylight ? rule.daylight : rule.standard;
}

// ---- compiled zone files -------------------------------------------------------------------------

struct ZoneRules {
    std::vector<long long> changes; // moments of change, ascending
    std::vector<uint8_t> typeAfter; // the offset in force from each change on
    std::vector<long> offsets;      // seconds east of UTC, by type
    std::optional<PosixRule> rule;  // after the last change
    long before = 0;                // before the first change

    long offsetAt(long long at) const
    {
        if (changes.empty() || at < changes.front())
            return changes.empty() && rule ? ruleOffset(*rule, at) : before;
        if (at >= changes.back() && rule)
            return ruleOffset(*rule, at);
        auto it = std::upper_bound(changes.begin(), changes.end(), at);
        return offsets[typeAfter[static_cast<size_t>(it - changes.begin()) - 1]];
    }
};

class Reader {
public:
    explicit Reader(std::string_view data)
        : m_data(data)
    {
    }
    bool skip(size_t n)
    {
        if (m_data.size() - m_at < n)
            return false;
        m_at += n;
        return true;
    }
    bool bytes(size_t n, std::string_view& out)
    {
        if (m_data.size() - m_at < n)
            return false;
        out = m_data.substr(m_at, n);
        m_at += n;
        return true;
    }
    bool integer(size_t width, long long& out)
    {
        std::string_view raw;
        if (!bytes(width, raw))
            return false;
        uint64_t value = 0;
        for (char c : raw)
            value = (value << 8) | static_cast<uint8_t>(c);
        if (width == 4)
            out = static_cast<int32_t>(static_cast<uint32_t>(value));
        else
            out = static_cast<int64_t>(value);
        return true;
    }
    std::string_view rest() const { return m_data.substr(m_at); }

private:
    std::string_view m_data;
    size_t m_at = 0;
};

struct Counts {
    long long utIndicators = 0, standardIndicators = 0, leaps = 0, changes = 0, types = 0, chars = 0;
};

bool header(Reader& in, char& version, Counts& c)
{
    std::string_view magic;
    if (!in.bytes(4, magic) || magic != "TZif")
        return false;
    std::string_view v;
    if (!in.bytes(1, v) || !in.skip(15))
        return false;
    version = v[0];
    for (long long* field : { &c.utIndicators, &c.standardIndicators, &c.leaps, &c.changes, &c.types, &c.chars })
        if (!in.integer(4, *field) || *field < 0 || *field > 100000)
            return false;
    return c.types > 0;
}

std::optional<ZoneRules> parseZoneFile(std::string_view data)
{
    Reader in(data);
    char version = 0;
    Counts c;
    if (!header(in, version, c))
        return std::nullopt;
    size_t width = 4;
    if (version >= '2') {
        // The first block is for 32-bit readers; the second holds the same with 64-bit moments.
        size_t first = static_cast<size_t>(c.changes * 5 + c.types * 6 + c.chars + c.leaps * 8 + c.standardIndicators + c.utIndicators);
        if (!in.skip(first) || !header(in, version, c))
            return std::nullopt;
        width = 8;
    }
    ZoneRules zone;
    for (long long i = 0; i < c.changes; ++i) {
        long long at = 0;
        if (!in.integer(width, at))
            return std::nullopt;
        zone.changes.push_back(at);
    }
    std::string_view indices;
    if (!in.bytes(static_cast<size_t>(c.changes), indices))
        return std::nullopt;
    for (char i : indices) {
        if (static_cast<uint8_t>(i) >= c.types)
            return std::nullopt;
        zone.typeAfter.push_back(static_cast<uint8_t>(i));
    }
    for (long long t = 0; t < c.types; ++t) {
        long long offset = 0;
        if (!in.integer(4, offset) || !in.skip(2)) // the offset, then whether daylight time and the name
            return std::nullopt;
        zone.offsets.push_back(static_cast<long>(offset));
    }
    // Before the first change, the first type holds.
    zone.before = zone.offsets.front();
    if (!in.skip(static_cast<size_t>(c.chars + c.leaps * (width + 4) + c.standardIndicators + c.utIndicators)))
        return std::nullopt;
    if (width == 8) {
        auto footer = in.rest();
        if (footer.size() >= 2 && footer.front() == '\n') {
            auto close = footer.find('\n', 1);
            auto text = footer.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            if (!text.empty())
                zone.rule = RuleParser(text).parse();
        }
    }
    return zone;
}

// A zone name, as a path under the zone folder: letters, digits and "_+-" in parts separated by "/",
// no part "." or "..", so that no name reaches outside that folder.
bool isZoneName(const std::string& id)
{
    if (id.empty() || id.size() > 128 || id.front() == '/' || id.back() == '/')
        return false;
    size_t partStart = 0;
    for (size_t i = 0; i <= id.size(); ++i) {
        if (i == id.size() || id[i] == '/') {
            std::string_view part(id.data() + partStart, i - partStart);
            if (part.empty() || part == "." || part == "..")
                return false;
            partStart = i + 1;
            continue;
        }
        char c = id[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

std::string zoneFolder()
{
    const char* dir = std::getenv("TZDIR");
    return dir && *dir ? dir : "/usr/share/zoneinfo";
}

std::mutex g_rulesMutex;
std::map<std::string, std::shared_ptr<const ZoneRules>, std::less<>> g_rules;

// The zone's rules, read once per name; nothing for a name the database does not have.
std::shared_ptr<const ZoneRules> rulesOf(const std::string& id)
{
    std::lock_guard lock(g_rulesMutex);
    if (auto found = g_rules.find(id); found != g_rules.end())
        return found->second;
    std::shared_ptr<const ZoneRules> rules;
    if (id == "UTC" || id == "Etc/UTC" || id == "GMT" || id == "Etc/GMT") {
        // Known with or without the database.
        rules = std::make_shared<const ZoneRules>();
    } else if (isZoneName(id)) {
        std::string data;
        int fd = ::open((zoneFolder() + "/" + id).c_str(), O_RDONLY | O_CLOEXEC);
        // The largest zone file is a few kilobytes; anything far larger is not one.
        char chunk[16384];
        for (ssize_t n; fd >= 0 && data.size() <= (1 << 20) && (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            data.append(chunk, static_cast<size_t>(n));
        if (fd >= 0)
            ::close(fd);
        if (auto parsed = parseZoneFile(data))
            rules = std::make_shared<const ZoneRules>(std::move(*parsed));
    }
    if (g_rules.size() >= 256)
        g_rules.clear();
    g_rules.emplace(id, rules);
    return rules;
}

// The zone's name from the TZ variable or the /etc/localtime link ("/usr/share/zoneinfo/Asia/Shanghai").
// Nothing when the host names its zone some other way (a copied file); a TZ that is not a zone name
// (a POSIX rule) comes back as it is and is then not known.
std::optional<std::string> namedHostZone()
{
    auto fromPath = [](const std::string& path) -> std::optional<std::string> {
        auto at = path.find("zoneinfo/");
        if (at == std::string::npos)
            return std::nullopt;
        return path.substr(at + 9);
    };
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string name = tz[0] == ':' ? tz + 1 : tz;
        return name.starts_with('/') ? fromPath(name) : name;
    }
    char link[512];
    ssize_t n = ::readlink("/etc/localtime", link, sizeof link - 1);
    if (n <= 0)
        return std::nullopt;
    return fromPath(std::string(link, static_cast<size_t>(n)));
}

std::atomic<std::string (*)()> g_hostZoneDetector { nullptr };

std::mutex g_zoneMutex;
std::optional<TimeZone> g_defaultZone;
std::optional<std::string> g_namedZone;

} // namespace zonefile
} // namespace

long long daysFromCivil(long long year, int month, int day)
{
    year -= month <= 2;
    long long era = (year >= 0 ? year : year - 399) / 400;
    auto yearOfEra = static_cast<unsigned>(year - era * 400);
    auto m = static_cast<unsigned>(month);
    unsigned dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<unsigned>(day) - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

CivilDay civilFromDays(long long days)
{
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    long long dayOfEra = days - era * 146097;
    long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    long long mp = (5 * dayOfYear + 2) / 153;
    CivilDay out;
    out.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    out.year = yearOfEra + era * 400 + (out.month <= 2 ? 1 : 0);
    return out;
}

TimeZone::TimeZone(std::string identifier)
    : m_id(zonefile::rulesOf(identifier) ? std::move(identifier) : std::string("UTC"))
{
}

int TimeZone::secondsFromGMT(Date at) const
{
    auto rules = zonefile::rulesOf(m_id);
    if (!rules || !std::isfinite(at.seconds))
        return 0;
    return static_cast<int>(rules->offsetAt(static_cast<long long>(std::floor(at.seconds))));
}

TimeZone TimeZone::defaultZone()
{
    std::lock_guard lock(zonefile::g_zoneMutex);
    if (zonefile::g_namedZone) {
        zonefile::g_defaultZone = TimeZone(*zonefile::g_namedZone);
        zonefile::g_namedZone.reset();
    }
    if (!zonefile::g_defaultZone)
        zonefile::g_defaultZone = systemZone();
    return *zonefile::g_defaultZone;
}

void TimeZone::setDefaultZone(const TimeZone& zone)
{
    std::lock_guard lock(zonefile::g_zoneMutex);
    zonefile::g_namedZone.reset();
    zonefile::g_defaultZone = zone;
}

void TimeZone::nameDefaultZone(std::string identifier)
{
    std::lock_guard lock(zonefile::g_zoneMutex);
    zonefile::g_namedZone = std::move(identifier);
}

void TimeZone::setHostZoneDetector(std::string (*detect)())
{
    zonefile::g_hostZoneDetector.store(detect);
}

TimeZone TimeZone::systemZone()
{
    // An unknown name gives UTC, which is then not the name asked for.
    if (auto id = zonefile::namedHostZone()) {
        TimeZone named(*id);
        if (named.identifier() == *id)
            return named;
    }
    if (auto* detect = zonefile::g_hostZoneDetector.load())
        return TimeZone(detect());
    return TimeZone("UTC");
}

} // namespace core
