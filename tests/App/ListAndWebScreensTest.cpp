// The list and web page base screens, the web pages coming from the sandbox on 127.0.0.1.

#include "ScreenTest.h"
#include "support/HeldService.h"

#include "App/CPBaseTableViewController.h"
#include "App/CPBaseWebViewController.h"
#include "App/UIWebViewExtension.h"
#include "Class/UI/Study/GameViewController.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/Window.h"

#include <gmock/gmock.h>

using namespace kestro;
using namespace kestro::testing;

namespace {

// Checks how the list and web page screens look and behave when pushed onto a real navigation
// stack. A test builds a screen, sets its properties, and hands it to show(), or to openPage() for
// a plain web page, which pushes it and runs the main loop until idle. Web tests then wait for the
// network with loadSettles() or waitFor() before they look at titles, overlays and the retry view,
// since a load can outlast the push. Taps go through the inherited driver, and pages come from the
// inherited sandbox, from a held service or from an HTML string.
class ListAndWebScreensTest : public ScreenTest {
protected:
    // A plain base controller goes in first, so the screen under test has something to go back to:
    // a back tap takes the stack from 2 controllers to 1. The new stack is returned, not stored,
    // so a test that reads the nav member must assign it.
    std::shared_ptr<ui::NavigationController> show(std::shared_ptr<ui::ViewController> screen)
    {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        auto base = std::make_shared<CPBaseViewController>();
        auto nav = std::make_shared<ui::NavigationController>(base);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        nav->pushViewController(screen, false);
        core::RunLoop::main().runUntilIdle();
        return nav;
    }
    // Address and title are set before show(), because the push already starts the load. An empty
    // title means setTitle() is not called at all, which leaves room for the page's own title. The
    // page may still be loading on return.
    std::shared_ptr<CPBaseWebViewController> openPage(const std::string& url, const std::string& title = "")
    {
        auto web = std::make_shared<CPBaseWebViewController>();
        web->urlStr = url;
        if (!title.empty())
            web->setTitle(title);
        nav = show(web);
        return web;
    }
    // Waits for the shared HTTP client to have no request in flight, then lets the screen catch up
    // with the answer. The result of waitFor() is dropped, so a wait that runs out shows up in the
    // expectations that follow.
    void loadSettles()
    {
        waitFor([] { return net::HttpClient::shared().inFlight() == 0; });
        settle();
    }
    std::string site() const { return sandbox->webSiteUrl(); }

    // Holds the window of the latest show(); the next call puts a new window in its place.
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(ListAndWebScreensTest, TableFillsTheScreenUnderTheBarWithSeparators)
{
    auto list = std::make_shared<CPBaseTableViewController>();
    list->dataArray = core::Value::array({ "a", "b", "c" });
    show(list);
    auto table = list->tableView();
    EXPECT_EQ(table->superview(), list->view().get());
    // The 64 points at the top are left to the bar: 64 + 603 = 667, the full height of a 375 by
    // 667 screen.
    EXPECT_EQ(table->frame(), (ui::Rect { 0, 64, 375, 603 }));
    EXPECT_EQ(table->backgroundColor(), ui::Color::rgb(245, 245, 245));
    EXPECT_FALSE(table->showsVerticalScrollIndicator);
    EXPECT_TRUE(table->tableFooterView()) << "no separators below the last row";
    EXPECT_EQ(table->separatorStyle(), ui::TableViewCellSeparatorStyle::SingleLine);
    EXPECT_FALSE(table->dequeueReusableCellWithIdentifier("never-registered"));
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(list->IcurrentPage, 1);
    EXPECT_EQ(list->IpageCount, 5);
    EXPECT_EQ(list->ItotalPage, 5);
    EXPECT_FALSE(list->needRefresh);

    auto cell = table->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(cell);
    // Zero insets and margins let the separator line run the full width of the row.
    EXPECT_EQ(cell->separatorInset, ui::EdgeInsets {});
    EXPECT_EQ(cell->layoutMargins, ui::EdgeInsets {});
}

TEST_F(ListAndWebScreensTest, PullDisabledTableHasNoSeparatorsAndRegistersItsCell)
{
    auto list = std::make_shared<CPBaseTableViewController>();
    // Set before show(), so that the flag is in place when the table is set up.
    list->pulldisable = true;
    show(list);
    EXPECT_EQ(list->tableView()->separatorStyle(), ui::TableViewCellSeparatorStyle::None);
    EXPECT_TRUE(list->tableView()->dequeueReusableCellWithIdentifier("cell"));
}

TEST_F(ListAndWebScreensTest, SchemeIsAddedOnlyWhenMissing)
{
    CPBaseWebViewController web;
    struct Case {
        const char* in;
        const char* out;
    };
    for (auto c : { Case { "127.0.0.1:8/a.html", "http://127.0.0.1:8/a.html" }, Case { "http://x/y", "http://x/y" },
             Case { "https://x/y", "https://x/y" }, Case { "httpx.example/y", "http://httpx.example/y" } }) {
        web.urlStr = c.in;
        EXPECT_EQ(web.genUrl(), c.out);
    }
}

TEST_F(ListAndWebScreensTest, PageTitleFillsAnEmptyTitleAndAGivenTitleStays)
{
    auto address = site() + "/privacy.html";
    auto web = openPage(address.substr(std::string("http://").size()));
    // A loopback answer may already be in by now; while it is not, the overlay shows.
    EXPECT_EQ(ui::LoadingOverlay::countFor(*web->view()), web->webView()->isLoading() ? 1 : 0)
        << "loading overlay exactly while the page loads";
    loadSettles();
    EXPECT_EQ(ui::LoadingOverlay::countFor(*web->view()), 0);
    EXPECT_EQ(web->webView()->url(), address);
    EXPECT_EQ(web->titleLabel()->text(), "服务协议");
    EXPECT_TRUE(web->errorView()->isHidden());
    EXPECT_EQ(web->webView()->request()->cachePolicy, ui::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    EXPECT_EQ(web->webView()->request()->timeoutInterval, 10);

    auto titled = openPage(site() + "/badge.html", "我的勋章");
    loadSettles();
    EXPECT_EQ(titled->titleLabel()->text(), "我的勋章");
    EXPECT_TRUE(driver.sees("我的勋章"));
}

TEST_F(ListAndWebScreensTest, FailedLoadShowsRetryViewAndTapReloads)
{
    device::Environment::current().setNetworkReachable(false);
    auto web = openPage(site() + "/phone.html");
    loadSettles();
    EXPECT_FALSE(web->errorView()->isHidden());
    EXPECT_EQ(ui::LoadingOverlay::countFor(*web->view()), 0);
    EXPECT_EQ(web->titleLabel()->text(), "");

    // The network has to be back before the tap, or the reload would fail like the first load.
    device::Environment::current().setNetworkReachable(true);
    ASSERT_TRUE(driver.tap("加载失败,点击重试"));
    // Looked at before the reload has settled: the retry view goes away with the tap, not with the
    // page's arrival.
    EXPECT_TRUE(web->errorView()->isHidden());
    loadSettles();
    EXPECT_EQ(web->titleLabel()->text(), "禾木校园");
    EXPECT_TRUE(web->errorView()->isHidden());
}

TEST_F(ListAndWebScreensTest, BackButtonPopsThePage)
{
    auto web = openPage(site() + "/badge.html");
    loadSettles();
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    ASSERT_TRUE(driver.tap(ui::Query::image("left")));
    driver.settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(ListAndWebScreensTest, PageAlertsBecomeANotificationNotAnAlertBox)
{
    auto messages = std::make_shared<std::vector<std::string>>();
    // Registered before the page is loaded, as its script raises the alert during the load. The
    // vector serves both as the observer and as the place the texts are collected; the callback's
    // own pointer keeps it alive.
    core::NotificationCenter::defaultCenter().addObserver(messages, kWebViewAlertNotification,
        [messages](const core::Notification& n) { messages->push_back(core::textAt(n.userInfo, "msg")); });
    auto web = openPage("");
    // The second argument is the base address, which the web view then reports as its url although
    // nothing is fetched from there.
    web->webView()->loadHTMLString("<html><head><title>t</title></head><body><script>alert('签到成功');</script></body></html>",
        "http://127.0.0.1/");
    loadSettles();
    EXPECT_THAT(*messages, ::testing::ElementsAre("签到成功"));
    EXPECT_FALSE(driver.alert());

    EXPECT_EQ(ew_title(*web->webView()), "t");
    EXPECT_EQ(ew_url(*web->webView()), "http://127.0.0.1/");
    EXPECT_THAT(ew_html(*web->webView()), ::testing::HasSubstr("alert("));
    // Comes after the title, url and html reads, since it takes the web view off the screen and
    // sets the shared cache's memory capacity to 0.
    ew_clean(*web->webView());
    EXPECT_EQ(web->webView()->superview(), nullptr);
    EXPECT_EQ(ui::URLCache::shared().memoryCapacity(), 0u);
}

// The reward page waits for its site as every web page does: the way back works while the page does
// not come, and a site that never answers gives way to the retry view once the load's bound passes.
TEST_F(ListAndWebScreensTest, TheRewardPageOfASilentSiteEndsItsWaitWithTheRetryViewAndKeepsTheWayBack)
{
    HeldService site;
    auto silent = config;
    silent.campusBaseURL = site.url("/campus/");
    // Made current before open(), because the reward page builds its address from the
    // configuration.
    AppConfig::setCurrent(silent);
    auto open = [&] {
        auto game = std::make_shared<GameViewController>();
        game->points = "5";
        game->gameType = 1;
        nav = show(game);
        return game;
    };
    auto game = open();
    // Once the service holds the request, the page is certain to be still loading, so the overlay
    // count below can be exactly 1.
    ASSERT_TRUE(waitFor([&] { return site.held() == 1; }));
    driver.idle();
    EXPECT_EQ(ui::LoadingOverlay::countFor(*game->view()), 1);
    ASSERT_TRUE(driver.tap(game->leftBarButton())) << "taken by " << driver.touchTakenBy();
    driver.settle();
    EXPECT_NE(driver.topController(), game);
    // The first page's request is let go and drained here, so that it is not mixed up with the
    // second load.
    site.release();
    ASSERT_TRUE(waitFor([&] { return site.held() == 0; }));
    loadSettles();

    // The load's bound, shortened as the HTTP client's is in such tests.
    struct Bound {
        // The bound is static and would carry over into later tests; the destructor puts it back
        // even when a failed ASSERT leaves the test early.
        Bound() { CPBaseWebViewController::setLoadTimeout(1); }
        ~Bound() { CPBaseWebViewController::setLoadTimeout(0); }
    } bound;
    game = open();
    // Waits on the web view itself, as it is the load's own bound that has to end the wait, not an
    // answer from the site.
    ASSERT_TRUE(waitFor([&] { return !game->webView()->isLoading(); }));
    driver.idle();
    EXPECT_EQ(ui::LoadingOverlay::countFor(*game->view()), 0);
    EXPECT_TRUE(driver.sees("加载失败,点击重试"));
    EXPECT_EQ(game->titleLabel()->text(), core::L("CP_GOLDEN_EGGS"));
    ASSERT_TRUE(driver.tap(game->leftBarButton()));
    driver.settle();
    EXPECT_NE(driver.topController(), game);
}

// Without the campus host's address the reward page has no address: it asks no host at all (the
// points alone would read as one), and the way back works.
TEST_F(ListAndWebScreensTest, TheRewardPageWithoutACampusAddressAsksNoHostAndKeepsTheWayBack)
{
    auto none = config;
    none.campusBaseURL = "";
    AppConfig::setCurrent(none);
    auto game = std::make_shared<GameViewController>();
    game->points = "5";
    game->gameType = 1;
    nav = show(game);
    driver.settle();
    // The message is evaluated only when the expectation fails, which is when request() is not
    // null, so reading its url there does not dereference a null.
    EXPECT_FALSE(game->webView()->request()) << "asked " << game->webView()->request()->url;
    EXPECT_EQ(net::HttpClient::shared().inFlight(), 0u);
    EXPECT_EQ(ui::LoadingOverlay::countFor(*game->view()), 0);
    EXPECT_EQ(game->titleLabel()->text(), core::L("CP_GOLDEN_EGGS"));
    ASSERT_TRUE(driver.tap(game->leftBarButton())) << "taken by " << driver.touchTakenBy();
    driver.settle();
    EXPECT_NE(driver.topController(), game);
}

} // namespace
