#pragma once
// A text picture of what the screen shows now: the top screen and its title, the navigation
// stack, then the visible labels, buttons, fields, images and rows in reading order with every
// interactive element numbered, then the loading overlay, the alert and the last toast.

#include <memory>
#include <string>
#include <vector>

namespace ui {

class View;
class Window;

struct TextDump {
    std::string text;
    // The numbered elements, index 0 = number 1.
    std::vector<std::shared_ptr<View>> numbered;
};

TextDump dumpWindow(Window& window);
// Visible views of the window in reading order (top to bottom, left to right).
std::vector<std::shared_ptr<View>> visibleViewsOf(Window& window);
// Whether a tap at the view's centre would reach it.
bool isReachable(Window& window, const View& view);
// Whether a touch that hit `hit` counts as touching `view`: the view, something inside it, or (for a
// view that lets touches through, as a label does) what it is part of.
bool touchReaches(const View* hit, const View& view);
// A control a person cannot use: disabled, or with touches turned off.
bool isDisabledControl(const View& view);

} // namespace ui
