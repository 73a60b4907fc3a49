/*
 * Draws a fixed-size on/off control and flips it on a tap, logging an animated change in the
 * shared AnimationLog.
 */
#include "Platform/UI/Switch.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/Animation.h"

namespace ui {

// Only the position of the frame is used; the size is fixed at 51 by 31.
Switch::Switch(Rect frame)
    : Control(Rect { frame.x(), frame.y(), 51, 31 })
{
}

void Switch::setOn(bool on, bool animated)
{
    // Compared before m_on is updated, so setting the same state again logs nothing.
    if (animated && on != m_on)
        AnimationLog::shared().record({ "switch", 0.25, 0, on ? "on" : "off", className(), {} });
    m_on = on;
}

void Switch::handleTap(const Touch&)
{
    setOn(!m_on, true);
    sendActionsForControlEvents(ValueChanged);
}

void Switch::draw(gfx::Painter& p, const Rect& b) const
{
    Rect track { b.x(), b.midY() - 15.5, 51, 31 };
    Color on = onTintColor.value_or(Color::rgb(76, 217, 100));
    if (m_on)
        p.fillRoundedRect(track, 15.5, on);
    else {
        p.fillRoundedRect(track, 15.5, Color::white());
        p.strokeRoundedRect(track.insetBy(0.75, 0.75), 15, 1.5, Color::rgb(229, 229, 229));
    }
    // The thumb keeps a 1.5 point margin: its x is 1.5 when off and 51 - 29.5 = 21.5 when on.
    Rect thumb { m_on ? track.maxX() - 29.5 : track.x() + 1.5, track.y() + 1.5, 28, 28 };
    p.fillEllipse(thumb, thumbTintColor.value_or(Color::white()));
    p.strokeEllipse(thumb, 0.5, Color::rgb(200, 200, 200));
}

} // namespace ui
