#pragma once
// Internal to the messaging client: what its files share (Client.cpp and the Client*.cpp beside it,
// one job each): the names it keeps its session under, the pauses before the service is asked again,
// how a request that waits for the service is handed to its queue, and the session's steps.

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Net/Reachability.h"
#include "Platform/Services/IM/Client.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace im {

namespace client {

inline constexpr const char* kClientArea = "im";
inline constexpr const char* kSessionFile = "session.json";
inline constexpr const char* kKeychainService = "kestro.im.session";
// Pauses (clock seconds) before the service is asked again after a failure: doubling from the first
// up to the longest.
inline constexpr double kFirstRetryPause = 2;
inline constexpr double kLongestRetryPause = 60;

// The pause before the service is asked again after `failures` failed asks in a row.
inline double retryPause(int failures)
{
    return std::min(kLongestRetryPause, kFirstRetryPause * std::pow(2.0, std::min(failures, 16) - 1));
}

// Arms `retry` (a struct with a `timer`): `again` runs after `pause`, and at once when the network
// comes back (the observer lives as long as the retry), while both the client and the retry live.
template <class Retry>
void armRetry(const std::shared_ptr<Retry>& retry, double pause, std::weak_ptr<bool> alive,
    std::function<void(const std::shared_ptr<Retry>&)> again)
{
    std::weak_ptr<Retry> weak = retry;
    auto fire = [alive = std::move(alive), weak, again = std::move(again)] {
        if (alive.lock())
            if (auto r = weak.lock())
                again(r);
    };
    retry->timer = core::RunLoop::main().postAfter(pause, fire);
    net::Reachability::shared().observe(retry, [fire](net::NetworkStatus status) {
        if (status != net::NetworkStatus::NotReachable)
            fire();
    });
}

// Hands a job that waits for the service's answer to its queue; for a service outside the program,
// as a job that nothing waiting for the app to settle waits for.
inline void handOver(core::dispatch::Queue& queue, const Transport& service, std::function<void()> job)
{
    if (service.isRemote())
        queue.asyncOutside(std::move(job));
    else
        queue.async(std::move(job));
}

// Runs fn now when on the main loop, else hands it over.
inline void onMain(std::function<void()> fn)
{
    if (core::RunLoop::main().isLoopThread())
        fn();
    else
        core::RunLoop::main().post(std::move(fn));
}

} // namespace client

struct Client::LoginRetry {
    std::string username;
    std::string password;
    int failures = 0;
    core::TimerRef timer;
};

struct Client::SessionStep {
    std::function<void(const StepRef&)> run;
};

struct Client::LoginAttempt {
    std::string username;
    std::string password;
    // A resume's saved session; none for a login.
    std::optional<std::string> token;
    // Runs on the main loop once the answer is applied; for an abandoned attempt, at once, by
    // whoever abandoned it.
    std::function<void(const OptionalError&, bool abandoned)> then;
    // Set under the lock by a logoff that abandons the attempt: a session the service opens for it
    // all the same is closed again.
    bool endedByLogoff = false;
    bool unbindDevice = false;
};

} // namespace im
