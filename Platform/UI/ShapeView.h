#pragma once
// A view that draws a path (lines and arcs): filled, stroked, and stroked only between the layer's
// strokeStart and strokeEnd (0..1 of the path's length), which key animations move.

#include "Platform/UI/View.h"

#include <cmath>
#include <optional>
#include <vector>

namespace ui {

class Path {
public:
    Path& moveTo(Point p);
    Path& lineTo(Point p);
    // Clockwise on screen when `clockwise` (angles in radians, 0 = to the right).
    Path& arc(Point centre, double radius, double start, double end, bool clockwise = true);
    Path& close();
    static Path circle(Point centre, double radius) { return Path().arc(centre, radius, -M_PI / 2, 3 * M_PI / 2); }
    static Path rect(const Rect& r);

    // The outline as polylines (one per sub-path), arcs cut into short lines.
    const std::vector<std::vector<Point>>& polylines() const { return m_lines; }
    double length() const;
    bool isEmpty() const { return m_lines.empty(); }

private:
    std::vector<std::vector<Point>> m_lines;
};

class ShapeView : public View {
public:
    using View::View;
    Path path;
    std::optional<Color> strokeColor = Color::black();
    std::optional<Color> fillColor;
    double lineWidth = 1;
    bool roundCaps = false;

    // The part of the outline drawn for the layer's strokeStart..strokeEnd.
    std::vector<std::vector<Point>> strokedPart() const;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
};

} // namespace ui
