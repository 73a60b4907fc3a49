#pragma once
// Measuring text the way screens lay it out: one-line sizes, wrapped bounding boxes at a width with
// unbounded height, and font metrics. Every figure comes from Pango with one installed family, so the
// same string gives the same size on every machine. Call from the main thread.

#include "Platform/Gfx/AttributedString.h"
#include "Platform/Gfx/Geometry.h"

#include <memory>
#include <string>

namespace gfx {

namespace detail {
struct LaidOut;
}

struct FontMetrics {
    double lineHeight = 0;
    double ascender = 0;
    double descender = 0; // negative
};

FontMetrics metricsOf(const gfx::Font& font);

// Size of the text on one line (line breaks still start new lines).
gfx::Size sizeOfText(const std::string& text, const gfx::Font& font);
// Bounding box when wrapped at `width` (0 or less: no wrapping), height unbounded.
gfx::Size boundingSize(const std::string& text, const gfx::Font& font, double width,
                      const gfx::ParagraphStyle& paragraph = {}, double kern = 0);
gfx::Size boundingSize(const gfx::AttributedString& text, double width);

// What a label shows: the size of its text in a box, limited to `maxLines` lines (0: no limit).
struct TextBox {
    gfx::AttributedString text;
    double width = 0; // 0 or less: no wrapping
    int maxLines = 0;
    gfx::LineBreakMode lineBreakMode = gfx::LineBreakMode::WordWrap;
    gfx::TextAlignment alignment = gfx::TextAlignment::Left;
    bool operator==(const TextBox&) const = default;
};
gfx::Size measure(const TextBox& box);
// Number of lines the box lays out to (after the line limit).
int lineCount(const TextBox& box);

// A box laid out once, to be measured and drawn as often as needed (a painter draws it at any scale).
// Copies share the layout. Nothing laid out: empty, zero size.
class TextLayout {
public:
    TextLayout() = default;
    bool empty() const { return !m_laid; }
    gfx::Size size() const;
    int lineCount() const;

private:
    friend TextLayout layOut(const TextBox& box);
    friend class Painter;
    std::shared_ptr<const detail::LaidOut> m_laid;
};
TextLayout layOut(const TextBox& box);

} // namespace gfx
