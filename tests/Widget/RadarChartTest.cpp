#include "UI/UITest.h"

#include "Class/Widget/RadarChartView.h"
#include "Platform/UI/Renderer.h"

#include <cmath>
#include <limits>

using kestro::RadarChartView;
using kestro::testing::UITest;

namespace {

class RadarChartTest : public UITest {
protected:
    std::shared_ptr<RadarChartView> radar(std::vector<double> values, double maximum, double r = 100)
    {
        auto c = ui::make<RadarChartView>(ui::Rect { 0, 0, 320, 300 });
        c->dataSeries = { std::move(values) };
        c->attributes = { "正常 10", "迟到 2", "早退 1", "旷课 1", "请假 0" };
        c->maxValue = maximum;
        c->r = r;
        c->reloadData();
        return c;
    }
    static double distance(ui::Point a, ui::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
};

TEST_F(RadarChartTest, CornersSitOnTheScaleAlongClockwiseAxes)
{
    auto c = radar({ 10, 2, 1, 1, 0 }, 14, 110);
    const ui::Point centre { 160, 150 };
    EXPECT_EQ(c->chartCenter(), centre);
    // Axis 0 points straight up, the next one clockwise (to the right of the top).
    EXPECT_NEAR(c->axisEnd(0).x, 160, 1e-9);
    EXPECT_NEAR(c->axisEnd(0).y, 40, 1e-9);
    EXPECT_GT(c->axisEnd(1).x, 160);
    EXPECT_LT(c->axisEnd(4).x, 160);
    struct Case {
        size_t axis;
        double share; // of the radius
    };
    for (auto [axis, share] : { Case { 0, 10.0 / 14 }, Case { 1, 2.0 / 14 }, Case { 2, 1.0 / 14 }, Case { 4, 0 } }) {
        EXPECT_NEAR(distance(c->valuePoint(0, axis), centre), 110 * share, 1e-9) << axis;
    }
    EXPECT_EQ(c->stepTexts(), (std::vector<std::string> { "2.8", "5.6", "8.4", "11.2", "14" }));
    std::vector<std::string> labels;
    for (auto& l : c->axisLabels())
        labels.push_back(l->text());
    EXPECT_EQ(labels, c->attributes);
    // Each label lies outside the rim, on its own axis's side of the centre.
    for (size_t k = 0; k < labels.size(); ++k) {
        auto mid = c->axisLabels()[k]->frame().center();
        EXPECT_GT(distance(mid, centre), 110) << k;
        EXPECT_LT(distance(mid, c->axisEnd(k)), distance(mid, centre)) << k;
    }
}

TEST_F(RadarChartTest, ADegenerateScaleOrOddValuesNeverGiveNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<double> values;
        double maximum;
        std::vector<double> shares; // expected distance / radius per axis
    };
    const Case cases[] = {
        { "all zero, maximum 0", { 0, 0, 0, 0, 0 }, 0, { 0, 0, 0, 0, 0 } },
        { "maximum below the minimum", { 1, 0, 0, 0, 0 }, -3, { 1, 0, 0, 0, 0 } },
        { "values beyond the scale", { 20, -4, 5, 0, 0 }, 10, { 1, 0, 0.5, 0, 0 } },
        { "not numbers", { nan, inf, 2, 0, 0 }, 4, { 0, 0, 0.5, 0, 0 } },
        { "a short series", { 4 }, 4, { 1, 0, 0, 0, 0 } },
        { "maximum not a number", { 1, 0, 0, 0, 0 }, nan, { 1, 0, 0, 0, 0 } },
    };
    for (const auto& k : cases) {
        auto c = radar(k.values, k.maximum);
        EXPECT_GT(c->scaleMaximum(), c->minValue) << k.what;
        for (size_t axis = 0; axis < 5; ++axis) {
            auto p = c->valuePoint(0, axis);
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << k.what << " axis " << axis;
            EXPECT_NEAR(distance(p, c->chartCenter()) / 100, k.shares[axis], 1e-9) << k.what << " axis " << axis;
        }
        for (const auto& text : c->stepTexts())
            EXPECT_EQ(text.find("nan"), std::string::npos) << k.what;
    }
    // All zero: the steps still read as a scale up to 1.
    EXPECT_EQ(radar({ 0, 0, 0, 0, 0 }, 0)->stepTexts(), (std::vector<std::string> { "0.2", "0.4", "0.6", "0.8", "1" }));
}

TEST_F(RadarChartTest, DrawsTheFilledAreaOverTheBackground)
{
    auto c = radar({ 10, 10, 10, 10, 10 }, 10);
    c->setBackgroundColor(ui::Color::white());
    c->showStepText = false;
    c->fillArea = true;
    c->colorOpacity = 1;
    c->backgroundFillColor = ui::Color::rgb(242, 140, 93);
    c->reloadData();
    auto img = ui::renderView(*c, 1);
    // Inside the full pentagon, off the spokes and rings: the fill colour.
    EXPECT_EQ(img->pixel(160, 207), (gfx::RGBA { 242, 140, 93, 255 }));
    // Outside the rim: the background.
    EXPECT_EQ(img->pixel(5, 295), (gfx::RGBA { 255, 255, 255, 255 }));

    // Without the fill only the web and the outline are drawn.
    c->fillArea = false;
    c->reloadData();
    EXPECT_EQ(ui::renderView(*c, 1)->pixel(160, 207), (gfx::RGBA { 255, 255, 255, 255 }));
}

TEST_F(RadarChartTest, TheDataIsDrawnInItsLegendsColourEvenAsABareSpoke)
{
    // One non-zero count: the area is a spoke from the centre, with nothing to fill.
    auto c = radar({ 0, 0, 0, 3, 0 }, 3);
    c->setBackgroundColor(ui::Color::white());
    c->showStepText = false;
    c->seriesTitles = { "考勤" };
    c->showLegend = true;
    c->fillArea = true;
    c->colorOpacity = 0.5;
    c->backgroundFillColor = ui::Color::rgb(242, 140, 93);
    c->seriesColors = { ui::Color::rgb(0, 0, 0, 0.2) }; // a faint series colour is not what a filled chart shows
    c->reloadData();
    const gfx::RGBA salmon { 242, 140, 93, 255 };
    auto img = ui::renderView(*c, 1);
    // Within a few levels of the colour (the spoke's edges are smoothed).
    auto near = [](gfx::RGBA a, gfx::RGBA b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 60; };
    // The swatch of the legend, and the data in the same colour: at its corner and halfway along the spoke.
    EXPECT_EQ(img->pixel(13, 12), salmon);
    auto corner = c->valuePoint(0, 3);
    auto centre = c->chartCenter();
    EXPECT_EQ(img->pixel(int(corner.x), int(corner.y)), salmon);
    auto half = img->pixel(int((corner.x + centre.x) / 2), int((corner.y + centre.y) / 2));
    EXPECT_TRUE(near(half, salmon)) << int(half.r) << "," << int(half.g) << "," << int(half.b);
}

TEST_F(RadarChartTest, LegendAndStepTextsFollowTheirSwitches)
{
    auto c = radar({ 3, 1, 0, 0, 1 }, 5);
    c->seriesTitles = { "考勤" };
    c->showLegend = true;
    c->reloadData();
    ASSERT_EQ(c->legendLabels().size(), 1u);
    EXPECT_EQ(c->legendLabels()[0]->text(), "考勤");
    EXPECT_EQ(c->stepLabels().size(), 5u);
    c->showLegend = false;
    c->showStepText = false;
    c->reloadData();
    EXPECT_TRUE(c->legendLabels().empty());
    EXPECT_TRUE(c->stepLabels().empty());
    // Reloading replaces the labels instead of stacking them.
    c->reloadData();
    size_t labels = 0;
    for (auto& v : c->subviews())
        labels += v->className() == "Label";
    EXPECT_EQ(labels, 5u);
}

} // namespace
