// The internship functions of the sandbox: projects and signs, attendance days and counts, logs
// with the teacher's comment, and companies with their default.

#include "SandboxFixture.h"

#include "Platform/Device/Location.h"

namespace kestro::testing {
namespace {

using SandboxPractice = SandboxTest;

// Compares practice_name exactly and returns a copy of the first match, or an empty value when no
// entry fits. The tests look projects up by name so that they don't depend on the order of the
// list.
core::Value projectNamed(const core::Value& list, const std::string& name)
{
    for (const auto& p : list)
        if (core::textAt(p, "practice_name") == name)
            return p;
    return {};
}

TEST_F(SandboxPractice, ProjectsCarryTheirCircleAndTheDaysSigns)
{
    std::string token = login("20150101", "abc123");
    auto list = callAs(token, "RollCall_Practice_List");
    // The whole reply is printed on failure, since a refused list call says more than its state
    // alone.
    ASSERT_EQ(core::intAt(list, "state"), 1) << list.dump();
    ASSERT_EQ(list["list"].size(), 3u);
    auto circle = projectNamed(list["list"], "软件开发岗位实习");
    auto ended = projectNamed(list["list"], "暑期社会实践");
    EXPECT_EQ(core::textAt(circle, "status"), "1");
    EXPECT_EQ(core::textAt(ended, "status"), "0");
    EXPECT_EQ(core::textAt(circle, "starttime"), "2026-02-16 09:00:00");

    std::string pk = core::textAt(circle, "practicepk");
    // The practicepk from the list is the key for the detail, sign, day and count calls below, so
    // the list has to be fetched first.
    auto detail = callAs(token, "RollCall_Practice_Detail", { { "practicepk", pk } })["detail"];
    EXPECT_EQ(core::textAt(detail, "ctrl_scope"), "1");
    EXPECT_EQ(core::textAt(detail, "scope"), "500");
    // The detail gives the coordinates as text in BD-09, which lies hundreds of metres from other
    // map systems. They are converted before the distance is taken, and the one-metre tolerance
    // absorbs the rounding of the conversion.
    auto base = device::convertToMapCoordinate(device::CoordinateSystem::BD09,
        { core::doubleValue(core::textAt(detail, "latitude")), core::doubleValue(core::textAt(detail, "longitude")) });
    EXPECT_LT(device::distanceInMeters(base, { 30.27, 120.15 }), 1.0) << "the base point is given in BD-09";
    EXPECT_EQ(core::textAt(detail, "sign_in"), "");

    // One sign is reused and changed a field at a time, so each refusal below can be traced to the
    // field just changed. It lies on the base point checked above and starts as a sign-out,
    // signtype 2, with no sign-in before it.
    core::Value sign = { { "practicepk", pk }, { "longitude", "120.150000" }, { "latitude", "30.270000" }, { "signtype", "2" },
        { "signstatus", "1" }, { "addr", "杭州" }, { "work_vote", "" }, { "pk_work_corp", "" }, { "work_pic", "" } };
    EXPECT_EQ(core::intAt(callAs(token, "RollCall_Practice_Sign", sign), "state"), -1) << "no sign-out before the sign-in";
    sign["signtype"] = "1";
    // Status 3 is refused here with signtype 1, yet the log test below sends it with signtype 2
    // and it is taken. The permitted statuses therefore depend on the kind of sign.
    sign["signstatus"] = "3";
    EXPECT_EQ(core::intAt(callAs(token, "RollCall_Practice_Sign", sign), "state"), -1) << "3 is no sign-in status";
    sign["signstatus"] = "1";
    // This succeeds only if the two refused attempts above left nothing behind; had either been
    // recorded as the day's sign-in, this one would fail under the once-a-day rule.
    EXPECT_EQ(core::intAt(callAs(token, "RollCall_Practice_Sign", sign), "state"), 1);
    EXPECT_EQ(core::intAt(callAs(token, "RollCall_Practice_Sign", sign), "state"), -1) << "once a day";
    detail = callAs(token, "RollCall_Practice_Detail", { { "practicepk", pk } })["detail"];
    // The request carries no time, so 08:00 comes from the server's side. The same field was empty
    // before the sign-in.
    EXPECT_EQ(core::textAt(detail, "sign_in"), "08:00");

    auto days = callAs(token, "RollCall_Practice_DetailData_For_Stu", { { "practicepk", pk } });
    ASSERT_EQ(core::intAt(days, "state"), 1);
    // The project starts on 2026-02-16: 13 days to the end of February and 1 March make fourteen,
    // and today, 2 March, is the fifteenth. The newest day comes first, so index 0 is today with
    // the sign just made.
    ASSERT_EQ(days["datalist"].size(), 15u) << "fourteen earlier days and today";
    EXPECT_EQ(core::textAt(days["datalist"][0], "date"), "2026-03-02");
    EXPECT_EQ(core::textAt(days["datalist"][0], "common"), "1");
    // The counts add up to the fifteen days of the list: 12 common, 1 late, 1 leave_before, 1
    // leave and 0 absent. Today's sign is among the 12, so the counts have to be fetched after
    // signing.
    auto counts = callAs(token, "RollCall_Practice_CountData_For_Stu", { { "practicepk", pk } });
    EXPECT_EQ(core::textAt(counts, "late"), "1");
    EXPECT_EQ(core::textAt(counts, "leave_before"), "1");
    EXPECT_EQ(core::textAt(counts, "leave"), "1");
    EXPECT_EQ(core::textAt(counts, "common"), "12");
    EXPECT_EQ(core::textAt(counts, "absent"), "0");

    EXPECT_EQ(core::intAt(callAs(token, "RollCall_Practice_Sign", { { "practicepk", core::textAt(ended, "practicepk") },
                                  { "longitude", "1" }, { "latitude", "1" }, { "signtype", "1" }, { "signstatus", "1" } }),
                  "state"),
        -1)
        << "an ended project takes no signs";
    EXPECT_EQ(core::intAt(call("RollCall_Practice_List"), "state"), -1) << "no session, no projects";
}

TEST_F(SandboxPractice, ALogArrivesWithTheSignOutAndCanBeChanged)
{
    std::string token = login("20150101", "abc123");
    auto list = callAs(token, "RollCall_Practice_List");
    std::string pk = core::textAt(projectNamed(list["list"], "企业管理实习"), "practicepk");
    auto logs = callAs(token, "RollCall_Practice_Vote_List", { { "pk_exer", pk }, { "exer_date", "" }, { "pk_user", "" } });
    // Stops the test before index 1 is read. Logs come newest first, so index 1 is the older of
    // the two.
    ASSERT_EQ(logs["list"].size(), 2u);
    std::string older = core::textAt(logs["list"][1], "pk_exer_work");
    auto item = callAs(token, "RollCall_Practice_Vote_Item", { { "pk_exer_work", older } });
    EXPECT_EQ(core::textAt(item, "review_vote"), "内容详实，数据整理得很认真，继续保持。");
    EXPECT_EQ(core::textAt(item, "review_time"), "2026-03-01 10:20:00");

    auto companies = callAs(token, "RollCall_Practice_Addrs_List")["list"];
    std::string corp = core::textAt(companies[1], "pk_exer_addrs");
    core::Value sign = { { "practicepk", pk }, { "longitude", "120.1" }, { "latitude", "30.2" }, { "signtype", "1" },
        { "signstatus", "1" }, { "addr", "杭州" }, { "work_vote", "" }, { "pk_work_corp", "" }, { "work_pic", "" } };
    // The sign-in has to come first, because a sign-out without one is refused. Its work_vote is
    // empty and it adds no log, as the count of three further down shows.
    ASSERT_EQ(core::intAt(callAs(token, "RollCall_Practice_Sign", sign), "state"), 1);
    sign["signtype"] = "2";
    sign["signstatus"] = "3";
    sign["work_vote"] = "今天学习了报表";
    sign["pk_work_corp"] = corp;
    // The refused sign-out must not use up the day's sign-out: the same sign is sent again with
    // only work_pic replaced and has to be accepted. Several pictures travel in one field,
    // separated by commas.
    sign["work_pic"] = "file:///etc/passwd";
    EXPECT_EQ(core::intAt(callAs(token, "RollCall_Practice_Sign", sign), "state"), -1) << "pictures are web addresses";
    sign["work_pic"] = "http://127.0.0.1/pic/a.jpg,http://127.0.0.1/pic/b.jpg";
    ASSERT_EQ(core::intAt(callAs(token, "RollCall_Practice_Sign", sign), "state"), 1);
    logs = callAs(token, "RollCall_Practice_Vote_List", { { "pk_exer", pk }, { "exer_date", "" }, { "pk_user", "" } });
    // Two earlier logs plus the one from the accepted sign-out make three; neither the sign-in nor
    // the refused sign-out adds any.
    ASSERT_EQ(logs["list"].size(), 3u);
    EXPECT_EQ(core::textAt(logs["list"][0], "user_vote"), "今天学习了报表");
    // The sign-out sent just the company's key, so the name in the list is looked up from the
    // student's companies.
    EXPECT_EQ(core::textAt(logs["list"][0], "corp_name"), "杭州启明贸易有限公司");
    std::string fresh = core::textAt(logs["list"][0], "pk_exer_work");
    EXPECT_EQ(core::textAt(callAs(token, "RollCall_Practice_Vote_Item", { { "pk_exer_work", fresh } }), "work_pic"),
        "http://127.0.0.1/pic/a.jpg,http://127.0.0.1/pic/b.jpg");

    // A change replaces the pictures as well as the text: the empty work_pic clears the two
    // addresses stored at sign-out instead of leaving them alone.
    core::Value change = { { "pk_exer_work", fresh }, { "work_vote", "改过的日志" }, { "pk_work_corp", corp }, { "work_pic", "" } };
    ASSERT_EQ(core::intAt(callAs(token, "RollCall_Practice_Vote_Change", change), "state"), 1);
    item = callAs(token, "RollCall_Practice_Vote_Item", { { "pk_exer_work", fresh } });
    EXPECT_EQ(core::textAt(item, "user_vote"), "改过的日志");
    EXPECT_EQ(core::textAt(item, "work_pic"), "");
    // The key, company and pictures are those of the change accepted above, so the refusal comes
    // from the length of the text.
    change["work_vote"] = std::string(801, 'a');
    EXPECT_EQ(core::intAt(callAs(token, "RollCall_Practice_Vote_Change", change), "state"), -1);

    // Another student sees none of these logs.
    std::string other = login("demo2015", "abc123");
    EXPECT_EQ(core::intAt(callAs(other, "RollCall_Practice_Vote_Item", { { "pk_exer_work", fresh } }), "state"), -1);
    // The two calls answer a foreign student differently: a single log asked for by key is
    // refused, while the list is simply empty.
    EXPECT_EQ(callAs(other, "RollCall_Practice_Vote_List", { { "pk_exer", pk }, { "exer_date", "" }, { "pk_user", "" } })["list"].size(), 0u);
}

TEST_F(SandboxPractice, CompaniesKeepOneDefault)
{
    std::string token = login("20150101", "abc123");
    core::Value add = { { "corp_name", "新公司" }, { "corp_manager", "王经理" }, { "corp_dept", "技术部" }, { "corp_cont", "13900001111" },
        { "corp_addr", "杭州市" }, { "user_station", "实习生" }, { "corp_post", "经理" }, { "station_none", "写代码" }, { "is_default", "0" } };
    ASSERT_EQ(core::intAt(callAs(token, "RollCall_Practice_Addrs_Add", add), "state"), 1);
    // Copied from the accepted record with just corp_dept emptied, so the missing department is
    // what gets it refused. The count of three that follows, two existing companies and the new
    // one, shows that the refused record was not stored.
    auto incomplete = add;
    incomplete["corp_dept"] = "";
    EXPECT_EQ(core::intAt(callAs(token, "RollCall_Practice_Addrs_Add", incomplete), "state"), -1);
    auto list = callAs(token, "RollCall_Practice_Addrs_List")["list"];
    ASSERT_EQ(list.size(), 3u);

    // Sends a listed record back whole, with its key and other fields, and replaces just
    // is_default. It returns the state of the reply, so the caller decides how to check it.
    auto makeDefault = [&](const core::Value& record, const std::string& flag) {
        core::Value p = record;
        p.erase("is_default");
        p["is_default"] = flag;
        return core::intAt(callAs(token, "RollCall_Practice_Addrs_Change", p), "state");
    };
    // Two companies are made the default in turn without clearing the first by hand; the second
    // change has to take the flag from the first. The list is then read again, as the local copy
    // still holds the old flags.
    ASSERT_EQ(makeDefault(list[0], "1"), 1);
    ASSERT_EQ(makeDefault(list[2], "1"), 1);
    list = callAs(token, "RollCall_Practice_Addrs_List")["list"];
    EXPECT_EQ(core::textAt(list[0], "is_default"), "0");
    EXPECT_EQ(core::textAt(list[2], "is_default"), "1");
    auto item = callAs(token, "RollCall_Practice_Addrs_Item", { { "pk_exer_addrs", core::textAt(list[2], "pk_exer_addrs") } });
    EXPECT_EQ(core::textAt(item, "corp_name"), "新公司");

    // Index 2 is the current default, so this also shows that a default company can be deleted.
    // The local list keeps its three records afterwards, which is why index 0 still supplies a
    // valid key below.
    ASSERT_EQ(core::intAt(callAs(token, "RollCall_Practice_Addrs_Delete", { { "pk_exer_addrs", core::textAt(list[2], "pk_exer_addrs") } }),
                  "state"),
        1);
    EXPECT_EQ(callAs(token, "RollCall_Practice_Addrs_List")["list"].size(), 2u);
    std::string other = login("demo2015", "abc123");
    EXPECT_EQ(core::intAt(callAs(other, "RollCall_Practice_Addrs_Delete", { { "pk_exer_addrs", core::textAt(list[0], "pk_exer_addrs") } }),
                  "state"),
        -1)
        << "a company belongs to its student";
}

// A teacher comments on the logs of the students of the classes they teach and on no one else's: not
// as the teacher of another class, nor as an account that registered itself as a teacher.
TEST_F(SandboxPractice, OnlyATeacherOfTheStudentsClassCommentsOnTheirLog)
{
    // The code has to be requested before the form is built, since the form reads it back from the
    // server for this phone number. The assertion stops the test before that result is
    // dereferenced.
    ASSERT_EQ(call("System_SendSmsVCode", { { "sms_type", "0001" }, { "phone", "13700000029" } })["state"], "1");
    core::Value form { { "user_code", "13700000029" }, { "user_password", pw("pass99") }, { "user_name", "新老师" },
        { "user_type", "1" }, { "sex", "男" }, { "birthday", "1980-01-02" }, { "sms_code", *m_server->smsCodeFor("13700000029") } };
    ASSERT_EQ(core::intAt(call("Member_Register", form), "state"), 1);

    // A log without a comment of each of 张三 (软件工程1501班, taught by T20100001) and 钱七 (英语1501班).
    auto bareLog = [&](const std::string& token) {
        std::string pk = core::textAt(projectNamed(callAs(token, "RollCall_Practice_List")["list"], "企业管理实习"), "practicepk");
        // The reply is kept: a loop over a member of the temporary reply would read it after it is gone.
        core::Value listed = callAs(token, "RollCall_Practice_Vote_List", { { "pk_exer", pk }, { "exer_date", "" }, { "pk_user", "" } });
        for (const auto& log : listed["list"]) {
            std::string key = core::textAt(log, "pk_exer_work");
            if (core::textAt(callAs(token, "RollCall_Practice_Vote_Item", { { "pk_exer_work", key } }), "pk_review").empty())
                return key;
        }
        core::Value sign = { { "practicepk", pk }, { "longitude", "120.1" }, { "latitude", "30.2" }, { "signtype", "1" },
            { "signstatus", "1" }, { "addr", "杭州" }, { "work_vote", "" }, { "pk_work_corp", "" }, { "work_pic", "" } };
        // EXPECT is needed here: a fatal ASSERT returns without a value, which does not compile in
        // a lambda that returns a string.
        EXPECT_EQ(core::intAt(callAs(token, "RollCall_Practice_Sign", sign), "state"), 1);
        sign["signtype"] = "2";
        sign["work_vote"] = "今天翻译了产品说明书";
        EXPECT_EQ(core::intAt(callAs(token, "RollCall_Practice_Sign", sign), "state"), 1);
        auto logs = callAs(token, "RollCall_Practice_Vote_List", { { "pk_exer", pk }, { "exer_date", "" }, { "pk_user", "" } })["list"];
        return logs.empty() ? std::string() : core::textAt(logs[0], "pk_exer_work");
    };
    // Both tokens are kept for the checks at the end. 20150101 logs in again inside the loop, so
    // zhangToken has to outlive a later login of the same account.
    const std::string zhangToken = login("20150101", "abc123"), qianToken = login("20150103", "abc123");
    const std::string zhang = bareLog(zhangToken), qian = bareLog(qianToken);
    ASSERT_FALSE(zhang.empty());
    ASSERT_FALSE(qian.empty());

    // The log is held by reference because the failure message compares its address with that of
    // zhang to name the student. With a copy, that comparison would never match.
    struct Case {
        const char* who;
        const char* password;
        const std::string& log;
        const char* refusal; // empty: the comment is taken
    };
    // The two refusal texts separate the role check from the class check. The account that
    // registered itself gets the class refusal, so it does count as a teacher but teaches neither
    // student. T20100001 is tried on both logs, so there just the student's class decides.
    const Case cases[] = {
        { "20150101", "abc123", zhang, "只有老师可以点评日志" }, // the student on their own log
        { "demo2015", "abc123", zhang, "只有老师可以点评日志" }, // a classmate
        { "13700000029", "pass99", zhang, "只能点评所教班级学生的日志" }, // registered as a teacher
        { "13700000029", "pass99", qian, "只能点评所教班级学生的日志" },
        { "T20100001", "abc123", qian, "只能点评所教班级学生的日志" }, // the teacher of another class
        { "T20100001", "abc123", zhang, "" }, // the teacher of 张三's class; last, as it fills the log's one comment
    };
    for (const auto& c : cases) {
        auto reply = callAs(login(c.who, c.password), "RollCall_Practice_Review_Add", { { "pk_exer_work", c.log }, { "review_vote", "写得很好" } });
        std::string refusal = c.refusal;
        EXPECT_EQ(core::intAt(reply, "state"), refusal.empty() ? 1 : -1) << c.who << " on " << (&c.log == &zhang ? "张三" : "钱七");
        if (!refusal.empty()) {
            EXPECT_EQ(core::textAt(reply, "info"), refusal) << c.who;
        }
    }
    EXPECT_EQ(core::textAt(callAs(zhangToken, "RollCall_Practice_Vote_Item", { { "pk_exer_work", zhang } }), "review_vote"), "写得很好");
    // Two teachers tried to comment on this log and were refused; reading it back shows that
    // neither attempt stored anything despite the refusal.
    auto untouched = callAs(qianToken, "RollCall_Practice_Vote_Item", { { "pk_exer_work", qian } });
    EXPECT_EQ(core::textAt(untouched, "is_review"), "0");
    EXPECT_EQ(core::textAt(untouched, "review_vote"), "");
}

} // namespace
} // namespace kestro::testing
