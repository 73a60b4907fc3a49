/*
 * Chooses and draws the one image a view shows now: a sequence frame, else the highlighted image,
 * else its own. No timer advances a sequence; startAnimating stores a start time and
 * currentAnimationFrame works out the frame from the clock on every call, so drawing, text and
 * names agree through displayedImage. Remote images come from the service held in g_service, which
 * the mutex guards.
 */
#include "Platform/UI/ImageView.h"

#include "Platform/Core/Clock.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/UI/Animation.h"

#include <cmath>
#include <mutex>

namespace ui {

namespace {
std::mutex g_serviceMutex;
std::shared_ptr<ImageService> g_service;
} // namespace

void ImageService::install(std::shared_ptr<ImageService> service)
{
    std::lock_guard lock(g_serviceMutex);
    g_service = std::move(service);
}

std::shared_ptr<ImageService> ImageService::shared()
{
    std::lock_guard lock(g_serviceMutex);
    // Returns a copy, so the caller's service stays alive even if another is installed meanwhile.
    return g_service;
}

ImageView::ImageView(Rect frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
}

// The base is initialised before the members, so the size is read before the image is moved away.
ImageView::ImageView(ImagePtr image)
    : View(image ? Rect { { 0, 0 }, image->size() } : Rect {})
    , m_image(std::move(image))
{
    setUserInteractionEnabled(false);
}

void ImageView::setImage(ImagePtr image)
{
    m_image = std::move(image);
    setNeedsDisplay();
}

void ImageView::setImageWithURL(const std::string& url, ImagePtr placeholder)
{
    // Stored before the load starts, because the callback compares it with its own URL and drops
    // the answer when a later call has changed it.
    m_url = url;
    setImage(std::move(placeholder));
    auto service = ImageService::shared();
    if (!service || url.empty())
        return;
    std::weak_ptr<View> weak = weak_from_this();
    service->loadImage(url, [weak, url](ImagePtr img) {
        auto self = std::static_pointer_cast<ImageView>(weak.lock());
        if (!self || !img || self->m_url != url)
            return;
        self->setImage(std::move(img));
    });
}

void ImageView::startAnimating()
{
    if (animationImages.empty())
        return;
    m_animating = true;
    m_animationStart = core::Clock::current().now();
    double cycle = animationDuration > 0 ? animationDuration : animationImages.size() / 30.0;
    AnimationLog::shared().record({ "image-sequence", cycle, 0, std::to_string(animationImages.size()) + " images",
                                    className(), {} });
}

void ImageView::stopAnimating() { m_animating = false; }

int ImageView::currentAnimationFrame() const
{
    if (!m_animating || animationImages.empty())
        return -1;
    double cycle = animationDuration > 0 ? animationDuration : animationImages.size() / 30.0;
    double elapsed = core::Clock::current().now().secondsSince(m_animationStart);
    // A finished sequence reports -1 by itself, so isAnimating turns false without stopAnimating
    // being called.
    if (animationRepeatCount > 0 && elapsed >= cycle * animationRepeatCount)
        return -1;
    double perFrame = cycle / animationImages.size();
    // Four images with no duration set last 4/30 s, or 1/30 s each: after 0.5 s the quotient is
    // 15, and 15 % 4 shows frame 3. The small addition keeps a quotient rounded to just under 15
    // from falling back to 14.
    auto index = static_cast<long long>(std::floor(elapsed / perFrame + 1e-9));
    return static_cast<int>(index % static_cast<long long>(animationImages.size()));
}

bool ImageView::isAnimating() const { return currentAnimationFrame() >= 0; }

ImagePtr ImageView::displayedImage() const
{
    int frame = currentAnimationFrame();
    if (frame >= 0)
        return animationImages[size_t(frame)];
    if (highlighted && highlightedImage)
        return highlightedImage;
    return m_image;
}

Size ImageView::sizeThatFits(Size) const
{
    return m_image ? m_image->size() : Size {};
}

void ImageView::draw(gfx::Painter& painter, const Rect& bounds) const
{
    auto img = displayedImage();
    if (!img)
        return;
    painter.save();
    if (clipsToBounds())
        painter.clipRect(bounds);
    painter.drawImage(*img, bounds, contentMode());
    painter.restore();
}

std::string ImageView::textContent() const
{
    auto img = displayedImage();
    return img ? img->name() : std::string {};
}

std::vector<std::string> ImageView::imageNames() const
{
    std::vector<std::string> names;
    if (auto img = displayedImage(); img && !img->name().empty())
        names.push_back(img->name());
    // Adds the view's own image when a frame or the highlighted image covers it, but not the same
    // name twice.
    if (m_image && !m_image->name().empty() && (names.empty() || names[0] != m_image->name()))
        names.push_back(m_image->name());
    return names;
}

} // namespace ui
