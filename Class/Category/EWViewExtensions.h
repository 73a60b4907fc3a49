#pragma once
// Small extensions of toolkit types: an alert that reports the pressed button to a function, a
// font's line height, a red dot on a tab bar item, and a picture scaled to fill a size and cropped.

#include "Platform/UI/AlertView.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/TabBar.h"

#include <functional>

namespace kestro {

// The tag of the dot on tab item i is kTabBadgeTagBase + i.
constexpr int kTabBadgeTagBase = 888;

// Shows the alert; with a function, that function (replacing any earlier one) gets the pressed index.
void showAlertWithBlock(ui::AlertView& alert, std::function<void(int)> block);
// Ascender minus descender.
double ew_lineHeight(const ui::Font& font);
// A 10 x 10 red dot over item `index` of a bar of four items; showing it twice leaves one dot.
void showBadgeOnItemIndex(ui::TabBar& tabBar, int index);
void hideBadgeOnItemIndex(ui::TabBar& tabBar, int index);
void removeBadgeOnItemIndex(ui::TabBar& tabBar, int index);
// The picture scaled to fill `size` (keeping its proportions) and cropped to it, centred; nothing when
// it cannot be drawn.
ui::ImagePtr imageByScalingAndCroppingForSize(const ui::ImagePtr& image, ui::Size size);

} // namespace kestro
