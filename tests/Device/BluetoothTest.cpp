// The simulated Bluetooth radio, its managers, the beacons in range and beacon ranging, driven the way
// tests, the --device JSON and scripts drive them.

#include "support/TestSupport.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Beacons.h"
#include "Platform/Device/Bluetooth.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/BluetoothCommands.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kestro::testing;
using device::AuthorizationStatus;
using device::BluetoothState;

namespace {

// Both rooms are written in the upper-case form that canonicalUUID gives, so they compare directly
// with stored beacons. Their first four characters, B070 and E2C5, are what RangingLog puts into
// its lines.
constexpr const char* kRoomA = "B0702880-A295-A8AB-F734-031A98A512DE";
constexpr const char* kRoomB = "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0";

// Serves as delegate for both kinds of manager, so reports from peripheral and central managers
// land in one list and their relative order can be checked. The prefix tells which kind reported.
struct StateLog : device::PeripheralManagerDelegate, device::CentralManagerDelegate {
    std::vector<std::string> heard;
    void peripheralManagerDidUpdateState(device::PeripheralManager& m) override
    {
        heard.push_back(std::string("peripheral ") + device::toString(m.state()));
    }
    void centralManagerDidUpdateState(device::CentralManager& m) override
    {
        heard.push_back(std::string("central ") + device::toString(m.state()));
    }
};

struct RangingLog : device::BeaconManagerDelegate {
    // "region: UUID/major/minor ..." per report.
    std::vector<std::string> reports;
    std::vector<AuthorizationStatus> authorizations;
    void beaconManagerDidRangeBeacons(device::BeaconManager&, const std::vector<device::Beacon>& beacons,
        const device::BeaconRegion& region) override
    {
        // For region "A" and a beacon of room A with major 1 and minor 3 the line becomes "A:
        // B070/1/3". Beacons keep the order in which they were handed over, so a comparison also
        // checks the sorting.
        std::string line = region.identifier + ":";
        for (const auto& b : beacons)
            line += " " + b.proximityUUID.substr(0, 4) + "/" + std::to_string(b.major) + "/" + std::to_string(b.minor);
        reports.push_back(line);
    }
    void beaconManagerDidChangeAuthorization(device::BeaconManager&, AuthorizationStatus status) override
    {
        authorizations.push_back(status);
    }
};

// The radio, the beacon service and the location service are reached through current() and outlive
// a single test, so SetUp has to put them back before each one.
class BluetoothTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        device::Environment::current().reset();
        // The permission and the prompt count live in the location service. The ranging test needs
        // both at their start values: not determined, and no prompt shown.
        device::LocationService::current().reset();
    }
    static device::BluetoothRadio& radio() { return device::BluetoothRadio::current(); }
    static device::BeaconService& beacons() { return device::BeaconService::current(); }
    // Leaves accuracy and signal strength at the defaults of Beacon; only the distance class
    // matters for the order of a report.
    static void addBeacon(const char* uuid, int major, int minor, device::Proximity p = device::Proximity::Near)
    {
        beacons().add(device::Beacon { uuid, major, minor, p });
    }
    // Managers post their reports to the main loop instead of calling the delegate directly, so a
    // test has to run this before it looks at a log.
    static void idle() { core::RunLoop::main().runUntilIdle(); }
};

TEST_F(BluetoothTest, ManagersReportTheStateOnTheMainLoopOnePerCreationFromTheLinedUpStates)
{
    auto log = std::make_shared<StateLog>();
    // Two states are lined up for three managers. The first two creations take one each, and the
    // third finds the list used up and gets the radio's own state, which is still on.
    radio().setNextStates({ BluetoothState::PoweredOff, BluetoothState::Unauthorized });
    auto first = device::PeripheralManager::create(log);
    EXPECT_TRUE(log->heard.empty()) << "reported during creation";
    // Until its first report has run, a manager answers Unknown, even though a state is already
    // lined up for it.
    EXPECT_EQ(first->state(), BluetoothState::Unknown);
    idle();
    auto second = device::PeripheralManager::create(log);
    auto central = device::CentralManager::create(log);
    idle();
    EXPECT_EQ(log->heard, (std::vector<std::string> { "peripheral off", "peripheral unauthorized", "central on" }));
    EXPECT_EQ(radio().managersCreated(), 3);

    // A change reaches the managers alive; a manager that is gone hears nothing.
    log->heard.clear();
    // This was the only owner of the manager, so it is destroyed here. The log stays alive through
    // the test's own pointer, which means silence can only come from the manager being gone.
    second.reset();
    // The first manager has already reported off, but that came from the lined-up states while the
    // radio itself was still on. Setting off is therefore a real change, and that manager reports
    // off a second time.
    radio().setState(BluetoothState::PoweredOff);
    idle();
    EXPECT_EQ(log->heard, (std::vector<std::string> { "peripheral off", "central off" }));
    log->heard.clear();
    radio().setState(BluetoothState::PoweredOff);
    idle();
    EXPECT_TRUE(log->heard.empty()) << "no change, no report";

    // A manager dropped before its first report never reports.
    auto late = device::PeripheralManager::create(log);
    // The first report is still pending at this point, so the work on the loop has to cope with a
    // manager that no longer exists.
    late.reset();
    idle();
    EXPECT_TRUE(log->heard.empty());
}

TEST_F(BluetoothTest, RangingReportsTheRegionsBeaconsEverySecondOnlyWithPermission)
{
    auto log = std::make_shared<RangingLog>();
    auto manager = device::BeaconManager::create();
    manager->setDelegate(log);
    // make() gives an empty optional for a text that is not a UUID. Both constants are valid, so
    // the result is dereferenced without a check.
    auto all = *device::BeaconRegion::make(kRoomA, "A");
    auto narrowed = *device::BeaconRegion::make(kRoomB, "B7", 7);
    // Monitoring is kept apart from ranging. This entry must survive the stops and the refused
    // permission below, which the count in the last line checks.
    manager->startMonitoringForRegion(all);
    manager->startRangingBeaconsInRegion(all);
    manager->startRangingBeaconsInRegion(narrowed);
    // The far beacon is added before the immediate one, so a report that lists 1/3 ahead of 1/2
    // cannot owe its order to insertion.
    addBeacon(kRoomA, 1, 2, device::Proximity::Far);
    addBeacon(kRoomA, 1, 3, device::Proximity::Immediate);
    addBeacon(kRoomB, 8, 1);

    // Permission not determined yet: nothing is ranged.
    core::RunLoop::main().advance(3);
    EXPECT_TRUE(log->reports.empty());

    // Asking for "always" shows the prompt once; its answer reaches the delegate.
    manager->requestAlwaysAuthorization();
    // The second request comes while the first is still unanswered. It must neither show another
    // prompt nor cause a second answer to the delegate.
    manager->requestAlwaysAuthorization();
    idle();
    EXPECT_EQ(log->authorizations, (std::vector<AuthorizationStatus> { AuthorizationStatus::Always }));
    EXPECT_EQ(device::LocationService::current().promptsShown(), 1);

    // One second makes one round of reports. Region B7 matches nothing yet, so it gives no report
    // at all rather than an empty "B7:" line, and a single entry is left.
    core::RunLoop::main().advance(1);
    // Nearest first; the narrowed region ignores the beacon of another major.
    EXPECT_EQ(log->reports, (std::vector<std::string> { "A: B070/1/3 B070/1/2" }));
    // With major 7 in range the next round reports both regions in the order they were started.
    // That makes one entry from the first round plus two from this one, three in all, with B7
    // last.
    addBeacon(kRoomB, 7, 4);
    core::RunLoop::main().advance(1);
    EXPECT_EQ(log->reports.back(), "B7: E2C5/7/4");
    EXPECT_EQ(log->reports.size(), 3u);

    // Out of range, stopped, or services off: no report.
    log->reports.clear();
    // Without a major and minor, both beacons of room A go, hence 2. The beacon 7/4 stays in
    // range, so the silence of B7 below comes from the stop and not from a missing beacon.
    EXPECT_EQ(beacons().remove(kRoomA), 2u);
    manager->stopRangingBeaconsInRegion(narrowed);
    core::RunLoop::main().advance(2);
    EXPECT_TRUE(log->reports.empty());
    // Zero is an ordinary major and minor here, and region A, which names neither, matches it.
    // With this beacon in range, only the switched-off services can explain the silence.
    addBeacon(kRoomA, 0, 0);
    device::LocationService::current().setServicesEnabled(false);
    core::RunLoop::main().advance(2);
    EXPECT_TRUE(log->reports.empty());
    // Region A was never stopped, so its reports resume by themselves once services are back.
    device::LocationService::current().setServicesEnabled(true);
    core::RunLoop::main().advance(1);
    EXPECT_EQ(log->reports, (std::vector<std::string> { "A: B070/0/0" }));

    // A refused permission ranges nothing either.
    log->reports.clear();
    // The beacon 0/0 and the ranging of region A are both still in place, so the permission alone
    // decides the outcome.
    device::LocationService::current().setAuthorizationStatus(AuthorizationStatus::Denied);
    core::RunLoop::main().advance(2);
    EXPECT_TRUE(log->reports.empty());
    EXPECT_EQ(manager->monitoredRegions().size(), 1u);
}

TEST_F(BluetoothTest, ADelegateThatStopsRangingDuringAReportHearsNoMoreOfIt)
{
    struct StopAtFirst : device::BeaconManagerDelegate {
        int reports = 0;
        void beaconManagerDidRangeBeacons(device::BeaconManager& m, const std::vector<device::Beacon>&,
            const device::BeaconRegion&) override
        {
            ++reports;
            // The regions are copied into a local list first, because stopping a region changes
            // what the manager is ranging while the loop walks over it.
            auto regions = m.rangedRegions();
            for (const auto& r : regions)
                m.stopRangingBeaconsInRegion(r);
        }
    };
    // Permission while in use is enough for ranging; "always" is not required.
    device::LocationService::current().setAuthorizationStatus(AuthorizationStatus::WhenInUse);
    auto stop = std::make_shared<StopAtFirst>();
    auto manager = device::BeaconManager::create();
    manager->setDelegate(stop);
    // Both regions match the same beacon, so one round would normally give two reports. The stop
    // made in the first must also cancel the second of that same round, which leaves 1 after five
    // seconds.
    manager->startRangingBeaconsInRegion(*device::BeaconRegion::make(kRoomA, "first"));
    manager->startRangingBeaconsInRegion(*device::BeaconRegion::make(kRoomA, "second"));
    addBeacon(kRoomA, 1, 1);
    core::RunLoop::main().advance(5);
    EXPECT_EQ(stop->reports, 1);
}

TEST_F(BluetoothTest, UuidTextsAreCheckedAndWrittenInUpperCase)
{
    // The refused texts cover missing hyphens, a digit too few, a letter outside hexadecimal and
    // nothing at all. The one with a leading space has the right length of 36 characters, so a
    // check of the length alone would let it through.
    struct Case {
        const char* text;
        const char* canonical; // "" when no UUID
    } cases[] = {
        { "e2c56db5-dffb-48d2-b060-d0f5a71096e0", "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0" },
        { "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0", "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0" },
        { "E2C56DB5DFFB48D2B060D0F5A71096E0", "" },
        { "E2C56DB5-DFFB-48D2-B060-D0F5A71096E", "" },
        { "G2C56DB5-DFFB-48D2-B060-D0F5A71096E0", "" },
        { " E2C56DB5-DFFB-48D2-B060-D0F5A71096E", "" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(device::canonicalUUID(c.text).value_or(""), c.canonical);
        // A region must accept exactly the texts that canonicalUUID accepts, or an invalid UUID
        // could still end up being ranged.
        EXPECT_EQ(device::BeaconRegion::make(c.text, "r").has_value(), *c.canonical != '\0');
    }
}

TEST_F(BluetoothTest, TheDeviceDescriptionSetsRadioAndBeaconsOrNothingAtAll)
{
    auto& env = device::Environment::current();
    std::string error;
    ASSERT_TRUE(env.apply(core::Value::parse(std::string(R"({"bluetooth":{"state":"off","next":["unauthorized"]},"beacons":[{"uuid":")")
                              + kRoomA + R"(","major":1,"minor":2,"proximity":"far","rssi":-70,"accuracy":3.5}]})"),
        &error))
        << error;
    EXPECT_EQ(radio().state(), BluetoothState::PoweredOff);
    // No manager is created in this test, so the lined-up state is still waiting in the list.
    EXPECT_EQ(radio().nextStates(), (std::vector<BluetoothState> { BluetoothState::Unauthorized }));
    ASSERT_EQ(beacons().beacons().size(), 1u);
    // Beacon takes accuracy before signal strength, the reverse of their order in the JSON: 3.5
    // comes first, then -70.
    EXPECT_EQ(beacons().beacons()[0], (device::Beacon { kRoomA, 1, 2, device::Proximity::Far, 3.5, -70 }));

    // Several entries pair a mistake with a valid setting that would show if it were applied, such
    // as "bluetooth":"on" against the radio that is off, or "network":false. The mistake stands
    // before the valid part in some and after it in others.
    struct Bad {
        const char* json;
        const char* names; // part of the message
    } bad[] = {
        { R"({"bluetooth":"on","beacons":[{"uuid":"not-a-uuid"}]})", "not a UUID" },
        { R"({"bluetooth":"sideways","network":false})", "sideways" },
        { R"({"bluetooth":{"state":"on","later":["off"]}})", "later" },
        { R"({"beacons":[{"uuid":"E2C56DB5-DFFB-48D2-B060-D0F5A71096E0","major":70000}],"bluetooth":"on"})", "major" },
        { R"({"beacons":[{"uuid":"E2C56DB5-DFFB-48D2-B060-D0F5A71096E0","colour":"red"}]})", "colour" },
        { R"({"bluetooth":"on","location":{"authorization":"sometimes"}})", "sometimes" },
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.json);
        error.clear();
        EXPECT_FALSE(env.apply(core::Value::parse(b.json), &error));
        EXPECT_NE(error.find(b.names), std::string::npos) << error;
        // The radio state and the single beacon come from the description accepted above, so any
        // part of a refused one that got through would show here.
        EXPECT_EQ(radio().state(), BluetoothState::PoweredOff);
        EXPECT_EQ(beacons().beacons().size(), 1u);
        EXPECT_TRUE(env.networkReachable());
    }
    env.reset();
    EXPECT_EQ(radio().state(), BluetoothState::PoweredOn);
    EXPECT_TRUE(beacons().beacons().empty());
}

TEST_F(BluetoothTest, ScriptCommandsMoveBeaconsAndTheRadio)
{
    std::string error;
    std::ostringstream out;
    std::string lower = "b0702880-a295-a8ab-f734-031a98a512de";
    // The UUID is given in lower case but is stored and listed in upper case, as the expected
    // listing shows.
    ASSERT_TRUE(ui::runBeaconCommand("add " + lower + " 1 2 far", out, error)) << error;
    ASSERT_TRUE(ui::runBeaconCommand(std::string("add ") + kRoomA + " 1 3", out, error)) << error;
    ASSERT_TRUE(ui::runBeaconCommand(std::string("add ") + kRoomB, out, error)) << error;
    ASSERT_TRUE(ui::runBeaconCommand("list", out, error)) << error;
    // Parts left out of "add" get defaults: the second beacon has no distance and reads near, the
    // third has no numbers either and reads 0 0.
    EXPECT_EQ(out.str(), std::string(kRoomA) + " 1 2 far\n" + kRoomA + " 1 3 near\n" + kRoomB + " 0 0 near\n");
    // With major and minor given, only that one beacon goes, and 1 2 of the same room stays: three
    // become two.
    ASSERT_TRUE(ui::runBeaconCommand(std::string("remove ") + kRoomA + " 1 3", out, error)) << error;
    EXPECT_EQ(beacons().beacons().size(), 2u);
    ASSERT_TRUE(ui::runBeaconCommand("clear", out, error)) << error;
    EXPECT_TRUE(beacons().beacons().empty());

    // Among these, "1234" is no UUID, and the trailing 3 stands where a distance word belongs. The
    // beacons were cleared just before, so a wrong command that still added one would be seen
    // after the loop.
    for (const std::string& wrong : std::vector<std::string> { "", "add", "add 1234", std::string("add ") + kRoomA + " 1 2 3",
             "remove", "shake" }) {
        SCOPED_TRACE(wrong);
        error.clear();
        EXPECT_FALSE(ui::runBeaconCommand(wrong, out, error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(beacons().beacons().empty());

    ASSERT_TRUE(ui::runBluetoothCommand("off", error)) << error;
    EXPECT_EQ(radio().state(), BluetoothState::PoweredOff);
    // The short word and the full state name are both accepted, and the order given is the order
    // in which later managers will take them.
    ASSERT_TRUE(ui::runBluetoothCommand("next off poweredOn", error)) << error;
    EXPECT_EQ(radio().nextStates(), (std::vector<BluetoothState> { BluetoothState::PoweredOff, BluetoothState::PoweredOn }));
    EXPECT_FALSE(ui::runBluetoothCommand("dim", error));
    EXPECT_FALSE(ui::runBluetoothCommand("off now", error));
    EXPECT_EQ(radio().state(), BluetoothState::PoweredOff);
}

} // namespace
