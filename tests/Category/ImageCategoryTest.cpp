#include "UI/UITest.h"

#include "Class/Category/UIImageExtension.h"
#include "Class/Category/UIViewColorPointAndMask.h"
#include "Platform/Device/Environment.h"

using namespace kestro;
using kestro::testing::UITest;

namespace {

using ImageCategoryTest = UITest;

// 2 x 1 pixels: red then blue.
ui::ImagePtr redBlue(ui::Orientation o = ui::Orientation::Up)
{
    auto img = ui::Image::fromPixels(2, 1, { 255, 0, 0, 255, 0, 0, 255, 255 });
    return o == ui::Orientation::Up ? img : img->withOrientation(o);
}

TEST_F(ImageCategoryTest, CircleImageIsTransparentOutsideTheInscribedEllipse)
{
    device::Environment::current().setScale(2);
    auto square = ui::Image::blank({ 60, 60 }, 1, ui::Color::rgb(10, 200, 30));
    auto circle = circleImage(*square);
    EXPECT_EQ(circle->size(), (ui::Size { 60, 60 }));
    EXPECT_EQ(circle->scale(), 2);
    EXPECT_EQ(circle->pixel(0, 0).a, 0);       // corner
    EXPECT_EQ(circle->pixel(119, 119).a, 0);
    EXPECT_EQ(circle->pixel(60, 60), (gfx::RGBA { 10, 200, 30, 255 })); // centre
    EXPECT_EQ(circle->pixel(60, 3).a, 255);    // the circle reaches the top edge

    // A wide image gives an ellipse: (10, 20) lies inside it but outside a centred circle.
    auto wide = circleImage(*ui::Image::blank({ 100, 40 }, 1, ui::Color::black()));
    EXPECT_EQ(wide->size(), (ui::Size { 100, 40 }));
    EXPECT_EQ(wide->pixel(2 * 10, 2 * 20).a, 255);
    EXPECT_EQ(wide->pixel(2 * 5, 2 * 5).a, 0); // near the corner, outside the ellipse
}

TEST_F(ImageCategoryTest, FixOrientationKeepsUprightImagesAndTurnsOthers)
{
    auto up = redBlue();
    EXPECT_EQ(ew_fixOrientation(up), up);
    EXPECT_EQ(ew_fixOrientation(nullptr), nullptr);

    // Turned right (EXIF 6): shown 1 wide and 2 high, the first stored pixel on top.
    auto fixed = ew_fixOrientation(redBlue(ui::Orientation::Right));
    EXPECT_EQ(fixed->orientation(), ui::Orientation::Up);
    ASSERT_EQ(fixed->pixelWidth(), 1);
    ASSERT_EQ(fixed->pixelHeight(), 2);
    EXPECT_EQ(fixed->pixel(0, 0), (gfx::RGBA { 255, 0, 0, 255 }));
    EXPECT_EQ(fixed->pixel(0, 1), (gfx::RGBA { 0, 0, 255, 255 }));
    // Mirrored: the pixels swap sides.
    auto mirrored = ew_fixOrientation(redBlue(ui::Orientation::UpMirrored));
    EXPECT_EQ(mirrored->pixel(0, 0), (gfx::RGBA { 0, 0, 255, 255 }));
}

TEST_F(ImageCategoryTest, ScaledGreyAndOneColourImages)
{
    auto scaled = ew_scaleToSize(*ui::Image::blank({ 30, 10 }, 2, ui::Color::red()), { 200, 200 });
    EXPECT_EQ(scaled->scale(), 1);
    EXPECT_EQ(scaled->pixelWidth(), 200);
    EXPECT_EQ(scaled->pixelHeight(), 200);
    // Drawn one point larger, so the last row and column are covered too.
    EXPECT_EQ(scaled->pixel(199, 199), (gfx::RGBA { 255, 0, 0, 255 }));

    auto grey = ui_imageRemoveColor(*ui::Image::fromPixels(1, 1, { 100, 50, 200, 128 }));
    uint8_t g = static_cast<uint8_t>((77 * 100 + 28 * 50 + 151 * 200) >> 8);
    auto px = grey->pixel(0, 0);
    EXPECT_EQ(px.a, 128);
    EXPECT_NEAR(px.r, g, 2); // alpha 128 is stored premultiplied
    EXPECT_EQ(px.r, px.g);
    EXPECT_EQ(px.g, px.b);

    auto dot = ui_imageWithColor(ui::Color::rgb(1, 2, 3));
    EXPECT_EQ(dot->size(), (ui::Size { 1, 1 }));
    EXPECT_EQ(dot->pixel(0, 0), (gfx::RGBA { 1, 2, 3, 255 }));
    EXPECT_EQ(ew_imageWithContentOfFile("no-such-picture.png"), nullptr);
}

TEST_F(ImageCategoryTest, ColourOfAPoint)
{
    ui::View view(ui::Rect { 0, 0, 20, 20 });
    auto inner = ui::make<ui::View>(ui::Rect { 10, 0, 10, 20 });
    inner->setBackgroundColor(ui::Color::rgb(0, 255, 0, 0.5));
    view.addSubview(inner);
    EXPECT_EQ(colorOfPoint(view, { 5, 5 }), ui::Color::clear());
    EXPECT_TRUE(isTansparentOfPoint(view, { 5, 5 }));
    EXPECT_TRUE(isTansparentOfPoint(view, { 25, 5 })); // outside
    uint8_t px[4];
    RGBA(view, px, { 15, 5 });
    EXPECT_EQ(px[0], 0);
    EXPECT_NEAR(px[1], 128, 1); // premultiplied
    EXPECT_NEAR(px[3], 128, 1);
    EXPECT_FALSE(isTansparentOfPoint(view, { 15, 5 }));
    EXPECT_NEAR(colorOfPoint(view, { 15, 5 }).alpha(), 0.5, 0.01);
}

TEST_F(ImageCategoryTest, ImageMaskFollowsTheViewUntilAnotherMaskIsSet)
{
    // A bubble-like mask: opaque except a transparent 2-point column on the left.
    std::vector<uint8_t> px;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            uint8_t a = x < 2 ? 0 : 255;
            px.insert(px.end(), { 0, 0, 0, a });
        }
    auto bubble = ui::Image::fromPixels(10, 10, px)->resizable({ 3, 3, 3, 3 });

    ui::View view(ui::Rect { 0, 0, 40, 40 });
    view.setBackgroundColor(ui::Color::red());
    setMaskWithImage(view, bubble);
    EXPECT_TRUE(isUseSetMaskWithImage(view.layer()));
    EXPECT_TRUE(isTansparentOfPoint(view, { 1, 20 }));
    EXPECT_FALSE(isTansparentOfPoint(view, { 39, 39 }));

    view.setFrame({ 0, 0, 80, 60 });
    // The caps keep their size, the middle stretches to the new size.
    EXPECT_TRUE(isTansparentOfPoint(view, { 1, 50 }));
    EXPECT_FALSE(isTansparentOfPoint(view, { 79, 59 }));
    EXPECT_FALSE(isTansparentOfPoint(view, { 40, 30 }));

    view.layer().mask = ui::Image::blank({ 5, 5 }, 1, ui::Color::black());
    EXPECT_FALSE(isUseSetMaskWithImage(view.layer()));
    setIsUseSetMaskWithImage(view.layer(), true);
    EXPECT_TRUE(isUseSetMaskWithImage(view.layer()));
}

} // namespace
