/*
 * Writes time-stamped lines in UTC to standard error, and to a file as well once setFile() has
 * opened one. One mutex guards the level, the file pointer and the output, so lines written from
 * several threads do not mix.
 */
#include "Platform/Core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace core::log {

namespace {
std::mutex g_mutex;
// Worked out once, when the program's globals are set up; an unknown name, or one in capitals,
// gives Notice.
Level g_level = [] {
    const char* env = std::getenv("KESTRO_LOG");
    if (!env)
        return Level::Notice;
    std::string_view v(env);
    if (v == "debug") return Level::Debug;
    if (v == "info") return Level::Info;
    if (v == "warning") return Level::Warning;
    if (v == "error") return Level::Error;
    if (v == "off") return Level::Off;
    return Level::Notice;
}();
FILE* g_file = nullptr;

const char* name(Level l)
{
    switch (l) {
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Notice: return "notice";
    case Level::Warning: return "warning";
    case Level::Error: return "error";
    default: return "";
    }
}
}

void setLevel(Level level)
{
    std::lock_guard lock(g_mutex);
    g_level = level;
}

Level level()
{
    std::lock_guard lock(g_mutex);
    return g_level;
}

void setFile(const std::string& path)
{
    std::lock_guard lock(g_mutex);
    if (g_file)
        std::fclose(g_file);
    // When the file cannot be opened the pointer is null, and write() goes on with standard error
    // alone.
    g_file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
}

void write(Level l, std::string_view area, std::string_view message)
{
    std::lock_guard lock(g_mutex);
    // Off is the highest level, so as the threshold it drops all the others; the second test drops
    // a message that is itself marked Off.
    if (l < g_level || l == Level::Off)
        return;
    std::time_t t = std::time(nullptr);
    char stamp[32];
    std::tm tm {};
    gmtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // The lengths are passed because a string_view need not end in a null byte.
    std::fprintf(stderr, "%s [%s] %.*s: %.*s\n", stamp, name(l), int(area.size()), area.data(), int(message.size()), message.data());
    if (g_file) {
        std::fprintf(g_file, "%s [%s] %.*s: %.*s\n", stamp, name(l), int(area.size()), area.data(), int(message.size()), message.data());
        std::fflush(g_file);
    }
}

} // namespace core::log
