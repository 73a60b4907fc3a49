/*
 * Draws data series as polygons over a web of rings and spokes, with the texts kept as label
 * subviews. The bounds give the centre and radius, fraction maps a value to 0 to 1 on the scale,
 * and valuePoint places a corner at that share of the radius along its axis. rebuildLabels
 * replaces the labels on each layout pass and on reloadData, while draw works out the shapes
 * afresh. Ring spacing and legend row steps are computed in both, so they must be changed
 * together.
 */
#include "Class/Widget/RadarChartView.h"

#include "Platform/Core/Localization.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/Gfx/Text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestro {

namespace {
// Space kept around the rim for the axis labels when the chart sizes itself.
constexpr double kLabelMargin = 36;
constexpr double kLegendRow = 16;
constexpr double kSeriesLineWidth = 2;
constexpr double kCornerDot = 6;

std::string stepText(double value)
{
    // The tolerance absorbs the rounding left by the division in stepValues, so a step meant as 2
    // shows "2" while 2.5 shows "2.5".
    if (std::fabs(value - std::round(value)) < 1e-9)
        return core::formatString("%lld", { static_cast<long long>(std::llround(value)) });
    return core::formatString("%.1f", { value });
}
}

RadarChartView::RadarChartView(ui::Rect frame)
    : ui::View(frame)
{
}

size_t RadarChartView::axisCount() const
{
    // The longest of the names and the series decides, so a value without a name still gets an
    // axis, with an empty label.
    size_t n = attributes.size();
    for (const auto& series : dataSeries)
        n = std::max(n, series.size());
    return n;
}

ui::Point RadarChartView::chartCenter() const
{
    auto b = bounds();
    return { b.size.width / 2, b.size.height / 2 };
}

double RadarChartView::radius() const
{
    if (r > 0)
        return r;
    auto b = bounds();
    // A 300 by 200 view gives 100 - 36 = 64. A side of 72 or less gives 0, and draw then skips the
    // chart.
    return std::max(0.0, std::min(b.size.width, b.size.height) / 2 - kLabelMargin);
}

double RadarChartView::scaleMaximum() const
{
    double lo = std::isfinite(minValue) ? minValue : 0;
    double hi = std::isfinite(maxValue) ? maxValue : lo;
    // An empty or reversed range becomes one unit long (5 to 5 turns into 5 to 6), so that
    // fraction does not divide by zero.
    return hi > lo ? hi : lo + 1;
}

double RadarChartView::fraction(double value) const
{
    double lo = std::isfinite(minValue) ? minValue : 0;
    double hi = scaleMaximum();
    // NaN and infinities land at the centre. On a scale of 0 to 5, a value of 4 gives 0.8 and 7 is
    // held at 1, on the rim.
    if (!std::isfinite(value))
        return 0;
    return std::clamp((value - lo) / (hi - lo), 0.0, 1.0);
}

double RadarChartView::angleOf(size_t k) const
{
    // At least 1, so that a chart without axes does not divide by zero. With four axes, axis 1 is
    // at angle 0 (right) and axis 2 at a quarter turn more (down).
    size_t n = std::max<size_t>(axisCount(), 1);
    // Axis 0 points up; the others follow clockwise (y grows downwards).
    return -std::numbers::pi / 2 + 2 * std::numbers::pi * double(k) / double(n);
}

ui::Point RadarChartView::axisEnd(size_t k) const
{
    auto c = chartCenter();
    double a = angleOf(k);
    return { c.x + radius() * std::cos(a), c.y + radius() * std::sin(a) };
}

ui::Point RadarChartView::valuePoint(size_t series, size_t k) const
{
    // A series shorter than the axis count gets the minimum for its missing values, which puts
    // those corners at the centre.
    double value = minValue;
    if (series < dataSeries.size() && k < dataSeries[series].size())
        value = dataSeries[series][k];
    auto c = chartCenter();
    double a = angleOf(k);
    double d = radius() * fraction(value);
    return { c.x + d * std::cos(a), c.y + d * std::sin(a) };
}

std::vector<double> RadarChartView::stepValues() const
{
    std::vector<double> out;
    int n = std::max(steps, 1);
    double lo = std::isfinite(minValue) ? minValue : 0;
    double hi = scaleMaximum();
    // Starts at 1 because the minimum lies at the centre, which has no ring: 0 to 5 in five steps
    // gives 1, 2, 3, 4, 5.
    for (int i = 1; i <= n; ++i)
        out.push_back(lo + (hi - lo) * i / n);
    return out;
}

std::vector<std::string> RadarChartView::stepTexts() const
{
    std::vector<std::string> out;
    for (double v : stepValues())
        out.push_back(stepText(v));
    return out;
}

void RadarChartView::reloadData()
{
    // Labels hold texts and positions from the last rebuild, whereas draw reads the fields
    // directly, so changed data needs both calls to stay in step.
    rebuildLabels();
    setNeedsDisplay();
}

void RadarChartView::layoutSubviews()
{
    // The labels follow the bounds (the chart centres itself in them).
    rebuildLabels();
}

void RadarChartView::rebuildLabels()
{
    for (auto& l : m_axisLabels)
        l->removeFromSuperview();
    for (auto& l : m_stepLabels)
        l->removeFromSuperview();
    for (auto& l : m_legendLabels)
        l->removeFromSuperview();
    m_axisLabels.clear();
    m_stepLabels.clear();
    m_legendLabels.clear();

    const size_t n = axisCount();
    auto c = chartCenter();
    for (size_t k = 0; k < n; ++k) {
        std::string text = k < attributes.size() ? attributes[k] : "";
        auto size = gfx::boundingSize(text, labelFont, 0);
        double a = angleOf(k);
        double ca = std::cos(a), sa = std::sin(a);
        // Just outside the rim, pushed away from the axis by half the label's size.
        ui::Point at { c.x + (radius() + 6) * ca, c.y + (radius() + 6) * sa };
        // The shift makes the label's near side touch the point. On an axis pointing right its
        // left edge is at the point; on the one pointing up its bottom edge is.
        double x = at.x - size.width / 2 + ca * size.width / 2;
        double y = at.y - size.height / 2 + sa * size.height / 2;
        auto label = ui::make<ui::Label>(ui::Rect { x, y, std::ceil(size.width), std::ceil(size.height) });
        label->setText(text);
        label->font = labelFont;
        label->textColor = labelColor;
        label->textAlignment = ui::TextAlignment::Center;
        addSubview(label);
        m_axisLabels.push_back(label);
    }

    if (showStepText && n > 0) {
        auto values = stepValues();
        auto font = ui::Font::system(9);
        for (size_t i = 0; i < values.size(); ++i) {
            std::string text = stepText(values[i]);
            auto size = gfx::boundingSize(text, font, 0);
            // Along the first axis, just right of it.
            double d = radius() * double(i + 1) / double(values.size());
            auto label = ui::make<ui::Label>(
                ui::Rect { c.x + 3, c.y - d - size.height / 2, std::ceil(size.width), std::ceil(size.height) });
            label->setText(text);
            label->font = font;
            label->textColor = ui::Color::rgb(153, 153, 153);
            addSubview(label);
            m_stepLabels.push_back(label);
        }
    }

    if (showLegend) {
        double y = 4;
        for (size_t s = 0; s < dataSeries.size() && s < seriesTitles.size(); ++s) {
            if (seriesTitles[s].empty())
                continue;
            auto size = gfx::boundingSize(seriesTitles[s], labelFont, 0);
            auto label = ui::make<ui::Label>(ui::Rect { 24, y, std::ceil(size.width), kLegendRow });
            label->setText(seriesTitles[s]);
            label->font = labelFont;
            label->textColor = labelColor;
            addSubview(label);
            m_legendLabels.push_back(label);
            // Only a shown title moves y on, so untitled series leave no gap: rows start at 4, 22,
            // 40. The swatches in draw follow the same steps.
            y += kLegendRow + 2;
        }
    }
}

void RadarChartView::draw(gfx::Painter& painter, const ui::Rect& bounds) const
{
    ui::View::draw(painter, bounds);
    const size_t n = axisCount();
    if (n < 3 || radius() <= 0)
        return; // fewer than three axes make no web
    auto c = chartCenter();

    // The web: a ring per step and a spoke per axis.
    int rings = std::max(steps, 1);
    for (int i = 1; i <= rings; ++i) {
        double d = radius() * i / rings;
        std::vector<ui::Point> ring;
        // Runs to n inclusive and wraps round, repeating the first point to close the ring.
        for (size_t k = 0; k <= n; ++k) {
            double a = angleOf(k % n);
            ring.push_back({ c.x + d * std::cos(a), c.y + d * std::sin(a) });
        }
        painter.strokePolyline(ring, 0.5, webColor);
    }
    for (size_t k = 0; k < n; ++k)
        painter.strokeLine(c, axisEnd(k), 0.5, webColor);

    for (size_t s = 0; s < dataSeries.size(); ++s) {
        std::vector<ui::Point> corners;
        for (size_t k = 0; k < n; ++k)
            corners.push_back(valuePoint(s, k));
        // The data in its legend colour: a translucent area, a solid outline and a dot on each
        // corner, so that even a series of one non-zero value (a bare spoke) stands out.
        ui::Color colour = seriesColor(s);
        if (fillArea)
            painter.fillPolygon(corners, colour.withAlpha(std::clamp(colorOpacity, 0.0, 1.0)));
        // The first corner is repeated to close the outline, then taken off again so that its dot
        // is not painted twice.
        corners.push_back(corners.front());
        painter.strokePolyline(corners, kSeriesLineWidth, colour, true);
        corners.pop_back();
        for (const auto& corner : corners)
            painter.fillEllipse({ corner.x - kCornerDot / 2, corner.y - kCornerDot / 2, kCornerDot, kCornerDot }, colour);
    }

    if (showLegend) {
        double y = 4;
        for (size_t s = 0; s < dataSeries.size() && s < seriesTitles.size(); ++s) {
            if (seriesTitles[s].empty())
                continue;
            painter.fillRect({ 8, y + 3, 10, 10 }, seriesColor(s));
            y += kLegendRow + 2;
        }
    }
}

ui::Color RadarChartView::seriesColor(size_t series) const
{
    // With fillArea on, all series share the one fill colour; otherwise a series beyond the colour
    // list is black. Alpha is reset to 1 for outlines, dots and swatches, and draw applies
    // colorOpacity to the area alone.
    ui::Color colour = fillArea ? backgroundFillColor : series < seriesColors.size() ? seriesColors[series] : ui::Color::black();
    return colour.withAlpha(1);
}

} // namespace kestro
