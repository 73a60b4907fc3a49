#pragma once
// Beacons around the simulated phone and the manager an app ranges them with. Tests, scripts and the
// `--device` JSON put beacons in range (proximity UUID, major, minor, how near); an app watches
// beacon regions (a proximity UUID, optionally narrowed by major and minor) and, while it ranges a
// region, hears every second on the main loop which beacons of it are in range. Nothing is reported
// without the app's permission to use the location (see LocationService) or with location services
// off, and nothing while no beacon of the region is in range.

#include "Platform/Core/RunLoop.h"
#include "Platform/Core/Value.h"
#include "Platform/Device/Location.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace device {

// The canonical text of a UUID: upper-case 8-4-4-4-12 hexadecimal; nothing for any other text.
std::optional<std::string> canonicalUUID(std::string_view text);

enum class Proximity { Unknown = 0, Immediate = 1, Near = 2, Far = 3 };
const char* toString(Proximity proximity);
std::optional<Proximity> proximityFromString(const std::string& text);

struct Beacon {
    std::string proximityUUID; // canonical
    int major = 0;
    int minor = 0;
    Proximity proximity = Proximity::Near;
    double accuracy = 1.0; // metres
    int rssi = -60;        // dBm
    bool operator==(const Beacon&) const = default;
};

struct BeaconRegion {
    std::string proximityUUID; // canonical
    std::optional<int> major;
    std::optional<int> minor;
    std::string identifier;
    bool operator==(const BeaconRegion&) const = default;
    bool contains(const Beacon& beacon) const;
    // A region of one proximity UUID; nothing when the text is no UUID.
    static std::optional<BeaconRegion> make(std::string_view uuid, std::string identifier,
        std::optional<int> major = std::nullopt, std::optional<int> minor = std::nullopt);
};

// The beacons in range of the phone: one per process, like the location service.
class BeaconService {
public:
    static BeaconService& current();

    // No beacons in range. A different app home, or the same one made anew, also starts without any.
    void reset();
    // Applies a list: [{"uuid": "...", "major": 1, "minor": 2, "proximity": "near", "accuracy": 0.8,
    // "rssi": -59}, ...] (only "uuid" required), replacing the beacons in range. A slip in any entry
    // is an error; nothing is applied then.
    bool apply(const core::Value& description, std::string* error = nullptr);
    // Whether apply() would take the description (nothing is changed).
    static bool check(const core::Value& description, std::string* error = nullptr);

    // Puts a beacon in range (replacing one with the same UUID, major and minor).
    void add(const Beacon& beacon);
    // Takes the beacons of that UUID (and major and minor, when given) out of range; how many went.
    size_t remove(const std::string& uuid, std::optional<int> major = std::nullopt, std::optional<int> minor = std::nullopt);
    void clear();
    std::vector<Beacon> beacons() const;

private:
    BeaconService() = default;
    void checkHomeLocked() const;
    mutable std::mutex m_mutex;
    mutable std::vector<Beacon> m_beacons;
    // The app home the state belongs to (AppHome::identity()): another home, or the same one made
    // anew, starts it afresh; a relaunch keeps it.
    mutable uint64_t m_home { UINT64_MAX };
};

class BeaconManager;

// Held weakly; called on the main loop.
class BeaconManagerDelegate {
public:
    virtual ~BeaconManagerDelegate() = default;
    virtual void beaconManagerDidRangeBeacons(BeaconManager&, const std::vector<Beacon>&, const BeaconRegion&) { }
    virtual void beaconManagerDidChangeAuthorization(BeaconManager&, AuthorizationStatus) { }
};

class BeaconManager : public std::enable_shared_from_this<BeaconManager> {
public:
    // Seconds between two ranging reports.
    static constexpr double kRangingInterval = 1.0;

    static std::shared_ptr<BeaconManager> create();
    ~BeaconManager();

    static AuthorizationStatus authorizationStatus();

    void setDelegate(std::weak_ptr<BeaconManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<BeaconManagerDelegate> delegate() const { return m_delegate.lock(); }

    // Asks the user for "always" when the permission is not determined yet (and the location
    // services are on); the delegate hears the answer on the main loop.
    void requestAlwaysAuthorization();

    // Watching and ranging a region; a region with the identifier of one already watched (ranged)
    // replaces it.
    void startMonitoringForRegion(const BeaconRegion& region);
    void stopMonitoringForRegion(const BeaconRegion& region);
    void startRangingBeaconsInRegion(const BeaconRegion& region);
    void stopRangingBeaconsInRegion(const BeaconRegion& region);
    const std::vector<BeaconRegion>& monitoredRegions() const { return m_monitored; }
    const std::vector<BeaconRegion>& rangedRegions() const { return m_ranged; }

private:
    BeaconManager() = default;
    void tick();
    void updateTimer();

    std::weak_ptr<BeaconManagerDelegate> m_delegate;
    std::vector<BeaconRegion> m_monitored;
    std::vector<BeaconRegion> m_ranged;
    core::TimerRef m_timer;
};

} // namespace device
