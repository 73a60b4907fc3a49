/*
 * Loads pages from a local HTTP server into a web view and checks the delegate's events, the
 * answers to a few script queries, the reported alerts, the shared cache and the drawn text. SetUp
 * registers the routes, starts the server and connects the view to an Events object. The load
 * helper then starts a request and waits until that object has logged a finish or a failure. Tests
 * that must act while a request is still out, or that expect no events, call the web view directly
 * and turn the run loop themselves.
 */
#include "HttpTestServer.h"
#include "LoopbackServer.h"
#include "UI/UITest.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/WebView.h"

#include <condition_variable>
#include <mutex>

using namespace kestro::testing;

namespace {

// Exercises the alert search: only the alert and window.alert calls are to be reported, not the
// alert in the src address and not myalert. The title holds an entity to be decoded, and the
// second message has escaped quotes.
const char* kPage = R"HTML(<!DOCTYPE html>
<html><head><title>勋章 &amp; 说明</title>
<script src="/app.js?alert('not mine')"></script>
<script>
  var shown = 1; // myalert('no')
  if (shown) { alert('你好'); }
  window.alert("第二个 \"引号\"");
</script></head>
<body><h1>Badges</h1><p>Line one<br>Line two</p></body></html>)HTML";

class Events : public ui::WebViewDelegate {
public:
    std::vector<std::string> log;
    // Unlike log, this list is not cleared by load, so a test that runs several loads has to look
    // at the last entry.
    std::vector<net::HttpError> errors;
    bool refuse = false;
    bool webViewShouldStartLoadWithRequest(ui::WebView&, const ui::URLRequest& r, ui::WebViewNavigationType) override
    {
        // Refuses only while refuse is set, and then only addresses that contain "blocked".
        return !(refuse && r.url.find("blocked") != std::string::npos);
    }
    void webViewDidStartLoad(ui::WebView&) override { log.push_back("start"); }
    void webViewDidFinishLoad(ui::WebView&) override { log.push_back("finish"); }
    void webViewDidFailLoadWithError(ui::WebView&, const net::HttpError& e) override
    {
        log.push_back("fail");
        errors.push_back(e);
    }
    // An empty log is not settled, so a caller that clears the log first waits for the end of the
    // new load and not of the one before.
    bool settled() const { return !log.empty() && (log.back() == "finish" || log.back() == "fail"); }
};

class WebViewTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        // The routes are registered before the server starts, so no request can arrive ahead of
        // its handler.
        server.server.Get("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html; charset=utf-8"); });
        server.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page"); });
        server.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; res.set_content("<title>Not Found</title>", "text/html"); });
        server.server.Get("/flaky", [this](const httplib::Request&, httplib::Response& res) {
            if (flakyFails) {
                res.status = 500;
                return;
            }
            res.set_content("<html><head><title>Back</title></head><body>ok</body></html>", "text/html");
        });
        // Answers once the test lets it (or after 10 s): the load is still out until then.
        server.server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(slowMutex);
            // The predicate covers a release that comes before the wait begins: the flag is
            // already set and the handler answers at once.
            slowGate.wait_for(lock, std::chrono::seconds(10), [this] { return slowReleased; });
            res.set_content("<title>Slow</title>", "text/html");
        });
        server.start();
        web = ui::make<ui::WebView>(ui::Rect { 0, 64, 375, 603 });
        events = std::make_shared<Events>();
        web->setDelegate(events);
        window->addSubview(web);
        // The handler is shared by the web views of the process and captures this fixture, so
        // TearDown has to remove it. The cache is shared as well and is emptied here, so that
        // pages of an earlier test cannot answer.
        ui::WebView::setAlertHandler([this](ui::WebView&, const std::string& m) { alerts.push_back(m); });
        ui::URLCache::shared().removeAllCachedResponses();
    }
    void TearDown() override
    {
        // A /slow request may still be waiting in its handler. Releasing it first lets the server
        // shut down without sitting out the 10 seconds.
        releaseSlow();
        ui::WebView::setAlertHandler({});
        UITest::TearDown();
    }
    void load(const std::string& url, ui::URLRequestCachePolicy policy = ui::URLRequestCachePolicy::UseProtocolCachePolicy)
    {
        events->log.clear();
        web->loadRequest({ url, policy, 10 });
        // ASSERT leaves only this function, not the test that called it, so after a timeout the
        // caller goes on and its own checks run as well.
        ASSERT_TRUE(waitFor([&] { return events->settled(); }));
    }

    void releaseSlow()
    {
        {
            std::lock_guard lock(slowMutex);
            // Changed under the mutex the handler waits with; otherwise the notification could
            // fall between its look at the flag and its sleep and be lost.
            slowReleased = true;
        }
        slowGate.notify_all();
    }

    // Declared before server and therefore destroyed after it, because the /slow handler uses the
    // mutex, the gate and the flag from a server thread.
    std::mutex slowMutex;
    std::condition_variable slowGate;
    bool slowReleased = false;
    LoopbackServer server;
    std::shared_ptr<ui::WebView> web;
    std::shared_ptr<Events> events;
    std::vector<std::string> alerts;
    bool flakyFails = true;
};

} // namespace

TEST_F(WebViewTest, LoadsAPageAndAnswersTheAppsScripts)
{
    // The redirect must stay invisible to the delegate, with one start and one finish, while
    // location.href reports the address finally reached.
    load(server.url("/moved"));
    EXPECT_EQ(events->log, (std::vector<std::string> { "start", "finish" }));
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "勋章 & 说明");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("location.href"), server.url("/page"));
    auto inner = web->stringByEvaluatingJavaScriptFromString("document.documentElement.innerHTML;");
    // innerHTML starts at the head element: neither the doctype nor the html tag itself belongs to
    // it.
    EXPECT_EQ(inner.find("<head>"), 0u);
    EXPECT_NE(inner.find("<p>Line one<br>Line two</p></body>"), std::string::npos);
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.cookie"), "");
    EXPECT_EQ(web->text(), "Badges\nLine one\nLine two");
    EXPECT_TRUE(driver.sees("勋章 & 说明 | Badges"));
}

TEST_F(WebViewTest, InlineAlertsAreReportedInOrderAndNothingIsShown)
{
    load(server.url("/page"));
    EXPECT_EQ(alerts, (std::vector<std::string> { "你好", "第二个 \"引号\"" }));
    EXPECT_FALSE(driver.alert());
    // Reported before the load finishes.
    EXPECT_EQ(web->alerts().size(), 2u);
    // A bare alert or window.alert counts, but alert as a method of another object does not, nor
    // do confirm and names that merely end in alert.
    EXPECT_TRUE(ui::WebView::alertsOf("<script>confirm('x'); myalert('y'); a.alert('z')</script>").empty());
}

// Each case fails in a different way: an error status that still carries a page, a port nobody
// listens on, and two schemes the view does not load. Even the unsupported ones report a start
// before the failure.
TEST_F(WebViewTest, FailuresAndAReloadThatSucceeds)
{
    struct Case {
        std::string url;
        int code;
    } cases[] = {
        { server.url("/missing"), 404 },
        { "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/x", net::kCannotConnect },
        { "file:///etc/passwd", net::kUnsupportedURL },
        { "javascript:alert(1)", net::kUnsupportedURL },
    };
    for (auto& c : cases) {
        load(c.url);
        EXPECT_EQ(events->log, (std::vector<std::string> { "start", "fail" })) << c.url;
        ASSERT_FALSE(events->errors.empty());
        EXPECT_EQ(events->errors.back().code, c.code) << c.url;
        EXPECT_FALSE(web->isLoading());
    }
    EXPECT_TRUE(alerts.empty());

    load(server.url("/flaky"));
    EXPECT_EQ(events->log.back(), "fail");
    flakyFails = false;
    // reload does not go through load, so the log has to be cleared here; the old "fail" would
    // otherwise count as settled at once.
    events->log.clear();
    web->reload();
    ASSERT_TRUE(waitFor([&] { return events->settled(); }));
    EXPECT_EQ(events->log, (std::vector<std::string> { "start", "finish" }));
    EXPECT_EQ(web->title(), "Back");
}

TEST_F(WebViewTest, StoppingALoadFailsItAndItsLateReplyIsIgnored)
{
    events->log.clear();
    // Not through load, which would wait for an end that comes only once the handler is released.
    web->loadRequest({ server.url("/slow") });
    core::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(web->isLoading());
    web->stopLoading();
    // The failure is logged within stopLoading itself, as the run loop is not turned in between.
    EXPECT_EQ(events->log, (std::vector<std::string> { "start", "fail" }));
    EXPECT_EQ(events->errors.back().code, net::kCancelled);
    // Let the reply arrive and be delivered.
    releaseSlow();
    waitFor([] { return net::HttpClient::shared().inFlight() == 0; });
    core::RunLoop::main().runUntilIdle();
    // Shows that the late reply has really come in. Without this check, the unchanged log below
    // could simply mean that nothing had arrived yet.
    ASSERT_EQ(net::HttpClient::shared().inFlight(), 0u);
    EXPECT_EQ(events->log.size(), 2u);
    EXPECT_EQ(web->title(), "");
    // Stopping when nothing loads reports nothing.
    web->stopLoading();
    EXPECT_EQ(events->log.size(), 2u);
}

TEST_F(WebViewTest, EmptyPageHtmlStringsAndRefusedRequests)
{
    load(server.url("/page"));
    // A page with a title was loaded just before, so the empty title shows that the blank page
    // replaced it.
    load("about:blank");
    EXPECT_EQ(events->log, (std::vector<std::string> { "start", "finish" }));
    EXPECT_EQ(web->title(), "");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("location.href"), "about:blank");

    events->log.clear();
    // The string is the whole page; the second argument only becomes the address the view reports.
    web->loadHTMLString("<title>Local</title><b>x</b>", "http://example.invalid/base");
    ASSERT_TRUE(waitFor([&] { return events->settled(); }));
    EXPECT_EQ(web->title(), "Local");
    EXPECT_EQ(web->url(), "http://example.invalid/base");

    events->refuse = true;
    events->log.clear();
    web->loadRequest({ server.url("/blocked") });
    core::RunLoop::main().runUntilIdle();
    // A refused request is not a failure: the delegate sees neither a start nor a fail.
    EXPECT_TRUE(events->log.empty());
    EXPECT_FALSE(web->isLoading());
}

TEST_F(WebViewTest, SharedCacheServesCachedPagesUntilEmptiedOrZeroed)
{
    auto& cache = ui::URLCache::shared();
    load(server.url("/page"));
    // The first load has filled the cache. An unchanged hit count after the second one proves that
    // the page came from there.
    int hits = server.hits;
    load(server.url("/page"), ui::URLRequestCachePolicy::ReturnCacheDataElseLoad);
    EXPECT_EQ(server.hits, hits);
    EXPECT_EQ(web->title(), "勋章 & 说明");

    cache.removeAllCachedResponses();
    EXPECT_EQ(cache.count(), 0u);
    // With the cache emptied, a policy that forbids loading has nowhere to get the page and must
    // fail.
    load(server.url("/page"), ui::URLRequestCachePolicy::ReturnCacheDataDontLoad);
    EXPECT_EQ(events->log.back(), "fail");

    cache.setDiskCapacity(0);
    cache.setMemoryCapacity(0);
    load(server.url("/page"));
    EXPECT_EQ(cache.count(), 0u);
    load(server.url("/page"), ui::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    EXPECT_EQ(events->log.back(), "finish");
    // The capacities belong to the shared cache and SetUp only empties it, so at zero they would
    // keep later tests from caching.
    cache.setMemoryCapacity(4 * 1024 * 1024);
    cache.setDiskCapacity(20 * 1024 * 1024);
}

// A paragraph too long for one line wraps, and the paragraph after it starts below its last line
// instead of being drawn over it.
TEST_F(WebViewTest, AParagraphAfterAWrappedOneStartsBelowIt)
{
    // Ink is recognised by a red value under 200, which needs a light background. Drawn at scale
    // 1, a pixel row is also one point of the page.
    web->setBackgroundColor(ui::Color::white());
    const std::string wrapped = "<p>我们仅为考勤与校园服务收集必要的信息（账号、课程签到记录、绑定设备标识），不会出售您的个人信息。</p>";
    auto draw = [&](const std::string& body) {
        events->log.clear();
        web->loadHTMLString("<title>服务协议</title>" + body);
        // EXPECT rather than ASSERT, because this lambda returns the image and ASSERT can only be
        // used where nothing is returned.
        EXPECT_TRUE(waitFor([&] { return events->settled(); }));
        return ui::renderView(*web, 1);
    };
    // The rows of the page that hold any ink.
    auto inked = [](const gfx::Image& shot, int from, int to) {
        std::vector<int> rows;
        for (int y = from; y < to; ++y)
            for (int x = 0; x < shot.pixelWidth(); ++x)
                if (shot.pixel(x, y).r < 200) {
                    rows.push_back(y);
                    // One dark pixel is enough, so a row is listed once. The list is in ascending
                    // order and its last entry is the lowest inked row.
                    break;
                }
        return rows;
    };
    auto alone = draw(wrapped);
    auto followed = draw(wrapped + "<p>您可以随时在“设置”中退出登录。</p>");
    ASSERT_TRUE(alone && followed);
    // Under the title (38 points), more than one line of 20 points is inked: the paragraph wrapped.
    auto rows = inked(*alone, 38, 200);
    ASSERT_FALSE(rows.empty());
    // A single 20-point line would end near 58. Ink below 62 can only come from a second line.
    EXPECT_GT(rows.back(), 38 + 24);
    // Down to its last line, the page with a paragraph after it is the same.
    for (int y = 0; y <= rows.back(); ++y)
        for (int x = 0; x < alone->pixelWidth(); x += 3)
            ASSERT_EQ(alone->pixel(x, y), followed->pixel(x, y)) << "at " << x << "," << y;
    // And the second paragraph is below it.
    EXPECT_FALSE(inked(*followed, rows.back() + 1, 300).empty());
}
