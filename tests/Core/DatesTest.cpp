#include "TestSupport.h"

#include "Platform/Core/Dates.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <thread>
#include <tuple>
#include <vector>

using namespace core;
using kestro::testing::KestroTest;
using kestro::testing::shanghai;
using kestro::testing::TempDir;

class DatesTest : public KestroTest {};

TEST_F(DatesTest, EveryPatternRoundTrips)
{
    Date d = shanghai("2019-12-30 07:05:09");
    struct Case { const char* pattern; const char* text; };
    const Case cases[] = {
        { "yyyy-MM-dd", "2019-12-30" }, { "yyyy-MM-dd HH:mm:ss", "2019-12-30 07:05:09" },
        { "yyyy-MM-dd HH:mm", "2019-12-30 07:05" }, { "HH:mm", "07:05" }, { "HH:mm:ss", "07:05:09" },
        { "MM-dd", "12-30" }, { "MM/dd", "12/30" },
    };
    for (const auto& c : cases) {
        DateFormatter f(c.pattern);
        EXPECT_EQ(f.string(d), c.text) << c.pattern;
        auto back = f.date(c.text);
        ASSERT_TRUE(back) << c.pattern;
        EXPECT_EQ(f.string(*back), c.text) << c.pattern;
    }
    EXPECT_EQ(DateFormatter("yyyy-MM-dd HH:mm:ss").date("2019-12-30 07:05:09"), d);
}

TEST_F(DatesTest, CalendarYearStaysWhileWeekYearMovesAtTheTurn)
{
    Date d = shanghai("2019-12-30 12:00:00");
    EXPECT_EQ(DateFormatter("yyyy").string(d), "2019");
    EXPECT_EQ(DateFormatter("YYYY").string(d), "2020");
}

TEST_F(DatesTest, ParseFailureGivesNothing)
{
    DateFormatter f("yyyy-MM-dd HH:mm:ss");
    for (const char* bad : { "", "2019-12-30", "2019-13-01 00:00:00", "2019-02-30 00:00:00", "abc", "2019-12-30 07:05:09x" })
        EXPECT_FALSE(f.date(bad).has_value()) << bad;
}

TEST_F(DatesTest, TimeZoneDecidesTheWallClock)
{
    Date d = shanghai("2026-03-02 08:00:00");
    EXPECT_EQ(DateFormatter("HH:mm", TimeZone("UTC")).string(d), "00:00");
    EXPECT_EQ(TimeZone("Asia/Shanghai").secondsFromGMT(d), 8 * 3600);
    EXPECT_EQ(TimeZone("No/Such_Zone").identifier(), "UTC");
}

// The offsets read from the host's zone database agree with the C library's reading of the same
// files for zones north and south of the equator, at half and quarter hours, before and after
// daylight time changed, and long after the last change the files list (where the rule at their end
// decides); and the formatter's offset field shows that same offset.
TEST_F(DatesTest, ZoneDatabaseOffsetsAgreeWithTheCLibraryAndTheFormatter)
{
    const char* zones[] = { "Asia/Shanghai", "Europe/Berlin", "America/New_York", "Australia/Sydney",
                            "America/Santiago", "Asia/Kolkata", "Asia/Kathmandu", "Australia/Lord_Howe",
                            "Europe/Dublin", "America/St_Johns", "Pacific/Chatham", "UTC", "Etc/GMT+8",
                            "America/Mexico_City", "Asia/Tehran", "America/Asuncion", "Africa/Casablanca" };
    const char* moments[] = { "1950-06-01 12:00:00", "1988-07-15 03:00:00", "2026-01-15 12:00:00",
                              "2026-03-29 00:59:59", "2026-03-29 01:00:00", "2026-07-01 00:00:00",
                              "2026-10-25 00:59:59", "2026-10-25 01:00:00", "2026-12-31 23:30:00",
                              "2045-04-02 15:59:59", "2045-04-02 16:00:00", "2061-11-05 06:30:00" };
    const char* before = std::getenv("TZ");
    std::string saved = before ? before : "";
    DateFormatter utc("yyyy-MM-dd HH:mm:ss", TimeZone("UTC"));
    for (const char* id : zones) {
        TimeZone zone(id);
        ASSERT_EQ(zone.identifier(), id);
        ::setenv("TZ", id, 1);
        ::tzset();
        DateFormatter offset("xxxxx", zone); // "+05:45"
        for (const char* moment : moments) {
            Date at = *utc.date(moment);
            auto t = static_cast<time_t>(at.seconds);
            struct tm local {};
            ASSERT_TRUE(::localtime_r(&t, &local));
            EXPECT_EQ(zone.secondsFromGMT(at), local.tm_gmtoff) << id << " at " << moment << " UTC";
            std::string text = offset.string(at);
            ASSERT_EQ(text.size(), 6u) << text;
            int shown = (text[0] == '-' ? -1 : 1) * (std::stoi(text.substr(1, 2)) * 3600 + std::stoi(text.substr(4, 2)) * 60);
            EXPECT_EQ(shown, zone.secondsFromGMT(at)) << id << " at " << moment << " UTC";
        }
    }
    if (before)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// In zones whose rules changed lately, what a date shows, what a text reads as and what the calendar
// counts all follow the host's zone database, whatever zone data the date library carries.
TEST_F(DatesTest, ShownReadAndCountedDatesFollowTheZoneDatabase)
{
    struct Case {
        const char* zone;
        const char* utc;   // a moment
        const char* local; // its wall clock there, by the rules of the host's files
        int weekday;
    };
    const Case cases[] = {
        // No daylight time since the end of 2022.
        { "America/Mexico_City", "2026-07-16 05:30:00", "2026-07-15 23:30:00", 4 },
        { "America/Mexico_City", "2026-01-16 05:30:00", "2026-01-15 23:30:00", 5 },
        // A zone split off in 2022, with the daylight time of its neighbours across the border.
        { "America/Ciudad_Juarez", "2026-07-15 05:30:00", "2026-07-14 23:30:00", 3 },
        // An hour later since 2023, with daylight time again from 2024.
        { "America/Nuuk", "2026-01-15 01:30:00", "2026-01-14 23:30:00", 4 },
        // On standard time all year since the end of 2024.
        { "America/Asuncion", "2026-07-15 02:30:00", "2026-07-14 23:30:00", 3 },
        { "Asia/Shanghai", "2026-03-01 16:00:00", "2026-03-02 00:00:00", 2 },
    };
    const char* before = std::getenv("TZ");
    std::string saved = before ? before : "";
    DateFormatter utc("yyyy-MM-dd HH:mm:ss", TimeZone("UTC"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.utc);
        TimeZone zone(c.zone);
        ASSERT_EQ(zone.identifier(), c.zone);
        Date at = *utc.date(c.utc);
        auto t = static_cast<time_t>(at.seconds);
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        struct tm local {};
        ASSERT_TRUE(::localtime_r(&t, &local));
        char expected[32];
        std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local);
        ASSERT_EQ(std::string(expected), c.local) << "the host's zone files predate the change";

        DateFormatter there("yyyy-MM-dd HH:mm:ss", zone);
        EXPECT_EQ(there.string(at), c.local);
        EXPECT_EQ(there.date(c.local), at);
        Calendar calendar(zone);
        auto fields = calendar.components(at);
        EXPECT_EQ(DateFormatter("yyyy-MM-dd", zone).string(calendar.startOfDay(at)), std::string(c.local).substr(0, 10));
        EXPECT_EQ(fields.weekday, c.weekday);
        EXPECT_EQ(calendar.dateFromComponents(fields), Date { std::floor(at.seconds) });
    }
    if (before)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// A zone file that lists no changes and gives only its closing rule (as slim zone files do for most
// zones): the rule alone must give the offsets the full files give.
TEST_F(DatesTest, AZoneFileOfOnlyARuleGivesTheOffsetsOfTheFullFile)
{
    struct Case {
        const char* rule;
        const char* like;
    };
    const Case cases[] = {
        { "CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Berlin" },
        { "AEST-10AEDT,M10.1.0,M4.1.0/3", "Australia/Sydney" },
        { "EST5EDT,M3.2.0,M11.1.0", "America/New_York" },
        { "<-04>4<-03>,M9.1.6/24,M4.1.6/24", "America/Santiago" },
        { "NZST-12NZDT,M9.5.0,M4.1.0/3", "Pacific/Auckland" },
        { "<+0545>-5:45", "Asia/Kathmandu" },
    };
    TempDir dir;
    auto bigEndian = [](uint32_t v) {
        return std::string { char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff) };
    };
    // One time type, no changes; the 64-bit block repeats the 32-bit one, then the rule.
    auto zoneFile = [&](const std::string& rule) {
        std::string block = bigEndian(0) + bigEndian(0) + bigEndian(0) + bigEndian(0) + bigEndian(1) + bigEndian(4);
        std::string data = bigEndian(0) + std::string(1, '\0') + std::string(1, '\0') + std::string("ZZZ\0", 4);
        std::string head = std::string("TZif2") + std::string(15, '\0') + block;
        return head + data + head + data + "\n" + rule + "\n";
    };
    std::vector<TimeZone> full;
    for (const auto& c : cases)
        full.emplace_back(c.like);
    const char* before = std::getenv("TZDIR");
    std::string saved = before ? before : "";
    ::setenv("TZDIR", dir.path().c_str(), 1);
    int n = 0;
    std::vector<std::pair<TimeZone, TimeZone>> pairs;
    for (const auto& c : cases) {
        std::string name = "Rules/Only" + std::to_string(n++);
        core::fs::create_directories(dir.path() / "Rules");
        std::ofstream(dir.path() / name, std::ios::binary) << zoneFile(c.rule);
        TimeZone ruled(name);
        EXPECT_EQ(ruled.identifier(), name) << c.rule;
        pairs.emplace_back(ruled, full[pairs.size()]);
    }
    if (before)
        ::setenv("TZDIR", saved.c_str(), 1);
    else
        ::unsetenv("TZDIR");
    DateFormatter utc("yyyy-MM-dd HH:mm:ss", TimeZone("UTC"));
    Date from = *utc.date("2026-01-01 00:00:00");
    for (size_t i = 0; i < pairs.size(); ++i)
        for (double hours = 0; hours < 2 * 366 * 24; hours += 1.5) // two years, every hour and a half
            EXPECT_EQ(pairs[i].first.secondsFromGMT(from.addingSeconds(hours * 3600)),
                      pairs[i].second.secondsFromGMT(from.addingSeconds(hours * 3600)))
                << cases[i].rule << " at hour " << hours;
}

// Zone names are looked up as files of the zone database, so a name that is a path leading
// elsewhere is no zone at all.
TEST_F(DatesTest, ZoneNamesThatLeadOutOfTheZoneDatabaseAreUnknown)
{
    for (const char* id : { "../../../etc/passwd", "/etc/localtime", "Asia/../Asia/Shanghai", "Asia//Shanghai", "",
                            "Asia/Shanghai/", "./UTC", "zone.tab", "No/Such_Zone" })
        EXPECT_EQ(TimeZone(id).identifier(), "UTC") << id;
}

// Day counts since 1970-01-01 and the dates they fall on, both ways, across leap days, centuries and
// days before 1970.
TEST_F(DatesTest, CivilDaysCountFromTheStartOf1970BothWays)
{
    struct Case {
        long long year;
        int month, day;
        long long days;
    };
    const Case cases[] = {
        { 1970, 1, 1, 0 }, { 1969, 12, 31, -1 }, { 1972, 2, 29, 789 }, { 2000, 2, 29, 11016 },
        { 2000, 3, 1, 11017 }, { 2026, 12, 13, 20800 }, { 2100, 3, 1, 47541 }, { 1900, 2, 28, -25509 },
        { 1600, 3, 1, -135080 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(daysFromCivil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
        auto back = civilFromDays(c.days);
        EXPECT_EQ(std::make_tuple(back.year, back.month, back.day), std::make_tuple(c.year, c.month, c.day)) << c.days;
    }
}

// A zone named without being looked up and one set outright: whichever came last is the default, and a
// named zone that does not exist gives UTC once a date needs it.
TEST_F(DatesTest, DefaultZoneIsTheLastOneNamedOrSet)
{
    Date d = shanghai("2026-03-02 08:00:00");
    TimeZone::nameDefaultZone("Europe/Berlin");
    EXPECT_EQ(TimeZone::defaultZone().identifier(), "Europe/Berlin");
    EXPECT_EQ(DateFormatter::format(d, "HH:mm"), "01:00");

    TimeZone::nameDefaultZone("America/New_York");
    TimeZone::setDefaultZone(TimeZone("UTC"));
    EXPECT_EQ(DateFormatter::format(d, "HH:mm"), "00:00");

    TimeZone::setDefaultZone(TimeZone("UTC"));
    TimeZone::nameDefaultZone("Asia/Tokyo");
    EXPECT_EQ(DateFormatter::format(d, "HH:mm"), "09:00");

    TimeZone::nameDefaultZone("No/Such_Zone");
    EXPECT_EQ(TimeZone::defaultZone().identifier(), "UTC");
    TimeZone::nameDefaultZone("Asia/Shanghai");
}

TEST_F(DatesTest, CalendarWeekdaysAndArithmetic)
{
    Calendar cal;
    auto c = cal.components(shanghai("2026-03-02 08:20:30")); // a Monday
    EXPECT_EQ(c.year, 2026);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 2);
    EXPECT_EQ(c.weekday, 2);
    EXPECT_EQ(cal.components(shanghai("2026-03-01 00:00:00")).weekday, 1); // Sunday
    EXPECT_EQ(cal.components(shanghai("2026-03-07 23:59:59")).weekday, 7); // Saturday
    EXPECT_EQ(cal.addingDays(shanghai("2026-02-28 10:00:00"), 1), shanghai("2026-03-01 10:00:00"));
    EXPECT_EQ(cal.startOfDay(shanghai("2026-03-02 08:20:30")), shanghai("2026-03-02 00:00:00"));
    EXPECT_TRUE(cal.isSameDay(shanghai("2026-03-02 00:00:00"), shanghai("2026-03-02 23:59:59")));
    EXPECT_FALSE(cal.isSameDay(shanghai("2026-03-02 23:59:59"), shanghai("2026-03-03 00:00:00")));
    EXPECT_EQ(Calendar::minutesBetween(shanghai("2026-03-02 08:00:00"), shanghai("2026-03-02 08:10:59")), 10);
    EXPECT_EQ(Calendar::secondsBetween(shanghai("2026-03-02 08:00:00"), shanghai("2026-03-02 08:00:59")), 59);
    EXPECT_FALSE(cal.dateFromComponents({ 2026, 2, 30, 0, 0, 0, 0 }).has_value());
}

TEST_F(DatesTest, FormattersKeptForReuseFollowTheirZoneAndThread)
{
    // One pattern in two zones, asked alternately: a formatter kept for one zone must never answer
    // for the other, and a failed parse must not spoil the next one.
    Date d = shanghai("2019-12-30 07:05:09");
    DateFormatter inShanghai("yyyy-MM-dd HH:mm", TimeZone("Asia/Shanghai"));
    DateFormatter inUtc("yyyy-MM-dd HH:mm", TimeZone("UTC"));
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(inShanghai.string(d), "2019-12-30 07:05");
        EXPECT_EQ(inUtc.string(d), "2019-12-29 23:05");
        EXPECT_FALSE(inUtc.date("2019-02-30 00:00"));
        EXPECT_EQ(inUtc.date("2019-12-29 23:05"), inShanghai.date("2019-12-30 07:05"));
    }
    // Another thread keeps formatters of its own.
    std::string elsewhere;
    std::thread([&] { elsewhere = inUtc.string(d); }).join();
    EXPECT_EQ(elsewhere, "2019-12-29 23:05");
    Calendar utc(TimeZone("UTC"));
    EXPECT_EQ(utc.components(d).hour, 23);
    EXPECT_EQ(Calendar(TimeZone("Asia/Shanghai")).components(d).hour, 7);
    EXPECT_EQ(utc.components(d).day, 29);
}

TEST_F(DatesTest, HostZoneComesFromTheZoneTheHostNames)
{
    const char* before = std::getenv("TZ");
    std::string saved = before ? before : "";
    struct Case {
        const char* tz;
        const char* zone; // nullptr: any zone the date library settles on, as long as one comes back
    };
    const Case cases[] = {
        { "Asia/Shanghai", "Asia/Shanghai" },
        { ":Europe/Paris", "Europe/Paris" },
        { "/usr/share/zoneinfo/America/New_York", "America/New_York" },
        { "Mars/Olympus_Mons", nullptr },
        { "CST-8", nullptr },
    };
    for (const auto& c : cases) {
        ::setenv("TZ", c.tz, 1);
        auto zone = core::TimeZone::systemZone();
        if (c.zone)
            EXPECT_EQ(zone.identifier(), c.zone) << c.tz;
        else
            EXPECT_FALSE(zone.identifier().empty()) << c.tz;
    }
    if (before)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
}
