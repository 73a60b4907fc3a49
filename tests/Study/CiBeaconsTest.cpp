// The shared beacon scanner on the simulated radio and beacons: what it reports, when, and how often.

#include "support/TestSupport.h"

#include "Class/Service/CiBeacons.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"

#include <cmath>

using namespace kestro;
using namespace kestro::testing;
using device::BluetoothState;

namespace {

constexpr const char* kRoom = "B0702880-A295-A8AB-F734-031A98A512DE";
constexpr const char* kOtherRoom = "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0";

// Each report with the seconds since the scan started, e.g. "scanTo@1".
struct ScanLog : CiBeaconsDelegate {
    core::Date start = core::Date::now();
    std::vector<std::string> events;
    void note(const char* what) { events.push_back(std::string(what) + "@" + std::to_string(std::lround(core::Date::now().seconds - start.seconds))); }
    void ciBeaconsScanTo() override
    {
        // Sent after this delegate's scan has stopped.
        EXPECT_FALSE(CiBeacons::standardCiBeacons()->isScanningFor(this));
        note("scanTo");
    }
    void ciBeaconsNotToScan() override { note("notToScan"); }
    void ciBeaconsErrorScan() override { note("errorScan"); }
    void ciBeaconsStopped() override { note("stopped"); }
};

class CiBeaconsTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        device::Environment::current().reset();
        device::LocationService::current().reset();
        log = std::make_shared<ScanLog>();
    }
    void scan(std::vector<std::string> uuids) { scanFor(log, std::move(uuids)); }
    static void scanFor(const std::shared_ptr<ScanLog>& who, std::vector<std::string> uuids)
    {
        who->start = core::Date::now();
        CiBeacons::startScanningAdvertisingWithUUIDArray(uuids, {}, {}, who);
        core::RunLoop::main().runUntilIdle();
    }
    static void addBeacon(const char* uuid, int major = 1, int minor = 1)
    {
        device::BeaconService::current().add(device::Beacon { uuid, major, minor });
    }
    // A fresh phone on the same home: default radio, no beacons, permission not asked, a new scanner.
    void freshPhone()
    {
        relaunch();
        device::Environment::current().reset();
        device::LocationService::current().reset();
        log = std::make_shared<ScanLog>();
    }
    static void advance(double seconds) { core::RunLoop::main().advance(seconds); }
    std::shared_ptr<ScanLog> log;
};

TEST_F(CiBeaconsTest, ListedBeaconsAreMatchedInEitherCaseOncePerScan)
{
    struct Case {
        std::vector<std::string> list;
        std::vector<const char*> inRange;
        std::vector<std::string> events;
        size_t regions; // ranged while the scan ran
    } cases[] = {
        // Two listed beacons in the same report: one sighting.
        { { kRoom, kOtherRoom }, { kRoom, kOtherRoom }, { "scanTo@1" }, 2 },
        // A lower-case list entry is the same identifier.
        { { "b0702880-a295-a8ab-f734-031a98a512de" }, { kRoom }, { "scanTo@1" }, 1 },
        // A text that is no UUID gets no region; the valid one still matches.
        { { "C305", kRoom }, { kRoom }, { "scanTo@1" }, 1 },
        // A beacon of another classroom is not enough.
        { { kRoom }, { kOtherRoom }, { "notToScan@20" }, 1 },
        { { "C305" }, { kRoom }, { "notToScan@20" }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list[0] + " / " + std::to_string(c.inRange.size()) + " in range");
        device::BeaconService::current().clear();
        for (auto* u : c.inRange)
            addBeacon(u);
        log->events.clear();
        scan(c.list);
        EXPECT_EQ(CiBeacons::standardCiBeacons()->beaconRegionArray().size(), c.regions);
        advance(30);
        EXPECT_EQ(log->events, c.events);
        EXPECT_FALSE(CiBeacons::standardCiBeacons()->isScanningAdvertising());
        EXPECT_FALSE(CiBeacons::standardCiBeacons()->locationManager());
    }
    // The first scan asked for the location "always" once.
    EXPECT_EQ(device::LocationService::current().promptsShown(), 1);
}

TEST_F(CiBeaconsTest, TheRadioStatesEndTheScanAsTheyShould)
{
    struct Case {
        std::vector<BluetoothState> states; // what the managers report, in order of creation
        bool beaconInRange;
        std::vector<std::string> events;
        std::string error;
    } cases[] = {
        // Off, and off again through a fresh manager: the central manager's report ends it.
        { { BluetoothState::PoweredOff, BluetoothState::PoweredOff, BluetoothState::PoweredOff }, true,
            { "errorScan@0", "notToScan@20" }, "未能打开蓝牙" },
        // Off at first, on at the second look: the scan goes on.
        { { BluetoothState::PoweredOff, BluetoothState::PoweredOn }, true, { "scanTo@1" }, "" },
        { { BluetoothState::Unauthorized }, true, { "notToScan@20" }, "设备未授权!" },
        { { BluetoothState::Unsupported }, true, { "notToScan@20" }, "设备不支持!" },
        { { BluetoothState::Unknown }, true, { "notToScan@20" }, "未知错误!" },
        { { BluetoothState::Resetting }, true, { "notToScan@20" }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(device::toString(c.states[0])) + " x" + std::to_string(c.states.size()));
        // Each case on a fresh phone: a fresh scanner, radio and permission.
        freshPhone();
        device::BluetoothRadio::current().setNextStates(c.states);
        if (c.beaconInRange)
            addBeacon(kRoom);
        scan({ kRoom });
        advance(30);
        EXPECT_EQ(log->events, c.events);
        EXPECT_EQ(CiBeacons::standardCiBeacons()->error(), c.error);
    }
}

TEST_F(CiBeaconsTest, ARestartReplacesTheTimeLimitAndAGoneDelegateHearsNothing)
{
    scan({ kOtherRoom });
    advance(15);
    scan({ kRoom });
    advance(15);
    EXPECT_TRUE(log->events.empty()) << "the first scan's limit fired";
    advance(5);
    EXPECT_EQ(log->events, (std::vector<std::string> { "notToScan@20" }));
    // Stopping an idle scanner reports nothing.
    CiBeacons::standardCiBeacons()->stopScanningAdvertising();
    advance(30);
    EXPECT_EQ(log->events.size(), 1u);

    // A delegate gone before the outcome: the scan still stops at a sighting.
    scan({ kRoom });
    log.reset();
    addBeacon(kRoom);
    advance(2);
    EXPECT_FALSE(CiBeacons::standardCiBeacons()->isScanningAdvertising());
}

// A sign-out still looking for its classroom's beacon and a sign-in started meanwhile: neither scan
// takes the other's place. Each hears the outcome of its own list within its own 20 seconds, once.
TEST_F(CiBeaconsTest, ScansOfTwoDelegatesRunSideBySideEachHearingItsOwnOutcome)
{
    using Events = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<const char*> inRange;
        std::vector<std::string> first, second; // the lists; the second starts 10 s after the first
        Events firstHears, secondHears;         // seconds since each one's own start
    } cases[] = {
        { "only the second's beacon in range", { kRoom }, { kOtherRoom }, { kRoom }, { "notToScan@20" }, { "scanTo@1" } },
        { "only the first's beacon in range", { kOtherRoom }, { kOtherRoom }, { kRoom }, { "scanTo@11" }, { "notToScan@20" } },
        { "none in range", {}, { kOtherRoom }, { kRoom }, { "notToScan@20" }, { "notToScan@20" } },
        { "the same beacon for both", { kRoom }, { kRoom }, { "b0702880-a295-a8ab-f734-031a98a512de" }, { "scanTo@11" },
            { "scanTo@1" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshPhone();
        // The first one's beacon comes into range only after the second has started.
        auto second = std::make_shared<ScanLog>();
        scan(c.first);
        advance(10);
        scanFor(second, c.second);
        EXPECT_TRUE(CiBeacons::standardCiBeacons()->isScanningFor(log.get()));
        for (auto* u : c.inRange)
            addBeacon(u);
        advance(40);
        EXPECT_EQ(log->events, c.firstHears);
        EXPECT_EQ(second->events, c.secondHears);
        EXPECT_FALSE(CiBeacons::standardCiBeacons()->isScanningAdvertising());
        EXPECT_FALSE(CiBeacons::standardCiBeacons()->locationManager());
    }
}

// While both range, each list has its region; the one whose scan ended stops being ranged. A delegate
// that stops its own scan leaves the other's running; the scanner stopped for everyone tells each
// delegate still waiting, and nothing comes after.
TEST_F(CiBeaconsTest, EndingOneScanLeavesTheOtherAndStoppingTheScannerTellsEveryoneWaiting)
{
    auto second = std::make_shared<ScanLog>();
    scan({ kOtherRoom });
    scanFor(second, { kRoom });
    auto scanner = CiBeacons::standardCiBeacons();
    EXPECT_EQ(scanner->beaconRegionArray().size(), 2u);
    scanner->stopScanningAdvertisingOf(log.get());
    EXPECT_EQ(scanner->beaconRegionArray().size(), 1u);
    EXPECT_TRUE(scanner->isScanningFor(second.get()));
    addBeacon(kRoom);
    advance(2);
    EXPECT_TRUE(log->events.empty()) << "the one that stopped its own scan hears nothing";
    EXPECT_EQ(second->events, (std::vector<std::string> { "scanTo@1" }));

    log->events.clear();
    second->events.clear();
    device::BeaconService::current().clear();
    scan({ kOtherRoom });
    scanFor(second, { kRoom });
    advance(5);
    scanner->stopScanningAdvertising();
    advance(30);
    EXPECT_EQ(log->events, (std::vector<std::string> { "stopped@5" }));
    EXPECT_EQ(second->events, (std::vector<std::string> { "stopped@5" }));
    EXPECT_FALSE(scanner->locationManager());
}

// A scan that starts while the power state is asked hears the same answer; one that starts after a
// failed attempt asks anew and hears its own error. Every time-out still comes, each at its own time.
TEST_F(CiBeaconsTest, AScanJoiningWhileTheRadioIsAskedSharesTheAnswerAndALaterOneAsksAnew)
{
    using BS = BluetoothState;
    freshPhone();
    device::BluetoothRadio::current().setNextStates({ BS::PoweredOff, BS::PoweredOff, BS::PoweredOff, BS::PoweredOff,
        BS::PoweredOff, BS::PoweredOff });
    auto second = std::make_shared<ScanLog>();
    auto third = std::make_shared<ScanLog>();
    log->start = core::Date::now();
    CiBeacons::startScanningAdvertisingWithUUIDArray({ kRoom }, {}, {}, log);
    scanFor(second, { kOtherRoom });
    advance(5);
    scanFor(third, { kRoom });
    advance(30);
    EXPECT_EQ(log->events, (std::vector<std::string> { "errorScan@0", "notToScan@20" }));
    EXPECT_EQ(second->events, (std::vector<std::string> { "errorScan@0", "notToScan@20" }));
    EXPECT_EQ(third->events, (std::vector<std::string> { "errorScan@0", "notToScan@20" }));
    EXPECT_EQ(CiBeacons::standardCiBeacons()->error(), CiBeacons::kFailOpenBluetooth);
}

TEST_F(CiBeaconsTest, WithoutLocationPermissionNothingIsRangedAndTheLimitEndsTheScan)
{
    device::LocationService::current().setPromptAnswer(device::AuthorizationStatus::Denied);
    addBeacon(kRoom);
    scan({ kRoom });
    advance(30);
    EXPECT_EQ(log->events, (std::vector<std::string> { "notToScan@20" }));
}

} // namespace
