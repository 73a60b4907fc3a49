// The apps' forms whose answer is lost on the way back: a proxy between the phone and the platform
// keeps connections open and closes the one a request went out on once the platform has taken it, or
// answers 502 itself without handing it on. A headline is told as the platform holds it, a checklist
// step as not known (a retry is safe and told done), a trial application as not known (a second would
// be a second application), never as a failure while the platform may hold it.

#include "ScreenTest.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Application/AdmissionCells.h"
#include "Class/UI/Application/AdmissionNavigationController.h"
#include "Class/UI/Application/GoHeadLineViewController.h"
#include "Class/UI/Login/TryoutViewController.h"
#include "Class/UI/Mine/ViewControllers/SystemSetViewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "support/FormFunction.h"
#include "support/AnotherPhone.h"
#include "support/KeepAliveCutter.h"
#include "support/StillOnItsWay.h"
#include "support/SandboxProxy.h"
#include "support/SandboxRecords.h"

namespace kestro::testing {
namespace {

class AppsLostAnswerTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        proxy = keepAliveProxyInFront(sandbox->campusBaseUrl(), config);
    }
    void TearDown() override
    {
        settle();
        ScreenTest::TearDown();
        proxy.reset();
    }

    long long held(const char* sql, const std::vector<std::string>& args) { return sandboxNumber(sandbox->dataDirectory(), sql, args); }
    size_t toldAsFailed()
    {
        auto told = toasts();
        return size_t(std::count_if(told.begin(), told.end(), [](const std::string& t) { return t.starts_with("数据异常"); }));
    }

    std::unique_ptr<KeepAliveCutter> proxy;
};

// Send, with the answer lost, the look after it failing too, a gateway's 502, or the request held past
// the phone's time-out: one headline at most, told as the platform holds it; while the request may
// still land a tap only looks; the form is left as after an ok answer once it is taken. A newest
// headline of another student, with this text or another, is never taken for the student's: the look
// cannot tell then, and once the request can no longer land the student is told so, with where to
// confirm it, and it is not sent again. The first headline of a day that has none is looked for too.
TEST_F(AppsLostAnswerTest, AHeadlineIsToldAsThePlatformHoldsItAndARetryMakesNoSecond)
{
    enum class Lose { Answer, AnswerAndTheLook, OnTheWayThere, HeldThenLands, AnotherSendsTheSame, AnotherSendsOther, NoneBefore, MineTheSameBefore };
    struct Case {
        const char* what;
        Lose lose;
    };
    const Case cases[] = {
        { "the answer lost", Lose::Answer },
        { "the answer and the look lost", Lose::AnswerAndTheLook },
        { "a gateway's 502", Lose::OnTheWayThere },
        { "held past the phone's time-out, then handed on", Lose::HeldThenLands },
        { "dropped, another student's of the same text meanwhile", Lose::AnotherSendsTheSame },
        { "dropped, another student's meanwhile", Lose::AnotherSendsOther },
        { "a gateway's 502 on a day without a headline", Lose::NoneBefore },
        { "a gateway's 502, the newest the student's own of the same text", Lose::MineTheSameBefore },
    };
    signIn("20150101", "abc123");
    AnotherPhone another(sandbox->campusBaseUrl(), sandbox->rollCallBaseUrl());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "今晚操场放电影" + std::to_string(++n);
        if (c.lose == Lose::NoneBefore)
            ASSERT_TRUE(sandboxRun(sandbox->dataDirectory(), "DELETE FROM head_messages"));
        long long older = 0;
        if (c.lose == Lose::MineTheSameBefore) {
            std::optional<Reply> sentBefore;
            CPHttpManager::sendUserHeadMsgInfo(text, [&](const Reply& r) { sentBefore = r; });
            waitUntil([&] { return sentBefore.has_value(); });
            ASSERT_TRUE(sentBefore->ok());
            older = 1;
        }
        auto screen = show<GoHeadLineViewController>();
        settle();
        ASSERT_TRUE(driver.tap(screen->contextTV()));
        driver.typeText(text);
        int sent = proxy->count("Organization_Send_HeadMsg");
        size_t failedBefore = toldAsFailed();
        auto headlines = [&] { return held("SELECT COUNT(*) FROM head_messages WHERE content = ?", { text }); };
        auto mine = [&] {
            return held("SELECT COUNT(*) FROM head_messages h JOIN users u ON u.id = h.user_id WHERE h.content = ? AND u.user_code = '20150101'",
                { text });
        };
        auto tapSend = [&] {
            ASSERT_TRUE(driver.tap(screen->sendBtn()));
            settle();
        };

        std::optional<PhoneGivesUp> givesUp;
        bool another_ = c.lose == Lose::AnotherSendsTheSame || c.lose == Lose::AnotherSendsOther;
        switch (c.lose) {
        case Lose::Answer:
            proxy->cut("Organization_Send_HeadMsg");
            break;
        case Lose::AnswerAndTheLook:
            proxy->cut("Organization_Send_HeadMsg");
            proxy->cutAfter("Organization_Send_HeadMsg", "Organization_Get_HeadMessage", 5);
            break;
        case Lose::OnTheWayThere:
        case Lose::NoneBefore:
        case Lose::MineTheSameBefore:
            proxy->fail("Organization_Send_HeadMsg");
            break;
        case Lose::HeldThenLands:
            proxy->hold("Organization_Send_HeadMsg");
            givesUp.emplace();
            break;
        case Lose::AnotherSendsTheSame:
        case Lose::AnotherSendsOther:
            proxy->drop("Organization_Send_HeadMsg");
            proxy->holdAfter("Organization_Send_HeadMsg", "Organization_Get_HeadMessage");
            break;
        }
        const std::string onItsWay = onItsWayText("CP_HEADLINE_ONITSWAY");
        ASSERT_TRUE(driver.tap(screen->sendBtn()));
        if (another_) {
            waitUntil([&] { return proxy->holding() > 0; });
            another.send("20150102", "Organization_Send_HeadMsg", { c.lose == Lose::AnotherSendsTheSame ? text : "明天考试" });
            proxy->release();
        }
        settle();
        givesUp.reset();
        proxy->stopHolding("Organization_Send_HeadMsg");
        EXPECT_EQ(toldAsFailed(), failedBefore) << "told failed while it may still land";

        if (c.lose == Lose::AnswerAndTheLook) {
            EXPECT_EQ(lastToast(), core::L("CP_HEADLINE_NOTKNOWN"));
            EXPECT_EQ(screen->contextTV()->text(), text);
            proxy->cut("Organization_Get_HeadMessage", 0);
            tapSend();
        } else if (c.lose != Lose::Answer) {
            EXPECT_EQ(lastToast(), onItsWay);
            EXPECT_EQ(nav->topViewController(), screen) << "the form stays with its text";
            tapSend();
            EXPECT_EQ(lastToast(), onItsWay);
            EXPECT_EQ(proxy->count("Organization_Send_HeadMsg"), sent + 1) << "sent again while it may still land";
            if (c.lose == Lose::HeldThenLands) {
                int answered = proxy->answered("Organization_Send_HeadMsg");
                proxy->letGo();
                waitUntil([&] { return proxy->answered("Organization_Send_HeadMsg") > answered; });
            } else {
                core::RunLoop::main().advance(LostAnswerCheck::kMayStillLand);
            }
            tapSend();
        }
        if (another_) {
            // Another's headline stands where the student's would show: nothing can tell any more.
            EXPECT_EQ(lastToast(), core::L("CP_HEADLINE_CANNOTTELL"));
            EXPECT_EQ(mine(), 0);
            tapSend();
            EXPECT_EQ(lastToast(), core::L("CP_HEADLINE_CANNOTTELL"));
            EXPECT_EQ(proxy->count("Organization_Send_HeadMsg"), sent + 1) << "sent again where nothing can tell";
            EXPECT_EQ(nav->topViewController(), screen);
            nav->popToRootViewController(false);
            settle();
            continue;
        }
        EXPECT_EQ(lastToast(), core::L("CP_HEADLINE_SENT"));
        EXPECT_EQ(headlines(), older + 1) << "one headline";
        EXPECT_EQ(mine(), older + 1);
        bool resent = c.lose == Lose::OnTheWayThere || c.lose == Lose::NoneBefore || c.lose == Lose::MineTheSameBefore;
        EXPECT_EQ(proxy->count("Organization_Send_HeadMsg"), sent + (resent ? 2 : 1));
        core::RunLoop::main().advance(0.3);
        settle();
        EXPECT_NE(nav->topViewController(), screen) << "closed as after an ok answer";
        nav->popToRootViewController(false);
        settle();
    }
}

// A checklist step marked done whose answer is lost: not known (never a failure), and a retry, which
// changes nothing more, is told done.
TEST_F(AppsLostAnswerTest, AChecklistStepWhoseAnswerIsLostIsToldNotKnownAndTheRetryDone)
{
    signIn("20160101", "new123");
    auto screen = show<AdmissionNavigationController>();
    settle();
    ASSERT_FALSE(screen->items().empty());
    std::string pk = screen->items()[0].pk_item;
    auto status = [&] {
        screen->tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(0, AdmissionNavigationController::Items),
            ui::TableViewScrollPosition::None, false);
        driver.idle();
        auto cell = std::dynamic_pointer_cast<AdmissionCenterCell>(
            screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, AdmissionNavigationController::Items)));
        EXPECT_TRUE(cell);
        return cell->projectStatus();
    };
    auto doneOnPlatform = [&] { return held("SELECT COUNT(*) FROM rookie_status WHERE pk_item = ? AND status = '1'", { pk }); };
    ASSERT_EQ(status()->currentTitle(), "未办理");

    for (auto lose : { &KeepAliveCutter::cut, &KeepAliveCutter::fail }) {
        bool cut = lose == &KeepAliveCutter::cut;
        SCOPED_TRACE(cut ? "the answer lost" : "a gateway's 502");
        ((*proxy).*lose)("Member_Rookie_Item_Operation", 1);
        ASSERT_TRUE(driver.tap(status()));
        settle();
        EXPECT_EQ(toldAsFailed(), 0u);
        EXPECT_EQ(lastToast(), core::L("CP_CHANGE_NOTKNOWN_RETRY"));
        EXPECT_EQ(doneOnPlatform(), cut ? 1 : 0);

        ASSERT_TRUE(driver.tap(status()));
        settle();
        EXPECT_EQ(lastToast(), "已确认办理");
        EXPECT_EQ(status()->currentTitle(), "已办理");
        EXPECT_EQ(doneOnPlatform(), 1);
        // Back to not done for the next case.
        ASSERT_TRUE(driver.tap(status()));
        settle();
        ASSERT_EQ(status()->currentTitle(), "未办理");
    }
}

// A trial application (我的 → 设置 → 关于我们 → 申请试用) whose answer is lost: no read shows the
// applications, so the student is told it is not known whether it was sent, in words other than
// those of a request that never left the phone, and a retry sends no second application.
TEST_F(AppsLostAnswerTest, ATrialApplicationWhoseAnswerIsLostIsToldNotKnownAndNotSentTwice)
{
    enum class Lose { Answer, OnTheWayThere, NoNetwork };
    struct Case {
        const char* what;
        Lose lose;
        long long applications;
    };
    const Case cases[] = {
        { "the answer lost", Lose::Answer, 1 },
        { "a gateway's 502", Lose::OnTheWayThere, 0 },
        { "no network", Lose::NoNetwork, 0 },
    };
    signIn("20150101", "abc123");
    auto settings = show<SystemSetViewController>();
    settle();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string school = "第" + std::to_string(++n) + "中学";
        ASSERT_TRUE(driver.tap(core::L("CP_TITLE_ABOUTUS")));
        settle();
        ASSERT_TRUE(driver.tap(core::L("CP_GIVETRIAL")));
        settle();
        auto form = std::dynamic_pointer_cast<TryoutViewController>(nav->topViewController());
        ASSERT_TRUE(form);
        driver.type(form->nameTextF(), "王老师");
        driver.type(form->phoneTextF(), "13800000009");
        driver.type(form->schoolTextF(), school);
        driver.endEditing();
        auto applications = [&] { return held("SELECT COUNT(*) FROM trial_apps WHERE trial_group = ?", { school }); };
        int sent = proxy->count("Organization_Trial_App");

        if (c.lose == Lose::Answer)
            proxy->cut("Organization_Trial_App");
        else if (c.lose == Lose::OnTheWayThere)
            proxy->fail("Organization_Trial_App");
        else
            device::Environment::current().setNetworkReachable(false);
        ASSERT_TRUE(driver.tap(form->tryoutBtn()));
        settle();
        EXPECT_EQ(applications(), c.applications);
        if (c.lose == Lose::NoNetwork) {
            EXPECT_EQ(lastToast(), core::L("CP_DATAEXCEPTION"));
            device::Environment::current().setNetworkReachable(true);
            ASSERT_TRUE(driver.tap(form->tryoutBtn()));
            settle();
            EXPECT_EQ(lastToast(), "申请已提交，我们会尽快与您联系") << "nothing had left the phone";
            EXPECT_EQ(applications(), 1);
        } else {
            EXPECT_EQ(lastToast(), core::L("CP_TRIAL_NOTKNOWN"));
            EXPECT_NE(core::L("CP_TRIAL_NOTKNOWN"), core::L("CP_DATAEXCEPTION"));
            EXPECT_EQ(nav->topViewController(), form);
            ASSERT_TRUE(driver.tap(form->tryoutBtn()));
            settle();
            EXPECT_EQ(lastToast(), core::L("CP_TRIAL_NOTKNOWN"));
            EXPECT_EQ(proxy->count("Organization_Trial_App"), sent + 1) << "a retry sent a second application";
            EXPECT_EQ(applications(), c.applications);
        }
        nav->popToViewController(settings.get(), false);
        settle();
    }
}

} // namespace
} // namespace kestro::testing
