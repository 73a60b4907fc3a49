#pragma once
// Stand-in for the crash-report service: once started, a fatal signal (segmentation fault, bus error,
// illegal instruction, arithmetic fault, abort, trap) writes a crash report file into
// <home>/Library/CrashReports before the process dies the way it would have without the reporter.
// The report names the signal, the process, the time, the app's version and the call stack.

#include "Platform/Core/Files.h"
#include "Platform/Services/CallLog.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace crash {

class Reporter {
public:
    static Reporter& shared();

    // Starts catching fatal signals for this launch; the application id comes from configuration
    // (an empty one is allowed: reports are still written). Later starts in the same launch are
    // recorded and ignored and return false.
    bool start(const std::string& applicationId);
    bool isStarted() const;

    static core::fs::path reportsDirectory();
    // Report files on disk, oldest first.
    std::vector<core::fs::path> pendingReports() const;

    const services::CallLog& log() const { return m_log; }

private:
    Reporter() = default;
    void checkHomeLocked() const;

    mutable std::mutex m_mutex;
    mutable services::CallLog m_log;
    mutable bool m_started { false };
    mutable uint64_t m_generation { UINT64_MAX };
};

} // namespace crash
