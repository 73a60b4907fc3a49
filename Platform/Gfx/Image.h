#pragma once
// A bitmap image: pixels at a scale (points = pixels / scale), an orientation flag, a name when it
// came from the resources, and stretchable caps. Decodes and encodes PNG and JPEG.
// A resource that is missing yields a placeholder that keeps its name, so tests can tell which
// image a view shows. A resource is decoded only when its pixels are first needed (drawn, read or
// encoded): its size comes from the file's header, so laying out a screen decodes nothing.

#include "Platform/Gfx/Color.h"
#include "Platform/Gfx/Geometry.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct _cairo_surface;

namespace gfx {

// The eight EXIF orientations (1..8), named as the platform names them.
enum class Orientation {
    Up = 1, UpMirrored = 2, Down = 3, DownMirrored = 4,
    LeftMirrored = 5, Right = 6, RightMirrored = 7, Left = 8,
};

struct RGBA {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const RGBA&) const = default;
};

class Image;
using ImagePtr = std::shared_ptr<Image>;

class Image {
public:
    // A resource of the app: "left", "login_bg.jpg", "组1.png" (png then jpg when no extension;
    // "name@2x.png" counts as scale 2). Missing: a placeholder of 40 x 40 points named `name`.
    static ImagePtr named(const std::string& name);
    static void clearNamedCache();
    // The names `named` answered with a placeholder since the last clear, sorted: the pictures a
    // screen asked for that the resources lack (a test lists them).
    static std::vector<std::string> missingNames();
    static void clearMissingNames();
    // PNG or JPEG bytes (a JPEG's EXIF orientation is kept as the orientation); nothing when undecodable.
    static ImagePtr fromData(const std::string& bytes, double scale = 1);
    static ImagePtr fromFile(const std::string& path, double scale = 1);
    // Filled with `fill` (clear by default).
    static ImagePtr blank(gfx::Size points, double scale = 1, gfx::Color fill = gfx::Color::clear());
    static ImagePtr placeholder(const std::string& name, gfx::Size points = { 40, 40 });
    // From RGBA rows (width * 4 bytes each, not premultiplied).
    static ImagePtr fromPixels(int width, int height, const std::vector<uint8_t>& rgba, double scale = 1);

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // In points, as drawn (a sideways orientation swaps width and height).
    gfx::Size size() const;
    double scale() const { return m_scale; }
    Orientation orientation() const { return m_orientation; }
    int pixelWidth() const; // stored pixels, before orientation
    int pixelHeight() const;
    const std::string& name() const { return m_name; }
    bool isPlaceholder() const { return m_placeholder; }
    const gfx::EdgeInsets& capInsets() const { return m_caps; }
    bool isResizable() const { return !m_caps.isZero(); }

    // Stored pixel (x, y), not premultiplied; transparent black outside.
    RGBA pixel(int x, int y) const;
    // All stored pixels, rows top to bottom, RGBA order.
    std::vector<uint8_t> rgbaPixels() const;

    std::string pngData() const;
    // quality 0..1 (clamped); lower quality gives smaller data. Drawn upright, on white.
    std::string jpegData(double quality) const;
    bool writePNG(const std::string& path) const;

    // The same pixels with another orientation flag / scale / caps.
    ImagePtr withOrientation(Orientation o) const;
    ImagePtr withScale(double scale) const;
    ImagePtr resizable(gfx::EdgeInsets caps) const;
    ImagePtr withName(const std::string& name) const;
    // Pixels turned so the orientation is Up.
    ImagePtr normalized() const;
    // Redrawn at a size in points (scale kept).
    ImagePtr scaledTo(gfx::Size points) const;

    // Internal to Gfx. Decodes a resource that has not been decoded yet.
    _cairo_surface* surface() const;
    static ImagePtr adopt(_cairo_surface* surface, double scale, std::string name = {});

private:
    Image() = default;
    ImagePtr copyMeta(_cairo_surface* surface) const;
    // A file whose header reads, to be decoded when its pixels are first needed.
    static ImagePtr lazyFromFile(const std::string& path, double scale);

    // Decodes m_encoded into m_surface (once; later calls wait for the first).
    void decode() const;

    mutable _cairo_surface* m_surface = nullptr;
    // A resource not decoded yet: its file's bytes and the stored pixel size its header gives.
    mutable std::string m_encoded;
    int m_encodedWidth = 0;
    int m_encodedHeight = 0;
    bool m_lazy = false;
    mutable std::once_flag m_decodeOnce;
    double m_scale = 1;
    Orientation m_orientation = Orientation::Up;
    std::string m_name;
    bool m_placeholder = false;
    gfx::EdgeInsets m_caps;
};

} // namespace gfx
