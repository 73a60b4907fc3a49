#pragma once
// A bar of items along the bottom of a screen or above the keyboard (a text input's accessory):
// titled or pictured items laid out from the left, flexible spaces sharing what width is left.
// A done-style item's title is bold.

#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/View.h"

#include <memory>
#include <vector>

namespace ui {

class Toolbar : public View {
public:
    static constexpr double kDefaultHeight = 44;
    explicit Toolbar(Rect frame = {});

    Color tintColor = Color::rgb(0, 122, 255);
    std::optional<Color> barTintColor;

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    // The view showing each item, in item order (a flexible space has none: nullptr).
    const std::vector<std::shared_ptr<View>>& itemViews() const { return m_itemViews; }

    void layoutSubviews() override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "toolbar"; }

private:
    std::vector<std::shared_ptr<BarButtonItem>> m_items;
    std::vector<std::shared_ptr<View>> m_itemViews;
};

} // namespace ui
