/*
 * Draws a pie from each value's share of the total and builds its legend out of tappable rows.
 * strokePath starts a pass: it clears the old rows, asks for a redraw and, if details are wanted,
 * has addUI_EX build new rows through legendItem. A tap reaches highlightSliceOfRow, which stores
 * the row's slice and asks for another redraw, in which draw adds an outer band to that slice.
 * Rows and slices share the index into valueArr, whose length alone sets how many there are; names
 * and colours may run short.
 */
#include "Class/Widget/PieChartView.h"

#include "Class/Category/UIViewExtension.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/GestureRecognizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace kestro {

PieChartView::PieChartView(ui::Rect frame)
    : ui::View(frame)
    , m_topicLabel(ui::make<ui::Label>())
{
    addSubview(m_topicLabel);
}

std::string PieChartView::percentText(size_t k) const
{
    // Values 1 and 2 give "33.33%" and "66.67%" with percentType 0, else "33%" and "67%". An index
    // past the end gives "0%" like a zero value, whatever percentType is. Rounded shares need not
    // add up to 100: three equal slices show 33% each.
    if (k >= valueArr.size() || valueArr[k] == 0)
        return "0%";
    double total = std::accumulate(valueArr.begin(), valueArr.end(), 0.0);
    double share = total > 0 ? valueArr[k] / total * 100 : 0;
    if (percentType == 0)
        return core::formatString("%.2f%%", { share });
    return core::formatString("%d%%", { static_cast<long long>(std::lround(share)) });
}

void PieChartView::strokePath()
{
    // Loops over a copy of the list, because removing a child changes the view's own list.
    auto children = subviews();
    for (auto& child : children)
        if (child != m_topicLabel)
            child->removeFromSuperview();
    setNeedsDisplay();
    if (!descArr.empty() && showDetail)
        addUI_EX();
}

std::shared_ptr<ui::View> PieChartView::legendItem(size_t k, double y, double W, ui::Size nameSize, ui::Size percentSize)
{
    auto row = ui::make<ui::View>(ui::Rect { 0, y, W, 25 });
    // highlightSliceOfRow subtracts the same 500, so the two must change together.
    row->setTag(500 + static_cast<int>(k));
    // The handler holds a plain pointer: a shared one would make the row and its recognizer keep
    // each other alive.
    auto* rowPtr = row.get();
    row->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        [this, rowPtr](ui::GestureRecognizer&) { highlightSliceOfRow(*rowPtr); }));

    auto dot = ui::make<ui::View>(ui::Rect { W * 0.05, 7.5, 10, 10 });
    dot->layer().cornerRadius = kestro::width(dot) / 2;
    dot->layer().borderWidth = 0;
    if (k < colorArr.size())
        dot->setBackgroundColor(colorArr[k]);
    row->addSubview(dot);

    auto name = ui::make<ui::Label>(ui::Rect { right(dot) + 10, (25 - nameSize.height) / 2, nameSize.width, nameSize.height });
    name->setText(k < descArr.size() ? descArr[k] : "");
    name->font = ui::Font::system(12);
    name->textAlignment = ui::TextAlignment::Center;
    name->textColor = ui::Color::rgb(51, 51, 51);
    row->addSubview(name);

    auto percent = ui::make<ui::Label>(ui::Rect { right(name) + 13, (25 - percentSize.height) / 2, percentSize.width, percentSize.height });
    percent->setText(percentText(k));
    percent->font = ui::Font::system(12);
    percent->textAlignment = ui::TextAlignment::Center;
    percent->textColor = ui::Color::rgb(255, 150, 0);
    row->addSubview(percent);
    return row;
}

void PieChartView::addUI_EX()
{
    const double W = device::Environment::current().screenSize().width;
    const size_t n = valueArr.size();
    // Rounds up, so five slices take three rows and the last has only its left half.
    const size_t rows = (n + 1) / 2;
    const auto font = ui::Font::system(12);
    const ui::Size nameSize = gfx::boundingSize("10~10", font, 0);
    const ui::Size percentSize = gfx::boundingSize("000.00%", font, 0);
    const double f = patternType == 0 ? 1.5 : 2.4;

    for (size_t i = 0; i < rows; ++i) {
        // With radius 80 and patternType 0 the rows start 120 below the centre, then 145, 170 and
        // so on.
        double y = pieCenter.y + radius * f + double(i) * 25;
        size_t k = 2 * i;
        auto leftRow = legendItem(k, y, W, nameSize, percentSize);
        // On a 375-wide screen the left column spans 25.5 to 175.5 and the right one 199.5 to
        // 349.5, which leaves 24 between them, centred.
        leftRow->setFrame({ W / 2 - 2 * W / 5 - 12, y, 2 * W / 5, 25 });
        addSubview(leftRow);
        if (k + 1 < n) {
            auto rightRow = legendItem(k + 1, y, W, nameSize, percentSize);
            rightRow->setFrame({ W / 2 + 12, y, 2 * W / 5, 25 });
            addSubview(rightRow);
        }
    }

    if (!m_lessonAvgL) {
        double e = radius * 1.5;
        auto label = ui::make<ui::Label>(ui::Rect { pieCenter.x - e / 2, pieCenter.y - e / 2, e, e });
        label->setText(avgStr.value_or("0.0"));
        label->textAlignment = ui::TextAlignment::Center;
        label->font = ui::Font::system(30);
        label->textColor = ui::Color::rgb(255, 150, 0);
        m_lessonAvgL = label;
        addSubview(label);
    }
}

void PieChartView::highlightSliceOfRow(const ui::View& row)
{
    int index = row.tag() - 500;
    // The sign is tested before the cast, since a negative index would turn into a huge size_t.
    m_highlighted = index >= 0 && size_t(index) < valueArr.size() ? index : -1;
    setNeedsDisplay();
}

void PieChartView::draw(gfx::Painter& painter, const ui::Rect&) const
{
    double total = std::accumulate(valueArr.begin(), valueArr.end(), 0.0);
    if (total <= 0 || radius <= 0)
        return;
    // Each slice is an arc stroked as wide as the radius, which fills its wedge.
    double start = -std::numbers::pi / 2;
    for (size_t k = 0; k < valueArr.size(); ++k) {
        double sweep = valueArr[k] / total * 2 * std::numbers::pi;
        ui::Color c = k < colorArr.size() ? colorArr[k] : ui::Color::lightGray();
        // With radius 100 the stroke runs along radius 50 and is 100 wide, so it covers 0 to 100.
        // The highlight band below covers 100 to 110.
        painter.strokeArc(pieCenter, radius / 2, start, start + sweep, radius, c);
        if (int(k) == m_highlighted)
            painter.strokeArc(pieCenter, radius + 5, start, start + sweep, 10, c.withAlpha(0.5));
        start += sweep;
    }
    // The centre figure sits on a white disc: orange over the slices' colours is not readable.
    if (showDetail && m_lessonAvgL && !m_lessonAvgL->text().empty()) {
        double half = gfx::sizeOfText(m_lessonAvgL->text(), m_lessonAvgL->font).width / 2;
        // The disc is 0.58 of the radius, grows for a wide figure and stops 6 short of the rim so
        // that the slices stay visible. With radius 100, half widths of 30, 70 and 90 give 58, 78
        // and 94.
        double hole = std::min(radius - 6, std::max(radius * 0.58, half + 8));
        if (hole > 0)
            painter.fillEllipse({ pieCenter.x - hole, pieCenter.y - hole, 2 * hole, 2 * hole }, ui::Color::white());
    }
}

} // namespace kestro
