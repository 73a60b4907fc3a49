// Absence appeals end to end: a student appeals from the lesson detail, the witnesses the server
// chose answer in their inbox, the student follows the answers and asks a refusing witness again;
// plus the form's checks, the inbox's help picture and state words.

#include "RecordFixture.h"

#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Record/CourseDetail2ndViewController.h"
#include "Class/UI/Record/CourseDetailViewController.h"
#include "Class/UI/Record/CourseTruantApplicationCommitController.h"
#include "Class/UI/Record/CourseTruantApplicationController.h"
#include "Class/UI/Record/CourseTruantMyApplicationListController.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/UI/Toast.h"

using namespace kestro;
using namespace kestro::testing;

namespace {

class AppealTest : public RecordScreenTest {
protected:
    std::shared_ptr<CourseTruantApplicationController> openInbox()
    {
        auto inbox = show<CourseTruantApplicationController>();
        waitForReplies("RollCall_Explain_Record");
        return inbox;
    }
    // The inbox row of an appellant's appeal for a lesson.
    int inboxRow(const CourseTruantApplicationController& inbox, const std::string& who, const std::string& lesson)
    {
        for (size_t i = 0; i < inbox.listData().size(); ++i)
            if (inbox.listData()[i].explain_user == who && inbox.listData()[i].lesson_name == lesson)
                return int(i);
        return -1;
    }
    std::shared_ptr<CourseTruantCell> inboxCell(CourseTruantApplicationController& inbox, int row)
    {
        inbox.tableView()->scrollToRowAtIndexPath({ 0, row }, ui::TableViewScrollPosition::Middle, false);
        driver.settle();
        return std::dynamic_pointer_cast<CourseTruantCell>(inbox.tableView()->cellForRowAtIndexPath({ 0, row }));
    }
    // Witness name -> the title of their button in my appeal.
    std::map<std::string, std::string> witnesses(const std::string& recordPk)
    {
        auto mine = std::make_shared<CourseTruantMyApplicationListController>();
        mine->record_id = recordPk;
        show(mine);
        waitForReplies("RollCall_Explain_Item");
        std::map<std::string, std::string> out;
        for (int i = 0; i < mine->tableView()->numberOfRowsInSection(0); ++i) {
            auto cell = std::dynamic_pointer_cast<CourseTruantMyApplicationListCell>(
                mine->tableViewCellForRowAtIndexPath(*mine->tableView(), { 0, i }));
            out[cell->nameL()->text()] = cell->cellBtn()->title().value_or("");
        }
        sandbox->clearRequests();
        return out;
    }
};

TEST_F(AppealTest, AStudentAppealsAWitnessAgreesAndTheStudentSeesIt)
{
    signIn("20150101", "abc123");
    auto info = lessonInfo("2026-02-24", "线性代数");
    ASSERT_EQ(info.absent_num, "1");
    ASSERT_EQ(info.syllabus_status, "0");
    auto detail = std::make_shared<CourseDetail2ndViewController>();
    detail->info = info;
    show(detail);
    settle();
    ASSERT_FALSE(detail->rightBarButton()->isHidden());
    ASSERT_TRUE(driver.tap(detail->rightBarButton()));
    settle();
    auto form = std::dynamic_pointer_cast<CourseTruantApplicationCommitController>(driver.topController());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->appliNameL()->text(), "张三");
    EXPECT_EQ(form->courseNameL()->text(), "线性代数");
    EXPECT_EQ(form->teacherNameL()->text(), "陈明");

    // The reason box as a person finds it: by the placeholder the form lays over it.
    driver.type(ui::Query::text(word("CP_ENTERREASON_COMPLAINT")), "那天在校医院");
    EXPECT_EQ(form->reasonTF()->text(), "那天在校医院");
    EXPECT_TRUE(form->placeholderL()->isHidden());
    // A second tap while the appeal is out sends nothing more.
    driver.tap(form->rightBarButton());
    driver.tap(form->rightBarButton());
    waitForReplies("RollCall_Explain_Apply");
    auto sent = requestsOf("RollCall_Explain_Apply");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::textAt(sent[0].param, "source_code"), info.pk_kestro_syllabus);
    EXPECT_EQ(core::textAt(sent[0].param, "source_teacher_code"), info.pk_teacher);
    EXPECT_EQ(core::textAt(sent[0].param, "reason"), "那天在校医院");
    EXPECT_EQ(core::textAt(sent[0].param, "record_id"), info.pk_kestro_syllabus_user);
    EXPECT_EQ(lastToast(), word("CP_SUBMIT_SUCCESS"));
    // A second later the detail marks its lesson and the form returns to the tab's root.
    EXPECT_EQ(core::textAt(storedRecord(info.pk_kestro_syllabus_user), "syllabus_status"), "0");
    core::RunLoop::main().advance(1.0);
    settle();
    EXPECT_EQ(core::textAt(storedRecord(info.pk_kestro_syllabus_user), "syllabus_status"), "1");
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // The server chose the two classmates who attended; both wait.
    EXPECT_EQ(witnesses(info.pk_kestro_syllabus_user),
        (std::map<std::string, std::string> { { "李四", word("CP_TOBE_AGREE") }, { "赵六", word("CP_TOBE_AGREE") } }));

    // 赵六 refuses while 李四 has not answered.
    signIn("20150102", "abc123");
    auto other = openInbox();
    int row = inboxRow(*other, "张三", "线性代数");
    ASSERT_GE(row, 0);
    auto refusing = inboxCell(*other, row);
    ASSERT_TRUE(refusing);
    ASSERT_TRUE(driver.tap(refusing->refuseBtn));
    waitForReplies("RollCall_Explain_Deal");
    EXPECT_EQ(lastToast(), core::LF("CP_V_FRATRICIDAL", { std::string("张三") }));

    // 张三 sees the refusal and, the appeal still under way, asks 赵六 again.
    signIn("20150101", "abc123");
    EXPECT_EQ(witnesses(info.pk_kestro_syllabus_user),
        (std::map<std::string, std::string> { { "李四", word("CP_TOBE_AGREE") }, { "赵六", word("CP_RETRANSMISSION") } }));
    auto mine = std::dynamic_pointer_cast<CourseTruantMyApplicationListController>(driver.topController());
    ASSERT_TRUE(mine);
    auto itemOf = [](const CourseTruantMyApplicationListController& screen, const std::string& name) {
        for (const auto& w : screen.listData())
            if (w.user_name == name)
                return w.explain_item_code;
        return std::string();
    };
    std::string zhao = itemOf(*mine, "赵六");
    mine->CourseTruantMyApplicationListCellDidClickReSend(zhao);
    waitForReplies("RollCall_Explain_Replay");
    EXPECT_EQ(core::textAt(requestsOf("RollCall_Explain_Replay")[0].param, "explain_item_code"), zhao);
    EXPECT_EQ(lastToast(), word("CP_SUBMIT_SUCCESS"));
    core::RunLoop::main().advance(1.0);
    settle();
    EXPECT_NE(driver.topController(), mine);
    EXPECT_EQ(witnesses(info.pk_kestro_syllabus_user)["赵六"], word("CP_TOBE_AGREE"));

    // 李四 agrees in the inbox.
    signIn("demo2015", "abc123");
    auto inbox = openInbox();
    row = inboxRow(*inbox, "张三", "线性代数");
    ASSERT_GE(row, 0);
    auto cell = inboxCell(*inbox, row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->statusL->text(), word("CP_APPLY"));
    EXPECT_EQ(cell->noDeclearL->text(), core::LF("CP_NODECLEAR_V", { std::string("2") }));
    EXPECT_EQ(cell->reasonL->text(), "那天在校医院");
    EXPECT_EQ(cell->courseRQ->text(), "2026-02-24");
    sandbox->clearRequests();
    // A second tap while the answer is out answers nothing more.
    sandbox->setFault("RollCall_Explain_Deal", sandbox::Fault::held());
    ASSERT_TRUE(driver.tap(cell->agreeBtn));
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    driver.tap(cell->agreeBtn);
    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitForReplies("RollCall_Explain_Deal");
    auto deals = requestsOf("RollCall_Explain_Deal");
    ASSERT_EQ(deals.size(), 1u);
    EXPECT_EQ(core::textAt(deals[0].param, "deal_type"), "2");
    EXPECT_EQ(core::textAt(deals[0].param, "record_id"), inbox->listData()[size_t(row)].explain_code);
    EXPECT_EQ(lastToast(), core::LF("CP_V_THANKSMUCH", { std::string("张三") }));
    // The list comes again shortly after.
    core::RunLoop::main().advance(0.3);
    waitForReplies("RollCall_Explain_Record");
    row = inboxRow(*inbox, "张三", "线性代数");
    EXPECT_EQ(inbox->listData()[size_t(row)].ok_num, "1");
    EXPECT_EQ(inbox->listData()[size_t(row)].commit_num, "1");

    // 赵六 refuses again: the appeal is rejected, and asked again it stays so.
    signIn("20150102", "abc123");
    auto again = openInbox();
    row = inboxRow(*again, "张三", "线性代数");
    ASSERT_GE(row, 0);
    auto refusingAgain = inboxCell(*again, row);
    ASSERT_TRUE(refusingAgain);
    ASSERT_TRUE(driver.tap(refusingAgain->refuseBtn));
    waitForReplies("RollCall_Explain_Deal");
    signIn("20150101", "abc123");
    EXPECT_EQ(witnesses(info.pk_kestro_syllabus_user),
        (std::map<std::string, std::string> { { "李四", word("CP_HAVEAGREE") }, { "赵六", word("CP_RETRANSMISSION") } }));
    auto decided = std::dynamic_pointer_cast<CourseTruantMyApplicationListController>(driver.topController());
    ASSERT_TRUE(decided);
    decided->CourseTruantMyApplicationListCellDidClickReSend(itemOf(*decided, "赵六"));
    waitForReplies("RollCall_Explain_Replay");
    EXPECT_EQ(lastToast(), "这条申诉已经有结果了");
    core::RunLoop::main().advance(1.0);
    settle();
    EXPECT_EQ(driver.topController(), decided);
    EXPECT_EQ(witnesses(info.pk_kestro_syllabus_user)["赵六"], word("CP_RETRANSMISSION"));
}

TEST_F(AppealTest, TheFormChecksBeforeSendingAndKeepsItsStateOnARefusal)
{
    signIn("20150101", "abc123");
    auto form = std::make_shared<CourseTruantApplicationCommitController>();
    show(form);
    // No reason: its text; a reason but no lesson: that text. Nothing is sent.
    form->requestCommitAppeal();
    EXPECT_EQ(lastToast(), word("CP_ENTERREASON_COMPLAINT"));
    driver.type(form->reasonTF(), "   ");
    form->requestCommitAppeal();
    EXPECT_EQ(lastToast(), word("CP_NOGET_TEACHERINFO"));
    EXPECT_EQ(countOf("RollCall_Explain_Apply"), 0u);

    // Monday's 高等数学 was appealed already: the server's refusal is shown, the form stays, and a
    // blank reason is sent as typed.
    auto appealed = std::make_shared<CourseTruantApplicationCommitController>();
    appealed->info = lessonInfo("2026-02-23", "高等数学");
    show(appealed);
    driver.type(appealed->reasonTF(), "   ");
    appealed->requestCommitAppeal();
    waitForReplies("RollCall_Explain_Apply");
    EXPECT_EQ(core::textAt(requestsOf("RollCall_Explain_Apply")[0].param, "reason"), "   ");
    EXPECT_EQ(lastToast(), "这节课已经申诉过了");
    EXPECT_EQ(driver.topController(), appealed);
    EXPECT_FALSE(appealed->isSending());

    // A failure that sent nothing shows the failure text and lets the user send again. (A failure
    // after which the platform may hold the appeal is told as what it holds: LostAnswerTest.)
    device::Environment::current().setNetworkReachable(false);
    appealed->requestCommitAppeal();
    settle();
    device::Environment::current().setNetworkReachable(true);
    EXPECT_EQ(countOf("RollCall_Explain_Apply"), 1u);
    EXPECT_EQ(lastToast(), word("CP_DATAEXCEPTION"));
    EXPECT_FALSE(appealed->isSending());
}

TEST_F(AppealTest, AcceptedAppealReturnsToTheSinglePageDetailOnTheStack)
{
    signIn("20150101", "abc123");
    auto info = lessonInfo("2026-02-24", "线性代数");
    auto single = std::make_shared<CourseDetailViewController>();
    single->info = info;
    show(single);
    settle();
    ASSERT_FALSE(single->appealLabel()->isHidden());
    single->appealLabelTap();
    settle();
    auto form = std::dynamic_pointer_cast<CourseTruantApplicationCommitController>(driver.topController());
    ASSERT_TRUE(form);
    driver.type(form->reasonTF(), "签到失败");
    form->requestCommitAppeal();
    waitForReplies("RollCall_Explain_Apply");
    core::RunLoop::main().advance(1.0);
    settle();
    EXPECT_EQ(driver.topController(), single);
    EXPECT_EQ(core::textAt(storedRecord(info.pk_kestro_syllabus_user), "syllabus_status"), "1");
    // The screen's own lesson keeps its flag until it is shown anew: the link still opens the form.
    single->appealLabelTap();
    settle();
    EXPECT_EQ(driver.topController()->className(), "CourseTruantApplicationCommitController");
}

TEST_F(AppealTest, LeavingTheFormBeforeTheServerAcceptsStillMarksTheRecord)
{
    signIn("20150101", "abc123");
    auto info = lessonInfo("2026-02-24", "线性代数");
    ASSERT_EQ(info.syllabus_status, "0");
    auto detail = std::make_shared<CourseDetail2ndViewController>();
    detail->info = info;
    show(detail);
    settle();
    ASSERT_TRUE(driver.tap(detail->rightBarButton()));
    // The push has ended by the time the user has typed the reason.
    core::RunLoop::main().advance(1.0);
    settle();
    auto form = std::dynamic_pointer_cast<CourseTruantApplicationCommitController>(driver.topController());
    ASSERT_TRUE(form);
    driver.type(form->reasonTF(), "那天在校医院");
    driver.endEditing();
    sandbox->setFault("RollCall_Explain_Apply", sandbox::Fault::stall(0.3));
    driver.tap(form->rightBarButton());
    // Back to the detail before the reply comes; nothing may keep the form alive.
    std::weak_ptr<CourseTruantApplicationCommitController> weakForm = form;
    nav->popViewController(false);
    form.reset();
    ASSERT_TRUE(weakForm.expired()) << "a pending appeal holds the form";
    ui::ToastLog::shared().clear();
    waitForReplies("RollCall_Explain_Apply");
    sandbox->clearFault("RollCall_Explain_Apply");
    ASSERT_EQ(core::intAt(requestsOf("RollCall_Explain_Apply").at(0).reply, "state"), 1);
    core::RunLoop::main().advance(1.0);
    settle();
    EXPECT_EQ(core::textAt(storedRecord(info.pk_kestro_syllabus_user), "syllabus_status"), "1");
    // The student, back on the detail, is told once that it was sent.
    ASSERT_EQ(driver.toasts().size(), 1u);
    EXPECT_EQ(driver.toasts()[0].text, word("CP_SUBMIT_SUCCESS"));
    EXPECT_EQ(driver.toasts()[0].host, "CourseDetail2ndViewController");
    EXPECT_EQ(driver.topController(), detail);

    // The lesson as the day list reads it from the phone now opens the appeal sent, not a form the
    // server would refuse.
    core::Value stored;
    for (const auto& row : LessonStore::getCourseInfo("2026-02-24", false))
        if (core::textAt(row, "lesson_name") == "线性代数")
            stored = row;
    ASSERT_FALSE(stored.is_null());
    auto reopened = std::make_shared<CourseDetail2ndViewController>();
    reopened->info = ModelMapper::fill<SourceInfo>(stored);
    show(reopened);
    settle();
    ASSERT_TRUE(driver.tap(reopened->rightBarButton()));
    settle();
    auto mine = std::dynamic_pointer_cast<CourseTruantMyApplicationListController>(driver.topController());
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->record_id, info.pk_kestro_syllabus_user);
}

TEST_F(AppealTest, InboxShowsEveryStateAndItsHelpOnFirstUse)
{
    struct Phone {
        double w, h;
        const char* picture;
    };
    for (auto phone : { Phone { 320, 480, "iphone4s.jpg" }, Phone { 320, 568, "iphone6.jpg" }, Phone { 375, 667, "iphone6p.jpg" } }) {
        useScreen(phone.w, phone.h);
        signIn("20150101", "abc123");
        core::UserDefaults::standard().setString("0", "first");
        auto inbox = openInbox();
        ASSERT_TRUE(inbox->helpV()) << phone.h;
        EXPECT_EQ(inbox->helpV()->image()->name(), phone.picture);
        EXPECT_EQ(inbox->helpV()->frame(), (ui::Rect { 0, 20, phone.w, phone.h - 20 }));
        EXPECT_EQ(inbox->helpButton()->frame(), (ui::Rect { 0, phone.w / 2, phone.w, phone.h / 2 }));
        EXPECT_EQ(core::UserDefaults::standard().stringForKey("first"), "1");
        ASSERT_TRUE(driver.tap(inbox->helpButton()));
        EXPECT_FALSE(inbox->helpV());
        // Not again.
        EXPECT_FALSE(openInbox()->helpV());
        sandbox->clearRequests();
    }
    for (const char* first : { "", "1", "x" }) {
        if (*first)
            core::UserDefaults::standard().setString(first, "first");
        else
            core::UserDefaults::standard().removeObjectForKey("first");
        EXPECT_FALSE(openInbox()->helpV()) << first;
        EXPECT_EQ(core::UserDefaults::standard().stringForKey("first").value_or(""), first);
    }

    // 张三 witnesses 李四's appeal (waiting for him, the other witness refused) and 赵六's (he agreed).
    // The inboxes opened above must have had their answers first, or they would count below.
    settle();
    sandbox->clearRequests();
    auto inbox = openInbox();
    int li = inboxRow(*inbox, "李四", "数据结构");
    int zhao = inboxRow(*inbox, "赵六", "程序设计基础");
    ASSERT_GE(li, 0);
    ASSERT_GE(zhao, 0);
    EXPECT_EQ(inboxCell(*inbox, li)->statusL->text(), word("CP_APPLY"));
    EXPECT_EQ(inbox->listData()[size_t(li)].commit_num, "1");
    EXPECT_EQ(inboxCell(*inbox, zhao)->statusL->text(), word("CP_APPLY"));
    EXPECT_EQ(CourseTruantApplicationController::getStatus(2), word("CP_SURE"));
    EXPECT_EQ(CourseTruantApplicationController::getStatus(7), "");

    // A refusal of the list is shown; the list stays.
    sandbox->setFault("RollCall_Explain_Record", sandbox::Fault::answer({ { "state", -1 }, { "info", "稍后再试" } }));
    inbox->requestList();
    waitForReplies("RollCall_Explain_Record", 2);
    EXPECT_EQ(lastToast(), "稍后再试");
    EXPECT_EQ(inbox->listData().size(), 2u);
    // An empty list empties the table.
    sandbox->setFault("RollCall_Explain_Record", sandbox::Fault::answer({ { "state", 1 }, { "record_list", core::Value::array() } }));
    inbox->requestList();
    waitForReplies("RollCall_Explain_Record", 3);
    EXPECT_EQ(inbox->tableView()->numberOfRowsInSection(0), 0);
}

} // namespace
