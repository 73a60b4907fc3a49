#pragma once
// The helper through which the app asks the location service for one position (with or without its
// address) and does its coordinate arithmetic: conversion of a point into the map's system and the
// distance in metres between two points. Each owner keeps an instance of its own.

#include "Platform/Device/Location.h"

#include <memory>
#include <optional>

namespace kestro {

// Receives the results of single fixes, on the main loop.
class CPMapManagerDelegate {
public:
    virtual ~CPMapManagerDelegate() = default;
    // The fix came with its address.
    virtual void sendLocationReGeocode(const device::ReGeocode& reGeocode) = 0;
    // The fix.
    virtual void sendLocationData(const device::LocationFix& location) = 0;
    // The fix or its address failed (the error), or a fix came without an address (nothing).
    virtual void sendError(const std::optional<device::LocationError>& error) = 0;
    // Location cannot be used (services off or no permission); always false.
    virtual void ifOpenPower(bool open) = 0;
};

class CPMapManager : public device::LocationManagerDelegate, public std::enable_shared_from_this<CPMapManager> {
public:
    using Completion = device::LocationCompletion;
    // How long a fix, and then its address, may take before the location service gives it up.
    static constexpr double kSingleFixTimeout = 30;
    static constexpr double kReGeocodeTimeout = 30;

    // A new helper without a delegate, its location manager set up for single fixes of about a
    // hundred metres' accuracy with 30 s limits on the fix and on its address.
    static std::shared_ptr<CPMapManager> create();

    std::shared_ptr<CPMapManagerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<CPMapManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<device::LocationManager>& locationManager() const { return m_locationManager; }

    // Asks for one fix, with its address when reGeocode is set. Returns at once; the results reach
    // the delegate later. Without location services or with any permission other than "always"
    // (or not yet asked) the delegate hears ifOpenPower(false) and nothing is asked. While a fix of
    // this helper runs a new one is not asked: the running fix answers for both, once, to whoever is
    // the delegate when it answers (each owner keeps a helper of its own).
    void startLocationAction(bool reGeocode);
    // Stops the location manager and stops listening to it; a later fix still reports.
    void stopLocationAction();

    // The point (latitude, longitude) given in the source system (0: BD-09) in the map's system;
    // the input itself when the result would not be a valid coordinate.
    device::Coordinate makeCoordinateConvert2Map(int type, double latitude, double longitude) const;
    // Distance in metres between two points.
    double makeCoordinateConvert(const device::Coordinate& point, const device::Coordinate& userPoint) const;

    // The location service's own callbacks: logged only.
    void locationManagerDidUpdateLocation(device::LocationManager&, const device::LocationFix&) override;
    void locationManagerDidFail(device::LocationManager&, const device::LocationError&) override;

private:
    CPMapManager() = default;
    void handle(const std::optional<device::LocationFix>& location, const std::optional<device::ReGeocode>& reGeocode,
        const std::optional<device::LocationError>& error);

    std::weak_ptr<CPMapManagerDelegate> m_delegate;
    std::shared_ptr<device::LocationManager> m_locationManager;
    Completion m_completionBlock;
};

} // namespace kestro
