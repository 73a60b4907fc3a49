#include "Class/Category/UIViewColorPointAndMask.h"

#include "Platform/UI/Renderer.h"

#include <cmath>
#include <map>

namespace kestro {

namespace {

// Layer -> the mask image setMaskWithImage gave it. The flag holds only while that very image is
// still the layer's mask, so a stale entry (another mask, a freed layer) reads as NO.
std::map<const ui::Layer*, std::weak_ptr<gfx::Image>>& maskRegistry()
{
    static std::map<const ui::Layer*, std::weak_ptr<gfx::Image>> registry;
    return registry;
}

void pruneRegistry()
{
    auto& reg = maskRegistry();
    for (auto it = reg.begin(); it != reg.end();)
        it = it->second.expired() ? reg.erase(it) : std::next(it);
}

} // namespace

void setMaskWithImage(ui::View& view, const ui::ImagePtr& image)
{
    if (!image) {
        view.layer().mask = nullptr;
        return;
    }
    // A copy of its own, so that the flag belongs to this layer only.
    auto mask = image->resizable(image->capInsets());
    view.layer().mask = mask;
    setIsUseSetMaskWithImage(view.layer(), true);
}

bool isUseSetMaskWithImage(const ui::Layer& layer)
{
    auto& reg = maskRegistry();
    auto it = reg.find(&layer);
    if (it == reg.end())
        return false;
    auto mask = it->second.lock();
    return mask && mask == layer.mask;
}

void setIsUseSetMaskWithImage(const ui::Layer& layer, bool on)
{
    pruneRegistry();
    if (on && layer.mask)
        maskRegistry()[&layer] = layer.mask;
    else
        maskRegistry().erase(&layer);
}

void RGBA(const ui::View& view, uint8_t rgba[4], ui::Point point)
{
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    auto b = view.bounds();
    int px = static_cast<int>(std::floor(point.x - b.x()));
    int py = static_cast<int>(std::floor(point.y - b.y()));
    if (px < 0 || py < 0 || px >= std::ceil(b.width()) || py >= std::ceil(b.height()))
        return;
    auto image = ui::renderView(view, 1);
    auto p = image->pixel(px, py);
    auto premultiply = [&](uint8_t c) { return static_cast<uint8_t>(std::lround(c * p.a / 255.0)); };
    rgba[0] = premultiply(p.r);
    rgba[1] = premultiply(p.g);
    rgba[2] = premultiply(p.b);
    rgba[3] = p.a;
}

ui::Color colorOfPoint(const ui::View& view, ui::Point point)
{
    uint8_t px[4];
    RGBA(view, px, point);
    if (px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 0)
        return ui::Color::clear();
    return { double(px[0]), double(px[1]), double(px[2]), double(px[3]) };
}

bool isTansparentOfPoint(const ui::View& view, ui::Point point)
{
    uint8_t px[4];
    RGBA(view, px, point);
    return px[3] == 0;
}

} // namespace kestro
