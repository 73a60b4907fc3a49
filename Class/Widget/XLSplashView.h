#pragma once
// A splash overlay: a full-size background picture with a small icon in its middle that fades in;
// it fades itself out and leaves its superview three seconds after it was made (or earlier, when
// its owner dismisses it).

#include "Platform/Core/RunLoop.h"
#include "Platform/UI/ImageView.h"

namespace kestro {

class XLSplashView : public ui::View {
public:
    static constexpr double kShowSeconds = 3.0;
    static constexpr double kFadeOutSeconds = 0.35;

    XLSplashView(ui::Rect frame, const ui::ImagePtr& background, const ui::ImagePtr& icon);
    ~XLSplashView() override;

    // Fades out and removes the view; drops the scheduled dismissal.
    void dismissMySelf();

    const std::shared_ptr<ui::ImageView>& splashImageView() const { return m_splashImageView; }
    const std::shared_ptr<ui::ImageView>& splashImageIcon() const { return m_splashImageIcon; }

private:
    std::shared_ptr<ui::ImageView> m_splashImageView;
    std::shared_ptr<ui::ImageView> m_splashImageIcon;
    core::TimerRef m_dismissTimer;
};

} // namespace kestro
