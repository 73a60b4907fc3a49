#pragma once
// Drawing onto an image: the calls views use to draw themselves (fills, borders, images, text) and
// the image context screens use to make images (begin, draw, clip to an ellipse, get the image).

#include "Platform/Gfx/ContentMode.h"
#include "Platform/Gfx/Image.h"
#include "Platform/Gfx/Text.h"

#include <memory>
#include <vector>

struct _cairo;

namespace gfx {


// Where an image of `image` size lands in `bounds` for a content mode.
gfx::Rect placeImage(gfx::Size image, const gfx::Rect& bounds, ContentMode mode);

class Painter {
public:
    // Draws into a new image of `points` at `scale` (opaque images start white, others clear).
    Painter(gfx::Size points, double scale = 1, bool opaque = false);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    gfx::Size size() const { return m_size; }
    double scale() const { return m_scale; }
    // The image drawn so far (a copy; drawing may go on).
    ImagePtr image() const;
    // The image drawn, without a copy; the painter draws nothing more afterwards.
    ImagePtr finish();

    void save();
    void restore();
    void translate(double dx, double dy);
    void scaleBy(double sx, double sy);
    void rotate(double radians);
    // Everything until endGroup() is composited with `alpha`.
    void beginGroup();
    void endGroup(double alpha);
    // Ends the group keeping only what lies under the opaque pixels of `mask` drawn into `maskRect`.
    void endGroup(double alpha, const Image& mask, const gfx::Rect& maskRect);

    void clipRect(const gfx::Rect& r);
    void clipRoundedRect(const gfx::Rect& r, double radius);
    void clipEllipse(const gfx::Rect& r);

    void fillRect(const gfx::Rect& r, const gfx::Color& c);
    void fillRoundedRect(const gfx::Rect& r, double radius, const gfx::Color& c);
    void strokeRoundedRect(const gfx::Rect& r, double radius, double width, const gfx::Color& c);
    void fillEllipse(const gfx::Rect& r, const gfx::Color& c);
    void strokeEllipse(const gfx::Rect& r, double width, const gfx::Color& c);
    void strokeLine(gfx::Point a, gfx::Point b, double width, const gfx::Color& c);
    // An arc path from `start` to `end` radians, drawn up to `strokeEnd` (0..1) of its length.
    void strokeArc(gfx::Point centre, double radius, double start, double end, double width, const gfx::Color& c);

    // Polylines and polygons (points in order).
    void strokePolyline(const std::vector<gfx::Point>& points, double width, const gfx::Color& c, bool roundCaps = false);
    void fillPolygon(const std::vector<gfx::Point>& points, const gfx::Color& c);

    // Draws `image` into `rect` (its orientation applied; caps respected when it is resizable).
    void drawImage(const Image& image, const gfx::Rect& rect, double alpha = 1);
    void drawImage(const Image& image, const gfx::Rect& bounds, ContentMode mode, double alpha = 1);
    // Draws the text box at `origin`; returns its size.
    gfx::Size drawText(const TextBox& box, gfx::Point origin);
    // Draws a box laid out before at `origin`.
    void drawText(const TextLayout& layout, gfx::Point origin);
    void drawText(const std::string& text, const gfx::Rect& rect, const gfx::Font& font, const gfx::Color& color,
                  gfx::TextAlignment alignment = gfx::TextAlignment::Left);


private:
    gfx::Size m_size;
    double m_scale;
    _cairo_surface* m_surface = nullptr;
    _cairo* m_cr = nullptr;
};

} // namespace gfx
