#pragma once
// A file the calling thread may open only as its mode allows, also in a test that runs as root: for
// what the app does with a file its user cannot read or write.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

namespace kestro::testing {

// Sets the file's mode and, until destroyed, has this thread open files as a user other than root
// would: root's powers to read and write past a file's mode are set aside for the thread (the app
// opens its store on the main thread), then taken up again and the mode the file had is set back.
class FileModeHeld {
public:
    FileModeHeld(const std::filesystem::path& file, mode_t mode) : m_file(file)
    {
        struct stat st {};
        m_hadMode = ::stat(file.c_str(), &st) == 0;
        m_mode = st.st_mode & 07777;
        ::chmod(file.c_str(), mode);
        m_setAside = overrides(0);
    }
    ~FileModeHeld()
    {
        overrides(m_setAside);
        if (m_hadMode)
            ::chmod(m_file.c_str(), m_mode);
    }
    FileModeHeld(const FileModeHeld&) = delete;
    FileModeHeld& operator=(const FileModeHeld&) = delete;

    // Whether opening the file with `flags` (O_RDONLY, O_RDWR) is refused now: what a test asserts
    // before it counts on the refusal.
    bool refuses(int flags) const
    {
        int fd = ::open(m_file.c_str(), flags);
        if (fd >= 0)
            ::close(fd);
        return fd < 0;
    }

private:
    // Makes the thread's powers to pass over a file's mode `wanted` (of those it may hold); returns
    // those it had before.
    static unsigned overrides(unsigned wanted)
    {
        constexpr unsigned kPowers = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return 0;
        unsigned had = data[0].effective & kPowers;
        data[0].effective = (data[0].effective & ~kPowers) | (wanted & data[0].permitted & kPowers);
        ::syscall(SYS_capset, &header, data);
        return had;
    }

    std::filesystem::path m_file;
    mode_t m_mode = 0;
    bool m_hadMode = false;
    unsigned m_setAside = 0;
};

} // namespace kestro::testing
