#include "Class/UI/Study/GameViewController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Service/AppConfig.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Core/Localization.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void GameViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L(gameType == 1 ? "CP_GOLDEN_EGGS" : "CP_GAME"));
    showBackButton();
}

void GameViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    m_webView = ui::make<ui::WebView>(ui::Rect { 0, kBarHeight, screenWidth(), screenHeight() - kBarHeight });
    view()->addSubview(m_webView);
    m_webView->loadRequest(ui::URLRequest::requestWithURL(pageURL()));
}

std::string GameViewController::pageURL() const
{
    std::string base = AppConfig::current() ? AppConfig::current()->campusBaseURL : std::string();
    return base + "egg/index.html?jifen=" + core::formEncode(points);
}

void GameViewController::clickLeftBarButton()
{
    if (auto* nav = navigationController())
        nav->popToRootViewController(true);
}

KESTRO_REGISTER_SCREEN(GameViewController)

} // namespace kestro
