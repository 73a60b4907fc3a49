#pragma once
// The screen frame the sign-in screens draw themselves in until the app's shared base screen is in
// place: an own 64-point bar (title, left and right buttons, hidden until a screen shows them) over
// a light grey background, toasts in the centre, and the loading overlay.

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ViewController.h"

#include <memory>
#include <string>

namespace kestro {

class SignInBaseScreen : public ui::ViewController {
public:
    void viewDidLoad() override;

    std::shared_ptr<ui::ImageView> navBackgroundView() const { return m_bar; }
    std::shared_ptr<ui::Label> titleLabel() const { return m_title; }
    std::shared_ptr<ui::Button> leftBarButton() const { return m_left; }
    std::shared_ptr<ui::Button> rightBarButton() const { return m_right; }

    // Hooks: set the title and show the buttons; the buttons' taps.
    virtual void layoutNavigationBar() { }
    virtual void clickLeftBarButton() { }
    virtual void clickRightBarButton() { }
    // Builds the screen's own views (after the bar).
    virtual void configureViews() { }

    // A text in the centre of the screen for 1.5 s (nothing for an empty text).
    void showToast(const std::string& text, double duration = 1.5);
    void showLoading();
    void hideLoading();

private:
    void setupNavigationBar();
    std::shared_ptr<ui::ImageView> m_bar;
    std::shared_ptr<ui::Label> m_title;
    std::shared_ptr<ui::Button> m_left;
    std::shared_ptr<ui::Button> m_right;
};

} // namespace kestro
