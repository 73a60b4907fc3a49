#pragma once
// Stand-in for the app's base screens until they land: the 64-point bar with a title and two
// hidden buttons, the hooks that answer them, the loading overlay and toasts. Same names as the base
// screens so the account screens switch over by changing their base class.

#include "Platform/Core/Value.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/ViewController.h"

#include <memory>
#include <string>

namespace kestro {

class AccountScreenBase : public ui::ViewController {
public:
    static constexpr double kBarHeight = 64;
    static constexpr double kToastDuration = 1.5;

    void viewDidLoad() override;

    virtual void layoutNavigationBar() { }
    virtual void clickLeftBarButton() { }
    virtual void clickRightBarButton() { }

    void showLoading();
    void hideLoading();
    void showToast(const core::Value& object);
    void showToast(const std::string& text, double duration);

    const std::shared_ptr<ui::ImageView>& navBackgroundView() const { return m_navBackgroundView; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<ui::Button>& leftBarButton() const { return m_leftBarButton; }
    const std::shared_ptr<ui::Button>& rightBarButton() const { return m_rightBarButton; }

protected:
    void showBackButton();
    static double screenWidth();
    static double screenHeight();

private:
    std::shared_ptr<ui::ImageView> m_navBackgroundView;
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::Button> m_leftBarButton;
    std::shared_ptr<ui::Button> m_rightBarButton;
};

class AccountTableScreenBase : public AccountScreenBase,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate {
public:
    void viewDidLoad() override;
    const std::shared_ptr<ui::TableView>& tableView();

private:
    std::shared_ptr<ui::TableView> m_tableView;
};

} // namespace kestro
