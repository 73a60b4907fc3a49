// The teacher-side screens: the lesson statistics with five lists, the absence appeal approval, and
// the head cell of a teacher's mine tab.

#include "ScreenTest.h"

#include "Class/Unreached/CourseAttendanceStatisticTeachController.h"
#include "Class/Unreached/CourseTruantApplicationApproveController.h"
#include "Class/Unreached/teacherMineCell1.h"
#include "Class/UI/Record/CourseAttendanceStatisticNoGroupController.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"

using namespace kestro;
using namespace kestro::testing;

namespace {

// Builds one entry of the server's user_list. The counts go as text, and the name serves as the
// code as well, so a student can be recognised in any list by the name alone.
core::Value teachStudent(const std::string& name, int common, int late, int leave, int leaveBefore, int absent)
{
    return { { "user_code", name }, { "user_name", name }, { "user_class", "软件工程1501班" }, { "user_head", "" },
        { "common", std::to_string(common) }, { "late", std::to_string(late) }, { "leave", std::to_string(leave) },
        { "leave_before", std::to_string(leaveBefore) }, { "absent", std::to_string(absent) } };
}

class TeacherStatisticsTest : public ScreenTest {
protected:
    std::vector<std::string> names(const CourseAttendanceStatisticTeachController& screen, int tab)
    {
        // Keeps the order of the list, so comparing the result checks the order of the students as
        // well as who is there.
        std::vector<std::string> out;
        for (const auto& s : screen.list(tab))
            out.push_back(s.user_name);
        return out;
    }
    // The answer stays in place until it is replaced, so a second request in the same test gets
    // the same students.
    void answerStudents(core::Value students)
    {
        sandbox->setFault("RollCall_SourceSignDetail",
            sandbox::Fault::answer({ { "state", 1 }, { "info", "" }, { "user_list", std::move(students) } }));
    }
};

TEST_F(TeacherStatisticsTest, FilesEveryStudentUnderEachKindTheyHaveOnceOnly)
{
    signIn("20150101", "abc123");
    // 甲 has 3 common and 1 late: one entry in each of those two lists, however high the count. 丙
    // has zeros throughout and must appear nowhere.
    answerStudents({ teachStudent("甲", 3, 1, 0, 0, 0), teachStudent("乙", 0, 0, 2, 0, 1), teachStudent("丙", 0, 0, 0, 0, 0),
        teachStudent("丁", 1, 0, 0, 1, 0), teachStudent("戊", 1, 0, 0, 0, 0), teachStudent("己", 1, 0, 0, 0, 0),
        teachStudent("庚", 1, 0, 0, 0, 0) });
    auto screen = std::make_shared<CourseAttendanceStatisticTeachController>();
    // Set before the screen is shown, because showing it sends the request that carries this key.
    screen->sourcePk = "lesson-1";
    show(screen);
    waitForReplies("RollCall_SourceSignDetail");
    EXPECT_EQ(core::textAt(requestsOf("RollCall_SourceSignDetail")[0].param, "source_pk"), "lesson-1");
    // The first list is for common, the third for late and the fourth for leave_before. 乙 has both
    // leave and absent and so stands in the second and the last.
    const std::vector<std::vector<std::string>> expected { { "甲", "丁", "戊", "己", "庚" }, { "乙" }, { "甲" }, { "丁" }, { "乙" } };
    for (int tab = 0; tab < 5; ++tab)
        EXPECT_EQ(names(*screen, tab), expected[static_cast<size_t>(tab)]) << "tab " << tab;

    // Five students: three rows, the last with its right half hidden.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 3);
    // The cell is asked for directly, so the third row can be looked at whether or not the table
    // has it on screen.
    auto last = std::dynamic_pointer_cast<CourseAttendanceStatisticTeachCell>(
        screen->tableViewCellForRowAtIndexPath(*screen->tableView(), { 0, 2 }));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->nameLL->text(), "庚");
    EXPECT_TRUE(last->nameLR->isHidden());
    EXPECT_TRUE(last->iconImageVR->isHidden());

    // Switching tabs asks nothing; asking again files nobody twice.
    ASSERT_TRUE(tapSegment(core::L("CP_LATE")));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
    // The second reply brings the same seven students, so the lists must be built anew and not
    // added to.
    screen->requestTeacherDate("lesson-1");
    waitForReplies("RollCall_SourceSignDetail", 2);
    // One request from showing the screen and one from the call above; the change of tab added
    // none.
    EXPECT_EQ(countOf("RollCall_SourceSignDetail"), 2u);
    for (int tab = 0; tab < 5; ++tab)
        EXPECT_EQ(names(*screen, tab), expected[static_cast<size_t>(tab)]) << "tab " << tab << " after a second request";
}

TEST_F(TeacherStatisticsTest, RefusalsAndFailuresLeaveTheListsEmpty)
{
    signIn("20150101", "abc123");
    struct Case {
        sandbox::Fault fault;
        std::string toast;
    };
    const std::vector<Case> cases { { sandbox::Fault::answer({ { "state", -1 }, { "info", "无权查看" } }), "无权查看" },
        { sandbox::Fault::failure(), core::L("CP_DATAEXCEPTION") } };
    // Requests are not cleared between the rounds, so the wait must ask for one reply more each
    // time, and the newest request is the last one.
    size_t sent = 0;
    for (const auto& c : cases) {
        sandbox->setFault("RollCall_SourceSignDetail", c.fault);
        auto screen = show<CourseAttendanceStatisticTeachController>();
        waitForReplies("RollCall_SourceSignDetail", ++sent);
        EXPECT_EQ(core::textAt(requestsOf("RollCall_SourceSignDetail").back().param, "source_pk"), "") << "no key set";
        EXPECT_EQ(lastToast(), c.toast);
        for (int tab = 0; tab < 5; ++tab)
            EXPECT_TRUE(screen->list(tab).empty());
        EXPECT_EQ(driver.topController(), screen);
    }
}

class AppealApprovalTest : public ScreenTest {
protected:
    // The appeal is filled in before the screen is shown, since its labels are read from it. The
    // explain_code comes back later as the record_id of the answer.
    std::shared_ptr<CourseTruantApplicationApproveController> openAppeal()
    {
        auto screen = std::make_shared<CourseTruantApplicationApproveController>();
        screen->info.explain_code = "appeal-7";
        screen->info.explain_user = "李四";
        screen->info.lesson_name = "高等数学";
        screen->info.teacher_name = "刘敏";
        screen->info.explain_reason = "那天在医院，有病历";
        return show(screen);
    }
};

TEST_F(AppealApprovalTest, ShowsTheAppealReadOnlyAndSendsTheAnswer)
{
    signIn("20150101", "abc123");
    for (bool agree : { true, false }) {
        sandbox->setFault("RollCall_Explain_Deal", sandbox::Fault::answer({ { "state", 1 }, { "info", "ok" } }));
        auto screen = openAppeal();
        EXPECT_EQ(screen->appliNameL()->text(), "李四");
        EXPECT_EQ(screen->courseNameL()->text(), "高等数学");
        EXPECT_EQ(screen->teacherNameL()->text(), "刘敏");
        EXPECT_EQ(screen->reasonTF()->text(), "那天在医院，有病历");
        EXPECT_FALSE(screen->reasonTF()->isUserInteractionEnabled());
        // With earlier requests gone, the first RollCall_Explain_Deal entry below belongs to this
        // round, and the wait cannot be met by an older reply.
        sandbox->clearRequests();
        ASSERT_TRUE(driver.tap(agree ? screen->agreeButton() : screen->refuseButton()));
        waitForReplies("RollCall_Explain_Deal");
        auto param = requestsOf("RollCall_Explain_Deal")[0].param;
        // Agreeing is sent as "2" and refusing as "3"; both rounds otherwise go the same way, down
        // to the success text and the closing.
        EXPECT_EQ(core::textAt(param, "deal_type"), agree ? "2" : "3");
        EXPECT_EQ(core::textAt(param, "record_id"), "appeal-7");
        EXPECT_EQ(lastToast(), core::L("CP_DEAL_SUCCESS"));
        EXPECT_EQ(driver.topController(), screen) << "it stays a second";
        core::RunLoop::main().advance(1.1);
        driver.settle();
        EXPECT_NE(driver.topController(), screen);
    }
}

TEST_F(AppealApprovalTest, ARefusedOrFailedAnswerCanBeSentAgain)
{
    signIn("20150101", "abc123");
    auto screen = openAppeal();
    sandbox->setFault("RollCall_Explain_Deal", sandbox::Fault::answer({ { "state", -1 }, { "info", "申诉已处理" } }));
    ASSERT_TRUE(driver.tap(screen->agreeButton()));
    waitForReplies("RollCall_Explain_Deal");
    EXPECT_EQ(lastToast(), "申诉已处理");
    // A server error may come after the answer was taken: not known, and answering again is safe.
    sandbox->setFault("RollCall_Explain_Deal", sandbox::Fault::failure());
    // The other button is used for the second try, which shows that a refused answer leaves both
    // of them working.
    ASSERT_TRUE(driver.tap(screen->refuseButton()));
    // Two, because the refused answer above is still counted.
    waitForReplies("RollCall_Explain_Deal", 2);
    EXPECT_EQ(lastToast(), core::L("CP_CHANGE_NOTKNOWN_RETRY"));
    // Longer than the second after which a successful answer closes the screen, so no close can
    // still be outstanding when the top controller is checked.
    core::RunLoop::main().advance(2);
    driver.settle();
    EXPECT_EQ(driver.topController(), screen);
    EXPECT_TRUE(screen->agreeButton()->isEnabled());
    EXPECT_TRUE(screen->refuseButton()->isEnabled());
}

// Writes down each call by name, so that a test can check which ones came and in what order.
struct HeadTaps : teacherMineCell1Delegate {
    std::vector<std::string> taps;
    void goLine() override { taps.push_back("goLine"); }
    void imgClick() override { taps.push_back("imgClick"); }
    void btnClick() override { taps.push_back("btnClick"); }
};

class TeacherHeadCellTest : public ScreenTest {
protected:
    // The cell is tested by itself, with no sign-in and no screen around it.
    TeacherHeadCellTest() { appServices = false; }
};

TEST_F(TeacherHeadCellTest, TheNameStaysCentredWithItsMarkerAndTapsReachTheDelegate)
{
    // The name is centred on the screen's width, so the width is fixed before the cell is built.
    device::Environment::current().setScreenSize(375, 667);
    auto cell = std::make_shared<teacherMineCell1>();
    // Kept in a local so that the delegate lives until the taps are checked, however the cell
    // refers to it.
    auto taps = std::make_shared<HeadTaps>();
    cell->delegate = taps;
    // Taken before configCell, while the label still has its placeholder; the long number set next
    // must not change it.
    auto numberWidth = cell->numLabel()->width();
    cell->configCell({ { "user_name", "欧阳明月老师（计算机学院）" }, { "user_code", "20100000000012345" } });
    auto name = cell->nameLabel()->frame();
    // The middle of a 375 point screen is 187.5; half a point is allowed for rounding. The marker
    // is then placed from the name's own left edge, so it moves with the name.
    EXPECT_NEAR(name.x() + name.width() / 2, 375 / 2.0, 0.5);
    EXPECT_EQ(name.y(), cell->outerCircleV()->maxY() + 15);
    EXPECT_EQ(cell->leftV()->x(), name.x() - 5);
    EXPECT_EQ(cell->numLabel()->width(), numberWidth) << "a longer number is cut to the placeholder's width";
    EXPECT_EQ(cell->photo()->image()->name(), "mrtx_s");
    EXPECT_EQ(cell->pointV()->superview(), nullptr);
    // A value that is not a dictionary is ignored, and the cell goes on showing the teacher set
    // before.
    cell->configCell(core::Value("not a dictionary"));
    EXPECT_EQ(cell->nameLabel()->text(), "欧阳明月老师（计算机学院）");

    cell->goHeadBtnClick();
    cell->photoPress();
    cell->pointBtnClick();
    // Comparing the whole list shows that each tap made exactly one call, and the right one.
    EXPECT_EQ(taps->taps, (std::vector<std::string> { "goLine", "imgClick", "btnClick" }));
}

} // namespace
