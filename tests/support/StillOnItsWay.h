#pragma once
// For tests of a change whose request may still reach the platform after the phone stopped waiting:
// the phone's time-out made short, so that a request a proxy keeps is given up after `seconds` of
// real time instead of the 60 s the phone waits otherwise (the time-out in force comes back when the
// test leaves the scope), and what the student is told of a request sent now that may still land.

#include "Class/Service/LostAnswerCheck.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Net/HttpClient.h"

#include <string>

namespace kestro::testing {

class PhoneGivesUp {
public:
    explicit PhoneGivesUp(double seconds = 0.5) : m_was(net::HttpClient::shared().timeout())
    {
        net::HttpClient::shared().setTimeout(seconds);
    }
    ~PhoneGivesUp() { net::HttpClient::shared().setTimeout(m_was); }
    PhoneGivesUp(const PhoneGivesUp&) = delete;
    PhoneGivesUp& operator=(const PhoneGivesUp&) = delete;

private:
    double m_was;
};

// The text of `key` with the time (HH:mm) a request sent now can no longer land.
inline std::string onItsWayText(const std::string& key)
{
    auto known = core::Clock::current().now().addingSeconds(LostAnswerCheck::kMayStillLand);
    return core::LF(key, { core::DateFormatter::format(known, "HH:mm") });
}

} // namespace kestro::testing
