// The freshman personal-data form: its checks in order, the limits, the rows keeping their values,
// the address row growing, the date panel, the new-phone switch, and the submission.

#include "ScreenTest.h"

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

#include "Class/UI/Application/FremanManagerListController.h"
#include "Class/UI/Login/BookPhoneCell.h"
#include "Class/UI/Login/PerfectInfoCell.h"
#include "Class/UI/Login/PerfectInfoController.h"

namespace kestro::testing {
namespace {

using Row = PerfectInfoController::Row;

// Drives the form the way a student would, through its fields and the bar button, then compares
// toasts, stored values and the request the sandbox recorded. Each test signs in and assigns
// screen before it calls a helper, since the helpers dereference it.
class PerfectInfoTest : public ScreenTest {
protected:
    // Null when the table returns no cell for the row or one of another class. It does not scroll,
    // so a row that may be out of view has to be brought in first, as typeRow does.
    std::shared_ptr<PerfectInfoCell> cell(int row)
    {
        return std::dynamic_pointer_cast<PerfectInfoCell>(
            screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
    }

    // Scrolls without animation and idles before asking for the cell, so that the row is built by
    // then. The ASSERT leaves only this helper: the test is marked failed but carries on after the
    // call.
    void typeRow(int row, const std::string& text)
    {
        screen->tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(row, 0), ui::TableViewScrollPosition::None, false);
        driver.idle();
        auto c = cell(row);
        ASSERT_TRUE(c) << row;
        driver.type(c->contentT(), text);
        driver.endEditing();
    }

    // The address has its own text view, reached through the screen and not through a
    // PerfectInfoCell's contentT.
    void typeAddress(const std::string& text)
    {
        driver.type(screen->addressTextV(), text);
        driver.endEditing();
    }

    // Leaves the arrival date and the new-phone switch alone. The form is accepted without them,
    // so a test that cares about either sets it separately.
    void fillAll()
    {
        typeRow(Row::IdCard, "110101200001011234");
        typeAddress("北京市海淀区中关村大街1号");
        typeRow(Row::Relatives, "王大");
        typeRow(Row::Relation, "父子");
        typeRow(Row::Contact, "13912345678");
        typeRow(Row::HighSchool, "第一中学");
    }

    // Returns without waiting for the server. A test that expects a request follows it with
    // waitForReplies; the local checks have shown their toast by the time idle returns.
    void submit()
    {
        driver.tap(screen->rightBarButton());
        driver.idle();
    }

    // The first form recorded, not the latest. at(0) needs one to exist, so wait for the reply
    // before calling this.
    core::Value sentForm() { return requestsOf("Member_Rookie_PersonInfo").at(0).param; }

    std::shared_ptr<PerfectInfoController> screen;
};

TEST_F(PerfectInfoTest, ChecksRunInOrderAndOnlyTheFirstFailureIsShown)
{
    signIn("20160101", "new123");
    screen = show<PerfectInfoController>();
    EXPECT_EQ(screen->titleLabel()->text(), "完善信息");
    EXPECT_EQ(screen->rightBarButton()->currentTitle(), "完成");

    struct Step {
        std::function<void()> fill;
        const char* message;
    };
    // The steps build on each other: each fill repairs what the step before complained about and
    // leaves the next check to fail. Their order is therefore the order of the checks, and a step
    // moved or dropped changes the message of those after it.
    const Step steps[] = {
        { [] {}, "身份证号不能为空" },
        { [&] { typeRow(Row::IdCard, "110101200001011234"); }, "地址不能为空" },
        { [&] { typeAddress("北京市海淀区"); }, "亲属姓名不能为空" },
        { [&] { typeRow(Row::Relatives, "王大"); }, "关系不能为空" },
        { [&] { typeRow(Row::Relation, "父子"); }, "联系方式不能为空" },
        { [&] { typeRow(Row::Contact, "12345"); }, "手机号格式不正确" },
        { [&] {
             // Clears the 12345 of the step before, so that the row ends up with exactly
             // 13912345678 and passes the format check.
             cell(Row::Contact)->contentT()->setText("");
             typeRow(Row::Contact, "13912345678");
         },
            "毕业学校不能为空" },
    };
    size_t shown = 0;
    for (const auto& step : steps) {
        step.fill();
        submit();
        ++shown;
        // The log is not cleared between steps, so the total must grow by exactly one per submit.
        // A form that reported two failures at once would give 2 after the first step.
        ASSERT_EQ(toasts().size(), shown) << step.message;
        EXPECT_EQ(lastToast(), step.message);
    }
    // Gives a request sent by mistake time to reach the sandbox before the list is checked for
    // being empty.
    driver.wait(0.5);
    EXPECT_TRUE(requestsOf("Member_Rookie_PersonInfo").empty());
}

TEST_F(PerfectInfoTest, IdentityCardNumberStopsAtEighteenAndEndsEditing)
{
    signIn("20160101", "new123");
    screen = show<PerfectInfoController>();
    auto field = cell(Row::IdCard)->contentT();
    // paste names no field and goes to the one being edited, so typing an empty text first puts
    // the editing here without adding a character.
    driver.type(field, "");
    driver.paste("11010120000101123456");
    // 20 characters were pasted; the first 18 stay and the trailing 56 is cut. The screen's own
    // value must be cut as well, since that is what outlives the cell.
    EXPECT_EQ(field->text(), "110101200001011234");
    EXPECT_EQ(screen->valueOfRow(Row::IdCard), "110101200001011234");
    EXPECT_EQ(lastToast(), "身份证号不能超过18位");
    EXPECT_FALSE(field->isEditing());
}

TEST_F(PerfectInfoTest, RowsKeepTheirValuesWhenRebuiltOnASmallScreen)
{
    // At 300 points high the rows do not all fit, so scrolling takes some of them out of view. The
    // size is set before the screen is shown, so the layout starts from it.
    device::Environment::current().setScreenSize(320, 300);
    signIn("20160101", "new123");
    screen = show<PerfectInfoController>();
    fillAll();
    // Scrolled out and back, and reloaded: every row is built again from the screen's values.
    screen->tableView()->scrollToBottom();
    driver.idle();
    screen->tableView()->scrollToTop();
    driver.idle();
    screen->tableView()->reloadData();
    driver.idle();
    EXPECT_EQ(cell(Row::IdCard)->contentT()->text(), "110101200001011234");
    EXPECT_EQ(cell(Row::Relatives)->contentT()->text(), "王大");
    EXPECT_EQ(cell(Row::Relation)->contentT()->text(), "父子");
    EXPECT_EQ(screen->addressTextV()->text(), "北京市海淀区中关村大街1号");

    // Sending the form after the rebuilds shows that the values survive in the request too, not
    // just in the visible cells.
    submit();
    waitForReplies("Member_Rookie_PersonInfo");
    auto form = sentForm();
    EXPECT_EQ(core::textAt(form, "id_card"), "110101200001011234");
    EXPECT_EQ(core::textAt(form, "home_adress"), "北京市海淀区中关村大街1号");
    EXPECT_EQ(core::textAt(form, "parents"), "王大");
    EXPECT_EQ(core::textAt(form, "relationship"), "父子");
    EXPECT_EQ(core::textAt(form, "contact"), "13912345678");
    EXPECT_EQ(core::textAt(form, "high_school"), "第一中学");
    EXPECT_EQ(core::textAt(form, "anticipate_date"), "") << "no date was picked";
    EXPECT_EQ(core::textAt(form, "want_new_phone"), "0");
}

TEST_F(PerfectInfoTest, EmptyRowsSayWhatTheyWantAndTheAddressLinesUpWithTheFields)
{
    signIn("20160101", "new123");
    screen = show<PerfectInfoController>();
    for (const char* key : { "CP_INPUT_IDCARD", "CP_INPUT_HOMEADDRESS", "CP_INPUT_RELATIVENAME", "CP_INPUT_RELATION",
             "CP_INPUT_CONTACT", "CP_INPUT_HIGHSCHOOL", "CP_CHOOSE_ARRIVALDATE" }) {
        // Checked first so that a key missing from the texts is reported as that, not as a prompt
        // that cannot be seen.
        ASSERT_TRUE(core::Localization::hasKey(key)) << key;
        EXPECT_TRUE(driver.sees(core::L(key))) << key;
    }
    typeRow(Row::IdCard, "1101");
    typeAddress("北京");
    EXPECT_FALSE(driver.sees(core::L("CP_INPUT_IDCARD"))) << "a typed row shows its text instead";
    EXPECT_FALSE(driver.sees(core::L("CP_INPUT_HOMEADDRESS")));

    // The address's first line starts where the other rows' texts do, at the same height in its row.
    auto field = cell(Row::Relatives)->contentT();
    auto fieldText = field->convertRectTo(field->textRect(), nullptr);
    // The field centres its line, so the line's top is the middle less half a line height, taken
    // relative to the row. With the middle at 122, a line height of 20 and the row at 100, that is
    // 122 - 10 - 100 = 12.
    double fieldTop = fieldText.midY() - gfx::metricsOf(field->font).lineHeight / 2 - cell(Row::Relatives)->frameInWindow().y();
    auto address = screen->addressTextV();
    // A text view's glyphs start inside its frame, after the container inset and the line fragment
    // padding, so both are added before comparing with the field's text.
    double addressX = address->frameInWindow().x() + address->textContainerInset.left + address->lineFragmentPadding;
    double addressTop = address->frameInWindow().y() + address->textContainerInset.top - cell(Row::Address)->frameInWindow().y();
    EXPECT_NEAR(addressX, fieldText.x(), 1);
    EXPECT_NEAR(addressTop, fieldTop, 1.5);
}

TEST_F(PerfectInfoTest, AddressRowGrowsWithItsTextAndShrinksBack)
{
    signIn("20160101", "new123");
    screen = show<PerfectInfoController>();
    EXPECT_EQ(screen->addressRowHeight(), 44);
    std::string longAddress;
    // 14 characters eight times over, 112 in all, which is far too long for one line.
    for (int i = 0; i < 8; ++i)
        longAddress += "北京市海淀区中关村大街一号院";
    typeAddress(longAddress);
    double textHeight = screen->addressTextV()->height();
    ASSERT_GT(textHeight, 34);
    EXPECT_GE(textHeight, screen->addressTextV()->sizeThatFits({}).height) << "no line of the address is cut";
    // The row is the text height plus 7, and its separator sits one point above the bottom edge: a
    // text 60 high gives a row of 67 with the line at 66. The table's own rect is checked as well,
    // because the screen's figure alone would not show that the table was laid out again.
    EXPECT_EQ(screen->addressRowHeight(), textHeight + 7);
    EXPECT_EQ(screen->tableView()->rectForRowAtIndexPath(ui::IndexPath::forRow(Row::Address, 0)).height(), textHeight + 7);
    EXPECT_EQ(cell(Row::Address)->lineV()->y(), textHeight + 6);

    // Empties the view first, so that the short address stands alone and the row can fall back to
    // 44, with the line at 43.
    screen->addressTextV()->setText("");
    typeAddress("北京");
    EXPECT_EQ(screen->addressRowHeight(), 44);
    EXPECT_EQ(screen->tableView()->rectForRowAtIndexPath(ui::IndexPath::forRow(Row::Address, 0)).height(), 44);
    EXPECT_EQ(cell(Row::Address)->lineV()->y(), 43);
}

TEST_F(PerfectInfoTest, DatePanelConfirmTakesThePickedDayCancelChangesNothing)
{
    signIn("20160101", "new123");
    screen = show<PerfectInfoController>();
    double height = device::Environment::current().screenSize().height;
    // The closed panel waits below the bottom edge; open, its top is 250 points above that edge.
    EXPECT_GT(screen->datePickerBgView()->y(), height);

    driver.tap(screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(Row::ArrivalDate, 0)));
    driver.settle();
    EXPECT_EQ(screen->datePickerBgView()->y(), height - 250);
    screen->datePicker()->pickText("2026-09-01");
    driver.tap(core::L("CP_CONFIRM"));
    driver.settle();
    EXPECT_GT(screen->datePickerBgView()->y(), height);
    EXPECT_EQ(cell(Row::ArrivalDate)->contentT()->text(), "2026-09-01");
    EXPECT_EQ(screen->valueOfRow(Row::ArrivalDate), "2026-09-01");

    driver.tap(screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(Row::ArrivalDate, 0)));
    driver.settle();
    // The picker itself moves to the 5th, so the row and the screen's value stay on the 1st only
    // if cancelling ignores the picker.
    screen->datePicker()->pickText("2026-09-05");
    driver.tap(core::L("CP_CANCLE"));
    driver.settle();
    EXPECT_EQ(cell(Row::ArrivalDate)->contentT()->text(), "2026-09-01");
    EXPECT_EQ(screen->valueOfRow(Row::ArrivalDate), "2026-09-01");

    // The form sent afterwards must carry the confirmed day, not the one the picker was left on.
    fillAll();
    submit();
    waitForReplies("Member_Rookie_PersonInfo");
    EXPECT_EQ(core::textAt(sentForm(), "anticipate_date"), "2026-09-01");
}

TEST_F(PerfectInfoTest, SwitchDecidesWantNewPhoneAndShowsItAfterARebuild)
{
    signIn("20160101", "new123");
    screen = show<PerfectInfoController>();
    // Scrolls and looks the cell up on every call, because a reload may replace it and a cell kept
    // from before would show an old switch.
    auto bookCell = [&] {
        screen->tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(Row::NewPhone, 0), ui::TableViewScrollPosition::None, false);
        driver.idle();
        return std::dynamic_pointer_cast<BookPhoneCell>(screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(Row::NewPhone, 0)));
    };
    ASSERT_TRUE(bookCell());
    EXPECT_FALSE(bookCell()->witch()->isOn());
    driver.tap(bookCell()->witch());
    EXPECT_TRUE(screen->wantsNewPhone());
    driver.tap(bookCell()->witch());
    EXPECT_FALSE(screen->wantsNewPhone());
    // The third tap leaves the switch on, so a rebuilt cell that fell back to off would disagree
    // with the value to be sent.
    driver.tap(bookCell()->witch());
    screen->tableView()->reloadData();
    driver.idle();
    EXPECT_TRUE(bookCell()->witch()->isOn()) << "the switch shows what will be sent";

    fillAll();
    submit();
    waitForReplies("Member_Rookie_PersonInfo");
    EXPECT_EQ(core::textAt(sentForm(), "want_new_phone"), "1");
}

TEST_F(PerfectInfoTest, AcceptedFormEndsTheFirstRunAndPresentsTheAdmissionMenu)
{
    signIn("20160101", "new123");
    auto before = LoginUserInfo::dictionary();
    // Without the key beforehand, its absence afterwards would prove nothing.
    ASSERT_TRUE(before.contains("new_join"));
    screen = show<PerfectInfoController>();
    fillAll();
    submit();
    waitForReplies("Member_Rookie_PersonInfo");
    EXPECT_EQ(lastToast(), "资料完善成功");
    auto after = LoginUserInfo::dictionary();
    EXPECT_FALSE(after.contains("new_join"));
    // Taking the key out of the old copy lets a single comparison cover all the others.
    before.erase("new_join");
    EXPECT_EQ(after, before) << "every other key stays as it was";

    // The menu comes a moment after the reply: nothing is presented yet, and exactly one
    // controller is after 0.3 seconds and the end of the animation.
    EXPECT_TRUE(driver.presentedControllers().empty());
    driver.wait(0.3);
    driver.settle();
    auto presented = driver.presentedControllers();
    ASSERT_EQ(presented.size(), 1u);
    auto menuNav = std::dynamic_pointer_cast<ui::NavigationController>(presented[0]);
    ASSERT_TRUE(menuNav);
    EXPECT_TRUE(menuNav->isNavigationBarHidden());
    auto menu = std::dynamic_pointer_cast<FremanManagerListController>(menuNav->viewControllers().at(0));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->index(), 3);
    waitForReplies("Member_Rookie_Guide");
    EXPECT_TRUE(driver.sees("新生入学"));
}

TEST_F(PerfectInfoTest, RefusalKeepsTheSessionAndTheForm)
{
    signIn("20160101", "new123");
    auto before = LoginUserInfo::dictionary();
    screen = show<PerfectInfoController>();
    fillAll();
    cell(Row::HighSchool)->contentT()->setText("");
    // The one difference from the form accepted above. The screen's own checks let the 201
    // characters through, so the refusal comes from the server.
    typeRow(Row::HighSchool, std::string(201, 'x'));
    submit();
    waitForReplies("Member_Rookie_PersonInfo");
    auto refusal = requestsOf("Member_Rookie_PersonInfo").at(0).reply;
    ASSERT_EQ(core::intAt(refusal, "state"), -1);
    EXPECT_EQ(lastToast(), core::textAt(refusal, "info"));
    EXPECT_EQ(LoginUserInfo::dictionary(), before);
    EXPECT_EQ(screen->valueOfRow(Row::IdCard), "110101200001011234");
    // Longer than the 0.3 seconds after which an accepted form has its menu up, so a menu
    // presented by mistake would be seen.
    driver.wait(1);
    EXPECT_TRUE(driver.presentedControllers().empty());
}

TEST_F(PerfectInfoTest, AReplyWithStateZeroShowsNothingAndKeepsTheSessionAndTheForm)
{
    signIn("20160101", "new123");
    auto before = LoginUserInfo::dictionary();
    screen = show<PerfectInfoController>();
    fillAll();
    sandbox->setFault("Member_Rookie_PersonInfo", sandbox::Fault::answer({ { "state", 0 }, { "info", "系统繁忙" } }));
    // Empties the log right before the submit, so that any text found later came from this reply.
    ui::ToastLog::shared().clear();
    submit();
    waitForReplies("Member_Rookie_PersonInfo");
    settle();
    // The streamed front() is evaluated only when the expectation fails, which is when the list
    // has an entry.
    EXPECT_TRUE(ui::ToastLog::shared().texts().empty()) << ui::ToastLog::shared().texts().front();
    EXPECT_FALSE(driver.find(ui::Query::className("LoadingOverlay")));
    EXPECT_EQ(LoginUserInfo::dictionary(), before);
    EXPECT_EQ(screen->valueOfRow(Row::IdCard), "110101200001011234");
    driver.wait(1);
    EXPECT_TRUE(driver.presentedControllers().empty());
}

TEST_F(PerfectInfoTest, TransportFailureHidesTheOverlayAndSaysSo)
{
    signIn("20160101", "new123");
    screen = show<PerfectInfoController>();
    fillAll();
    // Cut off only now, because signing in needs the network; the filled form passes the local
    // checks and fails at the request.
    device::Environment::current().setNetworkReachable(false);
    submit();
    waitUntil([&] { return lastToast() == "数据异常！"; });
    EXPECT_FALSE(driver.find(ui::Query::className("LoadingOverlay")));
    // The key goes only with an accepted form, so a failed submission leaves the first run open.
    EXPECT_TRUE(LoginUserInfo::dictionary().contains("new_join"));
}

} // namespace
} // namespace kestro::testing
