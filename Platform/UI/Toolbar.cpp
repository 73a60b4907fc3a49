/*
 * Turns a list of bar items into a row of views laid out from the left. setItems fills a list of
 * views parallel to the items and asks for a layout; layoutSubviews then walks both lists by one
 * index, so they must stay equally long. draw paints only the backdrop and the top line.
 */
#include "Platform/UI/Toolbar.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/Button.h"

namespace ui {

namespace {
constexpr double kEdge = 8;
constexpr double kGap = 8;
} // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::flexibleSpace()
{
    auto item = std::make_shared<BarButtonItem>();
    item->flexible = true;
    return item;
}

Toolbar::Toolbar(Rect frame)
    : View(frame)
{
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items)
{
    // Old views leave first, so a custom view that is used again in the new list ends up attached.
    for (auto& v : m_itemViews)
        if (v)
            v->removeFromSuperview();
    m_items = std::move(items);
    m_itemViews.clear();
    for (const auto& item : m_items) {
        if (item->flexible) {
            // The empty slot keeps view and item indexes in step.
            m_itemViews.push_back(nullptr);
            continue;
        }
        if (item->customView) {
            m_itemViews.push_back(item->customView);
            addSubview(item->customView);
            continue;
        }
        auto b = buttonForBarItem(item, tintColor);
        m_itemViews.push_back(b);
        addSubview(b);
    }
    setNeedsLayout();
}

void Toolbar::layoutSubviews()
{
    View::layoutSubviews();
    // Fixed items keep their natural width; flexible spaces split the rest evenly.
    double fixed = 0;
    int flexibles = 0;
    std::vector<double> widths;
    for (size_t i = 0; i < m_items.size(); ++i) {
        double w = 0;
        if (m_items[i]->flexible)
            ++flexibles;
        else if (auto& v = m_itemViews[i]; v)
            w = m_items[i]->customView ? v->width() : std::max(30.0, v->sizeThatFits({}).width + 8);
        widths.push_back(w);
        fixed += w;
    }
    double gaps = m_items.empty() ? 0 : kGap * double(m_items.size() - 1);
    // In a bar 320 wide with items of 50 and 70 around one flexible space, spare is 320 - 16 - 16
    // - 120 = 168 and the last item ends at 312. If the items need more than the bar has, spare is
    // 0 and they run past the right edge.
    double spare = std::max(0.0, width() - 2 * kEdge - gaps - fixed);
    double x = kEdge;
    for (size_t i = 0; i < m_items.size(); ++i) {
        double w = m_items[i]->flexible ? spare / flexibles : widths[i];
        if (auto& v = m_itemViews[i]; v) {
            double h = m_items[i]->customView ? std::min(v->height(), height()) : height();
            v->setFrame({ x, (height() - h) / 2, w, h });
        }
        x += w + kGap;
    }
}

void Toolbar::draw(gfx::Painter& painter, const Rect& bounds) const
{
    painter.fillRect(bounds, barTintColor.value_or(Color::rgb(247, 247, 247)));
    painter.fillRect({ 0, 0, bounds.width(), 0.5 }, Color::rgb(178, 178, 178));
}

} // namespace ui
