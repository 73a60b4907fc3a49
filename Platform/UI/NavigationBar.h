#pragma once
// The system navigation bar: 44 points under the status bar, showing the top screen's title (or
// title view), its bar items, and a back button when there is a screen to go back to. A bar at the
// top of the screen draws its background up under the status bar too, as one 64-point band.

#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <functional>

namespace ui {

class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;
    explicit NavigationBar(Rect frame = {});

    std::optional<Color> barTintColor;
    Color tintColor = Color::rgb(0, 122, 255);
    Font titleFont = Font::boldSystem(17);
    Color titleColor = Color::black();
    ImagePtr backgroundImage;
    bool translucent = true;
    // How far above its frame the bar's background reaches: the status bar above it (its navigation
    // controller sets this), so no strip of the screen behind shows between the top edge and the bar.
    double backgroundExtensionUp = 0;

    // Shows an item; `backTitle` empty: no back button.
    void show(const NavigationItem& item, const std::string& backTitle, std::function<void()> onBack);
    std::shared_ptr<Label> titleLabel() const { return m_title; }
    std::shared_ptr<Button> backButton() const { return m_back; }
    const std::vector<std::shared_ptr<View>>& itemViews() const { return m_itemViews; }

    void draw(gfx::Painter& painter, const Rect& bounds) const override;

private:
    std::shared_ptr<View> viewFor(const std::shared_ptr<BarButtonItem>& item);
    std::shared_ptr<Label> m_title;
    std::shared_ptr<Button> m_back;
    std::vector<std::shared_ptr<View>> m_itemViews;
};

} // namespace ui
