#pragma once
// An 80 x 80 tile of one attendance count: the number in the middle of two thin grey circles, the
// status word under it, and an orange ring between the circles drawn in one second to the count's
// share of the total. A share that is not a number (0 of 0) or lies outside 0..1 is drawn as no ring
// or a full one.

#include "Platform/UI/ShapeView.h"
#include "Platform/UI/View.h"

#include <string>

namespace kestro {

class CourseAttendanceTeachBtn : public ui::View {
public:
    CourseAttendanceTeachBtn(ui::Rect frame, long long count, std::string title, double precent);

    long long count = 0;
    std::string title;

    // The share drawn (kept within 0..1, 0 for a share that is not a number).
    double share() const { return m_share; }
    // The orange ring: its centre, radius and end angle (radians clockwise from three o'clock).
    const std::shared_ptr<ui::ShapeView>& progressLayer() const { return m_ring; }
    ui::Point ringCenter() const { return m_center; }
    double ringRadius() const { return m_radius; }
    double ringEndAngle() const { return m_end; }

    void draw(gfx::Painter& painter, const ui::Rect& bounds) const override;
    std::string textContent() const override;

private:
    void setUpCircleWith(ui::Rect rect, double precent);

    std::shared_ptr<ui::ShapeView> m_ring;
    ui::Point m_center;
    double m_radius = 0;
    double m_end = 0;
    double m_share = 0;
};

} // namespace kestro
