#pragma once
// A radar (spider) chart: one axis per attribute from the centre outwards, a web of `steps` rings
// between the scale's minimum (centre) and maximum (rim), and each data series as a polygon whose
// corner on axis k sits at its value k on that scale, optionally filled. Axis labels and step texts
// are label subviews; the web and the series are drawn.
//
//   auto radar = ui::make<RadarChartView>(frame);
//   radar->dataSeries = { { 10, 2, 1, 1, 0 } };
//   radar->attributes = { "正常 10", "迟到 2", "早退 1", "旷课 1", "请假 0" };
//   radar->maxValue = 14;
//   radar->r = 110;
//   radar->reloadData();
//
// The scale never collapses: a maximum not above the minimum (all counts 0) is drawn as minimum + 1,
// values outside the scale are kept on it, and values that are not numbers count as the minimum, so
// no corner is ever NaN.

#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <string>
#include <vector>

namespace kestro {

class RadarChartView : public ui::View {
public:
    explicit RadarChartView(ui::Rect frame = {});

    // Series of values, one per attribute (a shorter series counts the missing values as the minimum).
    std::vector<std::vector<double>> dataSeries;
    // The axis labels, clockwise from the top.
    std::vector<std::string> attributes;
    // Names of the series for the legend (a series without one has no legend row).
    std::vector<std::string> seriesTitles;
    // The colours of series drawn without a fill; a filled chart draws its series in the fill colour.
    std::vector<ui::Color> seriesColors;

    double minValue = 0;
    double maxValue = 0;
    int steps = 5;
    bool showStepText = true;
    // The rim's radius in points; 0 fits the chart into its bounds.
    double r = 0;
    bool fillArea = true;
    // The filled area is the fill colour at this opacity; the outline, the corner dots and the
    // legend swatch are the fill colour itself, so the data reads in its legend's colour.
    double colorOpacity = 0.5;
    ui::Color backgroundFillColor = ui::Color::rgb(242, 140, 93);
    ui::Color webColor = ui::Color::rgb(210, 210, 210);
    bool showLegend = false;
    ui::Font labelFont = ui::Font::system(12);
    ui::Color labelColor = ui::Color::rgb(51, 51, 51);

    // Lays the labels out again and redraws; call after changing the settings above.
    void reloadData();

    // The geometry as drawn.
    ui::Point chartCenter() const;
    double radius() const;
    // The maximum the scale is drawn with (never at or below the minimum).
    double scaleMaximum() const;
    // The end of axis k on the rim, and where series s puts its corner on axis k.
    ui::Point axisEnd(size_t k) const;
    ui::Point valuePoint(size_t series, size_t k) const;
    // The value of each step ring, from the first ring out to the rim.
    std::vector<double> stepValues() const;
    // The step texts as shown ("2.8", "14").
    std::vector<std::string> stepTexts() const;
    // The colour series s and its legend swatch are drawn in (opaque).
    ui::Color seriesColor(size_t series) const;

    const std::vector<std::shared_ptr<ui::Label>>& axisLabels() const { return m_axisLabels; }
    const std::vector<std::shared_ptr<ui::Label>>& stepLabels() const { return m_stepLabels; }
    const std::vector<std::shared_ptr<ui::Label>>& legendLabels() const { return m_legendLabels; }

    void layoutSubviews() override;
    void draw(gfx::Painter& painter, const ui::Rect& bounds) const override;

private:
    double fraction(double value) const;
    size_t axisCount() const;
    double angleOf(size_t k) const;
    void rebuildLabels();

    std::vector<std::shared_ptr<ui::Label>> m_axisLabels;
    std::vector<std::shared_ptr<ui::Label>> m_stepLabels;
    std::vector<std::shared_ptr<ui::Label>> m_legendLabels;
};

} // namespace kestro
