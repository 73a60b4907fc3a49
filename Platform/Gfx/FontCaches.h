#pragma once
// Where the font library keeps the caches it makes of the font folders it reads.

#include <filesystem>

namespace gfx {

// Has the font library keep the caches it makes in `folder` (made owner-only when missing), and only
// read those in the system's and the user's cache folders: a program that keeps its files in a home
// of its own writes none outside it, and never rewrites the system's (which root may write in, and
// would leave shut to every other user under the program's umask). Takes effect when the first text is
// measured or drawn: a call after that changes nothing. Without a call the library keeps its caches
// where its configuration says.
void keepFontCachesIn(const std::filesystem::path& folder);

namespace detail {

// Sets the font library up as keepFontCachesIn asked, once, before the first font map is made (a
// font map starts the library with its own configuration unless one is set up already).
void setUpFontLibrary();

} // namespace detail
} // namespace gfx
