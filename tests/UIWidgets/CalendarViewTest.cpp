/*
 * Checks a calendar's month and week pages, its selection, its delegate calls and its event dots.
 * The helper writes selections, deselections and page changes into one list of strings, so tests
 * can compare the order of different callbacks as well as their content. Days are compared as
 * yyyy-MM-dd text, which is also the id by which the driver finds a day's button. The expected
 * pages all follow from the fixture's clock, which stands at 2 March 2026.
 */
#include "UI/UITest.h"

#include "Platform/Core/Dates.h"
#include "Platform/UI/CalendarView.h"
#include "Platform/UI/TextDump.h"

using namespace kestro::testing;

namespace {

std::string day(core::Date d)
{
    return core::DateFormatter::format(d, "yyyy-MM-dd");
}

class Picks : public ui::CalendarViewDelegate, public ui::CalendarViewDataSource {
public:
    // One list for the three kinds of callback keeps their relative order, for example a page
    // change before the selection that caused it.
    std::vector<std::string> events;
    bool refuse = false;
    std::string busyDay;

    bool calendarShouldSelectDate(ui::CalendarView&, core::Date) override { return !refuse; }
    void calendarDidSelectDate(ui::CalendarView&, core::Date d) override { events.push_back("select " + day(d)); }
    void calendarDidDeselectDate(ui::CalendarView&, core::Date d) override { events.push_back("deselect " + day(d)); }
    // Reads the title during the callback, so the calendar must have updated its header before it
    // tells the delegate.
    void calendarCurrentPageDidChange(ui::CalendarView& c) override { events.push_back("page " + c.headerTitle()); }
    // Five is more than the three dots a day may show, so the cap is put to the test.
    int calendarNumberOfEventsForDate(ui::CalendarView&, core::Date d) override { return day(d) == busyDay ? 5 : 0; }
};

class CalendarViewTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp(); // Monday 2026-03-02 08:00
        picks = std::make_shared<Picks>();
        calendar = ui::make<ui::CalendarView>(ui::Rect { 0, 100, 375, 200 });
        calendar->setDelegate(picks);
        window->addSubview(calendar);
        // Lays the calendar out before a test taps on it. The data source is not set here; the
        // dots test sets it and lays out again.
        window->layoutIfNeeded();
    }
    std::vector<std::string> shownDays() const
    {
        std::vector<std::string> out;
        for (auto d : calendar->visibleDates())
            out.push_back(day(d));
        return out;
    }
    std::shared_ptr<Picks> picks;
    std::shared_ptr<ui::CalendarView> calendar;
};

} // namespace

TEST_F(CalendarViewTest, StartsOnTodaysMonthWithTodaySelectedUpperCaseHeaderAndLetterWeekdays)
{
    EXPECT_EQ(calendar->headerTitle(), "MARCH 2026");
    EXPECT_TRUE(driver.sees("MARCH 2026"));
    EXPECT_EQ(calendar->weekdaySymbols(), (std::vector<std::string> { "S", "M", "T", "W", "T", "F", "S" }));
    ASSERT_TRUE(calendar->selectedDate());
    EXPECT_EQ(day(*calendar->selectedDate()), "2026-03-02");
    // The clock says 08:00, but the selection is held as the start of the day.
    EXPECT_EQ(*calendar->selectedDate(), shanghai("2026-03-02 00:00:00"));
    // Six weeks from the Sunday on or before the 1st (1 March 2026 is a Sunday).
    auto days = shownDays();
    // 6 weeks of 7 days make 42. From 1 March, 41 days on is 11 April.
    ASSERT_EQ(days.size(), 42u);
    EXPECT_EQ(days.front(), "2026-03-01");
    EXPECT_EQ(days.back(), "2026-04-11");
    // Asked with noon, the calendar still finds the day's button: the time of day does not count.
    EXPECT_TRUE(calendar->buttonForDate(shanghai("2026-03-02 12:00:00"))->isSelected());
    // Listed in the screen's text as the scripting guide shows it.
    EXPECT_NE(ui::dumpWindow(*window).text.find("calendar \"MARCH 2026\" (month, selected 2026-03-02)\n"), std::string::npos)
        << ui::dumpWindow(*window).text;

    // Weekdays count from Sunday as 1, so 2 is Monday. Sunday 1 March then falls in the last
    // column, and the page has to start six days earlier, on 23 February.
    calendar->setFirstWeekday(2);
    EXPECT_EQ(calendar->weekdaySymbols(), (std::vector<std::string> { "M", "T", "W", "T", "F", "S", "S" }));
    EXPECT_EQ(shownDays().front(), "2026-02-23");
}

TEST_F(CalendarViewTest, ATapSelectsOneDayAtATimeAndASecondTapDeselects)
{
    ASSERT_TRUE(driver.tap(ui::Query::id("2026-03-18")));
    // Today was selected before the tap. Replacing it is not reported as a deselection; only a
    // second tap on the selected day is.
    EXPECT_EQ(picks->events, (std::vector<std::string> { "select 2026-03-18" }));
    EXPECT_EQ(day(*calendar->selectedDate()), "2026-03-18");
    EXPECT_FALSE(calendar->buttonForDate(shanghai("2026-03-02 00:00:00"))->isSelected());
    EXPECT_TRUE(calendar->buttonForDate(shanghai("2026-03-18 00:00:00"))->isSelected());

    ASSERT_TRUE(driver.tap(ui::Query::id("2026-03-18")));
    EXPECT_EQ(picks->events.back(), "deselect 2026-03-18");
    EXPECT_FALSE(calendar->selectedDate());

    // A refusing delegate keeps the selection as it is and hears nothing more.
    calendar->selectDate(shanghai("2026-03-05 10:00:00"));
    picks->refuse = true;
    // Cleared after the selection made in code, so the list holds just what the refused tap might
    // add.
    picks->events.clear();
    EXPECT_FALSE(calendar->tapDate(shanghai("2026-03-06 00:00:00")));
    EXPECT_TRUE(picks->events.empty());
    EXPECT_EQ(day(*calendar->selectedDate()), "2026-03-05");
}

TEST_F(CalendarViewTest, PagesMoveByMonthOrWeekAndADayOfTheNextMonthTurnsThePage)
{
    ASSERT_TRUE(driver.tap(ui::Query::id("calendar-next")));
    EXPECT_EQ(calendar->headerTitle(), "APRIL 2026");
    ASSERT_TRUE(driver.tap(ui::Query::id("calendar-previous")));
    ASSERT_TRUE(driver.tap(ui::Query::id("calendar-previous")));
    EXPECT_EQ(calendar->headerTitle(), "FEBRUARY 2026");
    EXPECT_EQ(picks->events, (std::vector<std::string> { "page APRIL 2026", "page MARCH 2026", "page FEBRUARY 2026" }));

    // A grey day of March on February's page selects it and shows March.
    picks->events.clear();
    // February 2026 starts on a Sunday and fills exactly four weeks, so the last two rows of its
    // page show 1 to 14 March.
    ASSERT_TRUE(driver.tap(ui::Query::id("2026-03-03")));
    EXPECT_EQ(picks->events, (std::vector<std::string> { "page MARCH 2026", "select 2026-03-03" }));

    // Week mode shows the selected day's week; pages then move by seven days.
    calendar->setScope(ui::CalendarScope::Week);
    EXPECT_EQ(shownDays(), (std::vector<std::string> { "2026-03-01", "2026-03-02", "2026-03-03", "2026-03-04",
                               "2026-03-05", "2026-03-06", "2026-03-07" }));
    EXPECT_EQ(calendar->dumpDetail(), " (week, selected 2026-03-03)");
    calendar->showNextPage();
    calendar->showNextPage();
    calendar->showNextPage();
    calendar->showNextPage();
    // Four pages of seven days lead from 1 March to 29 March. That week runs into April, yet the
    // title stays with the month of its first day; the next week starts on 5 April and changes it.
    EXPECT_EQ(shownDays().front(), "2026-03-29");
    EXPECT_EQ(calendar->headerTitle(), "MARCH 2026");
    calendar->showNextPage();
    EXPECT_EQ(calendar->headerTitle(), "APRIL 2026");
    // Days not on the page have no button; the week's days are all interactive.
    EXPECT_FALSE(calendar->buttonForDate(shanghai("2026-03-03 00:00:00")));
    EXPECT_TRUE(driver.find(ui::Query::id("2026-04-05")));
    // The week shown is 5 to 11 April, so the 12th is the first day past it.
    EXPECT_FALSE(driver.find(ui::Query::id("2026-04-12")));
    // Back to month mode: the month of the week shown.
    calendar->setScope(ui::CalendarScope::Month);
    EXPECT_EQ(calendar->headerTitle(), "APRIL 2026");
    EXPECT_EQ(shownDays().size(), 42u);
    EXPECT_LT(calendar->preferredHeight(ui::CalendarScope::Week), calendar->preferredHeight(ui::CalendarScope::Month));
}

TEST_F(CalendarViewTest, EventDotsComeFromTheDataSourceAndAreCappedAtThree)
{
    picks->busyDay = "2026-03-10";
    calendar->setDataSource(picks);
    window->layoutIfNeeded();
    auto busy = calendar->buttonForDate(shanghai("2026-03-10 00:00:00"));
    ASSERT_TRUE(busy);
    size_t dots = 0;
    // The dots sit in a view beside the day's button, not inside it. That view is recognised by
    // having children and overlapping the button's frame; if none is found, the count stays 0 and
    // the check fails.
    for (auto& v : calendar->subviews())
        if (!v->subviews().empty() && v->frame().intersects(busy->frame()) && v != busy)
            dots = v->subviews().size();
    EXPECT_EQ(dots, 3u);
}
