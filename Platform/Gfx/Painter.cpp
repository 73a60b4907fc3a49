/*
 * Draws shapes, images and laid-out text with cairo onto an ARGB pixel surface, taking coordinates
 * in points that the context's base transform turns into pixels. The file-local helpers build
 * paths and set the source, and the drawing methods then fill, stroke or clip with them.
 * Transform, clip and open groups live in the one cairo context, so save and restore, and
 * beginGroup and endGroup, must be paired and nested. Pixels leave either as a copy through
 * image(), after which drawing can go on, or by handing over the surface through finish().
 */
#include "Platform/Gfx/Painter.h"

#include "Platform/Gfx/PangoText.h"

#include <cairo.h>
#include <cmath>

namespace gfx {

namespace {

// Channels 0..255 become cairo's 0..1, alpha included and not premultiplied: an alpha of 51 gives
// 0.2.
void setColor(cairo_t* cr, const gfx::Color& c)
{
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

void roundedPath(cairo_t* cr, const gfx::Rect& r, double radius)
{
    // The radius is held to half the shorter side so the corner arcs can't overlap: a 20 x 10
    // rectangle asked for radius 8 gets 5. A negative radius, or an empty rectangle, ends at 0 and
    // takes the plain path.
    radius = std::max(0.0, std::min(radius, std::min(r.width(), r.height()) / 2));
    if (radius <= 0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    // Without a new sub-path, the first arc would be joined by a line to any current point. The
    // arcs run clockwise from the top right, and cairo_arc itself draws the straight edge from the
    // end of one to the start of the next.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Adds a unit circle under a stretched transform. The transform is restored before the caller
// strokes, so the line keeps an even width, while the path survives because cairo_restore does not
// touch it. An empty rectangle adds nothing, as a zero scale would put the context into a lasting
// error state.
void ellipsePath(cairo_t* cr, const gfx::Rect& r)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    cairo_save(cr);
    cairo_translate(cr, r.midX(), r.midY());
    cairo_scale(cr, r.width() / 2, r.height() / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

// Maps stored pixels to upright pixels for an EXIF orientation.
cairo_matrix_t orientationMatrix(Orientation o, double w, double h)
{
    // The arguments are xx, yx, xy, yy, x0, y0, giving x' = xx*x + xy*y + x0 and y' = yx*x + yy*y
    // + y0. For Right with w = 4 and h = 3, x' = 3 - y and y' = x, so the stored top left corner
    // (0, 0) lands at (3, 0), the top right of a 3 x 4 upright image.
    cairo_matrix_t m;
    switch (o) {
    case Orientation::Up: cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0); break;
    case Orientation::UpMirrored: cairo_matrix_init(&m, -1, 0, 0, 1, w, 0); break;
    case Orientation::Down: cairo_matrix_init(&m, -1, 0, 0, -1, w, h); break;
    case Orientation::DownMirrored: cairo_matrix_init(&m, 1, 0, 0, -1, 0, h); break;
    case Orientation::LeftMirrored: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); break;
    case Orientation::Right: cairo_matrix_init(&m, 0, 1, -1, 0, h, 0); break;
    case Orientation::RightMirrored: cairo_matrix_init(&m, 0, -1, -1, 0, h, w); break;
    case Orientation::Left: cairo_matrix_init(&m, 0, -1, 1, 0, 0, w); break;
    }
    return m;
}

// Source rectangle (pixels) into destination rectangle (user space).
void drawSlice(cairo_t* cr, cairo_surface_t* s, double sx, double sy, double sw, double sh, const gfx::Rect& d, double alpha)
{
    // Also drops the empty or negative slices that drawImage produces when caps meet or overlap.
    if (sw <= 0 || sh <= 0 || d.width() <= 0 || d.height() <= 0)
        return;
    // A slice of its own, so stretching never blends in the pixels beside it.
    cairo_surface_t* slice = cairo_surface_create_for_rectangle(s, sx, sy, sw, sh);
    cairo_save(cr);
    // The clip is what bounds the paint: with the pad extension below, the source has no edge and
    // would cover the whole canvas.
    cairo_rectangle(cr, d.x(), d.y(), d.width(), d.height());
    cairo_clip(cr);
    cairo_translate(cr, d.x(), d.y());
    cairo_scale(cr, d.width() / sw, d.height() / sh);
    cairo_set_source_surface(cr, slice, 0, 0);
    // Samples past the border repeat the edge pixels; otherwise a stretched slice would fade
    // towards transparent and show seams beside its neighbours.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(slice);
}

} // namespace

// Gives the rectangle an image of `img` points takes in `b`; it may reach outside `b`, and nothing
// is clipped here. For a 40 x 20 image in 100 x 100 at the origin the ratios are 2.5 and 5: fit
// takes 2.5 and gives 100 x 50 at (0, 25), fill takes 5 and gives 200 x 100 at (-50, 0).
gfx::Rect placeImage(gfx::Size img, const gfx::Rect& b, ContentMode mode)
{
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        // An image without area has no ratio to keep, and dividing by its sides must be avoided.
        if (img.width <= 0 || img.height <= 0)
            return b;
        double sx = b.width() / img.width, sy = b.height() / img.height;
        double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        double w = img.width * s, h = img.height * s;
        return { b.midX() - w / 2, b.midY() - h / 2, w, h };
    }
    case ContentMode::Center: return { b.midX() - img.width / 2, b.midY() - img.height / 2, img.width, img.height };
    case ContentMode::Top: return { b.midX() - img.width / 2, b.minY(), img.width, img.height };
    case ContentMode::Bottom: return { b.midX() - img.width / 2, b.maxY() - img.height, img.width, img.height };
    case ContentMode::Left: return { b.minX(), b.midY() - img.height / 2, img.width, img.height };
    case ContentMode::Right: return { b.maxX() - img.width, b.midY() - img.height / 2, img.width, img.height };
    case ContentMode::TopLeft: return { b.minX(), b.minY(), img.width, img.height };
    case ContentMode::TopRight: return { b.maxX() - img.width, b.minY(), img.width, img.height };
    case ContentMode::BottomLeft: return { b.minX(), b.maxY() - img.height, img.width, img.height };
    case ContentMode::BottomRight: return { b.maxX() - img.width, b.maxY() - img.height, img.width, img.height };
    }
    return b;
}

Painter::Painter(gfx::Size points, double scale, bool opaque)
    : m_size(points)
    , m_scale(scale > 0 ? scale : 1)
{
    // Partial pixels round up, but the small subtraction keeps floating-point noise from adding
    // one: 30.0000000001 stays 30, while 30.2 becomes 31. The minimum of 1 gives even an empty
    // size a surface to draw on.
    int w = std::max(1, static_cast<int>(std::ceil(points.width * m_scale - 1e-6)));
    int h = std::max(1, static_cast<int>(std::ceil(points.height * m_scale - 1e-6)));
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    m_cr = cairo_create(m_surface);
    // This base scale lets later calls work in points; new cairo image surfaces start transparent.
    cairo_scale(m_cr, m_scale, m_scale);
    if (opaque)
        fillRect({ 0, 0, points.width, points.height }, gfx::Color::white());
}

Painter::~Painter()
{
    cairo_destroy(m_cr);
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

// A snapshot that later drawing leaves unchanged. Content of a group still open is not in it,
// since it reaches the surface only at endGroup. Null after finish().
ImagePtr Painter::image() const
{
    if (!m_surface)
        return nullptr;
    cairo_surface_flush(m_surface);
    int w = cairo_image_surface_get_width(m_surface), h = cairo_image_surface_get_height(m_surface);
    auto* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    auto* cr = cairo_create(copy);
    // Source replaces the target pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, m_surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return Image::adopt(copy, m_scale);
}

// Hands over the surface without copying it, so groups must be ended first or their content is
// lost. A second call returns null.
ImagePtr Painter::finish()
{
    if (!m_surface)
        return nullptr;
    cairo_surface_flush(m_surface);
    cairo_destroy(m_cr);
    auto img = Image::adopt(m_surface, m_scale);
    // Ownership has gone to the image, so the destructor must not destroy the surface too; null
    // also marks the painter as finished.
    m_surface = nullptr;
    // A painter that goes on drawing draws into a scratch surface nobody sees.
    auto* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    m_cr = cairo_create(scratch);
    // The context holds its own reference, so the scratch surface lives until the context is
    // destroyed.
    cairo_surface_destroy(scratch);
    return img;
}

void Painter::save() { cairo_save(m_cr); }
void Painter::restore() { cairo_restore(m_cr); }
void Painter::translate(double dx, double dy) { cairo_translate(m_cr, dx, dy); }
void Painter::scaleBy(double sx, double sy)
{
    // A zero factor would make the transform non-invertible, and cairo would then ignore all
    // further drawing; such a call leaves the transform as it is.
    if (sx != 0 && sy != 0)
        cairo_scale(m_cr, sx, sy);
}
void Painter::rotate(double radians) { cairo_rotate(m_cr, radians); }
void Painter::beginGroup() { cairo_push_group(m_cr); }
// Composites everything drawn since beginGroup as one picture, so overlapping shapes fade together
// instead of showing through each other.
void Painter::endGroup(double alpha)
{
    cairo_pop_group_to_source(m_cr);
    cairo_paint_with_alpha(m_cr, std::clamp(alpha, 0.0, 1.0));
}

// Keeps the group's content only where the mask image, stretched over maskRect, has alpha. Outside
// maskRect the mask pattern is transparent, so nothing shows there.
void Painter::endGroup(double alpha, const Image& mask, const gfx::Rect& maskRect)
{
    cairo_pattern_t* content = cairo_pop_group(m_cr);
    Painter maskPainter(maskRect.size, m_scale, false);
    maskPainter.drawImage(mask, { 0, 0, maskRect.width(), maskRect.height() });
    auto maskImage = maskPainter.image();
    cairo_matrix_t m;
    // A pattern matrix maps user space to pattern pixels, and the translation applies first. With
    // scale 2 and maskRect at x = 10, user x = 15 reads mask pixel (15 - 10) * 2 = 10.
    cairo_matrix_init_scale(&m, m_scale, m_scale);
    cairo_matrix_translate(&m, -maskRect.x(), -maskRect.y());
    cairo_pattern_t* maskPattern = cairo_pattern_create_for_surface(maskImage->surface());
    cairo_pattern_set_matrix(maskPattern, &m);
    bool fade = alpha < 1;
    // cairo_mask takes no separate alpha, so the masked result goes into a second group that is
    // painted faded.
    if (fade)
        cairo_push_group(m_cr);
    cairo_set_source(m_cr, content);
    cairo_mask(m_cr, maskPattern);
    if (fade) {
        cairo_pop_group_to_source(m_cr);
        cairo_paint_with_alpha(m_cr, std::clamp(alpha, 0.0, 1.0));
    }
    cairo_pattern_destroy(maskPattern);
    cairo_pattern_destroy(content);
}

void Painter::clipRect(const gfx::Rect& r)
{
    // Clips only ever shrink by intersection; wrap the call in save and restore to get the earlier
    // clip back.
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(m_cr);
}

void Painter::clipRoundedRect(const gfx::Rect& r, double radius)
{
    roundedPath(m_cr, r, radius);
    cairo_clip(m_cr);
}

void Painter::clipEllipse(const gfx::Rect& r)
{
    // An empty rectangle leaves an empty path, and clipping to that hides all later drawing until
    // restore.
    ellipsePath(m_cr, r);
    cairo_clip(m_cr);
}

void Painter::fillRect(const gfx::Rect& r, const gfx::Color& c) { fillRoundedRect(r, 0, c); }

void Painter::fillRoundedRect(const gfx::Rect& r, double radius, const gfx::Color& c)
{
    if (c.isClear())
        return;
    roundedPath(m_cr, r, radius);
    setColor(m_cr, c);
    cairo_fill(m_cr);
}

// The line is centred on the path: a width of 2 puts 1 point outside `r` and 1 inside.
void Painter::strokeRoundedRect(const gfx::Rect& r, double radius, double width, const gfx::Color& c)
{
    if (c.isClear() || width <= 0)
        return;
    roundedPath(m_cr, r, radius);
    setColor(m_cr, c);
    cairo_set_line_width(m_cr, width);
    cairo_stroke(m_cr);
}

void Painter::fillEllipse(const gfx::Rect& r, const gfx::Color& c)
{
    ellipsePath(m_cr, r);
    setColor(m_cr, c);
    cairo_fill(m_cr);
}

void Painter::strokeEllipse(const gfx::Rect& r, double width, const gfx::Color& c)
{
    ellipsePath(m_cr, r);
    setColor(m_cr, c);
    cairo_set_line_width(m_cr, width);
    cairo_stroke(m_cr);
}

void Painter::strokeLine(gfx::Point a, gfx::Point b, double width, const gfx::Color& c)
{
    cairo_move_to(m_cr, a.x, a.y);
    cairo_line_to(m_cr, b.x, b.y);
    setColor(m_cr, c);
    cairo_set_line_width(m_cr, width);
    cairo_stroke(m_cr);
}

void Painter::strokeArc(gfx::Point c, double radius, double start, double end, double width, const gfx::Color& color)
{
    cairo_new_sub_path(m_cr);
    // cairo_arc raises an end below the start by full turns, so going from 0 to -pi/2 would sweep
    // three quarters clockwise; the negative form sweeps the intended quarter the other way.
    if (end >= start)
        cairo_arc(m_cr, c.x, c.y, radius, start, end);
    else
        cairo_arc_negative(m_cr, c.x, c.y, radius, start, end);
    setColor(m_cr, color);
    cairo_set_line_width(m_cr, width);
    cairo_stroke(m_cr);
}

void Painter::strokePolyline(const std::vector<gfx::Point>& points, double width, const gfx::Color& c, bool roundCaps)
{
    if (points.size() < 2 || c.isClear() || width <= 0)
        return;
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(m_cr, points[i].x, points[i].y);
    setColor(m_cr, c);
    cairo_set_line_width(m_cr, width);
    cairo_set_line_cap(m_cr, roundCaps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(m_cr);
    // The cap style stays in the shared context, and the other stroke methods do not set it, so it
    // goes back to butt.
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
}

void Painter::fillPolygon(const std::vector<gfx::Point>& points, const gfx::Color& c)
{
    if (points.size() < 3 || c.isClear())
        return;
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(m_cr, points[i].x, points[i].y);
    cairo_close_path(m_cr);
    setColor(m_cr, c);
    cairo_fill(m_cr);
}

void Painter::drawImage(const Image& image, const gfx::Rect& rect, double alpha)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    cairo_surface_t* s = image.surface();
    double pw = image.pixelWidth(), ph = image.pixelHeight();
    if (image.isResizable()) {
        // Nine slices: the caps keep their size, the middle stretches.
        const auto& c = image.capInsets();
        double k = image.scale();
        // Caps are limited to half the target, so opposite ones meet instead of crossing. With
        // 10-point side caps, scale 2 and 60 stored pixels, the source cuts are 0, 20, 40, 60; a
        // target 100 wide is cut at 0, 10, 90, 100, but one 12 wide at 0, 6, 6, 12, leaving no
        // middle.
        double l = std::min(c.left, rect.width() / 2), r = std::min(c.right, rect.width() / 2);
        double t = std::min(c.top, rect.height() / 2), b = std::min(c.bottom, rect.height() / 2);
        double sx[4] = { 0, c.left * k, pw - c.right * k, pw };
        double sy[4] = { 0, c.top * k, ph - c.bottom * k, ph };
        double dx[4] = { rect.minX(), rect.minX() + l, rect.maxX() - r, rect.maxX() };
        double dy[4] = { rect.minY(), rect.minY() + t, rect.maxY() - b, rect.maxY() };
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                drawSlice(m_cr, s, sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j],
                          { dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j] }, alpha);
        return;
    }
    // Values 5 to 8 are the quarter-turned orientations, whose upright width is the stored height.
    bool sideways = static_cast<int>(image.orientation()) >= 5;
    double uw = sideways ? ph : pw, uh = sideways ? pw : ph;
    cairo_save(m_cr);
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(m_cr);
    cairo_translate(m_cr, rect.x(), rect.y());
    cairo_scale(m_cr, rect.width() / uw, rect.height() / uh);
    auto m = orientationMatrix(image.orientation(), pw, ph);
    // The last transform added applies first: stored pixels are turned upright, then scaled to the
    // rectangle, then moved to its corner.
    cairo_transform(m_cr, &m);
    cairo_set_source_surface(m_cr, s, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(m_cr, alpha);
    cairo_restore(m_cr);
}

void Painter::drawImage(const Image& image, const gfx::Rect& bounds, ContentMode mode, double alpha)
{
    // Stretchable images fill the bounds whatever the mode. Others are clipped to the placed
    // rectangle, not to `bounds`, so a caller using aspect fill must clip if the overflow should
    // be hidden.
    if (image.isResizable()) {
        drawImage(image, bounds, alpha);
        return;
    }
    drawImage(image, placeImage(image.size(), bounds, mode), alpha);
}

// Lays out and draws in one step, returning the laid-out size so the caller can place what
// follows.
gfx::Size Painter::drawText(const TextBox& box, gfx::Point origin)
{
    auto layout = layOut(box);
    drawText(layout, origin);
    return layout.size();
}

void Painter::drawText(const TextLayout& layout, gfx::Point origin)
{
    if (!layout.m_laid)
        return;
    for (const auto& p : layout.m_laid->paragraphs) {
        cairo_save(m_cr);
        int all = pango_layout_get_line_count(p.layout);
        // The Pango layout holds more lines than the paragraph may show, so the clip cuts at its
        // height. It reaches 10000 units to each side so that glyphs are not trimmed horizontally.
        if (p.lines < all) {
            cairo_rectangle(m_cr, origin.x - 1e4, origin.y + p.y, 2e4, p.height);
            cairo_clip(m_cr);
        }
        // Black is the fallback for text without a colour attribute; Pango's foreground attributes
        // override it.
        cairo_set_source_rgba(m_cr, 0, 0, 0, 1);
        cairo_move_to(m_cr, origin.x, origin.y + p.y);
        pango_cairo_show_layout(m_cr, p.layout);
        cairo_restore(m_cr);
    }
}

void Painter::drawText(const std::string& text, const gfx::Rect& rect, const gfx::Font& font, const gfx::Color& color,
                       gfx::TextAlignment alignment)
{
    gfx::TextAttributes attrs;
    attrs.font = font;
    attrs.color = color;
    TextBox box;
    box.text = gfx::AttributedString(text, attrs);
    box.width = rect.width();
    box.alignment = alignment;
    box.lineBreakMode = gfx::LineBreakMode::CharWrap;
    auto layout = layOut(box);
    // Centres the text vertically: 16 points of text in a height of 40 start 12 down. Taller text
    // starts at the top, and the clip cuts off its end.
    double y = rect.y() + std::max(0.0, (rect.height() - layout.size().height) / 2);
    save();
    clipRect(rect);
    drawText(layout, { rect.x(), y });
    restore();
}

} // namespace gfx
