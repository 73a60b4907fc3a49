/*
 * Reduces the simulated device's yes-or-no reachability to a NetworkStatus, in the direct query
 * and in change notifications alike, so ReachableViaWWAN is not produced here.
 */
#include "Platform/Net/Reachability.h"

#include "Platform/Core/NotificationCenter.h"
#include "Platform/Device/Environment.h"

namespace net {

Reachability& Reachability::shared()
{
    static Reachability r;
    return r;
}

NetworkStatus Reachability::currentStatus() const
{
    return device::Environment::current().networkReachable() ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable;
}

void Reachability::observe(const std::shared_ptr<void>& owner, std::function<void(NetworkStatus)> fn)
{
    // The lambda takes fn over by move, so whatever fn captured stays with the stored observer.
    core::NotificationCenter::defaultCenter().addObserver(owner, device::kReachabilityChangedNotification,
        [fn = std::move(fn)](const core::Notification& n) {
            fn(core::boolAt(n.userInfo, "reachable", true) ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable);
        });
}

} // namespace net
