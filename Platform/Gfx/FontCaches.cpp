#include "Platform/Gfx/FontCaches.h"

#include "Platform/Core/Encoding.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <utility>

namespace gfx {

namespace {

std::mutex g_fontCachesMutex;
std::filesystem::path g_fontCachesFolder;
bool g_fontLibrarySetUp = false;

} // namespace

void keepFontCachesIn(const std::filesystem::path& folder)
{
    std::lock_guard lock(g_fontCachesMutex);
    if (!g_fontLibrarySetUp)
        g_fontCachesFolder = folder;
}

void detail::setUpFontLibrary()
{
    std::lock_guard lock(g_fontCachesMutex);
    if (std::exchange(g_fontLibrarySetUp, true) || g_fontCachesFolder.empty())
        return;
    // The library's own configuration (the system's, or the one FONTCONFIG_FILE names) with the folder
    // named before its cache folders: a font folder's cache is read from whichever of them holds a
    // valid one, and one the library makes is written into the first it can write in, the folder. Where
    // that configuration cannot be read, the library is left to start on its own fallback, as it would
    // without this.
    FcConfig* config = FcConfigCreate();
    if (!config)
        return;
    // Made the program's only first: a cache folder the library makes itself it opens to all (0755).
    std::error_code ec;
    std::filesystem::create_directories(g_fontCachesFolder.parent_path(), ec);
    ::mkdir(g_fontCachesFolder.c_str(), 0700);
    std::string first = "<fontconfig><cachedir>" + core::markupEscaped(g_fontCachesFolder.string()) + "</cachedir></fontconfig>";
    if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(first.c_str()), FcTrue)
        && FcConfigParseAndLoad(config, nullptr, FcTrue))
        FcConfigSetCurrent(config); // reads the fonts' caches, or scans the fonts and makes them
    FcConfigDestroy(config);
}

} // namespace gfx
