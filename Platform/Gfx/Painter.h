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
ui::Rect placeImage(ui::Size image, const ui::Rect& bounds, ContentMode mode);

class Painter {
public:
    // Draws into a new image of `points` at `scale` (opaque images start white, others clear).
    Painter(ui::Size points, double scale = 1, bool opaque = false);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    ui::Size size() const { return m_size; }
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

    void clipRect(const ui::Rect& r);
    void clipRoundedRect(const ui::Rect& r, double radius);
    void clipEllipse(const ui::Rect& r);

    void fillRect(const ui::Rect& r, const ui::Color& c);
    void fillRoundedRect(const ui::Rect& r, double radius, const ui::Color& c);
    void strokeRoundedRect(const ui::Rect& r, double radius, double width, const ui::Color& c);
    void fillEllipse(const ui::Rect& r, const ui::Color& c);
    void strokeEllipse(const ui::Rect& r, double width, const ui::Color& c);
    void strokeLine(ui::Point a, ui::Point b, double width, const ui::Color& c);
    // An arc path from `start` to `end` radians, drawn up to `strokeEnd` (0..1) of its length.
    void strokeArc(ui::Point centre, double radius, double start, double end, double width, const ui::Color& c);

    // Polylines and polygons (points in order).
    void strokePolyline(const std::vector<ui::Point>& points, double width, const ui::Color& c, bool roundCaps = false);
    void fillPolygon(const std::vector<ui::Point>& points, const ui::Color& c);

    // Draws `image` into `rect` (its orientation applied; caps respected when it is resizable).
    void drawImage(const Image& image, const ui::Rect& rect, double alpha = 1);
    void drawImage(const Image& image, const ui::Rect& bounds, ContentMode mode, double alpha = 1);
    // Draws the text box at `origin`; returns its size.
    ui::Size drawText(const TextBox& box, ui::Point origin);
    void drawText(const std::string& text, const ui::Rect& rect, const ui::Font& font, const ui::Color& color,
                  ui::TextAlignment alignment = ui::TextAlignment::Left);

    _cairo* cairo() const { return m_cr; }

private:
    ui::Size m_size;
    double m_scale;
    _cairo_surface* m_surface = nullptr;
    _cairo* m_cr = nullptr;
};

} // namespace gfx
