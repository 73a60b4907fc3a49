/*
 * Reads a page's title, address and markup by running JavaScript in it, empties a web view, and
 * turns page alerts into notifications.
 */
#include "App/UIWebViewExtension.h"

#include "Platform/Core/NotificationCenter.h"

namespace kestro {

std::string ew_title(const ui::WebView& webView)
{
    return webView.stringByEvaluatingJavaScriptFromString("document.title");
}

std::optional<std::string> ew_url(const ui::WebView& webView)
{
    std::string url = webView.stringByEvaluatingJavaScriptFromString("location.href");
    // An empty result is reported as no address, so callers need not test for an empty text.
    if (url.empty())
        return std::nullopt;
    return url;
}

std::string ew_html(const ui::WebView& webView)
{
    return webView.stringByEvaluatingJavaScriptFromString("document.documentElement.innerHTML");
}

void ew_clean(ui::WebView& webView)
{
    webView.loadHTMLString("");
    webView.stopLoading();
    webView.setDelegate({});
    webView.removeFromSuperview();
    // The cache is shared, so other web views lose their stored responses too.
    auto& cache = ui::URLCache::shared();
    cache.removeAllCachedResponses();
    cache.setDiskCapacity(0);
    cache.setMemoryCapacity(0);
}

void installWebViewAlertHook()
{
    ui::WebView::setAlertHandler([](ui::WebView&, const std::string& message) {
        // The web view is not passed on, so an observer learns the text but not which page raised
        // it.
        core::NotificationCenter::defaultCenter().post(kWebViewAlertNotification, nullptr, core::Value { { "msg", message } });
    });
}

} // namespace kestro
