#include "Class/UI/Login/CPRegistrationController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/AppConfig.h"

#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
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
    CPBaseViewController::viewDidLoad();
    auto size = device::Environment::current().screenSize();
    m_webView = ui::make<ui::WebView>(ui::Rect { 0, 64, size.width, size.height - 64 });
    m_webView->accessibilityIdentifier = "webView";
    view()->addSubview(m_webView);
    titleLabel()->setText(pageTitle());
    std::string url = pageURL();
    // A page address from outside (the admission guide) must not open files or other schemes.
    m_loadedURL = registrationPageIsWebAddress(url) ? url : std::string();
    // No delegate: no loading indicator, no error view and no retry on this screen.
    if (!m_loadedURL.empty())
        m_webView->loadRequest(ui::URLRequest::requestWithURL(m_loadedURL));
}

KESTRO_REGISTER_SCREEN(CPRegistrationController)

} // namespace kestro
