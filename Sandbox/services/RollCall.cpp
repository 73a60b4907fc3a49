// Lessons of a day, the user's sign records, and lesson sign-in and sign-out.

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/Utf16.h"
#include "Sandbox/base/Lessons.h"
#include "Sandbox/hub/Service.h"

#include <algorithm>

namespace sandbox {

namespace {
// Answers a day's lesson list and a user's sign records, and writes sign-in and sign-out into the
// user's row in sign_records. Both lists check the date and wait for its week before they query.
// Both writers find the row by its key and the session's user, then compare a minute of the day
// with the windows from windowsOf. An empty time column means "not done yet", so each step
// succeeds once per lesson. signOut may fill in a missing sign-in, after which signIn refuses;
// lessonRecords reads the same columns and works out absence from them.
const char* const kRollCallWeekNames[] = { "星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日" };

// Sign-in and sign-out times may claim a moment up to this far ahead of the server's clock.
constexpr double kClockSlack = 120;
// The app lets a comment grow to 100 characters (UTF-16 units); the server keeps no more.
constexpr size_t kMaxCommentUnits = 100;
// Coordinates are short numbers; nothing longer is kept.
constexpr size_t kMaxCoordinateUnits = 32;
// A sign time is "HH:mm" or "HH:mm:ss" of the lesson's day (or absent: the sandbox's clock).
const char* const kBadSignInTime = "签到时间格式不正确";
const char* const kBadSignOutTime = "签退时间格式不正确";

// Ends without a WHERE so that callers can append their own filter and order, using the aliases l,
// c, r, cl and co. The joins are inner ones: a lesson whose course, room, class or college row is
// missing drops out of the list. signed_count takes the sign records with a sign-in time,
// student_count takes them all.
const char* kLessonQuery = R"SQL(
SELECT l.id AS lesson_id, l.pk AS lesson_pk, l.lesson_date, l.week_num, c.pk AS course_pk, c.name AS course_name,
  c.teacher_code, c.teacher_name, c.teacher_pk, c.teacher_user_id, c.weekday, c.start_min, c.end_min, c.section_num,
  c.selective, r.pk AS room_pk, r.name AS room_name, r.uuid, cl.class_id AS class_pk, cl.class_name, co.pk AS college_pk,
  (SELECT COUNT(*) FROM sign_records x WHERE x.lesson_id = l.id AND x.u_begin_time != '') AS signed_count,
  (SELECT COUNT(*) FROM sign_records x WHERE x.lesson_id = l.id) AS student_count
FROM lessons l JOIN courses c ON c.id = l.course_id JOIN rooms r ON r.id = c.room_id
  JOIN classes cl ON cl.id = c.class_id JOIN colleges co ON co.id = cl.college_id
)SQL";

// Hashes a label into a key, so the same label gives the same key on each call and nothing has to
// be stored. Changing the prefix or a label changes the keys that clients receive.
std::string rollCallPkOf(const std::string& what)
{
    return core::md5Hex("kestro-sandbox|" + what);
}
} // namespace

// Needs a non-null session, since the role and user id choose the rows. A role other than student
// or teacher gets an accepted reply with an empty list.
core::Value Service::sourceListDay(const Params& p, const Session* s)
{
    ensureLessonsAround(m_clock.now(), true);
    std::string date = p.text("date");
    auto day = m_clock.parseDay(date);
    if (!day)
        return refused("日期格式不正确");
    // Has to follow the date check, because weekOf needs a day that was parsed, and comes before
    // the queries that read that week's lessons.
    awaitWeekAside(weekOf(*day));
    std::vector<core::Value> rows;
    if (s->role == kRoleStudent) {
        // Students are matched through their class. A user without a class yields NULL in the
        // subquery, which equals nothing, so the list is empty.
        rows = m_db.query(std::string(kLessonQuery) + " WHERE l.lesson_date = ? AND c.class_id = (SELECT class_id FROM users WHERE id = ?) "
                                                      "ORDER BY c.start_min",
            { date, s->userId });
    } else if (s->role == kRoleTeacher) {
        rows = m_db.query(std::string(kLessonQuery) + " WHERE l.lesson_date = ? AND c.teacher_user_id = ? ORDER BY c.start_min",
            { date, s->userId });
    }
    auto campus = m_db.queryOne("SELECT value FROM settings WHERE key = 'campus'");
    auto semester = m_db.queryOne("SELECT value FROM settings WHERE key = 'semester_start'");
    core::Value list = core::Value::array();
    // The try block is the loop's whole body, so an exception gives up one row only. An entry is
    // appended once it is completely built, so a failed row leaves no half-filled entry behind.
    for (const auto& r : rows) try {
        // Weekdays count from 1, while the name table counts from 0. The double modulo used for
        // week_name keeps the index within 0 to 6 for values outside 1 to 7 too: 0 gives (-1 % 7 +
        // 7) % 7 = 6, and 8 gives 0.
        int weekday = static_cast<int>(core::intAt(r, "weekday"));
        int start = static_cast<int>(core::intAt(r, "start_min"));
        // The keys are the columns of the client's lesson table, nothing more.
        list.push_back(core::Value {
            { "lesson_date", core::textAt(r, "lesson_date") },
            { "selective", core::intAt(r, "selective") },
            { "week_num", core::intAt(r, "week_num") },
            { "week_item", weekday },
            { "week_name", kRollCallWeekNames[((weekday - 1) % 7 + 7) % 7] },
            { "begin_time", hhmm(start) },
            { "end_time", hhmm(static_cast<int>(core::intAt(r, "end_min"))) },
            { "section_num", core::intAt(r, "section_num") },
            { "pk_kestro_semester", rollCallPkOf("semester|" + (semester ? core::textAt(*semester, "value") : "")) },
            { "pk_kestro_organize", rollCallPkOf("school") },
            { "pk_group", core::textAt(r, "college_pk") },
            { "pk_kestro_timezone", rollCallPkOf("timezone|" + hhmm(start)) },
            { "campus", campus ? core::textAt(*campus, "value") : "" },
            { "lesson_name", core::textAt(r, "course_name") },
            { "pk_kestro_lesson", core::textAt(r, "course_pk") },
            { "teacher_id", core::textAt(r, "teacher_code") },
            { "teacher_name", core::textAt(r, "teacher_name") },
            { "pk_teacher", core::textAt(r, "teacher_pk") },
            { "class_room_name", core::textAt(r, "room_name") },
            { "pk_kestro_classroom", core::textAt(r, "room_pk") },
            { "class_name", core::textAt(r, "class_name") },
            { "pk_kestro_team", core::textAt(r, "class_pk") },
            { "pk_kestro_syllabus", core::textAt(r, "lesson_pk") },
            { "cur_count", core::textAt(r, "signed_count") },
            { "max_count", core::intAt(r, "student_count") },
        });
    } catch (const std::exception& e) {
        // One unreadable row leaves the rest of the list to answer.
        core::log::error("sandbox", std::string("skipped a lesson row: ") + e.what());
    }
    core::Value reply = accepted("获取成功");
    reply["sourcelist"] = std::move(list);
    return reply;
}

// `where` is pasted into the SQL text, so it must be a clause written in code, with a question
// mark for each value and the values in `params` in the same order. It may use the aliases of the
// query below.
core::Value Service::lessonRecords(const std::string& where, const Database::Params& params)
{
    // s.* already brings a column named pk, hence the aliases for the other tables' keys. Class
    // and teacher account are left joins, so a record still shows when the user has no class or
    // the course has no teacher account.
    auto rows = m_db.query("SELECT s.*, l.pk AS lesson_pk, l.lesson_date, c.start_min, c.end_min, c.section_num, "
                           "c.pk AS course_pk, c.teacher_pk, r.pk AS room_pk, r.uuid, u.user_code, u.user_name, u.pk_user, "
                           "cl.class_id AS class_pk, COALESCE(t.user_pic, '') AS teacher_pic "
                           "FROM sign_records s JOIN lessons l ON l.id = s.lesson_id JOIN courses c ON c.id = l.course_id "
                           "JOIN rooms r ON r.id = c.room_id JOIN users u ON u.id = s.user_id "
                           "LEFT JOIN classes cl ON cl.id = u.class_id LEFT JOIN users t ON t.id = c.teacher_user_id "
            + where + " ORDER BY l.lesson_date, c.start_min",
        params);
    core::Value list = core::Value::array();
    // Taken once, so that all rows of a reply are judged against the same moment.
    core::Date now = m_clock.now();
    auto campus = m_db.queryOne("SELECT value FROM settings WHERE key = 'campus'");
    for (const auto& r : rows) try {
        const auto* rec = &r;
        auto w = windowsOf(static_cast<int>(core::intAt(r, "start_min")), static_cast<int>(core::intAt(r, "end_min")));
        auto day = m_clock.parseDay(core::textAt(r, "lesson_date"));
        std::string signedIn = core::textAt(*rec, "u_begin_time");
        long long askLeave = core::intAt(*rec, "ask_leave_num");
        // The window is in minutes of the day and is turned into seconds from the start of the
        // lesson's day: 600 becomes 36000 seconds, which is 10:00. A lesson date that cannot be
        // parsed never counts as over, so such a record is not reported absent.
        bool over = day && now > day->addingSeconds(w.afterClassOver * 60.0);
        // Absence is worked out on each read, not taken from a column, so it appears by itself
        // once the sign-out window has passed. A late sign-in or an approved count in
        // ask_leave_num rules it out.
        int absent = over && signedIn.empty() && askLeave == 0 ? 1 : 0;
        // Zero means no sign type was recorded and goes out as empty text; other values stay
        // numbers. The writers store at least 1 for this reason to hold.
        auto typeText = [](long long t) { return t ? core::Value(t) : core::Value(""); };
        // The keys are the columns of the client's sign-record table, nothing more.
        list.push_back(core::Value {
            { "pk_kestro_syllabus_user", core::textAt(*rec, "pk") },
            { "lesson_date", core::textAt(r, "lesson_date") },
            { "user_id", core::textAt(*rec, "user_code") },
            { "user_name", core::textAt(*rec, "user_name") },
            { "before_class_time", hhmm(w.beforeClass) },
            { "begin_time", hhmm(w.begin) },
            { "after_class_time", hhmm(w.afterClass) },
            { "u_begin_time", signedIn },
            { "before_class_over_time", hhmm(w.beforeClassOver) },
            { "end_time", hhmm(w.end) },
            { "after_class_over_time", hhmm(w.afterClassOver) },
            { "u_end_time", core::textAt(*rec, "u_end_time") },
            { "late_time_length", core::intAt(*rec, "late_time_length") },
            { "leave_ago_time_length", core::intAt(*rec, "leave_ago_time_length") },
            { "absent_num", absent },
            { "late_num", core::intAt(*rec, "late_num") },
            { "leave_num", core::intAt(*rec, "leave_num") },
            { "ask_leave_num", askLeave },
            { "ok_num", core::intAt(*rec, "ok_num") },
            { "get_num", 0 },
            { "user_num", 1 },
            { "section_num", core::intAt(r, "section_num") },
            { "sign_in_type", typeText(core::intAt(*rec, "sign_in_type")) },
            { "sign_out_type", typeText(core::intAt(*rec, "sign_out_type")) },
            { "syllabus_status", core::intAt(*rec, "syllabus_status") },
            { "uuid", core::textAt(r, "uuid") },
            { "reviewscore", core::intAt(*rec, "reviewscore") },
            { "reviewcontent", core::textAt(*rec, "reviewcontent") },
            { "pk_user", core::textAt(*rec, "pk_user") },
            { "pk_class", core::textAt(*rec, "class_pk") },
            { "pk_lesson", core::textAt(r, "course_pk") },
            { "pk_teacher", core::textAt(r, "teacher_pk") },
            { "pk_class_room", core::textAt(r, "room_pk") },
            { "campus", campus ? core::textAt(*campus, "value") : "" },
            { "pk_kestro_syllabus", core::textAt(r, "lesson_pk") },
            { "teacher_pic", core::textAt(*rec, "teacher_pic") },
            { "course_signed_in_status", core::intAt(*rec, "signed_in_status") },
            { "course_signed_out_status", core::intAt(*rec, "signed_out_status") },
        });
    } catch (const std::exception& e) {
        core::log::error("sandbox", std::string("skipped a sign record row: ") + e.what());
    }
    return list;
}

core::Value Service::sourceSignList(const Params& p, const Session* s)
{
    ensureLessonsAround(m_clock.now(), true);
    std::string date = p.text("date");
    auto day = m_clock.parseDay(date);
    if (!day)
        return refused("日期格式不正确");
    awaitWeekAside(weekOf(*day));
    std::string pk = p.text("pk_syllabus_user");
    // The key only narrows the search; date and user still apply. A key of another user or another
    // day therefore gives an accepted reply with an empty list, not a refusal.
    core::Value list = pk.empty()
        ? lessonRecords("WHERE l.lesson_date = ? AND s.user_id = ?", { date, s->userId })
        : lessonRecords("WHERE l.lesson_date = ? AND s.user_id = ? AND s.pk = ?", { date, s->userId, pk });
    core::Value reply = accepted("获取成功");
    reply["sign_record_list"] = std::move(list);
    return reply;
}

namespace {
struct RecordTimes {
    long long id;
    core::Date day;
    LessonWindows windows;
    std::string uBegin, uEnd;
};
} // namespace

// Checks run from record to repeat to time format to window, and each refusal leaves before the
// update, so a refused call changes nothing in the row.
core::Value Service::signIn(const Params& p, const Session* s)
{
    std::string pk = p.text("pk_kestro_syllabus_user");
    core::Value reply;
    // The lambda returns nothing, so each path sets `reply` before it leaves. Reading the row and
    // updating it share one transaction, which keeps the "not signed in yet" check valid for the
    // write.
    m_db.transaction([&] {
        // The user condition makes another user's key look the same as one that does not exist.
        auto rec = m_db.queryOne("SELECT s.id, s.u_begin_time, l.lesson_date, c.start_min, c.end_min FROM sign_records s "
                                 "JOIN lessons l ON l.id = s.lesson_id JOIN courses c ON c.id = l.course_id "
                                 "WHERE s.pk = ? AND s.user_id = ?",
            { pk, s->userId });
        if (!rec) {
            reply = refused("没有找到这节课的签到记录");
            return;
        }
        if (!core::textAt(*rec, "u_begin_time").empty()) {
            reply = refused("已经签到过了，不能重复签到");
            return;
        }
        auto w = windowsOf(static_cast<int>(core::intAt(*rec, "start_min")), static_cast<int>(core::intAt(*rec, "end_min")));
        core::Date day = *m_clock.parseDay(core::textAt(*rec, "lesson_date"));
        core::Date now = m_clock.now();
        // The time the phone signed in; an offline sign-in is uploaded later with its own time. Without
        // one the sandbox's clock says; a time that cannot be read is no sign-in at all.
        std::string sent = p.text("u_begin_time");
        auto claimed = minutesOfDay(sent);
        if (!sent.empty() && !claimed) {
            reply = refused(kBadSignInTime);
            return;
        }
        // Without a sent time, this is the number of whole minutes since the lesson's day began:
        // 08:20:30 gives 500. On another day the result is negative or 1440 and more, rather than
        // wrapping round to a time of the lesson's day.
        int t = claimed ? *claimed : static_cast<int>((now.seconds - day.seconds) / 60);
        // The window includes beforeClass and excludes end. Only times ahead of the clock are
        // limited, so an offline sign-in may arrive long after the lesson. With the slack of 120
        // seconds, a claim of 08:20 passes from 08:18:00 on.
        if (day.addingSeconds(t * 60.0) > now.addingSeconds(kClockSlack) || t < w.beforeClass || t >= w.end) {
            reply = refused("不在签到时间内（" + hhmm(w.beforeClass) + "-" + hhmm(w.end) + "）");
            return;
        }
        // Lateness starts at afterClass itself and is counted from there: a sign-in in that very
        // minute is late by 0 minutes, one 7 minutes later by 7.
        bool late = t >= w.afterClass;
        int lateMinutes = late ? t - w.afterClass : 0;
        // The condition on the empty time repeats the check above, so an existing sign-in is never
        // overwritten. Status 1 is on time and 2 is late; signOut later reads the 1 when it
        // decides on points.
        m_db.run("UPDATE sign_records SET u_begin_time = ?, sign_in_type = ?, late_time_length = ?, late_num = ?, ok_num = ?, "
                 "signed_in_status = ?, in_longitude = ?, in_latitude = ? WHERE id = ? AND u_begin_time = ''",
            { hhmm(t), std::max<long long>(1, p.integer("sign_in_type")), lateMinutes, late ? 1 : 0, late ? 0 : 1,
                late ? 2 : 1, core::utf16Prefix(p.text("in_longitude"), kMaxCoordinateUnits),
                core::utf16Prefix(p.text("in_latitude"), kMaxCoordinateUnits), core::intAt(*rec, "id") });
        reply = accepted(late ? "签到成功，迟到" + std::to_string(lateMinutes) + "分钟" : "签到成功");
    });
    return reply;
}

// All checks come before the first write. The filled-in sign-in, the sign-out and the points then
// share one transaction and belong together.
core::Value Service::signOut(const Params& p, const Session* s)
{
    std::string pk = p.text("pk_kestro_syllabus_user");
    core::Value reply;
    m_db.transaction([&] {
        auto rec = m_db.queryOne("SELECT s.id, s.u_begin_time, s.u_end_time, s.signed_in_status, l.lesson_date, c.start_min, "
                                 "c.end_min FROM sign_records s JOIN lessons l ON l.id = s.lesson_id "
                                 "JOIN courses c ON c.id = l.course_id WHERE s.pk = ? AND s.user_id = ?",
            { pk, s->userId });
        if (!rec) {
            reply = refused("没有找到这节课的签到记录");
            return;
        }
        if (!core::textAt(*rec, "u_end_time").empty()) {
            reply = refused("已经签退过了，不能重复签退");
            return;
        }
        auto w = windowsOf(static_cast<int>(core::intAt(*rec, "start_min")), static_cast<int>(core::intAt(*rec, "end_min")));
        core::Date day = *m_clock.parseDay(core::textAt(*rec, "lesson_date"));
        core::Date now = m_clock.now();
        std::string sent = p.text("u_end_time");
        std::string sentIn = p.text("u_begin_time");
        auto claimed = minutesOfDay(sent);
        if (!sent.empty() && !claimed) {
            reply = refused(kBadSignOutTime);
            return;
        }
        // A sent sign-in time must be readable even when the record already has one, though it is
        // used only when the record has none.
        if (!sentIn.empty() && !minutesOfDay(sentIn)) {
            reply = refused(kBadSignInTime);
            return;
        }
        int t = claimed ? *claimed : static_cast<int>((now.seconds - day.seconds) / 60);
        // The window runs from begin up to, but not including, afterClassOver, so a sign-out is
        // possible during the lesson and is then judged as early or not.
        if (day.addingSeconds(t * 60.0) > now.addingSeconds(kClockSlack) || t < w.begin || t >= w.afterClassOver) {
            reply = refused("不在签退时间内（" + hhmm(w.begin) + "-" + hhmm(w.afterClassOver) + "）");
            return;
        }
        // Leaving in the minute beforeClassOver is no longer early, so an early sign-out has at
        // least 1 minute: 10 minutes before that limit gives 10.
        bool early = t < w.beforeClassOver;
        int earlyMinutes = early ? w.beforeClassOver - t : 0;
        long long score = std::clamp<long long>(p.integer("reviewscore"), 0, 10);
        std::string comment = core::utf16Prefix(p.text("reviewcontent"), kMaxCommentUnits);

        // A sign-out without a sign-in carries the sign-in with it: a sign-in time inside its window
        // counts as such; otherwise (the app sends the sign-out time) the sign-in is late.
        bool signedIn = !core::textAt(*rec, "u_begin_time").empty();
        // Uses the row as read at the start; the branch below replaces the value when it writes
        // the sign-in itself.
        bool onTime = signedIn && core::intAt(*rec, "signed_in_status") == 1;
        if (!signedIn) {
            auto in = minutesOfDay(sentIn);
            // Say beforeClass is 470, afterClass 490 and the sign-out 580. A sent 485 is kept and
            // is on time; a sent 460 or 590 is dropped for 580, which is 90 minutes late.
            int tin = in && *in <= t && *in >= w.beforeClass ? *in : t;
            bool late = tin >= w.afterClass;
            onTime = !late;
            m_db.run("UPDATE sign_records SET u_begin_time = ?, sign_in_type = 2, late_num = ?, ok_num = ?, "
                     "late_time_length = ?, signed_in_status = ? WHERE id = ?",
                { hhmm(tin), late ? 1 : 0, late ? 0 : 1, std::max(0, tin - w.afterClass), late ? 2 : 1, core::intAt(*rec, "id") });
        }
        m_db.run("UPDATE sign_records SET u_end_time = ?, sign_out_type = ?, leave_num = ?, leave_ago_time_length = ?, "
                 "signed_out_status = ?, reviewscore = ?, reviewcontent = ? WHERE id = ? AND u_end_time = ''",
            { hhmm(t), std::max<long long>(1, p.integer("sign_out_type")), early ? 1 : 0, earlyMinutes, early ? 3 : 1,
                score, comment, core::intAt(*rec, "id") });
        // A full, punctual lesson earns points and a round of the reward game.
        int coins = onTime && !early ? 5 : 0;
        if (coins) {
            // Dated by the sandbox's clock, not by the lesson, so an offline sign-out uploaded
            // later counts for the day of the upload. The row and the user's total below must grow
            // by the same amount.
            m_db.run("INSERT INTO integral (user_id, integral_type, integral_status, integral_date, integral) "
                     "VALUES (?, '0', '0', ?, ?)",
                { s->userId, m_clock.dayText(now), coins });
            m_db.run("UPDATE users SET integral = integral + ? WHERE id = ?", { coins, s->userId });
        }
        reply = accepted(early ? "签退成功，早退" + std::to_string(earlyMinutes) + "分钟" : "签退成功");
        // Set on accepted sign-outs only: 1 exactly when points were paid, otherwise 0 with 0
        // coins.
        reply["sign_result"] = coins ? 1 : 0;
        reply["sign_coin"] = coins;
    });
    return reply;
}

} // namespace sandbox
