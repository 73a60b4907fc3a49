#pragma once
// One fixed web page chosen by an index: 1 the service agreement ("privacy.html" of the fixed web
// site), 2 the site's home page, 3 the product page ("phone.html"), 4 an address the opener gives
// (the admission guide). Openers present it modally; its back button dismisses it. Only http and
// https addresses are loaded; anything else leaves the page empty. While the page loads the loading
// overlay shows under the bar, and a page that fails (a site that does not answer in time included)
// gives way to the retry view, as on every web page screen.

#include "Class/App/CPBaseWebViewController.h"

#include <memory>
#include <string>

namespace kestro {

class CPRegistrationController : public CPBaseWebViewController {
public:
    CPRegistrationController() = default;

    int btnIndex() const { return m_btnIndex; }
    void setBtnIndex(int index) { m_btnIndex = index; }
    const std::string& unKownUrl() const { return m_unKownUrl; }
    void setUnKownUrl(std::string url) { m_unKownUrl = std::move(url); }

    // The address and title of the chosen page ("" for an unknown index).
    std::string pageURL() const;
    std::string pageTitle() const;
    // The address actually requested: the page's address when it is http or https, else "".
    const std::string& loadedURL() const { return m_loadedURL; }

    void layoutNavigationBar() override;
    void clickLeftBarButton() override;
    // Builds the screen's content (after the base screen's bar).
    void viewDidLoad() override;

private:
    int m_btnIndex = 0;
    std::string m_unKownUrl;
    std::string m_loadedURL;
};

} // namespace kestro
