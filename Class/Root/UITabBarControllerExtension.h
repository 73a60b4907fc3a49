#pragma once
// Item set-up of a tab bar controller: titles, images and selected images (drawn in their own
// colours), the highlighted title colour and a background view under the items.

#include "Platform/UI/Font.h"
#include "Platform/UI/TabBarController.h"

#include <string>
#include <vector>

namespace kestro {

// Configures the items in order. When the numbers of titles, images and selected images differ it
// logs "Error,quantities are not equal" and changes nothing. The font and the normal title colour are
// accepted and not applied; the highlighted title colour is (0, 153, 68) whatever is passed.
void UI_configTabBarItemWithTitles(ui::TabBarController& controller, const std::vector<std::string>& titles,
    const ui::Font& font, const ui::Color& titleColor, const ui::Color& selectedTitleColor,
    const std::vector<std::string>& images, const std::vector<std::string>& selectedImages,
    const std::shared_ptr<ui::View>& bgView);

} // namespace kestro
