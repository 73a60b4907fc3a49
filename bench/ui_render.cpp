// Drawing speed of the toolkit: a full 375 x 667 screen of 50 labels rendered to PNG, and measuring
// the size of 1,000 texts. Side by side: the same screen drawn by the toolkit and by a program of bare
// cairo and Pango calls that keeps its 50 layouts, in pairs taken in turns, with the pixels checked to
// be the same.

#include "SideBySide.h"

#include "Platform/Gfx/Image.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Renderer.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>

namespace {

std::shared_ptr<ui::View> screenOfLabels()
{
    auto root = std::make_shared<ui::View>(ui::Rect { 0, 0, 375, 667 });
    root->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    for (int i = 0; i < 50; ++i) {
        auto label = std::make_shared<ui::Label>(ui::Rect { 10.0 + (i % 2) * 180, 10.0 + (i / 2) * 26, 170, 24 });
        label->setText("第" + std::to_string(i + 1) + "节 Lesson " + std::to_string(i + 1));
        label->font = ui::Font::system(14);
        label->textColor = ui::Color::rgb(51, 51, 51);
        root->addSubview(label);
    }
    return root;
}

// The same screen in bare cairo and Pango: what a program drawing these 50 labels by hand needs (the
// layouts made once and kept, as a label keeps its own).
class BareScreen {
public:
    BareScreen()
    {
        m_map = pango_cairo_font_map_new();
        m_context = pango_font_map_create_context(m_map);
        auto* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(m_context, options);
        cairo_font_options_destroy(options);
        pango_cairo_context_set_resolution(m_context, 72);
        auto* font = pango_font_description_new();
        pango_font_description_set_family(font, gfx::Font::drawingFamily());
        pango_font_description_set_absolute_size(font, 14 * PANGO_SCALE);
        for (int i = 0; i < 50; ++i) {
            std::string text = "第" + std::to_string(i + 1) + "节 Lesson " + std::to_string(i + 1);
            auto* layout = pango_layout_new(m_context);
            pango_layout_set_font_description(layout, font);
            pango_layout_set_text(layout, text.data(), int(text.size()));
            auto* attrs = pango_attr_list_new();
            guint16 grey = guint16(51 / 255.0 * 65535);
            pango_attr_list_insert(attrs, pango_attr_foreground_new(grey, grey, grey));
            pango_layout_set_attributes(layout, attrs);
            pango_attr_list_unref(attrs);
            pango_layout_set_width(layout, 170 * PANGO_SCALE);
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            pango_layout_set_height(layout, -1);
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            double height = (logical.y + logical.height) / double(PANGO_SCALE);
            double x = 10.0 + (i % 2) * 180, y = 10.0 + (i / 2) * 26;
            m_labels.push_back({ layout, x, y + (24 - height) / 2 });
        }
        pango_font_description_free(font);
    }
    ~BareScreen()
    {
        for (auto& l : m_labels)
            g_object_unref(l.layout);
        g_object_unref(m_context);
        g_object_unref(m_map);
    }

    // Draws the screen at scale 2; the caller destroys the surface.
    cairo_surface_t* draw() const
    {
        auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 750, 1334);
        auto* cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        cairo_rectangle(cr, 0, 0, 375, 667);
        cairo_set_source_rgba(cr, 245 / 255.0, 245 / 255.0, 245 / 255.0, 1);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        for (auto& l : m_labels) {
            cairo_move_to(cr, l.x, l.y);
            pango_cairo_show_layout(cr, l.layout);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        return surface;
    }

private:
    struct Placed {
        PangoLayout* layout;
        double x, y;
    };
    PangoFontMap* m_map = nullptr;
    PangoContext* m_context = nullptr;
    std::vector<Placed> m_labels;
};

// Whether the bare program's pixels are the toolkit's, byte for byte (all opaque, so RGBA is ARGB
// without premultiplying).
bool samePixels(const gfx::Image& image, cairo_surface_t* surface)
{
    auto rgba = image.rgbaPixels();
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    if (image.pixelWidth() != w || image.pixelHeight() != h)
        return false;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p;
            std::memcpy(&p, data + y * stride + x * 4, 4);
            const uint8_t* q = rgba.data() + (size_t(y) * w + x) * 4;
            if (q[0] != ((p >> 16) & 255) || q[1] != ((p >> 8) & 255) || q[2] != (p & 255) || q[3] != (p >> 24))
                return false;
        }
    return true;
}

// The toolkit and the bare program draw the screen in pairs, in turns (bench::Pairs); the figure is
// the median of the pairs' ratios.
void RenderScreenOf50LabelsAgainstBareCairo(benchmark::State& state)
{
    auto root = screenOfLabels();
    BareScreen bare;
    {
        auto image = ui::renderView(*root, 2);
        auto* surface = bare.draw();
        bool same = samePixels(*image, surface);
        cairo_surface_destroy(surface);
        if (!same) {
            state.SkipWithError("the bare program's pixels differ from the toolkit's");
            return;
        }
    }
    auto ours = [&] { return ui::renderView(*root, 2) != nullptr; };
    auto theirs = [&] {
        cairo_surface_destroy(bare.draw());
        return true;
    };
    bench::Pairs pairs;
    // Three rounds: the figure then is the one taken on a single core.
    pairs.warmEachPair(3);
    bool oursOk = true, theirsOk = true;
    for (auto _ : state) {
        pairs.run(ours, theirs, oursOk, theirsOk);
        if (!oursOk) {
            state.SkipWithError("the toolkit drew nothing");
            return;
        }
    }
    pairs.report(state, "kestro", "bare");
}
BENCHMARK(RenderScreenOf50LabelsAgainstBareCairo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(400);

void RenderScreenOf50LabelsToPng(benchmark::State& state)
{
    auto root = screenOfLabels();
    for (auto _ : state) {
        auto image = ui::renderView(*root, 2);
        auto png = image->pngData();
        benchmark::DoNotOptimize(png.data());
    }
}
BENCHMARK(RenderScreenOf50LabelsToPng)->Unit(benchmark::kMillisecond);

void RenderScreenOf50LabelsNoPng(benchmark::State& state)
{
    auto root = screenOfLabels();
    for (auto _ : state) {
        auto image = ui::renderView(*root, 2);
        benchmark::DoNotOptimize(image.get());
    }
}
BENCHMARK(RenderScreenOf50LabelsNoPng)->Unit(benchmark::kMillisecond);

void Measure1000TextSizes(benchmark::State& state)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 1000; ++i)
        texts.push_back("考勤记录 " + std::to_string(i * 7919 % 100000) + " attendance");
    for (auto _ : state) {
        double total = 0;
        for (auto& t : texts)
            total += gfx::boundingSize(t, ui::Font::system(13 + double(t.size() % 5)), 200).height;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(Measure1000TextSizes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
