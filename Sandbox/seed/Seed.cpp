// The demo school the sandbox starts with: one campus, two colleges, three classes, students, a
// teacher, a counsellor (who publishes announcements to the college's classes) and an administrator, rooms with their beacons, a weekly timetable, and the lessons and
// sign records of the weeks around the sandbox's clock.

#include "Platform/Core/Encoding.h"
#include "Sandbox/base/Lessons.h"
#include "Sandbox/hub/Service.h"

#include <cstdio>
#include <limits>

namespace sandbox {

namespace {
std::string key(const std::string& what)
{
    return core::md5Hex("kestro-sandbox|" + what);
}

// An upper-case beacon proximity identifier, stable for a room and an index.
std::string beaconId(const std::string& room, int n)
{
    std::string h = core::md5Hex("beacon|" + room + "|" + std::to_string(n));
    for (auto& c : h)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20, 12);
}

struct Slot {
    int start, end, section;
};
const Slot kSlots[] = { { 8 * 60, 9 * 60 + 40, 1 }, { 10 * 60, 11 * 60 + 40, 3 }, { 14 * 60, 15 * 60 + 40, 5 } };
} // namespace

void Service::seed()
{
    auto now = m_clock.now();
    m_db.run("INSERT INTO settings (key, value) VALUES ('school', '示范大学'), ('campus', '本部校区')");

    m_db.run("INSERT INTO colleges (id, pk, name) VALUES (1, ?, '计算机学院'), (2, ?, '外国语学院')",
        { key("college|1"), key("college|2") });
    m_db.run("INSERT INTO classes (id, class_id, class_name, eas_id, college_id, year) VALUES "
             "(1, ?, '软件工程1501班', 'group_se1501', 1, '2015'), "
             "(2, ?, '英语1501班', 'group_en1501', 2, '2015'), "
             "(3, ?, '计算机2016级1班', 'group_cs1601', 1, '2016')",
        { key("class|1"), key("class|2"), key("class|3") });

    // The seeded passwords' hashes are worked out once, ahead of time (same scheme, salt and cost as
    // hashPassword), so that a new sandbox does not spend its start-up hashing the demo passwords.
    struct Account {
        const char* code;
        const char* password; // what the hash below is of
        const char* passwordHash;
        const char* name;
        const char* sex;
        const char* birthday;
        const char* phone;
        int role;
        int initUser;
        int newJoin;
        const char* clientId;
        int classId;
        int collegeId;
        const char* qualification;
    };
    const Account accounts[] = {
        { "20150101", "abc123",
            "pbkdf2-sha256$4096$12a8874c6dead8de23950477f172c4d6$0ba52e11d17aad9f46d79318142a620cf618a57ab9e185dc81f4f0c425e3689e",
            "张三", "男", "1997-05-12", "13800000001", 2, 1, 0, "", 1, 1, "本科" },
        { "demo2015", "abc123",
            "pbkdf2-sha256$4096$0dec40019f72c2ffe4f541539e3a873a$56ec73326cdfa58fdcda5629c6cb7ba58dca200b299606d7b9aab730e9ca7c80",
            "李四", "女", "1997-09-03", "13800000002", 2, 1, 0, "", 1, 1, "本科" },
        { "20150102", "abc123",
            "pbkdf2-sha256$4096$2aaf8bf04560c66a15380f7875268749$247b45e64a5daf05da2c800ef736d3c72fc78b76766869d3fbcfd4d34069408c",
            "赵六", "男", "1996-12-20", "13800000003", 2, 1, 0, "1234567801", 1, 1, "本科" },
        { "20150103", "abc123",
            "pbkdf2-sha256$4096$f6827586cf69501eca6d8a268e3f0294$ea59e3dff749e8708c3fd216ead5f0e743138a0d1618d3ab3734f64d2670ffd8",
            "钱七", "女", "1997-02-14", "13800000004", 2, 1, 0, "", 2, 2, "本科" },
        { "20160101", "new123",
            "pbkdf2-sha256$4096$b287c0ea538f3b73e9bf379699e89ae5$64df1778c9885a39a2b3951e43100ce9e2a591063ea0b205689685cf7f710840",
            "王五", "男", "1998-07-01", "", 2, 0, 1, "", 3, 1, "本科" },
        { "T20100001", "abc123",
            "pbkdf2-sha256$4096$fa7caf071f7506c0ed32a167af33ef05$4e9700542b0bbd25cce4eb1263a3c806d6270d73d56e95eeaa80e147093a1b68",
            "陈明", "男", "1980-03-15", "13900000001", 1, 1, 0, "", 0, 1, "博士" },
        // A counsellor of the computer college: neither teacher nor administrator, so the app lets
        // the account sign in, and it publishes announcements to the college's classes.
        { "C20100001", "abc123",
            "pbkdf2-sha256$4096$9f5df33836128a0df621ed6d67132579$60d31f8ed417028a87a97a9c504c98f8cb343a5acd596dd4467dcb250c346cd1",
            "吴敏", "女", "1986-10-08", "13900000002", 3, 1, 0, "", 0, 1, "硕士" },
        { "admin", "abc123",
            "pbkdf2-sha256$4096$590485a2fe055508220891c7562503c5$46f71d8cdcb3aa9b6abce43175e8b89968a0c37aab91bfa399c577d3e67722f4",
            "管理员", "", "", "", 0, 1, 0, "", 0, 0, "" },
    };
    for (const auto& a : accounts) {
        std::string type = std::to_string(a.role);
        m_db.run("INSERT INTO users (pk_user, user_code, password_hash, user_name, sex, birthday, user_phone, user_email, "
                 "user_role, user_type, init_user, new_join, singlekey, client_id, class_id, college_id, qualification, "
                 "signature) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            { key(std::string("user|") + a.code), a.code, a.passwordHash, a.name, a.sex, a.birthday, a.phone,
                a.role == 2 && a.phone[0] ? std::string(a.code) + "@demo.edu.cn" : std::string(), a.role, type, a.initUser,
                a.newJoin, std::string("im") + a.code, a.clientId, a.classId ? core::Value(a.classId) : core::Value(),
                a.collegeId ? core::Value(a.collegeId) : core::Value(), a.qualification,
                a.role == 2 ? "好好学习，天天向上" : "" });
    }
    auto idOf = [&](const char* code) { return core::intAt(*userByCode(code), "id"); };
    long long zhang = idOf("20150101"), li = idOf("demo2015"), zhao = idOf("20150102");
    for (auto [a, b] : { std::pair { zhang, li }, std::pair { zhang, zhao } }) {
        m_db.run("INSERT INTO friends (user_id, friend_id) VALUES (?, ?), (?, ?)", { a, b, b, a });
    }
    std::string day = m_clock.dayText(now);
    m_db.run("INSERT INTO integral (user_id, integral_type, integral_status, integral_date, integral) VALUES "
             "(?, '0', '0', ?, 5), (?, '1', '0', ?, 2)",
        { zhang, day, zhang, day });
    m_db.run("UPDATE users SET integral = 7 WHERE id = ?", { zhang });

    const char* rooms[] = { "A101", "A102", "A201", "B101", "B102", "B201", "B203", "C305", "G01" };
    for (const char* r : rooms) {
        std::string name = r;
        // The lab and the gym are large rooms with two beacons.
        std::string uuid = beaconId(name, 1);
        if (name == "C305" || name == "G01")
            uuid += "," + beaconId(name, 2);
        m_db.run("INSERT INTO rooms (pk, name, uuid) VALUES (?, ?, ?)", { key("room|" + name), name, uuid });
    }
    auto roomId = [&](const char* name) {
        return core::intAt(*m_db.queryOne("SELECT id FROM rooms WHERE name = ?", { name }), "id");
    };

    struct Teacher {
        const char* code;
        const char* name;
    };
    const Teacher chen { "T20100001", "陈明" }, liu { "T20100002", "刘芳" }, wang { "T20100003", "王强" },
        zhou { "T20100004", "周静" };
    // Weekly timetable: class, weekday (1 Monday), slot index, course, room, teacher.
    struct Entry {
        int classId, weekday, slot;
        const char* course;
        const char* room;
        Teacher teacher;
    };
    const Entry timetable[] = {
        { 1, 1, 0, "高等数学", "A101", chen }, { 1, 1, 1, "大学英语", "B203", liu }, { 1, 1, 2, "程序设计基础", "C305", chen },
        { 1, 2, 0, "线性代数", "A102", chen }, { 1, 2, 1, "大学物理", "B201", wang }, { 1, 2, 2, "数据结构", "C305", chen },
        { 1, 3, 0, "高等数学", "A101", chen }, { 1, 3, 1, "程序设计基础", "C305", chen }, { 1, 3, 2, "大学体育", "G01", zhou },
        { 1, 4, 0, "大学英语", "B203", liu }, { 1, 4, 1, "线性代数", "A102", chen }, { 1, 4, 2, "思想道德修养", "A201", zhou },
        { 1, 5, 0, "大学物理", "B201", wang }, { 1, 5, 1, "数据结构", "C305", chen }, { 1, 5, 2, "创新创业基础", "A201", zhou },
        { 2, 1, 0, "综合英语", "B101", liu }, { 2, 2, 0, "综合英语", "B101", liu }, { 2, 3, 0, "综合英语", "B101", liu },
        { 2, 4, 0, "综合英语", "B101", liu }, { 2, 5, 0, "综合英语", "B101", liu }, { 2, 1, 2, "英美文学", "B102", liu },
        { 2, 3, 2, "英美文学", "B102", liu }, { 2, 5, 2, "英美文学", "B102", liu },
        { 3, 1, 1, "入学教育", "A201", zhou }, { 3, 2, 1, "入学教育", "A201", zhou }, { 3, 3, 1, "入学教育", "A201", zhou },
        { 3, 4, 1, "入学教育", "A201", zhou }, { 3, 5, 1, "入学教育", "A201", zhou },
    };
    for (const auto& e : timetable) {
        auto teacher = userByCode(e.teacher.code);
        const Slot& s = kSlots[e.slot];
        m_db.run("INSERT INTO courses (pk, name, class_id, room_id, teacher_user_id, teacher_code, teacher_name, teacher_pk, "
                 "weekday, start_min, end_min, section_num) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            { key("course|" + std::to_string(e.classId) + "|" + e.course), e.course, e.classId, roomId(e.room),
                teacher ? core::Value(core::intAt(*teacher, "id")) : core::Value(), e.teacher.code, e.teacher.name,
                key(std::string("user|") + e.teacher.code), e.weekday, s.start, s.end, s.section });
    }
    // The semester began two weeks before the week the school was first seen.
    auto c = m_clock.civil(now);
    core::Date monday = m_clock.fromCivil(CivilTime { c.year, c.month, c.day, 0, 0, 0, c.weekday })
                            .addingSeconds(-86400.0 * (c.weekday - 1));
    m_db.run("INSERT INTO settings (key, value) VALUES ('semester_start', ?)", { m_clock.dayText(monday.addingSeconds(-14 * 86400.0)) });
    seedDemoWeek(now);
}

void Service::fillWeek(core::Date monday, long long firstCourse, long long lastCourse)
{
    auto semester = m_db.queryOne("SELECT value FROM settings WHERE key = 'semester_start'");
    auto semesterStart = semester ? m_clock.parseDay(core::textAt(*semester, "value")) : std::nullopt;
    int weekNum = semesterStart ? static_cast<int>((monday.seconds - semesterStart->seconds) / (7 * 86400.0)) + 1 : 1;
    std::string mondayText = m_clock.dayText(monday);
    std::string sundayText = m_clock.dayText(monday.addingSeconds(6 * 86400.0));
    // A week of a whole school is hundreds of thousands of records: each table is filled by one
    // statement rather than a statement a row (the school's zone has no daylight saving, so a
    // lesson's day is its Monday plus whole days), walking the courses in order (CROSS JOIN keeps
    // that order) so that the records come out in order without sorting them all.
    m_db.run("INSERT OR IGNORE INTO lessons (pk, course_id, lesson_date, week_num) "
             "SELECT sandbox_key('lesson|' || date(?1, '+' || (weekday - 1) || ' days') || '|' || id), id, "
             "date(?1, '+' || (weekday - 1) || ' days'), ?2 FROM courses WHERE id BETWEEN ?3 AND ?4 ORDER BY id",
        { mondayText, weekNum, firstCourse, lastCourse });
    m_db.run("INSERT OR IGNORE INTO sign_records (pk, lesson_id, user_id) "
             "SELECT sandbox_key('record|' || l.pk || '|' || u.user_code), l.id, u.id FROM courses c "
             "CROSS JOIN lessons l ON l.course_id = c.id AND l.lesson_date BETWEEN ?1 AND ?2 "
             "CROSS JOIN users u ON u.class_id = c.class_id AND u.user_role = 2 WHERE c.id BETWEEN ?3 AND ?4 ORDER BY c.id, u.id",
        { mondayText, sundayText, firstCourse, lastCourse });
}

void Service::makeWeek(core::Date monday, core::Date seenAt)
{
    long long lastRecord = core::intAt(*m_db.queryOne("SELECT COALESCE(MAX(id), 0) AS id FROM sign_records"), "id");
    fillWeek(monday, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max());
    // History for lessons that were over (their sign-out closed) before the sandbox first saw their
    // week, on the records made just now: mostly on time, now and then late, now and then absent.
    auto seen = m_clock.civil(seenAt);
    double seenMinute = seen.hour * 60 + seen.minute + seen.second / 60.0;
    m_db.run("UPDATE sign_records SET u_begin_time = CASE WHEN h.late THEN h.late_in ELSE h.on_time_in END, "
             "u_end_time = h.out_time, sign_in_type = 2, sign_out_type = 2, late_time_length = CASE WHEN h.late THEN 7 ELSE 0 END, "
             "late_num = h.late, ok_num = 1 - h.late, signed_in_status = 1 + h.late, signed_out_status = 1, reviewscore = 4 "
             "FROM (SELECT s.id, sandbox_history_pick(s.pk) = 1 AS late, "
             "  printf('%02d:%02d', (c.start_min + 12) / 60 % 24, (c.start_min + 12) % 60) AS late_in, "
             "  printf('%02d:%02d', (c.start_min - 5) / 60 % 24, (c.start_min - 5) % 60) AS on_time_in, "
             "  printf('%02d:%02d', (c.end_min + 2) / 60 % 24, (c.end_min + 2) % 60) AS out_time "
             "  FROM sign_records s JOIN lessons l ON l.id = s.lesson_id JOIN courses c ON c.id = l.course_id "
             "  WHERE s.id > ?1 AND sandbox_history_pick(s.pk) != 0 "
             "  AND (l.lesson_date < ?2 OR (l.lesson_date = ?2 AND c.end_min + 15 < ?3))) AS h "
             "WHERE sign_records.id = h.id",
        { lastRecord, m_clock.dayText(seenAt), seenMinute });
}

} // namespace sandbox
