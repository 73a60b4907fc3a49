/*
 * Turns moments into display texts: a relative description picked by elapsed seconds, and the
 * month and day labels of a week. Both public week functions share weekTexts and differ in the
 * reference moment and in where a Sunday belongs.
 */
#include "Class/Category/DateCategory.h"
#include "Class/Category/DateUtils.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"

namespace kestro {

std::string styTimeIntervalDescription(core::Date date)
{
    double elapsed = core::Clock::current().now().secondsSince(date);
    // A date in the future gives a negative span and also ends here.
    if (elapsed < 60)
        return core::L("NSDateCategory.text1");
    if (elapsed < 3600)
        return core::LF("NSDateCategory.text2", { elapsed / 60 });
    if (elapsed < 86400)
        return core::LF("NSDateCategory.text3", { elapsed / 3600 });
    if (elapsed < 172800)
        return "昨天 " + core::DateFormatter::format(date, "HH:mm");
    if (elapsed < 259200)
        return "前天 " + core::DateFormatter::format(date, "HH:mm");
    return core::DateFormatter::format(date, "yyyy-MM-dd HH:mm");
}

namespace {
std::vector<std::string> weekTexts(core::Date reference, int sundayOffset)
{
    core::Calendar calendar;
    auto c = calendar.components(reference);
    // Weekday 1 is Sunday, so Wednesday (4) gives -2, the Monday before. Sunday takes the caller's
    // offset: -6 for the Monday behind it, 1 for the next day.
    int offset = c.weekday == 1 ? sundayOffset : 2 - c.weekday;
    core::Date monday = calendar.addingDays(reference, offset);
    std::vector<std::string> texts { std::to_string(c.month) + "月" };
    for (int i = 0; i < 7; ++i)
        texts.push_back(std::to_string(calendar.components(calendar.addingDays(monday, i)).day));
    return texts;
}
}

std::vector<std::string> DateUtils::getDatesOfCurrence()
{
    return weekTexts(core::Clock::current().now(), -6);
}

std::vector<std::string> DateUtils::getDatesSinceCurence(int weeks)
{
    return weekTexts(core::Clock::current().now().addingSeconds(weeks * 604800.0), 1);
}

} // namespace kestro
