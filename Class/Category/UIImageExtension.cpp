/*
 * Makes new pictures by two routes: drawing into a painter for scaling and circle cut-outs, and
 * working on RGBA bytes for grey copies and square crops. Sources are not altered, and a picture
 * that is already upright or square comes back as the same shared image. No state is kept between
 * calls.
 */
#include "Class/Category/UIImageExtension.h"

#include "Class/Category/EWUtils.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Painter.h"

#include <algorithm>
#include <vector>

namespace kestro {

ui::ImagePtr ew_fixOrientation(const ui::ImagePtr& image)
{
    if (!image || image->orientation() == ui::Orientation::Up)
        return image;
    return image->normalized();
}

ui::ImagePtr ew_scaleToSize(const ui::Image& image, ui::Size size)
{
    gfx::Painter painter(size, 1, false);
    painter.drawImage(image, { 0, 0, size.width + 1, size.height + 1 });
    return painter.image();
}

ui::ImagePtr ui_imageRemoveColor(const ui::Image& image)
{
    auto pixels = image.rgbaPixels();
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        // The weights add up to 256, so the shift by 8 divides by their sum and white stays 255. A
        // pixel of 255, 0, 0 gives 19635 >> 8 = 76.
        unsigned grey = (77u * pixels[i] + 28u * pixels[i + 1] + 151u * pixels[i + 2]) >> 8;
        pixels[i] = pixels[i + 1] = pixels[i + 2] = static_cast<uint8_t>(grey);
    }
    return ui::Image::fromPixels(image.pixelWidth(), image.pixelHeight(), pixels, 1);
}

ui::ImagePtr ew_imageWithContentOfFile(const std::string& fileName)
{
    auto path = EWUtils::ew_bundleFile(fileName);
    if (path.empty())
        return nullptr;
    return ui::Image::fromFile(path);
}

// The image must not be null, as its size is read at once.
ui::ImagePtr ew_centredSquare(const ui::ImagePtr& image)
{
    int w = image->pixelWidth(), h = image->pixelHeight();
    int side = std::min(w, h);
    if (side <= 0 || w == h)
        return image;
    auto pixels = image->rgbaPixels();
    // For 5 x 3 pixels side is 3, left is 1 and top is 0; an odd spare column or row is dropped at
    // the right or bottom.
    int left = (w - side) / 2, top = (h - side) / 2;
    std::vector<uint8_t> square(static_cast<size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y) {
        // Four bytes per pixel: in that 5 x 3 image, row 1 starts at pixel 6, byte 24.
        auto from = pixels.begin() + (static_cast<ptrdiff_t>(top + y) * w + left) * 4;
        std::copy(from, from + side * 4, square.begin() + static_cast<ptrdiff_t>(y) * side * 4);
    }
    return ui::Image::fromPixels(side, side, square, image->scale());
}

ui::ImagePtr ui_imageWithColor(const ui::Color& color) { return ui::Image::blank({ 1, 1 }, 1, color); }

ui::ImagePtr circleImage(const ui::Image& image)
{
    auto size = image.size();
    gfx::Painter painter(size, device::Environment::current().scale(), false);
    ui::Rect rect { 0, 0, size.width, size.height };
    // The clip affects only later drawing, so it has to come before drawImage.
    painter.clipEllipse(rect);
    painter.drawImage(image, rect);
    return painter.image();
}

} // namespace kestro
