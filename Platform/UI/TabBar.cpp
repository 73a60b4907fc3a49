/*
 * Draws the tab buttons and lays them out in equal widths. Each button holds the bar and an index
 * and looks its item up at the time of use, so changes to an item show at the next draw. A tap is
 * only passed to the bar's onSelect; the receiver decides whether to call setSelectedIndex().
 * setItems() rebuilds the buttons, so pointers to old ones should not be kept.
 */
#include "Platform/UI/TabBar.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AttributedString.h"

#include <cmath>

namespace ui {

std::optional<Color> TabBarItem::titleColor(unsigned state) const
{
    if (auto it = titleTextAttributes.find(state); it != titleTextAttributes.end() && it->second.color)
        return it->second.color;
    // The highlighted colour is what the platform shows for the selected item too.
    if (state == StateSelected)
        if (auto it = titleTextAttributes.find(StateHighlighted); it != titleTextAttributes.end() && it->second.color)
            return it->second.color;
    if (auto it = titleTextAttributes.find(StateNormal); it != titleTextAttributes.end() && it->second.color && state == StateNormal)
        return it->second.color;
    // With nullopt, draw() takes the bar's tintColor for the selected item and
    // unselectedTitleColor for the others.
    return std::nullopt;
}

TabBarButton::TabBarButton(TabBar& bar, size_t index)
    : m_bar(&bar)
    , m_index(index)
{
}

std::shared_ptr<TabBarItem> TabBarButton::item() const
{
    // A button whose index is past the end of the list gets nullptr, which the callers check for.
    return m_index < m_bar->items().size() ? m_bar->items()[m_index] : nullptr;
}

bool TabBarButton::selectedInBar() const { return m_bar->selectedIndex() == m_index; }

void TabBarButton::handleTap(const Touch&)
{
    auto it = item();
    if (!it || !it->enabled)
        return;
    // A tap on the item already selected is reported too; TabBarController relies on this to pop a
    // stack to its root.
    if (m_bar->onSelect)
        m_bar->onSelect(m_index);
}

std::string TabBarButton::textContent() const
{
    auto it = item();
    return it ? it->title : std::string {};
}

std::string TabBarButton::dumpDetail() const
{
    std::string d;
    auto it = item();
    if (selectedInBar())
        d += " (selected)";
    if (it && it->badgeValue)
        d += " badge=\"" + *it->badgeValue + "\"";
    return d;
}

std::vector<std::string> TabBarButton::imageNames() const
{
    auto it = item();
    if (!it)
        return {};
    // The same choice as in draw(), so that the reported name is the image on screen. Without a
    // selected image, the normal one serves both states.
    auto img = selectedInBar() && it->selectedImage ? it->selectedImage : it->image;
    if (img && !img->name().empty())
        return { img->name() };
    return {};
}

void TabBarButton::draw(gfx::Painter& painter, const Rect& b) const
{
    auto it = item();
    if (!it)
        return;
    bool sel = selectedInBar();
    auto img = sel && it->selectedImage ? it->selectedImage : it->image;
    if (img) {
        Size s = img->size();
        Rect r { b.midX() - s.width / 2, 5, s.width, s.height };
        r = r.offsetBy(0, (it->imageInsets.top - it->imageInsets.bottom));
        painter.drawImage(*img, r);
    }
    if (!it->title.empty()) {
        Color c = it->titleColor(sel ? StateSelected : StateNormal).value_or(sel ? m_bar->tintColor : m_bar->unselectedTitleColor);
        // The font comes from the normal state's attributes even when the item is selected; only
        // the colour follows the selection.
        Font f = Font::system(10);
        if (auto a = it->titleTextAttributes.find(StateNormal); a != it->titleTextAttributes.end() && a->second.font)
            f = *a->second.font;
        Size s = gfx::sizeOfText(it->title, f);
        Point o { b.midX() - s.width / 2 + it->titlePositionAdjustment.horizontal,
                  b.maxY() - s.height - 2 + it->titlePositionAdjustment.vertical };
        gfx::TextBox box;
        box.text = AttributedString(it->title, TextAttributes::of(f, c));
        painter.drawText(box, o);
    }
    // An empty badge string draws nothing, although dumpDetail() still lists it.
    if (it->badgeValue && !it->badgeValue->empty()) {
        Font f = Font::system(13);
        Size s = gfx::sizeOfText(*it->badgeValue, f);
        // The minimum width equals the height, so a short badge is a circle of radius 9. Text 20
        // points wide gives a badge of 30.
        double w = std::max(18.0, s.width + 10);
        Rect r { b.midX() + 6, 2, w, 18 };
        painter.fillRoundedRect(r, 9, Color::rgb(255, 59, 48));
        gfx::TextBox box;
        box.text = AttributedString(*it->badgeValue, TextAttributes::of(f, Color::white()));
        painter.drawText(box, { r.midX() - s.width / 2, r.midY() - s.height / 2 });
    }
}

TabBar::TabBar(Rect frame)
    : View(frame)
{
}

void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items)
{
    // The old buttons leave the view tree before the list is cleared, or they would stay on screen
    // beside the new ones.
    for (auto& b : m_buttons)
        b->removeFromSuperview();
    m_buttons.clear();
    m_items = std::move(items);
    for (size_t i = 0; i < m_items.size(); ++i) {
        auto b = std::make_shared<TabBarButton>(*this, i);
        m_buttons.push_back(b);
        addSubview(b);
    }
    // A selection past the new end falls back to the first item; onSelect is not called.
    if (m_selected >= m_items.size())
        m_selected = 0;
    setNeedsLayout();
    // Laid out at once, so the new buttons have their frames when this returns.
    layoutSubviews();
}

void TabBar::layoutSubviews()
{
    if (m_buttons.empty())
        return;
    double w = width() / m_buttons.size();
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        // Positions and widths are rounded down to whole points: 320 over 3 items gives x of 0,
        // 106 and 213, each 106 wide.
        m_buttons[i]->setFrame({ std::floor(i * w), 0, std::floor(w), height() });
        // Keeps the buttons above any background view inserted into the bar.
        bringSubviewToFront(m_buttons[i].get());
    }
}

void TabBar::draw(gfx::Painter& painter, const Rect& b) const
{
    if (backgroundImage)
        painter.drawImage(*backgroundImage, b);
    else if (!backgroundColor())
        painter.fillRect(b, barTintColor.value_or(Color::rgb(248, 248, 248)));
    painter.fillRect({ b.x(), b.y(), b.width(), 0.5 }, Color::rgb(178, 178, 178));
}

} // namespace ui
