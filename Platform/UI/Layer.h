#pragma once
// The drawing properties a view's layer carries: rounded corners, border, shadow, an image mask.

#include "Platform/UI/Color.h"
#include "Platform/UI/Geometry.h"

#include <memory>

namespace gfx {
class Image;
}

namespace ui {

struct Layer {
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    bool masksToBounds = false;
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    Size shadowOffset { 0, -3 };
    double shadowRadius = 3;
    // Content outside the mask image's opaque pixels is hidden (stretched with the image's caps).
    std::shared_ptr<gfx::Image> mask;
    // For shape views: how much of the outline is stroked.
    double strokeStart = 0;
    double strokeEnd = 1;
    double rotation = 0; // radians, set by rotation key animations
};

} // namespace ui
