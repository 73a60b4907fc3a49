/*
 * Draws a circle round centerPoint on a map, pins the phone's position and writes the distance
 * between the two. Two location managers feed it: m_follower reports movement through
 * locationManagerDidUpdateLocation, while m_locationManager watches the region and answers a
 * refresh through freshPosition. Both paths build a pin with pinAt, keep it in m_pin, and update
 * the map and the distance; only a refresh also reports to delegate. The opener has to set
 * centerPoint, radius and annotation before the screen appears, because viewDidAppear reads them.
 */
#include "Class/UI/Practice/PracticeLocationViewController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/UI/Practice/PracticeText.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/Core/Log.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationController.h"

#include <cmath>
#include <cstdio>

namespace kestro {

void CPBaseMapViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    // A map handed over with setMapView before loading is kept; one is created only when none was
    // given.
    if (!m_mapView)
        m_mapView = std::make_shared<maps::MapView>();
    m_mapView->setFrame({ 0, kBarHeight, practice::screenWidth(), practice::screenHeight() - kBarHeight });
    view()->addSubview(m_mapView);
}

void PracticeLocationViewController::viewDidLoad()
{
    // The base call comes first so that the distance strip is added after the map and lies above
    // it. The label and m_locationManager made here are used without a null check from
    // viewDidAppear on.
    CPBaseMapViewController::viewDidLoad();
    auto self = core::sharedFrom(*this);
    m_map = CPMapManager::create();
    m_map->setDelegate(self);

    double w = practice::screenWidth();
    m_topView = std::make_shared<ui::View>(ui::Rect { 0, kBarHeight, w, 40 });
    m_topView->setBackgroundColor(ui::Color::white());
    m_distanceLabel = std::make_shared<ui::Label>(ui::Rect { 0, 0, w, 40 });
    m_distanceLabel->font = ui::Font::system(12);
    m_distanceLabel->textColor = ui::Color::rgb(51, 51, 51);
    m_distanceLabel->textAlignment = ui::TextAlignment::Center;
    m_distanceLabel->accessibilityIdentifier = "distanceLabel";
    m_topView->addSubview(m_distanceLabel);
    view()->addSubview(m_topView);

    m_completionBlock = ui::weakly(*this, &PracticeLocationViewController::freshPosition);
    m_locationManager = device::LocationManager::create();
    m_locationManager->setDesiredAccuracy(100);
    m_locationManager->setPausesLocationUpdatesAutomatically(false);
    m_locationManager->setAllowsBackgroundLocationUpdates(false);
    m_locationManager->setLocationTimeout(kFixTimeout);
    m_locationManager->setReGeocodeTimeout(kFixTimeout);
    m_locationManager->setDelegate(self);
}

void PracticeLocationViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_ATTENDCE_POSITION"));
    showBackButton();
    rightBarButton()->setTitle(core::L("CP_REFRESH"));
    rightBarButton()->setHidden(false);
}

void PracticeLocationViewController::viewWillAppear(bool animated)
{
    CPBaseMapViewController::viewWillAppear(animated);
    double w = practice::screenWidth(), h = practice::screenHeight();
    // The base class starts the map right under the bar; here it moves 40 points lower and gets 40
    // shorter, leaving room for the distance strip. It is set again on each appearance.
    mapView()->setFrame({ 0, kBarHeight + 40, w, h - kBarHeight - 40 });
}

std::string PracticeLocationViewController::distanceText(double metres)
{
    // Cuts towards zero, so 128.9 gives 128. NaN and infinity become 0 first, since converting
    // them to an integer is undefined behaviour.
    long long whole = std::isfinite(metres) ? static_cast<long long>(std::trunc(metres)) : 0;
    return core::LF("CP_DISTANCE_SIGN", { std::to_string(whole) });
}

void PracticeLocationViewController::showDistanceTo(const device::Coordinate& student)
{
    m_distanceLabel->setText(distanceText(m_map->makeCoordinateConvert(centerPoint, student)));
}

void PracticeLocationViewController::viewDidAppear(bool animated)
{
    CPBaseMapViewController::viewDidAppear(animated);
    // The opener's pin is taken only while there is none, so coming back to the screen keeps the
    // latest position rather than the first.
    if (!m_pin)
        m_pin = annotation;
    showDistanceTo(m_pin ? m_pin->coordinate : device::Coordinate {});

    m_locationManager->startMonitoringForRegion({ kRegionIdentifier, centerPoint, radius });
    // The circle is rebuilt on each appearance with the present centre and radius; the earlier one
    // is removed so that circles do not pile up.
    if (m_circle)
        mapView()->removeOverlay(m_circle);
    m_circle = std::make_shared<maps::CircleOverlay>();
    m_circle->center = centerPoint;
    m_circle->radius = radius;
    mapView()->addOverlay(m_circle);
    // Frames the circle. When there is a pin, showAnnotation then applies its own zoom level and
    // centre on top of this.
    mapView()->setRegion({ centerPoint, radius, radius }, true);
    if (m_pin)
        showAnnotation(m_pin);
    // Where the phone is now, and wherever it goes while the map is shown.
    if (!m_follower) {
        m_follower = device::LocationManager::create();
        m_follower->setDesiredAccuracy(100);
        m_follower->setDelegate(core::sharedFrom(*this));
    }
    m_follower->startUpdatingLocation();
}

void PracticeLocationViewController::viewWillDisappear(bool animated)
{
    CPBaseMapViewController::viewWillDisappear(animated);
    // Nothing watches the circle or follows the phone once the map is gone.
    m_locationManager->stopMonitoringForRegion(kRegionIdentifier);
    // The follower is made in viewDidAppear, so it is still null if the screen goes before it has
    // fully appeared.
    if (m_follower)
        m_follower->stopUpdatingLocation();
}

// Both managers have this object as their delegate, so the sender is told apart by its address. A
// report with the pin's own coordinate is dropped too, which spares the map a needless new pin and
// recentring.
void PracticeLocationViewController::locationManagerDidUpdateLocation(device::LocationManager& manager, const device::LocationFix& fix)
{
    // The fresh positions asked for by "refresh" answer through their completion.
    if (&manager != m_follower.get() || (m_pin && m_pin->coordinate == fix.coordinate))
        return;
    // The map's own pin: the sign screen's stays where the sign screen put it. The address looked up
    // for the earlier position is not this one's: the pin shows the coordinate until a refresh.
    auto pin = pinAt(fix.coordinate, std::nullopt);
    // The old pin is taken off while m_pin still points to it. This may be the opener's
    // annotation: it leaves the map, but its coordinate and text are not changed.
    if (m_pin)
        mapView()->removeAnnotation(m_pin);
    m_pin = pin;
    showAnnotation(pin);
    showDistanceTo(fix.coordinate);
}

std::shared_ptr<maps::PointAnnotation> PracticeLocationViewController::pinAt(const device::Coordinate& at,
    const std::optional<device::ReGeocode>& address)
{
    auto pin = std::make_shared<maps::PointAnnotation>();
    pin->coordinate = at;
    pin->title = core::L("CP_MYLOCATION");
    if (address) {
        pin->subtitle = address->formattedAddress;
    } else {
        char text[64];
        // %f writes six decimals: 31.5 and 121.25 give "lat:31.500000;lon:121.250000;". snprintf
        // cuts the text at the buffer's size instead of writing past it.
        std::snprintf(text, sizeof text, "lat:%f;lon:%f;", at.latitude, at.longitude);
        pin->subtitle = text;
    }
    return pin;
}

void PracticeLocationViewController::showAnnotation(const std::shared_ptr<maps::PointAnnotation>& a)
{
    // The pin goes on the map before it is selected. The zoom is set at once, and the move to the
    // pin is then animated at that zoom.
    mapView()->addAnnotation(a);
    mapView()->selectAnnotation(a, true);
    mapView()->setZoomLevel(kZoomLevel, false);
    mapView()->setCenterCoordinate(a->coordinate, true);
}

void PracticeLocationViewController::clickRightBarButton()
{
    if (m_locating)
        return;
    showLoading();
    // Set before the request, so that freshPosition would find it set and hide the loading sign
    // even if it were called before requestLocation returns.
    m_locating = true;
    mapView()->removeAnnotations();
    // On a false return the flag and the loading sign are taken back here; otherwise the check at
    // the top would block later taps.
    if (!m_locationManager->requestLocation(true, m_completionBlock)) {
        m_locating = false;
        hideLoading();
    }
}

void PracticeLocationViewController::freshPosition(const std::optional<device::LocationFix>& location,
    const std::optional<device::ReGeocode>& reGeocode, const std::optional<device::LocationError>& error)
{
    if (m_locating) {
        m_locating = false;
        hideLoading();
    }
    // A missing position or the locate-failed code ends the refresh here, and a cancelled one ends
    // without a toast. A position that comes with some other error goes on and is pinned with
    // whatever address there is.
    if (!location || (error && error->code == device::kLocationErrorLocateFailed)) {
        // No position (location off or refused, or none within the fix's time): the student is told.
        if (!error || error->code != device::kLocationErrorCanceled)
            showToast(core::Value(core::L("CP_LACATION_FAIL")));
        return;
    }
    if (error)
        core::log::debug("map", "fresh position without its address: " + error->description);
    auto pin = pinAt(location->coordinate, reGeocode);
    // The report is skipped if the delegate no longer exists; the pin and the distance are updated
    // either way.
    if (auto d = delegate.lock())
        d->updateLocationInfo(reGeocode, location->coordinate);
    m_pin = pin;
    showAnnotation(pin);
    showDistanceTo(location->coordinate);
}

KESTRO_REGISTER_SCREEN(PracticeLocationViewController)

} // namespace kestro
