/*
 * Exercises the simulated device as a whole: JSON descriptions applied to it, URLs opened on it,
 * sounds and vibrations recorded with their time, and what remains of it when the app's home is
 * set again. A description goes through Environment::apply, which either takes all of it or
 * returns false with a message and changes nothing. The state is shared through current() and
 * shared() objects and the default time zone, so the tests read it back from there. Times come
 * from the clock of the test fixture, and the last test works on the fixture's home folder.
 */
#include "TestSupport.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Files.h"
#include "Platform/Device/Beacons.h"
#include "Platform/Device/BleCentral.h"
#include "Platform/Device/Bluetooth.h"
#include "Platform/Device/Camera.h"
#include "Platform/Device/Environment.h"
#include "Platform/Device/Location.h"
#include "Platform/Services/IM/Hub.h"

#include <functional>

using namespace device;
using kestro::testing::KestroTest;

class EnvironmentTest : public KestroTest {};

TEST_F(EnvironmentTest, DescriptionAppliesAllOrNothing)
{
    auto& env = Environment::current();
    std::string error;
    // The valid screen size stands before the unknown key, so a description applied piece by piece
    // would already have changed the height from its default of 667.
    EXPECT_FALSE(env.apply(core::Value::parse(R"({"screen":[320,480],"bogus":1})"), &error));
    EXPECT_NE(error.find("bogus"), std::string::npos);
    EXPECT_EQ(env.screenSize().height, 667);

    ASSERT_TRUE(env.apply(core::Value::parse(
        R"({"screen":[320,568],"network":false,"calendarAccess":"denied","timeZone":"UTC","installedApps":["mqqapi"]})"), &error)) << error;
    EXPECT_EQ(env.screenSize().width, 320);
    EXPECT_EQ(env.screenSize().height, 568);
    EXPECT_FALSE(env.networkReachable());
    EXPECT_FALSE(env.calendarAccessGranted());
    // The zone is not kept in the environment alone: applying it changes the default zone that the
    // date code uses.
    EXPECT_EQ(core::TimeZone::defaultZone().identifier(), "UTC");
    EXPECT_TRUE(env.canOpenURL("mqqapi://card/show_pslcard?src_type=internal"));
}

TEST_F(EnvironmentTest, OpenedUrlsAreRecordedOnlyWhenSomeAppTakesThem)
{
    auto& env = Environment::current();
    // Telephone and web addresses open without any entry in installedApps, while "weixin" needs an
    // app that takes it.
    EXPECT_TRUE(env.openURL("tel://02512345678"));
    EXPECT_TRUE(env.openURL("https://example.invalid/app"));
    EXPECT_FALSE(env.openURL("weixin://dl/chat"));
    EXPECT_FALSE(env.openURL("not a url"));
    auto opened = env.openedURLs();
    // Of the four attempts only the two that succeeded are kept, in the order they were made.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].what, "tel://02512345678");
    // The times can be compared exactly because the test's clock has not been moved since the
    // call.
    EXPECT_EQ(opened[0].at, core::Date::now());
}

TEST_F(EnvironmentTest, SoundsAndVibrationsCarryTheirTime)
{
    auto& env = Environment::current();
    env.playSound("message");
    // Moves the clock by hand, so the distance between the two records is exactly 2 seconds and
    // does not depend on how fast the test runs.
    m_clock->advance(2);
    env.vibrate();
    ASSERT_EQ(env.soundsPlayed().size(), 1u);
    ASSERT_EQ(env.vibrations().size(), 1u);
    EXPECT_EQ(env.vibrations()[0].at.secondsSince(env.soundsPlayed()[0].at), 2);
}

TEST_F(EnvironmentTest, ValuesOfTheWrongKindAreRefusedAndChangeNothing)
{
    auto& env = Environment::current();
    struct Case {
        const char* json;
        const char* error;
    };
    // The cases run one after another without a reset, which works because each must leave the
    // environment untouched. Values are not converted between kinds: 1 is not taken for true, nor
    // "12" for 12. A number must also be in range, so a scale of 0, a negative width and a clock
    // of 12.5 are refused.
    for (auto c : std::vector<Case> {
             { R"({"network":"yes"})", "\"network\" must be true or false" },
             { R"({"network":1})", "\"network\"" },
             { R"({"canSendMail":"no"})", "\"canSendMail\"" },
             { R"({"timeZone":8})", "\"timeZone\" must be a zone name" },
             { R"({"timeZone":"Mars/Olympus"})", "unknown time zone" },
             { R"({"screen":[320]})", "\"screen\"" },
             { R"({"screen":["320","480"]})", "\"screen\"" },
             { R"({"screen":[-320,480]})", "\"screen\"" },
             { R"({"scale":"2"})", "\"scale\"" },
             { R"({"scale":0})", "\"scale\"" },
             { R"({"calendarAccess":"maybe"})", "\"calendarAccess\"" },
             { R"({"calendarAccess":0})", "\"calendarAccess\"" },
             { R"({"installedApps":"mqqapi"})", "\"installedApps\"" },
             { R"({"installedApps":[1]})", "\"installedApps\"" },
             { R"({"appState":1})", "\"appState\"" },
             { R"({"clock":"12"})", "\"clock\" must be 12 or 24" },
             { R"({"clock":13})", "\"clock\"" },
             { R"({"clock":12.5})", "\"clock\"" },
             { R"({"clock":12,"timeZone":8})", "\"timeZone\"" },
             // A slip in one value keeps the good ones before it from being applied.
             { R"({"screen":[320,480],"network":false,"timeZone":8})", "\"timeZone\"" },
             { R"([])", "JSON object" },
         }) {
        std::string error;
        EXPECT_FALSE(env.apply(core::Value::parse(c.json), &error)) << c.json;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.json << ": " << error;
    }
    // Checked once after all cases: any single value that got through, such as "network":false
    // from the mixed one, would still be visible here.
    EXPECT_TRUE(env.networkReachable());
    EXPECT_EQ(env.screenSize().height, 667);
    EXPECT_EQ(core::TimeZone::defaultZone().identifier(), "Asia/Shanghai");
    EXPECT_TRUE(env.uses24HourClock());

    std::string error;
    // Calendar access takes true as well as words such as "denied", although the number 0 was
    // refused above.
    EXPECT_TRUE(env.apply(core::Value::parse(R"({"calendarAccess":true,"canSendMail":false,"scale":3,"appState":"inactive"})"),
                          &error)) << error;
    EXPECT_TRUE(env.calendarAccessGranted());
    EXPECT_FALSE(env.canSendMail());
    EXPECT_EQ(env.scale(), 3);

    // The clock: 12 hours, back to 24, and a reset brings the 24-hour default back.
    EXPECT_TRUE(env.apply(core::Value::parse(R"({"clock":12})"), &error)) << error;
    EXPECT_FALSE(env.uses24HourClock());
    EXPECT_TRUE(env.apply(core::Value::parse(R"({"clock":24})"), &error)) << error;
    EXPECT_TRUE(env.uses24HourClock());
    // Moves the setting away from its default first; otherwise the check after the reset would
    // pass without the reset doing anything.
    env.setUses24HourClock(false);
    env.reset();
    EXPECT_TRUE(env.uses24HourClock());
}

// What outlives the app's process on its home (the simulated phone and the messaging service) follows
// one rule: a relaunch on the same home keeps it; the same folder set again after it was removed or
// emptied is a new phone, and everything starts from the defaults.
TEST_F(EnvironmentTest, ThePhoneOutlivesARelaunchButNotAHomeMadeAnew)
{
    // Pairs a change to one part of the phone with a test for whether that change is still there,
    // so one loop can treat all parts alike.
    struct Part {
        const char* name;
        std::function<void()> change;
        std::function<bool()> changed;
    };
    const Part parts[] = {
        { "Bluetooth", [] { BluetoothRadio::current().setState(BluetoothState::PoweredOff); },
            [] { return BluetoothRadio::current().state() == BluetoothState::PoweredOff; } },
        { "beacons", [] { BeaconService::current().add(Beacon { "4C98C570-6C59-2A66-98AB-BEF1E01F4105", 1, 1 }); },
            [] { return !BeaconService::current().beacons().empty(); } },
        { "peripherals",
            [] {
                BlePeripheralDescription peripheral;
                peripheral.identifier = "p1";
                BlePeripherals::current().add(peripheral);
            },
            [] { return !BlePeripherals::current().peripherals().empty(); } },
        { "camera", [] { Camera::current().setAccessGranted(false); }, [] { return !Camera::current().accessGranted(); } },
        { "location", [] { LocationService::current().setAuthorizationStatus(AuthorizationStatus::Denied); },
            [] { return LocationService::current().authorizationStatus() == AuthorizationStatus::Denied; } },
        { "messaging service", [] { im::Hub::shared().registerAccount("alice", "secret"); },
            [] { return im::Hub::shared().hasAccount("alice"); } },
    };
    // A copy of the path, needed because the folder itself is deleted and made again below.
    const auto home = m_home->path();
    struct Way {
        const char* name;
        std::function<void()> setAgain;
        bool keeps;
    };
    // The three ways end with the same call on the same path. Only the state of the folder
    // differs, so that is what must decide between keeping and starting anew.
    const Way ways[] = {
        { "relaunch", [&] { core::AppHome::set(home); }, true },
        { "removed and set again", [&] { core::fs::remove_all(home); core::AppHome::set(home); }, false },
        { "emptied and set again",
            [&] {
                // Removes the contents but leaves the folder itself, so the mere existence of the
                // folder is not enough to recognise the old phone.
                for (const auto& entry : core::fs::directory_iterator(home))
                    core::fs::remove_all(entry.path());
                core::AppHome::set(home);
            },
            false },
    };
    for (const auto& way : ways) {
        for (const auto& part : parts) {
            SCOPED_TRACE(std::string(way.name) + ": " + part.name);
            core::AppHome::set(home);
            part.change();
            // Makes sure the change took effect. Without this, a change that did nothing would
            // pass for the two ways that expect the defaults.
            ASSERT_TRUE(part.changed());
            way.setAgain();
            EXPECT_EQ(part.changed(), way.keeps);
        }
    }
}
