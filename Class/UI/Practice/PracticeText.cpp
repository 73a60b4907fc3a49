/*
 * Stateless helpers that answer from their arguments or the current device environment, with an
 * empty result for a date or weekday they cannot read.
 */
#include "Class/UI/Practice/PracticeText.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"

namespace kestro::practice {

double screenWidth()
{
    return device::Environment::current().screenSize().width;
}

double screenHeight()
{
    return device::Environment::current().screenSize().height;
}

std::string weekdayText(int weekday)
{
    // Sunday comes first to match weekday 1, so weekday 4 takes index 3, CP_WEDNESDAY.
    static const char* const keys[] = { "CP_SUNDAY", "CP_MONDAY", "CP_TUESDAY", "CP_WEDNESDAY", "CP_THURSDAY", "CP_FRIDAY",
        "CP_SATURDAY" };
    if (weekday < 1 || weekday > 7)
        return {};
    return core::L(keys[weekday - 1]);
}

std::optional<std::string> reformat(const std::string& text, const std::string& from, const std::string& to)
{
    auto date = core::DateFormatter::parse(text, from);
    if (!date)
        return std::nullopt;
    return core::DateFormatter::format(*date, to);
}

std::string weekdayOfDay(const std::string& day)
{
    auto date = core::DateFormatter::parse(day, "yyyy-MM-dd");
    if (!date)
        return {};
    return weekdayText(core::Calendar().components(*date).weekday);
}

bool isWebAddress(const std::string& address)
{
    // rfind from position 0 can match only at the start, so this tests the prefix and ignores a
    // scheme appearing later in the text.
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

bool hasFields(const core::Value& record, std::initializer_list<const char*> keys)
{
    if (!record.is_object())
        return false;
    // Empty strings and zeros count as present; an empty key list passes any object.
    for (const char* k : keys) {
        auto* v = core::member(record, k);
        if (!v || v->is_null())
            return false;
    }
    return true;
}

} // namespace kestro::practice
