#include "Class/Service/PracticeSignFlow.h"

#include "Class/Service/CPHttpManager.h"

#include "Platform/Core/Dates.h"

#include <cstdio>

namespace kestro {

namespace {
constexpr const char* kDateTimePattern = "yyyy-MM-dd HH:mm:ss";
// As the screens' own location helper asks: about a hundred metres.
constexpr double kSignFixAccuracy = 100;

// Whether the location may be asked for as the screens' helper asks: the services on and the
// permission "always" (or not asked yet, when the phone asks the student first).
bool mayLocate()
{
    auto status = device::LocationManager::authorizationStatus();
    return device::LocationManager::locationServicesEnabled()
        && (status == device::AuthorizationStatus::Always || status == device::AuthorizationStatus::NotDetermined);
}

// The time of day ("HH:mm:ss") of a "yyyy-MM-dd HH:mm:ss" text; nothing when it cannot be read.
std::optional<std::string> timeOfDay(const std::string& text)
{
    auto date = core::DateFormatter::parse(text, kDateTimePattern);
    if (!date)
        return std::nullopt;
    return core::DateFormatter::format(*date, "HH:mm:ss");
}
} // namespace

std::shared_ptr<PracticeSignFlow> PracticeSignFlow::make()
{
    return std::make_shared<PracticeSignFlow>();
}

std::optional<std::string> PracticeSignFlow::signStatus(const core::Value& detail, core::Date at, Kind kind)
{
    auto start = timeOfDay(core::textAt(detail, "starttime"));
    auto end = timeOfDay(core::textAt(detail, "endtime"));
    if (!start || !end)
        return std::nullopt;
    // Only the times of day count: the project's dates are its first and last day.
    std::string now = core::DateFormatter::format(at, "HH:mm:ss");
    if (kind == Kind::SignIn)
        return now < *start ? "1" : "2";
    return now > *end ? "1" : "3";
}

std::string PracticeSignFlow::coordinateText(double degrees)
{
    char text[32];
    std::snprintf(text, sizeof text, "%f", degrees);
    return text;
}

bool PracticeSignFlow::insideCircle(const core::Value& detail, const device::Coordinate& at)
{
    device::Coordinate base = device::convertToMapCoordinate(device::CoordinateSystem::BD09,
        { core::doubleValue(core::textAt(detail, "latitude")), core::doubleValue(core::textAt(detail, "longitude")) });
    double distance = device::distanceInMeters(base, at);
    double radius = core::doubleValue(core::textAt(detail, "scope"));
    return radius > 0 && distance >= 0 && distance <= radius;
}

void PracticeSignFlow::observe(const std::shared_ptr<void>& owner, Observer fn)
{
    m_observers.add(owner, std::move(fn));
}

void PracticeSignFlow::standIn(const std::shared_ptr<void>& owner, Observer fn)
{
    m_observers.addStandIn(owner, std::move(fn));
}

void PracticeSignFlow::enter(State state)
{
    m_state = state;
    // The flow stays alive until every observer has heard, whatever they drop.
    auto self = shared_from_this();
    stateChanged(self, [this] { m_observers.notify(*this); });
}

void PracticeSignFlow::refuse(Refusal why)
{
    m_refusal = why;
    enter(State::Refused);
}

void PracticeSignFlow::signIn(Sign sign)
{
    start(Kind::SignIn, std::move(sign), true);
}

void PracticeSignFlow::signOut(Sign sign)
{
    start(Kind::SignOut, std::move(sign), false);
}

void PracticeSignFlow::signOutWithLog(Sign sign)
{
    start(Kind::SignOut, std::move(sign), true);
}

void PracticeSignFlow::start(Kind kind, Sign sign, bool sendAtOnce)
{
    if (busy())
        return;
    m_kind = kind;
    m_sign = std::move(sign);
    m_sendAtOnce = sendAtOnce;
    m_refusal = Refusal::None;
    m_status.clear();
    m_reply = Reply();
    m_located = false;
    m_inside = false;
    takeTheSessionsAccount();
    listForLogout(shared_from_this());
    enter(State::Locating);
    if (!mayLocate()) {
        refuse(Refusal::NoLocation);
        return;
    }
    // Where the phone is now, not where the screen last found it: the student may have walked into
    // (or out of) the circle since.
    m_locator = device::LocationManager::create();
    m_locator->setDesiredAccuracy(kSignFixAccuracy);
    m_locator->setPausesLocationUpdatesAutomatically(false);
    m_locator->setAllowsBackgroundLocationUpdates(false);
    m_locator->setLocationTimeout(kFixTimeout);
    m_locator->setReGeocodeTimeout(kFixTimeout);
    // The request holds the flow until it answers (within its time-outs): the sign goes on when the
    // screen that started it is gone.
    m_locator->requestLocation(true, [self = shared_from_this()](const std::optional<device::LocationFix>& fix,
                                         const std::optional<device::ReGeocode>& address, const std::optional<device::LocationError>&) {
        if (self->m_state == State::Locating)
            self->positioned(fix, address);
    });
}

void PracticeSignFlow::positioned(const std::optional<device::LocationFix>& fix, const std::optional<device::ReGeocode>& address)
{
    if (!fix) {
        // The services switched off or the permission withdrawn meanwhile say so; else none was found.
        refuse(mayLocate() ? Refusal::NoPosition : Refusal::NoLocation);
        return;
    }
    m_located = true;
    m_coordinate = fix->coordinate;
    m_sign.latitude = coordinateText(fix->coordinate.latitude);
    m_sign.longitude = coordinateText(fix->coordinate.longitude);
    // Without an address for the new position the screen's last one goes with it.
    if (address && !address->formattedAddress.empty())
        m_sign.address = address->formattedAddress;
    m_inside = insideCircle(m_sign.detail, fix->coordinate);
    fetchTime();
}

void PracticeSignFlow::fetchTime()
{
    enter(State::FetchingTime);
    // The request holds the flow: the sign goes on when the screen that started it is gone.
    CPHttpManager::getSystemDateTime([self = shared_from_this()](const Reply& reply) {
        if (self->m_state == State::FetchingTime)
            self->timed(reply);
    });
}

void PracticeSignFlow::timed(const Reply& time)
{
    std::optional<core::Date> at;
    if (time.ok() && !time.info().empty())
        at = core::DateFormatter::parse(time.info(), kDateTimePattern);
    if (!at) {
        // The phone's clock never stands in for the server's.
        refuse(Refusal::NoServerTime);
        return;
    }
    auto status = signStatus(m_sign.detail, *at, m_kind);
    if (!status) {
        refuse(Refusal::NoHours);
        return;
    }
    m_status = *status;
    if (core::textAt(m_sign.detail, "practicepk").empty()) {
        refuse(Refusal::NoPractice);
        return;
    }
    bool checksCircle = core::intValue(core::textAt(m_sign.detail, "ctrl_scope")) != 0;
    if (checksCircle && !m_inside) {
        refuse(Refusal::Outside);
        return;
    }
    if (m_kind == Kind::SignIn || m_sendAtOnce) {
        send();
        return;
    }
    if (!checksCircle) {
        // The log travels with the sign-out: it is written first.
        enter(State::WritingLog);
        return;
    }
    if (m_status == "3") {
        enter(State::Confirming);
        return;
    }
    send();
}

void PracticeSignFlow::confirm()
{
    if (m_state == State::Confirming)
        send();
}

void PracticeSignFlow::send()
{
    enter(State::Sending);
    const Sign& s = m_sign;
    bool signIn = m_kind == Kind::SignIn;
    // A sign-in carries no log; a sign-out without one sends its three keys empty.
    CPHttpManager::sendUserRollCallPracticeSignWithPracticePk(core::textAt(s.detail, "practicepk"), s.longitude, s.latitude,
        signIn ? "1" : "2", m_status, s.address, signIn ? "" : s.workVote, signIn ? "" : s.pkWorkCorp,
        signIn ? "" : s.workPic,
        [self = shared_from_this()](const Reply& reply) {
            self->m_reply = reply;
            if (reply.ok())
                self->enter(State::Signed);
            else if (reply.refused())
                self->refuse(Refusal::Server);
            else
                self->enter(State::Failed);
        },
        account());
}

void PracticeSignFlow::endAtLogout()
{
    if (!onThePhone())
        return;
    // The position asked for is not waited for; an answer to the time asked is not taken (the flow
    // is no longer in FetchingTime).
    if (m_locator)
        m_locator->stopUpdatingLocation();
    m_locator.reset();
    refuse(Refusal::LoggedOut);
}

SignUnderWay::Outcome PracticeSignFlow::outcome() const
{
    using End = SignUnderWay::End;
    End end = End::NotMade;
    if (m_state == State::Signed)
        end = End::Made;
    else if (m_state == State::Refused && m_refusal == Refusal::LoggedOut)
        end = End::EndedByLogout;
    else if (m_state == State::Failed)
        end = End::Unknown;
    return outcomeOf(m_kind == Kind::SignIn ? SignUnderWay::Kind::PracticeSignIn : SignUnderWay::Kind::PracticeSignOut, "", end,
        m_state == State::Refused && m_refusal == Refusal::Server ? m_reply.info() : "");
}

} // namespace kestro
