// Who reads whose records: every function that answers with other people's records, asked by each
// role of the seeded school about a student of the teacher's class and counsellor's college, and
// about a student of the other college.
#include "SandboxFixture.h"

#include "Sandbox/base/Database.h"
#include "Sandbox/relay/Relay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestro::testing {
namespace {

class SandboxAccess : public SandboxTest {
protected:
    struct Student {
        const char* code;
        const char* name;
        const char* className;
        const char* group;
        const char* lessonTeacher; // the teacher of the lesson of the day read about
        std::string token = {}, pk = {}, classPk = {}, lessonPk = {}, coursePk = {};
    };

    // The student's key, and their lesson of the day taught by `lessonTeacher` with its course and class.
    void describe(Student& s, const std::string& day)
    {
        s.token = login(s.code, "abc123");
        ASSERT_FALSE(s.token.empty()) << s.code;
        s.pk = core::textAt(callAs(s.token, "Member_DetailInfo", { { "userpk", "" }, { "easid", "" } })["detail"], "userpk");
        auto lessons = callAs(s.token, "RollCall_SourceListDay", { { "date", day } });
        for (const auto& lesson : lessons["sourcelist"])
            if (core::textAt(lesson, "teacher_name") == s.lessonTeacher) {
                s.lessonPk = core::textAt(lesson, "pk_kestro_syllabus");
                s.coursePk = core::textAt(lesson, "pk_kestro_lesson");
                s.classPk = core::textAt(lesson, "pk_kestro_team");
            }
        ASSERT_FALSE(s.lessonPk.empty()) << s.code;
    }
};

TEST_F(SandboxAccess, EachRoleReadsOnlyWhatItsRuleGivesIt)
{
    const std::string day = "2026-03-02";
    // 李四 is in 软件工程1501班 of 计算机学院, which 陈明 teaches and 吴敏 looks after; 钱七 is in
    // 英语1501班 of 外国语学院.
    Student li { "demo2015", "李四", "软件工程1501班", "group_se1501", "陈明" };
    Student qian { "20150103", "钱七", "英语1501班", "group_en1501", "刘芳" };
    describe(li, day);
    describe(qian, day);

    // Each has a leave waiting for a decision and one refused.
    auto admin = login("admin", "abc123");
    for (auto* s : { &li, &qian })
        for (const char* date : { "2026-03-04", "2026-03-05" })
            ASSERT_EQ(core::intAt(callAs(s->token, "RollCall_LeaveApply",
                                     { { "leave_start", std::string(date) + " 08:00" }, { "leave_end", std::string(date) + " 12:00" },
                                         { "leave_reason", std::string(s->name) + "的请假" }, { "leave_type", "0" } }),
                          "state"),
                1);
    auto pending = callAs(admin, "RollCall_LeaveRecord", { { "type", "1" }, { "date", "" } });
    for (const auto& leave : pending["record_list"]) {
        if (core::textAt(leave, "leave_start").rfind("2026-03-05", 0) == 0) {
            ASSERT_EQ(core::intAt(callAs(admin, "RollCall_DealLeaveRecord", { { "record_id", core::textAt(leave, "leave_code") }, { "record_action", "3" } }),
                          "state"),
                1);
        }
    }

    // A role the school does not know: 赵六, a student of 李四's class, given one.
    {
        auto db = sandbox::Database::open(m_server->dataDirectory() / "sandbox.sqlite", true);
        ASSERT_TRUE(db);
        ASSERT_EQ(db->run("UPDATE users SET user_role = 7 WHERE user_code = '20150102'"), 1);
    }
    struct Reader {
        const char* what;
        const char* code;
    };
    const Reader readers[] = {
        { "the administrator", "admin" },
        { "the teacher of 李四's class", "T20100001" },
        { "the counsellor of 李四's college", "C20100001" },
        { "a classmate of 李四", "20150101" },
        { "a role the school does not know", "20150102" },
    };
    std::vector<std::string> tokens;
    for (const auto& r : readers) {
        tokens.push_back(login(r.code, "abc123"));
        ASSERT_FALSE(tokens.back().empty()) << r.code;
    }

    // Whether a reply gives the student's records: it names them, or it answers at all for one that
    // is asked by the student's key.
    auto names = [](const core::Value& reply, const char* text) {
        return core::intAt(reply, "state") == 1 && reply.dump().find(text) != std::string::npos;
    };
    auto named = [&](const core::Value& reply, const Student& s) { return names(reply, s.name); };
    auto answered = [](const core::Value& reply, const Student&) { return core::intAt(reply, "state") == 1; };
    struct Case {
        const char* function;
        std::function<core::Value(const Student&)> param;
        std::function<bool(const core::Value&, const Student&)> reads;
        // Whom each reader (in the order above) reads of 李四 and 钱七.
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        { "RollCall_LeaveRecord", [](const Student&) { return core::Value { { "type", "1" }, { "date", "" } }; }, named,
            { "李四 钱七", "李四", "李四", "", "" } },
        { "RollCall_LeaveRecord", [](const Student&) { return core::Value { { "type", "2" }, { "date", "" } }; }, named,
            { "李四 钱七", "李四", "李四", "", "" } },
        { "RollCall_ClassSignCount", [](const Student& s) { return core::Value { { "class_pk", s.classPk }, { "start", "" }, { "end", "" } }; },
            named, { "李四 钱七", "李四", "", "", "" } },
        { "RollCall_PersonTotalSign",
            [](const Student& s) { return core::Value { { "source_code", "" }, { "user_code", s.pk }, { "start", "" }, { "end", "" } }; },
            answered, { "", "李四", "", "", "" } },
        { "RollCall_all_Source", [](const Student& s) { return core::Value { { "user_code", s.pk } }; }, answered,
            { "", "李四", "", "", "" } },
        { "RollCall_LessonSignDetail",
            [](const Student& s) {
                return core::Value { { "source_code", s.coursePk }, { "user_code", s.pk }, { "start", "" }, { "end", "" }, { "classpk", "" } };
            },
            answered, { "", "李四", "", "", "" } },
        { "RollCall_SourceSignDetail", [](const Student& s) { return core::Value { { "source_pk", s.lessonPk } }; }, named,
            { "", "李四", "", "", "" } },
        { "RollCall_Source_Score", [](const Student& s) { return core::Value { { "sourcepk", s.coursePk } }; }, answered,
            { "", "李四", "", "李四", "" } },
        { "RollCall_SourceListDay", [&](const Student&) { return core::Value { { "date", day } }; },
            [&](const core::Value& reply, const Student& s) { return names(reply, s.className); }, { "", "李四", "", "李四", "" } },
        { "Member_Get_Group", [](const Student& s) { return core::Value { { "group_id", s.group } }; }, named,
            { "李四 钱七", "李四", "", "李四", "" } },
        // The classes one may address an announcement to, and the announcement itself.
        { "Member_Get_Class", [](const Student&) { return core::Value::object(); },
            [&](const core::Value& reply, const Student& s) { return names(reply, s.className); }, { "李四 钱七", "李四", "李四", "李四", "" } },
        { "Organization_Public_Notice",
            [](const Student& s) {
                return core::Value { { "notice_type", "1" }, { "notice_class", s.classPk }, { "notice_title", "通知" }, { "notice_cont", "明天停课" },
                    { "notice_url", "" } };
            },
            answered, { "李四 钱七", "李四", "李四", "", "" } },
    };
    for (const auto& c : cases) {
        for (size_t r = 0; r < std::size(readers); ++r) {
            std::string read;
            for (const Student* s : { &li, &qian })
                if (c.reads(callAs(tokens[r], c.function, c.param(*s)), *s))
                    read += read.empty() ? s->name : std::string(" ") + s->name;
            EXPECT_EQ(read, c.expected[r]) << c.function << " " << c.param(li).dump() << " read by " << readers[r].what;
        }
    }
    // The messaging groups are the classes' students' too.
    auto groupsOf = [&](const char* code, const std::string& token) {
        auto session = core::textAt(m_server->relay()->handle("login", { { "username", std::string("im") + code }, { "platformToken", token } }, ""), "session");
        return m_server->relay()->handle("groups", core::Value::object(), session)["groups"].size();
    };
    EXPECT_EQ(groupsOf("20150101", tokens[3]), 1u);
    EXPECT_EQ(groupsOf("20150102", tokens[4]), 0u);
}

} // namespace
} // namespace kestro::testing
