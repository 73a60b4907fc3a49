#pragma once
// Colours as views use them (see Platform/Gfx/Color.h).

#include "Platform/Gfx/Color.h"

namespace ui {
using gfx::Color;
} // namespace ui
