#pragma once
// One item of a tab bar: title, image, selected image, insets and offsets, title colour per state,
// and a badge.

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Image.h"

#include <map>
#include <optional>
#include <string>

namespace ui {

struct Offset {
    double horizontal = 0;
    double vertical = 0;
    bool operator==(const Offset&) const = default;
};

class TabBarItem {
public:
    std::string title;
    ImagePtr image;
    ImagePtr selectedImage;
    EdgeInsets imageInsets;
    Offset titlePositionAdjustment;
    std::optional<std::string> badgeValue;
    bool enabled = true;
    int tag = 0;
    // Per control state (StateNormal, StateSelected, StateHighlighted...).
    std::map<unsigned, TextAttributes> titleTextAttributes;

    void setTitleTextAttributes(TextAttributes a, unsigned state) { titleTextAttributes[state] = std::move(a); }
    // The title colour for a state: its own, else the normal state's, else the bar's default.
    std::optional<Color> titleColor(unsigned state) const;
};

} // namespace ui
