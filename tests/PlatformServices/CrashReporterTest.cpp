/*
 * Crashes forked child processes on purpose and checks from the parent how each one ended and what
 * report it left on disk. The child starts the reporter, so the signal handling of the test
 * process stays untouched. The parent then finds the reports through its own Reporter instance,
 * which shares no memory with the child's, only the files.
 */
#include "support/TestSupport.h"

#include "Platform/Core/Files.h"
#include "Platform/Services/CrashReporter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestro::testing;

namespace {

class CrashReporterTest : public KestroTest {
protected:
    // Runs `crash` in a child process with the reporter started (or not) and returns how it ended.
    int runChild(bool startReporter, void (*crash)())
    {
        pid_t pid = ::fork();
        if (pid == 0) {
            struct rlimit noCore { 0, 0 };
            ::setrlimit(RLIMIT_CORE, &noCore);
            // Without the reporter these signals kill the process, whatever handler the test program
            // runs with (a sanitizer reports them and exits instead).
            ::signal(SIGSEGV, SIG_DFL);
            ::signal(SIGABRT, SIG_DFL);
            if (startReporter)
                crash::Reporter::shared().start("crash-app-id");
            // If this returns, the exit code 0 makes the caller's WIFSIGNALED check fail; _exit
            // skips the exit handlers copied from the parent.
            crash();
            ::_exit(0);
        }
        // Waiting for the child's end means its report is no longer being written when the caller
        // looks for it.
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
};

void segfault()
{
    std::raise(SIGSEGV);
}

void abortNow()
{
    std::abort();
}

TEST_F(CrashReporterTest, AFatalSignalWritesAReportAndTheProcessStillDiesOfIt)
{
    struct Case {
        void (*crash)();
        int signal;
        const char* name;
    };
    const Case cases[] = { { segfault, SIGSEGV, "SIGSEGV" }, { abortNow, SIGABRT, "SIGABRT" } };
    for (const auto& c : cases) {
        // Without this, the SIGABRT round could also count the SIGSEGV report.
        for (const auto& old : crash::Reporter::shared().pendingReports())
            core::files::remove(old);
        int status = runChild(true, c.crash);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;

        auto reports = crash::Reporter::shared().pendingReports();
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_TRUE(core::files::isInside(reports[0], m_home->path()));
        auto text = core::files::read(reports[0]).value_or("");
        // For SIGABRT, signal 6, the text sought is "signal: 6 (SIGABRT)".
        EXPECT_NE(text.find("signal: " + std::to_string(c.signal) + " (" + c.name + ")"), std::string::npos) << text;
        EXPECT_NE(text.find("version: "), std::string::npos);
        EXPECT_NE(text.find("backtrace:"), std::string::npos);
        EXPECT_EQ(text.find("crash-app-id"), std::string::npos);
        // Only the read bit for others is tested: mode 0640 would pass, 0644 would not.
        EXPECT_EQ(core::fs::status(reports[0]).permissions() & core::fs::perms::others_read, core::fs::perms::none);
    }
}

TEST_F(CrashReporterTest, WithoutTheReporterNoReportIsWritten)
{
    if (crash::Reporter::shared().isStarted())
        GTEST_SKIP() << "reporter running in this process";
    int status = runChild(false, segfault);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(crash::Reporter::shared().pendingReports().empty());
}

TEST_F(CrashReporterTest, StartsOncePerLaunch)
{
    // Started in a child so this test process keeps its own signal handling.
    pid_t pid = ::fork();
    if (pid == 0) {
        // A failed expectation in the child would not reach the parent, so the exit code carries
        // the result. Both calls must be logged, though the second returns false.
        bool first = crash::Reporter::shared().start("");
        bool second = crash::Reporter::shared().start("");
        ::_exit(first && !second && crash::Reporter::shared().log().count("start") == 2 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
