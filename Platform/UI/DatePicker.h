#pragma once
// A date picker: wheels for a date, a date and time, or a time of day. It starts at the clock's now
// (the virtual clock in tests). Setting the date in code sends nothing; a person's pick sends
// value-changed (onValueChanged and ValueChanged targets). Dates stay within min/max.

#include "Platform/Core/Clock.h"
#include "Platform/Core/Dates.h"
#include "Platform/UI/Control.h"

#include <optional>
#include <string>

namespace ui {

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

class DatePicker : public Control {
public:
    explicit DatePicker(Rect frame = {});

    DatePickerMode datePickerMode() const { return m_mode; }
    void setDatePickerMode(DatePickerMode mode) { m_mode = mode; }
    core::Date date() const { return m_date; }
    void setDate(core::Date date, bool animated = false);
    std::optional<core::Date> minimumDate() const { return m_min; }
    void setMinimumDate(std::optional<core::Date> d);
    std::optional<core::Date> maximumDate() const { return m_max; }
    void setMaximumDate(std::optional<core::Date> d);
    // Minutes between time wheel stops (1..30).
    int minuteInterval = 1;
    // The zone the wheels show; the default zone when unset.
    std::optional<core::TimeZone> timeZone;
    // Seconds of a count-down timer.
    double countDownDuration = 0;

    // A person turns the wheels to show `date` (the parts the mode shows: the day in date mode keeps
    // the time of day; the time in time mode keeps the day; minutes snap down to the interval and
    // seconds become 0 when time wheels are shown). false when nothing changed.
    bool pickDate(core::Date date);
    // The same from text: "yyyy-MM-dd HH:mm", "yyyy-MM-dd" (the shown time of day stays) or "HH:mm"
    // (on the shown day); the mode decides which of its parts the wheels take.
    bool pickText(const std::string& text);
    // The moment such a text names (before the wheels snap or stop at a limit); none when unreadable.
    std::optional<core::Date> dateForText(const std::string& text) const;
    // The mode's pattern and the date as the wheels show it.
    std::string pattern() const;
    std::string displayedText() const;
    // Any date written as the wheels of this mode would show it.
    std::string textOf(core::Date date) const;

    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "datepicker"; }
    std::string textContent() const override { return displayedText(); }

private:
    core::Date clamp(core::Date d) const;
    core::TimeZone zone() const { return timeZone.value_or(core::TimeZone::defaultZone()); }

    DatePickerMode m_mode = DatePickerMode::DateAndTime;
    core::Date m_date;
    std::optional<core::Date> m_min;
    std::optional<core::Date> m_max;
};

} // namespace ui
