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
// The numbered element of the dump that a touch on `view` belongs to: the view itself when the dump
// numbers it, else the nearest numbered element holding it (a row for the label inside it, a button
// for its own title); null when the view is part of nothing a person could press.
View* pressableOf(const View& view);
// The view itself named as the dump lists it: its kind and text (`label "杭州甲公司"`), else what a
// target can name it by (`button id:closeBtn`); its class when the dump does not list its kind.
std::string dumpName(const View& view);
// What a person sees that a touch on `view` lands on, named as the dump names it: the element it
// belongs to (`button "确定"`, `field id:pwdField`), else the nearest listed view holding it
// (`overlay`), else its class (`view FrontView`). Secure text stays bullets.
std::string touchedElementName(const View& view);
// A text as the dump shows it: in double quotes, its quotes and line breaks escaped.
std::string quote(const std::string& s);

} // namespace ui
