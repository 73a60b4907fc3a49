#include "Class/Service/LessonSignFlow.h"

#include "Class/Service/DayLessons.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/UserDefaultsKeys.h"

#include "Platform/Core/UserDefaults.h"
#include "Platform/Net/Reachability.h"

namespace kestro {

namespace {
// The first lesson the store found open, unless it is signed already (`statusKey` non-zero) or the
// student is on leave: only the first is ever signed. Null when there is none to sign.
core::Value firstSignable(const core::Value& rows, const char* statusKey)
{
    if (!rows.is_array() || rows.empty() || core::intAt(rows[0], statusKey) != 0 || core::intAt(rows[0], "ask_leave_num") != 0)
        return core::Value();
    return rows[0];
}
} // namespace

std::shared_ptr<LessonSignFlow> LessonSignFlow::make(Kind kind)
{
    return std::make_shared<LessonSignFlow>(kind);
}

bool LessonSignFlow::busy() const
{
    return m_state == State::FetchingTime || m_state == State::Ranging || m_state == State::Sending;
}

bool LessonSignFlow::beforeLessonEnd() const
{
    auto t = LessonSign::secondsOfDay(m_time.time());
    auto ends = LessonSign::secondsOfDay(core::textAt(m_lesson, "end_time"));
    return t && ends && *t < *ends;
}

bool LessonSignFlow::offlineNow() const
{
    return isOffline ? isOffline() : !net::Reachability::shared().isReachable();
}

void LessonSignFlow::observe(const std::shared_ptr<void>& owner, Observer fn)
{
    m_observers.add(owner, std::move(fn));
}

void LessonSignFlow::standIn(const std::shared_ptr<void>& owner, Observer fn)
{
    m_observers.addStandIn(owner, std::move(fn));
}

void LessonSignFlow::stopObserving(const void* owner)
{
    m_observers.remove(owner);
}

void LessonSignFlow::reset()
{
    ++m_run;
    m_refusal = Refusal::None;
    m_failure = Failure::None;
    m_parameter = core::Value();
    m_record = core::Value();
    m_recordStored = false;
    m_offline = false;
    m_noServerTime = false;
    m_reply = Reply();
    m_scanError.clear();
    m_reward = Reward {};
    m_waiting = 0;
    m_notKnown = 0;
}

void LessonSignFlow::begin()
{
    reset();
    takeTheSessionsAccount();
    if (m_kind != Kind::Upload)
        listForLogout(shared_from_this());
}

void LessonSignFlow::enter(State state)
{
    m_state = state;
    // Observers may start or drop things; the flow stays alive until all of them have heard.
    auto self = shared_from_this();
    stateChanged(self, [this] { m_observers.notify(*this); });
}

void LessonSignFlow::refuse(Refusal why)
{
    // Nothing found where nothing can be kept is no word on the lessons.
    if (why == Refusal::NoLesson && LessonStore::cannotKeepRecords())
        why = Refusal::NoStore;
    m_refusal = why;
    enter(State::Refused);
}

void LessonSignFlow::fail(Failure why)
{
    m_failure = why;
    enter(State::Failed);
}

void LessonSignFlow::fetchTime(std::function<void(LessonSignFlow&, const LessonSign::SignTime&)> then)
{
    enter(State::FetchingTime);
    // The request holds the flow: the sign goes on when the screen that started it is gone.
    LessonSign::requestSignTime([self = shared_from_this(), run = m_run, then = std::move(then)](const LessonSign::SignTime& at) {
        if (self->m_run != run || self->m_state != State::FetchingTime)
            return;
        self->m_time = at;
        then(*self, at);
    });
}

// ---- Sign-in -----------------------------------------------------------------------------------

void LessonSignFlow::start()
{
    if (busy() || m_kind == Kind::Upload)
        return;
    dropScan();
    begin();
    m_lesson = core::Value();
    fetchTime([](LessonSignFlow& flow, const LessonSign::SignTime&) {
        flow.loadSignDay([](LessonSignFlow& flow) {
            if (flow.m_kind == Kind::SignIn) {
                flow.lessonForSignIn();
                return;
            }
            flow.m_lesson = firstSignable(LessonSign::lessonsOpenForSignOut(flow.m_time), "course_signed_out_status");
            if (flow.m_lesson.is_null()) {
                flow.refuse(Refusal::NoLesson);
                return;
            }
            flow.enter(State::Rating);
        });
    });
}

void LessonSignFlow::loadSignDay(std::function<void(LessonSignFlow&)> then)
{
    // The lookup reads the lessons and the user's records of the sign time's day from the phone.
    // They are downloaded first unless today's stamps say the phone holds them and no sign of the
    // day waits for its answer: the day may be another than the phone's (its zone ahead of or behind
    // the school's), or a new one that no screen has loaded yet (an app left open overnight).
    std::string day = m_time.day();
    std::string today = DayLessons::dayText(core::Clock::current().now());
    if (day == today && DayLessons::todayCourseStamp() == today && DayLessons::todayRecordStamp() == today
        && !DayLessons::hasUnheardSigns(day)) {
        then(*this);
        return;
    }
    auto stale = [run = m_run](const LessonSignFlow& flow) { return flow.m_run != run || flow.m_state != State::FetchingTime; };
    DayLessons::downloadLessons(day, day, [self = shared_from_this(), day, today, stale, then](const Reply&) {
        if (stale(*self))
            return;
        DayLessons::downloadRecords(day, day == today, [self, stale, then](const Reply&) {
            if (!stale(*self))
                then(*self);
        });
    });
}

void LessonSignFlow::lessonForSignIn()
{
    m_lesson = firstSignable(LessonSign::lessonsOpenForSignIn(m_time), "course_signed_in_status");
    if (m_lesson.is_null()) {
        refuse(Refusal::NoLesson);
        return;
    }
    // The switch may change between sign-ins (it is stored after each login).
    if (core::UserDefaults::standard().integerForKey(kCheckFaceKey) == 0) {
        rangeForSignIn();
        return;
    }
    enter(State::Face);
    auto check = faceCheck.lock();
    if (!check) {
        // Nobody can show the camera: the face cannot be verified.
        refuse(Refusal::FaceMismatch);
        return;
    }
    check->verifyFace([weak = weak_from_this(), run = m_run](LessonSignFaceCheck::Result result) {
        if (auto self = weak.lock())
            self->faceAnswered(run, result);
    });
}

void LessonSignFlow::faceAnswered(unsigned run, LessonSignFaceCheck::Result result)
{
    if (run != m_run || m_state != State::Face)
        return;
    switch (result) {
    case LessonSignFaceCheck::Result::Matched:
        rangeForSignIn();
        return;
    case LessonSignFaceCheck::Result::NoFaceEnrolled:
        refuse(Refusal::NoFace);
        return;
    case LessonSignFaceCheck::Result::NotMatched:
        refuse(Refusal::FaceMismatch);
        return;
    }
}

void LessonSignFlow::rangeForSignIn()
{
    // Offline the phone's clock is the sign time, read again now.
    if (offlineNow())
        m_time = LessonSign::phoneTime();
    if (core::textAt(m_lesson, "uuid").empty()) {
        refuse(Refusal::NoBeacons);
        return;
    }
    // A clock read again may have left the window: such a time has no class and is not signed.
    if (!LessonSign::signInParameter(m_lesson, m_time.time())) {
        refuse(Refusal::Closed);
        return;
    }
    scan();
}

void LessonSignFlow::sendSignIn()
{
    // Built afresh for this sign-in; nothing of an earlier one stands in.
    auto parameter = LessonSign::signInParameter(m_lesson, m_time.time());
    if (!parameter) {
        refuse(Refusal::Closed);
        return;
    }
    m_parameter = *parameter;
    if (offlineNow()) {
        // Nothing is sent: the phone keeps the sign-in for the upload.
        auto record = LessonSign::signInRecord(m_lesson, m_parameter, true);
        if (!record || !LessonSign::storeRecord(*record)) {
            fail(Failure::Store);
            return;
        }
        m_record = *record;
        m_recordStored = true;
        m_offline = true;
        enter(State::Stored);
        return;
    }
    enter(State::Sending);
    LessonSign::sendSignIn(m_lesson, m_parameter, account(),
        [self = shared_from_this(), run = m_run](const Reply& reply, const core::Value& record, bool stored) {
            if (self->m_run != run)
                return;
            self->answered(reply, [&] {
                self->m_record = record;
                self->m_recordStored = stored;
            });
        });
}

// ---- Sign-out ----------------------------------------------------------------------------------

void LessonSignFlow::signOutOf(const core::Value& row, double score, const std::string& comment)
{
    if (busy() || m_kind != Kind::SignOut)
        return;
    dropScan();
    begin();
    m_lesson = row;
    m_score = score;
    m_comment = comment;
    if (!m_lesson.is_object()) {
        refuse(Refusal::NoLesson);
        return;
    }
    if (offlineNow()) {
        m_time = LessonSign::phoneTime();
        m_noServerTime = true;
        rangeForSignOut();
        return;
    }
    fetchTime([](LessonSignFlow& flow, const LessonSign::SignTime& at) {
        // Without the server's time the sign-out is kept on the phone, even with a network.
        flow.m_noServerTime = !at.fromServer;
        flow.rangeForSignOut();
    });
}

void LessonSignFlow::rangeForSignOut()
{
    if (core::textAt(m_lesson, "uuid").empty()) {
        // Without a beacon there is no proof of presence to wait for.
        refuse(Refusal::NoBeacons);
        return;
    }
    // A time after the sign-out has closed has no class: said rather than scanned for nothing.
    if (!LessonSign::signOutRecord(m_lesson, m_time.time(), 0, "", true)) {
        refuse(Refusal::Closed);
        return;
    }
    scan();
}

void LessonSignFlow::sendSignOut()
{
    bool offline = offlineNow() || m_noServerTime;
    auto record = LessonSign::signOutRecord(m_lesson, m_time.time(), m_score, m_comment, offline);
    if (!record) {
        refuse(Refusal::Closed);
        return;
    }
    m_record = *record;
    if (offline) {
        if (!LessonSign::storeRecord(LessonSign::storedSignOut(m_record))) {
            fail(Failure::Store);
            return;
        }
        m_recordStored = true;
        m_offline = true;
        enter(State::Stored);
        return;
    }
    enter(State::Sending);
    LessonSign::sendSignOut(m_lesson, m_record, account(), [self = shared_from_this(), run = m_run](const Reply& reply, bool stored) {
        if (self->m_run != run)
            return;
        self->answered(reply, [&] {
            self->m_recordStored = stored;
            self->m_reward = Reward { core::intAt(reply.json(), "sign_result"), core::textAt(reply.json(), "sign_coin") };
        });
    });
}

void LessonSignFlow::answered(const Reply& reply, const std::function<void()>& accepted)
{
    m_reply = reply;
    if (reply.ok()) {
        accepted();
        enter(State::Stored);
    } else if (reply.refused()) {
        // The server may hold this sign already (a request it took whose reply never came back): the
        // day's records bring what it holds into the day list.
        DayLessons::downloadRecords(core::textAt(m_lesson, "lesson_date"), false, nullptr);
        refuse(Refusal::Server);
    } else {
        fail(Failure::Request);
    }
}

// ---- The beacon --------------------------------------------------------------------------------

void LessonSignFlow::scan()
{
    auto self = shared_from_this();
    m_scanning = true;
    enter(State::Ranging);
    if (m_state != State::Ranging) {
        m_scanning = false;
        return;
    }
    // The scanner holds its delegate weakly; the flow goes on when its screen lets go of it, so the
    // scan keeps it alive until the scan is over, however it ends. A scan of another flow running
    // meanwhile goes on beside this one.
    CiBeacons::startScanningAdvertisingWithUUIDArray(CiBeacons::identifiersOf(core::textAt(m_lesson, "uuid")), {}, {},
        self, self);
}

void LessonSignFlow::dropScan()
{
    if (!m_scanning)
        return;
    m_scanning = false;
    // Stopping the scan lets go of this flow.
    auto self = shared_from_this();
    CiBeacons::standardCiBeacons()->stopScanningAdvertisingOf(this);
}

void LessonSignFlow::ciBeaconsScanTo()
{
    // The scanner has let go of this scan, whatever the flow makes of it.
    m_scanning = false;
    if (m_state != State::Ranging)
        return;
    if (m_kind == Kind::SignIn)
        sendSignIn();
    else
        sendSignOut();
}

void LessonSignFlow::ciBeaconsNotToScan()
{
    m_scanning = false;
    bool afterError = m_state == State::Failed && m_failure == Failure::ScanError;
    if (m_state != State::Ranging && !afterError)
        return;
    fail(Failure::NoBeaconSeen);
}

void LessonSignFlow::ciBeaconsErrorScan()
{
    if (m_state != State::Ranging)
        return;
    m_scanError = CiBeacons::standardCiBeacons()->error();
    // Still held: the scan's time-out report follows.
    fail(Failure::ScanError);
}

void LessonSignFlow::ciBeaconsStopped()
{
    m_scanning = false;
    // A flow that already said why scanning could not go on has nothing more to say.
    if (m_state == State::Ranging)
        fail(Failure::ScanStopped);
}

// ---- A logout ----------------------------------------------------------------------------------

bool LessonSignFlow::onThePhone() const
{
    return m_state == State::FetchingTime || m_state == State::Ranging;
}

bool LessonSignFlow::sent() const
{
    return m_state == State::Sending;
}

void LessonSignFlow::endAtLogout()
{
    if (!onThePhone())
        return;
    // No answer to what it asked (the time, the day's lessons) is taken any more, and its scan ends.
    ++m_run;
    dropScan();
    fail(Failure::LoggedOut);
}

SignUnderWay::Outcome LessonSignFlow::outcome() const
{
    using End = SignUnderWay::End;
    End end = End::NotMade;
    if (m_state == State::Stored)
        end = End::Made;
    else if (m_state == State::Failed && m_failure == Failure::LoggedOut)
        end = End::EndedByLogout;
    else if (m_state == State::Failed && m_failure == Failure::Request)
        end = End::Unknown;
    return outcomeOf(m_kind == Kind::SignOut ? SignUnderWay::Kind::LessonSignOut : SignUnderWay::Kind::LessonSignIn,
        core::textAt(m_lesson, "lesson_name"), end, m_state == State::Refused && m_refusal == Refusal::Server ? m_reply.info() : "");
}

// ---- Upload ------------------------------------------------------------------------------------

void LessonSignFlow::upload(const core::Value& rows)
{
    if (busy() || m_kind != Kind::Upload)
        return;
    begin();
    enter(State::Sending);
    // The upload holds the flow until its last reply: leaving the list loses no answer.
    LessonSign::uploadOffline(rows, account(), [self = shared_from_this(), run = m_run](LessonSign::UploadEnd end) {
        if (self->m_run != run)
            return;
        self->m_waiting = end.waiting;
        self->m_notKnown = end.notKnown;
        if (end.waiting == 0)
            self->enter(State::Stored);
        else
            self->fail(Failure::Upload);
    });
}

} // namespace kestro
