// The settings screen: the two switches, the Caches folder's size and clearing (which never follows
// a link out of it), the binding row's role gate, and logout from the mine tab to the login screen,
// which leaves no session of the phone's open on the platform.

#include "ScreenTest.h"
#include "KeychainShut.h"
#include "LosingProxy.h"
#include "SandboxRecords.h"
#include "support/SandboxProxy.h"

#include "Class/Root/AppDelegate.h"
#include "Class/Root/CPTabBarController.h"
#include "Class/Service/AppConfig.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/App/ScreenRegistry.h"
#include "Class/Debug/DeveloperFixture.h"
#include "Class/Debug/HttpRequestViewController.h"
#include "Class/UI/Mine/ViewControllers/CPMineViewController.h"
#include "Class/UI/Mine/ViewControllers/CacheFolder.h"
#include "Class/UI/Mine/ViewControllers/SystemSetViewController.h"
#include "Class/UI/Study/CPCourseViewController.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Keychain.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Beacons.h"
#include "Platform/Device/Environment.h"
#include "Platform/Device/Location.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Services/IM/Hub.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"

#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kestro::testing {
namespace {

void writeBytes(const core::fs::path& path, size_t size)
{
    core::fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'x');
}

class SettingsTest : public ScreenTest {
protected:
    std::string labelText(const std::string& id) { return std::dynamic_pointer_cast<ui::Label>(byId(id))->text(); }

    // Signed in with the messaging account too, the app launched, the settings opened from the mine tab.
    std::shared_ptr<SystemSetViewController> openSettingsInApp(const std::string& user)
    {
        signIn(user, "abc123");
        LoginCredentials::setMessagingAccount("im" + user);
        markVersionSeen();
        launchApp();
        return openSettings();
    }
    // The settings opened from the mine tab of the app launched.
    std::shared_ptr<SystemSetViewController> openSettings()
    {
        EXPECT_TRUE(driver.selectTab(3));
        settle();
        auto mine = std::dynamic_pointer_cast<CPMineViewController>(driver.topController());
        if (!mine)
            return nullptr;
        driver.tapRow(*mine->tableView(), ui::IndexPath::forRow(1, 3));
        driver.settle();
        sandbox->clearRequests();
        return std::dynamic_pointer_cast<SystemSetViewController>(driver.topController());
    }
    // The settings opened from the mine tab, whatever request is still out meanwhile.
    std::shared_ptr<SystemSetViewController> settingsFromTheMineTab()
    {
        size_t details = countOf("Member_DetailInfo"), medals = countOf("Member_Get_UserMedal");
        bool shown = std::dynamic_pointer_cast<CPMineViewController>(driver.topController()) != nullptr;
        EXPECT_TRUE(driver.selectTab(3));
        driver.settle();
        auto mine = std::dynamic_pointer_cast<CPMineViewController>(driver.topController());
        if (!mine)
            return nullptr;
        // The platform answers what the tab asks as it appears first: a request the logout overtook
        // would be refused as of a session ended, and that refusal told. Only these two: a sign may be
        // held meanwhile.
        if (!shown)
            waitUntil([&] { return countOf("Member_DetailInfo") > details && countOf("Member_Get_UserMedal") > medals; });
        driver.tapRow(*mine->tableView(), ui::IndexPath::forRow(1, 3));
        driver.settle();
        return std::dynamic_pointer_cast<SystemSetViewController>(driver.topController());
    }
    // Signs in on the login screen as a person does, whatever request is still out meanwhile.
    void signInOnTheLoginScreen(const std::string& user)
    {
        ASSERT_EQ(topScreenName(), "CPLoginViewController");
        ASSERT_TRUE(driver.tap("登录"));
        driver.settle();
        typeInto("phoneField2", user);
        typeInto("pwdField", "abc123");
        driver.endEditing();
        ASSERT_TRUE(driver.tap("登录"));
        waitUntil([&] { return std::dynamic_pointer_cast<CPTabBarController>(ui::Window::keyWindow()->rootViewController()) != nullptr; });
        driver.settle();
        ASSERT_EQ(LoginCredentials::userName(), user);
    }
    // The logouts sent under the session with this token.
    size_t logoutsOf(const std::string& token) const
    {
        auto sent = requestsOf("Member_LoginOut");
        return std::count_if(sent.begin(), sent.end(), [&](const auto& r) { return core::textAt(r.param, "userKey") == token; });
    }
    // Whether the platform's session of this token is still open, read from its own table.
    bool sessionOpen(const std::string& token) const { return sandboxSessionOpen(sandbox->dataDirectory(), token); }
    // The platform's sessions of an account still open, read from its own table beside it.
    size_t openSessionsOf(const std::string& user) const { return sandboxOpenSessionsOf(sandbox->dataDirectory(), user); }
};

TEST_F(SettingsTest, SwitchesReadAndStoreTheirKeys)
{
    struct Case {
        std::optional<std::string> stored;
        bool on;
    };
    const Case cases[] = { { std::nullopt, true }, { "0", false }, { "1", true } };
    auto& defaults = core::UserDefaults::standard();
    for (const auto& c : cases) {
        for (const char* key : { kPushNotificationKey, kPlayMsgSoundKey }) {
            if (c.stored)
                defaults.setString(*c.stored, key);
            else
                defaults.removeObjectForKey(key);
        }
        auto screen = show<SystemSetViewController>();
        EXPECT_EQ(std::dynamic_pointer_cast<ui::Switch>(byId("pushSwitch"))->isOn(), c.on);
        EXPECT_EQ(std::dynamic_pointer_cast<ui::Switch>(byId("soundSwitch"))->isOn(), c.on);
        nav->popViewController(false);
    }

    defaults.removeObjectForKey(kPlayMsgSoundKey);
    defaults.removeObjectForKey(kPushNotificationKey);
    auto screen = show<SystemSetViewController>();
    tapId("soundSwitch");
    EXPECT_EQ(defaults.stringForKey(kPlayMsgSoundKey), "0");
    EXPECT_FALSE(defaults.hasKey(kPushNotificationKey)) << "the sound switch has its own key";
    tapId("soundSwitch");
    EXPECT_EQ(defaults.stringForKey(kPlayMsgSoundKey), "1");
    tapId("pushSwitch");
    EXPECT_EQ(defaults.stringForKey(kPushNotificationKey), "0");
}

TEST_F(SettingsTest, CacheSizeAndClearingStayInsideTheCachesFolder)
{
    auto caches = core::AppHome::caches();
    core::fs::remove_all(caches);
    auto screen = show<SystemSetViewController>();
    EXPECT_EQ(labelText("cacheSize"), "0.0M") << "no Caches folder";
    nav->popViewController(false);

    writeBytes(caches / "ImageCache" / "a", 1'048'576);
    writeBytes(caches / "b" / "c" / "d", 524'288);
    // Links inside Caches to a file and a folder outside it: neither is measured nor deleted.
    auto outside = core::AppHome::root() / "Outside";
    writeBytes(outside / "keep.bin", 3'000'000);
    writeBytes(outside / "folder" / "inner.bin", 10);
    core::fs::create_symlink(outside / "keep.bin", caches / "linkToFile");
    core::fs::create_directory_symlink(outside / "folder", caches / "b" / "linkToFolder");

    screen = show<SystemSetViewController>();
    EXPECT_EQ(labelText("cacheSize"), "1.5M");

    // Cancelling deletes nothing.
    driver.tapRow(*screen->tableView(), ui::IndexPath::forRow(SystemSetViewController::CacheRow, 0));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, core::L("CP_CONFIRM_CLEARCACHE"));
    driver.pressAlertButton(core::L("CP_CANCLE"));
    EXPECT_TRUE(core::fs::exists(caches / "ImageCache" / "a"));

    driver.tapRow(*screen->tableView(), ui::IndexPath::forRow(SystemSetViewController::CacheRow, 0));
    driver.pressAlertButton(core::L("CP_CONFIRM"));
    driver.settle();
    EXPECT_TRUE(core::fs::is_directory(caches));
    EXPECT_TRUE(core::fs::is_empty(caches));
    EXPECT_TRUE(core::fs::exists(outside / "keep.bin"));
    EXPECT_EQ(core::fs::file_size(outside / "keep.bin"), 3'000'000u);
    EXPECT_TRUE(core::fs::exists(outside / "folder" / "inner.bin"));
    EXPECT_EQ(labelText("cacheSize"), "0.0M");
}

TEST_F(SettingsTest, WhatCouldNotBeDeletedStillShows)
{
    auto caches = core::AppHome::caches();
    auto locked = caches / "locked" / "big";
    writeBytes(locked, 2'097'152);
    writeBytes(caches / "loose", 1'048'576);
    // An item the clearing cannot delete: a read-only folder for a normal user, an immutable file
    // for the superuser (who deletes from read-only folders).
    std::function<void()> unlock;
    if (geteuid() != 0) {
        core::fs::permissions(caches / "locked", core::fs::perms::owner_read | core::fs::perms::owner_exec);
        unlock = [&] { core::fs::permissions(caches / "locked", core::fs::perms::owner_all); };
    } else {
        int fd = ::open(locked.c_str(), O_RDONLY);
        int flags = 0;
        if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
            if (fd >= 0)
                ::close(fd);
            GTEST_SKIP() << "this file system cannot make a file undeletable";
        }
        unlock = [fd, flags]() mutable {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            ::close(fd);
        };
    }
    auto screen = show<SystemSetViewController>();
    EXPECT_EQ(labelText("cacheSize"), "3.0M");
    screen->clearCache();
    EXPECT_FALSE(core::fs::exists(caches / "loose"));
    EXPECT_TRUE(core::fs::exists(locked));
    EXPECT_EQ(labelText("cacheSize"), "2.0M") << "measured again, not taken for empty";
    unlock();
}

TEST_F(SettingsTest, BindingRowFollowsTheRoleAndShowsTheBindingState)
{
    signIn("20150101", "abc123");
    struct Case {
        const char* role; // as the session record holds it ("" for none)
        const char* opens;
    };
    const Case cases[] = {
        { "2", "BindDeviceAndIDViewController" },
        { "-1", "BindDeviceAndIDViewController" },
        { "1", nullptr },
        { "0", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        LoginUserInfo::setValue("user_role", *c.role ? core::Value(std::stoi(c.role)) : core::Value());
        auto screen = show<SystemSetViewController>();
        driver.tapRow(*screen->tableView(), ui::IndexPath::forRow(SystemSetViewController::BindRow, 0));
        driver.settle();
        if (c.opens) {
            EXPECT_EQ(nav->topViewController()->className(), c.opens);
        } else {
            EXPECT_EQ(nav->topViewController(), screen);
            EXPECT_EQ(lastToast(), SystemSetViewController::kTeacherComingSoon);
        }
        nav->popToRootViewController(false);
    }

    LoginUserInfo::setValue("client_id", "");
    auto screen = show<SystemSetViewController>();
    EXPECT_EQ(labelText("bindState"), core::L("CP_HAVENOT_BOUND"));
    // Bound while the binding screen was up: shown when the settings appear again.
    LoginUserInfo::setValue("client_id", "1234567801");
    screen->viewWillAppear(false);
    EXPECT_EQ(labelText("bindState"), core::L("CP_HAVEBOUND"));
    // The row is about the device: its word must not claim a face was enrolled.
    EXPECT_EQ(labelText("bindState").find("人脸"), std::string::npos);

    const std::pair<int, const char*> links[] = {
        { SystemSetViewController::PasswordRow, "ModifyPwdController" },
        { SystemSetViewController::AboutRow, "AboutUsViewController" },
    };
    for (auto [row, opens] : links) {
        driver.tapRow(*screen->tableView(), ui::IndexPath::forRow(row, 0));
        driver.settle();
        EXPECT_EQ(nav->topViewController()->className(), opens);
        nav->popToViewController(screen.get(), false);
    }
}

TEST_F(SettingsTest, LogoutEndsTheSessionForgetsTheCredentialsAndShowsTheLoginScreen)
{
    auto screen = openSettingsInApp("20150101");
    ASSERT_TRUE(screen);
    std::string token = LoginUserInfo::token();
    ASSERT_FALSE(token.empty());
    core::UserDefaults::standard().setString("2026-03-02", kTodayRecordKey);

    sandbox->setFault("Member_LoginOut", sandbox::Fault::held());
    tapId("logoutBtn");
    // A second tap while the logout is under way does nothing.
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    tapId("logoutBtn");
    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitForReplies("Member_LoginOut");
    settle();

    auto sent = requestsOf("Member_LoginOut");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::textAt(sent[0].param, "user_code"), "20150101");
    EXPECT_EQ(topScreenName(), "CPLoginViewController");

    EXPECT_FALSE(LoginCredentials::password());
    EXPECT_FALSE(LoginCredentials::messagingAccount());
    EXPECT_FALSE(core::UserDefaults::standard().hasKey(kTodayRecordKey));
    EXPECT_EQ(LoginUserInfo::read(), core::Value::object());
    EXPECT_EQ(LoginUserDetail::read(), core::Value::object());
    EXPECT_EQ(LoginCredentials::userName(), "20150101") << "the number stays for the next sign-in";

    // The server's session is over: a request with the old token is turned away.
    std::optional<Reply> stale;
    LoginUserInfo::store({ { "token", token } });
    CPHttpManager::GetUesrIntegral("1", [&](const Reply& r) { stale = r; });
    waitUntil([&] { return stale.has_value(); });
    EXPECT_TRUE(stale->refused());
    LoginUserInfo::clear();

    relaunchApp();
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
}

// The student goes back from the settings while the logout is out: the logout is not undone by it.
// Not gone through, the mine tab the student went back to says why and the session stays; gone
// through, the login screen comes all the same (the credentials are gone, so the tabs must go too).
TEST_F(SettingsTest, ALogoutLeftByBackEndsWhereTheStudentIs)
{
    struct Case {
        const char* what;
        sandbox::Fault answer;
        const char* screen;
        std::string toast; // "" : none
    };
    const Case cases[] = {
        { "refused", sandbox::Fault::answer({ { "state", -1 }, { "info", "请稍后再退出" } }), "CPMineViewController", "请稍后再退出" },
        { "gone through", sandbox::Fault {}, "CPLoginViewController", "" },
    };
    bool launched = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = launched ? openSettings() : openSettingsInApp("20150101");
        launched = true;
        ASSERT_TRUE(screen);
        auto held = c.answer;
        held.hold = true;
        sandbox->setFault("Member_LoginOut", held);
        tapId("logoutBtn");
        waitUntil([&] { return sandbox->heldRequests() == 1; });
        sandbox->clearRequests();
        ASSERT_TRUE(driver.goBack());
        // The back animation ends while the logout is still out, and what the mine tab asks as it
        // shows again (the profile and the medals) is answered within the session.
        driver.settle();
        waitUntil([&] { return functions().size() >= 2 && net::HttpClient::shared().inFlight() == 1; });
        screen.reset();
        size_t toastsBefore = toasts().size();
        sandbox->releaseHeld();
        waitForReplies("Member_LoginOut");
        settle();
        sandbox->clearFaults();
        sandbox->clearRequests();
        EXPECT_EQ(topScreenName(), c.screen);
        if (c.toast.empty()) {
            EXPECT_EQ(toasts().size(), toastsBefore) << lastToast();
            EXPECT_FALSE(LoginCredentials::password());
            EXPECT_EQ(LoginUserInfo::read(), core::Value::object());
        } else {
            EXPECT_EQ(lastToast(), c.toast);
            EXPECT_EQ(LoginCredentials::password(), "abc123");
        }
    }
}

TEST_F(SettingsTest, LogoutThatDoesNotGoThroughKeepsTheSession)
{
    struct Case {
        const char* what;
        sandbox::Fault fault;
        std::string toast; // "" : none
    };
    const Case cases[] = {
        { "refused", sandbox::Fault::answer({ { "state", -1 }, { "info", "请稍后再退出" } }), "请稍后再退出" },
        { "another state", sandbox::Fault::answer({ { "state", 0 }, { "info", "?" } }), "" },
        { "failed", sandbox::Fault::failure(), core::L("CP_DATAEXCEPTION") },
    };
    auto screen = openSettingsInApp("20150101");
    ASSERT_TRUE(screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox->setFault("Member_LoginOut", c.fault);
        size_t toastsBefore = toasts().size();
        tapId("logoutBtn");
        waitForReplies("Member_LoginOut");
        settle();
        EXPECT_EQ(toasts().size(), toastsBefore + (c.toast.empty() ? 0 : 1));
        if (!c.toast.empty()) {
            EXPECT_EQ(lastToast(), c.toast);
        }
        EXPECT_EQ(driver.topController(), screen);
        EXPECT_EQ(LoginCredentials::password(), "abc123");
        EXPECT_FALSE(LoginUserInfo::token().empty());
        EXPECT_FALSE(screen->isLoggingOut()) << "the button works again";
        sandbox->clearRequests();
    }
}

TEST_F(SettingsTest, LogoutWithoutAUserNumberEndsOnThePhoneAlone)
{
    auto screen = openSettingsInApp("20150101");
    ASSERT_TRUE(screen);
    LoginUserInfo::removeKey("user_code");
    tapId("logoutBtn");
    settle();
    EXPECT_EQ(countOf("Member_LoginOut"), 0u);
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
    EXPECT_FALSE(LoginCredentials::password());
    EXPECT_EQ(LoginUserInfo::read(), core::Value::object());
}

// The keychain read at the start but read-only (the password cannot be removed): the logout goes
// through, and no later start signs the student back in with the password left in it, neither one on
// the same keychain nor the first that can change it again, which removes the password.
TEST_F(SettingsTest, ALogoutWhosePasswordStaysInTheKeychainIsNotUndoneByALaterStart)
{
    signIn("20150101", "abc123");
    LoginCredentials::setMessagingAccount("im20150101");
    markVersionSeen();
    {
        KeychainShut readOnly(KeychainShutWay::ReadOnly);
        relaunch();
        launchApp();
        ASSERT_TRUE(openSettings());
        tapId("logoutBtn");
        waitForReplies("Member_LoginOut");
        settle();
        EXPECT_EQ(topScreenName(), "CPLoginViewController");
        EXPECT_FALSE(LoginCredentials::password()) << "forgotten for the run";

        relaunchApp();
        EXPECT_EQ(topScreenName(), "CPLoginViewController");
        EXPECT_EQ(core::Keychain::standard().read(AppConfig::current()->keychainService, kLoginUserpwdKey), "abc123")
            << "still in the keychain, which cannot let it go";
    }
    relaunchApp();
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
    EXPECT_FALSE(core::Keychain::standard().read(AppConfig::current()->keychainService, kLoginUserpwdKey));
    relaunchApp();
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
}

// Neither the keychain nor the session record's folder can be changed: a logout would be undone by
// the next start, so none is made. The server is not told, the student stays signed in, and the
// toast says why.
TEST_F(SettingsTest, ALogoutThisPhoneCannotKeepIsNotMade)
{
    signIn("20150101", "abc123");
    LoginCredentials::setMessagingAccount("im20150101");
    markVersionSeen();
    {
        KeychainShut readOnly(KeychainShutWay::ReadOnly);
        FileModeHeld documents(core::AppHome::documents(), 0500);
        relaunch();
        launchApp();
        auto screen = openSettings();
        ASSERT_TRUE(screen);
        tapId("logoutBtn");
        settle();
        EXPECT_EQ(lastToast(), core::L("CP_LOGOUT_NOT_KEPT"));
        EXPECT_EQ(countOf("Member_LoginOut"), 0u);
        EXPECT_EQ(driver.topController(), screen);
        EXPECT_FALSE(screen->isLoggingOut()) << "the button works again";
        EXPECT_FALSE(LoginUserInfo::token().empty());
    }
    relaunchApp();
    EXPECT_TRUE(std::dynamic_pointer_cast<CPTabBarController>(ui::Window::keyWindow()->rootViewController()));
}

// ---- The platform's sessions ------------------------------------------------------------------

// A logout leaves no session the phone opened open on the platform. The messages tab checks the
// stored password after each sign-in, by hand or resumed at a start, with a login of its own: the
// session that login opens is ended as soon as its answer is in, so the phone holds one session at
// a time, the one its record keeps, and the logout ends it. Signed in by hand, then logged out in the
// same run; signed in by hand, the app ended and started again on the stored sign-in, then logged out.
TEST_F(SettingsTest, ALogoutLeavesNoSessionThePhoneOpened)
{
    markVersionSeen();
    launchApp();
    for (bool resumed : { false, true }) {
        SCOPED_TRACE(resumed ? "after a resumed start" : "in the run of the sign-in");
        ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("20150101"));
        settleUntilIdle();
        if (resumed) {
            relaunchApp();
            settleUntilIdle();
            ASSERT_EQ(topScreenName(), "ChatListViewController");
        }
        // The sign-in and the messages tab's check of the password, and at the resumed start its check again.
        EXPECT_EQ(countOf("Member_Login"), resumed ? 3u : 2u) << "the stored password was checked";
        EXPECT_EQ(openSessionsOf("20150101"), 1u) << "the check of the password left its session open";

        ASSERT_TRUE(settingsFromTheMineTab());
        sandbox->clearRequests();
        tapId("logoutBtn");
        waitForReplies("Member_LoginOut");
        settle();
        ASSERT_EQ(topScreenName(), "CPLoginViewController");
        EXPECT_EQ(countOf("Member_LoginOut"), 1u) << "one logout for the tap";
        EXPECT_EQ(openSessionsOf("20150101"), 0u);
        for (const auto& r : requestsOf("Member_Login"))
            EXPECT_FALSE(sessionOpen(core::textAt(r.reply, "token"))) << "a session the phone opened is open";
        sandbox->clearRequests();
    }
}

// A session the phone leaves without a logout is ended on the platform, under its own token and
// user number, and only it: phone B's session of the same account stays open. A login on another
// phone leaves the record as it was (the next sign-in shows its number) and ends its session; a
// sign-in by hand, or the developer console's login test, over a record no logout emptied ends the
// session of the record it replaces. Each is ended once, and after the student's logout no session
// the phone opened is open.
TEST_F(SettingsTest, ASessionThePhoneLeavesWithoutALogoutIsEnded)
{
    enum class Leave { LoginElsewhere, SignInByHandAfterAStaleStart, ConsoleLoginTest };
    struct Case {
        const char* what;
        Leave leave;
    };
    const Case cases[] = {
        { "phone B signs in as the same account", Leave::LoginElsewhere },
        { "a sign-in by hand at a start that asks for the password", Leave::SignInByHandAfterAStaleStart },
        { "the developer console's login test", Leave::ConsoleLoginTest },
    };
    markVersionSeen();
    launchApp();
    size_t phoneBSessions = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("20150101"));
        settleUntilIdle();
        std::string left = LoginUserInfo::token();
        ASSERT_TRUE(sessionOpen(left));
        sandbox->clearRequests();
        std::string phoneB;

        switch (c.leave) {
        case Leave::LoginElsewhere: {
            bool answered = false;
            CPHttpManager::loginWithUserName("20150101", "abc123", "", [&](const Reply& reply) {
                phoneB = core::textAt(reply.json(), "token");
                answered = true;
            });
            waitUntil([&] { return answered; });
            ASSERT_FALSE(phoneB.empty());
            ++phoneBSessions;
            im::Hub::shared().simulateLoginElsewhere("im20150101");
            settleUntilIdle();
            ASSERT_EQ(topScreenName(), "CPLoginViewController");
            EXPECT_EQ(LoginUserInfo::token(), left) << "the record stays";
            break;
        }
        case Leave::SignInByHandAfterAStaleStart:
            // As a sign-in whose password the keychain did not keep leaves it.
            LoginCredentials::markPasswordStale();
            relaunchApp();
            settleUntilIdle();
            ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("20150101"));
            settleUntilIdle();
            break;
        case Leave::ConsoleLoginTest: {
            auto path = core::AppHome::library() / "developer-fixture.json";
            core::files::ensureDirectory(path.parent_path());
            ASSERT_TRUE(DeveloperFixture::write(path, sandbox->developerFixture()));
            config.developerFixture = path.string();
            AppConfig::setCurrent(config);
            auto console = std::dynamic_pointer_cast<HttpRequestViewController>(ScreenRegistry::make("HttpRequestViewController"));
            ASSERT_TRUE(console);
            auto top = ui::Window::keyWindow()->topViewController();
            ASSERT_TRUE(top && top->navigationController());
            top->navigationController()->pushViewController(console, false);
            settle();
            auto button = console->buttonOfTest("2_3");
            ASSERT_TRUE(button);
            console->scrollView()->scrollRectToVisible(button->frame(), false);
            ASSERT_TRUE(driver.tap(button));
            settleUntilIdle();
            ASSERT_EQ(countOf("Member_Login"), 1u);
            break;
        }
        }

        // (The messages tab's check of the password after a sign-in ends its own session too.)
        EXPECT_EQ(logoutsOf(left), 1u) << "the session left is ended once";
        for (const auto& r : requestsOf("Member_LoginOut")) {
            EXPECT_EQ(core::textAt(r.param, "user_code"), "20150101");
            EXPECT_EQ(core::intAt(r.reply, "state"), 1) << core::textAt(r.reply, "info");
        }
        EXPECT_FALSE(sessionOpen(left)) << "the session the phone left is open";
        if (!phoneB.empty())
            EXPECT_TRUE(sessionOpen(phoneB)) << "phone B's session was ended";
        else
            EXPECT_TRUE(sessionOpen(LoginUserInfo::token())) << "the session the phone keeps was ended";

        if (topScreenName() == "CPLoginViewController") {
            ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("20150101"));
            settleUntilIdle();
        }
        std::string kept = LoginUserInfo::token();
        ASSERT_TRUE(settingsFromTheMineTab());
        tapId("logoutBtn");
        waitUntil([&] { return logoutsOf(kept) == 1; });
        settleUntilIdle();
        ASSERT_EQ(topScreenName(), "CPLoginViewController");
        EXPECT_EQ(logoutsOf(left), 1u) << "the session left is ended once";
        EXPECT_EQ(openSessionsOf("20150101"), phoneBSessions) << "only phone B's stays open";
        for (const auto& r : requestsOf("Member_Login")) {
            std::string token = core::textAt(r.reply, "token");
            if (token != phoneB) {
                EXPECT_FALSE(sessionOpen(token)) << "a session the phone opened is open";
            }
        }
        sandbox->clearRequests();
    }
}

// A session the platform has ended already (it expired) is what a logout asks for: the platform
// refuses the logout as it refuses everything under that session, and the phone signs out all the
// same instead of keeping the student on the settings screen for ever.
TEST_F(SettingsTest, ALogoutOfASessionThePlatformEndedAlreadySignsOutOnThePhone)
{
    markVersionSeen();
    launchApp();
    ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("20150101"));
    settleUntilIdle();
    std::string token = LoginUserInfo::token();
    bool answered = false;
    CPHttpManager::userLogoutOfSession(token, "20150101", "elsewhere", "1", [&](const Reply&) { answered = true; });
    waitUntil([&] { return answered; });
    ASSERT_FALSE(sessionOpen(token));
    ASSERT_TRUE(settingsFromTheMineTab());
    sandbox->clearRequests();
    tapId("logoutBtn");
    waitForReplies("Member_LoginOut");
    settleUntilIdle();
    EXPECT_EQ(countOf("Member_LoginOut"), 1u);
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
    EXPECT_FALSE(LoginCredentials::password());
    EXPECT_EQ(LoginUserInfo::read(), core::Value::object());
    relaunchApp();
    EXPECT_EQ(topScreenName(), "CPLoginViewController") << "the next start resumed the dead session";
}

// The phone ended its session when the account signed in on another phone, and keeps the record and
// the credentials: a start then opens the login screen the phone showed, not tabs whose every request
// the platform refuses, and a sign-in there works without ending that session a second time.
TEST_F(SettingsTest, AStartAfterALoginElsewhereOpensTheLoginScreenAndKeepsTheCredentials)
{
    markVersionSeen();
    launchApp();
    ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("20150101"));
    settleUntilIdle();
    std::string left = LoginUserInfo::token();
    im::Hub::shared().simulateLoginElsewhere("im20150101");
    settleUntilIdle();
    ASSERT_EQ(topScreenName(), "CPLoginViewController");
    ASSERT_FALSE(sessionOpen(left));
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        relaunchApp();
        settleUntilIdle();
        EXPECT_EQ(topScreenName(), "CPLoginViewController");
        EXPECT_EQ(LoginCredentials::userName(), "20150101");
        EXPECT_EQ(LoginCredentials::password(), "abc123");
        EXPECT_EQ(LoginUserInfo::token(), left) << "the record stays";
    }
    EXPECT_EQ(countOf("Member_Login"), 2u) << "a start sent the password"; // the sign-in and its check
    ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("20150101"));
    settleUntilIdle();
    EXPECT_TRUE(std::dynamic_pointer_cast<CPTabBarController>(ui::Window::keyWindow()->rootViewController()));
    EXPECT_EQ(logoutsOf(left), 1u) << "the session left is ended once";
    EXPECT_TRUE(sessionOpen(LoginUserInfo::token()));
    relaunchApp();
    settleUntilIdle();
    EXPECT_TRUE(std::dynamic_pointer_cast<CPTabBarController>(ui::Window::keyWindow()->rootViewController()))
        << "a start after the new sign-in resumes it";
}

// The check of the stored password at a resumed start is answered only after the student logged
// out and demo2015 signed in on the phone: the session it opened is ended all the same, under its own
// token and user number, and demo2015's session, the one the phone keeps now, stays open.
TEST_F(SettingsTest, ACheckOfThePasswordAnsweredAfterALogoutEndsItsOwnSessionOnly)
{
    signIn("20150101", "abc123");
    LoginCredentials::setMessagingAccount("im20150101");
    markVersionSeen();
    sandbox->setFault("Member_Login", sandbox::Fault::held());
    ui::Application::shared().launch(std::make_shared<AppDelegate>());
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    sandbox->clearFaults();
    auto settings = settingsFromTheMineTab();
    ASSERT_TRUE(settings);
    tapId("logoutBtn");
    waitUntil([&] { return topScreenName() == "CPLoginViewController"; });
    settings.reset();
    ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("demo2015"));
    // Only the held check is out once demo2015's tabs have asked what they ask.
    waitUntil([&] { return countOf("Member_Login") >= 2 && net::HttpClient::shared().inFlight() == 1; });
    sandbox->releaseHeld();
    settleUntilIdle();

    EXPECT_EQ(openSessionsOf("20150101"), 0u);
    EXPECT_EQ(openSessionsOf("demo2015"), 1u);
    auto kept = CPHttpManager::requestFunctionSync("Member_Get_Integral", { "1" });
    EXPECT_TRUE(kept.ok()) << "the session the phone keeps was ended: " << kept.info();
    std::string checked;
    for (const auto& r : requestsOf("Member_Login"))
        if (core::textAt(r.param, "userid") == "20150101")
            checked = core::textAt(r.reply, "token");
    ASSERT_FALSE(checked.empty());
    bool endedUnderItsOwn = false;
    for (const auto& r : requestsOf("Member_LoginOut")) {
        EXPECT_EQ(core::intAt(r.reply, "state"), 1) << core::textAt(r.param, "user_code") << ": " << core::textAt(r.reply, "info");
        if (core::textAt(r.param, "userKey") == checked) {
            endedUnderItsOwn = true;
            EXPECT_EQ(core::textAt(r.param, "user_code"), "20150101");
        }
    }
    EXPECT_TRUE(endedUnderItsOwn);
}

// ---- Signs under way at a logout ---------------------------------------------------------------

// 20150101 (高等数学 on Monday 2026-03-02, 08:00-09:40: sign-in from 07:50, sign-out until 09:55; an
// internship signed at 08:30) leaves a sign under way and logs out from 我的 → 设置; then signs in again,
// or demo2015, of the same class and lessons, signs in. A sign still looking for its beacon or the
// phone's position ends at the logout, not made, and an alert says so before the login screen shows;
// a sign whose request is out is waited for (the session ends only after the platform has answered
// it) and the alert says how it ended as the login screen comes. Nothing of a sign goes out after the
// logout, under nobody's session or the next student's, and nothing more is told afterwards.
enum class Under { SignInScanning, SignOutScanning, SignOutRequestHeld, PracticeSignLocating };
struct LogoutCase {
    const char* name;
    Under sign;
    const char* next;    // who signs in afterwards
    const char* subject; // the sign's name in the alert: a key, filled with the lesson's name for a lesson
    const char* verdict; // the alert's key for how it ended
    friend void PrintTo(const LogoutCase& c, std::ostream* os) { *os << c.name; }
};

class SignsFixture : public SettingsTest {
protected:
    void TearDown() override
    {
        sandbox->clearFaults();
        sandbox->releaseHeld();
        SettingsTest::TearDown();
    }
    void settleAll() { settleUntilIdle(); }
    // The logouts sent of the session with this token (the checks of the password end their own).
    size_t logoutsOf(const std::string& token) const
    {
        auto sent = requestsOf("Member_LoginOut");
        return std::count_if(sent.begin(), sent.end(), [&](const auto& r) { return core::textAt(r.param, "userKey") == token; });
    }
    void pass(double seconds)
    {
        settleAll();
        core::RunLoop::main().advance(seconds);
        settleAll();
    }
    // 20150101 on this phone at that time, the app launched on the tabs.
    void startAt(const std::string& time)
    {
        setNow("2026-03-02 " + time);
        signIn("20150101", "abc123");
        signedInAs("20150101", "abc123");
        launchApp();
        LoginUserInfo::setValue("client_id", DeviceIDManager::getSSID());
        driver.selectTab(1);
        settleAll();
    }
    void menu(const char* entry)
    {
        ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
        settleAll();
        ASSERT_TRUE(driver.tap(core::L(entry)));
        settleAll();
    }
    static std::string lessonBeacon(const std::string& lesson = "高等数学")
    {
        for (const auto& row : LessonStore::getCourseInfo("2026-03-02", false))
            if (core::textAt(row, "lesson_name") == lesson) {
                auto full = LessonStore::selectData(LessonStore::createSelectSql(
                    core::Value { { "key", "pk_kestro_syllabus_user" }, { "value", core::textAt(row, "pk_kestro_syllabus_user") } },
                    LessonStore::kRecordTable));
                auto list = full.empty() ? std::string() : core::textAt(full[0], "uuid");
                return list.substr(0, list.find(','));
            }
        return {};
    }
    // The student taps 签退, rates and comments, and taps 签退 on its screen.
    void signOutOnItsScreen()
    {
        menu("CP_SIGNOUT");
        ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
        typeInto("signOutComment", "好");
        driver.endEditing();
        tapId("signOutButton");
        settleAll();
    }
    // Back from the screen on top to the root of its tab.
    void backToTheTabsRoot()
    {
        while (auto top = std::dynamic_pointer_cast<CPBaseViewController>(driver.topController())) {
            auto* nav = top->navigationController();
            if (!nav || nav->viewControllers().size() < 2)
                break;
            ASSERT_TRUE(driver.tap(top->leftBarButton()));
            driver.settle();
        }
    }
    // Starts the case's sign and leaves it under way, back on the root of a tab.
    void startTheSign(Under sign)
    {
        switch (sign) {
        case Under::SignInScanning:
            menu("CP_SIGNIN");
            break;
        case Under::SignOutScanning:
            signOutOnItsScreen();
            break;
        case Under::SignOutRequestHeld:
            device::BeaconService::current().add(device::Beacon { lessonBeacon(), 1, 1 });
            sandbox->setFault("RollCall_SignOutSource", sandbox::Fault::held());
            signOutOnItsScreen();
            for (int i = 0; i < 40 && sandbox->heldRequests() == 0; ++i)
                if (!waitFor([&] { return sandbox->heldRequests() > 0; }, 0.1))
                    driver.wait(0.5);
            ASSERT_EQ(sandbox->heldRequests(), 1u);
            break;
        case Under::PracticeSignLocating: {
            auto& phone = device::LocationService::current();
            phone.setAuthorizationStatus(device::AuthorizationStatus::Always);
            phone.setCoordinate(30.27, 120.15);
            phone.setFormattedAddress("浙江省杭州市西湖区文三路90号");
            ASSERT_NO_FATAL_FAILURE(openTheInternship());
            phone.setFixDelay(10);
            ASSERT_TRUE(driver.tap(ui::Query::id("signInBtn")));
            settleAll();
            break;
        }
        }
        backToTheTabsRoot();
    }
    // The internship's attendance screen, from the apps tab.
    void openTheInternship()
    {
        ASSERT_TRUE(driver.selectTab(2));
        settleAll();
        ASSERT_TRUE(driver.tap("实习管理"));
        settleAll();
        ASSERT_TRUE(driver.tap("实习考勤"));
        settleAll();
        ASSERT_TRUE(driver.tap("软件开发岗位实习"));
        settleAll();
    }
    // A request may be held meanwhile: nothing here waits for the requests out.
    // Signs in to the lesson open now by its beacon without a network: kept on the phone for the upload.
    void signInOffline(const std::string& lesson)
    {
        device::BeaconService::current().add(device::Beacon { lessonBeacon(lesson), 1, 1 });
        menu("CP_SIGNIN");
        pass(2);
        ASSERT_TRUE(alert());
        ASSERT_TRUE(driver.pressAlertButton(core::L("CP_CANCLE")));
        settleAll();
    }
    static std::string told(const LogoutCase& c)
    {
        std::string subject = std::string(c.subject).rfind("CP_LESSON_", 0) == 0 ? core::LF(c.subject, { "高等数学" }) : core::L(c.subject);
        return core::LF(c.verdict, { subject });
    }
    // The signs that reached the platform.
    std::vector<sandbox::RecordedRequest> signsSent() const
    {
        std::vector<sandbox::RecordedRequest> out;
        for (const auto& r : sandbox->requests())
            if (r.function == "RollCall_SignInSource" || r.function == "RollCall_SignOutSource" || r.function == "RollCall_Practice_Sign")
                out.push_back(r);
        return out;
    }
    // What a sign's screens say of its end.
    static bool aSignsEnd(const std::string& text)
    {
        for (const char* key : { "CP_SIGN_SUCCESS", "CP_SIGNOUT_SUCCESS", "CP_NOSEARCH_CALLGOD", "CP_NOSCAN_DEVICE", "CP_DATAEXCEPTION",
                 "CP_LACATION_FAIL", "CP_SIGNIN_SCANSTOPPED", "CP_SIGNOUT_SCANSTOPPED" })
            if (text == core::L(key))
                return true;
        return text.find("^_^") != std::string::npos || text.find("登录已失效") != std::string::npos;
    }
};

class SignsAtLogoutTest : public SignsFixture, public ::testing::WithParamInterface<LogoutCase> { };

TEST_P(SignsAtLogoutTest, TheSignIsSettledForItsOwnAccountAndToldBeforeTheLoginScreen)
{
    const auto& c = GetParam();
    bool waited = c.sign == Under::SignOutRequestHeld;
    startAt(c.sign == Under::SignInScanning ? "07:55:00" : c.sign == Under::PracticeSignLocating ? "08:30:00" : "09:41:00");
    std::string token = LoginUserInfo::token();
    ASSERT_NO_FATAL_FAILURE(startTheSign(c.sign));
    auto settings = settingsFromTheMineTab();
    ASSERT_TRUE(settings);

    // The session ends only when the test lets the platform answer the logout.
    sandbox->setFault("Member_LoginOut", sandbox::Fault::held());
    ui::ToastLog::shared().clear();
    tapId("logoutBtn");
    driver.settle();
    if (waited) {
        // The sign's request is out: the logout waits for its answer before it ends the session.
        EXPECT_EQ(sandbox->heldRequests(), 1u);
        EXPECT_EQ(logoutsOf(token), 0u);
        EXPECT_FALSE(alert());
        sandbox->clearFaults();
        sandbox->setFault("Member_LoginOut", sandbox::Fault::held());
        sandbox->releaseHeld();
        waitUntil([&] { return countOf("RollCall_SignOutSource") == 1 && sandbox->heldRequests() == 1; });
        EXPECT_FALSE(alert()) << "told as the logout ends";
    } else {
        // Told at once, on the settings screen: before the login screen shows.
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, core::L("CP_LOGOUT_SIGNS_TITLE"));
        EXPECT_EQ(alert()->message, told(c));
        EXPECT_EQ(driver.topController(), settings);
        waitUntil([&] { return sandbox->heldRequests() == 1; });
    }
    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitForReplies("Member_LoginOut");
    settleAll();
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
    ASSERT_TRUE(alert()) << "the alert stays in front of the login screen";
    EXPECT_EQ(alert()->message, told(c));
    EXPECT_TRUE(driver.toasts().empty());
    ASSERT_TRUE(driver.pressAlertButton(core::L("CP_CONFIRMS")));
    settings.reset();

    // Whatever the sign had still to wait for passes; then the next student signs in.
    pass(30);
    EXPECT_FALSE(alert());
    ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen(c.next));
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    pass(30);

    // The platform holds the sign only when its request was out, made under its own session.
    auto signs = signsSent();
    ASSERT_EQ(signs.size(), waited ? 1u : 0u);
    for (const auto& sign : signs) {
        EXPECT_EQ(core::textAt(sign.param, "userKey"), token);
        EXPECT_EQ(core::intAt(sign.reply, "state"), 1);
    }
    // Nothing more is told, to either student, and nothing waits on the phone.
    EXPECT_FALSE(alert());
    for (const auto& t : ui::ToastLog::shared().records())
        EXPECT_FALSE(aSignsEnd(t.text)) << t.text << " on " << t.host;
    EXPECT_TRUE(LessonStore::selectCourseOffLineSign().empty());
    // The student signed in now: the phone's record of the lesson is what the platform holds, the
    // sign-out waited for when it was this student's own.
    bool ownSignOut = waited && std::string(c.next) == "20150101";
    auto reply = CPHttpManager::requestFunctionSync("RollCall_SourceSignList", { "2026-03-02", "" });
    ASSERT_TRUE(reply.ok());
    size_t seen = 0;
    for (const auto& row : LessonStore::getCourseInfo("2026-03-02", false)) {
        if (core::textAt(row, "lesson_name") != "高等数学")
            continue;
        for (const auto& server : reply.json()["sign_record_list"])
            if (core::textAt(server, "pk_kestro_syllabus_user") == core::textAt(row, "pk_kestro_syllabus_user")) {
                ++seen;
                EXPECT_EQ(core::textAt(server, "u_end_time").empty(), !ownSignOut);
                EXPECT_EQ(core::textAt(server, "u_begin_time").empty(), !ownSignOut);
                EXPECT_EQ(core::textAt(row, "u_end_time").empty(), !ownSignOut);
            }
    }
    EXPECT_EQ(seen, 1u);
}

// The student taps 退出 while a sign-out's request is out and goes back to the mine tab while the
// logout waits for it: the logout goes on once the platform has answered the sign, and its alert and
// the login screen come as they would have on the settings screen.
TEST_F(SignsAtLogoutTest, ALogoutLeftWhileItWaitsForASignStillEnds)
{
    startAt("09:41:00");
    std::string token = LoginUserInfo::token();
    ASSERT_NO_FATAL_FAILURE(startTheSign(Under::SignOutRequestHeld));
    auto settings = settingsFromTheMineTab();
    ASSERT_TRUE(settings);
    tapId("logoutBtn");
    driver.settle();
    EXPECT_EQ(logoutsOf(token), 0u);
    ASSERT_TRUE(driver.goBack());
    driver.settle();
    settings.reset();
    ASSERT_EQ(topScreenName(), "CPMineViewController");

    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitForReplies("Member_LoginOut");
    settleAll();
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, core::LF("CP_SIGN_MADE_AT_LOGOUT", { core::LF("CP_LESSON_SIGNOUT_OF", { "高等数学" }) }));
    EXPECT_FALSE(LoginCredentials::password());
}

// A login of the account on another device takes the phone to the login screen as a logout does:
// a sign still looking for its beacon ends there, not made, and the alert says so over the login
// screen, where the study tab that would have told its end is gone.
TEST_F(SignsAtLogoutTest, ALoginElsewhereTellsTheSignItEnded)
{
    startAt("07:55:00");
    ASSERT_TRUE(im::Client::shared().isLoggedIn());
    ASSERT_NO_FATAL_FAILURE(startTheSign(Under::SignInScanning));
    ui::ToastLog::shared().clear();
    im::Hub::shared().simulateLoginElsewhere("im20150101");
    settleAll();
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title, core::L("CP_LOGOUT_SIGNS_TITLE"));
    EXPECT_EQ(alert()->message, core::LF("CP_SIGN_ENDED_BY_LOGOUT", { core::LF("CP_LESSON_SIGNIN_OF", { "高等数学" }) }));
    ASSERT_TRUE(driver.pressAlertButton(core::L("CP_CONFIRMS")));
    // Its scan's time passes: nothing of it is sent or told any more.
    pass(30);
    EXPECT_FALSE(alert());
    EXPECT_EQ(countOf("RollCall_SignInSource"), 0u);
    for (const auto& t : ui::ToastLog::shared().records())
        EXPECT_FALSE(aSignsEnd(t.text)) << t.text << " on " << t.host;
}

// A login of the account on another device while the phone's sign-out is out: the session the phone
// leaves is ended only once the platform has answered the sign, which it takes under that session.
TEST_F(SignsAtLogoutTest, ALoginElsewhereEndsTheSessionOnceTheSignOutIsAnswered)
{
    startAt("09:41:00");
    ASSERT_TRUE(im::Client::shared().isLoggedIn());
    std::string token = LoginUserInfo::token();
    ASSERT_NO_FATAL_FAILURE(startTheSign(Under::SignOutRequestHeld));
    im::Hub::shared().simulateLoginElsewhere("im20150101");
    driver.settle();
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
    EXPECT_EQ(sandbox->heldRequests(), 1u);
    EXPECT_EQ(logoutsOf(token), 0u) << "the session ended under the sign";
    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitUntil([&] { return logoutsOf(token) == 1; });
    settleAll();
    auto signs = requestsOf("RollCall_SignOutSource");
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_EQ(core::intAt(signs[0].reply, "state"), 1) << core::textAt(signs[0].reply, "info");
    EXPECT_EQ(core::textAt(signs[0].param, "userKey"), token);
    EXPECT_EQ(logoutsOf(token), 1u);
    EXPECT_EQ(openSessionsOf("20150101"), 0u);
}

// The upload of two signs kept on the phone is cut by a logout while its first request is out, and
// demo2015 signs in before that request is answered: nothing of 20150101's goes up under demo2015's
// session (nor after the logout without one), demo2015's list holds none of them, and both wait for
// 20150101, whose next sign-in uploads them.
TEST_F(SignsAtLogoutTest, AnUploadCutByALogoutLeavesItsSignsWaitingForTheirOwnAccount)
{
    startAt("07:55:00");
    std::string token = LoginUserInfo::token();
    device::Environment::current().setNetworkReachable(false);
    settleAll();
    ASSERT_NO_FATAL_FAILURE(signInOffline("高等数学"));
    setNow("2026-03-02 09:55:00");
    ASSERT_NO_FATAL_FAILURE(signInOffline("大学英语"));
    ASSERT_EQ(LessonStore::selectCourseOffLineSign().size(), 2u);
    device::Environment::current().setNetworkReachable(true);
    settleAll();

    tapId("offlineList");
    settleAll();
    sandbox->setFault("RollCall_SignInSource", sandbox::Fault::held());
    tapId("startUpload");
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    backToTheTabsRoot();
    ASSERT_TRUE(settingsFromTheMineTab());
    tapId("logoutBtn");
    waitUntil([&] { return topScreenName() == "CPLoginViewController"; });
    EXPECT_FALSE(alert()) << "an upload is no sign under way";
    ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("demo2015"));
    sandbox->clearFaults();
    sandbox->releaseHeld();
    pass(5);

    auto uploads = requestsOf("RollCall_SignInSource");
    ASSERT_EQ(uploads.size(), 1u) << "the second is not sent";
    EXPECT_EQ(core::textAt(uploads[0].param, "userKey"), token);
    EXPECT_TRUE(LessonStore::selectCourseOffLineSign().empty()) << "none is demo2015's";

    // 20150101 again: both wait, and go up under the new session.
    ASSERT_TRUE(driver.selectTab(3));
    ASSERT_TRUE(settingsFromTheMineTab());
    tapId("logoutBtn");
    waitUntil([&] { return topScreenName() == "CPLoginViewController"; });
    ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("20150101"));
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    ASSERT_EQ(LessonStore::selectCourseOffLineSign().size(), 2u);
    tapId("offlineList");
    settleAll();
    tapId("startUpload");
    settleAll();
    EXPECT_TRUE(LessonStore::selectCourseOffLineSign().empty());
    uploads = requestsOf("RollCall_SignInSource");
    ASSERT_EQ(uploads.size(), 3u);
    for (size_t i = 1; i < uploads.size(); ++i) {
        EXPECT_EQ(core::textAt(uploads[i].param, "userKey"), LoginUserInfo::token());
        EXPECT_EQ(core::intAt(uploads[i].reply, "state"), 1);
    }
}

// ---- What a screen taken away with the tabs still had to tell -----------------------------------

// A sign ends while the student is on the settings: its screen, on another tab, keeps the news until
// it is seen. Then the session ends on this phone (a logout, a login of the account elsewhere) and
// the tabs go with that screen. What it kept is told over the login screen, once: after the alert of
// another sign the logout ended, which it waits for (drawn under the alert it would never be read),
// and never again, not as the same student signs in and opens the tabs anew.
// A sign whose request is still out as the session ends is told in one place, the alert of the signs
// at logout, naming its lesson, whether the platform answers while the session ends or its answer is
// lost (then it says that nobody knows whether the platform took it), and never by a toast.
enum class EndedAway { LessonSignIn, LessonSignOut, PracticeSignIn };
enum class SessionEnds { Logout, LoginElsewhere, LoginElsewhereInTheBackground };
enum class Answered { BeforeTheEnd, AsTheSessionEnds, Lost };
struct EndedAwayCase {
    const char* name;
    EndedAway sign;
    SessionEnds ends;
    bool anotherUnderWay; // a lesson sign-in still looking for its beacon when the session ends: the alert
    const char* time;
    std::string told; // the toast of the sign's end; for a sign still out as the session ends, the
                      // alert's key for how it ended
    Answered answered = Answered::BeforeTheEnd;
    friend void PrintTo(const EndedAwayCase& c, std::ostream* os) { *os << c.name; }
};

class ToldAfterTheTabsWentTest : public SignsFixture, public ::testing::WithParamInterface<EndedAwayCase> {
protected:
    void TearDown() override
    {
        if (proxy) {
            proxy->loseAnswersOf("");
            proxy->letGo();
        }
        SignsFixture::TearDown();
    }
    // The answers of the function are lost on the way back, from now on: the phone's requests go
    // through a proxy in front of the sandbox.
    void loseAnswersOf(const std::string& function)
    {
        std::string base = sandbox->campusBaseUrl();
        proxy = std::make_unique<LosingProxy>(base.substr(0, base.find('/', base.find("://") + 3)));
        proxy->loseAnswersOf(function);
        config.campusBaseURL = proxy->url("/campus/");
        config.rollCallBaseURL = proxy->url("/rollcall/");
        AppConfig::setCurrent(config);
    }
    size_t held() const { return proxy ? static_cast<size_t>(proxy->held()) : sandbox->heldRequests(); }
    // The platform takes the sign held: its answer comes, or is lost on the way back.
    void release(EndedAway sign)
    {
        if (proxy) {
            proxy->letGo();
            waitUntil([&] { return proxy->answersLost() == 1 && net::HttpClient::shared().inFlight() == 0; });
            return;
        }
        sandbox->clearFaults();
        sandbox->releaseHeld();
        waitForReplies(heldFunction(sign));
    }
    // The alert's line for the sign: its name and how it ended.
    static std::string alertLine(EndedAway sign, const char* verdict)
    {
        if (sign == EndedAway::PracticeSignIn)
            return core::LF(verdict, { core::L("CP_PRACTICE_SIGNIN_OF") });
        return core::LF(verdict, { core::LF(sign == EndedAway::LessonSignIn ? "CP_LESSON_SIGNIN_OF" : "CP_LESSON_SIGNOUT_OF", { "高等数学" }) });
    }
    std::unique_ptr<LosingProxy> proxy;
    static std::string heldFunction(EndedAway sign)
    {
        switch (sign) {
        case EndedAway::LessonSignIn:
            return "RollCall_SignInSource";
        case EndedAway::LessonSignOut:
            return "RollCall_SignOutSource";
        case EndedAway::PracticeSignIn:
            return "RollCall_Practice_Sign";
        }
        return {};
    }
    // Starts the sign with its request held by the platform (or by the proxy, when its answer is to be
    // lost), and leaves its screen out of sight.
    void startHeld(EndedAway sign)
    {
        if (!proxy)
            sandbox->setFault(heldFunction(sign), sandbox::Fault::held());
        switch (sign) {
        case EndedAway::LessonSignIn:
            device::BeaconService::current().add(device::Beacon { lessonBeacon(), 1, 1 });
            menu("CP_SIGNIN");
            break;
        case EndedAway::LessonSignOut:
            device::BeaconService::current().add(device::Beacon { lessonBeacon(), 1, 1 });
            signOutOnItsScreen();
            break;
        case EndedAway::PracticeSignIn: {
            auto& phone = device::LocationService::current();
            phone.setAuthorizationStatus(device::AuthorizationStatus::Always);
            phone.setCoordinate(30.27, 120.15);
            phone.setFormattedAddress("浙江省杭州市西湖区文三路90号");
            ASSERT_NO_FATAL_FAILURE(openTheInternship());
            ASSERT_TRUE(driver.tap(ui::Query::id("signInBtn")));
            break;
        }
        }
        for (int i = 0; i < 40 && held() == 0; ++i)
            if (!waitFor([&] { return held() > 0; }, 0.1))
                driver.wait(0.5);
        ASSERT_EQ(held(), 1u);
        // Its own screen is left by back: the one back led to tells its end, when it is seen.
        backToTheTabsRoot();
    }
    size_t timesTold(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& t : ui::ToastLog::shared().records())
            n += t.text == text;
        return n;
    }
};

TEST_P(ToldAfterTheTabsWentTest, WhatTheTabsKeptIsToldOverTheLoginScreenOnce)
{
    const auto& c = GetParam();
    startAt(c.time);
    if (c.anotherUnderWay) {
        ASSERT_NO_FATAL_FAILURE(startTheSign(Under::SignInScanning));
    }
    if (c.answered == Answered::Lost)
        loseAnswersOf(heldFunction(c.sign));
    ASSERT_NO_FATAL_FAILURE(startHeld(c.sign));
    ASSERT_TRUE(settingsFromTheMineTab());

    if (c.answered != Answered::BeforeTheEnd) {
        // The session ends while the sign's request is out.
        std::string token = LoginUserInfo::token();
        ui::ToastLog::shared().clear();
        if (c.ends == SessionEnds::Logout) {
            tapId("logoutBtn");
            driver.settle();
            EXPECT_EQ(logoutsOf(token), 0u) << "the logout waits for the sign";
        } else {
            im::Hub::shared().simulateLoginElsewhere("im20150101");
            driver.settle();
        }
        release(c.sign);
        if (c.ends == SessionEnds::Logout)
            waitForReplies("Member_LoginOut");
        settleAll();
        ASSERT_EQ(topScreenName(), "CPLoginViewController");
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, core::L("CP_LOGOUT_SIGNS_TITLE"));
        EXPECT_EQ(alert()->message, alertLine(c.sign, c.told.c_str()));
        ASSERT_TRUE(driver.pressAlertButton(core::L("CP_CONFIRMS")));
        pass(10);
        EXPECT_FALSE(alert()) << "told once";

        // Nor by a toast, then or as the same student signs in and opens the tab of the sign.
        ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("20150101"));
        ASSERT_TRUE(driver.selectTab(c.sign == EndedAway::PracticeSignIn ? 2 : 1));
        settleAll();
        pass(30);
        EXPECT_FALSE(alert());
        for (const auto& t : ui::ToastLog::shared().records())
            EXPECT_FALSE(aSignsEnd(t.text)) << t.text << " on " << t.host;
        return;
    }

    // The platform answers while the student is on the settings: nothing is told there.
    ui::ToastLog::shared().clear();
    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitForReplies(heldFunction(c.sign));
    settleAll();
    ASSERT_EQ(topScreenName(), "SystemSetViewController");
    ASSERT_EQ(timesTold(c.told), 0u) << lastToast();

    if (c.ends == SessionEnds::Logout) {
        tapId("logoutBtn");
        waitForReplies("Member_LoginOut");
    } else {
        if (c.ends == SessionEnds::LoginElsewhereInTheBackground)
            ui::Application::shared().enterBackground();
        im::Hub::shared().simulateLoginElsewhere("im20150101");
    }
    settleAll();
    ASSERT_EQ(topScreenName(), "CPLoginViewController");
    EXPECT_EQ(timesTold(c.told), 1u) << lastToast();
    if (c.ends == SessionEnds::LoginElsewhereInTheBackground) {
        pass(10);
        EXPECT_FALSE(driver.sees(c.told)) << "not while the app is in the background";
        ui::Application::shared().enterForeground();
        settleAll();
    }
    if (c.anotherUnderWay) {
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->message, core::LF("CP_SIGN_ENDED_BY_LOGOUT", { core::LF("CP_LESSON_SIGNIN_OF", { "高等数学" }) }));
        pass(10);
        auto dump = driver.dump();
        EXPECT_NE(dump.find("Toast: \"" + c.told + "\" (waiting)"), std::string::npos) << "under the alert\n" << dump;
        ASSERT_TRUE(driver.pressAlertButton(core::L("CP_CONFIRMS")));
        driver.idle();
    }
    // Its turn comes after what the login screen tells of its own (a login elsewhere), and it shows
    // for its whole time.
    auto inTurn = driver.toastsInTurn();
    ASSERT_NE(std::find(inTurn.begin(), inTurn.end(), c.told), inTurn.end()) << lastToast();
    for (int i = 0; i < 40 && !driver.sees(c.told); ++i)
        driver.wait(0.1);
    EXPECT_TRUE(driver.sees(c.told));
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
    driver.wait(1.3);
    EXPECT_TRUE(driver.sees(c.told)) << "for its whole time";

    // The same student again, the tab of the sign opened: it is not told again.
    pass(5);
    EXPECT_FALSE(alert());
    ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("20150101"));
    ASSERT_TRUE(driver.selectTab(c.sign == EndedAway::PracticeSignIn ? 2 : 1));
    settleAll();
    pass(30);
    EXPECT_EQ(timesTold(c.told), 1u);
}

INSTANTIATE_TEST_SUITE_P(SessionEnds, ToldAfterTheTabsWentTest,
    ::testing::Values(
        EndedAwayCase { "SignInThenLogout", EndedAway::LessonSignIn, SessionEnds::Logout, false, "07:55:00", "签到成功" },
        EndedAwayCase { "SignOutThenLogout", EndedAway::LessonSignOut, SessionEnds::Logout, false, "09:41:00", "签退成功" },
        EndedAwayCase { "PracticeSignInThenLogout", EndedAway::PracticeSignIn, SessionEnds::Logout, false, "08:30:00", "签到成功 ^_^" },
        EndedAwayCase { "PracticeSignInThenLogoutEndingAnother", EndedAway::PracticeSignIn, SessionEnds::Logout, true, "08:30:00", "签到成功 ^_^" },
        EndedAwayCase { "SignInThenLoginElsewhere", EndedAway::LessonSignIn, SessionEnds::LoginElsewhere, false, "07:55:00", "签到成功" },
        EndedAwayCase { "SignOutThenLoginElsewhereInTheBackground", EndedAway::LessonSignOut, SessionEnds::LoginElsewhereInTheBackground, false, "09:41:00", "签退成功" },
        EndedAwayCase { "PracticeSignInThenLoginElsewhereEndingAnother", EndedAway::PracticeSignIn, SessionEnds::LoginElsewhere, true, "08:30:00", "签到成功 ^_^" },
        EndedAwayCase { "SignInAnsweredAsTheLogoutWaits", EndedAway::LessonSignIn, SessionEnds::Logout, false, "07:55:00", "CP_SIGN_MADE_AT_LOGOUT",
            Answered::AsTheSessionEnds },
        EndedAwayCase { "SignInLostAsTheLogoutWaits", EndedAway::LessonSignIn, SessionEnds::Logout, false, "07:55:00", "CP_SIGN_UNKNOWN_AT_LOGOUT",
            Answered::Lost },
        EndedAwayCase { "PracticeSignInLostAsTheLogoutWaits", EndedAway::PracticeSignIn, SessionEnds::Logout, false, "08:30:00",
            "CP_SIGN_UNKNOWN_AT_LOGOUT", Answered::Lost },
        EndedAwayCase { "SignOutAnsweredAfterALoginElsewhere", EndedAway::LessonSignOut, SessionEnds::LoginElsewhere, false, "09:41:00",
            "CP_SIGN_MADE_AT_LOGOUT", Answered::AsTheSessionEnds },
        EndedAwayCase { "SignInLostAfterALoginElsewhere", EndedAway::LessonSignIn, SessionEnds::LoginElsewhere, false, "07:55:00",
            "CP_SIGN_UNKNOWN_AT_LOGOUT", Answered::Lost }),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Logout, SignsAtLogoutTest,
    ::testing::Values(
        LogoutCase { "SignInScanningThenTheSameStudent", Under::SignInScanning, "20150101", "CP_LESSON_SIGNIN_OF", "CP_SIGN_ENDED_BY_LOGOUT" },
        LogoutCase { "SignInScanningThenAnotherStudent", Under::SignInScanning, "demo2015", "CP_LESSON_SIGNIN_OF", "CP_SIGN_ENDED_BY_LOGOUT" },
        LogoutCase { "SignOutScanningThenTheSameStudent", Under::SignOutScanning, "20150101", "CP_LESSON_SIGNOUT_OF", "CP_SIGN_ENDED_BY_LOGOUT" },
        LogoutCase { "SignOutScanningThenAnotherStudent", Under::SignOutScanning, "demo2015", "CP_LESSON_SIGNOUT_OF", "CP_SIGN_ENDED_BY_LOGOUT" },
        LogoutCase { "SignOutRequestHeldThenTheSameStudent", Under::SignOutRequestHeld, "20150101", "CP_LESSON_SIGNOUT_OF", "CP_SIGN_MADE_AT_LOGOUT" },
        LogoutCase { "SignOutRequestHeldThenAnotherStudent", Under::SignOutRequestHeld, "demo2015", "CP_LESSON_SIGNOUT_OF", "CP_SIGN_MADE_AT_LOGOUT" },
        LogoutCase { "PracticeSignLocatingThenTheSameStudent", Under::PracticeSignLocating, "20150101", "CP_PRACTICE_SIGNIN_OF", "CP_SIGN_ENDED_BY_LOGOUT" },
        LogoutCase { "PracticeSignLocatingThenAnotherStudent", Under::PracticeSignLocating, "demo2015", "CP_PRACTICE_SIGNIN_OF", "CP_SIGN_ENDED_BY_LOGOUT" }),
    [](const auto& info) { return std::string(info.param.name); });

// Between the phone and the platform a proxy keeps the connections open and loses the logout's answer
// or the logout itself. The platform is asked, under the session the logout ends, before the student
// is told: a session it ended signs the phone out at once; one still open keeps the student signed in
// with the failure told (退出 again is safe); when nothing tells, the student is told so, and the next
// 退出 asks first and sends no second logout when the first was taken.
TEST_F(SettingsTest, ALogoutWhoseAnswerIsLostIsToldWhatThePlatformHolds)
{
    enum class Lost { AnswerCut, DroppedOnTheWay, NothingTells, NothingTellsThenAStart };
    struct Case {
        const char* what;
        Lost lost;
    };
    const Case cases[] = {
        { "the answer cut after the platform ended the session", Lost::AnswerCut },
        { "the logout dropped before the platform", Lost::DroppedOnTheWay },
        { "the answer cut and the look failing too", Lost::NothingTells },
        // The student asked to log out: the next start keeps it, whatever became of the first.
        { "the answer cut, the look failing too, then a start", Lost::NothingTellsThenAStart },
    };
    auto front = keepAliveProxyInFront(sandbox->campusBaseUrl(), config);
    auto& proxy = *front;
    markVersionSeen();
    launchApp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (topScreenName() == "CPLoginViewController")
            ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("20150101"));
        settleUntilIdle();
        std::string token = LoginUserInfo::token();
        ASSERT_TRUE(settingsFromTheMineTab());
        int sent = proxy.count("Member_LoginOut");
        switch (c.lost) {
        case Lost::AnswerCut:
            proxy.cut("Member_LoginOut");
            break;
        case Lost::DroppedOnTheWay:
            proxy.drop("Member_LoginOut");
            break;
        case Lost::NothingTells:
        case Lost::NothingTellsThenAStart:
            proxy.cut("Member_LoginOut");
            proxy.cutAfter("Member_LoginOut", "Member_DetailInfo", 1000);
            break;
        }
        size_t toastsBefore = toasts().size();
        tapId("logoutBtn");
        settleUntilIdle();
        EXPECT_EQ(proxy.count("Member_LoginOut"), sent + 1);
        if (c.lost == Lost::AnswerCut) {
            EXPECT_EQ(topScreenName(), "CPLoginViewController");
            EXPECT_FALSE(LoginCredentials::password()) << "the logout is kept on the phone";
            EXPECT_FALSE(sessionOpen(token));
            continue;
        }
        EXPECT_NE(topScreenName(), "CPLoginViewController");
        ASSERT_GT(toasts().size(), toastsBefore);
        EXPECT_EQ(lastToast(), core::L(c.lost == Lost::DroppedOnTheWay ? "CP_DATAEXCEPTION" : "CP_LOGOUT_NOTKNOWN"));
        EXPECT_EQ(LoginCredentials::password(), "abc123");
        proxy.cut("Member_DetailInfo", 0);
        if (c.lost == Lost::NothingTellsThenAStart) {
            int logins = proxy.count("Member_Login");
            relaunchApp();
            settleUntilIdle();
            EXPECT_EQ(topScreenName(), "CPLoginViewController");
            EXPECT_FALSE(LoginCredentials::password());
            EXPECT_EQ(proxy.count("Member_Login"), logins) << "the start signed in";
            EXPECT_FALSE(sessionOpen(token));
            // Kept once: the student's next sign-in is resumed by the start after it.
            ASSERT_NO_FATAL_FAILURE(signInOnTheLoginScreen("20150101"));
            settleUntilIdle();
            relaunchApp();
            settleUntilIdle();
            EXPECT_EQ(topScreenName(), "ChatListViewController");
            EXPECT_EQ(LoginCredentials::password(), "abc123");
            continue;
        }
        // 退出 again: the session the first one may have ended is asked about first.
        tapId("logoutBtn");
        settleUntilIdle();
        EXPECT_EQ(topScreenName(), "CPLoginViewController");
        EXPECT_EQ(proxy.count("Member_LoginOut"), sent + (c.lost == Lost::NothingTells ? 1 : 2)) << "a second logout for a taken one";
        EXPECT_FALSE(sessionOpen(token));
    }
}

} // namespace
} // namespace kestro::testing
