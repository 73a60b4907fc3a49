#pragma once
// The map of a location message. Send mode follows the phone's position, looks up its address and
// hands both to the delegate on "发送"; show mode centres a received coordinate with a pin.
//
// Locating ends one way or another: with the first place found, or, when the location services are
// off, the permission is refused (also when either happens during the wait), locating fails or no
// place is found within kLocatingTimeout, with the overlay gone and one alert saying why. Send stays
// disabled then, so the student can only go back (a place found later still enables it).

#include "App/CPBaseViewController.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Location.h"
#include "Platform/Services/MapView.h"

#include <memory>
#include <optional>
#include <string>

namespace kestro {

class LocationViewDelegate {
public:
    virtual ~LocationViewDelegate() = default;
    virtual void sendLocationLatitude(double latitude, double longitude, const std::optional<std::string>& address) = 0;
};

class LocationViewController : public CPBaseViewController, public device::LocationManagerDelegate {
public:
    // How long the first place may take before the wait ends as a failure.
    static constexpr double kLocatingTimeout = 15;

    // Send mode.
    LocationViewController();
    // Show mode at a coordinate.
    static std::shared_ptr<LocationViewController> initWithLocation(device::Coordinate coordinate);

    std::weak_ptr<LocationViewDelegate> delegate;

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void viewWillDisappear(bool animated) override;
    void clickRightBarButton() override;

    void locationManagerDidUpdateLocation(device::LocationManager&, const device::LocationFix&) override;
    void locationManagerDidFail(device::LocationManager&, const device::LocationError&) override;
    void locationManagerDidChangeAuthorization(device::LocationManager&, device::AuthorizationStatus status) override;

    bool isSendLocation() const { return m_isSendLocation; }
    device::Coordinate currentLocationCoordinate() const { return m_coordinate; }
    const std::optional<std::string>& addressString() const { return m_address; }
    const std::shared_ptr<maps::MapView>& mapView() const { return m_mapView; }
    const std::shared_ptr<maps::PointAnnotation>& annotation() const { return m_annotation; }
    bool isLocating() const { return m_locating; }

private:
    void startLocation();
    void moveToLocation(device::Coordinate coordinate);
    void geocode(const device::LocationFix& fix);
    // Ends the wait for the first place, if it is on: its bound and its overlay go.
    void endLocating();
    // Ends the wait for the first place: the overlay goes and the alert says `reason`.
    void failLocating(const std::string& reason);
    // Why no place can be found: the location cannot be used (services off, no permission), else
    // locating failed.
    static std::string whyNoPlace();

    bool m_isSendLocation = true;
    bool m_locating = false;
    device::Coordinate m_coordinate;
    std::optional<std::string> m_address;
    std::shared_ptr<maps::MapView> m_mapView;
    std::shared_ptr<maps::PointAnnotation> m_annotation;
    std::shared_ptr<device::LocationManager> m_locationManager;
    std::shared_ptr<device::LocationManager> m_geocoder;
    core::TimerRef m_locatingBound;
};

} // namespace kestro
