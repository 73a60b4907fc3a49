/*
 * Appends the separator after each string element of an array value; the second function reuses
 * that result and cuts its last character, whatever the separator.
 */
#include "Class/Service/WKExtension.h"

namespace kestro {

std::string WK_ToStringWithStrArray(const core::Value& array, const std::optional<std::string>& separator)
{
    std::string joined;
    if (!array.is_array())
        return joined;
    const std::string& sep = separator ? *separator : std::string(",");
    for (auto& element : array) {
        if (element.is_string())
            joined += element.get_ref<const std::string&>() + sep;
    }
    return joined;
}

std::string WK_ToStringEXWithStrArray(const core::Value& array, const std::optional<std::string>& separator)
{
    std::string joined = WK_ToStringWithStrArray(array, separator);
    if (joined.empty())
        return joined;
    // One character, which may be several bytes of UTF-8.
    size_t end = joined.size() - 1;
    // Bytes of the form 10xxxxxx continue a character, so a trailing "，" (EF BC 8C) is walked back
    // to EF and removed whole.
    while (end > 0 && (static_cast<unsigned char>(joined[end]) & 0xC0) == 0x80)
        --end;
    joined.erase(end);
    return joined;
}

} // namespace kestro
