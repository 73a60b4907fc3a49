#include "Class/UI/Study/DJCameraViewController.h"

#include "Class/App/ScreenRegistry.h"
#include "Platform/Core/Localization.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void DJCameraViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_FACE_CHECK"));
    showBackButton();
}

void DJCameraViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    auto note = ui::make<ui::Label>(ui::Rect { 0, screenHeight() / 3, screenWidth(), 30 });
    note->setText(core::L("CP_FACE_UNAVAILABLE"));
    note->textAlignment = ui::TextAlignment::Center;
    note->font = ui::Font::system(16);
    note->textColor = ui::Color::rgb(102, 102, 102);
    view()->addSubview(note);
}

void DJCameraViewController::viewDidAppear(bool animated)
{
    CPBaseViewController::viewDidAppear(animated);
    if (m_answered || m_timer)
        return;
    auto self = std::static_pointer_cast<DJCameraViewController>(shared_from_this());
    m_timer = core::RunLoop::main().postAfter(kAnswerDelay, ui::weakly(self, &DJCameraViewController::finish));
}

void DJCameraViewController::clickLeftBarButton()
{
    finish();
}

void DJCameraViewController::finish()
{
    if (m_answered)
        return;
    m_answered = true;
    if (m_timer)
        m_timer->invalidate();
    auto keep = shared_from_this();
    if (auto* nav = navigationController())
        nav->popViewController(true);
    if (auto d = delegate.lock()) {
        if (style == kStyleVerify)
            d->sendResult(0);
        else
            d->sendGid("");
    }
}

KESTRO_REGISTER_SCREEN(DJCameraViewController)

} // namespace kestro
