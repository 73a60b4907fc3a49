#pragma once
// The app's Caches folder as the settings screen measures and empties it. Neither ever follows a
// symbolic link: a link inside the folder is measured as nothing and removed as a link, so what it
// points at (inside the home or anywhere else) is never read or deleted.

#include "Platform/Core/Files.h"

#include <cstdint>
#include <string>

namespace kestro {

class CacheFolder {
public:
    // The user's Caches folder.
    static core::fs::path path();
    // Bytes of the regular files under `folder` (0 when it does not exist).
    static uint64_t sizeInBytes(const core::fs::path& folder);
    // Megabytes, as the row shows them ("%.1fM").
    static std::string sizeText(uint64_t bytes);
    // Deletes everything inside `folder`, keeping the folder; items that cannot be deleted stay.
    // Returns the bytes that were there before.
    static uint64_t clear(const core::fs::path& folder);
};

} // namespace kestro
