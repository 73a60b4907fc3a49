/*
 * Builds the animated image view that loading overlays show, and registers make() as the factory
 * they get it from.
 */
#include "App/LoadingIndicator.h"

#include "Platform/UI/LoadingOverlay.h"

namespace kestro {

std::shared_ptr<ui::ImageView> LoadingIndicator::make()
{
    auto view = std::make_shared<ui::ImageView>(ui::Rect { 0, 0, 72, 40 });
    view->setContentMode(ui::ContentMode::ScaleAspectFit);
    view->setBackgroundColor(ui::Color::clear());
    for (int i = 1; i <= 6; ++i)
        view->animationImages.push_back(ui::Image::named("jz" + std::to_string(i)));
    view->animationDuration = kCycleDuration;
    // At 0.7 s a cycle, 1000 repeats run for 700 s, after which the images stop cycling.
    view->animationRepeatCount = kRepeatCount;
    view->startAnimating();
    return view;
}

void LoadingIndicator::install()
{
    ui::LoadingOverlay::setIndeterminateIndicatorFactory([] { return make(); });
}

} // namespace kestro
