#pragma once
// The platform's functions on the sandbox's data: accounts and sessions, SMS codes, lessons and
// sign records, pictures, the face service stand-in. The HTTP layer (Server) decodes requests and
// hands each one here; every method is safe to call from several threads at once.

#include "Platform/Core/Value.h"
#include "Sandbox/base/Catalogue.h"
#include "Sandbox/base/Crypto.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/Params.h"
#include "Sandbox/base/Replies.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/base/Turns.h"
#include "Sandbox/hub/SystemMessages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sandbox {

// What an account is to the school (`user_role`). Each function that shows other people's records
// reads them by the rule of the caller's role; a role not listed here reads nobody's.
constexpr int kRoleAdministrator = 0;
constexpr int kRoleTeacher = 1;
constexpr int kRoleStudent = 2;
// Looks after the classes of their college; neither a teacher nor an administrator, so the app
// signs the account in.
constexpr int kRoleCounsellor = 3;

struct Session {
    long long userId = 0;
    std::string token; // as the client holds it; only its hash is stored
    std::string pkUser;
    std::string userCode;
    int role = kRoleStudent;
};

class Service {
public:
    // Throws std::logic_error when the keys the sandbox takes and the protocol's rows differ.
    Service(Database& db, SchoolClock& clock, std::filesystem::path picturesDir);

    // The key that password fields are decrypted with; set before the first request.
    void setKey(const KeyPair& key) { m_key = &key; }

    // The student whose own class has today's lessons around the clock and a past week with every
    // kind of sign record.
    static constexpr const char* kDemoWeekStudent = "20150201";

    // A school of this many classes of kSchoolClassSize students beside the demo one, seeded when the
    // database is new (set before prepare()). Its students are schoolStudentCode(0), (1)...,
    // password "abc123".
    void setSchoolClasses(int classes) { m_schoolClasses = classes; }
    static constexpr int kSchoolClassSize = 40;
    static std::string schoolStudentCode(int n);

    // Creates the tables and the demo school when the database is new; lessons around the clock.
    void prepare();
    // Lessons and sign records for the current and next week of `now` (kept once made). With
    // `nextAside`, as a request asks, a missing next week is made on a thread of its own, in batches
    // that hold the writer some milliseconds each, while the request goes on: at a school's size a
    // week is hundreds of thousands of records. The current week is always made before it returns;
    // a request for a day of a week being made on the side waits for all of it.
    void ensureLessonsAround(core::Date now, bool nextAside = false);

    // Where pictures are served from ("http://host:port/pic/") when a request does not say.
    void setPictureBaseUrl(std::string url);
    // The fixed web site ("http://host:port/campus"), whose home page is the admission guide.
    void setWebSiteUrl(std::string url) { m_webSiteUrl = std::move(url); }
    void setFaceCheck(bool on) { m_faceCheck = on; }
    // The CPU time of its thread that decoding one picture of the face service may take.
    void setFaceDecodeSeconds(double seconds) { m_faceDecodeSeconds = seconds; }
    // Pictures of the face service decoded at once for signed-in users checking their own faces (0:
    // as many as the machine has cores); callers with the service's key alone have half as many turns
    // of their own. Set before any is sent.
    void setFaceDecodesAtOnce(size_t atOnce);
    Turns& faceDecodes() { return *m_faceDecodes; }
    Turns& keyedFaceDecodes() { return *m_keyedFaceDecodes; }
    // How long a session lasts after login, in seconds of the sandbox's clock.
    void setSessionLifetime(double seconds)
    {
        m_sessionLifetime = seconds;
        ++m_sessionsEnded;
    }

    // The session of a token, or nothing when it is unknown or has ended.
    std::optional<Session> session(const std::string& token);
    // The same by the token's SHA-256 (hex), for holders that keep no token in clear; `token` stays empty.
    std::optional<Session> sessionByDigest(const std::string& digest);
    // A live session as a holder may keep it without asking the database again: it holds while no
    // session has ended anywhere since it was taken and the clock is before `expires`.
    struct Lease {
        Session session;
        double expires = 0;
        unsigned long long generation = 0;
    };
    std::optional<Lease> leaseByDigest(const std::string& digest);
    bool holds(const Lease& lease) const { return lease.generation == m_sessionsEnded.load() && m_clock.now().seconds < lease.expires; }

    // A session of an account without logging in (no token): the development route that acts as
    // an account (a teacher deciding a leave) uses it. Nothing when there is no such account.
    std::optional<Session> sessionAs(const std::string& userCode);

    // Who sent a call: the address it came from ("" when it came from no client, as a development
    // call) and the cookies its client sent back. Wrong passwords count against the address as well as
    // against the account, unless the client brings a device cookie the account signed in on: a
    // sign-in hands the phone its one device cookie (setCookies, Set-Cookie headers' values), and a
    // phone that brings it back with a try at an account that signed in on it with its current
    // password is let in past its address's wait, its wrong passwords counted against the phone alone.
    struct Caller {
        std::string address;
        std::map<std::string, std::string> cookies;
        std::vector<std::string> setCookies;
    };
    // The cookies of a request's Cookie header ("a=1; b=2"); the first of a name counts.
    static std::map<std::string, std::string> cookiesOf(std::string_view header);
    // Where a test may hold a call to show what a password change or reset made meanwhile does to it:
    // a sign-in's or a change's password was checked and nothing is written yet (SignInChecked,
    // ChangeChecked), or a change or reset is written and its phone has not earned its cookie yet
    // (Replaced). The hook runs on the call's thread with the account; set it while no call is made.
    enum class PasswordStep { SignInChecked, ChangeChecked, Replaced };
    using PasswordStepHook = std::function<void(PasswordStep, const std::string& account)>;
    void setPasswordStepHook(PasswordStepHook hook) { m_passwordStepHook = std::move(hook); }

    // Runs one function whose session (where it carries one) was already checked. Addresses of our
    // pictures in `param` are stored by name, and pictures in the reply are answered under
    // `pictureBase` ("http://host:port/pic/" of the request; empty: the one of setPictureBaseUrl).
    core::Value call(const FunctionInfo& f, const core::Value& param, const std::optional<Session>& session,
        const std::string& pictureBase, Caller& caller);
    // The same for a caller at `callerAddress` that sent no cookie.
    core::Value call(const FunctionInfo& f, const core::Value& param, const std::optional<Session>& session,
        const std::string& pictureBase = {}, const std::string& callerAddress = {});
    // A stored picture list (a user's picture) as addresses under `pictureBase` (empty: the base of
    // setPictureBaseUrl).
    std::string pictureAddresses(const std::string& stored, const std::string& pictureBase = {}) const;

    // Names of the functions with a real implementation.
    static std::vector<std::string> implemented();

    // The latest SMS code sent to a phone number (development only).
    std::optional<std::string> smsCodeFor(const std::string& phone);

    // Who carries the platform's own messages (appeal witnesses, absence reminders) to the students:
    // the messaging relay. The sink is given them a few at a time, answers whether it holds each now,
    // and runs `handedOver(i)` (which marks the i-th so in the outbox) in the transaction in which it
    // took it. Until a sink is set, and while it does not take a message, the messages wait in the
    // database.
    using SystemMessageSink
        = std::function<std::vector<bool>(const std::vector<SystemMessage>&, const std::function<void(size_t)>& handedOver)>;
    void setSystemMessageSink(SystemMessageSink sink);
    // The messaging relay's word on a friendship, which the platform never makes on one side's say
    // alone. `takeConsent(account, requester)`: whether `requester` agreed at the relay to be friends
    // with `account` (a friend request to `account`, which the friendship then uses up, or a
    // buddyship there) and blocks them not. `ended(a, b)`: the platform ended their friendship, so
    // they are buddies at the relay no more and a request either sent before goes (a new friendship
    // takes a new request). Until it is set, no friendship is made.
    struct FriendshipWitness {
        std::function<bool(const std::string& account, const std::string& requester)> takeConsent;
        std::function<void(const std::string& a, const std::string& b)> ended;
    };
    void setFriendshipWitness(FriendshipWitness witness);
    // A test's seam: runs in a friendship's turn once "0" knows it has the other side's word (the
    // friendship standing, or the relay's) and before it writes the friendship.
    void setFriendshipConsentSeam(std::function<void()> seam)
    {
        std::lock_guard lock(m_friendshipMutex);
        m_friendshipConsentSeam = std::move(seam);
    }
    // Friendships change one at a time, in the order asked: a friendship made on the other side's
    // word (taken at the relay, then written) and one ended (deleted, then the requests withdrawn
    // there) never interleave, so that ending one always leaves none standing, whatever it raced. A
    // test sees here who waits for their turn.
    Turns& friendshipChanges() { return m_friendshipChanges; }
    // Hands the waiting system messages to the sink, unless another thread is handing them over
    // right now (the absence checker then does it after). Runs after every function; it leaves the
    // absence check to its own thread. What the sink did not take is offered again after the next
    // write or the checker's next minute.
    void deliverSystemMessages();

    // The absence check runs on a thread of its own, at most once a minute of the sandbox's clock
    // and for the last seven days only; no request waits for it. Start once the sink is set: the
    // first look is made at once, for up to a second, and the checker goes on with the rest.
    // Stopping waits for the batch under way.
    ~Service();
    void startAbsenceChecks();
    void stopAbsenceChecks();
    // Runs the check now when one is due (or under way) and waits until it and the hand-over that
    // follows are done: for tests, whose clock jumps.
    void awaitAbsenceCheck();
    // Between two of its uses of the writer (a batch, a hand-over of reminders to the sink) the
    // checker rests, holding nothing, for as long as it worked since its last rest (at most
    // kMaxCheckRest): it is busy half of the time at most, so that a student's write finds the writer
    // free more often than not and the requests' threads find a processor. `rest` is given each
    // rest's length and takes it (sleeps, by default; a test's notes the rests instead). Set it
    // before the checks start.
    using CheckRest = std::function<void(std::chrono::steady_clock::duration)>;
    static constexpr std::chrono::milliseconds kMaxCheckRest { 20 };
    void setCheckRest(CheckRest rest) { m_checkRest = std::move(rest); }

    // Who asks the face service: a client holding the service's key, and the signed-in user whose
    // token came along (nothing without one). A caller with the user's own token is the owner of the
    // faces it names; one with the key alone may name anybody's, and is held to a lane of its own.
    struct FaceCaller {
        bool keyed = false;
        std::optional<Session> session;
    };
    // The face service stand-in: "sst" = "reg" or "verify" with the image bytes. Either the key or a
    // user's token lets a caller in; replacing or removing a user's enrolled faces takes that user's
    // token.
    core::Value face(const std::map<std::string, std::string>& fields, const std::string& image, const FaceCaller& caller);

    // A stored picture by file name: bytes and content type.
    std::optional<std::pair<std::string, std::string>> picture(const std::string& name);

private:
    using Handler = core::Value (Service::*)(const Params&, const Session*);
    static const std::map<std::string, Handler, std::less<>>& handlers();

    core::Value dispatch(const FunctionInfo& f, const Params& param, const std::optional<Session>& session, Caller& caller);
    void createSchema();
    void prepareTables();
    void migrate();
    void seed();
    void makeWeek(core::Date monday, core::Date seenAt);
    // A week's lessons and their students' records for the courses numbered from `firstCourse` to
    // `lastCourse`.
    void fillWeek(core::Date monday, long long firstCourse, long long lastCourse);
    // The week after next made on the side (see ensureLessonsAround); waits for one under way.
    void makeWeekAside(core::Date monday, const std::string& key);
    void awaitWeekAside(const std::string& key);
    // The start of `day`'s week (its Monday, midnight), and that Monday as the weeks are kept
    // ("yyyy-MM-dd").
    core::Date mondayOf(core::Date day) const;
    std::string weekOf(core::Date day) const;
    void stopWeekAside();
    void seedDemoWeek(core::Date now);
    void seedSchool(int classes);

    std::optional<std::string> password(const Params& param, std::string_view key);

    // What a code was sent for: its SMS type, and the account it was asked for by ("" when it was
    // asked for by the phone number itself). A code answers only the purpose it was sent for.
    struct SmsPurpose {
        std::string type;
        std::string account;
    };
    enum class SmsUse {
        Verify, // proves the phone once (System_SmsVerify); the code stays for the step it was sent for
        Spend, // the step itself (registration, password reset): the code is used up
        SpendVerified, // a step that follows a verification without the code (binding a phone): the
                       // latest code is used up if it was verified, and the code given is not asked
    };
    // Sends a new code to a phone; nothing when the phone or the account has had too many lately.
    std::optional<std::string> sendSms(const std::string& address, const std::string& type, const std::string& account);
    // Checks the latest live code of these purposes. A wrong code counts against it; it ends after a
    // few wrong tries, after its validity, and when spent.
    bool checkSms(const std::string& address, const std::vector<SmsPurpose>& purposes, const std::string& code, SmsUse use);
    // Password guessing is slowed down by account and by the caller's address (an empty one is not
    // counted): a few wrong passwords are answered, then every try waits a while that grows with each
    // further wrong one, up to a bound. An account's wait leaves out the addresses it signed in from
    // lately (a few), so that a guesser elsewhere does not keep its owner out; the address's wait
    // holds everywhere but on a phone the account signed in on with its current password (`device`,
    // the id of the phone's device cookie; empty: none), whose tries meet a wait of their own and
    // nothing else. passwordWait answers the refusal while a wait lasts (asked before a password is
    // checked, so that a waiting try costs no hash); finishPasswordTry, once it is checked, counts a
    // wrong password, or notes the place of a right one, unless a wait began meanwhile: then the try
    // is refused too, so that tries sent side by side learn no more than tries one after another. A
    // right password that a change or reset replaced since it was read is no longer right (`right`
    // becomes false): nothing is counted or noted. A caller that writes what the password earns (a
    // session) does so in the same transaction, so that a change cannot come in between.
    struct PasswordTry {
        std::string account; // "" for a name that is no account
        std::string address;
        std::string device; // the phone's, when the account signed in on it with its current password
        std::string phone; // the id of the valid device cookie the phone brought, whichever accounts it holds
        std::string password; // which password of the account the try was checked against (passwordGeneration)
    };
    std::optional<std::string> passwordWait(const PasswordTry& attempt);
    std::optional<std::string> passwordWait(const PasswordTry& attempt, bool signedInThere);
    std::optional<std::string> finishPasswordTry(const PasswordTry& attempt, bool& right);
    // Whether the password the try was checked against is still the account's.
    bool passwordStands(const PasswordTry& attempt);
    // A password try of `account` (empty for a name that is no account), whose stored password hash
    // is `passwordHash`, by this caller: its device is the phone its valid device cookie names, when
    // the account signed in on that phone with this password.
    PasswordTry passwordTryOf(const std::string& account, const std::string& passwordHash, const Caller& caller);
    // Which password an account has: a change or a reset makes another, and ends what the one before
    // earned (the phones it signed in on).
    static std::string passwordGeneration(const std::string& passwordHash);
    // A right password of the account on the caller's phone (`attempt.phone`; none: a new one): the
    // phone is noted as one the account signed in on with that password (the latest few are kept),
    // and the caller is handed the phone's device cookie, renewed, and told to forget the cookies
    // earlier sandboxes gave it for each account. Nothing is noted, and no cookie handed, when the
    // password changed since it was checked. With `newPhoneId` (the phone that changed or reset the
    // password) the phone is given a new id, which the other accounts' marks and counts on it move
    // to, while this account's count of wrong passwords on it ends: a copy of its cookie from before
    // names no phone.
    void earnDevice(const PasswordTry& attempt, Caller& caller, bool newPhoneId = false);
    void passwordStep(PasswordStep step, const std::string& account)
    {
        if (m_passwordStepHook)
            m_passwordStepHook(step, account);
    }
    // The secret device cookies are signed with, made at the data's first opening and kept in it.
    void prepareDeviceCookies();
    // The end of the places the account's password earned, when it changes or is reset (in the
    // transaction that changes it), but for `keepAddress` (the one that changed it). The phones it
    // earned end with it by themselves: each is kept with the password it was earned by.
    void forgetPasswordPlaces(const std::string& account, const std::string& keepAddress);
    // Whether the account signed in from this address lately (with its password).
    bool signedInFrom(const std::string& account, const std::string& address);
    // Ends a user's sessions, all of them or all but one token's.
    void endSessions(long long userId, const std::string& keepToken = {});
    void endSession(const std::string& token);
    std::optional<core::Value> userByCode(const std::string& code);
    std::optional<core::Value> userById(long long id);
    core::Value lessonRecords(const std::string& sqlWhere, const Database::Params& params);

    // System_
    core::Value getVersion(const Params&, const Session*);
    core::Value sendSmsCode(const Params&, const Session*);
    core::Value verifySms(const Params&, const Session*);
    core::Value dateTime(const Params&, const Session*);
    core::Value uploadPicture(const Params&, const Session*);
    // Member_
    core::Value checkUser(const Params&, const Session*);
    core::Value registerUser(const Params&, const Session*);
    core::Value login(const Params&, const Session*);
    core::Value loginFrom(const Params&, Caller& caller);
    core::Value logout(const Params&, const Session*);
    core::Value changePassword(const Params&, const Session*);
    core::Value changePasswordFrom(const Params&, const Session&, Caller& caller);
    core::Value checkUserAndSendSms(const Params&, const Session*);
    core::Value forgetPassword(const Params&, const Session*);
    core::Value forgetPasswordFrom(const Params&, Caller& caller);
    core::Value detailInfo(const Params&, const Session*);
    core::Value boundPhone(const Params&, const Session*);
    core::Value changeInfo(const Params&, const Session*);
    core::Value getFace(const Params&, const Session*);
    core::Value updateFace(const Params&, const Session*);
    core::Value rookiePersonInfo(const Params&, const Session*);
    core::Value rookieGuide(const Params&, const Session*);
    core::Value friendUpdate(const Params&, const Session*);
    // Organization_
    core::Value powerCheck(const Params&, const Session*);
    core::Value trialApp(const Params&, const Session*);
    // RollCall_
    core::Value sourceListDay(const Params&, const Session*);
    core::Value sourceSignList(const Params&, const Session*);
    core::Value signIn(const Params&, const Session*);
    core::Value signOut(const Params&, const Session*);

    Database& m_db;
    SchoolClock& m_clock;
    const KeyPair* m_key = nullptr;
    std::filesystem::path m_picturesDir;
    std::string m_pictureBaseUrl;
    std::string m_webSiteUrl;
    int m_schoolClasses = 0;
    std::mutex m_weeksMutex;
    // The weeks made, each with Database::writes() once its rows were committed (0: made by an
    // earlier run), so a request that finds a week another request just made reads it.
    std::map<std::string, uint64_t> m_weeks;
    // The week being made on the side (its Monday; empty when none), under m_weeksMutex.
    std::string m_weekAside;
    std::condition_variable m_weekAsideDone;
    std::thread m_weekAsideThread;
    // Weeks are made on the side while the absence checks run (a running sandbox), not before or after.
    std::atomic<bool> m_weeksAside { false };
    std::atomic<bool> m_faceCheck { false };
    std::atomic<double> m_faceDecodeSeconds { 3 };
    std::unique_ptr<Turns> m_faceDecodes, m_keyedFaceDecodes;
    // Pictures of one auth_id being decoded at once: its owner's, and those sent with the key alone.
    static constexpr size_t kFacePicturesAtOnce = 2;
    Places m_ownFacePlaces { kFacePicturesAtOnce }, m_keyedFacePlaces { kFacePicturesAtOnce };
    std::atomic<double> m_sessionLifetime { 30 * 86400.0 };
    // The device cookies' signing secret (prepareDeviceCookies), set once before the first request.
    std::string m_deviceSecret;
    PasswordStepHook m_passwordStepHook;
    // Counts the moments sessions ended (logout, password change or reset, a new lifetime), so that
    // a lease taken before one of them is checked again.
    std::atomic<unsigned long long> m_sessionsEnded { 0 };
    // `byChecker`: on the checker's thread, which rests before each part it hands over and after
    // the last.
    void handOverSystemMessagesLocked(bool byChecker = false);
    void handOverSystemMessages(bool byChecker = false);
    bool absenceCheckDue() const;
    void runAbsenceChecks();
    // On the checker's thread: rests for as long as it worked since the last rest.
    void restBetweenCheckWrites();

    std::mutex m_systemMessagesMutex;
    SystemMessageSink m_systemMessageSink;
    std::mutex m_friendshipMutex;
    FriendshipWitness m_friendshipWitness;
    std::function<void()> m_friendshipConsentSeam;
    Turns m_friendshipChanges { 1, std::numeric_limits<size_t>::max() };
    std::atomic<double> m_absencesLookedAt { 0 };
    std::thread m_absenceChecker;
    std::mutex m_checkMutex;
    std::condition_variable m_checkWake, m_checkDone;
    std::atomic<bool> m_checkStopping { false };
    bool m_checkAsked = false;    // a pass now, due or not
    bool m_handOverAsked = false; // a request found the outbox busy
    bool m_checkBusy = false;
    // A check is going through lessons: the requests leave the handing over to it.
    std::atomic<bool> m_checkRunning { false };
    unsigned long long m_checkPasses = 0;
    CheckRest m_checkRest;
    // When the checker last began to work (a pass began, or a rest ended); its thread's alone.
    std::chrono::steady_clock::time_point m_checkWorkingSince;
    // Database::writes() when a look last found the outbox empty; nothing written since means it
    // still is.
    static constexpr uint64_t kOutboxNotLooked = ~uint64_t(0);
    std::atomic<uint64_t> m_outboxEmptyAt { kOutboxNotLooked };
};

// The non-empty parts of a comma-separated list ("a,,b" gives a and b).
std::vector<std::string> splitComma(const std::string& text);
// Whether the text is an http or https address (the only kind the server stores for pictures and links).
bool isWebAddress(const std::string& text);

// Whether the session is a teacher of a class the student is in: what lets a teacher read a student's
// attendance and internship logs, decide their leave and comment on their logs. A teacher the school
// has given no class yet (one who registered as a teacher) teaches no one.
bool teachesStudent(Database& db, const Session& teacher, long long studentUserId);

} // namespace sandbox
