/*
 * Runs the location helper against a simulated phone and checks what its delegate hears, in order.
 * A start leads to a request on the phone's location service, whose answer comes back through the
 * main run loop, so the tests move that loop's clock to reach delays and time limits. The
 * fixture's phone answers without delay, with services on and full permission, and each test
 * changes only the conditions it needs.
 */
#include "support/TestSupport.h"

#include "Class/UI/Practice/CPMapManager.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Location.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kestro::testing;
using device::AuthorizationStatus;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Turns each callback into one line of a single list, so a test can check the order and number of
// calls across different callbacks.
struct Listener : kestro::CPMapManagerDelegate {
    std::vector<std::string> heard;
    void sendLocationReGeocode(const device::ReGeocode& r) override { heard.push_back("address " + r.formattedAddress); }
    void sendLocationData(const device::LocationFix& f) override
    {
        // The cast drops the fraction and the longitude is not recorded: the fixture's 30, 114
        // becomes "location 30".
        heard.push_back("location " + std::to_string(static_cast<int>(f.coordinate.latitude)));
    }
    void sendError(const std::optional<device::LocationError>& e) override
    {
        // The error may be absent, and that call gets its own entry because the helper makes it on
        // a successful fix without an address.
        heard.push_back(e ? "error " + std::to_string(e->code) : "error nil");
    }
    void ifOpenPower(bool open) override { heard.push_back(open ? "power yes" : "power no"); }
};

class MapManagerTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        // The phone is shared through current(), so settings and requests of an earlier test are
        // cleared before the known values go in.
        phone().reset();
        phone().setAuthorizationStatus(AuthorizationStatus::Always);
        phone().setCoordinate(30, 114);
        phone().setFormattedAddress("珞喻路1号");
        helper = kestro::CPMapManager::create();
        helper->setDelegate(listener);
    }
    static device::LocationService& phone() { return device::LocationService::current(); }

    // Returns a copy of everything heard since the list was last cleared, not just this fix's
    // answers, so callers clear it between fixes. With seconds at 0 the clock is not advanced and
    // only work that is already due runs.
    std::vector<std::string> fix(bool reGeocode, double seconds = 0)
    {
        helper->startLocationAction(reGeocode);
        core::RunLoop::main().runUntilIdle();
        if (seconds > 0)
            core::RunLoop::main().advance(seconds);
        return listener->heard;
    }

    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::shared_ptr<kestro::CPMapManager> helper;
};

TEST_F(MapManagerTest, IsSetUpForSingleFixesWithThirtySecondLimits)
{
    const auto& m = *helper->locationManager();
    EXPECT_EQ(m.desiredAccuracy(), 100);
    EXPECT_FALSE(m.pausesLocationUpdatesAutomatically());
    EXPECT_FALSE(m.allowsBackgroundLocationUpdates());
    EXPECT_EQ(m.locationTimeout(), 30);
    EXPECT_EQ(m.reGeocodeTimeout(), 30);
    // The helper is itself the location manager's delegate and passes the results on to its own
    // delegate.
    EXPECT_EQ(m.delegate().get(), helper.get());
    EXPECT_FALSE(kestro::CPMapManager::create()->delegate());
}

TEST_F(MapManagerTest, WhatTheDelegateHearsForEachOutcome)
{
    EXPECT_THAT(fix(true), ElementsAre("address 珞喻路1号", "location 30"));
    listener->heard.clear();
    // Without reverse geocoding a fix comes without an address.
    EXPECT_THAT(fix(false), ElementsAre("error nil", "location 30"));
    listener->heard.clear();
    // The address fails: the error, then nothing, then the fix.
    phone().setAddress(std::nullopt);
    // A failed address does not cost the fix: the location still arrives last.
    EXPECT_THAT(fix(true), ElementsAre("error 3", "error nil", "location 30"));
    listener->heard.clear();
    // The fix itself fails (here: no position within 30 s): exactly one error.
    phone().setFix(std::nullopt);
    // Stops at 29 seconds, one short of the 30-second limit, so nothing is heard yet. The next
    // advance reaches the limit and brings error 2, with no location after it.
    EXPECT_THAT(fix(true, 29), IsEmpty());
    core::RunLoop::main().advance(1);
    EXPECT_THAT(listener->heard, ElementsAre("error 2"));
}

TEST_F(MapManagerTest, NoRequestWithoutServicesOrWithoutFullPermission)
{
    // One phone state and whether a start in that state should reach the location service.
    struct Case {
        bool servicesOn;
        AuthorizationStatus status;
        bool requested;
    };
    const Case cases[] = {
        { false, AuthorizationStatus::Always, false },
        { true, AuthorizationStatus::Denied, false },
        { true, AuthorizationStatus::Restricted, false },
        { true, AuthorizationStatus::WhenInUse, false }, // counts as no permission for the helper
        { true, AuthorizationStatus::NotDetermined, true },
        { true, AuthorizationStatus::Always, true },
    };
    for (const auto& c : cases) {
        listener->heard.clear();
        phone().setServicesEnabled(c.servicesOn);
        phone().setAuthorizationStatus(c.status);
        // Requests add up over the cases, so each case compares the count with the one just before
        // its own start.
        size_t before = phone().requests().size();
        auto heard = fix(true);
        EXPECT_EQ(phone().requests().size() - before, c.requested ? 1u : 0u) << device::toString(c.status);
        if (c.requested)
            EXPECT_THAT(heard, ElementsAre("address 珞喻路1号", "location 30")) << device::toString(c.status);
        else
            EXPECT_THAT(heard, ElementsAre("power no")) << device::toString(c.status);
    }
}

// Apart from the request count, these steps pass by running through without a crash.
TEST_F(MapManagerTest, AHelperWithoutDelegateOrWithAGoneOneAsksHarmlessly)
{
    auto silent = kestro::CPMapManager::create();
    silent->startLocationAction(true);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(phone().requests().size(), 1u);
    phone().setServicesEnabled(false);
    // With services off the helper would report "power no", but here it has no delegate to tell.
    silent->startLocationAction(true);
    phone().setServicesEnabled(true);

    // The delay of 2 seconds leaves time to drop the listener, and later the helper, while a fix
    // is pending. Each advance of 3 then passes the moment the answer is due.
    phone().setFixDelay(2);
    helper->startLocationAction(true);
    listener.reset();
    core::RunLoop::main().advance(3);
    // And the helper itself may go while a fix runs.
    helper->startLocationAction(false);
    helper.reset();
    core::RunLoop::main().advance(3);
}

// A second start while a fix runs asks nothing more: the running fix answers, once, and a later start
// asks anew.
TEST_F(MapManagerTest, AStartWhileAFixRunsIsAnsweredOnceByIt)
{
    phone().setFixDelay(2);
    helper->startLocationAction(true);
    core::RunLoop::main().advance(1);
    helper->startLocationAction(true);
    // The clock ends at 6 seconds. A fix of the second start's own would have come at 3, so a
    // duplicate would show in the list.
    core::RunLoop::main().advance(5);
    EXPECT_THAT(listener->heard, ElementsAre("address 珞喻路1号", "location 30"));
    EXPECT_EQ(phone().requests().size(), 1u);
    listener->heard.clear();
    // Asks without an address this time, so "error nil" shows that the new start's setting counts.
    helper->startLocationAction(false);
    core::RunLoop::main().advance(2);
    EXPECT_THAT(listener->heard, ElementsAre("error nil", "location 30"));
}

TEST_F(MapManagerTest, StoppingKeepsLaterFixesWorking)
{
    phone().setFixDelay(2);
    helper->startLocationAction(true);
    core::RunLoop::main().advance(1);
    // Stops 1 second into a 2-second fix. The advance that follows passes its due time, so silence
    // means the answer was really given up.
    helper->stopLocationAction();
    core::RunLoop::main().advance(5);
    EXPECT_THAT(listener->heard, IsEmpty());
    // Stopping also disconnects the helper from the location manager, yet the next start must be
    // heard in full.
    EXPECT_FALSE(helper->locationManager()->delegate());

    helper->startLocationAction(true);
    core::RunLoop::main().advance(2);
    EXPECT_THAT(listener->heard, ElementsAre("address 珞喻路1号", "location 30"));
}

TEST_F(MapManagerTest, ConversionAndDistance)
{
    auto converted = helper->makeCoordinateConvert2Map(0, 39.915119, 116.403963);
    // The conversion moves this point by about 0.0063 degrees in latitude and 0.0064 in longitude.
    EXPECT_NEAR(converted.latitude, 39.9087755, 1e-6);
    EXPECT_NEAR(converted.longitude, 116.3975902, 1e-6);
    // This input comes back unchanged instead of being shifted.
    auto invalid = helper->makeCoordinateConvert2Map(0, -90, -180);
    EXPECT_EQ(invalid, (device::Coordinate { -90, -180 }));

    device::Coordinate p { 30.5, 114.3 };
    EXPECT_EQ(helper->makeCoordinateConvert(p, p), 0);
    // The points differ by 0.0009 degrees of latitude. On a sphere of radius 6371 km that is
    // 0.0009 × π / 180 × 6371000, about 100.08 metres. A radius of 6378 km would give about 100.19
    // and miss the tolerance.
    EXPECT_NEAR(helper->makeCoordinateConvert(p, { 30.5009, 114.3 }), 100.08, 0.01);
}

} // namespace
