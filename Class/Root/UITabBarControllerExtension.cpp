/*
 * Dresses the tab bar a controller already has: the bar is made opaque, then the items are filled
 * in by index from parallel lists, so the view controllers must be in place before the call.
 */
#include "Root/UITabBarControllerExtension.h"

#include "Platform/Core/Log.h"
#include "Platform/UI/TabBarItem.h"

namespace kestro {

void UI_configTabBarItemWithTitles(ui::TabBarController& controller, const std::vector<std::string>& titles,
    const ui::Font& font, const ui::Color& titleColor, const ui::Color& selectedTitleColor,
    const std::vector<std::string>& images, const std::vector<std::string>& selectedImages,
    const std::shared_ptr<ui::View>& bgView)
{
    (void)font;
    (void)titleColor;
    (void)selectedTitleColor;
    if (titles.size() != images.size() || titles.size() != selectedImages.size()) {
        core::log::error("tabbar", "Error,quantities are not equal");
        return;
    }
    auto bar = controller.tabBar();
    if (bgView)
        bar->insertSubview(bgView, 0);
    bar->opaque = true;
    bar->translucent = false;
    const auto& tabs = controller.viewControllers();
    // Stops at the shorter list: with 5 titles and 4 tabs the fifth title is dropped, and tabs
    // past the last title keep the items they had.
    for (size_t i = 0; i < titles.size() && i < tabs.size(); ++i) {
        auto item = tabs[i]->tabBarItem();
        item->title = titles[i];
        item->image = ui::Image::named(images[i]);
        // Opposite top and bottom insets shift the picture by 1.5 without resizing it.
        item->imageInsets = ui::EdgeInsets { -1.5, 0, 1.5, 0 };
        item->titlePositionAdjustment = ui::Offset { 0, -2.5 };
        item->selectedImage = ui::Image::named(selectedImages[i]);
        ui::TextAttributes highlighted;
        highlighted.color = ui::Color::rgb(0, 153, 68);
        item->setTitleTextAttributes(highlighted, ui::StateHighlighted);
    }
}

} // namespace kestro
