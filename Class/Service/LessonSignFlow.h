#pragma once
// One lesson sign action as an object with an explicit state: a sign-in, a sign-out or the upload of
// the signs kept on the phone. Whoever shows it (the study tab, the sign-out screen, the offline list)
// starts it, observes its state and shows what each state means; the decisions, the requests and the
// local record are the flow's. A record is written before any observer hears of it, and a flow whose
// screen has gone still finishes: leaving a screen never loses a sign, and its stand-ins (the screens
// the student went back to) tell how it ended.
//
//   sign-in    start(): FetchingTime -> [Face] -> Ranging -> Sending -> Stored
//              (offline: Ranging -> Stored with offline(); no request is sent)
//   sign-out   start(): FetchingTime -> Rating (the lesson open for sign-out, waiting for the rating)
//              signOutOf(): [FetchingTime] -> Ranging -> Sending -> Stored (reward() from the reply)
//   upload     upload(): Sending -> Stored (every sign taken) or Failed (waiting() still wait)
//
// Any step may end in Refused (refusal() says why: nothing open, the face, no beacon list, a time
// outside the window, the server's no) or Failed (failure(): no beacon in time, the scanner's error,
// the scan stopped from outside, the request, the store, a logout). After a scanner error the scan's
// time-out still follows as a second Failed. FetchingTime also covers downloading the lessons and
// records of the sign time's day when the phone does not hold them yet (another day than the phone's,
// a new day, a sign of the day whose answer was never heard). Everything runs on the main loop; the
// server's time is asked without blocking it.
//
// Flows share the beacon scanner without taking it from each other: a sign-in started while a
// sign-out still looks for its classroom's beacon scans beside it, and each hears its own outcome.
//
// A sign (and an upload) belongs to the account signed in when it starts, and goes out under that
// account's session only. A logout ends a sign still asking the time or looking for its beacon
// (Failed, LoggedOut: the logout tells it) and waits for one whose request is out (SignsUnderWay).

#include "Class/Service/FlowObservers.h"
#include "Class/Service/CiBeacons.h"
#include "Class/Service/LessonSign.h"
#include "Class/Service/SignsUnderWay.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

// The face check a sign-in asks for when the school has it switched on ("check_face"): the screen
// supplies the camera and answers whether the face matched, or that no face is enrolled to compare
// with (the camera has told the user so). A check left without an answer (the camera closed) leaves
// the flow in Face until the next start.
class LessonSignFaceCheck {
public:
    enum class Result { Matched, NotMatched, NoFaceEnrolled };
    virtual ~LessonSignFaceCheck() = default;
    virtual void verifyFace(std::function<void(Result)> answer) = 0;
};

class LessonSignFlow : public std::enable_shared_from_this<LessonSignFlow>, public CiBeaconsDelegate, public SignUnderWay {
public:
    enum class Kind { SignIn, SignOut, Upload };
    enum class State { Idle, FetchingTime, Face, Rating, Ranging, Sending, Stored, Refused, Failed };
    enum class Refusal {
        None,
        NoLesson,     // no lesson open at the sign time, or it is signed already or on leave
        NoStore,      // no lesson can be found: the phone cannot keep its lessons (LessonStore::cannotKeepRecords)
        FaceMismatch, // the face check did not pass
        NoFace,       // no face is enrolled to compare with (the camera has said so)
        NoBeacons,    // the lesson lists no beacon of its classroom
        Closed,       // the sign time lies outside the lesson's window
        Server,       // the server said no: reply().info()
    };
    enum class Failure {
        None,
        NoBeaconSeen, // no listed beacon within the scan time
        ScanError,    // scanning cannot go on (scanError()); the time-out follows
        ScanStopped,  // the whole scanner was stopped before the scan had an outcome
        Request,      // no usable reply: reply()
        Store,        // the phone could not keep the offline record
        Upload,       // some offline signs were refused or not answered: waiting(), notKnown() of them not known
        LoggedOut,    // a logout ended it before anything of it was sent (the logout tells it)
    };
    // What an accepted sign-out grants: the game ("sign_result", 0 for none) and its points ("sign_coin").
    struct Reward {
        long long type = 0;
        std::string points;
    };
    using Observer = FlowObservers<LessonSignFlow>::Observer;

    static std::shared_ptr<LessonSignFlow> make(Kind kind);

    // Sign-in: the whole sign-in. Sign-out: the sign time and the lesson open for sign-out, ending in
    // Rating. A start while the time is asked, a beacon looked for or the request out changes
    // nothing; a scan that reported an error (only its time-out still to come) is dropped and the
    // flow starts anew.
    void start();
    // The sign-out of `row` with the rating and the comment, from any state but a busy one: the
    // server's time when online (without it the sign-out is kept on the phone), the beacon, then the
    // request or the offline record.
    void signOutOf(const core::Value& row, double score, const std::string& comment);
    // Uploads the offline records (rows of LessonStore::selectCourseOffLineSign) one after another.
    void upload(const core::Value& rows);

    // Calls `fn` after every change of state, for as long as `owner` lives.
    void observe(const std::shared_ptr<void>& owner, Observer fn);
    // Calls `fn` after a change that no observer heard (their owners have gone), for as long as
    // `owner` lives, unless an earlier stand-in still does: the screen a student went back to tells
    // what the screen that showed the flow, gone, cannot.
    void standIn(const std::shared_ptr<void>& owner, Observer fn);
    // Lets go of the observer and the stand-in of `owner`.
    void stopObserving(const void* owner);

    // Whether the phone counts itself offline, read at each step that decides it; the phone's
    // reachability when unset.
    std::function<bool()> isOffline;
    std::weak_ptr<LessonSignFaceCheck> faceCheck;

    Kind kind() const { return m_kind; }
    State state() const { return m_state; }
    Refusal refusal() const { return m_refusal; }
    Failure failure() const { return m_failure; }
    // Asking the time, looking for a beacon (before any error) or waiting for the server.
    bool busy() const;
    const LessonSign::SignTime& signTime() const { return m_time; }
    // The lesson row the sign is for (the first the store found open, or the one given).
    const core::Value& lesson() const { return m_lesson; }
    // Sign-out: whether the sign time lies before the lesson's "end_time" (the tab asks first then).
    bool beforeLessonEnd() const;
    // Sign-in: the request built at the beacon sighting.
    const core::Value& parameter() const { return m_parameter; }
    // The sign's record: the sign-in's local record, or the sign-out record (as LessonSign::signOutRecord).
    const core::Value& record() const { return m_record; }
    // Whether the phone holds the record (false only when it could not store an accepted sign).
    bool recordStored() const { return m_recordStored; }
    // Kept on the phone for the upload instead of sent.
    bool offline() const { return m_offline; }
    const Reply& reply() const { return m_reply; }
    const std::string& scanError() const { return m_scanError; }
    const Reward& reward() const { return m_reward; }
    int waiting() const { return m_waiting; }
    // Of the signs waiting after an upload, those the server may have taken: their answer was lost and
    // its records could not be read.
    int notKnown() const { return m_notKnown; }

    // The scanner's reports.
    void ciBeaconsScanTo() override;
    void ciBeaconsNotToScan() override;
    void ciBeaconsErrorScan() override;
    void ciBeaconsStopped() override;

    explicit LessonSignFlow(Kind kind) : m_kind(kind) { }

private:
    // For a logout (SignUnderWay).
    bool onThePhone() const override;
    bool sent() const override;
    void endAtLogout() override;
    Outcome outcome() const override;

    // A start: the flow is the signed-in account's from now on.
    void begin();
    void reset();
    void enter(State state);
    void refuse(Refusal why);
    void fail(Failure why);
    bool offlineNow() const;
    // Asks the server's time, then `then` (unless a later start replaced this one).
    void fetchTime(std::function<void(LessonSignFlow&, const LessonSign::SignTime&)> then);
    // Makes sure the phone holds the lessons of the sign time's day, then `then` (unless a later
    // start replaced this one).
    void loadSignDay(std::function<void(LessonSignFlow&)> then);
    void lessonForSignIn();
    void faceAnswered(unsigned run, LessonSignFaceCheck::Result result);
    void rangeForSignIn();
    void rangeForSignOut();
    void scan();
    void dropScan();
    void sendSignIn();
    void sendSignOut();
    // The server's answer to the sign: accepted (`accepted` takes what the answer carries before the
    // flow is Stored), refused or failed.
    void answered(const Reply& reply, const std::function<void()>& accepted);

    Kind m_kind;
    State m_state = State::Idle;
    Refusal m_refusal = Refusal::None;
    Failure m_failure = Failure::None;
    // Counts the starts, so that an answer to an earlier one is told apart.
    unsigned m_run = 0;
    LessonSign::SignTime m_time;
    core::Value m_lesson;
    core::Value m_parameter;
    core::Value m_record;
    bool m_recordStored = false;
    bool m_offline = false;
    // Sign-out: the server gave no time, so the sign-out is kept on the phone.
    bool m_noServerTime = false;
    double m_score = 0;
    std::string m_comment;
    Reply m_reply;
    std::string m_scanError;
    Reward m_reward;
    int m_waiting = 0;
    int m_notKnown = 0;
    // Whether the scanner has this flow's scan; the scanner keeps the flow alive meanwhile.
    bool m_scanning = false;
    FlowObservers<LessonSignFlow> m_observers;
};

} // namespace kestro
