/*
 * Gives tests isolated surroundings and a few tools that reach outside the test process. The
 * fixture points process-wide singletons (clock, main loop, notification centre, app home, device)
 * at fresh state before a test, and afterwards drains pending work before resetting the loop,
 * notification centre and clock. Folder lookups start from the running executable, so the working
 * directory doesn't matter. The file lock is held by a forked child, which reports through one
 * pipe and is let go through another.
 */
#include "TestSupport.h"

#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/UI/Application.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace kestro::testing {

TempDir::TempDir()
{
    auto base = core::fs::temp_directory_path();
    std::random_device rd;
    // create_directory returns false for a name that already exists, so m_path is only ever a
    // folder made here; the destructor deletes everything under it.
    for (;;) {
        auto candidate = base / ("kestro-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        if (core::fs::create_directory(candidate, ec)) {
            m_path = candidate;
            break;
        }
    }
}

TempDir::~TempDir()
{
    std::error_code ec;
    core::fs::remove_all(m_path, ec);
}

LockedByAnotherProcess::LockedByAnotherProcess(const core::fs::path& file)
{
    // ready carries the child's one-byte verdict. release carries no data: the child blocks
    // reading it until the parent closes its end.
    int ready[2], release[2];
    if (::pipe(ready) != 0)
        return;
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_t child = ::fork();
    if (child == 0) {
        // Only what is safe after a fork: open, lock, say so, wait for the parent to let go.
        ::close(ready[0]);
        ::close(release[1]);
        // fcntl locks belong to a process and never conflict within it, hence the child. Without
        // O_CREAT a missing file gives '0'.
        int fd = ::open(file.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000000; // SQLite's pending byte, its reserved byte and the shared range
        // One pending byte, one reserved byte and 510 shared ones: 1 + 1 + 510 = 512.
        lock.l_len = 512;
        char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    if (child < 0) {
        ::close(ready[0]);
        ::close(release[1]);
        return;
    }
    m_child = child;
    m_release = release[1];
    char ok = '0';
    // Waits for the verdict. The parent's copy of the write end is closed by now, so a child that
    // dies early ends the read with 0 bytes and m_locked stays false.
    m_locked = ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
}

LockedByAnotherProcess::~LockedByAnotherProcess()
{
    // Closing must come before waitpid, or the child would never leave its read and the wait would
    // never end.
    if (m_release >= 0)
        ::close(m_release);
    if (m_child > 0)
        ::waitpid(m_child, nullptr, 0);
}

std::string outputOf(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

namespace {

core::fs::path testProgramFolder()
{
    std::error_code ec;
    auto program = core::fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw std::runtime_error("cannot tell where this test program lies: " + ec.message());
    return program.parent_path();
}

} // namespace

const core::fs::path& buildDir()
{
    // For <build>/tests/<program> the program's folder is <build>/tests, and its parent is the
    // build folder.
    static const core::fs::path dir = testProgramFolder().parent_path();
    return dir;
}

const core::fs::path& sourceDir()
{
    static const core::fs::path dir = [] {
        std::error_code ec;
        auto dir = core::fs::canonical(testProgramFolder() / "source", ec);
        if (ec)
            throw std::runtime_error("no checkout beside this test program (tests/source): " + ec.message());
        return dir;
    }();
    return dir;
}

core::fs::path testDataDir() { return sourceDir() / "tests" / "data"; }

core::Date shanghai(const std::string& text)
{
    auto d = core::DateFormatter("yyyy-MM-dd HH:mm:ss", core::TimeZone("Asia/Shanghai")).date(text);
    if (!d)
        throw std::runtime_error("bad test date: " + text);
    return *d;
}

void KestroTest::SetUp()
{
    m_home = std::make_unique<TempDir>();
    core::TimeZone::setDefaultZone(core::TimeZone("Asia/Shanghai"));
    m_clock = std::make_shared<core::ManualClock>(shanghai("2026-03-02 08:00:00"));
    core::Clock::install(m_clock);
    core::RunLoop::main().reset();
    core::RunLoop::main().adoptCurrentThread();
    core::NotificationCenter::defaultCenter().reset();
    core::AppHome::set(m_home->path());
    device::Environment::current().reset();
    ui::Application::shared().reset();
}

void KestroTest::TearDown()
{
    // A test that sent the messaging client to a relay leaves it on the in-process stand-in again.
    im::Client::shared().setTransport(nullptr);
    // Work still out would otherwise answer into the next test, or still run while the program ends
    // (reading files and statics that are being torn down): background jobs (a request is prepared
    // on the global queue before the HTTP client counts it), requests, and what their answers start.
    net::HttpClient::shared().settle(60);
    net::HttpClient::shared().waitForIdle(60);
    core::RunLoop::main().runUntilIdle();
    core::RunLoop::main().reset();
    core::NotificationCenter::defaultCenter().reset();
    // Restored last, so answers run by the loop above still see the test's manual time.
    core::Clock::useSystemClock();
}

void KestroTest::setNow(const std::string& text)
{
    m_clock->set(shanghai(text));
}

void KestroTest::relaunch()
{
    // The clock, the device and the application keep their state, unlike in SetUp.
    core::RunLoop::main().reset();
    core::NotificationCenter::defaultCenter().reset();
    core::AppHome::set(m_home->path());
}

bool KestroTest::waitFor(const std::function<bool()>& pred, double realSeconds)
{
    // Measured on the steady clock, as the manual one stands still unless a test moves it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    do {
        if (core::RunLoop::main().runUntil(pred, 0.005))
            return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace kestro::testing
