// A student's attendance totals per course, the teaching evaluation of a course (average, score
// bands, comments page by page) and absence appeals: a student appeals an absence, the server picks
// classmates as witnesses, each agrees or refuses in the inbox, and the appeal's state follows their
// answers (confirmed once all agreed, rejected once all answered and one refused; a refused witness
// may be asked again while the appeal is under way, and a decided appeal stays decided).

#include "Sandbox/services/Record.h"

#include "Sandbox/hub/SystemMessages.h"

#include "Platform/Protocol/ServerFunctions.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/Utf16.h"
#include "Sandbox/base/Lessons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace sandbox {

namespace {

// Upper bound, not a requirement: explainApply takes as many classmates as exist up to this
// number, so in a class of two a single witness decides the appeal.
constexpr int kWitnesses = 2;
// Serves in scoreItem both as the row limit and as the factor of the offset, so pages neither
// overlap nor leave gaps.
constexpr int kCommentPage = 10;
// Caps the list that score sends, but not the total it reports next to it.
constexpr int kRecentComments = 20;

// Indexed from Monday at 0, while the weekday column counts from Monday at 1; explainRecord does
// the shift.
const char* const kWeekNames[] = { "星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日" };
// Position b - 1 is the name of band b as bandOf numbers it, so the two must change together.
const char* const kBandNames[] = { "1~2", "3~4", "5~6", "7~8", "9~10" };

// Stored in explain_items.status. The sub-selects in explainRecord spell these values out as 1, 2
// and 3, so renumbering the enum means changing that SQL and the rows already stored.
enum ItemStatus { Waiting = 1, Agreed = 2, Refused = 3 };
// Never stored: appealStatus works it out from the witnesses' answers each time, and it leaves the
// server only as text in explain_status. The numbers coincide with those of ItemStatus, but 2
// there is one witness's answer and here the outcome of the whole appeal.
enum AppealStatus { UnderWay = 1, Confirmed = 2, Rejected = 3 };

// The same text gives the same key each time, which the seeding relies on: it can insert a row
// with OR IGNORE and then find it again by its key.
std::string keyOf(const std::string& what)
{
    return core::md5Hex("kestro-sandbox|" + what);
}

// Unlike keyOf this gives a new key on each call. The time in seconds alone would repeat when a
// student sends two leave requests within one second, so random bytes are mixed in as well; the pk
// columns are UNIQUE and a repeated key would make the insert fail.
std::string newRecordPk(SchoolClock& clock, const std::string& what)
{
    return core::md5Hex("kestro-sandbox|record|" + what + "|" + std::to_string(clock.now().seconds) + "|" + core::randomBytes(8));
}

// The score band (1 to 5) of a score out of 10.
int bandOf(long long score)
{
    // Two neighbouring scores share a band: 3 gives 4 / 2 = 2, 4 gives 5 / 2 = 2 and 10 gives 11 /
    // 2 = 5. A score of 0 would come to band 0, which the clamp lifts to 1, so callers may use the
    // result minus 1 as an index into five counters.
    return std::clamp(static_cast<int>((score + 1) / 2), 1, 5);
}

std::string fixed2(double v)
{
    // Infinity and NaN are printed as 0.00, so a reply never carries "inf" or "nan" where the
    // client expects a number.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", std::isfinite(v) ? v : 0.0);
    return buf;
}

// Empty text passes because the callers read it as "no bound on this side"; they must therefore
// test for empty again before adding the date to a query.
bool isDay(SchoolClock& clock, const std::string& text)
{
    return text.empty() || clock.parseDay(text).has_value();
}

// Holds one request's context: callRecord builds an object for a single call and drops it
// afterwards, so nothing is remembered between calls and all lasting state is in the database. The
// public methods share one signature because callRecord picks them from a table of member
// pointers.
class Records {
public:
    // The session must not be null, since the methods read it without asking; callRecord turns a
    // missing session away before it builds the object.
    Records(Database& db, SchoolClock& clock, const Session* s)
        : m_db(db)
        , m_clock(clock)
        , m_s(s)
    {
    }

    // Sorts each of the student's sign records into exactly one of five counts, with optional
    // limits by course and by date. The order of the tests decides which count a record falls
    // into, and lessonSignDetail and classSignCount repeat the same tests, so a changed rule has
    // to be changed in all three or their figures stop agreeing.
    core::Value personTotal(const Params&);
    // Gives the number of rated records of a course together with the newest of them. The two come
    // from separate queries: with 35 ratings lesson_num is 35 while score_list holds 20.
    core::Value score(const Params&);
    // Reads the scores of the course in one pass and derives the average, the number per band and
    // each band's share from it.
    core::Value scoreTotal(const Params&);
    // Pages through a course's evaluations, for one band or, with sort_type 0, for all of them. A
    // page past the end is answered with an empty list, not with a refusal.
    core::Value scoreItem(const Params&);
    // Opens an appeal against one of the caller's own absences. It writes the appeal, one item per
    // witness, the messages to the witnesses and the mark on the sign record inside one
    // transaction, so an appeal cannot be left without its witnesses.
    core::Value explainApply(const Params&);
    // Shows the appellant how each witness answered. Here record_id is the key of the sign record,
    // and a record without an appeal of the caller gives an empty list.
    core::Value explainItem(const Params&);
    // Lets the appellant put the question again to a witness who refused, which turns that item
    // back to Waiting so that explainDeal accepts a new answer.
    core::Value explainReplay(const Params&);
    // Lists the appeals in which the caller is a witness, not those the caller made. The
    // explain_code it sends is what explainDeal expects back as record_id.
    core::Value explainRecord(const Params&);
    // Records the caller's answer as a witness. Only the item is written; the state of the appeal
    // follows from it the next time appealStatus runs.
    core::Value explainDeal(const Params&);
    // Stores a leave request as pending. The lessons stay as they are until dealLeaveRecord
    // approves it.
    core::Value leaveApply(const Params&);
    // Builds one query from three parts: pending or decided, whose leaves the role may read, and
    // optionally the day of the request. Each part adds its parameters right where it adds its
    // placeholders, which keeps the two in step.
    core::Value leaveRecord(const Params&);
    // Handles both the decision on a leave (2 approves, 3 refuses) and its withdrawal by the
    // applicant (4). The two have different rules on who may act and in which state, so the
    // withdrawal is settled first and returns before the decision's checks.
    core::Value dealLeaveRecord(const Params&);
    // Lists the courses of the student's class, in the order in which each first comes up in the
    // week. It goes by the class, so a course without any sign record yet is listed too.
    core::Value allSource(const Params&);
    // Breaks one course down by date, with the same five states as personTotal. Dates on which no
    // lesson has a state yet are left out.
    core::Value lessonSignDetail(const Params&);
    // Gives the five counts for each student of a class. A student without records is still
    // listed, with zeros.
    core::Value classSignCount(const Params&);

private:
    // The student a request names by "user_code" ("pk_user"; empty: the signed-in user), when the
    // signed-in user may see that student's attendance: their own, or for a teacher a student of a
    // class they teach (a teacher the school has given no class yet sees no one's).
    std::optional<long long> studentOf(const std::string& pkUser, std::string& why);
    // Marks (or clears) "on leave" on the user's lessons that start within [from, to).
    void markLessonsOnLeave(long long userId, core::Date from, core::Date to, bool onLeave);
    // Whether the signed-in user may decide the applicant's leave: a teacher of the applicant's class
    // or an administrator.
    bool mayDecideFor(long long applicantId);
    // Refusal text when the user may not read the course's evaluation; nothing when allowed.
    std::optional<std::string> checkCourse(const std::string& coursePk);
    // The evaluations of a course (score above 0), newest first; band 0 is every band.
    std::vector<core::Value> evaluations(const std::string& coursePk, int band, int limit, int offset);
    // The single place where the witnesses' answers become the state of an appeal. explainReplay
    // and explainDeal call it inside their transaction and before they write, so the state they
    // test is the one they change.
    int appealStatus(long long explainId);

    // The three members are borrowed, not owned, and must outlive the object; callRecord passes on
    // its own arguments, which do.
    Database& m_db;
    SchoolClock& m_clock;
    const Session* m_s;
};

// ---- Totals --------------------------------------------------------------------------------------

core::Value Records::personTotal(const Params& p)
{
    std::string course = p.text("source_code");
    std::string user = p.text("user_code");
    std::string start = p.text("start");
    std::string end = p.text("end");
    // Checked before anything is queried, because the texts go into the comparison with
    // lesson_date as they were sent.
    if (!isDay(m_clock, start) || !isDay(m_clock, end))
        return refused("日期格式不正确");
    std::string why;
    auto student = studentOf(user, why);
    if (!student)
        return refused(why);
    long long userId = *student;
    // The conditions added below must match the order of the parameters: user, course, first day,
    // last day. The joined courses row gives the lesson's start and end minute, from which its
    // closing time is worked out.
    std::string sql = "SELECT s.u_begin_time, s.u_end_time, s.late_time_length, s.leave_ago_time_length, s.ask_leave_num, "
                      "l.lesson_date, c.start_min, c.end_min FROM sign_records s JOIN lessons l ON l.id = s.lesson_id "
                      "JOIN courses c ON c.id = l.course_id WHERE s.user_id = ?";
    Database::Params params { userId };
    if (!course.empty()) {
        sql += " AND c.pk = ?";
        params.push_back(course);
    }
    // Both bounds are inclusive and are compared with lesson_date as text.
    if (!start.empty()) {
        sql += " AND l.lesson_date >= ?";
        params.push_back(start);
    }
    if (!end.empty()) {
        sql += " AND l.lesson_date <= ?";
        params.push_back(end);
    }
    // Leave is tested first and without regard to the time, so an approved leave counts even for a
    // lesson still to come. Other lessons count only once they are over. A student who came late
    // and also left early is counted once, as having left early; a sign-in without a sign-out is
    // leaving early, and a sign-out without a sign-in is being late.
    long long common = 0, late = 0, early = 0, absent = 0, leave = 0;
    core::Date now = m_clock.now();
    for (const auto& r : m_db.query(sql, params)) {
        auto day = m_clock.parseDay(core::textAt(r, "lesson_date"));
        auto w = windowsOf(static_cast<int>(core::intAt(r, "start_min")), static_cast<int>(core::intAt(r, "end_min")));
        // The windows are in minutes of the day, so a value of 600 means 36000 seconds after the
        // start of the day, that is 10:00. A date that cannot be parsed counts as not over, and
        // the record is then skipped unless it is on leave.
        bool over = day && now > day->addingSeconds(w.afterClassOver * 60.0);
        bool in = !core::textAt(r, "u_begin_time").empty();
        bool out = !core::textAt(r, "u_end_time").empty();
        // Only lessons that are over have a final state.
        if (core::intAt(r, "ask_leave_num") != 0)
            ++leave;
        else if (!over)
            continue;
        else if (!in && !out)
            ++absent;
        else if (core::intAt(r, "leave_ago_time_length") != 0 || (in && !out))
            ++early;
        else if (core::intAt(r, "late_time_length") != 0 || !in)
            ++late;
        else
            ++common;
    }
    core::Value reply = accepted("获取成功");
    // Here the counts go out as numbers, while lessonSignDetail and classSignCount send theirs as
    // text.
    reply["common"] = common;
    reply["late"] = late;
    reply["leave_before"] = early;
    reply["absent"] = absent;
    reply["leave"] = leave;
    return reply;
}

// ---- Evaluation ----------------------------------------------------------------------------------

std::optional<std::string> Records::checkCourse(const std::string& coursePk)
{
    // The result is the reason for a refusal, so an empty optional means the caller may go on.
    // Callers test it with "if (auto why = ...)" and refuse with that text.
    if (coursePk.empty())
        return "没有找到这门课程";
    // A student reads the evaluations of their class's courses, a teacher those of the courses they
    // teach; no other role reads any.
    std::optional<core::Value> row;
    // For a role other than student and teacher neither query runs and row stays empty, which ends
    // in a refusal below.
    if (m_s->role == kRoleStudent)
        row = m_db.queryOne("SELECT c.id FROM courses c WHERE c.pk = ? AND c.class_id = (SELECT class_id FROM users WHERE id = ?) LIMIT 1",
            { coursePk, m_s->userId });
    else if (m_s->role == kRoleTeacher)
        row = m_db.queryOne("SELECT c.id FROM courses c WHERE c.pk = ? AND c.teacher_user_id = ? LIMIT 1", { coursePk, m_s->userId });
    if (row)
        return std::nullopt;
    // Asked only after access was denied, to choose between "no such course" and "not your course"
    // as the reason.
    if (!m_db.queryOne("SELECT id FROM courses WHERE pk = ? LIMIT 1", { coursePk }))
        return "没有找到这门课程";
    return "你没有上这门课";
}

std::vector<core::Value> Records::evaluations(const std::string& coursePk, int band, int limit, int offset)
{
    // A score of 0 stands for a record without an evaluation and is kept out here as well as in
    // the counts of score and scoreTotal, so list and totals speak of the same records.
    std::string sql = "SELECT s.reviewscore, s.reviewcontent FROM sign_records s JOIN lessons l ON l.id = s.lesson_id "
                      "JOIN courses c ON c.id = l.course_id WHERE c.pk = ? AND s.reviewscore > 0";
    Database::Params params { coursePk };
    if (band > 0) {
        // Band b holds the scores 2b - 1 and 2b (band 1 also the scores below 1).
        sql += " AND s.reviewscore <= ? AND s.reviewscore >= ?";
        // The upper limit goes in before the lower one, as in the SQL text. For band 3 the two are
        // 6 and 5.
        params.push_back(2 * band);
        params.push_back(band == 1 ? 1 : 2 * band - 1);
    }
    // The record id at the end makes the order complete. Many records share a lesson and thus date
    // and start time; without the id their order could differ from one page's query to the next,
    // and an evaluation could show up twice or not at all.
    sql += " ORDER BY l.lesson_date DESC, c.start_min DESC, s.id DESC LIMIT ? OFFSET ?";
    params.push_back(limit);
    params.push_back(offset);
    std::vector<core::Value> out;
    for (const auto& r : m_db.query(sql, params))
        out.push_back(core::Value {
            { "reviewscore", std::to_string(core::intAt(r, "reviewscore")) },
            { "reviewcontent", core::textAt(r, "reviewcontent") },
        });
    return out;
}

core::Value Records::score(const Params& p)
{
    std::string course = p.text("sourcepk");
    if (auto why = checkCourse(course))
        return refused(*why);
    // Counts without the limit that applies to the list below, and with the same condition on the
    // score.
    auto count = m_db.queryOne("SELECT COUNT(*) AS n FROM sign_records s JOIN lessons l ON l.id = s.lesson_id "
                               "JOIN courses c ON c.id = l.course_id WHERE c.pk = ? AND s.reviewscore > 0",
        { course });
    core::Value list = core::Value::array();
    for (auto& e : evaluations(course, 0, kRecentComments, 0))
        list.push_back(std::move(e));
    core::Value reply = accepted("获取成功");
    reply["lesson_num"] = count ? core::intAt(*count, "n") : 0;
    reply["score_list"] = std::move(list);
    return reply;
}

core::Value Records::scoreTotal(const Params& p)
{
    std::string course = p.text("sourcepk");
    if (auto why = checkCourse(course))
        return refused(*why);
    long long counts[5] = {};
    long long total = 0, sum = 0;
    for (const auto& r : m_db.query("SELECT s.reviewscore FROM sign_records s JOIN lessons l ON l.id = s.lesson_id "
                                    "JOIN courses c ON c.id = l.course_id WHERE c.pk = ? AND s.reviewscore > 0",
             { course })) {
        // Keeps a stored value above 10 from pulling the average beyond the scale. The scores 10,
        // 9 and 4 add up to 23 over 3 records and give an average of 7.67, with two records in
        // band 5 (66.67) and one in band 2 (33.33).
        long long score = std::clamp<long long>(core::intAt(r, "reviewscore"), 0, 10);
        ++counts[bandOf(score) - 1];
        ++total;
        sum += score;
    }
    // All five bands are sent, also those with a count of 0. The shares are rounded one by one, so
    // they need not add up to exactly 100: three bands with one record each give 33.33 three
    // times.
    core::Value groups = core::Value::array();
    for (int b = 0; b < 5; ++b)
        groups.push_back(core::Value {
            { "sort_name", kBandNames[b] },
            { "sort_num", std::to_string(counts[b]) },
            { "sort_ratio", fixed2(total ? 100.0 * double(counts[b]) / double(total) : 0) },
        });
    core::Value reply = accepted("获取成功");
    // Without evaluations the average is sent as 0.00; the test on total avoids a division by
    // zero.
    reply["lesson_avg"] = fixed2(total ? double(sum) / double(total) : 0);
    reply["lesson_all_sort"] = std::to_string(total);
    reply["sort_list"] = std::move(groups);
    return reply;
}

core::Value Records::scoreItem(const Params& p)
{
    std::string course = p.text("sourcepk");
    std::string sort = p.text("sort_type");
    std::string page = p.text("page_num");
    // Exactly one digit from 0 to 5 is accepted, which lets the code below turn it into a band by
    // subtracting '0'.
    if (sort.size() != 1 || sort[0] < '0' || sort[0] > '5')
        return refused("评分段不正确");
    // Anything unusable becomes 0 and is refused by the next test. The limit of six digits keeps
    // std::stoll from throwing and the offset within an int: page 999999 gives 9999980.
    long long pageNum = page.empty() || page.size() > 6 || !std::all_of(page.begin(), page.end(), ::isdigit)
        ? 0
        : std::stoll(page);
    if (pageNum < 1)
        return refused("页码不正确");
    if (auto why = checkCourse(course))
        return refused(*why);
    core::Value list = core::Value::array();
    // Pages count from 1, so page 1 starts at offset 0 and page 3 at offset 20.
    for (auto& e : evaluations(course, sort[0] - '0', kCommentPage, static_cast<int>((pageNum - 1) * kCommentPage)))
        list.push_back(std::move(e));
    core::Value reply = accepted("获取成功");
    reply["score_list"] = std::move(list);
    return reply;
}

// ---- Appeals -------------------------------------------------------------------------------------

int Records::appealStatus(long long explainId)
{
    // Two witnesses who both agreed give Confirmed. One agreed and one refused gives Rejected. One
    // refused and one still waiting gives UnderWay, because a single refusal decides nothing until
    // the others have answered. An appeal without items is UnderWay as well, since Confirmed asks
    // for at least one agreement.
    long long waiting = 0, agreed = 0, refusedCount = 0;
    for (const auto& r : m_db.query("SELECT status FROM explain_items WHERE explain_id = ?", { explainId })) {
        switch (core::intAt(r, "status")) {
        case Waiting: ++waiting; break;
        case Agreed: ++agreed; break;
        // Any value other than Waiting and Agreed counts as a refusal, so a new item status would
        // be taken for one until it gets a case of its own.
        default: ++refusedCount; break;
        }
    }
    if (waiting == 0 && refusedCount == 0 && agreed > 0)
        return Confirmed;
    if (waiting == 0 && refusedCount > 0)
        return Rejected;
    return UnderWay;
}

core::Value Records::explainApply(const Params& p)
{
    std::string lessonPk = p.text("source_code");
    std::string teacherPk = p.text("source_teacher_code");
    std::string reason = p.text("reason");
    std::string recordPk = p.text("record_id");
    if (reason.empty())
        return refused("请填写申诉理由");
    // Cuts a long reason instead of refusing it. The limit counts UTF-16 units, not bytes, so
    // Chinese text is not cut to a third of the length.
    reason = core::utf16Prefix(reason, 500);
    core::Value reply;
    // A return inside the lambda leaves only the lambda; the answer travels out through reply.
    // Each refusal below comes before the first insert, so a refused request has written nothing.
    m_db.transaction([&] {
        // The condition on user_id ties the record to the caller: another student's record key is
        // answered like one that does not exist.
        auto rec = m_db.queryOne("SELECT s.id, s.u_begin_time, s.ask_leave_num, s.syllabus_status, l.id AS lesson_id, "
                                 "l.pk AS lesson_pk, l.lesson_date, c.teacher_pk, c.start_min, c.end_min, u.class_id "
                                 "FROM sign_records s JOIN lessons l ON l.id = s.lesson_id JOIN courses c ON c.id = l.course_id "
                                 "JOIN users u ON u.id = s.user_id WHERE s.pk = ? AND s.user_id = ?",
            { recordPk, m_s->userId });
        if (!rec || core::textAt(*rec, "lesson_pk") != lessonPk) {
            reply = refused("没有找到这节课的考勤记录");
            return;
        }
        // The teacher is checked only if the request names one.
        if (!teacherPk.empty() && teacherPk != core::textAt(*rec, "teacher_pk")) {
            reply = refused("任课老师不符");
            return;
        }
        auto day = m_clock.parseDay(core::textAt(*rec, "lesson_date"));
        auto w = windowsOf(static_cast<int>(core::intAt(*rec, "start_min")), static_cast<int>(core::intAt(*rec, "end_min")));
        bool over = day && m_clock.now() > day->addingSeconds(w.afterClassOver * 60.0);
        // An absence can be appealed once the lesson is over, with no sign-in on the record and no
        // leave for it. While the lesson can still be signed there is nothing to appeal.
        if (!over || !core::textAt(*rec, "u_begin_time").empty() || core::intAt(*rec, "ask_leave_num") != 0) {
            reply = refused("这节课没有旷课记录");
            return;
        }
        long long recordId = core::intAt(*rec, "id");
        // One appeal per record, whatever its outcome: the mark set at the end of this transaction
        // is never cleared here, and explains.record_id is UNIQUE as well.
        if (core::intAt(*rec, "syllabus_status") != 0 || m_db.queryOne("SELECT id FROM explains WHERE record_id = ?", { recordId })) {
            reply = refused("这节课已经申诉过了");
            return;
        }
        // Witnesses: classmates, those who attended the lesson first.
        auto witnesses = m_db.query("SELECT u.id FROM users u LEFT JOIN sign_records x ON x.user_id = u.id AND x.lesson_id = ? "
                                    "WHERE u.class_id = ? AND u.user_role = 2 AND u.id != ? "
                                    "ORDER BY (COALESCE(x.u_begin_time, '') = '') , u.id LIMIT ?",
            { core::intAt(*rec, "lesson_id"), core::intAt(*rec, "class_id"), m_s->userId, kWitnesses });
        // The sort key in the query is 0 for classmates who signed in to the lesson and 1 for the
        // rest, including those without a record, so people who were there are chosen first and
        // the lower id decides among equals. Without a witness the appeal could never be settled,
        // hence the refusal.
        if (witnesses.empty()) {
            reply = refused("班里没有可以作证的同学");
            return;
        }
        m_db.run("INSERT INTO explains (pk, record_id, user_id, reason, created) VALUES (?, ?, ?, ?, ?)",
            { newRecordPk(m_clock, "explain|" + recordPk), recordId, m_s->userId, reason, m_clock.dateTimeText(m_clock.now()) });
        // Has to be read before the items are inserted, because each of those inserts changes the
        // last id.
        long long explainId = m_db.lastInsertId();
        for (const auto& w : witnesses) {
            // The w of this loop is a witness row and hides the lesson windows of the same name
            // above.
            std::string itemPk = newRecordPk(m_clock, "item|" + recordPk + "|" + core::textAt(w, "id"));
            m_db.run("INSERT INTO explain_items (pk, explain_id, witness_id, status) VALUES (?, ?, ?, ?)",
                { itemPk, explainId, core::intAt(w, "id"), Waiting });
            queueAppealToWitness(m_db, recordId, m_s->userId, core::intAt(w, "id"), m_clock.now().seconds, "appeal|" + itemPk);
        }
        // This mark is what the check for an earlier appeal reads the next time.
        m_db.run("UPDATE sign_records SET syllabus_status = 1 WHERE id = ?", { recordId });
        reply = accepted("申诉已提交，等待同学作证");
    });
    return reply;
}

core::Value Records::explainItem(const Params& p)
{
    std::string recordPk = p.text("record_id");
    // Only the appellant finds the appeal here; the witnesses read it through explainRecord.
    auto appeal = m_db.queryOne("SELECT e.id FROM explains e JOIN sign_records s ON s.id = e.record_id "
                                "WHERE s.pk = ? AND e.user_id = ?",
        { recordPk, m_s->userId });
    core::Value list = core::Value::array();
    if (appeal) {
        // Worked out once and repeated in each row, since the reply has no field for the appeal as
        // a whole.
        int status = appealStatus(core::intAt(*appeal, "id"));
        for (const auto& r : m_db.query("SELECT i.pk, i.status, u.user_name, u.user_type, u.user_pic, u.singlekey "
                                        "FROM explain_items i JOIN users u ON u.id = i.witness_id WHERE i.explain_id = ? "
                                        "ORDER BY i.id",
                 { core::intAt(*appeal, "id") }))
            list.push_back(core::Value {
                { "explain_item_code", core::textAt(r, "pk") },
                { "explain_status", std::to_string(status) },
                { "explain_item_status", std::to_string(core::intAt(r, "status")) },
                { "user_name", core::textAt(r, "user_name") },
                { "user_type", core::textAt(r, "user_type") },
                { "user_pic", core::textAt(r, "user_pic") },
                { "user_easid", core::textAt(r, "singlekey") },
            });
    }
    core::Value reply = accepted("获取成功");
    reply["record_item_list"] = std::move(list);
    return reply;
}

core::Value Records::explainReplay(const Params& p)
{
    std::string itemPk = p.text("explain_item_code");
    core::Value reply;
    m_db.transaction([&] {
        // The join on the appeal's user_id makes sure that only the appellant can send an item
        // again; the witness's own key to it is not enough.
        auto item = m_db.queryOne("SELECT i.id, i.status, i.witness_id, i.explain_id, e.record_id FROM explain_items i "
                                  "JOIN explains e ON e.id = i.explain_id WHERE i.pk = ? AND e.user_id = ?",
            { itemPk, m_s->userId });
        if (!item) {
            reply = refused("没有找到这位证明人");
            return;
        }
        switch (core::intAt(*item, "status")) {
        case Agreed:
            reply = refused("这位同学已经同意了");
            return;
        case Waiting:
            reply = accepted("已再次提醒这位同学");
            return;
        default:
            // A refusal is asked anew only while the appeal is under way: asking again after all
            // answered would reopen a decided appeal.
            if (appealStatus(core::intAt(*item, "explain_id")) != UnderWay) {
                // With one witness refused and the other still waiting the appeal is under way and
                // the refusal can be asked anew. Once the other has answered too, the appeal is
                // rejected and ends here.
                reply = refused("这条申诉已经有结果了");
                return;
            }
            // Back to Waiting, because explainDeal takes an answer only from an item in that
            // state.
            m_db.run("UPDATE explain_items SET status = ? WHERE id = ?", { Waiting, core::intAt(*item, "id") });
            // Sent again: the witness hears of it again.
            queueAppealToWitness(m_db, core::intAt(*item, "record_id"), m_s->userId, core::intAt(*item, "witness_id"),
                m_clock.now().seconds, {});
            reply = accepted("已重新发送给这位同学");
        }
    });
    return reply;
}

core::Value Records::explainRecord(const Params&)
{
    // The three sub-selects count the answers over all witnesses of the appeal, not just the
    // caller's own item. The caller appears at most once per appeal, so the join gives one row for
    // each.
    auto rows = m_db.query(
        "SELECT e.id, e.pk, e.reason, e.created, u.user_name, l.lesson_date, c.weekday, c.start_min, c.end_min, "
        "c.name AS lesson_name, c.teacher_name, "
        "(SELECT COUNT(*) FROM explain_items x WHERE x.explain_id = e.id AND x.status = 1) AS waiting, "
        "(SELECT COUNT(*) FROM explain_items x WHERE x.explain_id = e.id AND x.status = 2) AS agreed, "
        "(SELECT COUNT(*) FROM explain_items x WHERE x.explain_id = e.id AND x.status = 3) AS refused_count "
        "FROM explain_items i JOIN explains e ON e.id = i.explain_id JOIN users u ON u.id = e.user_id "
        "JOIN sign_records s ON s.id = e.record_id JOIN lessons l ON l.id = s.lesson_id JOIN courses c ON c.id = l.course_id "
        "WHERE i.witness_id = ? ORDER BY e.created DESC, e.id DESC",
        { m_s->userId });
    core::Value list = core::Value::array();
    // The try block stands around a single row: if building one entry throws, that entry is logged
    // and left out and the rest of the list is still sent.
    for (const auto& r : rows) try {
        // The index taken from it below wraps around and cannot leave the table: 1 gives 0
        // (Monday), 7 gives 6 (Sunday), and a 0 gives -1, which the added 7 brings to 6.
        int weekday = static_cast<int>(core::intAt(r, "weekday"));
        list.push_back(core::Value {
            { "explain_code", core::textAt(r, "pk") },
            { "explain_reason", core::textAt(r, "reason") },
            { "explain_status", std::to_string(appealStatus(core::intAt(r, "id"))) },
            { "explain_time", core::textAt(r, "created") },
            { "explain_title", "旷课申诉" },
            { "explain_user", core::textAt(r, "user_name") },
            { "lesson_name", core::textAt(r, "lesson_name") },
            { "teacher_name", core::textAt(r, "teacher_name") },
            { "week_day", kWeekNames[((weekday - 1) % 7 + 7) % 7] },
            { "lesson_date", core::textAt(r, "lesson_date") },
            { "lesson_time", hhmm(static_cast<int>(core::intAt(r, "start_min"))) + "-"
                    + hhmm(static_cast<int>(core::intAt(r, "end_min"))) },
            { "commit_num", std::to_string(core::intAt(r, "waiting")) },
            { "ok_num", std::to_string(core::intAt(r, "agreed")) },
            { "no_num", std::to_string(core::intAt(r, "refused_count")) },
        });
    } catch (const std::exception& e) {
        core::log::error("sandbox", std::string("skipped an appeal row: ") + e.what());
    }
    core::Value reply = accepted("获取成功");
    reply["record_list"] = std::move(list);
    return reply;
}

core::Value Records::explainDeal(const Params& p)
{
    // Despite the parameter's name this is the key of the appeal, not of a sign record as in
    // explainApply and explainItem.
    std::string appealPk = p.text("record_id");
    std::string type = p.text("deal_type");
    // The two accepted texts are the numbers of Agreed and Refused. Waiting cannot be chosen, so a
    // witness cannot take an answer back.
    if (type != "2" && type != "3")
        return refused("处理方式不正确");
    core::Value reply;
    m_db.transaction([&] {
        // Finds one item at most, because a witness can appear only once in an appeal (UNIQUE in
        // the table).
        auto item = m_db.queryOne("SELECT i.id, i.status, i.explain_id FROM explain_items i JOIN explains e ON e.id = i.explain_id "
                                  "WHERE e.pk = ? AND i.witness_id = ?",
            { appealPk, m_s->userId });
        if (!item) {
            reply = refused("你不是这条申诉的证明人");
            return;
        }
        // A decided appeal stays decided, and a witness answers once (again only when the appellant
        // sends the appeal to them again).
        if (appealStatus(core::intAt(*item, "explain_id")) != UnderWay) {
            reply = refused("这条申诉已经有结果了");
            return;
        }
        // Reached while another witness is still to answer: this one has answered and may not
        // change it.
        if (core::intAt(*item, "status") != Waiting) {
            reply = refused("你已经作过证了");
            return;
        }
        // If this was the last open answer, it decides the appeal; with one agreement already
        // given, a refusal here makes it Rejected.
        m_db.run("UPDATE explain_items SET status = ? WHERE id = ?", { type == "2" ? Agreed : Refused, core::intAt(*item, "id") });
        reply = accepted("处理成功");
    });
    return reply;
}

// ---- Courses and lesson dates --------------------------------------------------------------------

std::optional<long long> Records::studentOf(const std::string& pkUser, std::string& why)
{
    // Holds for each role, so a request without user_code is about the caller. The reason in why
    // is filled in only when the result is empty.
    if (pkUser.empty() || pkUser == m_s->pkUser)
        return m_s->userId;
    if (m_s->role != kRoleTeacher) {
        why = "只能查看自己的考勤";
        return std::nullopt;
    }
    // The role condition keeps a teacher from naming a colleague; such a key is answered as an
    // unknown student.
    auto row = m_db.queryOne("SELECT id FROM users WHERE pk_user = ? AND user_role = 2", { pkUser });
    if (!row) {
        why = "没有找到这位学生";
        return std::nullopt;
    }
    if (!teachesStudent(m_db, *m_s, core::intAt(*row, "id"))) {
        why = "只能查看所教班级学生的考勤";
        return std::nullopt;
    }
    return core::intAt(*row, "id");
}

core::Value Records::allSource(const Params& p)
{
    std::string why;
    auto student = studentOf(p.text("user_code"), why);
    if (!student)
        return refused(why);
    core::Value list = core::Value::array();
    // Rows with the same pk are merged into one entry, placed by their earliest slot in the week.
    // Weekday times 10000 plus the start minute sorts by day first, as a day has only 1440
    // minutes: Tuesday 08:00 is 20480 and comes after Monday 20:00 with 11200.
    for (const auto& r : m_db.query("SELECT c.pk, c.name, c.teacher_name, MIN(c.weekday * 10000 + c.start_min) AS first FROM courses c "
                                    "WHERE c.class_id = (SELECT class_id FROM users WHERE id = ?) GROUP BY c.pk ORDER BY first",
             { *student }))
        list.push_back(core::Value {
            { "source_code", core::textAt(r, "pk") },
            { "source_name", core::textAt(r, "name") },
            { "teacher", core::textAt(r, "teacher_name") },
        });
    core::Value reply = accepted("获取成功");
    reply["source_list"] = std::move(list);
    return reply;
}

core::Value Records::lessonSignDetail(const Params& p)
{
    std::string why;
    auto student = studentOf(p.text("user_code"), why);
    if (!student)
        return refused(why);
    std::string course = p.text("source_code");
    std::string start = p.text("start");
    std::string end = p.text("end");
    if (!isDay(m_clock, start) || !isDay(m_clock, end))
        return refused("日期格式不正确");
    // The course is required here, unlike in personTotal; a source_code that matches no course
    // leads to an empty list.
    std::string sql = "SELECT s.u_begin_time, s.u_end_time, s.late_time_length, s.leave_ago_time_length, s.ask_leave_num, "
                      "l.lesson_date, c.start_min, c.end_min FROM sign_records s JOIN lessons l ON l.id = s.lesson_id "
                      "JOIN courses c ON c.id = l.course_id WHERE s.user_id = ? AND c.pk = ?";
    Database::Params params { *student, course };
    if (!start.empty()) {
        sql += " AND l.lesson_date >= ?";
        params.push_back(start);
    }
    if (!end.empty()) {
        sql += " AND l.lesson_date <= ?";
        params.push_back(end);
    }
    // The grouping below depends on this order: it compares a lesson only with the last entry of
    // days, so unsorted rows would give several entries for one date.
    sql += " ORDER BY l.lesson_date, c.start_min";
    // One row per date: the lessons of the course that day counted by their final state.
    std::vector<std::pair<std::string, std::array<long long, 5>>> days;
    core::Date now = m_clock.now();
    for (const auto& r : m_db.query(sql, params)) {
        auto day = m_clock.parseDay(core::textAt(r, "lesson_date"));
        auto w = windowsOf(static_cast<int>(core::intAt(r, "start_min")), static_cast<int>(core::intAt(r, "end_min")));
        bool over = day && now > day->addingSeconds(w.afterClassOver * 60.0);
        bool in = !core::textAt(r, "u_begin_time").empty();
        bool out = !core::textAt(r, "u_end_time").empty();
        int kind; // 0 common, 1 late, 2 left early, 3 leave, 4 absent
        // The tests and their order are those of personTotal. A lesson that is not over leaves the
        // loop before its date is added, which is why a day with nothing but such lessons does not
        // appear.
        if (core::intAt(r, "ask_leave_num") != 0)
            kind = 3;
        else if (!over)
            continue;
        else if (!in && !out)
            kind = 4;
        else if (core::intAt(r, "leave_ago_time_length") != 0 || (in && !out))
            kind = 2;
        else if (core::intAt(r, "late_time_length") != 0 || !in)
            kind = 1;
        else
            kind = 0;
        std::string date = core::textAt(r, "lesson_date");
        // A new date starts with five zeros, as the empty braces value-initialise the array. Two
        // lessons on one day, one attended and one missed, end as a single row with common 1 and
        // absent 1.
        if (days.empty() || days.back().first != date)
            days.push_back({ date, {} });
        ++days.back().second[size_t(kind)];
    }
    core::Value list = core::Value::array();
    // The positions in c are the values of kind above, with leave at 3 and absent at 4.
    for (const auto& [date, c] : days)
        list.push_back(core::Value {
            { "record_date", date },
            { "common", std::to_string(c[0]) },
            { "late", std::to_string(c[1]) },
            { "leave_before", std::to_string(c[2]) },
            { "leave", std::to_string(c[3]) },
            { "absent", std::to_string(c[4]) },
            { "state", "1" },
        });
    core::Value reply = accepted("获取成功");
    reply["record_list"] = std::move(list);
    return reply;
}

core::Value Records::classSignCount(const Params& p)
{
    std::string key = p.text("class_pk");
    std::string start = p.text("start");
    std::string end = p.text("end");
    if (!isDay(m_clock, start) || !isDay(m_clock, end))
        return refused("日期格式不正确");
    // A class by its id, or the class of a class lesson.
    auto klass = m_db.queryOne("SELECT id, class_name FROM classes WHERE class_id = ?", { key });
    // Only tried if no class has the key as its class_id, so a class id takes precedence over a
    // lesson key.
    if (!klass)
        klass = m_db.queryOne("SELECT cl.id, cl.class_name FROM lessons l JOIN courses c ON c.id = l.course_id "
                              "JOIN classes cl ON cl.id = c.class_id WHERE l.pk = ?",
            { key });
    if (!klass)
        return refused("没有找到这个班级");
    long long classId = core::intAt(*klass, "id");
    // Looked up for any caller, but it counts only together with the teacher role in the test
    // below; an administrator needs no course in the class.
    bool teaches = m_db.queryOne("SELECT id FROM courses WHERE class_id = ? AND teacher_user_id = ? LIMIT 1", { classId, m_s->userId })
                       .has_value();
    if (m_s->role != kRoleAdministrator && !(m_s->role == kRoleTeacher && teaches))
        return refused("你不能查看这个班级的考勤");
    core::Value list = core::Value::array();
    core::Date now = m_clock.now();
    for (const auto& u : m_db.query("SELECT id, user_code, user_name, user_pic FROM users WHERE class_id = ? AND user_role = 2 ORDER BY id",
             { classId })) {
        // Run once per student. The condition on the course's class leaves out records the student
        // may have from lessons of another class.
        std::string sql = "SELECT s.u_begin_time, s.u_end_time, s.late_time_length, s.leave_ago_time_length, s.ask_leave_num, "
                          "l.lesson_date, c.start_min, c.end_min FROM sign_records s JOIN lessons l ON l.id = s.lesson_id "
                          "JOIN courses c ON c.id = l.course_id WHERE s.user_id = ? AND c.class_id = ?";
        Database::Params params { core::intAt(u, "id"), classId };
        if (!start.empty()) {
            sql += " AND l.lesson_date >= ?";
            params.push_back(start);
        }
        if (!end.empty()) {
            sql += " AND l.lesson_date <= ?";
            params.push_back(end);
        }
        // Declared inside the loop so that each student starts from zero. The order matches kind
        // in lessonSignDetail.
        long long c[5] = {}; // common, late, left early, leave, absent
        for (const auto& r : m_db.query(sql, params)) {
            auto day = m_clock.parseDay(core::textAt(r, "lesson_date"));
            auto w = windowsOf(static_cast<int>(core::intAt(r, "start_min")), static_cast<int>(core::intAt(r, "end_min")));
            bool over = day && now > day->addingSeconds(w.afterClassOver * 60.0);
            bool in = !core::textAt(r, "u_begin_time").empty();
            bool out = !core::textAt(r, "u_end_time").empty();
            if (core::intAt(r, "ask_leave_num") != 0)
                ++c[3];
            else if (!over)
                continue;
            else if (!in && !out)
                ++c[4];
            else if (core::intAt(r, "leave_ago_time_length") != 0 || (in && !out))
                ++c[2];
            else if (core::intAt(r, "late_time_length") != 0 || !in)
                ++c[1];
            else
                ++c[0];
        }
        list.push_back(core::Value {
            { "user_code", core::textAt(u, "user_code") },
            { "user_name", core::textAt(u, "user_name") },
            { "user_class", core::textAt(*klass, "class_name") },
            { "user_head", core::textAt(u, "user_pic") },
            { "common", std::to_string(c[0]) },
            { "late", std::to_string(c[1]) },
            { "leave_before", std::to_string(c[2]) },
            { "leave", std::to_string(c[3]) },
            { "absent", std::to_string(c[4]) },
        });
    }
    core::Value reply = accepted("获取成功");
    reply["user_list"] = std::move(list);
    return reply;
}

// ---- Leave ---------------------------------------------------------------------------------------

namespace {
// Counted in UTF-16 units by utf16Prefix, which shortens a longer reason when it is stored.
constexpr size_t kMaxLeaveReasonUnits = 500;
// Stored in leaves.status. leaveRecord writes the pending value as a plain 1 in its SQL, so it
// must change along with this enum. A withdrawn leave has no value of its own: it stays
// LeaveApproved and has its cancelled column filled.
enum LeaveStatus { LeavePending = 1, LeaveApproved = 2, LeaveRefused = 3 };
}

void Records::markLessonsOnLeave(long long userId, core::Date from, core::Date to, bool onLeave)
{
    // A first, coarse selection by whole days, with both end days included because a leave can
    // begin or end in the middle of one. The exact times are compared in the loop.
    auto rows = m_db.query("SELECT s.id, l.lesson_date, c.start_min FROM sign_records s JOIN lessons l ON l.id = s.lesson_id "
                           "JOIN courses c ON c.id = l.course_id WHERE s.user_id = ? AND l.lesson_date >= ? AND l.lesson_date <= ?",
        { userId, m_clock.dayText(from), m_clock.dayText(to) });
    for (const auto& r : rows) {
        auto day = m_clock.parseDay(core::textAt(r, "lesson_date"));
        if (!day)
            continue;
        // What matters is when the lesson starts, not whether it overlaps the leave. For a leave
        // from 09:00 to 11:00 a lesson starting at 08:00 stays unmarked even if it is still
        // running at 09:00, one at 10:00 is marked, and one at 11:00 is not.
        core::Date start = day->addingSeconds(60.0 * double(core::intAt(r, "start_min")));
        if (start < from || !(start < to))
            continue;
        // The column is used as a flag here, not as a counter: marking a lesson twice leaves it at
        // 1.
        m_db.run("UPDATE sign_records SET ask_leave_num = ? WHERE id = ?", { onLeave ? 1 : 0, core::intAt(r, "id") });
    }
}

bool Records::mayDecideFor(long long applicantId)
{
    // An administrator is let through without a look at the class; for everyone else the answer of
    // teachesStudent decides.
    if (m_s->role == kRoleAdministrator)
        return true;
    return teachesStudent(m_db, *m_s, applicantId);
}

core::Value Records::leaveApply(const Params& p)
{
    if (m_s->role != kRoleStudent)
        return refused("只有学生可以请假");
    std::string startText = p.text("leave_start");
    std::string endText = p.text("leave_end");
    std::string reason = p.text("leave_reason");
    std::string type = p.text("leave_type");
    // The texts are stored as they were sent and parsed again in dealLeaveRecord, so besides being
    // readable they must have the fixed length of 16 characters.
    auto start = m_clock.parseDateTime(startText);
    auto end = m_clock.parseDateTime(endText);
    if (!start || !end || startText.size() != 16 || endText.size() != 16)
        return refused("请假时间格式不正确");
    if (type != "0" && type != "1")
        return refused("请选择请假类型");
    if (reason.empty())
        return refused("请填写请假理由");
    // A start equal to the present moment is still accepted.
    if (*start < m_clock.now())
        return refused("请假开始时间已过");
    // Exactly one hour is enough: 08:00 to 09:00 passes, 08:00 to 08:59 does not. An end before
    // the start gives a negative difference and is refused here too.
    if (end->seconds - start->seconds < 3600)
        return refused("请假结束时间至少要比开始时间晚一小时");
    m_db.run("INSERT INTO leaves (pk, user_id, leave_start, leave_end, reason, leave_type, status, created) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        { newRecordPk(m_clock, "leave|" + m_s->pkUser), m_s->userId, startText, endText,
            core::utf16Prefix(reason, kMaxLeaveReasonUnits), type, LeavePending, m_clock.dateTimeText(m_clock.now()) });
    return accepted("请假申请已提交，等待老师审批");
}

core::Value Records::leaveRecord(const Params& p)
{
    std::string date = p.text("date");
    std::string type = p.text("type");
    if (type != "1" && type != "2")
        return refused("记录类型不正确");
    if (!date.empty() && !m_clock.parseDay(date))
        return refused("日期格式不正确");
    std::string sql = "SELECT v.*, u.user_name, u.user_pic FROM leaves v JOIN users u ON u.id = v.user_id WHERE ";
    Database::Params params;
    // Decided means approved or refused, and since a withdrawn leave keeps its approved status it
    // stays in that list.
    sql += type == "1" ? "v.status = 1" : "v.status != 1";
    // Whose leaves the caller reads: a student their own, a teacher those of the classes they teach, a
    // counsellor those of their college's classes, an administrator every one; any other role none.
    switch (m_s->role) {
    case kRoleStudent:
        // A student's own leaves are matched on the applicant, the teacher's and counsellor's on
        // the class the applicant is in now.
        sql += " AND v.user_id = ?";
        params.push_back(m_s->userId);
        break;
    case kRoleTeacher:
        sql += " AND u.class_id IN (SELECT class_id FROM courses WHERE teacher_user_id = ?)";
        params.push_back(m_s->userId);
        break;
    case kRoleCounsellor:
        sql += " AND u.class_id IN (SELECT c.id FROM classes c JOIN users me ON me.college_id = c.college_id WHERE me.id = ?)";
        params.push_back(m_s->userId);
        break;
    case kRoleAdministrator:
        break;
    default:
        // A condition that is never true: such a role gets an accepted reply with an empty list,
        // and a role added later sees nothing until it has a case.
        sql += " AND 0";
        break;
    }
    if (!date.empty()) {
        // The day meant is the one on which the request was made, not a day of the leave. The
        // first ten characters of created are its date.
        sql += " AND substr(v.created, 1, 10) = ?";
        params.push_back(date);
    }
    sql += " ORDER BY v.created DESC, v.id DESC";
    // Of the fields below, leave_sick carries the cancelled column: the time of the withdrawal, or
    // empty text while the leave stands.
    core::Value list = core::Value::array();
    for (const auto& r : m_db.query(sql, params))
        list.push_back(core::Value {
            { "leave_code", core::textAt(r, "pk") },
            { "leave_status", std::to_string(core::intAt(r, "status")) },
            { "leave_type", core::textAt(r, "leave_type") },
            { "leave_start", core::textAt(r, "leave_start") },
            { "leave_end", core::textAt(r, "leave_end") },
            { "leave_sick", core::textAt(r, "cancelled") },
            { "leave_sender", core::textAt(r, "user_name") },
            { "sender_pic", core::textAt(r, "user_pic") },
            { "leave_reason", core::textAt(r, "reason") },
            { "leave_date", core::textAt(r, "created").substr(0, 10) },
        });
    core::Value reply = accepted("获取成功");
    reply["record_list"] = std::move(list);
    return reply;
}

core::Value Records::dealLeaveRecord(const Params& p)
{
    std::string pk = p.text("record_id");
    std::string action = p.text("record_action");
    // With the action limited to these three, whatever is not 4 further down is a decision, and
    // not 2 means refused.
    if (action != "2" && action != "3" && action != "4")
        return refused("操作不正确");
    core::Value reply;
    // Status check and update belong in one transaction, so that a leave is decided on the state
    // that was read. The refusals leave the lambda before anything is written.
    m_db.transaction([&] {
        auto leave = m_db.queryOne("SELECT * FROM leaves WHERE pk = ?", { pk });
        if (!leave) {
            reply = refused("没有找到这条请假记录");
            return;
        }
        long long id = core::intAt(*leave, "id");
        long long applicant = core::intAt(*leave, "user_id");
        long long status = core::intAt(*leave, "status");
        auto start = m_clock.parseDateTime(core::textAt(*leave, "leave_start"));
        auto end = m_clock.parseDateTime(core::textAt(*leave, "leave_end"));
        // Comes before mayDecideFor, because a student withdrawing a leave is not someone who may
        // decide it.
        if (action == "4") {
            if (applicant != m_s->userId) {
                reply = refused("只能撤销自己的请假");
                return;
            }
            // A pending or refused leave has marked no lessons, so there is nothing to undo; a
            // filled cancelled column means it has been withdrawn before.
            if (status != LeaveApproved || !core::textAt(*leave, "cancelled").empty()) {
                reply = refused("这条请假不能撤销");
                return;
            }
            core::Date now = m_clock.now();
            // The test on end also protects the use of *end further down. The start may be
            // unreadable, in which case the present time takes its place.
            if (!end || !(now < *end)) {
                reply = refused("请假已结束，不能撤销");
                return;
            }
            // The lessons are released from the later of start and now. For a leave from Monday
            // 08:00 to Wednesday 18:00 withdrawn on Tuesday at 10:00, Monday's lessons and
            // Tuesday's 08:00 lesson remain on leave, and those starting from Tuesday 10:00
            // onwards are cleared.
            m_db.run("UPDATE leaves SET cancelled = ? WHERE id = ?", { m_clock.dateTimeText(now), id });
            // The lessons still ahead are no longer on leave.
            markLessonsOnLeave(applicant, start && *start > now ? *start : now, *end, false);
            reply = accepted("已撤销请假");
            return;
        }
        if (!mayDecideFor(applicant)) {
            reply = refused("你不能审批这条请假");
            return;
        }
        // A decision is final: neither a second approval nor a change from refused to approved
        // gets past this.
        if (status != LeavePending) {
            reply = refused("这条请假已经审批过了");
            return;
        }
        bool approve = action == "2";
        m_db.run("UPDATE leaves SET status = ?, decided_by = ? WHERE id = ?", { approve ? LeaveApproved : LeaveRefused, m_s->userId, id });
        // A refusal touches no lesson. An approval marks the lessons at once, which is what makes
        // personTotal and the other counts show them as leave.
        if (approve && start && end)
            markLessonsOnLeave(applicant, *start, *end, true);
        reply = accepted(approve ? "已同意" : "已拒绝");
    });
    return reply;
}

// ---- Seed ----------------------------------------------------------------------------------------

const char* const kComments[] = {
    "老师讲得很清楚，例题很有帮助",
    "",
    "节奏有点快，希望多留时间提问",
    "课件很好，板书再大一点就更好了",
    "很有收获",
    "",
    "讲得有点枯燥",
    "作业讲评很细致，谢谢老师",
    "希望多讲一些实际应用",
    "",
    "上课互动多，气氛很好",
};

// Fills in two past weeks of attendance for three students, then five appeals about last week's
// absences. The appeals point at lessons by their position in the timetable, so the course order,
// the absences and the appeals have to fit one another. Where it returns early, prepareRecord
// still notes the seeding as done.
void seedRecord(Database& db, SchoolClock& clock)
{
    // Returns 0 for an unknown code; the check below gives up the whole seeding if any of the
    // three students is missing.
    auto idOf = [&](const char* code) -> long long {
        auto row = db.queryOne("SELECT id FROM users WHERE user_code = ?", { code });
        return row ? core::intAt(*row, "id") : 0;
    };
    // The first class's students, in the order the appeals below name them.
    const long long students[] = { idOf("20150101"), idOf("demo2015"), idOf("20150102") };
    if (std::find(std::begin(students), std::end(students), 0) != std::end(students))
        return;
    // The sorting gives each course a fixed position in the week, and those positions are what
    // absent and the appeals use as course numbers.
    auto courses = db.query("SELECT id, weekday, start_min, end_min FROM courses WHERE class_id = 1 ORDER BY weekday, start_min");
    if (courses.empty())
        return;

    auto now = clock.now();
    auto c = clock.civil(now);
    // Goes to the start of today and then back by weekday - 1 days, Monday being 1: on a Wednesday
    // that is two days, on a Monday none.
    core::Date thisMonday = clock.fromCivil(CivilTime { c.year, c.month, c.day, 0, 0, 0, c.weekday })
                                .addingSeconds(-86400.0 * (c.weekday - 1));
    core::Date lastMonday = thisMonday.addingSeconds(-7 * 86400.0);
    auto semester = db.queryOne("SELECT value FROM settings WHERE key = 'semester_start'");
    auto semesterStart = semester ? clock.parseDay(core::textAt(*semester, "value")) : std::nullopt;

    // Absences last week: four of the first student's lessons (three appealed below, one left to
    // appeal), two of each other student's. The week before, everyone came.
    auto absent = [](size_t student, size_t course) {
        // The course numbers of the appeals below must be among these, as only a missed lesson can
        // be appealed. Number 12 needs a timetable of at least 13 courses.
        switch (student) {
        case 0: return course < 4;
        case 1: return course == 5 || course == 9;
        default: return course == 7 || course == 12;
        }
    };
    // Last week's records: recordIds[course][student].
    std::vector<std::vector<long long>> recordIds(courses.size(), std::vector<long long>(3, 0));
    // Runs on across courses, students and weeks but moves only for attended lessons, so the
    // sample comments, some of them empty, are handed out in turn.
    size_t commentIndex = 0;
    for (int weeksBack = 2; weeksBack >= 1; --weeksBack) {
        core::Date monday = thisMonday.addingSeconds(-7 * 86400.0 * weeksBack);
        // The week that starts on the first day of the semester is week 1, and a Monday 14 days
        // later gives 14 / 7 + 1 = 3. Without a readable setting each lesson is put in week 1.
        int weekNum = semesterStart ? static_cast<int>((monday.seconds - semesterStart->seconds) / (7 * 86400.0)) + 1 : 1;
        for (size_t i = 0; i < courses.size(); ++i) {
            const auto& course = courses[i];
            core::Date day = monday.addingSeconds(86400.0 * (core::intAt(course, "weekday") - 1));
            std::string dayText = clock.dayText(day);
            // Built from day and course alone, so a lesson already stored under this key is reused
            // instead of being added a second time.
            std::string lessonPk = keyOf("lesson|" + dayText + "|" + std::to_string(core::intAt(course, "id")));
            db.run("INSERT OR IGNORE INTO lessons (pk, course_id, lesson_date, week_num) VALUES (?, ?, ?, ?)",
                { lessonPk, core::intAt(course, "id"), dayText, weekNum });
            // Looked up by key and not taken from lastInsertId, which says nothing about this row
            // when the insert was ignored.
            long long lessonId = core::intAt(*db.queryOne("SELECT id FROM lessons WHERE pk = ?", { lessonPk }), "id");
            auto w = windowsOf(static_cast<int>(core::intAt(course, "start_min")), static_cast<int>(core::intAt(course, "end_min")));
            for (size_t j = 0; j < 3; ++j) {
                auto code = db.queryOne("SELECT user_code FROM users WHERE id = ?", { students[j] });
                std::string recordPk = keyOf("record|" + lessonPk + "|" + core::textAt(*code, "user_code"));
                // The record is created for absent students too: a record without a sign-in is
                // what the counts take for an absence.
                db.run("INSERT OR IGNORE INTO sign_records (pk, lesson_id, user_id) VALUES (?, ?, ?)",
                    { recordPk, lessonId, students[j] });
                long long recordId = core::intAt(*db.queryOne("SELECT id FROM sign_records WHERE pk = ?", { recordPk }), "id");
                // Has to come before the absent students are skipped, because theirs are the
                // records the appeals need.
                if (weeksBack == 1)
                    recordIds[i][j] = recordId;
                if (weeksBack == 1 && absent(j, i))
                    continue;
                // Spreads some late arrivals over last week: course 0 is late for student 1, and
                // course 5 would be for student 1 too but is missed.
                bool late = weeksBack == 1 && (i + j) % 5 == 1;
                // The remainder runs from 0 to 9, so scores stay within 1 to 10. Course 0, student
                // 0, two weeks back gives 14 % 10 + 1 = 5.
                long long score = 1 + static_cast<long long>((i * 5 + j * 3 + size_t(weeksBack) * 7) % 10);
                std::string comment = kComments[commentIndex++ % std::size(kComments)];
                // A late student signs in four minutes after afterClass, matching the stored late
                // length of 4, and others four minutes after beforeClass. Everyone signs out three
                // minutes after the end, so nobody seeded here counts as having left early.
                db.run("UPDATE sign_records SET u_begin_time = ?, u_end_time = ?, sign_in_type = 2, sign_out_type = 2, "
                       "late_time_length = ?, late_num = ?, ok_num = ?, signed_in_status = ?, signed_out_status = 1, "
                       "reviewscore = ?, reviewcontent = ? WHERE id = ?",
                    { hhmm(late ? w.afterClass + 4 : w.beforeClass + 4), hhmm(w.end + 3), late ? 4 : 0, late ? 1 : 0,
                        late ? 0 : 1, late ? 2 : 1, score, comment, recordId });
            }
        }
    }
    // Attendance is seeded for a shorter timetable as well; only the appeals are left out.
    if (courses.size() < 13)
        return;

    // Appeals in every state: (appellant, course, witnesses with their answers).
    struct Seeded {
        // Both are positions, in students and in courses, not database ids; the first number of
        // each witness pair is a position in students too.
        size_t student, course;
        std::vector<std::pair<size_t, int>> witnesses;
        const char* reason;
    };
    // By the rule of appealStatus the first is confirmed, the second rejected and the other three
    // are under way. The fourth lesson student 0 missed, course 3, is left without an appeal.
    const Seeded appeals[] = {
        { 0, 0, { { 1, Agreed }, { 2, Agreed } }, "那天发烧去了校医院，有病历" },
        { 0, 1, { { 1, Refused }, { 2, Refused } }, "签到时手机没电了" },
        { 0, 2, { { 1, Waiting }, { 2, Agreed } }, "我在教室，蓝牙没有打开" },
        { 1, 5, { { 0, Waiting }, { 2, Refused } }, "那节课我坐在第一排，签到失败了" },
        { 2, 7, { { 0, Agreed }, { 1, Waiting } }, "手机系统更新，没能签到" },
    };
    // Gives each appeal its own minute after 20:00 on the day of its lesson, from 20:00 for the
    // first to 20:04 for the fifth.
    int minute = 0;
    for (const auto& a : appeals) {
        long long recordId = recordIds[a.course][a.student];
        std::string pk = keyOf("explain|" + std::to_string(recordId));
        core::Date lesson = lastMonday.addingSeconds(86400.0 * (core::intAt(courses[a.course], "weekday") - 1));
        std::string created = clock.dateTimeText(lesson.addingSeconds(20 * 3600.0 + 60.0 * minute++));
        // A plain insert, unlike those above: a second run would fail on the UNIQUE record_id, and
        // the record_seeded setting is what prevents one.
        db.run("INSERT INTO explains (pk, record_id, user_id, reason, created) VALUES (?, ?, ?, ?, ?)",
            { pk, recordId, students[a.student], a.reason, created });
        long long explainId = db.lastInsertId();
        for (auto [witness, status] : a.witnesses) {
            std::string itemPk = keyOf("explain-item|" + std::to_string(recordId) + "|" + std::to_string(witness));
            db.run("INSERT INTO explain_items (pk, explain_id, witness_id, status) VALUES (?, ?, ?, ?)",
                { itemPk, explainId, students[witness], status });
            // Every witness heard of the appeal when it was made; those still waiting find it in the inbox.
            if (auto sent = clock.parseDateTime(created))
                queueAppealToWitness(db, recordId, students[a.student], students[witness], sent->seconds, "appeal|" + itemPk);
        }
        // The same mark explainApply sets, so a student cannot appeal a seeded appeal's lesson
        // again.
        db.run("UPDATE sign_records SET syllabus_status = 1 WHERE id = ?", { recordId });
    }
}

} // namespace

void prepareRecord(Database& db, SchoolClock& clock)
{
    // The UNIQUE constraints carry rules the code relies on: one appeal per sign record, and one
    // item per witness in an appeal. The users and sign_records tables these refer to, and the
    // settings table read below, are not created here, so they have to be set up before this runs.
    db.exec(R"SQL(
CREATE TABLE IF NOT EXISTS explains (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL,
  record_id INTEGER UNIQUE NOT NULL REFERENCES sign_records(id), user_id INTEGER NOT NULL REFERENCES users(id),
  reason TEXT NOT NULL, created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS explain_items (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL,
  explain_id INTEGER NOT NULL REFERENCES explains(id), witness_id INTEGER NOT NULL REFERENCES users(id),
  status INTEGER NOT NULL, UNIQUE (explain_id, witness_id));
CREATE INDEX IF NOT EXISTS explain_items_witness ON explain_items(witness_id);
CREATE TABLE IF NOT EXISTS leaves (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id), leave_start TEXT NOT NULL, leave_end TEXT NOT NULL,
  reason TEXT NOT NULL, leave_type TEXT NOT NULL, status INTEGER NOT NULL, cancelled TEXT NOT NULL DEFAULT '',
  decided_by INTEGER, created TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS leaves_user ON leaves(user_id);
)SQL");
    // The setting, not the presence of rows, tells whether seeding was done, so emptied tables are
    // not filled again.
    bool seeded = db.queryOne("SELECT 1 AS one FROM settings WHERE key = 'record_seeded'").has_value();
    bool hasUsers = db.queryOne("SELECT 1 AS one FROM users LIMIT 1").has_value();
    // With no users yet, nothing is seeded and the setting stays unset, so a later start can still
    // do it. Rows and setting are written in one transaction: if seeding throws, neither is meant
    // to remain and the next start begins afresh.
    if (!seeded && hasUsers)
        db.transaction([&] {
            seedRecord(db, clock);
            db.run("INSERT INTO settings (key, value) VALUES ('record_seeded', '1')");
        });
}

std::vector<std::string> recordFunctions()
{
    // Kept by hand next to the table in callRecord; a new function needs its name in both, or it
    // is either announced without an answer or answered without being announced.
    return { "RollCall_PersonTotalSign", "RollCall_Source_Score", "RollCall_Source_Score_Total", "RollCall_Source_Score_Item",
        "RollCall_Explain_Apply", "RollCall_Explain_Item", "RollCall_Explain_Replay", "RollCall_Explain_Record",
        "RollCall_Explain_Deal", "RollCall_LeaveApply", "RollCall_LeaveRecord", "RollCall_DealLeaveRecord", "RollCall_all_Source",
        "RollCall_LessonSignDetail", "RollCall_ClassSignCount" };
}

std::optional<core::Value> callRecord(Database& db, SchoolClock& clock, std::string_view name, const Params& param,
    const Session* session)
{
    using Method = core::Value (Records::*)(const Params&);
    // Static, so it is built on the first call and shared by later ones; it holds only names and
    // member pointers and nothing of a request.
    static const std::pair<std::string_view, Method> table[] = {
        { "RollCall_PersonTotalSign", &Records::personTotal },
        { "RollCall_Source_Score", &Records::score },
        { "RollCall_Source_Score_Total", &Records::scoreTotal },
        { "RollCall_Source_Score_Item", &Records::scoreItem },
        { "RollCall_Explain_Apply", &Records::explainApply },
        { "RollCall_Explain_Item", &Records::explainItem },
        { "RollCall_Explain_Replay", &Records::explainReplay },
        { "RollCall_Explain_Record", &Records::explainRecord },
        { "RollCall_Explain_Deal", &Records::explainDeal },
        { "RollCall_LeaveApply", &Records::leaveApply },
        { "RollCall_LeaveRecord", &Records::leaveRecord },
        { "RollCall_DealLeaveRecord", &Records::dealLeaveRecord },
        { "RollCall_all_Source", &Records::allSource },
        { "RollCall_LessonSignDetail", &Records::lessonSignDetail },
        { "RollCall_ClassSignCount", &Records::classSignCount },
    };
    for (const auto& [n, method] : table) {
        if (n != name)
            continue;
        // Tested only after the name matched: a function of this group without a session is
        // refused as an ended session, while a foreign name gives an empty result with or without
        // one, so the caller can tell "not mine" from "not allowed".
        if (!session)
            return refused(std::string(protocol::kSessionEndedInfo));
        Records records(db, clock, session);
        return (records.*method)(param);
    }
    return std::nullopt;
}

} // namespace sandbox
