#pragma once
// A web view without a layout engine: it loads a page over the HTTP client (http and https only),
// tells its delegate when a load starts, finishes or fails (a stopped load fails too), answers the
// three scripts the app evaluates ("document.title", "location.href",
// "document.documentElement.innerHTML") and draws the page's title and text. A page's inline
// scripts are not run; their alert('...') calls are found and reported as alert events, in order,
// before the load finishes. Pages may be kept in the shared URL cache by the request's cache policy.

#include "Platform/Net/HttpClient.h"
#include "Platform/UI/View.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class WebView;

enum class URLRequestCachePolicy {
    UseProtocolCachePolicy,
    ReloadIgnoringLocalCacheData,
    ReloadIgnoringLocalAndRemoteCacheData,
    ReturnCacheDataElseLoad,
    ReturnCacheDataDontLoad,
};

struct URLRequest {
    std::string url;
    URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    double timeoutInterval = 60;

    static URLRequest requestWithURL(std::string url) { return { std::move(url) }; }
};

// The shared cache of loaded pages (in memory; the disk capacity is a second budget both count against).
class URLCache {
public:
    static URLCache& shared();
    void removeAllCachedResponses();
    void setMemoryCapacity(size_t bytes);
    void setDiskCapacity(size_t bytes);
    size_t memoryCapacity() const { return m_memoryCapacity; }
    size_t diskCapacity() const { return m_diskCapacity; }
    size_t currentUsage() const { return m_used; }
    std::optional<net::Response> cachedResponse(const std::string& url) const;
    // Kept only when it fits both capacities.
    void storeCachedResponse(const std::string& url, const net::Response& response);
    size_t count() const { return m_entries.size(); }

private:
    std::map<std::string, net::Response> m_entries;
    size_t m_used = 0;
    size_t m_memoryCapacity = 4 * 1024 * 1024;
    size_t m_diskCapacity = 20 * 1024 * 1024;
};

enum class WebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewShouldStartLoadWithRequest(WebView&, const URLRequest&, WebViewNavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView&) { }
    virtual void webViewDidFinishLoad(WebView&) { }
    virtual void webViewDidFailLoadWithError(WebView&, const net::HttpError&) { }
};

class WebView : public View {
public:
    explicit WebView(Rect frame = {});
    ~WebView() override;

    void setDelegate(std::weak_ptr<WebViewDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<WebViewDelegate> delegate() const { return m_delegate.lock(); }

    // Starts loading (any load in progress is stopped first). The start event comes on the main loop.
    void loadRequest(const URLRequest& request);
    // A page from text; `baseURL` becomes location.href.
    void loadHTMLString(const std::string& html, const std::string& baseURL = {});
    void reload();
    void stopLoading();
    bool isLoading() const { return m_loading; }
    const std::optional<URLRequest>& request() const { return m_request; }

    // The answer to a script: the three the app uses; anything else gives the empty text.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) const;
    const std::string& title() const { return m_title; }
    const std::string& url() const { return m_url; }
    const std::string& html() const { return m_html; }
    // The page's visible text (tags, scripts and styles removed).
    const std::string& text() const { return m_text; }
    // Alerts the page raised, in order.
    const std::vector<std::string>& alerts() const { return m_alerts; }

    bool scalesPageToFit = false;

    // Every web view reports page alerts here (the app posts its own notification); without a
    // handler an alert shows nothing.
    using AlertHandler = std::function<void(WebView&, const std::string& message)>;
    static void setAlertHandler(AlertHandler handler);

    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "web"; }
    std::string textContent() const override;

    // Page parsing, shared with tests.
    static std::string titleOf(const std::string& html);
    static std::string documentInnerHTML(const std::string& html);
    static std::string visibleTextOf(const std::string& html);
    static std::vector<std::string> alertsOf(const std::string& html);

private:
    void start(const URLRequest& request, WebViewNavigationType type);
    void showPage(const std::string& html, const std::string& url);
    void fail(net::HttpError error);

    std::weak_ptr<WebViewDelegate> m_delegate;
    std::optional<URLRequest> m_request;
    bool m_loading = false;
    int m_generation = 0;
    std::string m_title;
    std::string m_url;
    std::string m_html;
    std::string m_text;
    std::vector<std::string> m_alerts;
};

} // namespace ui
