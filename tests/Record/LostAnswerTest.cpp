// A leave application or an absence appeal whose answer is lost on the way: between the phone and the
// platform a proxy keeps the phone's connections open and closes the one the form went out on once the
// platform has taken it, before a byte of the answer. The phone finds out what the platform holds
// before it tells the student, and a retry never makes a second leave or appeal.

#include "RecordFixture.h"

#include "Class/Service/AppConfig.h"
#include "Class/UI/Record/CPApproveController.h"
#include "Class/UI/Record/CPApprovePageController.h"
#include "Class/UI/Record/CourseTruantApplicationController.h"
#include "Class/UI/Record/CourseTruantMyApplicationListController.h"
#include "Class/UI/Record/AskLeaveViewController.h"
#include "Class/UI/Record/CourseDetail2ndViewController.h"
#include "Class/UI/Record/CourseTruantApplicationCommitController.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Device/Environment.h"
#include "Sandbox/http/Envelope.h"
#include "support/FormFunction.h"
#include "support/KeepAliveCutter.h"
#include "support/StillOnItsWay.h"
#include "support/SandboxProxy.h"

#include <httplib.h>

#include <algorithm>
#include <map>

using namespace kestro;
using namespace kestro::testing;

namespace {


enum class Form { Leave, Appeal };

constexpr const char* kLeaveReason = "家里有事，回家一趟";
constexpr const char* kAppealReason = "那天在校医院";

class LostAnswerTest : public RecordScreenTest {
protected:
    // Every request of the phone goes through the proxy from now on.
    void behindTheProxy()
    {
        proxy = keepAliveProxyInFront(sandbox->campusBaseUrl(), config);
    }
    void start(Form kind)
    {
        behindTheProxy();
        leave = kind == Form::Leave;
        // 李四 applies for leave; 张三 appeals last Tuesday's 线性代数, missed and not appealed yet.
        signIn(leave ? "demo2015" : "20150101", "abc123");
        if (!leave)
            lesson = lessonInfo("2026-02-24", "线性代数");
    }
    const char* sendFunction() const { return leave ? "RollCall_LeaveApply" : "RollCall_Explain_Apply"; }
    const char* lookFunction() const { return leave ? "RollCall_LeaveRecord" : "RollCall_Explain_Item"; }
    std::string takenText() const { return word(leave ? "CP_LEAVE_SUBMITTED" : "CP_SUBMIT_SUCCESS"); }
    // What is told of one that may still land, sent now.
    std::string onItsWay() const { return onItsWayText(leave ? "CP_LEAVE_ONITSWAY" : "CP_APPEAL_ONITSWAY"); }
    std::string notKnownText() const { return word(leave ? "CP_LEAVE_NOTKNOWN" : "CP_APPEAL_NOTKNOWN"); }

    // Opens the form as the student does and fills it in.
    void openForm()
    {
        if (leave) {
            form = show<AskLeaveViewController>();
            ASSERT_EQ(runScript({ std::string("type ") + kLeaveReason + " into id:leave.reason", "done", "tap id:leave.start",
                          "pick \"2026-03-04 09:00\"", "tap id:leave.date.confirm", "tap id:leave.end",
                          "pick \"2026-03-04 18:00\"", "tap id:leave.date.confirm", "tap id:leave.type", "pick 事假",
                          "tap id:leave.type.confirm" }),
                "");
            return;
        }
        auto detail = std::make_shared<CourseDetail2ndViewController>();
        detail->info = lesson;
        show(detail);
        settle();
        ASSERT_TRUE(driver.tap(detail->rightBarButton()));
        settle();
        form = driver.topController();
        ASSERT_EQ(form->className(), "CourseTruantApplicationCommitController");
        ASSERT_EQ(runScript({ std::string("type ") + kAppealReason + " into id:appeal.reason", "done" }), "");
    }
    // The bar's submit button pressed by its title; what the student is told.
    std::string submit()
    {
        size_t before = toasts().size();
        EXPECT_EQ(runScript({ "tap " + word(leave ? "CP_COMPLETE" : "CP_SUBMIT") }), "");
        waitUntil([&] { return toasts().size() > before && net::HttpClient::shared().inFlight() == 0; });
        settle();
        auto all = toasts();
        EXPECT_EQ(all.size(), before + 1) << "told more than once";
        return all.back();
    }
    // The form as the student left it: still there with the text typed, its button usable again.
    void expectFormKept()
    {
        ASSERT_EQ(driver.topController(), form);
        if (leave)
            EXPECT_EQ(std::static_pointer_cast<AskLeaveViewController>(form)->reasonView()->text(), kLeaveReason);
        else
            EXPECT_EQ(std::static_pointer_cast<CourseTruantApplicationCommitController>(form)->reasonTF()->text(), kAppealReason);
        EXPECT_TRUE(std::static_pointer_cast<CPBaseViewController>(form)->rightBarButton()->isEnabled());
    }
    // The form closes a second after it was told taken; an appeal marks the phone's record.
    void expectFormClosed()
    {
        core::RunLoop::main().advance(1.0);
        settle();
        EXPECT_NE(driver.topController(), form);
        if (!leave) {
            EXPECT_EQ(core::textAt(storedRecord(lesson.pk_kestro_syllabus_user), "syllabus_status"), "1");
        }
    }
    // What the platform holds, asked past the proxy: the leaves of this reason the class's teacher
    // lists as pending, or whether the record has an appeal (the platform takes one at most).
    // With `decidedToo`, the leaves the teacher has decided count as well.
    size_t held(bool decidedToo = false)
    {
        if (!leave) {
            auto reply = platform({ { "as", "20150101" }, { "function", "RollCall_Explain_Item" }, { "record_id", lesson.pk_kestro_syllabus_user } });
            return reply.value("record_item_list", core::Value::array()).empty() ? 0 : 1;
        }
        size_t n = 0;
        for (const char* type : { "1", "2" }) {
            if (type == std::string("2") && !decidedToo)
                break;
            auto reply = platform({ { "as", "T20100001" }, { "function", "RollCall_LeaveRecord" }, { "type", type } });
            for (const auto& r : reply.value("record_list", core::Value::array()))
                n += core::textAt(r, "leave_reason") == kLeaveReason;
        }
        return n;
    }
    // A function called on the platform past the proxy, as the user `as` names.
    core::Value platform(const httplib::Params& fields)
    {
        httplib::Client client(sandbox->rootUrl());
        auto res = client.Post("/dev/call", fields);
        EXPECT_TRUE(res && res->status == 200);
        return res ? core::parseJson(res->body).value_or(core::Value()) : core::Value();
    }
    // The toasts told since `from` (an index into toasts()).
    std::vector<std::string> toldSince(size_t from)
    {
        auto all = toasts();
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    }

    std::unique_ptr<KeepAliveCutter> proxy;
    bool leave = true;
    SourceInfo lesson;
    std::shared_ptr<ui::ViewController> form;
};

// ---- A lost answer and what the platform holds ---------------------------------------------------

enum class Loss {
    Cut,        // the platform took it and the answer was cut
    NotTaken,   // a gateway's failure: the platform never ran it
    Held,       // held on the way past the phone's time-out, then handed on
    NoNetwork,  // nothing went out at all
};

struct LossCase {
    const char* name;
    Form form;
    Loss loss;
};

class LostAnswerToldTest : public LostAnswerTest, public ::testing::WithParamInterface<LossCase> { };

TEST_P(LostAnswerToldTest, TheStudentIsToldWhatThePlatformHoldsAndARetryMakesNoSecond)
{
    const auto c = GetParam();
    start(c.form);
    openForm();
    std::optional<PhoneGivesUp> givesUp;
    switch (c.loss) {
    case Loss::Cut: proxy->cut(sendFunction()); break;
    case Loss::NotTaken: sandbox->setFault(sendFunction(), sandbox::Fault::failure(502)); break;
    case Loss::Held:
        proxy->hold(sendFunction());
        givesUp.emplace();
        break;
    case Loss::NoNetwork: device::Environment::current().setNetworkReachable(false); break;
    }
    std::string expected = onItsWay();
    std::string told = submit();
    givesUp.reset();
    proxy->stopHolding(sendFunction());
    sandbox->clearFaults();
    device::Environment::current().setNetworkReachable(true);

    // Taken: told as the platform's acceptance would be, never as a failure. Not found: it may still
    // land, so it is told when it will be known, and the form stays; a tap before then only looks.
    // Nothing sent: told as before, nothing looked at either.
    EXPECT_EQ(countOf(sendFunction()), c.loss == Loss::NoNetwork || c.loss == Loss::Held ? 0u : 1u);
    EXPECT_EQ(countOf(lookFunction()) > 0, c.loss != Loss::NoNetwork);
    if (c.loss == Loss::Cut) {
        EXPECT_EQ(told, takenText());
        EXPECT_EQ(held(), 1u);
        expectFormClosed();
    } else if (c.loss == Loss::NoNetwork) {
        EXPECT_EQ(told, word("CP_DATAEXCEPTION"));
        expectFormKept();
        std::string retold = submit();
        EXPECT_EQ(retold, leave ? "请假申请已提交，等待老师审批" : word("CP_SUBMIT_SUCCESS"));
        expectFormClosed();
    } else {
        EXPECT_EQ(told, expected);
        EXPECT_EQ(held(), 0u);
        expectFormKept();
        EXPECT_EQ(submit(), expected);
        EXPECT_EQ(proxy->count(sendFunction()), 1) << "sent again while it may still land";
        expectFormKept();
        if (c.loss == Loss::Held) {
            // It lands: the next tap is told it made, nothing sent again.
            int answered = proxy->answered(sendFunction());
            proxy->letGo();
            waitUntil([&] { return proxy->answered(sendFunction()) > answered; });
            EXPECT_EQ(submit(), takenText());
        } else {
            // It can no longer land: the next tap goes through and makes the one leave or appeal.
            core::RunLoop::main().advance(LostAnswerCheck::kMayStillLand);
            EXPECT_EQ(submit(), leave ? "请假申请已提交，等待老师审批" : word("CP_SUBMIT_SUCCESS"));
        }
        EXPECT_EQ(held(), 1u);
        expectFormClosed();
    }
    EXPECT_EQ(proxy->count(sendFunction()), c.loss == Loss::NotTaken ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, LostAnswerToldTest,
    ::testing::Values(LossCase { "LeaveCut", Form::Leave, Loss::Cut }, LossCase { "LeaveNotTaken", Form::Leave, Loss::NotTaken },
        LossCase { "LeaveHeld", Form::Leave, Loss::Held }, LossCase { "LeaveNoNetwork", Form::Leave, Loss::NoNetwork },
        LossCase { "AppealCut", Form::Appeal, Loss::Cut }, LossCase { "AppealNotTaken", Form::Appeal, Loss::NotTaken },
        LossCase { "AppealHeld", Form::Appeal, Loss::Held }, LossCase { "AppealNoNetwork", Form::Appeal, Loss::NoNetwork }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The look fails too ----------------------------------------------------------------------------

struct NotKnownCase {
    const char* name;
    Form form;
    bool taken; // whether the platform took the first one
};

class NotKnownTest : public LostAnswerTest, public ::testing::WithParamInterface<NotKnownCase> { };

// The answer lost and the look at the platform failing as well: the student is told that it is not
// known whether it was sent (and where to look), not that it failed. The next tap looks first: what
// the platform took is told as taken without being sent again; what it lacks is sent then.
TEST_P(NotKnownTest, TheStudentIsToldItIsNotKnownAndTheNextTapLooksBeforeSending)
{
    const auto c = GetParam();
    start(c.form);
    openForm();
    if (c.taken)
        proxy->cut(sendFunction());
    else
        sandbox->setFault(sendFunction(), sandbox::Fault::failure(502));
    // What the platform held before was read; every look after the send loses its answer.
    proxy->cutAfter(sendFunction(), lookFunction(), 1000);
    EXPECT_EQ(submit(), notKnownText());
    EXPECT_EQ(held(), c.taken ? 1u : 0u);
    expectFormKept();

    // Tapped again while the platform still cannot be read: nothing is sent, the same is told.
    sandbox->clearFault(sendFunction());
    EXPECT_EQ(submit(), notKnownText());
    EXPECT_EQ(proxy->count(sendFunction()), 1);
    expectFormKept();

    sandbox->clearFaults();
    proxy->cut(lookFunction(), 0);
    size_t looks = countOf(lookFunction());
    if (!c.taken) {
        // Not there, and it may still land: told when it will be known, nothing sent.
        EXPECT_EQ(submit(), onItsWay());
        EXPECT_EQ(proxy->count(sendFunction()), 1);
        core::RunLoop::main().advance(LostAnswerCheck::kMayStillLand);
    }
    EXPECT_EQ(submit(), c.taken ? takenText() : (leave ? "请假申请已提交，等待老师审批" : word("CP_SUBMIT_SUCCESS")));
    EXPECT_GT(countOf(lookFunction()), looks) << "told without looking";
    EXPECT_EQ(proxy->count(sendFunction()), c.taken ? 1 : 2);
    EXPECT_EQ(held(), 1u);
    expectFormClosed();
}

INSTANTIATE_TEST_SUITE_P(Forms, NotKnownTest,
    ::testing::Values(NotKnownCase { "LeaveTaken", Form::Leave, true }, NotKnownCase { "LeaveNotTaken", Form::Leave, false },
        NotKnownCase { "AppealTaken", Form::Appeal, true }, NotKnownCase { "AppealNotTaken", Form::Appeal, false }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Decided on the platform between the lost answer and the retry -------------------------------

// The answer lost and the look failing too; meanwhile the teacher decides the leave (it moves to the
// decided list), or the witnesses answer the appeal. The retry looks first, finds the one the platform
// holds in its new state and tells it taken: no second leave or appeal.
class DecidedMeanwhileTest : public LostAnswerTest, public ::testing::WithParamInterface<Form> { };

TEST_P(DecidedMeanwhileTest, TheRetryFindsItAndMakesNoSecond)
{
    start(GetParam());
    openForm();
    proxy->cut(sendFunction());
    proxy->cutAfter(sendFunction(), lookFunction(), 1000);
    EXPECT_EQ(submit(), notKnownText());
    ASSERT_EQ(held(), 1u);

    if (leave) {
        auto pending = platform({ { "as", "T20100001" }, { "function", "RollCall_LeaveRecord" }, { "type", "1" } });
        ASSERT_EQ(pending["record_list"].size(), 1u) << pending.dump();
        auto decided = platform({ { "as", "T20100001" }, { "function", "RollCall_DealLeaveRecord" },
            { "record_id", core::textAt(pending["record_list"][0], "leave_code") }, { "record_action", "2" } });
        ASSERT_EQ(core::intAt(decided, "state"), 1) << decided.dump();
        ASSERT_EQ(held(), 0u) << "no longer pending";
    } else {
        // Both witnesses agree: the appeal is decided.
        auto inbox = platform({ { "as", "demo2015" }, { "function", "RollCall_Explain_Record" }, { "explain_item_code", "" } });
        std::string appeal;
        for (const auto& r : inbox.value("record_list", core::Value::array()))
            if (core::textAt(r, "explain_reason") == kAppealReason)
                appeal = core::textAt(r, "explain_code");
        ASSERT_FALSE(appeal.empty()) << inbox.dump();
        for (const char* witness : { "demo2015", "20150102" }) {
            auto answered = platform({ { "as", witness }, { "function", "RollCall_Explain_Deal" }, { "record_id", appeal }, { "deal_type", "2" } });
            ASSERT_EQ(core::intAt(answered, "state"), 1) << answered.dump();
        }
    }

    proxy->cut(lookFunction(), 0);
    EXPECT_EQ(submit(), takenText());
    EXPECT_EQ(proxy->count(sendFunction()), 1) << "sent a second";
    EXPECT_EQ(held(true), 1u);
    expectFormClosed();
}

INSTANTIATE_TEST_SUITE_P(Forms, DecidedMeanwhileTest, ::testing::Values(Form::Leave, Form::Appeal),
    [](const auto& info) { return std::string(info.param == Form::Leave ? "LeaveApproved" : "AppealAnswered"); });

// ---- Cancelling an approved leave ------------------------------------------------------------------

constexpr const char* kCancelled = "已撤销请假"; // the platform's words for a cancellation

// 李四's approved leave of Wednesday, opened from 请假审批's 已审批 page: 撤销请假 cancels it.
class CancelLeaveTest : public LostAnswerTest {
protected:
    void SetUp() override
    {
        LostAnswerTest::SetUp();
        behindTheProxy();
        signIn("demo2015", "abc123");
        auto applied = platform({ { "as", "demo2015" }, { "function", "RollCall_LeaveApply" }, { "leave_start", "2026-03-04 09:00" },
            { "leave_end", "2026-03-04 18:00" }, { "leave_reason", kLeaveReason }, { "leave_type", "1" } });
        ASSERT_EQ(core::intAt(applied, "state"), 1) << applied.dump();
        auto pending = platform({ { "as", "T20100001" }, { "function", "RollCall_LeaveRecord" }, { "type", "1" } });
        ASSERT_EQ(pending["record_list"].size(), 1u);
        leaveCode = core::textAt(pending["record_list"][0], "leave_code");
        auto approved = platform({ { "as", "T20100001" }, { "function", "RollCall_DealLeaveRecord" }, { "record_id", leaveCode }, { "record_action", "2" } });
        ASSERT_EQ(core::intAt(approved, "state"), 1);
    }
    // The leave's detail as the student reaches it: the 已审批 page, then its row.
    std::shared_ptr<CPApproveController> openLeave()
    {
        if (!pages) {
            pages = show<CPApprovePageController>();
            settle();
            EXPECT_EQ(runScript({ "tap " + word("CP_ALREADY_APPROVAL") }), "");
        }
        EXPECT_EQ(runScript({ std::string("tap ") + kLeaveReason }), "");
        auto detail = std::dynamic_pointer_cast<CPApproveController>(driver.topController());
        EXPECT_TRUE(detail);
        return detail;
    }
    // 撤销请假 pressed by its title; what the student is told.
    std::string cancel()
    {
        size_t before = toasts().size();
        EXPECT_EQ(runScript({ "tap " + word("CP_HOLIDAY_CANCEL") }), "");
        waitUntil([&] { return toasts().size() > before && net::HttpClient::shared().inFlight() == 0; });
        settle();
        auto told = toldSince(before);
        EXPECT_EQ(told.size(), 1u) << "told more than once";
        return told.empty() ? "" : told.back();
    }
    // What the platform holds of the leave: whether it is cancelled.
    bool cancelled()
    {
        auto decided = platform({ { "as", "demo2015" }, { "function", "RollCall_LeaveRecord" }, { "type", "2" } });
        for (const auto& r : decided.value("record_list", core::Value::array()))
            if (core::textAt(r, "leave_code") == leaveCode)
                return !core::textAt(r, "leave_sick").empty();
        ADD_FAILURE() << "the leave is not on the decided list";
        return false;
    }
    // Told made: the detail closes a second later, and opened again it says 已撤销 and offers nothing.
    void expectCancelledShown(const std::shared_ptr<CPApproveController>& detail)
    {
        core::RunLoop::main().advance(1.0);
        settle();
        EXPECT_EQ(driver.topController(), pages);
        auto again = openLeave();
        ASSERT_TRUE(again);
        EXPECT_NE(again, detail);
        EXPECT_EQ(again->agreeBtn()->currentTitle(), word("CP_ALREADY_CANCEL"));
        EXPECT_FALSE(again->agreeBtn()->isUserInteractionEnabled());
    }
    void expectCancelOffered(const std::shared_ptr<CPApproveController>& detail)
    {
        EXPECT_EQ(driver.topController(), detail);
        EXPECT_EQ(detail->agreeBtn()->currentTitle(), word("CP_HOLIDAY_CANCEL"));
        EXPECT_TRUE(detail->agreeBtn()->isUserInteractionEnabled());
        EXPECT_FALSE(detail->isSending());
    }

    std::string leaveCode;
    std::shared_ptr<CPApprovePageController> pages;
};

struct CancelCase {
    const char* name;
    void (KeepAliveCutter::*loss)(const std::string&, int);
    // Reaches the platform: by itself (the answer cut), once the test lets it go (held past the
    // phone's time-out), or never.
    enum { Cut, Held, Never } lands;
    friend void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }
};

class CancelLostTest : public CancelLeaveTest, public ::testing::WithParamInterface<CancelCase> { };

// The platform cancelled it and the answer was lost: told cancelled as an accepted answer is, the
// detail closing and showing 已撤销. Not found at once (a gateway's 502, a link that died on the way,
// a request held past the phone's time-out), it may still land: told when it will be known, 撤销请假
// still offered, a press before then only looks; landed, the press is told cancelled (never as a
// cancellation the platform refuses); once it can no longer land, the press cancels it.
TEST_P(CancelLostTest, TheStudentIsToldWhatThePlatformHolds)
{
    const auto& c = GetParam();
    auto detail = openLeave();
    ASSERT_TRUE(detail);
    expectCancelOffered(detail);
    if (c.loss)
        ((*proxy).*c.loss)("RollCall_DealLeaveRecord", 1);
    else
        proxy->hold("RollCall_DealLeaveRecord");
    std::string expected = onItsWayText("CP_LEAVE_DEAL_ONITSWAY");
    std::string told;
    {
        std::optional<PhoneGivesUp> givesUp;
        if (c.lands == CancelCase::Held)
            givesUp.emplace();
        told = cancel();
    }
    proxy->stopHolding("RollCall_DealLeaveRecord");
    EXPECT_EQ(cancelled(), c.lands == CancelCase::Cut);
    if (c.lands == CancelCase::Cut) {
        EXPECT_EQ(told, kCancelled);
    } else {
        EXPECT_EQ(told, expected);
        expectCancelOffered(detail);
        EXPECT_EQ(cancel(), expected);
        EXPECT_EQ(proxy->count("RollCall_DealLeaveRecord"), 1) << "sent again while it may still land";
        if (c.lands == CancelCase::Held) {
            int answered = proxy->answered("RollCall_DealLeaveRecord");
            proxy->letGo();
            waitUntil([&] { return proxy->answered("RollCall_DealLeaveRecord") > answered; });
        } else {
            core::RunLoop::main().advance(LostAnswerCheck::kMayStillLand);
        }
        EXPECT_EQ(cancel(), kCancelled);
        EXPECT_TRUE(cancelled());
    }
    EXPECT_EQ(proxy->count("RollCall_DealLeaveRecord"), c.lands == CancelCase::Never ? 2 : 1);
    expectCancelledShown(detail);
}

INSTANTIATE_TEST_SUITE_P(AnswerLost, CancelLostTest,
    ::testing::Values(CancelCase { "Cut", &KeepAliveCutter::cut, CancelCase::Cut },
        CancelCase { "NotTaken", &KeepAliveCutter::fail, CancelCase::Never },
        CancelCase { "Dropped", &KeepAliveCutter::drop, CancelCase::Never },
        CancelCase { "HeldPastTheTimeOut", nullptr, CancelCase::Held }),
    [](const auto& info) { return std::string(info.param.name); });

// The answer lost and the lists unreadable as well: told not known (never as failed, nor as a
// cancellation the platform refuses), 撤销请假 still offered; pressed again while the lists cannot be
// read, nothing is sent; once they can, the press finds it cancelled and tells so without sending.
TEST_F(CancelLeaveTest, NotKnownThenTheNextPressLooksFirst)
{
    auto detail = openLeave();
    ASSERT_TRUE(detail);
    size_t from = toasts().size();
    proxy->cut("RollCall_DealLeaveRecord");
    proxy->cutAfter("RollCall_DealLeaveRecord", "RollCall_LeaveRecord", 1000);
    EXPECT_EQ(cancel(), word("CP_LEAVE_DEAL_NOTKNOWN"));
    EXPECT_TRUE(cancelled());
    expectCancelOffered(detail);
    EXPECT_EQ(cancel(), word("CP_LEAVE_DEAL_NOTKNOWN"));
    EXPECT_EQ(proxy->count("RollCall_DealLeaveRecord"), 1);
    expectCancelOffered(detail);

    proxy->cut("RollCall_LeaveRecord", 0);
    EXPECT_EQ(cancel(), kCancelled);
    EXPECT_EQ(proxy->count("RollCall_DealLeaveRecord"), 1);
    expectCancelledShown(detail);
    auto told = toldSince(from);
    EXPECT_EQ(std::count(told.begin(), told.end(), std::string("这条请假不能撤销")), 0);
}

// ---- A witness's answer and the appeal sent to a witness again ---------------------------------

// 张三 has appealed last Tuesday's 线性代数; 李四 and 赵六 are its witnesses. The answer to 李四's
// 同意 (or to 张三 asking 赵六, who refused, again) is lost after the platform took it: told not known
// with a retry safe, and the retry is told as the change made (the platform refusing 李四's second
// answer as given already, or asking 赵六 again changing nothing more).
enum class WitnessStep { Answer, AskAgain };

class WitnessLostTest : public LostAnswerTest, public ::testing::WithParamInterface<WitnessStep> { };

TEST_P(WitnessLostTest, NotKnownThenTheRetryIsToldMade)
{
    const bool answer = GetParam() == WitnessStep::Answer;
    const char* function = answer ? "RollCall_Explain_Deal" : "RollCall_Explain_Replay";
    behindTheProxy();
    signIn("20150101", "abc123");
    lesson = lessonInfo("2026-02-24", "线性代数");
    auto applied = ask([&](auto done) {
        CPHttpManager::sendUserExplainApplyWithSourceCode(lesson.pk_kestro_syllabus, lesson.pk_teacher, kAppealReason, lesson.pk_kestro_syllabus_user, done);
    });
    ASSERT_TRUE(applied.ok()) << applied.info();
    auto inboxOf = [&](const char* witness) {
        auto inbox = platform({ { "as", witness }, { "function", "RollCall_Explain_Record" }, { "explain_item_code", "" } });
        for (const auto& r : inbox.value("record_list", core::Value::array()))
            if (core::textAt(r, "explain_reason") == kAppealReason)
                return r;
        return core::Value();
    };
    const std::string appeal = core::textAt(inboxOf("demo2015"), "explain_code");
    ASSERT_FALSE(appeal.empty());

    std::shared_ptr<ui::Button> button;
    std::string made;
    if (answer) {
        signIn("demo2015", "abc123");
        auto inbox = show<CourseTruantApplicationController>();
        settle();
        int row = -1;
        for (size_t i = 0; i < inbox->listData().size(); ++i)
            if (inbox->listData()[i].explain_code == appeal)
                row = int(i);
        ASSERT_GE(row, 0);
        inbox->tableView()->scrollToRowAtIndexPath({ 0, row }, ui::TableViewScrollPosition::Middle, false);
        settle();
        auto cell = std::dynamic_pointer_cast<CourseTruantCell>(inbox->tableView()->cellForRowAtIndexPath({ 0, row }));
        ASSERT_TRUE(cell);
        button = cell->agreeBtn;
        made = core::LF("CP_V_THANKSMUCH", { std::string("张三") });
    } else {
        auto refused = platform({ { "as", "20150102" }, { "function", "RollCall_Explain_Deal" }, { "record_id", appeal }, { "deal_type", "3" } });
        ASSERT_EQ(core::intAt(refused, "state"), 1);
        auto mine = std::make_shared<CourseTruantMyApplicationListController>();
        mine->record_id = lesson.pk_kestro_syllabus_user;
        show(mine);
        settle();
        for (int i = 0; i < mine->tableView()->numberOfRowsInSection(0); ++i) {
            auto cell = std::dynamic_pointer_cast<CourseTruantMyApplicationListCell>(mine->tableView()->cellForRowAtIndexPath({ 0, i }));
            if (cell && cell->nameL()->text() == "赵六")
                button = cell->cellBtn();
        }
        ASSERT_TRUE(button);
        ASSERT_EQ(button->currentTitle(), word("CP_RETRANSMISSION"));
        made = word("CP_SUBMIT_SUCCESS");
    }
    auto screen = driver.topController();
    auto press = [&] {
        size_t before = toasts().size();
        EXPECT_TRUE(driver.tap(button));
        waitUntil([&] { return toasts().size() > before && net::HttpClient::shared().inFlight() == 0; });
        settle();
        return toasts().back();
    };
    proxy->cut(function);
    EXPECT_EQ(press(), word("CP_CHANGE_NOTKNOWN_RETRY"));
    EXPECT_EQ(driver.topController(), screen);
    EXPECT_EQ(press(), made);
    EXPECT_EQ(proxy->count(function), 2);
    // What the platform holds: 李四 agreed once; 赵六 is asked again.
    auto item = platform({ { "as", "20150101" }, { "function", "RollCall_Explain_Item" }, { "record_id", lesson.pk_kestro_syllabus_user } });
    std::map<std::string, std::string> states;
    for (const auto& w : item.value("record_item_list", core::Value::array()))
        states[core::textAt(w, "user_name")] = core::textAt(w, "explain_item_status");
    EXPECT_EQ(states, (std::map<std::string, std::string> { { "李四", answer ? "2" : "1" }, { "赵六", "1" } }));
}

INSTANTIATE_TEST_SUITE_P(AnswerLost, WitnessLostTest, ::testing::Values(WitnessStep::Answer, WitnessStep::AskAgain),
    [](const auto& info) { return std::string(info.param == WitnessStep::Answer ? "WitnessAgrees" : "AskedAgain"); });

} // namespace
