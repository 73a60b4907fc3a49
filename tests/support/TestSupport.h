#pragma once
// The ground every test stands on: a fresh app home in a temporary folder, a manual clock in
// Asia/Shanghai, an empty main loop and notification centre, and a default simulated device.

#include "Platform/Core/Clock.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestro::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const core::fs::path& path() const { return m_path; }

private:
    core::fs::path m_path;
};

// "yyyy-MM-dd HH:mm:ss" in Asia/Shanghai.
core::Date shanghai(const std::string& text);
// What a shell command prints on its standard output ("" when it cannot be run).
std::string outputOf(const std::string& command);

// The build folder (the programs: Class/kestro, Sandbox/kestro-sandbox) and the checkout, found at run
// time from where the test program lies (<build>/tests/<program>, beside the link `source` to the
// checkout that configuring makes): compiled in, they made every test object differ from one build
// folder to the next, so no checkout ever shared another's cached test objects.
const core::fs::path& buildDir();
const core::fs::path& sourceDir();
// The tests' own files (tests/data in the checkout).
core::fs::path testDataDir();

// Holds a database file locked the way another program writing to it does (a write lock on the
// bytes SQLite locks), from a child process, until it is destroyed.
class LockedByAnotherProcess {
public:
    explicit LockedByAnotherProcess(const core::fs::path& file);
    ~LockedByAnotherProcess();
    LockedByAnotherProcess(const LockedByAnotherProcess&) = delete;
    LockedByAnotherProcess& operator=(const LockedByAnotherProcess&) = delete;
    // Whether the child holds the lock.
    bool locked() const { return m_locked; }

private:
    int m_child = -1;
    int m_release = -1;
    bool m_locked = false;
};

class KestroTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the manual clock to "yyyy-MM-dd HH:mm:ss" (Asia/Shanghai).
    void setNow(const std::string& text);
    // Simulates a relaunch: the same home read afresh by every per-home store.
    void relaunch();
    // Runs the main loop until pred holds (for replies from other threads). Pred is also asked every
    // few milliseconds: it may watch what another thread does without posting to the loop (a request
    // the sandbox holds), which the loop alone would only see at the timeout.
    bool waitFor(const std::function<bool()>& pred, double realSeconds = 10.0);

    std::unique_ptr<TempDir> m_home;
    std::shared_ptr<core::ManualClock> m_clock;
};

} // namespace kestro::testing
