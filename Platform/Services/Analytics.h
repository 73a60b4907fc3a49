#pragma once
// Stand-in for the usage-analytics service: started once per launch with its key from configuration;
// records the start, events and page views.

#include "Platform/Core/Value.h"
#include "Platform/Services/CallLog.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace analytics {

// Report policies: send at launch (1), send in batches (6).
inline constexpr int kReportPolicyLaunch = 1;

class Service {
public:
    static Service& shared();

    // Starts the service. False when it is already started in this launch (recorded, ignored) or the
    // key is empty (nothing is started).
    bool startWithAppkey(const std::string& appKey, int reportPolicy, const std::string& channelId);
    bool isStarted() const;
    // Ignored (but recorded as such) before the start.
    void event(const std::string& eventId, const core::Value& attributes = core::Value::object());
    void beginLogPageView(const std::string& pageName);
    void endLogPageView(const std::string& pageName);

    const services::CallLog& log() const { return m_log; }
    void reset();

private:
    Service() = default;
    void checkHomeLocked();

    mutable std::mutex m_mutex;
    services::CallLog m_log;
    bool m_started { false };
    uint64_t m_generation { UINT64_MAX };
};

} // namespace analytics
