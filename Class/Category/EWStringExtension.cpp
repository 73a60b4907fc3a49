/*
 * Works on UTF-8 strings byte by byte: trimming, replacing and splitting, format checks, and
 * conversions to and from MD5, Base64 and percent encoding. The pattern checks go through
 * matchesWhole, so a match inside a longer text is not enough. The date check is written by hand,
 * because separators and leading zeros are optional and several splits may have to be tried.
 * Functions keep no state between calls apart from the compiled patterns, which are built on first
 * use.
 */
#include "Class/Category/EWUtils.h"

#include "Platform/Core/Encoding.h"

#include <regex>

namespace kestro {

namespace {

bool matchesWhole(std::string_view text, const std::regex& re)
{
    return std::regex_match(text.begin(), text.end(), re);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Decodes each character to its code point, because correct byte patterns alone would let overlong
// forms and surrogates pass. C3 A9, for example, starts with 3 and becomes (3 << 6) | 0x29 = 0xE9.
bool isValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte announces; 99 marks a byte that
        // cannot start a character.
        size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 99;
        // Leads C0 and C1 could only spell ASCII in two bytes. The length test comes before the
        // loop below, so s[i + k] stays inside the text.
        if (n == 99 || (n == 1 && c < 0xC2) || i + n >= s.size())
            return false;
        unsigned cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k <= n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Three bytes must reach at least 0x800 and avoid the surrogates; four bytes must lie in
        // 0x10000 to 0x10FFFF.
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n + 1;
    }
    return true;
}

// A month or day of one or two digits: 1-9 with an optional leading zero, or 10 and up.
std::optional<int> numberToken(std::string_view t)
{
    if (t.empty() || t.size() > 2 || !isDigit(t[0]) || (t.size() == 2 && !isDigit(t[1])))
        return std::nullopt;
    int v = t.size() == 1 ? t[0] - '0' : (t[0] - '0') * 10 + (t[1] - '0');
    if (v == 0)
        return std::nullopt;
    return v;
}

int daysInMonth(int month, bool leap)
{
    switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
        return 31;
    case 4: case 6: case 9: case 11:
        return 30;
    case 2:
        return leap ? 29 : 28;
    default:
        return 0;
    }
}

// The rest after the year: [sep] month [sep] day, where either token may be one or two digits.
bool monthAndDayValid(std::string_view rest, bool leap)
{
    // Tries the position as it is first, then one separator further on. As pos + 1 never passes
    // the end, the substr calls in the callbacks cannot throw.
    auto skipSep = [](std::string_view s, size_t pos, auto&& next) {
        if (next(pos))
            return true;
        if (pos < s.size() && (s[pos] == '-' || s[pos] == '/' || isWhiteSpace(s[pos])))
            return next(pos + 1);
        return false;
    };
    return skipSep(rest, 0, [&](size_t m) {
        // Both month lengths are tried because the split can be ambiguous: in "1201" month 1 would
        // leave the day "201", which fails, and then month 12 with day "01" fits.
        for (size_t mlen = 1; mlen <= 2; ++mlen) {
            if (m + mlen > rest.size())
                break;
            auto month = numberToken(rest.substr(m, mlen));
            if (!month || *month > 12)
                continue;
            bool ok = skipSep(rest, m + mlen, [&](size_t d) {
                auto dayText = rest.substr(d);
                // The day must use up the whole remainder, so trailing characters make the date
                // invalid.
                auto day = numberToken(dayText);
                return day && *day <= daysInMonth(*month, leap);
            });
            if (ok)
                return true;
        }
        return false;
    });
}

} // namespace

// Drops these two characters wherever they stand; tabs and carriage returns stay.
std::string ew_removeSpacesAndLineBreaks(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\n')
            out.push_back(c);
    }
    return out;
}

// Trims spaces and tabs at both ends and keeps those inside; a line break at an end stops the
// trimming.
std::string ew_removeSpaces(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    return std::string(text.substr(b, e - b));
}

bool ew_hasSubString(std::string_view text, std::string_view sub)
{
    return !sub.empty() && text.find(sub) != std::string_view::npos;
}

std::string ew_replaceString(std::string_view text, std::string_view target, std::string_view replacement)
{
    // An empty target would be found at pos again and again without moving forward, so the loop
    // would not end.
    if (target.empty())
        return std::string(text);
    std::string out;
    size_t pos = 0;
    // The search goes on behind the hit in the source, so inserted text is not searched again:
    // "aaa" with "aa" replaced by "a" gives "aa".
    for (size_t hit; (hit = text.find(target, pos)) != std::string_view::npos; pos = hit + target.size()) {
        out.append(text.substr(pos, hit - pos));
        out.append(replacement);
    }
    out.append(text.substr(pos));
    return out;
}

// Empty pieces are kept: ",a," split at "," gives "", "a" and "". The result therefore has at
// least one piece, even for an empty text.
std::vector<std::string> wk_sepratorwithString(std::string_view text, std::string_view separator)
{
    if (separator.empty())
        return { std::string(text) };
    std::vector<std::string> pieces;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(separator, pos)) != std::string_view::npos; pos = hit + separator.size())
        pieces.emplace_back(text.substr(pos, hit - pos));
    pieces.emplace_back(text.substr(pos));
    return pieces;
}

bool ew_checkEmail(std::string_view text)
{
    static const std::regex re(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})");
    return matchesWhole(text, re);
}

// Takes eleven digits, or a number of 7 or 8 digits with an optional area code of 3 or 4 and an
// optional extension of 1 to 4, joined by hyphens, as in "010-12345678-12".
bool ew_checkPhoneNumber(std::string_view text)
{
    static const std::regex re(
        R"(((\d{11})|^((\d{7,8})|(\d{4}|\d{3})-(\d{7,8})|(\d{4}|\d{3})-(\d{7,8})-(\d{4}|\d{3}|\d{2}|\d{1})|(\d{7,8})-(\d{4}|\d{3}|\d{2}|\d{1}))$))");
    return matchesWhole(text, re);
}

bool ew_checkTimeNumber(std::string_view text)
{
    // An empty text counts as valid, so callers that require a date must test for it themselves.
    if (text.empty())
        return true;
    if (text.size() < 6 || !isDigit(text[0]) || !isDigit(text[1]) || !isDigit(text[2]) || !isDigit(text[3]))
        return false;
    bool leap = ((text[2] - '0') * 10 + (text[3] - '0')) % 4 == 0;
    return monthAndDayValid(text.substr(4), leap);
}

// Checks the 18-character pattern without computing the last character from the others. The month
// groups limit the day, so "0431" is refused.
bool ew_checkIDNumber(std::string_view text)
{
    static const std::regex re(
        R"(^[1-9][0-9]{5}19[0-9]{2}((01|03|05|07|08|10|12)(0[1-9]|[1-2][0-9]|3[0-1])|(04|06|09|11)(0[1-9]|[1-2][0-9]|30)|02(0[1-9]|1[0-9]|2[0-8]))[0-9]{3}[0-9Xx]$)");
    return matchesWhole(text, re);
}

bool ew_checkNumAndCharacter(std::string_view text)
{
    // The two lookaheads refuse pure digits and pure letters: "abc123" passes, "123456" does not.
    static const std::regex re(R"(^(?![0-9]+$)(?![a-zA-Z]+$)[0-9A-Za-z]{6,20}$)");
    return matchesWhole(text, re);
}

std::string ew_md5Encrypt(std::string_view text)
{
    // Hashes up to the first NUL byte; without one, find gives npos and the whole text is taken.
    return core::md5Hex(text.substr(0, text.find('\0')));
}

std::string ew_base64Encode(std::string_view text)
{
    return core::base64Encode(text);
}

std::optional<std::string> ew_base64Decode(std::string_view text)
{
    auto bytes = core::base64Decode(text);
    // Decoded bytes that are not UTF-8 count as a failure, since the result is handed out as text.
    if (!bytes || !isValidUtf8(*bytes))
        return std::nullopt;
    return bytes;
}

std::string ew_urlEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F. A space becomes %20, and
    // a multi-byte character becomes one escape per byte.
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(static_cast<char>(c))
            || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string ew_urlDecode(std::string_view text)
{
    auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An incomplete or non-hex escape is copied unchanged, so "100%" survives. Decoded bytes
        // are not scanned again: "%2541" gives "%41". A plus sign stays a plus sign.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace kestro
