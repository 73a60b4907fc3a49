#pragma once
// A Bluetooth Low Energy central for trying out a peripheral: it scans for at most 20 seconds and
// collects what it finds, connects to the chosen peripheral (myPeripheral), discovers its services
// and characteristics, subscribes to "FFF1" and collects its values as hexadecimal text, and writes
// hexadecimal text to "FFF2". Everything else it learns goes to the log.
//
//   auto ble = CPBLEManager::create();
//   ble->startScan();                        // peripherals arrive in myPeripheralArray()
//   ble->setMyPeripheral(ble->myPeripheralArray().front());
//   ble->connectBleDevice();                 // FFF1 notifications arrive in values()
//   ble->writeToPeripheral("0a0b");

#include "Platform/Device/BleCentral.h"
#include "Platform/Core/RunLoop.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class CPBLEManager : public device::BleCentralManagerDelegate,
                     public device::BlePeripheralDelegate,
                     public std::enable_shared_from_this<CPBLEManager> {
public:
    static constexpr double kScanSeconds = 20;
    static constexpr const char* kReadCharacteristic = "FFF1";
    static constexpr const char* kWriteCharacteristic = "FFF2";

    // A manager with its central, an empty peripheral list and no values.
    static std::shared_ptr<CPBLEManager> create();

    // Scans for peripherals of any service, drops the connection to myPeripheral, and stops the
    // scan 20 seconds later unless it was stopped or started again meanwhile.
    void startScan();
    void stopScan();
    // Connects to myPeripheral; logs and does nothing when none is chosen.
    void connectBleDevice();
    // Writes the bytes of the hexadecimal text to "FFF2" (with a response); only logs before "FFF2"
    // has been found.
    void writeToPeripheral(const std::string& hex);

    // Bytes as lower-case hexadecimal, with "-" after the 4th, 6th, 8th and 10th byte.
    static std::string representativeString(const std::string& data);
    // Bytes as lower-case hexadecimal; nothing for no bytes.
    static std::optional<std::string> hexadecimalString(const std::string& data);
    // One byte per pair of hexadecimal digits from the start; a last single digit is ignored, and so
    // is everything from the first pair that is not hexadecimal.
    static std::string dataWithHexstring(const std::string& hex);

    // Central callbacks.
    void centralManagerDidUpdateState(device::BleCentralManager& central) override;
    void centralManagerDidDiscoverPeripheral(device::BleCentralManager&, const std::shared_ptr<device::BlePeripheral>& peripheral,
        const core::Value& advertisementData, int rssi) override;
    void centralManagerDidConnectPeripheral(device::BleCentralManager&, const std::shared_ptr<device::BlePeripheral>& peripheral) override;
    void centralManagerDidFailToConnectPeripheral(device::BleCentralManager&, const std::shared_ptr<device::BlePeripheral>&,
        const std::string& error) override;
    void centralManagerDidDisconnectPeripheral(device::BleCentralManager&, const std::shared_ptr<device::BlePeripheral>&,
        const std::string& error) override;
    // Peripheral callbacks.
    void peripheralDidDiscoverServices(device::BlePeripheral& peripheral, const std::string& error) override;
    void peripheralDidDiscoverCharacteristicsForService(device::BlePeripheral& peripheral, device::BleService& service,
        const std::string& error) override;
    void peripheralDidUpdateNotificationState(device::BlePeripheral& peripheral, device::BleCharacteristic& characteristic,
        const std::string& error) override;
    void peripheralDidUpdateValue(device::BlePeripheral& peripheral, device::BleCharacteristic& characteristic,
        const std::string& error) override;
    void peripheralDidWriteValue(device::BlePeripheral& peripheral, device::BleCharacteristic& characteristic,
        const std::string& error) override;

    const std::shared_ptr<device::BleCentralManager>& myCentralManager() const { return m_myCentralManager; }
    const std::shared_ptr<device::BlePeripheral>& myPeripheral() const { return m_myPeripheral; }
    void setMyPeripheral(std::shared_ptr<device::BlePeripheral> peripheral) { m_myPeripheral = std::move(peripheral); }
    const std::vector<std::shared_ptr<device::BlePeripheral>>& myPeripheralArray() const { return m_myPeripheralArray; }
    // The discovered services go here once the caller asks for them.
    void collectServices() { m_nServices.emplace(); }
    const std::optional<std::vector<std::shared_ptr<device::BleService>>>& nServices() const { return m_nServices; }
    const std::shared_ptr<device::BleCharacteristic>& writeCharacteristic() const { return m_writeCharacteristic; }
    const std::shared_ptr<device::BleCharacteristic>& readCharacteristic() const { return m_readCharacteristic; }
    const std::string& values() const { return m_values; }
    bool isScanning() const { return m_myCentralManager && m_myCentralManager->isScanning(); }
    // Everything the manager reported, oldest first.
    const std::vector<std::string>& log() const { return m_log; }

private:
    CPBLEManager() = default;
    void say(const std::string& line);
    std::shared_ptr<device::BleCharacteristic> characteristicOf(device::BleCharacteristic& characteristic) const;

    std::shared_ptr<device::BleCentralManager> m_myCentralManager;
    std::shared_ptr<device::BlePeripheral> m_myPeripheral;
    std::vector<std::shared_ptr<device::BlePeripheral>> m_myPeripheralArray;
    std::optional<std::vector<std::shared_ptr<device::BleService>>> m_nServices;
    std::shared_ptr<device::BleCharacteristic> m_writeCharacteristic;
    std::shared_ptr<device::BleCharacteristic> m_readCharacteristic;
    std::string m_values;
    core::TimerRef m_stopTimer;
    std::vector<std::string> m_log;
};

} // namespace kestro
