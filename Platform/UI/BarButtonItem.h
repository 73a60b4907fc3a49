#pragma once
// Items of a navigation bar: a title or an image with an action, or a custom view.

#include "Platform/UI/Image.h"
#include "Platform/UI/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class BarButtonItemStyle { Plain, Bordered, Done };

class BarButtonItem {
public:
    static std::shared_ptr<BarButtonItem> withTitle(std::string title, std::function<void()> action = {});
    static std::shared_ptr<BarButtonItem> withImage(ImagePtr image, std::function<void()> action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);
    // On a toolbar: an empty item that takes its share of the width left over by the others.
    static std::shared_ptr<BarButtonItem> flexibleSpace();

    std::string title;
    ImagePtr image;
    std::shared_ptr<View> customView;
    BarButtonItemStyle style = BarButtonItemStyle::Plain;
    bool enabled = true;
    std::optional<Color> tintColor;
    int tag = 0;
    bool flexible = false;
    std::function<void()> onAction;
};

class Button;

// The button a bar shows for a titled or pictured item (a done-style title is bold), tinted with the
// item's own colour or the bar's, and calling the item's action while the item exists. Unsized.
std::shared_ptr<Button> buttonForBarItem(const std::shared_ptr<BarButtonItem>& item, Color barTint);

class NavigationItem {
public:
    std::string title;
    std::shared_ptr<View> titleView;
    std::vector<std::shared_ptr<BarButtonItem>> leftBarButtonItems;
    std::vector<std::shared_ptr<BarButtonItem>> rightBarButtonItems;
    std::shared_ptr<BarButtonItem> backBarButtonItem;
    bool hidesBackButton = false;

    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return leftBarButtonItems.empty() ? nullptr : leftBarButtonItems.front(); }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return rightBarButtonItems.empty() ? nullptr : rightBarButtonItems.front(); }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
};

} // namespace ui
