/*
 * Draws a still ring of twelve bars whose opacity rises round the circle; startAnimating and
 * stopAnimating change the flag and the visibility, not the picture.
 */
#include "Platform/UI/ActivityIndicator.h"

#include "Platform/Gfx/Painter.h"

#include <cmath>

namespace ui {

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style)
    : View(style == ActivityIndicatorStyle::WhiteLarge ? Rect { 0, 0, 37, 37 } : Rect { 0, 0, 20, 20 })
    , m_style(style)
{
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ActivityIndicator::startAnimating()
{
    m_animating = true;
    setHidden(false);
}

void ActivityIndicator::stopAnimating()
{
    m_animating = false;
    if (hidesWhenStopped)
        setHidden(true);
}

void ActivityIndicator::draw(gfx::Painter& painter, const Rect& b) const
{
    Color c = color.value_or(m_style == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white());
    // In a 20 by 20 view r is 10: bars run from 4.5 to 9 points off the centre, about 1.67 wide,
    // with alpha from 0.25 at i = 0 to 1 at i = 11.
    double r = std::min(b.width(), b.height()) / 2;
    for (int i = 0; i < 12; ++i) {
        double a = i * M_PI / 6;
        Point p0 { b.midX() + std::cos(a) * r * 0.45, b.midY() + std::sin(a) * r * 0.45 };
        Point p1 { b.midX() + std::cos(a) * r * 0.9, b.midY() + std::sin(a) * r * 0.9 };
        painter.strokeLine(p0, p1, std::max(1.5, r / 6), c.withAlpha(0.25 + 0.75 * i / 11.0));
    }
}

} // namespace ui
