// Drawing speed of the toolkit: a full 375 x 667 screen of 50 labels rendered to PNG, and measuring
// the size of 1,000 texts.

#include "Platform/UI/Renderer.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/Label.h"

#include <benchmark/benchmark.h>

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
