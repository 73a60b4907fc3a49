/*
 * Scans for Bluetooth LE peripherals, connects to the chosen one and gathers the values it sends
 * as lines of hex. After connectBleDevice the work runs through callbacks: the connection starts
 * the search for services, each service found starts a search for its characteristics, and the
 * read characteristic is then subscribed to and read. Discovery only fills m_myPeripheralArray, so
 * m_myPeripheral must be chosen before connecting. Writing needs the write characteristic that the
 * last search stores.
 */
#include "Class/Unreached/CPBLEManager.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Log.h"
#include "Platform/UI/Action.h"

#include <cctype>

namespace kestro {
namespace {

constexpr const char* kCPBLEManagerArea = "ble";

// Compares without regard to ASCII case. Lengths must match, so a short and a long form of one
// identifier count as different. The cast matters because toupper is undefined for negative char
// values.
bool sameIdentifier(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Returns -1 for a character that is no hex digit, which dataWithHexstring takes as its sign to
// stop.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Done in two steps because the central manager is given a shared pointer to this object, which
// does not exist yet inside the constructor.
std::shared_ptr<CPBLEManager> CPBLEManager::create()
{
    auto manager = std::shared_ptr<CPBLEManager>(new CPBLEManager());
    manager->m_myCentralManager = device::BleCentralManager::create(manager);
    return manager;
}

void CPBLEManager::say(const std::string& line)
{
    m_log.push_back(line);
    core::log::info(kCPBLEManagerArea, line);
}

void CPBLEManager::startScan()
{
    say("正在扫描外设...");
    m_myCentralManager->scanForPeripherals();
    // A new scan drops the current connection but keeps the chosen peripheral, so connectBleDevice
    // can be called again without a new choice.
    if (m_myPeripheral)
        m_myCentralManager->cancelPeripheralConnection(m_myPeripheral);
    // The timed stop belongs to this scan: a new start or a stop cancels it.
    if (m_stopTimer)
        m_stopTimer->invalidate();
    m_stopTimer = core::RunLoop::main().postAfter(kScanSeconds, ui::weakly(*this, [](CPBLEManager& self) {
        self.m_stopTimer.reset();
        self.m_myCentralManager->stopScan();
        self.say("扫描超时,停止扫描!");
    }));
}

void CPBLEManager::stopScan()
{
    say("正在停止扫描外设...");
    if (m_stopTimer) {
        m_stopTimer->invalidate();
        m_stopTimer.reset();
    }
    m_myCentralManager->stopScan();
    say("扫描超时,停止扫描!");
}

void CPBLEManager::connectBleDevice()
{
    if (!m_myPeripheral) {
        say("no peripheral chosen");
        return;
    }
    m_myCentralManager->connectPeripheral(m_myPeripheral);
}

// Takes the bytes as hex text. Until characteristic discovery has found the write characteristic,
// it logs a line and sends nothing.
void CPBLEManager::writeToPeripheral(const std::string& hex)
{
    if (!m_writeCharacteristic || !m_myPeripheral) {
        say("writeCharacteristic is nil!");
        return;
    }
    m_myPeripheral->writeValue(dataWithHexstring(hex), m_writeCharacteristic, true);
}

// Puts dashes after bytes 4, 6, 8 and 10, so 16 bytes come out in the usual 8-4-4-4-12 UUID
// grouping, while a 2-byte identifier stays four plain digits.
std::string CPBLEManager::representativeString(const std::string& data)
{
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        out += core::hexEncode(data.substr(i, 1));
        if (i == 3 || i == 5 || i == 7 || i == 9)
            out += "-";
    }
    return out;
}

// Empty data gives no value instead of an empty string, so the caller can tell that nothing
// arrived.
std::optional<std::string> CPBLEManager::hexadecimalString(const std::string& data)
{
    if (data.empty())
        return std::nullopt;
    return core::hexEncode(data);
}

// Reads digits in pairs and stops at the first pair that is not hex, keeping what came before:
// "12-34" gives the single byte 0x12. An odd last digit is dropped, so "1a2b3" gives 0x1a 0x2b.
std::string CPBLEManager::dataWithHexstring(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

void CPBLEManager::centralManagerDidUpdateState(device::BleCentralManager& central)
{
    if (central.state() == device::BluetoothState::PoweredOn)
        say("蓝牙已打开, 请扫描外设!");
}

void CPBLEManager::centralManagerDidDiscoverPeripheral(device::BleCentralManager&,
    const std::shared_ptr<device::BlePeripheral>& peripheral, const core::Value& advertisementData, int rssi)
{
    say("已发现 peripheral: " + peripheral->description() + " rssi: " + std::to_string(rssi)
        + ",  advertisementData: " + advertisementData.dump());
    // The name only decides what extra is logged; the peripheral is added to the list below
    // whatever it is called.
    if (core::textAt(advertisementData, "kCBAdvDataLocalName") == "demo") {
        say("coming on in!");
        const core::Value* data = core::member(advertisementData, "kCBAdvDataServiceData");
        // Only the first entry is logged, and the emptiness check must come before begin() is
        // read.
        if (data && data->is_object() && !data->empty())
            say("发现Service Data ---> " + core::textOf(data->begin().value()));
        say("over!");
    }
    m_myPeripheralArray.push_back(peripheral);
    say("my periphearls count : " + std::to_string(m_myPeripheralArray.size()) + "\n");
}

void CPBLEManager::centralManagerDidConnectPeripheral(device::BleCentralManager&, const std::shared_ptr<device::BlePeripheral>&)
{
    if (!m_myPeripheral)
        return;
    // The delegate is set before discovery starts, so that the services found are reported to this
    // object.
    m_myPeripheral->setDelegate(weak_from_this());
    m_myPeripheral->discoverServices();
    say("扫描服务...");
}

void CPBLEManager::centralManagerDidFailToConnectPeripheral(device::BleCentralManager&,
    const std::shared_ptr<device::BlePeripheral>&, const std::string& error)
{
    say(error);
}

void CPBLEManager::centralManagerDidDisconnectPeripheral(device::BleCentralManager&,
    const std::shared_ptr<device::BlePeripheral>&, const std::string&)
{
    say("periheral has disconnect");
}

void CPBLEManager::peripheralDidDiscoverServices(device::BlePeripheral& peripheral, const std::string& error)
{
    if (!error.empty()) {
        say(error);
        return;
    }
    say("发现服务!");
    // The shared list is optional and is added to, not replaced, so services from an earlier
    // connection stay in it.
    if (m_nServices)
        for (const auto& service : peripheral.services())
            m_nServices->push_back(service);
    int number = 0;
    for (const auto& service : peripheral.services()) {
        say(std::to_string(number++) + " :服务 UUID: " + representativeString(dataWithHexstring(service->uuid())) + "("
            + service->uuid() + ")");
        // The answer for each service comes in its own callback, which is where the read and write
        // characteristics are picked out.
        peripheral.discoverCharacteristics(service);
        say("扫描Characteristics...");
    }
}

// Callbacks hand over a plain reference, but readValue needs the shared pointer. It is found by
// comparing addresses within the owning service, and the result is null when there is no service
// or no match.
std::shared_ptr<device::BleCharacteristic> CPBLEManager::characteristicOf(device::BleCharacteristic& characteristic) const
{
    auto service = characteristic.service();
    if (!service)
        return nullptr;
    for (const auto& c : service->characteristics())
        if (c.get() == &characteristic)
            return c;
    return nullptr;
}

// Runs once per service, so the read and write characteristics may come from different services.
// Others are only logged.
void CPBLEManager::peripheralDidDiscoverCharacteristicsForService(device::BlePeripheral&, device::BleService& service,
    const std::string& error)
{
    if (!error.empty()) {
        say(error);
        return;
    }
    for (const auto& c : service.characteristics()) {
        say("特征 UUID: " + representativeString(dataWithHexstring(c->uuid())) + " (" + c->uuid() + ")");
        if (sameIdentifier(c->uuid(), kWriteCharacteristic)) {
            m_writeCharacteristic = c;
            say("找到WRITE : " + c->uuid());
        } else if (sameIdentifier(c->uuid(), kReadCharacteristic) && m_myPeripheral) {
            m_readCharacteristic = c;
            // The subscription brings later changes; the read after it fetches the value the
            // characteristic holds now.
            m_myPeripheral->setNotifyValue(true, c);
            m_myPeripheral->readValue(c);
            say("找到READ : " + c->uuid());
        }
    }
}

// An error is logged but does not end the method: the notifying state alone decides. On means a
// fresh read, off means the chosen peripheral is disconnected, so a subscription that did not take
// hold also ends the connection.
void CPBLEManager::peripheralDidUpdateNotificationState(device::BlePeripheral& peripheral,
    device::BleCharacteristic& characteristic, const std::string& error)
{
    if (!error.empty())
        say("Error changing notification state: " + error);
    if (characteristic.isNotifying()) {
        if (auto c = characteristicOf(characteristic))
            peripheral.readValue(c);
    } else {
        say("Notification stopped on " + characteristic.uuid() + ". Disconnting");
        if (m_myPeripheral)
            m_myCentralManager->cancelPeripheralConnection(m_myPeripheral);
    }
}

void CPBLEManager::peripheralDidUpdateValue(device::BlePeripheral& peripheral, device::BleCharacteristic& characteristic,
    const std::string&)
{
    // Signal strength is asked for on a value from whichever characteristic, before the filter
    // below.
    peripheral.readRSSI();
    if (!sameIdentifier(characteristic.uuid(), kReadCharacteristic))
        return;
    // Bytes 0x01 0x20 add the line "0120" to m_values.
    auto hex = hexadecimalString(characteristic.value());
    say("characteristic : " + characteristic.uuid() + ", data : <" + hex.value_or("") + ">, value : " + hex.value_or("nil"));
    // A value without bytes adds no line.
    if (hex)
        m_values += *hex + "\n";
}

void CPBLEManager::peripheralDidWriteValue(device::BlePeripheral&, device::BleCharacteristic& characteristic, const std::string&)
{
    say("write value success : " + characteristic.uuid());
}

} // namespace kestro
