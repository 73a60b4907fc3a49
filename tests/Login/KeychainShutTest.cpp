// A keychain the app cannot change at a start (the file shut, a folder at its place, a read-only
// folder), met as a student meets it: the login comes up as on a new phone, the student signs in,
// and the sign-in holds for the run: the messages tab's silent login signs in with the password
// typed, no reset of the password is claimed, and the student is told once that this phone could not
// keep the sign-in. A password changed in such a run is the one the run knows afterwards.

#include "ScreenTest.h"
#include "KeychainShut.h"

#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/UI/Login/CPLoginViewController.h"
#include "Class/UI/Login/FrontCards.h"
#include "Class/UI/Login/ModifyPwdController.h"
#include "Class/UI/Mine/ViewControllers/CPMineViewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/Value.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/TableView.h"

namespace kestro::testing {
namespace {

class KeychainShutTest : public ScreenTest {
protected:
    // What a student does on the login screen shown: opens the card, types, taps 登录.
    void signInByHand(const std::string& user, const std::string& password)
    {
        auto login = std::dynamic_pointer_cast<CPLoginViewController>(driver.topController());
        ASSERT_TRUE(login) << topScreenName();
        driver.tap(login->loginBtn());
        typeInto("phoneField2", user);
        typeInto("pwdField", password);
        driver.endEditing();
        driver.tap(login->card(FrontStyle::Login)->as<LoginCard>()->loginBtn());
        settle();
    }
    // 我的 → 设置 → 退出, until the login screen or a refusal.
    void logOut()
    {
        ASSERT_TRUE(driver.selectTab(3));
        settle();
        auto mine = std::dynamic_pointer_cast<CPMineViewController>(driver.topController());
        ASSERT_TRUE(mine) << topScreenName();
        driver.tapRow(*mine->tableView(), ui::IndexPath::forRow(1, 3));
        driver.settle();
        tapId("logoutBtn");
        waitForReplies("Member_LoginOut");
        settle();
    }
    // Whether every sign-in the server was asked for (the card's and the silent ones) was accepted.
    bool everySignInAccepted() const
    {
        auto sent = requestsOf("Member_Login");
        return !sent.empty() && std::all_of(sent.begin(), sent.end(), [](const auto& r) { return core::intAt(r.reply, "state") == 1; });
    }
    static std::string notKept() { return core::L("CP_SIGNIN_NOT_KEPT"); }
};

struct ShutCase {
    const char* name;
    KeychainShutWay way;
};

class SignInWithTheKeychainShutTest : public KeychainShutTest, public ::testing::WithParamInterface<ShutCase> { };

TEST_P(SignInWithTheKeychainShutTest, HoldsForTheRunIsToldOnceAndLeavesTheKeychainAsItWas)
{
    // The phone's identity is in the keychain from an earlier start.
    std::string phone = DeviceIDManager::getSSID();
    markVersionSeen();
    std::optional<std::string> asWritten;
    {
        KeychainShut shut(GetParam().way);
        asWritten = shut.asWritten();
        ASSERT_TRUE(asWritten);
        relaunch();
        launchApp();
        ASSERT_EQ(topScreenName(), "CPLoginViewController") << "nothing to resume, as on a new phone";

        signInByHand("20150101", "abc123");
        settleUntilIdle();
        EXPECT_EQ(topScreenName(), "ChatListViewController");
        EXPECT_GE(countOf("Member_Login"), 2u) << "the messages tab's silent login went out";
        EXPECT_TRUE(everySignInAccepted());
        auto shown = alert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->message, notKept());
        ASSERT_TRUE(driver.pressAlertButton(core::L("CP_CONFIRMS")));
        settleUntilIdle();
        EXPECT_FALSE(alert()) << "no reset of the password is claimed: " << alert()->message;

        // Out and in again in the same run: the logout goes through, the second sign-in holds
        // too, and the student has heard it already.
        logOut();
        ASSERT_EQ(topScreenName(), "CPLoginViewController");
        sandbox->clearRequests();
        signInByHand("20150101", "abc123");
        settleUntilIdle();
        EXPECT_EQ(topScreenName(), "ChatListViewController");
        EXPECT_TRUE(everySignInAccepted());
        EXPECT_FALSE(alert());
        // The app ends before the keychain is given back.
        ui::Application::shared().terminate();
        ui::Application::shared().reset();
    }
    // Never written over: every item is there as it was (the modes hold back the test's main thread
    // only, so the messaging client's own writes from its threads may have joined them).
    auto before = core::parseJson(*asWritten);
    auto after = core::parseJson(core::files::read(core::Keychain::file()).value_or(""));
    ASSERT_TRUE(before && after);
    for (const auto& [key, item] : before->items())
        EXPECT_EQ(core::member(*after, key) ? *core::member(*after, key) : core::Value(), item) << key;
    // The next start can read it: the phone is the same, and the sign-in was not kept.
    relaunch();
    launchApp();
    EXPECT_EQ(DeviceIDManager::getSSID(), phone);
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
}

INSTANTIATE_TEST_SUITE_P(Ways, SignInWithTheKeychainShutTest,
    ::testing::Values(ShutCase { "FileShut", KeychainShutWay::FileShut },
        ShutCase { "AFolderInItsPlace", KeychainShutWay::AFolderInItsPlace }, ShutCase { "ReadOnly", KeychainShutWay::ReadOnly }),
    [](const auto& info) { return std::string(info.param.name); });

// A password changed while the keychain cannot take it is the password this run knows: the next
// change in the run is checked against it, and the student is told the phone did not keep it.
TEST_F(KeychainShutTest, APasswordChangedWhileTheKeychainCannotKeepItIsTheOneTheRunKnows)
{
    signIn("20150101", "abc123");
    KeychainShut shut(KeychainShutWay::ReadOnly);
    relaunch();
    // The change screen opened anew, filled and sent: whether the server accepted it.
    auto change = [&](const std::string& from, const std::string& to) {
        sandbox->clearRequests();
        auto screen = show<ModifyPwdController>();
        screen->oldPwdT()->setText(from);
        screen->newPwdT()->setText(to);
        screen->surePwdT()->setText(to);
        driver.tap(screen->modifyBtn());
        settle();
        auto sent = requestsOf("Member_ChangePassWord");
        return sent.size() == 1 && core::intAt(sent[0].reply, "state") == 1;
    };
    ASSERT_TRUE(change("abc123", "xyz789")) << lastToast();
    auto shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message, notKept());
    ASSERT_TRUE(driver.pressAlertButton(core::L("CP_CONFIRMS")));

    EXPECT_TRUE(change("xyz789", "abc123")) << "the old password of the second change is the first's new one: " << lastToast();
    EXPECT_FALSE(alert()) << "told once";
}

} // namespace
} // namespace kestro::testing
