/*
 * Builds small images from raw RGBA bytes, sends them through encoding, decoding, turning and
 * drawing, and reads single pixels back to check the result. Named pictures come from a resource
 * directory through a cache, with a list of names that were not found; all three are shared state,
 * so tests that depend on them clear or restore them. Sizes are in points, while pixel() and
 * pixelWidth() count pixels, and the scale links the two.
 */
#include "support/TestSupport.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Gfx/Image.h"
#include "Platform/Gfx/Painter.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace gfx;

namespace {

// Opaque, with red rising by column and green by row, so a misplaced pixel shows. At (7, 5) of an
// 8 x 6 picture red is 7 * 255 / 8 = 223, green 5 * 255 / 6 = 212 and blue 35.
ImagePtr gradient(int w, int h)
{
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.insert(px.end(), { uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x * y) % 256), 255 });
    return Image::fromPixels(w, h, px);
}

TEST(Image, PixelsComeBackInRGBAOrder)
{
    auto img = Image::fromPixels(2, 1, { 255, 0, 0, 255, 0, 0, 255, 128 });
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixel(0, 0), (RGBA { 255, 0, 0, 255 }));
    auto blue = img->pixel(1, 0);
    EXPECT_EQ(blue.b, 255);
    EXPECT_EQ(blue.a, 128);
    // Outside the picture the answer is an empty colour, not a read past the buffer.
    EXPECT_EQ(img->pixel(5, 5), RGBA {});
}

TEST(Image, PngRoundTripKeepsPixels)
{
    auto img = gradient(16, 8);
    auto back = Image::fromData(img->pngData());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 16);
    // PNG loses nothing, so the bytes must match exactly.
    EXPECT_EQ(back->rgbaPixels(), img->rgbaPixels());
}

TEST(Image, JpegQualityChangesTheSize)
{
    auto img = gradient(128, 128);
    auto low = img->jpegData(0.1), high = img->jpegData(0.95);
    ASSERT_FALSE(low.empty());
    EXPECT_LT(low.size(), high.size());
    auto decoded = Image::fromData(high);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), (gfx::Size { 128, 128 }));
    auto p = decoded->pixel(64, 64), q = img->pixel(64, 64);
    // JPEG is lossy, so the colours need only be close. Blue wraps at 256 and jumps between
    // neighbours, and is not compared.
    EXPECT_NEAR(p.r, q.r, 20);
    EXPECT_NEAR(p.g, q.g, 20);
    // Out-of-range qualities are clamped, not refused.
    EXPECT_FALSE(img->jpegData(-1).empty());
    EXPECT_FALSE(img->jpegData(7).empty());
}

TEST(Image, GarbageIsNotAnImage)
{
    EXPECT_EQ(Image::fromData("not an image"), nullptr);
    // This and the next input start with the proper PNG and JPEG signatures, so recognising the
    // first bytes is not enough; a failed decode must give null as well.
    EXPECT_EQ(Image::fromData("\x89PNG\r\n\x1a\nbroken"), nullptr);
    EXPECT_EQ(Image::fromData(std::string("\xff\xd8\xff\xe0 broken", 12)), nullptr);
}

TEST(Image, MissingNamedResourceIsAPlaceholderThatKeepsItsName)
{
    // Other lookups may already have added names to the shared list, and the comparison below
    // expects exactly one.
    Image::clearMissingNames();
    auto img = Image::named("no_such_picture");
    ASSERT_TRUE(img);
    EXPECT_TRUE(img->isPlaceholder());
    EXPECT_EQ(img->name(), "no_such_picture");
    EXPECT_EQ(img->size(), (gfx::Size { 40, 40 }));
    auto real = Image::named("jz1");
    EXPECT_FALSE(real->isPlaceholder());
    EXPECT_EQ(real->name(), "jz1");
    // The name is kept as it was asked for, extension included.
    EXPECT_EQ(Image::named("jz1.png")->name(), "jz1.png");

    // The missing name is listed, the found ones are not; asked again after a clear, the cached
    // placeholder is listed again.
    EXPECT_EQ(Image::missingNames(), std::vector<std::string> { "no_such_picture" });
    Image::clearMissingNames();
    EXPECT_TRUE(Image::missingNames().empty());
    // Clearing the list leaves the cache alone, so the same objects come back.
    EXPECT_EQ(Image::named("no_such_picture"), img);
    EXPECT_EQ(Image::named("jz1"), real);
    EXPECT_EQ(Image::missingNames(), std::vector<std::string> { "no_such_picture" });
    Image::clearMissingNames();
}

TEST(Image, AppPicturesAreDrawnAtTheirPointSize)
{
    // Pictures the screens name (guide pages, back arrow, tab and menu icons, the assistant button):
    // a missing or misnamed file would show a grey placeholder box instead.
    struct Case {
        const char* name;
        gfx::Size points;
    };
    // The sizes are points at scale 2, so 375 x 667 stands for a file of 750 x 1334 pixels.
    for (auto c : { Case { "lunchOne.jpg", { 375, 667 } }, Case { "lunchThree.jpg", { 375, 667 } },
             Case { "组1.png", { 320, 480 } }, Case { "组3.png", { 320, 480 } }, Case { "left", { 28, 24 } },
             Case { "navi_back.png", { 12, 20 } }, Case { "classroom", { 25, 25 } }, Case { "me_p", { 25, 25 } },
             Case { "kcqd", { 26, 26 } }, Case { "bsmq", { 55, 30 } }, Case { "yjt", { 8, 14 } },
             Case { "dxk", { 18, 18 } } }) {
        SCOPED_TRACE(c.name);
        auto img = Image::named(c.name);
        EXPECT_FALSE(img->isPlaceholder());
        EXPECT_EQ(img->size(), c.points);
        EXPECT_EQ(img->scale(), 2);
        EXPECT_EQ(img->name(), c.name);
    }
}

TEST(Image, NamedResourceThatDoesNotDecodeIsAPlaceholder)
{
    // The process id keeps test runs going on at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("kestro-images-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "broken.png") << "\x89PNG\r\n\x1a\nnot really";
    std::ofstream(dir / "fine@2x.png", std::ios::binary) << gradient(8, 6)->pngData();
    // A header that reads, with the picture cut off after it: the size is known before the pixels.
    std::ofstream(dir / "cut@2x.png", std::ios::binary) << gradient(8, 6)->pngData().substr(0, 40);
    auto previous = core::Bundle::resourceDirectory();
    core::Bundle::setResourceDirectory(dir.string());
    // Names looked up earlier would otherwise still be answered from the previous directory.
    Image::clearNamedCache();

    auto broken = Image::named("broken");
    auto fine = Image::named("fine");
    EXPECT_TRUE(broken->isPlaceholder());
    EXPECT_EQ(broken->size(), (gfx::Size { 40, 40 }));
    EXPECT_FALSE(fine->isPlaceholder());
    EXPECT_EQ(fine->size(), (gfx::Size { 4, 3 }));
    // (7, 5) is the last pixel of the 8 x 6 file, although its size at @2x is 4 x 3 points.
    EXPECT_EQ(fine->pixel(7, 5), gradient(8, 6)->pixel(7, 5));
    auto cut = Image::named("cut");
    EXPECT_EQ(cut->size(), (gfx::Size { 4, 3 })) << "the size the header promised, which layout already used";
    EXPECT_EQ(cut->pixel(7, 5), (gfx::RGBA { 220, 220, 220, 255 })) << "drawn as a grey box of that size";
    EXPECT_EQ(cut->pixelWidth(), 8);
    // One name, one image, however often it is asked for.
    EXPECT_EQ(Image::named("fine"), fine);

    core::Bundle::setResourceDirectory(previous);
    // Cleared after the directory is restored, so the pictures made here do not answer for later
    // lookups.
    Image::clearNamedCache();
    std::filesystem::remove_all(dir);
}

TEST(Image, SidewaysOrientationsSwapTheSizeAndDrawUpright)
{
    // 2 x 1: red then green.
    auto img = Image::fromPixels(2, 1, { 255, 0, 0, 255, 0, 255, 0, 255 });
    struct Case {
        Orientation o;
        gfx::Size size;
        RGBA firstPixel;
    };
    // Right is a quarter turn clockwise, which brings the red left pixel to the top; Left turns
    // the other way and brings green there. Mirroring and turning by half both put green first in
    // a single row.
    std::vector<Case> cases = {
        { Orientation::Up, { 2, 1 }, { 255, 0, 0, 255 } },
        { Orientation::UpMirrored, { 2, 1 }, { 0, 255, 0, 255 } },
        { Orientation::Down, { 2, 1 }, { 0, 255, 0, 255 } },
        { Orientation::Right, { 1, 2 }, { 255, 0, 0, 255 } },
        { Orientation::Left, { 1, 2 }, { 0, 255, 0, 255 } },
    };
    for (auto& c : cases) {
        auto turned = img->withOrientation(c.o);
        EXPECT_EQ(turned->size(), c.size) << int(c.o);
        auto upright = turned->normalized();
        EXPECT_EQ(upright->orientation(), Orientation::Up);
        EXPECT_EQ(upright->pixel(0, 0), c.firstPixel) << int(c.o);
    }
}

TEST(Image, ContextClipsToAnEllipseAndScales)
{
    Painter p({ 20, 20 }, 2);
    // The clip must be set before the fill, as it limits what is drawn after it.
    p.clipEllipse({ 0, 0, 20, 20 });
    p.fillRect({ 0, 0, 20, 20 }, gfx::Color::red());
    auto img = p.image();
    EXPECT_EQ(img->pixelWidth(), 40);
    EXPECT_EQ(img->size(), (gfx::Size { 20, 20 }));
    // 20 points at scale 2 are 40 pixels, so (20, 20) is the middle of the circle.
    EXPECT_EQ(img->pixel(20, 20).r, 255);
    EXPECT_EQ(img->pixel(0, 0).a, 0); // the corner is outside the circle
}

TEST(Image, StretchableCapsKeepTheirSize)
{
    // 3 x 3: a black border around a white middle.
    std::vector<uint8_t> px;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t v = (x == 1 && y == 1) ? 255 : 0;
            px.insert(px.end(), { v, v, v, 255 });
        }
    // Caps of 1 on each side leave the single white pixel to stretch. Drawn at 30 x 10, the border
    // stays 1 wide and the white covers 28 x 8.
    auto img = Image::fromPixels(3, 3, px)->resizable({ 1, 1, 1, 1 });
    Painter p({ 30, 10 }, 1);
    p.drawImage(*img, { 0, 0, 30, 10 });
    auto out = p.image();
    EXPECT_EQ(out->pixel(0, 5).r, 0);
    EXPECT_EQ(out->pixel(15, 5).r, 255);
    EXPECT_EQ(out->pixel(29, 5).r, 0);
    EXPECT_EQ(out->pixel(15, 0).r, 0);
}

TEST(Image, PlaceImageByContentMode)
{
    gfx::Rect box { 0, 0, 100, 50 };
    // Fit takes the smaller factor, 50 / 20 = 2.5, giving 50 x 50 at x = (100 - 50) / 2 = 25. Fill
    // takes the larger, 100 / 20 = 5, giving 100 x 100 at y = (50 - 100) / 2 = -25, which sticks
    // out above and below the box.
    EXPECT_EQ(placeImage({ 20, 20 }, box, ContentMode::ScaleAspectFit), (gfx::Rect { 25, 0, 50, 50 }));
    EXPECT_EQ(placeImage({ 20, 20 }, box, ContentMode::ScaleAspectFill), (gfx::Rect { 0, -25, 100, 100 }));
    EXPECT_EQ(placeImage({ 20, 20 }, box, ContentMode::Center), (gfx::Rect { 40, 15, 20, 20 }));
    EXPECT_EQ(placeImage({ 20, 20 }, box, ContentMode::ScaleToFill), box);
}

} // namespace
