#pragma once
// A disk that takes no more, for tests of what the app does when its writes fail.

#include <csignal>
#include <sys/resource.h>

namespace kestro::testing {

// Until destroyed, no file of this process grows past `bytes` (the writes past it fail, as on a full
// disk, also in a test that runs as root); the limit the process had comes back at the end.
class FilesCannotGrow {
public:
    explicit FilesCannotGrow(rlim_t bytes)
    {
        m_had = ::getrlimit(RLIMIT_FSIZE, &m_limit) == 0;
        // A write past the limit fails rather than ending the process.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_limit;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FilesCannotGrow()
    {
        if (m_had)
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
        std::signal(SIGXFSZ, m_signal);
    }
    FilesCannotGrow(const FilesCannotGrow&) = delete;
    FilesCannotGrow& operator=(const FilesCannotGrow&) = delete;

private:
    struct rlimit m_limit {};
    bool m_had = false;
    void (*m_signal)(int) = SIG_DFL;
};

} // namespace kestro::testing
