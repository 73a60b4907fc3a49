/*
 * Makes new bitmaps from photos by two routes: cropping copies stored pixels row by row, while
 * resizing and rotating draw through a gfx::Painter and return what it finishes with. Fitting or
 * filling a box works out one ratio and passes the resulting size to the plain resize. The
 * orientation transform is a list of steps, which apply() replays on a point from the last to the
 * first. The source image is left unchanged.
 */
#include "Class/Category/DJResize.h"

#include "Platform/Gfx/Painter.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace kestro {

DJTransform& DJTransform::translate(double x, double y)
{
    steps.push_back({ Step::Translate, x, y });
    return *this;
}

DJTransform& DJTransform::rotate(double radians)
{
    steps.push_back({ Step::Rotate, radians, 0 });
    return *this;
}

DJTransform& DJTransform::scale(double sx, double sy)
{
    steps.push_back({ Step::Scale, sx, sy });
    return *this;
}

gfx::Point DJTransform::apply(gfx::Point p) const
{
    // The last step acts first on a point of the drawing.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        switch (it->kind) {
        case Step::Translate:
            p = { p.x + it->a, p.y + it->b };
            break;
        case Step::Rotate: {
            double c = std::cos(it->a), s = std::sin(it->a);
            // With y pointing down, a positive angle turns clockwise: a quarter turn takes (1, 0)
            // to (0, 1).
            p = { p.x * c - p.y * s, p.x * s + p.y * c };
            break;
        }
        case Step::Scale:
            p = { p.x * it->a, p.y * it->b };
            break;
        }
    }
    return p;
}

ui::ImagePtr croppedImage(const ui::Image& image, const gfx::Rect& rect)
{
    int bw = image.pixelWidth(), bh = image.pixelHeight();
    // A half-pixel origin (the centre of an odd overhang) keeps the rectangle's own size.
    int left = static_cast<int>(std::floor(rect.origin.x)), top = static_cast<int>(std::floor(rect.origin.y));
    // An origin before the bitmap shortens the result: left -2 with width 5 gives x0 = 0 and x1 =
    // 3, so three columns remain.
    int x0 = std::max(0, left), y0 = std::max(0, top);
    int x1 = std::min(bw, left + static_cast<int>(std::lround(rect.size.width)));
    int y1 = std::min(bh, top + static_cast<int>(std::lround(rect.size.height)));
    if (x1 <= x0 || y1 <= y0)
        return nullptr;
    auto all = image.rgbaPixels();
    int w = x1 - x0, h = y1 - y0;
    std::vector<uint8_t> part(static_cast<size_t>(w) * h * 4);
    // Source rows are bw pixels long and target rows w, so each row is copied on its own. The
    // size_t casts widen the offsets before they are multiplied, beyond the range of int.
    for (int y = 0; y < h; ++y)
        std::copy_n(all.begin() + ((static_cast<size_t>(y0 + y) * bw + x0) * 4), static_cast<size_t>(w) * 4,
            part.begin() + static_cast<size_t>(y) * w * 4);
    return ui::Image::fromPixels(w, h, part, 1);
}

ui::ImagePtr resizedImageWithContentMode(const ui::Image& image, int contentMode, gfx::Size bounds, int interpolationQuality)
{
    gfx::Size size = image.size();
    double horizontal = bounds.width / size.width;
    double vertical = bounds.height / size.height;
    // A 200 × 100 image in bounds of 100 × 100 gives 0.5 and 1: fit makes 100 × 50, fill makes 200
    // × 100 and overhangs, since nothing is cut here.
    double ratio;
    if (contentMode == kDJContentModeAspectFit)
        ratio = std::min(horizontal, vertical);
    else if (contentMode == kDJContentModeAspectFill)
        ratio = std::max(horizontal, vertical);
    else
        throw std::invalid_argument("Unsupported content mode: " + std::to_string(contentMode));
    return resizedImage(image, { size.width * ratio, size.height * ratio }, interpolationQuality);
}

ui::ImagePtr resizedImage(const ui::Image& image, gfx::Size newSize, int interpolationQuality)
{
    (void)interpolationQuality; // the drawing always filters smoothly
    // An integral canvas, as the bitmap context would have; the picture is drawn upright whatever
    // the image's orientation (a sideways image swaps its sides before it is stretched).
    gfx::Size canvas { std::max(1.0, std::round(newSize.width)), std::max(1.0, std::round(newSize.height)) };
    gfx::Painter p(canvas, 1, true);
    p.drawImage(image, gfx::Rect { 0, 0, canvas.width, canvas.height });
    return p.finish();
}

DJTransform transformForOrientation(const ui::Image& image, gfx::Size size)
{
    using O = ui::Orientation;
    double w = size.width, h = size.height;
    DJTransform t;
    // `size` is the upright canvas, so a sideways bitmap is h wide and w high. For Left, a bitmap
    // point (x, y) lands on (w - y, x).
    switch (image.orientation()) {
    case O::Down:
    case O::DownMirrored:
        t.translate(w, h).rotate(std::numbers::pi);
        break;
    case O::Left:
    case O::LeftMirrored:
        t.translate(w, 0).rotate(std::numbers::pi / 2);
        break;
    case O::Right:
    case O::RightMirrored:
        t.translate(0, h).rotate(-std::numbers::pi / 2);
        break;
    default:
        break;
    }
    // The mirror is appended last and so acts first, inside the bitmap's own width: w for upright
    // pictures, h for sideways ones.
    switch (image.orientation()) {
    case O::UpMirrored:
    case O::DownMirrored:
        t.translate(w, 0).scale(-1, 1);
        break;
    case O::LeftMirrored:
    case O::RightMirrored:
        t.translate(h, 0).scale(-1, 1);
        break;
    default:
        break;
    }
    return t;
}

ui::ImagePtr rotatedByDegrees(const ui::Image& image, double degrees)
{
    double angle = degrees / 180.0 * std::numbers::pi;
    double w = image.pixelWidth(), h = image.pixelHeight();
    // Absolute values make the bounding box the same for either direction: 40 × 30 turned by 90 or
    // -90 degrees needs 30 × 40.
    double c = std::abs(std::cos(angle)), s = std::abs(std::sin(angle));
    // The rounding keeps a quarter turn from growing a pixel through the sine's tiny remainder.
    gfx::Size canvas { std::max(1.0, std::round(w * c + h * s)), std::max(1.0, std::round(w * s + h * c)) };
    gfx::Painter p(canvas, 1, false);
    // With the origin at the canvas centre, drawing from (-w / 2, -h / 2) turns the bitmap about
    // its own middle.
    p.translate(canvas.width / 2, canvas.height / 2);
    p.rotate(angle);
    auto stored = image.withOrientation(ui::Orientation::Up)->withScale(1);
    p.drawImage(*stored, gfx::Rect { -w / 2, -h / 2, w, h });
    return p.finish();
}

} // namespace kestro
