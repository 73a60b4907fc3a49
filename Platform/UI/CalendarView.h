#pragma once
// A month or week calendar for picking one day. A header names the page ("MARCH 2026") between a
// previous and a next button, a row of one-letter weekday symbols follows, then the days of the page:
// six weeks in month mode, one week in week mode. Today is selected when the view is made; a tap on a
// day selects it (one day at a time), a tap on the selected day deselects it. Days of the
// neighbouring months show in grey and may be picked too (the page then moves to their month).
//
// The data source gives the number of event dots of a day; the delegate may refuse a selection or
// deselection and hears about each one a person makes. Selecting in code tells nobody. Both are held
// weakly.
//
//     auto calendar = ui::make<ui::CalendarView>(ui::Rect { 0, 0, w, 200 });
//     calendar->setDelegate(self);                    // a CalendarViewDelegate
//     calendar->tapDate(day);                         // as a finger would
//
// Each day is a button whose accessibility identifier is its "yyyy-MM-dd" text, so scripts can
// `tap id:2026-03-05`.

#include "Platform/Core/Clock.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class CalendarView;

enum class CalendarScope { Month, Week };

class CalendarViewDataSource {
public:
    virtual ~CalendarViewDataSource() = default;
    // Dots under the day (at most three are drawn).
    virtual int calendarNumberOfEventsForDate(CalendarView&, core::Date) { return 0; }
};

class CalendarViewDelegate {
public:
    virtual ~CalendarViewDelegate() = default;
    virtual bool calendarShouldSelectDate(CalendarView&, core::Date) { return true; }
    virtual void calendarDidSelectDate(CalendarView&, core::Date) { }
    virtual bool calendarShouldDeselectDate(CalendarView&, core::Date) { return true; }
    virtual void calendarDidDeselectDate(CalendarView&, core::Date) { }
    virtual void calendarCurrentPageDidChange(CalendarView&) { }
};

class CalendarView : public View {
public:
    static constexpr double kHeaderHeight = 30;
    static constexpr double kWeekdayHeight = 20;

    explicit CalendarView(Rect frame = {});

    void setDataSource(std::weak_ptr<CalendarViewDataSource> dataSource);
    void setDelegate(std::weak_ptr<CalendarViewDelegate> delegate);

    // Month (six weeks) or week (the week of the selected day, else of the page shown).
    CalendarScope scope() const { return m_scope; }
    void setScope(CalendarScope scope);
    // 1 Sunday (the default) .. 7 Saturday: the first column.
    int firstWeekday() const { return m_firstWeekday; }
    void setFirstWeekday(int weekday);

    // The first day of the page shown (the 1st of the month, or the first day of the week).
    core::Date currentPage() const { return m_page; }
    // Shows the page holding the day.
    void setCurrentPage(core::Date day);
    // The next / previous month or week (the header's buttons do the same and tell the delegate).
    void showNextPage();
    void showPreviousPage();

    // The selected day (its start, in the default time zone), if any.
    std::optional<core::Date> selectedDate() const { return m_selected; }
    // In code: nobody is told. The page moves to the day.
    void selectDate(core::Date day);
    void deselectDate();
    // The day as a person's tap on it would: asks the delegate, selects or deselects, tells it.
    // False when the delegate refused.
    bool tapDate(core::Date day);

    // Asks the data source again for every day shown.
    void reloadData();

    // "MARCH 2026" (month mode, and the month of the week's first day in week mode).
    std::string headerTitle() const;
    // The weekday symbols in column order ("S", "M", "T", ...).
    std::vector<std::string> weekdaySymbols() const;
    // The days shown, in reading order (42 or 7).
    std::vector<core::Date> visibleDates() const;
    // The button of a day shown; nothing when it is not on the page.
    std::shared_ptr<Button> buttonForDate(core::Date day) const;
    // The height the view needs for a scope at its current width's cell size.
    double preferredHeight(CalendarScope scope) const;

    // Colours of the days.
    Color selectionColor = Color::rgb(31, 119, 219);
    Color todayColor = Color::rgb(198, 51, 42);
    Color titleColor = Color::rgb(51, 51, 51);
    Color placeholderColor = Color::rgb(190, 190, 190);
    Color weekdayColor = Color::rgb(31, 119, 219);
    Color eventColor = Color::rgb(31, 119, 219);

    void layoutSubviews() override;
    std::string dumpKind() const override { return "calendar"; }
    std::string textContent() const override { return headerTitle(); }
    std::string dumpDetail() const override;

private:
    core::Date startOfDay(core::Date d) const;
    core::Date firstOfMonth(core::Date d) const;
    core::Date firstOfWeek(core::Date d) const;
    core::Date pageFor(core::Date day) const;
    void changePage(core::Date page, bool tell);
    void rebuildDays();
    void styleDay(size_t index);
    std::string dayKey(core::Date d) const;

    std::weak_ptr<CalendarViewDataSource> m_dataSource;
    std::weak_ptr<CalendarViewDelegate> m_delegate;
    CalendarScope m_scope = CalendarScope::Month;
    int m_firstWeekday = 1;
    core::Date m_page;
    std::optional<core::Date> m_selected;
    std::shared_ptr<Label> m_header;
    std::shared_ptr<Button> m_previous;
    std::shared_ptr<Button> m_next;
    std::vector<std::shared_ptr<Label>> m_weekdays;
    std::vector<core::Date> m_days;
    std::vector<std::shared_ptr<Button>> m_dayButtons;
    std::vector<std::shared_ptr<View>> m_dots;
};

} // namespace ui
