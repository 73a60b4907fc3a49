// The statistics query form: its defaults, the day rules of its two dates, and where confirming
// leads for a student (own totals, then the courses) and for a teacher (the whole class, or a member).

#include "RecordFixture.h"

#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Record/ApplicationStatisticController.h"
#include "Class/UI/Record/CourseAllStatisticController.h"
#include "Class/UI/Record/CourseAttendanceStatisticController.h"

using namespace kestro;
using namespace kestro::testing;

namespace {

// Row order matters here: the tests expect the first class to be chosen on opening, and they reach
// the second with row 1 of the wheel. The second class has an empty eas_id, so only the first can
// give the member picker a group to show.
const core::Value kTwoClasses = { { "state", 1 },
    { "class_list",
        { { { "class_id", "c-1" }, { "class_name", "软件工程1501班" }, { "eas_id", "group_se1501" } },
            { { "class_id", "c-2" }, { "class_name", "英语1501班" }, { "eas_id", "" } } } } };

class ApplicationStatisticTest : public RecordScreenTest {
protected:
    // The class reply is planted before the form is shown, because the form asks for its classes
    // on opening. Clearing the requests first keeps those of sign-in, or of an earlier form in the
    // same test, out of later lookups by index such as requestsOf(...)[0].
    std::shared_ptr<ApplicationStatisticController> openForm(const core::Value& classes = kTwoClasses)
    {
        sandbox->setFault("Member_Get_Class", sandbox::Fault::answer(classes));
        sandbox->clearRequests();
        auto form = show<ApplicationStatisticController>();
        waitForReplies("Member_Get_Class");
        return form;
    }
    // Picks a day for row 0 or 1 and confirms; the toast it caused ("" when none).
    std::string pickDay(ApplicationStatisticController& form, int row, const std::string& day)
    {
        // The count is taken before confirming, so that a toast left from an earlier step is not
        // reported as this one's.
        size_t before = toasts().size();
        form.selectRow(row);
        form.datePicker()->setDate(shanghai(day + " 00:00:00"));
        form.btnSelect(1);
        std::string toast = toasts().size() > before ? toasts().back() : "";
        // A refused day leaves the panel up, and row taps are ignored while it is up. Cancelling
        // here lets the next step of a case open its own row.
        if (form.isDateViewShow())
            form.btnSelect(0);
        return toast;
    }
};

TEST_F(ApplicationStatisticTest, AStudentGetsTheLastWeekAndOwnTotals)
{
    // The default end is 2026-03-02 and the start is seven days earlier. February 2026 has 28
    // days, so that is 2026-02-23.
    signIn("20150101", "abc123");
    auto form = openForm();
    EXPECT_EQ(form->rowValue(0), "2026-02-23");
    EXPECT_EQ(form->rowValue(1), "2026-03-02");
    EXPECT_EQ(form->rowValue(2), "软件工程1501班");
    EXPECT_EQ(form->rowValue(3), "张三");
    // The student row is fixed for a student.
    form->selectRow(3);
    // Settling first gives a wrongly opened picker time to appear, so the check on the top screen
    // means something.
    settle();
    EXPECT_EQ(driver.topController(), form);

    // The second class on the wheel.
    form->selectRow(2);
    // Row 1 of the wheel's only used column is the second class, c-2. The form takes it over when
    // button 1 is pressed.
    form->classPicker()->pickRow(1, 0);
    form->btnClassSelect(1);
    EXPECT_EQ(form->rowValue(2), "英语1501班");

    form->clickRightBarButton();
    waitForReplies("RollCall_PersonTotalSign");
    auto sent = requestsOf("RollCall_PersonTotalSign")[0].param;
    // The code stays empty because this query covers all courses; the lesson detail sends its
    // lesson key in the same field.
    EXPECT_EQ(core::textAt(sent, "source_code"), "");
    EXPECT_EQ(core::textAt(sent, "user_code"), LoginUserInfo::text("pk_user"));
    EXPECT_EQ(core::textAt(sent, "start"), "2026-02-23");
    EXPECT_EQ(core::textAt(sent, "end"), "2026-03-02");
    auto all = std::dynamic_pointer_cast<CourseAllStatisticController>(driver.topController());
    ASSERT_TRUE(all);
    // The value 0 marks the way in from this form. The lesson detail opens its statistics screen
    // with 1.
    EXPECT_EQ(all->fromType, 0);
    EXPECT_EQ(all->classpk, "c-2");
    EXPECT_EQ(all->startTime, "2026-02-23");
    // The title is built from both dates without the year: 2026-02-23 and 2026-03-02 become
    // 02/23-03/02.
    EXPECT_EQ(all->titleLabel()->text(), "02/23-03/02");
}

// The two rules differ on equality. A new start may fall on the stored end, but a new end must be
// later than the stored start. Each pick is checked against the other date as it stands at that
// moment, so the order of the steps decides the outcome.
TEST_F(ApplicationStatisticTest, DayRulesOfStartAndEnd)
{
    signIn("20150101", "abc123");
    auto form = openForm();
    struct Step {
        int row;
        const char* day;
        const char* toastKey;
    };
    // An empty toastKey means the day is accepted. The start and end are those left after the last
    // step, so a refused step must leave its old date in place.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* start;
        const char* end;
    };
    // In the second case the end moves to 03-12 and is kept; the start 03-13 is then refused and
    // stays at the default 02-23. In the last case the default end 03-02 alone is enough to refuse
    // 03-05.
    const Case cases[] = {
        { "start on the stored end", { { 1, "2026-03-12", "" }, { 0, "2026-03-12", "" } }, "2026-03-12", "2026-03-12" },
        { "start after the end", { { 1, "2026-03-12", "" }, { 0, "2026-03-13", "CP_START_EARLYEND" } }, "2026-02-23", "2026-03-12" },
        { "end on the start", { { 0, "2026-02-25", "" }, { 1, "2026-02-25", "CP_ENDLATESTART" } }, "2026-02-25", "2026-03-02" },
        { "end before the start", { { 0, "2026-03-01", "" }, { 1, "2026-02-28", "CP_ENDLATESTART" } }, "2026-03-01", "2026-03-02" },
        { "end the day after", { { 0, "2026-02-25", "" }, { 1, "2026-02-26", "" } }, "2026-02-25", "2026-02-26" },
        { "a start after the default end", { { 0, "2026-03-05", "CP_START_EARLYEND" } }, "2026-02-23", "2026-03-02" },
    };
    for (const auto& c : cases) {
        // A fresh form for each case brings back the defaults 02-23 and 03-02, which several
        // expected results rely on.
        auto f = openForm();
        for (const auto& s : c.steps)
            EXPECT_EQ(pickDay(*f, s.row, s.day), *s.toastKey ? word(s.toastKey) : "") << c.what;
        EXPECT_EQ(f->startTime(), c.start) << c.what;
        EXPECT_EQ(f->endTime(), c.end) << c.what;
    }
    // While the date panel is up, row taps do nothing.
    form->selectRow(0);
    // The tap on row 0 has opened the date panel, so this tap on the class row must not open the
    // class panel over it.
    form->selectRow(2);
    EXPECT_FALSE(form->isClassViewShow());
    EXPECT_EQ(ApplicationStatisticController::compareDate("", "2026-03-01"), 0);
}

// The reply itself succeeds with state 1; only its list is empty. Without a class the form stays
// without values, and no totals may be asked for.
TEST_F(ApplicationStatisticTest, NoClassesLeaveTheFormWithoutValues)
{
    signIn("20150101", "abc123");
    auto form = openForm({ { "state", 1 }, { "class_list", core::Value::array() } });
    EXPECT_EQ(lastToast(), word("CP_NOGET_CLASSINFO"));
    EXPECT_FALSE(form->hasValues());
    // The pick causes no toast but is not stored either: confirming afterwards still asks for a
    // start time.
    EXPECT_EQ(pickDay(*form, 0, "2026-03-05"), "");
    form->clickRightBarButton();
    EXPECT_EQ(lastToast(), word("CP_CHOOSE_STARTTIME"));
    EXPECT_EQ(countOf("RollCall_PersonTotalSign"), 0u);
}

TEST_F(ApplicationStatisticTest, ATeacherQueriesTheClassOrAMemberByTheChoiceNotByItsName)
{
    signIn("T20100001", "abc123");
    // A teacher whose own name reads like the whole-class word changes nothing.
    LoginUserInfo::setValue("user_name", core::L("CP_ALL"));
    auto form = openForm();
    EXPECT_EQ(form->rowValue(3), word("CP_ALL"));
    form->clickRightBarButton();
    settle();
    // The whole-class choice leads to the class screen with the class and both dates, and no
    // personal totals are requested on the way.
    auto klass = std::dynamic_pointer_cast<CourseAttendanceStatisticNoGroupController>(driver.topController());
    ASSERT_TRUE(klass);
    EXPECT_EQ(klass->classPk, "c-1");
    EXPECT_EQ(klass->startTime, "2026-02-23");
    EXPECT_EQ(klass->endTime, "2026-03-02");
    EXPECT_EQ(countOf("RollCall_PersonTotalSign"), 0u);
    driver.goBack();
    settle();

    // The picker gets the class group; a member picked there, then another class.
    form->selectRow(3);
    settle();
    auto picker = std::dynamic_pointer_cast<ApplicationStatisticSelectStuController>(driver.topController());
    ASSERT_TRUE(picker);
    // The group comes from the chosen class's eas_id, not from its class_id, which is what the
    // class statistics receive.
    EXPECT_EQ(picker->gorupId, "group_se1501");
    core::Value member { { "user_name", "张三" }, { "userpk", "pk-zhang" } };
    // The picker hands its choice over through this callback. Calling it does not close the
    // picker, so the test goes back itself.
    picker->back(member);
    driver.goBack();
    settle();
    EXPECT_EQ(form->rowValue(3), "张三");
    form->selectRow(2);
    form->classPicker()->pickRow(1, 0);
    form->btnClassSelect(1);
    // Changing the class does not reset the member, so the query below still carries pk-zhang and
    // not the whole class.
    EXPECT_EQ(form->rowValue(3), "张三");
    form->clickRightBarButton();
    waitForReplies("RollCall_PersonTotalSign");
    EXPECT_EQ(core::textAt(requestsOf("RollCall_PersonTotalSign")[0].param, "user_code"), "pk-zhang");
}

} // namespace

// Pressed as a person presses: the rows, the wheels turned with pick, the panels' and the bar's buttons.
TEST_F(ApplicationStatisticTest, DatesAndClassPickedOnTheWheelsReachTheQuery)
{
    signIn("20150101", "abc123");
    openForm();
    // The class wheel shows the chosen class before it is turned.
    EXPECT_EQ(runScript({ "tap " + word("CP_CLASSNAME") }), "");
    EXPECT_TRUE(driver.sees("软件工程1501班"));
    // The start goes first: 02-25 is before the default end 03-02, and 02-27 is then after the new
    // start, so both are accepted.
    EXPECT_EQ(runScript({ "pick 英语", "tap id:statistic.class.confirm",
                  "tap " + word("CP_STARTTIME"), "pick 2026-02-25", "tap id:statistic.date.confirm",
                  "tap " + word("CP_ENDTIME"), "pick 2026-02-27", "tap id:statistic.date.confirm" }),
        "");
    EXPECT_TRUE(driver.sees("英语1501班"));
    EXPECT_TRUE(driver.sees("2026-02-25"));
    EXPECT_TRUE(driver.sees("2026-02-27"));
    // An end before the start is refused on the panel, which stays for another day.
    EXPECT_EQ(runScript({ "tap " + word("CP_ENDTIME"), "pick 2026-02-20", "tap id:statistic.date.confirm" }), "");
    EXPECT_EQ(lastToast(), word("CP_ENDLATESTART"));
    // The panel is still up after the refusal and must be cancelled before the form can be
    // confirmed. The refused 02-20 was not stored, so the query ends on 02-27.
    EXPECT_EQ(runScript({ "tap id:statistic.date.cancel", "tap " + word("CP_CONFIRM") }), "");
    waitForReplies("RollCall_PersonTotalSign");
    auto sent = requestsOf("RollCall_PersonTotalSign");
    // Exactly one request shows that turning the wheels and confirming the panels ask for no
    // totals by themselves.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::textAt(sent[0].param, "start"), "2026-02-25");
    EXPECT_EQ(core::textAt(sent[0].param, "end"), "2026-02-27");
    settle();
    auto all = std::dynamic_pointer_cast<CourseAllStatisticController>(driver.topController());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->classpk, "c-2");
}
