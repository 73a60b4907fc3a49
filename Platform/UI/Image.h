#pragma once
// Images as views use them (see Platform/Gfx/Image.h).

#include "Platform/Gfx/Image.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Geometry.h"

namespace ui {
using gfx::Image;
using gfx::ImagePtr;
using gfx::Orientation;
} // namespace ui
