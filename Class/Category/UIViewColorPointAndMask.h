#pragma once
// Masking a view with a stretchable image (the chat bubbles cut their pictures this way) and
// reading the colour a view shows at a point.
//
// A layer's mask always covers the view's bounds, stretched by the image's caps, so a mask set here
// follows every later size change of the view by itself.

#include "Platform/UI/Image.h"
#include "Platform/UI/View.h"

#include <cstdint>

namespace kestro {

// Masks the view with the image stretched by its cap insets to the view's size.
void setMaskWithImage(ui::View& view, const ui::ImagePtr& image);
// True while the layer's mask is the one setMaskWithImage put there; another mask clears it.
bool isUseSetMaskWithImage(const ui::Layer& layer);
void setIsUseSetMaskWithImage(const ui::Layer& layer, bool on);

// The pixel the view draws at the point (in its own coordinates) as red, green, blue, alpha bytes,
// premultiplied; all zero outside the view.
void RGBA(const ui::View& view, uint8_t rgba[4], ui::Point point);
// Clear when all four bytes are 0, else the colour of the bytes.
ui::Color colorOfPoint(const ui::View& view, ui::Point point);
bool isTansparentOfPoint(const ui::View& view, ui::Point point);

} // namespace kestro
