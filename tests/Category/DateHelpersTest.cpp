// Relative time texts and week headers, with the manual clock.

#include "Class/Category/DateCategory.h"
#include "Class/Category/DateUtils.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/Localization.h"

#include "support/TestSupport.h"

namespace kestro {
namespace {

// Fixes the clock with setNow, then compares relative texts and week header rows with
// hand-computed results. Where the exact number matters, useProbeTexts first writes a small format
// table into the test's home folder and loads it, so that the expected strings carry the raw
// value. The loaded table is static state, which is why TearDown loads the default one again
// before the base class cleans up.
class DateHelpersTest : public testing::KestroTest {
protected:
    void TearDown() override
    {
        // Without this reload a later test in the same process would still read the probe formats.
        core::Localization::reload();
        KestroTest::TearDown();
    }

    // A table whose formats show the exact number passed.
    void useProbeTexts()
    {
        auto path = m_home->path() / "probe.json";
        core::files::writeAtomically(path,
            R"({"NSDateCategory.text1":"now","NSDateCategory.text2":"m=%g","NSDateCategory.text3":"h=%g"})");
        core::Localization::reload(path.string());
    }
};

TEST_F(DateHelpersTest, RelativeTextByElapsedSeconds)
{
    useProbeTexts();
    setNow("2026-03-02 08:00:00");
    core::Date now = testing::shanghai("2026-03-02 08:00:00");
    struct Row {
        double elapsed;
        std::string text;
    };
    // The steps lie at 60, 3600, 86400, 172800 and 259200 seconds, with rows on or just beside
    // them. Minutes and hours are passed as fractions: 90 / 60 gives 1.5, and 3599 / 60 prints as
    // 59.9833 because %g keeps six digits. A time in the future, -3600, still reads "now".
    const std::vector<Row> rows {
        { 0, "now" },
        { 59, "now" },
        { -3600, "now" },
        { 60, "m=1" },
        { 90, "m=1.5" },
        { 3599, "m=59.9833" },
        { 3600, "h=1" },
        { 23 * 3600, "h=23" },
        { 86399, "h=23.9997" },
        { 86400, "昨天 08:00" },
        { 25 * 3600, "昨天 07:00" },
        { 172799, "昨天 08:00" },
        { 172800, "前天 08:00" },
        { 259199, "前天 08:00" },
        { 259200, "2026-02-27 08:00" },
        { 400 * 86400.0, "2025-01-26 08:00" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(styTimeIntervalDescription(now.addingSeconds(-row.elapsed)), row.text) << row.elapsed;
}

TEST_F(DateHelpersTest, DaysAreCountedIn24HourSpans)
{
    useProbeTexts();
    // From 23:30 on 28 February to 00:30 on 2 March is 25 hours, so the text says yesterday
    // although the date is two days back.
    setNow("2026-03-02 00:30:00");
    EXPECT_EQ(styTimeIntervalDescription(testing::shanghai("2026-02-28 23:30:00")), "昨天 23:30");
    setNow("2026-03-02 08:00:00");
    // Only 23 hours have passed, so a time on the previous date still gets the hour text.
    EXPECT_EQ(styTimeIntervalDescription(testing::shanghai("2026-03-01 09:00:00")), "h=23");
}

TEST_F(DateHelpersTest, ShippedTextsTakeTheNumber)
{
    for (const char* key : { "NSDateCategory.text1", "NSDateCategory.text2", "NSDateCategory.text3" })
        EXPECT_TRUE(core::Localization::hasKey(key)) << key;
    // No percent sign may remain, which shows that the format took its argument.
    EXPECT_EQ(core::LF("NSDateCategory.text2", { 5.0 }).find('%'), std::string::npos);
    EXPECT_NE(core::LF("NSDateCategory.text3", { 5.0 }).find('5'), std::string::npos);
}

TEST_F(DateHelpersTest, WeekHeaders)
{
    using Texts = std::vector<std::string>;
    setNow("2023-03-01 10:00:00"); // a Wednesday
    // The row is a month followed by the days from Monday to Sunday. The month is that of the
    // current day: Monday is 27 February, yet the header says March.
    EXPECT_EQ(DateUtils::getDatesOfCurrence(), (Texts { "3月", "27", "28", "1", "2", "3", "4", "5" }));
    EXPECT_EQ(DateUtils::getDatesSinceCurence(0), DateUtils::getDatesOfCurrence());
    EXPECT_EQ(DateUtils::getDatesSinceCurence(1), (Texts { "3月", "6", "7", "8", "9", "10", "11", "12" }));
    EXPECT_EQ(DateUtils::getDatesSinceCurence(-1), (Texts { "2月", "20", "21", "22", "23", "24", "25", "26" }));

    setNow("2023-03-05 21:00:00"); // a Sunday
    EXPECT_EQ(DateUtils::getDatesOfCurrence(), (Texts { "3月", "27", "28", "1", "2", "3", "4", "5" }));
    // On a Sunday the two calls differ: offset 0 gives the week starting the next day, while
    // getDatesOfCurrence gives the week ending today.
    EXPECT_EQ(DateUtils::getDatesSinceCurence(0), (Texts { "3月", "6", "7", "8", "9", "10", "11", "12" }));

    setNow("2023-08-01 09:00:00"); // a Tuesday after a Monday in July
    EXPECT_EQ(DateUtils::getDatesOfCurrence(), (Texts { "8月", "31", "1", "2", "3", "4", "5", "6" }));

    setNow("2024-02-26 00:00:00"); // a Monday in a leap February
    EXPECT_EQ(DateUtils::getDatesOfCurrence(), (Texts { "2月", "26", "27", "28", "29", "1", "2", "3" }));
}

} // namespace
} // namespace kestro
