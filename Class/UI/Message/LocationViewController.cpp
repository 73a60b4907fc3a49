/*
 * Shows a place on a map, either the phone's own to be sent or a received one to be looked at. In
 * send mode startLocation asks for positions, each position goes to geocode for its address, and
 * an address found leads to moveToLocation, which sets the pin and enables the send button. Show
 * mode calls moveToLocation directly with the given coordinate. m_locating marks the wait for the
 * first place; endLocating and failLocating close it, so the overlay, the timer and the alert stay
 * in step.
 */
#include "UI/Message/LocationViewController.h"

#include "App/ScreenRegistry.h"

#include "App/Navigator.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

// A screen made this way is in send mode, the default of m_isSendLocation.
LocationViewController::LocationViewController()
{
    hidesBottomBarWhenPushed = true;
}

// Switches to show mode before the view is loaded; viewDidLoad and layoutNavigationBar choose
// their branch by m_isSendLocation and are not run again by a later change here.
std::shared_ptr<LocationViewController> LocationViewController::initWithLocation(device::Coordinate coordinate)
{
    auto screen = std::make_shared<LocationViewController>();
    screen->m_isSendLocation = false;
    screen->m_coordinate = coordinate;
    return screen;
}

void LocationViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_MAP"));
    showBackButton();
    if (m_isSendLocation) {
        rightBarButton()->setTitle(core::L("CP_SEND"));
        rightBarButton()->setHidden(false);
        rightBarButton()->accessibilityIdentifier = "sendLocation";
    }
}

void LocationViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    m_mapView = std::make_shared<maps::MapView>(ui::Rect { 0, kBarHeight, screenWidth(), screenHeight() - kBarHeight });
    m_mapView->accessibilityIdentifier = "locationMap";
    view()->addSubview(m_mapView);
    // The map was added last, so the bar is brought forward again to stay above it.
    view()->bringSubviewToFront(navBackgroundView().get());
    if (m_isSendLocation) {
        m_mapView->setShowsUserLocation(true);
        startLocation();
    } else {
        moveToLocation(m_coordinate);
    }
    Navigator::current().hideAssistant();
}

void LocationViewController::viewWillDisappear(bool animated)
{
    CPBaseViewController::viewWillDisappear(animated);
    Navigator::current().showAssistant();
}

// Send is disabled until moveToLocation has a place. m_locating has to be set before the checks,
// because failLocating does nothing without it and the reason would never be shown.
void LocationViewController::startLocation()
{
    rightBarButton()->setEnabled(false);
    m_locating = true;
    showLoading()->labelText = core::L("location.ongoning");
    if (!device::LocationManager::locationServicesEnabled()) {
        failLocating(core::L("CP_LOCATION_OFF"));
        return;
    }
    auto status = device::LocationManager::requestWhenInUseAuthorization();
    if (status != device::AuthorizationStatus::WhenInUse && status != device::AuthorizationStatus::Always) {
        failLocating(core::L("CP_OPENGPS"));
        return;
    }
    // The timer starts only once services and permission have passed, so the 15 seconds cover the
    // search itself. endLocating cancels it when a place or another failure comes first.
    m_locatingBound = core::RunLoop::main().postAfter(kLocatingTimeout,
        ui::weakly(*this, [](LocationViewController& s) { s.failLocating(core::L("CP_LOCATION_TIMEOUT")); }));
    // Kept in a member because updates arrive after this method has returned.
    m_locationManager = device::LocationManager::create();
    m_locationManager->setDelegate(core::sharedFrom(*this));
    m_locationManager->setDesiredAccuracy(0);
    m_locationManager->startUpdatingLocation();
}

void LocationViewController::locationManagerDidUpdateLocation(device::LocationManager&, const device::LocationFix& fix)
{
    if (m_isSendLocation)
        geocode(fix);
}

// Turns one position into an address and, on success, moves the map there. The pin uses the
// coordinate of the position passed in; the position the lookup reports itself is ignored.
void LocationViewController::geocode(const device::LocationFix& fix)
{
    // Each position is looked up anew; a lookup that finds nothing leaves the last place shown. One
    // that cannot locate the phone at all ends the wait for the first place.
    auto geocoder = device::LocationManager::create();
    m_geocoder = geocoder;
    geocoder->requestLocation(true, ui::weakly(*this, [coordinate = fix.coordinate](LocationViewController& s,
        const std::optional<device::LocationFix>&, const std::optional<device::ReGeocode>& address,
        const std::optional<device::LocationError>& error) {
        if (error && error->code == device::kLocationErrorLocateFailed) {
            s.failLocating(whyNoPlace());
            return;
        }
        // Other errors and empty addresses do not end the wait: a later position may still
        // succeed, or the timer ends it.
        if (error || !address || address->formattedAddress.empty())
            return;
        // Set before moveToLocation, which reads it for the pin's title.
        s.m_address = address->formattedAddress;
        s.moveToLocation(coordinate);
    }));
}

void LocationViewController::locationManagerDidFail(device::LocationManager&, const device::LocationError&)
{
    failLocating(whyNoPlace());
}

// A status other than the two that allow locating ends a running wait. Outside a wait failLocating
// ignores the call.
void LocationViewController::locationManagerDidChangeAuthorization(device::LocationManager&, device::AuthorizationStatus status)
{
    if (status != device::AuthorizationStatus::WhenInUse && status != device::AuthorizationStatus::Always)
        failLocating(whyNoPlace());
}

std::string LocationViewController::whyNoPlace()
{
    // Asked when the failure is told: a fix that failed because the services went off, or the
    // permission was withdrawn, meanwhile says so.
    if (!device::LocationManager::locationServicesEnabled())
        return core::L("CP_LOCATION_OFF");
    auto status = device::LocationManager::authorizationStatus();
    if (status != device::AuthorizationStatus::WhenInUse && status != device::AuthorizationStatus::Always)
        return core::L("CP_OPENGPS");
    return core::L("CP_LACATION_FAIL");
}

// May be called with no wait running, as in show mode or for each later position. The overlay is
// hidden only if this wait had put it up.
void LocationViewController::endLocating()
{
    if (m_locatingBound)
        m_locatingBound->invalidate();
    m_locatingBound.reset();
    if (m_locating)
        hideLoading();
    m_locating = false;
}

void LocationViewController::failLocating(const std::string& reason)
{
    // Told once: later failures of a wait that has ended say nothing more.
    if (!m_locating)
        return;
    // Clears m_locating before the alert is shown, so a further failure stops at the check above
    // and no second alert appears.
    endLocating();
    auto alert = std::make_shared<ui::AlertView>("", reason, core::L("ok"));
    alert->show();
}

// Serves both modes and is called again for each place found. In send mode a place that arrives
// after a timeout still enables the button.
void LocationViewController::moveToLocation(device::Coordinate coordinate)
{
    endLocating();
    m_coordinate = coordinate;
    // About 0.01 degrees each way.
    m_mapView->setRegion({ coordinate, 556, 556 }, true);
    if (m_isSendLocation)
        rightBarButton()->setEnabled(true);
    // One annotation object is reused: it is taken off the map, given its new coordinate and
    // title, and added again, so a single pin follows the position. In show mode m_address is
    // unset and the title stays empty.
    if (m_annotation)
        m_mapView->removeAnnotation(m_annotation);
    else
        m_annotation = std::make_shared<maps::PointAnnotation>();
    m_annotation->coordinate = coordinate;
    m_annotation->title = m_address.value_or("");
    m_mapView->addAnnotation(m_annotation);
}

// The place goes to the delegate before the screen is popped. The delegate is held weakly; if it
// is gone nothing is sent, but the screen still closes.
void LocationViewController::clickRightBarButton()
{
    if (auto d = delegate.lock())
        d->sendLocationLatitude(m_coordinate.latitude, m_coordinate.longitude, m_address);
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

KESTRO_REGISTER_SCREEN(LocationViewController)

} // namespace kestro
