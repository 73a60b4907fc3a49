#include "TestSupport.h"

#include "Platform/Core/Dates.h"

#include <thread>

using namespace core;
using kestro::testing::KestroTest;
using kestro::testing::shanghai;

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
