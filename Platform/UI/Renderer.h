#pragma once
// Draws views into images: a window as the screen shows it (screenshots, reference pictures), or a
// single view on its own (letter avatars and other drawn images).

#include "Platform/Gfx/Image.h"

#include <string>

namespace ui {

class View;

// The view and its subviews in the view's own bounds at `scale` (0: the device's scale).
gfx::ImagePtr renderView(const View& view, double scale = 0);
// What the window shows, laid out first; the status bar area is left as the views draw it.
gfx::ImagePtr renderWindow(View& window, double scale = 0);
bool writeScreenshot(View& window, const std::string& pngPath, double scale = 0);

} // namespace ui
