// The mine tab's functions: points entries ten to a page, newest first; a user's medals; the head
// picture address. And the seed of the demo student's points and medals.

#include "Sandbox/services/Mine.h"

#include "Sandbox/base/Pictures.h"

#include <map>

namespace sandbox {

namespace {

// A long long, so the offset is computed in 64 bits: the largest page accepted, 999999999, gives
// 9999999980, which does not fit in 32 bits.
constexpr long long kIntegralPageSize = 10;
constexpr size_t kMaxPictureAddress = 512;

// The medals a user can earn, by code.
struct MedalKind {
    const char* code;
    const char* name;
};
const MedalKind kMedals[] = {
    { "01", "签到王" },
    { "02", "运气王" },
    { "03", "职务王" },
    { "04", "头条王" },
};

// A whole page number of at least 1 written in digits only.
std::optional<long long> pageNumber(const std::string& text)
{
    // Nine digits at most keep the sum below from overflowing; a tenth digit is refused even when
    // it is a leading zero.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    // "007" gives 7, while "0" and "000" are refused, so the offset computed from the page cannot
    // be negative.
    return n >= 1 ? std::optional(n) : std::nullopt;
}

// Searching backwards from position 0 can match only at the start, which makes rfind a prefix
// test. The length limit and the ban on blanks, quotes and angle brackets hold for stored pictures
// as well as for web addresses.
bool isWebAddress(const std::string& text)
{
    return (text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0 || isStoredPicture(text))
        && text.size() <= kMaxPictureAddress && text.find_first_of(" \t\r\n\"'<>") == std::string::npos;
}

// Serves one call for one signed-in user. It keeps references to the database, the clock and the
// session, so it must not outlive them; callMine builds it on the stack after checking the
// session.
class Mine {
public:
    Mine(Database& db, SchoolClock& clock, const Session& s)
        : m_db(db)
        , m_clock(clock)
        , m_s(s)
    {
    }

    core::Value integral(const Params& p)
    {
        auto page = pageNumber(p.text("page_num"));
        if (!page)
            return refused("页码不正确");
        core::Value list = core::Value::array();
        // Several entries can share a date, so the id settles their order and keeps an entry from
        // moving between pages. Page 1 skips 0 rows and page 3 skips 20; a page past the end is
        // accepted with an empty list.
        for (const auto& row : m_db.query("SELECT integral_type, integral_status, integral_date, integral FROM integral "
                                          "WHERE user_id = ? ORDER BY integral_date DESC, id DESC LIMIT ? OFFSET ?",
                 { m_s.userId, kIntegralPageSize, (*page - 1) * kIntegralPageSize })) {
            list.push_back({ { "integral_type", core::textAt(row, "integral_type") },
                { "integral_status", core::textAt(row, "integral_status") },
                { "integral_date", core::textAt(row, "integral_date") }, { "integral", core::textAt(row, "integral") } });
        }
        core::Value reply = accepted("获取成功");
        reply["integral_list"] = std::move(list);
        return reply;
    }

    core::Value medals(const Params& p)
    {
        std::string pk = p.text("user_pk");
        // An empty user_pk means the caller; otherwise the medals of the named user are returned.
        // Looking up the id first tells an unknown user, who is refused, from one without medals,
        // who gets an empty list.
        auto user = pk.empty() ? m_db.queryOne("SELECT id FROM users WHERE id = ?", { m_s.userId })
                               : m_db.queryOne("SELECT id FROM users WHERE pk_user = ?", { pk });
        if (!user)
            return refused("用户不存在");
        core::Value list = core::Value::array();
        for (const auto& row : m_db.query("SELECT medal_code, medal_name, medal_date FROM user_medals WHERE user_id = ? "
                                          "ORDER BY medal_code",
                 { core::intAt(*user, "id") })) {
            std::string code = core::textAt(row, "medal_code");
            // The code becomes the fragment of the badge page's address, such as "badge.html#01".
            list.push_back({ { "medal_code", code }, { "medal_name", core::textAt(row, "medal_name") },
                { "medal_pic", "" }, { "medal_url", "badge.html#" + code }, { "medal_date", core::textAt(row, "medal_date") } });
        }
        core::Value reply = accepted("获取成功");
        reply["medal_list"] = std::move(list);
        return reply;
    }

    core::Value changeUserPic(const Params& p)
    {
        std::string address = p.text("userpic");
        if (!isWebAddress(address))
            return refused("头像地址不正确");
        m_db.run("UPDATE users SET user_pic = ? WHERE id = ?", { address, m_s.userId });
        return accepted("头像修改成功");
    }

private:
    Database& m_db;
    SchoolClock& m_clock;
    const Session& m_s;
};

using MineHandler = core::Value (Mine::*)(const Params&);

// The std::less<> comparator lets find take a string_view without building a string for the
// lookup.
const std::map<std::string, MineHandler, std::less<>>& mineHandlers()
{
    static const std::map<std::string, MineHandler, std::less<>> table = {
        { "Member_Get_Integral", &Mine::integral },
        { "Member_Get_UserMedal", &Mine::medals },
        { "Member_ChangeUserPic", &Mine::changeUserPic },
    };
    return table;
}

// The demo student earns points at sign-outs and with headlines over the last weeks, spends some,
// and holds the attendance and headline medals.
void seedMine(Database& db, SchoolClock& clock)
{
    auto student = db.queryOne("SELECT id FROM users WHERE user_code = ?", { std::string(Service::kDemoWeekStudent) });
    if (!student)
        return;
    long long id = core::intAt(*student, "id");
    // A status of "0" adds the points to the balance and "1" takes them off.
    struct Entry {
        int daysAgo;
        const char* type;
        const char* status;
        int points;
    };
    const Entry entries[] = {
        { 1, "0", "0", 5 }, { 1, "1", "0", 2 }, { 2, "0", "0", 5 }, { 3, "0", "0", 5 }, { 3, "1", "1", 3 },
        { 4, "0", "0", 5 }, { 6, "1", "0", 2 }, { 7, "0", "0", 5 }, { 8, "0", "0", 5 }, { 9, "1", "1", 3 },
        { 10, "0", "0", 5 }, { 11, "1", "0", 2 }, { 13, "0", "0", 5 }, { 14, "0", "0", 5 },
    };
    // Nine entries of 5 and three of 2 are added and two of 3 taken off: 45 + 6 - 6 leaves 45.
    long long total = 0;
    // Read once, so the days of all entries and medals are counted back from the same moment.
    auto now = clock.now();
    for (const auto& e : entries) {
        std::string day = clock.dayText(now.addingSeconds(-86400.0 * e.daysAgo));
        db.run("INSERT INTO integral (user_id, integral_type, integral_status, integral_date, integral) VALUES (?, ?, ?, ?, ?)",
            { id, e.type, e.status, day, e.points });
        total += e.status[0] == '0' ? e.points : -e.points;
    }
    // Added to the stored balance, so a second run would count the points twice; the marker row
    // written by prepareMine prevents that.
    db.run("UPDATE users SET integral = integral + ? WHERE id = ?", { total, id });
    for (const char* code : { "01", "04" }) {
        for (const auto& kind : kMedals) {
            // The name comes from kMedals, so a code missing there would be skipped without an
            // error.
            if (std::string(kind.code) == code)
                db.run("INSERT INTO user_medals (user_id, medal_code, medal_name, medal_date) VALUES (?, ?, ?, ?)",
                    { id, kind.code, kind.name, clock.dayText(now.addingSeconds(-86400.0 * 7)) });
        }
    }
}

} // namespace

void prepareMine(Database& db, SchoolClock& clock)
{
    // Only the medal and marker tables are created here. The users table must exist before this
    // call, because it is queried just below, and seeding also needs the integral table.
    db.exec(R"SQL(
CREATE TABLE IF NOT EXISTS user_medals (user_id INTEGER NOT NULL, medal_code TEXT NOT NULL, medal_name TEXT NOT NULL,
  medal_date TEXT NOT NULL, PRIMARY KEY (user_id, medal_code));
CREATE TABLE IF NOT EXISTS mine_seeded (done INTEGER PRIMARY KEY);
)SQL");
    bool seeded = db.queryOne("SELECT 1 AS one FROM mine_seeded LIMIT 1").has_value();
    bool hasUsers = db.queryOne("SELECT 1 AS one FROM users LIMIT 1").has_value();
    // With no users yet the marker is not written, so a later call can still seed.
    if (!seeded && hasUsers) {
        // The marker is written in the same transaction as the seed, so that neither is stored
        // without the other.
        db.transaction([&] {
            seedMine(db, clock);
            db.run("INSERT INTO mine_seeded (done) VALUES (1)");
        });
    }
}

std::optional<core::Value> callMine(Database& db, SchoolClock& clock, std::string_view name, const Params& param,
    const Session* session)
{
    // The name is looked up before the session is checked, so an unknown name yields nothing even
    // for a caller who is not signed in, and a refusal is given only for a function handled here.
    auto it = mineHandlers().find(name);
    if (it == mineHandlers().end())
        return std::nullopt;
    if (!session)
        return refused("请先登录");
    Mine mine(db, clock, *session);
    return (mine.*(it->second))(param);
}

std::vector<std::string> mineFunctions()
{
    std::vector<std::string> out;
    // The map is sorted by key, so the names come out in alphabetical order, not in the order of
    // the table's text.
    for (const auto& [name, handler] : mineHandlers())
        out.push_back(name);
    return out;
}

} // namespace sandbox
