/*
 * Turns hand-written name lists into one table of function descriptions and answers lookups from
 * it. The table is built on first use and not changed afterwards, so the pointers and spans handed
 * out stay valid while the program runs. Its text is views of string literals, which need no
 * owner.
 */
#include "Sandbox/Catalogue.h"

#include <algorithm>
#include <unordered_map>

namespace sandbox {

namespace {
Host hostOf(std::string_view name)
{
    // The match is case-sensitive and includes the underscore; whatever lacks the prefix counts as
    // Campus, so a function on another host needs a new case here.
    return name.starts_with("RollCall_") ? Host::RollCall : Host::Campus;
}

std::vector<FunctionInfo> build()
{
    // The functions called before a session exists carry no "userKey".
    const std::vector<std::string_view> withoutKey = { "System_GetVersion", "System_SendSmsVCode",
        "System_SmsVerify", "System_DateTime", "Member_Check_User", "Member_Register", "Member_Login",
        "Member_CheckUserAndSendSms", "Member_ForgetPassWord", "Organization_Trial_App" };
    // Keyed by the exact function name. A function missing here gets an empty field list, not an
    // error.
    const std::unordered_map<std::string_view, std::vector<std::string_view>> passwords = {
        { "Member_Register", { "user_password" } },
        { "Member_Login", { "userpwd" } },
        { "Member_ChangePassWord", { "oldpassword", "password" } },
        { "Member_ForgetPassWord", { "password" } },
    };
    // Only names in this list become entries, in this order. A name added just to one of the two
    // tables above has no effect, and a spelling that differs between them silently gives the
    // defaults: a user key and no password fields.
    const std::string_view names[] = {
        "System_GetVersion", "System_SendSmsVCode", "System_SmsVerify", "System_DateTime", "System_Up_Pic",
        "Member_Check_User", "Member_Register", "Member_Login", "Member_LoginOut", "Member_ChangePassWord",
        "Member_ChangeUserPic", "Member_Contacts", "Member_Search", "Member_DetailInfo", "Member_BoundPhone",
        "Member_ChangeInfo", "Member_Friend_Update", "Member_Update_Face", "Member_Get_Face", "Member_Get_Class",
        "Member_CheckUserAndSendSms", "Member_ForgetPassWord", "Member_Get_Integral", "Member_Get_Group",
        "Member_Get_UserMedal", "Member_Rookie_PersonInfo", "Member_Rookie_PersonInfo_show",
        "Member_Rookie_Guide", "Member_Rookie_Item_List", "Member_Rookie_Item_Operation",
        "Member_Rookie_Person_Item",
        "Organization_Get_User_Apps", "Organization_Get_Notices", "Organization_Get_Notices_Detail",
        "Organization_Public_Notice", "Organization_Get_HeadMessage", "Organization_PowerCheck",
        "Organization_Send_HeadMsg", "Organization_Game_Result", "Organization_School_Buildings",
        "Organization_Trial_App", "Organization_Banner_By_AppList",
        "Activity_Find_UserTopicType", "Activity_Add_Topic", "Activity_Find_TopicList",
        "Activity_Change_TopicGood", "Activity_Add_TopicComm", "Activity_Find_TopicCommList",
        "Activity_Del_TopicComm", "Activity_My_Topic", "Activity_My_Join_Topic", "Activity_Del_Topic",
        "Activity_Find_TopicItem", "Activity_Report_Topic",
        "RollCall_SourceListDay", "RollCall_SignInSource", "RollCall_SignOutSource", "RollCall_LeaveApply",
        "RollCall_LeaveRecord", "RollCall_DealLeaveRecord", "RollCall_SourceSignList", "RollCall_Explain_Apply",
        "RollCall_Explain_Deal", "RollCall_Explain_Record", "RollCall_Explain_Item", "RollCall_Explain_Replay",
        "RollCall_Source_Score", "RollCall_LeaveSick", "RollCall_PersonTotalSign", "RollCall_LessonSignDetail",
        "RollCall_all_Source", "RollCall_SourceSignDetail", "RollCall_ClassSignCount",
        "RollCall_SourceSignCount", "RollCall_Source_Score_Total", "RollCall_Source_Score_Item",
        "RollCall_Practice_List", "RollCall_Practice_Detail", "RollCall_Practice_Sign",
        "RollCall_Practice_CountData_For_Stu", "RollCall_Practice_DetailData_For_Stu",
        "RollCall_Practice_Addrs_Add", "RollCall_Practice_Addrs_Change", "RollCall_Practice_Addrs_Delete",
        "RollCall_Practice_Addrs_List", "RollCall_Practice_Addrs_Item", "RollCall_Practice_Vote_Change",
        "RollCall_Practice_Vote_List", "RollCall_Practice_Vote_Item", "RollCall_Practice_Review_Add",
        "RollCall_Practice_Review_Delete",
    };
    std::vector<FunctionInfo> out;
    for (auto name : names) {
        bool carries = std::find(withoutKey.begin(), withoutKey.end(), name) == withoutKey.end();
        auto pw = passwords.find(name);
        // Member_Login becomes Campus, no key, { userpwd }; Member_ChangePassWord becomes Campus,
        // with key, { oldpassword, password }. The field list is copied because the map it comes
        // from ends with this function.
        out.push_back({ name, hostOf(name), carries, pw == passwords.end() ? std::vector<std::string_view> {} : pw->second });
    }
    return out;
}

const std::vector<FunctionInfo>& catalogue()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // it is ready for callers that run during other static initialisation.
    static const std::vector<FunctionInfo> all = build();
    return all;
}
} // namespace

const FunctionInfo* findFunction(std::string_view name)
{
    // The entry must be iterated by reference: the address returned has to be that of the stored
    // element, not of a loop copy. The scan compares whole names, case included.
    for (const auto& f : catalogue())
        if (f.name == name)
            return &f;
    return nullptr;
}

std::span<const FunctionInfo> allFunctions()
{
    // The vector converts to a span over its own elements, so nothing is copied.
    return catalogue();
}

std::string_view hostName(Host host)
{
    // Every value but Campus gives "rollcall", so a further host would need its own branch.
    return host == Host::Campus ? "campus" : "rollcall";
}

} // namespace sandbox
