/*
 * Formats geometry as nested braces, a rectangle being its origin and then its size.
 */
#include "Platform/Gfx/Geometry.h"

#include <cstdio>

namespace gfx {

namespace {
std::string num(double v)
{
    char buf[32];
    // %g drops trailing zeros and keeps six significant digits: 100.50 prints as 100.5.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
} // namespace

std::string toString(Point p) { return "{" + num(p.x) + ", " + num(p.y) + "}"; }
std::string toString(Size s) { return "{" + num(s.width) + ", " + num(s.height) + "}"; }
std::string toString(const Rect& r) { return "{" + toString(r.origin) + ", " + toString(r.size) + "}"; }

} // namespace gfx
