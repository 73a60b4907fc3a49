/*
 * Turns a named server function and its text arguments into one form POST and hands the outcome to
 * a completion as a Reply. The named calls put their arguments in the order of the function's row
 * and go through requestFunction or straight to requestRow, which finds the row and decides who
 * settles a lost answer. sendRow then builds the form on the background queue, where formFor picks
 * the session token and wraps the envelope, and requestWithMethod posts it. The synchronous path
 * builds the same form on the calling thread and returns the Reply. Session and configuration are
 * shared state, read when a form is built and not when the call is made.
 */
#include "Class/Service/CPHttpManager.h"

#include "Class/Service/AppConfig.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/LostAnswerCheck.h"
#include "Class/Service/RequestEnvelope.h"
#include "Class/Service/SecKeyWrapper.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Gfx/Image.h"

namespace kestro {

namespace {

// The path resolved against the base URL as a browser would: an absolute path replaces the base's
// path, a relative one replaces its last segment.
std::string resolveURL(const std::string& base, const std::string& path)
{
    // A path that brings its own scheme is a full address, so the base plays no part.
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

// For a call that fails before anything is sent. sendRow finds that out on the background queue,
// so the failure is passed to the main loop, where callers expect their completion.
void deliverFailure(const CPHttpManager::Completion& done, net::HttpError error)
{
    // The completion and the error are held by value, since the caller's frame has ended by the
    // time this runs.
    core::dispatch::main([done, error = std::move(error)] {
        if (done)
            done(Reply(error));
    });
}

// The HTTP client's two callbacks, both ending in the one completion.
net::HttpClient::JsonSuccess onReply(const CPHttpManager::Completion& done)
{
    // The completion is copied into both callbacks, as the client takes them separately. An empty
    // completion is allowed and the reply is then dropped.
    return [done](const core::Value& json) {
        if (done)
            done(Reply(json));
    };
}

net::HttpClient::Failure onFailure(const CPHttpManager::Completion& done)
{
    // A transport failure becomes a Reply too, so callers test reply.ok() and need no second
    // callback.
    return [done](const net::HttpError& error) {
        if (done)
            done(Reply(error));
    };
}

// The JSON decides: when there is one the error is ignored, otherwise the error becomes the Reply.
Reply syncReply(std::optional<core::Value> json, net::HttpError error)
{
    return json ? Reply(std::move(*json)) : Reply(std::move(error));
}

// Reported when buildParam gives no parameters. The call ends there, so a password is not sent in
// another form instead.
net::HttpError encryptionFailure()
{
    return { CPHttpManager::kPasswordNotEncrypted, "The password could not be encrypted with the server's key." };
}

// Reported when a call is bound to an account and the session is empty or belongs to another one.
net::HttpError accountFailure()
{
    return { CPHttpManager::kNotTheAccountSignedIn, "The request was made for an account that is no longer signed in." };
}

// The form of one call made for `account` (none: for whoever is signed in), or nothing with the
// reason: a password field that cannot be encrypted, or a session that is not that account's. A call
// of a given session (`sessionToken`) carries that token, whatever the session record holds.
std::optional<net::Fields> formFor(const ServerFunction& function, const std::vector<std::string>& args,
    const std::optional<std::string>& account, net::HttpError& error,
    const std::optional<std::string>& sessionToken = std::nullopt)
{
    // Stays empty for a row without userKey. Such a row also skips the account check below, even
    // when an account is given.
    std::string token;
    // A given token goes first and bypasses the session record, so the call still works after that
    // record has been cleared or taken over by another login.
    if (function.userKey && sessionToken) {
        token = *sessionToken;
    } else if (function.userKey) {
        // The token and the account it belongs to, read together: the session may change meanwhile.
        auto session = LoginUserInfo::dictionary();
        // Read from the same copy of the session as the token below. Two separate reads could pair
        // the account of one login with the token of the next.
        std::string signedIn = core::textAt(session, "pk_user");
        // With account "17" and a session of "23" the call is refused, and so it is when nobody is
        // signed in. Without an account there is no check, and whoever is signed in makes the
        // call.
        if (account && (signedIn.empty() || signedIn != *account)) {
            error = accountFailure();
            return std::nullopt;
        }
        token = core::textAt(session, "token");
    }
    // The password fields are encrypted in this step, which is why it can fail and why the
    // wrappers below pass passwords as typed.
    auto param = buildParam(function, args, token);
    if (!param) {
        error = encryptionFailure();
        return std::nullopt;
    }
    // The form has a single field, "interface", that carries the encoded envelope with the
    // function's name and its parameters.
    return net::Fields { { "interface", encodeEnvelope(buildEnvelope(function.comm, std::move(*param))) } };
}

// Uses the same onlyReads() answer that lets requestRow skip the lost-answer rule, so the HTTP
// client and that rule agree on what counts as a change.
net::Effect effectOf(const ServerFunction& function)
{
    return function.onlyReads() ? net::Effect::OnlyReads : net::Effect::Changes;
}

} // namespace

// The method must be 1 (form POST) or 2 (GET): with another number nothing is sent and `done` is
// not called. The effect is passed on for a POST only.
void CPHttpManager::requestWithMethod(int method, const std::string& baseUrl, const std::string& url,
    const net::Fields& parameter, Completion done, net::Effect effect)
{
    auto& client = net::HttpClient::shared();
    // Each callback takes its own copy of `done`, so it must not be moved into the first one. The
    // order in which arguments are evaluated is not fixed.
    if (method == 1)
        client.postForm(resolveURL(baseUrl, url), parameter, onReply(done), onFailure(done), effect);
    else if (method == 2)
        client.get(resolveURL(baseUrl, url), parameter, onReply(done), onFailure(done));
}

// The method number is ignored and the request is a form POST. The address is joined as plain
// text, without resolveURL, so the base has to end in "/" and the path must not start with one;
// AppConfig gives its base URLs that slash.
Reply CPHttpManager::requestWithMethodSync(
    int, const std::string& baseUrl, const std::string& url, const net::Fields& parameter, net::Effect effect)
{
    net::HttpError error;
    // The error is filled during this call and moved out only afterwards, so the two statements
    // must keep their order.
    auto json = net::HttpClient::shared().postFormSync(baseUrl + url, parameter, &error, effect);
    return syncReply(std::move(json), std::move(error));
}

// The picture is sent as a file part with the fixed field name "img", beside the ordinary form
// fields. The method number is ignored here too.
void CPHttpManager::uploadImage(int, const std::string& baseUrl, const std::string& url, const net::Fields& parameter,
    const std::string& jpegData, Completion done)
{
    net::FilePart part { "img", "img.jpg", "multipart/form-data", jpegData };
    net::HttpClient::shared().postMultipart(resolveURL(baseUrl, url), parameter, { part }, onReply(done), onFailure(done));
}

// The JPEG is made at quality 0.75 on the calling thread before anything is sent, so a large image
// costs the caller that time.
void CPHttpManager::uploadImage(int method, const std::string& baseUrl, const std::string& url,
    const net::Fields& parameter, const gfx::Image& image, Completion done)
{
    uploadImage(method, baseUrl, url, parameter, image.jpegData(0.75), std::move(done));
}

// publicKey() may wait for a key that is made after the start, so this can block. A caller on the
// main loop would hold up the screen meanwhile. An empty result means the text was not encrypted,
// and the plain text must not be used in its place.
std::optional<std::string> CPHttpManager::encryptWithString(const std::string& text)
{
    return SecKeyWrapper::encryptPassword(text, AppConfig::current()->publicKey());
}

std::string CPHttpManager::replacingOccurrencesOfString(const std::string& text)
{
    return SecKeyWrapper::escapeMarkup(text);
}

// The configuration is fetched anew at each call, so one set later holds from the next request on.
// The local pointer keeps it alive while the address is copied, even if it is replaced meanwhile.
std::string CPHttpManager::baseURL(ServerHost host)
{
    auto config = AppConfig::current();
    return host == ServerHost::RollCall ? config->rollCallBaseURL : config->campusBaseURL;
}

namespace {
// Who settles a change whose answer was lost.
enum class Settling {
    // The row's rule (LostAnswerCheck): every call but those below.
    ByRule,
    // The caller's own flow: a lesson's sign, which the sign records settle once its window has
    // closed (DayLessons), and the end of a session the phone leaves (SessionService).
    ByCaller,
};

// Builds the request of one row on the background queue and sends it once.
void sendRow(const ServerFunction* function, std::vector<std::string> args, CPHttpManager::Completion done,
    std::optional<std::string> account, std::optional<std::string> sessionToken)
{
    // The arguments are moved into the closure because the caller's are gone when it runs;
    // `mutable` lets the completion be moved on at the end. The row is held as a bare pointer and
    // has to outlive the queued work.
    core::dispatch::global().async([function, args = std::move(args), done = std::move(done), account = std::move(account),
                                       sessionToken = std::move(sessionToken)]() mutable {
        net::HttpError error;
        // Runs on this queue because waiting for the key and encrypting can take time. The session
        // is read now, so a login that changed after the call was made is noticed only if the call
        // names its account.
        auto form = formFor(*function, args, account, error, sessionToken);
        // Nothing has gone out yet, so this is a definite failure and not a lost answer.
        if (!form) {
            deliverFailure(done, error);
            return;
        }
        CPHttpManager::requestWithMethod(1, CPHttpManager::baseURL(function->host()), CPHttpManager::kServicePath, *form,
            std::move(done), effectOf(*function));
    });
}

// Sends one call of a row; a change goes by its row's rule for a lost answer unless its caller settles it.
void requestRow(const ServerFunction* function, std::string_view comm, std::vector<std::string> args,
    CPHttpManager::Completion done, std::optional<std::string> account = std::nullopt,
    std::optional<std::string> sessionToken = std::nullopt, Settling settling = Settling::ByRule, core::Value shown = nullptr)
{
    // The name is copied into the message before the failure is queued, so the view need not
    // outlive this call.
    if (!function) {
        deliverFailure(done, { CPHttpManager::kUnknownFunction, "Unknown server function " + std::string(comm) + "." });
        return;
    }
    // A read changes nothing and can simply be asked again, so a lost answer needs no settling. A
    // change marked ByCaller goes out directly too, and its caller has to deal with an answer that
    // doesn't arrive.
    if (function->onlyReads() || settling == Settling::ByCaller) {
        sendRow(function, std::move(args), std::move(done), std::move(account), std::move(sessionToken));
        return;
    }
    // The arguments are copied here and moved only in the next statement. LostAnswerCheck needs
    // its own set to recognise the same request again, while the sender below needs one to build
    // the form.
    LostAnswerCheck::Request request { function, args, std::move(shown) };
    // The sending is handed over as a function because LostAnswerCheck may have to look for an
    // earlier request first. The closure passes copies to sendRow, so running it does not use up
    // the arguments, and each run builds its form from the session of that moment.
    LostAnswerCheck::send(std::move(request),
        [function, args = std::move(args), account = std::move(account), sessionToken = std::move(sessionToken)](
            CPHttpManager::Completion sent) { sendRow(function, args, std::move(sent), account, sessionToken); },
        std::move(done));
}
} // namespace

// Names no account and no token: the call is made for whoever is signed in when the form is built.
// Calls that must not slip into another login use requestRow with an account.
void CPHttpManager::requestFunction(std::string_view comm, std::vector<std::string> args, Completion done)
{
    requestRow(findServerFunction(comm), comm, std::move(args), std::move(done));
}

// Fixes the session but leaves the settling at its default, so a change made this way still goes
// by its row's rule for a lost answer, unlike userLogoutOfSession.
void CPHttpManager::requestFunctionOfSession(
    std::string_view comm, std::vector<std::string> args, const std::string& token, Completion done)
{
    requestRow(findServerFunction(comm), comm, std::move(args), std::move(done), std::nullopt, token);
}

// Blocks the calling thread for the encryption as well as the request, and goes round
// LostAnswerCheck. A change sent this way leaves it to the caller to settle a lost answer.
Reply CPHttpManager::requestFunctionSync(std::string_view comm, std::vector<std::string> args)
{
    // A function can have a second row under the same name, chosen by this flag; the sign-out uses
    // it for its offline upload. The synchronous call prefers that row and falls back to the
    // ordinary one.
    const ServerFunction* function = findServerFunction(comm, true);
    if (!function)
        function = findServerFunction(comm);
    if (!function)
        return Reply(net::HttpError { kUnknownFunction, "Unknown server function " + std::string(comm) + "." });
    net::HttpError error;
    // No account is given, so the upload is made for the session in force now. A failure is
    // returned directly, without the detour through the main loop.
    auto form = formFor(*function, args, std::nullopt, error);
    if (!form)
        return Reply(error);
    return requestWithMethodSync(1, baseURL(function->host()), kServicePath, *form, effectOf(*function));
}

void CPHttpManager::getVersionWithName(const std::string& packageName, Completion done)
{
    requestFunction("System_GetVersion", { packageName }, std::move(done));
}

void CPHttpManager::sendSmsWithType(
    const std::string& smsType, const std::string& phone, Completion done)
{
    requestFunction("System_SendSmsVCode", { smsType, phone }, std::move(done));
}

// Takes the type and the phone in the order of sendSmsWithType, with the code last.
void CPHttpManager::verifySmsWithType(
    const std::string& smsType, const std::string& phone, const std::string& smsCode, Completion done)
{
    requestFunction("System_SmsVerify", { smsType, phone, smsCode }, std::move(done));
}

void CPHttpManager::getSystemDateTime(Completion done)
{
    requestFunction("System_DateTime", {}, std::move(done));
}

// The picture travels as text inside the envelope, like any other argument, and not as the file
// part that uploadImage sends.
void CPHttpManager::updatePicWithData(const std::string& pictureData, Completion done)
{
    requestFunction("System_Up_Pic", { pictureData }, std::move(done));
}

void CPHttpManager::checkUserWithName(const std::string& userCode, Completion done)
{
    requestFunction("Member_Check_User", { userCode }, std::move(done));
}

// The password is passed as typed. If it can't be encrypted when the form is built, `done` gets
// kPasswordNotEncrypted and nothing is sent.
void CPHttpManager::registerUserWithUserCode(const std::string& userCode, const std::string& userPassword,
    const std::string& userName, const std::string& userType, const std::string& sex, const std::string& birthday,
    const std::string& smsCode, Completion done)
{
    requestFunction("Member_Register", { userCode, userPassword, userName, userType, sex, birthday, smsCode },
        std::move(done));
}

void CPHttpManager::loginWithUserName(const std::string& userName, const std::string& password,
    const std::string& localID, Completion done)
{
    requestFunction("Member_Login", { userName, password, localID }, std::move(done));
}

// Takes its token from the session record when the form is built, so that record must still be
// there. Once it has been cleared, userLogoutOfSession is the one to use.
void CPHttpManager::userLogout(const std::string& userCode, const std::string& localID, const std::string& version,
    Completion done)
{
    requestFunction("Member_LoginOut", { userCode, localID, version }, std::move(done));
}

void CPHttpManager::userLogoutOfSession(const std::string& token, const std::string& userCode,
    const std::string& localID, const std::string& version, Completion done)
{
    // The token is fixed by the caller, so the local session may be dropped at once without
    // spoiling this call. ByCaller keeps it out of LostAnswerCheck.
    requestRow(findServerFunction("Member_LoginOut"), "Member_LoginOut", { userCode, localID, version }, std::move(done),
        std::nullopt, token, Settling::ByCaller);
}

void CPHttpManager::motifyUserPassword(const std::string& oldPassword, const std::string& newPassWord,
    const std::string& smsCode, Completion done)
{
    // The old password comes before the new one. Both are plain text of the same type, so a swap
    // would compile without a warning.
    requestFunction(
        "Member_ChangePassWord", { oldPassword, newPassWord, smsCode }, std::move(done));
}

void CPHttpManager::motifyUserHeaderPic(const std::string& userPic, Completion done)
{
    requestFunction("Member_ChangeUserPic", { userPic }, std::move(done));
}

void CPHttpManager::getUserContacts(
    const std::string& pageNum, const std::string& pageSize, Completion done)
{
    requestFunction("Member_Contacts", { pageNum, pageSize }, std::move(done));
}

void CPHttpManager::searchUserFriendsWithInfo(const std::string& searchInfo, const std::string& pageNum,
    const std::string& pageSize, Completion done)
{
    // The row wants the page number and size before the search text, while the parameters here
    // start with the text.
    requestFunction("Member_Search", { pageNum, pageSize, searchInfo }, std::move(done));
}

void CPHttpManager::watchUserDetailInfoWithUserpk(
    const std::string& userpk, const std::string& imID, Completion done)
{
    requestFunction("Member_DetailInfo", { userpk, imID }, std::move(done));
}

void CPHttpManager::boundUserPhoneWithDeviceCode(const std::string& deviceCode, Completion done)
{
    requestFunction("Member_BoundPhone", { deviceCode }, std::move(done));
}

// The order changes on the way: e-mail comes before birthday in the parameters but after it in the
// row. Passing them straight through would store each in the other's place.
void CPHttpManager::motifyUserInfo(const std::string& sex, const std::string& email, const std::string& birthday,
    const std::string& phone, const std::string& userSigned, Completion done)
{
    requestFunction(
        "Member_ChangeInfo", { sex, birthday, email, phone, userSigned }, std::move(done));
}

void CPHttpManager::updateUserFriendWithImId(
    const std::string& imId, const std::string& updateType, Completion done)
{
    requestFunction("Member_Friend_Update", { imId, updateType }, std::move(done));
}

void CPHttpManager::updateUserFaceWithKey(const std::string& faceKey, Completion done)
{
    requestFunction("Member_Update_Face", { faceKey }, std::move(done));
}

void CPHttpManager::getUserFaceWithDeviceCode(const std::string& deviceCode, Completion done)
{
    requestFunction("Member_Get_Face", { deviceCode }, std::move(done));
}

// There is nothing to pass: if the row has userKey, formFor adds the token, and that alone tells
// the server whose classes are meant.
void CPHttpManager::getUserClassInfo(Completion done)
{
    requestFunction("Member_Get_Class", {}, std::move(done));
}

void CPHttpManager::CheckUserAndSendSmsWithUserCode(const std::string& userCode, Completion done)
{
    requestFunction("Member_CheckUserAndSendSms", { userCode }, std::move(done));
}

void CPHttpManager::ForgetPassWordWithUserCode(const std::string& userCode, const std::string& password,
    const std::string& smsCode, Completion done)
{
    requestFunction("Member_ForgetPassWord", { userCode, password, smsCode }, std::move(done));
}

void CPHttpManager::GetUesrIntegral(const std::string& pageNum, Completion done)
{
    requestFunction("Member_Get_Integral", { pageNum }, std::move(done));
}

void CPHttpManager::GetUesrGroupInfo(const std::string& groupId, Completion done)
{
    requestFunction("Member_Get_Group", { groupId }, std::move(done));
}

void CPHttpManager::GetUesrMedalInfo(const std::string& userPk, Completion done)
{
    requestFunction("Member_Get_UserMedal", { userPk }, std::move(done));
}

void CPHttpManager::sendUserRookiePersonInfo(const std::string& highSchool, const std::string& homeAdress,
    const std::string& parents, const std::string& relationship, const std::string& contact,
    const std::string& anticipateDate, const std::string& newPhone, const std::string& idCard, Completion done)
{
    requestFunction("Member_Rookie_PersonInfo",
        { highSchool, homeAdress, parents, relationship, contact, anticipateDate, newPhone, idCard },
        std::move(done));
}

// Whether a call counts as a read or a change is decided by its row's onlyReads(), not by "send"
// or "get" in the method's name.
void CPHttpManager::sendUserRookiePersonInfoShowInfo(Completion done)
{
    requestFunction("Member_Rookie_PersonInfo_show", {}, std::move(done));
}

void CPHttpManager::sendUserRookieGuideInfo(Completion done)
{
    requestFunction("Member_Rookie_Guide", {}, std::move(done));
}

void CPHttpManager::sendUserRookieItemListInfo(const std::string& pkNewJoinType, Completion done)
{
    requestFunction("Member_Rookie_Item_List", { pkNewJoinType }, std::move(done));
}

void CPHttpManager::sendUserRookieItemOperationInfo(
    const std::string& pkItem, const std::string& itemKey, Completion done)
{
    requestFunction("Member_Rookie_Item_Operation", { pkItem, itemKey }, std::move(done));
}

void CPHttpManager::sendUserRookiePersonItemInfo(Completion done)
{
    requestFunction("Member_Rookie_Person_Item", {}, std::move(done));
}

void CPHttpManager::getUserAppsInfo(Completion done)
{
    requestFunction("Organization_Get_User_Apps", {}, std::move(done));
}

void CPHttpManager::getUserNoticesInfo(long long noticeType, Completion done)
{
    // The row takes text only, so the number is written out in decimal: 3 becomes "3".
    requestFunction("Organization_Get_Notices", { std::to_string(noticeType) }, std::move(done));
}

void CPHttpManager::getUserNoticesDetailInfo(const std::string& noticeCode, Completion done)
{
    requestFunction("Organization_Get_Notices_Detail", { noticeCode }, std::move(done));
}

void CPHttpManager::sendUserPublicNoticeInfo(const std::string& noticeType, const std::string& noticeClass,
    const std::string& noticeTitle, const std::string& noticeContent, const std::string& noticeUrl, Completion done)
{
    requestFunction("Organization_Public_Notice", { noticeType, noticeClass, noticeTitle, noticeContent, noticeUrl },
        std::move(done));
}

void CPHttpManager::getUserHeadMessageInfo(Completion done)
{
    requestFunction("Organization_Get_HeadMessage", {}, std::move(done));
}

void CPHttpManager::getUserPowerCheckInfo(const std::string& phoneCode, Completion done)
{
    requestFunction("Organization_PowerCheck", { phoneCode }, std::move(done));
}

void CPHttpManager::sendUserHeadMsgInfo(const std::string& message, Completion done)
{
    requestFunction("Organization_Send_HeadMsg", { message }, std::move(done));
}

// In spite of "get" in its name, this passes a result to the server as its last argument.
void CPHttpManager::getUserGameResultWithUserCode(const std::string& userCode, const std::string& gameId,
    const std::string& gameResult, Completion done)
{
    requestFunction(
        "Organization_Game_Result", { userCode, gameId, gameResult }, std::move(done));
}

void CPHttpManager::getUserSchoolBuildingsInfo(Completion done)
{
    requestFunction("Organization_School_Buildings", {}, std::move(done));
}

void CPHttpManager::sendUserOrganizationTrialAppInfo(
    const std::string& trialName, const std::string& cont, const std::string& group, Completion done)
{
    requestFunction("Organization_Trial_App", { trialName, cont, group }, std::move(done));
}

void CPHttpManager::sendUserOrganizationBannerByAppListInfo(Completion done)
{
    requestFunction("Organization_Banner_By_AppList", {}, std::move(done));
}

void CPHttpManager::getUserActivityFindUserTopicTypeInfo(Completion done)
{
    requestFunction("Activity_Find_UserTopicType", {}, std::move(done));
}

void CPHttpManager::sendUserActivityAddTopicInfo(const std::string& pkTopicType, const std::string& topicName,
    const std::string& topicValue, const std::string& topicPic, Completion done)
{
    requestFunction(
        "Activity_Add_Topic", { pkTopicType, topicName, topicValue, topicPic }, std::move(done));
}

void CPHttpManager::sendUserActivityFindTopicListInfo(
    const std::string& pkTopicType, const std::string& pageNum, Completion done)
{
    requestFunction("Activity_Find_TopicList", { pkTopicType, pageNum }, std::move(done));
}

// shownMark is the state of the mark as the screen showed it before the tap. It is not sent: it
// goes to LostAnswerCheck with the request, since the topic's key alone doesn't tell which way the
// change was meant to go.
void CPHttpManager::sendUserActivityChangeTopicGoodInfo(
    const std::string& pkTopic, Completion done, std::optional<int> shownMark)
{
    core::Value shown;
    // Tests whether a mark was given, not its value: 0 is kept as {"good_check": 0}, while no mark
    // leaves `shown` null.
    if (shownMark)
        shown = core::Value { { "good_check", *shownMark } };
    // Calls requestRow itself because requestFunction has no way to pass the shown state.
    requestRow(findServerFunction("Activity_Change_TopicGood"), "Activity_Change_TopicGood", { pkTopic }, std::move(done),
        std::nullopt, std::nullopt, Settling::ByRule, std::move(shown));
}

void CPHttpManager::sendUserActivityAddTopicCommInfo(
    const std::string& pkTopic, const std::string& commValue, Completion done)
{
    requestFunction("Activity_Add_TopicComm", { pkTopic, commValue }, std::move(done));
}

void CPHttpManager::sendUserActivityFindTopicCommListInfo(
    const std::string& pkTopic, const std::string& pageNum, Completion done)
{
    requestFunction("Activity_Find_TopicCommList", { pkTopic, pageNum }, std::move(done));
}

// Takes the key of the comment. The topic's own key belongs to sendUserActivityDelTopicInfo.
void CPHttpManager::sendUserActivityDelTopicCommInfo(const std::string& pkTopicComm, Completion done)
{
    requestFunction("Activity_Del_TopicComm", { pkTopicComm }, std::move(done));
}

void CPHttpManager::sendUserActivityMyTopicInfo(const std::string& pageNum, Completion done)
{
    requestFunction("Activity_My_Topic", { pageNum }, std::move(done));
}

void CPHttpManager::sendUserActivityMyJoinTopicInfo(const std::string& pageNum, Completion done)
{
    requestFunction("Activity_My_Join_Topic", { pageNum }, std::move(done));
}

void CPHttpManager::sendUserActivityDelTopicInfo(const std::string& pkTopics, Completion done)
{
    requestFunction("Activity_Del_Topic", { pkTopics }, std::move(done));
}

void CPHttpManager::sendUserActivityFindTopicItemInfo(const std::string& pkTopic, Completion done)
{
    requestFunction("Activity_Find_TopicItem", { pkTopic }, std::move(done));
}

void CPHttpManager::sendUserActivityReportTopicInfo(const std::string& pkTopic, const std::string& type,
    const std::string& reportValue, Completion done)
{
    requestFunction("Activity_Report_Topic", { pkTopic, type, reportValue }, std::move(done));
}

void CPHttpManager::getUserSourceListWithDate(const std::string& date, Completion done)
{
    requestFunction("RollCall_SourceListDay", { date }, std::move(done));
}

// With an account the sign is sent only while that account is signed in; otherwise `done` gets
// kNotTheAccountSignedIn. A sign kept for one user therefore can't be booked to the next one on
// the same phone. Without an account it counts for whoever is signed in.
void CPHttpManager::sendUserSignInSourceWithPk(const std::string& pk, const std::string& signType,
    const std::string& uBeginTime, const std::string& lateTimeLength, const std::string& lateNum,
    const std::string& askLeaveNum, const std::string& longitude, const std::string& latitude, Completion done,
    const std::optional<std::string>& account)
{
    // ByCaller, so a lost answer reaches `done` as a failure although the server may have taken
    // the sign. The caller must not read that as proof that nothing was recorded.
    requestRow(findServerFunction("RollCall_SignInSource"), "RollCall_SignInSource",
        { pk, signType, uBeginTime, lateTimeLength, lateNum, askLeaveNum, longitude, latitude }, std::move(done), account,
        std::nullopt, Settling::ByCaller);
}

// Carries the sign-in's values along with the sign-out's, so one call can report both. The account
// works as in sendUserSignInSourceWithPk.
void CPHttpManager::sendUserSignOutSourceWithPk(const std::string& pk, const std::string& signType,
    const std::string& uEndTime, const std::string& leaveAgoTimeLength, const std::string& leaveNum,
    const std::string& outLongitude, const std::string& outLatitude, const std::string& reviewScore,
    const std::string& reviewContent, const std::string& signInType, const std::string& uBeginTime,
    const std::string& lateTimeLength, const std::string& lateNum, const std::string& askLeaveNum,
    const std::string& inLongitude, const std::string& inLatitude, Completion done,
    const std::optional<std::string>& account, SignOutForm form)
{
    // Both forms share one name and one argument list; only the row differs, picked by the flag.
    // Changing the list therefore affects the offline upload too.
    requestRow(findServerFunction("RollCall_SignOutSource", form == SignOutForm::OfflineUpload), "RollCall_SignOutSource",
        { pk, signType, uEndTime, leaveAgoTimeLength, leaveNum, askLeaveNum, outLongitude, outLatitude, reviewScore,
            reviewContent, signInType, uBeginTime, lateTimeLength, lateNum, inLongitude, inLatitude },
        std::move(done), account, std::nullopt, Settling::ByCaller);
}

void CPHttpManager::sendUserLeaveApply(const std::string& leaveStart, const std::string& leaveEnd,
    const std::string& leaveReason, const std::string& leaveType, Completion done)
{
    requestFunction("RollCall_LeaveApply", { leaveStart, leaveEnd, leaveReason, leaveType }, std::move(done));
}

void CPHttpManager::getUserLeaveRecordListWithDate(
    const std::string& date, const std::string& type, Completion done)
{
    requestFunction("RollCall_LeaveRecord", { date, type }, std::move(done));
}

void CPHttpManager::getUserDealLeaveWithRecordId(
    const std::string& recordId, const std::string& action, Completion done)
{
    requestFunction("RollCall_DealLeaveRecord", { recordId, action }, std::move(done));
}

void CPHttpManager::getUserSourceSignListWithDate(
    const std::string& date, const std::string& pkSyllabusUser, Completion done)
{
    requestFunction("RollCall_SourceSignList", { date, pkSyllabusUser }, std::move(done));
}

// The record key has to remain the fourth value: AppealService::appealLook reads it as arg(3) to
// recognise a repeated appeal and to look for it on the platform.
void CPHttpManager::sendUserExplainApplyWithSourceCode(const std::string& sourceCode,
    const std::string& sourceTeacherCode, const std::string& reason, const std::string& recordId, Completion done)
{
    requestFunction("RollCall_Explain_Apply", { sourceCode, sourceTeacherCode, reason, recordId }, std::move(done));
}

void CPHttpManager::sendUserExplainDealWithId(
    const std::string& recordId, const std::string& type, Completion done)
{
    requestFunction("RollCall_Explain_Deal", { recordId, type }, std::move(done));
}

void CPHttpManager::getUserExplainRecordWithCode(const std::string& explainItemCode, Completion done)
{
    requestFunction("RollCall_Explain_Record", { explainItemCode }, std::move(done));
}

// AppealService relies on this reply to settle a lost appeal: an empty "record_item_list" means
// none is held, while a failure leaves the question open.
void CPHttpManager::getUserExplainItemWithId(const std::string& recordId, Completion done)
{
    requestFunction("RollCall_Explain_Item", { recordId }, std::move(done));
}

void CPHttpManager::sendUserExplainReplayWithCode(const std::string& explainItemCode, Completion done)
{
    requestFunction("RollCall_Explain_Replay", { explainItemCode }, std::move(done));
}

void CPHttpManager::sendUserSourceScoreWithSourcePK(const std::string& sourcePk, Completion done)
{
    requestFunction("RollCall_Source_Score", { sourcePk }, std::move(done));
}

void CPHttpManager::sendUserLeaveSickWithId(const std::string& recordId, Completion done)
{
    requestFunction("RollCall_LeaveSick", { recordId }, std::move(done));
}

// In spite of its name this calls "RollCall_PersonTotalSign", with a course, a user and a period.
// The sick leave itself is sent by sendUserLeaveSickWithId.
void CPHttpManager::sendUserLeaveSickWithSourceCode(const std::string& sourceCode, const std::string& userCode,
    const std::string& start, const std::string& end, Completion done)
{
    requestFunction(
        "RollCall_PersonTotalSign", { sourceCode, userCode, start, end }, std::move(done));
}

void CPHttpManager::sendUserLessonSignDetailWithSourceCode(const std::string& sourceCode, const std::string& userCode,
    const std::string& classpk, const std::string& start, const std::string& end, Completion done)
{
    // The class key is the third parameter but the last value, after the period.
    requestFunction("RollCall_LessonSignDetail", { sourceCode, userCode, start, end, classpk }, std::move(done));
}

void CPHttpManager::sendUserAllSourceWithUserCode(const std::string& userCode, Completion done)
{
    requestFunction("RollCall_all_Source", { userCode }, std::move(done));
}

void CPHttpManager::sendUserSourceSignDetailWithSourcePk(const std::string& sourcePk, Completion done)
{
    requestFunction("RollCall_SourceSignDetail", { sourcePk }, std::move(done));
}

void CPHttpManager::sendUserClassSignCountWithClassPk(
    const std::string& classPk, const std::string& start, const std::string& end, Completion done)
{
    requestFunction("RollCall_ClassSignCount", { classPk, start, end }, std::move(done));
}

void CPHttpManager::sendUserSourceSignCountWithSourcePk(const std::string& sourcePk, Completion done)
{
    requestFunction("RollCall_SourceSignCount", { sourcePk }, std::move(done));
}

void CPHttpManager::sendUserSourceScoreTotalWithSourcePk(const std::string& sourcePk, Completion done)
{
    requestFunction("RollCall_Source_Score_Total", { sourcePk }, std::move(done));
}

// Asks for one sorted page of single scores ("RollCall_Source_Score_Item"), whereas the shorter
// name above asks for the total.
void CPHttpManager::sendUserSourceScoreTotalWithSourcePkSortTypePageNum(const std::string& sourcePk,
    const std::string& sortType, const std::string& pageNum, Completion done)
{
    requestFunction(
        "RollCall_Source_Score_Item", { sourcePk, sortType, pageNum }, std::move(done));
}

void CPHttpManager::getUserRollCallPracticeListWithUserKey(Completion done)
{
    requestFunction("RollCall_Practice_List", {}, std::move(done));
}

void CPHttpManager::getUserRollCallPracticeDetailWithPracticePk(
    const std::string& practicePk, Completion done)
{
    requestFunction("RollCall_Practice_Detail", { practicePk }, std::move(done));
}

// Takes an account as the lesson signs do, so a stored sign isn't sent under another login.
void CPHttpManager::sendUserRollCallPracticeSignWithPracticePk(const std::string& practicePk,
    const std::string& longitude, const std::string& latitude, const std::string& signtype,
    const std::string& signstatus, const std::string& addr, const std::string& workVote, const std::string& pkWorkCorp,
    const std::string& workPic, Completion done, const std::optional<std::string>& account)
{
    // Unlike the lesson signs this keeps the default ByRule, so LostAnswerCheck settles a lost
    // answer before `done` is told.
    requestRow(findServerFunction("RollCall_Practice_Sign"), "RollCall_Practice_Sign",
        { practicePk, longitude, latitude, signtype, signstatus, addr, workVote, pkWorkCorp, workPic },
        std::move(done), account);
}

void CPHttpManager::getUserRollCallPracticeCountDataForStuWithPracticePk(
    const std::string& practicePk, Completion done)
{
    requestFunction("RollCall_Practice_CountData_For_Stu", { practicePk }, std::move(done));
}

void CPHttpManager::getUserRollCallPracticeDetailDataForStuWithPracticePk(
    const std::string& practicePk, Completion done)
{
    requestFunction("RollCall_Practice_DetailData_For_Stu", { practicePk }, std::move(done));
}

// The nine values have the same order in the change call below, so a field added to one has to be
// added to the other at the same place.
void CPHttpManager::sendUserRollCallPracticeAddrsAdd(const std::string& corpName, const std::string& corpManager,
    const std::string& corpDept, const std::string& corpCont, const std::string& corpAddr,
    const std::string& userStation, const std::string& corpPost, const std::string& stationNone,
    const std::string& isDefault, Completion done)
{
    requestFunction("RollCall_Practice_Addrs_Add",
        { corpName, corpManager, corpDept, corpCont, corpAddr, userStation, corpPost, stationNone, isDefault },
        std::move(done));
}

void CPHttpManager::sendUserRollCallPracticeAddrsChangeWithPkExerAddrs(const std::string& pkExerAddrs,
    const std::string& corpName, const std::string& corpManager, const std::string& corpDept,
    const std::string& corpCont, const std::string& corpAddr, const std::string& userStation,
    const std::string& corpPost, const std::string& stationNone, const std::string& isDefault, Completion done)
{
    // The address key comes first and shifts the nine values of the add call by one: corpName is
    // value 0 there and value 1 here.
    requestFunction("RollCall_Practice_Addrs_Change",
        { pkExerAddrs, corpName, corpManager, corpDept, corpCont, corpAddr, userStation, corpPost, stationNone,
            isDefault },
        std::move(done));
}

void CPHttpManager::sendUserRollCallPracticeAddrsDeleteWithPkExerAddrs(
    const std::string& pkExerAddrs, Completion done)
{
    requestFunction("RollCall_Practice_Addrs_Delete", { pkExerAddrs }, std::move(done));
}

void CPHttpManager::getUserRollCallPracticeAddrsList(Completion done)
{
    requestFunction("RollCall_Practice_Addrs_List", {}, std::move(done));
}

void CPHttpManager::getUserRollCallPracticeAddrsItemWithPkExerAddrs(
    const std::string& pkExerAddrs, Completion done)
{
    requestFunction("RollCall_Practice_Addrs_Item", { pkExerAddrs }, std::move(done));
}

// The last three values are those that end a practice sign, in the same order, but they are
// addressed by the key of the existing work entry instead of the practice.
void CPHttpManager::sendUserRollCallPracticeVoteChangeWithPkExerWork(const std::string& pkExerWork,
    const std::string& workVote, const std::string& pkWorkCorp, const std::string& workPic, Completion done)
{
    requestFunction("RollCall_Practice_Vote_Change", { pkExerWork, workVote, pkWorkCorp, workPic }, std::move(done));
}

void CPHttpManager::getUserRollCallPracticeVoteListWithPkExer(
    const std::string& pkExer, const std::string& exerDate, const std::string& pkUser, Completion done)
{
    requestFunction(
        "RollCall_Practice_Vote_List", { pkExer, exerDate, pkUser }, std::move(done));
}

void CPHttpManager::getUserRollCallPracticeVoteItemWithPkExerWork(
    const std::string& pkExerWork, Completion done)
{
    requestFunction("RollCall_Practice_Vote_Item", { pkExerWork }, std::move(done));
}

void CPHttpManager::sendUserRollCallPracticeReviewAddWithPkExerWork(
    const std::string& pkExerWork, const std::string& reviewVote, Completion done)
{
    requestFunction("RollCall_Practice_Review_Add", { pkExerWork, reviewVote }, std::move(done));
}

// Takes the key of the review itself. The add call above takes that of the work entry, and as both
// are plain text the compiler won't notice a mix-up.
void CPHttpManager::sendUserRollCallPracticeReviewDeleteWithpkReview(
    const std::string& pkReview, Completion done)
{
    requestFunction("RollCall_Practice_Review_Delete", { pkReview }, std::move(done));
}

} // namespace kestro
