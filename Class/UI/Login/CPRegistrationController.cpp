#include "Class/UI/Login/CPRegistrationController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/AppConfig.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/Image.h"

namespace kestro {

namespace {
bool registrationPageIsWebAddress(const std::string& url)
{
    return url.starts_with("http://") || url.starts_with("https://");
}
} // namespace

std::string CPRegistrationController::pageURL() const
{
    std::string site = AppConfig::current()->webSiteURL;
    switch (m_btnIndex) {
    case 1: return site + "/privacy.html";
    case 2: return site + "/"; // the home page: the site's own address
    case 3: return site + "/phone.html";
    case 4: return m_unKownUrl;
    default: return {};
    }
}

std::string CPRegistrationController::pageTitle() const
{
    switch (m_btnIndex) {
    case 1: return core::L("CP_SERVICE");
    case 2: return core::L("CP_CPNET");
    case 3: return "禾木校园";
    case 4: return "入学指南";
    default: return {};
    }
}

void CPRegistrationController::layoutNavigationBar()
{
    navBackgroundView()->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    leftBarButton()->setImage(ui::Image::named("left"));
    leftBarButton()->setHidden(false);
}

void CPRegistrationController::clickLeftBarButton()
{
    dismissViewController(true);
}

void CPRegistrationController::viewDidLoad()
{
    // The screen's title for the page stays, whatever the page's own title says.
    setTitle(pageTitle());
    std::string url = pageURL();
    // A page address from outside (the admission guide) must not open files or other schemes.
    m_loadedURL = registrationPageIsWebAddress(url) ? url : std::string();
    urlStr = m_loadedURL;
    CPBaseWebViewController::viewDidLoad();
    webView()->accessibilityIdentifier = "webView";
    titleLabel()->setText(title());
}

KESTRO_REGISTER_SCREEN(CPRegistrationController)

} // namespace kestro
