/*
 * Supplies the process-wide time through one replaceable clock, which Date::now() asks on every
 * call. The system clock reads the date and the uptime from separate sources, while the manual one
 * keeps both as fields under its own mutex.
 */
#include "Platform/Core/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace core {

namespace {
std::mutex g_clockMutex;
std::shared_ptr<Clock> g_clock;
}

Date Date::now()
{
    return Clock::current().now();
}

Date SystemClock::now() const
{
    auto t = std::chrono::system_clock::now().time_since_epoch();
    return Date { std::chrono::duration<double>(t).count() };
}

double SystemClock::uptime() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Date ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

double ManualClock::uptime() const
{
    std::lock_guard lock(m_mutex);
    return m_uptime;
}

void ManualClock::set(Date d)
{
    std::lock_guard lock(m_mutex);
    // Going from 100 to 160 adds 60 to the uptime; going back to 40 adds nothing.
    if (d > m_now)
        m_uptime += d.secondsSince(m_now);
    m_now = d;
}

void ManualClock::advance(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_now.seconds += seconds;
    // A negative step moves the date back but leaves the uptime alone.
    m_uptime += std::max(0.0, seconds);
}

std::shared_ptr<Clock> Clock::currentShared()
{
    std::lock_guard lock(g_clockMutex);
    // Created on first use, and again after a null clock was installed.
    if (!g_clock)
        g_clock = std::make_shared<SystemClock>();
    return g_clock;
}

Clock& Clock::current()
{
    // The returned reference stays valid: installed clocks are kept alive until replaced, and
    // callers never hold it across an install.
    return *currentShared();
}

void Clock::install(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}

void Clock::useSystemClock()
{
    install(std::make_shared<SystemClock>());
}

} // namespace core
