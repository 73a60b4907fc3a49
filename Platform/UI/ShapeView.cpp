/*
 * Builds outlines as lists of points and draws them filled, stroked or partly stroked. Path turns
 * each call into points at once, so length() and strokedPart() deal with straight segments alone.
 * strokedPart() cuts the outline by distance walked, and draw() uses it for the stroke but not for
 * the fill.
 */
#include "Platform/UI/ShapeView.h"

#include "Platform/Gfx/Painter.h"

#include <cmath>

namespace ui {

namespace {
double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }
} // namespace

Path& Path::moveTo(Point p)
{
    m_lines.push_back({ p });
    return *this;
}

Path& Path::lineTo(Point p)
{
    // Without a moveTo() first, the line's end point becomes the start of a new sub-path.
    if (m_lines.empty())
        m_lines.push_back({});
    m_lines.back().push_back(p);
    return *this;
}

Path& Path::arc(Point c, double r, double start, double end, bool clockwise)
{
    double sweep = end - start;
    // Whole turns are added until the sweep is not negative: from 3π/2 to 0 is -3π/2, which
    // becomes π/2. An equal start and end stay a sweep of zero.
    if (clockwise && sweep < 0)
        sweep += 2 * M_PI * std::ceil(-sweep / (2 * M_PI));
    if (!clockwise && sweep > 0)
        sweep -= 2 * M_PI * std::ceil(sweep / (2 * M_PI));
    // One step covers at most π/32, so a quarter turn takes 16 steps and 17 points.
    int steps = std::max(2, int(std::ceil(std::abs(sweep) / (M_PI / 32))));
    for (int i = 0; i <= steps; ++i) {
        double a = start + sweep * i / steps;
        Point p { c.x + r * std::cos(a), c.y + r * std::sin(a) };
        // With a sub-path already open, the arc's first point is joined to it by a straight line.
        if (i == 0 && (m_lines.empty() || m_lines.back().empty()))
            moveTo(p);
        else
            lineTo(p);
    }
    return *this;
}

Path& Path::close()
{
    if (!m_lines.empty() && !m_lines.back().empty())
        m_lines.back().push_back(m_lines.back().front());
    return *this;
}

Path Path::rect(const Rect& r)
{
    return Path().moveTo(r.origin).lineTo({ r.maxX(), r.minY() }).lineTo({ r.maxX(), r.maxY() }).lineTo({ r.minX(), r.maxY() }).close();
}

double Path::length() const
{
    double total = 0;
    for (auto& line : m_lines)
        for (size_t i = 1; i < line.size(); ++i)
            total += distance(line[i - 1], line[i]);
    return total;
}

std::vector<std::vector<Point>> ShapeView::strokedPart() const
{
    double total = path.length();
    double from = std::clamp(layer().strokeStart, 0.0, 1.0) * total;
    double to = std::clamp(layer().strokeEnd, 0.0, 1.0) * total;
    std::vector<std::vector<Point>> out;
    if (to <= from)
        return out;
    // Distance runs on across sub-paths, so strokeStart and strokeEnd are fractions of all of them
    // together. For a 100 by 50 rectangle (length 300), 0.25 to 0.5 is 75 to 150: the points are
    // (75,0), (100,0), (100,50).
    double walked = 0;
    for (auto& line : path.polylines()) {
        std::vector<Point> part;
        for (size_t i = 1; i < line.size(); ++i) {
            Point a = line[i - 1], b = line[i];
            double len = distance(a, b);
            double s = walked, e = walked + len;
            walked = e;
            // Skipping zero-length segments also keeps at() from dividing by zero.
            if (e <= from || s >= to || len <= 0)
                continue;
            auto at = [&](double d) { double t = (d - s) / len; return Point { a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t }; };
            Point p0 = s < from ? at(from) : a;
            Point p1 = e > to ? at(to) : b;
            if (part.empty())
                part.push_back(p0);
            part.push_back(p1);
        }
        if (part.size() >= 2)
            out.push_back(std::move(part));
    }
    return out;
}

void ShapeView::draw(gfx::Painter& painter, const Rect&) const
{
    if (fillColor)
        for (auto& line : path.polylines())
            painter.fillPolygon(line, *fillColor);
    if (strokeColor)
        for (auto& part : strokedPart())
            painter.strokePolyline(part, lineWidth, *strokeColor, roundCaps);
}

} // namespace ui
