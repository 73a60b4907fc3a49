#pragma once
// The service client: one class method per server function. Each builds the request envelope on the
// global background queue (reading the session token there), posts it as the form field "interface" to
// "SerApi/v01" under the function's host, and hands the caller exactly one Reply on the main loop: ok,
// refused (with the server's info) or failed (with the transport error). The completion may be empty.
// The client never retries; a function that changes something (every one the catalogue does not mark
// as only reading) reaches the server at most once per call, and what the caller hears after its
// answer was lost follows the row's rule (LostAnswerCheck: told as made, as not made, or as not known
// and where to look). Only a lesson's signs, which their flow settles by the sign records, and the end
// of a session the phone leaves hand a lost answer on as the failure it was. A sign made for an account
// is built only while that account is signed in: the token it carries is always that account's session.
//
//   CPHttpManager::getUserSourceListWithDate("2026-03-02", [](const Reply& reply) {
//       if (reply.ok())
//           show(reply.model<LessonListModel>());
//   });
//
// Screens send through CPBaseViewController::request(), which holds the screen weakly and branches on
// the outcome. A value the caller does not have is passed as "". requestFunctionSync builds and sends on
// the calling thread and returns the same Reply (the developer console's blocking sign-in).

#include "Class/Service/Reply.h"
#include "Class/Service/ServerFunctions.h"

#include "Platform/Core/Value.h"
#include "Platform/Net/HttpClient.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {
class Image;
}

namespace kestro {

class CPHttpManager {
public:
    // Receives the one reply of a request, on the main loop.
    using Completion = std::function<void(const Reply&)>;

    // The path of every server function under its host's base URL.
    static constexpr const char* kServicePath = "SerApi/v01";
    // The failure of a request that was not sent because a password field could not be encrypted
    // (no usable server key configured).
    static constexpr int kPasswordNotEncrypted = -3001;
    // The failure of an unknown function name.
    static constexpr int kUnknownFunction = -3002;
    // The failure of a request made for an account that is no longer the one signed in (a logout,
    // or another account signed in since): it was not sent.
    static constexpr int kNotTheAccountSignedIn = -3004;

    // Transport. Method 1 POSTs the form to the path resolved against the base URL, method 2 GETs it
    // with the form as the query; any other method sends nothing and calls nothing. A POST reaches the
    // server once unless it only reads (`effect`); a GET only reads.
    static void requestWithMethod(int method, const std::string& baseUrl, const std::string& url,
        const net::Fields& parameter, Completion done, net::Effect effect = net::Effect::Changes);
    // Blocking POST to baseUrl + url (joined as text).
    static Reply requestWithMethodSync(int method, const std::string& baseUrl, const std::string& url,
        const net::Fields& parameter, net::Effect effect = net::Effect::Changes);
    // Multipart POST of the fields with the picture (JPEG bytes) as the part "img" ("img.jpg"), once.
    void uploadImage(int method, const std::string& baseUrl, const std::string& url, const net::Fields& parameter,
        const std::string& jpegData, Completion done);
    // The same with a picture, encoded as JPEG of quality 0.75.
    void uploadImage(int method, const std::string& baseUrl, const std::string& url, const net::Fields& parameter,
        const gfx::Image& image, Completion done);

    // Password fields: the base64 text (one line) of the text's UTF-8 bytes encrypted with the
    // configured server key, or nothing when there is no usable key.
    static std::optional<std::string> encryptWithString(const std::string& text);
    // ">" "<" " " "\"" "'" "\\" "\n" "\r" written as "&gt;" "&lt;" "&nbsp;" "&quot;" "&#39;" "\\\\" "\\n" "\\r".
    static std::string replacingOccurrencesOfString(const std::string& text);

    // Any function of the catalogue by name, the arguments in the order of its "Param" keys; missing
    // arguments are sent as "". The typed methods below are the way screens call the server.
    static void requestFunction(std::string_view comm, std::vector<std::string> args, Completion done);
    // The same under the session with this token, not the session record's (a session the phone
    // opened but does not keep).
    static void requestFunctionOfSession(
        std::string_view comm, std::vector<std::string> args, const std::string& token, Completion done);
    static Reply requestFunctionSync(std::string_view comm, std::vector<std::string> args);
    // The configured base URL of a host.
    static std::string baseURL(ServerHost host);

    // System and member (campus web host)
    // "System_GetVersion"
    static void getVersionWithName(const std::string& packageName, Completion done);
    // "System_SendSmsVCode"
    static void sendSmsWithType(const std::string& smsType, const std::string& phone, Completion done);
    // "System_SmsVerify"
    static void verifySmsWithType(const std::string& smsType, const std::string& phone, const std::string& smsCode,
        Completion done);
    // "System_DateTime": the server time as "yyyy-MM-dd HH:mm:ss" in "info".
    static void getSystemDateTime(Completion done);
    // "System_Up_Pic": the picture's bytes (JPEG); the reply's "imgUrl" is its address.
    static void updatePicWithData(const std::string& pictureData, Completion done);
    // "Member_Check_User"
    static void checkUserWithName(const std::string& userCode, Completion done);
    // "Member_Register"
    static void registerUserWithUserCode(const std::string& userCode, const std::string& userPassword,
        const std::string& userName, const std::string& userType, const std::string& sex, const std::string& birthday,
        const std::string& smsCode, Completion done);
    // "Member_Login" and the other functions with password fields: the plain password is passed; it is
    // encrypted with the configured server key, and without a usable key the request fails unsent.
    static void loginWithUserName(const std::string& userName, const std::string& password, const std::string& localID,
        Completion done);
    // "Member_LoginOut"
    static void userLogout(const std::string& userCode, const std::string& localID, const std::string& version,
        Completion done);
    // "Member_LoginOut" of the session with this token, not the session record's (a session the
    // phone opened but does not keep).
    static void userLogoutOfSession(const std::string& token, const std::string& userCode, const std::string& localID,
        const std::string& version, Completion done);
    // "Member_ChangePassWord"
    static void motifyUserPassword(const std::string& oldPassword, const std::string& newPassWord,
        const std::string& smsCode, Completion done);
    // "Member_ChangeUserPic"
    static void motifyUserHeaderPic(const std::string& userPic, Completion done);
    // "Member_Contacts"
    static void getUserContacts(
        const std::string& pageNum, const std::string& pageSize, Completion done);
    // "Member_Search"
    static void searchUserFriendsWithInfo(const std::string& searchInfo, const std::string& pageNum,
        const std::string& pageSize, Completion done);
    // "Member_DetailInfo"
    static void watchUserDetailInfoWithUserpk(
        const std::string& userpk, const std::string& imID, Completion done);
    // "Member_BoundPhone"
    static void boundUserPhoneWithDeviceCode(const std::string& deviceCode, Completion done);
    // "Member_ChangeInfo"
    static void motifyUserInfo(const std::string& sex, const std::string& email, const std::string& birthday,
        const std::string& phone, const std::string& userSigned, Completion done);
    // "Member_Friend_Update"
    static void updateUserFriendWithImId(
        const std::string& imId, const std::string& updateType, Completion done);
    // "Member_Update_Face"
    static void updateUserFaceWithKey(const std::string& faceKey, Completion done);
    // "Member_Get_Face"
    static void getUserFaceWithDeviceCode(const std::string& deviceCode, Completion done);
    // "Member_Get_Class"
    static void getUserClassInfo(Completion done);
    // "Member_CheckUserAndSendSms"
    static void CheckUserAndSendSmsWithUserCode(const std::string& userCode, Completion done);
    // "Member_ForgetPassWord"
    static void ForgetPassWordWithUserCode(const std::string& userCode, const std::string& password,
        const std::string& smsCode, Completion done);
    // "Member_Get_Integral"
    static void GetUesrIntegral(const std::string& pageNum, Completion done);
    // "Member_Get_Group"
    static void GetUesrGroupInfo(const std::string& groupId, Completion done);
    // "Member_Get_UserMedal"
    static void GetUesrMedalInfo(const std::string& userPk, Completion done);
    // "Member_Rookie_PersonInfo"
    static void sendUserRookiePersonInfo(const std::string& highSchool, const std::string& homeAdress,
        const std::string& parents, const std::string& relationship, const std::string& contact,
        const std::string& anticipateDate, const std::string& newPhone, const std::string& idCard, Completion done);
    // "Member_Rookie_PersonInfo_show"
    static void sendUserRookiePersonInfoShowInfo(Completion done);
    // "Member_Rookie_Guide"
    static void sendUserRookieGuideInfo(Completion done);
    // "Member_Rookie_Item_List"
    static void sendUserRookieItemListInfo(const std::string& pkNewJoinType, Completion done);
    // "Member_Rookie_Item_Operation"
    static void sendUserRookieItemOperationInfo(
        const std::string& pkItem, const std::string& itemKey, Completion done);
    // "Member_Rookie_Person_Item"
    static void sendUserRookiePersonItemInfo(Completion done);

    // Organisation and community (campus web host)
    // "Organization_Get_User_Apps"
    static void getUserAppsInfo(Completion done);
    // "Organization_Get_Notices": the notice type travels as a JSON number.
    static void getUserNoticesInfo(long long noticeType, Completion done);
    // "Organization_Get_Notices_Detail"
    static void getUserNoticesDetailInfo(const std::string& noticeCode, Completion done);
    // "Organization_Public_Notice"
    static void sendUserPublicNoticeInfo(const std::string& noticeType, const std::string& noticeClass,
        const std::string& noticeTitle, const std::string& noticeContent, const std::string& noticeUrl, Completion done);
    // "Organization_Get_HeadMessage"
    static void getUserHeadMessageInfo(Completion done);
    // "Organization_PowerCheck"
    static void getUserPowerCheckInfo(const std::string& phoneCode, Completion done);
    // "Organization_Send_HeadMsg"
    static void sendUserHeadMsgInfo(const std::string& message, Completion done);
    // "Organization_Game_Result"
    static void getUserGameResultWithUserCode(const std::string& userCode, const std::string& gameId,
        const std::string& gameResult, Completion done);
    // "Organization_School_Buildings"
    static void getUserSchoolBuildingsInfo(Completion done);
    // "Organization_Trial_App"
    static void sendUserOrganizationTrialAppInfo(const std::string& trialName, const std::string& cont,
        const std::string& group, Completion done);
    // "Organization_Banner_By_AppList"
    static void sendUserOrganizationBannerByAppListInfo(Completion done);
    // "Activity_Find_UserTopicType"
    static void getUserActivityFindUserTopicTypeInfo(Completion done);
    // "Activity_Add_Topic"
    static void sendUserActivityAddTopicInfo(const std::string& pkTopicType, const std::string& topicName,
        const std::string& topicValue, const std::string& topicPic, Completion done);
    // "Activity_Find_TopicList"
    static void sendUserActivityFindTopicListInfo(
        const std::string& pkTopicType, const std::string& pageNum, Completion done);
    // "Activity_Change_TopicGood": the like toggles; `shownMark` is the mark the person saw (1 liked), what
    // the like is told apart from when its answer is lost (without it the topic is read first).
    static void sendUserActivityChangeTopicGoodInfo(
        const std::string& pkTopic, Completion done, std::optional<int> shownMark = std::nullopt);
    // "Activity_Add_TopicComm"
    static void sendUserActivityAddTopicCommInfo(
        const std::string& pkTopic, const std::string& commValue, Completion done);
    // "Activity_Find_TopicCommList"
    static void sendUserActivityFindTopicCommListInfo(
        const std::string& pkTopic, const std::string& pageNum, Completion done);
    // "Activity_Del_TopicComm"
    static void sendUserActivityDelTopicCommInfo(const std::string& pkTopicComm, Completion done);
    // "Activity_My_Topic"
    static void sendUserActivityMyTopicInfo(const std::string& pageNum, Completion done);
    // "Activity_My_Join_Topic"
    static void sendUserActivityMyJoinTopicInfo(const std::string& pageNum, Completion done);
    // "Activity_Del_Topic"
    static void sendUserActivityDelTopicInfo(const std::string& pkTopics, Completion done);
    // "Activity_Find_TopicItem"
    static void sendUserActivityFindTopicItemInfo(const std::string& pkTopic, Completion done);
    // "Activity_Report_Topic"
    static void sendUserActivityReportTopicInfo(const std::string& pkTopic, const std::string& type,
        const std::string& reportValue, Completion done);

    // Lessons, sign records, leave, appeals and statistics (roll-call host)
    // "RollCall_SourceListDay"
    static void getUserSourceListWithDate(const std::string& date, Completion done);
    // "RollCall_SignInSource": sign type, late minutes and the two counts go as numbers (the leading
    // integer of their text, 0 without one). The signs (these three and the internship's) may name the
    // account they are made for (the session record's "pk_user" when the sign began): such a sign is
    // sent with the session's token only while that account is signed in, else it fails unsent with
    // kNotTheAccountSignedIn (also when the sign began without an account): never under another
    // account's session, nor without one. Without an account it goes with whatever session there is.
    static void sendUserSignInSourceWithPk(const std::string& pk, const std::string& signType,
        const std::string& uBeginTime, const std::string& lateTimeLength, const std::string& lateNum,
        const std::string& askLeaveNum, const std::string& longitude, const std::string& latitude, Completion done,
        const std::optional<std::string>& account = std::nullopt);
    // "RollCall_SignOutSource": the four coordinates go as "" whatever is passed; the durations and counts
    // as numbers; the rating as text (the sign-out screen's stars), or as a number in the form the
    // offline upload sends (SignOutForm::OfflineUpload).
    enum class SignOutForm { Screen, OfflineUpload };
    static void sendUserSignOutSourceWithPk(const std::string& pk, const std::string& signType,
        const std::string& uEndTime, const std::string& leaveAgoTimeLength, const std::string& leaveNum,
        const std::string& outLongitude, const std::string& outLatitude, const std::string& reviewScore,
        const std::string& reviewContent, const std::string& signInType, const std::string& uBeginTime,
        const std::string& lateTimeLength, const std::string& lateNum, const std::string& askLeaveNum,
        const std::string& inLongitude, const std::string& inLatitude, Completion done,
        const std::optional<std::string>& account = std::nullopt, SignOutForm form = SignOutForm::Screen);
    // "RollCall_LeaveApply"
    static void sendUserLeaveApply(const std::string& leaveStart, const std::string& leaveEnd,
        const std::string& leaveReason, const std::string& leaveType, Completion done);
    // "RollCall_LeaveRecord"
    static void getUserLeaveRecordListWithDate(
        const std::string& date, const std::string& type, Completion done);
    // "RollCall_DealLeaveRecord"
    static void getUserDealLeaveWithRecordId(
        const std::string& recordId, const std::string& action, Completion done);
    // "RollCall_SourceSignList"
    static void getUserSourceSignListWithDate(
        const std::string& date, const std::string& pkSyllabusUser, Completion done);
    // "RollCall_Explain_Apply"
    static void sendUserExplainApplyWithSourceCode(const std::string& sourceCode, const std::string& sourceTeacherCode,
        const std::string& reason, const std::string& recordId, Completion done);
    // "RollCall_Explain_Deal"
    static void sendUserExplainDealWithId(
        const std::string& recordId, const std::string& type, Completion done);
    // "RollCall_Explain_Record"
    static void getUserExplainRecordWithCode(const std::string& explainItemCode, Completion done);
    // "RollCall_Explain_Item"
    static void getUserExplainItemWithId(const std::string& recordId, Completion done);
    // "RollCall_Explain_Replay"
    static void sendUserExplainReplayWithCode(const std::string& explainItemCode, Completion done);
    // "RollCall_Source_Score"
    static void sendUserSourceScoreWithSourcePK(const std::string& sourcePk, Completion done);
    // "RollCall_LeaveSick"
    static void sendUserLeaveSickWithId(const std::string& recordId, Completion done);
    // "RollCall_PersonTotalSign"
    static void sendUserLeaveSickWithSourceCode(const std::string& sourceCode, const std::string& userCode,
        const std::string& start, const std::string& end, Completion done);
    // "RollCall_LessonSignDetail"
    static void sendUserLessonSignDetailWithSourceCode(const std::string& sourceCode, const std::string& userCode,
        const std::string& classpk, const std::string& start, const std::string& end, Completion done);
    // "RollCall_all_Source"
    static void sendUserAllSourceWithUserCode(const std::string& userCode, Completion done);
    // "RollCall_SourceSignDetail"
    static void sendUserSourceSignDetailWithSourcePk(const std::string& sourcePk, Completion done);
    // "RollCall_ClassSignCount"
    static void sendUserClassSignCountWithClassPk(
        const std::string& classPk, const std::string& start, const std::string& end, Completion done);
    // "RollCall_SourceSignCount"
    static void sendUserSourceSignCountWithSourcePk(const std::string& sourcePk, Completion done);
    // "RollCall_Source_Score_Total"
    static void sendUserSourceScoreTotalWithSourcePk(const std::string& sourcePk, Completion done);
    // "RollCall_Source_Score_Item"
    static void sendUserSourceScoreTotalWithSourcePkSortTypePageNum(const std::string& sourcePk,
        const std::string& sortType, const std::string& pageNum, Completion done);

    // Internship (roll-call host)
    // "RollCall_Practice_List"
    static void getUserRollCallPracticeListWithUserKey(Completion done);
    // "RollCall_Practice_Detail"
    static void getUserRollCallPracticeDetailWithPracticePk(
        const std::string& practicePk, Completion done);
    // "RollCall_Practice_Sign"
    static void sendUserRollCallPracticeSignWithPracticePk(const std::string& practicePk, const std::string& longitude,
        const std::string& latitude, const std::string& signtype, const std::string& signstatus,
        const std::string& addr, const std::string& workVote, const std::string& pkWorkCorp, const std::string& workPic,
        Completion done, const std::optional<std::string>& account = std::nullopt);
    // "RollCall_Practice_CountData_For_Stu"
    static void getUserRollCallPracticeCountDataForStuWithPracticePk(
        const std::string& practicePk, Completion done);
    // "RollCall_Practice_DetailData_For_Stu"
    static void getUserRollCallPracticeDetailDataForStuWithPracticePk(
        const std::string& practicePk, Completion done);
    // "RollCall_Practice_Addrs_Add"
    static void sendUserRollCallPracticeAddrsAdd(const std::string& corpName, const std::string& corpManager,
        const std::string& corpDept, const std::string& corpCont, const std::string& corpAddr,
        const std::string& userStation, const std::string& corpPost, const std::string& stationNone,
        const std::string& isDefault, Completion done);
    // "RollCall_Practice_Addrs_Change"
    static void sendUserRollCallPracticeAddrsChangeWithPkExerAddrs(const std::string& pkExerAddrs,
        const std::string& corpName, const std::string& corpManager, const std::string& corpDept,
        const std::string& corpCont, const std::string& corpAddr, const std::string& userStation,
        const std::string& corpPost, const std::string& stationNone, const std::string& isDefault, Completion done);
    // "RollCall_Practice_Addrs_Delete"
    static void sendUserRollCallPracticeAddrsDeleteWithPkExerAddrs(
        const std::string& pkExerAddrs, Completion done);
    // "RollCall_Practice_Addrs_List"
    static void getUserRollCallPracticeAddrsList(Completion done);
    // "RollCall_Practice_Addrs_Item"
    static void getUserRollCallPracticeAddrsItemWithPkExerAddrs(
        const std::string& pkExerAddrs, Completion done);
    // "RollCall_Practice_Vote_Change"
    static void sendUserRollCallPracticeVoteChangeWithPkExerWork(const std::string& pkExerWork,
        const std::string& workVote, const std::string& pkWorkCorp, const std::string& workPic, Completion done);
    // "RollCall_Practice_Vote_List"
    static void getUserRollCallPracticeVoteListWithPkExer(const std::string& pkExer, const std::string& exerDate,
        const std::string& pkUser, Completion done);
    // "RollCall_Practice_Vote_Item"
    static void getUserRollCallPracticeVoteItemWithPkExerWork(
        const std::string& pkExerWork, Completion done);
    // "RollCall_Practice_Review_Add"
    static void sendUserRollCallPracticeReviewAddWithPkExerWork(
        const std::string& pkExerWork, const std::string& reviewVote, Completion done);
    // "RollCall_Practice_Review_Delete"
    static void sendUserRollCallPracticeReviewDeleteWithpkReview(
        const std::string& pkReview, Completion done);
};

} // namespace kestro
