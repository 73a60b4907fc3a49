/*
 * Measures a folder tree, words its size and empties it. File system errors go into error codes
 * rather than exceptions, so an entry that fails is passed over, while an error in the size walk
 * itself ends it with the total so far. The figure clear returns is taken before deletion and says
 * nothing about how much was really removed.
 */
#include "Class/UI/Mine/ViewControllers/CacheFolder.h"

#include <cstdio>
#include <system_error>
#include <vector>

namespace kestro {

core::fs::path CacheFolder::path()
{
    return core::AppHome::caches();
}

uint64_t CacheFolder::sizeInBytes(const core::fs::path& folder)
{
    std::error_code ec;
    if (!core::fs::is_directory(core::fs::symlink_status(folder, ec)))
        return 0;
    uint64_t total = 0;
    // The walk does not enter linked folders; only real files count.
    for (auto it = core::fs::recursive_directory_iterator(folder, core::fs::directory_options::skip_permission_denied, ec);
         !ec && it != core::fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code statError;
        auto status = it->symlink_status(statError);
        if (statError || !core::fs::is_regular_file(status))
            continue;
        auto size = it->file_size(statError);
        if (!statError)
            total += size;
    }
    return total;
}

std::string CacheFolder::sizeText(uint64_t bytes)
{
    char text[32];
    // 1,572,864 bytes give "1.5M"; a folder under about 52,000 bytes reads "0.0M".
    std::snprintf(text, sizeof text, "%.1fM", static_cast<float>(static_cast<double>(bytes) / (1024.0 * 1024.0)));
    return text;
}

uint64_t CacheFolder::clear(const core::fs::path& folder)
{
    std::error_code ec;
    if (!core::fs::is_directory(core::fs::symlink_status(folder, ec)))
        return 0;
    uint64_t before = sizeInBytes(folder);
    auto root = core::fs::canonical(folder, ec);
    if (ec)
        return before;
    // The entries are listed first and deleted afterwards, because it is unspecified what an open
    // directory iterator reports once entries are removed under it.
    std::vector<core::fs::path> items;
    for (auto it = core::fs::directory_iterator(root, ec); !ec && it != core::fs::directory_iterator(); it.increment(ec))
        items.push_back(it->path());
    for (const auto& item : items) {
        // remove_all takes a link away as a link; the item must still sit directly in the folder.
        std::error_code itemError;
        if (core::fs::canonical(item.parent_path(), itemError) != root || itemError)
            continue;
        core::fs::remove_all(item, itemError);
    }
    return before;
}

} // namespace kestro
