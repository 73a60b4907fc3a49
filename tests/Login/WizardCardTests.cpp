// The cards on their own: what each style checks and reports, the code cards' bottom row, the
// choices of the registration cards, the error cards, and the keyboard moves on four screen sizes.

#include "CardRecorder.h"
#include "ScreenTest.h"

#include "Class/UI/Login/CPLoginViewController.h"

#include "Class/UI/Login/FrontCards.h"

#include <stdexcept>

#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/PopupPresenter.h"
#include "Platform/UI/ViewController.h"

using namespace kestro;
using kestro::testing::CardRecorder;
using kestro::testing::ScreenTest;

namespace {

// Fixture for cards shown one at a time without the login screen behind them. The recorder stands
// in as the card's delegate and notes calls as text without moving to another card, so a test that
// needs the next card has to show it itself. The recorder lives as long as the test, so calls from
// several cards pile up in one list unless the test clears it.
class WizardCardTest : public ScreenTest {
protected:
    // The base set-up has to run first, because the window that takes the host as its root is used
    // here without being made here.
    void SetUp() override
    {
        ScreenTest::SetUp();
        recorder = std::make_shared<CardRecorder>();
        host = std::make_shared<ui::ViewController>();
        window->setRootViewController(host);
    }

    // The delegate is set before the card is presented, so a tap is reported from the first
    // moment. Settling then lets the presentation finish; otherwise a test could measure a frame
    // or tap a button that is still on its way. Without a string the card is built with no value
    // at all, which differs from passing an empty one.
    std::shared_ptr<FrontView> show(FrontStyle style, std::optional<std::string> str = std::nullopt)
    {
        auto card = FrontView::initWithStyle(style, std::move(str));
        card->delegate = recorder;
        ui::PopupPresenter::shared().present(card, {}, {}, host->view());
        driver.settle();
        return card;
    }

    // The part of a shown card (the test stops when the card is of another purpose).
    template<class Part>
    Part& part(const std::shared_ptr<FrontView>& card)
    {
        // A null result means the card has no part of this type. Throwing ends the test before the
        // null pointer is dereferenced. The returned reference owns nothing, so it may be used
        // only while something still holds the card.
        auto* p = card->as<Part>();
        if (!p)
            throw std::logic_error("the card is of another purpose");
        return *p;
    }

    // Types into a field of the card and ends editing, as a person moving on would.
    void fill(const std::shared_ptr<ui::TextField>& field, const std::string& text)
    {
        // Typing adds to what the field already holds, so filling the same field twice joins the
        // two texts.
        driver.type(field, text);
        driver.endEditing();
    }

    std::shared_ptr<CardRecorder> recorder;
    std::shared_ptr<ui::ViewController> host;
};

using Calls = std::vector<std::string>;

TEST_F(WizardCardTest, LoginCardReportsTheTypedValuesOrTheMissingOne)
{
    struct Case {
        const char* number;
        const char* password;
        Calls expected;
        // Whether the card should be waiting after the tap: true for the accepted logins, false
        // when a value is missing.
        bool waiting;
    };
    const Case cases[] = {
        { "20150101", "abc123", { "userLoginWithUserName(20150101,abc123)" }, true },
        { " 20150101 ", "abc 123", { "userLoginWithUserName( 20150101 ,abc 123)" }, true }, // not trimmed
        { "20150101", "", { "goNumNilView" }, false },
        { "", "abc123", { "goNumNilView" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.number) + "/" + c.password);
        // The recorder is shared by the cards of this loop, so calls left from the case before
        // would break the exact comparison below.
        recorder->calls.clear();
        auto card = show(FrontStyle::Login);
        auto& login = part<LoginCard>(card);
        // An empty value means the field is never touched, so these cases cover a field left alone
        // and not one that was typed into and emptied.
        if (*c.number)
            fill(login.phoneField2(), c.number);
        if (*c.password)
            fill(login.pwdField(), c.password);
        driver.tap(login.loginBtn());
        EXPECT_EQ(recorder->calls, c.expected);
        EXPECT_EQ(card->isWaiting(), c.waiting);
    }
    recorder->calls.clear();
    auto card = show(FrontStyle::Login);
    // The forgotten-password button hands over the number as typed so far; four digits are enough,
    // since nothing is checked on this way out.
    fill(part<LoginCard>(card).phoneField2(), "2015");
    driver.tap(part<LoginCard>(card).forgetPwdBtn());
    driver.tap(card->littleBtn());
    EXPECT_EQ(recorder->calls, (Calls { "goNewPwdView(2015)", "goCPLogin" }));
}

TEST_F(WizardCardTest, NewPasswordCardChecksNumberThenPasswordRule)
{
    struct Case {
        const char* number;
        const char* password;
        std::string toast; // empty: accepted
    };
    // The second row has both values wrong and expects the number's message, which fixes the order
    // of the checks. The next two each break the password rule in one way: "abc12" mixes letters
    // and digits but has five characters, "123456" is long enough but has no letter.
    const Case cases[] = {
        { "", "abc123", "学号不能为空" },
        { "", "abc", "学号不能为空" },
        { "20150101", "abc12", core::L("CP_CHARCTERANDNUM") },
        { "20150101", "123456", core::L("CP_CHARCTERANDNUM") },
        { "20150101", "abc123", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.number) + "/" + c.password);
        recorder->calls.clear();
        // The toast log is shared too; emptying it keeps a message from an earlier case from
        // satisfying this one.
        ui::ToastLog::shared().clear();
        auto card = show(FrontStyle::NewPwd, std::string(c.number));
        auto& reset = part<NewPasswordCard>(card);
        // The number is not typed here: it comes from the string given to the card when it was
        // made.
        EXPECT_EQ(reset.phoneField2()->text(), c.number);
        fill(reset.pwdNewField(), c.password);
        driver.tap(reset.phoneVerBtn());
        if (c.toast.empty()) {
            EXPECT_EQ(recorder->calls, Calls { std::string("userResetPswWithPhone(") + c.number + "," + c.password + ")" });
            EXPECT_TRUE(card->isWaiting());
        } else {
            EXPECT_TRUE(recorder->calls.empty());
            EXPECT_EQ(lastToast(), c.toast);
            EXPECT_EQ(reset.pwdNewField()->text(), c.password); // kept as typed
        }
    }
    EXPECT_EQ(part<NewPasswordCard>(show(FrontStyle::NewPwd)).phoneField2()->text(), "");
}

TEST_F(WizardCardTest, CodeCardsTurnTheirBottomRowIntoCompleteFromSixCharacters)
{
    for (FrontStyle style : { FrontStyle::FirstCode, FrontStyle::SecondCode }) {
        SCOPED_TRACE(static_cast<int>(style));
        recorder->calls.clear();
        auto card = show(style);
        // The two pairs differ in both values, so a card that reported the other pair would be
        // caught: the first code card must use the register pair, the second the forget pair.
        card->tempRegisterPhone = "13911112222";
        card->tempRegisterPwd = "abc123";
        card->tempForgetPhone = "20150101";
        card->tempForgetPwd = "new1234";
        bool first = style == FrontStyle::FirstCode;
        auto& code = part<CodeCard>(card);
        auto send = code.moreSendBtn();
        auto edit = code.editBtn();
        EXPECT_EQ(send->accessibilityIdentifier, first ? "moreSendBtn" : "moreSendBtn2");
        EXPECT_EQ(edit->accessibilityIdentifier, first ? "editBtn" : "editBtn2");
        // The bottom row's frames are measured against the panel's width, so the expectations hold
        // for whatever screen the fixture starts with.
        double p = card->backV()->width();

        // Five characters are one short of the limit, so the row must still offer to resend; the
        // sixth is what switches it.
        driver.type(code.inputCodeField(), "12345");
        EXPECT_EQ(send->currentTitle(), core::L("CP_MORESEND"));
        driver.typeText("6");
        EXPECT_EQ(send->currentTitle(), core::L("CP_COMPLETE"));
        EXPECT_EQ(send->tag(), 200);
        // In its complete form the button starts at 0 and takes the whole row, which is why the
        // edit button and the line between them must be hidden.
        EXPECT_EQ(send->frame(), (ui::Rect { 0, 169, p, 40 }));
        EXPECT_TRUE(edit->isHidden());
        EXPECT_TRUE(code.verLineView()->isHidden());
        driver.deleteBackward();
        EXPECT_EQ(send->currentTitle(), core::L("CP_MORESEND"));
        EXPECT_EQ(send->tag(), 100);
        // Back in its resend form the button takes the right half less 1: with a panel 280 wide it
        // starts at 140 and is 139 wide.
        EXPECT_EQ(send->frame(), (ui::Rect { p / 2, 169, p / 2 - 1, 40 }));
        EXPECT_FALSE(edit->isHidden());
        // Resend: no overlay, the values the screen gave the card.
        driver.endEditing();
        driver.tap(send);
        EXPECT_FALSE(card->isWaiting());
        // Seven characters: all of them are reported.
        driver.type(code.inputCodeField(), "67");
        driver.endEditing();
        driver.tap(send);
        EXPECT_TRUE(card->isWaiting());
        // The wait leaves the card's close button in front of its overlay.
        driver.tap(card->littleBtn());
        // The same button produced the first two calls, one in each form; the third comes from the
        // close button during the wait. Both cards share this course and differ in the values they
        // resend and in the call that hands over the code.
        if (first) {
            EXPECT_EQ(recorder->calls, (Calls { "userGetSMSCodeWithName(13911112222,abc123,0001)", "userSaveSMSCode(1234567)", "goCPLogin" }));
        } else {
            EXPECT_EQ(recorder->calls, (Calls { "userGetSMSCodeWithName(20150101,new1234,0001)", "userResetPswWithSMSCode(1234567)", "goCPLogin" }));
        }
    }
    recorder->calls.clear();
    driver.tap(part<CodeCard>(show(FrontStyle::FirstCode)).editBtn());
    driver.tap(part<CodeCard>(show(FrontStyle::SecondCode)).editBtn());
    EXPECT_EQ(recorder->calls, (Calls { "goPhoneView", "goNewPwdView()" }));
}

TEST_F(WizardCardTest, GetCodeButtonIsLiveOnlyWithElevenDigitsAndSixCharacters)
{
    auto card = show(FrontStyle::Regist);
    auto& regist = part<RegisterCard>(card);
    auto button = regist.tipBtn();
    EXPECT_EQ(button->currentTitle(), core::L("CP_PASSWORD_STYLE"));
    driver.tap(button);
    EXPECT_TRUE(recorder->calls.empty());

    // The password is long enough but the number has ten digits, so one condition alone must not
    // make the button live.
    driver.type(regist.pwdField(), "abc123");
    driver.type(regist.phoneField(), "1391111222");
    EXPECT_EQ(button->currentTitle(), core::L("CP_PASSWORD_STYLE"));
    EXPECT_EQ(button->currentTitleColor(), ui::Color::black());
    driver.typeText("2");
    EXPECT_EQ(button->currentTitle(), core::L("CP_GAINCODE"));
    EXPECT_EQ(button->currentTitleColor(), ui::Color::rgb(0, 201, 69));
    // Typing nothing changes no text but moves the editing back to the password, so the deletion
    // shortens it to "abc12" and not the number.
    driver.type(regist.pwdField(), "");
    driver.deleteBackward();
    EXPECT_EQ(button->currentTitle(), core::L("CP_PASSWORD_STYLE"));
    driver.endEditing();
    driver.tap(button);
    EXPECT_TRUE(recorder->calls.empty());

    // Twelve digits make the button live, but the phone check refuses the number.
    driver.type(regist.pwdField(), "4");
    driver.type(regist.phoneField(), "3");
    driver.endEditing();
    driver.tap(button);
    EXPECT_EQ(recorder->calls, Calls { "goRegistBadView" });
    EXPECT_FALSE(card->isWaiting());

    recorder->calls.clear();
    auto fresh = show(FrontStyle::Regist);
    auto& again = part<RegisterCard>(fresh);
    fill(again.phoneField(), "13911112222");
    fill(again.pwdField(), "abc");
    // Added to the "abc" already there, this gives "abc123". Here the number was filled first, so
    // the button must become live whichever field is completed last.
    driver.type(again.pwdField(), "123");
    driver.endEditing();
    driver.tap(again.tipBtn());
    // A single tap reports two calls, and their order counts: the code is requested before the
    // move to the code card.
    EXPECT_EQ(recorder->calls, (Calls { "userGetSMSCodeWithName(13911112222,abc123,0001)", "goCodeView1" }));
    EXPECT_TRUE(fresh->isWaiting());
}

TEST_F(WizardCardTest, NameCardChecksNameLengthInUtf16UnitsAndTheSex)
{
    struct Case {
        const char* name;
        int sexTag; // -1 none, 1 male, 0 female
        Calls expected;
    };
    const std::string missing = core::L("CP_NAMEANDSEXNIL");
    const std::string tooLong = core::L("CP_NAMEEIGHT");
    // Length is checked before presence: nine characters without a sex give the length message,
    // not the missing one. Eight is the longest name accepted. Five emoji look shorter than that
    // but take two units each, so they count as 10 and are refused.
    const Case cases[] = {
        { "张三", -1, { "goNameBadViewWithError(" + missing + ")" } },
        { "", 1, { "goNameBadViewWithError(" + missing + ")" } },
        { "一二三四五六七八九", 1, { "goNameBadViewWithError(" + tooLong + ")" } },
        { "一二三四五六七八九", -1, { "goNameBadViewWithError(" + tooLong + ")" } },
        { "一二三四五六七八", 0, { "userSaveName(一二三四五六七八,女)", "goBirthView" } },
        { "Li", 1, { "userSaveName(Li,男)", "goBirthView" } },
        { "😀😀😀😀😀", 1, { "goNameBadViewWithError(" + tooLong + ")" } }, // 10 UTF-16 units
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->calls.clear();
        auto card = show(FrontStyle::NameCode);
        auto& name = part<NameCard>(card);
        if (*c.name)
            fill(name.nameField(), c.name);
        if (c.sexTag == 1)
            driver.tap(name.maleBtn());
        else if (c.sexTag == 0)
            driver.tap(name.femaleBtn());
        driver.tap(name.tipBtn2());
        EXPECT_EQ(recorder->calls, c.expected);
        // A refused case has one expected call, an accepted one has two. The call's name with its
        // opening bracket is 23 characters, so cutting from 23 and dropping 24 in total leaves the
        // bare message, which the card must also keep.
        if (c.expected.size() == 1) {
            EXPECT_EQ(card->nameTipString, c.expected[0].substr(23, c.expected[0].size() - 24));
        }
    }
    auto& name = part<NameCard>(show(FrontStyle::NameCode));
    // The two buttons exclude each other: choosing the second must clear the first, and the value
    // follows the last choice.
    driver.tap(name.maleBtn());
    driver.tap(name.femaleBtn());
    EXPECT_FALSE(name.maleBtn()->isSelected());
    EXPECT_TRUE(name.femaleBtn()->isSelected());
    EXPECT_EQ(name.mOrF(), "女");
    EXPECT_EQ(name.femaleBtn()->x(), name.maleBtn()->maxX() + 100);
}

TEST_F(WizardCardTest, BirthdayCardChecksPresenceThenTheDate)
{
    struct Case {
        const char* birthday;
        const char* role; // "" none, "t" teacher, "s" student
        Calls expected;
    };
    // A missing birthday and a missing role lead to the same card, and only when both are there is
    // the date checked. Of the two leap days 2012 passes because 12 is a multiple of 4. The saved
    // role is 1 for a teacher and 2 for a student.
    const Case cases[] = {
        { "", "s", { "goBirthNilView" } },
        { "1993-01-01", "", { "goBirthNilView" } },
        { "2013-02-29", "s", { "goBirthBadView" } }, // 13 is no multiple of 4
        { "1993-13-01", "t", { "goBirthBadView" } },
        { "2012-02-29", "t", { "userSaveBirthday(2012-02-29,1)" } },
        { "1993-01-01", "s", { "userSaveBirthday(1993-01-01,2)" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.birthday);
        recorder->calls.clear();
        auto card = show(FrontStyle::Birth);
        auto& birth = part<BirthdayCard>(card);
        if (*c.birthday)
            fill(birth.birthField(), c.birthday);
        if (*c.role)
            driver.tap(*c.role == 't' ? birth.teacherBtn() : birth.studentBtn());
        driver.tap(birth.tipBtn3());
        EXPECT_EQ(recorder->calls, c.expected);
        EXPECT_EQ(card->isWaiting(), c.expected[0].starts_with("userSave"));
        if (card->isWaiting()) {
            // The wait leaves the card's close button in front of its overlay: the way back to the
            // welcome stays open while the birthday is being saved.
            EXPECT_TRUE(driver.tap(ui::Query::id("leftTopXBtn"))) << "pressed instead: " << driver.touchTakenBy();
            EXPECT_EQ(recorder->calls.back(), "goWelcomeView");
        }
    }
    // Kept as a copy, so it can still be compared once the birthday card has replaced the name
    // card.
    auto maleFrame = part<NameCard>(show(FrontStyle::NameCode)).maleBtn()->frame();
    auto card = show(FrontStyle::Birth);
    auto& birth = part<BirthdayCard>(card);
    driver.tap(birth.studentBtn());
    // The second tap is deliberate: pressing a chosen role again must leave it chosen, not switch
    // it off.
    driver.tap(birth.studentBtn());
    EXPECT_EQ(birth.tOrS(), "2");
    EXPECT_TRUE(birth.studentBtn()->isSelected());
    EXPECT_FALSE(birth.teacherBtn()->isSelected());
    // The role buttons take the male button's size.
    EXPECT_EQ(birth.teacherBtn()->frame().size, maleFrame.size);
    EXPECT_EQ(birth.studentBtn()->frame().size, maleFrame.size);
    recorder->calls.clear();
    driver.tap(card->leftTopXBtn());
    driver.tap(part<WelcomeCard>(show(FrontStyle::Welcome)).tipBtn4());
    EXPECT_EQ(recorder->calls, (Calls { "goWelcomeView", "goNameView" }));
}

TEST_F(WizardCardTest, ErrorCardsShowTheirTextsAndRetryTheRightStep)
{
    struct Case {
        FrontStyle style;
        std::string title;
        std::string second;
        const char* retry;
        std::string step;
    };
    const Case cases[] = {
        { FrontStyle::RegisterBad, core::L("CP_REGIST_FAIL"), core::L("CP_CHECKACCOUNT"), "regiagainBtn", "goPhoneView" },
        { FrontStyle::CodeBad, core::L("CP_CODE_ERROR"), "", "codeagainBtn1", "goCodeView1" },
        { FrontStyle::NameBad, core::L("CP_BAD"), "名字太长", "nameagainBtn", "goNameView" },
        { FrontStyle::BirthNil, core::L("CP_BAD"), core::L("CP_BIRTHANDROLENIL"), "birthNilAgainBtn", "goBirthView" },
        { FrontStyle::BirthBad, core::L("CP_BAD"), core::L("CP_BIRTHSTYLE"), "birthBadAgainBtn", "goBirthView" },
        { FrontStyle::NumNil, core::L("CP_BAD"), core::L("CP_ACCOUNTANDPWDNIL"), "numNilAgainBtn", "goInputNum" },
        { FrontStyle::NumBad, core::L("CP_LOGIN_FAIL"), core::L("CP_CHECKACCOUNT"), "numBadAgainBtn", "goInputNum" },
        { FrontStyle::ResetPwdBad, core::L("CP_BAD"), core::L("CP_CHECKACCOUNT"), "resetPwdBadAgainBtn", "goNewPwdView()" },
        { FrontStyle::CodeBad2, core::L("CP_CODE_ERROR"), "", "codeagainBtn2", "goCodeView2()" },
    };
    // Empty for the first card, which has nothing to compare with. Later cards are compared with
    // the one before, so one shifted button anywhere in the chain fails.
    std::optional<ui::Rect> retryFrame;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        recorder->calls.clear();
        // All styles get the same string, but only the name card is expected to show it; the
        // others have fixed texts.
        auto card = show(c.style, std::string("名字太长"));
        EXPECT_EQ(card->backV()->frame(), (ui::Rect { 20, 20, card->width() - 40, 148 }));
        EXPECT_TRUE(driver.sees(c.title));
        if (!c.second.empty()) {
            EXPECT_TRUE(driver.sees(c.second));
        }
        auto retry = byId(c.retry);
        // The retry button sits at the same place whichever lines the card shows.
        if (retryFrame) {
            EXPECT_EQ(retry->frame(), *retryFrame);
        }
        retryFrame = retry->frame();
        driver.tap(retry);
        EXPECT_EQ(recorder->calls, Calls { c.step });
    }
}

TEST_F(WizardCardTest, StylesOutsideTheRangeGiveABareCard)
{
    // The values just outside the valid styles at either end. The card is made directly and not
    // presented, so the frame below is the one it is built with, before any screen size affects
    // it.
    for (int style : { 0, 18 }) {
        auto card = FrontView::initWithStyle(static_cast<FrontStyle>(style), std::string("x"));
        EXPECT_TRUE(card->subviews().empty());
        EXPECT_EQ(card->frame(), (ui::Rect { 0, 0, 335, 248 }));
        EXPECT_FALSE(card->backgroundColor().has_value());
    }
}

TEST_F(WizardCardTest, CardsMoveOutOfTheKeyboardByScreenHeight)
{
    struct Case {
        double width, height;
        std::optional<ui::Rect> editing; // nothing: the card stays centred
    };
    // On the 480 and 667 heights the card also shrinks, to the panel's size: 375 - 80 = 295 wide
    // and 208 high. On 568 it keeps its 280 by 248 and only moves, from 160 up to 60.
    const Case cases[] = {
        { 320, 480, ui::Rect { 20, 0, 240, 208 } },
        { 320, 568, ui::Rect { 20, 60, 280, 248 } },
        { 375, 667, ui::Rect { 20, 140, 295, 208 } },
        { 414, 736, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        // The size must be set before the window is made, and the host replaced with it, because
        // cards are presented over the host's view and the old one belongs to the previous window.
        device::Environment::current().setScreenSize(c.width, c.height);
        makeWindow();
        host = std::make_shared<ui::ViewController>();
        window->setRootViewController(host);
        for (FrontStyle style : { FrontStyle::Login, FrontStyle::Regist }) {
            auto card = show(style);
            auto password = style == FrontStyle::Login ? part<LoginCard>(card).pwdField() : part<RegisterCard>(card).pwdField();
            // Half the card's height of 248 is 124: on a 568 screen the top edge is at 284 - 124 =
            // 160.
            ui::Rect centred { 20, c.height / 2 - 124, c.width - 40, 248 };
            EXPECT_EQ(card->frame(), centred);
            EXPECT_EQ(card->backV()->frame(), (ui::Rect { 20, 20, c.width - 80, 208 }));
            // Cleared after the card is shown, so animations of the presentation are not mistaken
            // for the keyboard move.
            ui::AnimationLog::shared().clear();
            driver.type(password, "a");
            EXPECT_EQ(card->frame(), c.editing.value_or(centred));
            if (c.editing) {
                auto moves = ui::AnimationLog::shared().recordsNamed("animate");
                // Stops the test here, since taking the last element of an empty list is
                // undefined.
                ASSERT_FALSE(moves.empty());
                EXPECT_DOUBLE_EQ(moves.back().duration, 0.3);
                EXPECT_EQ(moves.back().key, ui::curveName(ui::CurveEaseInOut));
            }
            // The panel and its controls keep their frames while the card moves.
            EXPECT_EQ(card->backV()->frame(), (ui::Rect { 20, 20, c.width - 80, 208 }));
            driver.endEditing();
            // The end of editing must restore the size as well as the place, which matters on the
            // two heights where the card had shrunk.
            EXPECT_EQ(card->frame(), centred);
        }
    }
}

} // namespace
