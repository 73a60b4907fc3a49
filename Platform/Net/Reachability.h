#pragma once
// Network reachability as the simulated device reports it. Changes arrive on the main loop as the
// notification device::kReachabilityChangedNotification (userInfo {"reachable": bool}).

#include <functional>
#include <memory>

namespace net {

enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

class Reachability {
public:
    static Reachability& shared();
    NetworkStatus currentStatus() const;
    bool isReachable() const { return currentStatus() != NetworkStatus::NotReachable; }
    // Calls fn(status) on the main loop at every change, for as long as `owner` lives.
    void observe(const std::shared_ptr<void>& owner, std::function<void(NetworkStatus)> fn);
};

} // namespace net
