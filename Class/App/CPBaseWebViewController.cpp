/*
 * Loads one page into a web view under the bar and lets the web view's delegate calls drive the
 * rest. A start shows the loading overlay, a finish or a failure hides it, and a failure also
 * uncovers the retry view, whose tap reloads the page. The address and title are read as the view
 * loads, so an opener sets them before that.
 */
#include "App/CPBaseWebViewController.h"

#include "App/UIWebViewExtension.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
// 0 means no bound has been set, and loadTimeout() then answers kTimeout.
double g_loadTimeout = 0;
} // namespace

void CPBaseWebViewController::setLoadTimeout(double seconds)
{
    // A negative bound is stored as 0, so -3 gives the 10 seconds of kTimeout again.
    g_loadTimeout = seconds > 0 ? seconds : 0;
}

double CPBaseWebViewController::loadTimeout()
{
    return g_loadTimeout > 0 ? g_loadTimeout : kTimeout;
}

void CPBaseWebViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    m_webView = std::make_shared<ui::WebView>(ui::Rect { 0, kBarHeight, screenWidth(), screenHeight() - kBarHeight });
    // Set before loadRequest(), so that the start of the first load already reaches this screen
    // and shows the overlay.
    m_webView->setDelegate(std::static_pointer_cast<ui::WebViewDelegate>(
        core::sharedFrom(*this)));
    view()->addSubview(m_webView);
    // Added after the web view and with the same frame, so it covers the page once it is unhidden.
    view()->addSubview(errorView());
    errorView()->setHidden(true);
    if (urlStr.empty())
        return;
    ui::URLRequest request = ui::URLRequest::requestWithURL(genUrl());
    request.cachePolicy = ui::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData;
    request.timeoutInterval = loadTimeout();
    // This is the shared cache, so emptying it and setting its capacities to 0 reaches beyond this
    // screen.
    auto& cache = ui::URLCache::shared();
    cache.removeAllCachedResponses();
    cache.setDiskCapacity(0);
    cache.setMemoryCapacity(0);
    m_webView->loadRequest(request);
}

void CPBaseWebViewController::layoutNavigationBar()
{
    titleLabel()->setText(title());
    showBackButton();
}

std::string CPBaseWebViewController::genUrl() const
{
    if (urlStr.rfind("http:", 0) == 0 || urlStr.rfind("https:", 0) == 0)
        return urlStr;
    return "http://" + urlStr;
}

void CPBaseWebViewController::webViewDidStartLoad(ui::WebView&)
{
    showLoading();
}

void CPBaseWebViewController::webViewDidFinishLoad(ui::WebView& webView)
{
    hideLoading();
    // A title set by the opener wins over the page's own.
    if (!title().empty())
        return;
    std::string pageTitle = ew_title(webView);
    if (!pageTitle.empty())
        titleLabel()->setText(pageTitle);
}

void CPBaseWebViewController::webViewDidFailLoadWithError(ui::WebView&, const net::HttpError&)
{
    // Takes away the overlay that webViewDidStartLoad() put up, since a failed load does not also
    // finish.
    hideLoading();
    errorView()->setHidden(false);
}

const std::shared_ptr<ui::View>& CPBaseWebViewController::errorView()
{
    if (!m_errorView) {
        double width = screenWidth();
        m_errorView = std::make_shared<ui::View>(ui::Rect { 0, kBarHeight, width, screenHeight() - kBarHeight });
        m_errorView->setBackgroundColor(ui::Color::white());
        auto label = std::make_shared<ui::Label>(ui::Rect { (width - 200) / 2, 70, 200, 150 });
        label->setText("加载失败,点击重试");
        label->textAlignment = ui::TextAlignment::Center;
        label->setUserInteractionEnabled(true);
        // The screen owns this label through m_errorView, so a handler that held the screen
        // strongly would keep both alive for ever.
        label->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
            ui::weakly(*this, [](CPBaseWebViewController& s, ui::GestureRecognizer& g) {
                if (g.state() == ui::GestureState::Ended)
                    s.errorViewTap();
            })));
        m_errorView->addSubview(label);
    }
    return m_errorView;
}

void CPBaseWebViewController::errorViewTap()
{
    // There is no web view before viewDidLoad(). A reload that fails brings the retry view back
    // through webViewDidFailLoadWithError().
    if (m_webView)
        m_webView->reload();
    errorView()->setHidden(true);
}

} // namespace kestro
