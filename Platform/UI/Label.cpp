#include "Platform/UI/Label.h"

#include "Platform/Gfx/Painter.h"

#include <cmath>

namespace ui {

Label::Label(Rect frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
}

void Label::setText(std::string text)
{
    m_text = std::move(text);
    m_attributed.reset();
    setNeedsDisplay();
}

void Label::setAttributedText(std::optional<AttributedString> text)
{
    m_attributed = std::move(text);
    m_text = m_attributed ? m_attributed->string() : std::string {};
    setNeedsDisplay();
}

Font Label::effectiveFont() const
{
    if (!adjustsFontSizeToFitWidth || numberOfLines != 1 || m_text.empty() || width() <= 0)
        return font;
    double minSize = minimumScaleFactor > 0 ? font.size * minimumScaleFactor : font.size;
    Font f = font;
    while (f.size > minSize && gfx::sizeOfText(m_text, f).width > width())
        f.size = std::max(minSize, f.size - 0.5);
    return f;
}

gfx::TextBox Label::textBox(double w) const
{
    gfx::TextBox box;
    if (m_attributed) {
        // Ranges without a font or colour take the label's.
        AttributedString s(m_attributed->string(), TextAttributes::of(font, highlighted && highlightedTextColor ? *highlightedTextColor : textColor));
        for (const auto& run : m_attributed->runs())
            s.addAttributes(run.attributes, run.range);
        box.text = std::move(s);
    } else {
        box.text = AttributedString(m_text, TextAttributes::of(effectiveFont(), highlighted && highlightedTextColor ? *highlightedTextColor : textColor));
    }
    box.width = w;
    box.maxLines = numberOfLines;
    box.lineBreakMode = lineBreakMode;
    box.alignment = textAlignment;
    return box;
}

Size Label::sizeThatFits(Size size) const
{
    double w = size.width > 0 ? size.width : (numberOfLines == 1 ? 0 : preferredMaxLayoutWidth);
    auto box = textBox(w);
    if (numberOfLines == 1)
        box.width = 0; // one line: as wide as the text
    Size s = gfx::measure(box);
    if (size.width > 0 && numberOfLines != 1)
        s.width = std::min(s.width, size.width);
    return { std::ceil(s.width), std::ceil(s.height) };
}

int Label::displayedLineCount() const { return gfx::lineCount(textBox(width())); }

const gfx::TextLayout& Label::layoutFor(const Rect& bounds) const
{
    auto box = textBox(bounds.width());
    if (m_drawn && m_drawn->height == bounds.height() && m_drawn->box == box)
        return m_drawn->layout;
    Drawn drawn { box, bounds.height(), {} };
    drawn.layout = gfx::layOut(box);
    // More lines than fit: keep the lines that do.
    if (drawn.layout.size().height > bounds.height() && numberOfLines != 1) {
        auto metrics = gfx::metricsOf(font);
        int fit = std::max(1, int(bounds.height() / std::max(1.0, metrics.lineHeight)));
        box.maxLines = box.maxLines == 0 ? fit : std::min(box.maxLines, fit);
        if (box.lineBreakMode == LineBreakMode::WordWrap || box.lineBreakMode == LineBreakMode::CharWrap)
            box.lineBreakMode = LineBreakMode::TruncateTail;
        drawn.layout = gfx::layOut(box);
    }
    m_drawn = std::move(drawn);
    return m_drawn->layout;
}

void Label::draw(gfx::Painter& painter, const Rect& bounds) const
{
    if (m_text.empty())
        return;
    const auto& layout = layoutFor(bounds);
    Size s = layout.size();
    double y = bounds.y() + (bounds.height() - s.height) / 2;
    // Clipping costs a mask the size of the picture; only text that overflows needs it.
    bool overflows = s.width > bounds.width() + 0.5 || s.height > bounds.height() + 0.5;
    if (!overflows) {
        painter.drawText(layout, { bounds.x(), y });
        return;
    }
    painter.save();
    painter.clipRect(bounds);
    painter.drawText(layout, { bounds.x(), y });
    painter.restore();
}

} // namespace ui
