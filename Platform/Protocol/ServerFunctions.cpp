/*
 * Builds the table of server functions and answers lookups in it. Short constants and small
 * helpers make the settlement column of each row; makeCatalogue() lists the rows and then appends
 * the second forms as altered copies of their first rows. serverFunctions() runs it once and keeps
 * the result for the life of the process, and findServerFunction() searches that one table by name
 * and form. From a found row, host() and key() derive where a request goes and how one argument is
 * carried.
 */
#include "Platform/Protocol/ServerFunctions.h"

namespace protocol {

namespace {

// One-letter kinds keep the table's rows short. A key written with its name alone gets
// ParamKind::Text from the default in ParamKey, so only the keys carried in another way need a
// letter.
constexpr ParamKind T = ParamKind::Text;
constexpr ParamKind I = ParamKind::Integer;
constexpr ParamKind P = ParamKind::Password;
constexpr ParamKind F = ParamKind::FileData;
constexpr ParamKind E = ParamKind::AlwaysEmpty;
// These two fill the userKey column: whether the request carries the session token.
constexpr bool kToken = true;
constexpr bool kNoToken = false;
// A function that only reads; every other row changes something (or may: a count, a code's tries),
// its request reaches the server once, and it says how its lost answer is settled.
const Settle kReads {};
// For changes that set a value or state outright, such as "Member_ChangeUserPic". makeCatalogue()
// copies these shared constants into the rows, so they have to be initialised before the first
// call of serverFunctions().
const Settle kSame { LostAnswer::RepeatChangesNothing };
// A row with this settlement names no read and no refusal text, because neither would show whether
// the first request arrived.
const Settle kNothingTells { LostAnswer::NothingTells };
// Here a retry is meant to produce another result: a second "System_SendSmsVCode" asks for another
// code, so nothing has to be settled first.
const Settle kNewEachTime { LostAnswer::NewEachTime };
// Settles a lost answer through another function that reads the state. `read` is the name of a row
// in this same catalogue and is kept as a view, so pass a string literal. Leaving cannotTell at
// OnlyReads states that the look always gives an answer. "Organization_Send_HeadMsg" passes
// NothingTells instead, since the newest headline it reads back may be someone else's.
Settle look(std::string_view read, LostAnswer cannotTell = LostAnswer::OnlyReads)
{
    return { LostAnswer::Look, read, {}, cannotTell };
}
// Builds on look() and only turns on repeatHarmless, for a request that may overlap with its own
// earlier copy without doing anything twice. "Member_LoginOut" uses it: the second logout just
// finds the session ended.
Settle lookRepeatHarmless(std::string_view read)
{
    Settle settle = look(read);
    settle.repeatHarmless = true;
    return settle;
}
// Each text is the refusal the platform gives to a repeat, and seeing it after a lost answer means
// that the first request took effect. The wording therefore has to be that of the platform, and a
// function with several such refusals lists them all, as "RollCall_Practice_Sign" does for signing
// in and signing out. The vector is moved into the result, but its elements are views, so the
// texts must be literals.
Settle refusedAsRepeat(std::vector<std::string_view> refusals)
{
    return { LostAnswer::RefusedAsRepeat, {}, std::move(refusals) };
}

// Produces 93 rows: the 91 functions in the order written, then the two second forms. Names, keys
// and refusal texts are views of string literals, which last as long as the program, so rows can
// be copied and moved freely without leaving a view dangling.
std::vector<ServerFunction> makeCatalogue()
{
    // The columns are name, token, keys and settlement; `alternate` is left at false. Keys stand
    // in the order in which they are sent, and {} means that the function takes none. Write the
    // settlement out for every new row: a missing one would default to OnlyReads, onlyReads()
    // would then be true for a change, and the transport would be free to send it twice. Spell
    // names and keys exactly as the server does, even where they look odd ("eased",
    // "home_adress"), because they are matched and sent literally.
    std::vector<ServerFunction> rows {
        // System and member (campus web host).
        { "System_GetVersion", kNoToken, { { "package_name" } }, kReads },
        { "System_SendSmsVCode", kNoToken, { { "sms_type" }, { "phone" } }, kNewEachTime },
        { "System_SmsVerify", kNoToken, { { "sms_type" }, { "phone" }, { "sms_code" } }, kNothingTells },
        { "System_DateTime", kNoToken, {}, kReads },
        { "System_Up_Pic", kToken, { { "filedata", F } }, kNewEachTime },
        { "Member_Check_User", kNoToken, { { "user_code" } }, kReads },
        { "Member_Register", kNoToken,
          { { "user_code" }, { "user_password", P }, { "user_name" }, { "user_type" }, { "sex" }, { "birthday" }, { "sms_code" } },
          refusedAsRepeat({ "该手机号已注册" }) },
        { "Member_Login", kNoToken, { { "userid" }, { "userpwd", P }, { "client_local_id" } }, kNewEachTime },
        { "Member_LoginOut", kToken, { { "user_code" }, { "client_local_id" }, { "client_version" } }, lookRepeatHarmless("Member_DetailInfo") },
        { "Member_ChangePassWord", kToken, { { "oldpassword", P }, { "password", P }, { "sms_code" } }, look("Member_DetailInfo") },
        { "Member_ChangeUserPic", kToken, { { "userpic" } }, kSame },
        { "Member_Contacts", kToken, { { "page_num" }, { "page_size" } }, kReads },
        { "Member_Search", kToken, { { "page_num" }, { "page_size" }, { "search_info" } }, kReads },
        { "Member_DetailInfo", kToken, { { "userpk" }, { "easid" } }, kReads },
        { "Member_BoundPhone", kToken, { { "phone_code" } }, kSame },
        { "Member_ChangeInfo", kToken, { { "sex" }, { "birthday" }, { "user_email" }, { "user_phone" }, { "signed" } }, kSame },
        { "Member_Friend_Update", kToken, { { "eased" }, { "update_type" } }, kSame },
        { "Member_Update_Face", kToken, { { "face_key" } }, kSame },
        { "Member_Get_Face", kToken, { { "phone_code" } }, kReads },
        { "Member_Get_Class", kToken, {}, kReads },
        { "Member_CheckUserAndSendSms", kNoToken, { { "user_code" } }, kNewEachTime },
        { "Member_ForgetPassWord", kNoToken, { { "user_code" }, { "password", P }, { "sms_code" } }, kNothingTells },
        { "Member_Get_Integral", kToken, { { "page_num" } }, kReads },
        { "Member_Get_Group", kToken, { { "group_id" } }, kReads },
        { "Member_Get_UserMedal", kToken, { { "user_pk" } }, kReads },
        { "Member_Rookie_PersonInfo", kToken,
          { { "high_school" }, { "home_adress" }, { "parents" }, { "relationship" }, { "contact" }, { "anticipate_date" },
            { "want_new_phone" }, { "id_card" } }, kSame },
        { "Member_Rookie_PersonInfo_show", kToken, {}, kReads },
        { "Member_Rookie_Guide", kToken, {}, kReads },
        { "Member_Rookie_Item_List", kToken, { { "pk_new_join_type" } }, kReads },
        { "Member_Rookie_Item_Operation", kToken, { { "pk_item" }, { "item_key" } }, kSame },
        { "Member_Rookie_Person_Item", kToken, {}, kReads },

        // Organisation and community (campus web host).
        { "Organization_Get_User_Apps", kToken, {}, kReads },
        { "Organization_Get_Notices", kToken, { { "notice_type", I } }, kReads },
        { "Organization_Get_Notices_Detail", kToken, { { "notice_code" } }, kReads },
        { "Organization_Public_Notice", kToken,
          { { "notice_type" }, { "notice_class" }, { "notice_title" }, { "notice_cont" }, { "notice_url" } }, kNothingTells },
        { "Organization_Get_HeadMessage", kToken, {}, kReads },
        { "Organization_PowerCheck", kToken, { { "phone_code" } }, kReads },
        { "Organization_Send_HeadMsg", kToken, { { "message" } }, look("Organization_Get_HeadMessage", LostAnswer::NothingTells) },
        { "Organization_Game_Result", kToken, { { "user_code" }, { "game_id" }, { "game_result" } }, kSame },
        { "Organization_School_Buildings", kToken, {}, kReads },
        { "Organization_Trial_App", kNoToken, { { "trial_name" }, { "trial_cont" }, { "trial_group" } }, kNothingTells },
        { "Organization_Banner_By_AppList", kToken, {}, kReads },
        { "Activity_Find_UserTopicType", kToken, {}, kReads },
        { "Activity_Add_Topic", kToken, { { "pk_topic_type" }, { "topic_name" }, { "topic_value" }, { "topic_pic" } }, look("Activity_My_Topic") },
        { "Activity_Find_TopicList", kToken, { { "pk_topic_type" }, { "page_num" } }, kReads },
        { "Activity_Change_TopicGood", kToken, { { "pk_topic" } }, look("Activity_My_Join_Topic") },
        { "Activity_Add_TopicComm", kToken, { { "pk_topic" }, { "comm_value" } }, look("Activity_Find_TopicCommList") },
        { "Activity_Find_TopicCommList", kToken, { { "pk_topic" }, { "page_num" } }, kReads },
        { "Activity_Del_TopicComm", kToken, { { "pk_topic_comm" } }, refusedAsRepeat({ "留言不存在或已删除" }) },
        { "Activity_My_Topic", kToken, { { "page_num" } }, kReads },
        { "Activity_My_Join_Topic", kToken, { { "page_num" } }, kReads },
        { "Activity_Del_Topic", kToken, { { "pk_topics" } }, refusedAsRepeat({ "话题不存在或已删除" }) },
        // Counts a view of the topic.
        { "Activity_Find_TopicItem", kToken, { { "pk_topic" } }, kNewEachTime },
        { "Activity_Report_Topic", kToken, { { "pk_topic" }, { "report_type" }, { "report_value" } }, kNothingTells },

        // Lessons, sign records, leave, appeals and statistics (roll-call host).
        { "RollCall_SourceListDay", kToken, { { "date" } }, kReads },
        { "RollCall_SignInSource", kToken,
          { { "pk_kestro_syllabus_user" }, { "sign_in_type", I }, { "u_begin_time" }, { "late_time_length", I },
            { "late_num", I }, { "ask_leave_num", I }, { "in_longitude" }, { "in_latitude" } },
          refusedAsRepeat({ "已经签到过了，不能重复签到" }) },
        { "RollCall_SignOutSource", kToken,
          { { "pk_kestro_syllabus_user" }, { "sign_out_type" }, { "u_end_time" }, { "leave_ago_time_length", I },
            { "leave_num", I }, { "ask_leave_num", I }, { "out_longitude", E }, { "out_latitude", E },
            { "reviewscore" }, { "reviewcontent" }, { "sign_in_type" }, { "u_begin_time" },
            { "late_time_length", I }, { "late_num", I }, { "in_longitude", E }, { "in_latitude", E } },
          refusedAsRepeat({ "已经签退过了，不能重复签退" }) },
        { "RollCall_LeaveApply", kToken, { { "leave_start" }, { "leave_end" }, { "leave_reason" }, { "leave_type" } }, look("RollCall_LeaveRecord") },
        { "RollCall_LeaveRecord", kToken, { { "date" }, { "type" } }, kReads },
        { "RollCall_DealLeaveRecord", kToken, { { "record_id" }, { "record_action" } }, look("RollCall_LeaveRecord") },
        { "RollCall_SourceSignList", kToken, { { "date" }, { "pk_syllabus_user" } }, kReads },
        { "RollCall_Explain_Apply", kToken, { { "source_code" }, { "source_teacher_code" }, { "reason" }, { "record_id" } }, look("RollCall_Explain_Item") },
        { "RollCall_Explain_Deal", kToken, { { "record_id" }, { "deal_type" } },
          refusedAsRepeat({ "你已经作过证了", "这条申诉已经有结果了" }) },
        { "RollCall_Explain_Record", kToken, { { "explain_item_code" } }, kReads },
        { "RollCall_Explain_Item", kToken, { { "record_id" } }, kReads },
        { "RollCall_Explain_Replay", kToken, { { "explain_item_code" } }, kSame },
        { "RollCall_Source_Score", kToken, { { "sourcepk" } }, kReads },
        { "RollCall_LeaveSick", kToken, { { "record_id" } }, look("RollCall_LeaveRecord") },
        { "RollCall_PersonTotalSign", kToken, { { "source_code" }, { "user_code" }, { "start" }, { "end" } }, kReads },
        { "RollCall_LessonSignDetail", kToken, { { "source_code" }, { "user_code" }, { "start" }, { "end" }, { "classpk" } }, kReads },
        { "RollCall_all_Source", kToken, { { "user_code" } }, kReads },
        { "RollCall_SourceSignDetail", kToken, { { "source_pk" } }, kReads },
        { "RollCall_ClassSignCount", kToken, { { "class_pk" }, { "start" }, { "end" } }, kReads },
        { "RollCall_SourceSignCount", kToken, { { "source_pk" } }, kReads },
        { "RollCall_Source_Score_Total", kToken, { { "sourcepk" } }, kReads },
        { "RollCall_Source_Score_Item", kToken, { { "sourcepk" }, { "sort_type" }, { "page_num" } }, kReads },

        // Internship (roll-call host).
        { "RollCall_Practice_List", kToken, {}, kReads },
        { "RollCall_Practice_Detail", kToken, { { "practicepk" } }, kReads },
        { "RollCall_Practice_Sign", kToken,
          { { "practicepk" }, { "longitude" }, { "latitude" }, { "signtype" }, { "signstatus" }, { "addr" }, { "work_vote" },
            { "pk_work_corp" }, { "work_pic" } }, refusedAsRepeat({ "今天已经签到过了", "今天已经签退过了" }) },
        { "RollCall_Practice_CountData_For_Stu", kToken, { { "practicepk" } }, kReads },
        { "RollCall_Practice_DetailData_For_Stu", kToken, { { "practicepk" } }, kReads },
        { "RollCall_Practice_Addrs_Add", kToken,
          { { "corp_name" }, { "corp_manager" }, { "corp_dept" }, { "corp_cont" }, { "corp_addr" }, { "user_station" },
            { "corp_post" }, { "station_none" }, { "is_default" } }, look("RollCall_Practice_Addrs_List") },
        { "RollCall_Practice_Addrs_Change", kToken,
          { { "pk_exer_addrs" }, { "corp_name" }, { "corp_manager" }, { "corp_dept" }, { "corp_cont" }, { "corp_addr" },
            { "user_station" }, { "corp_post" }, { "station_none" }, { "is_default" } }, kSame },
        { "RollCall_Practice_Addrs_Delete", kToken, { { "pk_exer_addrs" } }, refusedAsRepeat({ "实习单位不存在" }) },
        { "RollCall_Practice_Addrs_List", kToken, {}, kReads },
        { "RollCall_Practice_Addrs_Item", kToken, { { "pk_exer_addrs" } }, kReads },
        { "RollCall_Practice_Vote_Change", kToken, { { "pk_exer_work" }, { "work_vote" }, { "pk_work_corp" }, { "work_pic" } }, kSame },
        { "RollCall_Practice_Vote_List", kToken, { { "pk_exer" }, { "exer_date" }, { "pk_user" } }, kReads },
        { "RollCall_Practice_Vote_Item", kToken, { { "pk_exer_work" } }, kReads },
        { "RollCall_Practice_Review_Add", kToken, { { "pk_exer_work" }, { "review_vote" } }, refusedAsRepeat({ "该日志已点评" }) },
        { "RollCall_Practice_Review_Delete", kToken, { { "pk_review" } }, refusedAsRepeat({ "点评不存在" }) },
    };

    // Second forms: the sign-in the developer console sends from the main thread (the same request),
    // and the sign-out of the offline upload, which sends the stored rating as a number.
    for (std::string_view name : { "RollCall_SignInSource", "RollCall_SignOutSource" }) {
        // Walks by index because push_back() below may reallocate the vector, which would
        // invalidate iterators and references to its rows.
        for (size_t i = 0; i < rows.size(); ++i) {
            // Matches on the name alone, which finds the first form, since the twins are added
            // behind all the listed rows.
            if (rows[i].comm != name)
                continue;
            // A full copy, so the keys, token flag and settlement of the two forms start out
            // equal, and the changes below leave the first row as it is.
            ServerFunction twin = rows[i];
            // The flag is what tells the two rows apart in findServerFunction(), as their names
            // are equal.
            twin.alternate = true;
            // Changes one key of the sign-out only: a rating "4" goes out as the JSON number 4 in
            // the second form, and as the text "4" in the first. For the sign-in the condition is
            // false for every key, so its twin differs from the first row in nothing but the flag.
            for (auto& key : twin.keys) {
                if (name == "RollCall_SignOutSource" && key.name == "reviewscore")
                    key.kind = ParamKind::Integer;
            }
            // Appending keeps the first forms at their places, with the sign-in twin at index 91
            // and the sign-out twin at index 92.
            rows.push_back(std::move(twin));
            // Needed to end the search: the row just added has the same name, so going on would
            // reach it, copy it again and never finish.
            break;
        }
    }
    return rows;
}

} // namespace

// The host follows from the name and is not stored, so a new "RollCall_" row is routed without
// further work. The test is case-sensitive and includes the underscore; any other prefix, as in
// "Activity_My_Topic", gives the campus web host.
ServerHost ServerFunction::host() const
{
    return comm.starts_with("RollCall_") ? ServerHost::RollCall : ServerHost::CampusWeb;
}

// Compares whole names, exactly: in the "Member_DetailInfo" row "userpk" is found, while
// "user_pk", a key of "Member_Get_UserMedal", gives nullptr. The pointer leads into this row's own
// `keys`, so it is good only while the row exists and that vector is unchanged.
const ParamKey* ServerFunction::key(std::string_view name) const
{
    for (const auto& k : keys)
        if (k.name == name)
            return &k;
    return nullptr;
}

// Hands out a reference to the one shared table.
const std::vector<ServerFunction>& serverFunctions()
{
    // Built at the first call, and the language guarantees a single construction even when several
    // threads arrive together. Being const, the vector never grows afterwards, so pointers to its
    // rows and keys stay valid until the program ends.
    static const std::vector<ServerFunction> rows = makeCatalogue();
    return rows;
}

// A linear search over the table, returning a pointer into it that the caller must not delete.
const ServerFunction* findServerFunction(std::string_view comm, bool alternate)
{
    for (const auto& row : serverFunctions()) {
        // Name and form must both agree. Asking for the second form of a function that has only
        // one, as with "Member_Login" and alternate = true, gives nullptr and does not fall back
        // to the first form, so callers that pass true need to handle that.
        if (row.comm == comm && row.alternate == alternate)
            return &row;
    }
    return nullptr;
}

} // namespace protocol
