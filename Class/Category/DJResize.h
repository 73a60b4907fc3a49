#pragma once
// Image operations the face camera uses to prepare photos: crop a part of the bitmap, resize with an
// aspect fit or fill, the transform that turns an image's orientation upright, and rotation by
// degrees. Images made here have scale 1 and up orientation.

#include "Platform/UI/Image.h"

#include <vector>

namespace kestro {

// The content modes the resize takes (other values are refused).
inline constexpr int kDJContentModeAspectFit = 1;
inline constexpr int kDJContentModeAspectFill = 2;

// An affine transform kept as the steps that made it, applied in order (each step acts in the
// coordinate system the earlier ones left).
struct DJTransform {
    struct Step {
        enum Kind { Translate, Rotate, Scale } kind;
        double a = 0, b = 0;
        bool operator==(const Step&) const = default;
    };
    std::vector<Step> steps;

    DJTransform& translate(double x, double y);
    DJTransform& rotate(double radians);
    DJTransform& scale(double sx, double sy);
    bool isIdentity() const { return steps.empty(); }
    // Where a point of the drawing lands in the canvas.
    gfx::Point apply(gfx::Point p) const;
};

// The part of the image's bitmap (stored pixels) inside `rect`, cut to the bitmap; nothing when they
// do not overlap.
ui::ImagePtr croppedImage(const ui::Image& image, const gfx::Rect& rect);

// Resizes to (width × ratio, height × ratio) where the ratio is the smaller (aspect fit, mode 1) or
// the larger (aspect fill, mode 2) of bounds / image size. Any other mode throws
// std::invalid_argument("Unsupported content mode: N").
ui::ImagePtr resizedImageWithContentMode(const ui::Image& image, int contentMode, gfx::Size bounds, int interpolationQuality);

// The image upright, drawn into an integral (0, 0, newSize) canvas.
ui::ImagePtr resizedImage(const ui::Image& image, gfx::Size newSize, int interpolationQuality);

// The transform that draws the image's bitmap upright in a canvas of `size`.
DJTransform transformForOrientation(const ui::Image& image, gfx::Size size);

// The stored bitmap turned by `degrees` (clockwise for positive angles) in a canvas that is the
// bounding box of the turned size; the image's orientation flag is not applied.
ui::ImagePtr rotatedByDegrees(const ui::Image& image, double degrees);

} // namespace kestro
