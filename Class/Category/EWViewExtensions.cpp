/*
 * Works on toolkit objects handed in by the caller and keeps no state of its own. The tab bar dot
 * is recognised by its tag alone, so showing, hiding and removing all go through the same removal
 * loop. Picture scaling works out a rectangle that covers the target and lets the edge of the
 * painter's canvas cut off the rest.
 */
#include "Class/Category/EWViewExtensions.h"

#include "Platform/Core/Log.h"
#include "Platform/Gfx/Painter.h"

#include <cmath>

namespace kestro {

void showAlertWithBlock(ui::AlertView& alert, std::function<void(int)> block)
{
    // An empty function leaves the alert's present handler in place.
    if (block)
        alert.onButton = std::move(block);
    alert.show();
}

double ew_lineHeight(const ui::Font& font)
{
    return font.ascender() - font.descender();
}

void showBadgeOnItemIndex(ui::TabBar& tabBar, int index)
{
    removeBadgeOnItemIndex(tabBar, index);
    auto dot = ui::make<ui::View>();
    dot->setTag(kTabBadgeTagBase + index);
    dot->setBackgroundColor(ui::Color::red());
    dot->layer().cornerRadius = 5;
    // Placed for a bar of four items, computed in single precision as the bar lays out its items.
    float percent = static_cast<float>((index + 0.6) / 4);
    // Item 1 on a bar 320 wide: percent is 0.4f, a hair above 0.4, and the cast back to float
    // rounds the product to 128; without it ceil would give 129.
    double x = std::ceil(static_cast<float>(percent * tabBar.frame().width()));
    double y = std::ceil(static_cast<float>(0.1 * tabBar.frame().height()));
    dot->setFrame({ x, y, 10, 10 });
    tabBar.addSubview(dot);
}

void hideBadgeOnItemIndex(ui::TabBar& tabBar, int index)
{
    removeBadgeOnItemIndex(tabBar, index);
}

void removeBadgeOnItemIndex(ui::TabBar& tabBar, int index)
{
    // A local copy of the list, so that removing a view does not disturb the loop.
    auto subviews = tabBar.subviews();
    for (const auto& v : subviews)
        if (v->tag() == kTabBadgeTagBase + index)
            v->removeFromSuperview();
}

ui::ImagePtr imageByScalingAndCroppingForSize(const ui::ImagePtr& image, ui::Size target)
{
    if (!image || image->size().isEmpty() || target.isEmpty()) {
        core::log::warning("Image", "could not scale image");
        return nullptr;
    }
    double w = image->size().width;
    double h = image->size().height;
    double W = target.width;
    double H = target.height;
    ui::Rect drawn { 0, 0, W, H };
    if (w != W || h != H) {
        double fw = W / w;
        double fh = H / h;
        // The larger factor leaves no gap. For 200 x 100 into 100 x 100, fw is 0.5 and fh is 1, so
        // the picture stays 200 wide and origin.x becomes -50.
        double f = std::max(fw, fh);
        drawn.size = { w * f, h * f };
        if (fw > fh)
            drawn.origin.y = (H - h * f) / 2;
        else if (fw < fh)
            drawn.origin.x = (W - w * f) / 2;
    }
    gfx::Painter painter(target, 1);
    painter.drawImage(*image, drawn);
    auto result = painter.image();
    if (!result)
        core::log::warning("Image", "could not scale image");
    return result;
}

} // namespace kestro
