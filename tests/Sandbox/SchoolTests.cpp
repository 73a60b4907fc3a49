// A whole school in the sandbox (500 classes of 40 students beside the demo school): its students
// sign in with the school's password, and when hundreds of lessons close at once the absence check
// goes through them in batches, reminding every absent student once, also when the sandbox stopped
// half-way through.

#include "SandboxFixture.h"

#include "Platform/Services/IM/Wire.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/SystemMessages.h"
#include "Sandbox/relay/Relay.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kestro::testing {
namespace {

// The school's student codes: "S000000", "S000001"...
std::string schoolStudent(int n)
{
    char code[16];
    std::snprintf(code, sizeof code, "S%06d", n);
    return code;
}

class SandboxSchool : public SandboxTest {
protected:
    static constexpr int kClasses = 500;
    static constexpr int kStudents = kClasses * 40;

    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.schoolClasses = kClasses;
        o.keepRequests = false;
        return o;
    }
    std::unique_ptr<sandbox::Database> openData()
    {
        return sandbox::Database::open(m_home->path() / "sandbox" / "sandbox.sqlite", true);
    }
    // The school's students with the number of absence reminders each was sent, and how many of
    // those the relay was handed.
    struct Reminded {
        long long students = 0, once = 0, never = 0, twice = 0, handedOver = 0;
    };
    Reminded reminded(sandbox::Database& db, const std::string& about)
    {
        Reminded r;
        for (const auto& row : db.query("SELECT COUNT(m.id) AS n, COALESCE(SUM(m.handed_over), 0) AS handed FROM users u "
                                        "LEFT JOIN system_messages m ON m.user_id = u.id AND m.sender = '03004' AND m.text LIKE ? "
                                        "WHERE u.user_code LIKE 'S%' GROUP BY u.id",
                 { "%" + about + "%" })) {
            long long n = core::intAt(row, "n");
            ++r.students;
            (n == 0 ? r.never : n == 1 ? r.once : r.twice) += 1;
            r.handedOver += core::intAt(row, "handed");
        }
        return r;
    }
    // The day's sign record of the lesson starting at `begin`.
    core::Value record(const std::string& token, const std::string& begin)
    {
        auto list = callAs(token, "RollCall_SourceSignList", { { "date", "2026-03-02" }, { "pk_syllabus_user", "" } })["sign_record_list"];
        for (const auto& r : list)
            if (core::textAt(r, "begin_time") == begin)
                return r;
        return {};
    }
};

// One test, so that one process seeds the school: its students sign in with the school's password,
// and when the school's first lessons close every absent student is reminded once, also when the
// check was stopped half-way by a stop of the sandbox.
TEST_F(SandboxSchool, ItsStudentsSignInAndEveryAbsentOneIsRemindedOnceAcrossARestart)
{
    for (int n : { 0, kStudents / 2, kStudents - 1 }) {
        std::string code = schoolStudent(n);
        SCOPED_TRACE(code);
        std::string token = login(code, "abc123");
        ASSERT_FALSE(token.empty());
        EXPECT_TRUE(login(code, "abc124").empty());
        auto lessons = callAs(token, "RollCall_SourceListDay", { { "date", "2026-03-02" } })["sourcelist"];
        ASSERT_EQ(lessons.size(), 4u);
        EXPECT_EQ(core::textAt(lessons[3], "begin_time"), "16:00");
        EXPECT_EQ(core::intAt(lessons[0], "max_count"), 40);
        EXPECT_EQ(callAs(token, "RollCall_SourceListDay", { { "date", "2026-03-07" } })["sourcelist"].size(), 0u);
    }
    EXPECT_TRUE(login(schoolStudent(kStudents), "abc123").empty());
    // The demo school is as it was.
    EXPECT_EQ(callAs(login("20150101", "abc123"), "RollCall_SourceListDay", { { "date", "2026-03-02" } })["sourcelist"].size(), 3u);

    // One student signs in to the first lesson; the other 19,999 miss it.
    std::string present = login("S000001", "abc123");
    auto first = record(present, "08:00");
    auto signedIn = callAs(present, "RollCall_SignInSource", { { "pk_kestro_syllabus_user", core::textAt(first, "pk_kestro_syllabus_user") },
                                                                  { "sign_in_type", 2 }, { "u_begin_time", "07:58:00" }, { "late_time_length", 0 },
                                                                  { "late_num", 0 }, { "ask_leave_num", 0 }, { "in_longitude", "" }, { "in_latitude", "" } });
    ASSERT_EQ(core::intAt(signedIn, "state"), 1) << signedIn.dump() << first.dump();
    m_server.reset();

    // The first lessons' sign-out closes at 09:55. A check that stopped after three batches (the
    // sandbox was stopped) has queued some of the reminders and none of the rest.
    setNow("2026-03-02 09:56:00");
    {
        auto db = openData();
        ASSERT_TRUE(db);
        sandbox::SchoolClock clock;
        int batches = 0;
        size_t queued = sandbox::queueAbsenceReminders(*db, clock, [&] { return ++batches < 3; });
        EXPECT_EQ(batches, 3);
        EXPECT_GT(queued, 0u);
        EXPECT_LT(queued, static_cast<size_t>(kStudents - 1));
    }
    // The next start goes on from there.
    m_server = std::make_unique<sandbox::Server>();
    ASSERT_TRUE(m_server->start(options())) << m_server->error();
    m_server->awaitAbsenceCheck();
    auto db = openData();
    ASSERT_TRUE(db);
    auto morning = reminded(*db, "3月2日 08:00");
    EXPECT_EQ(morning.students, kStudents);
    EXPECT_EQ(morning.once, kStudents - 1);
    EXPECT_EQ(morning.never, 1);
    EXPECT_EQ(morning.twice, 0);
    EXPECT_EQ(morning.handedOver, kStudents - 1);
    EXPECT_EQ(reminded(*db, "3月2日 10:00").never, kStudents) << "the second lessons are not over";
    auto presentRow = db->queryOne("SELECT COUNT(*) AS n FROM system_messages m JOIN users u ON u.id = m.user_id "
                                   "WHERE u.user_code = 'S000001' AND m.sender = '03004'");
    EXPECT_EQ(core::intAt(*presentRow, "n"), 0);

    // The relay holds them for the student's next login.
    std::string absent = login("S012345", "abc123");
    auto session = core::textAt(m_server->relay()->handle("login", { { "username", "imS012345" }, { "platformToken", absent }, { "device", "d" } }, ""), "session");
    ASSERT_FALSE(session.empty());
    std::vector<std::string> texts;
    auto waiting = m_server->relay()->handle("waiting", { { "since", 0 } }, session)["events"];
    for (const auto& e : waiting)
        if (core::textAt(e, "type") == "message") {
            auto m = im::wire::toMessage(e["message"]);
            if (m.from == "03004" && m.firstBody())
                texts.push_back(m.firstBody()->text);
        }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("你3月2日 08:00 的"), std::string::npos) << texts[0];
}

} // namespace
} // namespace kestro::testing
