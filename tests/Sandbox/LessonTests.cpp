// Lessons of a day, sign records, and the server's rules for lesson sign-in and sign-out.

#include "SandboxFixture.h"

#include "Platform/Services/IM/Wire.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/Service.h"
#include "Sandbox/hub/SystemMessages.h"
#include "Sandbox/relay/Relay.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <atomic>
#include <utility>
#include <set>
#include <thread>

namespace kestro::testing {
namespace {

// The columns of the app's local tables: what a lesson or a sign record may carry, since the app
// stores each element as one row and a key that is no column makes the row fail.
const std::set<std::string> kLessonColumns = { "lesson_date", "selective", "week_num", "week_item", "week_name", "begin_time",
    "end_time", "section_num", "pk_kestro_semester", "pk_kestro_organize", "pk_group", "pk_kestro_timezone", "campus",
    "lesson_name", "pk_kestro_lesson", "teacher_id", "teacher_name", "pk_teacher", "class_room_name", "pk_kestro_classroom",
    "class_name", "pk_kestro_team", "pk_kestro_syllabus", "cur_count", "max_count" };
const std::set<std::string> kRecordColumns = { "pk_kestro_syllabus_user", "lesson_date", "user_id", "user_name",
    "before_class_time", "begin_time", "after_class_time", "u_begin_time", "before_class_over_time", "end_time",
    "after_class_over_time", "u_end_time", "late_time_length", "leave_ago_time_length", "absent_num", "late_num", "leave_num",
    "ask_leave_num", "ok_num", "get_num", "user_num", "section_num", "sign_in_type", "sign_out_type", "syllabus_status", "uuid",
    "srv_data", "mac", "reviewscore", "reviewcontent", "pk_user", "pk_class", "pk_lesson", "pk_teacher", "pk_class_room", "campus",
    "pk_kestro_syllabus", "teacher_pic", "signout_update_status", "signin_update_status", "course_signed_in_status",
    "course_signed_out_status", "course_signed_in_off_line", "course_signed_out_off_line" };

class SandboxLessons : public SandboxTest {
protected:
    core::Value lessons(const std::string& token, const std::string& date)
    {
        return callAs(token, "RollCall_SourceListDay", { { "date", date } });
    }
    core::Value records(const std::string& token, const std::string& date, const std::string& pk = "")
    {
        return callAs(token, "RollCall_SourceSignList", { { "date", date }, { "pk_syllabus_user", pk } })["sign_record_list"];
    }
    // The sign record of the lesson starting at `begin` on the day.
    core::Value record(const std::string& token, const std::string& date, const std::string& begin)
    {
        for (const auto& r : records(token, date))
            if (core::textAt(r, "begin_time") == begin)
                return r;
        return {};
    }
    core::Value signIn(const std::string& token, const std::string& pk, const std::string& time)
    {
        return callAs(token, "RollCall_SignInSource", { { "pk_kestro_syllabus_user", pk }, { "sign_in_type", 2 }, { "u_begin_time", time },
                                                         { "late_time_length", 0 }, { "late_num", 0 }, { "ask_leave_num", 0 },
                                                         { "in_longitude", "" }, { "in_latitude", "" } });
    }
    core::Value signOut(const std::string& token, const std::string& pk, const std::string& time, const std::string& beginTime = "")
    {
        return callAs(token, "RollCall_SignOutSource",
            { { "pk_kestro_syllabus_user", pk }, { "sign_out_type", "2" }, { "u_end_time", time }, { "leave_ago_time_length", 0 },
                { "leave_num", 0 }, { "ask_leave_num", 0 }, { "out_longitude", "" }, { "out_latitude", "" }, { "reviewscore", "4" },
                { "reviewcontent", "讲得清楚" }, { "sign_in_type", "2" }, { "u_begin_time", beginTime }, { "late_time_length", 0 },
                { "late_num", 0 }, { "in_longitude", "" }, { "in_latitude", "" } });
    }
};

TEST_F(SandboxLessons, ADayListsTheClassLessonsWithTheLessonTableColumns)
{
    std::string token = login("20150101", "abc123");
    auto reply = lessons(token, "2026-03-02");
    ASSERT_EQ(core::intAt(reply, "state"), 1);
    const auto& list = reply["sourcelist"];
    ASSERT_EQ(list.size(), 3u);
    for (const auto& lesson : list) {
        std::set<std::string> keys;
        for (auto it = lesson.begin(); it != lesson.end(); ++it)
            keys.insert(it.key());
        EXPECT_EQ(keys, kLessonColumns);
        EXPECT_EQ(core::textAt(lesson, "lesson_date"), "2026-03-02");
        EXPECT_EQ(core::textAt(lesson, "week_name"), "星期一");
        EXPECT_EQ(core::textAt(lesson, "pk_kestro_syllabus").size(), 32u);
    }
    EXPECT_EQ(core::textAt(list[0], "lesson_name"), "高等数学");
    EXPECT_EQ(core::textAt(list[0], "begin_time"), "08:00");
    EXPECT_EQ(core::textAt(list[0], "end_time"), "09:40");
    EXPECT_EQ(core::textAt(list[0], "class_room_name"), "A101");
    EXPECT_EQ(core::textAt(list[0], "cur_count"), "0");
    EXPECT_EQ(core::intAt(list[0], "max_count"), 3);

    struct Case {
        const char* user;
        const char* password;
        const char* date;
        size_t count;
    };
    const Case cases[] = {
        { "20150101", "abc123", "2026-03-06", 3 },  // Friday
        { "20150101", "abc123", "2026-03-07", 0 },  // Saturday
        { "20150101", "abc123", "2026-03-09", 3 },  // next week
        { "20150101", "abc123", "2026-03-16", 0 },  // not yet made
        { "20160101", "new123", "2026-03-02", 1 },  // the freshman class
        { "T20100001", "abc123", "2026-03-02", 2 }, // the lessons the teacher gives
        { "admin", "abc123", "2026-03-02", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lessons(login(c.user, c.password), c.date)["sourcelist"].size(), c.count) << c.user << " " << c.date;
    EXPECT_EQ(core::intAt(lessons(token, "2026/03/02"), "state"), -1);
}

// Each sign looks up the one lesson whose window holds its time: two windows of a day that overlap
// would leave a lesson that cannot be signed while the other one is found first.
TEST_F(SandboxLessons, NoTwoLessonsOfAStudentsDayShareASignWindow)
{
    const char* students[] = { "20150101", "demo2015", "20150102", "20150103", "20160101", "20150201" };
    struct Case {
        const char* seededAt;
        const char* openForSignIn; // the demo student's lesson open for sign-in at that moment, if any
    } cases[] = {
        { "2026-03-02 08:00:00", "操作系统" },
        { "2026-03-04 13:17:00", "操作系统" },
        { "2026-03-02 00:20:00", nullptr }, // the demo day moves into the day's first hours
        { "2026-03-06 23:50:00", nullptr }, // and into its last ones
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seededAt);
        m_server.reset();
        setNow(c.seededAt);
        auto o = options();
        o.dataDir = m_home->path() / ("seeded-" + std::to_string(n++));
        m_server = std::make_unique<sandbox::Server>();
        ASSERT_TRUE(m_server->start(o)) << m_server->error();
        std::string day = std::string(c.seededAt).substr(0, 10);
        std::string now = std::string(c.seededAt).substr(11, 5);
        for (const char* student : students) {
            SCOPED_TRACE(student);
            std::string token = login(student, student == std::string("20160101") ? "new123" : "abc123");
            ASSERT_FALSE(token.empty());
            std::vector<std::pair<std::string, std::string>> signIn, signOut;
            std::vector<std::string> openNow;
            auto list = records(token, day);
            for (const auto& r : list) {
                signIn.emplace_back(core::textAt(r, "before_class_time"), core::textAt(r, "end_time"));
                signOut.emplace_back(core::textAt(r, "begin_time"), core::textAt(r, "after_class_over_time"));
                // Every window lies inside the day.
                EXPECT_LT(core::textAt(r, "before_class_time"), core::textAt(r, "after_class_over_time"));
                EXPECT_LE(core::textAt(r, "after_class_over_time"), "23:59");
                if (signIn.back().first <= now && now < signIn.back().second)
                    openNow.push_back(core::textAt(r, "begin_time"));
            }
            for (const auto* windows : { &signIn, &signOut })
                for (size_t i = 0; i < windows->size(); ++i)
                    for (size_t j = i + 1; j < windows->size(); ++j) {
                        const auto& [a0, a1] = (*windows)[i];
                        const auto& [b0, b1] = (*windows)[j];
                        EXPECT_TRUE(a1 <= b0 || b1 <= a0) << a0 << "-" << a1 << " and " << b0 << "-" << b1;
                    }
            if (student == std::string("20150201")) {
                EXPECT_EQ(list.size(), 4u);
                if (c.openForSignIn) {
                    ASSERT_EQ(openNow.size(), 1u);
                    std::string name;
                    auto dayLessons = lessons(token, day);
                    for (const auto& l : dayLessons["sourcelist"])
                        if (core::textAt(l, "begin_time") == openNow[0])
                            name = core::textAt(l, "lesson_name");
                    EXPECT_EQ(name, c.openForSignIn);
                }
            }
        }
    }
}

TEST_F(SandboxLessons, LessonsFollowTheClockIntoLaterWeeks)
{
    std::string token = login("20150101", "abc123");
    setNow("2026-03-17 09:00:00");
    EXPECT_EQ(lessons(token, "2026-03-16")["sourcelist"].size(), 3u);
    EXPECT_EQ(lessons(token, "2026-03-23")["sourcelist"].size(), 3u);
}

namespace {
// One number the sandbox's database answers (read beside the running sandbox).
long long countIn(const std::filesystem::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return n;
}
} // namespace

// The first request of a new week finds it made (it was the next one) and has the week after made on
// the side, course batch after course batch; a day of that week asked meanwhile waits for all of it.
TEST_F(SandboxLessons, TheWeekAfterNextIsMadeOnTheSideWithEveryCourseAndStudent)
{
    std::string token = login("20150101", "abc123");
    setNow("2026-03-09 08:20:00");
    EXPECT_EQ(lessons(token, "2026-03-09")["sourcelist"].size(), 3u);
    EXPECT_EQ(lessons(token, "2026-03-16")["sourcelist"].size(), 3u);
    EXPECT_EQ(records(token, "2026-03-16").size(), 3u);

    // Both weeks hold the same courses' lessons and the same students' records: no batch left out.
    auto file = m_server->dataDirectory() / "sandbox.sqlite";
    auto inWeek = [&](const std::string& what, const std::string& monday, const std::string& sunday) {
        return countIn(file, what + " WHERE l.lesson_date BETWEEN '" + monday + "' AND '" + sunday + "'");
    };
    const std::string lessonsOf = "SELECT COUNT(*) FROM lessons l";
    const std::string recordsOf = "SELECT COUNT(*) FROM sign_records s JOIN lessons l ON l.id = s.lesson_id";
    long long courses = countIn(file, "SELECT COUNT(*) FROM courses");
    ASSERT_GT(courses, 16) << "a batch of courses would hold them all";
    EXPECT_EQ(inWeek(lessonsOf, "2026-03-16", "2026-03-22"), courses);
    EXPECT_EQ(inWeek(lessonsOf, "2026-03-16", "2026-03-22"), inWeek(lessonsOf, "2026-03-09", "2026-03-15"));
    EXPECT_GT(inWeek(recordsOf, "2026-03-16", "2026-03-22"), courses);
    EXPECT_EQ(inWeek(recordsOf, "2026-03-16", "2026-03-22"), inWeek(recordsOf, "2026-03-09", "2026-03-15"));
    EXPECT_EQ(countIn(file, "SELECT COUNT(*) FROM weeks WHERE monday = '2026-03-16'"), 1);
}

// A week is made by the first request that needs it; the others asking at that moment read it once
// it is committed, whichever of them found it made, never an empty day from before the commit.
TEST_F(SandboxLessons, RequestsAtOnceAfterTheClockJumpsAWeekAllSeeItsLessons)
{
    // How many rows a reply lists (none when it is a refusal), read without changing the reply.
    auto listed = [](const core::Value& reply, const char* key) {
        const auto* list = core::member(reply, key);
        return list && list->is_array() ? list->size() : size_t(0);
    };
    for (int week = 2; week <= 40; week += 2) {
        core::Date monday = core::Date { core::DateFormatter("yyyy-MM-dd").date("2026-03-02")->seconds + week * 7 * 86400.0 };
        std::string day = core::DateFormatter("yyyy-MM-dd").string(monday);
        setNow(day + " 08:20:00");
        // A session lasts a few weeks: each jump signs in anew.
        auto signedIn = call("Member_Login", { { "userid", "20150101" }, { "userpwd", pw("abc123") }, { "client_local_id", "" } });
        std::string token = core::textAt(signedIn, "token");
        ASSERT_FALSE(token.empty()) << "signing in at " << day << " 08:20: " << signedIn.dump();
        // What was asked, and the sandbox's own clock, told with any reply that is not as it should be.
        auto asked = [&] {
            return "the day " + day + " as " + token + ", the sandbox's clock at "
                + core::DateFormatter("yyyy-MM-dd HH:mm:ss").string(m_server->now());
        };
        std::atomic<int> ready { 0 };
        std::vector<core::Value> days(4), signs(4);
        std::vector<std::thread> clients;
        for (int i = 0; i < 8; ++i)
            clients.emplace_back([&, i] {
                ++ready;
                while (ready.load() < 8)
                    std::this_thread::yield();
                if (i % 2 == 0)
                    days[i / 2] = lessons(token, day);
                else
                    signs[i / 2] = callAs(token, "RollCall_SourceSignList", { { "date", day }, { "pk_syllabus_user", "" } });
            });
        for (auto& c : clients)
            c.join();
        // What the same requests answer once everything is committed.
        auto lessonsNow = lessons(token, day);
        auto recordsNow = callAs(token, "RollCall_SourceSignList", { { "date", day }, { "pk_syllabus_user", "" } });
        size_t lessonCount = listed(lessonsNow, "sourcelist");
        size_t recordCount = listed(recordsNow, "sign_record_list");
        EXPECT_GT(lessonCount, 0u) << asked() << ": " << lessonsNow.dump();
        EXPECT_GT(recordCount, 0u) << asked() << ": " << recordsNow.dump();
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(listed(days[i], "sourcelist"), lessonCount) << asked() << ": " << days[i].dump();
            EXPECT_EQ(listed(signs[i], "sign_record_list"), recordCount) << asked() << ": " << signs[i].dump();
        }
        // Every reply of the jump that went wrong is told above; the jumps after it are not made.
        ASSERT_FALSE(HasFailure()) << day;
    }
}

TEST_F(SandboxLessons, SignRecordsCarryTheWindowsAndTheRoomsBeacons)
{
    std::string token = login("20150101", "abc123");
    auto list = records(token, "2026-03-02");
    ASSERT_EQ(list.size(), 3u);
    for (const auto& r : list) {
        for (auto it = r.begin(); it != r.end(); ++it)
            EXPECT_TRUE(kRecordColumns.count(it.key())) << it.key();
        EXPECT_EQ(core::textAt(r, "user_id"), "20150101");
        EXPECT_EQ(core::textAt(r, "u_begin_time"), "");
        std::string uuid = core::textAt(r, "uuid");
        EXPECT_FALSE(uuid.empty());
        EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos) << uuid;
    }
    auto first = list[0];
    EXPECT_EQ(core::textAt(first, "before_class_time"), "07:50");
    EXPECT_EQ(core::textAt(first, "after_class_time"), "08:05");
    EXPECT_EQ(core::textAt(first, "begin_time"), "08:00");
    EXPECT_EQ(core::textAt(first, "before_class_over_time"), "09:35");
    EXPECT_EQ(core::textAt(first, "end_time"), "09:40");
    EXPECT_EQ(core::textAt(first, "after_class_over_time"), "09:55");
    // The lab has two beacons.
    std::string lab = core::textAt(list[2], "uuid");
    EXPECT_EQ(std::count(lab.begin(), lab.end(), ','), 1) << lab;
    auto one = records(token, "2026-03-02", core::textAt(first, "pk_kestro_syllabus_user"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], first);
    // Another student's records are their own.
    auto other = records(login("demo2015", "abc123"), "2026-03-02");
    ASSERT_EQ(other.size(), 3u);
    EXPECT_NE(core::textAt(other[0], "pk_kestro_syllabus_user"), core::textAt(first, "pk_kestro_syllabus_user"));
}

TEST_F(SandboxLessons, SignInIsAcceptedOnceAndOnlyInsideTheWindow)
{
    std::string token = login("20150101", "abc123");
    std::string pk = core::textAt(record(token, "2026-03-02", "08:00"), "pk_kestro_syllabus_user");
    ASSERT_FALSE(pk.empty());

    setNow("2026-03-02 07:45:00");
    EXPECT_EQ(core::intAt(signIn(token, pk, "07:45:00"), "state"), -1); // before it opens
    EXPECT_EQ(core::intAt(signIn(token, pk, "08:01:00"), "state"), -1); // a time still to come
    setNow("2026-03-02 08:01:30");
    auto ok = signIn(token, pk, "08:01:30");
    EXPECT_EQ(core::intAt(ok, "state"), 1) << ok.dump();
    auto twice = signIn(token, pk, "08:02:00");
    EXPECT_EQ(core::intAt(twice, "state"), -1);
    EXPECT_FALSE(core::textAt(twice, "info").empty());

    auto r = record(token, "2026-03-02", "08:00");
    EXPECT_EQ(core::textAt(r, "u_begin_time"), "08:01");
    EXPECT_EQ(core::intAt(r, "course_signed_in_status"), 1);
    EXPECT_EQ(core::intAt(r, "ok_num"), 1);
    EXPECT_EQ(core::textAt(lessons(token, "2026-03-02")["sourcelist"][0], "cur_count"), "1");

    // Another student's record cannot be signed by this account.
    std::string theirs = core::textAt(record(login("demo2015", "abc123"), "2026-03-02", "08:00"), "pk_kestro_syllabus_user");
    EXPECT_EQ(core::intAt(signIn(token, theirs, "08:01:30"), "state"), -1);
}

TEST_F(SandboxLessons, ConcurrentSignInsOfOneRecordAreAcceptedOnce)
{
    std::string token = login("20150101", "abc123");
    std::string pk = core::textAt(record(token, "2026-03-02", "08:00"), "pk_kestro_syllabus_user");
    std::string field = interfaceField("RollCall_SignInSource",
        { { "pk_kestro_syllabus_user", pk }, { "sign_in_type", 2 }, { "u_begin_time", "08:00:00" }, { "userKey", token },
            { "Source_PlatForm", "1" } });
    std::atomic<int> accepted { 0 }, refused { 0 };
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&] {
            auto reply = postInterface(m_server->rollCallBaseUrl(), field);
            (core::intAt(reply.json, "state") == 1 ? accepted : refused)++;
        });
    for (auto& c : clients)
        c.join();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(refused.load(), 7);
}

TEST_F(SandboxLessons, LateSignInsCountTheMinutesAndClosedWindowsRefuse)
{
    std::string token = login("20150101", "abc123");
    std::string second = core::textAt(record(token, "2026-03-02", "10:00"), "pk_kestro_syllabus_user");
    std::string third = core::textAt(record(token, "2026-03-02", "14:00"), "pk_kestro_syllabus_user");
    setNow("2026-03-02 11:40:00");
    EXPECT_EQ(core::intAt(signIn(token, second, "11:40:00"), "state"), -1); // sign-in closes at the lesson's end
    EXPECT_EQ(core::intAt(signIn(token, second, "10:12:00"), "state"), 1);   // an offline sign-in, uploaded later
    auto r = record(token, "2026-03-02", "10:00");
    EXPECT_EQ(core::intAt(r, "course_signed_in_status"), 2);
    EXPECT_EQ(core::intAt(r, "late_num"), 1);
    EXPECT_EQ(core::intAt(r, "late_time_length"), 7);

    // Without a time the server's clock decides.
    setNow("2026-03-02 13:55:00");
    auto reply = callAs(token, "RollCall_SignInSource", { { "pk_kestro_syllabus_user", third }, { "sign_in_type", 2 } });
    EXPECT_EQ(core::intAt(reply, "state"), 1);
    EXPECT_EQ(core::textAt(record(token, "2026-03-02", "14:00"), "u_begin_time"), "13:55");
}

TEST_F(SandboxLessons, SignOutRecordsEarlyLeaveAndRewardsAFullLesson)
{
    std::string token = login("20150101", "abc123");
    std::string first = core::textAt(record(token, "2026-03-02", "08:00"), "pk_kestro_syllabus_user");
    std::string second = core::textAt(record(token, "2026-03-02", "10:00"), "pk_kestro_syllabus_user");
    setNow("2026-03-02 07:55:00");
    ASSERT_EQ(core::intAt(signIn(token, first, "07:55:00"), "state"), 1);
    setNow("2026-03-02 09:38:00");
    auto done = signOut(token, first, "09:38:00");
    ASSERT_EQ(core::intAt(done, "state"), 1) << done.dump();
    EXPECT_EQ(core::intAt(done, "sign_result"), 1);
    EXPECT_GT(core::intAt(done, "sign_coin"), 0);
    EXPECT_EQ(core::intAt(signOut(token, first, "09:39:00"), "state"), -1);
    auto r = record(token, "2026-03-02", "08:00");
    EXPECT_EQ(core::textAt(r, "u_end_time"), "09:38");
    EXPECT_EQ(core::intAt(r, "course_signed_out_status"), 1);
    EXPECT_EQ(core::intAt(r, "reviewscore"), 4);

    // Leaving the second lesson 20 minutes early, never having signed in: the sign-in is recorded as
    // late at the time sent with the sign-out, and there is no reward.
    setNow("2026-03-02 11:15:00");
    auto early = signOut(token, second, "11:15:00", "11:15:00");
    ASSERT_EQ(core::intAt(early, "state"), 1);
    EXPECT_EQ(core::intAt(early, "sign_result"), 0);
    auto r2 = record(token, "2026-03-02", "10:00");
    EXPECT_EQ(core::intAt(r2, "course_signed_out_status"), 3);
    EXPECT_EQ(core::intAt(r2, "leave_ago_time_length"), 20);
    EXPECT_EQ(core::intAt(r2, "course_signed_in_status"), 2);
    EXPECT_EQ(core::textAt(r2, "u_begin_time"), "11:15");

    // An offline sign-in and sign-out uploaded together after the lesson keep their times.
    std::string fourth = core::textAt(record(token, "2026-03-03", "08:00"), "pk_kestro_syllabus_user");
    setNow("2026-03-03 12:00:00");
    auto later = signOut(token, fourth, "09:45:00", "07:58:00");
    ASSERT_EQ(core::intAt(later, "state"), 1) << later.dump();
    EXPECT_EQ(core::intAt(later, "sign_result"), 1);
    auto r4 = record(token, "2026-03-03", "08:00");
    EXPECT_EQ(core::textAt(r4, "u_begin_time"), "07:58");
    EXPECT_EQ(core::intAt(r4, "course_signed_in_status"), 1);

    // Sign-out closes 15 minutes after the lesson.
    std::string third = core::textAt(record(token, "2026-03-02", "14:00"), "pk_kestro_syllabus_user");
    EXPECT_EQ(core::intAt(signOut(token, third, "15:55:00"), "state"), -1);
    EXPECT_EQ(core::intAt(signOut(token, third, "13:59:00"), "state"), -1);
}

// Each limit of a lesson's windows, to the second and one second either side. A lesson from S to E:
// sign-in from S-10 to before E, late from S+5 on; sign-out from S to before E+15, early before E-5.
// The rows are uploaded after the fortnight, as an offline phone uploads them, one lesson each.
TEST_F(SandboxLessons, EveryLimitOfTheWindowsFallsOnItsSide)
{
    enum Side { Refused, OnTime, Late, Normal, Early };
    struct Row {
        const char* what;
        bool signIn;
        char anchor; // 'S' the lesson's start, 'E' its end
        int seconds; // from the anchor
        Side side;
        int minutes; // late or early minutes recorded
    };
    const Row rows[] = {
        { "sign-in a second before it opens", true, 'S', -10 * 60 - 1, Refused, 0 },
        { "sign-in as it opens", true, 'S', -10 * 60, OnTime, 0 },
        { "sign-in a second before the late limit", true, 'S', 5 * 60 - 1, OnTime, 0 },
        { "sign-in at the late limit", true, 'S', 5 * 60, Late, 0 },
        { "sign-in a second after the late limit", true, 'S', 5 * 60 + 1, Late, 0 },
        { "sign-in a minute after the late limit", true, 'S', 6 * 60, Late, 1 },
        { "sign-in a second before it closes", true, 'E', -1, Late, -1 },
        { "sign-in as it closes", true, 'E', 0, Refused, 0 },
        { "sign-out a second before it opens", false, 'S', -1, Refused, 0 },
        { "sign-out as it opens", false, 'S', 0, Early, -1 },
        { "sign-out a second before the early limit", false, 'E', -5 * 60 - 1, Early, 1 },
        { "sign-out at the early limit", false, 'E', -5 * 60, Normal, 0 },
        { "sign-out a second after the early limit", false, 'E', -5 * 60 + 1, Normal, 0 },
        { "sign-out a second before it closes", false, 'E', 15 * 60 - 1, Normal, 0 },
        { "sign-out as it closes", false, 'E', 15 * 60, Refused, 0 },
    };
    std::string token = login("20150101", "abc123");
    std::vector<core::Value> lessons;
    for (const char* day : { "2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06" })
        for (const auto& r : records(token, day))
            lessons.push_back(r);
    ASSERT_GE(lessons.size(), std::size(rows));
    setNow("2026-03-08 12:00:00");
    auto minutesOf = [](const std::string& hhmm) { return std::stoi(hhmm.substr(0, 2)) * 60 + std::stoi(hhmm.substr(3, 2)); };
    auto timeText = [](int seconds) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
        return std::string(text);
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const core::Value& lesson = lessons[i];
        const std::string pk = core::textAt(lesson, "pk_kestro_syllabus_user");
        const int start = minutesOf(core::textAt(lesson, "begin_time")), end = minutesOf(core::textAt(lesson, "end_time"));
        const int at = (row.anchor == 'S' ? start : end) * 60 + row.seconds;
        // A sign-out brings its on-time sign-in along, as the app uploads both at once.
        auto reply = row.signIn ? signIn(token, pk, timeText(at)) : signOut(token, pk, timeText(at), timeText(start * 60 - 5 * 60));
        EXPECT_EQ(core::intAt(reply, "state"), row.side == Refused ? -1 : 1) << row.what << ": " << reply.dump();
        auto kept = records(token, core::textAt(lesson, "lesson_date"), pk).at(0);
        if (row.side == Refused) {
            EXPECT_EQ(core::textAt(kept, row.signIn ? "u_begin_time" : "u_end_time"), "") << row.what;
            continue;
        }
        const int expectedMinutes = row.minutes >= 0 ? row.minutes : row.signIn ? end - 1 - (start + 5) : end - 5 - start;
        if (row.signIn) {
            EXPECT_EQ(core::intAt(kept, "course_signed_in_status"), row.side == Late ? 2 : 1) << row.what;
            EXPECT_EQ(core::intAt(kept, "late_num"), row.side == Late ? 1 : 0) << row.what;
            EXPECT_EQ(core::intAt(kept, "ok_num"), row.side == Late ? 0 : 1) << row.what;
            EXPECT_EQ(core::intAt(kept, "late_time_length"), expectedMinutes) << row.what;
        } else {
            EXPECT_EQ(core::intAt(kept, "course_signed_out_status"), row.side == Early ? 3 : 1) << row.what;
            EXPECT_EQ(core::intAt(kept, "leave_num"), row.side == Early ? 1 : 0) << row.what;
            EXPECT_EQ(core::intAt(kept, "leave_ago_time_length"), expectedMinutes) << row.what;
            // Only a whole lesson, neither late nor left early, earns the reward.
            EXPECT_EQ(core::intAt(reply, "sign_result"), row.side == Normal ? 1 : 0) << row.what;
        }
    }
}

TEST_F(SandboxLessons, ASignTimeThatIsNoTimeOfDayIsRefusedAndRecordsNothing)
{
    std::string token = login("20150101", "abc123");
    auto first = record(token, "2026-03-02", "08:00");
    const std::string pk = core::textAt(first, "pk_kestro_syllabus_user");
    setNow("2026-03-02 08:01:00");
    for (const char* bad : { "8:01", "08:1", "0801", "08:01:", "08:01:60", "24:00", "08:60", "-1:00", "2026-03-02 08:01:00", "now", "08:01 " }) {
        auto in = signIn(token, pk, bad);
        EXPECT_EQ(core::intAt(in, "state"), -1) << bad;
        EXPECT_EQ(core::textAt(in, "info"), "签到时间格式不正确") << bad;
        auto out = signOut(token, pk, bad, "08:00");
        EXPECT_EQ(core::intAt(out, "state"), -1) << bad;
        EXPECT_EQ(core::textAt(out, "info"), "签退时间格式不正确") << bad;
        // Nor does a sign-out carry a sign-in of such a time.
        EXPECT_EQ(core::intAt(signOut(token, pk, "09:38", bad), "state"), -1) << bad;
    }
    auto kept = record(token, "2026-03-02", "08:00");
    EXPECT_EQ(core::textAt(kept, "u_begin_time"), "");
    EXPECT_EQ(core::textAt(kept, "u_end_time"), "");
    // Both forms of a time of day are taken; no time at all means the sandbox's clock.
    EXPECT_EQ(core::intAt(signIn(token, pk, "08:00:30"), "state"), 1);
    EXPECT_EQ(core::textAt(record(token, "2026-03-02", "08:00"), "u_begin_time"), "08:00");
    setNow("2026-03-02 09:38:00");
    auto out = callAs(token, "RollCall_SignOutSource", { { "pk_kestro_syllabus_user", pk }, { "sign_out_type", "2" }, { "u_end_time", "" },
                                                           { "reviewscore", "4" }, { "reviewcontent", "好" }, { "u_begin_time", "08:00" } });
    EXPECT_EQ(core::intAt(out, "state"), 1) << out.dump();
    EXPECT_EQ(core::textAt(record(token, "2026-03-02", "08:00"), "u_end_time"), "09:38");
}

// An appeal is confirmed once every witness agreed, and only then; it is rejected once all answered
// and one refused; while one has not answered it is under way.
TEST_F(SandboxLessons, AnAppealIsConfirmedOnlyWhenEveryWitnessAgreed)
{
    enum { Waiting = 0, Agree = 2, Refuse = 3 };
    struct Row {
        int first, second; // the answers of the two witnesses
        const char* status; // of the appeal
    };
    const Row rows[] = {
        { Agree, Agree, "2" },
        { Agree, Refuse, "3" },
        { Refuse, Refuse, "3" },
        { Agree, Waiting, "1" },
        { Refuse, Waiting, "1" },
        { Waiting, Waiting, "1" },
    };
    std::string zhang = login("20150101", "abc123");
    // Two days of lessons missed: six absences, one appeal each.
    setNow("2026-03-03 18:00:00");
    std::vector<core::Value> absences;
    for (const char* day : { "2026-03-02", "2026-03-03" })
        for (const auto& r : records(zhang, day))
            absences.push_back(r);
    ASSERT_GE(absences.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const core::Value& absence = absences[i];
        auto applied = callAs(zhang, "RollCall_Explain_Apply", { { "source_code", core::textAt(absence, "pk_kestro_syllabus") },
            { "source_teacher_code", "" }, { "record_id", core::textAt(absence, "pk_kestro_syllabus_user") }, { "reason", "在教室" } });
        ASSERT_EQ(core::intAt(applied, "state"), 1) << applied.dump();
        auto witnesses = callAs(zhang, "RollCall_Explain_Item", { { "record_id", core::textAt(absence, "pk_kestro_syllabus_user") } })["record_item_list"];
        ASSERT_EQ(witnesses.size(), 2u);
        const int answers[] = { row.first, row.second };
        for (size_t w = 0; w < 2; ++w) {
            if (answers[w] == Waiting)
                continue;
            std::string account = core::textAt(witnesses[w], "user_easid").substr(2);
            std::string witness = login(account, "abc123");
            // The witness finds the appeal in their list and answers it.
            std::string appeal;
            auto inbox = callAs(witness, "RollCall_Explain_Record");
            for (const auto& a : inbox["record_list"])
                if (core::textAt(a, "lesson_date") == core::textAt(absence, "lesson_date")
                    && core::textAt(a, "lesson_time").starts_with(core::textAt(absence, "begin_time")))
                    appeal = core::textAt(a, "explain_code");
            ASSERT_FALSE(appeal.empty()) << account;
            auto dealt = callAs(witness, "RollCall_Explain_Deal", { { "record_id", appeal }, { "deal_type", std::to_string(answers[w]) } });
            ASSERT_EQ(core::intAt(dealt, "state"), 1) << dealt.dump();
        }
        auto after = callAs(zhang, "RollCall_Explain_Item", { { "record_id", core::textAt(absence, "pk_kestro_syllabus_user") } })["record_item_list"];
        ASSERT_EQ(after.size(), 2u);
        for (const auto& item : after)
            EXPECT_EQ(core::textAt(item, "explain_status"), row.status) << "row " << i;
    }
}

// A witness answers an appeal once, and an appeal once decided stays decided: a later answer is
// refused and changes nothing. The seeded appeals of 张三's class, named by their reasons: one
// confirmed, one rejected, and three under way.
TEST_F(SandboxLessons, AWitnessAnswersOnceAndADecidedAppealStaysDecided)
{
    const char* const confirmed = "那天发烧去了校医院，有病历";
    const char* const rejected = "签到时手机没电了";
    const char* const waitingForLi = "我在教室，蓝牙没有打开"; // 赵六 agreed
    const char* const waitingForZhang = "那节课我坐在第一排，签到失败了"; // 李四's; 赵六 refused
    const std::map<std::string, std::string> tokens = {
        { "张三", login("20150101", "abc123") }, { "李四", login("demo2015", "abc123") }, { "赵六", login("20150102", "abc123") } };
    // The appeal with this reason as the witness's inbox shows it.
    auto inboxRow = [&](const std::string& witness, const std::string& reason) {
        auto inbox = callAs(tokens.at(witness), "RollCall_Explain_Record", { { "explain_item_code", "" } });
        for (const auto& a : inbox["record_list"])
            if (core::textAt(a, "explain_reason") == reason)
                return a;
        return core::Value();
    };
    auto answer = [&](const std::string& witness, const std::string& reason, const char* deal) {
        return callAs(tokens.at(witness), "RollCall_Explain_Deal", { { "record_id", core::textAt(inboxRow(witness, reason), "explain_code") }, { "deal_type", deal } });
    };
    struct Step {
        const char* witness;
        const char* reason;
        const char* deal; // "2" agree, "3" refuse
        const char* info; // "" when the answer is taken
        const char* status; // of the appeal afterwards
    };
    const Step steps[] = {
        { "赵六", confirmed, "3", "这条申诉已经有结果了", "2" },
        { "李四", rejected, "2", "这条申诉已经有结果了", "3" },
        { "李四", rejected, "3", "这条申诉已经有结果了", "3" },
        { "赵六", waitingForLi, "3", "你已经作过证了", "1" },
        { "李四", waitingForLi, "2", "", "2" },
        { "李四", waitingForLi, "3", "这条申诉已经有结果了", "2" },
        { "张三", waitingForZhang, "3", "", "3" },
        { "张三", waitingForZhang, "2", "这条申诉已经有结果了", "3" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.witness) + " " + step.deal + " " + step.reason);
        ASSERT_FALSE(inboxRow(step.witness, step.reason).is_null());
        auto reply = answer(step.witness, step.reason, step.deal);
        EXPECT_EQ(core::intAt(reply, "state"), *step.info ? -1 : 1) << reply.dump();
        if (*step.info) {
            EXPECT_EQ(core::textAt(reply, "info"), step.info);
        }
        EXPECT_EQ(core::textAt(inboxRow(step.witness, step.reason), "explain_status"), step.status);
    }

    // Sent again by its appellant once decided, a refusal is not asked anew: the witness who refused
    // cannot answer again.
    auto db = sandbox::Database::open(m_server->dataDirectory() / "sandbox.sqlite", true);
    ASSERT_TRUE(db);
    auto item = db->queryOne("SELECT i.pk FROM explain_items i JOIN explains e ON e.id = i.explain_id JOIN users u ON u.id = i.witness_id "
                             "WHERE e.reason = ? AND u.user_code = '20150102'",
        { waitingForZhang });
    ASSERT_TRUE(item);
    auto replay = callAs(tokens.at("李四"), "RollCall_Explain_Replay", { { "explain_item_code", core::textAt(*item, "pk") } });
    EXPECT_EQ(core::intAt(replay, "state"), -1);
    EXPECT_EQ(core::textAt(replay, "info"), "这条申诉已经有结果了");
    EXPECT_EQ(core::textAt(inboxRow("赵六", waitingForZhang), "explain_status"), "3");
    EXPECT_EQ(core::intAt(answer("赵六", waitingForZhang, "2"), "state"), -1);
    EXPECT_EQ(core::textAt(inboxRow("赵六", waitingForZhang), "explain_status"), "3");
}

// No function reopens a decided appeal: on a confirmed one, a rejected one and one rejected although a
// witness agreed, appealing the lesson again, sending the appeal to a witness again and a witness's
// answer are each refused, change no answer and tell no witness anything. While an appeal is under
// way, a refusal is asked anew.
TEST_F(SandboxLessons, NoFunctionReopensADecidedAppeal)
{
    const char* const confirmed = "那天发烧去了校医院，有病历"; // 李四 and 赵六 agreed
    const char* const rejected = "签到时手机没电了"; // both refused
    const char* const agreedThenRefused = "我在教室，蓝牙没有打开"; // 赵六 agreed; 李四 refuses below
    const char* const underWay = "那节课我坐在第一排，签到失败了"; // 李四's; 赵六 refused, 张三 has not answered
    const std::map<std::string, std::string> tokens = {
        { "张三", login("20150101", "abc123") }, { "李四", login("demo2015", "abc123") }, { "赵六", login("20150102", "abc123") } };
    const std::map<std::string, std::string> codes = { { "张三", "20150101" }, { "李四", "demo2015" }, { "赵六", "20150102" } };
    auto db = sandbox::Database::open(m_server->dataDirectory() / "sandbox.sqlite", true);
    ASSERT_TRUE(db);
    auto appealOf = [&](const std::string& reason) {
        return db->queryOne("SELECT e.pk AS appeal, s.pk AS record, l.pk AS lesson, u.user_name AS appellant FROM explains e "
                            "JOIN sign_records s ON s.id = e.record_id JOIN lessons l ON l.id = s.lesson_id JOIN users u ON u.id = e.user_id "
                            "WHERE e.reason = ?",
            { reason })
            .value_or(core::Value());
    };
    auto itemOf = [&](const std::string& reason, const std::string& witness) {
        return core::textAt(db->queryOne("SELECT i.pk FROM explain_items i JOIN explains e ON e.id = i.explain_id "
                                         "JOIN users u ON u.id = i.witness_id WHERE e.reason = ? AND u.user_code = ?",
                                { reason, codes.at(witness) })
                                .value_or(core::Value()),
            "pk");
    };
    // What the appellant sees of the appeal (its state, then each witness's answer) and how many
    // messages the platform has queued for anybody.
    auto seen = [&](const std::string& reason) {
        auto a = appealOf(reason);
        std::string out;
        // The reply is kept whole: a range over a member of a temporary would outlive it.
        core::Value items = callAs(tokens.at(core::textAt(a, "appellant")), "RollCall_Explain_Item", { { "record_id", core::textAt(a, "record") } });
        for (const auto& w : items["record_item_list"])
            out += core::textAt(w, "user_name") + ":" + core::textAt(w, "explain_status") + "/" + core::textAt(w, "explain_item_status") + " ";
        return out + std::to_string(core::intAt(db->queryOne("SELECT COUNT(*) AS n FROM system_messages").value_or(core::Value()), "n"));
    };
    enum Function { Apply, Replay, Deal };
    struct Row {
        const char* appeal;
        Function function;
        const char* witness; // sent again to, or answering
        const char* deal;
        const char* info;
    };
    const char* const decided = "这条申诉已经有结果了";
    const Row rows[] = {
        { confirmed, Apply, "", "", "这节课已经申诉过了" },
        { confirmed, Replay, "李四", "", "这位同学已经同意了" },
        { confirmed, Replay, "赵六", "", "这位同学已经同意了" },
        { confirmed, Deal, "李四", "3", decided },
        { confirmed, Deal, "赵六", "2", decided },
        { rejected, Apply, "", "", "这节课已经申诉过了" },
        { rejected, Replay, "李四", "", decided },
        { rejected, Replay, "赵六", "", decided },
        { rejected, Deal, "李四", "2", decided },
        { rejected, Deal, "赵六", "3", decided },
        { agreedThenRefused, Apply, "", "", "这节课已经申诉过了" },
        { agreedThenRefused, Replay, "李四", "", decided },
        { agreedThenRefused, Replay, "赵六", "", "这位同学已经同意了" },
        { agreedThenRefused, Deal, "李四", "2", decided },
        { agreedThenRefused, Deal, "赵六", "3", decided },
    };
    auto deal = [&](const std::string& witness, const std::string& reason, const std::string& type) {
        return callAs(tokens.at(witness), "RollCall_Explain_Deal", { { "record_id", core::textAt(appealOf(reason), "appeal") }, { "deal_type", type } });
    };
    ASSERT_EQ(core::intAt(deal("李四", agreedThenRefused, "3"), "state"), 1);
    auto statusOf = [&](const std::string& reason) {
        auto a = appealOf(reason);
        auto list = callAs(tokens.at(core::textAt(a, "appellant")), "RollCall_Explain_Item", { { "record_id", core::textAt(a, "record") } })["record_item_list"];
        return list.empty() ? std::string() : core::textAt(list[0], "explain_status");
    };
    ASSERT_EQ(statusOf(agreedThenRefused), "3");
    for (const auto& row : rows) {
        const std::string reason = row.appeal;
        const char* const names[] = { "Apply", "Replay", "Deal" };
        SCOPED_TRACE(reason + " " + names[row.function] + " " + row.witness + row.deal);
        const std::string& appellant = tokens.at(core::textAt(appealOf(reason), "appellant"));
        auto appeal = appealOf(reason);
        ASSERT_FALSE(appeal.is_null());
        const std::string before = seen(reason);
        core::Value reply;
        switch (row.function) {
        case Apply:
            reply = callAs(appellant, "RollCall_Explain_Apply", { { "source_code", core::textAt(appeal, "lesson") }, { "source_teacher_code", "" },
                { "record_id", core::textAt(appeal, "record") }, { "reason", "再申诉一次" } });
            break;
        case Replay:
            reply = callAs(appellant, "RollCall_Explain_Replay", { { "explain_item_code", itemOf(reason, row.witness) } });
            break;
        case Deal:
            reply = deal(row.witness, reason, row.deal);
            break;
        }
        EXPECT_EQ(core::intAt(reply, "state"), -1) << reply.dump();
        EXPECT_EQ(core::textAt(reply, "info"), row.info);
        EXPECT_EQ(seen(reason), before);
    }

    // Under way, the refusal is asked anew, and its witness may answer again.
    const std::string before = seen(underWay);
    auto replay = callAs(tokens.at("李四"), "RollCall_Explain_Replay", { { "explain_item_code", itemOf(underWay, "赵六") } });
    EXPECT_EQ(core::intAt(replay, "state"), 1) << replay.dump();
    EXPECT_NE(seen(underWay), before);
    EXPECT_EQ(core::intAt(deal("赵六", underWay, "2"), "state"), 1);
    EXPECT_EQ(core::intAt(deal("张三", underWay, "2"), "state"), 1);
    EXPECT_EQ(statusOf(underWay), "2");
}

TEST_F(SandboxLessons, AMissedLessonCountsAsAbsentOnceItsWindowsClose)
{
    std::string token = login("20150101", "abc123");
    EXPECT_EQ(core::intAt(record(token, "2026-03-02", "08:00"), "absent_num"), 0);
    setNow("2026-03-02 09:56:00");
    EXPECT_EQ(core::intAt(record(token, "2026-03-02", "08:00"), "absent_num"), 1);
    EXPECT_EQ(core::intAt(record(token, "2026-03-02", "10:00"), "absent_num"), 0);
}

// The platform's own messages reach the students through the messaging relay: an absence from the
// reminder sender, an appeal from the appeal sender to each witness.
class SandboxSystemMessages : public SandboxLessons {
protected:
    // A messaging session of the account, opened with the platform session as the app opens it.
    std::string relaySession(const std::string& platformToken, const std::string& account)
    {
        auto reply = m_server->relay()->handle("login", { { "username", account }, { "platformToken", platformToken }, { "device", "test" } }, "");
        return core::textAt(reply, "session");
    }
    // What reached the account since the last look: texts by sender, in order.
    std::vector<std::pair<std::string, std::string>> received(const std::string& session)
    {
        // The absence check runs on its own thread; the clock may have just jumped past a lesson.
        m_server->awaitAbsenceCheck();
        std::vector<std::pair<std::string, std::string>> out;
        auto add = [&](const core::Value& wire) {
            auto m = im::wire::toMessage(wire);
            out.emplace_back(m.from, m.firstBody() ? m.firstBody()->text : "");
            EXPECT_EQ(m.conversationId, m.from);
            EXPECT_TRUE(m.ext.is_object()) << "the messages tab names a system sender's row only from a message with an ext";
        };
        // What waited for the account comes in batches, each acknowledged by the next request.
        long long since = 0;
        for (int i = 0; i < 100; ++i) {
            auto waiting = m_server->relay()->handle("waiting", { { "since", since } }, session);
            auto* batch = core::member(waiting, "events");
            if (!batch || !batch->is_array() || batch->empty())
                break;
            for (const auto& e : *batch) {
                since = std::max(since, core::intAt(e, "seq"));
                if (core::textAt(e, "type") == "message")
                    add(e["message"]);
            }
        }
        auto events = m_server->relay()->handle("events", { { "since", m_seen }, { "wait", 0 } }, session)["events"];
        for (const auto& e : events) {
            m_seen = std::max(m_seen, core::intAt(e, "seq"));
            if (core::textAt(e, "type") == "message")
                add(e["message"]);
        }
        return out;
    }
    static size_t countFrom(const std::vector<std::pair<std::string, std::string>>& list, const std::string& sender,
        const std::string& part = "")
    {
        return static_cast<size_t>(std::count_if(list.begin(), list.end(),
            [&](const auto& m) { return m.first == sender && m.second.find(part) != std::string::npos; }));
    }
    long long m_seen = 0;
};

TEST_F(SandboxSystemMessages, AnAbsenceIsRemindedOnceWhenItsLessonIsOver)
{
    std::string token = login("20150101", "abc123");
    std::string session = relaySession(token, "im20150101");
    ASSERT_FALSE(session.empty());
    // The seeded week before: the absences and the appeal this student witnesses were told of.
    auto seeded = received(session);
    EXPECT_GE(countFrom(seeded, "03004", "旷课"), 1u);
    EXPECT_GE(countFrom(seeded, "02004", "李四"), 1u);
    EXPECT_EQ(countFrom(seeded, "03004", "3月2日"), 0u) << "today's lessons are not over yet";

    setNow("2026-03-02 09:56:00");
    record(token, "2026-03-02", "08:00");
    auto now = received(session);
    ASSERT_EQ(countFrom(now, "03004"), 1u);
    EXPECT_EQ(countFrom(now, "03004", "3月2日 08:00 的高等数学"), 1u) << now.at(0).second;
    // Later requests and a later clock remind of it no more; the next missed lesson is reminded of.
    setNow("2026-03-02 11:57:00");
    record(token, "2026-03-02", "08:00");
    auto later = received(session);
    EXPECT_EQ(countFrom(later, "03004", "高等数学"), 0u);
    EXPECT_EQ(countFrom(later, "03004", "3月2日 10:00 的大学英语"), 1u);
    // A lesson the student signed in to is no absence.
    std::string other = login("20150102", "abc123");
    std::string otherSession = relaySession(other, "im20150102");
    received(otherSession);
    setNow("2026-03-02 13:55:00");
    ASSERT_EQ(core::intAt(signIn(other, core::textAt(record(other, "2026-03-02", "14:00"), "pk_kestro_syllabus_user"), "13:55:00"), "state"), 1);
    setNow("2026-03-02 16:00:00");
    record(other, "2026-03-02", "14:00");
    EXPECT_EQ(countFrom(received(otherSession), "03004", "程序设计基础"), 0u);
}

// The absence check reads a lesson's absent students before it takes the writer, and writes their
// reminders in a later transaction: a student who signs in, or whose leave is granted, in between
// is no absence. A trigger makes those changes when the first lesson is marked as looked at, after
// both lessons' students were read and before the second lesson's reminders are written.
TEST(SandboxAbsenceCheck, AChangeAfterTheAbsentStudentsWereReadIsNotRemindedOf)
{
    struct Case {
        const char* what;
        const char* change;
    };
    const Case cases[] = { { "a sign-in", "u_begin_time = '10:05'" }, { "a leave", "ask_leave_num = 1" } };
    TempDir dir;
    auto db = sandbox::Database::open(dir.path() / "check.sqlite", false);
    ASSERT_TRUE(db);
    db->exec(R"SQL(
CREATE TABLE users (id INTEGER PRIMARY KEY, user_role INTEGER NOT NULL);
CREATE TABLE courses (id INTEGER PRIMARY KEY, name TEXT NOT NULL, start_min INTEGER NOT NULL, end_min INTEGER NOT NULL);
CREATE TABLE lessons (id INTEGER PRIMARY KEY, course_id INTEGER NOT NULL REFERENCES courses(id), lesson_date TEXT NOT NULL);
CREATE TABLE sign_records (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL, lesson_id INTEGER NOT NULL REFERENCES lessons(id),
  user_id INTEGER NOT NULL REFERENCES users(id), u_begin_time TEXT NOT NULL DEFAULT '', ask_leave_num INTEGER NOT NULL DEFAULT 0);
INSERT INTO courses VALUES (1, '高等数学', 480, 580);
INSERT INTO lessons VALUES (1, 1, '2026-03-02'), (2, 1, '2026-03-02');
)SQL");
    sandbox::prepareSystemMessages(*db);
    // Lesson 1: students 1 and 2; lesson 2: student 3, and a student for each case.
    const long long changedFrom = 4;
    for (long long user = 1; user < changedFrom + static_cast<long long>(std::size(cases)); ++user) {
        db->run("INSERT INTO users VALUES (?, 2)", { user });
        db->run("INSERT INTO sign_records (pk, lesson_id, user_id) VALUES (?, ?, ?)", { "r" + std::to_string(user), user < 3 ? 1 : 2, user });
    }
    std::string changes;
    for (size_t i = 0; i < std::size(cases); ++i)
        changes += std::string("UPDATE sign_records SET ") + cases[i].change + " WHERE user_id = " + std::to_string(changedFrom + static_cast<long long>(i)) + ";";
    db->exec("CREATE TRIGGER meanwhile AFTER INSERT ON absence_checks WHEN NEW.lesson_id = 1 BEGIN " + changes + " END");

    sandbox::SchoolClock clock;
    clock.set(clock.parseDay("2026-03-02")->addingSeconds(10.5 * 3600), false);
    size_t queued = sandbox::queueAbsenceReminders(*db, clock, {});
    std::set<long long> reminded;
    for (const auto& row : db->query("SELECT user_id FROM system_messages WHERE sender = ?", { sandbox::kAbsenceSender }))
        reminded.insert(core::intAt(row, "user_id"));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FALSE(reminded.contains(changedFrom + static_cast<long long>(i))) << cases[i].what << " was reminded of as an absence";
    EXPECT_EQ(reminded, (std::set<long long> { 1, 2, 3 }));
    EXPECT_EQ(queued, 3u);
    EXPECT_EQ(core::intAt(db->queryOne("SELECT COUNT(*) AS n FROM absence_checks").value(), "n"), 2);
}

// The checker rests between any two of its uses of the writer (a batch of reminders, a part handed to
// the relay), holding nothing meanwhile: a student's write made during a rest goes through at once.
// The checker's thread notes its batches (a function called by a trigger in the batch's
// transaction), its hand-overs (the sink) and its rests, in order.
TEST(SandboxAbsenceCheck, TheCheckerRestsBetweenItsWritesWithTheWriterFree)
{
    TempDir dir;
    auto db = sandbox::Database::open(dir.path() / "check.sqlite", false);
    ASSERT_TRUE(db);
    sandbox::SchoolClock clock;
    clock.set(clock.parseDay("2026-03-02")->addingSeconds(8 * 3600 + 20 * 60), false);
    sandbox::Service service(*db, clock, dir.path() / "pictures");
    // A class of 40 beside the demo school: its first lesson's reminders go to the relay in parts.
    service.setSchoolClasses(1);
    service.prepare();
    db->exec("CREATE TABLE meanwhile (n INTEGER)");

    std::mutex mutex;
    std::vector<std::string> steps;
    size_t handedOver = 0;
    auto note = [&](const std::string& step) {
        std::lock_guard lock(mutex);
        steps.push_back(step);
    };
    db->defineFunction("note_lesson", 1, [&](const sandbox::Database::Params&) {
        note("batch");
        return core::Value(0);
    });
    db->exec("CREATE TRIGGER noted AFTER INSERT ON absence_checks BEGIN SELECT note_lesson(NEW.lesson_id); END");
    // Each rest's length, and the checker's work before it: from the end of the rest before (or the
    // start) to this one.
    struct Rest {
        std::chrono::steady_clock::duration length, workedAtMost;
    };
    std::vector<Rest> rests;
    auto restEnded = std::chrono::steady_clock::now();
    // One hand-over is slow (a relay busy elsewhere): the checker works longer than its longest rest.
    bool slowHandOver = false;
    size_t restAfterSlow = 0;
    service.setSystemMessageSink([&](const std::vector<sandbox::SystemMessage>& messages, const std::function<void(size_t)>& taken) {
        bool slow = false;
        {
            std::lock_guard lock(mutex);
            steps.push_back("hand-over");
            if ((slow = std::exchange(slowHandOver, false)))
                restAfterSlow = rests.size();
        }
        if (slow)
            std::this_thread::sleep_for(2 * sandbox::Service::kMaxCheckRest);
        db->transaction([&] {
            for (size_t i = 0; i < messages.size(); ++i)
                taken(i);
        });
        handedOver += messages.size();
        return std::vector<bool>(messages.size(), true);
    });
    // A write of another thread at each rest; kept until the end, so that one that cannot go through
    // holds up no one.
    std::vector<std::future<void>> writes;
    size_t blockedRests = 0;
    service.setCheckRest([&](std::chrono::steady_clock::duration length) {
        {
            std::lock_guard lock(mutex);
            steps.push_back("rest");
            rests.push_back({ length, std::chrono::steady_clock::now() - restEnded });
        }
        writes.push_back(std::async(std::launch::async, [&] { db->run("INSERT INTO meanwhile VALUES (1)"); }));
        if (writes.back().wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            ++blockedRests;
        std::lock_guard lock(mutex);
        restEnded = std::chrono::steady_clock::now();
    });
    service.startAbsenceChecks();
    {
        std::lock_guard lock(mutex);
        steps.clear();
        handedOver = 0;
        rests.clear();
        slowHandOver = true;
    }
    auto lastBefore = core::intAt(*db->queryOne("SELECT COALESCE(MAX(id), 0) AS id FROM system_messages"), "id");
    // The first lessons' sign-out has closed.
    clock.set(clock.parseDay("2026-03-02")->addingSeconds(9 * 3600 + 56 * 60), false);
    service.awaitAbsenceCheck();
    service.stopAbsenceChecks();
    for (auto& w : writes)
        w.get();

    std::lock_guard lock(mutex);
    EXPECT_EQ(blockedRests, 0u) << "a rest held the writer";
    // Lessons written in one batch follow each other; a batch and a hand-over, or two hand-overs, never do.
    std::vector<std::string> uses;
    for (const auto& step : steps)
        if (step == "rest" || uses.empty() || step != "batch" || uses.back() != "batch")
            uses.push_back(step);
    for (size_t i = 1; i < uses.size(); ++i)
        EXPECT_TRUE(uses[i - 1] == "rest" || uses[i] == "rest") << uses[i - 1] << " then " << uses[i] << " without a rest (step " << i << ")";
    EXPECT_GE(std::count(uses.begin(), uses.end(), "hand-over"), 3);
    // A rest is as long as the work since the last one, up to the longest rest: the slow hand-over is
    // followed by the longest one, and the rest itself is no work.
    ASSERT_FALSE(slowHandOver) << "no hand-over after the start";
    ASSERT_LT(restAfterSlow, rests.size());
    EXPECT_EQ(rests[restAfterSlow].length, std::chrono::steady_clock::duration(sandbox::Service::kMaxCheckRest));
    for (size_t i = 0; i < rests.size(); ++i) {
        EXPECT_LE(rests[i].length, sandbox::Service::kMaxCheckRest) << "rest " << i;
        if (i > 0) {
            EXPECT_LE(rests[i].length, rests[i].workedAtMost) << "rest " << i << " counted more than the work since the last one";
        }
    }
    // Every reminder of the closed lessons (the class's 40 among them) was queued and handed over.
    auto count = [&](const std::string& where) {
        return core::intAt(*db->queryOne("SELECT COUNT(*) AS n FROM system_messages WHERE id > ? AND sender = ? AND " + where,
                               { lastBefore, sandbox::kAbsenceSender }),
            "n");
    };
    EXPECT_GE(count("text LIKE '%3月2日 08:00%'"), 40);
    EXPECT_EQ(static_cast<long long>(handedOver), count("handed_over = 1"));
    EXPECT_EQ(count("handed_over = 0"), 0);
}

TEST_F(SandboxSystemMessages, EachWitnessOfANewAppealHearsOfItFromTheAppealSender)
{
    std::string zhang = login("20150101", "abc123");
    std::string li = login("demo2015", "abc123");
    std::string liSession = relaySession(li, "imdemo2015");
    received(liSession);
    // The seeded absence of last Tuesday's first lesson has not been appealed.
    auto absence = record(zhang, "2026-02-24", "08:00");
    ASSERT_EQ(core::intAt(absence, "absent_num"), 1) << absence.dump();
    auto reply = callAs(zhang, "RollCall_Explain_Apply", { { "source_code", core::textAt(absence, "pk_kestro_syllabus") },
        { "source_teacher_code", "" }, { "record_id", core::textAt(absence, "pk_kestro_syllabus_user") }, { "reason", "手机没电了" } });
    ASSERT_EQ(core::intAt(reply, "state"), 1) << reply.dump();
    auto got = received(liSession);
    ASSERT_EQ(countFrom(got, "02004"), 1u);
    EXPECT_EQ(countFrom(got, "02004", "张三对2月24日 08:00 的线性代数旷课提出申诉"), 1u) << got.at(0).second;
    // The other witness is away: the message waits for the next login.
    auto zhao = login("20150102", "abc123");
    EXPECT_EQ(countFrom(received(relaySession(zhao, "im20150102")), "02004", "2月24日 08:00 的线性代数"), 1u);
    // The appellant hears nothing from the appeal sender about it.
    EXPECT_EQ(countFrom(received(relaySession(zhang, "im20150101")), "02004", "线性代数"), 0u);
}

} // namespace
} // namespace kestro::testing
