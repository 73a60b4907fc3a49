// The developer console's remaining functions on the sandbox's data, and its test values.

#include "Sandbox/services/Console.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Utf16.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

namespace sandbox {

namespace {

// Serves two ends of the developer console: consoleFixture gathers test values from the rows of
// one seeded student, and callConsole runs six functions on games, leave, attendance and log
// reviews. callConsole looks the name up in the map of consoleHandlers, refuses a call without a
// session, and runs the handler on a Console object made for that call. State lives in the
// database, so one call affects the next only through its rows. The tables read here, among them
// the community's topics, are not created here and must exist first. Keys with no row behind them
// are replaced by a hash of a fixed word, which stays the same from run to run.
std::string upperHex(const std::string& seed)
{
    std::string hex = core::md5Hex("kestro-sandbox|console|" + seed);
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return hex;
}

// Takes the first 40 of the 64 hex digits of a SHA-256. The same seed gives the same text, so
// picture addresses do not change between runs.
std::string lowerHex40(const std::string& seed)
{
    return core::sha256Hex("kestro-sandbox|console|" + seed).substr(0, 40);
}

// An absent row and an empty column both lead to the fallback, so the result is empty only if the
// fallback is.
std::string textOr(const std::optional<core::Value>& row, const char* column, const std::string& fallback)
{
    if (!row)
        return fallback;
    std::string text = core::textAt(*row, column);
    return text.empty() ? fallback : text;
}

} // namespace

// Each value is looked up first and replaced by a fixed one if nothing is found, so the reply has
// the same fields even on an empty database. Only SELECTs run here.
core::Value consoleFixture(Database& db, SchoolClock& clock, const std::string& siteUrl, const std::string& pictureUrl)
{
    const std::string student = "20150101";
    auto user = db.queryOne("SELECT u.id, u.pk_user, u.user_code, u.client_id, u.face_key, c.class_id, c.eas_id FROM users u "
                            "LEFT JOIN classes c ON c.id = u.class_id WHERE u.user_code = ?",
        { student });
    // If the student is not there, the id is 0. SQLite hands out row ids from 1, so the lookups by
    // user then normally find nothing and the fallbacks apply.
    long long userId = user ? core::intAt(*user, "id") : 0;
    std::string today = clock.dayText(clock.now());
    // The comparison with today yields 1 or 0, so sorting it downwards puts today's lessons first,
    // earliest start first. If there is none today, the earliest lesson on record is taken.
    // Record, lesson, course and teacher come from this one row and therefore belong together.
    auto record = db.queryOne("SELECT r.pk AS record, l.pk AS lesson, c.pk AS course, c.teacher_pk AS teacher "
                              "FROM sign_records r JOIN lessons l ON l.id = r.lesson_id JOIN courses c ON c.id = l.course_id "
                              "WHERE r.user_id = ? ORDER BY (l.lesson_date = ?) DESC, l.lesson_date, c.start_min LIMIT 1",
        { userId, today });
    // Depends on the record found above, to give a different course of the same class. Without a
    // record the excluded key is empty and the first course of the class is taken.
    auto otherCourse = db.queryOne("SELECT c.pk FROM courses c JOIN users u ON u.class_id = c.class_id "
                                   "WHERE u.id = ? AND c.pk != ? ORDER BY c.id LIMIT 1",
        { userId, textOr(record, "course", "") });
    auto internships = db.query("SELECT p.pk FROM practices p JOIN practice_members m ON m.practice_id = p.id "
                                "WHERE m.user_id = ? ORDER BY p.id",
        { userId });
    // The default company comes first, then the oldest row.
    auto company = db.queryOne(
        "SELECT pk FROM practice_companies WHERE user_id = ? AND deleted = 0 ORDER BY is_default DESC, id LIMIT 1", { userId });
    auto leave = db.queryOne("SELECT pk FROM leaves WHERE user_id = ? ORDER BY id DESC LIMIT 1", { userId });
    // A log that already has a review is preferred, so that logKey and commentKey can name a log
    // and its own review. With no reviewed log, commentKey falls back to a made-up key.
    auto log = db.queryOne(
        "SELECT pk, pk_review FROM practice_logs WHERE user_id = ? ORDER BY (pk_review != '') DESC, id LIMIT 1", { userId });

    // The rest of the keys name seeded records the student can act on, so each console test shows
    // its function working rather than a refusal over a key that names nothing.
    auto notice = db.queryOne("SELECT n.notice_code FROM notices n JOIN notice_classes nc ON nc.notice_id = n.id "
                              "JOIN users me ON me.class_id = nc.class_id WHERE me.id = ? ORDER BY n.id LIMIT 1",
        { userId });
    auto admissionCategory = db.queryOne("SELECT category FROM rookie_items ORDER BY category_sort, sort LIMIT 1");
    // faceKey has three steps: the gid of this row, then the face_key of the user, then a fixed
    // text.
    auto face = db.queryOne("SELECT gid FROM face_groups WHERE auth_id = ? LIMIT 1", { textOr(user, "pk_user", "") });
    // Here the student is the witness in an explain, whoever it belongs to, while the next query
    // looks for an item of the student's own explain. appealKey and appealItemCode therefore need
    // not belong to the same explain.
    auto witnessed = db.queryOne("SELECT e.pk FROM explains e JOIN explain_items i ON i.explain_id = e.id "
                                 "WHERE i.witness_id = ? ORDER BY e.id LIMIT 1",
        { userId });
    auto ownWitness = db.queryOne("SELECT i.pk FROM explain_items i JOIN explains e ON e.id = i.explain_id "
                                  "WHERE e.user_id = ? ORDER BY i.id LIMIT 1",
        { userId });
    // Topic A is one of the student's own (it can be liked, commented on and deleted), topic B someone
    // else's (it can be read and reported); the comment is the student's own.
    auto ownTopic = db.queryOne("SELECT pk FROM topics WHERE user_id = ? AND deleted = 0 ORDER BY id LIMIT 1", { userId });
    auto otherTopic = db.queryOne("SELECT pk FROM topics WHERE user_id != ? AND deleted = 0 ORDER BY id LIMIT 1", { userId });
    auto ownComment = db.queryOne("SELECT pk FROM topic_comments WHERE user_id = ? AND deleted = 0 ORDER BY id LIMIT 1", { userId });

    // Joins the parts with nothing between them, so pictureUrl has to end with a slash.
    auto picture = [&](const std::string& seed) { return pictureUrl + lowerHex40(seed) + ".jpg"; };
    std::string internship = internships.empty() ? upperHex("internship") : core::textAt(internships[0], "pk");
    // With only one internship both keys name it, so the two values can be equal.
    std::string internship2 = internships.size() > 1 ? core::textAt(internships[1], "pk") : internship;

    // Some names share one source and so carry equal values: userKey and studentKey, courseKey and
    // scoredCourseKey, companyKey and workCompanyKey, classKey and noticeClassKey.
    return core::Value {
        { "phone", "13800000001" },
        { "phone2", "13900000001" },
        { "smsCode", "123456" },
        { "smsCode2", "654321" },
        { "passwordA", "abc123" },
        { "passwordB", "abc456" },
        { "accountId", student },
        { "studentNumber", student },
        { "studentNumber2", "20150102" },
        { "personName", "ceshi" },
        { "userKey", textOr(user, "pk_user", upperHex("user")) },
        { "imAccount", "im20150102" },
        { "groupId", textOr(user, "eas_id", upperHex("group")) },
        { "faceKey", textOr(face, "gid", textOr(user, "face_key", "kestrof000001")) },
        { "deviceCode", textOr(user, "client_id", "1234567801") },
        { "email", "ceshi@example.com" },
        { "pictureURL", picture("head") },
        { "admissionItemKey", textOr(admissionCategory, "category", upperHex("admission-item")) },
        { "signRecordKey", textOr(record, "record", upperHex("sign-record")) },
        { "leaveRecordKey", textOr(leave, "pk", upperHex("leave-record")) },
        { "courseKey", textOr(record, "course", upperHex("course")) },
        { "teacherKey", textOr(record, "teacher", upperHex("teacher")) },
        { "appealKey", textOr(witnessed, "pk", upperHex("appeal")) },
        { "appealItemCode", textOr(ownWitness, "pk", upperHex("appeal-item")) },
        { "studentKey", textOr(user, "pk_user", upperHex("user")) },
        { "classKey", textOr(user, "class_id", upperHex("class")) },
        { "courseKey2", textOr(otherCourse, "pk", upperHex("course-2")) },
        { "lessonKey", textOr(record, "lesson", upperHex("lesson")) },
        { "scoredCourseKey", textOr(record, "course", upperHex("course")) },
        { "internshipKey", internship },
        { "internshipKey2", internship2 },
        { "companyKey", textOr(company, "pk", upperHex("company")) },
        { "logKey", textOr(log, "pk", upperHex("log")) },
        { "workCompanyKey", textOr(company, "pk", upperHex("company")) },
        { "commentKey", textOr(log, "pk_review", upperHex("review")) },
        { "companyName", "示范软件有限公司" },
        { "companyManager", "王经理" },
        { "companyPhone", "010-12345678" },
        { "companyAddress", "北京市海淀区中关村大街1号" },
        { "logPictures", picture("log-1") + "," + picture("log-2") },
        { "noticeCode", textOr(notice, "notice_code", upperHex("notice")) },
        { "noticeClassKey", textOr(user, "class_id", upperHex("class")) },
        { "webURL", siteUrl + "/" },
        { "nickname", "测试员" },
        { "topicKeyA", textOr(ownTopic, "pk", upperHex("topic-a")) },
        { "topicKeyB", textOr(otherTopic, "pk", upperHex("topic-b")) },
        { "topicCommentKey", textOr(ownComment, "pk", upperHex("topic-comment")) },
        { "topicPictures", picture("topic-1") + "," + picture("topic-2") },
    };
}

namespace {

// The most a game may give in one day, for one game.
constexpr long long kGameMaxPoints = 5;
// A game gives a point for every so many of its score.
constexpr long long kGamePointScore = 20;
// Counted in UTF-16 units; the refusal in reviewAdd repeats the 200 as text.
constexpr size_t kMaxReviewUnits = 200;

// A whole number of at most nine digits; nothing otherwise.
std::optional<long long> wholeNumber(const std::string& text)
{
    // Nine digits always fit, so std::stoll cannot overflow. Signs, spaces and decimal points are
    // refused, and "007" is read as 7.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

// The counts of one sign record: on leave (at any time), and once its lesson is over absent (no
// sign-in), late, left early, or normal.
struct Counts {
    // One record raises at most one of these, so their sum is the number of records that are on
    // leave or whose lesson is over.
    long long common = 0, late = 0, leaveBefore = 0, absent = 0, leave = 0;

    // The order of the tests decides where a record goes when several would fit: someone who came
    // late and also left early counts only as late. A record of an unfinished lesson without leave
    // changes nothing.
    void add(const core::Value& r, bool over)
    {
        bool in = !core::textAt(r, "u_begin_time").empty();
        // Tested before the end of the lesson, so leave shows up even for lessons still to come.
        if (core::intAt(r, "ask_leave_num") != 0)
            ++leave;
        else if (!over)
            return;
        else if (!in)
            ++absent;
        else if (core::intAt(r, "late_time_length") != 0 || core::intAt(r, "late_num") != 0)
            ++late;
        else if (core::intAt(r, "leave_ago_time_length") != 0 || core::intAt(r, "leave_num") != 0)
            ++leaveBefore;
        else
            ++common;
    }
};

// Keeps references to the arguments of callConsole and so lives no longer than that call. The
// session is a reference here, which is why callConsole checks the pointer before it builds the
// object.
class Console {
public:
    Console(Database& db, SchoolClock& clock, const Session& s)
        : m_db(db)
        , m_clock(clock)
        , m_s(s)
    {
    }

    core::Value gameResult(const Params& p);
    core::Value leaveSick(const Params& p);
    core::Value sourceSignDetail(const Params& p);
    core::Value sourceSignCount(const Params& p);
    core::Value reviewAdd(const Params& p);
    core::Value reviewDelete(const Params& p);

private:
    // Whether the lesson of a record is over by the clock.
    bool over(const core::Value& r) const { return minutesFrom(r, "end_min") >= 0; }
    // Minutes from the lesson's day at the column's minute to now.
    double minutesFrom(const core::Value& r, const char* column) const
    {
        // Lesson days are compared with today as text, which orders them rightly because year,
        // month and day are padded with zeros.
        std::string day = core::textAt(r, "lesson_date");
        auto now = m_clock.civil(m_clock.now());
        // Ten characters and the closing zero.
        char today[11];
        std::snprintf(today, sizeof today, "%04d-%02d-%02d", now.year, now.month, now.day);
        // For another day only the sign matters: a huge positive number for a past day and a huge
        // negative one for a future day, whatever the minute.
        if (day != today)
            return day < today ? 1e9 : -1e9;
        // At 10:05 a lesson that ends at minute 600 gives 605 - 600 = 5, so over() is true. It is
        // already true in the minute the lesson ends, when the result is 0.
        return now.hour * 60 + now.minute - core::intAt(r, column);
    }
    std::string newPk(const std::string& what)
    {
        // Uppercase like the keys of upperHex, but with the time and random bytes mixed in, so
        // each call gives a new key.
        std::string hex = core::md5Hex("kestro-sandbox|console|" + what + "|" + std::to_string(m_clock.now().seconds) + "|"
            + core::randomBytes(8));
        std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        return hex;
    }

    Database& m_db;
    SchoolClock& m_clock;
    const Session& m_s;
};

// Gives points for a game at most once a day for each game, and replies with the points given now
// and the new total.
core::Value Console::gameResult(const Params& p)
{
    std::string userCode = p.text("user_code");
    // The caller may name themselves by user code or by key; anyone else is refused, since the
    // points go to the session's user.
    if (userCode != m_s.userCode && userCode != m_s.pkUser)
        return refused("只能为自己领取积分");
    std::string game = p.text("game_id");
    auto result = wholeNumber(p.text("game_result"));
    if (game.empty() || !result || *result > 100)
        return refused("游戏结果无效");
    // Whole division, so 19 gives 0, 59 gives 2 and 100 gives 5. As results above 100 are refused,
    // the cap only takes effect if one of the numbers is changed.
    long long points = std::min(kGameMaxPoints, *result / kGamePointScore);
    std::string day = m_clock.dayText(m_clock.now());
    // The game is part of the type, so the search for today's claim concerns this game only.
    std::string type = "游戏:" + game;
    long long given = 0;
    bool claimed = false;
    // The check, the entry and the new total are one transaction, so that a claim is not paid
    // twice and the total in users stays in step with the entries.
    m_db.transaction([&] {
        claimed = m_db.queryOne("SELECT 1 AS one FROM integral WHERE user_id = ? AND integral_type = ? AND integral_date = ?",
            { m_s.userId, type, day })
                      .has_value();
        // A result worth no point is no claim: the day's claim stays for a better one.
        if (claimed || points == 0)
            return;
        given = points;
        m_db.run("INSERT INTO integral (user_id, integral_type, integral_status, integral_date, integral) VALUES (?, ?, '1', ?, ?)",
            { m_s.userId, type, day, points });
        m_db.run("UPDATE users SET integral = integral + ? WHERE id = ?", { points, m_s.userId });
    });
    // Read again after the transaction, so the total includes points just given.
    auto user = m_db.queryOne("SELECT integral FROM users WHERE id = ?", { m_s.userId });
    // An earlier claim is reported before a low score: a result of 10 after a paid claim says that
    // today's points were already taken. Only a low score without a claim is a refusal.
    core::Value reply = given > 0 ? accepted("获得" + std::to_string(given) + "积分")
        : claimed                 ? accepted("今天已领取过该游戏的积分")
                                  : refused("得分不足" + std::to_string(kGamePointScore) + "分，没有获得积分");
    reply["integral"] = std::to_string(given);
    reply["total_integral"] = std::to_string(user ? core::intAt(*user, "integral") : 0);
    return reply;
}

// Leave applications live in the lesson records' table "leaves" (status 2: approved; "cancelled": when
// a leave was ended early).
constexpr long long kLeaveApproved = 2;

// Ends an approved leave early: the leave is stamped with the present time, and the lessons that
// have not begun lose their leave mark.
core::Value Console::leaveSick(const Params& p)
{
    std::string pk = p.text("record_id");
    core::Value reply;
    // Every way out of the lambda sets reply first, so the empty value it starts with is never
    // returned.
    m_db.transaction([&] {
        // Searching by key and user together makes another person's leave look like one that does
        // not exist.
        auto leave = m_db.queryOne("SELECT * FROM leaves WHERE pk = ? AND user_id = ?", { pk, m_s.userId });
        if (!leave) {
            reply = refused("请假记录不存在");
            return;
        }
        // The status stays approved after an early end, so the empty "cancelled" column is what
        // stops a second one.
        if (core::intAt(*leave, "status") != kLeaveApproved || !core::textAt(*leave, "cancelled").empty()) {
            reply = refused("只有已批准的请假可以销假");
            return;
        }
        std::string now = m_clock.dateTimeText(m_clock.now());
        std::string end = core::textAt(*leave, "leave_end");
        // A time of 16 characters has no seconds. They are added because times are compared as
        // text, where the shorter form would sort before the same minute with ":00".
        if (end.size() == 16)
            end += ":00";
        if (end <= now) {
            reply = refused("请假已结束，无需销假");
            return;
        }
        // The planned end is left as it was; only this stamp shows that the leave stopped sooner.
        m_db.run("UPDATE leaves SET cancelled = ? WHERE id = ?", { now, core::intAt(*leave, "id") });
        // The lessons still to come in the period are no longer on leave.
        std::string start = core::textAt(*leave, "leave_start");
        if (start.size() == 16)
            start += ":00";
        // The start of each lesson is built as text to match the other times: minute 485 becomes
        // 08:05:00. The range begins at the later of now and the start of the leave. For a leave
        // from 08:00 to 18:00 ended at 12:00, a lesson at 10:00 keeps its mark and one at 14:00
        // loses it. A lesson starting exactly at the end of the leave is outside the range.
        m_db.run("UPDATE sign_records SET ask_leave_num = 0 WHERE user_id = ? AND ask_leave_num != 0 "
                 "AND lesson_id IN (SELECT l.id FROM lessons l JOIN courses c ON c.id = l.course_id "
                 "WHERE l.lesson_date || ' ' || printf('%02d:%02d:00', c.start_min / 60, c.start_min % 60) >= ? "
                 "AND l.lesson_date || ' ' || printf('%02d:%02d:00', c.start_min / 60, c.start_min % 60) < ?)",
            { m_s.userId, std::max(now, start), end });
        reply = accepted("销假成功");
    });
    return reply;
}

// Has no WHERE and ends with a space, so each caller adds its own condition. It brings along what
// Counts::add reads from the record, and the lesson date and end minute that over() needs. The
// class join is LEFT so that users without a class are kept.
constexpr const char* kRecordQuery
    = "SELECT s.*, l.lesson_date, c.start_min, c.end_min, c.teacher_user_id, u.user_code, u.user_name, u.user_pic, "
      "k.class_name FROM sign_records s JOIN lessons l ON l.id = s.lesson_id JOIN courses c ON c.id = l.course_id "
      "JOIN users u ON u.id = s.user_id LEFT JOIN classes k ON k.id = u.class_id ";

// source_pk names a lesson here, while in sourceSignCount the same parameter names a course.
core::Value Console::sourceSignDetail(const Params& p)
{
    std::string pk = p.text("source_pk");
    auto lesson = m_db.queryOne("SELECT l.id, c.teacher_user_id FROM lessons l JOIN courses c ON c.id = l.course_id WHERE l.pk = ?", { pk });
    if (!lesson)
        return refused("课程不存在");
    // Being a teacher is not enough, the course must be their own. Any other teacher is handled
    // like a student and can see only records under their own id.
    bool teacher = m_s.role == kRoleTeacher && core::intAt(*lesson, "teacher_user_id") == m_s.userId;
    // A teacher sees the lesson's class; a student only their own line.
    auto rows = teacher
        ? m_db.query(std::string(kRecordQuery) + "WHERE s.lesson_id = ? ORDER BY u.user_code", { core::intAt(*lesson, "id") })
        : m_db.query(std::string(kRecordQuery) + "WHERE s.lesson_id = ? AND s.user_id = ?", { core::intAt(*lesson, "id"), m_s.userId });
    // Having no record is what marks a student as an outsider. The course's own teacher gets an
    // empty list instead of a refusal.
    if (!teacher && rows.empty())
        return refused("无权查看该课程的考勤");
    core::Value list = core::Value::array();
    for (const auto& r : rows) {
        // A new Counts for each row, so each line shows a single "1" or, while the lesson is not
        // over and there is no leave, zeros throughout.
        Counts c;
        c.add(r, over(r));
        list.push_back({ { "user_code", core::textAt(r, "user_code") }, { "user_head", core::textAt(r, "user_pic") },
            { "user_class", core::textAt(r, "class_name") }, { "user_name", core::textAt(r, "user_name") },
            { "absent", std::to_string(c.absent) }, { "late", std::to_string(c.late) }, { "leave", std::to_string(c.leave) },
            { "common", std::to_string(c.common) }, { "leave_before", std::to_string(c.leaveBefore) } });
    }
    core::Value reply = accepted("获取成功");
    reply["user_list"] = list;
    return reply;
}

// Adds up a whole course: all records for its teacher, and for anyone else only their own.
core::Value Console::sourceSignCount(const Params& p)
{
    std::string pk = p.text("source_pk");
    auto course = m_db.queryOne("SELECT teacher_user_id FROM courses WHERE pk = ? LIMIT 1", { pk });
    if (!course)
        return refused("课程不存在");
    bool teacher = m_s.role == kRoleTeacher && core::intAt(*course, "teacher_user_id") == m_s.userId;
    auto rows = teacher ? m_db.query(std::string(kRecordQuery) + "WHERE c.pk = ?", { pk })
                        : m_db.query(std::string(kRecordQuery) + "WHERE c.pk = ? AND s.user_id = ?", { pk, m_s.userId });
    if (!teacher && rows.empty())
        return refused("无权查看该课程的考勤");
    // One Counts collects all the rows, unlike in sourceSignDetail.
    Counts c;
    for (const auto& r : rows)
        c.add(r, over(r));
    core::Value reply = accepted("获取成功");
    // Sent as numbers here, while sourceSignDetail sends the same counts as text.
    reply["absent"] = c.absent;
    reply["late"] = c.late;
    reply["leave"] = c.leave;
    reply["common"] = c.common;
    reply["leave_before"] = c.leaveBefore;
    return reply;
}

// A log carries at most one review, stored in columns of the log's own row and not in a table of
// its own.
core::Value Console::reviewAdd(const Params& p)
{
    if (m_s.role != kRoleTeacher)
        return refused("只有老师可以点评日志");
    std::string vote = p.text("review_vote");
    if (vote.empty())
        return refused("点评内容不能为空");
    if (core::utf16Length(vote) > kMaxReviewUnits)
        return refused("点评内容不能超过200字");
    auto log = m_db.queryOne("SELECT id, user_id, pk_review FROM practice_logs WHERE pk = ?", { p.text("pk_exer_work") });
    if (!log)
        return refused("日志不存在");
    // Checked against the student who wrote the log, so a teacher cannot review logs from classes
    // they do not teach.
    if (!teachesStudent(m_db, m_s, core::intAt(*log, "user_id")))
        return refused("只能点评所教班级学生的日志");
    // A filled pk_review means the log is reviewed; the old review has to be deleted before a new
    // one is written.
    if (!core::textAt(*log, "pk_review").empty())
        return refused("该日志已点评");
    std::string review = newPk("review");
    // pk_teacher is stored with the review because reviewDelete compares it to decide who may
    // remove it.
    m_db.run("UPDATE practice_logs SET is_review = '1', review_time = ?, review_vote = ?, pk_review = ?, pk_teacher = ? "
             "WHERE id = ?",
        { m_clock.dateTimeText(m_clock.now()), vote, review, m_s.pkUser, core::intAt(*log, "id") });
    core::Value reply = accepted("点评成功");
    reply["pk_review"] = review;
    return reply;
}

core::Value Console::reviewDelete(const Params& p)
{
    if (m_s.role != kRoleTeacher)
        return refused("只有老师可以删除点评");
    std::string review = p.text("pk_review");
    // Logs without a review hold an empty pk_review, so an empty key would match one of them; it
    // is treated as not found without a query.
    auto log = review.empty() ? std::nullopt : m_db.queryOne("SELECT id, pk_teacher FROM practice_logs WHERE pk_review = ?", { review });
    if (!log)
        return refused("点评不存在");
    if (core::textAt(*log, "pk_teacher") != m_s.pkUser)
        return refused("只能删除自己的点评");
    // Emptying pk_review opens the log to a new review. pk_teacher keeps its old value until
    // reviewAdd overwrites it.
    m_db.run("UPDATE practice_logs SET is_review = '0', review_time = '', review_vote = '', pk_review = '' WHERE id = ?",
        { core::intAt(*log, "id") });
    return accepted("删除成功");
}

using ConsoleHandler = core::Value (Console::*)(const Params&);

// The table is built on the first call and then kept. std::less<> lets find take a string_view
// without making a std::string of it.
const std::map<std::string, ConsoleHandler, std::less<>>& consoleHandlers()
{
    static const std::map<std::string, ConsoleHandler, std::less<>> table = {
        { "Organization_Game_Result", &Console::gameResult },
        { "RollCall_LeaveSick", &Console::leaveSick },
        { "RollCall_SourceSignDetail", &Console::sourceSignDetail },
        { "RollCall_SourceSignCount", &Console::sourceSignCount },
        { "RollCall_Practice_Review_Add", &Console::reviewAdd },
        { "RollCall_Practice_Review_Delete", &Console::reviewDelete },
    };
    return table;
}

} // namespace

std::optional<core::Value> callConsole(Database& db, SchoolClock& clock, std::string_view name, const Params& param,
    const Session* session)
{
    // An unknown name gives nothing whether or not there is a session, so only this file's own
    // names lead to the login refusal.
    auto it = consoleHandlers().find(name);
    if (it == consoleHandlers().end())
        return std::nullopt;
    if (!session)
        return refused("请先登录");
    Console console(db, clock, *session);
    return (console.*(it->second))(param);
}

// Reads the names from the handler table, so a function added there is listed without further
// work. They come in alphabetical order, the order of std::map.
std::vector<std::string> consoleFunctions()
{
    std::vector<std::string> out;
    for (const auto& [name, handler] : consoleHandlers())
        out.push_back(name);
    return out;
}

} // namespace sandbox
