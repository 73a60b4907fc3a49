// The password change screen: its checks, the change against the sandbox, and what is stored.

#include "ScreenTest.h"
#include "support/FormFunction.h"
#include "support/KeepAliveCutter.h"
#include "support/StillOnItsWay.h"
#include "support/SandboxProxy.h"
#include "support/SandboxRecords.h"

#include "Class/Service/AppConfig.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/LostAnswerCheck.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Toast.h"

#include "Class/UI/Login/ModifyPwdController.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/UserDefaults.h"
#include "Sandbox/http/Envelope.h"


namespace kestro::testing {
namespace {

class ModifyPwdTest : public ScreenTest {
protected:
    void fill(ModifyPwdController& screen, const std::string& oldPwd, const std::string& newPwd, const std::string& sure)
    {
        screen.oldPwdT()->setText(oldPwd);
        screen.newPwdT()->setText(newPwd);
        screen.surePwdT()->setText(sure);
    }
};

TEST_F(ModifyPwdTest, EachCheckShowsItsMessageInOrderAndSendsNothing)
{
    signIn("20150101", "abc123");
    auto screen = show<ModifyPwdController>();
    struct Case {
        const char* oldPwd;
        const char* newPwd;
        const char* sure;
        const char* key;
    };
    const Case cases[] = {
        { "", "", "", "CP_OLDPWD_NIL" },
        { "", "abc456", "abc456", "CP_OLDPWD_NIL" },
        { "abc12", "", "", "CP_OLDPWD_ERROR" },
        { "ABC123", "abc456", "abc456", "CP_OLDPWD_ERROR" },
        { "abc123", "", "", "CP_NEWPWD_NIL" },
        { "abc123", "abc45", "abc45", "CP_NEWPWD_STYLEONE" },
        { "abc123", "abcdefghij1234567890x", "abcdefghij1234567890x", "CP_NEWPWD_STYLEONE" },
        { "abc123", "123456", "123456", "CP_NEWPWD_STYLETWO" },
        { "abc123", "abcdef", "abcdef", "CP_NEWPWD_STYLETWO" },
        { "abc123", "abc-456", "abc-456", "CP_NEWPWD_STYLETWO" },
        // 6 and 20 characters pass the length check and reach the confirmation.
        { "abc123", "abc456", "abc457", "CP_PWDCONSISTENT" },
        { "abc123", "abcdefghij123456789x", "", "CP_PWDCONSISTENT" },
    };
    for (const auto& c : cases) {
        fill(*screen, c.oldPwd, c.newPwd, c.sure);
        ASSERT_TRUE(driver.tap(screen->modifyBtn()));
        driver.idle();
        EXPECT_EQ(lastToast(), core::L(c.key)) << c.oldPwd << " / " << c.newPwd << " / " << c.sure;
    }
    EXPECT_EQ(toasts().size(), std::size(cases));
    EXPECT_TRUE(requestsOf("Member_ChangePassWord").empty());
    // The fields keep what was typed.
    EXPECT_EQ(screen->newPwdT()->text(), "abcdefghij123456789x");
}

TEST_F(ModifyPwdTest, FieldsHideTheirText)
{
    signIn("20150101", "abc123");
    auto screen = show<ModifyPwdController>();
    for (auto& field : { screen->oldPwdT(), screen->newPwdT(), screen->surePwdT() })
        EXPECT_TRUE(field->secureTextEntry);
    EXPECT_EQ(screen->titleLabel()->text(), core::L("CP_TITLE_MODIFYPWD"));
}

TEST_F(ModifyPwdTest, AcceptedChangeStoresTheNewPasswordInTheKeychainAndGoesBackASecondLater)
{
    signIn("20160101", "new123");
    auto recordBefore = LoginUserInfo::dictionary();
    ASSERT_EQ(core::intAt(recordBefore, "initUser"), 0);
    auto screen = show<ModifyPwdController>();

    driver.type(screen->oldPwdT(), "new123");
    driver.type(screen->newPwdT(), "fresh2026");
    driver.type(screen->surePwdT(), "fresh2026");
    driver.endEditing();
    sandbox->setFault("Member_ChangePassWord", sandbox::Fault::held());
    ASSERT_TRUE(driver.tap(screen->modifyBtn()));
    // While the change is out the button does nothing: a second tap would send a second change.
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    EXPECT_FALSE(screen->modifyBtn()->isEnabled());
    driver.tap(screen->modifyBtn());
    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitForReplies("Member_ChangePassWord");
    EXPECT_EQ(requestsOf("Member_ChangePassWord").size(), 1u);

    EXPECT_EQ(lastToast(), core::textAt(requestsOf("Member_ChangePassWord")[0].reply, "info"));
    EXPECT_EQ(LoginCredentials::password(), "fresh2026");
    EXPECT_FALSE(core::UserDefaults::standard().stringForKey("login_userpwd").has_value())
        << "the password never goes into the defaults file";
    auto recordAfter = LoginUserInfo::dictionary();
    EXPECT_EQ(core::intAt(recordAfter, "initUser"), 1);
    recordAfter["initUser"] = recordBefore["initUser"];
    EXPECT_EQ(recordAfter, recordBefore) << "only initUser changes";

    EXPECT_EQ(nav->topViewController(), screen);
    driver.wait(1.0);
    driver.settle();
    EXPECT_NE(nav->topViewController(), screen);
}

TEST_F(ModifyPwdTest, RefusalKeepsEverythingAndTheButtonWorksAgain)
{
    signIn("20150101", "abc123");
    // The password was changed elsewhere: the local check passes, the server refuses.
    bool changed = false;
    CPHttpManager::motifyUserPassword("abc123", "other789", "", [&](const Reply&) { changed = true; });
    ASSERT_TRUE(waitFor([&] { return changed; }, 20));
    sandbox->clearRequests();
    auto record = LoginUserInfo::dictionary();
    auto screen = show<ModifyPwdController>();

    fill(*screen, "abc123", "abc456", "abc456");
    driver.tap(screen->modifyBtn());
    // The session the phone opens with the old password first, to learn a lost answer's fate without a
    // wrong try, is refused: the change would be refused the same and is not sent.
    waitForReplies("Member_Login");
    auto refusal = requestsOf("Member_Login").at(0).reply;
    ASSERT_EQ(core::intAt(refusal, "state"), -1);
    EXPECT_EQ(lastToast(), std::string(protocol::kOldPasswordWrongInfo));
    EXPECT_TRUE(requestsOf("Member_ChangePassWord").empty());
    EXPECT_EQ(LoginCredentials::password(), "abc123");
    EXPECT_EQ(LoginUserInfo::dictionary(), record);
    EXPECT_TRUE(screen->modifyBtn()->isEnabled());
    driver.wait(2.0);
    EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(ModifyPwdTest, TransportFailureShowsTheDataExceptionAndStoresNothing)
{
    signIn("20150101", "abc123");
    auto screen = show<ModifyPwdController>();
    device::Environment::current().setNetworkReachable(false);
    fill(*screen, "abc123", "abc456", "abc456");
    driver.tap(screen->modifyBtn());
    waitUntil([&] { return lastToast() == core::L("CP_DATAEXCEPTION"); });
    EXPECT_EQ(LoginCredentials::password(), "abc123");
    EXPECT_TRUE(screen->modifyBtn()->isEnabled());
}


// Between the phone and the platform a proxy keeps the phone's connections open, as most do, and
// loses the requests or answers the case picks. A change whose answer is lost is never sent again
// while it may still land; before the student is told, the phone looks at what the platform holds,
// and tells that, or when it will be known. Learning it costs no wrong password: a session opened with
// the old password just before the change, which the platform ends when it takes one, tells, and is
// ended once the change is settled.
enum class Lost { AfterTheChangeWasTaken, AGatewayFailedIt, DroppedOnTheWay, HeldPastTheTimeOut, NothingLearnt };
struct LostCase {
    const char* name;
    Lost lost;
    // What the student is told (a text with a time: when it will be known), and the password a later
    // start signs in with (none: the login screen).
    const char* told;
    std::optional<std::string> kept;
};

class LostChangeAnswerTest : public ModifyPwdTest, public ::testing::WithParamInterface<LostCase> {
protected:
    void SetUp() override
    {
        ModifyPwdTest::SetUp();
        proxy = keepAliveProxyInFront(sandbox->campusBaseUrl(), config);
    }
    // Taps the change with the fields as typed and waits for what the student is told.
    void change(ModifyPwdController& screen)
    {
        size_t before = toasts().size();
        ASSERT_TRUE(driver.tap(screen.modifyBtn()));
        waitUntil([&] { return toasts().size() > before; });
    }
    // What a key says, with the time a request sent now can no longer land where it has one.
    static std::string told(const char* key) { return onItsWayText(key); }
    std::unique_ptr<KeepAliveCutter> proxy;
};

TEST_P(LostChangeAnswerTest, TheStudentIsToldWhatThePlatformHolds)
{
    const auto& c = GetParam();
    signIn("20150101", "abc123");
    const std::string record = LoginUserInfo::token();
    auto screen = show<ModifyPwdController>();
    driver.type(screen->oldPwdT(), "abc123");
    driver.type(screen->newPwdT(), "abc456");
    driver.type(screen->surePwdT(), "abc456");
    driver.endEditing();
    sandbox->clearRequests();
    std::optional<PhoneGivesUp> givesUp;
    switch (c.lost) {
    case Lost::AfterTheChangeWasTaken:
        proxy->cut("Member_ChangePassWord");
        break;
    case Lost::AGatewayFailedIt:
        proxy->fail("Member_ChangePassWord");
        break;
    case Lost::DroppedOnTheWay:
        proxy->drop("Member_ChangePassWord");
        break;
    case Lost::HeldPastTheTimeOut:
        proxy->hold("Member_ChangePassWord");
        givesUp.emplace();
        break;
    case Lost::NothingLearnt:
        proxy->cut("Member_ChangePassWord");
        proxy->cut("Member_DetailInfo");
        break;
    }
    const std::string expected = told(c.told);
    change(*screen);
    givesUp.reset();
    proxy->stopHolding("Member_ChangePassWord");
    EXPECT_EQ(lastToast(), expected);
    EXPECT_EQ(proxy->count("Member_ChangePassWord"), 1) << "the change was sent again unasked";
    EXPECT_EQ(LoginCredentials::password(), c.kept);
    EXPECT_EQ(LoginCredentials::storedSignIn(), c.kept.has_value()) << "what the next start resumes";
    EXPECT_EQ(sandboxWrongTries(sandbox->dataDirectory()), 0) << "learning the change's fate cost a wrong password";

    // One session was opened with the old password, before the change went out.
    auto logins = requestsOf("Member_Login");
    ASSERT_EQ(logins.size(), 1u);
    ASSERT_EQ(core::intAt(logins[0].reply, "state"), 1);
    const std::string opened = core::textAt(logins[0].reply, "token");
    settleUntilIdle();
    EXPECT_TRUE(sandboxSessionOpen(sandbox->dataDirectory(), record)) << "the phone's own session";
    if (c.lost == Lost::AfterTheChangeWasTaken) {
        EXPECT_FALSE(sandboxSessionOpen(sandbox->dataDirectory(), opened));
        EXPECT_EQ(sandboxOpenSessionsOf(sandbox->dataDirectory(), "20150101"), 1u);
        EXPECT_EQ(core::intAt(LoginUserInfo::dictionary(), "initUser"), 1);
        driver.wait(1.0);
        driver.settle();
        EXPECT_NE(nav->topViewController(), screen);
        return;
    }
    EXPECT_TRUE(screen->modifyBtn()->isEnabled());
    // The session opened tells whether the change was taken (it was, when nothing could be learnt).
    EXPECT_EQ(sandboxSessionOpen(sandbox->dataDirectory(), opened), c.lost != Lost::NothingLearnt);

    // A tap at once only looks, also from the screen opened anew, where the real old password is not
    // called wrong although the phone keeps none now.
    ASSERT_TRUE(driver.goBack());
    settle();
    screen = show<ModifyPwdController>();
    driver.type(screen->oldPwdT(), "abc123");
    driver.type(screen->newPwdT(), "abc456");
    driver.type(screen->surePwdT(), "abc456");
    driver.endEditing();
    change(*screen);
    EXPECT_NE(lastToast(), core::L("CP_OLDPWD_ERROR"));
    EXPECT_EQ(proxy->count("Member_ChangePassWord"), 1) << "sent again while the first may still land";
    settleUntilIdle();
    if (c.lost == Lost::NothingLearnt) {
        // The look tells now: the change was made.
        EXPECT_EQ(lastToast(), core::L("CP_PWD_CHANGED"));
        EXPECT_EQ(LoginCredentials::password(), "abc456");
        EXPECT_EQ(sandboxOpenSessionsOf(sandbox->dataDirectory(), "20150101"), 1u);
        return;
    }
    EXPECT_EQ(lastToast(), told("CP_PWD_ONITSWAY"));

    if (c.lost == Lost::HeldPastTheTimeOut) {
        // It lands: the next tap is told the change made, with no wrong try and nothing sent again.
        int answered = proxy->answered("Member_ChangePassWord");
        proxy->letGo();
        waitUntil([&] { return proxy->answered("Member_ChangePassWord") > answered; });
    } else {
        // It can no longer land.
        driver.wait(LostAnswerCheck::kMayStillLand);
        settleUntilIdle();
    }
    change(*screen);
    settleUntilIdle();
    EXPECT_EQ(LoginCredentials::password(), "abc456");
    EXPECT_EQ(sandboxWrongTries(sandbox->dataDirectory()), 0);
    EXPECT_FALSE(sandboxSessionOpen(sandbox->dataDirectory(), opened)) << "the session opened to learn the change's fate is open";
    EXPECT_EQ(sandboxOpenSessionsOf(sandbox->dataDirectory(), "20150101"), 1u);
    auto changes = requestsOf("Member_ChangePassWord");
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(core::intAt(changes.back().reply, "state"), 1);
    EXPECT_EQ(changes.size(), 1u) << "the platform took two changes";
    if (c.lost == Lost::HeldPastTheTimeOut) {
        EXPECT_EQ(proxy->count("Member_ChangePassWord"), 1);
        EXPECT_EQ(lastToast(), core::L("CP_PWD_CHANGED"));
    } else {
        // Nothing changed at the platform: the same fields make the change, under a session of their own.
        EXPECT_EQ(proxy->count("Member_ChangePassWord"), 2);
        EXPECT_EQ(lastToast(), core::textAt(changes.back().reply, "info"));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, LostChangeAnswerTest,
    ::testing::Values(LostCase { "AfterTheChangeWasTaken", Lost::AfterTheChangeWasTaken, "CP_PWD_CHANGED", "abc456" },
        LostCase { "AGatewayFailedIt", Lost::AGatewayFailedIt, "CP_PWD_ONITSWAY", std::nullopt },
        LostCase { "DroppedOnTheWay", Lost::DroppedOnTheWay, "CP_PWD_ONITSWAY", std::nullopt },
        LostCase { "HeldPastTheTimeOut", Lost::HeldPastTheTimeOut, "CP_PWD_ONITSWAY", std::nullopt },
        LostCase { "NothingLearnt", Lost::NothingLearnt, "CP_PWD_CHANGE_UNKNOWN", std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

// A bad network that loses every change before it reaches the platform: each tap once the last can no
// longer land sends one, and none of them counts as a wrong password, so the student's own phone is
// never made to wait (the platform's wait grows with each wrong try).
TEST_F(LostChangeAnswerTest, RetriesOnABadNetworkCostNoWrongTry)
{
    signIn("20150103", "abc123");
    auto screen = show<ModifyPwdController>();
    driver.type(screen->oldPwdT(), "abc123");
    driver.type(screen->newPwdT(), "abc456");
    driver.type(screen->surePwdT(), "abc456");
    driver.endEditing();
    for (int tap = 1; tap <= 7; ++tap) {
        SCOPED_TRACE("tap " + std::to_string(tap));
        if (tap % 2)
            proxy->drop("Member_ChangePassWord");
        else
            proxy->fail("Member_ChangePassWord");
        std::string expected = told("CP_PWD_ONITSWAY");
        change(*screen);
        EXPECT_EQ(lastToast(), expected);
        EXPECT_EQ(proxy->count("Member_ChangePassWord"), tap);
        settleUntilIdle();
        driver.wait(LostAnswerCheck::kMayStillLand);
    }
    EXPECT_EQ(sandboxWrongTries(sandbox->dataDirectory()), 0);
    EXPECT_EQ(sandboxOpenSessionsOf(sandbox->dataDirectory(), "20150103"), 2u) << "each earlier try's session was ended, the last still tells";
    // The right password typed by hand signs in at once.
    bool signedIn = false;
    CPHttpManager::loginWithUserName("20150103", "abc123", "", [&](const Reply& r) { signedIn = r.ok(); });
    waitUntil([&] { return signedIn; });
}

// The session the change would be learnt under cannot be opened (the sign-in dropped on the way, a
// gateway's 502): the change is not sent, the student is told why, and the stored password stands.
TEST_F(LostChangeAnswerTest, AChangeWhoseSessionBeforeCannotBeOpenedIsNotSent)
{
    signIn("20150101", "abc123");
    auto screen = show<ModifyPwdController>();
    for (bool dropped : { true, false }) {
        SCOPED_TRACE(dropped ? "dropped" : "502");
        if (dropped)
            proxy->drop("Member_Login");
        else
            proxy->fail("Member_Login");
        fill(*screen, "abc123", "abc456", "abc456");
        change(*screen);
        EXPECT_EQ(lastToast(), core::L("CP_PWD_NOT_SENT"));
        EXPECT_EQ(proxy->count("Member_ChangePassWord"), 0);
        EXPECT_EQ(LoginCredentials::password(), "abc123");
        EXPECT_TRUE(LoginCredentials::storedSignIn());
        EXPECT_TRUE(screen->modifyBtn()->isEnabled());
        settleUntilIdle();
    }
}

// While the change is out, a start would find no password to sign in with (the change may make the
// stored one wrong before the start's sign-in reaches the platform); this run goes on with it.
TEST_F(LostChangeAnswerTest, AStartWhileTheChangeIsOutDoesNotSignInWithTheOldPassword)
{
    signIn("20150101", "abc123");
    auto screen = show<ModifyPwdController>();
    proxy->hold("Member_ChangePassWord");
    fill(*screen, "abc123", "abc456", "abc456");
    ASSERT_TRUE(driver.tap(screen->modifyBtn()));
    waitUntil([&] { return proxy->held() == 1; });
    EXPECT_EQ(LoginCredentials::password(), "abc123") << "this run's own sign-ins";
    proxy->letGo();
    waitForReplies("Member_ChangePassWord");
    settleUntilIdle();
    EXPECT_EQ(LoginCredentials::password(), "abc456");
    EXPECT_TRUE(LoginCredentials::storedSignIn());

    // Killed while the next change is out: the start finds no password to send.
    proxy->hold("Member_ChangePassWord");
    screen = show<ModifyPwdController>();
    fill(*screen, "abc456", "abc789", "abc789");
    ASSERT_TRUE(driver.tap(screen->modifyBtn()));
    waitUntil([&] { return proxy->held() == 1; });
    relaunch();
    EXPECT_FALSE(LoginCredentials::storedSignIn()) << "a start after a kill sends the password the change may make wrong";
    proxy->letGo();
    waitForReplies("Member_ChangePassWord", 2);
}

// The platform answers the session opened first as it would answer the change: an old password that is
// not the account's, or a wait, is told in the platform's own words, and the change is not sent.
TEST_F(ModifyPwdTest, AnOldPasswordThePlatformRefusesIsToldAsItSaysAndTheChangeIsNotSent)
{
    signIn("20150101", "abc123");
    auto screen = show<ModifyPwdController>();
    // Wrong passwords from elsewhere have the platform make the account wait.
    for (int i = 0; i < 5; ++i) {
        bool answered = false;
        CPHttpManager::loginWithUserName("20150101", "wrong1", "", [&](const Reply&) { answered = true; });
        waitUntil([&] { return answered; });
    }
    ASSERT_GT(sandboxWrongTries(sandbox->dataDirectory()), 0);
    sandbox->clearRequests();
    fill(*screen, "abc123", "abc456", "abc456");
    driver.tap(screen->modifyBtn());
    waitForReplies("Member_Login");
    auto refusal = requestsOf("Member_Login").at(0).reply;
    ASSERT_EQ(core::intAt(refusal, "state"), -1);
    EXPECT_NE(core::textAt(refusal, "info"), std::string(protocol::kWrongPasswordInfo)) << "a wait, not a wrong password";
    EXPECT_EQ(lastToast(), core::textAt(refusal, "info")) << "the platform's wait is told as it is";
    EXPECT_TRUE(requestsOf("Member_ChangePassWord").empty());
    EXPECT_EQ(LoginCredentials::password(), "abc123");
    EXPECT_TRUE(LoginCredentials::storedSignIn()) << "the change not made leaves the stored password standing";
    EXPECT_TRUE(screen->modifyBtn()->isEnabled());
}

} // namespace
} // namespace kestro::testing
