/*
 * Shows one page of days as a grid of reused buttons and keeps the grid in step with the page,
 * scope and selection. Once the view is made, page changes pass through changePage(), which calls
 * rebuildDays() to refill m_days; styleDay() then gives the cells their look, and layoutSubviews()
 * places them. m_days, m_dayButtons and m_dots share one index, though the last two may be longer
 * than the first. Days are held as starts of day, so they can be compared with ==. Taps go through
 * tapDate(), the path that asks and tells the delegate about selections.
 */
#include "Platform/UI/CalendarView.h"

#include "Platform/Core/Dates.h"

#include <algorithm>

namespace ui {

namespace {
const char* const kMonths[] = { "JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST",
    "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER" };
const char* const kWeekdays[] = { "S", "M", "T", "W", "T", "F", "S" }; // Sunday first
constexpr int kMaxDots = 3;
}

CalendarView::CalendarView(Rect frame)
    : View(frame)
{
    setBackgroundColor(Color::white());
    setClipsToBounds(true);
    m_header = make<Label>();
    m_header->font = Font::boldSystem(15);
    // Header, arrows and weekday symbols take their colours here once; later changes to the colour
    // fields reach the day cells when they are next styled.
    m_header->textColor = titleColor;
    m_header->textAlignment = TextAlignment::Center;
    addSubview(m_header);
    auto arrow = [this](const char* title, bool next) {
        auto b = make<Button>();
        b->setTitle(std::string(title));
        b->setTitleColor(weekdayColor);
        b->titleLabel()->font = Font::boldSystem(18);
        b->accessibilityIdentifier = next ? "calendar-next" : "calendar-previous";
        // Captures a plain pointer: the view owns its buttons, so a shared pointer to the view
        // would form a cycle.
        b->onTouchUpInside = [this, next] {
            if (next)
                showNextPage();
            else
                showPreviousPage();
        };
        addSubview(b);
        return b;
    };
    m_previous = arrow("‹", false);
    m_next = arrow("›", true);
    for (int i = 0; i < 7; ++i) {
        auto l = make<Label>();
        l->font = Font::system(12);
        l->textColor = weekdayColor;
        l->textAlignment = TextAlignment::Center;
        m_weekdays.push_back(l);
        addSubview(l);
    }
    auto today = startOfDay(core::Clock::current().now());
    m_selected = today;
    m_page = pageFor(today);
    rebuildDays();
}

void CalendarView::setDataSource(std::weak_ptr<CalendarViewDataSource> dataSource)
{
    m_dataSource = std::move(dataSource);
    reloadData();
}

void CalendarView::setDelegate(std::weak_ptr<CalendarViewDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

core::Date CalendarView::startOfDay(core::Date d) const
{
    return core::Calendar().startOfDay(d);
}

core::Date CalendarView::firstOfMonth(core::Date d) const
{
    core::Calendar cal;
    auto c = cal.components(d);
    c.day = 1;
    c.hour = c.minute = c.second = 0;
    auto first = cal.dateFromComponents(c);
    return first ? *first : startOfDay(d);
}

core::Date CalendarView::firstOfWeek(core::Date d) const
{
    core::Calendar cal;
    auto start = cal.startOfDay(d);
    // Adding 7 keeps the remainder from going negative. With weeks starting on Monday (2), a
    // Sunday (1) gives (1 - 2 + 7) % 7 = 6 days back.
    int back = (cal.components(start).weekday - m_firstWeekday + 7) % 7;
    return cal.addingDays(start, -back);
}

// A page is known by its first day, so comparing two of these dates tells whether the page
// changes. In month mode that is the 1st, which need not be the first cell shown.
core::Date CalendarView::pageFor(core::Date day) const
{
    return m_scope == CalendarScope::Month ? firstOfMonth(day) : firstOfWeek(day);
}

std::string CalendarView::dayKey(core::Date d) const
{
    return core::DateFormatter::format(d, "yyyy-MM-dd");
}

void CalendarView::setScope(CalendarScope scope)
{
    if (scope == m_scope)
        return;
    core::Calendar cal;
    core::Date anchor = m_page;
    if (scope == CalendarScope::Week) {
        // The week of the selected day when it is in the month shown, else the month's first week.
        if (m_selected && cal.components(*m_selected).month == cal.components(m_page).month
            && cal.components(*m_selected).year == cal.components(m_page).year)
            anchor = *m_selected;
    } else if (m_selected && *m_selected >= m_page && *m_selected < cal.addingDays(m_page, 7)) {
        // The month of the selected day when it is in the week shown, else of the week's first day.
        anchor = *m_selected;
    }
    // Set before pageFor() and rebuildDays(), which both read it. With 18 March 2026 selected in
    // the March page and weeks starting on Sunday, the switch to week mode lands on 15 March.
    m_scope = scope;
    changePage(pageFor(anchor), false);
}

void CalendarView::setFirstWeekday(int weekday)
{
    m_firstWeekday = std::clamp(weekday, 1, 7);
    // In month mode the page stays and the grid shifts. In week mode the page may move: from
    // Sunday 1 March 2026, a Monday start leads to 23 February.
    changePage(pageFor(m_page), false);
}

void CalendarView::setCurrentPage(core::Date day)
{
    changePage(pageFor(day), false);
}

void CalendarView::showNextPage()
{
    core::Calendar cal;
    if (m_scope == CalendarScope::Week) {
        changePage(cal.addingDays(m_page, 7), true);
        return;
    }
    auto c = cal.components(m_page);
    // Month and year are carried by hand, so December leads to January of the next year. The
    // selection stays where it was.
    c.month += 1;
    if (c.month > 12) {
        c.month = 1;
        c.year += 1;
    }
    c.day = 1;
    if (auto d = cal.dateFromComponents(c))
        changePage(*d, true);
}

void CalendarView::showPreviousPage()
{
    core::Calendar cal;
    if (m_scope == CalendarScope::Week) {
        changePage(cal.addingDays(m_page, -7), true);
        return;
    }
    auto c = cal.components(m_page);
    c.month -= 1;
    if (c.month < 1) {
        c.month = 12;
        c.year -= 1;
    }
    c.day = 1;
    if (auto d = cal.dateFromComponents(c))
        changePage(*d, true);
}

void CalendarView::changePage(core::Date page, bool tell)
{
    bool changed = page != m_page;
    m_page = page;
    // Rebuilds even for an equal page, since scope or first weekday may have changed, and does so
    // before the delegate is told, so it sees the new days.
    rebuildDays();
    if (changed && tell)
        if (auto d = m_delegate.lock())
            d->calendarCurrentPageDidChange(*this);
}

void CalendarView::selectDate(core::Date day)
{
    m_selected = startOfDay(day);
    auto page = pageFor(*m_selected);
    // Picking 2 April in the March grid turns the page to April; on the same page a restyle is
    // enough.
    if (page != m_page)
        changePage(page, false);
    else
        for (size_t i = 0; i < m_days.size(); ++i)
            styleDay(i);
}

void CalendarView::deselectDate()
{
    m_selected.reset();
    for (size_t i = 0; i < m_days.size(); ++i)
        styleDay(i);
}

bool CalendarView::tapDate(core::Date day)
{
    auto d = startOfDay(day);
    // The strong reference keeps the delegate alive through the calls below.
    auto delegate = m_delegate.lock();
    if (m_selected && *m_selected == d) {
        if (delegate && !delegate->calendarShouldDeselectDate(*this, d))
            return false;
        deselectDate();
        if (delegate)
            delegate->calendarDidDeselectDate(*this, d);
        return true;
    }
    if (delegate && !delegate->calendarShouldSelectDate(*this, d))
        return false;
    // selectDate() tells nobody, so the page is compared here and the delegate hears of a page
    // change before the selection.
    auto before = m_page;
    selectDate(d);
    if (delegate) {
        if (m_page != before)
            delegate->calendarCurrentPageDidChange(*this);
        delegate->calendarDidSelectDate(*this, d);
    }
    return true;
}

void CalendarView::reloadData()
{
    // styleDay() asks the data source for the number of dots, so restyling is the reload.
    for (size_t i = 0; i < m_days.size(); ++i)
        styleDay(i);
}

std::string CalendarView::headerTitle() const
{
    auto c = core::Calendar().components(m_page);
    return std::string(kMonths[(c.month + 11) % 12]) + " " + std::to_string(c.year);
}

std::vector<std::string> CalendarView::weekdaySymbols() const
{
    std::vector<std::string> out;
    for (int i = 0; i < 7; ++i)
        out.push_back(kWeekdays[(m_firstWeekday - 1 + i) % 7]);
    return out;
}

std::vector<core::Date> CalendarView::visibleDates() const
{
    return m_days;
}

std::shared_ptr<Button> CalendarView::buttonForDate(core::Date day) const
{
    auto d = startOfDay(day);
    for (size_t i = 0; i < m_days.size(); ++i)
        if (m_days[i] == d)
            return m_dayButtons[i];
    return nullptr;
}

double CalendarView::preferredHeight(CalendarScope scope) const
{
    // Works back from the present height: 200 in month mode leaves 150 for six rows of 25, so a
    // week needs 75. The cap of 40 below matches layoutSubviews().
    double row = (height() - kHeaderHeight - kWeekdayHeight) / (m_scope == CalendarScope::Month ? 6 : 1);
    if (m_scope == CalendarScope::Week)
        row = std::min(row, 40.0);
    return kHeaderHeight + kWeekdayHeight + row * (scope == CalendarScope::Month ? 6 : 1);
}

void CalendarView::rebuildDays()
{
    core::Calendar cal;
    core::Date first = m_scope == CalendarScope::Month ? firstOfWeek(m_page) : m_page;
    size_t count = m_scope == CalendarScope::Month ? 42 : 7;
    m_days.clear();
    for (size_t i = 0; i < count; ++i)
        m_days.push_back(cal.addingDays(first, static_cast<int>(i)));
    // Cells are added and never removed: week mode hides the surplus, so going back to months
    // reuses them and the indexes in the tap handlers hold.
    while (m_dayButtons.size() < count) {
        auto b = make<Button>();
        b->titleLabel()->font = Font::system(14);
        size_t index = m_dayButtons.size();
        // The date is passed by value, because the tap may lead back to rebuildDays(), which
        // clears m_days.
        b->onTouchUpInside = [this, index] {
            if (index < m_days.size())
                tapDate(m_days[index]);
        };
        auto dots = make<View>();
        // The dots lie above the button and would otherwise take its touches.
        dots->setUserInteractionEnabled(false);
        addSubview(b);
        addSubview(dots);
        m_dayButtons.push_back(b);
        m_dots.push_back(dots);
    }
    for (size_t i = 0; i < m_dayButtons.size(); ++i) {
        m_dayButtons[i]->setHidden(i >= count);
        m_dots[i]->setHidden(i >= count);
    }
    m_header->setText(headerTitle());
    auto symbols = weekdaySymbols();
    for (size_t i = 0; i < 7; ++i)
        m_weekdays[i]->setText(symbols[i]);
    for (size_t i = 0; i < count; ++i)
        styleDay(i);
    setNeedsLayout();
}

void CalendarView::styleDay(size_t i)
{
    core::Calendar cal;
    auto day = m_days[i];
    auto c = cal.components(day);
    auto& b = m_dayButtons[i];
    b->setTitle(std::to_string(c.day));
    b->accessibilityIdentifier = dayKey(day);
    // The month number alone will do: 42 days cannot reach the same month of another year.
    bool inPage = m_scope == CalendarScope::Week || c.month == cal.components(m_page).month;
    bool today = cal.isSameDay(day, core::Clock::current().now());
    bool selected = m_selected && *m_selected == day;
    b->setSelected(selected);
    if (selected) {
        b->setBackgroundColor(selectionColor);
        b->setTitleColor(Color::white());
    } else if (today) {
        b->setBackgroundColor(std::nullopt);
        b->setTitleColor(todayColor);
    } else {
        b->setBackgroundColor(std::nullopt);
        b->setTitleColor(inPage ? titleColor : placeholderColor);
    }
    b->layer().borderWidth = today && !selected ? 1 : 0;
    b->layer().borderColor = todayColor;
    int events = 0;
    if (auto ds = m_dataSource.lock())
        events = std::clamp(ds->calendarNumberOfEventsForDate(*this, day), 0, kMaxDots);
    auto& dots = m_dots[i];
    dots->removeAllSubviews();
    for (int k = 0; k < events; ++k) {
        auto dot = make<View>(Rect { k * 6.0, 0, 4, 4 });
        dot->setBackgroundColor(selected ? Color::white() : eventColor);
        dot->layer().cornerRadius = 2;
        dots->addSubview(dot);
    }
    // The position is provisional; layoutSubviews() reads the width, 18 for three dots, to centre
    // them on the day.
    dots->setFrame(Rect { 0, 0, events * 6.0, 4 });
    setNeedsLayout();
}

void CalendarView::layoutSubviews()
{
    double w = width();
    m_header->setFrame(Rect { 40, 0, w - 80, kHeaderHeight });
    m_previous->setFrame(Rect { 0, 0, 40, kHeaderHeight });
    m_next->setFrame(Rect { w - 40, 0, 40, kHeaderHeight });
    double col = w / 7;
    for (size_t i = 0; i < 7; ++i)
        m_weekdays[i]->setFrame(Rect { col * double(i), kHeaderHeight, col, kWeekdayHeight });
    double top = kHeaderHeight + kWeekdayHeight;
    double rowH = (height() - top) / 6;
    if (m_scope == CalendarScope::Week)
        rowH = std::min((height() - top), 40.0);
    // The smaller of column and row, less 2 for a gap: a 350 by 200 month has cells of 50 by 25
    // and buttons of 23. The outer max keeps a tiny view from giving a negative size.
    double side = std::max(0.0, std::min(col, rowH) - 2);
    for (size_t i = 0; i < m_days.size(); ++i) {
        double cx = col * double(i % 7) + col / 2;
        // Integer division picks the row: cell 16 is in row 2 and column 2, both counted from 0.
        double cy = top + rowH * double(i / 7) + rowH / 2;
        auto& b = m_dayButtons[i];
        b->setFrame(Rect { cx - side / 2, cy - side / 2, side, side });
        b->layer().cornerRadius = side / 2;
        auto& dots = m_dots[i];
        dots->setFrame(Rect { cx - dots->width() / 2, cy + side / 2 - 5, dots->width(), 4 });
    }
}

std::string CalendarView::dumpDetail() const
{
    std::string s = m_scope == CalendarScope::Month ? " (month" : " (week";
    if (m_selected)
        s += ", selected " + dayKey(*m_selected);
    return s + ")";
}

} // namespace ui
