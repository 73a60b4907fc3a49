#pragma once
// What a stand-in for an outside service was asked to do, in order, so that tests and the terminal
// can see it. Each entry is the operation's name and its arguments; secrets are never recorded.

#include "Platform/Core/Clock.h"
#include "Platform/Core/Value.h"

#include <mutex>
#include <string>
#include <vector>

namespace services {

struct Call {
    core::Date at;
    std::string name;
    core::Value args;
};

class CallLog {
public:
    void record(std::string name, core::Value args = core::Value::object());
    std::vector<Call> calls() const;
    // The calls of one operation, in order.
    std::vector<Call> callsNamed(const std::string& name) const;
    size_t count(const std::string& name) const;
    // Names only, in order (handy for checking a sequence).
    std::vector<std::string> names() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

} // namespace services
