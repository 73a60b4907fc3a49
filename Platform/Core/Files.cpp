#include "Platform/Core/Files.h"
#include "Platform/Core/PrivateFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace core {

namespace {
std::mutex g_homeMutex;
fs::path g_home;
std::atomic<uint64_t> g_generation { 0 };
std::atomic<uint64_t> g_identity { 0 };
// The folder of the home set last, as the file system knows it.
dev_t g_homeDevice = 0;
ino_t g_homeInode = 0;
// The file creation mask the process was started with, for the files it writes outside the home.
std::once_flag g_maskOnce;
mode_t g_startMask = 022;
}

fs::path AppHome::resolve(const std::optional<std::string>& homeFlag)
{
    if (homeFlag && !homeFlag->empty())
        return files::absolutePath(*homeFlag);
    if (const char* env = std::getenv("KESTRO_HOME"); env && *env)
        return files::absolutePath(env);
    // A relative XDG_DATA_HOME is not one: it would name another folder from every working folder.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return fs::path(xdg) / "kestro";
    std::string user;
    if (const char* home = std::getenv("HOME"); home && *home) {
        user = home;
    } else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
        // A process started without HOME (a service, `env -i`) still has its user's home folder.
        user = entry->pw_dir;
    }
    if (user.empty())
        return {};
    return files::absolutePath(user) / ".local" / "share" / "kestro";
}

namespace {

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<name>.tmp.<pid>.<n>", as writeAtomically names its temporary files; the writer's process id, or 0.
pid_t temporaryWriter(const std::string& name)
{
    auto mark = name.rfind(".tmp.");
    if (mark == std::string::npos || mark == 0)
        return 0;
    std::string_view rest = std::string_view(name).substr(mark + 5);
    auto dot = rest.find('.');
    if (dot == std::string_view::npos || !allDigits(rest.substr(0, dot)) || !allDigits(rest.substr(dot + 1))
        || dot > 9)
        return 0;
    return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dot))));
}

// A write killed between creating its temporary file and renaming it leaves the temporary file behind;
// nothing will ever rename it, so it goes. One whose writer still runs (a process that ended and
// whose id was taken again, or a tool of the same user's writing there) is left alone.
void removeStaleTemporaries(const fs::path& home)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(home, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        pid_t writer = temporaryWriter(it->path().filename().string());
        if (writer <= 0 || writer == ::getpid() || (::kill(writer, 0) == 0 || errno == EPERM))
            continue;
        std::error_code removeError;
        fs::remove(it->path(), removeError);
    }
}

} // namespace

void AppHome::set(const fs::path& dir)
{
    fs::path home = files::absolutePath(dir);
    // The same home as the app left it: the folder set last, not made anew since (its identity on the
    // disk) and still holding the app's folders.
    struct stat before {};
    std::error_code ec;
    bool sameHome = ::stat(home.c_str(), &before) == 0 && fs::is_directory(home / "Library", ec);
    {
        std::lock_guard lock(g_homeMutex);
        sameHome = sameHome && g_home == home && g_homeDevice == before.st_dev && g_homeInode == before.st_ino;
        g_home = home;
    }
    // The home holds the session, the keychain and the user's records: nobody else may look in, also
    // when an older version created it open to everyone.
    files::ensureDirectory(home);
    ::chmod(home.c_str(), 0700);
    // What the libraries create themselves (a recorded video, a database, a downloaded file, a folder)
    // is the user's only as well: no permission for group or others from now on.
    std::call_once(g_maskOnce, [] { g_startMask = ::umask(077); });
    removeStaleTemporaries(home);
    for (const auto& sub : { documents(), caches(), preferences(), temporary() })
        files::ensureDirectory(sub);
    struct stat after {};
    if (::stat(home.c_str(), &after) == 0) {
        std::lock_guard lock(g_homeMutex);
        g_homeDevice = after.st_dev;
        g_homeInode = after.st_ino;
    }
    if (!sameHome)
        ++g_identity;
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
uint64_t AppHome::identity() { return g_identity.load(); }

namespace files {

namespace {
// What a file's mode says it is, in words.
std::string fileKindText(mode_t mode)
{
    if (S_ISREG(mode))
        return "a file";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a link";
    return "something unknown";
}

// A limit in the largest whole unit it is given in: "1 MB", "256 bytes".
std::string limitText(size_t bytes)
{
    if (bytes >= (size_t(1) << 20) && bytes % (size_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

bool inAppHome(const fs::path& path)
{
    fs::path home;
    {
        std::lock_guard lock(g_homeMutex);
        home = g_home;
    }
    if (home.empty())
        return false;
    auto p = absolutePath(path).lexically_normal();
    return p == home.lexically_normal() || isInside(p, home);
}
}

bool ensureDirectory(const fs::path& dir, std::string* why)
{
    std::error_code ec;
    if (fs::is_directory(dir, ec))
        return true;
    // Why there is no folder in the end: what stands there instead, or the system's reason.
    auto noFolder = [&](int error) {
        if (!why)
            return false;
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            *why = "it is " + fileKindText(st.st_mode) + ", not a folder";
        else
            *why = std::strerror(error ? error : errno);
        return false;
    };
    if (!inAppHome(dir)) {
        fs::create_directories(dir, ec);
        return fs::is_directory(dir, ec) || noFolder(ec.value());
    }
    // Folders of the app home are created owner-only, one level at a time from the first missing one.
    auto target = absolutePath(dir).lexically_normal();
    std::vector<fs::path> missing;
    for (auto p = target; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return noFolder(errno);
    }
    return fs::is_directory(dir, ec) || noFolder(ec.value());
}

namespace {
// The regular file at `path` (not a link), made owner-only, opened for writing; created when missing.
// -1 for anything else, never waited on (a pipe).
int openPrivateFile(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && (st.st_mode & 0777) != 0600)
        ok = ::fchmod(fd, 0600) == 0;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}
}

bool preparePrivateFile(const fs::path& path)
{
    int fd = openPrivateFile(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool writePrivateFileInPlace(const fs::path& path, std::string_view bytes)
{
    int fd = openPrivateFile(path);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, 0) == 0;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (ok && left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    return ::close(fd) == 0 && ok;
}

namespace {
const char* const kDatabaseSideSuffixes[] = { "-journal", "-wal", "-shm" };
}

bool databaseSideFilesAreFiles(const fs::path& database, std::string* why)
{
    for (const char* suffix : kDatabaseSideSuffixes) {
        fs::path side = database;
        side += suffix;
        struct stat st {};
        if (::lstat(side.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            if (why)
                *why = side.string() + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            if (why)
                *why = side.string() + ": it is " + fileKindText(st.st_mode) + ", not a file";
            return false;
        }
    }
    return true;
}

bool preparePrivateDatabase(const fs::path& path, std::string* why)
{
    if (!databaseSideFilesAreFiles(path, why))
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (why)
            *why = "it is " + fileKindText(st.st_mode) + ", not a file";
        return false;
    }
    if (!preparePrivateFile(path)) {
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    // The journal and write-ahead files take the database's permissions when created; ones left by
    // an older version are tightened too.
    for (const char* suffix : kDatabaseSideSuffixes) {
        fs::path side = path;
        side += suffix;
        if (::lstat(side.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != 0600)
            ::chmod(side.c_str(), 0600);
    }
    return true;
}

bool privateDatabaseCanBePrepared(const fs::path& path, std::string* why)
{
    if (!databaseSideFilesAreFiles(path, why))
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (why)
            *why = "it is " + fileKindText(st.st_mode) + ", not a file";
        return false;
    }
    // Opened as openPrivateFile opens it, without making it.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

bool writeAtomically(const fs::path& path, std::string_view bytes, Mode mode)
{
    if (!path.has_parent_path() || !ensureDirectory(path.parent_path()))
        return false;
    static std::atomic<unsigned> counter { 0 };
    fs::path temp = path;
    temp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    // Everything in the app home is the user's own; elsewhere (a screenshot the user asked for) the
    // usual permissions apply unless the file is a secret.
    bool ownerOnly = mode == Mode::Secret || inAppHome(path);
    // A file of its own: whatever stands at the temporary name (left by a killed process of the same
    // number, or put there: a pipe would hold the write, a link would send it elsewhere) goes first.
    auto openTemporary = [&] {
        return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnly ? 0600 : 0644);
    };
    int fd = openTemporary();
    if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0)
        fd = openTemporary();
    if (fd < 0)
        return false;
    ::fchmod(fd, ownerOnly ? 0600 : 0644 & ~g_startMask);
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
    return read(path, std::string().max_size(), nullptr);
}

std::optional<std::string> read(const fs::path& path, size_t limit)
{
    return read(path, limit, nullptr);
}

std::optional<std::string> read(const fs::path& path, size_t limit, std::string* why)
{
    auto fail = [why](std::string reason) -> std::optional<std::string> {
        if (why)
            *why = std::move(reason);
        return std::nullopt;
    };
    // Looked at before it is opened: opening a device may do something (a tape winds back), and what
    // is no regular file (a pipe nobody writes into, a device that never ends) would be waited on or
    // read for ever.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail("it is " + fileKindText(st.st_mode) + ", not a file");
    // Opened without waiting, in case a pipe took its place meanwhile, and looked at again.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(std::strerror(errno));
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        return fail(std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("it is " + fileKindText(st.st_mode) + ", not a file");
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        ::close(fd);
        return fail("it holds over " + limitText(limit));
    }
    std::string out;
    char buf[65536];
    for (;;) {
        // A file that grows while it is read is held to the limit too.
        if (out.size() > limit) {
            ::close(fd);
            return fail("it holds over " + limitText(limit));
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            return fail(std::strerror(error));
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

Entry entryAt(const fs::path& path, std::string* why)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Entry::Missing;
        if (why)
            *why = std::strerror(errno);
        return Entry::Unknown;
    }
    if (S_ISREG(st.st_mode))
        return Entry::File;
    if (why)
        *why = "it is " + fileKindText(st.st_mode) + ", not a file";
    return S_ISDIR(st.st_mode) ? Entry::Folder : Entry::Other;
}

fs::path absolutePath(const fs::path& path)
{
    std::error_code ec;
    auto made = fs::absolute(path, ec);
    return ec ? path : made;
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

bool thereButUnreadable(const fs::path& record)
{
    struct stat st {};
    if (::stat(record.c_str(), &st) != 0)
        return errno != ENOENT && errno != ENOTDIR;
    return !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) <= kLargestRecord;
}

bool isInside(const fs::path& path, const fs::path& dir)
{
    auto p = absolutePath(path).lexically_normal();
    auto d = absolutePath(dir).lexically_normal();
    auto rel = p.lexically_relative(d);
    if (rel.empty())
        return false;
    auto first = *rel.begin();
    return first != ".." && first != ".";
}

} // namespace files
} // namespace core
