#pragma once
// Time texts for times given in milliseconds since 1970 (the form the messaging kit hands them
// over in), and a run-loop timer that runs a function.

#include "Platform/Core/RunLoop.h"

#include <functional>
#include <optional>
#include <string>

namespace kestro {

// Now, in whole milliseconds since 1970 ("1772409600000").
std::string ew_timeStamp();
// "刚刚", "N秒前", "N分钟前", "N小时前", "N天前", "N周前", else the day as "yyyy-MM-dd".
std::string ew_timeStringWithInterval(double milliseconds);
// "yyyy-MM-dd HH:mm" in the device's time zone.
std::string ew_formatTimeWithInterval(double milliseconds);
std::string ew_formatAbsTimeWithInterval(double milliseconds);
// Relative dates are not supported: always nothing.
std::optional<core::Date> ew_relativedDateWithInterval(long interval);

// A timer on the main loop that runs `block` after `seconds` (again every `seconds` when
// repeating). The timer holds only the function, never its caller.
core::TimerRef ew_scheduledTimerWithTimeInterval(double seconds, std::function<void()> block, bool repeats);

} // namespace kestro
