#pragma once
// Values exchanged with the server, stored in archives and passed in notifications.
// Key order is kept because requests list their keys in a fixed order.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace core {

using Value = nlohmann::ordered_json;

// C `atoi`-like reading of text: leading blanks, an optional sign, then digits; anything else gives 0.
long long intValue(std::string_view text);
// `strtod`-like reading of text; 0 when there is no number at the start.
double doubleValue(std::string_view text);

// Lenient readers with the platform's rules. Absent keys, null and wrong types give the fallback.
// Text from a number: integers print as "1", fractions as "2.5"; true/false become "1"/"0".
std::string textOf(const Value& v, std::string_view fallback = "");
long long intOf(const Value& v, long long fallback = 0);
double doubleOf(const Value& v, double fallback = 0.0);
// Truth of "1"/"0"/"true"/"yes", of numbers (non-zero) and of booleans.
bool boolOf(const Value& v, bool fallback = false);

// The member `key` of an object, or nullptr when v is not an object or has no such key.
const Value* member(const Value& v, std::string_view key);
// Readers of a member: textOf(member(...)) with absent keys falling back.
std::string textAt(const Value& v, std::string_view key, std::string_view fallback = "");
long long intAt(const Value& v, std::string_view key, long long fallback = 0);
double doubleAt(const Value& v, std::string_view key, double fallback = 0.0);
bool boolAt(const Value& v, std::string_view key, bool fallback = false);
bool has(const Value& v, std::string_view key);

// Whether no list or dictionary in the JSON text opens more than `limit` levels deep (one linear
// pass; brackets inside strings do not count; malformed text is left to the parser to refuse).
bool jsonNestingWithin(std::string_view text, size_t limit);
// Parses JSON text; nothing when it is not JSON or nests deeper than any document the app exchanges.
std::optional<Value> parseJson(std::string_view text);

} // namespace core
