#include "Class/Widget/XLSplashView.h"

#include "Platform/UI/Action.h"
#include "Platform/UI/Animation.h"

namespace kestro {

XLSplashView::XLSplashView(ui::Rect frame, const ui::ImagePtr& background, const ui::ImagePtr& icon)
    : ui::View(frame)
{
    double w = frame.width();
    double h = frame.height();
    m_splashImageView = ui::make<ui::ImageView>(ui::Rect { 0, 0, w, h });
    m_splashImageView->setContentMode(ui::ContentMode::ScaleToFill);
    addSubview(m_splashImageView);

    m_splashImageIcon = ui::make<ui::ImageView>(ui::Rect { (w - 50) / 2, (h - 50) / 2, 50, 50 });
    m_splashImageIcon->setImage(icon);
    m_splashImageIcon->setAlpha(0);
    addSubview(m_splashImageIcon);
    auto iconView = m_splashImageIcon;
    ui::View::animate(1.0, [iconView] { iconView->setAlpha(1); });

    setBackgroundColor(ui::Color::white());
    m_splashImageView->setImage(background);

    // The view is not shared yet while it is being made: the timer reaches it through the timer's
    // own lifetime, which the view ends when it goes.
    m_dismissTimer = core::RunLoop::main().scheduleTimer(kShowSeconds, false, [this](core::Timer&) { dismissMySelf(); });
}

XLSplashView::~XLSplashView()
{
    if (m_dismissTimer)
        m_dismissTimer->invalidate();
}

void XLSplashView::dismissMySelf()
{
    if (m_dismissTimer) {
        m_dismissTimer->invalidate();
        m_dismissTimer.reset();
    }
    ui::View::animate(kFadeOutSeconds, [this] { setAlpha(0); }, ui::weakly(*this, [](XLSplashView& self, bool) {
        self.removeFromSuperview();
    }));
}

} // namespace kestro
