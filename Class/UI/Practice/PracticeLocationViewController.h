#pragma once
// The internship location map: the project's circle, the student's pin with its address and the
// distance between them in whole metres; "refresh" takes a fresh position and reports it to the
// sign screen. The circle's region is watched, and the phone followed, while the screen is shown:
// the pin and the distance follow the phone as it moves.

#include "Class/App/CPBaseViewController.h"
#include "Class/UI/Practice/CPMapManager.h"

#include "Platform/Device/Location.h"
#include "Platform/Services/MapView.h"

#include <memory>
#include <optional>

namespace kestro {

// The base of map screens: the map view given by the creator, under the bar.
class CPBaseMapViewController : public CPBaseViewController {
public:
    const std::shared_ptr<maps::MapView>& mapView() const { return m_mapView; }
    void setMapView(std::shared_ptr<maps::MapView> mapView) { m_mapView = std::move(mapView); }
    void viewDidLoad() override;

private:
    std::shared_ptr<maps::MapView> m_mapView;
};

class PracticeLocationViewControllerDelegate {
public:
    virtual ~PracticeLocationViewControllerDelegate() = default;
    // A fresh position (and its address, when one came) was taken on the map.
    virtual void updateLocationInfo(const std::optional<device::ReGeocode>& reGeocode, const device::Coordinate& location) = 0;
};

class PracticeLocationViewController : public CPBaseMapViewController,
                                       public CPMapManagerDelegate,
                                       public device::LocationManagerDelegate {
public:
    static constexpr const char* kRegionIdentifier = "circleRegion";
    // How long "刷新" looks for the phone (and then for its address) before the student is told it failed.
    static constexpr double kFixTimeout = 30;
    static constexpr double kZoomLevel = 12.5;

    device::Coordinate centerPoint;
    double radius = 0;
    std::shared_ptr<maps::PointAnnotation> annotation;
    std::weak_ptr<PracticeLocationViewControllerDelegate> delegate;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void layoutNavigationBar() override;
    // Takes a fresh position.
    void clickRightBarButton() override;

    // "CP_DISTANCE_SIGN" with the distance cut to whole metres.
    static std::string distanceText(double metres);
    const std::shared_ptr<ui::Label>& distanceLabel() const { return m_distanceLabel; }
    const std::shared_ptr<device::LocationManager>& locationManager() const { return m_locationManager; }

    // The phone's position while the screen is shown (its follower's reports).
    void locationManagerDidUpdateLocation(device::LocationManager& manager, const device::LocationFix& fix) override;

    // The helper is used for distances only.
    void sendLocationReGeocode(const device::ReGeocode&) override { }
    void sendLocationData(const device::LocationFix&) override { }
    void sendError(const std::optional<device::LocationError>&) override { }
    void ifOpenPower(bool) override { }

private:
    // The student's pin at `at`, under its address, or under the coordinate when none is known.
    static std::shared_ptr<maps::PointAnnotation> pinAt(const device::Coordinate& at, const std::optional<device::ReGeocode>& address);
    void showAnnotation(const std::shared_ptr<maps::PointAnnotation>& a);
    void showDistanceTo(const device::Coordinate& student);
    void freshPosition(const std::optional<device::LocationFix>& location, const std::optional<device::ReGeocode>& reGeocode,
        const std::optional<device::LocationError>& error);

    std::shared_ptr<CPMapManager> m_map;
    std::shared_ptr<device::LocationManager> m_locationManager;
    // Follows the phone while the screen is shown; a manager of its own, so that stopping it never
    // ends a fresh position the student asked for.
    std::shared_ptr<device::LocationManager> m_follower;
    // The pin shown: the sign screen's at first, then the map's own.
    std::shared_ptr<maps::PointAnnotation> m_pin;
    device::LocationCompletion m_completionBlock;
    std::shared_ptr<ui::View> m_topView;
    std::shared_ptr<ui::Label> m_distanceLabel;
    std::shared_ptr<maps::CircleOverlay> m_circle;
    bool m_locating = false;
};

} // namespace kestro
