#include "Platform/Core/Files.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {
std::mutex g_homeMutex;
fs::path g_home;
std::atomic<uint64_t> g_generation { 0 };
}

fs::path AppHome::resolve(const std::optional<std::string>& homeFlag)
{
    if (homeFlag && !homeFlag->empty())
        return fs::absolute(*homeFlag);
    if (const char* env = std::getenv("KESTRO_HOME"); env && *env)
        return fs::absolute(env);
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return fs::path(xdg) / "kestro";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "kestro";
}

void AppHome::set(const fs::path& dir)
{
    {
        std::lock_guard lock(g_homeMutex);
        g_home = fs::absolute(dir);
    }
    for (const auto& sub : { documents(), caches(), preferences(), temporary() })
        files::ensureDirectory(sub);
    ++g_generation;
}

fs::path AppHome::root()
{
    std::lock_guard lock(g_homeMutex);
    if (g_home.empty())
        g_home = resolve();
    return g_home;
}

fs::path AppHome::documents() { return root() / "Documents"; }
fs::path AppHome::library() { return root() / "Library"; }
fs::path AppHome::caches() { return library() / "Caches"; }
fs::path AppHome::preferences() { return library() / "Preferences"; }
fs::path AppHome::temporary() { return root() / "tmp"; }
uint64_t AppHome::generation() { return g_generation.load(); }

namespace files {

bool ensureDirectory(const fs::path& dir)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    return fs::is_directory(dir, ec);
}

bool writeAtomically(const fs::path& path, std::string_view bytes, Mode mode)
{
    if (!path.has_parent_path() || !ensureDirectory(path.parent_path()))
        return false;
    static std::atomic<unsigned> counter { 0 };
    fs::path temp = path;
    temp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode == Mode::Secret ? 0600 : 0644);
    if (fd < 0)
        return false;
    if (mode == Mode::Secret)
        ::fchmod(fd, 0600);
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

std::optional<std::string> read(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

bool remove(const fs::path& path)
{
    std::error_code ec;
    return fs::remove(path, ec);
}

bool isInside(const fs::path& path, const fs::path& dir)
{
    auto p = fs::absolute(path).lexically_normal();
    auto d = fs::absolute(dir).lexically_normal();
    auto rel = p.lexically_relative(d);
    if (rel.empty())
        return false;
    auto first = *rel.begin();
    return first != ".." && first != ".";
}

} // namespace files
} // namespace core
