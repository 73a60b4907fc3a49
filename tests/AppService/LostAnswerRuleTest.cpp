// What the service client tells after the answer to a change is lost, by the rule its catalogue row
// names, against the in-process sandbox behind a proxy that keeps connections open and loses the
// requests or answers a test picks: a retry never makes a second record, and the student is told what
// the platform holds, or that it is not known.

#include "Class/Service/AppConfig.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LessonModels.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/LostAnswerCheck.h"
#include "Class/Service/PracticeModels.h"
#include "Class/Service/RequestEnvelope.h"
#include "Class/Service/UserDefaultsKeys.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Net/HttpClient.h"

#include "Sandbox/Server.h"

#include "support/FormFunction.h"
#include "support/KeepAliveCutter.h"
#include "support/StillOnItsWay.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {

using testing::KeepAliveCutter;

class LostAnswerRuleTest : public testing::KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        setNow("2026-03-02 08:00:00");
        sandbox::Options options;
        options.keepRequests = true;
        ASSERT_TRUE(m_sandbox.start(options)) << m_sandbox.error();
        std::string base = m_sandbox.campusBaseUrl();
        m_proxy = std::make_unique<KeepAliveCutter>(base.substr(0, base.find('/', base.find("://") + 3)), testing::functionOfForm);
        ASSERT_TRUE(m_proxy->listening());
        AppConfig config;
        config.campusBaseURL = m_proxy->url("/campus/");
        config.rollCallBaseURL = m_proxy->url("/rollcall/");
        config.serverPublicKey = m_sandbox.publicKey();
        AppConfig::setCurrent(config);
    }
    void TearDown() override
    {
        KestroTest::TearDown();
        m_proxy.reset();
        m_sandbox.stop();
        AppConfig::setCurrent(AppConfig {});
    }

    Reply await(const std::function<void(CPHttpManager::Completion)>& call)
    {
        std::optional<Reply> reply;
        call([&](const Reply& r) { reply = r; });
        EXPECT_TRUE(waitFor([&] { return reply.has_value(); }, 20));
        return reply.value_or(Reply());
    }
    void signIn(const std::string& user, const std::string& password = "abc123")
    {
        auto reply = await([&](auto done) { CPHttpManager::loginWithUserName(user, password, "", done); });
        ASSERT_TRUE(reply.ok()) << reply.info();
        LoginUserInfo::store(reply.json());
    }
    std::vector<RecordInfo> leaves()
    {
        std::vector<RecordInfo> all;
        for (const char* type : { "1", "2" })
            for (auto& l : await([&](auto done) { CPHttpManager::getUserLeaveRecordListWithDate("", type, done); }).model<RecordInfoList>().record_list)
                all.push_back(std::move(l));
        return all;
    }
    size_t leavesLike(const std::string& reason)
    {
        size_t n = 0;
        for (const auto& l : leaves())
            n += l.leave_reason == reason;
        return n;
    }
    Reply applyForLeave(const std::string& reason)
    {
        return await([&](auto done) { CPHttpManager::sendUserLeaveApply("2026-03-04 08:00", "2026-03-04 18:00", reason, "1", done); });
    }

    // A column shown and the newest topic in it, as the platform lists them now.
    std::pair<std::string, std::string> columnAndTopic()
    {
        auto columns = await([](auto done) { CPHttpManager::getUserActivityFindUserTopicTypeInfo(done); }).json();
        const auto* types = core::member(columns, "list");
        EXPECT_TRUE(types && types->is_array() && !types->empty());
        if (!types || !types->is_array() || types->empty())
            return {};
        std::string column = core::textAt(types->front(), "pk_type");
        auto topics = await([&](auto done) { CPHttpManager::sendUserActivityFindTopicListInfo(column, "1", done); }).json();
        const auto* list = core::member(topics, "list");
        EXPECT_TRUE(list && list->is_array() && !list->empty()) << topics.dump();
        return { column, list && list->is_array() && !list->empty() ? core::textAt(list->front(), "pk_topic") : "" };
    }

    // The same account's request made on another phone: straight to the platform, not through the
    // phone's client or proxy.
    void fromAnotherPhone(std::string_view comm, const std::vector<std::string>& args)
    {
        const auto* row = protocol::findServerFunction(comm);
        ASSERT_TRUE(row);
        auto param = buildParam(*row, args, LoginUserInfo::token());
        ASSERT_TRUE(param);
        std::string base = row->host() == ServerHost::RollCall ? m_sandbox.rollCallBaseUrl() : m_sandbox.campusBaseUrl();
        auto reply = net::HttpClient::shared().postFormSync(base + CPHttpManager::kServicePath,
            { { "interface", encodeEnvelope(buildEnvelope(comm, std::move(*param))) } }, nullptr, net::Effect::OnlyReads);
        ASSERT_TRUE(reply);
        ASSERT_EQ(core::intAt(*reply, "state"), 1) << reply->dump();
    }

    sandbox::Server m_sandbox;
    std::unique_ptr<KeepAliveCutter> m_proxy;
};

TEST_F(LostAnswerRuleTest, EveryChangingRowIsToldByItsRule)
{
    for (const auto& row : protocol::serverFunctions()) {
        SCOPED_TRACE(std::string(row.comm));
        if (row.onlyReads())
            continue;
        if (row.settle.lostAnswer == protocol::LostAnswer::Look) {
            const auto* look = LostAnswerCheck::lookOf(row.comm);
            ASSERT_TRUE(look) << row.comm << " is told apart by a look that the client does not have";
            EXPECT_TRUE(look->after);
            EXPECT_TRUE(protocol::findServerFunction(row.settle.lookWith));
        }
        if (row.settle.lostAnswer == protocol::LostAnswer::RefusedAsRepeat)
            EXPECT_FALSE(row.settle.repeatRefusals.empty());
        std::string notKnown = LostAnswerCheck::notKnownText(row);
        EXPECT_FALSE(notKnown.empty());
        EXPECT_FALSE(notKnown.starts_with("CP_")) << "a key the table lacks: " << notKnown;
        std::string taken = LostAnswerCheck::takenText(LostAnswerCheck::Request { &row, {} });
        EXPECT_FALSE(taken.empty());
        EXPECT_FALSE(taken.starts_with("CP_")) << "a key the table lacks: " << taken;
    }
}

// A change the platform refuses when repeated: the lost answer is not known, the retry's refusal of
// the repeat is told as the change made.
TEST_F(LostAnswerRuleTest, ARepeatRefusedIsToldAsTheChangeMade)
{
    signIn("20150101");
    auto companies = await([](auto done) { CPHttpManager::getUserRollCallPracticeAddrsList(done); }).json();
    const auto* list = core::member(companies, "list");
    ASSERT_TRUE(list && list->is_array() && !list->empty()) << companies.dump();
    std::string company = core::textAt(list->front(), "pk_exer_addrs");
    ASSERT_FALSE(company.empty()) << companies.dump();

    m_proxy->cut("RollCall_Practice_Addrs_Delete");
    auto lost = await([&](auto done) { CPHttpManager::sendUserRollCallPracticeAddrsDeleteWithPkExerAddrs(company, done); });
    EXPECT_TRUE(LostAnswerCheck::notKnown(lost));
    EXPECT_EQ(lost.info(), core::L("CP_CHANGE_NOTKNOWN_RETRY"));

    auto retry = await([&](auto done) { CPHttpManager::sendUserRollCallPracticeAddrsDeleteWithPkExerAddrs(company, done); });
    EXPECT_TRUE(retry.ok()) << retry.info();
    EXPECT_EQ(retry.info(), core::L("CP_COMPANY_DELETED"));
    EXPECT_EQ(m_proxy->count("RollCall_Practice_Addrs_Delete"), 2);

    // Without a lost answer before it, a refusal is told as it came.
    auto again = await([&](auto done) { CPHttpManager::sendUserRollCallPracticeAddrsDeleteWithPkExerAddrs(company, done); });
    EXPECT_TRUE(again.refused());
    EXPECT_EQ(again.info(), "实习单位不存在");
}

// Nothing can tell whether the platform holds it, and a second would be a second record: the student
// is told so, and the same request is not sent again, also after a start.
TEST_F(LostAnswerRuleTest, WhatNothingCanTellIsNotSentAgain)
{
    auto trial = [&] {
        return await([](auto done) { CPHttpManager::sendUserOrganizationTrialAppInfo("张老师", "13912345678", "第一中学", done); });
    };
    m_proxy->cut("Organization_Trial_App");
    auto lost = trial();
    EXPECT_TRUE(LostAnswerCheck::notKnown(lost));
    for (bool restarted : { false, true }) {
        SCOPED_TRACE(restarted ? "after a start" : "in the same run");
        if (restarted)
            relaunch();
        auto retry = trial();
        EXPECT_TRUE(LostAnswerCheck::notKnown(retry));
        EXPECT_EQ(retry.info(), lost.info());
        EXPECT_EQ(m_proxy->count("Organization_Trial_App"), 1) << "sent again";
    }
    // Another application is sent.
    auto other = await([](auto done) { CPHttpManager::sendUserOrganizationTrialAppInfo("李老师", "13912345679", "第二中学", done); });
    EXPECT_TRUE(other.ok()) << other.info();
}

// What the phone remembers of changes it cannot settle is the account's: another student signing in
// on the phone sends the same report, and a trial application made while signed in is noted under the
// account (the user defaults' "kestro_unsettled_changes" by account).
TEST_F(LostAnswerRuleTest, WhatIsNotKnownIsRememberedPerAccount)
{
    signIn("20150101");
    std::string topic = columnAndTopic().second;
    auto report = [&] {
        return await([&](auto done) { CPHttpManager::sendUserActivityReportTopicInfo(topic, "1", "广告", done); });
    };
    m_proxy->cut("Activity_Report_Topic");
    EXPECT_TRUE(LostAnswerCheck::notKnown(report()));
    m_proxy->cut("Organization_Trial_App");
    EXPECT_TRUE(LostAnswerCheck::notKnown(
        await([](auto done) { CPHttpManager::sendUserOrganizationTrialAppInfo("张老师", "13912345678", "第一中学", done); })));
    auto notes = core::UserDefaults::standard().objectForKey(kUnsettledChangesKey).value_or(core::Value());
    const auto* mine = core::member(notes, LoginUserInfo::text("pk_user"));
    ASSERT_TRUE(mine && mine->is_array()) << notes.dump();
    EXPECT_EQ(mine->size(), 2u) << notes.dump();
    EXPECT_FALSE(core::member(notes, "")) << "noted for nobody while an account was signed in";

    signIn("20150102");
    int sent = m_proxy->count("Activity_Report_Topic");
    auto theirs = report();
    EXPECT_FALSE(LostAnswerCheck::notKnown(theirs)) << "another account's report was held back by this one's";
    EXPECT_EQ(m_proxy->count("Activity_Report_Topic"), sent + 1);
}

// The oldest note goes first once more are kept than the phone remembers: the newest stays.
TEST_F(LostAnswerRuleTest, TheOldestNoteGoesFirst)
{
    signIn("20150101");
    auto trial = [&](int i) {
        return await([i](auto done) { CPHttpManager::sendUserOrganizationTrialAppInfo("老师" + std::to_string(i), "13912345678", "中学", done); });
    };
    const int remembered = 32;
    for (int i = 0; i <= remembered; ++i) {
        m_proxy->cut("Organization_Trial_App");
        ASSERT_TRUE(LostAnswerCheck::notKnown(trial(i))) << i;
    }
    int sent = m_proxy->count("Organization_Trial_App");
    EXPECT_TRUE(LostAnswerCheck::notKnown(trial(remembered))) << "the newest was forgotten";
    EXPECT_TRUE(LostAnswerCheck::notKnown(trial(1)));
    EXPECT_EQ(m_proxy->count("Organization_Trial_App"), sent);
    EXPECT_TRUE(trial(0).ok()) << "the oldest is forgotten and sent again";
    EXPECT_EQ(m_proxy->count("Organization_Trial_App"), sent + 1);
}

// An answer of the platform in a state it does not name (neither done nor refused) came from the
// platform: it is handed on as it came, nothing is remembered, and the next tap sends.
TEST_F(LostAnswerRuleTest, AnAnswerInAnotherStateIsNotALostOne)
{
    auto trial = [&] {
        return await([](auto done) { CPHttpManager::sendUserOrganizationTrialAppInfo("王老师", "13912345670", "第三中学", done); });
    };
    m_sandbox.setFault("Organization_Trial_App", sandbox::Fault::answer({ { "state", 0 }, { "info", "?" } }));
    auto odd = trial();
    EXPECT_TRUE(odd.otherState());
    EXPECT_FALSE(LostAnswerCheck::notKnown(odd));
    m_sandbox.clearFaults();
    EXPECT_TRUE(trial().ok());
    EXPECT_EQ(m_proxy->count("Organization_Trial_App"), 2);
}

// What the platform held before a change is read first, to tell the change from older look-alikes
// afterwards; when that read fails the change is not sent, and the read's failure is told.
TEST_F(LostAnswerRuleTest, AChangeWhoseHeldBeforeCannotBeReadIsNotSent)
{
    signIn("20150101");
    const auto shown = columnAndTopic();
    const std::string column = shown.first, topic = shown.second;
    auto companies = [](auto done) {
        CPHttpManager::sendUserRollCallPracticeAddrsAdd("新公司", "王经理", "技术部", "0571-1", "杭州", "实习生", "写代码", "0", "0", done);
    };
    struct Case {
        const char* function;
        const char* read;
        std::function<void(CPHttpManager::Completion)> send;
    };
    const Case cases[] = {
        { "RollCall_LeaveApply", "RollCall_LeaveRecord",
            [](auto done) { CPHttpManager::sendUserLeaveApply("2026-03-04 08:00", "2026-03-04 18:00", "看病", "1", done); } },
        { "Activity_Add_TopicComm", "Activity_Find_TopicCommList",
            [topic](auto done) { CPHttpManager::sendUserActivityAddTopicCommInfo(topic, "同意", done); } },
        { "Activity_Add_Topic", "Activity_My_Topic",
            [column](auto done) { CPHttpManager::sendUserActivityAddTopicInfo(column, "标题", "正文", "", done); } },
        { "RollCall_Practice_Addrs_Add", "RollCall_Practice_Addrs_List", companies },
        { "Organization_Send_HeadMsg", "Organization_Get_HeadMessage",
            [](auto done) { CPHttpManager::sendUserHeadMsgInfo("今天食堂有饺子", done); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // A read that only loses its answer is sent again by the client itself: a gateway's 502.
        m_proxy->fail(c.read, 5);
        auto reply = await(c.send);
        m_proxy->fail(c.read, 0);
        EXPECT_TRUE(reply.failed());
        EXPECT_FALSE(LostAnswerCheck::notKnown(reply));
        EXPECT_EQ(m_proxy->count(c.function), 0) << "sent with nothing to tell it from older ones";
    }
}

// However the answer is lost (the request dropped on the way, a gateway's 502, the answer cut, the
// request held past the phone's time-out and handed on later), a look that finds nothing proves
// nothing while the request may still land: the student is told when it will be known, and a tap
// before then only looks. What the look finds once the request landed is told as made; once it can no
// longer land, a look that finds nothing lets the leave go out again. A leave of the same period,
// type and reason made before never counts as this one.
TEST_F(LostAnswerRuleTest, ALostAnswerIsSettledByWhatTheLookFindsOnceTheRequestCannotLandAnyMore)
{
    signIn("20150101");
    ASSERT_TRUE(applyForLeave("家里有事").ok());
    ASSERT_EQ(leavesLike("家里有事"), 1u);

    struct Case {
        const char* what;
        std::function<void()> lose;
        // Reaches the platform: by itself (the answer cut), once the test lets it go (held), or never.
        enum { Never, Cut, Held } lands;
        bool phoneGivesUp = false;
    };
    const Case cases[] = {
        { "dropped on the way there", [&] { m_proxy->drop("RollCall_LeaveApply"); }, Case::Never },
        { "a gateway's 502", [&] { m_proxy->fail("RollCall_LeaveApply"); }, Case::Never },
        { "the answer cut", [&] { m_proxy->cut("RollCall_LeaveApply"); }, Case::Cut },
        { "held past the phone's time-out", [&] { m_proxy->hold("RollCall_LeaveApply"); }, Case::Held, true },
    };
    size_t held = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int sent = m_proxy->count("RollCall_LeaveApply"), answered = m_proxy->answered("RollCall_LeaveApply");
        c.lose();
        std::optional<testing::PhoneGivesUp> givesUp;
        if (c.phoneGivesUp)
            givesUp.emplace();
        auto first = applyForLeave("家里有事");
        givesUp.reset();
        m_proxy->stopHolding("RollCall_LeaveApply");
        EXPECT_EQ(m_proxy->count("RollCall_LeaveApply"), sent + 1);
        if (c.lands == Case::Cut) {
            // Taken before the answer was lost: the look finds it at once.
            EXPECT_TRUE(first.ok()) << first.info();
            EXPECT_EQ(first.info(), core::L("CP_LEAVE_SUBMITTED"));
            EXPECT_EQ(leavesLike("家里有事"), ++held);
            continue;
        }
        EXPECT_TRUE(LostAnswerCheck::notKnown(first)) << first.info();
        EXPECT_EQ(first.info(), core::LF("CP_LEAVE_ONITSWAY", { "08:05" })) << "the older leave was taken for this one";

        // A tap at once only looks.
        auto atOnce = applyForLeave("家里有事");
        EXPECT_EQ(atOnce.info(), first.info());
        EXPECT_EQ(m_proxy->count("RollCall_LeaveApply"), sent + 1) << "sent again while the first may still land";

        if (c.lands == Case::Held) {
            m_proxy->letGo();
            ASSERT_TRUE(waitFor([&] { return m_proxy->answered("RollCall_LeaveApply") == answered + 1; }, 20));
        } else {
            m_clock->advance(LostAnswerCheck::kMayStillLand);
        }
        auto later = applyForLeave("家里有事");
        EXPECT_TRUE(later.ok()) << later.info();
        EXPECT_EQ(later.info(), core::L("CP_LEAVE_SUBMITTED"));
        EXPECT_EQ(leavesLike("家里有事"), ++held);
        EXPECT_EQ(m_proxy->count("RollCall_LeaveApply"), sent + (c.lands == Case::Never ? 2 : 1));
        setNow("2026-03-02 08:00:00");
    }
}

// The phone's clock set back after a request went out does not make it wait for hours: the moment it
// went out counts from the clock as it reads then, and the wait is never shortened either.
TEST_F(LostAnswerRuleTest, AClockSetBackCountsTheWaitFromNow)
{
    signIn("20150101");
    m_proxy->drop("RollCall_LeaveApply");
    EXPECT_EQ(applyForLeave("去医院").info(), core::LF("CP_LEAVE_ONITSWAY", { "08:05" }));
    setNow("2026-03-02 06:00:00");
    EXPECT_EQ(applyForLeave("去医院").info(), core::LF("CP_LEAVE_ONITSWAY", { "06:05" }));
    m_clock->advance(LostAnswerCheck::kMayStillLand - 1);
    EXPECT_EQ(applyForLeave("去医院").info(), core::LF("CP_LEAVE_ONITSWAY", { "06:05" }));
    EXPECT_EQ(m_proxy->count("RollCall_LeaveApply"), 1);
    m_clock->advance(1);
    EXPECT_TRUE(applyForLeave("去医院").ok());
    EXPECT_EQ(m_proxy->count("RollCall_LeaveApply"), 2);
    EXPECT_EQ(leavesLike("去医院"), 1u);
}

// A leave that differs from this one only in its type, made on another phone while this one's answer
// was lost before it reached the platform, is not this one.
TEST_F(LostAnswerRuleTest, ALookTellsALeaveOfAnotherTypeMadeMeanwhileFromThisOne)
{
    signIn("20150101");
    m_proxy->drop("RollCall_LeaveApply");
    m_proxy->holdAfter("RollCall_LeaveApply", "RollCall_LeaveRecord");
    std::optional<Reply> reply;
    CPHttpManager::sendUserLeaveApply("2026-03-04 08:00", "2026-03-04 18:00", "家里有事", "1", [&](const Reply& r) { reply = r; });
    ASSERT_TRUE(waitFor([&] { return m_proxy->holding() > 0; }, 20)) << "no look after the lost answer";
    fromAnotherPhone("RollCall_LeaveApply", { "2026-03-04 08:00", "2026-03-04 18:00", "家里有事", "0" });
    m_proxy->release();
    ASSERT_TRUE(waitFor([&] { return reply.has_value(); }, 20));
    EXPECT_EQ(reply->info(), core::LF("CP_LEAVE_ONITSWAY", { "08:05" })) << "the other phone's leave was taken for this one";
    EXPECT_EQ(leavesLike("家里有事"), 1u) << "only the other phone's";
}

// Not known, and remembered across a start: the next tap looks first and finds the leave, also when the
// teacher decided it meanwhile (it stands on the decided list then).
TEST_F(LostAnswerRuleTest, ANotKnownLeaveIsLookedForAtTheNextTapAfterAStartWhereverItStands)
{
    for (bool decidedMeanwhile : { false, true }) {
        SCOPED_TRACE(decidedMeanwhile ? "decided meanwhile" : "still pending");
        std::string reason = decidedMeanwhile ? "去医院复查" : "发烧";
        signIn("20150101");
        m_proxy->cut("RollCall_LeaveApply");
        m_proxy->cutAfter("RollCall_LeaveApply", "RollCall_LeaveRecord", 1000);
        auto lost = applyForLeave(reason);
        EXPECT_TRUE(LostAnswerCheck::notKnown(lost)) << lost.info();
        EXPECT_EQ(lost.info(), core::L("CP_LEAVE_NOTKNOWN"));
        m_proxy->cut("RollCall_LeaveRecord", 0);
        ASSERT_EQ(leavesLike(reason), 1u);

        if (decidedMeanwhile) {
            auto student = LoginUserInfo::dictionary();
            std::string leave;
            for (const auto& l : leaves())
                if (l.leave_reason == reason)
                    leave = l.leave_code;
            signIn("T20100001");
            ASSERT_TRUE(await([&](auto done) { CPHttpManager::getUserDealLeaveWithRecordId(leave, "2", done); }).ok());
            LoginUserInfo::store(student);
        }
        relaunch();
        int sent = m_proxy->count("RollCall_LeaveApply");
        auto retry = applyForLeave(reason);
        EXPECT_TRUE(retry.ok()) << retry.info();
        EXPECT_EQ(retry.info(), core::L("CP_LEAVE_SUBMITTED"));
        EXPECT_EQ(m_proxy->count("RollCall_LeaveApply"), sent) << "sent again";
        EXPECT_EQ(leavesLike(reason), 1u);
    }
}

} // namespace
} // namespace kestro
