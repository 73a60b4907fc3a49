#pragma once
// One internship sign-in or sign-out as an object with an explicit state. The attendance screen
// gathers what only it can know (the project's detail, the student's last position and address, the
// log handed over by the log screen), starts the flow, observes its states and shows what each means;
// the flow takes where the phone is now (with its address), judges by it whether the sign lies inside
// the project's circle, asks the server's time without blocking the main loop, judges the sign by it
// and sends it. While the position or the time is asked or the sign is out the flow holds itself, so
// a screen that goes away loses no sign that was under way; its stand-ins (the screens the student
// went back to) tell how it ended.
//
//   sign-in              signIn():  Locating -> FetchingTime -> Sending -> Signed
//   sign-out             signOut(): Locating -> FetchingTime -> Sending -> Signed  (on time inside the circle)
//                                   ... FetchingTime -> Confirming, confirm() -> Sending -> Signed
//                                                   (early inside the circle: the student is asked)
//                                   ... FetchingTime -> WritingLog          (without the circle check:
//                                                   the day's log is written first)
//   sign-out with a log  signOutWithLog(): Locating -> FetchingTime -> Sending -> Signed
//
// Any step may end in Refused (refusal(): the location cannot be used, no position found, no server
// time, no hours in the detail, no project key, outside the circle, the server's no: reply().info(),
// a logout) or Failed (the request). Everything runs on the main loop.
//
// A sign belongs to the account signed in when it starts, and goes out under that account's session
// only. A logout ends a sign still locating the phone or asking the time (Refused, LoggedOut: the
// logout tells it) and waits for one whose request is out (SignsUnderWay).

#include "Class/Service/FlowObservers.h"
#include "Class/Service/Reply.h"
#include "Class/Service/SignsUnderWay.h"

#include "Platform/Core/Clock.h"
#include "Platform/Core/Value.h"
#include "Platform/Device/Location.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

class PracticeSignFlow : public std::enable_shared_from_this<PracticeSignFlow>, public SignUnderWay {
public:
    enum class Kind { SignIn, SignOut };
    enum class State { Idle, Locating, FetchingTime, Confirming, WritingLog, Sending, Signed, Refused, Failed };
    enum class Refusal {
        None,
        NoLocation,   // the location services are off, or the app may not use them ("always" is needed)
        NoPosition,   // the phone found no position in time
        NoServerTime, // the server gave no time: a status would be a guess
        NoHours,      // the detail has no readable "starttime" or "endtime"
        NoPractice,   // the detail has no "practicepk"
        Outside,      // the project checks the circle and the position lies outside it
        Server,       // the server said no: reply().info()
        LoggedOut,    // a logout ended it before it was sent (the logout tells it)
    };

    // What the screen knows of the sign.
    struct Sign {
        core::Value detail;    // the project's detail ("practicepk", "starttime", "endtime", "ctrl_scope",
                               // the circle: "latitude", "longitude" and "scope")
        std::string longitude; // the position as sent ("%f" texts) and its address: the screen's last
        std::string latitude;  // ones, replaced by those the flow takes (an address only when one is
        std::string address;   // found for the new position)
        // The day's log that goes with a sign-out: its text, its company's key, its pictures' addresses.
        std::string workVote, pkWorkCorp, workPic;
    };
    using Observer = FlowObservers<PracticeSignFlow>::Observer;

    // The longest a sign waits for the phone's position, and then for its address (as the screens'
    // own location helper waits).
    static constexpr double kFixTimeout = 30;

    static std::shared_ptr<PracticeSignFlow> make();

    // The status of a sign at `at` by the time of day against the detail's daily hours: a sign-in
    // "1" before "starttime", else "2" (late); a sign-out "1" after "endtime", else "3" (early).
    // Nothing when the hours cannot be read.
    static std::optional<std::string> signStatus(const core::Value& detail, core::Date at, Kind kind);
    // A latitude or longitude as a sign sends it ("%f").
    static std::string coordinateText(double degrees);
    // Whether `at` (in the map's system) lies inside the circle of the detail: its "latitude" and
    // "longitude" (BD-09) converted into the map's system, "scope" metres round it. Standing on the
    // base point is inside too; with no radius nothing is.
    static bool insideCircle(const core::Value& detail, const device::Coordinate& at);

    // Each does nothing while the flow is busy.
    void signIn(Sign sign);
    void signOut(Sign sign);
    // The sign-out that follows the log screen: sent with the log as soon as its status is known.
    void signOutWithLog(Sign sign);
    // Confirming: sends the early sign-out.
    void confirm();

    // Calls `fn` after every change of state, for as long as `owner` lives.
    void observe(const std::shared_ptr<void>& owner, Observer fn);
    // Calls `fn` after a change that no observer heard (their owners have gone), for as long as
    // `owner` lives, unless an earlier stand-in still does: the screen the student went back to tells
    // how a sign ended whose screen has gone.
    void standIn(const std::shared_ptr<void>& owner, Observer fn);

    State state() const { return m_state; }
    Kind kind() const { return m_kind; }
    Refusal refusal() const { return m_refusal; }
    // Taking the position, asking the server's time or waiting for the sign's reply.
    bool busy() const { return m_state == State::Locating || m_state == State::FetchingTime || m_state == State::Sending; }
    // What the sign goes with: the screen's, and from the end of Locating on the position the flow
    // took (located()) with its address when one was found.
    const Sign& sign() const { return m_sign; }
    bool located() const { return m_located; }
    const device::Coordinate& coordinate() const { return m_coordinate; }
    // The status the sign is (or was) sent with; "" before it is known.
    const std::string& status() const { return m_status; }
    const Reply& reply() const { return m_reply; }

private:
    // For a logout (SignUnderWay).
    bool onThePhone() const override { return m_state == State::Locating || m_state == State::FetchingTime; }
    bool sent() const override { return m_state == State::Sending; }
    void endAtLogout() override;
    Outcome outcome() const override;

    void start(Kind kind, Sign sign, bool sendAtOnce);
    void positioned(const std::optional<device::LocationFix>& fix, const std::optional<device::ReGeocode>& address);
    void fetchTime();
    void timed(const Reply& time);
    void send();
    void enter(State state);
    void refuse(Refusal why);

    State m_state = State::Idle;
    Kind m_kind = Kind::SignIn;
    Refusal m_refusal = Refusal::None;
    Sign m_sign;
    bool m_sendAtOnce = false;
    bool m_located = false;
    device::Coordinate m_coordinate;
    bool m_inside = false;
    // The flow's own: a position is never shared with what else asks the phone for one.
    std::shared_ptr<device::LocationManager> m_locator;
    std::string m_status;
    Reply m_reply;
    FlowObservers<PracticeSignFlow> m_observers;
};

} // namespace kestro
