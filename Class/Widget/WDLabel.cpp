/*
 * Customises text drawing and hit testing on top of the stock label and button. WDLabel draws and
 * measures from the same attributed string, so a new text attribute belongs in
 * initAttributedString(), where both pick it up.
 */
#include "Class/Widget/WDLabel.h"

#include "Class/Category/UIViewColorPointAndMask.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/Gfx/Text.h"

#include <cmath>
#include <cstdint>

namespace kestro {

WDLabel::WDLabel(ui::Rect frame)
    : ui::Label(frame)
{
    setCharacterSpacing(1.5);
    setLinesSpacing(4);
    setParagraphSpacing(10);
}

void WDLabel::setCharacterSpacing(double spacing)
{
    m_characterSpacing = spacing;
    setNeedsDisplay();
}

void WDLabel::setLinesSpacing(long spacing)
{
    m_linesSpacing = spacing;
    setNeedsDisplay();
}

ui::AttributedString WDLabel::initAttributedString() const
{
    std::string s = text().empty() ? std::string(" ") : text();
    gfx::TextAttributes attributes = gfx::TextAttributes::of(font, textColor);
    // The kern is stored as a small whole number: 1.5 kerns by 1, 2.9 by 2.
    attributes.kern = static_cast<double>(static_cast<int8_t>(std::trunc(m_characterSpacing)));
    gfx::ParagraphStyle paragraph;
    paragraph.alignment = textAlignment == ui::TextAlignment::Center ? gfx::TextAlignment::Center
        : textAlignment == ui::TextAlignment::Right                  ? gfx::TextAlignment::Right
                                                                      : gfx::TextAlignment::Left;
    paragraph.lineSpacing = static_cast<double>(m_linesSpacing);
    paragraph.paragraphSpacing = m_paragraphSpacing;
    attributes.paragraph = paragraph;
    return ui::AttributedString(s, attributes);
}

int WDLabel::getAttributedStringHeightWidthValue(int width) const
{
    constexpr double kTall = 100000;
    auto text = initAttributedString();
    double bottom = gfx::boundingSize(text, width).height;
    // The descender is negative below the baseline, so this makes it a positive distance.
    double descent = -gfx::metricsOf(font).descender;
    // The last line's baseline measured from the bottom of a very tall frame, as a layout reports it.
    double baselineFromBottom = kTall - (bottom - descent);
    // Both parts are truncated separately, which can add a point. With bottom 30.4 and descent 3.2
    // the baseline is 99972.8 from the frame's bottom, and 100001 - 99972 + 3 gives 32.
    return static_cast<int>(kTall + 1 - std::trunc(baselineFromBottom) + std::trunc(descent));
}

void WDLabel::draw(gfx::Painter& painter, const ui::Rect&) const
{
    // The base label's drawing is bypassed, so its own text layout plays no part here.
    gfx::TextBox box;
    box.text = initAttributedString();
    box.width = bounds().width();
    box.maxLines = 0;
    box.alignment = box.text.paragraphStyle() ? box.text.paragraphStyle()->alignment : gfx::TextAlignment::Left;
    painter.save();
    // Text taller than the label is cut off at its edge; the save and restore keep this clip from
    // affecting later drawing.
    painter.clipRect({ 0, 0, bounds().width(), bounds().height() });
    painter.drawText(box, { 0, 0 });
    painter.restore();
}

// For a 100 by 20 rectangle and a text 40 wide, x is 60 right-aligned, 30 centred and 0 otherwise,
// with y at 10. A text wider than the rectangle gives a negative x when centred or right-aligned.
// The rectangle's origin is not added.
ui::Rect EWLabel::strikeRect(const ui::Rect& rect) const
{
    double t = gfx::sizeOfText(textContent(), effectiveFont()).width;
    double w = rect.width();
    double x = textAlignment == ui::TextAlignment::Right ? w - t
        : textAlignment == ui::TextAlignment::Center     ? w / 2 - t / 2
                                                          : 0;
    return { x, rect.height() / 2, t, kStrikeThickness };
}

void EWLabel::draw(gfx::Painter& painter, const ui::Rect& bounds) const
{
    // The text goes first so that the line lies over it.
    ui::Label::draw(painter, bounds);
    painter.fillRect(strikeRect(bounds), ui::Color::lightGray());
}

MLButton::MLButton(ui::Rect frame)
    : ui::Button(frame)
{
    // An opaque background would leave no transparent pixel for pointInside() to find.
    setBackgroundColor(ui::Color::clear());
}

bool MLButton::pointInside(ui::Point p) const
{
    bool inside = ui::Button::pointInside(p);
    // The pixel test runs only for points the base class accepts, so it can narrow the touch area
    // but not widen it.
    if (inside && isIgnoreTouchInTransparentPoint)
        return !isTansparentOfPoint(*this, p);
    return inside;
}

} // namespace kestro
