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
    static constexpr double kTimeout = 10;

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
