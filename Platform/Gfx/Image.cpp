/*
 * Loads, caches, converts and encodes pictures held as cairo surfaces of premultiplied 32-bit
 * ARGB. Bytes are recognised by their leading signature, not by a file name. A lazily loaded
 * picture keeps its encoded bytes and the size from its header until something asks for the
 * surface, which decodes it once. Variants with another scale, orientation, caps or name share the
 * same surface by reference count. Encoders and direct pixel readers flush the surface first and
 * undo the premultiplication, or blend it away, before the values leave.
 */
#include "Platform/Gfx/Image.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Files.h"
#include "Platform/Gfx/Painter.h"

#include <cairo.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <map>
#include <mutex>
#include <set>

namespace gfx {

namespace {

// A picture a message or a device description names may be anything: what is no regular file (a
// pipe, a device) is never waited on, and no picture the app handles comes near this size.
constexpr size_t kLargestPictureFile = 64 * 1024 * 1024;

// Cursor over bytes it does not own; the string must outlive the reading.
struct Reader {
    const std::string* data;
    size_t pos = 0;
};

cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length)
{
    auto* r = static_cast<Reader*>(closure);
    // A request that runs past the end fails as a whole, so a truncated PNG ends in an error
    // status and not in a partial copy.
    if (r->pos + length > r->data->size())
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data->data() + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// The libjpeg manager must stay the first member: jpegFail gets a pointer to it and casts that to
// the whole struct to find the jump buffer.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// The default libjpeg handler ends the process, and this one must not return either, so it jumps
// back to the setjmp of the function that set it up.
void jpegFail(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Orientation tag (0x0112) of an EXIF block ("Exif\0\0" + TIFF); 1 when absent.
int exifOrientation(const unsigned char* p, size_t n)
{
    // Fourteen bytes are the 6-byte Exif prefix plus the 8-byte TIFF header, which the code below
    // reads without further checks.
    if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0)
        return 1;
    p += 6;
    n -= 6;
    bool little = p[0] == 'I';
    // Reads outside the block give 0 in both helpers, so a bad directory offset yields a count of
    // 0 and the default orientation.
    auto u16 = [&](size_t o) -> unsigned { return o + 2 > n ? 0 : little ? p[o] | p[o + 1] << 8 : p[o] << 8 | p[o + 1]; };
    auto u32 = [&](size_t o) -> size_t {
        if (o + 4 > n)
            return 0;
        return little ? size_t(p[o]) | size_t(p[o + 1]) << 8 | size_t(p[o + 2]) << 16 | size_t(p[o + 3]) << 24
                      : size_t(p[o]) << 24 | size_t(p[o + 1]) << 16 | size_t(p[o + 2]) << 8 | size_t(p[o + 3]);
    };
    // Offsets count from the TIFF header, which is why the prefix was skipped. The directory holds
    // a 2-byte count and then 12-byte entries: with the directory at 8, entries start at 10, 22
    // and so on.
    size_t ifd = u32(4);
    unsigned count = u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        size_t entry = ifd + 2 + i * 12;
        if (entry + 12 > n)
            break;
        if (u16(entry) == 0x0112) {
            // A 16-bit value sits in the first two bytes of the entry's value field, 8 bytes in.
            // Values outside 1 to 8 fall back to 1, so the later cast to Orientation stays in
            // range.
            unsigned v = u16(entry + 8);
            return v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    return 1;
}

// Returns a surface the caller owns, or null when libjpeg reports an error. The orientation is
// only reported; the pixels stay as stored.
cairo_surface_t* decodeJpeg(const std::string& bytes, int* orientation)
{
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    cairo_surface_t* surface = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        if (surface)
            cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    // Must come before the header is read, as libjpeg discards application markers it was not
    // asked to keep.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&info, TRUE);
    *orientation = 1;
    for (auto* m = info.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1)
            *orientation = exifOrientation(m->data, m->data_length);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* dst = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> row(size_t(w) * 3);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        int y = static_cast<int>(info.output_scanline);
        unsigned char* rp = row.data();
        jpeg_read_scanlines(&info, &rp, 1);
        auto* out = reinterpret_cast<uint32_t*>(dst + size_t(y) * stride);
        for (int x = 0; x < w; ++x)
            out[x] = 0xff000000u | uint32_t(row[x * 3]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3 + 2];
    }
    // The rows were written behind cairo's back, so it has to be told that the contents changed.
    cairo_surface_mark_dirty(surface);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return surface;
}

// The stored pixel size (and, for a JPEG, the EXIF orientation) from the header alone; false when the
// bytes are neither a PNG nor a JPEG whose header reads.
bool readHeader(const std::string& bytes, int* width, int* height, int* orientation)
{
    *orientation = 1;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // A PNG begins with an 8-byte signature, a 4-byte chunk length and the type IHDR at 12; width
    // and height follow at 16 and 20, big-endian, so 24 bytes are enough.
    if (bytes.size() >= 24 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
        auto u32 = [b](size_t o) { return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3]; };
        uint32_t w = u32(16), h = u32(20);
        // A cairo image surface holds at most 32767 pixels a side, so larger sizes are refused
        // before any layout relies on them.
        if (w == 0 || h == 0 || w > 32767 || h > 32767)
            return false;
        *width = int(w);
        *height = int(h);
        return true;
    }
    if (bytes.size() >= 3 && b[0] == 0xff && b[1] == 0xd8) {
        jpeg_decompress_struct info;
        JpegError err;
        info.err = jpeg_std_error(&err.mgr);
        err.mgr.error_exit = jpegFail;
        if (setjmp(err.jump)) {
            jpeg_destroy_decompress(&info);
            return false;
        }
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, b, static_cast<unsigned long>(bytes.size()));
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
        jpeg_read_header(&info, TRUE);
        for (auto* m = info.marker_list; m; m = m->next)
            if (m->marker == JPEG_APP0 + 1)
                *orientation = exifOrientation(m->data, m->data_length);
        *width = static_cast<int>(info.image_width);
        *height = static_cast<int>(info.image_height);
        // Decompression was never started, so the object is destroyed without a finish call.
        jpeg_destroy_decompress(&info);
        return *width > 0 && *height > 0;
    }
    return false;
}

std::mutex g_namedMutex;
// Weak pointers let a picture be freed once its last user drops it; a later request by that name
// then loads it again.
std::map<std::string, std::weak_ptr<Image>> g_named;
std::set<std::string> g_missing;

bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

Image::~Image()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

_cairo_surface* Image::surface() const
{
    // When several threads ask at once, one decodes and the others wait for it, so they all see
    // the same surface.
    if (m_lazy)
        std::call_once(m_decodeOnce, [this] { decode(); });
    return m_surface;
}

void Image::decode() const
{
    // The decoded size must match the header's, since pixelWidth and pixelHeight go on answering
    // with the header's figures after decoding.
    if (auto decoded = fromData(m_encoded, m_scale); decoded && decoded->pixelWidth() == m_encodedWidth
        && decoded->pixelHeight() == m_encodedHeight) {
        // The temporary image releases its own reference when it goes out of scope, so this one
        // needs another.
        m_surface = cairo_surface_reference(decoded->m_surface);
    } else {
        // The header read but the pixels do not: a grey box of the size the header promised, so the
        // layout already made with that size still holds.
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_encodedWidth, m_encodedHeight);
        auto* cr = cairo_create(m_surface);
        cairo_set_source_rgb(cr, 220 / 255.0, 220 / 255.0, 220 / 255.0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    // Swapping with an empty string gives the memory back, which clear() need not do. The bytes
    // are not needed again, as decoding runs only once.
    std::string().swap(m_encoded);
}

// Takes over the caller's reference to the surface without adding one. A scale of zero or less
// becomes 1, because size() divides by it.
ImagePtr Image::adopt(_cairo_surface* surface, double scale, std::string name)
{
    auto img = ImagePtr(new Image());
    img->m_surface = surface;
    img->m_scale = scale > 0 ? scale : 1;
    img->m_name = std::move(name);
    return img;
}

// Also consumes the reference it is given, so callers pass one newly added to the shared surface.
// The copy is not lazy: asking for the surface has already decoded the source.
ImagePtr Image::copyMeta(_cairo_surface* surface) const
{
    auto img = adopt(surface, m_scale, m_name);
    img->m_orientation = m_orientation;
    img->m_placeholder = m_placeholder;
    img->m_caps = m_caps;
    return img;
}

ImagePtr Image::fromData(const std::string& bytes, double scale)
{
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
        Reader r { &bytes };
        auto* s = cairo_image_surface_create_from_png_stream(readChunk, &r);
        // On failure cairo returns an error surface, not null, so the status is what tells, and
        // the surface is still destroyed.
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            return nullptr;
        }
        // A PNG without alpha, for one, arrives as RGB24, whose top byte is undefined. Repainting
        // it into ARGB32 lets the pixel readers take that byte as alpha.
        if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
            auto* conv = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                    cairo_image_surface_get_height(s));
            auto* cr = cairo_create(conv);
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_destroy(s);
            s = conv;
        }
        return adopt(s, scale);
    }
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xff && static_cast<unsigned char>(bytes[1]) == 0xd8) {
        int orientation = 1;
        auto* s = decodeJpeg(bytes, &orientation);
        if (!s)
            return nullptr;
        auto img = adopt(s, scale);
        img->m_orientation = static_cast<Orientation>(orientation);
        return img;
    }
    return nullptr;
}

ImagePtr Image::fromFile(const std::string& path, double scale)
{
    auto bytes = core::files::read(path, kLargestPictureFile);
    return bytes ? fromData(*bytes, scale) : nullptr;
}

ImagePtr Image::blank(gfx::Size points, double scale, gfx::Color fill)
{
    Painter p(points, scale, false);
    if (!fill.isClear())
        p.fillRect({ 0, 0, points.width, points.height }, fill);
    return p.finish();
}

ImagePtr Image::placeholder(const std::string& name, gfx::Size points)
{
    Painter p(points, 2, false);
    gfx::Rect r { 0, 0, points.width, points.height };
    p.fillRect(r, gfx::Color::rgb(220, 220, 220));
    p.strokeRoundedRect(r.insetBy(0.5, 0.5), 0, 1, gfx::Color::rgb(160, 160, 160));
    // The text size is half the height, at most 10: a height of 12 gives 6, and a height of 30
    // gives 10.
    p.drawText(name, r.insetBy(1, 1), gfx::Font::system(std::min(10.0, points.height / 2)), gfx::Color::rgb(90, 90, 90),
               gfx::TextAlignment::Center);
    auto img = p.finish();
    img->m_name = name;
    img->m_placeholder = true;
    return img;
}

ImagePtr Image::fromPixels(int width, int height, const std::vector<uint8_t>& rgba, double scale)
{
    // Four bytes per pixel are required and surplus ones are ignored. The cast to size_t keeps the
    // product from overflowing int.
    if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * height * 4)
        return nullptr;
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(dst + size_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint8_t* px = &rgba[(size_t(y) * width + x) * 4];
            uint32_t a = px[3];
            // Premultiplies with rounding, as cairo expects: 201 at alpha 128 gives (25728 + 127)
            // / 255 = 101, where plain truncation would give 100.
            auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
            out[x] = a << 24 | pm(px[0]) << 16 | pm(px[1]) << 8 | pm(px[2]);
        }
    }
    cairo_surface_mark_dirty(s);
    return adopt(s, scale);
}

// Reads the whole file now but parses only its header, so the size is known for layout while the
// pixels wait for surface(). Null means the file or its header could not be read; damage further
// in shows up later, as the grey box from decode().
ImagePtr Image::lazyFromFile(const std::string& path, double scale)
{
    auto bytes = core::files::read(path, kLargestPictureFile);
    int width = 0, height = 0, orientation = 1;
    if (!bytes || !readHeader(*bytes, &width, &height, &orientation))
        return nullptr;
    auto img = ImagePtr(new Image());
    img->m_scale = scale > 0 ? scale : 1;
    img->m_orientation = static_cast<Orientation>(orientation);
    img->m_encodedWidth = width;
    img->m_encodedHeight = height;
    img->m_encoded = std::move(*bytes);
    img->m_lazy = true;
    return img;
}

ImagePtr Image::named(const std::string& name)
{
    {
        // The lock covers just the lookup, so loading from disk does not hold up requests for
        // other names.
        std::lock_guard lock(g_namedMutex);
        if (auto it = g_named.find(name); it != g_named.end())
            if (auto img = it->second.lock()) {
                // Noted again on a cache hit, so a name still shown as a placeholder is reported
                // once more after clearMissingNames().
                if (img->m_placeholder)
                    g_missing.insert(name);
                return img;
            }
    }
    std::string base = name, ext;
    // Only a known picture extension is split off: "icon.v2" stays whole and is tried as png and
    // then jpg. A leading dot does not count as the start of an extension.
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        std::string e = name.substr(dot + 1);
        if (e == "png" || e == "jpg" || e == "jpeg" || e == "PNG" || e == "JPG") {
            base = name.substr(0, dot);
            ext = e;
        }
    }
    ImagePtr img;
    std::vector<std::string> exts = ext.empty() ? std::vector<std::string> { "png", "jpg" } : std::vector<std::string> { ext };
    for (const auto& e : exts) {
        // The order is the preference: the @2x file, then the plain one, then @3x, and all three
        // for one extension before the next extension is tried.
        for (auto [suffix, scale] : { std::pair<const char*, double> { "@2x", 2 }, { "", 1 }, { "@3x", 3 } }) {
            // A name that already carries a suffix is tried only as it stands, with the plain
            // entry's scale of 1, so "icon@2x" never becomes "icon@2x@2x".
            if (endsWith(base, "@2x") || endsWith(base, "@3x")) {
                if (*suffix)
                    continue;
            }
            std::string path = core::Bundle::pathForResource(base + suffix, e);
            if (path.empty())
                continue;
            img = lazyFromFile(path, scale);
            // A file that is found but whose header does not read leaves this null, and the search
            // goes on.
            if (img)
                break;
        }
        if (img)
            break;
    }
    if (!img)
        img = placeholder(name);
    img->m_name = name;
    std::lock_guard lock(g_namedMutex);
    g_named[name] = img;
    if (img->m_placeholder)
        g_missing.insert(name);
    return img;
}

// Forgets the names only: pictures still in use live on, and the list of missing names is kept
// apart.
void Image::clearNamedCache()
{
    std::lock_guard lock(g_namedMutex);
    g_named.clear();
}

std::vector<std::string> Image::missingNames()
{
    std::lock_guard lock(g_namedMutex);
    return { g_missing.begin(), g_missing.end() };
}

void Image::clearMissingNames()
{
    std::lock_guard lock(g_namedMutex);
    g_missing.clear();
}

// Lazy pictures answer from the header, so measuring one does not decode it.
int Image::pixelWidth() const { return m_lazy ? m_encodedWidth : cairo_image_surface_get_width(surface()); }
int Image::pixelHeight() const { return m_lazy ? m_encodedHeight : cairo_image_surface_get_height(surface()); }

gfx::Size Image::size() const
{
    double w = pixelWidth() / m_scale, h = pixelHeight() / m_scale;
    // Orientations 5 to 8 include a quarter turn, so the sides swap: 400 x 300 pixels at scale 2
    // with orientation 6 measure 150 x 200 points.
    if (static_cast<int>(m_orientation) >= 5)
        std::swap(w, h);
    return { w, h };
}

// Coordinates address the stored pixels, without the orientation applied; outside them the result
// is a default RGBA.
RGBA Image::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight())
        return {};
    cairo_surface_flush(surface());
    const unsigned char* data = cairo_image_surface_get_data(surface());
    int stride = cairo_image_surface_get_stride(surface());
    uint32_t v = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x];
    uint32_t a = v >> 24;
    // Reverses the premultiplication with rounding: 101 at alpha 128 gives (25755 + 64) / 128 =
    // 201. Alpha 0 has no colour to recover and gives 0, and the cap covers a component larger
    // than its alpha.
    auto un = [a](uint32_t c) -> uint8_t { return a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
    return { un((v >> 16) & 0xff), un((v >> 8) & 0xff), un(v & 0xff), static_cast<uint8_t>(a) };
}

std::vector<uint8_t> Image::rgbaPixels() const
{
    std::vector<uint8_t> out;
    // The result is row by row from the top with straight alpha, the layout fromPixels takes.
    out.reserve(size_t(pixelWidth()) * pixelHeight() * 4);
    for (int y = 0; y < pixelHeight(); ++y)
        for (int x = 0; x < pixelWidth(); ++x) {
            auto p = pixel(x, y);
            out.insert(out.end(), { p.r, p.g, p.b, p.a });
        }
    return out;
}

std::string Image::pngData() const
{
    // No orientation is written to the PNG, so a turned picture is redrawn upright first. This
    // pointer keeps the redrawn one alive while src refers to it.
    auto upright = m_orientation == Orientation::Up ? nullptr : normalized();
    const Image& src = upright ? *upright : *this;
    cairo_surface_t* surface = src.surface();
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);

    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    std::vector<unsigned char> row(size_t(w) * 4);
    // libpng reports errors by jumping here. The row buffer is made before this point so that it
    // is still destroyed on return; what was written so far is dropped and the caller gets an
    // empty string.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, [](png_structp p, png_bytep bytes, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(bytes), n);
    }, nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Screenshots are written often and read rarely: favour speed over the last bytes.
    png_set_compression_level(png, 2);
    // One fixed filter for every row spares libpng from trying several and comparing them.
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        auto* in = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t v = in[x];
            uint32_t a = v >> 24;
            auto un = [a](uint32_t c) -> unsigned char {
                // Opaque pixels, where the division would change nothing, skip it.
                return a == 0 ? 0 : a == 255 ? static_cast<unsigned char>(c) : static_cast<unsigned char>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
            };
            row[size_t(x) * 4] = un((v >> 16) & 0xff);
            row[size_t(x) * 4 + 1] = un((v >> 8) & 0xff);
            row[size_t(x) * 4 + 2] = un(v & 0xff);
            row[size_t(x) * 4 + 3] = static_cast<unsigned char>(a);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool Image::writePNG(const std::string& path) const
{
    auto data = pngData();
    // An empty string is how pngData reports failure, so nothing is written over an existing file.
    if (data.empty())
        return false;
    return core::files::writeAtomically(path, data);
}

std::string Image::jpegData(double quality) const
{
    auto upright = m_orientation == Orientation::Up ? nullptr : normalized();
    const Image& src = upright ? *upright : *this;
    int w = src.pixelWidth(), h = src.pixelHeight();
    cairo_surface_flush(src.surface());
    const unsigned char* data = cairo_image_surface_get_data(src.surface());
    int stride = cairo_image_surface_get_stride(src.surface());

    jpeg_compress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    // Maps 0 to 1 onto libjpeg's 1 to 100: 0.85 becomes 85, and 0 is raised to 1.
    jpeg_set_quality(&info, std::max(1, q), TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(w) * 3);
    while (info.next_scanline < info.image_height) {
        auto* in = reinterpret_cast<const uint32_t*>(data + size_t(info.next_scanline) * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t v = in[x];
            uint32_t a = v >> 24;
            // Composite over white, as an opaque format must.
            auto over = [a](uint32_t c) -> unsigned char { return static_cast<unsigned char>(c + (255 - a)); };
            row[x * 3] = over((v >> 16) & 0xff);
            row[x * 3 + 1] = over((v >> 8) & 0xff);
            row[x * 3 + 2] = over(v & 0xff);
        }
        unsigned char* rp = row.data();
        jpeg_write_scanlines(&info, &rp, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_finish_compress has flushed the last bytes and set the final pointer and size, so the
    // copy must come after it. The buffer came from malloc inside libjpeg and is released with
    // free.
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

// The pixels are shared, not turned: only the tag differs, and this image keeps its own. The added
// reference is the one copyMeta takes over.
ImagePtr Image::withOrientation(Orientation o) const
{
    auto img = copyMeta(cairo_surface_reference(surface()));
    img->m_orientation = o;
    return img;
}

ImagePtr Image::withScale(double scale) const
{
    auto img = copyMeta(cairo_surface_reference(surface()));
    // Changes the size in points, not the pixels: 200 pixels measure 100 points at scale 2 and 200
    // at scale 1.
    img->m_scale = scale > 0 ? scale : 1;
    return img;
}

ImagePtr Image::resizable(gfx::EdgeInsets caps) const
{
    auto img = copyMeta(cairo_surface_reference(surface()));
    img->m_caps = caps;
    return img;
}

ImagePtr Image::withName(const std::string& name) const
{
    auto img = copyMeta(cairo_surface_reference(surface()));
    img->m_name = name;
    return img;
}

ImagePtr Image::normalized() const
{
    // Already has its sides swapped for a quarter turn, so the new canvas has the upright shape.
    auto s = size();
    Painter p(s, m_scale, false);
    auto plain = copyMeta(cairo_surface_reference(surface()));
    // Cleared on a copy, so the caps play no part in the redraw and this image keeps them. The
    // result gets back its name and placeholder mark, but not the caps or the orientation tag.
    plain->m_caps = {};
    p.drawImage(*plain, { 0, 0, s.width, s.height });
    auto img = p.finish();
    img->m_name = m_name;
    img->m_placeholder = m_placeholder;
    return img;
}

ImagePtr Image::scaledTo(gfx::Size points) const
{
    Painter p(points, m_scale, false);
    // Draws this image with its caps still set, unlike normalized().
    p.drawImage(*this, { 0, 0, points.width, points.height });
    auto img = p.finish();
    img->m_name = m_name;
    img->m_placeholder = m_placeholder;
    return img;
}

} // namespace gfx
