#include "Class/Service/SessionService.h"

#include "Class/Service/CacheUtil.h"
#include "Class/Service/DayLessons.h"
#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/LostAnswerCheck.h"
#include "Class/Service/Notifications.h"
#include "Class/Service/SignsUnderWay.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/Service/UserModels.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Keychain.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/UserDefaults.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kestro {

namespace {

constexpr long long kRoleAdministrator = 0;
constexpr long long kRoleTeacher = 1;
// How many times in all the phone asks the platform to end a session it left (at the put-out, at later
// starts, at the sign-in that replaces its record) before it lets the session expire there.
constexpr long long kSessionEndAsks = 3;
// Sessions noted as left (SessionsLeft) at most, the oldest going first.
constexpr size_t kMostSessionsLeft = 32;
// Faces bound in this process (main loop only).
uint64_t g_faceBindings = 0;

std::string sessionToday()
{
    return core::DateFormatter("yyyy-MM-dd").string(core::Date::now());
}

void tell(const SessionService::Notice& notice, const std::string& text)
{
    if (notice && !text.empty())
        notice(text);
}

void finish(const SessionService::Completion& done, const Reply& reply)
{
    if (done)
        done(reply);
}

// The sessions whose end the phone has asked for and not heard the answer of (main loop only): one
// is not asked again while an ask of it is out.
std::set<std::string>& endsOut()
{
    static std::set<std::string> tokens;
    return tokens;
}

// "Member_LoginOut" under a session's own token and user number; `answered` hears whether the
// platform holds it ended (ended before, too), and what it is (`what`) is said in the log when it
// stays open.
void endSession(const std::string& token, const std::string& userCode, const char* what,
    std::function<void(bool ended)> answered)
{
    CPHttpManager::userLogoutOfSession(token, userCode, DeviceIDManager::getSSID(), core::Bundle::buildVersion(),
        [what, answered = std::move(answered)](const Reply& reply) {
            bool ended = reply.ok() || (reply.refused() && reply.info() == protocol::kSessionEndedInfo);
            if (!ended)
                core::log::warning("login", std::string(what) + " stays open until it expires: "
                        + (reply.received() ? reply.info() : reply.error().description));
            if (answered)
                answered(ended);
        });
}

// The session a login's ok reply opened that the phone does not keep: that reply's own token and user
// number (the number signed in with when the reply has none). None when the platform handed the kept
// session back.
std::optional<std::pair<std::string, std::string>> openedSession(const Reply& reply, const std::string& userName)
{
    std::string token = reply.ok() ? core::textAt(reply.json(), "token") : "";
    if (token.empty() || token == LoginUserInfo::token())
        return std::nullopt;
    std::string userCode = core::textAt(reply.json(), "user_code");
    return std::pair { token, userCode.empty() ? userName : userCode };
}

// The sessions noted as left, the oldest first.
core::Value sessionsLeft()
{
    auto record = SessionsLeft::dictionary();
    const auto* list = core::member(record, "sessions");
    return list && list->is_array() ? *list : core::Value::array();
}

bool storeSessionsLeft(const core::Value& list)
{
    return SessionsLeft::store(core::Value { { "sessions", list } });
}

// Notes a session the phone leaves that no session record holds, asked `asks` times so far, unless it
// is noted already: a start or a sign-in after a kill, or after an ask that was lost, asks again.
void noteSessionLeft(const std::string& token, const std::string& userCode, long long asks)
{
    auto list = sessionsLeft();
    for (const auto& left : list)
        if (core::textAt(left, "token") == token)
            return;
    list.push_back(core::Value { { "token", token }, { "user_code", userCode }, { "asks", asks } });
    while (list.size() > kMostSessionsLeft)
        list.erase(list.begin());
    if (!storeSessionsLeft(list))
        core::log::warning("login", "the sessions the phone left cannot be noted in " + (CacheUtil::documentPath() / kSessionsLeftKey).string()
                + ": one whose end is lost is not asked again");
}

// Counts an ask of a session noted as left, before it is sent. False when it was asked often enough:
// its note goes, and the session stays open until it expires. A session not noted (its note could not
// be written) is asked without a count, once on each occasion that names it.
bool countAskOfSessionLeft(const std::string& token)
{
    auto list = sessionsLeft();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (core::textAt(*it, "token") != token)
            continue;
        long long asks = core::intAt(*it, "asks");
        if (asks >= kSessionEndAsks) {
            list.erase(it);
            storeSessionsLeft(list);
            core::log::warning("login", "a session the phone left stays open until it expires: the platform was asked "
                    + std::to_string(asks) + " times to end it");
            return false;
        }
        (*it)["asks"] = asks + 1;
        storeSessionsLeft(list);
        return true;
    }
    return true;
}

void forgetSessionLeft(const std::string& token)
{
    auto list = sessionsLeft();
    auto it = std::find_if(list.begin(), list.end(), [&](const core::Value& left) { return core::textAt(left, "token") == token; });
    if (it == list.end())
        return;
    list.erase(it);
    storeSessionsLeft(list);
}

// What the caller of a sign-in gets instead of a reply that is not a student's ok reply: the reply
// itself when it is not ok, a refusal with the fixed text for a teacher or an administrator. The role
// is read like every integer of a reply model (2.0 and " 2" are 2); a reply whose role is missing or
// cannot be read as a number reads as 0 and is refused as an administrator's. The session the
// platform opened for a login refused so is ended: the phone keeps nothing of it. Nothing for a
// student's ok reply, which goes on to be stored.
std::optional<Reply> unlessStudent(const Reply& reply, const std::string& userName)
{
    if (!reply.ok())
        return reply;
    long long role = reply.model<UserInfo>().user_role;
    const char* refused = role == kRoleTeacher ? SessionService::kTeacherRefused
        : role == kRoleAdministrator           ? SessionService::kAdministratorRefused
                                               : nullptr;
    if (!refused)
        return std::nullopt;
    // Left as any session the phone leaves: an end that is lost is asked again later, within the bound.
    if (auto opened = openedSession(reply, userName))
        SessionService::leaveSession(opened->first, opened->second);
    return Reply::refusal(reply.json(), refused);
}

// The check of the stored password that follows a start which resumed the session record (main loop
// only; of the run `generation`, for the session `token`).
struct ResumedCheck {
    enum class Stage { Awaited, Out, Refused, Settled };
    uint64_t generation = 0;
    std::string token;
    Stage stage = Stage::Settled;
    // What requests would have told of refusals as of a session that is over while the check is out.
    std::vector<std::function<void()>> held;
};
ResumedCheck& resumedCheck()
{
    static ResumedCheck check;
    return check;
}

// The resumed start's check, in this run and for the session the phone keeps now.
ResumedCheck* currentResumedCheck()
{
    auto& check = resumedCheck();
    if (check.generation != core::AppHome::generation() || check.token.empty() || check.token != LoginUserInfo::token())
        return nullptr;
    return &check;
}

// A sign-in stores its session record over the one there. A record no logout emptied (after a login
// on another phone, at a start that asked for the password again, or by the console's login test)
// holds a session still open on the platform, which is ended unless the platform handed it back.
void leaveReplacedSession(const core::Value& replaced, const Reply& reply)
{
    std::string token = core::textAt(replaced, "token");
    long long asks = core::intAt(replaced, kSessionEndAsksKey);
    if (core::intAt(replaced, kSessionEndedKey) == 1 || asks >= kSessionEndAsks)
        return; // ended already, or asked enough
    std::string userCode = core::textAt(replaced, "user_code");
    if (token.empty() || userCode.empty() || token == core::textAt(reply.json(), "token"))
        return;
    // No record holds it any more: the asks made under the record go on counting in its note.
    noteSessionLeft(token, userCode, asks);
    SessionService::leaveSession(token, userCode);
}

} // namespace

void SessionService::signIn(const std::string& userName, const std::string& password, Completion done, Notice notice)
{
    CPHttpManager::loginWithUserName(userName, password, "",
        [userName, password, done = std::move(done), notice = std::move(notice)](const Reply& reply) {
            if (reply.received())
                leaveSessionsLeft();
            if (auto answer = unlessStudent(reply, userName)) {
                finish(done, *answer);
                return;
            }
            auto model = reply.model<UserInfo>();
            // Until the keychain holds this sign-in's password (setPassword below), the one it holds
            // belongs to an earlier session: a start after a kill in between asks for it.
            LoginCredentials::markPasswordStale();
            auto replaced = LoginUserInfo::dictionary();
            // The fetches below send the session token of the stored record, so it goes first.
            LoginUserInfo::store(reply.json());
            leaveReplacedSession(replaced, reply);
            fetchAfterSignIn(notice);
            LoginCredentials::setUserName(userName);
            // One the keychain does not keep holds for this run (LoginCredentials says so).
            LoginCredentials::setPassword(password);
            LoginCredentials::setMessagingAccount(model.user_singlekey);
            core::NotificationCenter::defaultCenter().post(kLoginSuccessNotification, nullptr,
                core::Value { { "emuserid", model.user_singlekey }, { "empwd", model.user_singlekey } });
            finish(done, reply);
        });
}

void SessionService::archiveSignIn(const std::string& userName, const std::string& password, Completion done)
{
    CPHttpManager::loginWithUserName(userName, password, "", [userName, done = std::move(done)](const Reply& reply) {
        if (reply.received())
            leaveSessionsLeft();
        if (auto answer = unlessStudent(reply, userName)) {
            finish(done, *answer);
            return;
        }
        auto replaced = LoginUserInfo::dictionary();
        LoginUserInfo::store(reply.json());
        leaveReplacedSession(replaced, reply);
        finish(done, reply);
    });
}

void SessionService::checkSignIn(const std::string& userName, const std::string& password, Completion done)
{
    // The first check after a start that resumed the session settles whether that session goes on.
    auto* resumed = currentResumedCheck();
    bool settles = resumed && resumed->stage == ResumedCheck::Stage::Awaited;
    if (settles)
        resumed->stage = ResumedCheck::Stage::Out;
    CPHttpManager::loginWithUserName(userName, password, "", [userName, password, settles, done = std::move(done)](const Reply& reply) {
        // A password the platform refused counts as a wrong one each time it is sent again.
        if (reply.refused() && reply.info() == protocol::kWrongPasswordInfo)
            LoginCredentials::forgetPassword(password);
        if (auto opened = openedSession(reply, userName))
            endSession(opened->first, opened->second, "the session the password check opened", {});
        std::vector<std::function<void()>> untold;
        if (auto* check = settles ? currentResumedCheck() : nullptr; check && check->stage == ResumedCheck::Stage::Out) {
            // Refused, the check tells the student itself (its alert leads to the login screen).
            check->stage = reply.refused() ? ResumedCheck::Stage::Refused : ResumedCheck::Stage::Settled;
            untold.swap(check->held);
            if (reply.refused())
                untold.clear();
        }
        finish(done, reply);
        for (const auto& tell : untold)
            tell();
    });
}

void SessionService::resumedAtStart()
{
    resumedCheck() = ResumedCheck { core::AppHome::generation(), LoginUserInfo::token(), ResumedCheck::Stage::Awaited, {} };
}

bool SessionService::tellAfterTheCheck(const Reply& reply, std::function<void()> tell)
{
    if (!reply.refused() || reply.info() != protocol::kSessionEndedInfo)
        return false;
    auto* check = currentResumedCheck();
    if (!check)
        return false;
    if (check->stage == ResumedCheck::Stage::Out) {
        check->held.push_back(std::move(tell));
        return true;
    }
    return check->stage == ResumedCheck::Stage::Refused;
}

void SessionService::leaveSession(const std::string& token, const std::string& userCode)
{
    if (token.empty() || userCode.empty())
        return;
    // A session no record holds is noted at once: a kill before its ask goes out leaves it to the
    // next start.
    if (LoginUserInfo::token() != token)
        noteSessionLeft(token, userCode, 0);
    SignsUnderWay::whenAnswered([token, userCode] {
        if (endsOut().contains(token))
            return;
        // The record the phone still keeps of the session counts the asks, before each is sent (the
        // note of a session no record holds counts them otherwise): a kill after it cannot make the
        // next start ask once more than the bound.
        if (LoginUserInfo::token() != token) {
            if (!countAskOfSessionLeft(token))
                return;
        } else {
            auto record = LoginUserInfo::dictionary();
            if (core::intAt(record, kSessionEndedKey) == 1)
                return;
            long long asks = core::intAt(record, kSessionEndAsksKey);
            if (asks >= kSessionEndAsks) {
                core::log::warning("login", "a session the phone left stays open until it expires: the platform was asked "
                        + std::to_string(asks) + " times to end it");
                return;
            }
            LoginUserInfo::setValue(kSessionEndAsksKey, asks + 1);
        }
        endsOut().insert(token);
        endSession(token, userCode, "a session the phone left", [token](bool ended) {
            // Answered: a later occasion may ask again, within the bound, unless it is over.
            endsOut().erase(token);
            // The record kept after a login on another phone: the platform is not asked again (a
            // sign-in since has stored a record of its own).
            if (ended && LoginUserInfo::token() == token)
                LoginUserInfo::setValue(kSessionEndedKey, 1);
            if (ended)
                forgetSessionLeft(token);
        });
    });
}

void SessionService::markPutOut()
{
    if (!LoginUserInfo::read() || LoginUserInfo::token().empty())
        return;
    if (!LoginUserInfo::setValue(kPutOutKey, 1))
        core::log::error("login", "the session record " + (CacheUtil::documentPath() / kLoginUserInfoKey).string()
                + " cannot be marked as put out by a login on another phone: a later start may resume it");
}

void SessionService::leaveSessionsLeft()
{
    if (auto record = LoginUserInfo::read(); record && core::intAt(*record, kPutOutKey) == 1)
        leaveSession(core::textAt(*record, "token"), core::textAt(*record, "user_code"));
    for (const auto& left : sessionsLeft())
        leaveSession(core::textAt(left, "token"), core::textAt(left, "user_code"));
}

void SessionService::fetchAfterSignIn(Notice notice)
{
    std::string day = sessionToday();
    CPHttpManager::watchUserDetailInfoWithUserpk(LoginUserInfo::text("pk_user"), "", [notice](const Reply& reply) {
        if (reply.ok()) {
            const auto* detail = core::member(reply.json(), "detail");
            if (detail && detail->is_object())
                LoginUserDetail::store(*detail);
        } else if (reply.refused()) {
            tell(notice, reply.info());
        } else if (reply.error().code != Reply::kMalformedReply) {
            tell(notice, core::L("CP_DATAEXCEPTION"));
        }
    });

    // Signs of this account whose answers the phone never heard (before a logout, or the app ended).
    DayLessons::settleUnheardSigns();
    if (core::UserDefaults::standard().stringForKey(kTodayRecordKey).value_or("") == day)
        return;
    CPHttpManager::getUserSourceSignListWithDate(day, "", [notice, day](const Reply& reply) {
        if (reply.refused()) {
            tell(notice, reply.info());
            return;
        }
        if (reply.failed()) {
            if (reply.error().code != Reply::kMalformedReply)
                tell(notice, core::L("CP_DATAEXCEPTION"));
            return;
        }
        const auto* list = core::member(reply.json(), "sign_record_list");
        if (!list || !list->is_array() || list->empty())
            return;
        // The day counts as downloaded only when every record is in the store; otherwise the next
        // sign-in asks again. A stored record keeps what the phone holds and takes the signs the
        // server holds that it lacks.
        if (DayLessons::saveRecords(*list))
            core::UserDefaults::standard().setString(day, kTodayRecordKey);
    });
}

void SessionService::sendSmsCode(const std::string& smsType, const std::string& phone, Completion done)
{
    CPHttpManager::sendSmsWithType(smsType, phone, std::move(done));
}

void SessionService::verifySmsCode(
    const std::string& smsType, const std::string& phone, const std::string& code, Completion done)
{
    CPHttpManager::verifySmsWithType(smsType, phone, code, std::move(done));
}

void SessionService::registerAccount(const std::string& phone, const std::string& password, const std::string& name,
    const std::string& role, const std::string& sex, const std::string& birthday, const std::string& smsCode,
    Completion done)
{
    CPHttpManager::registerUserWithUserCode(phone, password, name, role, sex, birthday, smsCode, std::move(done));
}

void SessionService::requestPasswordReset(const std::string& userCode, Completion done)
{
    CPHttpManager::CheckUserAndSendSmsWithUserCode(userCode, std::move(done));
}

void SessionService::resetPassword(
    const std::string& userCode, const std::string& newPassword, const std::string& smsCode, Completion done)
{
    CPHttpManager::ForgetPassWordWithUserCode(userCode, newPassword, smsCode, std::move(done));
}

namespace {

// The server has the new password now: the next launch must sign in with it, and this run's silent
// logins too when the keychain does not keep it.
void keepChangedPassword(const std::string& newPassword)
{
    LoginCredentials::setPassword(newPassword);
    if (auto record = LoginUserInfo::read(); record && record->is_object()) {
        (*record)["initUser"] = 1;
        LoginUserInfo::store(*record);
    }
}

} // namespace

void SessionService::changePassword(const std::string& oldPassword, const std::string& newPassword, Completion done)
{
    bool held = LoginCredentials::holdPasswordWhileChanging();
    CPHttpManager::motifyUserPassword(oldPassword, newPassword, "", [held, newPassword, done = std::move(done)](const Reply& reply) {
        if (reply.ok())
            keepChangedPassword(newPassword);
        else if (LostAnswerCheck::notKnown(reply))
            // Either password may be the account's: none is sent again until the person signs in.
            LoginCredentials::forgetPassword();
        else if (held)
            LoginCredentials::passwordStandsAgain();
        finish(done, reply);
    });
}

namespace {

// Whether the platform has ended the session of this token (a read under it it refuses as of a
// session that is over): what a change that ends it was taken by.
void lookWhetherSessionEnded(const std::string& token, std::function<void(LostAnswerCheck::Finding)> found)
{
    if (token.empty()) {
        found(LostAnswerCheck::Held::NotKnown);
        return;
    }
    CPHttpManager::requestFunctionOfSession("Member_DetailInfo", { "", "" }, token, [found = std::move(found)](const Reply& reply) {
        if (reply.refused() && reply.info() == protocol::kSessionEndedInfo)
            found(LostAnswerCheck::Held::Yes);
        else if (reply.ok())
            found(LostAnswerCheck::Held::No);
        else
            found(LostAnswerCheck::Held::NotKnown);
    });
}

// The logout signOut sends for the session record (its arguments as sent).
LostAnswerCheck::Request logoutOfTheRecord()
{
    return { protocol::findServerFunction("Member_LoginOut"),
        { LoginUserInfo::text("user_code"), DeviceIDManager::getSSID(), core::Bundle::buildVersion() } };
}

} // namespace

LostAnswerCheck::Look SessionService::logoutLook()
{
    LostAnswerCheck::Look look;
    // What the session record holds is read afresh by the look: a logout not taken keeps it.
    look.after = [](const LostAnswerCheck::Request&, const core::Value&, std::function<void(LostAnswerCheck::Finding)> found) {
        lookWhetherSessionEnded(LoginUserInfo::token(), std::move(found));
    };
    return look;
}

bool SessionService::keepLogoutLeftNotKnown()
{
    auto logout = logoutOfTheRecord();
    if (LoginUserInfo::text("user_code").empty() || !LostAnswerCheck::remembered(logout))
        return false;
    std::string token = LoginUserInfo::token(), userCode = LoginUserInfo::text("user_code");
    if (!LoginCredentials::canForget())
        return false;
    // Forgotten while the record still names its account: a later sign-in of it is not undone.
    LostAnswerCheck::forgetRemembered(logout);
    if (!LoginCredentials::clearAtLogout())
        return false;
    core::log::info("login", "a logout whose answer was lost is kept at this start: the phone signs out");
    leaveSession(token, userCode);
    return true;
}

LostAnswerCheck::Look SessionService::passwordChangeLook()
{
    // Arguments: old password, new password, code. Sent again after a lost answer, a change the
    // platform took is refused for its old password, and asking with the new one costs a wrong try
    // whenever the change was not taken. So before the change goes out, a session is opened with the
    // old password, which the platform ends when it takes a change (it ends every session of the
    // account but the one that made it): a read under that session then tells, with no password.
    LostAnswerCheck::Look look;
    look.keptAcrossStarts = false;
    look.before = [](const LostAnswerCheck::Request& r, std::function<void(LostAnswerCheck::Before)> done) {
        std::string userCode = LoginUserInfo::text("user_code");
        if (userCode.empty())
            userCode = LoginCredentials::userName().value_or("");
        CPHttpManager::loginWithUserName(userCode, r.arg(0), "", [userCode, done = std::move(done)](const Reply& reply) {
            LostAnswerCheck::Before before;
            std::string token = reply.ok() ? core::textAt(reply.json(), "token") : "";
            if (!token.empty()) {
                std::string code = core::textAt(reply.json(), "user_code");
                before.held = core::Value { { "token", token }, { "user_code", code.empty() ? userCode : code } };
            } else if (reply.refused()) {
                // The old password is not the account's, or the platform has the account wait: the
                // change would be refused the same, and is not sent.
                before.instead = reply.info() == protocol::kWrongPasswordInfo ? Reply::refusal(reply.json(), std::string(protocol::kOldPasswordWrongInfo)) : reply;
            } else if (!LostAnswerCheck::mayHaveReached(reply)) {
                // Nothing went out (no network): the change would not either.
                before.instead = reply;
            } else {
                // Without the session there would be nothing to learn a lost answer's fate under: the
                // change is not sent, and the student is told so.
                before.instead = Reply::refusal(core::Value { { "state", -1 } }, core::L("CP_PWD_NOT_SENT"));
            }
            done(std::move(before));
        });
    };
    look.after = [](const LostAnswerCheck::Request&, const core::Value& before, std::function<void(LostAnswerCheck::Finding)> found) {
        std::string token = core::textAt(before, "token");
        core::log::warning("login", "the answer to a password change was lost: asking the platform whether the session it would end is over");
        lookWhetherSessionEnded(token, std::move(found));
    };
    look.settled = [](const LostAnswerCheck::Request&, const core::Value& before, const Reply& told) {
        // A change made ended the session with the rest; one not made leaves it to end here.
        std::string token = core::textAt(before, "token");
        if (!token.empty() && !told.ok())
            endSession(token, core::textAt(before, "user_code"), "the session a password change opened to learn its fate", {});
    };
    return look;
}

void SessionService::bindDevice(const std::string& deviceCode, Completion done)
{
    CPHttpManager::boundUserPhoneWithDeviceCode(deviceCode, [deviceCode, done = std::move(done)](const Reply& reply) {
        if (reply.ok()) {
            LoginUserInfo::setValue("client_id", deviceCode);
            LoginUserInfo::setValue("client_local_id", deviceCode);
        }
        finish(done, reply);
    });
}

void SessionService::bindFace(const std::string& faceKey, Completion done)
{
    CPHttpManager::updateUserFaceWithKey(faceKey, [faceKey, done = std::move(done)](const Reply& reply) {
        if (reply.ok()) {
            LoginUserInfo::setValue("face_id", faceKey);
            // The face a sign-in verifies against: the one bound now, not the one fetched at sign-in.
            ++g_faceBindings;
            auto& defaults = core::UserDefaults::standard();
            defaults.setString(faceKey, kCheckFaceIdKey);
            defaults.synchronize();
        }
        finish(done, reply);
    });
}

uint64_t SessionService::faceBindings()
{
    return g_faceBindings;
}

void SessionService::bindPhone(const std::string& smsType, const std::string& phone, const std::string& code,
    Completion verified, Completion done)
{
    verifySmsCode(smsType, phone, code,
        [phone, verified = std::move(verified), done = std::move(done)](const Reply& reply) {
            finish(verified, reply);
            if (!reply.ok()) {
                finish(done, reply);
                return;
            }
            recordPhone(phone, done);
        });
}

void SessionService::recordPhone(const std::string& phone, Completion done)
{
    CPHttpManager::motifyUserInfo("", "", "", phone, "", [phone, done = std::move(done)](const Reply& reply) {
        // The number sent, even when the screen's field was edited while the requests were out.
        if (reply.ok())
            LoginUserDetail::setValue("user_phone", phone);
        finish(done, reply);
    });
}

void SessionService::submitFreshmanInfo(const std::string& highSchool, const std::string& homeAddress,
    const std::string& parents, const std::string& relationship, const std::string& contact,
    const std::string& anticipateDate, const std::string& newPhone, const std::string& idCard, Completion done)
{
    CPHttpManager::sendUserRookiePersonInfo(highSchool, homeAddress, parents, relationship, contact, anticipateDate,
        newPhone, idCard, [done = std::move(done)](const Reply& reply) {
            if (reply.ok()) {
                if (auto record = LoginUserInfo::read(); record && record->is_object()) {
                    record->erase("new_join");
                    LoginUserInfo::store(*record);
                }
            }
            finish(done, reply);
        });
}

void SessionService::signOut(MessagingLogout messagingLogout, Completion done)
{
    if (!LoginCredentials::canForget()) {
        // Neither the password nor the session record can go: the next start would sign in again, so
        // the session stays, on the server as here.
        core::log::warning("login", "a logout cannot be kept on this phone: neither the keychain "
                + core::Keychain::file().string() + " nor the session record's folder " + CacheUtil::documentPath().string()
                + " can be changed");
        finish(done, Reply::refusal(core::Value { { "state", -1 }, { "info", "" } }, core::L("CP_LOGOUT_NOT_KEPT")));
        return;
    }
    std::string userCode = LoginUserInfo::text("user_code");
    if (userCode.empty()) {
        // No user number to end a session with on the server: the sign-out stays on this phone.
        Reply local(core::Value { { "state", 1 }, { "info", "" } });
        if (!messagingLogout) {
            LoginCredentials::clearAtLogout();
            finish(done, local);
            return;
        }
        messagingLogout([local, done](bool loggedOut) {
            if (!loggedOut) {
                finish(done, Reply::refusal(local.json(), core::L("CP_LOGOUT_FAIL")));
                return;
            }
            LoginCredentials::clearAtLogout();
            finish(done, local);
        });
        return;
    }
    CPHttpManager::userLogout(userCode, DeviceIDManager::getSSID(), core::Bundle::buildVersion(),
        [messagingLogout = std::move(messagingLogout), done = std::move(done)](const Reply& answer) {
            // A session the platform has already ended (it expired, or the phone ended it when the
            // account signed in on another phone) is what a logout asks for: the phone signs out too,
            // or the student could never leave a dead session.
            bool alreadyOver = answer.refused() && answer.info() == protocol::kSessionEndedInfo;
            if (!answer.ok() && !alreadyOver) {
                finish(done, answer);
                return;
            }
            Reply reply = alreadyOver ? Reply(core::Value { { "state", 1 }, { "info", "" } }) : answer;
            if (!messagingLogout) {
                LoginCredentials::clearAtLogout();
                finish(done, reply);
                return;
            }
            messagingLogout([reply, done](bool loggedOut) {
                if (!loggedOut) {
                    finish(done, Reply::refusal(reply.json(), core::L("CP_LOGOUT_FAIL")));
                    return;
                }
                LoginCredentials::clearAtLogout();
                finish(done, reply);
            });
        });
}

} // namespace kestro
