#pragma once
// Length limits of the account forms, counted in characters as a person sees them (an emoji with
// its modifiers, a letter with its accents, a flag: one character each). A cut keeps whole
// characters, so a limit never leaves half of one behind.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestro {

size_t characterCount(std::string_view utf8);
// The first `limit` characters (the whole text when it has no more).
std::string prefixCharacters(std::string_view utf8, size_t limit);

} // namespace kestro
