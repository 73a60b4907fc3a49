// The image and button helpers under the face camera: the JPEG quality rule, resizing by content
// mode, the orientation transform, rotation of the stored bitmap, and blocks as button actions.

#include "support/TestSupport.h"

#include "Class/Category/DJBlock.h"
#include "Class/Category/DJResize.h"
#include "Class/Category/UIImageExtensions.h"
#include "Platform/Gfx/Painter.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace kestro;

namespace {

// w x h pixels: the left half red, the right half blue.
ui::ImagePtr faceHalves(int w, int h, ui::Orientation o = ui::Orientation::Up)
{
    gfx::Painter p({ double(w), double(h) }, 1, true);
    // The split is computed in doubles and the orientation is attached only after drawing, so the
    // stored pixels stay red on the left and blue on the right whatever flag the caller asks for.
    p.fillRect({ 0, 0, w / 2.0, double(h) }, gfx::Color::rgb(255, 0, 0));
    p.fillRect({ w / 2.0, 0, w / 2.0, double(h) }, gfx::Color::rgb(0, 0, 255));
    return p.finish()->withOrientation(o);
}

// The margins tolerate small colour shifts from resampling, but an even blend at the seam, about
// (127, 0, 127), counts as neither red nor blue, so samples have to stay clear of the middle.
bool faceIsRed(gfx::RGBA c) { return c.r > 200 && c.b < 60; }
bool faceIsBlue(gfx::RGBA c) { return c.b > 200 && c.r < 60; }

TEST(FaceImageTest, LargePhotosAreCompressedTowards150000Bytes)
{
    // The limit is inclusive: 150000 bytes still expects 1.0, and one byte more switches to 1 -
    // 150000 / bytes. For 200000 that is 1 - 0.75 = 0.25, for 600000 it is 1 - 0.25 = 0.75.
    struct Case {
        size_t bytes;
        double quality;
    } cases[] = { { 1000, 1.0 }, { 150000, 1.0 }, { 150001, 1 - 150000.0 / 150001 }, { 200000, 0.25 }, { 600000, 0.75 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(compressionQualityForSize(c.bytes), c.quality) << c.bytes;

    auto photo = faceHalves(64, 48);
    EXPECT_DOUBLE_EQ(compressionQuality(*photo), 1.0);
    // With no quality given, the helper has to fall back on the computed one, here 1.0, so its
    // bytes must equal a direct encoding at 1.0.
    auto jpeg = compressedData(*photo);
    EXPECT_EQ(jpeg, photo->jpegData(1.0));
    EXPECT_THROW(compressedData(*photo, 1.5), std::invalid_argument);
    EXPECT_THROW(compressedData(*photo, -0.1), std::invalid_argument);
}

TEST(FaceImageTest, ResizingFitsOrFillsAndRefusesOtherContentModes)
{
    auto photo = faceHalves(400, 200);
    // Fit scales by the smaller ratio, min(100/400, 100/200) = 0.25, giving 100 x 50. Fill takes
    // the larger, 0.5, giving 200 x 100: the overflow is kept, not cropped to the bounds. The last
    // case has ratios 1.5 and 2, so filling also enlarges.
    struct Case {
        int mode;
        gfx::Size bounds;
        int w, h;
    } cases[] = {
        { kDJContentModeAspectFit, { 100, 100 }, 100, 50 },
        { kDJContentModeAspectFill, { 100, 100 }, 200, 100 },
        { kDJContentModeAspectFill, { 600, 400 }, 800, 400 },
    };
    for (const auto& c : cases) {
        auto out = resizedImageWithContentMode(*photo, c.mode, c.bounds, 3);
        EXPECT_EQ(out->pixelWidth(), c.w) << c.mode;
        EXPECT_EQ(out->pixelHeight(), c.h) << c.mode;
        // Sampling near both side edges at mid-height would expose a result that was mirrored or
        // cropped to one half.
        EXPECT_TRUE(faceIsRed(out->pixel(2, c.h / 2)));
        EXPECT_TRUE(faceIsBlue(out->pixel(c.w - 3, c.h / 2)));
    }
    for (int mode : { 0, 3, 7 }) {
        try {
            resizedImageWithContentMode(*photo, mode, { 100, 100 }, 3);
            // Reached only if nothing was thrown; an exception of another type passes the catch
            // below and fails the test as well.
            ADD_FAILURE() << "mode " << mode << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "Unsupported content mode: " + std::to_string(mode));
        }
    }
}

TEST(FaceImageTest, CroppingTakesBitmapPixelsInsideTheRectangle)
{
    auto photo = faceHalves(100, 50);
    // The crop starts at x = 60, past the seam at 50, so its first pixel is blue; a crop that
    // ignored the rectangle's origin would start red.
    auto right = croppedImage(*photo, { 60, 10, 30, 20 });
    ASSERT_TRUE(right);
    EXPECT_EQ(right->pixelWidth(), 30);
    EXPECT_EQ(right->pixelHeight(), 20);
    EXPECT_TRUE(faceIsBlue(right->pixel(0, 0)));
    // The rectangle runs to 140 both ways, but the bitmap ends at 100 x 50, leaving 100 - 40 = 60
    // by 50 - 40 = 10.
    auto overhang = croppedImage(*photo, { 40, 40, 100, 100 });
    ASSERT_TRUE(overhang);
    EXPECT_EQ(overhang->pixelWidth(), 60) << "cut to the bitmap";
    EXPECT_EQ(overhang->pixelHeight(), 10);
    // With no overlap at all the result is a null pointer, not an empty image, so callers must
    // check before dereferencing.
    EXPECT_FALSE(croppedImage(*photo, { 200, 0, 10, 10 }));
}

TEST(FaceImageTest, OrientationTransformsTurnTheBitmapUpright)
{
    struct Case {
        ui::Orientation orientation;
        // Where the drawing's origin and its point (1, 0) land in a 40 x 30 canvas.
        gfx::Point origin, unitX;
    } cases[] = {
        { ui::Orientation::Up, { 0, 0 }, { 1, 0 } },
        { ui::Orientation::Down, { 40, 30 }, { 39, 30 } },
        { ui::Orientation::Left, { 40, 0 }, { 40, 1 } },
        { ui::Orientation::Right, { 0, 30 }, { 0, 29 } },
        { ui::Orientation::UpMirrored, { 40, 0 }, { 39, 0 } },
        { ui::Orientation::LeftMirrored, { 40, 30 }, { 40, 29 } },
    };
    for (const auto& c : cases) {
        // The 4 x 4 image only supplies the orientation; the offsets come from the size passed in,
        // which is why Down moves the origin to (40, 30).
        auto t = transformForOrientation(*faceHalves(4, 4, c.orientation), { 40, 30 });
        auto o = t.apply({ 0, 0 }), x = t.apply({ 1, 0 });
        EXPECT_NEAR(o.x, c.origin.x, 1e-9) << int(c.orientation);
        EXPECT_NEAR(o.y, c.origin.y, 1e-9) << int(c.orientation);
        EXPECT_NEAR(x.x, c.unitX.x, 1e-9) << int(c.orientation);
        EXPECT_NEAR(x.y, c.unitX.y, 1e-9) << int(c.orientation);
    }
}

TEST(FaceImageTest, RotationTurnsTheStoredBitmapAndDropsTheOrientation)
{
    auto photo = faceHalves(40, 20);
    auto quarter = rotatedByDegrees(*photo, 90);
    EXPECT_EQ(quarter->pixelWidth(), 20);
    EXPECT_EQ(quarter->pixelHeight(), 40);
    EXPECT_TRUE(faceIsRed(quarter->pixel(10, 5))) << "clockwise: the left half is now on top";
    EXPECT_TRUE(faceIsBlue(quarter->pixel(10, 34)));

    // Shown through its flag this image would be 20 x 40, so a width of 40 after a zero turn
    // proves that the flag was ignored, and Up that it was dropped.
    auto sideways = faceHalves(40, 20, ui::Orientation::Right);
    auto same = rotatedByDegrees(*sideways, 0);
    EXPECT_EQ(same->orientation(), ui::Orientation::Up);
    EXPECT_EQ(same->pixelWidth(), 40) << "the bitmap as stored, not as the flag would show it";
    EXPECT_TRUE(faceIsRed(same->pixel(5, 10)));

    auto diagonal = rotatedByDegrees(*photo, 45);
    EXPECT_EQ(diagonal->pixelWidth(), diagonal->pixelHeight());
    // Each side of the bounding box is 40 cos 45° + 20 sin 45° = 60 * 0.7071, about 42.43; the
    // tolerance of 1 allows rounding to whole pixels either way.
    EXPECT_NEAR(diagonal->pixelWidth(), 60 * std::numbers::sqrt2 / 2, 1);
}

TEST(FaceImageTest, ButtonBlocksAllRunAndAnEmptyBlockAddsNothing)
{
    auto button = ui::Button::create();
    std::vector<std::string> ran;
    // Checked before any real block is added, since a later one would make hasTargets true and
    // hide a registered empty block.
    addActionBlock(*button, {}, ui::TouchUpInside);
    EXPECT_FALSE(button->hasTargets(ui::TouchUpInside));
    addActionBlock(*button, [&](ui::Control& sender) { ran.push_back(&sender == button.get() ? "first" : "?"); }, ui::TouchUpInside);
    addActionBlock(*button, [&](ui::Control&) { ran.push_back("second"); }, ui::TouchUpInside);
    addActionBlock(*button, [&](ui::Control&) { ran.push_back("down"); }, ui::TouchDown);
    // Sending twice shows that blocks stay registered and run in the order added; the TouchDown
    // block must stay silent, so "down" never appears in the list.
    button->sendActionsForControlEvents(ui::TouchUpInside);
    button->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "second", "first", "second" }));
}

} // namespace
