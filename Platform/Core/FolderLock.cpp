#include "Platform/Core/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace core {

namespace {

// The folders this process holds, by their identity on the disk. Their descriptors (and those of
// their notes) stay open until the process ends: a folder held already is not opened again, since a
// second lock on it would be refused as another's, and closing any descriptor of this process on a
// note would let the note's lock go.
struct HeldFolders {
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> folders;
    unsigned notesMade = 0;
    std::function<void()> heldBeforeNamed;
};

HeldFolders& heldFolders()
{
    static auto* held = new HeldFolders();
    return *held;
}

struct flock wholeFile()
{
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return whole;
}

// The folder opened for its lock; -1 with errno set when it cannot be. Reading a folder is what its
// descriptor needs: one of this user's without the read permission is given `ownersMode` first, when
// asked to.
int openFolder(const fs::path& folder, mode_t ownersMode)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES || ownersMode == 0)
        return fd;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || ::chmod(folder.c_str(), ownersMode) != 0) {
        errno = EACCES;
        return -1;
    }
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The process id written in the note; 0 when there is none.
long pidWritten(int fd)
{
    char text[32] {};
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? pid : 0;
}

// The process that holds the lock of the note in the folder, as the kernel names it (else as the
// note says: the kernel does not name a holder in another process namespace, 0 when the note does
// not either); nothing when no process holds it. A note no process holds is a left-over of an ended
// holder, or of a holder that has not named itself yet: what it says is not taken. Only a regular
// file is opened (never a link, a pipe or a device), and only to read.
std::optional<long> noteHolder(int folder, const std::string& noteName)
{
    struct stat st {};
    if (::fstatat(folder, noteName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    int fd = ::openat(folder, noteName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<long> holder;
    struct flock whole = wholeFile();
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fcntl(fd, F_GETLK, &whole) == 0 && whole.l_type != F_UNLCK)
        holder = whole.l_pid > 0 ? static_cast<long>(whole.l_pid) : pidWritten(fd);
    ::close(fd);
    return holder;
}

// Names this process in the folder it holds: a new file with its id, locked, then renamed over
// whatever stands at the note's name (a rename replaces a link, never what it points to). The note
// is complete and locked before a reader can find it. Its descriptor stays open: the lock lasts as
// long as the process. Where the rename is refused, the new file goes again and the folder stays
// unnamed.
void nameHolder(HeldFolders& held, int folder, const std::string& noteName)
{
    // "<name>.tmp.<pid>.<n>", as every temporary file of the app is named: one left by a process
    // killed here is known as such.
    std::string temporary = noteName + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(held.notesMade++);
    int fd = ::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string pid = std::to_string(::getpid()) + "\n";
    struct flock whole = wholeFile();
    bool named = ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size()) && ::fcntl(fd, F_SETLK, &whole) == 0
        && ::renameat(folder, temporary.c_str(), folder, noteName.c_str()) == 0;
    if (!named) {
        ::unlinkat(folder, temporary.c_str(), 0);
        ::close(fd);
    }
}

FolderHold heldNow()
{
    FolderHold hold;
    hold.outcome = FolderHold::Outcome::Held;
    return hold;
}

FolderHold inUse(long holder)
{
    FolderHold hold;
    hold.outcome = FolderHold::Outcome::InUse;
    hold.holder = holder;
    return hold;
}

FolderHold failed(const std::string& why)
{
    FolderHold hold;
    hold.error = why;
    return hold;
}

} // namespace

std::string FolderHold::holderText() const
{
    return holder > 0 ? "process " + std::to_string(holder) : std::string("another process");
}

void setHeldBeforeNamedForTesting(std::function<void()> seam)
{
    auto& held = heldFolders();
    std::lock_guard lock(held.mutex);
    held.heldBeforeNamed = std::move(seam);
}

FolderHold holdFolderForLife(const fs::path& folder, const std::string& noteName, mode_t ownersMode)
{
    auto& held = heldFolders();
    std::lock_guard lock(held.mutex);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && held.folders.contains({ st.st_dev, st.st_ino }))
        return heldNow();

    int fd = openFolder(folder, ownersMode);
    if (fd < 0)
        return failed(std::string("the folder cannot be opened (") + std::strerror(errno) + ")");
    if (::fstat(fd, &st) != 0) {
        int why = errno;
        ::close(fd);
        return failed(std::string("the folder cannot be opened (") + std::strerror(why) + ")");
    }
    if (held.folders.contains({ st.st_dev, st.st_ino })) {
        ::close(fd);
        return heldNow();
    }
    // The folder's own lock: nothing at any name in it stands in its way. The process lets go of it
    // only by closing this descriptor (it never does) or by ending.
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        int why = errno;
        if (why == EWOULDBLOCK) {
            auto holder = noteHolder(fd, noteName);
            ::close(fd);
            return inUse(holder.value_or(0));
        }
        ::close(fd);
        return failed(std::string("the system refuses a lock on the folder (") + std::strerror(why) + ")");
    }
    // A copy of the program from before the folder's lock holds the note's lock alone.
    if (auto holder = noteHolder(fd, noteName)) {
        ::close(fd);
        return inUse(*holder);
    }
    // Held: the folder is made what its program makes it, before the note is put in it.
    if (ownersMode != 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != ownersMode)
        ::fchmod(fd, ownersMode);
    if (held.heldBeforeNamed)
        held.heldBeforeNamed();
    nameHolder(held, fd, noteName);
    held.folders.insert({ st.st_dev, st.st_ino });
    return heldNow();
}

} // namespace core
