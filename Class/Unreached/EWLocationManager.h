#pragma once
// One location fix at a time, turned into a city text and an address text by reverse geocoding,
// handed to result blocks the caller gives; the last fix, city and address are remembered across
// launches in the user defaults ("CCLastLatitude", "CCLastLongitude", "CCLastCity", "CCLastAddress").
//
//   EWLocationManager::shareLocation()->getCity([](const std::string& city) { show(city); });
//
// Each block is called at most once per setting and then cleared. Without location services, or
// with the permission denied, an alert asks the user to switch them on and a waiting city block
// hears "定位失败". A failed fix goes to the error block; the text blocks then wait for the next
// geocoded fix. A fix whose address cannot be found gives the text blocks the previous texts.

#include "Platform/Device/Location.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestro {

class EWLocationManager : public std::enable_shared_from_this<EWLocationManager> {
public:
    using LocationBlock = std::function<void(const device::Coordinate&)>;
    using TextBlock = std::function<void(const std::string&)>;
    using ErrorBlock = std::function<void(const device::LocationError&)>;

    static constexpr const char* kLastLatitudeKey = "CCLastLatitude";
    static constexpr const char* kLastLongitudeKey = "CCLastLongitude";
    static constexpr const char* kLastCityKey = "CCLastCity";
    static constexpr const char* kLastAddressKey = "CCLastAddress";
    static constexpr const char* kLocationFailed = "定位失败";

    // The shared wrapper of this app home, restored from the user defaults when first asked for.
    static std::shared_ptr<EWLocationManager> shareLocation();

    void getLocationCoordinate(LocationBlock locationBlock);
    void getLocationCoordinateError(LocationBlock locationBlock, ErrorBlock errorBlock);
    void getLocationCoordinateWithAddress(LocationBlock locationBlock, TextBlock addressBlock);
    void getAddress(TextBlock addressBlock);
    void getCity(TextBlock cityBlock);

    // Starts one fix (replacing one in progress), or tells the user that location is off.
    void startLocation();
    // Stops the fix in progress and lets its manager go.
    void stopLocation();
    bool isLocating() const { return m_locationManager != nullptr; }

    // The last fix (restored at creation with single precision, replaced by each fix).
    const device::Coordinate& lastCoordinate() const { return m_lastCoordinate; }
    // The stored position as read at creation.
    float latitude() const { return m_latitude; }
    float longitude() const { return m_longitude; }
    // Province and district / district, street and number of the last geocoded fix.
    const std::optional<std::string>& lastCity() const { return m_lastCity; }
    const std::optional<std::string>& lastAddress() const { return m_lastAddress; }

private:
    EWLocationManager();
    void didFinish(const std::optional<device::LocationFix>& fix, const std::optional<device::ReGeocode>& address,
        const std::optional<device::LocationError>& error);
    void didUpdateToLocation(const device::LocationFix& fix);
    void reverseGeocodeFinished(const std::optional<device::ReGeocode>& address);

    device::Coordinate m_lastCoordinate;
    float m_latitude = 0;
    float m_longitude = 0;
    std::optional<std::string> m_lastCity;
    std::optional<std::string> m_lastAddress;
    LocationBlock m_locationBlock;
    TextBlock m_cityBlock;
    TextBlock m_addressBlock;
    ErrorBlock m_errorBlock;
    std::shared_ptr<device::LocationManager> m_locationManager;
};

} // namespace kestro
