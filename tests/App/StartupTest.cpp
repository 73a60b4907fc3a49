// Launch paths: which root the window gets, what a launch stores, the messaging login after
// "login_success", logins elsewhere, logout and the outside services started at launch.

#include "ScreenTest.h"

#include "Root/AppDelegate.h"
#include "Root/AppLauncher.h"
#include "Root/CPTabBarController.h"
#include "Root/GuidePagesView.h"
#include "Service/DeviceIDManager.h"
#include "Service/LessonStore.h"
#include "Service/LoginCredentials.h"
#include "Service/UserDefaultsKeys.h"
#include "UI/Login/CPLoginViewController.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/Device/Location.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/Analytics.h"
#include "Platform/Services/Backend.h"
#include "Platform/Services/CrashReporter.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Services/IM/Hub.h"
#include "Platform/Services/Push.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace kestro;
using namespace kestro::testing;

namespace {

// Launch tests on top of ScreenTest. Each launch test puts stored state in place first (version
// mark, credentials, a session or a simulated failure) and then launches, because the launch picks
// the window's root from what it finds at that moment. The outcome is read from the key window,
// the shared services and the messaging client's call log. Two tests at the start use AppLauncher
// directly instead, for how it settles and shuts down.
class StartupTest : public ScreenTest {
protected:
    // Looked up on each call, since a launch, a logout and the login screen's goHome replace the
    // root: a pointer kept from before such a step would still show the old one.
    std::shared_ptr<ui::ViewController> root() const { return ui::Window::keyWindow()->rootViewController(); }

    // Finds the guide pages by type among the views visible now, so it works wherever they hang in
    // the window. Null means they are not showing, which is what showsGuidePages tests.
    std::shared_ptr<GuidePagesView> guidePages() const
    {
        for (auto& v : driver.visibleViews())
            if (auto pages = std::dynamic_pointer_cast<GuidePagesView>(v))
                return pages;
        return nullptr;
    }

    bool showsGuidePages() const { return guidePages() != nullptr; }

    // Counts the "login_success" posts of the next launch.
    std::vector<core::Value> watchLoginSuccess()
    {
        // Each call starts a new list. The observer's closure shares ownership of it and does not
        // touch the fixture, so a post arriving late still has a live list to write to.
        m_posts = std::make_shared<std::vector<core::Value>>();
        auto posts = m_posts;
        core::NotificationCenter::defaultCenter().addObserver(posts, kLoginSuccessNotification,
            [posts](const core::Notification& n) { posts->push_back(n.userInfo); });
        return {};
    }
    // Null until watchLoginSuccess runs, then filled by the observer while the launch is under
    // way. A test must therefore watch first, launch next and read this last.
    std::shared_ptr<std::vector<core::Value>> m_posts;
};

// What the program runs after each line of a script: a request still being prepared in the
// background when the line is done (a tab asking for its rows) is sent and answered before the next
// line, however long the preparing takes.
TEST_F(StartupTest, TheLaunchersSettleWaitsForRequestsStillBeingPrepared)
{
    // The background block only passes the reference on; entries are added by the block given to
    // the main queue and by the request's callbacks. The test keeps this local alive by settling
    // before it returns.
    std::vector<std::string> steps;
    auto url = config.campusBaseURL + "SerApi/v01";
    core::dispatch::global().async([&steps, url] {
        // Keeps the work outstanding when settle begins. At that point no request exists yet, so a
        // settle that looked only at requests already sent would return with the list still empty.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        core::dispatch::main([&steps, url] {
            steps.push_back("sent");
            // Success and failure add the same word, so the test asks only that an answer came,
            // not what the server makes of an empty form.
            net::HttpClient::shared().postForm(url, {}, [&steps](const core::Value&) { steps.push_back("answered"); },
                [&steps](const net::HttpError&) { steps.push_back("answered"); });
        });
    });
    AppLauncher::settle();
    EXPECT_EQ(steps, (std::vector<std::string> { "sent", "answered" }));
}

// Closing the app lets background work finish before the program ends: a request still being
// prepared reads the session from the app's files, which must not be torn down under it.
TEST_F(StartupTest, ClosingTheAppLetsBackgroundWorkFinishFirst)
{
    // Both flags are atomic because different threads write and read them: the releaser sets the
    // first for the worker, and the worker sets the second for the test.
    std::atomic<bool> release { false };
    std::atomic<bool> finished { false };
    core::dispatch::global().async([&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished = true;
    });
    // Let go only once the app is (most likely) closing; with the work still held the close waits.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release = true;
    });
    AppLauncher launcher;
    // Blocks this thread until the held work is done, which is why the release has to come from
    // another thread. Releasing on this one after the call would never be reached.
    launcher.shutdown();
    // Checked before the join on purpose. If shutdown came back early, the work would still be
    // held and the flag false; after the join the work could have ended by itself and hidden that.
    EXPECT_TRUE(finished);
    // Needed on every path, as destroying a std::thread that is still joinable ends the program.
    // The check above is an EXPECT, so a failure still gets here.
    releaser.join();
}

TEST_F(StartupTest, FreshInstallShowsGuidePagesStoresVersionAndCreatesDeviceIdAndDatabase)
{
    // All three values are stored, so the missing messaging login further down is due to the guide
    // pages and not to a lack of credentials.
    storeCredentials("20150101", "abc123", "im20150101");
    launchApp();

    ASSERT_TRUE(showsGuidePages());
    auto& defaults = core::UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey(kAppVersionKey), core::Bundle::shortVersion());
    EXPECT_EQ(defaults.stringForKey(kFirstKey), "0");
    EXPECT_TRUE(DeviceIDManager::isSSID());
    EXPECT_TRUE(core::fs::exists(LessonStore::databasePath()));
    // Stored credentials are not used while the guide pages are shown.
    EXPECT_FALSE(im::Client::shared().isLoggedIn());

    // The last page's button leads to the login screen, credentials or not.
    auto pages = guidePages();
    EXPECT_EQ(pages->pageCount(), 3u);
    EXPECT_EQ(driver.find(ui::Query::id("guideEnter")), nullptr) << "the button is on the last page only";
    // The pages count from 0, so two swipes lead from page 0 to page 2, the last of three.
    driver.swipe(pages, ui::SwipeLeft);
    driver.swipe(pages, ui::SwipeLeft);
    EXPECT_EQ(pages->currentPage(), 2u);
    ASSERT_TRUE(driver.tap(ui::Query::id("guideEnter")));
    settle();
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
    // Read after the tap: the guide pages have given way to a navigation controller holding the
    // login screen.
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(nav->isNavigationBarHidden());
}

TEST_F(StartupTest, TheLoginScreensGoHomeStepPutsTheTabRootInPlace)
{
    markVersionSeen();
    launchApp();
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root());
    ASSERT_TRUE(nav);
    auto login = std::dynamic_pointer_cast<CPLoginViewController>(nav->topViewController());
    ASSERT_TRUE(login);
    // Called directly, with no sign-in before it, so only the change of root is tested: from the
    // login screen's navigation stack to the tabs, whose first screen is the chat list.
    login->goHome();
    settle();
    EXPECT_EQ(topScreenName(), "ChatListViewController");
}

TEST_F(StartupTest, GuideImagesFollowTheScreenHeight)
{
    struct Case {
        double height;
        const char* first;
    };
    // The heights 499 and 500 sit on either side of the switch: below 500 the first page takes the
    // one picture, from 500 up the other. 480, 568 and 667 are values further away from that edge.
    for (auto c : { Case { 480, "组1.png" }, Case { 499, "组1.png" }, Case { 500, "lunchOne.jpg" }, Case { 568, "lunchOne.jpg" },
             Case { 667, "lunchOne.jpg" } }) {
        SCOPED_TRACE(c.height);
        ui::Application::shared().reset();
        relaunch();
        // The launch of the round before stored the current version. Left in place, it would make
        // this launch skip the guide pages, and guidePages() would return null from the second
        // case on.
        core::UserDefaults::standard().removeObjectForKey(kAppVersionKey);
        // Set before the launch, because the pages take both their pictures and their frame from
        // the screen size they are created with.
        device::Environment::current().setScreenSize(320, c.height);
        launchApp();
        auto pages = guidePages();
        ASSERT_TRUE(pages);
        ASSERT_EQ(pages->pages().size(), 3u);
        EXPECT_EQ(pages->pages()[0]->image()->name(), c.first);
        EXPECT_EQ(pages->frame().height(), c.height);
    }
}

TEST_F(StartupTest, GuidePagesShowTheirPicturesAsTheyAreReachedAndKeepThem)
{
    // A height of 667 is in the range that uses the lunch pictures, whose names are expected
    // below.
    device::Environment::current().setScreenSize(375, 667);
    launchApp();
    auto pages = guidePages();
    ASSERT_TRUE(pages);
    auto shown = [&] {
        std::vector<std::string> names;
        for (const auto& page : pages->pages())
            names.push_back(page->image() ? page->image()->name() : "");
        return names;
    };
    // Pages nobody has looked at yet cost no picture.
    EXPECT_EQ(shown(), (std::vector<std::string> { "lunchOne.jpg", "", "" }));
    driver.swipe(pages, ui::SwipeLeft);
    EXPECT_NE(driver.find(ui::Query::image("lunchTwo.jpg")), nullptr);
    driver.swipe(pages, ui::SwipeLeft);
    // Ends on the middle page, after the last was reached and left again. All three names must
    // still be there, which shows that leaving a page in either direction does not drop its
    // picture.
    driver.swipe(pages, ui::SwipeRight);
    EXPECT_EQ(shown(), (std::vector<std::string> { "lunchOne.jpg", "lunchTwo.jpg", "lunchThree.jpg" }));
    EXPECT_FALSE(pages->pages()[2]->image()->isPlaceholder());
}

TEST_F(StartupTest, UpdateWithStoredCredentialsShowsGuidePagesAgain)
{
    signedInAs("20150101", "abc123");
    // Written after signedInAs, which leaves the phone ready for a launch straight to the tabs.
    // The differing version alone is what brings the guide pages back.
    core::UserDefaults::standard().setString("0.0.1", kAppVersionKey);
    // Starts from "1" so that the "0" found afterwards must have been written by this launch.
    core::UserDefaults::standard().setString("1", kFirstKey);
    launchApp();

    EXPECT_TRUE(showsGuidePages());
    EXPECT_EQ(core::UserDefaults::standard().stringForKey(kFirstKey), "0");
    EXPECT_FALSE(im::Client::shared().isLoggedIn());
    // Not being logged in could also follow from a failed attempt; the call log shows that none
    // was made.
    EXPECT_EQ(im::Client::shared().log().count("login"), 0u);
}

TEST_F(StartupTest, SameVersionWithoutCredentialsShowsTheLoginScreen)
{
    markVersionSeen();
    storeCredentials("20150101", "", "");
    // The user name stays behind without a password, and a name alone does not lead to the tabs.
    LoginCredentials::removePassword();
    launchApp();
    EXPECT_FALSE(showsGuidePages());
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
}

TEST_F(StartupTest, CredentialsWithoutMessagingAccountGiveTabRootWithoutMessagingLogin)
{
    markVersionSeen();
    // The messaging account is left out. The campus credentials are enough for the tabs, but no
    // "login_success" is posted and so no messaging login follows.
    storeCredentials("20150101", "abc123");
    watchLoginSuccess();
    launchApp();

    EXPECT_TRUE(std::dynamic_pointer_cast<CPTabBarController>(root()));
    EXPECT_EQ(topScreenName(), "ChatListViewController");
    EXPECT_TRUE(m_posts->empty());
    EXPECT_EQ(im::Client::shared().log().count("login"), 0u);
}

TEST_F(StartupTest, AllThreeKeysPostLoginSuccessAndLogInToMessaging)
{
    signedInAs("20150101", "abc123");
    watchLoginSuccess();
    launchApp();

    // Exactly one post for a launch; a second would ask the messaging service to log in again.
    ASSERT_EQ(m_posts->size(), 1u);
    EXPECT_EQ(core::textAt((*m_posts)[0], "emuserid"), "im20150101");
    // The messaging password is the same text as the account name, here im20150101 for both.
    EXPECT_EQ(core::textAt((*m_posts)[0], "empwd"), "im20150101");
    EXPECT_TRUE(std::dynamic_pointer_cast<CPTabBarController>(root()));

    auto& client = im::Client::shared();
    EXPECT_TRUE(client.isLoggedIn());
    EXPECT_EQ(client.currentUsername(), "im20150101");
    EXPECT_FALSE(client.isAutoLoginEnabled());
    EXPECT_EQ(client.log().count("importDataToNewDatabase"), 1u);
    EXPECT_EQ(client.log().count("loadDataFromDatabase"), 1u);
    EXPECT_EQ(client.log().count("fetchMyGroupsList"), 1u);
    // Only the last tab root keeps an assistant button on the window.
    EXPECT_EQ(driver.all<CPHelperBtn>().size(), 1u);
}

TEST_F(StartupTest, FailedMessagingLoginKeepsTheTabRoot)
{
    markVersionSeen();
    // An account the messaging service does not know, so the login is tried and refused. The tabs
    // must not depend on its result.
    storeCredentials("20150101", "abc123", "nobody-here");
    launchApp();
    EXPECT_TRUE(std::dynamic_pointer_cast<CPTabBarController>(root()));
    EXPECT_FALSE(im::Client::shared().isLoggedIn());
}

TEST_F(StartupTest, LoginElsewhereShowsLoginScreenWithNoticeOnceAndKeepsCredentials)
{
    signedInAs("20150101", "abc123");
    launchApp();
    ASSERT_TRUE(im::Client::shared().isLoggedIn());

    im::Hub::shared().simulateLoginElsewhere("im20150101");
    settle();
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
    EXPECT_EQ(driver.lastToast(), core::L("CP_REPEATLOGIN"));
    // A launch that signs in leaves auto login off, as
    // AllThreeKeysPostLoginSuccessAndLogInToMessaging checks, so finding it on here shows that
    // being logged in elsewhere changed it.
    EXPECT_TRUE(im::Client::shared().isAutoLoginEnabled());
    EXPECT_EQ(LoginCredentials::userName(), "20150101");
    EXPECT_EQ(LoginCredentials::password(), "abc123");
    EXPECT_TRUE(driver.all<CPHelperBtn>().empty()) << "the assistant goes with the tab root";

    // Shown once: coming back to the screen shows nothing new.
    size_t toasts = driver.toasts().size();
    auto login = ui::Window::keyWindow()->topViewController();
    // Takes the screen through one full disappearance and reappearance by hand, without
    // navigating. The count of toasts staying the same shows that the notice was used up by the
    // first showing.
    login->beginAppearanceTransition(false, false);
    login->endAppearanceTransition();
    login->beginAppearanceTransition(true, false);
    login->endAppearanceTransition();
    EXPECT_EQ(driver.toasts().size(), toasts);
}

TEST_F(StartupTest, MessagingLogoutShowsLoginScreenAlsoWhenNobodyWasLoggedIn)
{
    // Logged in: a plain logoff.
    signedInAs("20150101", "abc123");
    launchApp();
    appDelegate()->messagingLogout();
    settle();
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
    EXPECT_FALSE(im::Client::shared().isLoggedIn());
    EXPECT_EQ(LoginCredentials::password(), "abc123") << "the delegate's logout leaves the credentials";

    // Nobody logged in (error 1002): the same.
    appDelegate()->goToHomeView();
    // The tabs were put back just before. Otherwise the login screen of the first logout would
    // still be on top and the check below would pass without this call doing anything.
    appDelegate()->messagingLogout();
    settle();
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
}

TEST_F(StartupTest, EveryReturnToTheForegroundTakesOneLocationFixWithAddress)
{
    markVersionSeen();
    auto& location = device::LocationService::current();
    // Place and address are set before the launch, since the launch itself already takes the first
    // fix.
    location.setCoordinate(30.51, 114.41);
    location.setFormattedAddress("湖北省武汉市洪山区");
    launchApp();
    ASSERT_EQ(location.requests().size(), 1u);
    EXPECT_TRUE(location.requests()[0].withReGeocode);

    auto& app = ui::Application::shared();
    for (int i = 0; i < 2; ++i) {
        app.enterBackground();
        app.enterForeground();
        settle();
    }
    // One fix from the launch and one for each of the two returns make 3; going to the background
    // adds none. The 4 expected below is two background moves heard by two observers.
    ASSERT_EQ(location.requests().size(), 3u);
    EXPECT_TRUE(location.requests()[2].withReGeocode);
    // The messaging service hears the background and foreground moves from both its observers.
    EXPECT_EQ(im::Client::shared().log().count(std::string("application.") + im::toString(im::AppEvent::DidEnterBackground)), 4u);
}

TEST_F(StartupTest, LaunchStartsTheOutsideServicesOnce)
{
    markVersionSeen();
    launchApp();
    settle();
    auto& app = ui::Application::shared();
    EXPECT_EQ(app.statusBarStyle(), ui::StatusBarStyle::LightContent);
    EXPECT_TRUE(device::LocationService::current().hasApiKey());
    EXPECT_TRUE(crash::Reporter::shared().isStarted());
    EXPECT_TRUE(push::Service::shared().isStarted());
    EXPECT_TRUE(analytics::Service::shared().isStarted());
    EXPECT_EQ(app.registeredNotificationTypes(), 7u);
    EXPECT_TRUE(app.isRegisteredForRemoteNotifications());

    auto& client = im::Client::shared();
    EXPECT_TRUE(client.isRegistered());
    EXPECT_TRUE(client.isAutoFetchBuddyList());
    EXPECT_EQ(client.log().callsNamed("registerSDKWithAppKey").at(0).args["apnsCertName"], "kestro-distribution");
    EXPECT_EQ(client.log().count("applicationDidFinishLaunching"), 1u);
    EXPECT_EQ(client.log().count("bindDeviceToken"), 1u) << "the phone's token reaches the messaging service";

    // New backend objects are private to the signed-in user.
    auto& backendService = backend::Service::shared();
    EXPECT_TRUE(backendService.localDatastoreEnabled());
    EXPECT_TRUE(backendService.isConfigured());
    // The user has to be set before the access list is asked for, as the list is made out to the
    // current user: "u1" may write, while "u2" and the public may not.
    backendService.setCurrentUser("u1");
    auto acl = backendService.aclForNewObject();
    EXPECT_FALSE(acl.publicWriteAccess());
    EXPECT_FALSE(acl.publicReadAccess());
    EXPECT_TRUE(acl.writeAccess("u1"));
    EXPECT_FALSE(acl.writeAccess("u2"));
}

TEST_F(StartupTest, FailedPushRegistrationShowsAnAlert)
{
    markVersionSeen();
    // Set before the launch because registration happens during it. The alert then shows the
    // error's text as it is, without the code, under a localized title.
    push::Service::shared().setRegistrationFailure(push::RegistrationError { 3010, "no entitlement" });
    launchApp();
    auto alert = driver.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, core::L("apns.failToRegisterApns"));
    EXPECT_EQ(alert->message, "no entitlement");
    EXPECT_THAT(alert->buttons, ::testing::ElementsAre(core::L("ok")));
}

TEST_F(StartupTest, RelaunchAfterSignInGoesStraightToTheTabRoot)
{
    launchApp();
    EXPECT_TRUE(showsGuidePages());
    // Stored between the two launches, as a sign-in would do. The first launch has already
    // recorded the version, so the second passes over the guide pages without markVersionSeen.
    storeCredentials("20150101", "abc123", "im20150101");
    relaunchApp();
    EXPECT_TRUE(std::dynamic_pointer_cast<CPTabBarController>(root()));
    EXPECT_TRUE(im::Client::shared().isLoggedIn());
}

} // namespace

namespace {

// A session record no start resumes, the password stored beside it: damaged, a link round in a loop
// or to nothing, or the empty record a logout leaves (held here as the logout leaves it, whatever
// the keychain let the logout do). Nothing is resumed nor tried.
TEST_F(StartupTest, ASessionRecordThatIsNoSessionStartsSignedOut)
{
    // Returns a function that writes the bytes as the record, holding its own copy of them because
    // it runs later, inside the loop. A failed ASSERT_TRUE leaves only that function; the round
    // goes on with the failure noted.
    auto archive = [](const std::string& bytes) {
        return [bytes](const core::fs::path& record) { ASSERT_TRUE(core::files::writeAtomically(record, bytes)); };
    };
    struct Case {
        const char* name;
        std::function<void(const core::fs::path&)> put;
    };
    // Each case breaks the record in one way. The deep one closes all of its 100000 brackets, so
    // depth is its only fault, and the one with [1,2] is valid JSON whose root is an array instead
    // of an object.
    const Case cases[] = {
        { "cut short", archive(R"({"$archiver":"kestro.keyed-archive","$version":1,"root":{"token":"t-)") },
        { "nested too deep",
            archive(R"({"$archiver":"kestro.keyed-archive","$version":1,"root":)" + std::string(100000, '[')
                + std::string(100000, ']') + "}") },
        { "not a record", archive(R"({"$archiver":"kestro.keyed-archive","$version":1,"root":[1,2]})") },
        { "emptied by a logout", archive(R"({"$archiver":"kestro.keyed-archive","$version":1,"root":{}})") },
        { "a link to itself", [](const core::fs::path& record) { core::fs::create_symlink(record.filename(), record); } },
        { "a loop of two links",
            [](const core::fs::path& record) {
                // Link targets are relative, so they resolve in the record's own folder:
                // login_userinfo leads to other, and other leads back to login_userinfo.
                core::fs::create_symlink("other", record);
                core::fs::create_symlink(record.filename(), record.parent_path() / "other");
            } },
        { "a link to nothing", [](const core::fs::path& record) { core::fs::create_symlink("gone", record); } },
    };
    auto record = core::AppHome::documents() / "login_userinfo";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Done anew in every round, so the password is there each time and only the record differs
        // from a phone that would resume.
        signedInAs("20150101", "abc123");
        // create_symlink fails if the name is taken, so the good record and a link left by the
        // round before go first. remove deletes a link itself rather than its target, and a
        // missing name is no error.
        for (const auto& name : { record, record.parent_path() / "other" })
            core::fs::remove(name);
        c.put(record);
        // Cleared after the setup, so the count at the end of the round covers the relaunch alone.
        sandbox->clearRequests();
        relaunchApp();
        EXPECT_EQ(topScreenName(), "CPLoginViewController");
        EXPECT_FALSE(std::dynamic_pointer_cast<CPTabBarController>(root()));
        // Lets requests still on their way arrive before the count; a sign-in tried late with the
        // stored password would otherwise be missed.
        settle();
        EXPECT_EQ(countOf("Member_Login"), 0u);
    }
}

} // namespace
