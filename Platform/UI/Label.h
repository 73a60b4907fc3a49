#pragma once
// A label: one text (plain or attributed) in a font and colour, on one or more lines, vertically
// centred in its bounds. Takes no touches unless told to.

#include "Platform/Gfx/Text.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/View.h"

#include <optional>

namespace ui {

class Label : public View {
public:
    explicit Label(Rect frame = {});

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    // When set, drawn instead of text/font/colour (setText clears it).
    const std::optional<AttributedString>& attributedText() const { return m_attributed; }
    void setAttributedText(std::optional<AttributedString> text);

    Font font = Font::system(17);
    Color textColor = Color::black();
    std::optional<Color> highlightedTextColor;
    bool highlighted = false;
    TextAlignment textAlignment = TextAlignment::Left;
    int numberOfLines = 1; // 0: as many as needed
    LineBreakMode lineBreakMode = LineBreakMode::TruncateTail;
    // Shrinks the font (down to minimumScaleFactor of its size) until one line fits the width.
    bool adjustsFontSizeToFitWidth = false;
    double minimumScaleFactor = 0;
    double preferredMaxLayoutWidth = 0;

    // The font actually drawn after shrinking to fit.
    Font effectiveFont() const;
    // Whole points, like the platform's label: a zero width means one unbounded line.
    Size sizeThatFits(Size size) const override;
    // The text as laid out in a box of `width`.
    gfx::TextBox textBox(double width) const;
    // Number of lines shown in the current bounds.
    int displayedLineCount() const;

    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "label"; }
    std::string textContent() const override { return m_attributed ? m_attributed->string() : m_text; }

private:
    std::string m_text;
    std::optional<AttributedString> m_attributed;
    // The text as last drawn, laid out once and kept until anything that shapes it changes: the box
    // built from the label's text, attributes, font, colour, alignment, line limit and line break
    // mode at the drawn width, and the drawn height (which limits the lines kept).
    struct Drawn {
        gfx::TextBox box;
        double height = 0;
        gfx::TextLayout layout;
    };
    mutable std::optional<Drawn> m_drawn;
    const gfx::TextLayout& layoutFor(const Rect& bounds) const;
};

} // namespace ui
