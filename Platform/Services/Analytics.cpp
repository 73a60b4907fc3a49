/*
 * Keeps a started flag and a log of calls, both tied to the current generation of the application
 * home. Each recording method takes the mutex, lets checkHomeLocked() drop state from an earlier
 * generation, and then records the call with an "ignored" mark if the service was not started.
 */
#include "Platform/Services/Analytics.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"

namespace analytics {

Service& Service::shared()
{
    static Service service;
    return service;
}

// The caller must hold m_mutex. A changed generation counts as a new launch, so the service can be
// started again.
void Service::checkHomeLocked()
{
    uint64_t gen = core::AppHome::generation();
    if (m_generation == gen)
        return;
    m_generation = gen;
    m_started = false;
    m_log.clear();
}

void Service::reset()
{
    std::lock_guard lock(m_mutex);
    // The marker differs from the current generation, which makes the check below clear everything
    // although the home has not changed.
    m_generation = UINT64_MAX;
    checkHomeLocked();
}

bool Service::startWithAppkey(const std::string& appKey, int reportPolicy, const std::string& channelId)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    // Decided before recording, so that the entry can say whether this start counted.
    bool accepted = !m_started && !appKey.empty();
    m_log.record("startWithAppkey", { { "hasAppKey", !appKey.empty() }, { "reportPolicy", reportPolicy },
                                        { "channelId", channelId }, { "ignored", !accepted } });
    if (appKey.empty())
        core::log::info("analytics", "no application key configured; analytics stays off");
    if (accepted)
        m_started = true;
    return accepted;
}

bool Service::isStarted() const
{
    std::lock_guard lock(m_mutex);
    // Being const, this cannot clear old state, so it compares the generation too: a start under
    // generation 3 reads as false once the home is at 4.
    return m_started && m_generation == core::AppHome::generation();
}

void Service::event(const std::string& eventId, const core::Value& attributes)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_log.record("event", { { "id", eventId }, { "attributes", attributes }, { "ignored", !m_started } });
}

void Service::beginLogPageView(const std::string& pageName)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_log.record("beginLogPageView", { { "page", pageName }, { "ignored", !m_started } });
}

void Service::endLogPageView(const std::string& pageName)
{
    std::lock_guard lock(m_mutex);
    checkHomeLocked();
    m_log.record("endLogPageView", { { "page", pageName }, { "ignored", !m_started } });
}

} // namespace analytics
