/*
 * Builds the frame that sign-in screens share: viewDidLoad paints the background, creates the bar,
 * then calls the layoutNavigationBar and configureViews hooks for derived classes to fill in. The
 * bar's accessors return null until setupNavigationBar has run, so a derived viewDidLoad must call
 * this one before it touches the title or the buttons. Toasts and the loading overlay attach to
 * the screen's own view.
 */
#include "Class/UI/Login/SignInBaseScreen.h"

#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/Toast.h"

namespace kestro {

void SignInBaseScreen::viewDidLoad()
{
    view()->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    // The bar has to exist before the first hook runs, because layoutNavigationBar overrides work
    // on its title and buttons.
    setupNavigationBar();
    layoutNavigationBar();
    configureViews();
}

void SignInBaseScreen::setupNavigationBar()
{
    double w = device::Environment::current().screenSize().width;
    m_bar = ui::make<ui::ImageView>(ui::Rect { 0, 0, w, 64 });
    m_bar->accessibilityIdentifier = "navBackgroundView";
    m_bar->setBackgroundColor(ui::Color::rgb(46, 46, 46));
    m_bar->setUserInteractionEnabled(true);
    view()->addSubview(m_bar);

    m_title = ui::make<ui::Label>(ui::Rect { 35, 20, w - 70, 44 });
    m_title->accessibilityIdentifier = "titleLabel";
    m_title->font = ui::Font::boldSystem(18);
    m_title->textColor = ui::Color::white();
    m_title->textAlignment = ui::TextAlignment::Center;
    m_bar->addSubview(m_title);

    // shared_from_this needs a shared_ptr to own the screen already; without one it throws. The
    // handlers refer to the screen weakly, since it owns the buttons and a strong capture would
    // keep both alive.
    auto self = std::static_pointer_cast<SignInBaseScreen>(shared_from_this());
    m_left = ui::make<ui::Button>(ui::Rect { 0, 21, 80, 44 });
    m_left->accessibilityIdentifier = "leftBarButton";
    m_left->titleLabel()->font = ui::Font::system(15);
    m_left->setTitleColor(ui::Color::white());
    m_left->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Left;
    m_left->setHidden(true);
    m_left->onTouchUpInside = ui::weakly(self, [](SignInBaseScreen& s) { s.clickLeftBarButton(); });
    m_bar->addSubview(m_left);

    m_right = ui::make<ui::Button>(ui::Rect { w - 95, 21, 80, 44 });
    m_right->accessibilityIdentifier = "rightBarButton";
    m_right->titleLabel()->font = ui::Font::system(15);
    m_right->setTitleColor(ui::Color::white());
    m_right->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Right;
    m_right->setHidden(true);
    m_right->onTouchUpInside = ui::weakly(self, [](SignInBaseScreen& s) { s.clickRightBarButton(); });
    m_bar->addSubview(m_right);
}

void SignInBaseScreen::showToast(const std::string& text, double duration)
{
    ui::Toast::show(view(), text, duration);
}

void SignInBaseScreen::showLoading()
{
    ui::LoadingOverlay::showAddedTo(view(), true);
}

void SignInBaseScreen::hideLoading()
{
    ui::LoadingOverlay::hideFor(view(), true);
}

} // namespace kestro
