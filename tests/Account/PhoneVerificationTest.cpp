// The freshman phone verification screen: its rows, the phone limit, the code button's count-down
// and the verification against the sandbox->

#include "ScreenTest.h"

#include "AccountColours.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"

#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Text.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Toast.h"

#include "Class/UI/Login/PerfectInfoController.h"
#include "Class/UI/Login/PhoneVerificationController.h"
#include "Class/Widget/PointDetailCell.h"

namespace kestro::testing {
namespace {

// Plays a freshman at the phone verification screen and checks what the screen shows, what it
// sends and what it stores. The fixture signs in, stores a user detail and shows the screen; the
// tests then tap and type through the driver and read back toasts, the navigation stack and the
// requests the sandbox recorded. To verify a number, a test first asks for a code and waits for
// that reply, then takes the code from the sandbox, types it and presses next.
class PhoneVerificationTest : public ScreenTest {
protected:
    // The detail is stored before the screen is shown, so the rows have it when they are built. It
    // holds no user_phone, so a number found there later was put there by the screen.
    std::shared_ptr<PhoneVerificationController> showForFreshman()
    {
        signIn("20160101", "new123");
        LoginUserDetail::store({ { "user_name", "王五" }, { "sex", "男" }, { "user_code", "20160101" } });
        return show<PhoneVerificationController>();
    }

    // Looks the cell up afresh on each call, so after a reload the same index gives the current
    // cell. The result is null when the cell is of another class.
    std::shared_ptr<PointDetailCell> row(PhoneVerificationController& screen, int index)
    {
        return std::dynamic_pointer_cast<PointDetailCell>(screen.tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(index, 0)));
    }

    // Looks only at the top of the stack, so callers settle the driver first and let the
    // transition finish.
    bool showsPerfectInfo() { return std::dynamic_pointer_cast<PerfectInfoController>(nav->topViewController()) != nullptr; }
};

TEST_F(PhoneVerificationTest, RowsShowTheUserDetailAndTheInputs)
{
    auto screen = showForFreshman();
    EXPECT_EQ(screen->titleLabel()->text(), core::L("CP_PHONEVERIF"));
    EXPECT_EQ(screen->rightBarButton()->currentTitle(), core::L("CP_BTN_NEXT"));
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 4);
    EXPECT_EQ(row(*screen, 0)->nameL()->text(), core::L("CP_NAME"));
    EXPECT_EQ(row(*screen, 0)->pointL()->text(), "王五");
    EXPECT_EQ(row(*screen, 0)->pointL()->x(), 100);
    EXPECT_EQ(row(*screen, 0)->pointL()->textAlignment, ui::TextAlignment::Left);
    EXPECT_EQ(row(*screen, 1)->pointL()->text(), "男");
    // The phone row uses the same cell class as the others, but its value label gives way to the
    // phone field and the code button.
    EXPECT_TRUE(row(*screen, 2)->pointL()->isHidden());
    EXPECT_TRUE(screen->phoneField()->isDescendantOf(row(*screen, 2).get()));
    EXPECT_TRUE(screen->codeBtn()->isDescendantOf(row(*screen, 2).get()));
    EXPECT_TRUE(screen->codeField()->isDescendantOf(row(*screen, 3).get()));
    EXPECT_TRUE(driver.sees(core::L("CP_SKIPVERIF")));

    // Rebuilt rows keep their own content.
    screen->tableView()->reloadData();
    driver.idle();
    EXPECT_EQ(row(*screen, 0)->pointL()->text(), "王五");
    // Guards against cell reuse: a cell that served the phone row has its value label hidden, and
    // must show it again when it serves the name row.
    EXPECT_FALSE(row(*screen, 0)->pointL()->isHidden());
    EXPECT_TRUE(screen->phoneField()->isDescendantOf(row(*screen, 2).get()));
    EXPECT_TRUE(screen->codeField()->isDescendantOf(row(*screen, 3).get()));
}

TEST_F(PhoneVerificationTest, WithoutUserDetailNameAndSexAreEmpty)
{
    // Signs in without storing a detail, which is why showForFreshman is not used here.
    signIn("20160101", "new123");
    auto screen = show<PhoneVerificationController>();
    EXPECT_EQ(row(*screen, 0)->pointL()->text(), "");
    EXPECT_EQ(row(*screen, 1)->pointL()->text(), "");
}

TEST_F(PhoneVerificationTest, PhoneFieldStopsAtElevenCharactersCodeFieldDoesNot)
{
    auto screen = showForFreshman();
    // Twelve digits are typed: the first eleven stay, the last "1" is dropped and the toast tells
    // of the limit.
    driver.type(screen->phoneField(), "139000000091");
    EXPECT_EQ(screen->phoneField()->text(), "13900000009");
    EXPECT_EQ(lastToast(), core::L("CP_PHONEELERN"));

    // A pasted character outside the basic plane is kept whole or left out, never split.
    screen->phoneField()->setText("");
    driver.type(screen->phoneField(), "");
    // Ten digits, one emoji and "5" make twelve characters, so the emoji is the eleventh and stays
    // while the "5" goes. The literal is in two pieces because a "5" straight after \x80 would be
    // read as part of the hex escape.
    driver.paste("1390000000\xF0\x9F\x98\x80" "5");
    EXPECT_EQ(screen->phoneField()->text(), "1390000000\xF0\x9F\x98\x80");

    driver.type(screen->codeField(), "1234567890123");
    EXPECT_EQ(screen->codeField()->text(), "1234567890123");
}

TEST_F(PhoneVerificationTest, CodeButtonCountsDownSixtySecondsWhateverTheServerSays)
{
    auto screen = showForFreshman();
    auto button = screen->codeBtn();
    driver.type(screen->phoneField(), "13900000009");
    driver.endEditing();
    ASSERT_TRUE(driver.tap(button));
    // Read before any reply is awaited: the count-down starts with the tap, not with the server's
    // answer.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->backgroundColor(), kGrey);
    EXPECT_EQ(button->currentTitle(), core::LF("CP_SECOND_SURPLUS", { 60LL }));
    // Every title is drawn whole inside the 77-point button: the countdown in a smaller font
    // rather than cut, the short titles at 12 points.
    auto drawnWhole = [&] {
        auto needed = gfx::sizeOfText(button->currentTitle(), button->titleFont()).width;
        auto frame = button->titleFrame();
        // The first two conditions keep the title inside the button, the third catches one cut to
        // fit. Half a point of slack allows for rounding in the measured width.
        return frame.x() >= 0 && frame.maxX() <= button->width() && frame.width() + 0.5 >= needed;
    };
    EXPECT_TRUE(drawnWhole());
    EXPECT_LT(button->titleFont().size, 12);
    // After 1 second the title says 59, after 59 seconds it says 1, and the button stays disabled
    // throughout. The sixtieth second, which ends the count, is waited for after the loop.
    for (int elapsed = 1; elapsed < 60; ++elapsed) {
        driver.wait(1.0);
        ASSERT_EQ(button->currentTitle(), core::LF("CP_SECOND_SURPLUS", { static_cast<long long>(60 - elapsed) })) << elapsed;
        ASSERT_FALSE(button->isEnabled()) << elapsed;
    }
    driver.wait(1.0);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->currentTitle(), core::L("CP_REGET"));
    EXPECT_EQ(button->backgroundColor(), kGreen);
    EXPECT_TRUE(drawnWhole());
    EXPECT_EQ(button->titleFont().size, 12);

    // The reply is awaited only now, so nothing above depends on it.
    waitForReplies("System_SendSmsVCode");
    auto sent = requestsOf("System_SendSmsVCode");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::textAt(sent[0].param, "sms_type"), "0003");
    EXPECT_EQ(core::textAt(sent[0].param, "phone"), "13900000009");
}

TEST_F(PhoneVerificationTest, InvalidPhoneAtCodeRequestSendsNothingAndDoesNotCount)
{
    auto screen = showForFreshman();
    driver.type(screen->phoneField(), "1234");
    driver.endEditing();
    driver.tap(screen->codeBtn());
    EXPECT_EQ(lastToast(), core::L("CP_PHONE_STYLEERROR"));
    EXPECT_TRUE(screen->codeBtn()->isEnabled());
    EXPECT_EQ(screen->codeBtn()->currentTitle(), core::L("CP_GAINCODE"));
    // A request could leave a little after the tap, so its absence is checked only after half a
    // second.
    driver.wait(0.5);
    EXPECT_TRUE(requestsOf("System_SendSmsVCode").empty());
}

TEST_F(PhoneVerificationTest, NextWithEmptyFieldsStillAsksTheServerAndShowsItsRefusal)
{
    auto screen = showForFreshman();
    driver.tap(screen->rightBarButton());
    waitForReplies("System_SmsVerify");
    auto sent = requestsOf("System_SmsVerify").at(0);
    EXPECT_EQ(core::textAt(sent.param, "phone"), "");
    EXPECT_EQ(core::textAt(sent.param, "sms_code"), "");
    // Compared with the reply's own text, so the test does not fix the server's wording.
    EXPECT_EQ(lastToast(), core::textAt(sent.reply, "info"));
    EXPECT_TRUE(requestsOf("Member_ChangeInfo").empty());
    EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(PhoneVerificationTest, VerifiedNumberIsStoredAndTheFormFollows)
{
    auto screen = showForFreshman();
    // Kept to show at the end that the new number goes into the user detail and leaves the session
    // as it was.
    auto sessionBefore = LoginUserInfo::dictionary();
    driver.type(screen->phoneField(), "13900000009");
    driver.endEditing();
    driver.tap(screen->codeBtn());
    waitForReplies("System_SendSmsVCode");
    auto code = sandbox->smsCodeFor("13900000009");
    // Stops the test before the empty optional would be dereferenced below.
    ASSERT_TRUE(code);
    driver.type(screen->codeField(), *code);
    driver.tap(screen->rightBarButton());
    // The change is sent only after the code has been verified, so this wait covers
    // System_SmsVerify too.
    waitForReplies("Member_ChangeInfo");
    driver.settle();

    auto change = requestsOf("Member_ChangeInfo").at(0).param;
    EXPECT_EQ(core::textAt(change, "user_phone"), "13900000009");
    for (const char* key : { "sex", "birthday", "user_email", "signed" })
        EXPECT_EQ(core::textAt(change, key), "") << key;
    EXPECT_EQ(core::textAt(requestsOf("System_SmsVerify").at(0).param, "sms_type"), "0003");
    EXPECT_EQ(LoginUserDetail::text("user_phone"), "13900000009");
    // The number is added to the stored detail and does not replace it: the name from
    // showForFreshman is still there.
    EXPECT_EQ(LoginUserDetail::text("user_name"), "王五");
    EXPECT_EQ(LoginUserInfo::dictionary(), sessionBefore);
    EXPECT_TRUE(showsPerfectInfo());
}

TEST_F(PhoneVerificationTest, RefusedChangeShowsTheReasonAndStoresNothing)
{
    auto screen = showForFreshman();
    // The number belongs to another account: the code verifies, the change is refused.
    driver.type(screen->phoneField(), "13800000001");
    driver.endEditing();
    driver.tap(screen->codeBtn());
    waitForReplies("System_SendSmsVCode");
    driver.type(screen->codeField(), sandbox->smsCodeFor("13800000001").value_or(""));
    driver.tap(screen->rightBarButton());
    waitForReplies("Member_ChangeInfo");
    auto refusal = requestsOf("Member_ChangeInfo").at(0).reply;
    // Makes sure the sandbox did refuse; otherwise the checks below would prove nothing about a
    // refusal.
    ASSERT_EQ(core::intAt(refusal, "state"), -1);
    EXPECT_EQ(lastToast(), core::textAt(refusal, "info"));
    EXPECT_EQ(LoginUserDetail::text("user_phone"), "");
    EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(PhoneVerificationTest, SkipOpensTheFormWithoutAnyRequest)
{
    auto screen = showForFreshman();
    driver.tap(core::L("CP_SKIPVERIF"));
    driver.settle();
    EXPECT_TRUE(showsPerfectInfo());
    driver.wait(0.5);
    // Covers everything since the screen was shown, the opening of the form included.
    EXPECT_TRUE(sandbox->requests().empty());
}

} // namespace
} // namespace kestro::testing
