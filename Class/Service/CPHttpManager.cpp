#include "Class/Service/CPHttpManager.h"

#include "Class/Service/AppConfig.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/RequestEnvelope.h"
#include "Class/Service/SecKeyWrapper.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Gfx/Image.h"

namespace kestro {

namespace {

// The path resolved against the base URL as a browser would: an absolute path replaces the base's
// path, a relative one replaces its last segment.
std::string resolveURL(const std::string& base, const std::string& path)
{
    if (path.find("://") != std::string::npos)
        return path;
    auto scheme = base.find("://");
    size_t authorityEnd = scheme == std::string::npos ? 0 : base.find('/', scheme + 3);
    if (authorityEnd == std::string::npos)
        return base + "/" + (path.starts_with("/") ? path.substr(1) : path);
    if (path.starts_with("/"))
        return base.substr(0, authorityEnd) + path;
    std::string dir = base.substr(0, base.find_first_of("?#"));
    return dir.substr(0, dir.rfind('/') + 1) + path;
}

void deliverFailure(CPHttpManager::Failure failure, net::HttpError error)
{
    core::dispatch::main([failure = std::move(failure), error = std::move(error)] {
        if (failure)
            failure(error);
    });
}

net::HttpError encryptionFailure()
{
    return { CPHttpManager::kPasswordNotEncrypted, "The password could not be encrypted with the server's key." };
}

// The form of one call, or nothing when a password field cannot be encrypted.
std::optional<net::Fields> formFor(const ServerFunction& function, const std::vector<std::string>& args)
{
    std::string token = function.userKey ? LoginUserInfo::token() : std::string();
    auto param = buildParam(function, args, token);
    if (!param)
        return std::nullopt;
    return net::Fields { { "interface", encodeEnvelope(buildEnvelope(function.comm, std::move(*param))) } };
}

} // namespace

void CPHttpManager::requestWithMethod(int method, const std::string& baseUrl, const std::string& url,
    const net::Fields& parameter, Success success, Failure failure)
{
    auto& client = net::HttpClient::shared();
    if (method == 1)
        client.postForm(resolveURL(baseUrl, url), parameter, std::move(success), std::move(failure));
    else if (method == 2)
        client.get(resolveURL(baseUrl, url), parameter, std::move(success), std::move(failure));
}

std::optional<core::Value> CPHttpManager::requestWithMethodSync(
    int, const std::string& baseUrl, const std::string& url, const net::Fields& parameter)
{
    return net::HttpClient::shared().postFormSync(baseUrl + url, parameter);
}

void CPHttpManager::uploadImage(int, const std::string& baseUrl, const std::string& url, const net::Fields& parameter,
    const std::string& jpegData, Success success, Failure failure)
{
    net::FilePart part { "img", "img.jpg", "multipart/form-data", jpegData };
    net::HttpClient::shared().postMultipart(
        resolveURL(baseUrl, url), parameter, { part }, std::move(success), std::move(failure));
}

void CPHttpManager::uploadImage(int method, const std::string& baseUrl, const std::string& url,
    const net::Fields& parameter, const gfx::Image& image, Success success, Failure failure)
{
    uploadImage(method, baseUrl, url, parameter, image.jpegData(0.75), std::move(success), std::move(failure));
}

std::optional<std::string> CPHttpManager::encryptWithString(const std::string& text)
{
    auto keyDer = decodeBase64Leniently(AppConfig::current()->serverPublicKey);
    if (!keyDer || keyDer->empty())
        return std::nullopt;
    auto cipher = SecKeyWrapper::encrypt(text, *keyDer);
    if (!cipher)
        return std::nullopt;
    return replacingOccurrencesOfString(core::base64Encode(*cipher));
}

std::string CPHttpManager::replacingOccurrencesOfString(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '>':
            out += "&gt;";
            break;
        case '<':
            out += "&lt;";
            break;
        case ' ':
            out += "&nbsp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
            break;
        }
    }
    return out;
}

std::string CPHttpManager::baseURL(ServerHost host)
{
    auto config = AppConfig::current();
    return host == ServerHost::RollCall ? config->rollCallBaseURL : config->campusBaseURL;
}

void CPHttpManager::requestFunction(
    std::string_view comm, std::vector<std::string> args, Success success, Failure failure)
{
    const ServerFunction* function = findServerFunction(comm);
    if (!function) {
        deliverFailure(std::move(failure), { kUnknownFunction, "Unknown server function " + std::string(comm) + "." });
        return;
    }
    core::dispatch::global().async([function, args = std::move(args), success = std::move(success),
                                       failure = std::move(failure)]() mutable {
        auto form = formFor(*function, args);
        if (!form) {
            deliverFailure(std::move(failure), encryptionFailure());
            return;
        }
        requestWithMethod(1, baseURL(function->host()), kServicePath, *form, std::move(success), std::move(failure));
    });
}

std::optional<core::Value> CPHttpManager::requestFunctionSync(std::string_view comm, std::vector<std::string> args)
{
    const ServerFunction* function = findServerFunction(comm, true);
    if (!function)
        function = findServerFunction(comm);
    if (!function)
        return std::nullopt;
    auto form = formFor(*function, args);
    if (!form)
        return std::nullopt;
    return requestWithMethodSync(1, baseURL(function->host()), kServicePath, *form);
}

void CPHttpManager::getVersionWithName(const std::string& packageName, Success success, Failure failure)
{
    requestFunction("System_GetVersion", { packageName }, std::move(success), std::move(failure));
}

void CPHttpManager::sendSmsWithType(
    const std::string& smsType, const std::string& phone, Success success, Failure failure)
{
    requestFunction("System_SendSmsVCode", { smsType, phone }, std::move(success), std::move(failure));
}

void CPHttpManager::verifySmsWithType(
    const std::string& smsType, const std::string& phone, const std::string& smsCode, Success success, Failure failure)
{
    requestFunction("System_SmsVerify", { smsType, phone, smsCode }, std::move(success), std::move(failure));
}

void CPHttpManager::getSystemDateTime(Success success, Failure failure)
{
    requestFunction("System_DateTime", {}, std::move(success), std::move(failure));
}

std::optional<core::Value> CPHttpManager::getSystemDateTime()
{
    return requestFunctionSync("System_DateTime", {});
}

void CPHttpManager::updatePicWithData(const std::string& pictureData, Success success, Failure failure)
{
    requestFunction("System_Up_Pic", { pictureData }, std::move(success), std::move(failure));
}

void CPHttpManager::checkUserWithName(const std::string& userCode, Success success, Failure failure)
{
    requestFunction("Member_Check_User", { userCode }, std::move(success), std::move(failure));
}

void CPHttpManager::registerUserWithUserCode(const std::string& userCode, const std::string& userPassword,
    const std::string& userName, const std::string& userType, const std::string& sex, const std::string& birthday,
    const std::string& smsCode, Success success, Failure failure)
{
    requestFunction("Member_Register", { userCode, userPassword, userName, userType, sex, birthday, smsCode },
        std::move(success), std::move(failure));
}

void CPHttpManager::loginWithUserName(const std::string& userName, const std::string& password,
    const std::string& localID, Success success, Failure failure)
{
    requestFunction("Member_Login", { userName, password, localID }, std::move(success), std::move(failure));
}

void CPHttpManager::userLogout(const std::string& userCode, const std::string& localID, const std::string& version,
    Success success, Failure failure)
{
    requestFunction("Member_LoginOut", { userCode, localID, version }, std::move(success), std::move(failure));
}

void CPHttpManager::motifyUserPassword(const std::string& oldPassword, const std::string& newPassWord,
    const std::string& smsCode, Success success, Failure failure)
{
    requestFunction(
        "Member_ChangePassWord", { oldPassword, newPassWord, smsCode }, std::move(success), std::move(failure));
}

void CPHttpManager::motifyUserHeaderPic(const std::string& userPic, Success success, Failure failure)
{
    requestFunction("Member_ChangeUserPic", { userPic }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserContacts(
    const std::string& pageNum, const std::string& pageSize, Success success, Failure failure)
{
    requestFunction("Member_Contacts", { pageNum, pageSize }, std::move(success), std::move(failure));
}

void CPHttpManager::searchUserFriendsWithInfo(const std::string& searchInfo, const std::string& pageNum,
    const std::string& pageSize, Success success, Failure failure)
{
    requestFunction("Member_Search", { pageNum, pageSize, searchInfo }, std::move(success), std::move(failure));
}

void CPHttpManager::watchUserDetailInfoWithUserpk(
    const std::string& userpk, const std::string& imID, Success success, Failure failure)
{
    requestFunction("Member_DetailInfo", { userpk, imID }, std::move(success), std::move(failure));
}

void CPHttpManager::boundUserPhoneWithDeviceCode(const std::string& deviceCode, Success success, Failure failure)
{
    requestFunction("Member_BoundPhone", { deviceCode }, std::move(success), std::move(failure));
}

void CPHttpManager::motifyUserInfo(const std::string& sex, const std::string& email, const std::string& birthday,
    const std::string& phone, const std::string& userSigned, Success success, Failure failure)
{
    requestFunction(
        "Member_ChangeInfo", { sex, birthday, email, phone, userSigned }, std::move(success), std::move(failure));
}

void CPHttpManager::updateUserFriendWithImId(
    const std::string& imId, const std::string& updateType, Success success, Failure failure)
{
    requestFunction("Member_Friend_Update", { imId, updateType }, std::move(success), std::move(failure));
}

void CPHttpManager::updateUserFaceWithKey(const std::string& faceKey, Success success, Failure failure)
{
    requestFunction("Member_Update_Face", { faceKey }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserFaceWithDeviceCode(const std::string& deviceCode, Success success, Failure failure)
{
    requestFunction("Member_Get_Face", { deviceCode }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserClassInfo(Success success, Failure failure)
{
    requestFunction("Member_Get_Class", {}, std::move(success), std::move(failure));
}

void CPHttpManager::CheckUserAndSendSmsWithUserCode(const std::string& userCode, Success success, Failure failure)
{
    requestFunction("Member_CheckUserAndSendSms", { userCode }, std::move(success), std::move(failure));
}

void CPHttpManager::ForgetPassWordWithUserCode(const std::string& userCode, const std::string& password,
    const std::string& smsCode, Success success, Failure failure)
{
    requestFunction("Member_ForgetPassWord", { userCode, password, smsCode }, std::move(success), std::move(failure));
}

void CPHttpManager::GetUesrIntegral(const std::string& pageNum, Success success, Failure failure)
{
    requestFunction("Member_Get_Integral", { pageNum }, std::move(success), std::move(failure));
}

void CPHttpManager::GetUesrGroupInfo(const std::string& groupId, Success success, Failure failure)
{
    requestFunction("Member_Get_Group", { groupId }, std::move(success), std::move(failure));
}

void CPHttpManager::GetUesrMedalInfo(const std::string& userPk, Success success, Failure failure)
{
    requestFunction("Member_Get_UserMedal", { userPk }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserRookiePersonInfo(const std::string& highSchool, const std::string& homeAdress,
    const std::string& parents, const std::string& relationship, const std::string& contact,
    const std::string& anticipateDate, const std::string& newPhone, const std::string& idCard, Success success,
    Failure failure)
{
    requestFunction("Member_Rookie_PersonInfo",
        { highSchool, homeAdress, parents, relationship, contact, anticipateDate, newPhone, idCard },
        std::move(success), std::move(failure));
}

void CPHttpManager::sendUserRookiePersonInfoShowInfo(Success success, Failure failure)
{
    requestFunction("Member_Rookie_PersonInfo_show", {}, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserRookieGuideInfo(Success success, Failure failure)
{
    requestFunction("Member_Rookie_Guide", {}, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserRookieItemListInfo(const std::string& pkNewJoinType, Success success, Failure failure)
{
    requestFunction("Member_Rookie_Item_List", { pkNewJoinType }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserRookieItemOperationInfo(
    const std::string& pkItem, const std::string& itemKey, Success success, Failure failure)
{
    requestFunction("Member_Rookie_Item_Operation", { pkItem, itemKey }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserRookiePersonItemInfo(Success success, Failure failure)
{
    requestFunction("Member_Rookie_Person_Item", {}, std::move(success), std::move(failure));
}

void CPHttpManager::getUserAppsInfo(Success success, Failure failure)
{
    requestFunction("Organization_Get_User_Apps", {}, std::move(success), std::move(failure));
}

void CPHttpManager::getUserNoticesInfo(long long noticeType, Success success, Failure failure)
{
    requestFunction("Organization_Get_Notices", { std::to_string(noticeType) }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserNoticesDetailInfo(const std::string& noticeCode, Success success, Failure failure)
{
    requestFunction("Organization_Get_Notices_Detail", { noticeCode }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserPublicNoticeInfo(const std::string& noticeType, const std::string& noticeClass,
    const std::string& noticeTitle, const std::string& noticeContent, const std::string& noticeUrl, Success success,
    Failure failure)
{
    requestFunction("Organization_Public_Notice", { noticeType, noticeClass, noticeTitle, noticeContent, noticeUrl },
        std::move(success), std::move(failure));
}

void CPHttpManager::getUserHeadMessageInfo(Success success, Failure failure)
{
    requestFunction("Organization_Get_HeadMessage", {}, std::move(success), std::move(failure));
}

void CPHttpManager::getUserPowerCheckInfo(const std::string& phoneCode, Success success, Failure failure)
{
    requestFunction("Organization_PowerCheck", { phoneCode }, std::move(success), std::move(failure));
}

std::optional<core::Value> CPHttpManager::getUserPowerCheckInfoSync(const std::string& phoneCode)
{
    return requestFunctionSync("Organization_PowerCheck", { phoneCode });
}

void CPHttpManager::sendUserHeadMsgInfo(const std::string& message, Success success, Failure failure)
{
    requestFunction("Organization_Send_HeadMsg", { message }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserGameResultWithUserCode(const std::string& userCode, const std::string& gameId,
    const std::string& gameResult, Success success, Failure failure)
{
    requestFunction(
        "Organization_Game_Result", { userCode, gameId, gameResult }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserSchoolBuildingsInfo(Success success, Failure failure)
{
    requestFunction("Organization_School_Buildings", {}, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserOrganizationTrialAppInfo(
    const std::string& trialName, const std::string& cont, const std::string& group, Success success, Failure failure)
{
    requestFunction("Organization_Trial_App", { trialName, cont, group }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserOrganizationBannerByAppListInfo(Success success, Failure failure)
{
    requestFunction("Organization_Banner_By_AppList", {}, std::move(success), std::move(failure));
}

void CPHttpManager::getUserActivityFindUserTopicTypeInfo(Success success, Failure failure)
{
    requestFunction("Activity_Find_UserTopicType", {}, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserActivityAddTopicInfo(const std::string& pkTopicType, const std::string& topicName,
    const std::string& topicValue, const std::string& topicPic, Success success, Failure failure)
{
    requestFunction(
        "Activity_Add_Topic", { pkTopicType, topicName, topicValue, topicPic }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserActivityFindTopicListInfo(
    const std::string& pkTopicType, const std::string& pageNum, Success success, Failure failure)
{
    requestFunction("Activity_Find_TopicList", { pkTopicType, pageNum }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserActivityChangeTopicGoodInfo(const std::string& pkTopic, Success success, Failure failure)
{
    requestFunction("Activity_Change_TopicGood", { pkTopic }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserActivityAddTopicCommInfo(
    const std::string& pkTopic, const std::string& commValue, Success success, Failure failure)
{
    requestFunction("Activity_Add_TopicComm", { pkTopic, commValue }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserActivityFindTopicCommListInfo(
    const std::string& pkTopic, const std::string& pageNum, Success success, Failure failure)
{
    requestFunction("Activity_Find_TopicCommList", { pkTopic, pageNum }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserActivityDelTopicCommInfo(const std::string& pkTopicComm, Success success, Failure failure)
{
    requestFunction("Activity_Del_TopicComm", { pkTopicComm }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserActivityMyTopicInfo(const std::string& pageNum, Success success, Failure failure)
{
    requestFunction("Activity_My_Topic", { pageNum }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserActivityMyJoinTopicInfo(const std::string& pageNum, Success success, Failure failure)
{
    requestFunction("Activity_My_Join_Topic", { pageNum }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserActivityDelTopicInfo(const std::string& pkTopics, Success success, Failure failure)
{
    requestFunction("Activity_Del_Topic", { pkTopics }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserActivityFindTopicItemInfo(const std::string& pkTopic, Success success, Failure failure)
{
    requestFunction("Activity_Find_TopicItem", { pkTopic }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserActivityReportTopicInfo(const std::string& pkTopic, const std::string& type,
    const std::string& reportValue, Success success, Failure failure)
{
    requestFunction("Activity_Report_Topic", { pkTopic, type, reportValue }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserSourceListWithDate(const std::string& date, Success success, Failure failure)
{
    requestFunction("RollCall_SourceListDay", { date }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserSignInSourceWithPk(const std::string& pk, const std::string& signType,
    const std::string& uBeginTime, const std::string& lateTimeLength, const std::string& lateNum,
    const std::string& askLeaveNum, const std::string& longitude, const std::string& latitude, Success success,
    Failure failure)
{
    requestFunction("RollCall_SignInSource",
        { pk, signType, uBeginTime, lateTimeLength, lateNum, askLeaveNum, longitude, latitude }, std::move(success),
        std::move(failure));
}

std::optional<core::Value> CPHttpManager::sendUserSignInSourceWithPk(const std::string& pk, const std::string& signType,
    const std::string& uBeginTime, const std::string& lateTimeLength, const std::string& lateNum,
    const std::string& askLeaveNum, const std::string& longitude, const std::string& latitude)
{
    return requestFunctionSync("RollCall_SignInSource",
        { pk, signType, uBeginTime, lateTimeLength, lateNum, askLeaveNum, longitude, latitude });
}

void CPHttpManager::sendUserSignOutSourceWithPk(const std::string& pk, const std::string& signType,
    const std::string& uEndTime, const std::string& leaveAgoTimeLength, const std::string& leaveNum,
    const std::string& outLongitude, const std::string& outLatitude, const std::string& reviewScore,
    const std::string& reviewContent, const std::string& signInType, const std::string& uBeginTime,
    const std::string& lateTimeLength, const std::string& lateNum, const std::string& askLeaveNum,
    const std::string& inLongitude, const std::string& inLatitude, Success success, Failure failure)
{
    requestFunction("RollCall_SignOutSource",
        { pk, signType, uEndTime, leaveAgoTimeLength, leaveNum, askLeaveNum, outLongitude, outLatitude, reviewScore,
            reviewContent, signInType, uBeginTime, lateTimeLength, lateNum, inLongitude, inLatitude },
        std::move(success), std::move(failure));
}

std::optional<core::Value> CPHttpManager::sendUserSignOutSourceWithPk(const std::string& pk,
    const std::string& signType, const std::string& uEndTime, const std::string& leaveAgoTimeLength,
    const std::string& leaveNum, const std::string& outLongitude, const std::string& outLatitude,
    const std::string& reviewScore, const std::string& reviewContent, const std::string& signInType,
    const std::string& uBeginTime, const std::string& lateTimeLength, const std::string& lateNum,
    const std::string& askLeaveNum, const std::string& inLongitude, const std::string& inLatitude)
{
    return requestFunctionSync("RollCall_SignOutSource",
        { pk, signType, uEndTime, leaveAgoTimeLength, leaveNum, askLeaveNum, outLongitude, outLatitude, reviewScore,
            reviewContent, signInType, uBeginTime, lateTimeLength, lateNum, inLongitude, inLatitude });
}

void CPHttpManager::sendUserLeaveApply(const std::string& leaveStart, const std::string& leaveEnd,
    const std::string& leaveReason, const std::string& leaveType, Success success, Failure failure)
{
    requestFunction("RollCall_LeaveApply", { leaveStart, leaveEnd, leaveReason, leaveType }, std::move(success),
        std::move(failure));
}

void CPHttpManager::getUserLeaveRecordListWithDate(
    const std::string& date, const std::string& type, Success success, Failure failure)
{
    requestFunction("RollCall_LeaveRecord", { date, type }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserDealLeaveWithRecordId(
    const std::string& recordId, const std::string& action, Success success, Failure failure)
{
    requestFunction("RollCall_DealLeaveRecord", { recordId, action }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserSourceSignListWithDate(
    const std::string& date, const std::string& pkSyllabusUser, Success success, Failure failure)
{
    requestFunction("RollCall_SourceSignList", { date, pkSyllabusUser }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserExplainApplyWithSourceCode(const std::string& sourceCode,
    const std::string& sourceTeacherCode, const std::string& reason, const std::string& recordId, Success success,
    Failure failure)
{
    requestFunction("RollCall_Explain_Apply", { sourceCode, sourceTeacherCode, reason, recordId }, std::move(success),
        std::move(failure));
}

void CPHttpManager::sendUserExplainDealWithId(
    const std::string& recordId, const std::string& type, Success success, Failure failure)
{
    requestFunction("RollCall_Explain_Deal", { recordId, type }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserExplainRecordWithCode(const std::string& explainItemCode, Success success, Failure failure)
{
    requestFunction("RollCall_Explain_Record", { explainItemCode }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserExplainItemWithId(const std::string& recordId, Success success, Failure failure)
{
    requestFunction("RollCall_Explain_Item", { recordId }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserExplainReplayWithCode(const std::string& explainItemCode, Success success, Failure failure)
{
    requestFunction("RollCall_Explain_Replay", { explainItemCode }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserSourceScoreWithSourcePK(const std::string& sourcePk, Success success, Failure failure)
{
    requestFunction("RollCall_Source_Score", { sourcePk }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserLeaveSickWithId(const std::string& recordId, Success success, Failure failure)
{
    requestFunction("RollCall_LeaveSick", { recordId }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserLeaveSickWithSourceCode(const std::string& sourceCode, const std::string& userCode,
    const std::string& start, const std::string& end, Success success, Failure failure)
{
    requestFunction(
        "RollCall_PersonTotalSign", { sourceCode, userCode, start, end }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserLessonSignDetailWithSourceCode(const std::string& sourceCode, const std::string& userCode,
    const std::string& classpk, const std::string& start, const std::string& end, Success success, Failure failure)
{
    requestFunction("RollCall_LessonSignDetail", { sourceCode, userCode, start, end, classpk }, std::move(success),
        std::move(failure));
}

void CPHttpManager::sendUserAllSourceWithUserCode(const std::string& userCode, Success success, Failure failure)
{
    requestFunction("RollCall_all_Source", { userCode }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserSourceSignDetailWithSourcePk(const std::string& sourcePk, Success success, Failure failure)
{
    requestFunction("RollCall_SourceSignDetail", { sourcePk }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserClassSignCountWithClassPk(
    const std::string& classPk, const std::string& start, const std::string& end, Success success, Failure failure)
{
    requestFunction("RollCall_ClassSignCount", { classPk, start, end }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserSourceSignCountWithSourcePk(const std::string& sourcePk, Success success, Failure failure)
{
    requestFunction("RollCall_SourceSignCount", { sourcePk }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserSourceScoreTotalWithSourcePk(const std::string& sourcePk, Success success, Failure failure)
{
    requestFunction("RollCall_Source_Score_Total", { sourcePk }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserSourceScoreTotalWithSourcePkSortTypePageNum(const std::string& sourcePk,
    const std::string& sortType, const std::string& pageNum, Success success, Failure failure)
{
    requestFunction(
        "RollCall_Source_Score_Item", { sourcePk, sortType, pageNum }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserRollCallPracticeListWithUserKey(Success success, Failure failure)
{
    requestFunction("RollCall_Practice_List", {}, std::move(success), std::move(failure));
}

void CPHttpManager::getUserRollCallPracticeDetailWithPracticePk(
    const std::string& practicePk, Success success, Failure failure)
{
    requestFunction("RollCall_Practice_Detail", { practicePk }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserRollCallPracticeSignWithPracticePk(const std::string& practicePk,
    const std::string& longitude, const std::string& latitude, const std::string& signtype,
    const std::string& signstatus, const std::string& addr, const std::string& workVote, const std::string& pkWorkCorp,
    const std::string& workPic, Success success, Failure failure)
{
    requestFunction("RollCall_Practice_Sign",
        { practicePk, longitude, latitude, signtype, signstatus, addr, workVote, pkWorkCorp, workPic },
        std::move(success), std::move(failure));
}

void CPHttpManager::getUserRollCallPracticeCountDataForStuWithPracticePk(
    const std::string& practicePk, Success success, Failure failure)
{
    requestFunction("RollCall_Practice_CountData_For_Stu", { practicePk }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserRollCallPracticeDetailDataForStuWithPracticePk(
    const std::string& practicePk, Success success, Failure failure)
{
    requestFunction("RollCall_Practice_DetailData_For_Stu", { practicePk }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserRollCallPracticeAddrsAdd(const std::string& corpName, const std::string& corpManager,
    const std::string& corpDept, const std::string& corpCont, const std::string& corpAddr,
    const std::string& userStation, const std::string& corpPost, const std::string& stationNone,
    const std::string& isDefault, Success success, Failure failure)
{
    requestFunction("RollCall_Practice_Addrs_Add",
        { corpName, corpManager, corpDept, corpCont, corpAddr, userStation, corpPost, stationNone, isDefault },
        std::move(success), std::move(failure));
}

void CPHttpManager::sendUserRollCallPracticeAddrsChangeWithPkExerAddrs(const std::string& pkExerAddrs,
    const std::string& corpName, const std::string& corpManager, const std::string& corpDept,
    const std::string& corpCont, const std::string& corpAddr, const std::string& userStation,
    const std::string& corpPost, const std::string& stationNone, const std::string& isDefault, Success success,
    Failure failure)
{
    requestFunction("RollCall_Practice_Addrs_Change",
        { pkExerAddrs, corpName, corpManager, corpDept, corpCont, corpAddr, userStation, corpPost, stationNone,
            isDefault },
        std::move(success), std::move(failure));
}

void CPHttpManager::sendUserRollCallPracticeAddrsDeleteWithPkExerAddrs(
    const std::string& pkExerAddrs, Success success, Failure failure)
{
    requestFunction("RollCall_Practice_Addrs_Delete", { pkExerAddrs }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserRollCallPracticeAddrsList(Success success, Failure failure)
{
    requestFunction("RollCall_Practice_Addrs_List", {}, std::move(success), std::move(failure));
}

void CPHttpManager::getUserRollCallPracticeAddrsItemWithPkExerAddrs(
    const std::string& pkExerAddrs, Success success, Failure failure)
{
    requestFunction("RollCall_Practice_Addrs_Item", { pkExerAddrs }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserRollCallPracticeVoteChangeWithPkExerWork(const std::string& pkExerWork,
    const std::string& workVote, const std::string& pkWorkCorp, const std::string& workPic, Success success,
    Failure failure)
{
    requestFunction("RollCall_Practice_Vote_Change", { pkExerWork, workVote, pkWorkCorp, workPic }, std::move(success),
        std::move(failure));
}

void CPHttpManager::getUserRollCallPracticeVoteListWithPkExer(
    const std::string& pkExer, const std::string& exerDate, const std::string& pkUser, Success success, Failure failure)
{
    requestFunction(
        "RollCall_Practice_Vote_List", { pkExer, exerDate, pkUser }, std::move(success), std::move(failure));
}

void CPHttpManager::getUserRollCallPracticeVoteItemWithPkExerWork(
    const std::string& pkExerWork, Success success, Failure failure)
{
    requestFunction("RollCall_Practice_Vote_Item", { pkExerWork }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserRollCallPracticeReviewAddWithPkExerWork(
    const std::string& pkExerWork, const std::string& reviewVote, Success success, Failure failure)
{
    requestFunction("RollCall_Practice_Review_Add", { pkExerWork, reviewVote }, std::move(success), std::move(failure));
}

void CPHttpManager::sendUserRollCallPracticeReviewDeleteWithpkReview(
    const std::string& pkReview, Success success, Failure failure)
{
    requestFunction("RollCall_Practice_Review_Delete", { pkReview }, std::move(success), std::move(failure));
}

} // namespace kestro
