#pragma once
// The simulated phone's location service. Tests, scripts and the terminal decide what the phone
// knows (services switched on, the app's permission, the current position and its address, how long
// a fix or an address takes, failures); the app asks for single fixes through a LocationManager and
// gets its answer on the main loop. A fix and its reverse geocoding are each given up after the
// manager's time-out (30 s by default) of clock time, so tests drive them with RunLoop::advance().
//
// Positions are given and reported in the map's coordinate system (GCJ-02), so a fix can be
// compared directly with a converted map point.

#include "Platform/Core/Clock.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace device {

// The app's permission to use the location, with the platform's numbering.
enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Always = 3, WhenInUse = 4 };

const char* toString(AuthorizationStatus status);
std::optional<AuthorizationStatus> authorizationStatusFromString(const std::string& text);

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Coordinate&) const = default;
};

// True when latitude lies in -90..90 and longitude in -180..180 (and both are numbers).
bool isValidCoordinate(const Coordinate& c);

struct LocationFix {
    Coordinate coordinate;
    double horizontalAccuracy = 65; // metres
    double altitude = 0;
    core::Date timestamp;
};

// The address of a position, as reverse geocoding gives it.
struct ReGeocode {
    std::string formattedAddress;
    std::string province;
    std::string city;
    std::string district;
    std::string street;
    std::string number;
};

// Error codes of single fixes.
inline constexpr int kLocationErrorUnknown = 1;
inline constexpr int kLocationErrorLocateFailed = 2;    // no position (refused, failed or timed out)
inline constexpr int kLocationErrorReGeocodeFailed = 3; // a position, but no address
inline constexpr int kLocationErrorCanceled = 5;        // the request was stopped
// Continuous updates that lost the use of the location: the services were switched off or the
// permission withdrawn while they ran.
inline constexpr int kLocationErrorDenied = 6;

struct LocationError {
    int code = kLocationErrorUnknown;
    std::string description;
};

// A circle on the map that a manager watches: entering and leaving it are reported to its delegate.
struct CircularRegion {
    std::string identifier;
    Coordinate center;
    double radius = 0; // metres
    bool operator==(const CircularRegion&) const = default;
};

// One answer to a single-fix request: a fix and/or an address, or an error (a fix can come with an
// error about its address).
using LocationCompletion
    = std::function<void(const std::optional<LocationFix>&, const std::optional<ReGeocode>&, const std::optional<LocationError>&)>;

class LocationManager;

// The phone side of the location service: one per process.
class LocationService {
public:
    static LocationService& current();

    // Back to the defaults: services on, permission not determined (the prompt answers "always"),
    // no known position, no address, no delays, no failures, empty request log. A different app home
    // (a new test, another phone), or the same one made anew, also starts from the defaults; a
    // relaunch on the same home keeps the phone's settings.
    void reset();
    // Applies a JSON description, e.g. {"servicesEnabled":true,"authorization":"whenInUse",
    // "promptAnswer":"denied","fix":{"latitude":30.5,"longitude":114.3,"accuracy":50},
    // "address":"湖北省武汉市洪山区珞喻路1号","fixDelay":2,"reGeocodeDelay":1,"fixError":"failed"}.
    // "fix" or "address" null forgets them. Unknown keys are an error; nothing is applied then.
    bool apply(const core::Value& description, std::string* error = nullptr);

    bool servicesEnabled() const;
    void setServicesEnabled(bool enabled);

    AuthorizationStatus authorizationStatus() const;
    void setAuthorizationStatus(AuthorizationStatus status);
    // What the user answers when the app first asks (status not determined).
    void setPromptAnswer(AuthorizationStatus answer);
    // How often the permission prompt was shown.
    int promptsShown() const;
    // What an app's request for the permission does: with the services on and the permission not
    // determined, the prompt is shown and answered; returns the permission after it.
    AuthorizationStatus requestAuthorization();

    // The position the phone finds; none: fixes time out.
    void setFix(std::optional<LocationFix> fix);
    void setCoordinate(double latitude, double longitude, double accuracy = 65);
    std::optional<LocationFix> fix() const;
    // The address of the position; none: reverse geocoding fails at once (code 3).
    void setAddress(std::optional<ReGeocode> address);
    void setFormattedAddress(const std::string& address);
    std::optional<ReGeocode> address() const;

    // Seconds until a fix (or its address) is found; at or beyond the request's time-out the request
    // times out instead.
    void setFixDelay(double seconds);
    void setReGeocodeDelay(double seconds);
    // Makes every fix fail at once with this error (none: fixes work again).
    void setFixFailure(std::optional<LocationError> error);

    // The key of the map and location services (configuration, set at launch). Kept for this launch
    // only and never recorded; the services answer with or without it.
    void setApiKey(const std::string& key);
    bool hasApiKey() const;

    struct Request {
        core::Date at;
        bool withReGeocode = false;
    };
    // Every single-fix request made since the last reset, in order.
    std::vector<Request> requests() const;

    // The regions watched by the managers alive now, and how many managers follow the position
    // continuously.
    std::vector<CircularRegion> monitoredRegions() const;
    int updatingManagers() const;

private:
    friend class LocationManager;
    LocationService() = default;
    // Tells the managers that follow the position or watch regions, on the main loop, about the
    // current position, a fix that fails while no position is known, and a change of the services
    // or the permission.
    void tellManagers();
    void enroll(const std::shared_ptr<LocationManager>& manager);
    std::vector<std::shared_ptr<LocationManager>> enrolled() const;
    void resetLocked();
    void checkHomeLocked() const;

    struct Settings {
        bool servicesEnabled = true;
        AuthorizationStatus status = AuthorizationStatus::NotDetermined;
        AuthorizationStatus promptAnswer = AuthorizationStatus::Always;
        int prompts = 0;
        std::optional<LocationFix> fix;
        std::optional<ReGeocode> address;
        double fixDelay = 0;
        double reGeocodeDelay = 0;
        std::optional<LocationError> fixFailure;
        std::vector<Request> requests;
    };
    mutable std::mutex m_mutex;
    mutable Settings m_settings;
    // The app home the state belongs to (AppHome::identity()): another home, or the same one made
    // anew, starts it afresh; a relaunch keeps it.
    mutable uint64_t m_home { UINT64_MAX };
    std::string m_apiKey;
    uint64_t m_apiKeyGeneration { 0 };
    mutable std::mutex m_managersMutex;
    std::vector<std::weak_ptr<LocationManager>> m_managers;
};

class LocationManager;

// Callbacks of the location service about continuous updates; single fixes answer through their
// completion instead. Held weakly; called on the main loop.
class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void locationManagerDidUpdateLocation(LocationManager&, const LocationFix&) { }
    // A single fix failed, or, during continuous updates, a fix fails while no position is known
    // (the error of the fix) or the use of the location was lost (kLocationErrorDenied).
    virtual void locationManagerDidFail(LocationManager&, const LocationError&) { }
    // The permission, as the phone reports it, changed while the manager follows the position or
    // watches regions: Denied while the location services are off, whatever the app's own.
    virtual void locationManagerDidChangeAuthorization(LocationManager&, AuthorizationStatus) { }
    virtual void locationManagerDidEnterRegion(LocationManager&, const CircularRegion&) { }
    virtual void locationManagerDidExitRegion(LocationManager&, const CircularRegion&) { }
};

// What an owner uses to ask for positions, from the main loop. Its answers come on the main loop; a
// manager that is destroyed answers nothing more.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> create();
    ~LocationManager();

    static bool locationServicesEnabled();
    static AuthorizationStatus authorizationStatus();
    // Asks for the permission to use the location while the app is in use: with the services on and
    // the permission not determined the user is asked. Returns the permission after it.
    static AuthorizationStatus requestWhenInUseAuthorization();

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate);
    std::shared_ptr<LocationManagerDelegate> delegate() const;

    double desiredAccuracy() const { return m_desiredAccuracy; }
    void setDesiredAccuracy(double metres) { m_desiredAccuracy = metres; }
    bool pausesLocationUpdatesAutomatically() const { return m_pauses; }
    void setPausesLocationUpdatesAutomatically(bool pauses) { m_pauses = pauses; }
    bool allowsBackgroundLocationUpdates() const { return m_background; }
    void setAllowsBackgroundLocationUpdates(bool allows) { m_background = allows; }
    double locationTimeout() const { return m_locationTimeout; }
    void setLocationTimeout(double seconds) { m_locationTimeout = seconds; }
    double reGeocodeTimeout() const { return m_reGeocodeTimeout; }
    void setReGeocodeTimeout(double seconds) { m_reGeocodeTimeout = seconds; }

    // Asks for one fix (and its address when withReGeocode). The completion runs once on the main
    // loop: with the fix (and address), or with an error. With the permission not determined the
    // user is asked first. Returns false when a request of this manager is still running (the new
    // one is refused and its completion never runs).
    bool requestLocation(bool withReGeocode, LocationCompletion completion);
    bool isRequesting() const { return m_active != nullptr; }
    // Stops updating: the running request, if any, ends without an answer (its owner stopped it),
    // and continuous updates end. Another owner's request is never stopped so: each asks through a
    // manager of its own.
    void stopUpdatingLocation();

    // Continuous updates: the delegate hears the current position (when the phone may use it and
    // knows one) now and each time it changes, until stopUpdatingLocation(). Without a known
    // position, a failing fix is reported as a failure; losing the use of the location meanwhile as
    // a change of the permission followed by a failure with kLocationErrorDenied.
    void startUpdatingLocation();
    bool isUpdatingLocation() const { return m_updating; }

    // Region monitoring: the delegate hears when the position enters or leaves the circle. A region
    // with the identifier of one already watched replaces it. Ends when the manager is destroyed.
    void startMonitoringForRegion(const CircularRegion& region);
    void stopMonitoringForRegion(const std::string& identifier);
    std::vector<CircularRegion> monitoredRegions() const;

private:
    friend class LocationService;
    LocationManager() = default;
    struct Active;
    void finish(const std::shared_ptr<Active>& active, std::optional<LocationFix> fix, std::optional<ReGeocode> address,
        std::optional<LocationError> error);
    void startFix(const std::shared_ptr<Active>& active);
    void startReGeocode(const std::shared_ptr<Active>& active, LocationFix fix);

    std::weak_ptr<LocationManagerDelegate> m_delegate;
    double m_desiredAccuracy { 100 };
    bool m_pauses { true };
    bool m_background { false };
    double m_locationTimeout { 30 };
    double m_reGeocodeTimeout { 30 };
    std::shared_ptr<Active> m_active;
    // What the service tells a manager that follows the position or watches regions.
    struct Report {
        std::optional<LocationFix> fix;
        bool servicesEnabled;
        AuthorizationStatus status; // as the phone reports it (Denied while the services are off)
        std::optional<LocationError> failure;
    };
    void serviceChanged(const Report& report);
    // Enrolls with the service, which tells the manager what it knows now and every change after.
    void follow();
    bool m_updating { false };
    // The permission this manager was last told of; none before it follows or watches anything.
    std::optional<AuthorizationStatus> m_toldStatus;
    struct Watched {
        CircularRegion region;
        std::optional<bool> inside; // unknown until a position is known
    };
    std::vector<Watched> m_regions;
};

// The coordinate systems a point can be given in.
enum class CoordinateSystem { BD09 = 0, GCJ02 = 1 };

// Converts a point into the map's system (GCJ-02). From BD-09 this is the commonly published inverse
// of the BD-09 offset (x_pi = pi * 3000 / 180, offsets 0.0065 in longitude and 0.006 in latitude),
// refined by two fixed-point steps against the forward formula. GCJ-02 points come back unchanged.
// When the result is not a valid coordinate the input comes back unchanged.
Coordinate convertToMapCoordinate(CoordinateSystem from, const Coordinate& point);
// The forward BD-09 offset of a GCJ-02 point (the inverse of the above).
Coordinate gcj02ToBd09(const Coordinate& point);

// Great-circle distance in metres (haversine on a sphere of radius 6 371 000 m).
double distanceInMeters(const Coordinate& a, const Coordinate& b);
inline constexpr double kEarthRadiusMeters = 6371000.0;

} // namespace device
