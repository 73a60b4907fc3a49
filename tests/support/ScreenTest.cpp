/*
 * Builds a running environment around each test and drives it: a local sandbox server, an app
 * configuration pointing at it, a key window and a navigation stack. Screens send their requests
 * through the shared HTTP client to that server, and the request helpers read its log back to see
 * what arrived. Everything hinges on draining the main loop: the settle and wait helpers keep
 * running it so that replies are handled before a test looks at the result. Much of the state is
 * process-wide singletons, so it is reset both before and after a test.
 */
#include "ScreenTest.h"

#include "Root/AppDelegate.h"
#include "Root/AppLauncher.h"
#include "App/LoadingIndicator.h"
#include "App/ThemeManager.h"
#include "App/UIWebViewExtension.h"
#include "Service/CPHttpManager.h"
#include "Service/HeadlineDayStamp.h"
#include "Service/LessonStore.h"
#include "Service/LoginCredentials.h"
#include "Service/LoginUserInfo.h"
#include "Service/UserDefaultsKeys.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Gfx/Image.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/IM/Hub.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/MailComposeViewController.h"
#include "Platform/UI/PopupPresenter.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/TextInput.h"
#include "Platform/UI/Toast.h"

namespace kestro::testing {

void ScreenTest::SetUp()
{
    KestroTest::SetUp();
    // The list is process-wide, so it is emptied here to let TearDown blame this test only for
    // pictures it asked for itself.
    gfx::Image::clearMissingNames();
    ui::Application::shared().reset();
    ui::ToastLog::shared().clear();
    ui::PopupPresenter::shared().reset();
    ui::MailComposeViewController::resetRecords();
    if (appServices) {
        ThemeManager::sharedInstance().reset();
        im::Hub::shared().reset();
        sandbox = std::make_unique<sandbox::Server>();
        sandbox::Options sandboxOptions;
        sandboxOptions.keepRequests = true;
        // A failed start leaves SetUp here: no configuration or window is made, and googletest
        // skips the test body but still runs TearDown.
        ASSERT_TRUE(sandbox->start(sandboxOptions)) << sandbox->error();
        // The addresses and keys exist only once the server runs, so this must follow start. The
        // messaging accounts below are registered from the finished configuration.
        config = AppLauncher::configForSandbox(
            sandbox->campusBaseUrl(), sandbox->rollCallBaseUrl(), sandbox->publicKey(), sandbox->webSiteUrl());
        config.faceAppKey = sandbox->faceAppKey();
        AppConfig::setCurrent(config);
        AppLauncher::registerSandboxMessagingAccounts(config);
        LoadingIndicator::install();
        installWebViewAlertHook();
        // Stamps the day of the test clock, so it must come after KestroTest::SetUp; with the
        // starting clock that is "2026-03-02". A test that moves past midnight no longer matches
        // the stamp.
        if (headlineSeenToday)
            HeadlineDayStamp::setTime(core::DateFormatter("yyyy-MM-dd").string(core::Clock::current().now()));
    }
    makeWindow();
}

void ScreenTest::TearDown()
{
    // Late replies (pages still loading, requests still being prepared in the background) are
    // delivered before the loop is reset.
    settle();
    // A screen this test reached named a picture the resources lack (drawn as a grey box with its
    // name). A test about such names clears the list itself.
    if (appServices) {
        EXPECT_THAT(gfx::Image::missingNames(), ::testing::IsEmpty()) << "pictures named by the screens this test reached";
    }
    ui::PopupPresenter::shared().reset();
    ui::Application::shared().reset();
    nav.reset();
    window.reset();
    KestroTest::TearDown();
    if (sandbox)
        sandbox->stop();
    if (appServices) {
        im::Hub::shared().reset();
        // Puts back a default configuration, so that later code does not go on using the addresses
        // of the stopped server.
        AppConfig::setCurrent(AppConfig {});
    }
}

void ScreenTest::makeWindow()
{
    ui::Application::shared().reset();
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
}

void ScreenTest::showScreen(std::shared_ptr<ui::ViewController> screen, bool asRoot)
{
    if (asRoot) {
        nav = std::make_shared<ui::NavigationController>(screen);
    } else {
        nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    }
    nav->setNavigationBarHidden(true);
    window->setRootViewController(nav);
    // Pushed without animation once the stack is in the window, leaving the blank controller below
    // it for a back action to return to.
    if (!asRoot)
        nav->pushViewController(screen, false);
    driver.settle();
}

std::string ScreenTest::topScreenName() const
{
    // Asks the toolkit for the key window instead of using `window`, so the answer also holds if
    // the launched app has put up a window of its own.
    auto key = ui::Window::keyWindow();
    if (!key)
        return "";
    auto top = key->topViewController();
    return top ? top->className() : "";
}

void ScreenTest::launchApp()
{
    ui::Application::shared().launch(std::make_shared<AppDelegate>());
    AppLauncher::settle(20);
}

void ScreenTest::relaunchApp()
{
    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    relaunch();
    // After this, toasts() and lastToast() tell only what the new run showed.
    ui::ToastLog::shared().clear();
    launchApp();
}

std::shared_ptr<AppDelegate> ScreenTest::appDelegate() const
{
    return AppDelegate::shared();
}

void ScreenTest::markVersionSeen()
{
    auto& defaults = core::UserDefaults::standard();
    defaults.setString(core::Bundle::shortVersion(), kAppVersionKey);
    defaults.synchronize();
}

void ScreenTest::storeCredentials(const std::string& userName, const std::string& password, const std::string& messagingAccount)
{
    LoginCredentials::setUserName(userName);
    LoginCredentials::setPassword(password);
    // An empty account leaves the one already stored untouched; it does not clear it.
    if (!messagingAccount.empty())
        LoginCredentials::setMessagingAccount(messagingAccount);
    core::UserDefaults::standard().synchronize();
}

void ScreenTest::signedInAs(const std::string& userName, const std::string& password)
{
    markVersionSeen();
    storeCredentials(userName, password, "im" + userName);
}

void ScreenTest::signIn(const std::string& userName, const std::string& password)
{
    std::optional<Reply> reply;
    CPHttpManager::loginWithUserName(userName, password, "", [&](const Reply& r) { reply = r; });
    // The callback writes to a local, so the wait must finish before this function returns. A
    // failed ASSERT leaves only signIn, not the calling test.
    ASSERT_TRUE(waitFor([&] { return reply.has_value(); }, 20));
    ASSERT_TRUE(reply->ok()) << reply->info() << reply->error().description;
    LoginUserInfo::store(reply->json());
    LoginCredentials::setUserName(userName);
    LoginCredentials::setPassword(password);
    // Needs the sandbox, so appServices must be on. With the login dropped from the log, request
    // counts start at zero for the test's own actions.
    sandbox->clearRequests();
}

void ScreenTest::settleUntilIdle(const std::function<bool()>& idle)
{
    std::function<bool()> done = idle ? idle : [] { return net::HttpClient::shared().inFlight() == 0; };
    // Gives up after 100 rounds without failing the test, so a caller that depends on the
    // condition has to check it afterwards.
    for (int i = 0; i < 100; ++i) {
        settle();
        driver.settle();
        if (done())
            return;
        core::RunLoop::main().runUntil(done, 0.2);
    }
}

void ScreenTest::settle()
{
    // Settled when no request is out, no background job is pending (a chat formats its rows on its own
    // queue) and the main loop has nothing left to run.
    net::HttpClient::shared().settle(30, 500);
    driver.idle();
}

void ScreenTest::leaveUntil(const std::string& moment, bool inTheBackground)
{
    if (inTheBackground)
        ui::Application::shared().enterBackground();
    // Advances by the difference to the current clock: from 08:00:00 to midnight of the next day
    // is 16 hours, or 57600 seconds. The background switch comes first so that timers on the way
    // fire while the app is in the background.
    core::RunLoop::main().advance(shanghai(moment).secondsSince(core::Clock::current().now()));
    if (inTheBackground)
        ui::Application::shared().enterForeground();
}

void ScreenTest::waitUntil(const std::function<bool()>& pred)
{
    // A timeout is recorded as a failure, but the test goes on.
    EXPECT_TRUE(waitFor(pred, 20));
    driver.idle();
}

void ScreenTest::waitForReplies(const std::string& function, size_t count)
{
    // `count` is the total in the log, not the number since this call: to wait for a second
    // request of the same function, pass 2. A logged request may still have its reply on the way,
    // hence the check that none is in flight.
    waitUntil([&] { return requestsOf(function).size() >= count && net::HttpClient::shared().inFlight() == 0; });
    net::HttpClient::shared().waitForIdle(20);
    driver.idle();
}

std::vector<sandbox::RecordedRequest> ScreenTest::requestsOf(const std::string& function) const
{
    std::vector<sandbox::RecordedRequest> out;
    if (!sandbox)
        return out;
    for (auto& r : sandbox->requests())
        if (r.function == function)
            out.push_back(r);
    return out;
}

std::vector<std::string> ScreenTest::functions() const
{
    std::vector<std::string> out;
    if (!sandbox)
        return out;
    for (const auto& r : sandbox->requests())
        out.push_back(r.function);
    return out;
}

size_t ScreenTest::countOf(const std::string& function) const
{
    size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& f : functions())
        n += f == function;
    return n;
}

std::vector<std::string> ScreenTest::toasts() const
{
    return ui::ToastLog::shared().texts();
}

std::string ScreenTest::lastToast() const
{
    // An empty string stands for no toast at all.
    return driver.lastToast().value_or("");
}

void ScreenTest::typeInto(const std::string& id, const std::string& text)
{
    // byId already throws when the view is not visible; the cast catches a visible view of another
    // kind.
    auto field = std::dynamic_pointer_cast<ui::TextInput>(byId(id));
    if (!field)
        throw ui::DriverError("not a text field: " + id);
    driver.type(field, text);
}

void ScreenTest::tapId(const std::string& id)
{
    driver.tap(ui::Query::id(id));
}

bool ScreenTest::tapSegment(const std::string& title)
{
    for (const auto& control : driver.all<ui::SegmentedControl>())
        for (int i = 0; i < control->numberOfSegments(); ++i)
            if (control->titleForSegment(i) == title)
                return driver.tapIn(control, control->segmentFrame(i).center());
    return false;
}

} // namespace kestro::testing
