#pragma once
// Proves that the phone is in the classroom: given the beacon identifiers of a lesson, it gets
// Bluetooth and the location permission going, ranges one beacon region per valid identifier for at
// most 20 seconds and tells its delegate the outcome: a listed beacon was seen (scanTo), none was seen
// in time (notToScan), or scanning cannot go on (errorScan, which the time-out report still follows).
//
// One shared scanner serves every lesson sign (LessonSignFlow). Each delegate has a scan of its own:
// a sign-out still looking for its classroom's beacon and a sign-in of the next lesson started
// meanwhile range together, the regions of both lists at once, and each hears the outcome of its own
// list within its own 20 seconds; no scan takes another's place. A delegate that starts again restarts
// its own scan (new lists, a fresh time limit). Stopping the whole scanner ends every scan, and each
// delegate still waiting hears that (stopped). Identifiers are compared without regard to case: a
// beacon's identifier is the same UUID in either case.
//
// Bluetooth: a peripheral manager asks for the power state. Off the first time, it asks once more
// through a fresh manager; off again, a central manager is made, whose first report ends the attempt
// with the error "未能打开蓝牙". Unknown, unsupported or unauthorized set `error` and let the scan
// run into its time-out. Powered on, the beacon manager is made (asking for the location "always")
// and the regions are ranged. A scan that starts while the power state is being asked waits for the
// same answer; one that starts after a failed attempt asks anew.

#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Beacons.h"
#include "Platform/Device/Bluetooth.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class CiBeaconsDelegate {
public:
    virtual ~CiBeaconsDelegate() = default;
    virtual void ciBeaconsScanTo() { }
    virtual void ciBeaconsNotToScan() { }
    virtual void ciBeaconsErrorScan() { }
    // The scan was ended before it had an outcome: the whole scanner was stopped.
    virtual void ciBeaconsStopped() { }
};

class CiBeacons : public std::enable_shared_from_this<CiBeacons>,
                  public device::PeripheralManagerDelegate,
                  public device::CentralManagerDelegate,
                  public device::BeaconManagerDelegate {
public:
    static constexpr double kScanSeconds = 20;
    // The error of a radio that stayed off; the study tab shows no settings offer for it.
    static constexpr const char* kFailOpenBluetooth = "未能打开蓝牙";

    // The shared scanner (one per app home, so a fresh phone starts idle).
    static std::shared_ptr<CiBeacons> standardCiBeacons();
    // The beacon identifiers of a lesson's ","-joined "uuid" text, every part kept (empty ones too).
    static std::vector<std::string> identifiersOf(const std::string& text);
    // Starts (or restarts) the scan of `delegate` on the shared scanner with the lists. The scanner
    // holds `keepAlive` (the delegate itself, say) until that scan ends or is stopped: whoever the
    // scan reports to lives to hear it, and no longer.
    static void startScanningAdvertisingWithUUIDArray(const std::vector<std::string>& uuids,
        const std::vector<std::string>& majors, const std::vector<std::string>& minors,
        std::weak_ptr<CiBeaconsDelegate> delegate, std::shared_ptr<void> keepAlive = {});

    // Starts the scan of delegate() with the lists, or restarts its running one with the new lists
    // and a fresh time limit. The scans of other delegates go on.
    void startScanningAdvertisingWithUUIDArray(const std::vector<std::string>& uuids,
        const std::vector<std::string>& majors, const std::vector<std::string>& minors);
    // Ends every running scan; each delegate that had not heard an outcome hears ciBeaconsStopped.
    // Nothing when none runs.
    void stopScanningAdvertising();
    // Ends the scan of `delegate` (which asked for it, so it hears nothing); the others go on.
    void stopScanningAdvertisingOf(const CiBeaconsDelegate* delegate);
    // Adds one region for the identifier (while ranging); an identifier that is no UUID, or one
    // ranged already, adds nothing.
    void addStartAdvertisingWithUUIDString(const std::string& uuid, const std::string& major, const std::string& minor);
    void createCBPeripheralManager();
    // Tells every scan that has not heard of it yet that scanning cannot go on.
    void locationManagerErrorScan();

    // Platform callbacks.
    void peripheralManagerDidUpdateState(device::PeripheralManager& manager) override;
    void centralManagerDidUpdateState(device::CentralManager& manager) override;
    void beaconManagerDidRangeBeacons(device::BeaconManager& manager, const std::vector<device::Beacon>& beacons,
        const device::BeaconRegion& region) override;
    void beaconManagerDidChangeAuthorization(device::BeaconManager&, device::AuthorizationStatus) override { }

    const std::string& error() const { return m_error; }
    // The delegate the next instance start is for: the last one to start a scan.
    std::shared_ptr<CiBeaconsDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<CiBeaconsDelegate> delegate) { m_delegate = std::move(delegate); }
    // Whether any scan runs.
    bool isScanningAdvertising() const { return !m_scans.empty(); }
    // Whether the scan of `delegate` runs.
    bool isScanningFor(const CiBeaconsDelegate* delegate) const;
    bool isAutoOpenBluetooth() const { return m_isAutoOpenBluetooth; }
    const std::shared_ptr<device::PeripheralManager>& peripheralManager() const { return m_peripheralManager; }
    const std::shared_ptr<device::CentralManager>& centralManager() const { return m_centralManager; }
    const std::shared_ptr<device::BeaconManager>& locationManager() const { return m_locationManager; }
    const std::vector<device::BeaconRegion>& beaconRegionArray() const { return m_beaconRegionArray; }
    // The identifiers of every running scan, in the order the scans started.
    const std::vector<std::string>& UUIDArray() const { return m_UUIDArray; }

private:
    // One delegate's scan.
    struct Scan {
        uint64_t id = 0;
        std::weak_ptr<CiBeaconsDelegate> delegate;
        std::shared_ptr<void> keepAlive;
        std::vector<std::string> uuids;
        std::vector<std::string> majors;
        std::vector<std::string> minors;
        core::TimerRef timer;
        bool heardError = false;
    };
    // A delegate to tell once the scanner's own state is settled, with what its scan kept alive.
    struct Report {
        std::shared_ptr<CiBeaconsDelegate> delegate;
        std::shared_ptr<void> keepAlive;
    };

    CiBeacons() = default;
    void startRanging();
    // The time limit of one scan: it ends and reports that nothing was seen.
    void scanTimedOut(uint64_t id);
    // Takes the scan out, letting the radio go when it was the last; its report to make.
    Report remove(size_t index);
    // The lists and regions follow the scans that remain; with none, everything stops.
    void followScans();
    // Stops ranging and lets go of the managers.
    void stopRadio();
    // Drops every scan without a word: the app they were for has gone.
    void abandon();
    static bool sameDelegate(const std::weak_ptr<CiBeaconsDelegate>& a, const std::weak_ptr<CiBeaconsDelegate>& b);

    std::vector<Scan> m_scans;
    uint64_t m_nextScan = 0;
    std::vector<device::BeaconRegion> m_beaconRegionArray;
    std::vector<std::string> m_UUIDArray;
    std::shared_ptr<device::CentralManager> m_centralManager;
    bool m_isAutoOpenBluetooth = false;
    // Whether the power state is being asked (its answer not in yet).
    bool m_checkingRadio = false;
    // Counts the attempts to get the radio going, so a second look meant for an attempt given up
    // is not taken.
    unsigned m_radioRun = 0;
    std::shared_ptr<device::PeripheralManager> m_peripheralManager;
    std::shared_ptr<device::BeaconManager> m_locationManager;
    std::string m_error;
    std::weak_ptr<CiBeaconsDelegate> m_delegate;
    // What the next instance start keeps alive (set by the class-level start).
    std::shared_ptr<void> m_keepAlive;
};

} // namespace kestro
