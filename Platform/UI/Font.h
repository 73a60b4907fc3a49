#pragma once
// Fonts as views use them (see Platform/Gfx/Font.h).

#include "Platform/Gfx/Font.h"

namespace ui {
using gfx::Font;
} // namespace ui
