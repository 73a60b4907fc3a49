// The Bluetooth test central against simulated peripherals: the scan and its timed stop, the
// connection with FFF1 notifications and FFF2 writes, and the hexadecimal helpers.

#include "ScreenTest.h"

#include "Class/Unreached/CPBLEManager.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/BleCentral.h"
#include "Platform/Device/Bluetooth.h"
#include "Platform/UI/BluetoothCommands.h"

#include <sstream>

#include <algorithm>

using namespace kestro;
using namespace kestro::testing;

namespace {

constexpr const char* kDemoId = "5A7C2E10-3B4D-4E5F-8A9B-0C1D2E3F4A5B";

// Both FFF1 and FFF3 can notify, so a test can tell whether the manager listens to the right one,
// and only FFF2 takes writes. With echo on, what is written comes back as a notification.
device::BlePeripheralDescription demoPeripheral(bool echo = true)
{
    device::BlePeripheralDescription described;
    described.identifier = kDemoId;
    described.name = "demo";
    described.localName = "demo";
    described.serviceData = { { "FFF0", std::string("\x01\x02", 2) } };
    described.services = { { "FFF0",
        { { .uuid = "FFF1", .notify = true }, { .uuid = "FFF2", .write = true }, { .uuid = "FFF3", .notify = true } } } };
    described.echoWrites = echo;
    return described;
}

class BleManagerTest : public ScreenTest {
protected:
    // Set in the constructor, so the value is already in place when SetUp runs.
    BleManagerTest() { appServices = false; }
    void run(double seconds = 0.1) { core::RunLoop::main().advance(seconds); }
    bool logged(const CPBLEManager& ble, const std::string& line) const
    {
        return std::find(ble.log().begin(), ble.log().end(), line) != ble.log().end();
    }
    // Walks through the whole connection in the order it needs: the peripheral is there before the
    // scan, the loop runs after creation and after the scan starts so that their reports arrive,
    // and one peripheral is chosen before connecting. Callers still have to check the
    // characteristics, since nothing here proves that the connection succeeded.
    std::shared_ptr<CPBLEManager> connected()
    {
        device::BlePeripherals::current().add(demoPeripheral());
        auto ble = CPBLEManager::create();
        run();
        ble->startScan();
        run();
        EXPECT_FALSE(ble->myPeripheralArray().empty());
        // EXPECT does not stop the function, and front on an empty list is undefined, so it
        // returns the unconnected manager instead.
        if (ble->myPeripheralArray().empty())
            return ble;
        ble->setMyPeripheral(ble->myPeripheralArray().front());
        ble->connectBleDevice();
        run(1);
        return ble;
    }
};

TEST_F(BleManagerTest, WritesGoToFff2AndFff1NotificationsAreCollected)
{
    auto ble = connected();
    ASSERT_TRUE(ble->writeCharacteristic());
    ASSERT_TRUE(ble->readCharacteristic());
    EXPECT_TRUE(ble->readCharacteristic()->isNotifying());
    EXPECT_TRUE(logged(*ble, "coming on in!"));
    EXPECT_TRUE(logged(*ble, "发现Service Data ---> 0102"));

    // Round trip: the peripheral sends back what it was written.
    ble->writeToPeripheral("0A0b");
    run();
    // Compared as raw bytes: the text "0A0b" must reach the peripheral as the two bytes 0a and 0b.
    // The collected values are written back as lower-case text, one line for each notification.
    EXPECT_EQ(device::BlePeripherals::current().writes(),
        (std::vector<device::BlePeripherals::Write> { { kDemoId, "FFF2", std::string("\x0a\x0b", 2) } }));
    EXPECT_EQ(ble->values(), "0a0b\n");
    EXPECT_TRUE(logged(*ble, "write value success : FFF2"));

    // Only FFF1 is collected.
    device::BlePeripherals::current().notify(kDemoId, "FFF1", std::string("\xff", 1));
    device::BlePeripherals::current().notify(kDemoId, "FFF3", std::string("\x07", 1));
    run();
    // The byte 07 sent on FFF3 must not show up, although that characteristic can notify too.
    EXPECT_EQ(ble->values(), "0a0b\nff\n");

    // The peripheral stops notifying: the central lets it go.
    device::BlePeripherals::current().stopNotifying(kDemoId, "FFF1");
    run();
    EXPECT_TRUE(logged(*ble, "periheral has disconnect"));
    EXPECT_EQ(ble->myPeripheral()->state(), device::BlePeripheralState::Disconnected);
}

TEST_F(BleManagerTest, AWriteBeforeFff2IsFoundOnlyLogs)
{
    device::BlePeripherals::current().add(demoPeripheral());
    auto ble = CPBLEManager::create();
    run();
    // Logged without a scan or a connection: turning the loop after creation is enough for the
    // manager to learn that the radio is on.
    EXPECT_TRUE(logged(*ble, "蓝牙已打开, 请扫描外设!"));
    // Nothing is connected yet, so there is no characteristic to write to. The call must leave a
    // log line and no write at the peripheral.
    ble->writeToPeripheral("0a");
    run();
    EXPECT_TRUE(logged(*ble, "writeCharacteristic is nil!"));
    EXPECT_TRUE(device::BlePeripherals::current().writes().empty());
    ble->connectBleDevice(); // none chosen: nothing happens
    run();
    EXPECT_EQ(ble->values(), "");
}

TEST_F(BleManagerTest, EachScanHasItsOwnTimedStop)
{
    auto& around = device::BlePeripherals::current();
    around.add(demoPeripheral());
    auto ble = CPBLEManager::create();
    run();
    ble->startScan();
    run();
    EXPECT_EQ(ble->myPeripheralArray().size(), 1u);
    around.add(demoPeripheral()); // advertises again: reported again
    run();
    // ASSERT, because the next line indexes both entries. They must be equal, since the list keeps
    // repeated reports instead of merging them.
    ASSERT_EQ(ble->myPeripheralArray().size(), 2u);
    EXPECT_EQ(ble->myPeripheralArray()[0], ble->myPeripheralArray()[1]) << "the same peripheral, listed twice";

    // A manual stop cancels the timed one: a scan started 15 s later runs its own full 20 s.
    run(5);
    ble->stopScan();
    EXPECT_FALSE(ble->isScanning());
    run(10);
    ble->startScan();
    // The first scan's own stop would have come 20 s after its start, inside this stretch. The
    // second scan is only 10 s old here and must still be running.
    run(10); // 25 s after the first start
    EXPECT_TRUE(ble->isScanning()) << "the first scan's stop must not end the second";
    // Brings the second scan to 20.5 s, just past its limit.
    run(10.5);
    EXPECT_FALSE(ble->isScanning());
    // The manual stop and the timed one each leave this line, which makes two. The cancelled stop
    // adds none.
    EXPECT_EQ(std::count(ble->log().begin(), ble->log().end(), std::string("扫描超时,停止扫描!")), 2);

    // A new start replaces the pending stop too.
    ble->startScan();
    run(15);
    ble->startScan();
    // Now 30 s after the first of these two starts but only 15 s after the second. The scan still
    // runs, so the first start's stop at 20 s was dropped; another 6 s pass the second one's
    // limit.
    run(15);
    EXPECT_TRUE(ble->isScanning());
    run(6);
    EXPECT_FALSE(ble->isScanning());
}

TEST_F(BleManagerTest, NothingIsFoundWithTheRadioOff)
{
    // Set before the manager is created, so it finds the radio off from the beginning. The
    // peripheral is added all the same, so an empty list can only be due to the radio.
    device::BluetoothRadio::current().setState(device::BluetoothState::PoweredOff);
    device::BlePeripherals::current().add(demoPeripheral());
    auto ble = CPBLEManager::create();
    run();
    ble->startScan();
    run();
    EXPECT_TRUE(ble->myPeripheralArray().empty());
    EXPECT_FALSE(logged(*ble, "蓝牙已打开, 请扫描外设!"));
}

TEST_F(BleManagerTest, PeripheralsComeFromTheDeviceDescriptionAndTheScript)
{
    std::string error;
    // A description without an id is refused, and so is service data that is not hexadecimal.
    EXPECT_FALSE(device::BlePeripherals::check(core::Value::parse(R"([{"name": "no id"}])"), &error));
    EXPECT_FALSE(device::BlePeripherals::check(core::Value::parse(R"([{"id": "A", "serviceData": {"FFF0": "xyz"}}])"), &error));
    // The write characteristic is given as "fff2" in lower case on purpose. The echo of "beef"
    // arrives only if the manager still recognises it as FFF2.
    ASSERT_TRUE(device::BlePeripherals::current().apply(core::Value::parse(R"([{"id": "A", "name": "demo", "echo": true,
        "services": [{"uuid": "FFF0", "characteristics": [{"uuid": "FFF1", "notify": true}, {"uuid": "fff2", "write": true}]}]}])"),
        &error))
        << error;
    auto ble = CPBLEManager::create();
    run();
    ble->startScan();
    run();
    ASSERT_EQ(ble->myPeripheralArray().size(), 1u);
    ble->setMyPeripheral(ble->myPeripheralArray()[0]);
    ble->connectBleDevice();
    run(1);
    ble->writeToPeripheral("beef");
    run();
    EXPECT_EQ(ble->values(), "beef\n") << "identifiers compare in either case";

    std::ostringstream out;
    ASSERT_TRUE(ui::runPeripheralCommand("notify A FFF1 00ff", out, error)) << error;
    run();
    EXPECT_EQ(out.str(), "1 subscribed\n");
    EXPECT_EQ(ble->values(), "beef\n00ff\n");
    // Half a byte is an error for the command, whereas dataWithHexstring below quietly drops it.
    EXPECT_FALSE(ui::runPeripheralCommand("notify A FFF1 0", out, error));
}

TEST_F(BleManagerTest, HexHelpers)
{
    struct Case {
        std::string hex;
        std::string bytes;
    };
    // Digits are read in pairs of either case. A single digit left at the end is dropped, so "0a1"
    // gives one byte and "0" gives none, and of "0a zz" only the byte before the space remains.
    for (const auto& c : std::vector<Case> { { "0a1", std::string("\x0a", 1) }, { "0", "" }, { "", "" },
             { "FFfe", std::string("\xff\xfe", 2) }, { "0a zz", std::string("\x0a", 1) } })
        EXPECT_EQ(CPBLEManager::dataWithHexstring(c.hex), c.bytes) << c.hex;
    EXPECT_EQ(CPBLEManager::hexadecimalString(""), std::nullopt);
    // The explicit length matters: built from the literal alone, the string would end at its
    // leading zero byte and be empty.
    EXPECT_EQ(CPBLEManager::hexadecimalString(std::string("\x00\xab", 2)), "00ab");
    // 32 digits make 16 bytes. They come back in lower case with hyphens after bytes 4, 6, 8 and
    // 10, the usual form of a UUID.
    std::string uuid = CPBLEManager::dataWithHexstring("5a7c2e103b4d4e5f8a9b0c1d2e3f4a5b");
    EXPECT_EQ(CPBLEManager::representativeString(uuid), "5a7c2e10-3b4d-4e5f-8a9b-0c1d2e3f4a5b");
}

} // namespace
