/*
 * Splits UTF-8 text into user-visible characters by decoding code points, classing them with ICU's
 * property tables and joining neighbours by the grapheme cluster rules. The forward walk to the
 * next boundary does the real work; counting, cutting and stepping back all repeat it. It keeps
 * nothing between calls, so a walk must begin on a character boundary to give true results.
 * Malformed bytes count as one-byte code points, so no input stops the walk.
 */
#include "Platform/Core/Characters.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace core {

namespace {

struct CodePoint {
    UChar32 value;
    size_t length;
};

// The code point at byte `i`; a malformed byte stands for itself, one byte long.
CodePoint decodeAt(std::string_view s, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    // The lead byte's high bits give the length: 0xE4 is 1110 0100, so 3. A stray continuation
    // byte such as 0x80 matches no pattern, gets 0 and takes the one-byte return below.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (length <= 1 || i + length > s.size())
        return { lead, 1 };
    // The mask keeps the lead's payload bits, and each continuation byte adds six more: E4 BD A0
    // gives 4, then 0x13D, then 0x4F60.
    UChar32 cp = lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80)
            return { lead, 1 };
        cp = (cp << 6) | (byte(i + k) & 0x3f);
    }
    return { cp, length };
}

enum class Kind { Other, CR, LF, Control, Extend, ZWJ, RegionalIndicator, Prepend, SpacingMark, L, V, T, LV, LVT, Pictographic };

Kind kindOf(UChar32 c)
{
    switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_CR: return Kind::CR;
    case U_GCB_LF: return Kind::LF;
    case U_GCB_CONTROL: return Kind::Control;
    case U_GCB_EXTEND: return Kind::Extend;
    case U_GCB_ZWJ: return Kind::ZWJ;
    case U_GCB_REGIONAL_INDICATOR: return Kind::RegionalIndicator;
    case U_GCB_PREPEND: return Kind::Prepend;
    case U_GCB_SPACING_MARK: return Kind::SpacingMark;
    case U_GCB_L: return Kind::L;
    case U_GCB_V: return Kind::V;
    case U_GCB_T: return Kind::T;
    case U_GCB_LV: return Kind::LV;
    case U_GCB_LVT: return Kind::LVT;
    default: break;
    }
    // Emoji have no grapheme break class of their own, so this second property is asked only when
    // the switch finds nothing.
    return u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) ? Kind::Pictographic : Kind::Other;
}

} // namespace

size_t nextCharacterBoundary(std::string_view s, size_t i)
{
    if (i >= s.size())
        return s.size();
    CodePoint first = decodeAt(s, i);
    Kind prev = kindOf(first.value);
    size_t pos = i + first.length;
    // Regional indicators pair up. An emoji followed by extenders only (`emojiOpen`) may join the
    // next emoji over one ZWJ (`joinerAfterEmoji`); a ZWJ after anything else joins nothing to it.
    int regional = prev == Kind::RegionalIndicator ? 1 : 0;
    bool emojiOpen = prev == Kind::Pictographic;
    bool joinerAfterEmoji = false;
    while (pos < s.size()) {
        CodePoint cp = decodeAt(s, pos);
        Kind next = kindOf(cp.value);
        bool join = false;
        if (prev == Kind::CR)
            join = next == Kind::LF;
        else if (prev == Kind::LF || prev == Kind::Control)
            join = false;
        else if (next == Kind::CR || next == Kind::LF || next == Kind::Control)
            join = false;
        else if (prev == Kind::L)
            join = next == Kind::L || next == Kind::V || next == Kind::LV || next == Kind::LVT;
        else if ((prev == Kind::LV || prev == Kind::V) && (next == Kind::V || next == Kind::T))
            join = true;
        else if ((prev == Kind::LVT || prev == Kind::T) && next == Kind::T)
            join = true;
        // A second chance for pairs the chain above left apart, such as a Hangul syllable followed
        // by a combining mark. Controls and line ends are shut out on both sides, so a mark after
        // LF starts its own character.
        if (!join && next != Kind::CR && next != Kind::LF && next != Kind::Control && prev != Kind::CR && prev != Kind::LF
            && prev != Kind::Control) {
            if (next == Kind::Extend || next == Kind::ZWJ || next == Kind::SpacingMark || prev == Kind::Prepend)
                join = true;
            else if (prev == Kind::ZWJ && next == Kind::Pictographic && joinerAfterEmoji)
                join = true;
            else if (prev == Kind::RegionalIndicator && next == Kind::RegionalIndicator && regional % 2 == 1)
                join = true;
        }
        if (!join)
            break;
        // Must come before emojiOpen is updated, since the joiner itself closes it: in emoji, ZWJ,
        // emoji, this line reads the state the first emoji left.
        joinerAfterEmoji = next == Kind::ZWJ && emojiOpen;
        emojiOpen = next == Kind::Pictographic || (next == Kind::Extend && emojiOpen);
        // Four indicators in a row make two flags: the count is 1 when the second is tested, so it
        // joins, and 2 at the third, so it breaks.
        regional = next == Kind::RegionalIndicator ? regional + 1 : 0;
        prev = next;
        pos += cp.length;
    }
    return pos;
}

size_t previousCharacterBoundary(std::string_view s, size_t end)
{
    end = std::min(end, s.size());
    size_t start = 0;
    // Walks from the start because looking back is ambiguous: whether two indicators belong
    // together depends on how many precede them. The cost grows with `end`.
    for (size_t i = 0; i < end;) {
        start = i;
        i = nextCharacterBoundary(s, i);
    }
    return start;
}

size_t characterCount(std::string_view s)
{
    size_t count = 0;
    for (size_t i = 0; i < s.size(); i = nextCharacterBoundary(s, i))
        ++count;
    return count;
}

std::string characterPrefix(std::string_view s, size_t limit)
{
    size_t i = 0;
    // Stops at the limit or the end of the text, whichever comes first; a limit of 0 gives an
    // empty string.
    for (size_t n = 0; n < limit && i < s.size(); ++n)
        i = nextCharacterBoundary(s, i);
    return std::string(s.substr(0, i));
}

std::string dropLastCharacter(std::string_view s)
{
    return std::string(s.substr(0, previousCharacterBoundary(s, s.size())));
}

} // namespace core
