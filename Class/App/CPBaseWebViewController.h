#pragma once
// The base of web page screens: the page under the bar with the loading overlay while it loads, the
// page's own title when the screen has none, and a retry view after a failed load. Openers create
// it, set the title (or not) and urlStr, and push it.

#include "App/CPBaseViewController.h"
#include "Platform/UI/WebView.h"

#include <string>

namespace kestro {

class CPBaseWebViewController : public CPBaseViewController, public ui::WebViewDelegate {
public:
    // How long a page may take before the load fails and the retry view shows.
    static constexpr double kTimeout = 10;
    // Another bound for the pages loaded from now on (tests shorten it, as they do the HTTP client's);
    // 0 gives kTimeout back.
    static void setLoadTimeout(double seconds);
    static double loadTimeout();

    CPBaseWebViewController() = default;

    // The page's address; without a scheme "http://" goes in front.
    std::string urlStr;

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    // urlStr as it is when it starts with "http:" or "https:", else "http://" + urlStr.
    std::string genUrl() const;

    void webViewDidStartLoad(ui::WebView& webView) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void webViewDidFailLoadWithError(ui::WebView& webView, const net::HttpError& error) override;

    // The retry view, created on first use: a white page reading "加载失败,点击重试".
    const std::shared_ptr<ui::View>& errorView();
    // Reloads the page and hides the retry view.
    void errorViewTap();

    const std::shared_ptr<ui::WebView>& webView() const { return m_webView; }

private:
    std::shared_ptr<ui::WebView> m_webView;
    std::shared_ptr<ui::View> m_errorView;
};

} // namespace kestro
