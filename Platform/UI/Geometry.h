#pragma once
// Points, sizes, rectangles, insets and transforms as views use them (see Platform/Gfx/Geometry.h).

#include "Platform/Gfx/Geometry.h"

namespace ui {
using gfx::EdgeInsets;
using gfx::Point;
using gfx::Rect;
using gfx::Size;
using gfx::toString;
using gfx::Transform;
} // namespace ui
