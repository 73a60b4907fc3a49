#include "Class/Category/UIImageExtension.h"

#include "Class/Category/EWUtils.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Painter.h"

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

ui::ImagePtr ui_imageWithColor(const ui::Color& color) { return ui::Image::blank({ 1, 1 }, 1, color); }

ui::ImagePtr circleImage(const ui::Image& image)
{
    auto size = image.size();
    gfx::Painter painter(size, device::Environment::current().scale(), false);
    ui::Rect rect { 0, 0, size.width, size.height };
    painter.clipEllipse(rect);
    painter.drawImage(image, rect);
    return painter.image();
}

} // namespace kestro
