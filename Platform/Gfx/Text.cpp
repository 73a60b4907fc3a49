/*
 * Turns text boxes into Pango layouts, one per paragraph, and reads sizes, line counts and font
 * metrics from them. The measuring functions take g_mutex, directly or through measure(), and then
 * call layoutBox(), which does the work and takes no lock itself. layoutBox() cuts the text at
 * line breaks, gives each piece its attributes and spends a single line limit across the pieces
 * while their heights add up. layOut() keeps the finished layouts for later use, while measure()
 * and lineCount() drop them once the figure is read.
 */
#include "Platform/Gfx/PangoText.h"
#include "Platform/Gfx/FontCaches.h"
#include "Platform/Core/Utf16.h"

#include <cmath>
#include <map>
#include <mutex>

namespace gfx::detail {

namespace {

// Guards the shared measuring context and the metrics cache. It is not recursive, so code that
// holds it must call detail::layoutBox() and not measure().
std::mutex g_mutex;

// Hinting is off so that glyph advances are not rounded to whole pixels. The options are made once
// and kept for the life of the program.
cairo_font_options_t* fontOptions()
{
    static cairo_font_options_t* options = [] {
        auto* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        return o;
    }();
    return options;
}

// The one context used when layoutBox() is given none. The font library is set up before the font
// map is created, and at 72 dpi one point equals one unit.
PangoContext* measuringContext()
{
    static PangoContext* context = [] {
        setUpFontLibrary();
        auto* map = pango_cairo_font_map_new();
        auto* ctx = pango_font_map_create_context(map);
        pango_cairo_context_set_font_options(ctx, fontOptions());
        pango_cairo_context_set_resolution(ctx, 72);
        return ctx;
    }();
    return context;
}

// PANGO_WRAP_WORD_CHAR breaks between words and splits a word only when it does not fit on a line
// by itself.
PangoWrapMode wrapOf(gfx::LineBreakMode mode)
{
    return mode == gfx::LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR;
}

PangoEllipsizeMode ellipsizeOf(gfx::LineBreakMode mode)
{
    switch (mode) {
    case gfx::LineBreakMode::TruncateHead: return PANGO_ELLIPSIZE_START;
    case gfx::LineBreakMode::TruncateMiddle: return PANGO_ELLIPSIZE_MIDDLE;
    case gfx::LineBreakMode::TruncateTail: return PANGO_ELLIPSIZE_END;
    default: return PANGO_ELLIPSIZE_NONE;
    }
}

// Widens a 0..255 colour value to Pango's 16 bits: 255 gives 65535, and a value outside the range,
// such as 300, is clamped first.
guint16 channel(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 255.0) / 255.0 * 65535.0); }

// Builds the attribute list of one paragraph: bytes [from, to) of the whole text.
PangoAttrList* attributesFor(const gfx::AttributedString& text, size_t from, size_t to)
{
    auto* list = pango_attr_list_new();
    // A line broken inside a word shows the word's letters as they are: Pango would otherwise draw a
    // hyphen the text does not hold ("C305" shown as "C-" and "305").
    pango_attr_list_insert(list, pango_attr_insert_hyphens_new(FALSE));
    const std::string& s = text.string();
    for (const auto& run : text.runs()) {
        // Runs are counted in UTF-16 units but Pango indexes bytes: in "éa" the letter a is unit 1
        // but starts at byte 2.
        size_t a = core::utf8OffsetOfUtf16(s, run.range.location);
        size_t b = core::utf8OffsetOfUtf16(s, run.range.end());
        a = std::max(a, from);
        b = std::min(b, to);
        if (b <= a)
            continue;
        // Offsets become relative to the paragraph. With a paragraph of bytes [4, 10), a run over
        // [2, 7) is cut to [4, 7) and stored as 0 to 3.
        auto start = static_cast<guint>(a - from), end = static_cast<guint>(b - from);
        // The range is set before the insertion because the list is ordered by start index; the
        // list then owns the attribute.
        auto add = [&](PangoAttribute* attr) {
            attr->start_index = start;
            attr->end_index = end;
            pango_attr_list_insert(list, attr);
        };
        const auto& at = run.attributes;
        if (at.font) {
            auto* d = describe(*at.font);
            add(pango_attr_font_desc_new(d));
            pango_font_description_free(d);
        }
        if (at.color) {
            add(pango_attr_foreground_new(channel(at.color->r), channel(at.color->g), channel(at.color->b)));
            // An alpha of 0 means "not set" to Pango, so a fully clear colour is given 1 instead.
            if (at.color->a < 255)
                add(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(at.color->a))));
        }
        if (at.kern)
            add(pango_attr_letter_spacing_new(static_cast<int>(std::lround(*at.kern * PANGO_SCALE))));
        if (at.underline)
            add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (at.strikethrough)
            add(pango_attr_strikethrough_new(TRUE));
    }
    return list;
}

} // namespace

// An absolute size does not depend on the context's resolution. Sizes below 1 are raised to 1;
// size 17 becomes 17 * 1024 = 17408 Pango units.
PangoFontDescription* describe(const gfx::Font& font)
{
    auto* d = pango_font_description_new();
    pango_font_description_set_family(d, gfx::Font::drawingFamily());
    pango_font_description_set_absolute_size(d, std::max(1.0, font.size) * PANGO_SCALE);
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return d;
}

// Drops the one reference held on each layout. Moving a LaidOut empties the source's vector, so no
// layout is released twice.
LaidOut::~LaidOut()
{
    for (auto& p : paragraphs)
        if (p.layout)
            g_object_unref(p.layout);
}

// Callers in this file hold g_mutex. Empty text would still give one blank line with a height,
// which is why the public functions test for it first.
LaidOut layoutBox(const TextBox& box, PangoContext* context)
{
    if (!context)
        context = measuringContext();
    LaidOut out;
    const std::string& s = box.text.string();
    auto para = box.text.paragraphStyle().value_or(gfx::ParagraphStyle {});
    // The font of the first run also serves text without a font of its own. A blank paragraph gets
    // no run attributes, so its height comes from here.
    gfx::Font baseFont = gfx::Font::system(17);
    if (!box.text.runs().empty() && box.text.runs().front().attributes.font)
        baseFont = *box.text.runs().front().attributes.font;
    auto* desc = describe(baseFont);

    // -1 stands for no limit and is not counted down; a real limit reaches 0 and ends the loop,
    // leaving later paragraphs out.
    int linesLeft = box.maxLines > 0 ? box.maxLines : -1;
    double y = 0, widest = 0;
    size_t from = 0;
    bool first = true;
    while (linesLeft != 0) {
        // A break at the very end still opens a blank paragraph: "ab\n" gives pieces [0, 2) and
        // [3, 3), hence two lines.
        size_t nl = s.find('\n', from);
        size_t to = nl == std::string::npos ? s.size() : nl;
        // Line spacing parts every two lines, also the last of one paragraph and the first of the next.
        if (!first)
            y += para.paragraphSpacing + para.lineSpacing;
        first = false;

        Paragraph p;
        p.layout = pango_layout_new(context);
        pango_layout_set_font_description(p.layout, desc);
        pango_layout_set_text(p.layout, s.data() + from, static_cast<int>(to - from));
        auto* attrs = attributesFor(box.text, from, to);
        pango_layout_set_attributes(p.layout, attrs);
        // The layout holds its own reference to the list, so the one from attributesFor() is given
        // back.
        pango_attr_list_unref(attrs);
        pango_layout_set_spacing(p.layout, static_cast<int>(std::lround(para.lineSpacing * PANGO_SCALE)));
        if (para.firstLineHeadIndent != 0)
            pango_layout_set_indent(p.layout, static_cast<int>(std::lround(para.firstLineHeadIndent * PANGO_SCALE)));
        // Without a width Pango does not wrap, and each paragraph stays on one line.
        bool wraps = box.width > 0;
        if (wraps) {
            pango_layout_set_width(p.layout, static_cast<int>(std::floor(box.width * PANGO_SCALE)));
            pango_layout_set_wrap(p.layout, wrapOf(box.lineBreakMode));
        }
        auto align = box.alignment;
        if (align == gfx::TextAlignment::Center)
            pango_layout_set_alignment(p.layout, PANGO_ALIGN_CENTER);
        else if (align == gfx::TextAlignment::Right)
            pango_layout_set_alignment(p.layout, PANGO_ALIGN_RIGHT);
        else if (align == gfx::TextAlignment::Justified)
            pango_layout_set_justify(p.layout, TRUE);

        auto ellipsize = ellipsizeOf(box.lineBreakMode);
        // An ellipsis needs both a width and a line limit; with no limit, a truncating mode simply
        // wraps.
        if (wraps && linesLeft > 0 && ellipsize != PANGO_ELLIPSIZE_NONE) {
            pango_layout_set_ellipsize(p.layout, ellipsize);
            // A negative height tells Pango a number of lines per paragraph, not a measure: -2
            // allows two lines and puts the ellipsis in them.
            pango_layout_set_height(p.layout, -linesLeft);
        }
        int lines = pango_layout_get_line_count(p.layout);
        // Without an ellipsis Pango may lay out more lines than the limit; those past `kept` stay
        // in the layout but count for neither size nor lines.
        int kept = linesLeft > 0 ? std::min(lines, linesLeft) : lines;
        // Height of the kept lines.
        double height = 0, width = 0;
        auto* it = pango_layout_get_iter(p.layout);
        int index = 0;
        do {
            if (index >= kept)
                break;
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            // Extents are relative to the layout, so the last kept line gives the full height: two
            // lines of 20 with spacing 2 end at 22 + 20 = 42.
            height = (logical.y + logical.height) / double(PANGO_SCALE);
            width = std::max(width, (logical.x + logical.width) / double(PANGO_SCALE));
            ++index;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        if (wraps && align != gfx::TextAlignment::Left && align != gfx::TextAlignment::Natural) {
            // Centred and right-aligned lines are offset inside the wrap width; measure their ink span.
            PangoRectangle logical;
            pango_layout_get_extents(p.layout, nullptr, &logical);
            width = std::min(box.width, logical.width / double(PANGO_SCALE));
        }
        p.y = y;
        p.height = height;
        p.lines = kept;
        y += height;
        widest = std::max(widest, width);
        out.lines += kept;
        // A Paragraph has no destructor, so the layout pointer simply passes to `out`, whose
        // destructor releases it.
        out.paragraphs.push_back(std::move(p));
        if (linesLeft > 0)
            linesLeft -= kept;
        if (nl == std::string::npos)
            break;
        from = nl + 1;
    }
    pango_font_description_free(desc);
    out.size = { widest, y };
    return out;
}

} // namespace gfx::detail

namespace gfx {

using detail::g_mutex;

// Results are cached by size and weight. The line height comes from laying out an "A", so it
// matches what layoutBox() gives for one line of this font.
FontMetrics metricsOf(const gfx::Font& font)
{
    static std::map<std::pair<double, bool>, FontMetrics> cache;
    std::lock_guard lock(g_mutex);
    auto key = std::make_pair(font.size, font.bold);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    auto* desc = detail::describe(font);
    auto* m = pango_context_get_metrics(detail::measuringContext(), desc, nullptr);
    FontMetrics r;
    r.ascender = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
    r.descender = -pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
    pango_font_metrics_unref(m);
    pango_font_description_free(desc);
    TextBox box;
    box.text = gfx::AttributedString("A", gfx::TextAttributes::of(font));
    r.lineHeight = detail::layoutBox(box).size.height;
    cache[key] = r;
    return r;
}

gfx::Size sizeOfText(const std::string& text, const gfx::Font& font)
{
    TextBox box;
    box.text = gfx::AttributedString(text, gfx::TextAttributes::of(font));
    return measure(box);
}

gfx::Size boundingSize(const std::string& text, const gfx::Font& font, double width,
                      const gfx::ParagraphStyle& paragraph, double kern)
{
    gfx::TextAttributes attrs;
    attrs.font = font;
    attrs.paragraph = paragraph;
    if (kern != 0)
        attrs.kern = kern;
    TextBox box;
    box.text = gfx::AttributedString(text, attrs);
    box.width = width;
    // The height is unbounded, so truncating modes have nothing to cut and are measured as word
    // wrapping.
    box.lineBreakMode = paragraph.lineBreakMode == gfx::LineBreakMode::CharWrap ? gfx::LineBreakMode::CharWrap
                                                                                 : gfx::LineBreakMode::WordWrap;
    box.alignment = paragraph.alignment;
    return measure(box);
}

gfx::Size boundingSize(const gfx::AttributedString& text, double width)
{
    TextBox box;
    box.text = text;
    box.width = width;
    if (auto p = text.paragraphStyle()) {
        box.lineBreakMode = p->lineBreakMode == gfx::LineBreakMode::CharWrap ? gfx::LineBreakMode::CharWrap
                                                                          : gfx::LineBreakMode::WordWrap;
        box.alignment = p->alignment;
    }
    return measure(box);
}

// Empty text has zero size here, not the height of a blank line.
gfx::Size measure(const TextBox& box)
{
    std::lock_guard lock(g_mutex);
    if (box.text.string().empty())
        return { 0, 0 };
    return detail::layoutBox(box).size;
}

int lineCount(const TextBox& box)
{
    std::lock_guard lock(g_mutex);
    if (box.text.string().empty())
        return 0;
    return detail::layoutBox(box).lines;
}

// The layouts live as long as the last TextLayout copy that shares them; empty text leaves m_laid
// null.
TextLayout layOut(const TextBox& box)
{
    TextLayout layout;
    if (box.text.string().empty())
        return layout;
    std::lock_guard lock(g_mutex);
    layout.m_laid = std::make_shared<const detail::LaidOut>(detail::layoutBox(box));
    return layout;
}

gfx::Size TextLayout::size() const { return m_laid ? m_laid->size : gfx::Size {}; }

int TextLayout::lineCount() const { return m_laid ? m_laid->lines : 0; }

} // namespace gfx
