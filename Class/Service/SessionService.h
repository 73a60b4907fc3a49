#pragma once
// The signed-in session and everything that changes it: sign-in, registration, password reset and
// change, phone and device binding, the enrolled face and sign-out. Screens collect what the person
// types and show what the replies say; what has to be kept (the session record, the keychain
// password, the user defaults, today's sign records, the cached phone number, the bound device and
// face) is stored here when the reply arrives, before the completion runs and whether or not the
// screen that asked still exists.
//
//   SessionService::changePassword(oldText, newText, [](const Reply& reply) { ... });
//   // The keychain already holds the new password when an ok reply reaches the screen, and still
//   // gets it when the screen was left before the reply came.
//
// Every completion runs on the main loop with one Reply (CPHttpManager's rules).

#include "Class/Service/LostAnswerCheck.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kestro {

class SessionService {
public:
    using Completion = CPHttpManager::Completion;
    // Shows a text of a background step (the refusal of a post-sign-in fetch) where the caller wants.
    using Notice = std::function<void(const std::string&)>;

    // The texts of an account that signs in on the wrong app.
    static constexpr const char* kTeacherRefused = "请用老师端登陆";
    static constexpr const char* kAdministratorRefused = "管理员不能登陆";
    // The SMS type of the registration code (and of a resent reset code).
    static constexpr const char* kRegistrationSmsType = "0001";
    // The SMS type of verifying or binding a phone number.
    static constexpr const char* kVerifyPhoneSmsType = "0003";

    // "Member_Login" with the number and password as typed. A student's ok reply is kept as the
    // session record, the number, the keychain password and the messaging account are stored, the
    // user detail and today's sign records are fetched (their refusals go to `notice`), and
    // "login_success" is posted with the messaging account, all before `done` runs. A teacher or
    // administrator comes back refused with its fixed text, and the session the platform opened for
    // that login is left (leaveSession, under the reply's own token and user number: an end that is
    // lost is asked again); an ok reply without a usable role, or anything else unreadable, comes back
    // failed. Nothing of the session is stored unless the reply is a student's ok. Any answer of the
    // platform's (not a failure to reach it) has the sessions the phone left before asked to end again
    // (leaveSessionsLeft).
    static void signIn(const std::string& userName, const std::string& password, Completion done, Notice notice = {});
    // "Member_Login" that only keeps the session record: a student's ok reply is stored as it came,
    // before `done` runs; teachers and administrators are refused as by signIn (their session left)
    // and nothing is stored; the sessions left before are asked again as by signIn.
    // No credentials, fetches or "login_success" (the developer console's login test).
    static void archiveSignIn(const std::string& userName, const std::string& password, Completion done);
    // "Member_Login" with the stored credentials, only to learn whether the password still stands (the
    // messages tab's check after each sign-in and resumed start): nothing is stored. The session the
    // platform opens for it is ended at once ("Member_LoginOut" under that reply's own token and user
    // number), whatever became of the screen that asked and whoever is signed in by then, so the only
    // session the phone leaves open is its session record's, which signOut ends. `done` gets the
    // login's reply without waiting for that. A password refused as wrong (protocol::kWrongPasswordInfo) is
    // forgotten, if it is still the stored one, before `done` runs (LoginCredentials::forgetPassword):
    // no later start sends it again.
    static void checkSignIn(const std::string& userName, const std::string& password, Completion done);
    // A start resumed the session record (called before its tabs ask anything): the first check of
    // the stored password after it (checkSignIn, the messages tab's) settles whether the session goes
    // on. A password changed on another phone ended that session: the tabs' requests are refused as
    // of a session that is over (protocol::kSessionEndedInfo) and the check is refused, whose alert
    // takes the student to the login screen. The student is told that once, by the alert.
    static void resumedAtStart();
    // For a refusal as of a session that is over, of a request under the session a start resumed,
    // while that start's check is out or after it was refused: takes `tell` (what the caller would
    // show of the refusal) and returns true. `tell` runs once the check has come back ok or without an
    // answer (told as at any other time, a little later), never when the check was refused. False
    // for any other reply, or once the check has settled otherwise: the caller tells it as always.
    static bool tellAfterTheCheck(const Reply& reply, std::function<void()> tell);
    // Ends a session the phone leaves without a logout ("Member_LoginOut" under that session's own
    // token and user number), once no sign's request is out, so that none sent under it is refused.
    // signIn and archiveSignIn leave the session of the record they replace, unless it was emptied,
    // its end was confirmed or asked for often enough, or the platform handed the same one back, and
    // the session a refused sign-in opened. A session is not asked again while an ask of it is out,
    // and no more than three times in all, counted before each ask: in the record while the phone
    // keeps its record (kSessionEndAsksKey), else in the note of the sessions left (SessionsLeft,
    // written at once, the record's count going on there), which leaveSessionsLeft asks again from.
    // One that cannot be ended stays open on the platform until it expires (said on standard error).
    // The session record that stays after a login on another phone is marked once the platform has
    // ended its session (kSessionEndedKey), a noted one is forgotten, and neither is asked about again.
    static void leaveSession(const std::string& token, const std::string& userCode);
    // A login of the account on another phone has put this phone out: its session record is marked
    // so (kPutOutKey) at once and durably, before anything else can be cut short by the app's end, so
    // that no later start resumes it or sends the stored password by itself
    // (LoginCredentials::storedSignIn). The record, the number and the password stay.
    static void markPutOut();
    // At each start, and at each sign-in the platform answers: the sessions the phone left whose end
    // the platform has not confirmed are asked to end again (leaveSession, each within its bound of
    // asks): the session of a record marked put out, and those noted as left (SessionsLeft).
    static void leaveSessionsLeft();
    // The fetches that follow a sign-in: the user detail, and today's sign records unless today's are
    // stored already. Stored as they come.
    static void fetchAfterSignIn(Notice notice);

    // "System_SendSmsVCode" / "System_SmsVerify".
    static void sendSmsCode(const std::string& smsType, const std::string& phone, Completion done);
    static void verifySmsCode(
        const std::string& smsType, const std::string& phone, const std::string& code, Completion done);
    // "Member_Register"; nothing is stored (the person signs in afterwards).
    static void registerAccount(const std::string& phone, const std::string& password, const std::string& name,
        const std::string& role, const std::string& sex, const std::string& birthday, const std::string& smsCode,
        Completion done);
    // "Member_CheckUserAndSendSms": checks the number and has the reset code sent.
    static void requestPasswordReset(const std::string& userCode, Completion done);
    // "Member_ForgetPassWord"; nothing stored changes (the person signs in with the new password).
    static void resetPassword(
        const std::string& userCode, const std::string& newPassword, const std::string& smsCode, Completion done);

    // "Member_ChangePassWord". On ok the keychain holds the new password and the session record's
    // "initUser" is 1. A lost answer is settled by passwordChangeLook before `done` runs
    // (LostAnswerCheck): taken, the change is kept and comes back ok with "CP_PWD_CHANGED"; not taken,
    // the failure comes back as it was (a retry is safe); when nothing tells, the stored password is
    // forgotten (LoginCredentials::forgetPassword) and the change comes back not known
    // ("CP_PWD_CHANGE_UNKNOWN"). An old password the platform refuses before the change goes out
    // comes back refused as the change would be (protocol::kOldPasswordWrongInfo), a wait with the platform's own words.
    static void changePassword(const std::string& oldPassword, const std::string& newPassword, Completion done);
    // What tells whether a password change whose answer was lost was taken: a session opened with the
    // old password just before it goes out (one sign-in per change, with no wrong try when the old
    // password is right), which the platform ends if it takes the change; a read under it tells, and
    // the session is ended once the change is settled.
    static LostAnswerCheck::Look passwordChangeLook();

    // Binds a phone number to the account: "System_SmsVerify" of the code (of the SMS type it was sent
    // with, normally kVerifyPhoneSmsType), then "Member_ChangeInfo" with the number; on ok the cached
    // user detail's "user_phone" is the number. `verified` sees the verify reply (whatever it is);
    // `done` the final reply (the verify reply when that was not ok).
    static void bindPhone(const std::string& smsType, const std::string& phone, const std::string& code,
        Completion verified, Completion done);
    // The second step alone: "Member_ChangeInfo" with the number, kept in the user detail on ok.
    static void recordPhone(const std::string& phone, Completion done);

    // "Member_BoundPhone": binds this phone (its device code) to the account. On ok the session record's
    // "client_id" and "client_local_id" are the code.
    static void bindDevice(const std::string& deviceCode, Completion done);
    // "Member_Update_Face": binds an enrolled face group to the account. On ok the session record's
    // "face_id" and the user defaults' "check_face_id" (the face a lesson sign-in verifies against)
    // are the group id.
    static void bindFace(const std::string& faceKey, Completion done);
    // How many faces this process bound: a face key asked of the server before the latest binding
    // is older than it.
    static uint64_t faceBindings();

    // "Member_Rookie_PersonInfo": a freshman's personal data. On ok the session record loses
    // "new_join", so the first run is not offered again.
    static void submitFreshmanInfo(const std::string& highSchool, const std::string& homeAddress,
        const std::string& parents, const std::string& relationship, const std::string& contact,
        const std::string& anticipateDate, const std::string& newPhone, const std::string& idCard, Completion done);

    // Signs out: "Member_LoginOut" with the user number, this device's identifier and the build version.
    // When the server accepts, `messagingLogout` logs off the messaging service and reports whether it
    // did; only then are the password, the messaging account, the day stamps and both session records
    // forgotten. Without the messaging step (empty) the server's ok is enough. A session record
    // without a user number sends nothing to the server and signs out on this phone alone. A phone
    // that could keep no logout (LoginCredentials::canForget) sends nothing and comes back refused
    // with "CP_LOGOUT_NOT_KEPT".
    using MessagingLogout = std::function<void(std::function<void(bool loggedOut)>)>;
    static void signOut(MessagingLogout messagingLogout, Completion done);
    // What tells whether a logout whose answer was lost was taken: a read under the session it ends,
    // which the platform refuses as ended once it took the logout.
    static LostAnswerCheck::Look logoutLook();
    // At a start that would resume the session record: a logout of it the student asked for whose
    // fate was not known (its answer lost, and the platform not to be asked) is kept now, as the
    // student asked: the phone signs out (LoginCredentials::clearAtLogout) and the session is ended
    // on the platform where it is still open (leaveSession). True when it did; the start then opens
    // the login screen, and the messaging service is to be logged off.
    static bool keepLogoutLeftNotKnown();
};

} // namespace kestro
