// The wizard end to end against the sandbox: a forgotten password reset with the SMS code the
// sandbox sent, and a registration through all five cards, each followed by a login.

#include "ScreenTest.h"

#include "Class/Service/Notifications.h"

#include "Class/UI/Login/CPLoginViewController.h"
#include "Class/UI/Login/FrontCards.h"

#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Login/CPLoginViewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/PopupPresenter.h"

using namespace kestro;
using kestro::testing::ScreenTest;

namespace {

// Fixture for the login wizard: it puts the login screen up as root and counts login-success
// notifications. The tests drive the cards through taps and typed text, then read the card on
// show, the last toast and the sandbox's recorded requests to see what came of it.
class WizardFlowTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The number inside is never read; the pointer only serves as the observer's identity.
        // Registration comes before the screen is shown, so a login is counted from the start. The
        // callback writes to this fixture's counter.
        observer = std::make_shared<int>(0);
        core::NotificationCenter::defaultCenter().addObserver(observer, kLoginSuccessNotification,
            [this](const core::Notification&) { ++logins; });
        screen = showAsRoot<CPLoginViewController>();
    }

    // Null when nothing is up or the content is not a FrontView. Each step that changes cards has
    // to call this again, since a pointer fetched earlier still names the earlier card.
    std::shared_ptr<FrontView> shown() const
    {
        return std::dynamic_pointer_cast<FrontView>(ui::PopupPresenter::shared().content());
    }

    // Adds to what the field already holds rather than replacing it, so a field used before must
    // be emptied first.
    void fill(const std::shared_ptr<ui::TextField>& field, const std::string& text)
    {
        driver.type(field, text);
        driver.endEditing();
    }

    // Starts from the screen's own login button, so a login card left up by a refused attempt has
    // to be put away before calling this again.
    void signIn(const std::string& user, const std::string& password)
    {
        driver.tap(screen->loginBtn());
        auto card = screen->card(FrontStyle::Login);
        fill(card->as<LoginCard>()->phoneField2(), user);
        fill(card->as<LoginCard>()->pwdField(), password);
        driver.tap(card->as<LoginCard>()->loginBtn());
        settle();
    }

    std::shared_ptr<CPLoginViewController> screen;
    std::shared_ptr<int> observer;
    // Goes up by one per login-success notification; a refused login leaves it as it was.
    int logins = 0;
};

TEST_F(WizardFlowTest, ForgottenPasswordIsResetWithTheTextedCodeAndTheNewOneSignsIn)
{
    driver.tap(screen->loginBtn());
    auto login = screen->card(FrontStyle::Login);
    fill(login->as<LoginCard>()->phoneField2(), "20150101");
    driver.tap(login->as<LoginCard>()->forgetPwdBtn());

    auto newPwd = shown();
    ASSERT_EQ(newPwd->style(), FrontStyle::NewPwd);
    // The account typed on the login card is carried over, so only the new password is filled in
    // here.
    EXPECT_EQ(newPwd->as<NewPasswordCard>()->phoneField2()->text(), "20150101");
    fill(newPwd->as<NewPasswordCard>()->pwdNewField(), "newpass1");
    driver.tap(newPwd->as<NewPasswordCard>()->phoneVerBtn());
    settle();
    // Compares the whole list, so this also shows that no login request went out on the way to the
    // reset.
    EXPECT_EQ(functions(), std::vector<std::string> { "Member_CheckUserAndSendSms" });

    auto codeCard = shown();
    ASSERT_EQ(codeCard->style(), FrontStyle::SecondCode);
    EXPECT_FALSE(newPwd->isWaiting());
    EXPECT_EQ(codeCard->tempForgetPhone, "20150101");
    EXPECT_EQ(codeCard->tempForgetPwd, "newpass1");
    // The card works with the account 20150101, but the sandbox files the code under the phone
    // number that received it, so the lookup uses that number.
    auto first = sandbox->smsCodeFor("13800000001");
    ASSERT_TRUE(first.has_value());

    // A resend asks for a new code for the same account; the newest one counts.
    driver.tap(codeCard->as<CodeCard>()->moreSendBtn());
    settle();
    // The first code came through Member_CheckUserAndSendSms, so the single System_SendSmsVCode is
    // the resend's own.
    ASSERT_EQ(countOf("System_SendSmsVCode"), 1u);
    auto resend = sandbox->requests().back();
    EXPECT_EQ(core::textAt(resend.param, "sms_type"), "0001");
    EXPECT_EQ(core::textAt(resend.param, "phone"), "20150101");
    auto code = sandbox->smsCodeFor("13800000001");
    ASSERT_TRUE(code.has_value());

    fill(codeCard->as<CodeCard>()->inputCodeField(), *code);
    // One button does both jobs. With the code field empty its tap asked for a resend; with a code
    // typed in its tag is 200 and the next tap submits the code. Without this check a failure to
    // switch would look like a refused reset.
    ASSERT_EQ(codeCard->as<CodeCard>()->moreSendBtn()->tag(), 200);
    driver.tap(codeCard->as<CodeCard>()->moreSendBtn());
    settle();
    EXPECT_EQ(lastToast(), core::L("CP_PWDRESET_SUCCESS"));
    EXPECT_FALSE(ui::PopupPresenter::shared().isShowing());
    EXPECT_FALSE(screen->scrollView()->isHidden());
    // A reset stores nothing of a session.
    EXPECT_FALSE(LoginUserInfo::read().has_value());
    EXPECT_FALSE(LoginCredentials::password().has_value());

    // After the reset abc123 is refused and the count stays 0; newpass1 then brings it to 1. The
    // password is stored by that login, as the checks just after the reset found none.
    signIn("20150101", "abc123");
    EXPECT_EQ(logins, 0);
    EXPECT_EQ(lastToast(), "账号或密码错误");
    driver.tap(screen->card(FrontStyle::Login)->littleBtn());
    signIn("20150101", "newpass1");
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(LoginCredentials::password(), "newpass1");
}

TEST_F(WizardFlowTest, RefusedResetStepsShowTheServersTextOnTheirCard)
{
    driver.tap(screen->loginBtn());
    driver.tap(screen->card(FrontStyle::Login)->as<LoginCard>()->forgetPwdBtn());
    auto newPwd = shown();
    fill(newPwd->as<NewPasswordCard>()->phoneField2(), "29999999");
    fill(newPwd->as<NewPasswordCard>()->pwdNewField(), "newpass1");
    driver.tap(newPwd->as<NewPasswordCard>()->phoneVerBtn());
    settle();
    // Compares pointers: the very same card must still be up, not a fresh one of the same style.
    EXPECT_EQ(shown(), newPwd);
    EXPECT_FALSE(newPwd->isWaiting());
    EXPECT_EQ(lastToast(), "用户不存在");

    // Back to a real account, then a wrong code.
    driver.type(newPwd->as<NewPasswordCard>()->phoneField2(), "");
    // Typing an empty text only puts the cursor in the field. The eight deletes then take out the
    // eight digits of 29999999; otherwise 20150101 would be added after them. The password from
    // the first try is still in its field and is not typed again.
    driver.deleteBackward(8);
    fill(newPwd->as<NewPasswordCard>()->phoneField2(), "20150101");
    driver.tap(newPwd->as<NewPasswordCard>()->phoneVerBtn());
    settle();
    auto codeCard = shown();
    ASSERT_EQ(codeCard->style(), FrontStyle::SecondCode);
    fill(codeCard->as<CodeCard>()->inputCodeField(), "000000");
    driver.tap(codeCard->as<CodeCard>()->moreSendBtn());
    settle();
    EXPECT_EQ(shown(), codeCard);
    EXPECT_FALSE(codeCard->isWaiting());
    EXPECT_EQ(lastToast(), "验证码错误或已过期");
    // Editing the number brings the new-password card back empty.
    driver.type(codeCard->as<CodeCard>()->inputCodeField(), "");
    driver.deleteBackward();
    driver.endEditing();
    driver.tap(codeCard->as<CodeCard>()->editBtn());
    EXPECT_EQ(shown()->style(), FrontStyle::NewPwd);
    EXPECT_EQ(shown()->as<NewPasswordCard>()->phoneField2()->text(), "");
}

TEST_F(WizardFlowTest, RegistrationThroughAllCardsCreatesAnAccountThatSignsIn)
{
    const std::string phone = "13912345678";
    screen->goToRegistV();
    driver.settle();
    EXPECT_TRUE(screen->scrollView()->isHidden());
    auto regist = shown();
    ASSERT_EQ(regist->style(), FrontStyle::Regist);
    fill(regist->as<RegisterCard>()->phoneField(), phone);
    fill(regist->as<RegisterCard>()->pwdField(), "abc123");
    driver.tap(regist->as<RegisterCard>()->tipBtn());
    // The code card opens at once; the request goes out alongside.
    auto codeCard = shown();
    ASSERT_EQ(codeCard->style(), FrontStyle::FirstCode);
    EXPECT_EQ(codeCard->tempRegisterPhone, phone);
    EXPECT_EQ(codeCard->tempRegisterPwd, "abc123");
    // The card was checked before any reply was waited for. The reply has to be in before the
    // sandbox is asked for the code.
    settle();
    EXPECT_FALSE(regist->isWaiting());
    auto code = sandbox->smsCodeFor(phone);
    ASSERT_TRUE(code.has_value());

    fill(codeCard->as<CodeCard>()->inputCodeField(), *code);
    driver.tap(codeCard->as<CodeCard>()->moreSendBtn());
    settle();
    auto welcome = shown();
    ASSERT_EQ(welcome->style(), FrontStyle::Welcome);
    driver.tap(welcome->as<WelcomeCard>()->tipBtn4());

    auto nameCard = shown();
    ASSERT_EQ(nameCard->style(), FrontStyle::NameCode);
    fill(nameCard->as<NameCard>()->nameField(), "新同学");
    driver.tap(nameCard->as<NameCard>()->femaleBtn());
    driver.tap(nameCard->as<NameCard>()->tipBtn2());

    auto birthCard = shown();
    ASSERT_EQ(birthCard->style(), FrontStyle::Birth);
    // A leap day that exists, as 2000 is divisible by 400; it must reach the server unchanged.
    fill(birthCard->as<BirthdayCard>()->birthField(), "2000-02-29");
    driver.tap(birthCard->as<BirthdayCard>()->studentBtn());
    driver.tap(birthCard->as<BirthdayCard>()->tipBtn3());
    settle();
    EXPECT_FALSE(ui::PopupPresenter::shared().isShowing());
    EXPECT_FALSE(screen->scrollView()->isHidden());
    // Registration has to be the last request made. The choices tapped on the cards arrive as the
    // server's values: femaleBtn as 女 and studentBtn as 2.
    auto reg = sandbox->requests().back();
    ASSERT_EQ(reg.function, "Member_Register");
    EXPECT_EQ(reg.reply["state"], 1);
    EXPECT_EQ(core::textAt(reg.param, "user_name"), "新同学");
    EXPECT_EQ(core::textAt(reg.param, "sex"), "女");
    EXPECT_EQ(core::textAt(reg.param, "user_type"), "2");
    EXPECT_EQ(core::textAt(reg.param, "birthday"), "2000-02-29");

    signIn(phone, "abc123");
    // Exactly 1 after this sign-in, so the registration itself raised no login notification.
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(LoginUserInfo::text("user_code"), phone);
}

TEST_F(WizardFlowTest, AWrongRegistrationCodeStaysOnTheCodeCard)
{
    // Reaches the register card by another entry than the full registration test, which uses
    // goToRegistV.
    screen->goPhoneView();
    driver.settle();
    auto regist = shown();
    fill(regist->as<RegisterCard>()->phoneField(), "13912345679");
    fill(regist->as<RegisterCard>()->pwdField(), "abc123");
    driver.tap(regist->as<RegisterCard>()->tipBtn());
    settle();
    auto codeCard = shown();
    fill(codeCard->as<CodeCard>()->inputCodeField(), "999999");
    // Held back a little, so the overlay is surely still up when it is looked at.
    sandbox->setFault("System_SmsVerify", sandbox::Fault::stall(0.3));
    driver.tap(codeCard->as<CodeCard>()->moreSendBtn());
    // Looked at straight after the tap, with no settling in between: the reply is held back 0.3
    // seconds, so one overlay is up. Once settled the count must be 0, as a refused code must not
    // leave the screen covered.
    EXPECT_EQ(ui::LoadingOverlay::countFor(*screen->view()), 1);
    settle();
    EXPECT_EQ(ui::LoadingOverlay::countFor(*screen->view()), 0);
    EXPECT_EQ(shown(), codeCard);
    EXPECT_FALSE(codeCard->isWaiting());
    EXPECT_EQ(lastToast(), "验证码错误或已过期");
}

} // namespace
