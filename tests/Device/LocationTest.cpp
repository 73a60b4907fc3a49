/*
 * Plays the phone's location service from the test and checks what a LocationManager makes of it.
 * Tests set permission, position, delays and failures on the shared service; a manager then
 * answers single requests through a callback, and continuous updates and region crossings through
 * its delegate. Answers arrive while the main run loop runs, and delays and time-outs pass as the
 * loop is advanced, so a test changes the service, runs the loop and then looks at what was
 * recorded. The coordinate tests at CoordinateTest are plain arithmetic and need neither service
 * nor loop.
 */
#include "support/TestSupport.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/Device/Location.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kestro::testing;
using device::AuthorizationStatus;

namespace {

// What one callback delivered. A fix and an error can both be present, as when the position was
// found but its address took too long.
struct Answer {
    std::optional<device::LocationFix> fix;
    std::optional<device::ReGeocode> address;
    std::optional<device::LocationError> error;
};

class LocationTest : public KestroTest {
protected:
    // The service is shared between tests, so it is reset before the manager is created; otherwise
    // a permission or delay from an earlier test would still apply.
    void SetUp() override
    {
        KestroTest::SetUp();
        service().reset();
        manager = device::LocationManager::create();
    }

    // Looked up again at each use, because the current settings depend on the app home, which a
    // test may switch.
    static device::LocationService& service() { return device::LocationService::current(); }

    // Asks for one fix and returns the answers that arrived after `seconds` of clock time.
    std::vector<Answer> ask(bool withReGeocode, double seconds = 0)
    {
        // The callback shares ownership of the list, so an answer that comes after this method has
        // returned still has somewhere to go. The caller gets a copy of what had arrived by then.
        auto answers = std::make_shared<std::vector<Answer>>();
        // A manager refuses a second request while one is running, so this expects it to be idle.
        EXPECT_TRUE(manager->requestLocation(withReGeocode,
            [answers](const auto& fix, const auto& address, const auto& error) { answers->push_back({ fix, address, error }); }));
        // This delivers the answers that need no clock time; delayed ones need the advance that
        // follows.
        core::RunLoop::main().runUntilIdle();
        if (seconds > 0)
            core::RunLoop::main().advance(seconds);
        return *answers;
    }

    std::shared_ptr<device::LocationManager> manager;
};

TEST_F(LocationTest, AFixComesWithItsAddress)
{
    service().setAuthorizationStatus(AuthorizationStatus::Always);
    service().setCoordinate(30.5196, 114.3532, 40);
    service().setFormattedAddress("湖北省武汉市洪山区珞喻路1号");
    auto answers = ask(true);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].fix);
    EXPECT_DOUBLE_EQ(answers[0].fix->coordinate.latitude, 30.5196);
    EXPECT_DOUBLE_EQ(answers[0].fix->horizontalAccuracy, 40);
    // No delay is set and the clock is not advanced, so the fix carries the present time exactly.
    EXPECT_EQ(answers[0].fix->timestamp, core::Date::now());
    ASSERT_TRUE(answers[0].address);
    EXPECT_EQ(answers[0].address->formattedAddress, "湖北省武汉市洪山区珞喻路1号");
    EXPECT_FALSE(answers[0].error);
    // The service keeps a log of the requests it received, including whether an address was
    // wanted.
    ASSERT_EQ(service().requests().size(), 1u);
    EXPECT_TRUE(service().requests()[0].withReGeocode);
}

TEST_F(LocationTest, AFixWithoutPositionTimesOutAfterThirtySecondsOfClockTime)
{
    service().setAuthorizationStatus(AuthorizationStatus::Always);
    // No position at all: nothing for 29 s, then code 2.
    auto answers = std::make_shared<std::vector<Answer>>();
    manager->requestLocation(true, [answers](const auto& f, const auto& a, const auto& e) { answers->push_back({ f, a, e }); });
    // The limit is 30 s: at 29.9 s the request is still running, and the next 0.2 s brings the
    // clock to 30.1 s, just past it.
    core::RunLoop::main().advance(29.9);
    EXPECT_TRUE(answers->empty());
    EXPECT_TRUE(manager->isRequesting());
    core::RunLoop::main().advance(0.2);
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_FALSE((*answers)[0].fix);
    EXPECT_EQ((*answers)[0].error->code, device::kLocationErrorLocateFailed);
    EXPECT_FALSE(manager->isRequesting());
}

TEST_F(LocationTest, AnAddressThatTakesTooLongGivesTheFixWithCodeThree)
{
    service().setAuthorizationStatus(AuthorizationStatus::Always);
    service().setCoordinate(30.5, 114.3);
    service().setFormattedAddress("somewhere");
    service().setFixDelay(5);
    // The address would be due at 5 + 45 = 50 s, but it has its own limit of 30 s counted from the
    // fix. The answer therefore falls at 5 + 30 = 35 s, between the checks at 34.9 s and 35.1 s.
    service().setReGeocodeDelay(45);
    auto answers = std::make_shared<std::vector<Answer>>();
    manager->requestLocation(true, [answers](const auto& f, const auto& a, const auto& e) { answers->push_back({ f, a, e }); });
    // One request at a time: the second is turned down by the return value, and its callback must
    // not run even when the first one finishes.
    EXPECT_FALSE(manager->requestLocation(false, [](const auto&, const auto&, const auto&) { ADD_FAILURE() << "refused request answered"; }));
    core::RunLoop::main().advance(34.9);
    EXPECT_TRUE(answers->empty());
    core::RunLoop::main().advance(0.2);
    ASSERT_EQ(answers->size(), 1u);
    // The position is not thrown away with the failed address; the caller gets it together with
    // the error.
    ASSERT_TRUE((*answers)[0].fix);
    EXPECT_FALSE((*answers)[0].address);
    EXPECT_EQ((*answers)[0].error->code, device::kLocationErrorReGeocodeFailed);
}

TEST_F(LocationTest, PermissionAndServicesDecideWhetherAFixIsTried)
{
    // promptAnswer matters where the status is NotDetermined. The refused rows that should not
    // prompt have Always there, so a prompt shown by mistake would turn into a fix and be noticed.
    struct Case {
        const char* name;
        bool servicesOn;
        AuthorizationStatus status;
        AuthorizationStatus promptAnswer;
        bool fix;
        int prompts;
    };
    const Case cases[] = {
        { "services off", false, AuthorizationStatus::Always, AuthorizationStatus::Always, false, 0 },
        { "denied", true, AuthorizationStatus::Denied, AuthorizationStatus::Always, false, 0 },
        { "restricted", true, AuthorizationStatus::Restricted, AuthorizationStatus::Always, false, 0 },
        { "when in use", true, AuthorizationStatus::WhenInUse, AuthorizationStatus::Always, true, 0 },
        { "not determined, user allows", true, AuthorizationStatus::NotDetermined, AuthorizationStatus::Always, true, 1 },
        { "not determined, user refuses", true, AuthorizationStatus::NotDetermined, AuthorizationStatus::Denied, false, 1 },
    };
    for (const auto& c : cases) {
        // Also sets the count of prompts back to zero, which the expected 0 or 1 of each row
        // relies on.
        service().reset();
        service().setServicesEnabled(c.servicesOn);
        service().setAuthorizationStatus(c.status);
        service().setPromptAnswer(c.promptAnswer);
        // A position is known in every row, so a missing fix can only come from the services or
        // the permission.
        service().setCoordinate(1, 2);
        // No clock time passes here, so a refusal has to be answered at once and not after the 30
        // s time-out.
        auto answers = ask(false);
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].fix.has_value(), c.fix) << c.name;
        if (!c.fix) {
            EXPECT_EQ(answers[0].error->code, device::kLocationErrorLocateFailed) << c.name;
        }
        EXPECT_EQ(service().promptsShown(), c.prompts) << c.name;
    }
    // The answer to the prompt is remembered.
    EXPECT_EQ(service().authorizationStatus(), AuthorizationStatus::Denied);
}

TEST_F(LocationTest, StoppingEndsTheRunningFixSilentlyAndAGoneManagerAnswersNothing)
{
    service().setAuthorizationStatus(AuthorizationStatus::Always);
    service().setCoordinate(1, 2);
    // The fix is due after 3 s and the stop comes after 1 s. The 40 s that follow cover both the
    // due time and the 30 s time-out, so neither may still call back.
    service().setFixDelay(3);
    int answered = 0;
    manager->requestLocation(false, [&](const auto&, const auto&, const auto&) { ++answered; });
    core::RunLoop::main().advance(1);
    manager->stopUpdatingLocation();
    core::RunLoop::main().advance(40);
    EXPECT_EQ(answered, 0);

    // A later request works again.
    manager->requestLocation(false, [&](const auto&, const auto&, const auto&) { ++answered; });
    core::RunLoop::main().advance(3);
    EXPECT_EQ(answered, 1);

    manager->requestLocation(false, [&](const auto&, const auto&, const auto&) { ++answered; });
    // The manager goes while its request is still running. The pending fix and time-out must then
    // end without a call, since nobody is left to answer for.
    manager.reset();
    core::RunLoop::main().advance(40);
    EXPECT_EQ(answered, 1);
}

TEST_F(LocationTest, ScriptsDescribeTheLocationInJson)
{
    std::string error;
    ASSERT_TRUE(service().apply({ { "authorization", "always" }, { "fix", { { "latitude", 30.5 }, { "longitude", 114.3 } } },
                                    { "address", "珞喻路" }, { "fixDelay", 2 } },
        &error))
        << error;
    EXPECT_EQ(service().authorizationStatus(), AuthorizationStatus::Always);
    // The 2 s are the fixDelay given in the script; with less clock time the list would still be
    // empty.
    auto answers = ask(true, 2);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].address->formattedAddress, "珞喻路");

    // Unknown keys or values change nothing.
    EXPECT_FALSE(service().apply({ { "authorization", "sometimes" } }, &error));
    // The message has to name the value or key that was refused, so a script's author can find it.
    EXPECT_NE(error.find("sometimes"), std::string::npos);
    EXPECT_FALSE(service().apply({ { "fixDelay", 1 }, { "colour", "red" } }, &error));
    EXPECT_NE(error.find("colour"), std::string::npos);
    // A latitude ends at 90, so 95 is refused, and the fix from the first script stays in place.
    EXPECT_FALSE(service().apply({ { "fix", { { "latitude", 95 }, { "longitude", 0 } } } }, &error));
    EXPECT_EQ(service().fix()->coordinate.latitude, 30.5);
    // A null fix takes the position away. With a failure set as well, the request is answered
    // straight away with that description and does not run into the time-out.
    EXPECT_TRUE(service().apply({ { "fix", nullptr }, { "fixError", "no satellites" } }, &error));
    auto failed = ask(false);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].error->description, "no satellites");
}

TEST_F(LocationTest, ARelaunchKeepsThePhoneSettingsAndAnotherHomeStartsFromTheDefaults)
{
    service().setAuthorizationStatus(AuthorizationStatus::Denied);
    service().setCoordinate(1, 2);
    service().setApiKey("0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(service().hasApiKey());
    relaunch();
    EXPECT_EQ(service().authorizationStatus(), AuthorizationStatus::Denied);
    // Position and permission belong to the phone, so they are still there after the relaunch.
    ASSERT_TRUE(service().fix());
    // The key is the app's: a new launch sets it again.
    EXPECT_FALSE(service().hasApiKey());

    TempDir otherPhone;
    // Another home directory acts as another phone: permission, position and request log there
    // must not show anything of the first one.
    core::AppHome::set(otherPhone.path());
    EXPECT_EQ(service().authorizationStatus(), AuthorizationStatus::NotDetermined);
    EXPECT_FALSE(service().fix());
    EXPECT_TRUE(service().requests().empty());
    // Puts the first home back before otherPhone goes out of scope, so that nothing later works
    // with its path.
    core::AppHome::set(m_home->path());
}

TEST(CoordinateTest, DistanceInMetresForKnownPairs)
{
    struct Case {
        device::Coordinate a, b;
        double metres;
        double tolerance;
    };
    // The figures are those of a sphere with a radius of 6371000 m: one degree is 6371000 × π /
    // 180 = 111194.93 m, and half a circle is 6371000 × π = 20015086.80 m. In the last row the
    // longitudes differ by 359.999 as plain numbers, but the points are 0.001 degrees apart, which
    // is 111.19 m.
    const Case cases[] = {
        { { 30.5, 114.3 }, { 30.5, 114.3 }, 0, 1e-9 },
        { { 0, 0 }, { 1, 0 }, 111194.93, 0.01 },          // one degree of a meridian
        { { 0, 0 }, { 0, 1 }, 111194.93, 0.01 },          // one degree of the equator
        { { 0, 0 }, { 0, 180 }, 20015086.80, 0.01 },      // half the globe
        { { 39.9042, 116.4074 }, { 31.2304, 121.4737 }, 1067310.17, 0.5 }, // Beijing - Shanghai
        { { 30.5, 114.3 }, { 30.5009, 114.3 }, 100.08, 0.01 },  // a hundred-metre circle
        { { 0, 179.9995 }, { 0, -179.9995 }, 111.19, 0.01 },    // across the date line
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(device::distanceInMeters(c.a, c.b), c.metres, c.tolerance);
        // The distance must not depend on the order of the points.
        EXPECT_NEAR(device::distanceInMeters(c.b, c.a), c.metres, c.tolerance);
    }
}

TEST(CoordinateTest, Bd09PointsConvertIntoTheMapSystem)
{
    device::Coordinate bd { 39.915119, 116.403963 };
    auto g = device::convertToMapCoordinate(device::CoordinateSystem::BD09, bd);
    // Both values end up about 0.006 degrees below the input. The tolerance of 1e-6 degrees is
    // roughly 11 cm of latitude.
    EXPECT_NEAR(g.latitude, 39.9087755, 1e-6);
    EXPECT_NEAR(g.longitude, 116.3975902, 1e-6);
    // The forward offset leads back to the input (the refinement makes it exact to a few cm).
    auto back = device::gcj02ToBd09(g);
    EXPECT_NEAR(back.latitude, bd.latitude, 1e-8);
    EXPECT_NEAR(back.longitude, bd.longitude, 1e-8);
    // A result outside the valid range gives the input back; map points stay as they are.
    device::Coordinate corner { -90, -180 };
    EXPECT_EQ(device::convertToMapCoordinate(device::CoordinateSystem::BD09, corner), corner);
    EXPECT_EQ(device::convertToMapCoordinate(device::CoordinateSystem::GCJ02, bd), bd);
}

} // namespace

namespace {

// Records what continuous updates and region monitoring tell a delegate.
class Listener : public device::LocationManagerDelegate {
public:
    // Positions go into a list of their own. Everything else becomes text in one shared list, so a
    // single comparison checks both what was told and in which order.
    void locationManagerDidUpdateLocation(device::LocationManager&, const device::LocationFix& fix) override
    {
        updates.push_back(fix.coordinate);
    }
    void locationManagerDidEnterRegion(device::LocationManager&, const device::CircularRegion& r) override
    {
        events.push_back("enter " + r.identifier);
    }
    void locationManagerDidExitRegion(device::LocationManager&, const device::CircularRegion& r) override
    {
        events.push_back("exit " + r.identifier);
    }
    // Code 2 is recorded as "fail 2"; the description is not kept.
    void locationManagerDidFail(device::LocationManager&, const device::LocationError& e) override
    {
        events.push_back("fail " + std::to_string(e.code));
    }
    void locationManagerDidChangeAuthorization(device::LocationManager&, AuthorizationStatus status) override
    {
        events.push_back(std::string("authorization ") + device::toString(status));
    }
    std::vector<device::Coordinate> updates;
    std::vector<std::string> events;
};

TEST_F(LocationTest, ContinuousUpdatesFollowThePositionUntilStopped)
{
    service().setAuthorizationStatus(AuthorizationStatus::Always);
    service().setCoordinate(30.27, 120.15);
    // Lets the notices about the new permission and position go out before the listener is
    // attached, so that they are not counted.
    core::RunLoop::main().runUntilIdle();
    auto listener = std::make_shared<Listener>();
    manager->setDelegate(listener);
    manager->startUpdatingLocation();
    // Updates begin with the position already known. Running the loop here delivers it before the
    // phone moves, which makes two reports in all.
    core::RunLoop::main().runUntilIdle();
    service().setCoordinate(30.28, 120.16);
    core::RunLoop::main().runUntilIdle();
    ASSERT_EQ(listener->updates.size(), 2u);
    EXPECT_EQ(listener->updates[1], (device::Coordinate { 30.28, 120.16 }));
    EXPECT_EQ(service().updatingManagers(), 1);

    // The same call that ends a single request also ends the continuous updates.
    manager->stopUpdatingLocation();
    service().setCoordinate(30.29, 120.17);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(listener->updates.size(), 2u);
    EXPECT_EQ(service().updatingManagers(), 0);

    // Without permission nothing is reported.
    manager->startUpdatingLocation();
    // The permission goes after the start but before the loop runs, so the report due from the
    // start has to look at the permission when it is delivered, not when it was asked for.
    service().setAuthorizationStatus(AuthorizationStatus::Denied);
    service().setCoordinate(30.3, 120.2);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(listener->updates.size(), 2u);
}

// As a phone's continuous updates do: a fix that fails while no position is known is a failure, and
// losing the use of the location meanwhile is a change of the permission and a failure, told at once
// rather than left to whoever waits for a position to time out.
TEST_F(LocationTest, ContinuousUpdatesReportAFailingFixAndTheLossOfTheLocation)
{
    const device::LocationError failing { device::kLocationErrorLocateFailed, "failed" };
    service().setAuthorizationStatus(AuthorizationStatus::WhenInUse);
    // No position may be known here, because a known one would be reported in place of the
    // failure.
    service().setFix(std::nullopt);
    service().setFixFailure(failing);
    core::RunLoop::main().runUntilIdle();
    auto listener = std::make_shared<Listener>();
    manager->setDelegate(listener);
    manager->startUpdatingLocation();
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(listener->events, (std::vector<std::string> { "fail 2" })) << "as the updates start";
    listener->events.clear();
    // Cleared and set again without running the loop in between; this must come out as one new
    // failure, not two and not none.
    service().setFixFailure(std::nullopt);
    service().setFixFailure(failing);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(listener->events, (std::vector<std::string> { "fail 2" })) << "as fixes start failing";
    // With a position known, that is what is reported.
    listener->events.clear();
    service().setCoordinate(30.27, 120.15);
    core::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(listener->events.empty());
    EXPECT_EQ(listener->updates.size(), 1u);
    // Clears the failure so that the cases below start from a known position alone.
    service().setFixFailure(std::nullopt);
    core::RunLoop::main().runUntilIdle();

    // lose and regain change the service, while lost and regained are the exact events expected
    // after each. The change of permission comes before the failure.
    struct Case {
        const char* name;
        std::function<void()> lose;
        std::function<void()> regain;
        std::vector<std::string> lost;
        std::vector<std::string> regained;
    };
    // Services switched off reach the delegate as a denied permission although the permission
    // itself is untouched, so switching them on again reports whenInUse without setting it. A lost
    // location has code 6, not the 2 of a fix that failed.
    const std::vector<Case> cases {
        { "services switched off", [] { service().setServicesEnabled(false); }, [] { service().setServicesEnabled(true); },
            { "authorization denied", "fail 6" }, { "authorization whenInUse" } },
        { "permission withdrawn", [] { service().setAuthorizationStatus(AuthorizationStatus::Denied); },
            [] { service().setAuthorizationStatus(AuthorizationStatus::WhenInUse); }, { "authorization denied", "fail 6" },
            { "authorization whenInUse" } },
        { "permission restricted", [] { service().setAuthorizationStatus(AuthorizationStatus::Restricted); },
            [] { service().setAuthorizationStatus(AuthorizationStatus::WhenInUse); }, { "authorization restricted", "fail 6" },
            { "authorization whenInUse" } },
    };
    // A manager that only watches a region hears the change, and no failure.
    auto watcher = device::LocationManager::create();
    auto watching = std::make_shared<Listener>();
    watcher->setDelegate(watching);
    watcher->startMonitoringForRegion({ "circleRegion", { 30.27, 120.15 }, 500 });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Delivers what is still pending, such as the move at the end of the previous row, so the
        // clearing below removes it too.
        core::RunLoop::main().runUntilIdle();
        listener->events.clear();
        listener->updates.clear();
        // The moves between 30.27 and 30.28 are over 1 km and leave the watched 500 m circle; any
        // crossings they add are dropped here.
        watching->events.clear();
        c.lose();
        core::RunLoop::main().runUntilIdle();
        EXPECT_EQ(listener->events, c.lost);
        // The range holds just the first expected entry, the change of permission, without the
        // failure that follows it.
        EXPECT_EQ(watching->events, std::vector<std::string>(c.lost.begin(), c.lost.begin() + 1));
        EXPECT_TRUE(listener->updates.empty());
        // Told once: the phone moving meanwhile says nothing more.
        service().setCoordinate(30.28, 120.16);
        core::RunLoop::main().runUntilIdle();
        EXPECT_EQ(listener->events, c.lost);
        listener->events.clear();
        c.regain();
        core::RunLoop::main().runUntilIdle();
        EXPECT_EQ(listener->events, c.regained);
        // The list was last cleared before the loss, so a single entry also proves that the move
        // in between was not reported when it happened.
        ASSERT_EQ(listener->updates.size(), 1u) << "the position, once it may be used again";
        EXPECT_EQ(listener->updates[0], (device::Coordinate { 30.28, 120.16 }));
        // Moves the phone back, so that the move to 30.28 is a real change again in the next row.
        service().setCoordinate(30.27, 120.15);
    }
}

TEST_F(LocationTest, RegionsReportCrossingsAndEndWithTheirManager)
{
    service().setAuthorizationStatus(AuthorizationStatus::Always);
    service().setCoordinate(30.27, 120.15);
    auto listener = std::make_shared<Listener>();
    manager->setDelegate(listener);
    // The phone stands at the centre of this 500 m circle when the watch begins, and starting
    // inside does not count as entering.
    manager->startMonitoringForRegion({ "circleRegion", { 30.27, 120.15 }, 500 });
    core::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(listener->events.empty()) << "the first position only says where the phone is";
    ASSERT_EQ(service().monitoredRegions().size(), 1u);
    EXPECT_EQ(service().monitoredRegions()[0].identifier, "circleRegion");

    service().setCoordinate(30.30, 120.15); // about 3.3 km north
    // The loop has to run while the phone is outside, so that the exit is told before the position
    // is back within the circle.
    core::RunLoop::main().runUntilIdle();
    // 0.0002 degrees of latitude is about 22 m from the centre, well inside the radius.
    service().setCoordinate(30.2702, 120.15);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(listener->events, (std::vector<std::string> { "exit circleRegion", "enter circleRegion" }));

    // Watching the same identifier again replaces the region; stopping ends it.
    manager->startMonitoringForRegion({ "circleRegion", { 30.0, 120.0 }, 100 });
    // Regions go by their identifier: the new centre and radius take the place of the old ones, so
    // one stop is enough to empty the list.
    EXPECT_EQ(manager->monitoredRegions().size(), 1u);
    manager->stopMonitoringForRegion("circleRegion");
    EXPECT_TRUE(service().monitoredRegions().empty());

    manager->startMonitoringForRegion({ "other", { 30.0, 120.0 }, 100 });
    manager.reset();
    EXPECT_TRUE(service().monitoredRegions().empty()) << "a destroyed manager watches nothing";
}

TEST_F(LocationTest, TheDeviceDescriptionCarriesTheLocation)
{
    auto& env = device::Environment::current();
    std::string error;
    // The environment passes the location part of its description on to the location service,
    // where the fix and the address are then found.
    ASSERT_TRUE(env.apply(core::Value::parse(R"({"location":{"fix":{"latitude":30.27,"longitude":120.15},"address":"杭州"}})"), &error))
        << error;
    ASSERT_TRUE(service().fix());
    EXPECT_DOUBLE_EQ(service().fix()->coordinate.latitude, 30.27);
    EXPECT_EQ(service().address()->formattedAddress, "杭州");
    // The network part is valid by itself, but it must be held back because a latitude of 300 is
    // out of range: a description applies as a whole or not at all.
    EXPECT_FALSE(env.apply(core::Value::parse(R"({"location":{"fix":{"latitude":300,"longitude":1}},"network":false})"), &error));
    EXPECT_NE(error.find("location"), std::string::npos) << error;
    EXPECT_TRUE(env.networkReachable()) << "a bad location part applies nothing";
}

} // namespace
