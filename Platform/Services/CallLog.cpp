/*
 * Keeps an ordered, time-stamped list of calls behind a mutex; the queries return copies, so
 * callers can go through results while other threads record.
 */
#include "Platform/Services/CallLog.h"

namespace services {

void CallLog::record(std::string name, core::Value args)
{
    std::lock_guard lock(m_mutex);
    // The time is taken under the lock, so entries are stamped in the order they are stored.
    m_calls.push_back(Call { core::Date::now(), std::move(name), std::move(args) });
}

std::vector<Call> CallLog::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<Call> CallLog::callsNamed(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Call> out;
    for (const auto& c : m_calls)
        if (c.name == name)
            out.push_back(c);
    return out;
}

size_t CallLog::count(const std::string& name) const
{
    // Takes no lock itself, as callsNamed() does so.
    return callsNamed(name).size();
}

std::vector<std::string> CallLog::names() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    out.reserve(m_calls.size());
    for (const auto& c : m_calls)
        out.push_back(c.name);
    return out;
}

void CallLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

} // namespace services
