// The demo student's week: a class of its own whose lessons today sit around the sandbox's clock (one
// over, one just ended and still open for sign-out, one open for sign-in, one not open yet; no two
// sign-in or sign-out windows of the day overlap, so every sign finds exactly one lesson) and whose
// past week carries every kind of
// sign record (on time, late, left early, absent, on leave, signed in only), so the study tab shows
// every status word. Everything is placed relative to the clock when the school is first seeded, so
// the same clock always gives the same school.

#include "Platform/Core/Encoding.h"
#include "Sandbox/base/Lessons.h"
#include "Sandbox/hub/Service.h"

#include <algorithm>
#include <iterator>

namespace sandbox {

namespace {
std::string demoKey(const std::string& what)
{
    return core::md5Hex("kestro-sandbox|" + what);
}

enum class Record { NotSigned, OnTime, Late, LeftEarly, Absent, OnLeave, SignedInOnly };
}

void Service::seedDemoWeek(core::Date now)
{
    m_db.run("INSERT INTO classes (id, class_id, class_name, eas_id, college_id, year) VALUES (4, ?, '软件工程1502班', "
             "'group_se1502', 1, '2015')",
        { demoKey("class|4") });
    const std::string code = kDemoWeekStudent;
    m_db.run("INSERT INTO users (pk_user, user_code, password_hash, user_name, sex, birthday, user_phone, user_email, "
             "user_role, user_type, init_user, new_join, singlekey, client_id, class_id, college_id, qualification, "
             "signature) VALUES (?, ?, ?, '孙八', '男', '1997-04-08', '13800000005', ?, 2, '2', 1, 0, ?, '', 4, 1, '本科', "
             "'每天都要签到')",
        { demoKey("user|" + code), code,
            // "abc123", hashed ahead of time as the other seeded accounts' passwords are.
            "pbkdf2-sha256$4096$8dd7cb90f000454c37937ecd3c5da6e3$1b0744f1063e01a9c416c9d9547f370801311510fb03289b4848eb3f0443a5a9",
            code + "@demo.edu.cn", "im" + code });
    long long student = core::intAt(*userByCode(code), "id");
    auto roomId = [&](const char* name) {
        auto row = m_db.queryOne("SELECT id FROM rooms WHERE name = ?", { name });
        return row ? core::intAt(*row, "id") : 0;
    };

    auto c = m_clock.civil(now);
    int today = c.weekday; // 1 Monday .. 7 Sunday
    // Today's four lessons and their windows span from 130 minutes before to 125 minutes after this
    // minute; close to midnight they move to the last (or first) hours that hold them all, so the demo
    // never shows an empty day.
    int m = std::clamp(c.hour * 60 + c.minute, 130, 24 * 60 - 126);

    struct Course {
        int weekday, start, end;
        const char* name;
        const char* room;
        int section;
    };
    std::vector<Course> courses;
    // Today: one over, one just ended (signed in, open for sign-out), one open for sign-in (and
    // counting down), one not open yet. Fifteen minutes between two lessons keep the sign-out window
    // of one (until 15 minutes after it) apart from the next one's, and its sign-in window (from 10
    // minutes before) apart from the one before.
    const Course window[] = {
        { today, m - 120, m - 75, "软件工程导论", "A102", 1 },
        { today, m - 55, m - 10, "离散数学", "A201", 2 },
        { today, m + 5, m + 50, "操作系统", "C305", 3 },
        { today, m + 65, m + 110, "计算机网络", "B201", 4 },
    };
    courses.assign(std::begin(window), std::end(window));
    // The other weekdays: a morning and an afternoon lesson.
    for (int weekday = 1; weekday <= 5; ++weekday) {
        if (weekday == today)
            continue;
        courses.push_back({ weekday, 8 * 60, 9 * 60 + 40, "数据库原理", "A101", 1 });
        courses.push_back({ weekday, 14 * 60, 15 * 60 + 40, "编译原理", "B102", 5 });
    }
    std::vector<std::pair<Course, long long>> made;
    for (const auto& course : courses) {
        std::string pk = demoKey("course|4|" + std::to_string(course.weekday) + "|" + std::to_string(course.start) + "|" + course.name);
        m_db.run("INSERT INTO courses (pk, name, class_id, room_id, teacher_user_id, teacher_code, teacher_name, teacher_pk, "
                 "weekday, start_min, end_min, section_num) VALUES (?, ?, 4, ?, NULL, 'T20100003', '王强', ?, ?, ?, ?, ?)",
            { pk, course.name, roomId(course.room), demoKey("user|T20100003"), course.weekday, course.start, course.end,
                course.section });
        made.push_back({ course, m_db.lastInsertId() });
    }

    // Lessons and records of the last seven days and today, made before the weeks around the clock
    // are filled in (which then keep them as they are).
    auto semester = m_db.queryOne("SELECT value FROM settings WHERE key = 'semester_start'");
    auto semesterStart = semester ? m_clock.parseDay(core::textAt(*semester, "value")) : std::nullopt;
    core::Date midnight = m_clock.fromCivil(CivilTime { c.year, c.month, c.day, 0, 0, 0, c.weekday });
    const Record pastCycle[] = { Record::OnTime, Record::Late, Record::LeftEarly, Record::Absent, Record::OnLeave,
        Record::SignedInOnly };
    size_t pastIndex = 0;
    for (int back = 7; back >= 0; --back) {
        core::Date day = midnight.addingSeconds(-86400.0 * back);
        auto dc = m_clock.civil(day);
        std::string dayText = m_clock.dayText(day);
        core::Date monday = day.addingSeconds(-86400.0 * (dc.weekday - 1));
        int weekNum = semesterStart ? static_cast<int>((monday.seconds - semesterStart->seconds) / (7 * 86400.0)) + 1 : 1;
        std::vector<std::pair<Course, long long>> ofDay;
        for (const auto& entry : made)
            if (entry.first.weekday == dc.weekday)
                ofDay.push_back(entry);
        std::sort(ofDay.begin(), ofDay.end(), [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
        for (size_t i = 0; i < ofDay.size(); ++i) {
            const auto& [course, courseId] = ofDay[i];
            std::string lessonPk = demoKey("lesson|" + dayText + "|" + std::to_string(courseId));
            m_db.run("INSERT OR IGNORE INTO lessons (pk, course_id, lesson_date, week_num) VALUES (?, ?, ?, ?)",
                { lessonPk, courseId, dayText, weekNum });
            long long lessonId = core::intAt(*m_db.queryOne("SELECT id FROM lessons WHERE pk = ?", { lessonPk }), "id");
            std::string recordPk = demoKey("record|" + lessonPk + "|" + code);
            m_db.run("INSERT OR IGNORE INTO sign_records (pk, lesson_id, user_id) VALUES (?, ?, ?)",
                { recordPk, lessonId, student });
            // Today: the lesson that is over was attended, the one just ended was signed in on time.
            Record kind = back > 0 ? pastCycle[pastIndex++ % std::size(pastCycle)]
                : course.start == m - 120 ? Record::OnTime
                : course.start == m - 55  ? Record::SignedInOnly
                                          : Record::NotSigned;
            auto w = windowsOf(course.start, course.end);
            int in = w.beforeClass + 3;
            int out = w.afterClassOver - 5;
            switch (kind) {
            case Record::NotSigned:
            case Record::Absent:
                break;
            case Record::OnLeave:
                m_db.run("UPDATE sign_records SET ask_leave_num = 1 WHERE pk = ?", { recordPk });
                break;
            case Record::SignedInOnly:
                m_db.run("UPDATE sign_records SET u_begin_time = ?, sign_in_type = 2, ok_num = 1, signed_in_status = 1 "
                         "WHERE pk = ?",
                    { hhmm(in), recordPk });
                break;
            case Record::OnTime:
            case Record::Late:
            case Record::LeftEarly: {
                bool late = kind == Record::Late;
                bool early = kind == Record::LeftEarly;
                int lateMinutes = late ? 6 : 0;
                int earlyMinutes = early ? 20 : 0;
                m_db.run("UPDATE sign_records SET u_begin_time = ?, u_end_time = ?, sign_in_type = 2, sign_out_type = 2, "
                         "late_time_length = ?, late_num = ?, leave_ago_time_length = ?, leave_num = ?, ok_num = ?, "
                         "signed_in_status = ?, signed_out_status = ?, reviewscore = 8 WHERE pk = ?",
                    { hhmm(late ? w.afterClass + lateMinutes : in), hhmm(early ? w.beforeClassOver - earlyMinutes : out),
                        lateMinutes, late ? 1 : 0, earlyMinutes, early ? 1 : 0, late ? 0 : 1, late ? 2 : 1, early ? 3 : 1,
                        recordPk });
                break;
            }
            }
        }
    }
}

} // namespace sandbox
