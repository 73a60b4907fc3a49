/*
 * Draws one count as a number inside a ring that grows to the count's share. The constructor fixes
 * the ring once, as a subview with its own animation, while draw paints the grey circles and
 * texts; changing count or title later does not touch the ring.
 */
#include "Class/UI/Record/CourseAttendanceTeachBtn.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestro {

CourseAttendanceTeachBtn::CourseAttendanceTeachBtn(ui::Rect frame, long long c, std::string t, double precent)
    : ui::View(frame)
    , count(c)
    , title(std::move(t))
{
    setBackgroundColor(ui::Color::white());
    setUpCircleWith({ 3, 3, 80, 80 }, precent);
}

void CourseAttendanceTeachBtn::setUpCircleWith(ui::Rect rect, double precent)
{
    // The finite check comes first because clamp would let a NaN through. Infinity also becomes 0,
    // whereas a finite 1.5 becomes 1.
    m_share = std::isfinite(precent) ? std::clamp(precent, 0.0, 1.0) : 0.0;
    auto b = bounds();
    m_center = { b.size.width / 2, b.size.height / 2 };
    // (80 - 3) / 2 - 5 = 33.5, between the grey radii of 32 and 35.
    m_radius = (rect.width() - 3) * 0.5 - 5;
    m_end = m_share * 2 * std::numbers::pi;
    m_ring = ui::make<ui::ShapeView>(b);
    m_ring->setBackgroundColor(ui::Color::clear());
    m_ring->fillColor.reset();
    m_ring->strokeColor = ui::Color::orange();
    m_ring->lineWidth = 2;
    m_ring->roundCaps = true;
    if (m_share > 0)
        m_ring->path.arc(m_center, m_radius, 0, m_end, true);
    m_ring->setUserInteractionEnabled(false);
    addSubview(m_ring);
    // Runs to 1 because the path itself already ends at the share; a quarter is an arc of half pi,
    // drawn whole.
    auto grow = ui::KeyAnimation::basic("strokeEnd", 0, 1, 1);
    grow.timing = "linear";
    m_ring->addAnimation(grow, "strokeEndAnimation");
}

void CourseAttendanceTeachBtn::draw(gfx::Painter& painter, const ui::Rect& bounds) const
{
    ui::View::draw(painter, bounds);
    const ui::Color grey = ui::Color::rgb(127.5, 127.5, 127.5);
    painter.strokeEllipse({ 5, 5, 70, 70 }, 1, grey);
    painter.strokeEllipse({ 8, 8, 64, 64 }, 1, grey);
    const std::string number = std::to_string(count);
    auto bold = ui::Font::boldSystem(13);
    auto size = gfx::boundingSize(number, bold, 0);
    painter.drawText(number,
        { (bounds.width() - size.width) / 2, (bounds.height() - size.height) / 2, size.width, size.height }, bold,
        ui::Color::orange(), gfx::TextAlignment::Center);
    painter.drawText(title, { 25, 50, 30, 18 }, ui::Font::system(12), ui::Color::lightGray(), gfx::TextAlignment::Center);
}

std::string CourseAttendanceTeachBtn::textContent() const
{
    return std::to_string(count) + " " + title;
}

} // namespace kestro
