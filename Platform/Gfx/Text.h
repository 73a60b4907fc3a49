#pragma once
// Measuring text the way screens lay it out: one-line sizes, wrapped bounding boxes at a width with
// unbounded height, and font metrics. Every figure comes from Pango with one installed family, so the
// same string gives the same size on every machine. Call from the main thread.

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Geometry.h"

#include <string>

namespace gfx {

struct FontMetrics {
    double lineHeight = 0;
    double ascender = 0;
    double descender = 0; // negative
};

FontMetrics metricsOf(const ui::Font& font);

// Size of the text on one line (line breaks still start new lines).
ui::Size sizeOfText(const std::string& text, const ui::Font& font);
// Bounding box when wrapped at `width` (0 or less: no wrapping), height unbounded.
ui::Size boundingSize(const std::string& text, const ui::Font& font, double width,
                      const ui::ParagraphStyle& paragraph = {}, double kern = 0);
ui::Size boundingSize(const ui::AttributedString& text, double width);

// What a label shows: the size of its text in a box, limited to `maxLines` lines (0: no limit).
struct TextBox {
    ui::AttributedString text;
    double width = 0; // 0 or less: no wrapping
    int maxLines = 0;
    ui::LineBreakMode lineBreakMode = ui::LineBreakMode::WordWrap;
    ui::TextAlignment alignment = ui::TextAlignment::Left;
};
ui::Size measure(const TextBox& box);
// Number of lines the box lays out to (after the line limit).
int lineCount(const TextBox& box);

} // namespace gfx
