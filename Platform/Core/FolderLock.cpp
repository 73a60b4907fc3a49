#include "Platform/Core/FolderLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace core {

namespace {

// The folders this process holds, by their identity on the disk. Their descriptors stay open until
// the process ends: closing one, or any other descriptor of this process on the same file, would let
// the lock go, so a folder held already is not opened again.
struct HeldFolders {
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> folders;
};

HeldFolders& heldFolders()
{
    static auto* held = new HeldFolders();
    return *held;
}

// The process id the holder wrote into the lock file; 0 when there is none yet.
long holderOf(int fd)
{
    char text[32] {};
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? pid : 0;
}

FolderHold heldNow()
{
    FolderHold hold;
    hold.outcome = FolderHold::Outcome::Held;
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

FolderHold holdFolderForLife(const fs::path& folder, const std::string& lockName)
{
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        return failed(folder.string() + " is no folder");
    auto& held = heldFolders();
    std::lock_guard lock(held.mutex);
    if (held.folders.contains({ dir.st_dev, dir.st_ino }))
        return heldNow();

    fs::path path = folder / lockName;
    // Never through a link: the lock file is the folder's own.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return failed("cannot open " + path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(path.string() + " is no file");
    }
    // A record lock of the whole file: the kernel tells who holds it, so the message of a start that
    // finds the folder in use names the right process even before the holder wrote its id. The
    // process lets go of it only by closing this descriptor (it never does) or by ending.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (int attempt = 0;; ++attempt) {
        if (::fcntl(fd, F_SETLK, &whole) == 0)
            break;
        int why = errno;
        if (why == EINTR)
            continue;
        if (why != EAGAIN && why != EACCES) {
            ::close(fd);
            return failed("cannot lock " + path.string() + ": " + std::strerror(why));
        }
        struct flock holder = whole;
        if (::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type == F_UNLCK && attempt < 3)
            continue; // let go of meanwhile: taken again
        FolderHold hold;
        hold.outcome = FolderHold::Outcome::InUse;
        hold.holder = holder.l_type != F_UNLCK && holder.l_pid > 0 ? holder.l_pid : holderOf(fd);
        ::close(fd);
        return hold;
    }
    // The file names its holder, for a person who looks (a holder in another process namespace is
    // not named by the kernel either).
    if (::ftruncate(fd, 0) == 0) {
        std::string pid = std::to_string(::getpid()) + "\n";
        [[maybe_unused]] ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    held.folders.insert({ dir.st_dev, dir.st_ino });
    return heldNow();
}

} // namespace core
