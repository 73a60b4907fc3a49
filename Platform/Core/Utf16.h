#pragma once
// UTF-8 text measured and cut in UTF-16 code units, as the platform's text APIs count (an emoji
// outside the basic plane counts 2). Cuts never split a surrogate pair or a UTF-8 sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

size_t utf16Length(std::string_view utf8);
// The longest prefix of at most `units` UTF-16 units; a pair that does not fit whole is left out.
std::string utf16Prefix(std::string_view utf8, size_t units);
// Byte offset in `utf8` of the UTF-16 index (rounded down to a whole character); size() past the end.
size_t utf8OffsetOfUtf16(std::string_view utf8, size_t units);
// Replaces UTF-16 range [location, location+length) by `replacement` (clamped to the text).
std::string utf16Replace(std::string_view utf8, size_t location, size_t length, std::string_view replacement);
// Number of user-visible characters (code points; combining marks are not merged).
size_t codePointCount(std::string_view utf8);
// Byte offset of the character after the one starting at byte `i` (size() at the end).
size_t nextCharacter(std::string_view utf8, size_t i);
// Byte offset where the last `units` UTF-16 units begin, found from the end (0 when the text is shorter).
size_t utf8OffsetOfLastUtf16(std::string_view utf8, size_t units);
// Drops the last code point.
std::string dropLastCodePoint(std::string_view utf8);

} // namespace core
