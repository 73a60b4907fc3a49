#pragma once
// The time text of a conversation row and of a chat's time rows. With a 24-hour clock: "HH:mm" for
// today, the "NSDateCategory.text8" pattern for yesterday, the full date and time otherwise. With a
// 12-hour clock today's part of the day is named ("NSDateCategory.text9" to "text12" for the small
// hours, morning, afternoon and evening) and yesterday has "NSDateCategory.text13". Hours are counted
// from the start of today rounded down, so 23:30 yesterday is yesterday.

#include "Platform/Core/Clock.h"

#include <string>

namespace kestro {

// A message timestamp as a date: above 140 000 000 000 it is milliseconds, else seconds.
core::Date chatDateFromTimestamp(long long timestamp);
// Whole hours from the start of today (in the phone's zone) to `date`, rounded toward minus infinity.
long long chatHoursFromStartOfToday(core::Date date);
std::string chatTimeText(core::Date date);

} // namespace kestro
