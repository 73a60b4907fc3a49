#pragma once
// The one fixture of every screen and toolkit test. Each test gets KestroTest's fresh home and manual
// clock (Monday 2026-03-02 08:00, Asia/Shanghai), a fresh application and popup presenter, a visible
// key window, and (unless the fixture turns them off) the app's services: a fresh theme and messaging
// hub, the app's loading indicator and page-alert hook, and the sandbox server on 127.0.0.1 with the
// app configured for it. It shows screens, launches the whole app, reads the
// requests the sandbox received, waits for replies and reads the last toast and alert.
//
//     class ModifyPwdTest : public kestro::testing::ScreenTest { };
//     TEST_F(ModifyPwdTest, ChangesThePassword) {
//         signIn("20150101", "abc123");             // a session as the login leaves it
//         auto screen = show<ModifyPwdController>(); // pushed on a navigation stack
//         driver.type(screen->oldPwdT(), "abc123");
//         driver.tap(screen->modifyBtn());
//         waitForReplies("Member_ChangePassWord");
//         EXPECT_EQ(lastToast(), "修改成功");
//     }
//
//     TEST_F(StartupTest, OpensTheTabRoot) {
//         signedInAs("20150101", "abc123");          // stored credentials, version seen
//         launchApp();                               // the real launch sequence
//         EXPECT_EQ(topScreenName(), "CPTabBarController");
//     }
//
// Toolkit tests set `appServices = false` in their fixture's constructor (no server, no app hooks).

#include "TestSupport.h"

#include "Service/AppConfig.h"
#include "Platform/Core/Value.h"
#include "Platform/UI/Driver.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Window.h"
#include "Sandbox/Server.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro {
class AppDelegate;
}

namespace kestro::testing {

class ScreenTest : public KestroTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // ---- screens
    // Shows the screen pushed on a navigation stack (hidden bar) above a blank root, so it can go back.
    template <typename Screen>
    std::shared_ptr<Screen> show(std::shared_ptr<Screen> screen = std::make_shared<Screen>())
    {
        showScreen(screen, false);
        return screen;
    }
    // Shows the screen as the root of a navigation stack (hidden bar).
    template <typename Screen>
    std::shared_ptr<Screen> showAsRoot(std::shared_ptr<Screen> screen = std::make_shared<Screen>())
    {
        showScreen(screen, true);
        return screen;
    }
    // A new key window for the simulated screen size (set it on the device first).
    void makeWindow();
    // The class name of the window's root's top screen ("" when none).
    std::string topScreenName() const;

    // ---- the whole app
    // Launches the app (the delegate's launch sequence) and runs what is due.
    void launchApp();
    // Ends the running app and launches it again on the same home.
    void relaunchApp();
    std::shared_ptr<AppDelegate> appDelegate() const;
    // "appVersion" = this build's version: the next launch does not show the guide pages.
    void markVersionSeen();
    void storeCredentials(const std::string& userName, const std::string& password, const std::string& messagingAccount = "");
    // Credentials of a sandbox user (messaging account "im" + user number), version seen.
    void signedInAs(const std::string& userName, const std::string& password);
    // A session as a successful login leaves it (session record, user number, password), without the
    // login screen; the sandbox's request log is emptied afterwards.
    void signIn(const std::string& userName, const std::string& password);

    // ---- requests and replies
    // Runs the main loop until every request is answered, its reply handled and what was due has run.
    void settle();
    // Settles the app and its animations over and over until `idle` holds (by default: no request
    // out), letting replies arrive in between; for flows whose replies send further requests.
    void settleUntilIdle(const std::function<bool()>& idle = {});
    // Lets the clock run to `moment` ("yyyy-MM-dd HH:mm:ss", Asia/Shanghai) as a phone's does, the
    // timers due on the way (a midnight's among them) firing at their times; with `inTheBackground`
    // the app is in the background meanwhile and comes back to the front at the end.
    void leaveUntil(const std::string& moment, bool inTheBackground = false);
    // Runs the main loop until `pred` holds (replies arrive on it), then what is due.
    void waitUntil(const std::function<bool()>& pred);
    // Waits until the sandbox answered `count` requests of the function and their replies were handled.
    void waitForReplies(const std::string& function, size_t count = 1);
    // What the sandbox received: every request of one function / the function names in order.
    std::vector<sandbox::RecordedRequest> requestsOf(const std::string& function) const;
    std::vector<std::string> functions() const;
    size_t countOf(const std::string& function) const;

    // ---- what the person sees
    std::vector<std::string> toasts() const;
    std::string lastToast() const;
    // The alert or sheet on screen, if any.
    std::optional<ui::AlertInfo> alert() const { return driver.alert(); }
    // The view with this accessibility identifier (a DriverError when not visible).
    std::shared_ptr<ui::View> byId(const std::string& id) const { return driver.get(ui::Query::id(id)); }
    void typeInto(const std::string& id, const std::string& text);
    void tapId(const std::string& id);
    // Taps the segment with this title of the segmented control on screen that has one; false when
    // none does or the touch went to something in front.
    bool tapSegment(const std::string& title);

    // Cleared in a toolkit fixture's constructor: no sandbox, no app hooks or services.
    bool appServices = true;
    // The messages tab opens the day's headline over everything once a day; tests start with it already
    // seen today. A fixture that tests the headline clears this in its constructor.
    bool headlineSeenToday = true;

    std::unique_ptr<sandbox::Server> sandbox;
    AppConfig config;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
    ui::Driver driver;

private:
    void showScreen(std::shared_ptr<ui::ViewController> screen, bool asRoot);
};

} // namespace kestro::testing
