#pragma once
// Bluetooth Low Energy peripherals around the simulated phone, and the central an app uses to scan
// for them, connect, discover their services and characteristics, subscribe to notifications, read,
// write and read the signal strength. Tests, scripts and the `--device` JSON ("peripherals") put
// peripherals in range and make them send values; every callback of a central and of its
// peripherals comes on the main loop. Nothing is found or connected while the radio
// (BluetoothRadio) is not powered on.
//
//   auto& around = device::BlePeripherals::current();
//   around.add({ .identifier = "…UUID…", .name = "demo", .localName = "demo",
//                .services = { { "FFF0", { { "FFF1", .notify = true }, { "FFF2", .write = true } } } },
//                .echoWrites = true });                       // a write comes back as a notification
//   around.notify("…UUID…", "FFF1", std::string("\x01\x02", 2)); // subscribers hear it
//
// Values are bytes (std::string). A scan reports each peripheral in range when it starts and again
// each time a peripheral is added (advertises) while it runs, so one peripheral may be reported
// more than once.

#include "Platform/Core/Value.h"
#include "Platform/Device/Bluetooth.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace device {

struct BleCharacteristicDescription {
    std::string uuid;
    bool notify = false;
    bool write = false;
    bool read = true;
    std::string value {};
};

struct BleServiceDescription {
    std::string uuid;
    std::vector<BleCharacteristicDescription> characteristics;
};

struct BlePeripheralDescription {
    std::string identifier; // the peripheral's identifier (a UUID text)
    std::string name;
    int rssi = -60;
    std::string localName;                        // advertised "kCBAdvDataLocalName" ("" none)
    std::map<std::string, std::string> serviceData; // advertised "kCBAdvDataServiceData": service -> bytes
    std::vector<BleServiceDescription> services;
    // A write to a characteristic is sent back at once as a notification of the first notifying
    // characteristic.
    bool echoWrites = false;
    bool connectable = true;
};

class BleCentralManager;

// What is around the phone: one per process, starting empty for every app home (and the same one made
// anew).
class BlePeripherals {
public:
    static BlePeripherals& current();

    void reset();
    // Replaces the peripherals in range by a list: [{"id": "…", "name": "demo", "rssi": -50,
    // "localName": "demo", "serviceData": {"FFF0": "0a0b"}, "echo": true, "connectable": true,
    // "services": [{"uuid": "FFF0", "characteristics": [{"uuid": "FFF1", "notify": true},
    // {"uuid": "FFF2", "write": true, "value": "00"}]}]}] (bytes as hexadecimal text; only "id"
    // required). A slip in any entry is an error; nothing is applied then.
    bool apply(const core::Value& description, std::string* error = nullptr);
    static bool check(const core::Value& description, std::string* error = nullptr);

    // Puts a peripheral in range (replacing one with its identifier); scanning centrals hear of it.
    void add(BlePeripheralDescription described);
    // Takes it out of range; connected centrals lose it.
    bool remove(const std::string& identifier);
    std::vector<BlePeripheralDescription> peripherals() const;
    std::optional<BlePeripheralDescription> peripheral(const std::string& identifier) const;

    // The peripheral sends a value on a characteristic: centrals connected and subscribed hear it.
    // Returns how many heard it.
    int notify(const std::string& identifier, const std::string& characteristic, const std::string& bytes);
    // The peripheral stops notifying on a characteristic: subscribed centrals hear the change.
    int stopNotifying(const std::string& identifier, const std::string& characteristic);

    struct Write {
        std::string peripheral;
        std::string characteristic;
        std::string bytes;
        bool operator==(const Write&) const = default;
    };
    // Every write the peripherals received since the last reset, in order.
    std::vector<Write> writes() const;

private:
    friend class BleCentralManager;
    friend class BlePeripheral;
    BlePeripherals() = default;
    void checkHomeLocked() const;
    std::vector<std::shared_ptr<BleCentralManager>> centrals();
    void recordWrite(Write write);

    mutable std::mutex m_mutex;
    mutable std::vector<BlePeripheralDescription> m_peripherals;
    mutable std::vector<Write> m_writes;
    mutable std::vector<std::weak_ptr<BleCentralManager>> m_centrals;
    // The app home the state belongs to (AppHome::identity()): another home, or the same one made
    // anew, starts it afresh; a relaunch keeps it.
    mutable uint64_t m_home { UINT64_MAX };
};

class BleService;
class BlePeripheral;

class BleCharacteristic {
public:
    const std::string& uuid() const { return m_uuid; }
    const std::string& value() const { return m_value; }
    bool isNotifying() const { return m_notifying; }
    bool canNotify() const { return m_description.notify; }
    bool canWrite() const { return m_description.write; }
    std::shared_ptr<BleService> service() const { return m_service.lock(); }

private:
    friend class BlePeripheral;
    friend class BlePeripherals;
    friend class BleCentralManager;
    std::string m_uuid;
    std::string m_value;
    bool m_notifying = false;
    BleCharacteristicDescription m_description;
    std::weak_ptr<BleService> m_service;
};

class BleService {
public:
    const std::string& uuid() const { return m_uuid; }
    // Empty until discovered.
    const std::vector<std::shared_ptr<BleCharacteristic>>& characteristics() const { return m_characteristics; }

private:
    friend class BlePeripheral;
    friend class BlePeripherals;
    friend class BleCentralManager;
    std::string m_uuid;
    std::vector<std::shared_ptr<BleCharacteristic>> m_characteristics;
};

// Held weakly; called on the main loop. An error is a text ("" none).
class BlePeripheralDelegate {
public:
    virtual ~BlePeripheralDelegate() = default;
    virtual void peripheralDidDiscoverServices(BlePeripheral&, const std::string& error) { (void)error; }
    virtual void peripheralDidDiscoverCharacteristicsForService(BlePeripheral&, BleService&, const std::string& error) { (void)error; }
    virtual void peripheralDidUpdateNotificationState(BlePeripheral&, BleCharacteristic&, const std::string& error) { (void)error; }
    virtual void peripheralDidUpdateValue(BlePeripheral&, BleCharacteristic&, const std::string& error) { (void)error; }
    virtual void peripheralDidWriteValue(BlePeripheral&, BleCharacteristic&, const std::string& error) { (void)error; }
    virtual void peripheralDidReadRSSI(BlePeripheral&, int rssi, const std::string& error) { (void)rssi; (void)error; }
};

enum class BlePeripheralState { Disconnected = 0, Connecting = 1, Connected = 2 };

// A peripheral as one central knows it (the same object each time that central reports it).
class BlePeripheral : public std::enable_shared_from_this<BlePeripheral> {
public:
    const std::string& identifier() const { return m_identifier; }
    const std::string& name() const { return m_name; }
    BlePeripheralState state() const { return m_state; }
    // Empty until discovered.
    const std::vector<std::shared_ptr<BleService>>& services() const { return m_services; }

    void setDelegate(std::weak_ptr<BlePeripheralDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<BlePeripheralDelegate> delegate() const { return m_delegate.lock(); }

    // Each answers its delegate on the main loop; while not connected they answer with an error.
    void discoverServices();
    void discoverCharacteristics(const std::shared_ptr<BleService>& service);
    void setNotifyValue(bool enabled, const std::shared_ptr<BleCharacteristic>& characteristic);
    void readValue(const std::shared_ptr<BleCharacteristic>& characteristic);
    // A write with a response answers peripheralDidWriteValue; one without answers nothing.
    void writeValue(const std::string& bytes, const std::shared_ptr<BleCharacteristic>& characteristic, bool withResponse);
    void readRSSI();

    std::string description() const;

private:
    friend class BleCentralManager;
    friend class BlePeripherals;
    BlePeripheral() = default;
    std::shared_ptr<BleCharacteristic> findNotifying(const std::string& uuid) const;
    template <class Fn>
    void later(Fn fn);

    std::string m_identifier;
    std::string m_name;
    BlePeripheralState m_state = BlePeripheralState::Disconnected;
    std::vector<std::shared_ptr<BleService>> m_services;
    std::weak_ptr<BlePeripheralDelegate> m_delegate;
};

class BleCentralManagerDelegate {
public:
    virtual ~BleCentralManagerDelegate() = default;
    virtual void centralManagerDidUpdateState(BleCentralManager&) { }
    // advertisementData: {"kCBAdvDataLocalName": "…", "kCBAdvDataServiceData": {"FFF0": "hex"}} (keys
    // present only when advertised).
    virtual void centralManagerDidDiscoverPeripheral(BleCentralManager&, const std::shared_ptr<BlePeripheral>&,
        const core::Value& advertisementData, int rssi) { (void)advertisementData; (void)rssi; }
    virtual void centralManagerDidConnectPeripheral(BleCentralManager&, const std::shared_ptr<BlePeripheral>&) { }
    virtual void centralManagerDidFailToConnectPeripheral(BleCentralManager&, const std::shared_ptr<BlePeripheral>&,
        const std::string& error) { (void)error; }
    virtual void centralManagerDidDisconnectPeripheral(BleCentralManager&, const std::shared_ptr<BlePeripheral>&,
        const std::string& error) { (void)error; }
};

class BleCentralManager : public std::enable_shared_from_this<BleCentralManager> {
public:
    // Reports the radio's state to the delegate on the main loop soon after.
    static std::shared_ptr<BleCentralManager> create(std::weak_ptr<BleCentralManagerDelegate> delegate);

    BluetoothState state() const;
    void setDelegate(std::weak_ptr<BleCentralManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<BleCentralManagerDelegate> delegate() const { return m_delegate.lock(); }

    void scanForPeripherals();
    void stopScan();
    bool isScanning() const { return m_scanning; }
    void connectPeripheral(const std::shared_ptr<BlePeripheral>& peripheral);
    void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral>& peripheral);

private:
    friend class BlePeripherals;
    BleCentralManager() = default;
    std::shared_ptr<BlePeripheral> peripheralFor(const BlePeripheralDescription& described);
    void report(const BlePeripheralDescription& described);
    void lose(const std::string& identifier);

    std::weak_ptr<BleCentralManagerDelegate> m_delegate;
    bool m_scanning = false;
    std::map<std::string, std::shared_ptr<BlePeripheral>> m_known;
};

// "0a0b" -> "\x0a\x0b"; nothing for text that is not pairs of hexadecimal digits (core::hexEncode
// goes the other way).
std::optional<std::string> bytesFromHex(const std::string& hex);

} // namespace device
