// Binding a phone number: when the bind button takes touches, the code request, and the binding
// against the sandbox with the delegate and the cached user detail.

#include "ScreenTest.h"

#include "AccountColours.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"

#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Toast.h"

#include "Class/Service/CacheUtil.h"
#include "Class/UI/Login/BoundPhoneViewController.h"

namespace kestro::testing {
namespace {

class PhoneRow : public BoundPhoneViewControllerDelegate {
public:
    void changeTextFieldTo(const std::string& phone) override { numbers.push_back(phone); }
    std::vector<std::string> numbers;
};

class BoundPhoneTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        signIn("20150101", "abc123");
        LoginUserDetail::store({ { "user_name", "张三" }, { "user_phone", "13800000001" } });
        screen = std::make_shared<BoundPhoneViewController>();
        screen->delegate = opener;
        show(screen);
    }

    // Requests a code for the number and types the code the sandbox sent.
    void enterNumberAndCode(const std::string& phone)
    {
        driver.type(screen->phoneT(), phone);
        driver.endEditing();
        driver.tap(screen->codeBtn());
        waitForReplies("System_SendSmsVCode");
        driver.type(screen->codeT(), sandbox->smsCodeFor(phone).value_or("000000"));
        driver.endEditing();
    }

    std::shared_ptr<PhoneRow> opener = std::make_shared<PhoneRow>();
    std::shared_ptr<BoundPhoneViewController> screen;
};

TEST_F(BoundPhoneTest, BindButtonFollowsTheCodeFieldEdits)
{
    EXPECT_EQ(screen->titleLabel()->text(), core::L("CP_TITLE_BOUNDPHONE"));
    auto button = screen->boundPhoneBtn();
    EXPECT_EQ(button->backgroundColor(), kGrey);
    EXPECT_FALSE(driver.tap(button)) << "the grey button takes no touches";
    driver.wait(0.5);
    EXPECT_TRUE(sandbox->requests().empty());

    driver.type(screen->phoneT(), "13900000009");
    driver.type(screen->codeT(), "12345");
    EXPECT_FALSE(screen->isBoundPhoneBtnActive());
    driver.typeText("6");
    EXPECT_TRUE(screen->isBoundPhoneBtnActive());
    EXPECT_EQ(button->backgroundColor(), kGreen);
    driver.deleteBackward();
    EXPECT_FALSE(screen->isBoundPhoneBtnActive());
    EXPECT_EQ(button->backgroundColor(), kGrey);
    driver.typeText("6");
    EXPECT_TRUE(screen->isBoundPhoneBtnActive());

    // Shortening the number is not looked at until the code is edited again.
    driver.type(screen->phoneT(), "");
    driver.deleteBackward(3);
    EXPECT_TRUE(screen->isBoundPhoneBtnActive());
    driver.type(screen->codeT(), "");
    driver.deleteBackward();
    driver.typeText("6");
    EXPECT_FALSE(screen->isBoundPhoneBtnActive());
}

TEST_F(BoundPhoneTest, CodeRequestShowsTheServersAnswerAndCountsDown)
{
    driver.type(screen->phoneT(), "139");
    driver.endEditing();
    driver.tap(screen->codeBtn());
    EXPECT_EQ(lastToast(), core::L("CP_PHONE_STYLEERROR"));
    EXPECT_TRUE(screen->codeBtn()->isEnabled());

    driver.type(screen->phoneT(), "00000009");
    driver.endEditing();
    driver.tap(screen->codeBtn());
    EXPECT_FALSE(screen->codeBtn()->isEnabled());
    EXPECT_EQ(screen->codeBtn()->currentTitle(), core::LF("CP_SECOND_SURPLUS", { 60LL }));
    waitForReplies("System_SendSmsVCode");
    auto sent = requestsOf("System_SendSmsVCode").at(0);
    EXPECT_EQ(core::textAt(sent.param, "sms_type"), "0003");
    EXPECT_EQ(lastToast(), core::textAt(sent.reply, "info"));
    driver.wait(60);
    EXPECT_EQ(screen->codeBtn()->currentTitle(), core::L("CP_REGET"));
    EXPECT_TRUE(screen->codeBtn()->isEnabled());
}

TEST_F(BoundPhoneTest, BoundNumberGoesToTheDelegateAndTheUserDetail)
{
    auto session = LoginUserInfo::dictionary();
    enterNumberAndCode("13900000009");
    ASSERT_TRUE(screen->isBoundPhoneBtnActive());
    // A second tap while the binding is under way (its last request not yet answered) sends nothing more.
    sandbox->setFault("Member_ChangeInfo", sandbox::Fault::held());
    driver.tap(screen->boundPhoneBtn());
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    EXPECT_TRUE(driver.tap(screen->boundPhoneBtn()));
    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitForReplies("Member_ChangeInfo");
    driver.settle();
    EXPECT_EQ(requestsOf("System_SmsVerify").size(), 1u);
    EXPECT_EQ(requestsOf("Member_ChangeInfo").size(), 1u);
    EXPECT_EQ(core::textAt(requestsOf("Member_ChangeInfo")[0].param, "user_phone"), "13900000009");
    EXPECT_EQ(opener->numbers, std::vector<std::string> { "13900000009" });
    EXPECT_EQ(LoginUserDetail::text("user_phone"), "13900000009");
    EXPECT_EQ(LoginUserDetail::text("user_name"), "张三");
    EXPECT_EQ(LoginUserInfo::dictionary(), session);
    EXPECT_NE(nav->topViewController(), screen);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(BoundPhoneTest, WrongCodeOnlyShowsTheVerificationAnswer)
{
    driver.type(screen->phoneT(), "13900000009");
    driver.type(screen->codeT(), "000000");
    driver.endEditing();
    driver.tap(screen->boundPhoneBtn());
    waitForReplies("System_SmsVerify");
    auto reply = requestsOf("System_SmsVerify").at(0).reply;
    EXPECT_NE(core::textAt(reply, "state"), "1");
    EXPECT_EQ(lastToast(), core::textAt(reply, "info"));
    driver.wait(0.5);
    EXPECT_TRUE(requestsOf("Member_ChangeInfo").empty());
    EXPECT_TRUE(opener->numbers.empty());
    EXPECT_EQ(screen->phoneT()->text(), "13900000009");
    EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(BoundPhoneTest, RefusedChangeTellsNobodyAndStaysOpen)
{
    enterNumberAndCode("13800000003"); // another account's number
    driver.tap(screen->boundPhoneBtn());
    waitForReplies("Member_ChangeInfo");
    auto refusal = requestsOf("Member_ChangeInfo").at(0).reply;
    ASSERT_EQ(core::intAt(refusal, "state"), -1);
    EXPECT_EQ(lastToast(), core::textAt(refusal, "info"));
    EXPECT_TRUE(opener->numbers.empty());
    EXPECT_EQ(LoginUserDetail::text("user_phone"), "13800000001");
    EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(BoundPhoneTest, WithoutUserDetailOnlyThePhoneIsStored)
{
    CacheUtil::clearCacheOfType(kLoginUserDetailKey);
    ASSERT_FALSE(LoginUserDetail::read());
    enterNumberAndCode("13900000009");
    driver.tap(screen->boundPhoneBtn());
    waitForReplies("Member_ChangeInfo");
    EXPECT_EQ(LoginUserDetail::dictionary(), (core::Value { { "user_phone", "13900000009" } }));
}

// The student goes back while the code is being checked: the binding goes on, the screen they went
// back to (the profile, whose number row is the delegate) is told each answer and shows the number
// bound, and it stays where it is.
TEST_F(BoundPhoneTest, LeftWhileTheCodeIsCheckedTheBindingIsToldOnTheScreenBackLedTo)
{
    auto below = std::make_shared<CPBaseViewController>();
    showAsRoot(below);
    screen = std::make_shared<BoundPhoneViewController>();
    screen->delegate = opener;
    nav->pushViewController(screen, false);
    driver.settle();
    enterNumberAndCode("13900000011");
    ui::ToastLog::shared().clear();
    sandbox->setFault("System_SmsVerify", sandbox::Fault::held());
    ASSERT_TRUE(driver.tap(screen->boundPhoneBtn()));
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    ASSERT_TRUE(driver.tap(screen->leftBarButton()));
    screen.reset();
    driver.settle();
    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitForReplies("Member_ChangeInfo");
    settle();

    EXPECT_EQ(opener->numbers, std::vector<std::string> { "13900000011" });
    EXPECT_EQ(LoginUserDetail::text("user_phone"), "13900000011");
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "the screen below was taken off too";
    EXPECT_EQ(nav->topViewController(), below);
    std::string verified = core::textAt(requestsOf("System_SmsVerify").at(0).reply, "info");
    ASSERT_FALSE(verified.empty());
    std::vector<std::string> told;
    for (const auto& t : driver.toasts())
        told.push_back(t.text + " on " + t.host);
    EXPECT_EQ(told, std::vector<std::string> { verified + " on CPBaseViewController" });
}

} // namespace
} // namespace kestro::testing
