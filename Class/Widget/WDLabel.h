#pragma once
// Labels and a button with drawing or hit testing of their own: WDLabel spaces its characters,
// lines and paragraphs and measures the height its text needs at a width; EWLabel strikes its text
// through with a thin grey line; MLButton can ignore touches on its fully transparent pixels.

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"

namespace kestro {

class WDLabel : public ui::Label {
public:
    explicit WDLabel(ui::Rect frame = {});

    double characterSpacing() const { return m_characterSpacing; }
    void setCharacterSpacing(double spacing);
    long linesSpacing() const { return m_linesSpacing; }
    void setLinesSpacing(long spacing);
    double paragraphSpacing() const { return m_paragraphSpacing; }
    void setParagraphSpacing(double spacing) { m_paragraphSpacing = spacing; }

    // The text as drawn and measured: font, whole-point kern, colour, alignment and spacings (an
    // empty text becomes one space).
    ui::AttributedString initAttributedString() const;
    // The height in points the text needs at `width`: the bottom of its last line, plus one.
    int getAttributedStringHeightWidthValue(int width) const;

    void draw(gfx::Painter& painter, const ui::Rect& bounds) const override;

private:
    double m_characterSpacing = 1.5;
    long m_linesSpacing = 4;
    double m_paragraphSpacing = 10;
};

class EWLabel : public ui::Label {
public:
    using ui::Label::Label;
    static constexpr double kStrikeThickness = 0.5;
    // Where the line through the text goes in a rectangle of that size: as wide as the text on one
    // line, at half the height, placed by the alignment.
    ui::Rect strikeRect(const ui::Rect& rect) const;
    void draw(gfx::Painter& painter, const ui::Rect& bounds) const override;
};

class MLButton : public ui::Button {
public:
    explicit MLButton(ui::Rect frame = {});
    bool isIgnoreTouchInTransparentPoint = false;
    bool pointInside(ui::Point p) const override;
};

} // namespace kestro
