#include "Platform/Core/Bundle.h"

#include "Platform/Core/Files.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#ifndef KESTRO_SHORT_VERSION
#define KESTRO_SHORT_VERSION "1.0.0"
#endif
#ifndef KESTRO_BUILD_VERSION
#define KESTRO_BUILD_VERSION "1"
#endif
#ifndef KESTRO_RESOURCES_DIR
#define KESTRO_RESOURCES_DIR "Resources"
#endif

namespace core {

namespace {
std::mutex g_mutex;
std::string g_resources;

// Every file under the resources folder by its name, the first one the walk meets winning: a name
// not at the folder's top was looked for by walking the whole folder, several times for each picture
// asked for by name (its @2x, plain and @3x files, PNG then JPEG). The folder is the program's own
// and does not change while it runs; another folder set is walked once when it is first searched.
std::mutex g_indexMutex;
std::string g_indexedRoot;
std::unordered_map<std::string, std::string> g_index;
bool g_indexed = false;

std::string indexedPath(const fs::path& root, const std::string& file)
{
    std::lock_guard lock(g_indexMutex);
    if (!g_indexed || g_indexedRoot != root.string()) {
        g_index.clear();
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec))
                g_index.try_emplace(it->path().filename().string(), it->path().string());
        }
        g_indexedRoot = root.string();
        g_indexed = true;
    }
    auto found = g_index.find(file);
    return found == g_index.end() ? std::string() : found->second;
}
}

std::string Bundle::shortVersion() { return KESTRO_SHORT_VERSION; }
std::string Bundle::buildVersion() { return KESTRO_BUILD_VERSION; }

std::string Bundle::infoValue(const std::string& key)
{
    if (key == "CFBundleShortVersionString")
        return shortVersion();
    if (key == "CFBundleVersion")
        return buildVersion();
    return {};
}

std::string Bundle::resourceDirectory()
{
    std::lock_guard lock(g_mutex);
    if (g_resources.empty()) {
        const char* env = std::getenv("KESTRO_RESOURCES");
        g_resources = env && *env ? env : KESTRO_RESOURCES_DIR;
    }
    return g_resources;
}

void Bundle::setResourceDirectory(const std::string& dir)
{
    std::lock_guard lock(g_mutex);
    g_resources = dir;
}

std::string Bundle::pathForResource(const std::string& name, const std::string& ext)
{
    if (name.empty() || name.find("..") != std::string::npos)
        return {};
    fs::path root = resourceDirectory();
    std::string file = ext.empty() ? name : name + "." + ext;
    fs::path direct = root / file;
    if (files::exists(direct))
        return direct.string();
    return indexedPath(root, file);
}

} // namespace core
