#pragma once
// The base of nearly every screen: its own 64-point bar (title and two buttons, hidden until a
// screen shows them) over a light grey background, the bar's theme colour, a network flag that
// follows reachability, the loading overlay, toasts and an empty-state text.
//
// A screen derives from it, sets its title and buttons in layoutNavigationBar(), answers the
// buttons in clickLeftBarButton()/clickRightBarButton() and builds its controls in viewDidLoad()
// after calling the base.

#include "Platform/Core/Value.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ViewController.h"

#include <memory>
#include <string>

namespace kestro {

class CPBaseViewController : public ui::ViewController {
public:
    static constexpr double kBarHeight = 64;
    static constexpr double kToastDuration = 1.5;

    CPBaseViewController();
    ~CPBaseViewController() override;

    void viewDidLoad() override;

    // Builds the bar, the title label and the two hidden buttons.
    virtual void setupNavigationBar();
    // Hooks: set the title and the buttons; answer the buttons.
    virtual void layoutNavigationBar() { }
    virtual void clickLeftBarButton() { }
    virtual void clickRightBarButton() { }
    // Colours the bar by the current theme (also on every theme change).
    virtual void configureViews();

    // Moves the bar out of sight / back, in 0.2 s.
    void hideNavigationBar();
    void showNavigationBar();

    // A loading overlay over the screen; it takes the touches. Each hide removes the most recently
    // shown overlay.
    void showLoading();
    void hideLoading();
    // An alert "提示" / "无法连接网络,请重试" with one button "确定".
    void showLoadingNoInteraction();
    void showLoadingWithTitle(const std::string& title) { (void)title; }

    // A text is shown as a toast for 1.5 s; anything else is ignored.
    void showToast(const core::Value& object);
    void showToast(const std::string& text, double duration);

    // Replaces any empty-state view by one showing `content` (grey 12-point text at a third of the
    // screen height); hideNoDataView removes it.
    void showNoDataWithContent(const std::string& content);
    void hideNoDataView();

    // Reachability: not reachable sets networkStatus 0, reachable sets 1.
    void createReachability();
    void reachabilityChanged(bool reachable);

    void regitserAsObserver();
    // Ends every notification observation of the screen.
    void unregisterAsObserver();

    const std::shared_ptr<ui::ImageView>& navBackgroundView() const { return m_navBackgroundView; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<ui::Button>& leftBarButton() const { return m_leftBarButton; }
    const std::shared_ptr<ui::Button>& rightBarButton() const { return m_rightBarButton; }
    const std::shared_ptr<ui::View>& noDataView() const { return m_noDataView; }
    int networkStatus() const { return m_networkStatus; }
    void setNetworkStatus(int status) { m_networkStatus = status; }
    bool isBackMain = false;

protected:
    // Shows the left button with the image "left" (the usual back button).
    void showBackButton();
    // The screen's width and height.
    static double screenWidth();
    static double screenHeight();

private:
    std::shared_ptr<ui::ImageView> m_navBackgroundView;
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::Button> m_leftBarButton;
    std::shared_ptr<ui::Button> m_rightBarButton;
    std::shared_ptr<ui::View> m_noDataView;
    int m_networkStatus = 1;
    bool m_observingTheme = false;
};

} // namespace kestro
