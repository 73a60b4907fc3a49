/*
 * Formats millisecond timestamps as relative or absolute texts and wraps a function in a main-loop
 * timer. Incoming values are divided by 1000 first, because core::Date counts seconds.
 */
#include "Class/Category/EWTimeTexts.h"

#include "Platform/Core/Dates.h"

#include <cmath>
#include <cstdio>

namespace kestro {

std::string ew_timeStamp()
{
    char buf[64];
    // "%.0f" rounds to a whole number and avoids an exponent.
    std::snprintf(buf, sizeof buf, "%.0f", core::Date::now().seconds * 1000);
    return buf;
}

std::string ew_timeStringWithInterval(double milliseconds)
{
    // Whole seconds, truncated toward zero: 0.9 s ago is still "just now".
    long long s = static_cast<long long>(std::trunc(core::Date::now().seconds - milliseconds / 1000));
    // Times in the future land here too.
    if (s <= 0)
        return "刚刚";
    if (s < 60)
        return std::to_string(s) + "秒前";
    // Integer division drops the remainder from here on: 7199 s reads as 1 hour. Weeks end at 28
    // days, so 3 is the highest week count.
    if (s < 3600)
        return std::to_string(s / 60) + "分钟前";
    if (s < 86400)
        return std::to_string(s / 3600) + "小时前";
    if (s < 604800)
        return std::to_string(s / 86400) + "天前";
    if (s < 2419200)
        return std::to_string(s / 604800) + "周前";
    return core::DateFormatter::format(core::Date::fromSeconds(milliseconds / 1000), "yyyy-MM-dd");
}

std::string ew_formatTimeWithInterval(double milliseconds)
{
    return core::DateFormatter::format(core::Date::fromSeconds(milliseconds / 1000), "yyyy-MM-dd HH:mm");
}

std::string ew_formatAbsTimeWithInterval(double milliseconds)
{
    return ew_formatTimeWithInterval(milliseconds);
}

std::optional<core::Date> ew_relativedDateWithInterval(long)
{
    return std::nullopt;
}

core::TimerRef ew_scheduledTimerWithTimeInterval(double seconds, std::function<void()> block, bool repeats)
{
    // The lambda owns the moved function. An empty one still gets a timer, whose ticks do nothing.
    return core::RunLoop::main().scheduleTimer(seconds, repeats, [block = std::move(block)](core::Timer&) {
        if (block)
            block();
    });
}

} // namespace kestro
