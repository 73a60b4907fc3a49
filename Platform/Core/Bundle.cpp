#include "Platform/Core/Bundle.h"

#include "Platform/Core/Files.h"

#include <cstdlib>
#include <mutex>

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
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().filename() == file)
            return it->path().string();
    }
    return {};
}

} // namespace core
