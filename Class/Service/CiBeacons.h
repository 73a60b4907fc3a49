#pragma once
// Proves that the phone is in the classroom: given the beacon identifiers of a lesson, it gets
// Bluetooth and the location permission going, ranges one beacon region per valid identifier for at
// most 20 seconds and tells its delegate the outcome: a listed beacon was seen (scanTo), none was seen
// in time (notToScan), or scanning cannot go on (errorScan, which the time-out report still follows).
//
// One shared scanner serves every lesson sign (LessonSignFlow); the last one to start a scan is its
// delegate. Identifiers are compared without regard to case: a beacon's
// identifier is the same UUID in either case.
//
// Bluetooth: a peripheral manager asks for the power state. Off the first time, it asks once more
// through a fresh manager; off again, a central manager is made, whose first report ends the attempt
// with the error "未能打开蓝牙". Unknown, unsupported or unauthorized set `error` and let the scan
// run into its time-out. Powered on, the beacon manager is made (asking for the location "always")
// and the regions are ranged.

#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Beacons.h"
#include "Platform/Device/Bluetooth.h"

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
    // Makes `delegate` the shared scanner's delegate and starts a scan with the lists. The scanner
    // holds `keepAlive` (the delegate itself, say) until that scan ends, is stopped or another scan
    // takes the scanner: whoever the scan reports to lives to hear it, and no longer.
    static void startScanningAdvertisingWithUUIDArray(const std::vector<std::string>& uuids,
        const std::vector<std::string>& majors, const std::vector<std::string>& minors,
        std::weak_ptr<CiBeaconsDelegate> delegate, std::shared_ptr<void> keepAlive = {});

    // Starts a scan, or restarts the running one with the new lists and a fresh time limit.
    void startScanningAdvertisingWithUUIDArray(const std::vector<std::string>& uuids,
        const std::vector<std::string>& majors, const std::vector<std::string>& minors);
    // Ends the running scan; nothing when none runs.
    void stopScanningAdvertising();
    // Adds one region for the identifier (while ranging); an identifier that is no UUID adds nothing.
    void addStartAdvertisingWithUUIDString(const std::string& uuid, const std::string& major, const std::string& minor);
    void createCBPeripheralManager();
    // The time limit's action: stop, then report that nothing was seen.
    void locationManagerNotToScan();
    void locationManagerErrorScan();

    // Platform callbacks.
    void peripheralManagerDidUpdateState(device::PeripheralManager& manager) override;
    void centralManagerDidUpdateState(device::CentralManager& manager) override;
    void beaconManagerDidRangeBeacons(device::BeaconManager& manager, const std::vector<device::Beacon>& beacons,
        const device::BeaconRegion& region) override;
    void beaconManagerDidChangeAuthorization(device::BeaconManager&, device::AuthorizationStatus) override { }

    const std::string& error() const { return m_error; }
    std::shared_ptr<CiBeaconsDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<CiBeaconsDelegate> delegate) { m_delegate = std::move(delegate); }
    bool isScanningAdvertising() const { return m_isScanningAdvertising; }
    bool isAutoOpenBluetooth() const { return m_isAutoOpenBluetooth; }
    const std::shared_ptr<device::PeripheralManager>& peripheralManager() const { return m_peripheralManager; }
    const std::shared_ptr<device::CentralManager>& centralManager() const { return m_centralManager; }
    const std::shared_ptr<device::BeaconManager>& locationManager() const { return m_locationManager; }
    const std::vector<device::BeaconRegion>& beaconRegionArray() const { return m_beaconRegionArray; }
    const std::vector<std::string>& UUIDArray() const { return m_UUIDArray; }

private:
    CiBeacons() = default;
    void startRanging();

    std::vector<device::BeaconRegion> m_beaconRegionArray;
    std::vector<std::string> m_UUIDArray;
    std::vector<std::string> m_majorArray;
    std::vector<std::string> m_minorArray;
    std::shared_ptr<device::CentralManager> m_centralManager;
    core::TimerRef m_timer;
    bool m_isAutoOpenBluetooth = false;
    bool m_isScanningAdvertising = false;
    std::shared_ptr<device::PeripheralManager> m_peripheralManager;
    std::shared_ptr<device::BeaconManager> m_locationManager;
    std::string m_error;
    std::weak_ptr<CiBeaconsDelegate> m_delegate;
    std::shared_ptr<void> m_keepAlive;
};

} // namespace kestro
