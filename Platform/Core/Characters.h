#pragma once
// What a person sees as one character in a UTF-8 text: a letter with its accents, an emoji with its
// skin tone, variation selector or keycap mark, emoji joined into one by zero-width joiners (a
// family), a flag made of two regional indicators, a Hangul syllable of jamo, CR LF. Counting,
// cutting and deleting by these keeps a text from ever showing half of one.
//
// A small walker over the extended grapheme cluster rules; the character properties come from the
// Unicode tables compiled into the library, so it loads nothing at start.

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// Byte offset where the character starting at byte `i` ends (size() at the end).
size_t nextCharacterBoundary(std::string_view utf8, size_t i);
// Byte offset where the last character ending at or before byte `end` starts (0 at the start).
size_t previousCharacterBoundary(std::string_view utf8, size_t end);
size_t characterCount(std::string_view utf8);
// The first `limit` characters (the whole text when it has no more).
std::string characterPrefix(std::string_view utf8, size_t limit);
// The text without its last character.
std::string dropLastCharacter(std::string_view utf8);

} // namespace core
