/*
 * Holds one date, changes it by code or by a person's pick, and draws it as wheels. Both ways go
 * through clamp, so the date stays within the limits. A pick also merges in the parts the mode
 * does not show, snaps the minutes and sends ValueChanged if the date really changed. Text picks
 * are first turned into a date by dateForText and then follow the same path. Calendar work uses
 * the zone from zone(), so what is drawn, written and parsed agrees.
 */
#include "Platform/UI/DatePicker.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/WheelDrawing.h"

#include <cmath>

namespace ui {

DatePicker::DatePicker(Rect frame)
    : Control(frame.isEmpty() ? Rect { frame.x(), frame.y(), 320, 216 } : frame)
    , m_date(core::Date::now())
{
    setBackgroundColor(Color::white());
}

core::Date DatePicker::clamp(core::Date d) const
{
    if (m_min && d < *m_min)
        d = *m_min;
    // The maximum is applied last, so it wins if the two limits cross.
    if (m_max && d > *m_max)
        d = *m_max;
    return d;
}

void DatePicker::setDate(core::Date date, bool animated)
{
    (void)animated;
    m_date = clamp(date);
}

void DatePicker::setMinimumDate(std::optional<core::Date> d)
{
    m_min = d;
    // A new limit moves the held date at once, without sending an event.
    m_date = clamp(m_date);
}

void DatePicker::setMaximumDate(std::optional<core::Date> d)
{
    m_max = d;
    m_date = clamp(m_date);
}

std::string DatePicker::pattern() const
{
    switch (m_mode) {
    case DatePickerMode::Date:
        return "yyyy-MM-dd";
    case DatePickerMode::Time:
    case DatePickerMode::CountDownTimer:
        return "HH:mm";
    case DatePickerMode::DateAndTime:
        break;
    }
    return "yyyy-MM-dd HH:mm";
}

std::string DatePicker::displayedText() const
{
    if (m_mode == DatePickerMode::CountDownTimer) {
        // Whole minutes only, the rest of the seconds is dropped: 5430 s is 90 minutes and gives
        // "1:30".
        long total = static_cast<long>(countDownDuration) / 60;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
        return buf;
    }
    return textOf(m_date);
}

std::string DatePicker::textOf(core::Date date) const
{
    return core::DateFormatter(pattern(), zone()).string(date);
}

bool DatePicker::pickDate(core::Date date)
{
    // A person cannot turn the wheels of a disabled or hidden picker, so the pick is refused.
    if (!isEnabled() || !isVisibleInTree())
        return false;
    core::Calendar cal(zone());
    auto now = cal.components(m_date);
    auto want = cal.components(date);
    // Starts from the wanted date; the parts the mode does not show are then put back from the
    // held one.
    core::DateComponents c = want;
    switch (m_mode) {
    case DatePickerMode::Date:
        c.hour = now.hour;
        c.minute = now.minute;
        c.second = now.second;
        break;
    case DatePickerMode::Time:
    case DatePickerMode::CountDownTimer:
        c.year = now.year;
        c.month = now.month;
        c.day = now.day;
        [[fallthrough]];
    case DatePickerMode::DateAndTime: {
        // Keeping the step at 1 or more also avoids a division by zero below. With a step of 15,
        // minute 47 becomes 47 - 2 = 45.
        int step = std::clamp(minuteInterval, 1, 30);
        c.minute -= c.minute % step;
        c.second = 0;
        break;
    }
    }
    auto picked = cal.dateFromComponents(c);
    if (!picked)
        return false;
    // Compared after clamping: with the date already at the maximum, a pick beyond it changes
    // nothing and sends nothing.
    core::Date next = clamp(*picked);
    if (next == m_date)
        return false;
    // Stored before sending, so the actions already read the new date.
    m_date = next;
    sendActionsForControlEvents(ValueChanged);
    return true;
}

// Tries the form with both day and time first; the shorter forms take their missing parts from the
// date now held.
std::optional<core::Date> DatePicker::dateForText(const std::string& text) const
{
    core::Calendar cal(zone());
    auto shown = cal.components(m_date);
    if (auto d = core::DateFormatter("yyyy-MM-dd HH:mm", zone()).date(text))
        return d;
    if (auto d = core::DateFormatter("yyyy-MM-dd", zone()).date(text)) {
        // Only the day: the time wheels stay where they are.
        auto day = cal.components(*d);
        day.hour = shown.hour;
        day.minute = shown.minute;
        day.second = shown.second;
        return cal.dateFromComponents(day);
    }
    if (auto d = core::DateFormatter("HH:mm", zone()).date(text)) {
        // Only a time: put it on the shown day.
        auto t = cal.components(*d);
        shown.hour = t.hour;
        shown.minute = t.minute;
        shown.second = 0;
        return cal.dateFromComponents(shown);
    }
    return std::nullopt;
}

bool DatePicker::pickText(const std::string& text)
{
    auto d = dateForText(text);
    // False both for unreadable text and for a pick that leaves the date as it was.
    return d && pickDate(*d);
}

void DatePicker::draw(gfx::Painter& painter, const Rect& b) const
{
    // The wheels of the mode, each with the values before and after the one shown, as a person sees
    // them turn: the day (or year, month and day), the hour and the minute.
    core::Calendar cal(zone());
    const auto shown = cal.components(m_date);
    // The second + count keeps the remainder from being negative when a wheel goes below its
    // start: hour -1 gives 23, and month 0 gives 1 + 11 = 12.
    auto wrap = [](int value, int from, int count) { return from + ((value - from) % count + count) % count; };
    auto two = [](int value) {
        char text[8];
        std::snprintf(text, sizeof text, "%02d", value);
        return std::string(text);
    };
    // Days are counted from noon, so a day that a clock change shortens still moves a whole day.
    auto noon = shown;
    noon.hour = 12;
    noon.minute = noon.second = 0;
    const core::Date midday = cal.dateFromComponents(noon).value_or(m_date);
    auto dayAway = [&](int days) { return cal.components(cal.addingDays(midday, days)); };
    const int step = std::clamp(minuteInterval, 1, 30);
    // Drawn on a stop even when the held date is between two: minute 47 with a step of 15 shows
    // 45.
    const int minute = shown.minute - shown.minute % step;
    auto hours = [&, two](int offset) { return two(wrap(shown.hour + offset, 0, 24)); };
    auto minutes = [&, two](int offset) { return two(wrap(minute + offset * step, 0, 60)); };

    const double W = b.width();
    // Several label functions capture locals of draw by reference, so they must not be called
    // after it returns.
    std::vector<WheelColumn> columns;
    switch (m_mode) {
    case DatePickerMode::DateAndTime:
        columns.push_back({ W / 2, [&](int offset) {
                               auto d = dayAway(offset);
                               return std::to_string(d.year) + "-" + two(d.month) + "-" + two(d.day);
                           } });
        columns.push_back({ W / 4, hours });
        columns.push_back({ W / 4, minutes });
        break;
    case DatePickerMode::Date:
        columns.push_back({ W * 0.4, [&](int offset) { return std::to_string(shown.year + offset); } });
        columns.push_back({ W * 0.3, [&, two](int offset) { return two(wrap(shown.month + offset, 1, 12)); } });
        // Steps through real calendar days, so the last day of a month is followed by 01.
        columns.push_back({ W * 0.3, [&, two](int offset) { return two(dayAway(offset).day); } });
        break;
    case DatePickerMode::Time:
        columns.push_back({ W / 2, hours });
        columns.push_back({ W / 2, minutes });
        break;
    case DatePickerMode::CountDownTimer: {
        long total = static_cast<long>(countDownDuration) / 60;
        int h = static_cast<int>(total / 60), m = static_cast<int>(total % 60);
        // The hour wheel does not wrap: outside 0 to 23 its places are blank. The minute wheel
        // does, so 59 stands before 00.
        columns.push_back({ W / 2, [h](int offset) { return h + offset < 0 || h + offset > 23 ? std::string() : std::to_string(h + offset); } });
        columns.push_back({ W / 2, [m, two](int offset) { return two((m + offset + 60) % 60); } });
        break;
    }
    }
    drawWheel(painter, b, 32, columns);
}

} // namespace ui
