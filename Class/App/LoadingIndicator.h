#pragma once
// The busy indicator of the app's loading overlay: six images "jz1" to "jz6" cycling every 0.7 s,
// repeated 1000 times, in a 72 x 40 image view. Installed once at launch for every overlay.

#include "Platform/UI/ImageView.h"

namespace kestro {

class LoadingIndicator {
public:
    static constexpr double kCycleDuration = 0.7;
    static constexpr int kRepeatCount = 1000;

    // A new, running indicator.
    static std::shared_ptr<ui::ImageView> make();
    // Makes every loading overlay in the indeterminate mode use make().
    static void install();
};

} // namespace kestro
