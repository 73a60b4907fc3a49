// The map view, the image picker over the photo library, and the script's location command.

#include "UITest.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Location.h"
#include "Platform/Device/PhotoLibrary.h"
#include "Platform/Services/MapView.h"
#include "Platform/UI/ImagePickerController.h"
#include "Platform/UI/LocationCommands.h"
#include "Platform/UI/TextDump.h"
#include "Platform/UI/ScriptRunner.h"

#include <cmath>
#include <sstream>

namespace kestro::testing {
namespace {

using MapViewTest = UITest;

TEST_F(MapViewTest, FittingARegionShowsItWholeAndPinsLandWhereTheyBelong)
{
    auto map = std::make_shared<maps::MapView>(ui::Rect { 0, 0, 375, 603 });
    window->addSubview(map);
    device::Coordinate centre { 30.27, 120.15 };
    // The view is 375 wide and 603 high, so with the same 500 asked for both ways the width
    // decides the fit. That is why the width is checked against the tight upper bound: 375 points
    // should span at least 1000 m, and less than 1020 m.
    map->setRegion({ centre, 500, 500 }, false);
    auto shown = map->region();
    EXPECT_GE(shown.halfWidthMeters, 500);
    EXPECT_LT(shown.halfWidthMeters, 500 * 1.02) << "the closest level that still shows the circle";
    EXPECT_EQ(map->centerCoordinate(), centre);
    // The centre coordinate has to land in the middle of the view: 375 / 2 = 187.5 and 603 / 2 =
    // 301.5.
    ui::Point mid = map->pointForCoordinate(centre);
    EXPECT_DOUBLE_EQ(mid.x, 187.5);
    EXPECT_DOUBLE_EQ(mid.y, 301.5);
    // North is up, east is right.
    EXPECT_LT(map->pointForCoordinate({ 30.28, 120.15 }).y, mid.y);
    EXPECT_GT(map->pointForCoordinate({ 30.27, 120.16 }).x, mid.x);

    map->setZoomLevel(12.5, false);
    EXPECT_DOUBLE_EQ(map->zoomLevel(), 12.5);
    // A level beyond the range is clamped to kMaxZoom, not refused, whereas a fractional one such
    // as 12.5 is kept as given.
    map->setZoomLevel(40, false);
    EXPECT_DOUBLE_EQ(map->zoomLevel(), maps::MapView::kMaxZoom);
    // No latitude reaches 200, so the map keeps the centre that setRegion gave it; the two zoom
    // changes in between have not moved it either.
    map->setCenterCoordinate({ 200, 0 }, false);
    EXPECT_EQ(map->centerCoordinate(), centre) << "an invalid centre is ignored";
}

TEST_F(MapViewTest, TheSelectedPinShowsItsCalloutUntilItIsRemoved)
{
    auto map = std::make_shared<maps::MapView>(ui::Rect { 0, 0, 375, 603 });
    window->addSubview(map);
    auto pin = std::make_shared<maps::PointAnnotation>(maps::PointAnnotation { { 30.27, 120.15 }, "我的位置", "杭州市西湖区" });
    auto other = std::make_shared<maps::PointAnnotation>(maps::PointAnnotation { { 30.0, 120.0 }, "别处", "" });
    map->selectAnnotation(pin, false);
    EXPECT_FALSE(driver.sees("我的位置")) << "only a pin on the map can be selected";
    map->addAnnotation(pin);
    // Adding the same pin object again does nothing, so three calls leave two annotations.
    map->addAnnotation(pin);
    map->addAnnotation(other);
    EXPECT_EQ(map->annotations().size(), 2u);
    // Centring on the pin first puts it, and so its callout, within the visible part of the map.
    map->setCenterCoordinate(pin->coordinate, false);
    map->selectAnnotation(pin, true);
    EXPECT_TRUE(driver.sees("我的位置"));
    EXPECT_TRUE(driver.sees("杭州市西湖区"));
    // The pin is still selected here; removing it has to take its callout off the screen as well.
    map->removeAnnotations();
    EXPECT_TRUE(map->annotations().empty());
    EXPECT_FALSE(driver.sees("我的位置"));
    auto circle = std::make_shared<maps::CircleOverlay>();
    map->addOverlay(circle);
    map->addOverlay(circle);
    EXPECT_EQ(map->overlays().size(), 1u);
    // The pins are gone and the circle, added twice, counts once. No zoom was set in this test, so
    // 12.0 is the level a new map starts with.
    EXPECT_NE(ui::dumpWindow(*window).text.find(" pins=0 circles=1 zoom=12.0\n"), std::string::npos)
        << ui::dumpWindow(*window).text;
}

TEST_F(MapViewTest, ThePickerTakesAtMostItsCountInTheOrderTicked)
{
    std::vector<gfx::ImagePtr> photos;
    for (int i = 0; i < 5; ++i)
        photos.push_back(gfx::Image::blank({ 10.0 + i, 10 }, 1, ui::Color::rgb(10 * i, 0, 0)));
    // The library is shared through current(), so these photos stay in it until the reset at the
    // end; they are set before the picker is presented.
    device::PhotoLibrary::current().setPhotos(photos);
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->maximumCount = 2;
    std::vector<gfx::ImagePtr> got;
    bool finished = false;
    // The callback writes to locals by reference, so it must not run after the test body has
    // returned.
    picker->didFinishPicking = [&](std::vector<gfx::ImagePtr> images) {
        got = std::move(images);
        finished = true;
    };
    root->presentViewController(picker, false);
    // Lets the work queued by the presentation finish, so that the photo cells are there to tap.
    core::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(driver.tap(ui::Query::id("photo3")));
    ASSERT_TRUE(driver.tap(ui::Query::id("photo1")));
    ASSERT_TRUE(driver.tap(ui::Query::id("photo4"))); // over the count: ignored
    EXPECT_TRUE(driver.sees("完成(2/2)"));
    ASSERT_TRUE(driver.tap(ui::Query::id("pickerDone")));
    ASSERT_TRUE(finished);
    // The ids count from zero, so photo3 is photos[3]. It comes before photos[1] because it was
    // ticked first, and the third tap has left no trace.
    EXPECT_EQ(got, (std::vector<gfx::ImagePtr> { photos[3], photos[1] }));
    device::PhotoLibrary::current().reset();
    EXPECT_FALSE(device::PhotoLibrary::current().photos().empty()) << "the phone has a few photos by default";
}

TEST_F(MapViewTest, TheLocationCommandMovesThePhone)
{
    auto& service = device::LocationService::current();
    // The service outlives a single test, so whatever fix, address or permission was set earlier
    // is cleared first.
    service.reset();
    std::ostringstream out;
    ui::ScriptRunner runner(out);
    ui::addLocationCommands(runner);
    struct Case {
        const char* line;
        bool ok;
    };
    // The lines run in order against one service, and the checks below read the state they leave
    // together. The three refused lines must not disturb the first line's fix: 91 is past the
    // highest latitude, 90.
    const Case cases[] = {
        { "location 30.27 120.15 \"浙江省杭州市西湖区\"", true },
        { "location 91 0", false },
        { "location north south", false },
        { "location allow sometimes", false },
        { "location allow whenInUse", true },
        { "location off", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(runner.runLine(c.line), c.ok) << c.line << ": " << runner.lastError();
    ASSERT_TRUE(service.fix());
    EXPECT_DOUBLE_EQ(service.fix()->coordinate.longitude, 120.15);
    EXPECT_EQ(service.address()->formattedAddress, "浙江省杭州市西湖区");
    // Switching the services off in the last line keeps both the permission and the fix; only
    // servicesEnabled changes.
    EXPECT_EQ(service.authorizationStatus(), device::AuthorizationStatus::WhenInUse);
    EXPECT_FALSE(service.servicesEnabled());
    EXPECT_TRUE(runner.runLine("location noaddress"));
    EXPECT_FALSE(service.address());
}

} // namespace
} // namespace kestro::testing
