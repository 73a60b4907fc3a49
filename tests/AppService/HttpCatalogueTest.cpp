// One case per server function (and per second form): the typed method is called with distinct
// arguments, and the loopback server checks what arrived: the host, "CommType" and "Comm", the "Param"
// keys in order with their JSON types and values, the session token where the function carries it, and
// the password fields decrypted with the test key.

#include "HttpTestServer.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/ServerFunctions.h"

#include "Platform/Core/Encoding.h"

#include "support/TestSupport.h"

#include <set>

namespace kestro {
namespace {

using testing::HttpTestServer;
using Completion = CPHttpManager::Completion;

// Each value is its argument's number plus ten, from a1 = "11" to a16 = "26", so a swapped or
// shifted argument shows up as a wrong value under its key. They are digits so that the same texts
// also suit the parameters sent as JSON numbers. They live at namespace scope, so the lambdas
// below can use them without capturing.
const std::string a1 = "11", a2 = "12", a3 = "13", a4 = "14", a5 = "15", a6 = "16", a7 = "17", a8 = "18", a9 = "19",
                  a10 = "20", a11 = "21", a12 = "22", a13 = "23", a14 = "24", a15 = "25", a16 = "26";

// How an expected value is compared with what arrived: as it is, after decrypting, or after
// undoing the encoding of file bytes.
enum class Kind { Exact, Password, FileData };

// One entry of "Param". For a password or a file, the value held here is the plain content from
// before encryption or encoding, not what travels.
struct Expect {
    std::string key;
    core::Value value;
    // Plain comparison is the default, so only the password and file helpers name a kind.
    Kind kind { Kind::Exact };
};

// A value that must arrive as a JSON string, even where its text is all digits.
Expect T(std::string key, const std::string& arg) { return { std::move(key), arg }; }
// A value that must arrive as a JSON number. The methods take text, so a2 = "12" is expected as
// 12, and a string "12" under this key would fail.
Expect N(std::string key, long long number) { return { std::move(key), number }; }
// Takes the plain password. The test decrypts the field that arrived and compares the result with
// this.
Expect Pw(std::string key, const std::string& plain) { return { std::move(key), plain, Kind::Password }; }
// Takes the raw bytes handed to the upload method. The test undoes both layers of encoding before
// comparing.
Expect Fd(std::string key, const std::string& bytes) { return { std::move(key), bytes, Kind::FileData }; }
// The key must still be sent, with an empty string as its value. Leaving it out would fail the key
// comparison.
Expect Empty(std::string key) { return { std::move(key), "" }; }

// Exactly one of async and blocking is set, and the test picks its way of calling by checking
// blocking. The entries in param stand in the order the keys must arrive, which can differ from
// the order of the method's arguments.
struct Case {
    std::string comm;
    std::function<void(Completion)> async;
    std::function<Reply()> blocking;
    std::vector<Expect> param;
    // The function's second form (ServerFunction::alternate).
    bool alternate = false;

    // Serves as the test's name and as the key of the coverage check, so it must be unique and
    // hold only letters, digits and underscores. The suffix keeps the two "RollCall_SignInSource"
    // cases apart.
    std::string label() const { return comm + (alternate ? "_alternate" : ""); }
};

// GoogleTest finds this by argument type when it prints a parameter. Without it a failure would
// show the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.label();
}

// Wraps a call in a lambda without running it, so building the table sends nothing. The expression
// has to mention done, the lambda's parameter, or the reply would never reach the test and the
// wait would time out.
#define CALL(expr) [](Completion done) { CPHttpManager::expr; }
// The variant for calls that return their reply directly. It takes no completion, and the test
// runs it on its own thread.
#define SYNC(expr) []() { return CPHttpManager::expr; }

// The first form of a function, called with a completion. The alternate flag is left at its
// default, false, so the label is the bare function name.
Case A(std::string comm, std::function<void(Completion)> fn, std::vector<Expect> p)
{
    return { std::move(comm), std::move(fn), nullptr, std::move(p) };
}

// The second form, sent from the caller's thread or asynchronously.
Case B(std::string comm, std::function<Reply()> fn, std::vector<Expect> p)
{
    // The sign-in case uses this with a list of arguments by position: the second, "12", must
    // arrive as the number 12 under "sign_in_type", just as it does through the typed method. Both
    // sign-in cases expect the same "Param".
    return { std::move(comm), nullptr, std::move(fn), std::move(p), true };
}

Case C(std::string comm, std::function<void(Completion)> fn, std::vector<Expect> p)
{
    // Used for the sign-out in its OfflineUpload form. It differs from the first form in one
    // value: "reviewscore" arrives as the number 18 instead of the text "18".
    return { std::move(comm), std::move(fn), nullptr, std::move(p), true };
}

// One table feeds both the parameterised suite and the coverage test at the end, so a case added
// here is run and counted without further registration. It is built on the first call and kept
// until the program ends, so the returned reference stays valid.
const std::vector<Case>& cases()
{
    // The expected list follows the wire, not the signature. The friend search takes its text
    // first but sends it last, after the page number and size. The sign-out sends its fourteenth
    // argument as "ask_leave_num" 24 in sixth place, and sends four coordinates empty, although
    // the call passes 16, 17, 25 and 26 in those positions.
    static const std::vector<Case> all {
        // System and member.
        A("System_GetVersion", CALL(getVersionWithName(a1, done)), { T("package_name", a1) }),
        A("System_SendSmsVCode", CALL(sendSmsWithType(a1, a2, done)), { T("sms_type", a1), T("phone", a2) }),
        A("System_SmsVerify", CALL(verifySmsWithType(a1, a2, a3, done)),
            { T("sms_type", a1), T("phone", a2), T("sms_code", a3) }),
        A("System_DateTime", CALL(getSystemDateTime(done)), {}),
        A("System_Up_Pic", CALL(updatePicWithData(a1, done)), { Fd("filedata", a1) }),
        A("Member_Check_User", CALL(checkUserWithName(a1, done)), { T("user_code", a1) }),
        A("Member_Register", CALL(registerUserWithUserCode(a1, a2, a3, a4, a5, a6, a7, done)),
            { T("user_code", a1), Pw("user_password", a2), T("user_name", a3), T("user_type", a4), T("sex", a5),
                T("birthday", a6), T("sms_code", a7) }),
        A("Member_Login", CALL(loginWithUserName(a1, a2, a3, done)),
            { T("userid", a1), Pw("userpwd", a2), T("client_local_id", a3) }),
        A("Member_LoginOut", CALL(userLogout(a1, a2, a3, done)),
            { T("user_code", a1), T("client_local_id", a2), T("client_version", a3) }),
        A("Member_ChangePassWord", CALL(motifyUserPassword(a1, a2, a3, done)),
            { Pw("oldpassword", a1), Pw("password", a2), T("sms_code", a3) }),
        A("Member_ChangeUserPic", CALL(motifyUserHeaderPic(a1, done)), { T("userpic", a1) }),
        A("Member_Contacts", CALL(getUserContacts(a1, a2, done)), { T("page_num", a1), T("page_size", a2) }),
        A("Member_Search", CALL(searchUserFriendsWithInfo(a1, a2, a3, done)),
            { T("page_num", a2), T("page_size", a3), T("search_info", a1) }),
        A("Member_DetailInfo", CALL(watchUserDetailInfoWithUserpk(a1, a2, done)), { T("userpk", a1), T("easid", a2) }),
        A("Member_BoundPhone", CALL(boundUserPhoneWithDeviceCode(a1, done)), { T("phone_code", a1) }),
        A("Member_ChangeInfo", CALL(motifyUserInfo(a1, a2, a3, a4, a5, done)),
            { T("sex", a1), T("birthday", a3), T("user_email", a2), T("user_phone", a4), T("signed", a5) }),
        A("Member_Friend_Update", CALL(updateUserFriendWithImId(a1, a2, done)), { T("eased", a1), T("update_type", a2) }),
        A("Member_Update_Face", CALL(updateUserFaceWithKey(a1, done)), { T("face_key", a1) }),
        A("Member_Get_Face", CALL(getUserFaceWithDeviceCode(a1, done)), { T("phone_code", a1) }),
        A("Member_Get_Class", CALL(getUserClassInfo(done)), {}),
        A("Member_CheckUserAndSendSms", CALL(CheckUserAndSendSmsWithUserCode(a1, done)), { T("user_code", a1) }),
        A("Member_ForgetPassWord", CALL(ForgetPassWordWithUserCode(a1, a2, a3, done)),
            { T("user_code", a1), Pw("password", a2), T("sms_code", a3) }),
        A("Member_Get_Integral", CALL(GetUesrIntegral(a1, done)), { T("page_num", a1) }),
        A("Member_Get_Group", CALL(GetUesrGroupInfo(a1, done)), { T("group_id", a1) }),
        A("Member_Get_UserMedal", CALL(GetUesrMedalInfo(a1, done)), { T("user_pk", a1) }),
        A("Member_Rookie_PersonInfo", CALL(sendUserRookiePersonInfo(a1, a2, a3, a4, a5, a6, a7, a8, done)),
            { T("high_school", a1), T("home_adress", a2), T("parents", a3), T("relationship", a4), T("contact", a5),
                T("anticipate_date", a6), T("want_new_phone", a7), T("id_card", a8) }),
        A("Member_Rookie_PersonInfo_show", CALL(sendUserRookiePersonInfoShowInfo(done)), {}),
        A("Member_Rookie_Guide", CALL(sendUserRookieGuideInfo(done)), {}),
        A("Member_Rookie_Item_List", CALL(sendUserRookieItemListInfo(a1, done)), { T("pk_new_join_type", a1) }),
        A("Member_Rookie_Item_Operation", CALL(sendUserRookieItemOperationInfo(a1, a2, done)),
            { T("pk_item", a1), T("item_key", a2) }),
        A("Member_Rookie_Person_Item", CALL(sendUserRookiePersonItemInfo(done)), {}),

        // Organisation and community.
        A("Organization_Get_User_Apps", CALL(getUserAppsInfo(done)), {}),
        A("Organization_Get_Notices", CALL(getUserNoticesInfo(0, done)), { N("notice_type", 0) }),
        A("Organization_Get_Notices_Detail", CALL(getUserNoticesDetailInfo(a1, done)), { T("notice_code", a1) }),
        A("Organization_Public_Notice", CALL(sendUserPublicNoticeInfo(a1, a2, a3, a4, a5, done)),
            { T("notice_type", a1), T("notice_class", a2), T("notice_title", a3), T("notice_cont", a4),
                T("notice_url", a5) }),
        A("Organization_Get_HeadMessage", CALL(getUserHeadMessageInfo(done)), {}),
        A("Organization_PowerCheck", CALL(getUserPowerCheckInfo(a1, done)), { T("phone_code", a1) }),
        A("Organization_Send_HeadMsg", CALL(sendUserHeadMsgInfo(a1, done)), { T("message", a1) }),
        A("Organization_Game_Result", CALL(getUserGameResultWithUserCode(a1, a2, a3, done)),
            { T("user_code", a1), T("game_id", a2), T("game_result", a3) }),
        A("Organization_School_Buildings", CALL(getUserSchoolBuildingsInfo(done)), {}),
        A("Organization_Trial_App", CALL(sendUserOrganizationTrialAppInfo(a1, a2, a3, done)),
            { T("trial_name", a1), T("trial_cont", a2), T("trial_group", a3) }),
        A("Organization_Banner_By_AppList", CALL(sendUserOrganizationBannerByAppListInfo(done)), {}),
        A("Activity_Find_UserTopicType", CALL(getUserActivityFindUserTopicTypeInfo(done)), {}),
        A("Activity_Add_Topic", CALL(sendUserActivityAddTopicInfo(a1, a2, a3, a4, done)),
            { T("pk_topic_type", a1), T("topic_name", a2), T("topic_value", a3), T("topic_pic", a4) }),
        A("Activity_Find_TopicList", CALL(sendUserActivityFindTopicListInfo(a1, a2, done)),
            { T("pk_topic_type", a1), T("page_num", a2) }),
        A("Activity_Change_TopicGood", CALL(sendUserActivityChangeTopicGoodInfo(a1, done)), { T("pk_topic", a1) }),
        A("Activity_Add_TopicComm", CALL(sendUserActivityAddTopicCommInfo(a1, a2, done)),
            { T("pk_topic", a1), T("comm_value", a2) }),
        A("Activity_Find_TopicCommList", CALL(sendUserActivityFindTopicCommListInfo(a1, a2, done)),
            { T("pk_topic", a1), T("page_num", a2) }),
        A("Activity_Del_TopicComm", CALL(sendUserActivityDelTopicCommInfo(a1, done)), { T("pk_topic_comm", a1) }),
        A("Activity_My_Topic", CALL(sendUserActivityMyTopicInfo(a1, done)), { T("page_num", a1) }),
        A("Activity_My_Join_Topic", CALL(sendUserActivityMyJoinTopicInfo(a1, done)), { T("page_num", a1) }),
        A("Activity_Del_Topic", CALL(sendUserActivityDelTopicInfo(a1, done)), { T("pk_topics", a1) }),
        A("Activity_Find_TopicItem", CALL(sendUserActivityFindTopicItemInfo(a1, done)), { T("pk_topic", a1) }),
        A("Activity_Report_Topic", CALL(sendUserActivityReportTopicInfo(a1, a2, a3, done)),
            { T("pk_topic", a1), T("report_type", a2), T("report_value", a3) }),

        // Lessons, sign records, leave, appeals and statistics.
        A("RollCall_SourceListDay", CALL(getUserSourceListWithDate(a1, done)), { T("date", a1) }),
        A("RollCall_SignInSource", CALL(sendUserSignInSourceWithPk(a1, a2, a3, a4, a5, a6, a7, a8, done)),
            { T("pk_kestro_syllabus_user", a1), N("sign_in_type", 12), T("u_begin_time", a3), N("late_time_length", 14),
                N("late_num", 15), N("ask_leave_num", 16), T("in_longitude", a7), T("in_latitude", a8) }),
        B("RollCall_SignInSource", SYNC(requestFunctionSync("RollCall_SignInSource", { a1, a2, a3, a4, a5, a6, a7, a8 })),
            { T("pk_kestro_syllabus_user", a1), N("sign_in_type", 12), T("u_begin_time", a3), N("late_time_length", 14),
                N("late_num", 15), N("ask_leave_num", 16), T("in_longitude", a7), T("in_latitude", a8) }),
        A("RollCall_SignOutSource",
            CALL(sendUserSignOutSourceWithPk(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, done)),
            { T("pk_kestro_syllabus_user", a1), T("sign_out_type", a2), T("u_end_time", a3),
                N("leave_ago_time_length", 14), N("leave_num", 15), N("ask_leave_num", 24), Empty("out_longitude"),
                Empty("out_latitude"), T("reviewscore", a8), T("reviewcontent", a9), T("sign_in_type", a10),
                T("u_begin_time", a11), N("late_time_length", 22), N("late_num", 23), Empty("in_longitude"),
                Empty("in_latitude") }),
        C("RollCall_SignOutSource",
            CALL(sendUserSignOutSourceWithPk(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, done,
                std::nullopt, CPHttpManager::SignOutForm::OfflineUpload)),
            { T("pk_kestro_syllabus_user", a1), T("sign_out_type", a2), T("u_end_time", a3),
                N("leave_ago_time_length", 14), N("leave_num", 15), N("ask_leave_num", 24), Empty("out_longitude"),
                Empty("out_latitude"), N("reviewscore", 18), T("reviewcontent", a9), T("sign_in_type", a10),
                T("u_begin_time", a11), N("late_time_length", 22), N("late_num", 23), Empty("in_longitude"),
                Empty("in_latitude") }),
        A("RollCall_LeaveApply", CALL(sendUserLeaveApply(a1, a2, a3, a4, done)),
            { T("leave_start", a1), T("leave_end", a2), T("leave_reason", a3), T("leave_type", a4) }),
        A("RollCall_LeaveRecord", CALL(getUserLeaveRecordListWithDate(a1, a2, done)), { T("date", a1), T("type", a2) }),
        A("RollCall_DealLeaveRecord", CALL(getUserDealLeaveWithRecordId(a1, a2, done)),
            { T("record_id", a1), T("record_action", a2) }),
        A("RollCall_SourceSignList", CALL(getUserSourceSignListWithDate(a1, a2, done)),
            { T("date", a1), T("pk_syllabus_user", a2) }),
        A("RollCall_Explain_Apply", CALL(sendUserExplainApplyWithSourceCode(a1, a2, a3, a4, done)),
            { T("source_code", a1), T("source_teacher_code", a2), T("reason", a3), T("record_id", a4) }),
        A("RollCall_Explain_Deal", CALL(sendUserExplainDealWithId(a1, a2, done)), { T("record_id", a1), T("deal_type", a2) }),
        A("RollCall_Explain_Record", CALL(getUserExplainRecordWithCode(a1, done)), { T("explain_item_code", a1) }),
        A("RollCall_Explain_Item", CALL(getUserExplainItemWithId(a1, done)), { T("record_id", a1) }),
        A("RollCall_Explain_Replay", CALL(sendUserExplainReplayWithCode(a1, done)), { T("explain_item_code", a1) }),
        A("RollCall_Source_Score", CALL(sendUserSourceScoreWithSourcePK(a1, done)), { T("sourcepk", a1) }),
        A("RollCall_LeaveSick", CALL(sendUserLeaveSickWithId(a1, done)), { T("record_id", a1) }),
        A("RollCall_PersonTotalSign", CALL(sendUserLeaveSickWithSourceCode(a1, a2, a3, a4, done)),
            { T("source_code", a1), T("user_code", a2), T("start", a3), T("end", a4) }),
        A("RollCall_LessonSignDetail", CALL(sendUserLessonSignDetailWithSourceCode(a1, a2, a3, a4, a5, done)),
            { T("source_code", a1), T("user_code", a2), T("start", a4), T("end", a5), T("classpk", a3) }),
        A("RollCall_all_Source", CALL(sendUserAllSourceWithUserCode(a1, done)), { T("user_code", a1) }),
        A("RollCall_SourceSignDetail", CALL(sendUserSourceSignDetailWithSourcePk(a1, done)), { T("source_pk", a1) }),
        A("RollCall_ClassSignCount", CALL(sendUserClassSignCountWithClassPk(a1, a2, a3, done)),
            { T("class_pk", a1), T("start", a2), T("end", a3) }),
        A("RollCall_SourceSignCount", CALL(sendUserSourceSignCountWithSourcePk(a1, done)), { T("source_pk", a1) }),
        A("RollCall_Source_Score_Total", CALL(sendUserSourceScoreTotalWithSourcePk(a1, done)), { T("sourcepk", a1) }),
        A("RollCall_Source_Score_Item", CALL(sendUserSourceScoreTotalWithSourcePkSortTypePageNum(a1, a2, "1", done)),
            { T("sourcepk", a1), T("sort_type", a2), T("page_num", "1") }),

        // Internship.
        A("RollCall_Practice_List", CALL(getUserRollCallPracticeListWithUserKey(done)), {}),
        A("RollCall_Practice_Detail", CALL(getUserRollCallPracticeDetailWithPracticePk(a1, done)), { T("practicepk", a1) }),
        A("RollCall_Practice_Sign",
            CALL(sendUserRollCallPracticeSignWithPracticePk(a1, a2, a3, a4, a5, a6, a7, a8, a9, done)),
            { T("practicepk", a1), T("longitude", a2), T("latitude", a3), T("signtype", a4), T("signstatus", a5),
                T("addr", a6), T("work_vote", a7), T("pk_work_corp", a8), T("work_pic", a9) }),
        A("RollCall_Practice_CountData_For_Stu", CALL(getUserRollCallPracticeCountDataForStuWithPracticePk(a1, done)),
            { T("practicepk", a1) }),
        A("RollCall_Practice_DetailData_For_Stu", CALL(getUserRollCallPracticeDetailDataForStuWithPracticePk(a1, done)),
            { T("practicepk", a1) }),
        A("RollCall_Practice_Addrs_Add",
            CALL(sendUserRollCallPracticeAddrsAdd(a1, a2, a3, a4, a5, a6, a7, a8, a9, done)),
            { T("corp_name", a1), T("corp_manager", a2), T("corp_dept", a3), T("corp_cont", a4), T("corp_addr", a5),
                T("user_station", a6), T("corp_post", a7), T("station_none", a8), T("is_default", a9) }),
        A("RollCall_Practice_Addrs_Change",
            CALL(sendUserRollCallPracticeAddrsChangeWithPkExerAddrs(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, done)),
            { T("pk_exer_addrs", a1), T("corp_name", a2), T("corp_manager", a3), T("corp_dept", a4), T("corp_cont", a5),
                T("corp_addr", a6), T("user_station", a7), T("corp_post", a8), T("station_none", a9),
                T("is_default", a10) }),
        A("RollCall_Practice_Addrs_Delete", CALL(sendUserRollCallPracticeAddrsDeleteWithPkExerAddrs(a1, done)),
            { T("pk_exer_addrs", a1) }),
        A("RollCall_Practice_Addrs_List", CALL(getUserRollCallPracticeAddrsList(done)), {}),
        A("RollCall_Practice_Addrs_Item", CALL(getUserRollCallPracticeAddrsItemWithPkExerAddrs(a1, done)),
            { T("pk_exer_addrs", a1) }),
        A("RollCall_Practice_Vote_Change", CALL(sendUserRollCallPracticeVoteChangeWithPkExerWork(a1, a2, a3, a4, done)),
            { T("pk_exer_work", a1), T("work_vote", a2), T("pk_work_corp", a3), T("work_pic", a4) }),
        A("RollCall_Practice_Vote_List", CALL(getUserRollCallPracticeVoteListWithPkExer(a1, a2, a3, done)),
            { T("pk_exer", a1), T("exer_date", a2), T("pk_user", a3) }),
        A("RollCall_Practice_Vote_Item", CALL(getUserRollCallPracticeVoteItemWithPkExerWork(a1, done)),
            { T("pk_exer_work", a1) }),
        A("RollCall_Practice_Review_Add", CALL(sendUserRollCallPracticeReviewAddWithPkExerWork(a1, a2, done)),
            { T("pk_exer_work", a1), T("review_vote", a2) }),
        A("RollCall_Practice_Review_Delete", CALL(sendUserRollCallPracticeReviewDeleteWithpkReview(a1, done)),
            { T("pk_review", a1) }),
    };
    return all;
}

// The functions called before a session exists; every other one carries "userKey".
const std::set<std::string> kWithoutUserKey { "System_GetVersion", "System_SendSmsVCode", "System_SmsVerify",
    "System_DateTime", "Member_Check_User", "Member_Register", "Member_Login", "Member_CheckUserAndSendSms",
    "Member_ForgetPassWord", "Organization_Trial_App" };

// Each case runs as a test of its own with a new fixture object.
class HttpCatalogueTest : public testing::KestroTest, public ::testing::WithParamInterface<Case> {
protected:
    // The server's address must be in the app's configuration before a case makes its call, and a
    // session must be stored so that there is a token to send.
    void SetUp() override
    {
        KestroTest::SetUp();
        m_server.configureApp();
        // A sign-in's session too: a password change opens one to learn a lost answer's fate under.
        m_server.setReply(200, R"({"state":1,"info":"ok","token":"tok-456"})");
        // The session a normal sign-in would leave behind. Its token, "tok-123", is the one the
        // function's own request must carry.
        LoginUserInfo::store({ { "state", 1 }, { "token", "tok-123" }, { "user_code", "2016001" } });
    }

    // Made anew for each test, so the recorded requests belong to one case and can be counted.
    HttpTestServer m_server;
};

TEST_P(HttpCatalogueTest, SendsTheFunctionsEnvelopeToItsHost)
{
    const Case& c = GetParam();
    // Stays empty until an answer arrives, which lets the wait below tell "no reply yet" from a
    // reply that failed.
    std::optional<Reply> reply;
    if (c.blocking) {
        reply = c.blocking();
    } else {
        c.async([&](const Reply& r) { reply = r; });
        // The completion comes later, so the test waits for it. A timeout ends the test here,
        // before the missing reply is read.
        ASSERT_TRUE(waitFor([&] { return reply.has_value(); }));
    }
    // Even a request of the right shape is not enough: the reply must also be taken as a success,
    // and the error's text is printed if it is not.
    EXPECT_TRUE(reply->ok()) << reply->error().description;

    // The function's own request goes out once; a change told apart by a look may be read around first
    // (what the platform held before it), and only with functions that read.
    std::vector<RecordedRequest> sent;
    for (const auto& r : m_server.requests()) {
        // A request whose envelope cannot be read gets an empty name. It then cannot match the
        // case's function and is held to the rule for side requests instead.
        std::string comm = r.envelope ? core::textAt(*r.envelope, "Comm") : "";
        if (comm == c.comm) {
            sent.push_back(r);
            continue;
        }
        // Either look-up can come back null for a name that is not in the catalogue, so both
        // pointers are tested before use.
        const auto* row = protocol::findServerFunction(comm);
        const auto* own = protocol::findServerFunction(c.comm);
        // The test for an empty lookWith matters: without it, a request with no readable name
        // would equal the empty name of a function that has no look, and would pass.
        bool itsLook = own && !own->settle.lookWith.empty() && comm == own->settle.lookWith;
        // Three kinds of request may go out beside the function's own: a sign-in, the look named
        // in the function's own row, and functions that only read. Anything else could change data
        // on the server, so it fails the case and both names are printed.
        EXPECT_TRUE(comm == "Member_Login" || itsLook || (row && row->onlyReads())) << c.comm << " sent " << comm << " beside it";
    }
    // Exactly one, so a change sent twice fails as surely as one never sent. This has to hold
    // before the first element is taken.
    ASSERT_EQ(sent.size(), 1u);
    auto request = sent.front();
    // The name's prefix decides the service: "RollCall_LeaveApply" goes to the rollcall path,
    // while the Member, System, Organization and Activity functions go to the campus path.
    bool rollCall = c.comm.starts_with("RollCall_");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, rollCall ? "/rollcall/SerApi/v01" : "/campus/SerApi/v01");
    // Only the start is compared, so a charset added after the type is accepted.
    EXPECT_TRUE(request.contentType.starts_with("application/x-www-form-urlencoded"));
    // The whole envelope travels in a single form field. A second field would mean that something
    // was sent outside it.
    ASSERT_EQ(request.form.size(), 1u);
    // Stops here if decoding failed, because the lines below dereference the envelope.
    ASSERT_TRUE(request.envelope) << "the interface field does not decode";
    EXPECT_EQ(core::textAt(*request.envelope, "CommType"), "function");
    EXPECT_EQ(core::textAt(*request.envelope, "Comm"), c.comm);

    // A reference into the local copy of the request, which lives until the end of the test.
    const core::Value& param = request.param();
    // Lists rather than sets, because the order of the keys is part of what is checked. "sms_type"
    // must come before "phone", for instance, which sorted keys would not show.
    std::vector<std::string> keys, expectedKeys;
    for (const auto& [key, value] : param.items())
        keys.push_back(key);
    for (const auto& e : c.param)
        expectedKeys.push_back(e.key);
    // The token is expected unless the function is in the list of those called without a session.
    // A new function of that sort has to be added there, or its case will expect a "userKey".
    bool carriesToken = !kWithoutUserKey.contains(c.comm);
    if (carriesToken)
        expectedKeys.push_back("userKey");
    // The platform key closes the object, after the function's own keys and the token. A function
    // without arguments still sends it: "System_DateTime" has this key alone, and
    // "Member_Get_Class" has "userKey" and then this.
    expectedKeys.push_back("Source_PlatForm");
    EXPECT_EQ(keys, expectedKeys);

    for (const auto& e : c.param) {
        // The key comparison above does not stop the test when it fails, so a missing key has to
        // be caught here before it is read.
        ASSERT_TRUE(param.contains(e.key)) << e.key;
        // Hides the list of requests of the same name for the rest of the loop body.
        const core::Value& sent = param[e.key];
        switch (e.kind) {
        case Kind::Exact:
            // Compares type as well as value, so the number 12 and the string "12" are different
            // here.
            EXPECT_EQ(sent, e.value) << e.key;
            break;
        case Kind::Password: {
            // A value of another type cannot be read as a string, so the type is settled first and
            // a wrong one ends the test with the key's name.
            ASSERT_TRUE(sent.is_string()) << e.key;
            // Compares the decrypted text, so the case states the plain password and does not
            // depend on what the encrypted form looks like.
            EXPECT_EQ(HttpTestServer::decryptPasswordField(sent.get<std::string>()), e.value.get<std::string>()) << e.key;
            break;
        }
        case Kind::FileData: {
            ASSERT_TRUE(sent.is_string()) << e.key;
            // File bytes are encoded twice, and this removes the outer layer. In plain base64 the
            // bytes "11" become "MTE=" and then "TVRFPQ==", so this step gives back "MTE=".
            auto inner = core::base64Decode(sent.get<std::string>());
            ASSERT_TRUE(inner);
            // Removes the inner layer. If that fails the result is empty, which does not equal the
            // expected bytes, so the comparison fails without a separate check.
            EXPECT_EQ(core::base64Decode(*inner, true), e.value.get<std::string>());
            break;
        }
        }
    }
    if (carriesToken) {
        // The loop above covers the case's own entries only, so the token's value is checked here.
        // It must be the stored session's, also when a sign-in went out beside the request.
        EXPECT_EQ(param["userKey"], "tok-123");
    }
    // Sent as text, not as a number.
    EXPECT_EQ(param["Source_PlatForm"], "1");
}

// The last argument names each test after its label instead of its index, so a single function can
// be picked with a filter. GoogleTest refuses duplicate names, so two cases with the same label
// cannot both be registered.
INSTANTIATE_TEST_SUITE_P(AllFunctions, HttpCatalogueTest, ::testing::ValuesIn(cases()),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.label(); });

// Needs no server and no session, since it only compares two lists of names.
TEST(HttpCatalogue, TheCasesCoverEveryFunctionAndItsSecondForm)
{
    // Built by the same naming rule on both sides, the function's name plus a suffix for its
    // second form, so the two sets can be compared directly.
    std::set<std::string> tested, catalogued;
    for (const auto& c : cases())
        tested.insert(c.label());
    size_t asyncRows = 0;
    for (const auto& row : serverFunctions()) {
        catalogued.insert(std::string(row.comm) + (row.alternate ? "_alternate" : ""));
        // Counts the rows that are not second forms.
        asyncRows += row.alternate ? 0 : 1;
    }
    // The fixed totals make adding or removing a function a deliberate step: these numbers change
    // along with the catalogue and the case table.
    EXPECT_EQ(asyncRows, 91u);
    // The 91 first forms plus the second forms of sign-in and sign-out. A name entered twice in
    // the catalogue would collapse in the set and make this total too small.
    EXPECT_EQ(catalogued.size(), 93u);
    // Equality works both ways: a catalogued function without a case fails, and so does a case
    // whose function is no longer in the catalogue.
    EXPECT_EQ(tested, catalogued);
}

} // namespace
} // namespace kestro
