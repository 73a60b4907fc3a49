// Internship projects, their daily sign-in and sign-out, attendance days and counts, daily logs
// (a new log arrives with a sign-out) with the teacher's comment, and the student's companies.

#include "Sandbox/services/Practice.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Utf16.h"
#include "Platform/Device/Location.h"

#include <cstdio>
#include <map>

namespace sandbox {

namespace {

// The same key gives the same pk on each call, which lets the seed refer to a row again by its
// key, as with "project|log" or "company|b".
std::string pkOf(const std::string& what)
{
    return core::md5Hex("kestro-sandbox|practice|" + what);
}

// The random bytes keep two rows created in the same second apart; the pk columns are UNIQUE, so a
// repeated value would make the insert fail.
std::string newPk(SchoolClock& clock, const std::string& what)
{
    return core::md5Hex("kestro-sandbox|practice|" + what + "|" + std::to_string(clock.now().seconds) + "|"
        + core::randomBytes(8));
}

// Counted in UTF-16 units, not bytes or characters: a common Chinese character counts as one and
// an emoji outside the basic plane as two, so 400 such emoji fill a log.
constexpr int kMaxLogUnits = 800;
constexpr int kMaxLogPictures = 9;

// The company's fields, in the order the functions take them.
const char* const kCompanyFields[]
    = { "corp_name", "corp_manager", "corp_dept", "corp_cont", "corp_addr", "user_station", "corp_post", "station_none" };

// Serves one function call for one user; all lasting state is in the database. The handlers share
// two lookups, project and company, which limit a pk to what this user may use. The session
// pointer is dereferenced without a test, so it must not be null; callPractice refuses the call
// before building the object when there is no session.
class Practice {
public:
    Practice(Database& db, SchoolClock& clock, const Session* s)
        : m_db(db)
        , m_clock(clock)
        , m_s(s)
    {
    }

    core::Value list(const Params&);
    core::Value detail(const Params&);
    core::Value sign(const Params&);
    core::Value countData(const Params&);
    core::Value detailData(const Params&);
    core::Value voteList(const Params&);
    core::Value voteItem(const Params&);
    core::Value voteChange(const Params&);
    core::Value addrsList(const Params&);
    core::Value addrsItem(const Params&);
    core::Value addrsAdd(const Params&);
    core::Value addrsChange(const Params&);
    core::Value addrsDelete(const Params&);

private:
    std::optional<core::Value> project(const std::string& pk);
    std::optional<core::Value> company(const std::string& pk);
    std::optional<std::string> checkCompany(const Params& p);
    std::vector<core::Value> days(const core::Value& project);

    Database& m_db;
    SchoolClock& m_clock;
    const Session* m_s;
};

// The join with the members is the access rule: a project the user does not belong to gives the
// same empty result as an unknown pk. Handlers that take a project go through here before touching
// its data.
std::optional<core::Value> Practice::project(const std::string& pk)
{
    if (pk.empty())
        return std::nullopt;
    return m_db.queryOne("SELECT p.* FROM practices p JOIN practice_members m ON m.practice_id = p.id "
                         "WHERE p.pk = ? AND m.user_id = ?",
        { pk, m_s->userId });
}

// Finds only the user's own companies that are not deleted. A deleted row is still in the table,
// but it can no longer be read, changed or chosen for a log through this lookup.
std::optional<core::Value> Practice::company(const std::string& pk)
{
    if (pk.empty())
        return std::nullopt;
    return m_db.queryOne("SELECT * FROM practice_companies WHERE pk = ? AND user_id = ? AND deleted = 0", { pk, m_s->userId });
}

core::Value Practice::list(const Params&)
{
    core::Value list = core::Value::array();
    // Descending status puts running projects ("1") before ended ones ("0"); the id keeps the
    // order stable within each group.
    for (const auto& row : m_db.query("SELECT p.* FROM practices p JOIN practice_members m ON m.practice_id = p.id "
                                      "WHERE m.user_id = ? ORDER BY p.status DESC, p.id",
             { m_s->userId })) {
        list.push_back({ { "practicepk", core::textAt(row, "pk") }, { "practice_name", core::textAt(row, "name") },
            { "starttime", core::textAt(row, "starttime") }, { "endtime", core::textAt(row, "endtime") },
            { "status", core::textAt(row, "status") } });
    }
    core::Value reply = accepted("获取成功");
    reply["list"] = list;
    return reply;
}

core::Value Practice::detail(const Params& p)
{
    auto row = project(p.text("practicepk"));
    if (!row)
        return refused("实习项目不存在");
    std::string today = m_clock.dayText(m_clock.now());
    // Gives the time of today's sign of one type, 1 for sign-in and 2 for sign-out, or an empty
    // string when there is none yet. The table's unique key allows at most one such row.
    auto timeOf = [&](int type) {
        auto sign = m_db.queryOne("SELECT sign_time FROM practice_signs WHERE practice_id = ? AND user_id = ? AND sign_date = ? "
                                  "AND sign_type = ?",
            { core::intAt(*row, "id"), m_s->userId, today, type });
        return sign ? core::textAt(*sign, "sign_time") : std::string();
    };
    core::Value detail = {
        { "practicepk", core::textAt(*row, "pk") },
        { "practice_name", core::textAt(*row, "name") },
        { "starttime", core::textAt(*row, "starttime") },
        { "endtime", core::textAt(*row, "endtime") },
        { "status", core::textAt(*row, "status") },
        { "mgr_teacher", core::textAt(*row, "mgr_teacher") },
        { "longitude", core::textAt(*row, "longitude") },
        { "latitude", core::textAt(*row, "latitude") },
        { "address", core::textAt(*row, "address") },
        { "scope", core::textAt(*row, "scope") },
        { "leave", "0" },
        { "sign_in", timeOf(1) },
        { "sign_out", timeOf(2) },
        { "ctrl_scope", core::textAt(*row, "ctrl_scope") },
    };
    core::Value reply = accepted("获取成功");
    reply["detail"] = detail;
    return reply;
}

// Records a sign-in or sign-out for today, and with a sign-out optionally a log. All checks run
// before the transaction, so a refused request writes nothing.
core::Value Practice::sign(const Params& p)
{
    auto row = project(p.text("practicepk"));
    if (!row)
        return refused("实习项目不存在");
    if (core::textAt(*row, "status") != "1")
        return refused("实习项目已结束");
    std::string type = p.text("signtype");
    std::string status = p.text("signstatus");
    if (type != "1" && type != "2")
        return refused("签到类型不正确");
    // Status 1 is normal for both types. Status 2, late, belongs to a sign-in and status 3, left
    // early, to a sign-out; days reads the stored numbers the same way, so the two must change
    // together.
    if ((type == "1" && status != "1" && status != "2") || (type == "2" && status != "1" && status != "3"))
        return refused("签到状态不正确");
    std::string lon = p.text("longitude"), lat = p.text("latitude");
    if (lon.empty() || lat.empty())
        return refused("位置信息不正确");
    long long practiceId = core::intAt(*row, "id");
    // One clock reading supplies the date and the time, so a request around midnight cannot be
    // stored with the day of one side and the time of the other.
    auto now = m_clock.now();
    std::string today = m_clock.dayText(now);
    // Tells whether today already has a sign of type t. The name ends in an underscore because
    // "signed" is a keyword.
    auto signed_ = [&](int t) {
        return m_db.queryOne("SELECT 1 AS one FROM practice_signs WHERE practice_id = ? AND user_id = ? AND sign_date = ? AND sign_type = ?",
            { practiceId, m_s->userId, today, t });
    };
    // The type is known to be "1" or "2" here, so std::stoi cannot throw.
    if (signed_(std::stoi(type)))
        return refused(type == "1" ? "今天已经签到过了" : "今天已经签退过了");
    // A sign-out needs a sign-in on the same date; one from the day before does not count.
    if (type == "2" && !signed_(1))
        return refused("请先签到");

    std::string vote = p.text("work_vote");
    std::string corpPk = p.text("pk_work_corp");
    std::string pics = p.text("work_pic");
    std::optional<core::Value> corp;
    // A log is made only from a sign-out with text. In other cases the pictures and the company
    // are ignored, not checked, so they cannot cause a refusal.
    if (type == "2" && !vote.empty()) {
        if (core::utf16Length(vote) > kMaxLogUnits)
            return refused("日志不能超过800个字");
        // The split list serves the checks only; the log stores the comma-separated text as
        // received.
        auto list = splitComma(pics);
        if (list.size() > kMaxLogPictures)
            return refused("最多上传9张图片");
        for (const auto& a : list)
            if (!isWebAddress(a))
                return refused("图片地址不正确");
        // An empty pk is allowed and leaves the log without a company; a pk that is given but not
        // found is refused.
        corp = company(corpPk);
        if (!corpPk.empty() && !corp)
            return refused("实习单位不存在");
    }
    // The sign and its log are stored together. If the sign were stored alone, the student could
    // not send the log again, because a second sign-out on the same day is refused.
    m_db.transaction([&] {
        m_db.run("INSERT INTO practice_signs (practice_id, user_id, sign_date, sign_type, sign_status, sign_time, longitude, "
                 "latitude, addr) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            { practiceId, m_s->userId, today, std::stoi(type), std::stoi(status), m_clock.timeText(now), lon, lat,
                p.text("addr") });
        // Must stay the same condition as the one guarding the checks above, or an unchecked log
        // could be stored.
        if (type == "2" && !vote.empty()) {
            // The company's name and address are copied as text, so editing or deleting the
            // company later does not alter them in the log. Taking the text from position 11 drops
            // the date and the blank: "2024-05-06 17:35:12" leaves "17:35:12".
            m_db.run("INSERT INTO practice_logs (pk, practice_id, user_id, work_date, work_time, user_vote, work_pic, "
                     "pk_work_corp, corp_name, corp_addr, user_addr) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                { newPk(m_clock, "log"), practiceId, m_s->userId, today, m_clock.dateTimeText(now).substr(11), vote, pics,
                    corp ? corpPk : std::string(), corp ? core::textAt(*corp, "corp_name") : std::string(),
                    corp ? core::textAt(*corp, "corp_addr") : std::string(), p.text("addr") });
        }
    });
    return accepted(type == "1" ? "签到成功" : "签退成功");
}

// The project's days up to today, each with its flags: seeded days as stored, signed days from
// their signs, and days without any sign as absent.
std::vector<core::Value> Practice::days(const core::Value& project)
{
    // Three sources are merged by day text. A stored day wins over signs, signs win over the
    // absent default, and the result runs from the oldest day to the newest, which countData and
    // detailData rely on for totals and for reversing.
    long long practiceId = core::intAt(project, "id");
    std::map<std::string, core::Value> byDay;
    for (const auto& d : m_db.query("SELECT * FROM practice_days WHERE practice_id = ? AND user_id = ?", { practiceId, m_s->userId }))
        byDay[core::textAt(d, "day")] = d;
    // A 0 in either place means there is no sign of that type; the statuses that sign accepts
    // start at 1.
    std::map<std::string, std::pair<int, int>> signs; // day -> (sign-in status, sign-out status)
    for (const auto& s : m_db.query("SELECT sign_date, sign_type, sign_status FROM practice_signs WHERE practice_id = ? AND user_id = ?",
             { practiceId, m_s->userId })) {
        // The first sign of a day creates the pair as {0, 0}, and each row then fills its own
        // half. A late sign-in followed by an early sign-out ends as {2, 3}.
        auto& e = signs[core::textAt(s, "sign_date")];
        (core::intAt(s, "sign_type") == 1 ? e.first : e.second) = static_cast<int>(core::intAt(s, "sign_status"));
    }
    // Only the first ten characters, the date part, are parsed. If either date cannot be read, the
    // result is an empty list, not an error.
    auto start = m_clock.parseDay(core::textAt(project, "starttime").substr(0, 10));
    auto end = m_clock.parseDay(core::textAt(project, "endtime").substr(0, 10));
    std::string today = m_clock.dayText(m_clock.now());
    std::vector<core::Value> out;
    if (!start || !end)
        return out;
    // The end day itself is included.
    for (core::Date d = *start; d.seconds <= end->seconds; d = d.addingSeconds(86400)) {
        std::string day = m_clock.dayText(d);
        // Days are compared as text, which relies on the day text sorting in date order. Stopping
        // here keeps future days of a running project from being reported as absent.
        if (day > today)
            break;
        core::Value flags = { { "date", day }, { "late", "0" }, { "leave_before", "0" }, { "absent", "0" }, { "leave", "0" },
            { "common", "0" } };
        // A stored day is used even when signs exist for the same date. Its integer columns become
        // the "0" and "1" texts that countData compares.
        if (auto it = byDay.find(day); it != byDay.end()) {
            for (const char* k : { "late", "leave_before", "absent", "leave", "common" })
                flags[k] = std::to_string(core::intAt(it->second, k));
        } else if (auto s = signs.find(day); s != signs.end()) {
            // {2, 3} sets both late and leave_before, {2, 1} only late and {1, 1} only common. {1,
            // 0}, a normal sign-in without a sign-out, also counts as common.
            bool late = s->second.first == 2, early = s->second.second == 3;
            flags["late"] = late ? "1" : "0";
            flags["leave_before"] = early ? "1" : "0";
            flags["common"] = !late && !early && s->second.first == 1 ? "1" : "0";
        } else if (day < today) {
            // Only days before today can be absent, since today's sign-in may still come.
            flags["absent"] = "1";
        } else {
            continue; // today, not signed yet: no flag
        }
        out.push_back(flags);
    }
    return out;
}

// Counts flags, not days: a day that is both late and left early adds one to each, so the totals
// can add up to more than the number of days.
core::Value Practice::countData(const Params& p)
{
    auto row = project(p.text("practicepk"));
    if (!row)
        return refused("实习项目不存在");
    // Listing the five flags with 0 makes each of them appear in the reply even when no day has
    // it; a flag added in days must be added here to be counted.
    std::map<std::string, int> counts { { "common", 0 }, { "leave_before", 0 }, { "late", 0 }, { "leave", 0 }, { "absent", 0 } };
    for (const auto& d : days(*row))
        for (auto& [k, n] : counts)
            n += core::textAt(d, k) == "1";
    core::Value reply = accepted("获取成功");
    for (const auto& [k, n] : counts)
        reply[k] = std::to_string(n);
    return reply;
}

core::Value Practice::detailData(const Params& p)
{
    auto row = project(p.text("practicepk"));
    if (!row)
        return refused("实习项目不存在");
    auto all = days(*row);
    core::Value list = core::Value::array();
    // Walks the list backwards, so the newest day comes first.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        list.push_back(*it);
    core::Value reply = accepted("获取成功");
    reply["datalist"] = list;
    return reply;
}

// Makes the fields shared by the log list and the single log. The row must come from kLogQuery,
// because the user's name, code and picture are joined in there and are not columns of the log
// table.
core::Value logFields(const core::Value& row)
{
    core::Value out;
    for (const char* k : { "user_name", "user_code", "user_pic", "work_date", "work_time", "user_vote", "corp_name", "corp_addr",
             "user_addr" })
        out[k] = core::textAt(row, k);
    out["pk_exer_work"] = core::textAt(row, "pk");
    return out;
}

// Ends in a blank so that a WHERE clause can be appended directly. The aliases l and u are used by
// those clauses.
const char* kLogQuery = "SELECT l.*, u.user_name, u.user_code, u.user_pic FROM practice_logs l JOIN users u ON u.id = l.user_id ";

core::Value Practice::voteList(const Params& p)
{
    auto row = project(p.text("pk_exer"));
    if (!row)
        return refused("实习项目不存在");
    std::string date = p.text("exer_date");
    core::Value list = core::Value::array();
    // The date is bound twice: an empty one makes the first test true for each row and so turns
    // the filter off, while a given one leaves only that day's logs. The newest log comes first.
    for (const auto& l : m_db.query(std::string(kLogQuery)
                 + "WHERE l.practice_id = ? AND l.user_id = ? AND (? = '' OR l.work_date = ?) ORDER BY l.work_date DESC, l.id DESC",
             { core::intAt(*row, "id"), m_s->userId, date, date }))
        list.push_back(logFields(l));
    core::Value reply = accepted(list.empty() ? "还没有日志" : "获取成功");
    reply["list"] = list;
    return reply;
}

core::Value Practice::voteItem(const Params& p)
{
    // A log is found by its pk and its owner, without asking for the project.
    auto l = m_db.queryOne(std::string(kLogQuery) + "WHERE l.pk = ? AND l.user_id = ?", { p.text("pk_exer_work"), m_s->userId });
    if (!l)
        return refused("日志不存在");
    core::Value reply = accepted("获取成功");
    core::Value fields = logFields(*l);
    // The fields are put at the top level of the reply, beside those set by accepted, not in a
    // nested object.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        reply[it.key()] = it.value();
    // logFields supplies the time for the list, but the reply for a single log goes without it.
    reply.erase("work_time");
    for (const char* k : { "work_pic", "pk_teacher", "is_review", "pk_work_corp", "review_time", "review_vote", "pk_review" })
        reply[k] = core::textAt(*l, k);
    return reply;
}

// Applies the same limits to text and pictures as sign does, but here empty text is refused, since
// a log without text is not created there either.
core::Value Practice::voteChange(const Params& p)
{
    auto l = m_db.queryOne("SELECT * FROM practice_logs WHERE pk = ? AND user_id = ?", { p.text("pk_exer_work"), m_s->userId });
    if (!l)
        return refused("日志不存在");
    std::string vote = p.text("work_vote");
    if (vote.empty())
        return refused("内容不能为空");
    if (core::utf16Length(vote) > kMaxLogUnits)
        return refused("日志不能超过800个字");
    std::string pics = p.text("work_pic");
    auto list = splitComma(pics);
    if (list.size() > kMaxLogPictures)
        return refused("最多上传9张图片");
    for (const auto& a : list)
        if (!isWebAddress(a))
            return refused("图片地址不正确");
    std::string corpPk = p.text("pk_work_corp");
    // A pk equal to the stored one is not looked up, so a log can still be edited after its
    // company was deleted. An empty pk is accepted and clears the link.
    if (corpPk != core::textAt(*l, "pk_work_corp") && !corpPk.empty() && !company(corpPk))
        return refused("实习单位不存在");
    m_db.run("UPDATE practice_logs SET user_vote = ?, work_pic = ?, pk_work_corp = ? WHERE id = ?",
        { vote, pics, corpPk, core::intAt(*l, "id") });
    return accepted("修改成功");
}

// Loops over the same field array as checkCompany, so a column added there is both required on
// input and returned on output. The default flag is sent as "0" or "1", the form checkCompany
// accepts back.
core::Value companyFields(const core::Value& row)
{
    core::Value out = { { "pk_exer_addrs", core::textAt(row, "pk") } };
    for (const char* k : kCompanyFields)
        out[k] = core::textAt(row, k);
    out["is_default"] = core::intAt(row, "is_default") ? "1" : "0";
    return out;
}

core::Value Practice::addrsList(const Params&)
{
    core::Value list = core::Value::array();
    for (const auto& row : m_db.query("SELECT * FROM practice_companies WHERE user_id = ? AND deleted = 0 ORDER BY id", { m_s->userId }))
        list.push_back(companyFields(row));
    // Having no company is still an accepted reply with an empty list; only the message differs.
    core::Value reply = accepted(list.empty() ? "暂无实习单位" : "获取成功");
    reply["list"] = list;
    return reply;
}

core::Value Practice::addrsItem(const Params& p)
{
    auto row = company(p.text("pk_exer_addrs"));
    if (!row)
        return refused("实习单位不存在");
    core::Value reply = accepted("获取成功");
    core::Value fields = companyFields(*row);
    for (auto it = fields.begin(); it != fields.end(); ++it)
        reply[it.key()] = it.value();
    return reply;
}

// Returns the reason for a refusal, or nothing when the input is fine, so callers test for a value
// to find a failure. All company fields are required, and the first one that fails decides the
// message.
std::optional<std::string> Practice::checkCompany(const Params& p)
{
    for (const char* k : kCompanyFields) {
        std::string v = p.text(k);
        if (v.empty())
            return std::string("请填写完整的单位信息");
        // The limit holds for each field by itself, in UTF-16 units as for logs.
        if (core::utf16Length(v) > 200)
            return std::string("单位信息过长");
    }
    std::string d = p.text("is_default");
    if (d != "0" && d != "1")
        return std::string("默认标记不正确");
    return std::nullopt;
}

core::Value Practice::addrsAdd(const Params& p)
{
    if (auto why = checkCompany(p))
        return refused(*why);
    m_db.transaction([&] {
        // The old default is cleared in the same transaction as the insert, so the user keeps at
        // most one default. Adding a company with "0" leaves the present default alone.
        if (p.text("is_default") == "1")
            m_db.run("UPDATE practice_companies SET is_default = 0 WHERE user_id = ?", { m_s->userId });
        m_db.run("INSERT INTO practice_companies (pk, user_id, corp_name, corp_manager, corp_dept, corp_cont, corp_addr, "
                 "user_station, corp_post, station_none, is_default) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            { newPk(m_clock, "company"), m_s->userId, p.text("corp_name"), p.text("corp_manager"),
                p.text("corp_dept"), p.text("corp_cont"), p.text("corp_addr"),
                p.text("user_station"), p.text("corp_post"), p.text("station_none"),
                p.text("is_default") == "1" ? 1 : 0 });
    });
    return accepted("添加成功");
}

core::Value Practice::addrsChange(const Params& p)
{
    // Ownership is checked first, so bad fields for a company the user does not have are answered
    // as an unknown company.
    auto row = company(p.text("pk_exer_addrs"));
    if (!row)
        return refused("实习单位不存在");
    if (auto why = checkCompany(p))
        return refused(*why);
    bool makeDefault = p.text("is_default") == "1";
    m_db.transaction([&] {
        // This must run before the update below: it clears the flag on all of the user's
        // companies, this one included, and in the reverse order it would wipe the new default.
        if (makeDefault)
            m_db.run("UPDATE practice_companies SET is_default = 0 WHERE user_id = ?", { m_s->userId });
        // Sending "0" for the company that is now the default leaves the user with no default; no
        // other one is picked.
        m_db.run("UPDATE practice_companies SET corp_name = ?, corp_manager = ?, corp_dept = ?, corp_cont = ?, corp_addr = ?, "
                 "user_station = ?, corp_post = ?, station_none = ?, is_default = ? WHERE id = ?",
            { p.text("corp_name"), p.text("corp_manager"), p.text("corp_dept"),
                p.text("corp_cont"), p.text("corp_addr"), p.text("user_station"),
                p.text("corp_post"), p.text("station_none"), makeDefault ? 1 : 0, core::intAt(*row, "id") });
    });
    return accepted(makeDefault ? "已设为默认实习单位" : "修改成功");
}

core::Value Practice::addrsDelete(const Params& p)
{
    auto row = company(p.text("pk_exer_addrs"));
    if (!row)
        return refused("实习单位不存在");
    // The row is only marked, so logs that hold its pk still point at an existing row. Dropping
    // the default flag as well keeps a hidden company from remaining the default.
    m_db.run("UPDATE practice_companies SET deleted = 1, is_default = 0 WHERE id = ?", { core::intAt(*row, "id") });
    return accepted("删除成功");
}

using PracticeHandler = core::Value (Practice::*)(const Params&);
// The function names are the keys by which callPractice finds a handler. The std::less<>
// comparator allows the lookup with a string_view without a copy.
const std::map<std::string, PracticeHandler, std::less<>>& practiceHandlers()
{
    static const std::map<std::string, PracticeHandler, std::less<>> table = {
        { "RollCall_Practice_List", &Practice::list },
        { "RollCall_Practice_Detail", &Practice::detail },
        { "RollCall_Practice_Sign", &Practice::sign },
        { "RollCall_Practice_CountData_For_Stu", &Practice::countData },
        { "RollCall_Practice_DetailData_For_Stu", &Practice::detailData },
        { "RollCall_Practice_Vote_List", &Practice::voteList },
        { "RollCall_Practice_Vote_Item", &Practice::voteItem },
        { "RollCall_Practice_Vote_Change", &Practice::voteChange },
        { "RollCall_Practice_Addrs_List", &Practice::addrsList },
        { "RollCall_Practice_Addrs_Item", &Practice::addrsItem },
        { "RollCall_Practice_Addrs_Add", &Practice::addrsAdd },
        { "RollCall_Practice_Addrs_Change", &Practice::addrsChange },
        { "RollCall_Practice_Addrs_Delete", &Practice::addrsDelete },
    };
    return table;
}

// Fills an empty database in dependency order: projects, then their members, then days, companies
// and logs for the first user of role 2. Dates are offsets from today, so the demo data looks
// current whenever it is seeded.
void seedPractice(Database& db, SchoolClock& clock)
{
    auto now = clock.now();
    auto today = clock.civil(now);
    // Day offsets start from midnight, not from the current time, so the hour of seeding has no
    // part in them.
    core::Date midnight = clock.fromCivil(CivilTime { today.year, today.month, today.day, 0, 0, 0, today.weekday });
    auto day = [&](int offset) { return clock.dayText(midnight.addingSeconds(86400.0 * offset)); };
    // The company's base point, given to the app in BD-09 as the map service's clients expect.
    device::Coordinate base = device::gcj02ToBd09({ 30.27, 120.15 });
    // The columns hold text, so the coordinates are formatted once with six decimals and the same
    // text goes to each reader.
    char lat[32], lon[32];
    std::snprintf(lat, sizeof lat, "%.6f", base.latitude);
    std::snprintf(lon, sizeof lon, "%.6f", base.longitude);
    // The start and end are std::string because they are put together at run time; the pointer
    // fields refer to literals, which last for the whole program.
    struct Project {
        const char* key;
        const char* name;
        std::string start, end;
        const char* status;
        const char* teacher;
        std::string latitude, longitude;
        const char* address;
        const char* scope;
        const char* ctrlScope;
    };
    // Two projects run from 14 days ago to 60 days ahead, and one has ended. Only the first has
    // coordinates and a scope other than "0".
    const Project projects[] = {
        { "circle", "软件开发岗位实习", day(-14) + " 09:00:00", day(60) + " 17:30:00", "1", "陈明", lat, lon,
            "浙江省杭州市西湖区文三路90号", "500", "1" },
        { "log", "企业管理实习", day(-14) + " 09:00:00", day(60) + " 17:30:00", "1", "刘芳", "", "", "浙江省杭州市上城区解放路1号",
            "0", "0" },
        { "ended", "暑期社会实践", day(-200) + " 08:30:00", day(-150) + " 17:00:00", "0", "王强", "", "", "湖北省武汉市洪山区珞喻路1号",
            "0", "0" },
    };
    for (const auto& p : projects)
        db.run("INSERT INTO practices (pk, name, starttime, endtime, status, mgr_teacher, latitude, longitude, address, scope, "
               "ctrl_scope) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            { pkOf(std::string("project|") + p.key), p.name, p.start, p.end, p.status, p.teacher, p.latitude, p.longitude,
                p.address, p.scope, p.ctrlScope });
    // Joins without a condition between the tables, so each user of role 2 becomes a member of
    // each project. It must follow the project inserts, and users added later are not covered.
    db.run("INSERT INTO practice_members (practice_id, user_id) SELECT p.id, u.id FROM practices p, users u WHERE u.user_role = 2");

    auto first = db.queryOne("SELECT id FROM users WHERE user_role = 2 ORDER BY id LIMIT 1");
    // Without such a user the projects stay, but there is nobody to own days, companies or logs.
    if (!first)
        return;
    long long user = core::intAt(*first, "id");
    // The result is dereferenced without a test, which holds only for keys whose projects were
    // inserted above.
    auto practiceId = [&](const char* k) {
        return core::intAt(*db.queryOne("SELECT id FROM practices WHERE pk = ?", { pkOf(std::string("project|") + k) }), "id");
    };
    // Earlier days of both running projects: normal days, one late, one left early, one on leave.
    for (const char* k : { "circle", "log" }) {
        long long id = practiceId(k);
        // Covers the 14 days from -14 to -1 and leaves today out, because a stored day would take
        // precedence over today's real signs in days.
        for (int offset = -14; offset < 0; ++offset) {
            // Each project gets one late day, one left early and one on leave; the other 11 are
            // common.
            int late = offset == -10, early = offset == -6, leave = offset == -3;
            db.run("INSERT INTO practice_days (practice_id, user_id, day, late, leave_before, absent, leave, common) "
                   "VALUES (?, ?, ?, ?, ?, 0, ?, ?)",
                { id, user, day(offset), late, early, leave, (!late && !early && !leave) ? 1 : 0 });
        }
    }
    // Kept in variables because the logs below refer to the second company by the same pk.
    std::string corpA = pkOf("company|a"), corpB = pkOf("company|b");
    db.run("INSERT INTO practice_companies (pk, user_id, corp_name, corp_manager, corp_dept, corp_cont, corp_addr, user_station, "
           "corp_post, station_none, is_default) VALUES "
           "(?, ?, '杭州云帆科技有限公司', '周伟', '研发中心', '0571-88886666', '杭州市西湖区文三路90号', '移动开发实习生', '技术经理', '参与应用客户端开发与测试', 0), "
           "(?, ?, '杭州启明贸易有限公司', '孙丽', '市场部', '13912345678', '杭州市上城区解放路1号', '市场助理', '部门主管', '整理市场数据，协助策划活动', 0)",
        { corpA, user, corpB, user });
    long long logProject = practiceId("log");
    // The two logs show both states: the one from two days ago has a teacher's comment dated the
    // day after, and yesterday's has none.
    db.run("INSERT INTO practice_logs (pk, practice_id, user_id, work_date, work_time, user_vote, work_pic, pk_work_corp, "
           "corp_name, corp_addr, user_addr, pk_teacher, is_review, review_time, review_vote, pk_review) VALUES "
           "(?, ?, ?, ?, '17:35:12', ?, '', ?, '杭州启明贸易有限公司', '杭州市上城区解放路1号', '杭州市上城区解放路1号', ?, '1', ?, "
           "'内容详实，数据整理得很认真，继续保持。', ?), "
           "(?, ?, ?, ?, '17:40:03', ?, '', ?, '杭州启明贸易有限公司', '杭州市上城区解放路1号', '杭州市上城区解放路1号', '', '0', '', '', '')",
        { pkOf("log|1"), logProject, user, day(-2), "今天整理了上季度的销售数据，学习了数据透视表的用法，并和主管讨论了下周活动的方案。",
            corpB, pkOf("teacher|liu"), day(-1) + " 10:20:00", pkOf("review|1"), pkOf("log|2"), logProject, user, day(-1),
            "上午参加部门例会，下午跟随主管拜访了两家客户，记录了客户的需求和反馈。", corpB });
}

} // namespace

void preparePractice(Database& db, SchoolClock& clock)
{
    // The unique key on practice_signs allows one sign-in and one sign-out per user, project and
    // day, which backs up the check made in sign. The tables are created only when absent, so
    // existing data is kept; the users table has to exist already.
    db.exec(R"SQL(
CREATE TABLE IF NOT EXISTS practices (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL, name TEXT NOT NULL,
  starttime TEXT NOT NULL, endtime TEXT NOT NULL, status TEXT NOT NULL, mgr_teacher TEXT NOT NULL DEFAULT '',
  latitude TEXT NOT NULL DEFAULT '', longitude TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '',
  scope TEXT NOT NULL DEFAULT '0', ctrl_scope TEXT NOT NULL DEFAULT '0');
CREATE TABLE IF NOT EXISTS practice_members (practice_id INTEGER NOT NULL, user_id INTEGER NOT NULL,
  PRIMARY KEY (practice_id, user_id));
CREATE TABLE IF NOT EXISTS practice_signs (id INTEGER PRIMARY KEY, practice_id INTEGER NOT NULL, user_id INTEGER NOT NULL,
  sign_date TEXT NOT NULL, sign_type INTEGER NOT NULL, sign_status INTEGER NOT NULL, sign_time TEXT NOT NULL,
  longitude TEXT NOT NULL, latitude TEXT NOT NULL, addr TEXT NOT NULL, UNIQUE (practice_id, user_id, sign_date, sign_type));
CREATE TABLE IF NOT EXISTS practice_days (practice_id INTEGER NOT NULL, user_id INTEGER NOT NULL, day TEXT NOT NULL,
  late INTEGER NOT NULL, leave_before INTEGER NOT NULL, absent INTEGER NOT NULL, leave INTEGER NOT NULL,
  common INTEGER NOT NULL, PRIMARY KEY (practice_id, user_id, day));
CREATE TABLE IF NOT EXISTS practice_companies (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL, user_id INTEGER NOT NULL,
  corp_name TEXT NOT NULL, corp_manager TEXT NOT NULL, corp_dept TEXT NOT NULL, corp_cont TEXT NOT NULL,
  corp_addr TEXT NOT NULL, user_station TEXT NOT NULL, corp_post TEXT NOT NULL, station_none TEXT NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS practice_logs (id INTEGER PRIMARY KEY, pk TEXT UNIQUE NOT NULL, practice_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL, work_date TEXT NOT NULL, work_time TEXT NOT NULL, user_vote TEXT NOT NULL,
  work_pic TEXT NOT NULL DEFAULT '', pk_work_corp TEXT NOT NULL DEFAULT '', corp_name TEXT NOT NULL DEFAULT '',
  corp_addr TEXT NOT NULL DEFAULT '', user_addr TEXT NOT NULL DEFAULT '', pk_teacher TEXT NOT NULL DEFAULT '',
  is_review TEXT NOT NULL DEFAULT '0', review_time TEXT NOT NULL DEFAULT '', review_vote TEXT NOT NULL DEFAULT '',
  pk_review TEXT NOT NULL DEFAULT '');
)SQL");
    // The practices table itself serves as the marker: one row in it, seeded or not, stops the
    // seeding.
    bool empty = !db.queryOne("SELECT 1 AS one FROM practices LIMIT 1");
    bool hasUsers = db.queryOne("SELECT 1 AS one FROM users LIMIT 1").has_value();
    // One transaction covers the whole seed. A partial one would leave projects behind, and the
    // test above would then keep the rest from being filled in.
    if (empty && hasUsers)
        db.transaction([&] { seedPractice(db, clock); });
}

std::optional<core::Value> callPractice(Database& db, SchoolClock& clock, std::string_view name, const Params& param,
    const Session* session)
{
    // An unknown name yields nothing before the session is looked at, so the login refusal is
    // given only for functions handled here.
    auto it = practiceHandlers().find(name);
    if (it == practiceHandlers().end())
        return std::nullopt;
    if (!session)
        return refused("请先登录");
    // Built after the session check, which is what lets the handlers use the pointer freely; it
    // lives for this one call.
    Practice practice(db, clock, session);
    return (practice.*(it->second))(param);
}

std::vector<std::string> practiceFunctions()
{
    std::vector<std::string> out;
    // The names come from the same table that callPractice searches, so a handler added there is
    // listed here without further change.
    for (const auto& [name, handler] : practiceHandlers())
        out.push_back(name);
    return out;
}

} // namespace sandbox
