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
    if (!shared || generation != core::AppHome::generation()) {
        if (shared)
            shared->stopScanningAdvertising();
        shared = std::shared_ptr<CiBeacons>(new CiBeacons());
        generation = core::AppHome::generation();
    }
    return shared;
}

void CiBeacons::startScanningAdvertisingWithUUIDArray(const std::vector<std::string>& uuids,
    const std::vector<std::string>& majors, const std::vector<std::string>& minors, std::weak_ptr<CiBeaconsDelegate> delegate,
    std::shared_ptr<void> keepAlive)
{
    auto scanner = standardCiBeacons();
    scanner->setDelegate(std::move(delegate));
    // What the scan it replaces kept alive goes once the new one holds its own.
    auto replaced = std::exchange(scanner->m_keepAlive, std::move(keepAlive));
    scanner->startScanningAdvertisingWithUUIDArray(uuids, majors, minors);
}

void CiBeacons::startScanningAdvertisingWithUUIDArray(const std::vector<std::string>& uuids,
    const std::vector<std::string>& majors, const std::vector<std::string>& minors)
{
    m_UUIDArray = uuids;
    m_majorArray = majors;
    m_minorArray = minors;
    if (m_majorArray.size() < m_UUIDArray.size())
        m_majorArray.resize(m_UUIDArray.size());
    if (m_minorArray.size() < m_UUIDArray.size())
        m_minorArray.resize(m_UUIDArray.size());

    if (m_locationManager) {
        for (size_t i = 0; i < m_UUIDArray.size(); ++i)
            addStartAdvertisingWithUUIDString(m_UUIDArray[i], m_majorArray[i], m_minorArray[i]);
    } else {
        createCBPeripheralManager();
        m_isAutoOpenBluetooth = false;
    }

    m_isScanningAdvertising = true;
    if (m_timer)
        m_timer->invalidate();
    m_timer = core::RunLoop::main().postAfter(kScanSeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->locationManagerNotToScan();
    });
}

void CiBeacons::stopScanningAdvertising()
{
    // Let go at the end, once the scanner is idle again.
    auto released = std::move(m_keepAlive);
    if (!m_isScanningAdvertising)
        return;
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
    if (m_locationManager) {
        for (const auto& region : m_beaconRegionArray) {
            m_locationManager->stopMonitoringForRegion(region);
            m_locationManager->stopRangingBeaconsInRegion(region);
        }
    }
    m_beaconRegionArray.clear();
    m_UUIDArray.clear();
    m_majorArray.clear();
    m_minorArray.clear();
    if (m_locationManager) {
        m_locationManager->setDelegate({});
        m_locationManager.reset();
    }
    m_isScanningAdvertising = false;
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
    m_beaconRegionArray.push_back(*region);
    m_locationManager->startMonitoringForRegion(*region);
    m_locationManager->startRangingBeaconsInRegion(*region);
    m_isScanningAdvertising = true;
}

void CiBeacons::createCBPeripheralManager()
{
    m_peripheralManager = device::PeripheralManager::create(core::sharedFrom(*this));
}

void CiBeacons::locationManagerNotToScan()
{
    // Taken before the stop lets go of what the scan kept alive.
    auto d = m_delegate.lock();
    stopScanningAdvertising();
    if (d)
        d->ciBeaconsNotToScan();
}

void CiBeacons::locationManagerErrorScan()
{
    if (auto d = m_delegate.lock())
        d->ciBeaconsErrorScan();
}

void CiBeacons::peripheralManagerDidUpdateState(device::PeripheralManager& manager)
{
    // Reports of a manager this scanner has let go of are stale.
    if (m_peripheralManager.get() != &manager)
        return;
    switch (manager.state()) {
    case device::BluetoothState::Unknown:
        m_error = "未知错误!";
        break;
    case device::BluetoothState::Resetting:
        core::log::info(kCiBeaconArea, "蓝牙状态重置");
        break;
    case device::BluetoothState::Unsupported:
        m_error = "设备不支持!";
        break;
    case device::BluetoothState::Unauthorized:
        m_error = "设备未授权!";
        break;
    case device::BluetoothState::PoweredOff:
        core::log::info(kCiBeaconArea, "蓝牙关闭");
        manager.stopAdvertising();
        m_peripheralManager.reset();
        if (!m_isAutoOpenBluetooth) {
            // Ask once more through a fresh manager.
            m_isAutoOpenBluetooth = true;
            core::RunLoop::main().post([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->createCBPeripheralManager();
            });
        } else {
            m_centralManager = device::CentralManager::create(core::sharedFrom(*this));
        }
        break;
    case device::BluetoothState::PoweredOn:
        core::log::info(kCiBeaconArea, "蓝牙开启");
        m_isAutoOpenBluetooth = true;
        manager.stopAdvertising();
        m_peripheralManager.reset();
        if (!m_locationManager)
            startRanging();
        break;
    }
}

void CiBeacons::startRanging()
{
    m_locationManager = device::BeaconManager::create();
    m_locationManager->requestAlwaysAuthorization();
    m_locationManager->setDelegate(core::sharedFrom(*this));
    for (size_t i = 0; i < m_UUIDArray.size(); ++i)
        addStartAdvertisingWithUUIDString(m_UUIDArray[i], m_majorArray[i], m_minorArray[i]);
}

void CiBeacons::centralManagerDidUpdateState(device::CentralManager& manager)
{
    if (m_centralManager.get() != &manager)
        return;
    m_centralManager->setDelegate({});
    m_centralManager.reset();
    m_error = kFailOpenBluetooth;
    locationManagerErrorScan();
}

void CiBeacons::beaconManagerDidRangeBeacons(device::BeaconManager& manager, const std::vector<device::Beacon>& beacons,
    const device::BeaconRegion&)
{
    if (m_locationManager.get() != &manager)
        return;
    for (const auto& beacon : beacons) {
        for (const auto& entry : m_UUIDArray) {
            // The same identifier in either case is the same beacon.
            auto wanted = device::canonicalUUID(entry);
            if (wanted && *wanted == beacon.proximityUUID) {
                auto d = m_delegate.lock();
                stopScanningAdvertising();
                if (d)
                    d->ciBeaconsScanTo();
                return;
            }
        }
    }
}

} // namespace kestro
