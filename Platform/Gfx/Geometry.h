/*
 * Provides small value types for layout and hit testing, with the arithmetic done inline.
 * Operations return new values and leave their operands alone. Rectangles are not normalised, so a
 * negative width or height is kept and simply counts as empty. Equality compares doubles exactly,
 * without a tolerance.
 */
#pragma once
// Points, sizes, rectangles and insets in points (doubles), as every view and drawing call uses them.

#include <algorithm>
#include <cmath>
#include <string>

namespace gfx {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
    Point operator+(Point o) const { return { x + o.x, y + o.y }; }
    Point operator-(Point o) const { return { x - o.x, y - o.y }; }
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
    // One side of zero or less is enough, which also covers sizes driven negative by insets.
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
    bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin { x, y }, size { w, h } {}

    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    Point center() const { return { midX(), midY() }; }
    bool isEmpty() const { return size.isEmpty(); }

    // Half-open like the platform: the right and bottom edges are outside.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool intersects(const Rect& o) const
    {
        // The strict comparisons mean rectangles that only share an edge do not intersect.
        return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
    }
    Rect intersection(const Rect& o) const
    {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Without overlap the result is the zero rectangle at the origin, not an empty one at the
        // place where the two come closest. For (0, 0, 10, 10) and (6, 4, 10, 10) the edges are 6,
        // 4, 10 and 10, which gives (6, 4, 4, 6).
        if (x1 <= x0 || y1 <= y0)
            return {};
        return { x0, y0, x1 - x0, y1 - y0 };
    }
    Rect offsetBy(double dx, double dy) const { return { origin.x + dx, origin.y + dy, size.width, size.height }; }
    Rect insetBy(double dx, double dy) const
    {
        // Each side moves in, so the size shrinks by twice the inset: width 100 with dx 10 becomes
        // 80. Negative insets grow the rectangle, and too large ones leave a negative size, as
        // nothing is clamped.
        return { origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy };
    }
    Rect inset(const EdgeInsets& i) const
    {
        return { origin.x + i.left, origin.y + i.top, size.width - i.left - i.right, size.height - i.top - i.bottom };
    }
};

// Translation, scale and rotation applied about a view's centre (the subset the screens use).
struct Transform {
    double tx = 0;
    double ty = 0;
    double sx = 1;
    double sy = 1;
    double rotation = 0; // radians

    static Transform identity() { return {}; }
    static Transform translation(double x, double y) { return { x, y, 1, 1, 0 }; }
    static Transform scale(double x, double y) { return { 0, 0, x, y, 0 }; }
    static Transform rotationBy(double radians) { return { 0, 0, 1, 1, radians }; }
    bool isIdentity() const { return tx == 0 && ty == 0 && sx == 1 && sy == 1 && rotation == 0; }
    bool operator==(const Transform&) const = default;

    // Maps a point given relative to the centre.
    Point apply(Point p) const
    {
        double c = std::cos(rotation), s = std::sin(rotation);
        // The order is scale, then rotate, then translate. With sx 2, a quarter turn and tx 10,
        // the point (1, 0) becomes (2, 0), then (0, 2), then (10, 2).
        double x = p.x * sx, y = p.y * sy;
        return { x * c - y * s + tx, x * s + y * c + ty };
    }
    Point applyInverse(Point p) const
    {
        // Undoes the steps of apply in reverse: translation first, then rotation, then scale. The
        // point (10, 2) from the example there comes back as (1, 0).
        double x = p.x - tx, y = p.y - ty;
        double c = std::cos(-rotation), s = std::sin(-rotation);
        double rx = x * c - y * s, ry = x * s + y * c;
        // An axis scaled to zero has no inverse; its coordinate becomes 0 instead of dividing by
        // zero.
        return { sx != 0 ? rx / sx : 0, sy != 0 ? ry / sy : 0 };
    }
};

std::string toString(Point p);
std::string toString(Size s);
std::string toString(const Rect& r);

} // namespace gfx
