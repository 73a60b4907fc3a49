// The looks of the catalogue's Look rows and the texts every changing row's lost answer is told with,
// in one table each: a Look row the first table lacks is found by the catalogue's test, not by a
// student.

#include "Class/Service/AppealService.h"
#include "Class/Service/CommunityService.h"
#include "Class/Service/LeaveService.h"
#include "Class/Service/LostAnswerCheck.h"
#include "Class/Service/PracticeService.h"
#include "Class/Service/SessionService.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"

#include <map>

namespace kestro {

namespace {

const std::map<std::string_view, LostAnswerCheck::Look>& looks()
{
    static const std::map<std::string_view, LostAnswerCheck::Look> table {
        { "Member_ChangePassWord", SessionService::passwordChangeLook() },
        { "Member_LoginOut", SessionService::logoutLook() },
        { "Activity_Add_Topic", CommunityService::topicLook() },
        { "Activity_Add_TopicComm", CommunityService::commentLook() },
        { "Activity_Change_TopicGood", CommunityService::likeLook() },
        { "Organization_Send_HeadMsg", CommunityService::headlineLook() },
        { "RollCall_Practice_Addrs_Add", PracticeService::companyLook() },
        { "RollCall_LeaveApply", LeaveService::applicationLook() },
        { "RollCall_DealLeaveRecord", LeaveService::decisionLook() },
        { "RollCall_LeaveSick", LeaveService::endedEarlyLook() },
        { "RollCall_Explain_Apply", AppealService::appealLook() },
    };
    return table;
}

// Keys of the localisation table: what a row's change is told as when a look or a repeat's refusal
// shows it made, and what is told when its fate is not known. A row not here is told with the texts
// of its rule.
struct Texts {
    const char* taken;
    const char* notKnown;
    // The platform's own text of the change made, where it depends on the request (or on the
    // platform's refusal of a repeat, which may then say it: null when a look told).
    std::string (*takenFor)(const LostAnswerCheck::Request&, const Reply* repeat) = nullptr;
    // A Look row's request that may still land: told when it will be known ("%@", the time).
    const char* onItsWay = nullptr;
    // A Look row's request whose look cannot tell once it can no longer land.
    const char* cannotTell = nullptr;
};

std::string practiceSignTaken(const LostAnswerCheck::Request& r, const Reply*)
{
    // Arguments: project, longitude, latitude, sign type ("1" in, "2" out), ...
    return r.arg(3) == "1" ? "签到成功" : "签退成功";
}

std::string leaveDecisionTaken(const LostAnswerCheck::Request& r, const Reply*)
{
    // Arguments: leave, action ("2" approve, "3" refuse, "4" the student's cancellation).
    const std::string& action = r.arg(1);
    return action == "4" ? "已撤销请假" : action == "2" ? "已同意" : "已拒绝";
}

std::string witnessAnswerTaken(const LostAnswerCheck::Request&, const Reply* repeat)
{
    // The platform says what stands: this witness answered, or the appeal has its result already
    // (which leaves nothing for the answer to change, whichever answer decided it).
    return repeat && !repeat->info().empty() ? repeat->info() : core::L("CP_SUBMIT_SUCCESS");
}

const std::map<std::string_view, Texts>& texts()
{
    static const std::map<std::string_view, Texts> table {
        { "Member_ChangePassWord", { "CP_PWD_CHANGED", "CP_PWD_CHANGE_UNKNOWN", nullptr, "CP_PWD_ONITSWAY" } },
        { "Member_LoginOut", { "CP_CHANGE_DONE", "CP_LOGOUT_NOTKNOWN", nullptr, "CP_LOGOUT_ONITSWAY" } },
        { "Activity_Add_Topic", { nullptr, "CP_TOPIC_UNSURE", nullptr, "CP_TOPIC_ONITSWAY" } },
        { "Activity_Add_TopicComm", { nullptr, "CP_COMMENT_UNSURE", nullptr, "CP_COMMENT_ONITSWAY" } },
        { "Activity_Change_TopicGood", { nullptr, "CP_LIKE_UNSURE", nullptr, "CP_LIKE_ONITSWAY" } },
        { "Organization_Send_HeadMsg", { "CP_HEADLINE_SENT", "CP_HEADLINE_NOTKNOWN", nullptr, "CP_HEADLINE_ONITSWAY", "CP_HEADLINE_CANNOTTELL" } },
        { "Activity_Del_Topic", { "CP_DELETE_SUCCESS", nullptr } },
        { "Activity_Del_TopicComm", { "CP_DELETE_SUCCESS", nullptr } },
        { "Activity_Report_Topic", { nullptr, "CP_REPORT_NOTKNOWN" } },
        { "Organization_Trial_App", { nullptr, "CP_TRIAL_NOTKNOWN" } },
        { "RollCall_Practice_Addrs_Add", { "CP_COMPANY_ADDED", "CP_COMPANY_NOTKNOWN", nullptr, "CP_COMPANY_ONITSWAY" } },
        { "RollCall_LeaveApply", { "CP_LEAVE_SUBMITTED", "CP_LEAVE_NOTKNOWN", nullptr, "CP_LEAVE_ONITSWAY" } },
        { "RollCall_DealLeaveRecord", { nullptr, "CP_LEAVE_DEAL_NOTKNOWN", leaveDecisionTaken, "CP_LEAVE_DEAL_ONITSWAY" } },
        { "RollCall_Practice_Addrs_Delete", { "CP_COMPANY_DELETED", nullptr } },
        { "RollCall_Explain_Apply", { "CP_SUBMIT_SUCCESS", "CP_APPEAL_NOTKNOWN", nullptr, "CP_APPEAL_ONITSWAY" } },
        { "RollCall_Practice_Sign", { nullptr, nullptr, practiceSignTaken } },
        { "RollCall_Explain_Deal", { nullptr, nullptr, witnessAnswerTaken } },
        { "Member_Register", { "CP_REGISTER_DONE", nullptr } },
        { "Member_ForgetPassWord", { nullptr, "CP_RESET_NOTKNOWN" } },
        { "System_SmsVerify", { nullptr, "CP_SMSVERIFY_NOTKNOWN" } },
    };
    return table;
}

} // namespace

const LostAnswerCheck::Look* LostAnswerCheck::lookOf(std::string_view comm)
{
    const auto& table = looks();
    auto it = table.find(comm);
    return it == table.end() ? nullptr : &it->second;
}

std::string LostAnswerCheck::takenText(const Request& request, const Reply* repeat)
{
    auto it = texts().find(request.comm());
    if (it != texts().end() && it->second.takenFor)
        return it->second.takenFor(request, repeat);
    return core::L(it != texts().end() && it->second.taken ? it->second.taken : "CP_CHANGE_DONE");
}

std::string LostAnswerCheck::onItsWayText(const protocol::ServerFunction& row, core::Date known)
{
    auto it = texts().find(row.comm);
    const char* key = it != texts().end() && it->second.onItsWay ? it->second.onItsWay : "CP_CHANGE_ONITSWAY";
    return core::LF(key, { core::DateFormatter::format(known, "HH:mm") });
}

std::string LostAnswerCheck::cannotTellText(const protocol::ServerFunction& row)
{
    if (auto it = texts().find(row.comm); it != texts().end() && it->second.cannotTell)
        return core::L(it->second.cannotTell);
    return core::L("CP_CHANGE_NOTKNOWN");
}

std::string LostAnswerCheck::notKnownText(const protocol::ServerFunction& row)
{
    if (auto it = texts().find(row.comm); it != texts().end() && it->second.notKnown)
        return core::L(it->second.notKnown);
    switch (row.settle.lostAnswer) {
    case protocol::LostAnswer::RefusedAsRepeat:
    case protocol::LostAnswer::RepeatChangesNothing:
        return core::L("CP_CHANGE_NOTKNOWN_RETRY");
    case protocol::LostAnswer::Look:
        // The next tap looks before it sends.
        return core::L("CP_CHANGE_NOTKNOWN_LOOK");
    default:
        return core::L("CP_CHANGE_NOTKNOWN");
    }
}

} // namespace kestro
