#pragma once
// An image view: one image drawn by its content mode, or a sequence of images cycled on the clock.
// Takes no touches unless told to. Remote images go through the installed ImageService.

#include "Platform/Core/Clock.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/View.h"

#include <functional>
#include <vector>

namespace ui {

// Loads images from URLs (the image download and cache service installs itself here).
class ImageService {
public:
    virtual ~ImageService() = default;
    // Calls `done` on the main loop with the image, or nothing on failure.
    virtual void loadImage(const std::string& url, std::function<void(ImagePtr)> done) = 0;

    static void install(std::shared_ptr<ImageService> service);
    // The installed service, or nothing.
    static std::shared_ptr<ImageService> shared();
};

class ImageView : public View {
public:
    explicit ImageView(Rect frame = {});
    explicit ImageView(ImagePtr image);

    ImagePtr image() const { return m_image; }
    void setImage(ImagePtr image);
    ImagePtr highlightedImage;
    bool highlighted = false;

    // Shows `placeholder` and asks the image service for `url`; a later call wins.
    void setImageWithURL(const std::string& url, ImagePtr placeholder = nullptr);
    const std::string& imageURL() const { return m_url; }

    // Image sequence.
    std::vector<ImagePtr> animationImages;
    double animationDuration = 0;   // one cycle; 0: 1/30 s per image
    int animationRepeatCount = 0;   // 0: forever
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The frame index shown now, or -1 when not animating.
    int currentAnimationFrame() const;
    // What the view shows now (a sequence frame, the highlighted image or the image).
    ImagePtr displayedImage() const;

    Size sizeThatFits(Size) const override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "image"; }
    std::string textContent() const override;
    std::vector<std::string> imageNames() const override;

private:
    ImagePtr m_image;
    std::string m_url;
    bool m_animating = false;
    core::Date m_animationStart;
};

} // namespace ui
