#include "Platform/UI/DatePicker.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AttributedString.h"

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
    if (!isEnabled() || !isVisibleInTree())
        return false;
    core::Calendar cal(zone());
    auto now = cal.components(m_date);
    auto want = cal.components(date);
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
        int step = std::clamp(minuteInterval, 1, 30);
        c.minute -= c.minute % step;
        c.second = 0;
        break;
    }
    }
    auto picked = cal.dateFromComponents(c);
    if (!picked)
        return false;
    core::Date next = clamp(*picked);
    if (next == m_date)
        return false;
    m_date = next;
    sendActionsForControlEvents(ValueChanged);
    return true;
}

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
    return d && pickDate(*d);
}

void DatePicker::draw(gfx::Painter& painter, const Rect& b) const
{
    double rowH = 32;
    Rect mid { b.x(), b.midY() - rowH / 2, b.width(), rowH };
    painter.strokeLine({ b.x(), mid.minY() }, { b.maxX(), mid.minY() }, 0.5, Color::rgb(200, 199, 204));
    painter.strokeLine({ b.x(), mid.maxY() }, { b.maxX(), mid.maxY() }, 0.5, Color::rgb(200, 199, 204));
    painter.drawText(displayedText(), mid.insetBy(4, 5), Font::system(20), Color::black(), TextAlignment::Center);
}

} // namespace ui
