#include "Class/UI/Study/GameViewController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Service/AppConfig.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Core/Localization.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void GameViewController::viewDidLoad()
{
    // The game's title stays, whatever the page's own title says.
    setTitle(core::L(gameType == 1 ? "CP_GOLDEN_EGGS" : "CP_GAME"));
    // Without the campus host's address there is no page: nothing is asked of a made-up host.
    if (std::string url = pageURL(); net::HttpClient::isHttpURL(url))
        urlStr = url;
    CPBaseWebViewController::viewDidLoad();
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
