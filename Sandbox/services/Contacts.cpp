// The contacts functions: "Member_Contacts" (the signed-in user's friends in the order the friendships
// were made), "Member_Search" (other users by name or user number, a page at a time) and
// "Member_Get_Group" (the students of a class group, for its members and teachers). Every text from
// the request is bound as a parameter; the search matches it as plain text (no wildcards).

#include "Sandbox/services/Contacts.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Utf16.h"

#include <algorithm>
#include <map>

namespace sandbox {

namespace {

// Derives a fixed key from a label: the same text gives the same MD5 hex on each run, so rebuilt
// seed data keeps its keys. Callers put a kind in front ("class|ne1501", "user|20150301"), which
// keeps class keys and user keys from coinciding.
std::string contactsKey(const std::string& what)
{
    return core::md5Hex("kestro-sandbox|" + what);
}

// A positive whole number from a request text, or nothing.
std::optional<long long> positiveNumber(const std::string& text)
{
    // The nine-digit cap comes before std::stoll, so the conversion can neither overflow nor
    // throw. Signs, spaces and decimals fail the digit test; the unsigned char parameter matters
    // because std::isdigit is undefined for negative values, which bytes of Chinese text can be.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    long long n = std::stoll(text);
    // Zero passes the digit test and is turned away here; "007" is accepted as 7.
    if (n < 1)
        return std::nullopt;
    return n;
}

// Serves a single request: callContacts builds one, calls one handler and drops it. It holds only
// references, so the database and the session must outlive it.
class Contacts {
public:
    Contacts(Database& db, const Session& s)
        : m_db(db)
        , m_s(s)
    {
    }

    core::Value contacts(const Params&);
    core::Value search(const Params&);
    core::Value group(const Params&);

private:
    Database& m_db;
    const Session& m_s;
};

// Builds the part of an entry that the three replies share. The row must come from a query using
// kPersonColumns. The friend flag is left to the caller, because its key and type differ between
// replies.
core::Value personOf(const core::Value& row)
{
    return core::Value {
        { "user_code", core::textAt(row, "user_code") },
        { "user_name", core::textAt(row, "user_name") },
        { "user_pic", core::textAt(row, "user_pic") },
        { "easid", core::textAt(row, "singlekey") },
        { "userpk", core::textAt(row, "pk_user") },
        { "sex", core::textAt(row, "sex") },
    };
}

// The columns personOf reads, so the two change together. They are qualified with "u", so a query
// using this list must give users that alias.
constexpr const char* kPersonColumns = "u.id, u.user_code, u.user_name, u.user_pic, u.singlekey, u.pk_user, u.sex";

core::Value Contacts::contacts(const Params& p)
{
    // Page "-1" (or none) is the whole list; otherwise pages of page_size from 1.
    std::string pageText = p.text("page_num");
    std::string sizeText = p.text("page_size");
    // SQLite reads a negative LIMIT as no limit, so these defaults return the whole list through
    // the same query as a page.
    long long offset = 0, limit = -1;
    // "-1" has to be caught before positiveNumber, which would reject it. In this whole-list case
    // page_size is not looked at.
    if (!pageText.empty() && pageText != "-1") {
        auto page = positiveNumber(pageText);
        auto size = positiveNumber(sizeText);
        if (!page || !size || *size > 500)
            return refused("分页参数错误");
        // Pages count from 1: page 3 with size 20 skips 40 rows. With nine-digit pages and at most
        // 500 rows each, the product fits easily in a long long. A page past the end is an
        // accepted reply with an empty list.
        offset = (*page - 1) * *size;
        limit = *size;
    }
    // The order by f.rowid is what returns friendships in insertion order. The inner join leaves
    // out a friendship whose user row is gone.
    auto rows = m_db.query(std::string("SELECT ") + kPersonColumns
            + " FROM friends f JOIN users u ON u.id = f.friend_id WHERE f.user_id = ? ORDER BY f.rowid LIMIT ? OFFSET ?",
        { m_s.userId, limit, offset });
    core::Value list = core::Value::array();
    for (const auto& row : rows) {
        auto entry = personOf(row);
        entry["is_friends"] = 1;
        list.push_back(std::move(entry));
    }
    auto reply = accepted("获取成功");
    reply["friendsList"] = std::move(list);
    return reply;
}

// Unlike contacts, this has no whole-list form: both paging values are required and a page holds
// at most 50. The user's own id is bound twice, first for the friend flag and then to leave the
// user out of the results.
core::Value Contacts::search(const Params& p)
{
    std::string text = p.text("search_info");
    auto page = positiveNumber(p.text("page_num"));
    auto size = positiveNumber(p.text("page_size"));
    // The paging values are already parsed but judged last, so a request with both an empty text
    // and bad paging is told about the text.
    if (text.empty())
        return refused("请输入要搜索的姓名或学号");
    // Length is counted in UTF-16 units rather than bytes, so a common Chinese character counts as
    // 1, not as its 3 UTF-8 bytes.
    if (core::utf16Length(text) > 40)
        return refused("搜索内容过长");
    if (!page || !size || *size > 50)
        return refused("分页参数错误");
    // Students and teachers (never an administrator or the user), by user number.
    auto rows = m_db.query(std::string("SELECT ") + kPersonColumns
            + ", EXISTS (SELECT 1 FROM friends f WHERE f.user_id = ? AND f.friend_id = u.id) AS is_friend FROM users u "
              "WHERE u.user_role IN (1, 2) AND u.id != ? AND (instr(u.user_name, ?) > 0 OR instr(u.user_code, ?) > 0) "
              "ORDER BY u.user_code LIMIT ? OFFSET ?",
        { m_s.userId, m_s.userId, text, text, *size, (*page - 1) * *size });
    core::Value list = core::Value::array();
    for (const auto& row : rows) {
        auto entry = personOf(row);
        entry["is_friends"] = core::intAt(row, "is_friend") ? 1 : 0;
        list.push_back(std::move(entry));
    }
    auto reply = accepted("获取成功");
    reply["friendsList"] = std::move(list);
    return reply;
}

// Finds the class, checks that the caller belongs to it, then returns all its students without
// paging. A student who asks is in the list too.
core::Value Contacts::group(const Params& p)
{
    std::string id = p.text("group_id");
    // Either of a class's two keys is accepted. An empty id skips the query and ends in the same
    // refusal as an unknown one.
    auto klass = id.empty() ? std::nullopt : m_db.queryOne("SELECT id, class_id, class_name, eas_id FROM classes WHERE eas_id = ? OR class_id = ?", { id, id });
    if (!klass)
        return refused("群组不存在");
    long long classId = core::intAt(*klass, "id");
    // The class's students see their group; so do its teachers and an administrator, and no other role.
    bool allowed = m_s.role == kRoleAdministrator
        || (m_s.role == kRoleStudent && m_db.queryOne("SELECT 1 AS one FROM users WHERE id = ? AND class_id = ?", { m_s.userId, classId }))
        || (m_s.role == kRoleTeacher
            && m_db.queryOne("SELECT 1 AS one FROM courses WHERE class_id = ? AND teacher_user_id = ?", { classId, m_s.userId }));
    if (!allowed)
        return refused("你不是该群组的成员");
    // The parameters follow the order of the question marks in the text: the user id belongs to
    // the friend flag in the SELECT, the class id to the WHERE.
    auto rows = m_db.query(std::string("SELECT ") + kPersonColumns
            + ", EXISTS (SELECT 1 FROM friends f WHERE f.user_id = ? AND f.friend_id = u.id) AS is_friend FROM users u "
              "WHERE u.class_id = ? AND u.user_role = 2 ORDER BY u.user_code",
        { m_s.userId, classId });
    core::Value members = core::Value::array();
    for (const auto& row : rows) {
        auto entry = personOf(row);
        // Here the flag is the text "1" or "0" under is_firends, while the other two replies use a
        // number under is_friends, so the entries are not interchangeable.
        entry["is_firends"] = core::intAt(row, "is_friend") ? "1" : "0";
        members.push_back(std::move(entry));
    }
    auto reply = accepted("获取成功");
    // The reply carries eas_id even when the request named the class by class_id.
    reply["group_id"] = core::textAt(*klass, "eas_id");
    reply["group_name"] = core::textAt(*klass, "class_name");
    reply["group_info"] = core::textAt(*klass, "class_name") + "的班级群";
    reply["group_icon"] = "";
    reply["group_members"] = std::move(members);
    return reply;
}

using ContactsHandler = core::Value (Contacts::*)(const Params&);

// The one list of names this service answers: callContacts dispatches through it and
// contactsFunctions lists it, so a new handler needs only a row here. std::less<> lets a
// string_view be looked up without first making a std::string.
const std::map<std::string, ContactsHandler, std::less<>>& contactsHandlers()
{
    static const std::map<std::string, ContactsHandler, std::less<>> table = {
        { "Member_Contacts", &Contacts::contacts },
        { "Member_Search", &Contacts::search },
        { "Member_Get_Group", &Contacts::group },
    };
    return table;
}

// ---- seed ------------------------------------------------------------------------------------------

struct Student {
    // Must be unique across both classes: the seed derives the user's key, phone, email and
    // singlekey from it and files the new ids under it.
    const char* code;
    const char* name;
    const char* sex;
    const char* signature;
};

// Two classes of 22, with names over most initials, a Latin name and one student whose name the
// school never entered.
const Student kNetworkClass[] = {
    { "20150301", "安然", "女", "愿你出走半生，归来仍是少年" }, { "20150302", "白雪", "女", "" },
    { "20150303", "蔡明", "男", "代码改变世界" }, { "20150304", "邓超", "男", "每天进步一点点" },
    { "20150305", "鄂文", "男", "" }, { "20150306", "范冰", "女", "热爱生活" }, { "20150307", "高飞", "男", "飞得更高" },
    { "20150308", "何静", "女", "静以修身" }, { "20150309", "金鑫", "男", "" }, { "20150310", "孔亮", "男", "篮球少年" },
    { "20150311", "林峰", "男", "山高水长" }, { "20150312", "刘洋", "男", "" }, { "20150313", "马丽", "女", "笑口常开" },
    { "20150314", "牛强", "男", "" }, { "20150315", "欧阳雪", "女", "读书使人充实" }, { "20150316", "潘婷", "女", "" },
    { "20150317", "秦岚", "女", "岁月静好" }, { "20150318", "任杰", "男", "" }, { "20150319", "宋佳", "女", "一起加油" },
    { "20150320", "唐宁", "男", "" }, { "20150321", "Amy", "女", "Hello from abroad" }, { "20150322", "", "男", "" },
};
const Student kIotClass[] = {
    { "20150401", "万里", "男", "万里长城永不倒" }, { "20150402", "谢娜", "女", "" }, { "20150403", "杨帆", "男", "扬帆起航" },
    { "20150404", "曾毅", "男", "" }, { "20150405", "周涛", "男", "学无止境" }, { "20150406", "吴磊", "男", "" },
    { "20150407", "郑爽", "女", "心想事成" }, { "20150408", "冯远", "男", "" }, { "20150409", "陈晨", "女", "早起的鸟儿" },
    { "20150410", "褚红", "女", "" }, { "20150411", "卫东", "男", "勤能补拙" }, { "20150412", "蒋欣", "女", "" },
    { "20150413", "沈腾", "男", "开心就好" }, { "20150414", "韩雪", "女", "" }, { "20150415", "朱琳", "女", "知足常乐" },
    { "20150416", "许晴", "女", "" }, { "20150417", "吕良", "男", "天道酬勤" }, { "20150418", "施瑞", "男", "" },
    { "20150419", "张伟", "男", "平凡之路" }, { "20150420", "孟然", "女", "" }, { "20150421", "洪亮", "男", "声如洪钟" },
    { "20150422", "贾玲", "女", "" },
};

// The demo password "abc123", hashed once ahead of time like the other seeded accounts.
constexpr const char* kSeedPasswordHash
    = "pbkdf2-sha256$4096$12a8874c6dead8de23950477f172c4d6$0ba52e11d17aad9f46d79318142a620cf618a57ab9e185dc81f4f0c425e3689e";

// Inserts without checking for earlier rows, so it relies on prepareContacts to call it only when
// the classes are absent. Classes come first, then their students, then friendships and medals,
// since each step uses ids from the one before.
void seedContacts(Database& db, SchoolClock& clock)
{
    auto college = db.queryOne("SELECT id FROM colleges ORDER BY id LIMIT 1");
    if (!college)
        return;
    long long collegeId = core::intAt(*college, "id");
    struct Klass {
        const char* key;
        const char* name;
        const char* group;
        const Student* students;
        // The arrays decay to pointers in this struct, so the length has to travel beside them.
        size_t count;
    };
    const Klass classes[] = {
        { "class|ne1501", "网络工程1501班", "group_ne1501", kNetworkClass, std::size(kNetworkClass) },
        { "class|iot1501", "物联网1501班", "group_iot1501", kIotClass, std::size(kIotClass) },
    };
    // User ids by student code. The map iterates in code order, and both the friend order and the
    // medal pattern below depend on that.
    std::map<std::string, long long> ids;
    for (const auto& k : classes) {
        db.run("INSERT INTO classes (class_id, class_name, eas_id, college_id, year) VALUES (?, ?, ?, ?, '2015')",
            { contactsKey(k.key), k.name, k.group, collegeId });
        long long classId = core::intAt(*db.queryOne("SELECT id FROM classes WHERE eas_id = ?", { k.group }), "id");
        for (size_t i = 0; i < k.count; ++i) {
            const Student& s = k.students[i];
            std::string code = s.code;
            // Birthdays spread over 1996 and 1997.
            char birthday[16];
            // Student 0 gets 1996-01-01 and student 13 gets 1997-02-08. The day never exceeds 28,
            // so the date is valid in every month.
            std::snprintf(birthday, sizeof birthday, "199%d-%02zu-%02zu", 6 + static_cast<int>(i % 2), 1 + i % 12, 1 + (i * 7) % 28);
            db.run("INSERT INTO users (pk_user, user_code, password_hash, user_name, sex, birthday, user_phone, user_email, "
                   "user_role, user_type, init_user, new_join, singlekey, class_id, college_id, qualification, signature) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 2, '2', 1, 0, ?, ?, ?, '本科', ?)",
                { contactsKey("user|" + code), code, kSeedPasswordHash, s.name, s.sex, birthday, "139" + code.substr(0, 8),
                    code + "@demo.edu.cn", "im" + code, classId, collegeId, s.signature });
            ids[code] = core::intAt(*db.queryOne("SELECT id FROM users WHERE user_code = ?", { code }), "id");
        }
    }
    // The first student's friends: both classes but for a few, made newest code first, so the
    // server's order is not the order of the names.
    long long hub = ids[kContactsHubStudent];
    // The hub student's code must be among those seeded above, because operator[] would otherwise
    // add it to the map with id 0.
    std::vector<std::string> friends;
    for (const auto& [code, id] : ids) {
        // Besides the hub itself, this leaves out 20150320 and the seven codes from 20150416 to
        // 20150422, so the data also has classmates who are not friends. Comparing as text works
        // because the codes all have eight digits.
        bool stranger = code == kContactsHubStudent || code == "20150320" || code >= "20150416";
        if (!stranger)
            friends.push_back(code);
    }
    std::reverse(friends.begin(), friends.end());
    // Each friendship is stored as two rows, one per direction, because the queries look only at
    // user_id. Without the second row the friend would not see the hub student.
    for (const auto& code : friends)
        db.run("INSERT INTO friends (user_id, friend_id) VALUES (?, ?), (?, ?)", { hub, ids[code], ids[code], hub });

    // Medals (the mine tab's table): the first student holds the first and the last, the others a
    // pattern each, some none.
    if (!db.queryOne("SELECT 1 AS one FROM sqlite_master WHERE type = 'table' AND name = 'user_medals'"))
        return;
    // Medals stay the last step: the return above ends the seed when the table does not exist, and
    // anything placed after it would be skipped too.
    const std::pair<const char*, const char*> medals[] = { { "01", "签到王" }, { "02", "运气王" }, { "03", "职务王" }, { "04", "头条王" } };
    std::string day = clock.dayText(clock.now().addingSeconds(-86400.0 * 3));
    // Takes a position in medals, counted from 0, so 3 awards "04". OR IGNORE passes over a row
    // that would break a uniqueness constraint instead of failing the seed.
    auto award = [&](long long userId, size_t medal) {
        db.run("INSERT OR IGNORE INTO user_medals (user_id, medal_code, medal_name, medal_date) VALUES (?, ?, ?, ?)",
            { userId, medals[medal].first, medals[medal].second, day });
    };
    award(hub, 0);
    award(hub, 3);
    size_t n = 0;
    for (const auto& [code, id] : ids) {
        if (id == hub)
            continue;
        ++n;
        // The low four bits of n choose the medals: n = 5 (binary 0101) gives "01" and "03", while
        // n = 16 has none of those bits set and gives none.
        for (size_t m = 0; m < std::size(medals); ++m)
            if ((n >> m) & 1)
                award(id, m);
    }
}

} // namespace

// Can be called repeatedly: it does nothing until a college exists, and nothing again once the
// first class is present.
void prepareContacts(Database& db, SchoolClock& clock)
{
    bool school = db.queryOne("SELECT 1 AS one FROM colleges LIMIT 1").has_value();
    bool seeded = db.queryOne("SELECT 1 AS one FROM classes WHERE eas_id = 'group_ne1501'").has_value();
    // The row that marks the data as seeded is the first one written, so a partly kept seed would
    // pass for a complete one. Hence the single transaction around it all.
    if (school && !seeded)
        db.transaction([&] { seedContacts(db, clock); });
}

// An empty optional means the name belongs to no handler here, while a refusal is a real answer.
// The name is checked before the session, so an unknown name yields nothing even when nobody is
// signed in.
std::optional<core::Value> callContacts(Database& db, std::string_view name, const Params& param, const Session* session)
{
    auto it = contactsHandlers().find(name);
    if (it == contactsHandlers().end())
        return std::nullopt;
    if (!session)
        return refused("请先登录");
    Contacts contacts(db, *session);
    return (contacts.*(it->second))(param);
}

// The names come out in the map's alphabetical order, not in the order the table lists them.
std::vector<std::string> contactsFunctions()
{
    std::vector<std::string> out;
    for (const auto& [name, handler] : contactsHandlers())
        out.push_back(name);
    return out;
}

} // namespace sandbox
