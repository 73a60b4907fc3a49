// The sandbox functions that only the developer console reaches: the attendance game, cancelling
// a leave, a lesson's and a course's attendance, and teachers' comments on internship logs.

#include "ScreenTest.h"

#include "Class/Service/CPHttpManager.h"

namespace kestro::testing {
namespace {

// Calls the sandbox's functions by name through CPHttpManager, with no screen in between. Each
// test signs in as the user whose rights it looks at, and signing in again switches the user.
class ConsoleSandboxTest : public ScreenTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the next line already uses the sandbox.
        ScreenTest::SetUp();
        fixture = sandbox->developerFixture();
    }

    // Turns the callback request into a plain call: the callback stores the reply, and waitUntil
    // keeps things going until it is there. Arguments are given by position, in the order the
    // function expects them.
    Reply call(std::string_view function, std::vector<std::string> args)
    {
        std::optional<Reply> reply;
        CPHttpManager::requestFunction(function, std::move(args), [&](const Reply& r) { reply = r; });
        waitUntil([&] { return reply.has_value(); });
        return *reply;
    }

    // Looks up the key of a seeded record by its role in the developer fixture.
    std::string key(const char* role) const { return core::textAt(fixture, role); }

    core::Value fixture;
};

TEST_F(ConsoleSandboxTest, GameGivesPointsOncePerDayToTheSignedInUser)
{
    signIn("20150101", "abc123");
    struct Case {
        std::vector<std::string> args;
        bool ok;
        const char* info;
    };
    // The rows share one session and build on each other. A result of 100 earns 5 points and 45
    // earns 2. Repeating g1 is still accepted but earns nothing, while another student's number, a
    // result outside 0 to 100 or an empty game is refused.
    const Case cases[] = {
        { { "20150101", "g1", "100" }, true, "获得5积分" },
        { { "20150101", "g1", "100" }, true, "今天已领取过该游戏的积分" },
        { { "20150101", "g2", "45" }, true, "获得2积分" },
        { { "20150102", "g3", "100" }, false, "只能为自己领取积分" },
        { { "20150101", "g4", "101" }, false, "游戏结果无效" },
        { { "20150101", "g4", "-5" }, false, "游戏结果无效" },
        { { "20150101", "", "50" }, false, "游戏结果无效" },
    };
    long long total = -1;
    for (const auto& c : cases) {
        auto reply = call("Organization_Game_Result", c.args);
        // The first reply's total already holds the 5 points just earned, so taking them off gives
        // the starting total. With 105 in the reply, total is 100 and the end must be 107.
        if (total < 0)
            total = std::stoll(core::textAt(reply.json(), "total_integral", "0")) - 5;
        EXPECT_EQ(reply.ok(), c.ok) << c.args[1] << " " << c.args[2];
        EXPECT_EQ(reply.info(), c.info) << c.args[1] << " " << c.args[2];
    }
    // g1 was already collected today, so this call adds nothing and merely reads the total: 5 + 2
    // more than at the start.
    auto last = call("Organization_Game_Result", { "20150101", "g1", "0" });
    EXPECT_EQ(core::textAt(last.json(), "total_integral"), std::to_string(total + 7));
}

TEST_F(ConsoleSandboxTest, ApprovedLeaveIsEndedEarlyOnceByItsOwner)
{
    signIn("20150101", "abc123");
    // The leave must start after the sandbox's present time, since a start already past is
    // refused.
    ASSERT_TRUE(call("RollCall_LeaveApply", { "2026-03-03 08:00", "2026-03-04 18:00", "家中有事", "0" }).ok());
    auto leaves = call("RollCall_LeaveRecord", { "", "1" });
    std::string pk;
    // The loop ends with the code of the last row listed.
    for (const auto& row : leaves.json()["record_list"])
        pk = core::textAt(row, "leave_code");
    ASSERT_FALSE(pk.empty()) << leaves.json().dump();
    // The leave is still waiting for approval here, and a leave can be ended early once it is
    // approved.
    EXPECT_EQ(call("RollCall_LeaveSick", { pk }).info(), "只有已批准的请假可以销假");

    signIn("T20100001", "abc123");
    // The teacher approves the leave with action "2", which opens the way for ending it.
    ASSERT_TRUE(call("RollCall_DealLeaveRecord", { pk, "2" }).ok());

    signIn("20150102", "abc123");
    // To another student the leave does not exist. The text does not reveal that it belongs to
    // someone else.
    EXPECT_EQ(call("RollCall_LeaveSick", { pk }).info(), "请假记录不存在");
    signIn("20150101", "abc123");
    auto first = call("RollCall_LeaveSick", { pk });
    EXPECT_TRUE(first.ok());
    EXPECT_EQ(first.info(), "销假成功");
    // Ending the leave takes it out of the approved state, so a second try gets the same refusal
    // as before the approval.
    auto again = call("RollCall_LeaveSick", { pk });
    EXPECT_TRUE(again.refused());
    EXPECT_EQ(again.info(), "只有已批准的请假可以销假");
}

TEST_F(ConsoleSandboxTest, LessonAttendanceShowsTheTeacherTheClassAndAStudentTheirOwnLine)
{
    signIn("20150101", "abc123");
    auto own = call("RollCall_SourceSignDetail", { key("lessonKey") });
    ASSERT_TRUE(own.ok()) << own.info();
    const auto& list = own.json()["user_list"];
    // The student sees one line, their own, though the teacher below gets several for the same
    // lesson.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(core::textAt(list[0], "user_code"), "20150101");
    for (const char* k : { "user_head", "user_class", "user_name", "absent", "late", "leave", "common", "leave_before" })
        EXPECT_TRUE(list[0].contains(k)) << k;
    auto counts = call("RollCall_SourceSignCount", { key("scoredCourseKey") });
    ASSERT_TRUE(counts.ok()) << counts.info();
    // The counts must be JSON integers, not digits in a text.
    for (const char* k : { "absent", "late", "leave", "common", "leave_before" })
        EXPECT_TRUE(counts.json()[k].is_number_integer()) << k;

    signIn("20150103", "abc123"); // another class
    EXPECT_TRUE(call("RollCall_SourceSignDetail", { key("lessonKey") }).refused());
    EXPECT_TRUE(call("RollCall_SourceSignCount", { key("scoredCourseKey") }).refused());
    // An unknown lesson is told by its own message, even to a student who could not see the real
    // one.
    EXPECT_EQ(call("RollCall_SourceSignDetail", { "NOSUCHLESSON" }).info(), "课程不存在");

    signIn("T20100001", "abc123"); // teaches the lesson
    auto teacher = call("RollCall_SourceSignDetail", { key("lessonKey") });
    ASSERT_TRUE(teacher.ok()) << teacher.info();
    EXPECT_GT(teacher.json()["user_list"].size(), 1u);
}

TEST_F(ConsoleSandboxTest, OnlyTeachersCommentOnLogsAndRemoveTheirOwnComments)
{
    signIn("20150101", "abc123");
    EXPECT_EQ(call("RollCall_Practice_Review_Add", { key("logKey"), "可以" }).info(), "只有老师可以点评日志");
    EXPECT_EQ(call("RollCall_Practice_Review_Delete", { key("commentKey") }).info(), "只有老师可以删除点评");

    signIn("T20100001", "abc123");
    // The fixture's log already carries another teacher's comment.
    EXPECT_EQ(call("RollCall_Practice_Review_Add", { key("logKey"), "可以" }).info(), "该日志已点评");
    EXPECT_EQ(call("RollCall_Practice_Review_Delete", { key("commentKey") }).info(), "只能删除自己的点评");
    // An empty key finds no comment, and that is checked before the question of whose comment it
    // is.
    EXPECT_EQ(call("RollCall_Practice_Review_Delete", { "" }).info(), "点评不存在");

    // A log without a comment: comment, refuse a second, remove, comment again.
    signIn("20150101", "abc123");
    // The search goes down three levels as the student: the projects, the logs of each, and each
    // log's item, whose empty pk_review means that nobody has commented. The last such log is
    // kept.
    std::string bare;
    auto projects = call("RollCall_Practice_List", {});
    for (const auto& project : projects.json()["list"]) {
        auto logs = call("RollCall_Practice_Vote_List", { core::textAt(project, "practicepk"), "", "" });
        for (const auto& log : logs.json()["list"]) {
            auto item = call("RollCall_Practice_Vote_Item", { core::textAt(log, "pk_exer_work") });
            if (core::textAt(item.json(), "pk_review").empty())
                bare = core::textAt(log, "pk_exer_work");
        }
    }
    ASSERT_FALSE(bare.empty()) << projects.json().dump();
    signIn("T20100001", "abc123");
    EXPECT_EQ(call("RollCall_Practice_Review_Add", { bare, "" }).info(), "点评内容不能为空");
    // One character over the limit of 200.
    EXPECT_EQ(call("RollCall_Practice_Review_Add", { bare, std::string(201, 'a') }).info(), "点评内容不能超过200字");
    auto added = call("RollCall_Practice_Review_Add", { bare, "写得很好" });
    ASSERT_TRUE(added.ok()) << added.info();
    // The reply to the new comment carries its key, which the deletion below needs.
    std::string review = core::textAt(added.json(), "pk_review");
    ASSERT_FALSE(review.empty());
    EXPECT_EQ(call("RollCall_Practice_Review_Add", { bare, "再评" }).info(), "该日志已点评");
    EXPECT_TRUE(call("RollCall_Practice_Review_Delete", { review }).ok());
    // With the comment deleted, the log is open for a new one.
    EXPECT_TRUE(call("RollCall_Practice_Review_Add", { bare, "重新点评" }).ok());
}

} // namespace
} // namespace kestro::testing
