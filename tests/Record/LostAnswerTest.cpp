// A leave application or an absence appeal whose answer is lost on the way: between the phone and the
// platform a proxy keeps the phone's connections open and closes the one the form went out on once the
// platform has taken it, before a byte of the answer. The phone finds out what the platform holds
// before it tells the student, and a retry never makes a second leave or appeal.

#include "RecordFixture.h"

#include "Class/Service/AppConfig.h"
#include "Class/UI/Record/AskLeaveViewController.h"
#include "Class/UI/Record/CourseDetail2ndViewController.h"
#include "Class/UI/Record/CourseTruantApplicationCommitController.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Device/Environment.h"
#include "Sandbox/http/Envelope.h"
#include "support/FormFunction.h"
#include "support/KeepAliveCutter.h"

#include <httplib.h>

using namespace kestro;
using namespace kestro::testing;

namespace {


enum class Form { Leave, Appeal };

constexpr const char* kLeaveReason = "家里有事，回家一趟";
constexpr const char* kAppealReason = "那天在校医院";

class LostAnswerTest : public RecordScreenTest {
protected:
    void start(Form kind)
    {
        std::string base = sandbox->campusBaseUrl();
        proxy = std::make_unique<KeepAliveCutter>(base.substr(0, base.find('/', base.find("://") + 3)), functionOfForm);
        ASSERT_TRUE(proxy->listening());
        config.campusBaseURL = proxy->url("/campus/");
        config.rollCallBaseURL = proxy->url("/rollcall/");
        AppConfig::setCurrent(config);
        leave = kind == Form::Leave;
        // 李四 applies for leave; 张三 appeals last Tuesday's 线性代数, missed and not appealed yet.
        signIn(leave ? "demo2015" : "20150101", "abc123");
        if (!leave)
            lesson = lessonInfo("2026-02-24", "线性代数");
    }
    const char* sendFunction() const { return leave ? "RollCall_LeaveApply" : "RollCall_Explain_Apply"; }
    const char* lookFunction() const { return leave ? "RollCall_LeaveRecord" : "RollCall_Explain_Item"; }
    std::string takenText() const { return word(leave ? "CP_LEAVE_SUBMITTED" : "CP_SUBMIT_SUCCESS"); }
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
    size_t held()
    {
        httplib::Client client(sandbox->rootUrl());
        httplib::Params fields = leave
            ? httplib::Params { { "as", "T20100001" }, { "function", "RollCall_LeaveRecord" }, { "type", "1" } }
            : httplib::Params { { "as", "20150101" }, { "function", "RollCall_Explain_Item" },
                  { "record_id", lesson.pk_kestro_syllabus_user } };
        auto res = client.Post("/dev/call", fields);
        EXPECT_TRUE(res && res->status == 200);
        auto reply = res ? core::parseJson(res->body).value_or(core::Value()) : core::Value();
        if (!leave)
            return reply.value("record_item_list", core::Value::array()).empty() ? 0 : 1;
        size_t n = 0;
        for (const auto& r : reply.value("record_list", core::Value::array()))
            n += core::textAt(r, "leave_reason") == kLeaveReason;
        return n;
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
    switch (c.loss) {
    case Loss::Cut: proxy->cut(sendFunction()); break;
    case Loss::NotTaken: sandbox->setFault(sendFunction(), sandbox::Fault::failure(502)); break;
    case Loss::NoNetwork: device::Environment::current().setNetworkReachable(false); break;
    }
    std::string told = submit();
    sandbox->clearFaults();
    device::Environment::current().setNetworkReachable(true);

    // Taken: told as the platform's acceptance would be, never as a failure. Not taken: the failure,
    // and the form stays for a retry. Nothing sent: told as before, nothing looked at either.
    EXPECT_EQ(countOf(sendFunction()), c.loss == Loss::NoNetwork ? 0u : 1u);
    EXPECT_EQ(countOf(lookFunction()) > 0, c.loss != Loss::NoNetwork);
    if (c.loss == Loss::Cut) {
        EXPECT_EQ(told, takenText());
        EXPECT_EQ(held(), 1u);
        expectFormClosed();
    } else {
        EXPECT_EQ(told, word("CP_DATAEXCEPTION"));
        EXPECT_EQ(held(), 0u);
        expectFormKept();
        // The retry goes through and makes the one leave or appeal.
        std::string retold = submit();
        EXPECT_EQ(retold, leave ? "请假申请已提交，等待老师审批" : word("CP_SUBMIT_SUCCESS"));
        EXPECT_EQ(held(), 1u);
        expectFormClosed();
    }
    EXPECT_EQ(proxy->count(sendFunction()), c.loss == Loss::NoNetwork ? 1 : c.loss == Loss::Cut ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Forms, LostAnswerToldTest,
    ::testing::Values(LossCase { "LeaveCut", Form::Leave, Loss::Cut }, LossCase { "LeaveNotTaken", Form::Leave, Loss::NotTaken },
        LossCase { "LeaveNoNetwork", Form::Leave, Loss::NoNetwork }, LossCase { "AppealCut", Form::Appeal, Loss::Cut },
        LossCase { "AppealNotTaken", Form::Appeal, Loss::NotTaken },
        LossCase { "AppealNoNetwork", Form::Appeal, Loss::NoNetwork }),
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

} // namespace
