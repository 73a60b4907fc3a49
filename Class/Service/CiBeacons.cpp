/*
 * Runs a list of scans, one per delegate, over a single set of radio managers. Starting a scan
 * arms its timer and, when nothing ranges yet, asks for the Bluetooth power state; once that is
 * on, startRanging makes the beacon manager and followScans brings its regions into line with the
 * lists. A scan leaves through remove after a sighting, a time-out or a stop, or through abandon
 * when the app home changes. State is settled before delegates are called, because a delegate may
 * start or stop scans from within its callback.
 */
#include "Class/Service/CiBeacons.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/SharedFrom.h"

#include <algorithm>
#include <utility>

namespace kestro {

namespace {
constexpr const char* kCiBeaconArea = "beacons";
}

// Splits at each comma and keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty string.
std::vector<std::string> CiBeacons::identifiersOf(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

std::shared_ptr<CiBeacons> CiBeacons::standardCiBeacons()
{
    static std::shared_ptr<CiBeacons> shared;
    static uint64_t generation = 0;
    // A new app home gets a new scanner. The old one is abandoned first, which stops its timers
    // and managers even if somebody still holds a pointer to it.
    if (!shared || generation != core::AppHome::generation()) {
        if (shared)
            shared->abandon();
        shared = std::shared_ptr<CiBeacons>(new CiBeacons());
        generation = core::AppHome::generation();
    }
    return shared;
}

bool CiBeacons::sameDelegate(const std::weak_ptr<CiBeaconsDelegate>& a, const std::weak_ptr<CiBeaconsDelegate>& b)
{
    // Compares ownership instead of locked pointers, so two different delegates that have both
    // expired are still told apart. Two weak pointers that were never set count as the same.
    return !a.owner_before(b) && !b.owner_before(a);
}

bool CiBeacons::isScanningFor(const CiBeaconsDelegate* delegate) const
{
    // The null test matters because an expired delegate locks to null and would otherwise match a
    // null argument.
    return delegate && std::any_of(m_scans.begin(), m_scans.end(), [&](const Scan& s) { return s.delegate.lock().get() == delegate; });
}

void CiBeacons::startScanningAdvertisingWithUUIDArray(const std::vector<std::string>& uuids,
    const std::vector<std::string>& majors, const std::vector<std::string>& minors, std::weak_ptr<CiBeaconsDelegate> delegate,
    std::shared_ptr<void> keepAlive)
{
    auto scanner = standardCiBeacons();
    // Delegate and keepAlive must be in place before the instance start, which picks both up from
    // the members.
    scanner->setDelegate(std::move(delegate));
    scanner->m_keepAlive = std::move(keepAlive);
    scanner->startScanningAdvertisingWithUUIDArray(uuids, majors, minors);
}

void CiBeacons::startScanningAdvertisingWithUUIDArray(const std::vector<std::string>& uuids,
    const std::vector<std::string>& majors, const std::vector<std::string>& minors)
{
    auto it = std::find_if(m_scans.begin(), m_scans.end(), [&](const Scan& s) { return sameDelegate(s.delegate, m_delegate); });
    // What a restarted scan kept alive goes once the new one holds its own.
    std::shared_ptr<void> replaced;
    if (it == m_scans.end()) {
        m_scans.push_back(Scan {});
        it = std::prev(m_scans.end());
        it->id = ++m_nextScan;
        it->delegate = m_delegate;
    } else {
        replaced = std::move(it->keepAlive);
        // A restarted scan keeps its id, so the old timer would end it early: restarted after 15
        // seconds, it would stop at 20 instead of 35.
        if (it->timer)
            it->timer->invalidate();
        it->heardError = false;
    }
    Scan& scan = *it;
    // Moving empties the member, so a later instance start does not hold on to this delegate's
    // object by accident.
    scan.keepAlive = std::move(m_keepAlive);
    scan.uuids = uuids;
    scan.majors = majors;
    scan.minors = minors;
    // followScans reads the three lists with one index, so the shorter ones are padded with empty
    // texts: three uuids and one major give two empty majors. A longer list is not cut.
    scan.majors.resize(std::max(scan.majors.size(), scan.uuids.size()));
    scan.minors.resize(std::max(scan.minors.size(), scan.uuids.size()));
    // The timer carries the id and not a reference, since scans move within the vector as others
    // come and go. The weak pointer keeps a pending timer from holding the scanner alive.
    scan.timer = core::RunLoop::main().postAfter(kScanSeconds, [weak = weak_from_this(), id = scan.id] {
        if (auto self = weak.lock())
            self->scanTimedOut(id);
    });

    // If the beacon manager exists, the new regions start here; otherwise this refreshes
    // m_UUIDArray and the regions wait for startRanging.
    followScans();
    if (!m_locationManager && !m_checkingRadio) {
        // Nothing ranges and nobody is asking: the power state is asked (anew after a failed attempt).
        m_isAutoOpenBluetooth = false;
        m_checkingRadio = true;
        ++m_radioRun;
        createCBPeripheralManager();
    }
}

void CiBeacons::followScans()
{
    m_UUIDArray.clear();
    std::vector<std::string> identifiers;
    for (const auto& scan : m_scans)
        for (size_t i = 0; i < scan.uuids.size(); ++i) {
            m_UUIDArray.push_back(scan.uuids[i]);
            // Must be put together exactly as in addStartAdvertisingWithUUIDString. If the two
            // differed, the loop below would stop regions that are still wanted.
            identifiers.push_back(scan.uuids[i] + scan.majors[i] + scan.minors[i]);
        }
    if (m_scans.empty()) {
        stopRadio();
        return;
    }
    if (!m_locationManager)
        return;
    // Regions no running scan lists any more stop; those of a new list start.
    for (auto it = m_beaconRegionArray.begin(); it != m_beaconRegionArray.end();) {
        if (std::find(identifiers.begin(), identifiers.end(), it->identifier) != identifiers.end()) {
            ++it;
            continue;
        }
        m_locationManager->stopMonitoringForRegion(*it);
        m_locationManager->stopRangingBeaconsInRegion(*it);
        it = m_beaconRegionArray.erase(it);
    }
    // Goes over all scans again; regions already ranged are skipped by the callee, so only new
    // ones start.
    for (const auto& scan : m_scans)
        for (size_t i = 0; i < scan.uuids.size(); ++i)
            addStartAdvertisingWithUUIDString(scan.uuids[i], scan.majors[i], scan.minors[i]);
}

void CiBeacons::stopRadio()
{
    if (m_locationManager) {
        for (const auto& region : m_beaconRegionArray) {
            m_locationManager->stopMonitoringForRegion(region);
            m_locationManager->stopRangingBeaconsInRegion(region);
        }
        // The delegate is cleared before the pointer is dropped, so a manager that somebody else
        // still holds no longer reports here.
        m_locationManager->setDelegate({});
        m_locationManager.reset();
    }
    m_beaconRegionArray.clear();
    m_UUIDArray.clear();
    // An attempt to get the radio going is given up with the last scan; the next scan asks anew.
    if (m_peripheralManager) {
        m_peripheralManager->setDelegate({});
        m_peripheralManager.reset();
    }
    if (m_centralManager) {
        m_centralManager->setDelegate({});
        m_centralManager.reset();
    }
    m_checkingRadio = false;
    // A second look already posted compares its run number with this one and does nothing once it
    // has moved on.
    ++m_radioRun;
}

CiBeacons::Report CiBeacons::remove(size_t index)
{
    Scan scan = std::move(m_scans[index]);
    m_scans.erase(m_scans.begin() + static_cast<std::ptrdiff_t>(index));
    if (scan.timer)
        scan.timer->invalidate();
    followScans();
    // The delegate is locked while the scan's keepAlive still holds it, and both travel in the
    // report. The caller thus decides when they are released, which must be after the scanner's
    // state is settled.
    return Report { scan.delegate.lock(), std::move(scan.keepAlive) };
}

void CiBeacons::stopScanningAdvertising()
{
    if (m_scans.empty())
        return;
    // Everything is stopped before anyone hears of it; what the scans kept alive goes afterwards.
    std::vector<Report> reports;
    while (!m_scans.empty())
        reports.push_back(remove(m_scans.size() - 1));
    // The scans were taken from the back, so the reports are turned round to tell the delegates in
    // the order their scans started.
    std::reverse(reports.begin(), reports.end());
    for (const auto& r : reports)
        if (r.delegate)
            r.delegate->ciBeaconsStopped();
}

void CiBeacons::stopScanningAdvertisingOf(const CiBeaconsDelegate* delegate)
{
    for (size_t i = 0; i < m_scans.size(); ++i)
        if (m_scans[i].delegate.lock().get() == delegate) {
            // Let go at the end, once the scanner follows the scans that remain.
            auto released = remove(i);
            return;
        }
}

void CiBeacons::abandon()
{
    for (auto& scan : m_scans)
        if (scan.timer)
            scan.timer->invalidate();
    // Held in a local until the function returns, so objects kept alive by the scans are destroyed
    // after stopRadio and find an idle scanner.
    auto released = std::move(m_scans);
    m_scans.clear();
    stopRadio();
}

void CiBeacons::addStartAdvertisingWithUUIDString(const std::string& uuid, const std::string& major, const std::string& minor)
{
    if (!m_locationManager)
        return;
    // The region is of the proximity UUID alone; its identifier carries the texts it was made from.
    auto region = device::BeaconRegion::make(uuid, uuid + major + minor);
    if (!region) {
        core::log::debug(kCiBeaconArea, "not a beacon identifier: " + uuid);
        return;
    }
    // Two lists naming the same beacon range it once.
    for (const auto& r : m_beaconRegionArray)
        if (r.identifier == region->identifier)
            return;
    m_beaconRegionArray.push_back(*region);
    m_locationManager->startMonitoringForRegion(*region);
    m_locationManager->startRangingBeaconsInRegion(*region);
}

void CiBeacons::createCBPeripheralManager()
{
    // sharedFrom needs a scanner owned by a shared_ptr; the private constructor and
    // standardCiBeacons see to that.
    m_peripheralManager = device::PeripheralManager::create(core::sharedFrom(*this));
}

void CiBeacons::scanTimedOut(uint64_t id)
{
    // An id that is no longer listed matches nothing, so a late call for a finished scan has no
    // effect.
    for (size_t i = 0; i < m_scans.size(); ++i)
        if (m_scans[i].id == id) {
            auto report = remove(i);
            if (report.delegate)
                report.delegate->ciBeaconsNotToScan();
            return;
        }
}

void CiBeacons::locationManagerErrorScan()
{
    // The delegates are collected first and told afterwards, since a callback that starts or stops
    // a scan would change m_scans under the loop.
    std::vector<std::shared_ptr<CiBeaconsDelegate>> told;
    for (auto& scan : m_scans) {
        if (scan.heardError)
            continue;
        scan.heardError = true;
        if (auto d = scan.delegate.lock())
            told.push_back(std::move(d));
    }
    for (const auto& d : told)
        d->ciBeaconsErrorScan();
}

void CiBeacons::peripheralManagerDidUpdateState(device::PeripheralManager& manager)
{
    // Reports of a manager this scanner has let go of are stale.
    if (m_peripheralManager.get() != &manager)
        return;
    // The states that only clear m_checkingRadio keep the manager, so a later PoweredOn from it
    // still starts ranging. Clearing the flag also lets the next scan start ask anew.
    switch (manager.state()) {
    case device::BluetoothState::Unknown:
        m_error = "未知错误!";
        m_checkingRadio = false;
        break;
    case device::BluetoothState::Resetting:
        core::log::info(kCiBeaconArea, "蓝牙状态重置");
        m_checkingRadio = false;
        break;
    case device::BluetoothState::Unsupported:
        m_error = "设备不支持!";
        m_checkingRadio = false;
        break;
    case device::BluetoothState::Unauthorized:
        m_error = "设备未授权!";
        m_checkingRadio = false;
        break;
    case device::BluetoothState::PoweredOff:
        core::log::info(kCiBeaconArea, "蓝牙关闭");
        // This comes before the reset, which may destroy the object that manager refers to.
        manager.stopAdvertising();
        m_peripheralManager.reset();
        if (!m_isAutoOpenBluetooth) {
            // Ask once more through a fresh manager.
            m_isAutoOpenBluetooth = true;
            // Posted, so the fresh manager is made after this callback has returned.
            // m_checkingRadio stays set meanwhile, and a scan started in between waits for the
            // same answer instead of asking twice.
            core::RunLoop::main().post([weak = weak_from_this(), run = m_radioRun] {
                if (auto self = weak.lock(); self && self->m_radioRun == run)
                    self->createCBPeripheralManager();
            });
        } else {
            m_centralManager = device::CentralManager::create(core::sharedFrom(*this));
        }
        break;
    case device::BluetoothState::PoweredOn:
        core::log::info(kCiBeaconArea, "蓝牙开启");
        m_isAutoOpenBluetooth = true;
        m_checkingRadio = false;
        manager.stopAdvertising();
        m_peripheralManager.reset();
        if (!m_locationManager && !m_scans.empty())
            startRanging();
        break;
    }
}

void CiBeacons::startRanging()
{
    m_locationManager = device::BeaconManager::create();
    m_locationManager->requestAlwaysAuthorization();
    m_locationManager->setDelegate(core::sharedFrom(*this));
    // Needs m_locationManager to be set, as followScans returns before adding regions without it.
    followScans();
}

void CiBeacons::centralManagerDidUpdateState(device::CentralManager& manager)
{
    if (m_centralManager.get() != &manager)
        return;
    m_centralManager->setDelegate({});
    m_centralManager.reset();
    // Cleared before the delegates hear of the error, so that one which starts again at once gets
    // a new power check.
    m_checkingRadio = false;
    m_error = kFailOpenBluetooth;
    locationManagerErrorScan();
}

void CiBeacons::beaconManagerDidRangeBeacons(device::BeaconManager& manager, const std::vector<device::Beacon>& beacons,
    const device::BeaconRegion&)
{
    if (m_locationManager.get() != &manager)
        return;
    // Each scan whose list names a beacon of the report ends with one sighting; the scanner follows
    // the scans that remain before any delegate hears.
    std::vector<uint64_t> seen;
    for (const auto& beacon : beacons)
        for (const auto& scan : m_scans) {
            // Say scan 4 lists A, scan 5 lists A and B, and the report holds B, then A. B marks 5,
            // A marks 4 and skips 5, so seen is 5, 4 and each scan is removed once.
            if (std::find(seen.begin(), seen.end(), scan.id) != seen.end())
                continue;
            for (const auto& entry : scan.uuids) {
                // The same identifier in either case is the same beacon.
                auto wanted = device::canonicalUUID(entry);
                if (wanted && *wanted == beacon.proximityUUID) {
                    seen.push_back(scan.id);
                    break;
                }
            }
        }
    std::vector<Report> reports;
    // Looked up again by id because every removal shifts the indexes of the scans behind it.
    for (auto id : seen)
        for (size_t i = 0; i < m_scans.size(); ++i)
            if (m_scans[i].id == id) {
                reports.push_back(remove(i));
                break;
            }
    for (const auto& r : reports)
        if (r.delegate)
            r.delegate->ciBeaconsScanTo();
}

} // namespace kestro
