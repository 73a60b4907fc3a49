/*
 * Lays out one navigation item at a time: show() removes the previous subviews, places the back
 * button or left items from the left edge and right items from the right edge, then gives the
 * title what remains. Bar items become fresh buttons through buttonForBarItem(), unless they carry
 * a custom view. Those buttons take the item's title, colour and enabled state when they are made,
 * so a later change to an item needs another show(). The background and the bottom line are
 * painted separately, in draw().
 */
#include "Platform/UI/NavigationBar.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AttributedString.h"

namespace ui {

NavigationBar::NavigationBar(Rect frame)
    : View(frame)
    , m_title(std::make_shared<Label>())
{
    m_title->textAlignment = TextAlignment::Center;
}

std::shared_ptr<Button> buttonForBarItem(const std::shared_ptr<BarButtonItem>& item, Color barTint)
{
    auto b = std::make_shared<Button>(Rect {}, ButtonType::System);
    b->titleLabel()->font = item->style == BarButtonItemStyle::Done ? Font::boldSystem(17) : Font::system(17);
    if (!item->title.empty())
        b->setTitle(item->title);
    if (item->image)
        b->setImage(item->image);
    b->setTitleColor(item->tintColor.value_or(barTint));
    b->setEnabled(item->enabled);
    b->setTag(item->tag);
    // The tap looks the item up when it happens: an onAction assigned after the button was made
    // still runs, and a released item makes the tap do nothing.
    std::weak_ptr<BarButtonItem> weak = item;
    b->onTouchUpInside = [weak] {
        if (auto it = weak.lock(); it && it->onAction)
            it->onAction();
    };
    return b;
}

std::shared_ptr<View> NavigationBar::viewFor(const std::shared_ptr<BarButtonItem>& item)
{
    if (item->customView)
        return item->customView;
    auto b = buttonForBarItem(item, tintColor);
    Size s = b->sizeThatFits({});
    b->setFrame({ 0, 0, std::max(30.0, s.width + 8), kHeight });
    return b;
}

void NavigationBar::show(const NavigationItem& item, const std::string& backTitle, std::function<void()> onBack)
{
    removeAllSubviews();
    m_itemViews.clear();
    m_back.reset();
    double left = 8, right = width() - 8;
    std::vector<std::shared_ptr<BarButtonItem>> lefts = item.leftBarButtonItems;
    if (lefts.empty() && !backTitle.empty() && !item.hidesBackButton) {
        m_back = std::make_shared<Button>(Rect {}, ButtonType::System);
        m_back->setTitle(item.backBarButtonItem && !item.backBarButtonItem->title.empty() ? item.backBarButtonItem->title : backTitle);
        m_back->setTitleColor(tintColor);
        m_back->titleLabel()->font = Font::system(17);
        m_back->onTouchUpInside = std::move(onBack);
        Size s = m_back->sizeThatFits({});
        m_back->setFrame({ left, 0, std::min(100.0, s.width + 8), kHeight });
        addSubview(m_back);
        left = m_back->maxX() + 4;
    }
    for (auto& it : lefts) {
        auto v = viewFor(it);
        v->setFrame({ left, (kHeight - v->height()) / 2, v->width(), v->height() });
        addSubview(v);
        m_itemViews.push_back(v);
        left = v->maxX() + 4;
    }
    for (auto& it : item.rightBarButtonItems) {
        auto v = viewFor(it);
        // Right items fill inwards, so the first in the list ends up nearest the edge.
        v->setFrame({ right - v->width(), (kHeight - v->height()) / 2, v->width(), v->height() });
        addSubview(v);
        m_itemViews.push_back(v);
        right = v->x() - 4;
    }
    // The wider side is reserved on both sides, which keeps the title centred on the bar. With a
    // width of 320, a back button 60 wide gives left = 72 and no right items give 8, so the title
    // starts at 72 and is 176 wide.
    double side = std::max(left, width() - right);
    if (item.titleView) {
        auto& tv = item.titleView;
        tv->setCenter({ width() / 2, kHeight / 2 });
        addSubview(tv);
    } else {
        m_title->setText(item.title);
        m_title->font = titleFont;
        m_title->textColor = titleColor;
        m_title->setFrame({ side, 0, std::max(0.0, width() - 2 * side), kHeight });
        addSubview(m_title);
    }
}

void NavigationBar::draw(gfx::Painter& painter, const Rect& b) const
{
    // With backgroundExtensionUp at 20 and bounds starting at 0, the band runs from -20 and is 64
    // high for a 44-point bar.
    Rect band { b.x(), b.y() - backgroundExtensionUp, b.width(), b.height() + backgroundExtensionUp };
    if (backgroundImage)
        painter.drawImage(*backgroundImage, band);
    else if (auto own = backgroundColor())
        // The bounds are already filled with it; the part under the status bar is not.
        painter.fillRect({ band.x(), band.y(), band.width(), backgroundExtensionUp }, *own);
    else
        painter.fillRect(band, barTintColor.value_or(Color::rgb(247, 247, 247)));
    painter.fillRect({ b.x(), b.maxY() - 0.5, b.width(), 0.5 }, Color::rgb(178, 178, 178));
}

} // namespace ui
