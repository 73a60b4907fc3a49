/*
 * Writes points, sizes and rectangles as nested braces, such as {{0, 0.5}, {10, 20}}, with numbers
 * rounded to six significant digits by %g.
 */
#include "Platform/UI/Geometry.h"

#include <cstdio>

namespace ui {

namespace {
std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
} // namespace

std::string toString(Point p) { return "{" + num(p.x) + ", " + num(p.y) + "}"; }
std::string toString(Size s) { return "{" + num(s.width) + ", " + num(s.height) + "}"; }
std::string toString(const Rect& r) { return "{" + toString(r.origin) + ", " + toString(r.size) + "}"; }

} // namespace ui
