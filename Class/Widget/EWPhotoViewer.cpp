/*
 * Shows one picture full screen by building a small view tree in the key window: a black
 * background holding a scroll view, the image view inside that, and optionally a check button. The
 * singleton keeps only the callback and two flags; the views are looked up by tag whenever a step
 * needs them, so an absent view means nothing is open. showImage() clears away an earlier viewer,
 * builds the tree and lets adjustImageFrame() fit the picture. Taps then lead either to a delayed
 * hide() or to a zoom change, and the scroll view calls back here to have the picture recentred.
 */
#include "Class/Widget/EWPhotoViewer.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {

std::shared_ptr<ui::View> viewerPart(int tag)
{
    // Gives null when there is no key window or no view with the tag, so each caller tests the
    // result before using it.
    auto window = ui::Window::keyWindow();
    return window ? window->viewWithTag(tag) : nullptr;
}

ui::Size screenSize()
{
    auto s = device::Environment::current().screenSize();
    return { s.width, s.height };
}

// Keeps a picture smaller than the scroll view in its middle.
void centreZoomedView(ui::View& imageView, ui::Size bounds, ui::Size content)
{
    // A side smaller than the bounds is centred in them, a larger one in the content: 200 wide in
    // 375 gives 87.5 + 100 = 187.5, while 560 wide gives 280.
    double x = bounds.width > content.width ? (bounds.width - content.width) / 2 + content.width / 2 : content.width / 2;
    double y = bounds.height > content.height ? (bounds.height - content.height) / 2 + content.height / 2 : content.height / 2;
    imageView.setCenter({ x, y });
}

} // namespace

std::shared_ptr<EWPhotoViewer> EWPhotoViewer::instance()
{
    // Shared ownership is required here, because weak_from_this() yields an empty pointer for an
    // object no shared_ptr owns, and the scroll view would then get no delegate.
    static const std::shared_ptr<EWPhotoViewer> shared = std::make_shared<EWPhotoViewer>();
    return shared;
}

void EWPhotoViewer::closeOpenViewer()
{
    auto background = viewerPart(kBackgroundTag);
    if (!background)
        return;
    // The button's state has to be read before the loop below removes the button from the window.
    auto button = std::dynamic_pointer_cast<ui::Button>(viewerPart(kCheckButtonTag));
    if (isShow && blk && button)
        blk(button->isSelected());
    for (int tag : { kImageViewTag, kScrollViewTag, kBackgroundTag, kCheckButtonTag })
        if (auto v = viewerPart(tag))
            v->removeFromSuperview();
}

void EWPhotoViewer::showImage(const ui::ImagePtr& image, const std::string& imageURL, bool show,
                              std::function<void(bool)> block)
{
    auto window = ui::Window::keyWindow();
    // The fit divides by the picture's size: a picture without one has nothing to show.
    if (!window || !image || image->size().isEmpty())
        return;
    // Two sets of views with the same tags would leave the older one on screen for good.
    closeOpenViewer();
    m_doubleTap = false;

    // Stored only after closeOpenViewer(), so the earlier picture's result goes to the block that
    // was given with it.
    blk = std::move(block);
    isShow = show;

    auto background = ui::make<ui::View>(window->bounds());
    background->setTag(kBackgroundTag);
    background->setBackgroundColor(ui::Color::black());
    background->setAlpha(0);
    window->addSubview(background);

    auto scrollView = ui::make<ui::ScrollView>(background->frame());
    scrollView->setTag(kScrollViewTag);
    scrollView->setBackgroundColor(ui::Color::black());
    scrollView->showsHorizontalScrollIndicator = false;
    scrollView->showsVerticalScrollIndicator = false;
    scrollView->setDelegate(weak_from_this());
    scrollView->minimumZoomScale = 1;
    scrollView->maximumZoomScale = 1.5;
    background->addSubview(scrollView);

    auto imageView = ui::make<ui::ImageView>(image);
    imageView->setTag(kImageViewTag);
    imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    // The larger version replaces the picture when it arrives; the fit stays that of the picture.
    if (!imageURL.empty())
        imageView->setImageWithURL(imageURL, image);
    // The double tap recogniser sits on the image view itself, so that view has to accept touches.
    imageView->setUserInteractionEnabled(true);
    scrollView->addSubview(imageView);

    auto singleTap = std::make_shared<ui::TapGestureRecognizer>(ui::weakly(*this, &EWPhotoViewer::handleSingleTapgesture));
    singleTap->numberOfTapsRequired = 1;
    background->addGestureRecognizer(singleTap);

    auto doubleTap = std::make_shared<ui::TapGestureRecognizer>(ui::weakly(*this, &EWPhotoViewer::handleDobleTapguesture));
    doubleTap->numberOfTapsRequired = 2;
    imageView->addGestureRecognizer(doubleTap);

    if (isShow) {
        // The button ends 10 points from the right edge: on a screen 375 wide it spans 315 to 365.
        auto button = ui::make<ui::Button>(ui::Rect { screenSize().width - 60, 20, 50, 50 });
        button->setTag(kCheckButtonTag);
        // Starts selected, so closing without touching the button reports true.
        button->setSelected(true);
        button->setImage(ui::Image::named("t_delete_no"), ui::StateNormal);
        button->setImage(ui::Image::named("t_delete_yes"), ui::StateSelected);
        button->addTarget(ui::weakly(*this, [](EWPhotoViewer& self, ui::Control& sender) {
            self.selectButtonClick(static_cast<ui::Button&>(sender));
        }), ui::TouchUpInside);
        // Added after the scroll view so that it lies above it, and inside the background so that
        // it fades in and out with it.
        background->addSubview(button);
    }

    // Has to come after the views are in the window, because adjustImageFrame() finds them by tag
    // and returns without doing anything otherwise.
    adjustImageFrame(image);
    ui::View::animate(0.2, [background] { background->setAlpha(1); });
}

void EWPhotoViewer::showImages(const std::vector<ui::ImagePtr>&, int, std::function<void(bool)>)
{
}

void EWPhotoViewer::adjustImageFrame(const ui::ImagePtr& image)
{
    auto scrollView = std::dynamic_pointer_cast<ui::ScrollView>(viewerPart(kScrollViewTag));
    auto imageView = viewerPart(kImageViewTag);
    if (!scrollView || !imageView || !image || image->size().isEmpty())
        return;
    auto [W, H] = screenSize();
    double w = image->size().width;
    double h = image->size().height;
    // The scale never exceeds 1. A 1500 x 1000 picture on a 375 x 667 screen gives min(0.25,
    // 0.667, 1) = 0.25 and a fitted height of 375 * 1000 / 1500 = 250.
    double s = std::min({ W / w, H / h, 1.0 });
    double fittedHeight = W * h / w;
    // Going through float before the floor lets a quotient just below a whole number, such as
    // 207.99999999, count as 208 instead of dropping to 207.
    double y = std::floor(static_cast<float>((H - fittedHeight) / 2));
    if (w <= h && h < H)
        y *= s;
    ui::Rect frame { 0, y, W, fittedHeight };

    // The zooming view is scaled from the size it has when zooming starts: give it its fitted size
    // first, then set the zoom range and scale.
    imageView->setTransform({});
    imageView->setFrame(frame);
    scrollView->maximumZoomScale = 1.5;
    scrollView->minimumZoomScale = s;
    scrollView->setZoomScale(s);
    scrollView->setContentSize({ 0, fittedHeight });
    imageView->setFrame(frame);
    centreZoomedView(*imageView, { W, H }, scrollView->contentSize());
}

void EWPhotoViewer::handleSingleTapgesture(ui::GestureRecognizer&)
{
    // Clearing the flag starts a new waiting period: a double tap arriving before the delay ends
    // sets it again, and the posted hide() then gives up.
    m_doubleTap = false;
    core::RunLoop::main().postAfter(kCloseDelay, ui::weakly(*this, &EWPhotoViewer::hide));
}

void EWPhotoViewer::handleDobleTapguesture(ui::GestureRecognizer& tap)
{
    m_doubleTap = true;
    auto scrollView = std::dynamic_pointer_cast<ui::ScrollView>(viewerPart(kScrollViewTag));
    auto imageView = viewerPart(kImageViewTag);
    if (!scrollView || !imageView)
        return;
    ui::Point at = tap.locationInView(imageView.get());
    // Below the maximum scale a double tap zooms in on the tapped spot, given in the image view's
    // own coordinates; at the maximum it returns to the fitted scale. With a range of 0.25 to 1.5,
    // both 0.25 and 0.8 zoom in, and 1.5 goes back to 0.25.
    if (scrollView->zoomScale() != scrollView->maximumZoomScale)
        scrollView->zoomToRect({ at.x, at.y, 1, 1 }, true);
    else
        scrollView->setZoomScale(scrollView->minimumZoomScale, true);
}

void EWPhotoViewer::selectButtonClick(ui::Button& sender)
{
    // The button itself holds the choice; nothing is reported until hide() or closeOpenViewer()
    // reads it.
    sender.setSelected(!sender.isSelected());
}

void EWPhotoViewer::hide()
{
    // The flag stays set after a double tap until a single tap or a new picture clears it, so a
    // direct call to hide() in between does nothing either.
    if (m_doubleTap)
        return;
    auto background = viewerPart(kBackgroundTag);
    auto scrollView = viewerPart(kScrollViewTag);
    auto imageView = viewerPart(kImageViewTag);
    auto button = std::dynamic_pointer_cast<ui::Button>(viewerPart(kCheckButtonTag));
    // Reported before the fade begins, while the button can still be found by its tag.
    if (isShow && blk)
        blk(button && button->isSelected());
    if (background) {
        // The views found now are the ones removed, even if another picture opens during the fade.
        ui::View::animate(0.2, [background] { background->setAlpha(0); },
                          [imageView, scrollView, background, button](bool) {
                              for (const std::shared_ptr<ui::View>& v : { imageView, scrollView, background,
                                                                          std::static_pointer_cast<ui::View>(button) })
                                  if (v)
                                      v->removeFromSuperview();
                          });
    }
    m_doubleTap = false;
}

std::shared_ptr<ui::View> EWPhotoViewer::viewForZoomingInScrollView(ui::ScrollView&)
{
    return viewerPart(kImageViewTag);
}

void EWPhotoViewer::scrollViewDidZoom(ui::ScrollView& scrollView)
{
    // Zooming changes the content size, so the centre has to be worked out again or a picture
    // smaller than the screen would drift from the middle.
    if (auto imageView = viewerPart(kImageViewTag))
        centreZoomedView(*imageView, scrollView.bounds().size, scrollView.contentSize());
}

} // namespace kestro
