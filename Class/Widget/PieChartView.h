#pragma once
// A pie chart of named slices with, under it, a two-column legend of coloured dots, names and
// percentages and, in the middle of the pie, a large figure (the lesson average). Tapping a legend
// row highlights its slice.
//
// Each drawing pass (strokePath) removes every subview but the topic label and, when the chart has
// slice names and showDetail is on, lays the legend out again (addUI_EX). The centre label is made
// only once per chart.

#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <optional>
#include <string>
#include <vector>

namespace kestro {

class PieChartView : public ui::View {
public:
    explicit PieChartView(ui::Rect frame = {});

    // Slices: values, names and colours by index.
    std::vector<double> valueArr;
    std::vector<std::string> descArr;
    std::vector<ui::Color> colorArr;
    // 0: "%.2f%%" of the share; other values: the share rounded, "%d%%".
    int percentType = 0;
    // 0: the legend starts 1.5 radii below the centre; other values: 2.4 radii.
    int patternType = 0;
    // Off by default; with it on, a drawing pass lays out the legend and the centre figure.
    bool showDetail = false;
    ui::Point pieCenter { 0, 0 };
    double radius = 0;
    // The figure in the middle of the pie; unset shows "0.0".
    std::optional<std::string> avgStr;
    void setAvgStr(std::string text) { avgStr = std::move(text); }

    std::shared_ptr<ui::Label> lessonAvgL() const { return m_lessonAvgL; }
    void setLessonAvgL(std::shared_ptr<ui::Label> label) { m_lessonAvgL = std::move(label); }
    std::shared_ptr<ui::Label> topicLabel() const { return m_topicLabel; }

    // The percentage text of slice k as the chart shows it ("0%" for a slice of value 0).
    std::string percentText(size_t k) const;
    // A drawing pass (see above).
    void strokePath();
    // The legend rows under the pie and, when lessonAvgL is not set yet, the centre label.
    void addUI_EX();
    // Highlights the slice of a legend row (its tag - 500); -1: none.
    void highlightSliceOfRow(const ui::View& row);
    int highlightedSlice() const { return m_highlighted; }

    void draw(gfx::Painter& painter, const ui::Rect& bounds) const override;

private:
    std::shared_ptr<ui::View> legendItem(size_t k, double y, double screenWidth, ui::Size nameSize, ui::Size percentSize);

    std::shared_ptr<ui::Label> m_topicLabel;
    std::shared_ptr<ui::Label> m_lessonAvgL;
    int m_highlighted = -1;
};

} // namespace kestro
