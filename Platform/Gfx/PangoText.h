#pragma once
// Internal to Gfx: Pango layouts for a text box, shared by measuring and drawing.

#include "Platform/Gfx/Text.h"

#include <pango/pangocairo.h>

#include <vector>

namespace gfx::detail {

struct Paragraph {
    PangoLayout* layout = nullptr; // owned
    double y = 0;      // top, relative to the box
    double height = 0; // of the lines kept
    int lines = 0;
};

struct LaidOut {
    std::vector<Paragraph> paragraphs;
    gfx::Size size;
    int lines = 0;
    LaidOut() = default;
    LaidOut(const LaidOut&) = delete;
    LaidOut& operator=(const LaidOut&) = delete;
    LaidOut(LaidOut&&) = default;
    ~LaidOut();
};

// Lays out a box on `context` (the measuring context when null).
LaidOut layoutBox(const TextBox& box, PangoContext* context = nullptr);
PangoFontDescription* describe(const gfx::Font& font); // caller frees

} // namespace gfx::detail
