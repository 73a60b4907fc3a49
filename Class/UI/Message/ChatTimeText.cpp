/*
 * Turns raw message timestamps into dates and picks a display pattern from how many hours a date
 * lies from today's midnight.
 */
#include "UI/Message/ChatTimeText.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"

#include <cmath>

namespace kestro {

core::Date chatDateFromTimestamp(long long timestamp)
{
    // 1400000000000 is above the limit and becomes 1400000000 seconds; 1400000000 is below it and
    // is taken as it stands.
    if (timestamp > 140000000000LL)
        return core::Date::fromSeconds(static_cast<double>(timestamp) / 1000.0);
    return core::Date::fromSeconds(static_cast<double>(timestamp));
}

long long chatHoursFromStartOfToday(core::Date date)
{
    core::Calendar calendar;
    core::Date start = calendar.startOfDay(core::Clock::current().now());
    // 23:30 yesterday is -1800 seconds, or -0.5 hours: floor gives -1, where a plain cast would
    // give 0 and count it as today.
    return static_cast<long long>(std::floor(date.secondsSince(start) / 3600.0));
}

std::string chatTimeText(core::Date date)
{
    long long h = chatHoursFromStartOfToday(date);
    // Stays in force for hours outside -24 to 24, such as -25, the last hour of the day before
    // yesterday.
    std::string pattern = "yyyy-MM-dd HH:mm";
    if (!device::Environment::current().uses24HourClock()) {
        // A 12-hour clock names the part of the day: small hours, morning, afternoon, evening.
        if (h >= 0 && h <= 6)
            pattern = core::L("NSDateCategory.text9");
        else if (h >= 7 && h <= 11)
            pattern = core::L("NSDateCategory.text10");
        else if (h >= 12 && h <= 17)
            pattern = core::L("NSDateCategory.text11");
        else if (h >= 18 && h <= 24)
            pattern = core::L("NSDateCategory.text12");
        else if (h >= -24 && h <= -1)
            pattern = core::L("NSDateCategory.text13");
    } else if (h >= 0 && h <= 24) {
        pattern = "HH:mm";
    } else if (h >= -24 && h <= -1) {
        pattern = core::L("NSDateCategory.text8");
    }
    return core::DateFormatter(pattern).string(date);
}

} // namespace kestro
