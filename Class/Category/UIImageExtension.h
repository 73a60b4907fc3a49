#pragma once
// Image helpers: upright copies of camera pictures, scaling, a grey copy, one-colour images, circle
// cut-outs for avatars, and images loaded from the app's resource files.

#include "Platform/UI/Color.h"
#include "Platform/UI/Image.h"

#include <string>

namespace kestro {

// The image itself when it is upright; otherwise a new image with its pixels turned upright.
ui::ImagePtr ew_fixOrientation(const ui::ImagePtr& image);
// A new image of exactly `size` points at scale 1. The picture is drawn one point larger than the
// size so that no transparent seam is left at the right and bottom edges.
ui::ImagePtr ew_scaleToSize(const ui::Image& image, ui::Size size);
// The largest centred square of the image's pixels (the image itself when already square), e.g. the
// crop of a profile picture.
ui::ImagePtr ew_centredSquare(const ui::ImagePtr& image);
// A grey copy: each pixel's colour bytes become (77 * b0 + 28 * b1 + 151 * b2) >> 8, alpha kept.
ui::ImagePtr ui_imageRemoveColor(const ui::Image& image);
// The resource file "name.ext" of the app; nothing when there is none or it is not an image.
ui::ImagePtr ew_imageWithContentOfFile(const std::string& fileName);
// A 1 x 1 point image filled with the colour.
ui::ImagePtr ui_imageWithColor(const ui::Color& color);
// The same size, transparent outside the inscribed ellipse, at the device's scale.
ui::ImagePtr circleImage(const ui::Image& image);

} // namespace kestro
