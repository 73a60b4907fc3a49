/*
 * Serves callers who want a position, a city text or an address text from one location request.
 * The get methods store their blocks and call startLocation, which replaces a request in progress
 * and routes its answer to didFinish. From there a failure goes to the error block, while a fix
 * passes through didUpdateToLocation and then reverseGeocodeFinished. The blocks are members of
 * one shared object, so a second caller asking for the same kind of result replaces the block of
 * the first.
 */
#include "Class/Unreached/EWLocationManager.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"

#include <mutex>

namespace kestro {
namespace {

// Parts joined with a separator, leaving out the parts the placemark does not have.
std::string joinParts(std::initializer_list<std::string> parts, const std::string& separator)
{
    std::string out;
    for (const auto& part : parts) {
        if (part.empty())
            continue;
        // The separator is written only between two parts that are present, so province "P" with
        // no district gives "P" and not "P ".
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

} // namespace

std::shared_ptr<EWLocationManager> EWLocationManager::shareLocation()
{
    static std::mutex mutex;
    static std::shared_ptr<EWLocationManager> shared;
    static uint64_t generation = 0;
    std::lock_guard lock(mutex);
    // A change of the app home's generation makes a new wrapper, which reads the defaults again.
    // Callers still holding the old pointer keep the old object. The lock covers both the check
    // and the replacement, so two threads cannot each build one.
    if (!shared || generation != core::AppHome::generation()) {
        shared = std::shared_ptr<EWLocationManager>(new EWLocationManager());
        generation = core::AppHome::generation();
    }
    return shared;
}

EWLocationManager::EWLocationManager()
{
    auto& defaults = core::UserDefaults::standard();
    auto number = [&](const char* key) {
        auto value = defaults.objectForKey(key);
        // A key that was never stored reads as 0, so before any fix has been saved the coordinate
        // is 0, 0 and cannot be told from a real position there.
        return value ? static_cast<float>(core::doubleOf(*value)) : 0.0f;
    };
    m_latitude = number(kLastLatitudeKey);
    m_longitude = number(kLastLongitudeKey);
    m_lastCoordinate = { m_latitude, m_longitude };
    m_lastCity = defaults.stringForKey(kLastCityKey);
    m_lastAddress = defaults.stringForKey(kLastAddressKey);
}

void EWLocationManager::getLocationCoordinate(LocationBlock locationBlock)
{
    m_locationBlock = std::move(locationBlock);
    startLocation();
}

void EWLocationManager::getLocationCoordinateError(LocationBlock locationBlock, ErrorBlock errorBlock)
{
    m_locationBlock = std::move(locationBlock);
    m_errorBlock = std::move(errorBlock);
    startLocation();
}

void EWLocationManager::getLocationCoordinateWithAddress(LocationBlock locationBlock, TextBlock addressBlock)
{
    m_locationBlock = std::move(locationBlock);
    m_addressBlock = std::move(addressBlock);
    startLocation();
}

void EWLocationManager::getAddress(TextBlock addressBlock)
{
    m_addressBlock = std::move(addressBlock);
    startLocation();
}

void EWLocationManager::getCity(TextBlock cityBlock)
{
    m_cityBlock = std::move(cityBlock);
    startLocation();
}

void EWLocationManager::startLocation()
{
    // Denied is the one status that counts as a refusal; with location services on, any other
    // status goes on to the request.
    if (device::LocationManager::locationServicesEnabled()
        && device::LocationManager::authorizationStatus() != device::AuthorizationStatus::Denied) {
        stopLocation();
        m_locationManager = device::LocationManager::create();
        // The raw pointer is compared and never dereferenced. It tells which manager an answer
        // belongs to without keeping that manager alive.
        m_locationManager->setDesiredAccuracy(0);
        // The answer of a fix that was replaced or stopped is not this wrapper's any more.
        auto answer = ui::weakly(*this, [raw = m_locationManager.get()](EWLocationManager& self,
            const std::optional<device::LocationFix>& fix, const std::optional<device::ReGeocode>& address,
            const std::optional<device::LocationError>& error) {
            if (self.m_locationManager.get() == raw)
                self.didFinish(fix, address, error);
        });
        m_locationManager->requestLocation(true, std::move(answer));
        return;
    }
    auto alert = std::make_shared<ui::AlertView>("提示", "需要开启定位服务,请到设置->隐私,打开定位服务", "确定");
    alert->show();
    // A moved-from std::function has no guaranteed state, so the member is set to null explicitly.
    // Doing so before the call lets the block store a new one for its next request without losing
    // it. The other result blocks follow the same pattern.
    if (auto block = std::move(m_cityBlock)) {
        m_cityBlock = nullptr;
        block(kLocationFailed);
    }
}

void EWLocationManager::stopLocation()
{
    // The member is already null when stopUpdatingLocation runs, so an answer arriving during that
    // call fails the comparison in startLocation and is dropped. With no request in progress
    // nothing happens.
    if (auto manager = std::move(m_locationManager)) {
        m_locationManager = nullptr;
        manager->stopUpdatingLocation();
        // This may run inside the manager's own answer: let it go once that has returned.
        core::dispatch::main([manager] { });
    }
}

void EWLocationManager::didFinish(const std::optional<device::LocationFix>& fix,
    const std::optional<device::ReGeocode>& address, const std::optional<device::LocationError>& error)
{
    if (!fix) {
        stopLocation();
        if (auto block = std::move(m_errorBlock)) {
            m_errorBlock = nullptr;
            // A failure that comes without an error of its own is still reported, as
            // kLocationErrorLocateFailed with the text "no position".
            block(error.value_or(device::LocationError { device::kLocationErrorLocateFailed, "no position" }));
        }
        return;
    }
    // The order matters: the position is delivered and the request stopped before the text blocks
    // run, so a request started from a text block is not stopped by this one's cleanup.
    didUpdateToLocation(*fix);
    reverseGeocodeFinished(address);
}

void EWLocationManager::didUpdateToLocation(const device::LocationFix& fix)
{
    m_lastCoordinate = fix.coordinate;
    if (auto block = std::move(m_locationBlock)) {
        m_locationBlock = nullptr;
        block(m_lastCoordinate);
    }
    auto& defaults = core::UserDefaults::standard();
    defaults.setObject(core::Value(fix.coordinate.latitude), kLastLatitudeKey);
    defaults.setObject(core::Value(fix.coordinate.longitude), kLastLongitudeKey);
    stopLocation();
}

void EWLocationManager::reverseGeocodeFinished(const std::optional<device::ReGeocode>& address)
{
    if (address) {
        auto& defaults = core::UserDefaults::standard();
        // Province "P", district "D", street "S" and number "5" give the city "P D" and the
        // address "DS5".
        m_lastCity = joinParts({ address->province, address->district }, " ");
        defaults.setString(*m_lastCity, kLastCityKey);
        m_lastAddress = joinParts({ address->district, address->street, address->number }, "");
        defaults.setString(*m_lastAddress, kLastAddressKey);
    }
    if (auto block = std::move(m_cityBlock)) {
        m_cityBlock = nullptr;
        // The error block is dropped together with the text block it was waiting beside, so it
        // does not hear the failure of a later, unrelated request.
        m_errorBlock = nullptr;
        // If geocoding failed and no earlier city is known, the block gets an empty text rather
        // than kLocationFailed.
        block(m_lastCity.value_or(""));
    }
    if (auto block = std::move(m_addressBlock)) {
        m_addressBlock = nullptr;
        m_errorBlock = nullptr;
        block(m_lastAddress.value_or(""));
    }
}

} // namespace kestro
