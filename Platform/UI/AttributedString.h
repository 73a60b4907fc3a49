#pragma once
// Attributed text as labels use it (see Platform/Gfx/AttributedString.h).

#include "Platform/Gfx/AttributedString.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"

namespace ui {
using gfx::AttributedString;
using gfx::LineBreakMode;
using gfx::ParagraphStyle;
using gfx::Range;
using gfx::TextAlignment;
using gfx::TextAttributes;
} // namespace ui
