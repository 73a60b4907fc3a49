/*
 * Joins two tables about the server's functions: the protocol's rows, which describe the requests,
 * and a local list of the parameters the sandbox reads or leaves unread. The join runs once, on
 * first use, and its result is kept until the program ends, so lookups can hand out pointers into
 * it. Params checks a handler's reads against the joined entry and throws on a key not declared
 * there. Separately, both sides can be turned into plain key tables and compared, which shows
 * where the local list and the protocol disagree.
 */
#include "Sandbox/base/Catalogue.h"

#include "Sandbox/base/Params.h"

#include <algorithm>
#include <unordered_map>

namespace sandbox {

namespace {

// What the sandbox takes of each function's "Param": the keys its handler reads, then the keys the
// client sends that the sandbox leaves unread (and why). Together they must be the row's keys.
struct Takes {
    // Has to equal the row's name exactly, since the join is by this text. An entry whose name
    // matches no row is dropped by build() without an error; only a comparison of the key tables
    // brings it to light.
    std::string_view function;
    std::vector<std::string_view> reads;
    // The default lets an entry with nothing unread leave out its third pair of braces.
    std::vector<std::string_view> unread = {};
};

// When a handler starts to read another key, add it to the first list here, or Params throws on
// the read. When a key is no longer read but still sent, move it to the second list rather than
// delete it, or keyDifferences() reports it.
const std::vector<Takes>& takes()
{
    // A local static is built on the first call, and only once even when several threads arrive
    // together. The string views point at literals, and build() keeps pointers to the elements
    // while it runs, so the list must stay constant.
    static const std::vector<Takes> all {
        // Unread: one version for every package.
        { "System_GetVersion", {}, { "package_name" } },
        { "System_SendSmsVCode", { "sms_type", "phone" } },
        { "System_SmsVerify", { "sms_type", "phone", "sms_code" } },
        { "System_DateTime", {} },
        { "System_Up_Pic", { "filedata" } },
        { "Member_Check_User", { "user_code" } },
        { "Member_Register",
          { "user_code", "user_password", "user_name", "user_type", "sex", "birthday", "sms_code" } },
        // Unread: the reply carries the account's own device identifier.
        { "Member_Login", { "userid", "userpwd" }, { "client_local_id" } },
        // Unread: the token names the session that ends.
        { "Member_LoginOut", { "user_code" }, { "client_local_id", "client_version" } },
        // Unread: the old password proves the person.
        { "Member_ChangePassWord", { "oldpassword", "password" }, { "sms_code" } },
        { "Member_ChangeUserPic", { "userpic" } },
        { "Member_Contacts", { "page_num", "page_size" } },
        { "Member_Search", { "page_num", "page_size", "search_info" } },
        { "Member_DetailInfo", { "userpk", "easid" } },
        { "Member_BoundPhone", { "phone_code" } },
        { "Member_ChangeInfo", { "sex", "birthday", "user_email", "user_phone", "signed" } },
        { "Member_Friend_Update", { "eased", "update_type" } },
        { "Member_Update_Face", { "face_key" } },
        { "Member_Get_Face", { "phone_code" } },
        { "Member_Get_Class", {} },
        { "Member_CheckUserAndSendSms", { "user_code" } },
        { "Member_ForgetPassWord", { "user_code", "password", "sms_code" } },
        { "Member_Get_Integral", { "page_num" } },
        { "Member_Get_Group", { "group_id" } },
        { "Member_Get_UserMedal", { "user_pk" } },
        { "Member_Rookie_PersonInfo",
          { "high_school", "home_adress", "parents", "relationship", "contact", "anticipate_date", "want_new_phone",
            "id_card" } },
        { "Member_Rookie_PersonInfo_show", {} },
        { "Member_Rookie_Guide", {} },
        { "Member_Rookie_Item_List", { "pk_new_join_type" } },
        { "Member_Rookie_Item_Operation", { "pk_item", "item_key" } },
        { "Member_Rookie_Person_Item", {} },
        { "Organization_Get_User_Apps", {} },
        // Unread: every kind of notice in one list.
        { "Organization_Get_Notices", {}, { "notice_type" } },
        { "Organization_Get_Notices_Detail", { "notice_code" } },
        { "Organization_Public_Notice",
          { "notice_type", "notice_class", "notice_title", "notice_cont", "notice_url" } },
        { "Organization_Get_HeadMessage", {} },
        // Unread: the face check is one switch for every phone.
        { "Organization_PowerCheck", {}, { "phone_code" } },
        { "Organization_Send_HeadMsg", { "message" } },
        { "Organization_Game_Result", { "user_code", "game_id", "game_result" } },
        { "Organization_School_Buildings", {} },
        { "Organization_Trial_App", { "trial_name", "trial_cont", "trial_group" } },
        { "Organization_Banner_By_AppList", {} },
        { "Activity_Find_UserTopicType", {} },
        { "Activity_Add_Topic", { "pk_topic_type", "topic_name", "topic_value", "topic_pic" } },
        { "Activity_Find_TopicList", { "pk_topic_type", "page_num" } },
        { "Activity_Change_TopicGood", { "pk_topic" } },
        { "Activity_Add_TopicComm", { "pk_topic", "comm_value" } },
        { "Activity_Find_TopicCommList", { "pk_topic", "page_num" } },
        { "Activity_Del_TopicComm", { "pk_topic_comm" } },
        { "Activity_My_Topic", { "page_num" } },
        { "Activity_My_Join_Topic", { "page_num" } },
        { "Activity_Del_Topic", { "pk_topics" } },
        { "Activity_Find_TopicItem", { "pk_topic" } },
        { "Activity_Report_Topic", { "pk_topic", "report_type", "report_value" } },
        { "RollCall_SourceListDay", { "date" } },
        // Unread: lateness and the counts are worked out from the time.
        { "RollCall_SignInSource",
          { "pk_kestro_syllabus_user", "sign_in_type", "u_begin_time", "in_longitude", "in_latitude" },
          { "late_time_length", "late_num", "ask_leave_num" } },
        // Unread: the counts are worked out from the times, and the coordinates come empty.
        { "RollCall_SignOutSource",
          { "pk_kestro_syllabus_user", "sign_out_type", "u_end_time", "reviewscore", "reviewcontent",
            "u_begin_time" },
          { "leave_ago_time_length", "leave_num", "ask_leave_num", "out_longitude", "out_latitude", "sign_in_type",
            "late_time_length", "late_num", "in_longitude", "in_latitude" } },
        { "RollCall_LeaveApply", { "leave_start", "leave_end", "leave_reason", "leave_type" } },
        { "RollCall_LeaveRecord", { "date", "type" } },
        { "RollCall_DealLeaveRecord", { "record_id", "record_action" } },
        { "RollCall_SourceSignList", { "date", "pk_syllabus_user" } },
        { "RollCall_Explain_Apply", { "source_code", "source_teacher_code", "reason", "record_id" } },
        { "RollCall_Explain_Deal", { "record_id", "deal_type" } },
        // Unread: every appeal of the signed-in witness.
        { "RollCall_Explain_Record", {}, { "explain_item_code" } },
        { "RollCall_Explain_Item", { "record_id" } },
        { "RollCall_Explain_Replay", { "explain_item_code" } },
        { "RollCall_Source_Score", { "sourcepk" } },
        { "RollCall_LeaveSick", { "record_id" } },
        { "RollCall_PersonTotalSign", { "source_code", "user_code", "start", "end" } },
        // Unread: the class follows from the student.
        { "RollCall_LessonSignDetail", { "source_code", "user_code", "start", "end" }, { "classpk" } },
        { "RollCall_all_Source", { "user_code" } },
        { "RollCall_SourceSignDetail", { "source_pk" } },
        { "RollCall_ClassSignCount", { "class_pk", "start", "end" } },
        { "RollCall_SourceSignCount", { "source_pk" } },
        { "RollCall_Source_Score_Total", { "sourcepk" } },
        { "RollCall_Source_Score_Item", { "sourcepk", "sort_type", "page_num" } },
        { "RollCall_Practice_List", {} },
        { "RollCall_Practice_Detail", { "practicepk" } },
        { "RollCall_Practice_Sign",
          { "practicepk", "longitude", "latitude", "signtype", "signstatus", "addr", "work_vote", "pk_work_corp",
            "work_pic" } },
        { "RollCall_Practice_CountData_For_Stu", { "practicepk" } },
        { "RollCall_Practice_DetailData_For_Stu", { "practicepk" } },
        { "RollCall_Practice_Addrs_Add",
          { "corp_name", "corp_manager", "corp_dept", "corp_cont", "corp_addr", "user_station", "corp_post",
            "station_none", "is_default" } },
        { "RollCall_Practice_Addrs_Change",
          { "pk_exer_addrs", "corp_name", "corp_manager", "corp_dept", "corp_cont", "corp_addr", "user_station",
            "corp_post", "station_none", "is_default" } },
        { "RollCall_Practice_Addrs_Delete", { "pk_exer_addrs" } },
        { "RollCall_Practice_Addrs_List", {} },
        { "RollCall_Practice_Addrs_Item", { "pk_exer_addrs" } },
        { "RollCall_Practice_Vote_Change", { "pk_exer_work", "work_vote", "pk_work_corp", "work_pic" } },
        // Unread: the signed-in student's own logs.
        { "RollCall_Practice_Vote_List", { "pk_exer", "exer_date" }, { "pk_user" } },
        { "RollCall_Practice_Vote_Item", { "pk_exer_work" } },
        { "RollCall_Practice_Review_Add", { "pk_exer_work", "review_vote" } },
        { "RollCall_Practice_Review_Delete", { "pk_review" } },
    };
    return all;
}

// RollCall is the one value tested for, so a row with any other protocol host is filed under
// Campus.
Host hostOf(const protocol::ServerFunction& row)
{
    return row.host() == protocol::ServerHost::RollCall ? Host::RollCall : Host::Campus;
}

// Makes one entry for each row that is not an alternate, in the order of the protocol's table.
// Name, host, token rule and password fields come from the row, and the read and unread keys from
// takes().
std::vector<FunctionInfo> build()
{
    std::unordered_map<std::string_view, const Takes*> taken;
    // If a function were listed twice in takes(), the later entry would replace the earlier one
    // here, while takenKeys() would merge the two. Keep one entry for each function.
    for (const auto& t : takes())
        taken[t.function] = &t;
    std::vector<FunctionInfo> out;
    for (const auto& row : protocol::serverFunctions()) {
        if (row.alternate)
            continue; // a second form of a function listed already
        // The values are matched to FunctionInfo's members by position, so a change in the order
        // of that struct has to be repeated here. The entry keeps the row's address, which
        // requires the protocol's table to stay in place as long as the catalogue.
        FunctionInfo f { row.comm, hostOf(row), row.userKey, {}, &row, {}, {} };
        // Password fields are found by the kind the row gives them, so a new one needs no change
        // here.
        for (const auto& key : row.keys)
            if (key.kind == protocol::ParamKind::Password)
                f.passwordFields.push_back(key.name);
        // A row without an entry in takes() is still listed, but with both lists empty:
        // findFunction() finds it, and a handler that reads a parameter of it through Params gets
        // an exception.
        if (auto it = taken.find(row.comm); it != taken.end()) {
            f.reads = it->second->reads;
            f.unread = it->second->unread;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Nothing changes the vector after it is built, so pointers and spans into it stay valid until
// static objects are destroyed at exit.
const std::vector<FunctionInfo>& catalogue()
{
    static const std::vector<FunctionInfo> all = build();
    return all;
}
} // namespace

// Compares names exactly, case included. The pointer returned belongs to the catalogue and must
// not be deleted.
const FunctionInfo* findFunction(std::string_view name)
{
    for (const auto& f : catalogue())
        if (f.name == name)
            return &f;
    return nullptr;
}

std::span<const FunctionInfo> allFunctions()
{
    return catalogue();
}

std::string_view hostName(Host host)
{
    return host == Host::Campus ? "campus" : "rollcall";
}

// Alternate rows are not skipped here as they are in build(): rows that share a name add their
// keys to one set, so a key that appears only in a second form of a function counts too.
KeyTable rowKeys(std::span<const protocol::ServerFunction> rows)
{
    KeyTable out;
    for (const auto& row : rows) {
        // Indexing creates the entry before a key is added, so a function without parameters, such
        // as Member_Get_Class, is present with an empty set. Without the entry, keyDifferences()
        // would report the function as known to one side only.
        auto& keys = out[std::string(row.comm)];
        for (const auto& key : row.keys)
            keys.insert(std::string(key.name));
    }
    return out;
}

// Reads takes() directly rather than the catalogue, because build() has already dropped entries
// that match no row, and those are among the mistakes the comparison should find. Read and unread
// keys go into one set, as the client sends both kinds.
KeyTable takenKeys()
{
    KeyTable out;
    for (const auto& t : takes()) {
        auto& keys = out[std::string(t.function)];
        keys.insert(t.reads.begin(), t.reads.end());
        keys.insert(t.unread.begin(), t.unread.end());
    }
    return out;
}

// An empty result means both sides name the same functions with the same keys. If "unread" lost
// "package_name" for System_GetVersion, for example, the result would hold one line saying that
// the client sends it and the sandbox does not take it.
std::vector<std::string> keyDifferences(const KeyTable& client, const KeyTable& sandbox)
{
    std::vector<std::string> out;
    for (const auto& [name, keys] : client) {
        auto it = sandbox.find(name);
        if (it == sandbox.end()) {
            out.push_back(name + ": only the client sends it");
            // There is no second set to compare with, and going on would dereference the end
            // iterator.
            continue;
        }
        for (const auto& key : keys)
            if (!it->second.contains(key))
                out.push_back(name + ": the client sends \"" + key + "\", which the sandbox does not take");
        for (const auto& key : it->second)
            if (!keys.contains(key))
                out.push_back(name + ": the sandbox takes \"" + key + "\", which the client does not send");
    }
    // Functions known to both sides were compared key by key above, so this pass looks only for
    // names the client lacks.
    for (const auto& [name, keys] : sandbox)
        if (!client.contains(name))
            out.push_back(name + ": only the sandbox takes it");
    return out;
}

// ---- Params ------------------------------------------------------------------------------------


Params::Params(const FunctionInfo& function, const core::Value& value)
    : m_function(&function)
    , m_value(&value)
{
}

// The gate the accessors below pass their key through before they look at the value. It returns
// the key unchanged or throws, so a misspelt key shows up on the first read even when the request
// lacks it. It relies on the function entry and the value outliving this view, which holds only
// pointers to them.
std::string_view Params::declared(std::string_view key) const
{
    const auto& f = *m_function;
    // A lambda, so that the message is put together only when a check fails.
    auto where = [&] { return std::string(f.name) + " reads \"" + std::string(key) + "\""; };
    if (!f.row || !f.row->key(key))
        throw UndeclaredParam(where() + ", which its row in the protocol's table does not have");
    // The key is in the protocol but not in the "reads" list. Reading "client_local_id" in
    // Member_Login ends here: the first check passes if the row has the key, but takes() lists it
    // as unread.
    if (std::find(f.reads.begin(), f.reads.end(), key) == f.reads.end())
        throw UndeclaredParam(where() + ", which the sandbox's catalogue does not list as read");
    return key;
}

// The key is checked before the lookup, so the fallback cannot hide an undeclared key. The numeric
// accessors below work the same way.
std::string Params::text(std::string_view key, std::string_view fallback) const
{
    return core::textAt(*m_value, declared(key), fallback);
}

long long Params::integer(std::string_view key, long long fallback) const
{
    return core::intAt(*m_value, declared(key), fallback);
}

double Params::number(std::string_view key, double fallback) const
{
    return core::doubleAt(*m_value, declared(key), fallback);
}

// Asking whether a key is present counts as reading it, so an optional parameter has to be listed
// under "reads" as well.
bool Params::has(std::string_view key) const
{
    return core::has(*m_value, declared(key));
}

const core::Value* Params::member(std::string_view key) const
{
    return core::member(*m_value, declared(key));
}

} // namespace sandbox
