#include "Platform/UI/Renderer.h"

#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Image.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

#include <cmath>

namespace ui {

using gfx::ImagePtr;
using gfx::Painter;

namespace {

void drawTree(Painter& p, const ui::View& v)
{
    if (v.isHidden() || v.alpha() < 0.01)
        return;
    ui::Rect f = v.frame();
    ui::Rect b = v.bounds();
    const auto& layer = v.layer();
    p.save();
    // Into the view's coordinates: about its centre for the transform, then its bounds origin.
    p.translate(f.midX(), f.midY());
    const auto& t = v.transform();
    p.translate(t.tx, t.ty);
    if (t.rotation != 0 || layer.rotation != 0)
        p.rotate(t.rotation + layer.rotation);
    p.scaleBy(t.sx, t.sy);
    p.translate(-f.width() / 2 - b.x(), -f.height() / 2 - b.y());

    bool group = v.alpha() < 1 || layer.mask;
    if (group)
        p.beginGroup();
    if (layer.shadowOpacity > 0 && v.backgroundColor())
        p.fillRoundedRect(b.offsetBy(layer.shadowOffset.width, layer.shadowOffset.height), layer.cornerRadius,
                          layer.shadowColor.withAlpha(layer.shadowColor.alpha() * layer.shadowOpacity * 0.5));
    if (auto bg = v.backgroundColor())
        p.fillRoundedRect(b, layer.cornerRadius, *bg);
    p.save();
    if (v.clipsToBounds())
        p.clipRoundedRect(b, layer.cornerRadius);
    v.draw(p, b);
    for (auto& c : v.subviews())
        drawTree(p, *c);
    p.restore();
    if (layer.borderWidth > 0)
        p.strokeRoundedRect(b.insetBy(layer.borderWidth / 2, layer.borderWidth / 2), layer.cornerRadius,
                            layer.borderWidth, layer.borderColor);
    if (group) {
        if (layer.mask)
            // Keep only what lies under the mask's opaque pixels.
            p.endGroup(v.alpha(), *layer.mask, b);
        else
            p.endGroup(v.alpha());
    }
    p.restore();
}

} // namespace

ImagePtr renderView(const ui::View& view, double scale)
{
    if (scale <= 0)
        scale = device::Environment::current().scale();
    ui::Rect b = view.bounds();
    Painter p(b.size.isEmpty() ? ui::Size { 1, 1 } : b.size, scale, false);
    // Drawn at the origin: undo the view's own frame position.
    p.translate(-view.frame().x(), -view.frame().y());
    drawTree(p, view);
    return p.finish();
}

ImagePtr renderWindow(ui::View& window, double scale)
{
    if (auto* w = dynamic_cast<ui::Window*>(&window))
        w->layoutPass();
    else
        window.layoutIfNeeded();
    if (scale <= 0)
        scale = device::Environment::current().scale();
    ui::Rect f = window.frame();
    Painter p(f.size, scale, true);
    p.translate(-f.x(), -f.y());
    bool hidden = window.isHidden();
    // A window not yet made visible still shows its contents in a screenshot.
    if (hidden)
        const_cast<ui::View&>(window).setHidden(false);
    drawTree(p, window);
    if (hidden)
        const_cast<ui::View&>(window).setHidden(true);
    // The keys lie over the app while a field is edited, below its accessory view, as on a phone.
    if (ui::Keyboard::isVisible()) {
        auto screen = device::Environment::current().screenSize();
        p.drawImage(*gfx::Image::named("keyboard"), { 0, screen.height - ui::Keyboard::kHeight, screen.width, ui::Keyboard::kHeight });
    }
    return p.finish();
}

bool writeScreenshot(ui::View& window, const std::string& pngPath, double scale)
{
    auto img = renderWindow(window, scale);
    return img && img->writePNG(pngPath);
}

} // namespace ui
