/*
 * Writes a crash report when a fatal signal arrives, and lists the reports left on disk. Ordinary
 * code prepares global buffers in start(), then installs one handler, which reads those buffers
 * and assembles its text in fixed arrays on the stack. The report is written under a temporary
 * name and renamed when finished, and pendingReports() picks up only finished names. The start
 * state belongs to one app home and resets when the home generation changes, while the installed
 * handlers last for the whole process.
 */
#include "Platform/Services/CrashReporter.h"

#include "Platform/Core/Bundle.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace crash {

namespace {

// The order matters: g_previous[i] holds the earlier action for kSignals[i], and the handler finds
// it by the same index.
constexpr int kSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP };
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Everything the handler needs is prepared here at start, because a signal handler may only call
// async-signal-safe functions: no allocation, no locks, no formatted output.
char g_directory[1024];
char g_header[1024];
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
char g_altStack[64 * 1024];

// Appends with truncation instead of overflow; used must be below capacity on entry. With capacity
// 8, used 5 and a four-letter text, 5 + 4 reaches 8, so two letters are copied, the terminator
// lands at index 7 and 7 is returned. The result stays below capacity, so calls can be chained.
size_t appendText(char* buffer, size_t used, size_t capacity, const char* text)
{
    size_t n = std::strlen(text);
    if (used + n >= capacity)
        n = capacity - used - 1;
    std::memcpy(buffer + used, text, n);
    buffer[used + n] = '\0';
    return used + n;
}

size_t appendNumber(char* buffer, size_t used, size_t capacity, long long value)
{
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    // Negating the lowest long long would overflow, so one is added before the negation and again
    // afterwards: -8 becomes 7, then 8.
    unsigned long long v = negative ? static_cast<unsigned long long>(-(value + 1)) + 1 : static_cast<unsigned long long>(value);
    do {
        // Digits come out lowest first, so 305 is stored as 5, 0, 3 and reversed below. The do
        // loop makes zero print as one digit.
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 22);
    if (negative)
        digits[n++] = '-';
    char text[24];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
    return appendText(buffer, used, capacity, text);
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    }
    return "signal";
}

// A write may accept only part of the text, so the loop continues from where it stopped. An error
// ends it quietly, leaving a shorter report.
void writeAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Writes the report, then restores the action saved for this signal and raises it again. The
// signal is blocked while its handler runs, as SA_NODEFER is not set, so the raised one takes
// effect on return. A file that cannot be opened skips the report but not this last step.
void onFatalSignal(int sig, siginfo_t* info, void*)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long pid = ::getpid();

    char finalPath[1200];
    size_t used = appendText(finalPath, 0, sizeof finalPath, g_directory);
    used = appendText(finalPath, used, sizeof finalPath, "/crash-");
    used = appendNumber(finalPath, used, sizeof finalPath, now.tv_sec);
    used = appendText(finalPath, used, sizeof finalPath, "-");
    used = appendNumber(finalPath, used, sizeof finalPath, pid);
    char tempPath[1220];
    // The shared stem is copied before either ending is added: time 100 and pid 7 give
    // crash-100-7.tmp for writing and crash-100-7.log for the finished report.
    size_t tempUsed = appendText(tempPath, 0, sizeof tempPath, finalPath);
    appendText(tempPath, tempUsed, sizeof tempPath, ".tmp");
    appendText(finalPath, used, sizeof finalPath, ".log");

    int fd = ::open(tempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char text[512];
        size_t n = appendText(text, 0, sizeof text, g_header);
        n = appendText(text, n, sizeof text, "signal: ");
        n = appendNumber(text, n, sizeof text, sig);
        n = appendText(text, n, sizeof text, " (");
        n = appendText(text, n, sizeof text, signalName(sig));
        n = appendText(text, n, sizeof text, ")\ncode: ");
        n = appendNumber(text, n, sizeof text, info ? info->si_code : 0);
        n = appendText(text, n, sizeof text, "\npid: ");
        n = appendNumber(text, n, sizeof text, pid);
        n = appendText(text, n, sizeof text, "\ntime: ");
        n = appendNumber(text, n, sizeof text, now.tv_sec);
        n = appendText(text, n, sizeof text, "\nbacktrace:\n");
        writeAll(fd, text, n);
        void* frames[64];
        int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::fsync(fd);
        ::close(fd);
        ::rename(tempPath, finalPath);
    }

    // Die the way the process would have died without the reporter.
    for (size_t i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig)
            ::sigaction(sig, &g_previous[i], nullptr);
    ::raise(sig);
}

} // namespace

Reporter& Reporter::shared()
{
    static Reporter reporter;
    return reporter;
}

core::fs::path Reporter::reportsDirectory()
{
    return core::AppHome::library() / "CrashReports";
}

// The caller must hold m_mutex. A new home generation clears the started flag and the log, so
// start() runs again and points the handler's buffers at the new directory.
void Reporter::checkHomeLocked() const
{
    uint64_t gen = core::AppHome::generation();
    if (m_generation == gen)
        return;
    m_generation = gen;
    m_started = false;
    m_log.clear();
}

bool Reporter::start(const std::string& applicationId)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    // Recorded before the early return, so ignored starts show up too. Only the presence of the
    // application id is kept, not its text.
    m_log.record("start", { { "hasApplicationId", !applicationId.empty() }, { "ignored", m_started } });
    if (m_started)
        return false;

    auto dir = reportsDirectory();
    core::files::ensureDirectory(dir);
    std::string dirText = dir.string();
    // The 64 spare bytes leave room for the file name, so a directory of 960 bytes or more is
    // refused. m_started stays false, and a later call may try again.
    if (dirText.size() >= sizeof g_directory - 64)
        return false;
    std::string header = "kestro crash report\nversion: " + core::Bundle::shortVersion() + " ("
        + core::Bundle::buildVersion() + ")\n";
    // Written while no handler can run, so the handler never sees a half-made path.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::snprintf(g_directory, sizeof g_directory, "%s", dirText.c_str());
    std::snprintf(g_header, sizeof g_header, "%s", header.c_str());
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    // Installing twice would save onFatalSignal itself as the previous action, and the handler
    // would then restore and raise itself without end.
    if (!g_installed) {
        // Load the unwinder now: its first use may allocate, which a handler must not.
        void* frames[4];
        ::backtrace(frames, 4);
        // A separate stack lets the handler run even when this thread has exhausted its own.
        stack_t stack {};
        stack.ss_sp = g_altStack;
        stack.ss_size = sizeof g_altStack;
        ::sigaltstack(&stack, nullptr);
        for (size_t i = 0; i < kSignalCount; ++i) {
            struct sigaction action {};
            action.sa_sigaction = onFatalSignal;
            // SA_SIGINFO selects the three-argument handler form, and SA_ONSTACK makes it use the
            // stack set above.
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            ::sigaction(kSignals[i], &action, &g_previous[i]);
        }
        g_installed = true;
    }
    m_started = true;
    return true;
}

bool Reporter::isStarted() const
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    return m_started;
}

// A missing or unreadable directory sets ec and gives an empty list instead of an exception. Files
// still ending in .tmp are passed over.
std::vector<core::fs::path> Reporter::pendingReports() const
{
    std::vector<core::fs::path> out;
    std::error_code ec;
    for (auto it = core::fs::directory_iterator(reportsDirectory(), ec); !ec && it != core::fs::directory_iterator(); it.increment(ec))
        if (std::error_code entryError; it->is_regular_file(entryError) && it->path().extension() == ".log")
            out.push_back(it->path());
    // Directory order is unspecified. Names begin with the time in seconds, so text order is time
    // order while those numbers have equally many digits.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace crash
