/*
 * Measures and cuts UTF-8 text by UTF-16 units without converting it: each walk steps from lead
 * byte to lead byte, counting two units for a four-byte sequence and one for anything shorter. The
 * forward walks take the length from the lead byte alone, so they expect well-formed text.
 */
#include "Platform/Core/Utf16.h"

#include <algorithm>

namespace core {

namespace {

// Length in bytes of the sequence starting with `lead` (1 for a stray byte).
size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xe)
        return 3;
    if ((lead >> 3) == 0x1e)
        return 4;
    return 1;
}

} // namespace

size_t utf16Length(std::string_view s)
{
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        size_t n = sequenceLength(static_cast<unsigned char>(s[i]));
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

size_t utf8OffsetOfUtf16(std::string_view s, size_t target)
{
    size_t units = 0;
    size_t i = 0;
    while (i < s.size()) {
        size_t n = sequenceLength(static_cast<unsigned char>(s[i]));
        size_t u = n == 4 ? 2 : 1;
        // With "a" and an emoji, target 2 stops at byte 1: the pair would reach unit 3, so it
        // stays out whole.
        if (units + u > target)
            return i;
        units += u;
        i += n;
    }
    // A sequence cut off at the end of the text carries i past it.
    return std::min(i, s.size());
}

std::string utf16Prefix(std::string_view s, size_t units)
{
    return std::string(s.substr(0, utf8OffsetOfUtf16(s, units)));
}

std::string utf16Replace(std::string_view s, size_t location, size_t length, std::string_view replacement)
{
    size_t a = utf8OffsetOfUtf16(s, location);
    size_t b = utf8OffsetOfUtf16(s, location + length);
    // The end lands before the start when location + length wraps around; the call then inserts at
    // a and removes nothing.
    if (b < a)
        b = a;
    std::string out(s.substr(0, a));
    out += replacement;
    out += s.substr(b);
    return out;
}

size_t codePointCount(std::string_view s)
{
    size_t count = 0;
    for (size_t i = 0; i < s.size(); i += sequenceLength(static_cast<unsigned char>(s[i])))
        ++count;
    return count;
}

size_t nextCharacter(std::string_view s, size_t i)
{
    if (i >= s.size())
        return s.size();
    return std::min(s.size(), i + sequenceLength(static_cast<unsigned char>(s[i])));
}

size_t utf8OffsetOfLastUtf16(std::string_view s, size_t units)
{
    size_t i = s.size();
    while (units > 0 && i > 0) {
        size_t start = i - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80 && i - start < 4)
            --start;
        size_t u = sequenceLength(static_cast<unsigned char>(s[start])) == 4 ? 2 : 1;
        // A pair is taken whole even when one unit is left to find; min keeps the unsigned count
        // from wrapping below zero.
        units -= std::min(units, u);
        i = start;
    }
    return i;
}

std::string dropLastCodePoint(std::string_view s)
{
    if (s.empty())
        return {};
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80)
        --i;
    return std::string(s.substr(0, i));
}

} // namespace core
