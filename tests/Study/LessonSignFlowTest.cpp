// The lesson sign flows without a screen, against the in-process sandbox on the virtual clock with
// simulated beacons: the states an observer hears for each outcome, what the phone holds when it
// hears Stored, that asking the server's time leaves the loop turning, a second start, a flow whose
// owner let go of it, the sign-out with its reward and the upload of the offline signs.
//
// 20150101's 高等数学 on Monday 2026-03-02: sign-in from 07:50 (late for the server from 08:05) until
// 09:40; sign-out from 08:00, normal from 09:35, closed at 09:55; the lesson ends at 09:40.

#include "ScreenTest.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/CiBeacons.h"
#include "Class/Service/DayLessons.h"
#include "Class/Service/LessonSignFlow.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Beacons.h"
#include "Platform/Device/Bluetooth.h"
#include "Platform/Device/Environment.h"

#include <functional>
#include <optional>

using namespace kestro;
using namespace kestro::testing;

namespace {

using State = LessonSignFlow::State;
using Refusal = LessonSignFlow::Refusal;
using Failure = LessonSignFlow::Failure;
using Kind = LessonSignFlow::Kind;

std::string nameOf(State s)
{
    static const char* const names[] = { "Idle", "FetchingTime", "Face", "Rating", "Ranging", "Sending", "Stored", "Refused",
        "Failed" };
    return names[static_cast<int>(s)];
}

// Answers the face check on the next turn of the loop, as the camera screen does after its photo.
class FaceAnswer : public LessonSignFaceCheck {
public:
    explicit FaceAnswer(Result result) : m_result(result) { }
    void verifyFace(std::function<void(Result)> answer) override
    {
        ++asked;
        core::RunLoop::main().post([answer = std::move(answer), r = m_result] { answer(r); });
    }
    int asked = 0;

private:
    Result m_result;
};

class LessonSignFlowTest : public ScreenTest {
protected:
    // Signs in as 20150101 at the time of Monday 2026-03-02, with today's lessons and records on
    // the phone as the study tab leaves them and the classroom's beacon in range.
    void openDay(const std::string& time)
    {
        setNow("2026-03-02 " + time);
        signIn("20150101", "abc123");
        LessonStore::createTable(LessonStore::kDatabaseFileName);
        DayLessons::downloadLessons("2026-03-02", "2026-03-02", {});
        settleUntilIdle();
        DayLessons::downloadRecords("2026-03-02", true, {});
        settleUntilIdle();
        ASSERT_EQ(core::textAt(record(), "before_class_time"), "07:50");
        std::string list = core::textAt(record(), "uuid");
        device::BeaconService::current().add(device::Beacon { list.substr(0, list.find(',')), 1, 1 });
        sandbox->clearRequests();
    }
    // A flow whose every state change is noted, with the phone's record as the observer found it.
    std::shared_ptr<LessonSignFlow> watch(Kind kind)
    {
        auto flow = LessonSignFlow::make(kind);
        flow->observe(m_owner, [this](const LessonSignFlow& f) {
            seen.push_back(nameOf(f.state()));
            if (f.state() == State::Stored)
                recordWhenStored = record();
        });
        return flow;
    }
    void pass(double seconds)
    {
        settleUntilIdle();
        core::RunLoop::main().advance(seconds);
        settleUntilIdle();
    }
    static core::Value record()
    {
        for (const auto& row : LessonStore::getCourseInfo("2026-03-02", false))
            if (core::textAt(row, "lesson_name") == "高等数学") {
                auto full = LessonStore::selectData(LessonStore::createSelectSql(
                    core::Value { { "key", "pk_kestro_syllabus_user" }, { "value", core::textAt(row, "pk_kestro_syllabus_user") } },
                    LessonStore::kRecordTable));
                return full.empty() ? core::Value() : full[0];
            }
        return core::Value();
    }
    void setNetwork(bool up)
    {
        device::Environment::current().setNetworkReachable(up);
        settleUntilIdle();
    }
    // Signs in without a network: the record flagged for the upload.
    void signInOffline()
    {
        setNetwork(false);
        auto flow = watch(Kind::SignIn);
        flow->start();
        pass(2);
        ASSERT_EQ(core::intAt(record(), "course_signed_in_off_line"), 1);
        setNetwork(true);
        sandbox->clearRequests();
        seen.clear();
    }

    std::vector<std::string> seen;
    core::Value recordWhenStored;

private:
    std::shared_ptr<int> m_owner = std::make_shared<int>(0);
};

// ---- Sign-in -----------------------------------------------------------------------------------

struct SignInCase {
    const char* name;
    const char* time = "07:55:00";
    bool network = true;
    device::BluetoothState bluetooth = device::BluetoothState::PoweredOn;
    bool beacon = true;
    std::optional<sandbox::Fault> fault {}; // of "RollCall_SignInSource"
    int face = -1;                        // -1 check off, 0 the face does not match, 1 it matches, 2 none enrolled
    double seconds = 2;
    std::vector<std::string> states {};
    Refusal refusal = Refusal::None;
    Failure failure = Failure::None;
    size_t sent = 0;
    int storedStatus = 0;                 // course_signed_in_status on the phone afterwards
    friend void PrintTo(const SignInCase& c, std::ostream* os) { *os << c.name; }
};

class SignInFlowTest : public LessonSignFlowTest, public ::testing::WithParamInterface<SignInCase> { };

TEST_P(SignInFlowTest, TheObserverHearsEachStepAndTheRecordIsStoredFirst)
{
    const auto& c = GetParam();
    openDay(c.time);
    setNetwork(c.network);
    device::BluetoothRadio::current().setState(c.bluetooth);
    if (!c.beacon)
        device::BeaconService::current().clear();
    if (c.fault)
        sandbox->setFault("RollCall_SignInSource", *c.fault);
    using Face = LessonSignFaceCheck::Result;
    auto face = std::make_shared<FaceAnswer>(c.face == 1 ? Face::Matched : c.face == 2 ? Face::NoFaceEnrolled : Face::NotMatched);
    core::UserDefaults::standard().setInteger(c.face >= 0 ? 1 : 0, kCheckFaceKey);

    auto flow = watch(Kind::SignIn);
    flow->faceCheck = face;
    flow->start();
    pass(c.seconds);

    EXPECT_EQ(seen, c.states);
    EXPECT_EQ(flow->refusal(), c.refusal);
    EXPECT_EQ(flow->failure(), c.failure);
    EXPECT_EQ(face->asked, c.face >= 0 ? 1 : 0);
    EXPECT_EQ(countOf("RollCall_SignInSource"), c.sent);
    // The server's day is the phone's: the lessons on the phone serve the lookup.
    EXPECT_EQ(countOf("RollCall_SourceListDay"), 0u);
    EXPECT_EQ(core::intAt(record(), "course_signed_in_status"), c.storedStatus);
    if (flow->state() == State::Stored) {
        // Whoever hears Stored finds the record on the phone already.
        EXPECT_EQ(core::intAt(recordWhenStored, "course_signed_in_status"), c.storedStatus);
        EXPECT_EQ(core::intAt(recordWhenStored, "course_signed_in_off_line"), c.network ? 0 : 1);
        EXPECT_EQ(flow->offline(), !c.network);
        EXPECT_TRUE(flow->recordStored());
    }
    if (c.refusal == Refusal::Server) {
        EXPECT_EQ(flow->reply().info(), "不在签到时间内");
    }
    if (c.failure == Failure::NoBeaconSeen && c.bluetooth == device::BluetoothState::PoweredOff) {
        EXPECT_EQ(flow->scanError(), CiBeacons::kFailOpenBluetooth);
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SignInFlowTest,
    ::testing::Values(
        SignInCase { .name = "online", .states = { "FetchingTime", "Ranging", "Sending", "Stored" }, .sent = 1, .storedStatus = 1 },
        SignInCase { .name = "offline", .network = false, .states = { "FetchingTime", "Ranging", "Stored" }, .storedStatus = 1 },
        SignInCase { .name = "no lesson open", .time = "07:49:59", .states = { "FetchingTime", "Refused" }, .refusal = Refusal::NoLesson },
        SignInCase { .name = "window closed", .time = "09:40:00", .states = { "FetchingTime", "Refused" }, .refusal = Refusal::NoLesson },
        SignInCase { .name = "refused",
            .fault = sandbox::Fault::answer({ { "state", -1 }, { "info", "不在签到时间内" } }),
            .states = { "FetchingTime", "Ranging", "Sending", "Refused" },
            .refusal = Refusal::Server,
            .sent = 1 },
        SignInCase { .name = "request fails",
            .fault = sandbox::Fault::failure(),
            .states = { "FetchingTime", "Ranging", "Sending", "Failed" },
            .failure = Failure::Request,
            .sent = 1 },
        SignInCase { .name = "no beacon", .beacon = false, .seconds = 21, .states = { "FetchingTime", "Ranging", "Failed" },
            .failure = Failure::NoBeaconSeen },
        // The error comes at once and the scan's time-out after it.
        SignInCase { .name = "Bluetooth off",
            .bluetooth = device::BluetoothState::PoweredOff,
            .seconds = 21,
            .states = { "FetchingTime", "Ranging", "Failed", "Failed" },
            .failure = Failure::NoBeaconSeen },
        SignInCase { .name = "face matches", .face = 1, .states = { "FetchingTime", "Face", "Ranging", "Sending", "Stored" }, .sent = 1,
            .storedStatus = 1 },
        SignInCase { .name = "face does not match", .face = 0, .states = { "FetchingTime", "Face", "Refused" },
            .refusal = Refusal::FaceMismatch },
        SignInCase { .name = "no face enrolled", .face = 2, .states = { "FetchingTime", "Face", "Refused" },
            .refusal = Refusal::NoFace }));

// The network goes while the face is checked: the phone's clock, read again, becomes the sign time.
// When it lies before the lesson opens (the server's clock ran ahead of the phone's), nothing is
// signed, though the lesson was open at the server's time.
TEST_F(LessonSignFlowTest, APhoneClockReadAgainBeforeTheOpeningSignsNothing)
{
    class NetworkGoesDuringTheFace : public LessonSignFaceCheck {
    public:
        void verifyFace(std::function<void(Result)> answer) override
        {
            device::Environment::current().setNetworkReachable(false);
            core::RunLoop::main().post([answer = std::move(answer)] { answer(Result::Matched); });
        }
    };
    openDay("07:49:00");
    sandbox->setFault("System_DateTime", sandbox::Fault::answer({ { "state", 1 }, { "info", "2026-03-02 07:51:00" } }));
    core::UserDefaults::standard().setInteger(1, kCheckFaceKey);
    auto flow = watch(Kind::SignIn);
    auto face = std::make_shared<NetworkGoesDuringTheFace>();
    flow->faceCheck = face;
    flow->start();
    pass(2);
    EXPECT_EQ(seen, (std::vector<std::string> { "FetchingTime", "Face", "Refused" }));
    EXPECT_EQ(flow->refusal(), Refusal::Closed);
    EXPECT_EQ(flow->signTime().time(), "07:49:00");
    EXPECT_EQ(countOf("RollCall_SignInSource"), 0u);
    EXPECT_EQ(core::intAt(record(), "course_signed_in_status"), 0);
    EXPECT_EQ(core::intAt(record(), "course_signed_in_off_line"), 0);
}

TEST_F(LessonSignFlowTest, AskingTheServersTimeLeavesTheLoopTurningAndASecondStartWaitsForIt)
{
    openDay("07:55:00");
    sandbox->setFault("System_DateTime", sandbox::Fault::held());
    auto flow = watch(Kind::SignIn);
    flow->start();
    EXPECT_EQ(flow->state(), State::FetchingTime);
    EXPECT_TRUE(flow->busy());
    waitUntil([&] { return sandbox->heldRequests() == 1; });

    // Other work of the loop runs while the server has not answered.
    std::optional<State> stateWhenRun;
    core::RunLoop::main().post([&] { stateWhenRun = flow->state(); });
    waitUntil([&] { return stateWhenRun.has_value(); });
    EXPECT_EQ(stateWhenRun, State::FetchingTime);

    // A tap meanwhile asks nothing more.
    flow->start();
    sandbox->clearFaults();
    sandbox->releaseHeld();
    pass(2);
    EXPECT_EQ(countOf("System_DateTime"), 1u);
    EXPECT_EQ(countOf("RollCall_SignInSource"), 1u);
    EXPECT_EQ(seen, (std::vector<std::string> { "FetchingTime", "Ranging", "Sending", "Stored" }));
    // The server's time, not the phone's, is the sign time.
    EXPECT_TRUE(flow->signTime().fromServer);
}

TEST_F(LessonSignFlowTest, AfterAScanErrorAStartScansAnewAndTheOldTimeOutSaysNothing)
{
    openDay("07:55:00");
    device::BluetoothRadio::current().setState(device::BluetoothState::PoweredOff);
    auto flow = watch(Kind::SignIn);
    flow->start();
    pass(1);
    ASSERT_EQ(flow->failure(), Failure::ScanError);
    EXPECT_FALSE(flow->busy());

    device::BluetoothRadio::current().setState(device::BluetoothState::PoweredOn);
    seen.clear();
    flow->start();
    // While it ranges, a start changes nothing.
    settleUntilIdle();
    flow->start();
    pass(2);
    EXPECT_EQ(seen, (std::vector<std::string> { "FetchingTime", "Ranging", "Sending", "Stored" }));
    EXPECT_EQ(countOf("System_DateTime"), 2u);
    pass(25);
    EXPECT_EQ(flow->state(), State::Stored);
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(LessonSignFlowTest, AFlowLetGoByItsScreenStillStoresItsSign)
{
    openDay("07:55:00");
    setNetwork(false);
    {
        auto flow = watch(Kind::SignIn);
        flow->start();
        settleUntilIdle();
        ASSERT_EQ(flow->state(), State::Ranging);
    }
    pass(2);
    EXPECT_EQ(core::intAt(record(), "course_signed_in_status"), 1);
    EXPECT_EQ(core::intAt(record(), "course_signed_in_off_line"), 1);
}

// The scan keeps a flow its screen let go of until the scan is over, however it ends: no beacon
// answers in time, the scanner is stopped for everyone, or the app starts again with a fresh scanner.
// Another scan started beside it ends nothing.
TEST_F(LessonSignFlowTest, AFlowLetGoWhileItScansIsFreedOnceTheScanIsOver)
{
    openDay("07:55:00");
    device::BeaconService::current().clear();
    auto other = std::make_shared<CiBeaconsDelegate>();
    struct Case {
        const char* name;
        std::function<void()> endScan;
    } cases[] = {
        { "no beacon answers", [&] { pass(CiBeacons::kScanSeconds + 1); } },
        { "the scanner is stopped", [&] {
             CiBeacons::startScanningAdvertisingWithUUIDArray({ core::textAt(record(), "uuid") }, {}, {}, other);
             pass(1);
             EXPECT_TRUE(CiBeacons::standardCiBeacons()->isScanningFor(other.get()));
             CiBeacons::standardCiBeacons()->stopScanningAdvertising();
         } },
        { "the app starts again", [&] {
             relaunch();
             CiBeacons::standardCiBeacons();
         } },
    };
    for (const auto& c : cases) {
        std::weak_ptr<LessonSignFlow> weak;
        {
            auto flow = watch(Kind::SignIn);
            flow->start();
            settleUntilIdle();
            ASSERT_EQ(flow->state(), State::Ranging) << c.name;
            weak = flow;
        }
        EXPECT_FALSE(weak.expired()) << c.name << ": let go before its scan was over";
        c.endScan();
        EXPECT_TRUE(weak.expired()) << c.name << ": still held after its scan was over";
        CiBeacons::standardCiBeacons()->stopScanningAdvertising();
    }
}

// The scanner stopped from outside while a sign-in looks for its beacon: the flow ends and says why,
// is no longer busy, and the next start scans anew and signs in.
TEST_F(LessonSignFlowTest, AScanStoppedFromOutsideEndsTheFlowAndTheNextStartSignsIn)
{
    openDay("07:55:00");
    device::BeaconService::current().clear();
    auto flow = watch(Kind::SignIn);
    flow->start();
    settleUntilIdle();
    ASSERT_EQ(flow->state(), State::Ranging);
    CiBeacons::standardCiBeacons()->stopScanningAdvertising();
    EXPECT_EQ(seen, (std::vector<std::string> { "FetchingTime", "Ranging", "Failed" }));
    EXPECT_EQ(flow->failure(), Failure::ScanStopped);
    EXPECT_FALSE(flow->busy());
    pass(CiBeacons::kScanSeconds + 1);
    EXPECT_EQ(seen.size(), 3u) << "nothing more after the end";

    std::string list = core::textAt(record(), "uuid");
    device::BeaconService::current().add(device::Beacon { list.substr(0, list.find(',')), 1, 1 });
    seen.clear();
    flow->start();
    pass(2);
    EXPECT_EQ(seen, (std::vector<std::string> { "FetchingTime", "Ranging", "Sending", "Stored" }));
    EXPECT_EQ(core::intAt(record(), "course_signed_in_status"), 1);
}

// The phone's zone behind the school's: at 07:55 in Shanghai it is still Sunday 15:55 in Los Angeles,
// and the study tab holds Sunday. The server's day, Monday, is downloaded before the lookup, without
// touching the stamps of the phone's today.
TEST_F(LessonSignFlowTest, WhenTheServersDayIsNotThePhonesItIsLoadedBeforeTheLookup)
{
    struct Case {
        const char* name;
        Kind kind;
        const char* time; // in Shanghai, the school's zone
        std::vector<std::string> states;
    };
    const Case cases[] = {
        { "sign-in", Kind::SignIn, "07:55:00", { "FetchingTime", "Ranging", "Sending", "Stored" } },
        { "sign-out", Kind::SignOut, "09:41:00", { "FetchingTime", "Rating" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setNow(std::string("2026-03-02 ") + c.time);
        signIn("20150101", "abc123");
        device::Environment::current().setTimeZone("America/Los_Angeles");
        LessonStore::createTable(LessonStore::kDatabaseFileName);
        LessonStore::operateDBWithData(SqlStatement { "DELETE FROM kestro_syllabus_user", {} });
        LessonStore::operateDBWithData(SqlStatement { "DELETE FROM kestro_syllabus", {} });
        ASSERT_EQ(DayLessons::dayText(core::Clock::current().now()), "2026-03-01");
        DayLessons::downloadLessons("2026-03-01", "2026-03-01", {});
        settleUntilIdle();
        DayLessons::downloadRecords("2026-03-01", true, {});
        settleUntilIdle();
        ASSERT_TRUE(record().is_null());
        // The classroom's beacon, as the server lists Monday's record.
        std::string uuid;
        auto listed = CPHttpManager::requestFunctionSync("RollCall_SourceSignList", { "2026-03-02", "" });
        for (const auto& r : listed.json()["sign_record_list"])
            if (!core::textAt(r, "uuid").empty() && core::textAt(r, "before_class_time") == "07:50")
                uuid = core::textAt(r, "uuid");
        ASSERT_FALSE(uuid.empty()) << listed.json().dump().substr(0, 600);
        device::BeaconService::current().add(device::Beacon { uuid.substr(0, uuid.find(',')), 1, 1 });
        sandbox->clearRequests();
        seen.clear();

        auto flow = watch(c.kind);
        flow->start();
        pass(2);
        EXPECT_EQ(seen, c.states);
        EXPECT_EQ(flow->signTime().day(), "2026-03-02");
        EXPECT_EQ(core::textAt(flow->lesson(), "lesson_name"), "高等数学");
        auto days = requestsOf("RollCall_SourceListDay");
        ASSERT_EQ(days.size(), 1u);
        EXPECT_EQ(core::textAt(days[0].param, "date"), "2026-03-02");
        EXPECT_EQ(countOf("RollCall_SourceSignList"), 1u);
        EXPECT_EQ(DayLessons::todayCourseStamp(), "2026-03-01");
        EXPECT_EQ(DayLessons::todayRecordStamp(), "2026-03-01");
        if (c.kind == Kind::SignIn) {
            EXPECT_EQ(countOf("RollCall_SignInSource"), 1u);
            EXPECT_EQ(core::intAt(record(), "course_signed_in_status"), 1);
        }
    }
}

// ---- Sign-out ----------------------------------------------------------------------------------

struct SignOutCase {
    const char* name;
    const char* time;
    bool network = true;
    bool serverTime = true;
    bool signedIn = false;                // signed in online at 07:55 first
    std::vector<std::string> lookup {};   // the states of start()
    bool beforeEnd = false;
    std::vector<std::string> signOut {};  // then of signOutOf()
    int storedStatus = 0;                 // course_signed_out_status afterwards
    bool offline = false;
    long long reward = 0;
    friend void PrintTo(const SignOutCase& c, std::ostream* os) { *os << c.name; }
};

class SignOutFlowTest : public LessonSignFlowTest, public ::testing::WithParamInterface<SignOutCase> { };

TEST_P(SignOutFlowTest, TheLessonIsFoundThenTheSignOutStoredBeforeTheObserverHears)
{
    const auto& c = GetParam();
    openDay("07:55:00");
    if (c.signedIn) {
        auto in = watch(Kind::SignIn);
        in->start();
        pass(2);
        ASSERT_EQ(in->state(), State::Stored);
        seen.clear();
    }
    setNow(std::string("2026-03-02 ") + c.time);
    sandbox->clearRequests();
    if (!c.serverTime)
        sandbox->setFault("System_DateTime", sandbox::Fault::failure());
    auto flow = watch(Kind::SignOut);
    flow->start();
    pass(0);
    EXPECT_EQ(seen, c.lookup);
    if (flow->state() != State::Rating) {
        EXPECT_EQ(flow->refusal(), Refusal::NoLesson);
        return;
    }
    EXPECT_EQ(flow->beforeLessonEnd(), c.beforeEnd);
    seen.clear();
    setNetwork(c.network);
    flow->signOutOf(flow->lesson(), 7.56, "讲得很清楚");
    pass(2);
    EXPECT_EQ(seen, c.signOut);
    EXPECT_EQ(flow->offline(), c.offline);
    EXPECT_EQ(countOf("RollCall_SignOutSource"), c.offline ? 0u : 1u);
    EXPECT_EQ(core::intAt(recordWhenStored, "course_signed_out_status"), c.storedStatus);
    EXPECT_EQ(core::intAt(recordWhenStored, "course_signed_out_off_line"), c.offline ? 1 : 0);
    EXPECT_NEAR(core::doubleAt(recordWhenStored, "reviewscore"), 7.56, 0.01);
    EXPECT_EQ(core::intAt(flow->record(), "course_signed_out_status"), c.storedStatus);
    EXPECT_EQ(flow->reward().type, c.reward);
    if (c.reward != 0) {
        EXPECT_EQ(flow->reward().points, "5");
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SignOutFlowTest,
    ::testing::Values(
        SignOutCase { .name = "none open yet", .time = "07:59:59", .lookup = { "FetchingTime", "Refused" } },
        SignOutCase { .name = "early, online",
            .time = "09:22:30",
            .lookup = { "FetchingTime", "Rating" },
            .beforeEnd = true,
            .signOut = { "FetchingTime", "Ranging", "Sending", "Stored" },
            .storedStatus = 3 },
        SignOutCase { .name = "punctual, rewarded",
            .time = "09:41:00",
            .signedIn = true,
            .lookup = { "FetchingTime", "Rating" },
            .signOut = { "FetchingTime", "Ranging", "Sending", "Stored" },
            .storedStatus = 1,
            .reward = 1 },
        SignOutCase { .name = "offline",
            .time = "09:41:00",
            .network = false,
            .lookup = { "FetchingTime", "Rating" },
            .signOut = { "Ranging", "Stored" },
            .storedStatus = 1,
            .offline = true },
        // Without the server's time the sign-out is kept on the phone although the network is up.
        SignOutCase { .name = "no server time",
            .time = "09:41:00",
            .serverTime = false,
            .lookup = { "FetchingTime", "Rating" },
            .signOut = { "FetchingTime", "Ranging", "Stored" },
            .storedStatus = 1,
            .offline = true }));

// Each limit of the sign-out to the second: the window opens at begin_time (08:00), a sign-out is
// early before before_class_over_time (09:35) and normal from it, the lesson ends at end_time
// (09:40, asked first before it), and the window closes at after_class_over_time (09:55).
struct SignOutLimitCase {
    const char* time;
    bool offered;
    bool beforeEnd = false;
    int status = 0;            // stored course_signed_out_status
    long long leaveNum = 0;    // sent
    long long minutesEarly = 0; // sent as leave_ago_time_length
    friend void PrintTo(const SignOutLimitCase& c, std::ostream* os) { *os << c.time; }
};

class SignOutLimitTest : public LessonSignFlowTest, public ::testing::WithParamInterface<SignOutLimitCase> { };

TEST_P(SignOutLimitTest, TheSignOutIsClassedToTheSecond)
{
    const auto& c = GetParam();
    openDay(c.time);
    auto flow = watch(Kind::SignOut);
    flow->start();
    pass(0);
    if (!c.offered) {
        EXPECT_EQ(flow->refusal(), Refusal::NoLesson);
        return;
    }
    ASSERT_EQ(flow->state(), State::Rating);
    EXPECT_EQ(flow->beforeLessonEnd(), c.beforeEnd);
    flow->signOutOf(flow->lesson(), 8, "好");
    pass(2);
    ASSERT_EQ(flow->state(), State::Stored);
    ASSERT_EQ(countOf("RollCall_SignOutSource"), 1u);
    auto p = requestsOf("RollCall_SignOutSource")[0].param;
    EXPECT_EQ(core::textAt(p, "u_end_time"), c.time);
    EXPECT_EQ(core::intAt(p, "leave_num"), c.leaveNum);
    EXPECT_EQ(core::intAt(p, "leave_ago_time_length"), c.minutesEarly);
    EXPECT_EQ(core::intAt(recordWhenStored, "course_signed_out_status"), c.status);
}

INSTANTIATE_TEST_SUITE_P(Limits, SignOutLimitTest,
    ::testing::Values(SignOutLimitCase { "07:59:59", false },
        SignOutLimitCase { "08:00:00", true, true, 3, 1, 95 },
        SignOutLimitCase { "08:00:01", true, true, 3, 1, 94 },
        SignOutLimitCase { "09:34:59", true, true, 3, 1, 0 },
        SignOutLimitCase { "09:35:00", true, true, 1, 0, 0 },
        SignOutLimitCase { "09:35:01", true, true, 1, 0, 0 },
        SignOutLimitCase { "09:39:59", true, true, 1, 0, 0 },
        SignOutLimitCase { "09:40:00", true, false, 1, 0, 0 },
        SignOutLimitCase { "09:40:01", true, false, 1, 0, 0 },
        SignOutLimitCase { "09:54:59", true, false, 1, 0, 0 },
        SignOutLimitCase { "09:55:00", false }));

// ---- Upload ------------------------------------------------------------------------------------

TEST_F(LessonSignFlowTest, TheUploadClearsWhatTheServerTookAndCountsWhatStillWaits)
{
    openDay("07:55:00");
    signInOffline();
    auto flow = watch(Kind::Upload);

    sandbox->setFault("RollCall_SignInSource", sandbox::Fault::answer({ { "state", -1 }, { "info", "不在签到时间内" } }));
    flow->upload(LessonStore::selectCourseOffLineSign());
    settleUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string> { "Sending", "Failed" }));
    EXPECT_EQ(flow->failure(), Failure::Upload);
    EXPECT_EQ(flow->waiting(), 1);
    EXPECT_EQ(core::intAt(record(), "course_signed_in_off_line"), 1);

    sandbox->clearFaults();
    seen.clear();
    flow->upload(LessonStore::selectCourseOffLineSign());
    settleUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string> { "Sending", "Stored" }));
    EXPECT_EQ(flow->waiting(), 0);
    EXPECT_EQ(core::intAt(recordWhenStored, "course_signed_in_off_line"), 0);
    EXPECT_EQ(countOf("RollCall_SignInSource"), 2u);
    EXPECT_TRUE(LessonStore::selectCourseOffLineSign().empty());
}

// A sign-in made without a network is classed on the phone against begin_time (08:00) and sent by
// the upload as the online request would have been, against after_class_time (08:05); the phone
// keeps its minute ("HH:mm").
struct UploadLimitCase {
    const char* time;
    int storedStatus;
    long long lateNum;     // sent
    long long lateMinutes; // sent
    friend void PrintTo(const UploadLimitCase& c, std::ostream* os) { *os << c.time; }
};

class UploadLimitTest : public LessonSignFlowTest, public ::testing::WithParamInterface<UploadLimitCase> { };

TEST_P(UploadLimitTest, TheUploadSendsTheClassOfTheStoredTime)
{
    const auto& c = GetParam();
    openDay(c.time);
    signInOffline();
    EXPECT_EQ(core::intAt(record(), "course_signed_in_status"), c.storedStatus);
    auto flow = watch(Kind::Upload);
    flow->upload(LessonStore::selectCourseOffLineSign());
    settleUntilIdle();
    ASSERT_EQ(flow->state(), State::Stored);
    ASSERT_EQ(countOf("RollCall_SignInSource"), 1u);
    auto p = requestsOf("RollCall_SignInSource")[0].param;
    EXPECT_EQ(core::textAt(p, "u_begin_time"), std::string(c.time).substr(0, 5));
    EXPECT_EQ(core::intAt(p, "late_num"), c.lateNum);
    EXPECT_EQ(core::intAt(p, "late_time_length"), c.lateMinutes);
}

INSTANTIATE_TEST_SUITE_P(Limits, UploadLimitTest,
    ::testing::Values(UploadLimitCase { "07:59:59", 1, 0, 0 }, UploadLimitCase { "08:00:00", 2, 0, 0 },
        UploadLimitCase { "08:00:01", 2, 0, 0 }, UploadLimitCase { "08:04:59", 2, 0, 0 },
        UploadLimitCase { "08:05:00", 2, 1, 0 }, UploadLimitCase { "08:05:01", 2, 1, 0 },
        UploadLimitCase { "08:07:30", 2, 1, 2 }));

// The upload leaves the loop turning while its requests are out, goes on when its list is gone,
// and sends a stored rating as the number it is.
TEST_F(LessonSignFlowTest, TheUploadNeverHoldsTheLoopAndOutlivesItsList)
{
    openDay("07:55:00");
    signInOffline();
    setNow("2026-03-02 09:45:00");
    setNetwork(false);
    {
        auto out = watch(Kind::SignOut);
        out->start();
        pass(0);
        ASSERT_EQ(out->state(), State::Rating);
        out->signOutOf(out->lesson(), 7.56, "讲得很清楚");
        pass(2);
        ASSERT_EQ(core::intAt(record(), "course_signed_out_off_line"), 1);
    }
    setNetwork(true);
    sandbox->clearRequests();
    seen.clear();

    sandbox->setFault("RollCall_SignInSource", sandbox::Fault::held());
    std::optional<State> stateWhenRun;
    {
        auto flow = watch(Kind::Upload);
        flow->upload(LessonStore::selectCourseOffLineSign());
        EXPECT_EQ(flow->state(), State::Sending);
        EXPECT_TRUE(flow->busy());
        waitUntil([&] { return sandbox->heldRequests() == 1; });
        // Other work of the loop runs while the server holds the sign-in.
        core::RunLoop::main().post([&] { stateWhenRun = flow->state(); });
        waitUntil([&] { return stateWhenRun.has_value(); });
        EXPECT_EQ(stateWhenRun, State::Sending);
        // A second tap meanwhile sends nothing more.
        flow->upload(LessonStore::selectCourseOffLineSign());
    }
    // The list has let go of its flow; the upload still finishes.
    sandbox->clearFaults();
    sandbox->releaseHeld();
    settleUntilIdle();
    EXPECT_EQ(countOf("RollCall_SignInSource"), 1u);
    ASSERT_EQ(countOf("RollCall_SignOutSource"), 1u);
    // The sign-in goes first, then the sign-out with the stored rating as a number.
    EXPECT_EQ(functions(), (std::vector<std::string> { "RollCall_SignInSource", "RollCall_SignOutSource" }));
    auto p = requestsOf("RollCall_SignOutSource")[0].param;
    EXPECT_TRUE(p["reviewscore"].is_number_integer()) << p.dump();
    EXPECT_EQ(core::intAt(p, "reviewscore"), 7);
    EXPECT_EQ(core::intAt(record(), "course_signed_in_off_line"), 0);
    EXPECT_EQ(core::intAt(record(), "course_signed_out_off_line"), 0);
    EXPECT_TRUE(LessonStore::selectCourseOffLineSign().empty());
}

} // namespace
