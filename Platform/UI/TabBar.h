/*
 * Declares the bar and its buttons, which share state through the bar: it owns the items, the
 * buttons and the selected index, and a button holds just a pointer back and its position.
 * Selection is therefore read from one place when drawing. The bar never selects by itself on a
 * tap.
 */
#pragma once
// The tab bar: 49 points at the bottom of the tab controller, one button per item; a background
// view can be inserted below the items.

#include "Platform/UI/Control.h"
#include "Platform/UI/TabBarItem.h"
#include "Platform/UI/View.h"

#include <functional>
#include <vector>

namespace ui {

class TabBar;

class TabBarButton : public Control {
public:
    TabBarButton(TabBar& bar, size_t index);
    std::shared_ptr<TabBarItem> item() const;
    size_t index() const { return m_index; }
    void handleTap(const Touch& touch) override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "tab"; }
    std::string textContent() const override;
    std::string dumpDetail() const override;
    std::vector<std::string> imageNames() const override;

private:
    bool selectedInBar() const;
    // Not owned: the bar owns its buttons, so a button must not be used after its bar is gone.
    TabBar* m_bar;
    size_t m_index;
};

class TabBar : public View {
public:
    static constexpr double kHeight = 49;
    explicit TabBar(Rect frame = {});

    void setItems(std::vector<std::shared_ptr<TabBarItem>> items);
    const std::vector<std::shared_ptr<TabBarItem>>& items() const { return m_items; }
    size_t selectedIndex() const { return m_selected; }
    // Takes the index unchecked and does not call onSelect. An index past the end leaves no button
    // selected.
    void setSelectedIndex(size_t i) { m_selected = i; }
    // Gives nullptr past the end.
    std::shared_ptr<TabBarButton> buttonAt(size_t i) const { return i < m_buttons.size() ? m_buttons[i] : nullptr; }

    ImagePtr backgroundImage;
    ImagePtr shadowImage;
    std::optional<Color> barTintColor;
    Color tintColor = Color::rgb(0, 122, 255);
    Color unselectedTitleColor = Color::rgb(146, 146, 146);
    bool translucent = true;
    bool opaque = false;

    // Called when the user taps an item.
    std::function<void(size_t)> onSelect;

    // Must run after the bar's width changes, since button frames are derived from it.
    void layoutSubviews() override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;

private:
    std::vector<std::shared_ptr<TabBarItem>> m_items;
    std::vector<std::shared_ptr<TabBarButton>> m_buttons;
    size_t m_selected = 0;
};

} // namespace ui
