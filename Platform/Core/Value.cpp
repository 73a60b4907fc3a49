/*
 * Reads loosely typed JSON values as text, numbers or truth, and parses JSON text into such
 * values. The readers by key look the member up first and pass it to the matching reader by value,
 * handing the fallback along, so an absent key and a null or list under that key end the same way.
 * Text given to the numeric and boolean readers does not use the fallback: when it holds nothing
 * readable, the result is 0 or false.
 */
#include "Platform/Core/Value.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace core {

long long intValue(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long result = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        int digit = text[i] - '0';
        // Tests for overflow before multiplying, because signed overflow is undefined. A result of
        // 922337203685477580 still takes a 7, which gives LLONG_MAX, but not an 8; from there the
        // value sticks to the limit on its side of zero and the remaining digits are ignored.
        if (result > (LLONG_MAX - digit) / 10)
            return negative ? LLONG_MIN : LLONG_MAX;
        result = result * 10 + digit;
    }
    return negative ? -result : result;
}

double doubleValue(std::string_view text)
{
    // strtod needs a terminating zero, which a string_view does not promise.
    std::string copy(text);
    char* end = nullptr;
    double d = std::strtod(copy.c_str(), &end);
    // strtod also accepts "inf" and "nan" and returns infinity for numbers too large; those become
    // 0 like text without a number.
    if (end == copy.c_str() || !std::isfinite(d))
        return 0.0;
    return d;
}

static std::string formatDouble(double d)
{
    // Whole numbers print without a point or exponent, 3.0 as "3". The bound keeps the cast within
    // long long; from 1e15 on the stream takes over, and 1e15 itself prints as "1e+15".
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        return std::to_string(static_cast<long long>(d));
    }
    std::ostringstream out;
    out.precision(15);
    out << d;
    return out.str();
}

std::string textOf(const Value& v, std::string_view fallback)
{
    switch (v.type()) {
    case Value::value_t::string:
        return v.get<std::string>();
    case Value::value_t::number_integer:
        return std::to_string(v.get<long long>());
    case Value::value_t::number_unsigned:
        return std::to_string(v.get<unsigned long long>());
    case Value::value_t::number_float:
        return formatDouble(v.get<double>());
    case Value::value_t::boolean:
        return v.get<bool>() ? "1" : "0";
    default:
        return std::string(fallback);
    }
}

long long intOf(const Value& v, long long fallback)
{
    switch (v.type()) {
    case Value::value_t::string:
        return intValue(v.get_ref<const std::string&>());
    case Value::value_t::number_integer:
        return v.get<long long>();
    case Value::value_t::number_unsigned:
        return static_cast<long long>(v.get<unsigned long long>());
    case Value::value_t::number_float: {
        double d = v.get<double>();
        // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
        return std::isfinite(d) ? static_cast<long long>(d) : fallback;
    }
    case Value::value_t::boolean:
        return v.get<bool>() ? 1 : 0;
    default:
        return fallback;
    }
}

double doubleOf(const Value& v, double fallback)
{
    switch (v.type()) {
    case Value::value_t::string:
        return doubleValue(v.get_ref<const std::string&>());
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
        return v.get<double>();
    case Value::value_t::boolean:
        return v.get<bool>() ? 1.0 : 0.0;
    default:
        return fallback;
    }
}

bool boolOf(const Value& v, bool fallback)
{
    switch (v.type()) {
    case Value::value_t::boolean:
        return v.get<bool>();
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
        // Any fraction counts as true here, so the number 0.5 is true while the text "0.5" is
        // false below.
        return v.get<double>() != 0.0;
    case Value::value_t::string: {
        // Like NSString boolValue: leading blanks, then Y/y/T/t or a non-zero digit.
        const auto& s = v.get_ref<const std::string&>();
        size_t i = 0;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        // Zeros are skipped so that "007" is true by its 7. "0" runs out of text and is false, and
        // "0.5" stops at the point, which is not an accepted character.
        while (i < s.size() && s[i] == '0')
            ++i;
        if (i >= s.size())
            return false;
        char c = s[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default:
        return fallback;
    }
}

const Value* member(const Value& v, std::string_view key)
{
    if (!v.is_object())
        return nullptr;
    auto it = v.find(key);
    if (it == v.end())
        return nullptr;
    // The pointer leads into v itself. An ordered_json object keeps its members in a vector, so
    // adding or erasing a key can leave the pointer dangling; use it before v changes.
    return &*it;
}

std::string textAt(const Value& v, std::string_view key, std::string_view fallback)
{
    const Value* m = member(v, key);
    return m ? textOf(*m, fallback) : std::string(fallback);
}

long long intAt(const Value& v, std::string_view key, long long fallback)
{
    const Value* m = member(v, key);
    return m ? intOf(*m, fallback) : fallback;
}

double doubleAt(const Value& v, std::string_view key, double fallback)
{
    const Value* m = member(v, key);
    return m ? doubleOf(*m, fallback) : fallback;
}

bool boolAt(const Value& v, std::string_view key, bool fallback)
{
    const Value* m = member(v, key);
    return m ? boolOf(*m, fallback) : fallback;
}

bool has(const Value& v, std::string_view key)
{
    return member(v, key) != nullptr;
}

namespace {

// The deepest nesting of lists and dictionaries accepted. Nothing the app exchanges or stores comes
// near it; anything deeper is treated as not JSON (a corrupt file, a reply that cannot be read).
constexpr size_t kMaxJsonNesting = 256;

} // namespace

bool jsonNestingWithin(std::string_view text, size_t limit)
{
    // One pass over the text, outside strings: brackets open and close levels. Malformed text is
    // left to the parser to refuse; this only has to see how deep a well-formed document would go.
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // The limit itself is allowed: with limit 1, "[]" passes and "[[]]" is refused at its
            // second bracket.
            if (++depth > limit)
                return false;
            break;
        case ']':
        case '}':
            // A stray closing bracket must not take the unsigned depth below zero, where it would
            // wrap.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

std::optional<Value> parseJson(std::string_view text)
{
    // Copying, printing and comparing values recurse once per level, so a document nested deeper
    // than any the app exchanges is refused here, before anything walks it.
    if (!jsonNestingWithin(text, kMaxJsonNesting))
        return std::nullopt;
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which is tested next.
    auto parsed = Value::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

} // namespace core
