/*
 * Requests single fixes from the platform's location service and turns each outcome into calls on
 * a weakly held delegate. create() binds handle() once as the completion; startLocationAction()
 * checks services and permission before passing that completion to the manager, and handle()
 * splits what comes back. The manager's own delegate callbacks are a separate channel that feeds
 * the log. Conversion and distance use no state of the helper.
 */
#include "Class/UI/Practice/CPMapManager.h"

#include "Platform/UI/Action.h"
#include "Platform/Core/Log.h"

#include <string>

namespace kestro {

namespace {
constexpr const char* kCPMapManagerArea = "map";
constexpr double kHundredMetres = 100;
} // namespace

std::shared_ptr<CPMapManager> CPMapManager::create()
{
    // The private constructor rules out make_shared. The shared pointer must exist before the weak
    // binding and setDelegate() below can use it.
    std::shared_ptr<CPMapManager> helper(new CPMapManager());
    // The handler holds the helper weakly and finds the delegate through it each time it runs.
    helper->m_completionBlock = ui::weakly(helper, &CPMapManager::handle);
    auto manager = device::LocationManager::create();
    manager->setDelegate(helper);
    manager->setDesiredAccuracy(kHundredMetres);
    manager->setPausesLocationUpdatesAutomatically(false);
    manager->setAllowsBackgroundLocationUpdates(false);
    manager->setLocationTimeout(kSingleFixTimeout);
    manager->setReGeocodeTimeout(kReGeocodeTimeout);
    helper->m_locationManager = std::move(manager);
    return helper;
}

void CPMapManager::startLocationAction(bool reGeocode)
{
    if (!device::LocationManager::locationServicesEnabled()) {
        if (auto d = delegate())
            d->ifOpenPower(false);
        return;
    }
    auto status = device::LocationManager::authorizationStatus();
    // NotDetermined goes on to the request as well: refusing it here would report missing
    // permission before the person had been asked.
    if (status == device::AuthorizationStatus::Always || status == device::AuthorizationStatus::NotDetermined) {
        m_locationManager->requestLocation(reGeocode, m_completionBlock);
        return;
    }
    // Restricted, denied, and also when-in-use: no permission for this helper.
    if (auto d = delegate())
        d->ifOpenPower(false);
}

void CPMapManager::stopLocationAction()
{
    m_locationManager->stopUpdatingLocation();
    // Cuts off only the logging callbacks; the completion of a running request does not pass
    // through this delegate.
    m_locationManager->setDelegate({});
}

void CPMapManager::handle(const std::optional<device::LocationFix>& location,
    const std::optional<device::ReGeocode>& reGeocode, const std::optional<device::LocationError>& error)
{
    // Looked up once per step: a delegate that goes away midway hears nothing more.
    if (error) {
        if (auto d = delegate())
            d->sendError(error);
        // Other errors fall through: a fix whose address failed gives sendError(error), then
        // sendError(nullopt), then sendLocationData().
        if (error->code == device::kLocationErrorLocateFailed)
            return;
    }
    if (location) {
        // The address goes out before the fix, so a delegate that needs both already has it when
        // sendLocationData() arrives.
        if (auto d = delegate()) {
            if (reGeocode)
                d->sendLocationReGeocode(*reGeocode);
            else
                d->sendError(std::nullopt);
        }
        if (auto d = delegate())
            d->sendLocationData(*location);
        return;
    }
    if (auto d = delegate())
        d->sendError(std::nullopt);
}

device::Coordinate CPMapManager::makeCoordinateConvert2Map(int type, double latitude, double longitude) const
{
    device::Coordinate point { latitude, longitude };
    // Only BD-09 input is converted; a point of any other type comes back as given.
    if (type != static_cast<int>(device::CoordinateSystem::BD09))
        return point;
    return device::convertToMapCoordinate(device::CoordinateSystem::BD09, point);
}

double CPMapManager::makeCoordinateConvert(const device::Coordinate& point, const device::Coordinate& userPoint) const
{
    return device::distanceInMeters(point, userPoint);
}

void CPMapManager::locationManagerDidUpdateLocation(device::LocationManager&, const device::LocationFix& fix)
{
    core::log::debug(kCPMapManagerArea, "position " + std::to_string(fix.coordinate.latitude) + ","
            + std::to_string(fix.coordinate.longitude));
}

void CPMapManager::locationManagerDidFail(device::LocationManager&, const device::LocationError& error)
{
    core::log::debug(kCPMapManagerArea, "location failed: " + error.description);
}

} // namespace kestro
