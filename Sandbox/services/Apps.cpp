// The apps tab's functions: apps and banner, college websites, announcements (published by teachers
// and administrators to classes they may address), the daily headline, and the freshman admission
// checklist with its three categories and the freshman's own record.

#include "Sandbox/services/Apps.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Utf16.h"
#include "Sandbox/base/Pictures.h"

#include <algorithm>
#include <map>
#include <set>

namespace sandbox {

namespace {
// The same text gives the same key on every run, so seeded rows keep their identifiers. The
// "apps|" part keeps these keys apart from the ones the seed files hash from the same
// "kestro-sandbox|" start. A caller that needs a fresh key each time has to put something changing
// into the text, as publishNotice does.
std::string appsKey(const std::string& what)
{
    return core::md5Hex("kestro-sandbox|apps|" + what);
}

// Upper-case hexadecimal, as the server writes app and category identifiers.
std::string upperKey(const std::string& what)
{
    std::string key = appsKey(what);
    // std::toupper is undefined for negative values, so the lambda takes each character as
    // unsigned char.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return key;
}

// Seeded addresses are kept relative ("/..." under the web site) so that they follow the port the
// sandbox runs on.
std::string siteAddress(const AppsSite& site, const std::string& stored)
{
    // A stored picture is answered on the host the request came to, as every picture is.
    if (!stored.empty() && stored[0] == '/' && !isStoredPicture(stored))
        return site.webSiteUrl + stored;
    // Empty texts, full addresses and stored pictures leave unchanged. A seeded "/?college=cs"
    // gets the web site's address put in front, with no slash added because the stored text brings
    // its own.
    return stored;
}

// The three categories of the admission checklist (their identifiers are fixed in the client).
struct RookieCategory {
    // Compared letter for letter with the client's pk_new_join_type in itemList and copied into
    // rookie_items.category by seedApps, so a changed value no longer matches items that are
    // already stored.
    const char* pk;
    const char* name;
};
// The order counts: seedApps picks a category by its index here and stores that index as
// category_sort, which personItems sorts by. Index 1, for example, is 住宿手续.
const RookieCategory kRookieCategories[] = {
    { "0023E56223AF310181C83EF2F1268815", "资格审核" },
    { "005224EFC10BBF2E42209C7F6AACACEA", "住宿手续" },
    { "007A2D4540CB821A1FA6AC3F5D7DAA7E", "入学手续" },
};

// One object serves one call: callApps builds it around the caller's session and runs a single
// handler on it. It holds only references, so it must not outlive the arguments of callApps, and
// nothing passes from one call to the next except through the database.
class Apps {
public:
    Apps(Database& db, SchoolClock& clock, const AppsSite& site, const Session& s)
        : m_db(db)
        , m_clock(clock)
        , m_site(site)
        , m_s(s)
    {
    }

    core::Value userApps(const Params&);
    core::Value banners(const Params&);
    core::Value buildings(const Params&);
    core::Value classes(const Params&);
    core::Value notices(const Params&);
    core::Value noticeDetail(const Params&);
    core::Value publishNotice(const Params&);
    core::Value headMessage(const Params&);
    core::Value sendHeadMessage(const Params&);
    core::Value personInfoShow(const Params&);
    core::Value itemList(const Params&);
    core::Value itemOperation(const Params&);
    core::Value personItems(const Params&);

private:
    // The classes this user may address: a student their own, a teacher those they teach, an
    // administrator every class.
    std::vector<core::Value> addressableClasses();
    // Whether the user may read the notice: it is addressed to their class or they published it
    // (an administrator reads every notice).
    std::optional<core::Value> visibleNotice(const std::string& code);
    // Expects a row selected with kNoticeColumns, because it reads the author's columns as well as
    // the notice's.
    core::Value noticeObject(const core::Value& row);

    Database& m_db;
    SchoolClock& m_clock;
    const AppsSite& m_site;
    // The caller's session, which callApps has checked for null before building the object.
    // Handlers therefore use the user id and role without asking again whether someone is signed
    // in.
    const Session& m_s;
};

using AppsHandler = core::Value (Apps::*)(const Params&);

// The one list of this service's functions: callApps dispatches from it and appsFunctions reports
// its names, so an entry added here becomes both callable and listed.
const std::map<std::string, AppsHandler, std::less<>>& appsHandlers()
{
    // std::less<> lets find take the string_view of callApps directly, without building a
    // std::string for each lookup. The table is built once, on the first call.
    static const std::map<std::string, AppsHandler, std::less<>> table = {
        { "Organization_Get_User_Apps", &Apps::userApps },
        { "Organization_Banner_By_AppList", &Apps::banners },
        { "Organization_School_Buildings", &Apps::buildings },
        { "Member_Get_Class", &Apps::classes },
        { "Organization_Get_Notices", &Apps::notices },
        { "Organization_Get_Notices_Detail", &Apps::noticeDetail },
        { "Organization_Public_Notice", &Apps::publishNotice },
        { "Organization_Get_HeadMessage", &Apps::headMessage },
        { "Organization_Send_HeadMsg", &Apps::sendHeadMessage },
        { "Member_Rookie_PersonInfo_show", &Apps::personInfoShow },
        { "Member_Rookie_Item_List", &Apps::itemList },
        { "Member_Rookie_Item_Operation", &Apps::itemOperation },
        { "Member_Rookie_Person_Item", &Apps::personItems },
    };
    return table;
}

core::Value Apps::userApps(const Params&)
{
    auto reply = accepted("获取成功");
    core::Value apps = core::Value::array();
    // The tiles are the same for each user and role. Only user_appid differs: it is hashed from
    // the user and the app, so it stays the same between calls without being stored anywhere.
    for (const auto& row : m_db.query("SELECT * FROM apps ORDER BY sort")) {
        apps.push_back(core::Value {
            { "appid", core::textAt(row, "appid") },
            { "app_code", core::textAt(row, "app_code") },
            { "app_name", core::textAt(row, "app_name") },
            { "app_head_pic", core::textAt(row, "app_head_pic") },
            { "app_type", "1" },
            { "app_template_type", "0" },
            { "app_kind", "0" },
            { "app_url", "" },
            { "if_need_student_no", "0" },
            { "if_need_bind_phone", "0" },
            { "if_defalt", "1" },
            { "user_appid", appsKey("user-app|" + m_s.pkUser + "|" + core::textAt(row, "appid")) },
        });
    }
    reply["apps"] = apps;
    return reply;
}

// Both the picture and the link go through siteAddress, so the seeded link "/?notice=library"
// reaches the client as a full address under the web site.
core::Value Apps::banners(const Params&)
{
    auto reply = accepted("获取成功");
    core::Value list = core::Value::array();
    for (const auto& row : m_db.query("SELECT * FROM banners ORDER BY sort"))
        list.push_back(core::Value {
            { "pic_url", siteAddress(m_site, core::textAt(row, "pic_url")) },
            { "show_text", core::textAt(row, "show_text") },
            { "link_url", siteAddress(m_site, core::textAt(row, "link_url")) },
            { "if_default", "0" },
        });
    reply["list"] = list;
    return reply;
}

core::Value Apps::buildings(const Params&)
{
    auto reply = accepted("获取成功");
    core::Value list = core::Value::array();
    for (const auto& row : m_db.query("SELECT * FROM buildings ORDER BY sort"))
        list.push_back(core::Value {
            { "build_id", core::textAt(row, "build_id") },
            { "build_name", core::textAt(row, "build_name") },
            { "build_icon", siteAddress(m_site, core::textAt(row, "build_icon")) },
            { "build_url", siteAddress(m_site, core::textAt(row, "build_url")) },
        });
    reply["buildings"] = list;
    return reply;
}

// The rows carry the internal id beside the public class_id: classes() shows the public columns,
// while publishNotice translates one into the other. Both read this list, so the classes offered
// to a user are the ones a notice is accepted for.
std::vector<core::Value> Apps::addressableClasses()
{
    if (m_s.role == kRoleAdministrator)
        return m_db.query("SELECT id, class_id, class_name, eas_id FROM classes ORDER BY id");
    // Yields the student's single class, or no row when the user belongs to none. publishNotice
    // turns students away before it gets here, so this branch matters for the class list.
    if (m_s.role == kRoleStudent)
        return m_db.query("SELECT c.id, c.class_id, c.class_name, c.eas_id FROM classes c JOIN users u ON u.class_id = c.id "
                          "WHERE u.id = ?",
            { m_s.userId });
    // A counsellor looks after the classes of their college.
    if (m_s.role == kRoleCounsellor)
        return m_db.query("SELECT c.id, c.class_id, c.class_name, c.eas_id FROM classes c JOIN users u ON u.college_id = c.college_id "
                          "WHERE u.id = ? ORDER BY c.id",
            { m_s.userId });
    // DISTINCT is needed because the join gives one row per course: a class that a teacher meets
    // in several lessons a week would otherwise be listed several times.
    if (m_s.role == kRoleTeacher)
        return m_db.query("SELECT DISTINCT c.id, c.class_id, c.class_name, c.eas_id FROM classes c JOIN courses k ON k.class_id = c.id "
                          "WHERE k.teacher_user_id = ? ORDER BY c.id",
            { m_s.userId });
    // A role without a branch above can address no class, so publishNotice refuses any class such
    // a user names.
    return {};
}

// The internal id stays out of the reply. The client names classes by class_id, and publishNotice
// expects the same values back in notice_class, separated by commas.
core::Value Apps::classes(const Params&)
{
    auto reply = accepted("获取成功");
    core::Value list = core::Value::array();
    for (const auto& row : addressableClasses())
        list.push_back(core::Value {
            { "class_id", core::textAt(row, "class_id") },
            { "class_name", core::textAt(row, "class_name") },
            { "eas_id", core::textAt(row, "eas_id") },
        });
    reply["class_list"] = list;
    return reply;
}

// Shared by the list and the detail page so that both send the same keys. notice_user is the
// author's pk_user, not the internal user id, and the url is sent as stored, without siteAddress.
core::Value Apps::noticeObject(const core::Value& row)
{
    return core::Value {
        { "notice_code", core::textAt(row, "notice_code") },
        { "notice_title", core::textAt(row, "title") },
        { "notice_time", core::textAt(row, "created") },
        { "notice_type", core::textAt(row, "notice_type") },
        { "notice_user", core::textAt(row, "pk_user") },
        { "notice_user_name", core::textAt(row, "user_name") },
        { "notice_cont", core::textAt(row, "cont") },
        { "notice_url", core::textAt(row, "url") },
        { "notice_pic", core::textAt(row, "user_pic") },
    };
}

namespace {
// Relies on the query naming notices n and users u. The two queries that use it append the extra
// columns they need themselves, such as n.user_id for the check in visibleNotice.
const char* const kNoticeColumns = "n.notice_code, n.notice_type, n.title, n.cont, n.url, n.created, u.pk_user, "
                                   "u.user_name, u.user_pic";
}

core::Value Apps::notices(const Params&)
{
    auto reply = accepted("获取成功");
    core::Value list = core::Value::array();
    // The WHERE clause is the same reading rule that visibleNotice checks for a single notice;
    // change both together, or the list will offer notices whose detail page is refused. Testing
    // the classes with IN keeps a notice sent to two classes a single row. n.id settles the order
    // when two notices have the same created text, the later one first.
    std::string sql = std::string("SELECT DISTINCT ") + kNoticeColumns + ", n.id FROM notices n JOIN users u ON u.id = n.user_id "
        + (m_s.role == kRoleAdministrator ? std::string("")
                         : std::string("WHERE n.user_id = ? OR n.id IN (SELECT nc.notice_id FROM notice_classes nc "
                                       "JOIN users me ON me.class_id = nc.class_id WHERE me.id = ?) "))
        + "ORDER BY n.created DESC, n.id DESC";
    // The number of values must match the question marks in the text above: an administrator's
    // query has none, any other has two, both the user's id.
    Database::Params params;
    if (m_s.role != kRoleAdministrator)
        params = { m_s.userId, m_s.userId };
    for (const auto& row : m_db.query(sql, params)) {
        auto notice = noticeObject(row);
        // The list shows the text on the detail page only.
        notice["notice_cont"] = "";
        list.push_back(notice);
    }
    reply["notice_list"] = list;
    return reply;
}

// An unknown code and a notice the user may not read both give nullopt, so noticeDetail answers
// both with the same words and does not reveal that the notice exists.
std::optional<core::Value> Apps::visibleNotice(const std::string& code)
{
    auto row = m_db.queryOne(std::string("SELECT ") + kNoticeColumns + ", n.id, n.user_id FROM notices n JOIN users u ON u.id = n.user_id "
                                                                       "WHERE n.notice_code = ?",
        { code });
    if (!row)
        return std::nullopt;
    if (m_s.role == kRoleAdministrator || core::intAt(*row, "user_id") == m_s.userId)
        return row;
    // Reached only by users who are neither administrator nor author. Only the presence of a row
    // matters here, not its value.
    if (m_db.queryOne("SELECT 1 AS one FROM notice_classes nc JOIN users me ON me.class_id = nc.class_id "
                      "WHERE nc.notice_id = ? AND me.id = ?",
            { core::intAt(*row, "id"), m_s.userId }))
        return row;
    return std::nullopt;
}

core::Value Apps::noticeDetail(const Params& p)
{
    std::string code = p.text("notice_code");
    if (code.empty())
        return refused("请选择通知");
    auto row = visibleNotice(code);
    if (!row)
        return refused("通知不存在");
    auto reply = accepted("获取成功");
    reply["notice"] = noticeObject(*row);
    return reply;
}

// All the checks come before the first write and the first one that fails gives the answer, so a
// refused notice leaves nothing in the database.
core::Value Apps::publishNotice(const Params& p)
{
    // This has to be asked separately: addressableClasses gives a student their own class, so the
    // class check further down would let a student publish to it.
    if (m_s.role == kRoleStudent)
        return refused("学生不能发布通知");
    std::string title = p.text("notice_title");
    std::string cont = p.text("notice_cont");
    std::string url = p.text("notice_url");
    // Without a notice_type the notice gets "1", the type the seeded notices have.
    std::string type = p.text("notice_type", "1");
    if (title.empty())
        return refused("请输入标题");
    // Counted in UTF-16 units, not in bytes: a common Chinese character counts as 1 although it
    // takes three bytes in UTF-8, while an emoji outside the basic plane counts as 2. A title of
    // exactly 20 passes.
    if (core::utf16Length(title) > 20)
        return refused("标题不能超过20个字");
    if (cont.empty())
        return refused("请输入内容");
    if (core::utf16Length(cont) > 5000)
        return refused("内容过长");
    // The link is optional, so only one that is filled in is checked.
    if (!url.empty() && !isWebAddress(url))
        return refused("链接地址不正确");
    auto wanted = splitComma(p.text("notice_class"));
    if (wanted.empty())
        return refused("请选择发布范围");
    // Maps the public class_id the client sends to the internal id that notice_classes stores.
    std::map<std::string, long long> allowed;
    for (const auto& row : addressableClasses())
        allowed[core::textAt(row, "class_id")] = core::intAt(row, "id");
    // A set, because a class named twice would otherwise be inserted twice and break the primary
    // key (notice_id, class_id). A single class outside the allowed ones refuses the whole notice
    // instead of being left out.
    std::set<long long> classIds;
    for (const auto& id : wanted) {
        auto it = allowed.find(id);
        if (it == allowed.end())
            return refused("无权向该班级发布通知");
        classIds.insert(it->second);
    }
    // notice_code is UNIQUE, and user and time alone could repeat when someone publishes twice in
    // quick succession; the random bytes keep the two codes apart. Hashing also turns the raw
    // bytes into plain hexadecimal text.
    std::string code = appsKey("notice|" + m_s.pkUser + "|" + std::to_string(m_clock.now().seconds) + "|" + core::randomBytes(8));
    // The notice and its classes are written together. A notice stored without its classes would
    // be visible only to its author and to administrators.
    m_db.transaction([&] {
        m_db.run("INSERT INTO notices (notice_code, notice_type, title, cont, url, user_id, created) VALUES (?, ?, ?, ?, ?, ?, ?)",
            { code, type, title, cont, url, m_s.userId, m_clock.dateTimeText(m_clock.now()) });
        // Has to be read before the loop, since each insert into notice_classes changes the last
        // inserted id.
        long long noticeId = m_db.lastInsertId();
        for (long long classId : classIds)
            m_db.run("INSERT INTO notice_classes (notice_id, class_id) VALUES (?, ?)", { noticeId, classId });
    });
    return accepted("发布成功");
}

core::Value Apps::headMessage(const Params&)
{
    // No date is compared: the newest message is shown until a newer one is sent. The refusal is
    // left for the case where there is no message at all.
    auto row = m_db.queryOne("SELECT h.head_code, h.content, h.created, h.good_num, u.user_name, u.user_pic FROM head_messages h "
                             "JOIN users u ON u.id = h.user_id ORDER BY h.created DESC, h.id DESC LIMIT 1");
    if (!row)
        return refused("今日暂无头条");
    auto reply = accepted("今日头条");
    reply["head_message"] = core::Value {
        { "head_code", core::textAt(*row, "head_code") },
        { "head_send_time", core::textAt(*row, "created") },
        { "head_content", core::textAt(*row, "content") },
        { "head_user", core::textAt(*row, "user_name") },
        { "head_user_pic", core::textAt(*row, "user_pic") },
        { "head_good_num", std::to_string(core::intAt(*row, "good_num")) },
    };
    return reply;
}

// Adds a row and leaves earlier messages in place; headMessage shows the new one because it reads
// the latest. The count of likes starts at 0.
core::Value Apps::sendHeadMessage(const Params& p)
{
    std::string message = p.text("message");
    if (message.empty())
        return refused("请输入头条内容");
    // Counted in UTF-16 units as in publishNotice; exactly 100 still passes.
    if (core::utf16Length(message) > 100)
        return refused("头条内容不能超过100字");
    m_db.run("INSERT INTO head_messages (head_code, content, user_id, created, good_num) VALUES (?, ?, ?, ?, 0)",
        { appsKey("head|" + m_s.pkUser + "|" + std::to_string(m_clock.now().seconds) + "|" + core::randomBytes(8)), message,
            m_s.userId, m_clock.dateTimeText(m_clock.now()) });
    return accepted("头条发送成功");
}

core::Value Apps::personInfoShow(const Params&)
{
    auto reply = accepted("获取成功");
    // A user without a row is not an error: the reply is still accepted and has the same keys,
    // with empty texts and "0" for want_new_phone.
    auto row = m_db.queryOne("SELECT * FROM freshman_data WHERE user_id = ?", { m_s.userId });
    // Each name is both the column read and the key sent, so the spelling "home_adress" has to
    // stay as the table and the client know it.
    for (const char* key : { "id_card", "high_school", "home_adress", "parents", "relationship", "contact", "anticipate_date" })
        reply[key] = row ? core::textAt(*row, key) : "";
    reply["want_new_phone"] = row ? core::textAt(*row, "want_new_phone", "0") : "0";
    return reply;
}

core::Value Apps::itemList(const Params& p)
{
    std::string category = p.text("pk_new_join_type");
    // An unknown category is refused here; the query below would answer it with an empty list,
    // just like a category that has no items.
    bool known = std::any_of(std::begin(kRookieCategories), std::end(kRookieCategories),
        [&](const RookieCategory& c) { return category == c.pk; });
    if (!known)
        return refused("入学事项类别不存在");
    auto reply = accepted("获取成功");
    core::Value list = core::Value::array();
    // The LEFT JOIN keeps items the user has never touched, and COALESCE gives them status '0'.
    // The test on s.user_id belongs to the join: in the WHERE clause it would drop exactly those
    // items. The values follow the order of the question marks, first the user, then the category.
    for (const auto& row : m_db.query("SELECT i.*, COALESCE(s.status, '0') AS status FROM rookie_items i "
                                      "LEFT JOIN rookie_status s ON s.pk_item = i.pk_item AND s.user_id = ? "
                                      "WHERE i.category = ? ORDER BY i.sort",
             { m_s.userId, category })) {
        list.push_back(core::Value {
            { "pk_item", core::textAt(row, "pk_item") },
            { "item_name", core::textAt(row, "item_name") },
            { "item_type", core::intAt(row, "item_type") },
            { "item_value", core::Value { { "before", core::textAt(row, "before_text") }, { "after", core::textAt(row, "after_text") } } },
            { "is_required", core::textAt(row, "is_required") },
            { "item_status", core::textAt(row, "status") },
        });
    }
    reply["list"] = list;
    return reply;
}

core::Value Apps::itemOperation(const Params& p)
{
    std::string pk = p.text("pk_item");
    std::string key = p.text("item_key");
    // item_key is stored as the status itself, so only the two values that the lists understand
    // are let through: "1" for done and "0" for not done.
    if (key != "0" && key != "1")
        return refused("办理状态不正确");
    auto item = m_db.queryOne("SELECT item_type FROM rookie_items WHERE pk_item = ?", { pk });
    if (!item)
        return refused("入学事项不存在");
    // Only items of type 0 can be ticked off. The seeded line that merely names a place,
    // 审核地点：体育馆一楼, has type 1 and is refused here.
    if (core::intAt(*item, "item_type") != 0)
        return refused("该事项无需确认");
    // The primary key (user_id, pk_item) makes this replace the user's earlier answer, so repeated
    // taps leave one row. Undoing writes "0" instead of deleting the row, which the lists show
    // just like an item never touched.
    m_db.run("INSERT OR REPLACE INTO rookie_status (user_id, pk_item, status, updated) VALUES (?, ?, ?, ?)",
        { m_s.userId, pk, key, m_clock.dateTimeText(m_clock.now()) });
    return accepted(key == "1" ? "已确认办理" : "已取消办理");
}

core::Value Apps::personItems(const Params&)
{
    auto reply = accepted("获取成功");
    core::Value list = core::Value::array();
    // Takes the items of all categories at once, in the order of kRookieCategories and then by
    // sort. Only type 0 is listed, the items itemOperation accepts, so 11 of the 12 seeded items
    // appear.
    for (const auto& row : m_db.query("SELECT i.pk_item, i.item_name, i.is_required, i.item_type, COALESCE(s.status, '0') AS status "
                                      "FROM rookie_items i LEFT JOIN rookie_status s ON s.pk_item = i.pk_item AND s.user_id = ? "
                                      "WHERE i.item_type = 0 ORDER BY i.category_sort, i.sort",
             { m_s.userId })) {
        list.push_back(core::Value {
            { "pk_item", core::textAt(row, "pk_item") },
            { "item_name", core::textAt(row, "item_name") },
            { "is_required", core::textAt(row, "is_required") },
            { "is_ok", core::textAt(row, "status") == "0" ? "0" : "1" },
        });
    }
    reply["list"] = list;
    return reply;
}

// ---- seed -------------------------------------------------------------------------------------

void seedApps(Database& db, SchoolClock& clock)
{
    struct AppRow {
        const char* appid;
        const char* code;
        const char* name;
        const char* pic;
    };
    // The seven apps the client knows, and one it does not (its tile does nothing).
    const AppRow apps[] = {
        { "1DF6D67CF084A44E2DA005FFABAA5532", "notice", "通知公告", "tzgg.png" },
        { "395444273E5CD6247054DEA86E117AFD", "community", "校园社区", "xysq.png" },
        { "0A58B447FEE827BBD1023A8A4887CF49", "rookie", "新生入学", "xsrx.png" },
        { "005660B060B37D27ECF62DE51FCA4EE1", "website", "学院官网", "xygw.png" },
        { "1EFEBDF067E68BBC576D8FCF588DFD51", "practice", "实习管理", "sxgl.png" },
        { "3475F6596852080AFD5DE68830E1231E", "statistic", "考勤统计", "kqtj.png" },
        { "1B3E3324EF216CD9A92C1683E4D19BA7", "leave", "请假审批", "qjsp.png" },
        { "6C1F0E2B9A7D4C3E8F5A0B1C2D3E4F50", "card", "校园一卡通", "ykt.png" },
    };
    // The position in each array becomes the display order, starting from 0; the counter is set
    // back before each of the next tables.
    int sort = 0;
    for (const auto& a : apps)
        db.run("INSERT INTO apps (appid, app_code, app_name, app_head_pic, sort) VALUES (?, ?, ?, ?, ?)",
            { a.appid, a.code, a.name, a.pic, sort++ });

    const char* banners[][3] = {
        { "/banner/welcome.png", "欢迎新同学入学", "/" },
        { "/banner/library.png", "图书馆延长开放时间", "/?notice=library" },
        { "/banner/sports.png", "春季运动会报名开始", "/?notice=sports" },
    };
    sort = 0;
    for (const auto& b : banners)
        db.run("INSERT INTO banners (pic_url, show_text, link_url, sort) VALUES (?, ?, ?, ?)", { b[0], b[1], b[2], sort++ });

    // Their icons are drawn pictures (seedCollegePictures stores them).
    const char* buildings[][3] = {
        { "计算机学院", "/pic/college-cs.png", "/?college=cs" },
        { "外国语学院", "/pic/college-fl.png", "/?college=fl" },
        { "图书馆", "/pic/college-library.png", "/?college=library" },
        { "教务处", "/pic/college-academic.png", "/?college=academic" },
    };
    // build_id is hashed from the name and is UNIQUE, so two buildings of the same name would make
    // the seeding fail.
    sort = 0;
    for (const auto& b : buildings)
        db.run("INSERT INTO buildings (build_id, build_name, build_icon, build_url, sort) VALUES (?, ?, ?, ?, ?)",
            { appsKey(std::string("building|") + b[0]), b[0], b[1], b[2], sort++ });

    // Read once, so the ages of all seeded notices and of the headline are measured from the same
    // moment.
    auto now = clock.now();
    // Answers 0 for a missing user, which the callers below take as "leave this out"; the users
    // inserted by the seeds get ids from 1 up.
    auto userId = [&](const char* code) -> long long {
        auto row = db.queryOne("SELECT id FROM users WHERE user_code = ?", { code });
        return row ? core::intAt(*row, "id") : 0;
    };
    auto classId = [&](const char* name) -> long long {
        auto row = db.queryOne("SELECT id FROM classes WHERE class_name = ?", { name });
        return row ? core::intAt(*row, "id") : 0;
    };
    struct NoticeRow {
        const char* key;
        const char* author;
        const char* title;
        const char* cont;
        // Days before the moment of seeding: 3 puts the notice 259200 seconds back.
        double ageDays;
        std::vector<const char*> classes;
    };
    const NoticeRow notices[] = {
        { "exam", "T20100001", "期中考试安排", "各位同学：\r\n期中考试将于第九周进行，请按时到指定考场参加考试，携带学生证和身份证。\r\n考试期间不得携带手机进入考场。",
            1, { "软件工程1501班", "软件工程1502班" } },
        { "lab", "T20100001", "实验室开放通知", "计算机实验室 C305 本周六全天开放，需要补做实验的同学请提前预约。", 3,
            { "软件工程1501班" } },
        { "welcome", "admin", "新生报到须知", "欢迎2016级新同学！报到当天请携带录取通知书、身份证和档案，到体育馆办理报到手续。宿舍钥匙在各宿舍楼值班室领取。",
            5, { "计算机2016级1班" } },
        { "holiday", "admin", "清明节放假安排", "清明节放假三天，假期间请注意安全，按时返校。", 7,
            { "软件工程1501班", "英语1501班", "计算机2016级1班", "软件工程1502班" } },
    };
    // A notice whose author is missing is skipped whole, whereas a missing class costs only its
    // own row. The class 软件工程1502班 is inserted by Service::seedDemoWeek, so notices reach it only
    // if that ran earlier.
    for (const auto& n : notices) {
        long long author = userId(n.author);
        if (!author)
            continue;
        db.run("INSERT INTO notices (notice_code, notice_type, title, cont, url, user_id, created) VALUES (?, '1', ?, ?, '', ?, ?)",
            { appsKey(std::string("notice|") + n.key), n.title, n.cont, author, clock.dateTimeText(now.addingSeconds(-86400.0 * n.ageDays)) });
        long long noticeId = db.lastInsertId();
        for (const char* c : n.classes)
            if (long long id = classId(c))
                db.run("INSERT INTO notice_classes (notice_id, class_id) VALUES (?, ?)", { noticeId, id });
    }

    if (long long author = userId("T20100001"))
        db.run("INSERT INTO head_messages (head_code, content, user_id, created, good_num) VALUES (?, ?, ?, ?, 12)",
            { appsKey("head|seed"), "春暖花开，图书馆前的樱花开了，课间记得去看看！", author,
                clock.dateTimeText(now.addingSeconds(-3600)) });

    struct ItemRow {
        // An index into kRookieCategories, which has to stay between 0 and 2.
        int category;
        const char* name;
        int type;
        const char* required;
    };
    // pk_item is hashed from the name alone and is the primary key, so a name may appear only
    // once, even across categories.
    const ItemRow items[] = {
        { 0, "录取通知书核验", 0, "1" },
        { 0, "身份证核验", 0, "1" },
        { 0, "档案提交", 0, "1" },
        { 0, "入学体检", 0, "0" },
        { 0, "审核地点：体育馆一楼", 1, "0" },
        { 1, "缴纳住宿费", 0, "1" },
        { 1, "领取宿舍钥匙", 0, "1" },
        { 1, "领取床上用品", 0, "0" },
        { 2, "缴纳学费", 0, "1" },
        { 2, "办理校园卡", 0, "1" },
        { 2, "学籍注册", 0, "1" },
        { 2, "参加入学教育", 0, "0" },
    };
    // The counter runs on through all categories: the items of category 1 start at 5. That does no
    // harm, since the queries filter by category or sort by it first.
    sort = 0;
    for (const auto& i : items)
        db.run("INSERT INTO rookie_items (pk_item, category, category_sort, item_name, item_type, before_text, after_text, "
               "is_required, sort) VALUES (?, ?, ?, ?, ?, '未办理', '已办理', ?, ?)",
            { upperKey(std::string("rookie-item|") + i.name), kRookieCategories[i.category].pk, i.category, i.name, i.type,
                i.required, sort++ });
}

} // namespace

// Can be called on every start: existing tables are kept, and the sample rows are written only
// once. The users table must exist beforehand, because the check below queries it.
void prepareApps(Database& db, SchoolClock& clock)
{
    db.exec(R"SQL(
CREATE TABLE IF NOT EXISTS apps (id INTEGER PRIMARY KEY, appid TEXT UNIQUE NOT NULL, app_code TEXT NOT NULL,
  app_name TEXT NOT NULL, app_head_pic TEXT NOT NULL, sort INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS banners (id INTEGER PRIMARY KEY, pic_url TEXT NOT NULL, show_text TEXT NOT NULL,
  link_url TEXT NOT NULL, sort INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS buildings (id INTEGER PRIMARY KEY, build_id TEXT UNIQUE NOT NULL, build_name TEXT NOT NULL,
  build_icon TEXT NOT NULL, build_url TEXT NOT NULL, sort INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS notices (id INTEGER PRIMARY KEY, notice_code TEXT UNIQUE NOT NULL, notice_type TEXT NOT NULL,
  title TEXT NOT NULL, cont TEXT NOT NULL, url TEXT NOT NULL, user_id INTEGER NOT NULL, created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS notice_classes (notice_id INTEGER NOT NULL, class_id INTEGER NOT NULL,
  PRIMARY KEY (notice_id, class_id));
CREATE TABLE IF NOT EXISTS head_messages (id INTEGER PRIMARY KEY, head_code TEXT UNIQUE NOT NULL, content TEXT NOT NULL,
  user_id INTEGER NOT NULL, created TEXT NOT NULL, good_num INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS rookie_items (pk_item TEXT PRIMARY KEY, category TEXT NOT NULL, category_sort INTEGER NOT NULL,
  item_name TEXT NOT NULL, item_type INTEGER NOT NULL, before_text TEXT NOT NULL, after_text TEXT NOT NULL,
  is_required TEXT NOT NULL, sort INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS rookie_status (user_id INTEGER NOT NULL, pk_item TEXT NOT NULL, status TEXT NOT NULL,
  updated TEXT NOT NULL, PRIMARY KEY (user_id, pk_item));
)SQL");
    // The apps table stands for all the sample data. That works because everything is seeded in
    // one transaction, so a failure halfway leaves apps empty and the next call tries again.
    bool empty = !db.queryOne("SELECT 1 AS one FROM apps LIMIT 1");
    // Without users the notices and the headline would find no author and be left out, and they
    // would never be added later because apps would no longer be empty. Seeding therefore waits
    // for a call made after the users are there.
    bool hasUsers = db.queryOne("SELECT 1 AS one FROM users LIMIT 1").has_value();
    if (empty && hasUsers)
        db.transaction([&] { seedApps(db, clock); });
}

// nullopt means that the name is not one of this service's functions, which differs from a refused
// reply. The name is looked up before the session, so an unknown name gives nullopt even when
// nobody is signed in.
std::optional<core::Value> callApps(Database& db, SchoolClock& clock, const AppsSite& site, std::string_view name,
    const Params& param, const Session* session)
{
    auto it = appsHandlers().find(name);
    if (it == appsHandlers().end())
        return std::nullopt;
    if (!session)
        return refused("请先登录");
    Apps apps(db, clock, site, *session);
    // Calls the member function the table holds for this name, on the object made for this one
    // call.
    return (apps.*(it->second))(param);
}

// The names come out in the sorted order of the map, and they are exactly the ones for which
// callApps gives a reply instead of nullopt.
std::vector<std::string> appsFunctions()
{
    std::vector<std::string> out;
    for (const auto& [name, handler] : appsHandlers())
        out.push_back(name);
    return out;
}

} // namespace sandbox
