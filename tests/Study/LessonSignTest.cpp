// Lesson sign-in and sign-out from the study tab against the in-process sandbox, on the virtual clock
// with simulated beacons: the windows to the second, what is sent and what the phone stores, the
// offline records and their upload, and the scan's outcomes.
//
// 20150101's first lesson on Monday 2026-03-02 is 高等数学 08:00-09:40: sign-in from 07:50, late
// (for the server) from 08:05, closed at 09:40; sign-out from 08:00, normal from 09:35, closed at 09:55.

#include "ScreenTest.h"

#include "Class/Service/AppConfig.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/CiBeacons.h"
#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/HeadlineDayStamp.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/LostAnswerCheck.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/UI/CourseSignStatus.h"
#include "Class/UI/Study/CPCourseViewController.h"
#include "Class/UI/Study/CourseListCell.h"
#include "Class/UI/Study/CrouseSignOutController.h"
#include "Class/UI/Study/DJCameraViewController.h"
#include "Class/UI/Study/GameViewController.h"
#include "Class/UI/Study/OffLineSignListCell.h"
#include "Class/UI/Study/OffLineSignViewController.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Beacons.h"
#include "Platform/Device/Bluetooth.h"
#include "Platform/Device/Camera.h"
#include "Platform/Device/Environment.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/FaceRequest.h"
#include "Platform/UI/Application.h"
#include "Platform/Core/Files.h"
#include "Platform/UI/BluetoothCommands.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/Toast.h"
#include "support/FileModeHeld.h"
#include "support/FormFunction.h"
#include "support/KeepAliveCutter.h"
#include "support/SandboxProxy.h"
#include "support/LosingProxy.h"
#include "support/LoopbackServer.h"
#include "support/ProgramRun.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

using namespace kestro;
using namespace kestro::testing;

namespace {

constexpr const char* kLesson = "高等数学";

class LessonSignTest : public ScreenTest {
protected:
    // Signs in as 20150101 on this device at the given time of Monday 2026-03-02, opens the study tab
    // and puts the lesson's classroom beacon in range.
    std::shared_ptr<CPCourseViewController> openTab(const std::string& time, bool beacon = true)
    {
        setNow("2026-03-02 " + time);
        signIn("20150101", "abc123");
        auto& defaults = core::UserDefaults::standard();
        defaults.setString("2026-03-01", kTodayCourseKey);
        defaults.setString("2026-03-01", kTodayRecordKey);
        signedInAs("20150101", "abc123");
        launchApp();
        LoginUserInfo::setValue("client_id", DeviceIDManager::getSSID());
        driver.selectTab(1);
        settleAll();
        sandbox->clearRequests();
        auto row = record();
        EXPECT_EQ(core::textAt(row, "before_class_time"), "07:50");
        EXPECT_EQ(core::textAt(row, "after_class_time"), "08:05");
        if (beacon)
            device::BeaconService::current().add(device::Beacon { firstBeacon(), 1, 1 });
        return tab();
    }
    std::shared_ptr<CPCourseViewController> tab() const
    {
        for (const auto& vc : driver.navigationStack())
            if (auto t = std::dynamic_pointer_cast<CPCourseViewController>(vc))
                return t;
        return nullptr;
    }
    // Whether the top screen shows the loading overlay.
    bool busy() const
    {
        auto top = driver.topController();
        if (!top)
            return false;
        for (const auto& v : top->view()->subviews())
            if (dynamic_cast<ui::LoadingOverlay*>(v.get()))
                return true;
        return false;
    }
    // Runs the main loop until no request is out and every reply was handled.
    void settleAll() { settleUntilIdle(); }
    // Lets virtual time pass, answering the requests sent on the way. Replies already out come
    // first, as in a script's wait: a tap's request is answered before the clock moves on.
    void pass(double seconds)
    {
        settleAll();
        core::RunLoop::main().advance(seconds);
        settleAll();
    }
    // The phone's sign record of the lesson.
    static core::Value record(const std::string& lesson = kLesson)
    {
        for (const auto& row : LessonStore::getCourseInfo("2026-03-02", false))
            if (core::textAt(row, "lesson_name") == lesson) {
                auto full = LessonStore::selectData(LessonStore::createSelectSql(
                    core::Value { { "key", "pk_kestro_syllabus_user" }, { "value", core::textAt(row, "pk_kestro_syllabus_user") } },
                    LessonStore::kRecordTable));
                return full.empty() ? core::Value() : full[0];
            }
        return core::Value();
    }
    static std::string firstBeacon(const std::string& lesson = kLesson)
    {
        std::string list = core::textAt(record(lesson), "uuid");
        return list.substr(0, list.find(','));
    }
    // The server's record of the lesson for this user.
    core::Value serverRecord(const std::string& lesson = kLesson)
    {
        Reply reply = CPHttpManager::requestFunctionSync("RollCall_SourceSignList", { "2026-03-02", "" });
        for (const auto& r : reply.json()["sign_record_list"])
            if (core::textAt(r, "pk_kestro_syllabus_user") == core::textAt(record(lesson), "pk_kestro_syllabus_user"))
                return r;
        return core::Value();
    }
    // A tap on an item of the floating menu: 0 sign-in, 1 sign-out.
    void menu(int item) { press(item == 0 ? "CP_SIGNIN" : "CP_SIGNOUT"); }
    void setNetwork(bool up)
    {
        device::Environment::current().setNetworkReachable(up);
        settleAll();
    }
    static std::string word(const char* key) { return core::L(key); }
    size_t signIns() const { return countOf("RollCall_SignInSource"); }

    // What a person does: opens the floating menu by its head and taps an entry by its title.
    void press(const char* entryKey)
    {
        ui::ToastLog::shared().clear();
        ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
        settleAll();
        ASSERT_TRUE(driver.tap(word(entryKey)));
        settleAll();
    }
    // Lets a sign go on (virtual time for the beacon scan, real time for the requests before the held
    // one) until `held` counts its request held, by the server or on the way.
    void untilOneHeld(const std::function<size_t()>& held)
    {
        for (int i = 0; i < 100 && held() == 0; ++i)
            if (!waitFor([&] { return held() > 0; }, 0.1))
                driver.wait(0.5);
        ASSERT_EQ(held(), 1u);
    }
    // Signs in to the lesson without a network and dismisses the offline alert.
    void signInOffline(const std::string& lesson = kLesson)
    {
        setNetwork(false);
        press("CP_SIGNIN");
        pass(2);
        ASSERT_EQ(core::intAt(record(lesson), "course_signed_in_off_line"), 1);
        ASSERT_TRUE(driver.pressAlertButton(word("CP_CANCLE")));
        settleAll();
    }
    // Signs in offline to the English lesson (10:00-11:40: sign-in from 09:50, late from 10:05) at
    // 10:00 by its beacon, on a tab opened at 09:55.
    static constexpr const char* kEnglish = "大学英语";
    void signInOfflineToEnglishAtTen()
    {
        openTab("09:55:00", false);
        device::BeaconService::current().add(device::Beacon { firstBeacon(kEnglish), 1, 1 });
        setNow("2026-03-02 10:00:20");
        signInOffline(kEnglish);
    }
    // Signs out on the sign-out screen with a comment (confirming an early sign-out).
    void signOut(const std::string& comment = "好")
    {
        press("CP_SIGNOUT");
        if (alert()) {
            ASSERT_TRUE(driver.pressAlertButton(word("CP_CONFIRMS")));
        }
        settleAll();
        ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
        typeInto("signOutComment", comment);
        tapId("signOutButton");
        pass(2);
    }
    // The app started again on this home, ended before, with the study tab shown.
    void startOnTheStudyTab()
    {
        relaunch();
        launchApp();
        driver.selectTab(1);
        settleAll();
    }
    // The alert shown is this one: its button is pressed.
    void confirmAlert(const std::string& title, const std::string& message)
    {
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, title);
        EXPECT_EQ(alert()->message, message);
        ASSERT_TRUE(driver.pressAlertButton(word("CP_CONFIRMS")));
        settleAll();
    }
    // Neither the next start nor the one after shows an alert on the study tab.
    void expectNothingToldAtTheNextStarts()
    {
        for (int start = 0; start < 2; ++start) {
            relaunchApp();
            driver.selectTab(1);
            settleAll();
            EXPECT_FALSE(alert()) << "start " << start;
        }
    }
    // The process that holds the home, as the kernel tells it; 0 when none does.
    static pid_t homeHolder()
    {
        int fd = ::open((core::AppHome::root() / "kestro.lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        int rc = ::fcntl(fd, F_GETLK, &whole);
        ::close(fd);
        return rc == 0 && whole.l_type != F_UNLCK ? whole.l_pid : 0;
    }
    // The first program started on the computer's day, where it was shown the day's headline: this
    // test's day has had its headline, as at the test's start.
    static void headlineSeenOnTheTestsDay()
    {
        ASSERT_TRUE(HeadlineDayStamp::setTime(core::DateFormatter("yyyy-MM-dd").string(core::Clock::current().now())));
    }
    // The app started on `home` with `options`, driven line by line from `moment` (of the phone's
    // clock) on, its headline of the day closed when it shows one. Null, with a test failure, when it
    // did not start.
    static std::unique_ptr<PipedProgram> startDriven(const std::string& home, std::vector<std::string> options, const std::string& moment)
    {
        auto program = std::make_unique<PipedProgram>(home, std::vector<std::string> {}, std::move(options));
        std::string seen;
        bool started = program->started() && program->write("now " + moment + "\necho started\nwait 0\n") && program->readUntil(seen, "\nstarted\n");
        EXPECT_TRUE(started) << seen;
        if (!started)
            return nullptr;
        if (seen.find("Screen: CPHeadLineController") != std::string::npos)
            EXPECT_TRUE(program->write("tap id:closeBtn\n"));
        return program;
    }
    // Kills the app that holds the home (kill -9) and waits for its end.
    static void killTheHolder(std::unique_ptr<PipedProgram>& program)
    {
        pid_t holder = homeHolder();
        ASSERT_GT(holder, 0);
        ASSERT_EQ(::kill(holder, SIGKILL), 0);
        std::string rest;
        EXPECT_FALSE(program->finish(rest));
        program.reset();
        headlineSeenOnTheTestsDay();
    }
    // Opens the offline list from the tab's bar button and uploads what it lists.
    void uploadFromTheList()
    {
        ui::ToastLog::shared().clear();
        tapId("offlineList");
        settleAll();
        ASSERT_EQ(driver.topController()->className(), "OffLineSignViewController");
        tapId("startUpload");
        settleAll();
    }
    // The tab's offline list opens with nothing to upload, and no alert says a sign was lost.
    void expectTheOfflineListEmpty()
    {
        tapId("offlineList");
        settleAll();
        EXPECT_FALSE(alert());
        EXPECT_TRUE(driver.sees(word("CP_NETGOOD")));
    }
    // The list of signs waiting for upload, kept beside the store.
    static core::fs::path waitingListPath()
    {
        auto list = LessonStore::databasePath();
        list += "-waiting";
        return list;
    }
    // English is signed in (10:00) and out (11:41) offline, the defaults counting 2; then `meanwhile`
    // (what becomes of the defaults), and only the sign-in goes up (the sign-out's request fails)
    // before the app ends.
    void uploadTheSignInOfTwoWaiting(const std::function<void()>& meanwhile)
    {
        signInOfflineToEnglishAtTen();
        setNow("2026-03-02 11:41:00");
        signOut("讲得清楚");
        ASSERT_EQ(core::intAt(record(kEnglish), "course_signed_out_off_line"), 1);
        ASSERT_TRUE(driver.pressAlertButton(word("CP_CANCLE")));
        pass(1.5);
        meanwhile();
        setNetwork(true);
        setNow("2026-03-02 12:00:00");
        sandbox->setFault("RollCall_SignOutSource", sandbox::Fault::failure());
        uploadFromTheList();
        sandbox->clearFaults();
        ASSERT_EQ(signIns(), 1u);
        ASSERT_EQ(core::intAt(record(kEnglish), "course_signed_in_off_line"), 0);
        ASSERT_EQ(core::intAt(record(kEnglish), "course_signed_out_off_line"), 1);
        pass(1.5);
        ui::Application::shared().terminate();
        ui::Application::shared().reset();
    }
    // The sign-out still waiting goes from the store, and its entry from the list beside it.
    void loseTheWaitingSignOutWithItsEntry()
    {
        ASSERT_TRUE(LessonStore::operateDBWithData(SqlStatement { "UPDATE kestro_syllabus_user SET course_signed_out_off_line = 0" }));
        auto list = core::parseJson(core::files::read(waitingListPath()).value_or(""));
        ASSERT_TRUE(list && list->is_array()) << core::files::read(waitingListPath()).value_or("");
        auto recordKey = core::textAt(record(kEnglish), "pk_kestro_syllabus_user");
        core::Value cut = core::Value::array();
        for (const auto& entry : *list)
            if (core::textAt(entry, "pk_kestro_syllabus_user") != recordKey)
                cut.push_back(entry);
        ASSERT_LT(cut.size(), list->size()) << list->dump();
        ASSERT_TRUE(core::files::writeAtomically(waitingListPath(), cut.dump()));
    }
};

// ---- Sign-in windows and classes ---------------------------------------------------------------

struct WindowCase {
    const char* time;
    bool sent;
    int lateNum;        // sent
    int lateMinutes;    // sent
    int storedStatus;   // the phone's course_signed_in_status afterwards
    int storedLateNum;  // the phone's late_num afterwards (-1: not written)
};

class SignInWindowTest : public LessonSignTest, public ::testing::WithParamInterface<WindowCase> { };

TEST_P(SignInWindowTest, TheSignTimeIsClassedToTheSecondAndStoredOnceAccepted)
{
    const auto& c = GetParam();
    openTab(c.time);
    menu(0);
    pass(2);
    if (!c.sent) {
        EXPECT_EQ(signIns(), 0u);
        EXPECT_EQ(lastToast(), word("CP_NEWCOURSE_NOSIGN"));
        EXPECT_EQ(core::intAt(record(), "course_signed_in_status"), 0);
        return;
    }
    ASSERT_EQ(signIns(), 1u);
    auto p = requestsOf("RollCall_SignInSource")[0].param;
    EXPECT_EQ(core::textAt(p, "u_begin_time"), c.time);
    EXPECT_EQ(core::intAt(p, "sign_in_type"), 2);
    EXPECT_EQ(core::intAt(p, "late_num"), c.lateNum);
    EXPECT_EQ(core::intAt(p, "late_time_length"), c.lateMinutes);
    EXPECT_EQ(core::intAt(p, "ask_leave_num"), 0);
    EXPECT_EQ(core::textAt(p, "in_longitude"), "");
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    auto row = record();
    EXPECT_EQ(core::intAt(row, "course_signed_in_status"), c.storedStatus);
    EXPECT_EQ(core::textAt(row, "u_begin_time"), std::string(c.time).substr(0, 5));
    EXPECT_EQ(core::intAt(row, "course_signed_in_off_line"), 0);
    if (c.storedLateNum >= 0) {
        EXPECT_EQ(core::intAt(row, "late_num"), c.storedLateNum);
    }
    // The row on screen shows the new state, and the lesson is not offered again.
    EXPECT_EQ(core::intAt(*tab()->getCourseBeSignedOK(core::textAt(row, "pk_kestro_syllabus_user")), "course_signed_in_status"),
        c.storedStatus);
    menu(0);
    EXPECT_EQ(lastToast(), word("CP_NEWCOURSE_NOSIGN"));
    EXPECT_EQ(signIns(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, SignInWindowTest,
    ::testing::Values(WindowCase { "07:49:59", false, 0, 0, 0, -1 }, // before the window
        WindowCase { "07:50:00", true, 0, 0, 1, -1 },                // opens
        WindowCase { "07:50:01", true, 0, 0, 1, -1 },
        WindowCase { "07:59:59", true, 0, 0, 1, -1 },                // on time on the phone too
        WindowCase { "08:00:00", true, 0, 0, 2, 1 },                 // on time for the server, late on the phone
        WindowCase { "08:00:01", true, 0, 0, 2, 1 },
        WindowCase { "08:04:59", true, 0, 0, 2, 1 },
        WindowCase { "08:05:00", true, 1, 0, 2, 1 },                 // the late limit itself is late
        WindowCase { "08:05:01", true, 1, 0, 2, 1 },
        WindowCase { "08:07:59", true, 1, 2, 2, 1 },
        WindowCase { "09:39:59", true, 1, 94, 2, 1 },
        WindowCase { "09:40:00", false, 0, 0, 0, -1 },               // closed
        WindowCase { "09:40:01", false, 0, 0, 0, -1 }));

// ---- The scan's outcomes -----------------------------------------------------------------------

TEST_F(LessonSignTest, NoBeaconBluetoothOffOrUnauthorizedEndTheSignInWithoutSendingAnything)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::pair<double, size_t>> toastsAt; // seconds after the tap -> toasts seen by then
    } cases[] = {
        { "no beacon", [] { device::BeaconService::current().clear(); }, { { 19, 0 }, { 2, 1 } } },
        { "Bluetooth off",
            [] {
                device::BluetoothRadio::current().setState(device::BluetoothState::PoweredOff);
            },
            { { 0.5, 1 }, { 18, 1 }, { 2, 2 } } },
        { "Bluetooth unauthorized",
            [] {
                device::BluetoothRadio::current().setState(device::BluetoothState::Unauthorized);
            },
            { { 19, 0 }, { 2, 1 } } },
    };
    openTab("07:55:00");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device::BeaconService::current().add(device::Beacon { firstBeacon(), 1, 1 });
        device::BluetoothRadio::current().setState(device::BluetoothState::PoweredOn);
        c.arrange();
        menu(0);
        // The overlay covers the tab until the first outcome.
        EXPECT_EQ(busy(), driver.toasts().empty());
        for (auto [seconds, count] : c.toastsAt) {
            pass(seconds);
            auto seen = driver.toasts();
            EXPECT_EQ(seen.size(), count);
            for (const auto& t : seen)
                EXPECT_EQ(t.text, word("CP_NOSEARCH_CALLGOD"));
        }
        EXPECT_FALSE(busy());
        // The error of a radio that stayed off shows no settings offer.
        EXPECT_FALSE(alert());
        EXPECT_EQ(signIns(), 0u);
        EXPECT_EQ(core::intAt(record(), "course_signed_in_status"), 0);
    }
}

TEST_F(LessonSignTest, BeaconListsMatchInEitherCaseAndTwoBeaconsGiveOneSignIn)
{
    openTab("07:55:00", false);
    // The classroom's list written in lower case, beside an identifier of another room.
    std::string beacon = firstBeacon();
    std::string lower;
    for (char ch : beacon)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    ASSERT_TRUE(LessonStore::operateDBWithData(LessonStore::createUpdateSql(
        core::Value { { "pk_kestro_syllabus_user", core::textAt(record(), "pk_kestro_syllabus_user") },
            { "uuid", "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0," + lower } },
        LessonStore::kRecordTable)));
    // Two beacons of the room in the same report.
    device::BeaconService::current().add(device::Beacon { beacon, 1, 1 });
    device::BeaconService::current().add(device::Beacon { beacon, 1, 2, device::Proximity::Immediate });
    menu(0);
    pass(3);
    pass(25);
    EXPECT_EQ(signIns(), 1u);
    EXPECT_EQ(driver.toasts().size(), 1u);
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
}

TEST_F(LessonSignTest, ALessonWithoutBeaconsEndsAtOnceWithAToast)
{
    openTab("07:55:00");
    ASSERT_TRUE(LessonStore::operateDBWithData(LessonStore::createUpdateSql(
        core::Value { { "pk_kestro_syllabus_user", core::textAt(record(), "pk_kestro_syllabus_user") }, { "uuid", "," } },
        LessonStore::kRecordTable)));
    menu(0);
    pass(25);
    EXPECT_EQ(signIns(), 0u);
    EXPECT_FALSE(busy());
    EXPECT_EQ(driver.toasts().size(), 1u);
    EXPECT_EQ(lastToast(), word("CP_NOSEARCH_CALLGOD"));

    // No identifier at all: nothing to scan for, said at once.
    ASSERT_TRUE(LessonStore::operateDBWithData(SqlStatement { "UPDATE kestro_syllabus_user SET uuid = '' WHERE pk_kestro_syllabus_user = ?",
        { core::textAt(record(), "pk_kestro_syllabus_user") } }));
    menu(0);
    EXPECT_FALSE(busy());
    EXPECT_EQ(lastToast(), word("CP_NOBEACON_LESSON"));
    pass(25);
    EXPECT_EQ(signIns(), 0u);
}

TEST_F(LessonSignTest, TheServersRefusalOrAFailedRequestStoresNothing)
{
    openTab("07:55:00");
    sandbox->setFault("RollCall_SignInSource", sandbox::Fault::answer({ { "state", -1 }, { "info", "不在签到时间内" } }));
    menu(0);
    pass(2);
    EXPECT_EQ(lastToast(), "不在签到时间内");
    sandbox->setFault("RollCall_SignInSource", sandbox::Fault::failure());
    menu(0);
    pass(2);
    EXPECT_EQ(lastToast(), word("CP_DATAEXCEPTION"));
    EXPECT_FALSE(busy());
    EXPECT_EQ(core::intAt(record(), "course_signed_in_status"), 0);
    EXPECT_EQ(core::intAt(record(), "course_signed_in_off_line"), 0);

    // Accepted at last.
    sandbox->clearFaults();
    menu(0);
    pass(2);
    EXPECT_EQ(core::intAt(record(), "course_signed_in_status"), 1);
}

TEST_F(LessonSignTest, TheServersDateNotThePhonesPicksTheLessonsAndThePhonesClockStandsInWithoutIt)
{
    // No server time: the phone's clock is the sign time, and the sign-in is still sent.
    openTab("07:55:00");
    sandbox->setFault("System_DateTime", sandbox::Fault::failure());
    menu(0);
    pass(2);
    ASSERT_EQ(signIns(), 1u);
    EXPECT_EQ(core::textAt(requestsOf("RollCall_SignInSource")[0].param, "u_begin_time"), "07:55:00");

    // The phone's clock is a day ahead; the server says it is still Monday, 08:10, so Monday's
    // lesson is the one looked up (marked unsigned again on the phone for this).
    LessonStore::operateDBWithData(SqlStatement { "UPDATE kestro_syllabus_user SET course_signed_in_status = 0", {} });
    sandbox->clearRequests();
    setNow("2026-03-03 08:10:00");
    sandbox->setFault("System_DateTime", sandbox::Fault::answer({ { "state", 1 }, { "info", "2026-03-02 08:10:00" } }));
    menu(0);
    pass(2);
    ASSERT_EQ(signIns(), 1u);
    EXPECT_EQ(core::textAt(requestsOf("RollCall_SignInSource")[0].param, "u_begin_time"), "08:10:00");
    EXPECT_EQ(core::intAt(requestsOf("RollCall_SignInSource")[0].param, "late_num"), 1);
    EXPECT_EQ(core::intAt(requestsOf("RollCall_SignInSource")[0].param, "late_time_length"), 5);
}

TEST_F(LessonSignTest, TheFaceCheckIsReadAtEachSignInAndANoMatchEndsIt)
{
    auto course = openTab("07:55:00");
    ASSERT_TRUE(course);
    auto verify = [&] {
        auto face = std::dynamic_pointer_cast<DJCameraViewController>(driver.topController());
        ASSERT_TRUE(face);
        EXPECT_EQ(face->style, DJCameraViewController::kStyleVerify);
        driver.tap(face->pickButton());
        settleAll();
        driver.tap(face->rightBtn());
        settleAll();
    };
    // No face enrolled yet: the camera says so, and that is what the student is left reading.
    core::UserDefaults::standard().setInteger(1, kCheckFaceKey);
    menu(0);
    ASSERT_EQ(driver.topController()->className(), "DJCameraViewController");
    verify();
    EXPECT_EQ(driver.topController()->className(), "CPCourseViewController");
    EXPECT_EQ(lastToast(), word("CP_NOFACEID"));
    EXPECT_EQ(toasts(), std::vector<std::string> { word("CP_NOFACEID") });
    pass(25);
    EXPECT_EQ(signIns(), 0u);
    core::UserDefaults::standard().setInteger(0, kCheckFaceKey);

    // 20150101 enrols alice's face, as the binding screen does.
    device::Camera::current().usePortrait("alice");
    auto enrol = std::make_shared<DJCameraViewController>();
    enrol->style = DJCameraViewController::kStyleEnrol;
    enrol->hidesBottomBarWhenPushed = true;
    course->navigationController()->pushViewController(enrol, false);
    settleAll();
    driver.tap(enrol->pickButton());
    settleAll();
    driver.tap(enrol->rightBtn());
    settleAll();
    course->navigationController()->popViewController(false);
    settleAll();
    auto gid = core::UserDefaults::standard().stringForKey(kGidKey);
    ASSERT_TRUE(gid && !gid->empty()) << lastToast();
    core::UserDefaults::standard().setString(*gid, kCheckFaceIdKey);

    core::UserDefaults::standard().setInteger(1, kCheckFaceKey);
    device::Camera::current().usePortrait("mallory");
    menu(0);
    ASSERT_EQ(driver.topController()->className(), "DJCameraViewController");
    verify();
    EXPECT_EQ(lastToast(), word("CP_FACENOMATCH_USER"));
    EXPECT_EQ(driver.topController()->className(), "CPCourseViewController");
    pass(25);
    EXPECT_EQ(signIns(), 0u);

    // A match goes on to the scan and the request.
    device::Camera::current().usePortrait("alice");
    menu(0);
    ASSERT_EQ(driver.topController()->className(), "DJCameraViewController");
    verify();
    EXPECT_EQ(driver.topController()->className(), "CPCourseViewController");
    pass(2);
    EXPECT_EQ(signIns(), 1u);

    // Switched off again: straight to the scan (and refused, being signed in).
    core::UserDefaults::standard().setInteger(0, kCheckFaceKey);
    menu(0);
    EXPECT_EQ(driver.topController()->className(), "CPCourseViewController");
    EXPECT_EQ(lastToast(), word("CP_NEWCOURSE_NOSIGN"));
}

// ---- Offline sign-in and the upload ------------------------------------------------------------

// A face service that holds every photo until the test answers them all with one body.
class FaceServiceHeldForAnswer {
public:
    FaceServiceHeldForAnswer()
    {
        m_http.server.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(m_mutex);
            ++m_held;
            unsigned long long releases = m_releases;
            m_changed.wait(lock, [&] { return m_releases != releases || m_ending; });
            --m_held;
            res.set_content(m_body, "application/json");
        });
        m_http.start();
    }
    ~FaceServiceHeldForAnswer()
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        m_changed.notify_all();
    }
    std::string url() const { return m_http.url("/face"); }
    int held() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    void answer(std::string body)
    {
        std::lock_guard lock(m_mutex);
        m_body = std::move(body);
        ++m_releases;
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    unsigned long long m_releases = 0;
    bool m_ending = false;
    std::string m_body;
    // Declared last, so it ends first, while what its held requests wait on lives.
    LoopbackServer m_http;
};

// The face service silent on a photo of the enrolled student, who leaves that camera; another person
// taps 签到 again. The new camera sends nothing while the first photo is out (it says so), and the
// first photo's late match is nobody's answer: only the new camera's own photo decides.
TEST_F(LessonSignTest, ALateFaceAnswerForACameraTheStudentLeftAnswersNoOtherCamera)
{
    auto course = openTab("07:55:00");
    ASSERT_TRUE(course);
    // 20150101 enrols alice's face, as the binding screen does.
    device::Camera::current().usePortrait("alice");
    auto enrol = std::make_shared<DJCameraViewController>();
    enrol->style = DJCameraViewController::kStyleEnrol;
    enrol->hidesBottomBarWhenPushed = true;
    course->navigationController()->pushViewController(enrol, false);
    settleAll();
    driver.tap(enrol->pickButton());
    settleAll();
    driver.tap(enrol->rightBtn());
    settleAll();
    course->navigationController()->popViewController(false);
    enrol.reset();
    settleAll();
    auto gid = core::UserDefaults::standard().stringForKey(kGidKey);
    ASSERT_TRUE(gid && !gid->empty()) << lastToast();
    core::UserDefaults::standard().setString(*gid, kCheckFaceIdKey);
    core::UserDefaults::standard().setInteger(1, kCheckFaceKey);

    FaceServiceHeldForAnswer slow;
    AppConfig silentFace = config;
    silentFace.faceServiceURL = slow.url();
    AppConfig::setCurrent(silentFace);
    auto camera = [&] { return std::dynamic_pointer_cast<DJCameraViewController>(driver.topController()); };
    auto tapSignIn = [&] {
        ui::ToastLog::shared().clear();
        ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
        driver.settle();
        ASSERT_TRUE(driver.tap(word("CP_SIGNIN")));
        waitUntil([&] { return camera() != nullptr; });
    };
    tapSignIn();
    std::weak_ptr<DJCameraViewController> first = camera();
    ASSERT_TRUE(driver.tap(first.lock()->pickButton()));
    driver.settle();
    ASSERT_TRUE(driver.tap(first.lock()->rightBtn()));
    waitUntil([&] { return slow.held() == 1; });
    ASSERT_TRUE(driver.tap(first.lock()->leftBarButton()));
    driver.settle();
    ASSERT_EQ(driver.topController(), tab());

    AppConfig::setCurrent(config);
    device::Camera::current().usePortrait("mallory");
    tapSignIn();
    auto second = camera();
    ASSERT_TRUE(second);
    ASSERT_NE(second, first.lock());
    ASSERT_TRUE(driver.tap(second->pickButton()));
    driver.settle();
    size_t sent = face::FaceRequest::shared().sentRequests().size();
    ASSERT_TRUE(driver.tap(second->rightBtn()));
    driver.settle();
    EXPECT_EQ(lastToast(), word("CP_FACE_LASTSTILLOUT"));
    EXPECT_EQ(face::FaceRequest::shared().sentRequests().size(), sent) << "nothing sent while the first photo is out";

    slow.answer(R"({"sst":"verify","ret":0,"rst":"success","verf":true})");
    waitUntil([&] { return slow.held() == 0 && net::HttpClient::shared().inFlight() == 0; });
    pass(2);
    EXPECT_EQ(driver.topController(), second) << "the first photo's answer closed the second camera";
    EXPECT_FALSE(alert());
    EXPECT_EQ(signIns(), 0u);
    EXPECT_TRUE(first.expired()) << "the camera left is let go once its answer came";

    // Now the second camera's own photo goes out: not the enrolled face.
    ASSERT_TRUE(driver.tap(second->rightBtn()));
    settleAll();
    EXPECT_EQ(lastToast(), word("CP_FACENOMATCH_USER"));
    EXPECT_EQ(driver.topController(), tab());
    pass(25);
    EXPECT_EQ(signIns(), 0u);

    // The enrolled student signs in.
    device::Camera::current().usePortrait("alice");
    tapSignIn();
    ASSERT_TRUE(driver.tap(camera()->pickButton()));
    settleAll();
    ASSERT_TRUE(driver.tap(camera()->rightBtn()));
    settleAll();
    pass(2);
    EXPECT_EQ(signIns(), 1u);
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
}

TEST_F(LessonSignTest, AnOfflineSignInIsStoredFlaggedThenUploadedWithTheClassTheServerWouldHaveSent)
{
    openTab("07:55:00");
    setNow("2026-03-02 08:03:30");
    setNetwork(false);
    menu(0);
    pass(2);
    EXPECT_EQ(signIns(), 0u);
    auto row = record();
    EXPECT_EQ(core::intAt(row, "course_signed_in_off_line"), 1);
    EXPECT_EQ(core::intAt(row, "course_signed_in_status"), 2); // late on the phone: after begin_time
    EXPECT_EQ(core::textAt(row, "u_begin_time"), "08:03");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title, word("CP_SIGNSUCCESS"));
    EXPECT_EQ(alert()->message, word("CP_NONET_SIGN"));
    ASSERT_TRUE(driver.pressAlertButton(word("CP_CONFIRMS")));
    settleAll();
    ASSERT_EQ(driver.topController()->className(), "OffLineSignViewController");
    EXPECT_TRUE(driver.sees(kLesson));
    // Signed in only, without late minutes for the server.
    EXPECT_TRUE(driver.sees(word("CP_ALREADY_SIGN")));
    {
        // The status dot stands left of its word, and the upload title keeps off the screen's edge.
        auto list = std::dynamic_pointer_cast<OffLineSignViewController>(driver.topController());
        ASSERT_TRUE(list);
        auto cell = std::dynamic_pointer_cast<OffLineSignListCell>(list->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
        ASSERT_TRUE(cell);
        EXPECT_LE(cell->statusPoint()->frameInWindow().maxX() + 4, cell->statusLabel()->frameInWindow().x());
        const auto& upload = list->rightBarButton();
        EXPECT_LE(upload->convertRectTo(upload->titleFrame(), nullptr).maxX(), device::Environment::current().screenSize().width - 15);
    }

    setNetwork(true);
    setNow("2026-03-02 08:30:00");
    tapId("startUpload");
    settleAll();
    ASSERT_EQ(signIns(), 1u);
    auto p = requestsOf("RollCall_SignInSource")[0].param;
    EXPECT_EQ(core::textAt(p, "u_begin_time"), "08:03");
    // Before the server's late limit: on time, as the online request would have said.
    EXPECT_EQ(core::intAt(p, "late_num"), 0);
    EXPECT_EQ(core::intAt(p, "late_time_length"), 0);
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    EXPECT_EQ(core::intAt(record(), "course_signed_in_off_line"), 0);
    auto server = serverRecord();
    EXPECT_EQ(core::textAt(server, "u_begin_time"), "08:03");
    EXPECT_EQ(core::intAt(server, "late_num"), 0);
    EXPECT_EQ(core::intAt(server, "course_signed_in_status"), 1);
    pass(1.5);
    EXPECT_EQ(driver.topController()->className(), "CPCourseViewController");
}

TEST_F(LessonSignTest, ARefusedUploadSaysHowManyFailedAndKeepsItsFlag)
{
    openTab("07:55:00");
    setNow("2026-03-02 08:12:10");
    setNetwork(false);
    menu(0);
    pass(2);
    ASSERT_EQ(core::intAt(record(), "course_signed_in_off_line"), 1);
    EXPECT_EQ(core::intAt(record(), "late_time_length"), 7);
    driver.pressAlertButton(word("CP_CANCLE"));
    setNetwork(true);
    sandbox->setFault("RollCall_SignInSource", sandbox::Fault::answer({ { "state", -1 }, { "info", "不在签到时间内" } }));
    tapId("offlineList");
    settleAll();
    ASSERT_EQ(driver.topController()->className(), "OffLineSignViewController");
    tapId("startUpload");
    settleAll();
    EXPECT_EQ(lastToast(), core::LF("CP_UPLOAD_FAILCOUNT", { 1LL }));
    EXPECT_EQ(core::intAt(record(), "course_signed_in_off_line"), 1);
    pass(2);
    EXPECT_EQ(driver.topController()->className(), "OffLineSignViewController");
    EXPECT_TRUE(driver.sees(kLesson));
    EXPECT_EQ(core::intAt(requestsOf("RollCall_SignInSource")[0].param, "late_time_length"), 7);

    // Nothing waits: the list says so and offers no upload.
    sandbox->clearFaults();
    tapId("startUpload");
    settleAll();
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    pass(1.5);
    tapId("offlineList");
    settleAll();
    EXPECT_TRUE(driver.sees(word("CP_NETGOOD")));
    auto list = std::dynamic_pointer_cast<OffLineSignViewController>(driver.topController());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->rightBarButton()->isHidden());
}

// The lesson database with an offline sign-in in it goes one of the ways it can while the app is not
// running, in the run that made the database or after a start that checked it. While the list of
// waiting signs beside it survives, the next start puts the sign back and says so, and the upload
// brings the server the sign as it was made (its time, not the upload's); with the list gone or
// emptied too the loss is told, as a file that cannot be read is. Either is said once.
enum class LostWay {
    Emptied,
    Removed,
    RowsDeleted,
    RecordDeleted,
    FlagCleared,
    TablesDropped,
    ReplacedByAFolder,
    ReplacedByAnEmptyFile,
    ReplacedByAnotherFile,
    HeaderDamaged,
    PagesDamaged,
    ReplacedByALinkToNothing,
};

// What is left of the list of waiting signs beside the store.
enum class ListLeft { Kept, Gone, Emptied };

struct LostCase {
    LostWay way;
    bool startedAgainBefore;
    ListLeft list;
    // The list cannot put the sign back: the loss is told.
    bool listLost() const { return list != ListLeft::Kept; }
    friend std::ostream& operator<<(std::ostream& out, const LostCase& c)
    {
        const char* names[] = { "emptied", "removed", "rows deleted", "its record deleted", "its flag cleared",
            "tables dropped", "replaced by a folder", "replaced by an empty file", "replaced by another file",
            "header damaged", "pages damaged", "replaced by a link to nothing" };
        const char* lists[] = { "", ", the list gone too", ", the list emptied too" };
        return out << names[static_cast<int>(c.way)] << (c.startedAgainBefore ? " after a second start" : " in the first run")
                   << lists[static_cast<int>(c.list)];
    }
};

class LostStoreTest : public LessonSignTest, public ::testing::WithParamInterface<LostCase> { };

TEST_P(LostStoreTest, AnOfflineSignInLostWithItsStoreIsUploadedFromTheListBesideItOrToldOnce)
{
    const auto& c = GetParam();
    signInOfflineToEnglishAtTen();
    std::string recordKey = core::textAt(record(kEnglish), "pk_kestro_syllabus_user");
    setNetwork(true);
    if (c.startedAgainBefore)
        relaunchApp();
    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    // Another program at the store while the app is not running.
    auto path = LessonStore::databasePath();
    auto replace = [&](const std::string& bytes) {
        core::fs::remove(path);
        ASSERT_TRUE(core::files::writeAtomically(path, bytes));
    };
    auto outside = [](const std::string& sql) { ASSERT_TRUE(LessonStore::operateDBWithData(SqlStatement { sql })) << sql; };
    switch (c.way) {
    case LostWay::Emptied:
        core::fs::resize_file(path, 0);
        break;
    case LostWay::Removed:
        core::fs::remove(path);
        break;
    case LostWay::RowsDeleted:
        outside("DELETE FROM kestro_syllabus_user");
        outside("DELETE FROM kestro_syllabus");
        break;
    case LostWay::RecordDeleted:
        outside("DELETE FROM kestro_syllabus_user WHERE pk_kestro_syllabus_user = '" + recordKey + "'");
        break;
    case LostWay::FlagCleared:
        outside("UPDATE kestro_syllabus_user SET course_signed_in_off_line = 0");
        break;
    case LostWay::TablesDropped:
        outside("DROP TABLE kestro_syllabus_user");
        outside("DROP TABLE kestro_syllabus");
        break;
    case LostWay::ReplacedByAFolder:
        core::fs::remove(path);
        core::fs::create_directory(path);
        break;
    case LostWay::ReplacedByAnEmptyFile:
        replace("");
        break;
    case LostWay::ReplacedByAnotherFile:
        replace("these are not the lessons");
        break;
    case LostWay::HeaderDamaged: {
        auto bytes = core::files::read(path).value_or("");
        ASSERT_GT(bytes.size(), 100u);
        for (size_t i = 16; i < 100; ++i)
            bytes[i] = static_cast<char>(0xFF);
        replace(bytes);
        break;
    }
    case LostWay::ReplacedByALinkToNothing:
        core::fs::remove(path);
        core::fs::create_symlink(core::AppHome::root() / "gone" / "kestro_db.sqlite", path);
        break;
    case LostWay::PagesDamaged: {
        auto pageSize = static_cast<size_t>(core::intAt(LessonStore::selectData(SqlStatement { "PRAGMA page_size" })[0], "page_size"));
        auto bytes = core::files::read(path).value_or("");
        ASSERT_GT(bytes.size(), pageSize);
        for (size_t i = pageSize; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(0xA5 ^ (i * 31));
        replace(bytes);
        break;
    }
    }
    auto list = path;
    list += "-waiting";
    ASSERT_TRUE(core::fs::exists(list));
    if (c.list == ListLeft::Gone) {
        core::fs::remove(list);
    } else if (c.list == ListLeft::Emptied) {
        ASSERT_TRUE(core::files::writeAtomically(list, "[]"));
    }
    relaunch();
    launchApp();
    driver.selectTab(1);
    settleAll();
    ASSERT_TRUE(alert());
    std::vector<std::string> kept;
    for (auto& entry : core::fs::directory_iterator(core::AppHome::documents()))
        if (entry.path().filename().string().starts_with("kestro_db.sqlite.unreadable-"))
            kept.push_back(entry.path().filename().string());
    bool keptAside = c.way == LostWay::ReplacedByAFolder || c.way == LostWay::ReplacedByAnotherFile
        || c.way == LostWay::HeaderDamaged || c.way == LostWay::PagesDamaged || c.way == LostWay::ReplacedByALinkToNothing;
    // What could not be read is kept, under the name the alert gives when it tells of it.
    ASSERT_EQ(kept.size(), keptAside ? 1u : 0u);
    if (c.listLost()) {
        EXPECT_EQ(alert()->title, word("CP_OFFLINE_UNREADABLE_TITLE"));
        EXPECT_EQ(alert()->message, keptAside ? core::LF("CP_OFFLINE_UNREADABLE", { kept[0] }) : word("CP_OFFLINE_LOST"));
    } else {
        EXPECT_EQ(alert()->title, word("CP_OFFLINE_RECOVERED_TITLE"));
        EXPECT_EQ(alert()->message, core::LF("CP_OFFLINE_RECOVERED", { 1LL }));
    }
    ASSERT_TRUE(driver.pressAlertButton(word("CP_CONFIRMS")));
    settleAll();
    // Today's lessons were in the lost file: they are downloaded again.
    EXPECT_TRUE(driver.sees(kEnglish));
    EXPECT_EQ(core::intAt(record(kEnglish), "course_signed_in_off_line"), c.listLost() ? 0 : 1);

    // Uploaded later, from the offline list: what the server gets is the sign as it was made.
    setNow("2026-03-02 10:40:00");
    if (c.listLost()) {
        tapId("offlineList");
        settleAll();
        ASSERT_EQ(driver.topController()->className(), "OffLineSignViewController");
        EXPECT_FALSE(alert());
        EXPECT_TRUE(driver.sees(word("CP_NETGOOD"))) << "nothing is left to upload";
        EXPECT_EQ(signIns(), 0u);
        EXPECT_EQ(core::textAt(serverRecord(kEnglish), "u_begin_time"), "");
        driver.goBack();
    } else {
        uploadFromTheList();
        EXPECT_FALSE(alert());
        ASSERT_EQ(signIns(), 1u);
        auto p = requestsOf("RollCall_SignInSource")[0].param;
        EXPECT_EQ(core::textAt(p, "pk_kestro_syllabus_user"), recordKey);
        EXPECT_EQ(core::textAt(p, "u_begin_time"), "10:00");
        EXPECT_EQ(core::intAt(p, "late_num"), 0);
        EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
        auto server = serverRecord(kEnglish);
        EXPECT_EQ(core::textAt(server, "u_begin_time"), "10:00");
        EXPECT_EQ(core::intAt(server, "course_signed_in_status"), 1);
        EXPECT_EQ(core::intAt(record(kEnglish), "course_signed_in_off_line"), 0);
        pass(1.5);
    }
    settleAll();

    // Once: neither the next start nor the one after says it again, or sends anything.
    expectNothingToldAtTheNextStarts();
    EXPECT_EQ(signIns(), c.listLost() ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Lost, LostStoreTest,
    ::testing::Values(LostCase { LostWay::Emptied, false, ListLeft::Kept }, LostCase { LostWay::Removed, false, ListLeft::Kept },
        LostCase { LostWay::RowsDeleted, false, ListLeft::Kept }, LostCase { LostWay::Emptied, true, ListLeft::Kept },
        LostCase { LostWay::Removed, true, ListLeft::Kept }, LostCase { LostWay::RowsDeleted, true, ListLeft::Kept },
        LostCase { LostWay::RecordDeleted, true, ListLeft::Kept }, LostCase { LostWay::FlagCleared, true, ListLeft::Kept },
        LostCase { LostWay::TablesDropped, true, ListLeft::Kept }, LostCase { LostWay::ReplacedByAFolder, true, ListLeft::Kept },
        LostCase { LostWay::ReplacedByAnEmptyFile, true, ListLeft::Kept }, LostCase { LostWay::ReplacedByAnotherFile, true, ListLeft::Kept },
        LostCase { LostWay::HeaderDamaged, true, ListLeft::Kept }, LostCase { LostWay::PagesDamaged, true, ListLeft::Kept },
        LostCase { LostWay::Emptied, false, ListLeft::Gone }, LostCase { LostWay::Removed, false, ListLeft::Gone },
        LostCase { LostWay::Emptied, true, ListLeft::Gone }, LostCase { LostWay::Removed, true, ListLeft::Gone },
        LostCase { LostWay::RowsDeleted, false, ListLeft::Gone }, LostCase { LostWay::RowsDeleted, true, ListLeft::Gone },
        LostCase { LostWay::RecordDeleted, true, ListLeft::Gone }, LostCase { LostWay::TablesDropped, true, ListLeft::Gone },
        LostCase { LostWay::ReplacedByAFolder, true, ListLeft::Gone }, LostCase { LostWay::HeaderDamaged, true, ListLeft::Gone },
        LostCase { LostWay::RowsDeleted, true, ListLeft::Emptied }, LostCase { LostWay::TablesDropped, true, ListLeft::Emptied },
        LostCase { LostWay::Removed, false, ListLeft::Emptied }, LostCase { LostWay::PagesDamaged, true, ListLeft::Emptied },
        LostCase { LostWay::ReplacedByALinkToNothing, true, ListLeft::Kept },
        LostCase { LostWay::ReplacedByALinkToNothing, false, ListLeft::Gone }));

// The sign-in made offline at 10:00 is lost from the lesson database, or the database cannot be
// opened at all, while the app runs as a user who may not write it, or may not read it in a Documents
// folder the user may not write either (so that it can be neither kept aside nor started anew): the
// start says the sign waits and cannot be read now, once, and where nothing can be started either,
// that the phone cannot keep lessons nor signs now. When the database can be written again the offline list
// has the sign back (and says so when it was lost) and the upload sends it as it was made.
struct UnwritableCase {
    const char* name;
    std::vector<const char*> damage;
    mode_t mode;
    // The database replaced by a folder, and the mode held on Documents (where it would be moved
    // aside and started anew) rather than on the database.
    bool folderInDocuments = false;
    // Documents read-only as well as the mode held on the database.
    bool documentsReadOnlyToo = false;
    // No database can be opened nor started in its place: the phone keeps no lessons nor signs now.
    bool nothingCanBeKept = false;
    friend void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }
};

class UnwritableStoreTest : public LessonSignTest, public ::testing::WithParamInterface<UnwritableCase> { };

TEST_P(UnwritableStoreTest, AnOfflineSignInTheStoreCannotTakeNowWaitsBesideItAndIsUploadedOnceItCan)
{
    const auto& c = GetParam();
    signInOfflineToEnglishAtTen();
    std::string recordKey = core::textAt(record(kEnglish), "pk_kestro_syllabus_user");
    setNetwork(true);
    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    for (const char* sql : c.damage)
        ASSERT_TRUE(LessonStore::operateDBWithData(SqlStatement { sql })) << sql;
    auto documents = core::AppHome::documents();
    if (c.folderInDocuments) {
        core::fs::remove(LessonStore::databasePath());
        core::fs::create_directory(LessonStore::databasePath());
    }
    {
        FileModeHeld held(c.folderInDocuments ? documents : LessonStore::databasePath(), c.mode);
        std::optional<FileModeHeld> documentsHeld;
        if (c.documentsReadOnlyToo)
            documentsHeld.emplace(documents, 0500);
        if (c.folderInDocuments) {
            int probe = ::open((documents / "probe").c_str(), O_CREAT | O_WRONLY, 0600);
            ASSERT_LT(probe, 0) << "Documents can be written";
        } else {
            ASSERT_TRUE(held.refuses(c.mode == 0 ? O_RDONLY : O_RDWR));
        }
        startOnTheStudyTab();
        std::string waiting = core::LF("CP_OFFLINE_WAITING_UNREADABLE", { 1LL });
        if (c.nothingCanBeKept)
            confirmAlert(word("CP_LESSONS_CANNOT_KEEP_TITLE"), word("CP_LESSONS_CANNOT_KEEP") + "\n" + waiting);
        else
            confirmAlert(word("CP_OFFLINE_UNREADABLE_TITLE"), waiting);
        // Said once: the offline list has nothing to upload yet, says nothing more, and does not
        // say that nothing waits.
        tapId("offlineList");
        settleAll();
        ASSERT_EQ(driver.topController()->className(), "OffLineSignViewController");
        EXPECT_FALSE(alert());
        EXPECT_FALSE(driver.sees(kEnglish));
        EXPECT_TRUE(driver.sees(core::LF("CP_OFFLINE_WAITING_LATER", { 1LL })));
        EXPECT_FALSE(driver.sees(word("CP_NETGOOD")));
        driver.goBack();
        settleAll();
    }

    setNow("2026-03-02 10:40:00");
    tapId("offlineList");
    settleAll();
    ASSERT_EQ(driver.topController()->className(), "OffLineSignViewController");
    EXPECT_TRUE(driver.sees(kEnglish));
    if (!c.damage.empty() || c.folderInDocuments) {
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->message, core::LF("CP_OFFLINE_RECOVERED", { 1LL }));
        ASSERT_TRUE(driver.pressAlertButton(word("CP_CONFIRMS")));
        settleAll();
    }
    EXPECT_FALSE(alert());
    ui::ToastLog::shared().clear();
    tapId("startUpload");
    settleAll();
    ASSERT_EQ(signIns(), 1u);
    auto p = requestsOf("RollCall_SignInSource")[0].param;
    EXPECT_EQ(core::textAt(p, "pk_kestro_syllabus_user"), recordKey);
    EXPECT_EQ(core::textAt(p, "u_begin_time"), "10:00");
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    EXPECT_EQ(core::textAt(serverRecord(kEnglish), "u_begin_time"), "10:00");
    pass(1.5);

    relaunchApp();
    driver.selectTab(1);
    settleAll();
    EXPECT_FALSE(alert());
    EXPECT_EQ(signIns(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Unwritable, UnwritableStoreTest,
    ::testing::Values(
        UnwritableCase { "RowsDeletedStoreReadOnly", { "DELETE FROM kestro_syllabus_user", "DELETE FROM kestro_syllabus" }, 0400 },
        UnwritableCase { "TablesDroppedStoreReadOnly", { "DROP TABLE kestro_syllabus_user", "DROP TABLE kestro_syllabus" }, 0400 },
        UnwritableCase { "StoreUnreadableDocumentsReadOnly", {}, 0000, false, true, true },
        UnwritableCase { "StoreAFolderDocumentsReadOnly", {}, 0500, true, false, true }),
    [](const auto& info) { return std::string(info.param.name); });

// Two signs made offline, both lost with the rows of the lesson database, the list beside it cut short
// to the English one, and the database read-only at the next start: one sign is lost for good, the
// other waits on the list and cannot be read now. The start says both, the loss first.
TEST_F(LessonSignTest, ASignLostForGoodIsToldBesideOneThatWaitsUnreadable)
{
    openTab("07:55:00");
    signInOffline();
    std::string mathKey = core::textAt(record(), "pk_kestro_syllabus_user");
    device::BeaconService::current().add(device::Beacon { firstBeacon(kEnglish), 1, 1 });
    setNow("2026-03-02 10:00:20");
    signInOffline(kEnglish);
    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    for (const char* sql : { "DELETE FROM kestro_syllabus_user", "DELETE FROM kestro_syllabus" })
        ASSERT_TRUE(LessonStore::operateDBWithData(SqlStatement { sql })) << sql;
    auto listPath = LessonStore::databasePath();
    listPath += "-waiting";
    auto list = core::parseJson(core::files::read(listPath).value_or(""));
    ASSERT_TRUE(list && list->is_array() && list->size() == 2u);
    core::Value cut = core::Value::array();
    for (const auto& entry : *list)
        if (core::textAt(entry, "pk_kestro_syllabus_user") != mathKey)
            cut.push_back(entry);
    ASSERT_EQ(cut.size(), 1u);
    ASSERT_TRUE(core::files::writeAtomically(listPath, cut.dump()));

    FileModeHeld held(LessonStore::databasePath(), 0400);
    ASSERT_TRUE(held.refuses(O_RDWR));
    startOnTheStudyTab();
    confirmAlert(word("CP_OFFLINE_UNREADABLE_TITLE"), word("CP_OFFLINE_LOST") + "\n" + core::LF("CP_OFFLINE_WAITING_UNREADABLE", { 1LL }));
    tapId("offlineList");
    settleAll();
    EXPECT_FALSE(alert());
    EXPECT_TRUE(driver.sees(core::LF("CP_OFFLINE_WAITING_LATER", { 1LL })));
}

// A folder stands where the list of waiting signs belongs when the student signs in offline, so the
// list cannot be written. The upload brings the sign to the server, and nothing tells it as lost
// afterwards: the count of waiting signs follows the upload all the same.
TEST_F(LessonSignTest, ASignUploadedWhileTheListBesideTheStoreCannotBeWrittenIsNotToldLost)
{
    auto listPath = LessonStore::databasePath();
    listPath += "-waiting";
    core::fs::create_directories(listPath);
    ASSERT_TRUE(core::files::writeAtomically(listPath / "inside.txt", "kept"));
    signInOfflineToEnglishAtTen();
    setNetwork(true);
    setNow("2026-03-02 10:40:00");
    uploadFromTheList();
    ASSERT_EQ(signIns(), 1u);
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    EXPECT_EQ(core::textAt(serverRecord(kEnglish), "u_begin_time"), "10:00");
    pass(1.5);

    expectTheOfflineListEmpty();
    driver.goBack();
    settleAll();
    expectNothingToldAtTheNextStarts();
    EXPECT_EQ(signIns(), 1u);
    EXPECT_EQ(core::files::read(listPath / "inside.txt"), "kept");
}

// The sign-in made offline at 10:00 waits (the user defaults count it), and then the user defaults
// cannot be written, or not as they were: their folder read-only, their file read-only, a folder at
// its place (which goes later, the file back as the app last wrote it), the file corrupted. The
// upload brings the sign to the server, and no start tells it lost, while the defaults stay so or
// once they are put right; nothing is sent again and nothing is left waiting.
enum class DefaultsWay { FolderReadOnly, FileReadOnly, AFolderInItsPlace, Corrupted };
struct DefaultsCase {
    const char* name;
    DefaultsWay way;
    friend void PrintTo(const DefaultsCase& c, std::ostream* os) { *os << c.name; }
};

class UnwritableDefaultsTest : public LessonSignTest, public ::testing::WithParamInterface<DefaultsCase> { };

TEST_P(UnwritableDefaultsTest, ASignUploadedWhileTheDefaultsCannotBeWrittenIsNeverToldLost)
{
    const auto& c = GetParam();
    signInOfflineToEnglishAtTen();
    auto file = core::AppHome::preferences() / "kestro.defaults.json";
    auto asWritten = core::files::read(file).value_or("");
    ASSERT_EQ(core::intAt(core::parseJson(asWritten).value_or(core::Value()), kWaitingSignsKey), 1) << asWritten;
    std::optional<FileModeHeld> held;
    switch (c.way) {
    case DefaultsWay::FolderReadOnly: {
        held.emplace(core::AppHome::preferences(), 0500);
        int probe = ::open((core::AppHome::preferences() / "probe").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_LT(probe, 0) << "the folder can be written";
        break;
    }
    case DefaultsWay::FileReadOnly:
        held.emplace(file, 0400);
        ASSERT_TRUE(held->refuses(O_RDWR));
        break;
    case DefaultsWay::AFolderInItsPlace:
        core::fs::remove(file);
        core::fs::create_directories(file / "inside");
        break;
    case DefaultsWay::Corrupted:
        std::ofstream(file, std::ios::trunc) << asWritten.substr(0, asWritten.size() / 2);
        break;
    }

    setNetwork(true);
    setNow("2026-03-02 10:40:00");
    uploadFromTheList();
    ASSERT_EQ(signIns(), 1u);
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    EXPECT_EQ(core::textAt(serverRecord(kEnglish), "u_begin_time"), "10:00");
    pass(1.5);
    // The next start while the defaults stay so (one that can read them: with a folder at their
    // place the app starts as on a new phone).
    if (c.way != DefaultsWay::AFolderInItsPlace) {
        startOnTheStudyTab();
        EXPECT_FALSE(alert()) << "while the defaults cannot be written";
    }
    ui::Application::shared().terminate();
    ui::Application::shared().reset();

    held.reset();
    if (c.way == DefaultsWay::AFolderInItsPlace) {
        core::fs::remove_all(file);
        ASSERT_TRUE(core::files::writeAtomically(file, asWritten));
    }
    expectNothingToldAtTheNextStarts();
    EXPECT_EQ(signIns(), 1u);
    expectTheOfflineListEmpty();
    auto listPath = LessonStore::databasePath();
    listPath += "-waiting";
    EXPECT_FALSE(core::fs::exists(listPath)) << core::files::read(listPath).value_or("");
}

INSTANTIATE_TEST_SUITE_P(Defaults, UnwritableDefaultsTest,
    ::testing::Values(DefaultsCase { "FolderReadOnly", DefaultsWay::FolderReadOnly },
        DefaultsCase { "FileReadOnly", DefaultsWay::FileReadOnly },
        DefaultsCase { "AFolderInItsPlace", DefaultsWay::AFolderInItsPlace },
        DefaultsCase { "Corrupted", DefaultsWay::Corrupted }),
    [](const auto& info) { return std::string(info.param.name); });

// A sign-in and a sign-out made offline wait (counted 2), the user defaults' folder is read-only, and
// only the sign-in goes up (the server fails the sign-out). The sign-out is then lost from the store
// with its copy on the list: what the list says of the count that could not follow does not cover
// it, and the next start tells the loss, whether the defaults still count 2 then or the app could
// write them again before it ended.
class StaleCountTest : public LessonSignTest, public ::testing::WithParamInterface<bool> { };

TEST_P(StaleCountTest, ASignLostWithItsCopyIsToldThoughAnotherWentUpWhileTheDefaultsCouldNotBeWritten)
{
    bool stillReadOnly = GetParam();
    std::optional<FileModeHeld> held;
    ASSERT_NO_FATAL_FAILURE(uploadTheSignInOfTwoWaiting([&] {
        auto defaults = core::files::read(core::AppHome::preferences() / "kestro.defaults.json").value_or("");
        ASSERT_EQ(core::intAt(core::parseJson(defaults).value_or(core::Value()), kWaitingSignsKey), 2) << defaults;
        held.emplace(core::AppHome::preferences(), 0500);
    }));
    if (!stillReadOnly) {
        held.reset();
        ASSERT_TRUE(core::UserDefaults::standard().synchronize());
    }
    ASSERT_NO_FATAL_FAILURE(loseTheWaitingSignOutWithItsEntry());

    startOnTheStudyTab();
    confirmAlert(word("CP_OFFLINE_UNREADABLE_TITLE"), word("CP_OFFLINE_LOST"));
}

INSTANTIATE_TEST_SUITE_P(Defaults, StaleCountTest, ::testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "WhileTheDefaultsStillCountTwo" : "OnceTheyWereWrittenAgain"); });

// The sign-in made offline at 10:00 waits (the user defaults count it) and the defaults' folder turns
// read-only. Then one start cannot even read the defaults: their folder shut, a folder at their file's
// place, or the file shut. That start begins as on a new phone and changes nothing that the count's
// truth depends on: once the file is back as it was (still read-only, or writable again) a sign the
// server got is never told lost, and one lost meanwhile with the list beside the store is told at the
// next start that can read the count, once.
enum class UnreadableWay { FolderShut, AFolderInItsPlace, FileShut };
struct UnreadableDefaultsCase {
    const char* name;
    UnreadableWay way;
    bool writableAgain;
    friend void PrintTo(const UnreadableDefaultsCase& c, std::ostream* os) { *os << c.name; }
};

class UnreadableDefaultsTest : public LessonSignTest, public ::testing::WithParamInterface<UnreadableDefaultsCase> {
protected:
    static core::fs::path defaultsFile() { return core::AppHome::preferences() / "kestro.defaults.json"; }
    static core::fs::path listPath() { return waitingListPath(); }
    // The defaults' folder read-only, as the student's phone has it from now on.
    void readOnly() { m_folder.emplace(core::AppHome::preferences(), 0500); }
    // One start while the defaults (counting `counted` signs waiting) cannot be read, the way of this
    // case, in which the student does `there` (by default nothing, which leaves the list beside the
    // store as it was); then the file back as it was.
    void startWhileTheDefaultsCannotBeRead(long long counted = 1, const std::function<void()>& there = {})
    {
        ui::Application::shared().terminate();
        ui::Application::shared().reset();
        m_asWritten = core::files::read(defaultsFile()).value_or("");
        ASSERT_EQ(core::intAt(core::parseJson(m_asWritten).value_or(core::Value()), kWaitingSignsKey), counted) << m_asWritten;
        m_folder.reset();
        switch (GetParam().way) {
        case UnreadableWay::FolderShut:
            m_folder.emplace(core::AppHome::preferences(), 0000);
            break;
        case UnreadableWay::AFolderInItsPlace:
            core::fs::remove(defaultsFile());
            core::fs::create_directories(defaultsFile() / "inside");
            readOnly();
            break;
        case UnreadableWay::FileShut:
            readOnly();
            m_file.emplace(defaultsFile(), 0000);
            break;
        }
        ASSERT_FALSE(core::files::read(defaultsFile())) << "the defaults can be read";
        auto list = core::files::read(listPath());
        relaunch();
        launchApp();
        settleAll();
        if (there) {
            there();
        } else {
            EXPECT_FALSE(alert());
            EXPECT_EQ(core::files::read(listPath()), list) << "the list beside the store as it was";
        }
        ui::Application::shared().terminate();
        ui::Application::shared().reset();
        // Its process ends: what it could not write goes with it, as a new process starts without it.
        relaunch();
        core::UserDefaults::standard().synchronize();
        // The file back as it was; its folder read-only still, or writable again.
        m_file.reset();
        m_folder.reset();
        if (GetParam().way == UnreadableWay::AFolderInItsPlace) {
            core::fs::remove_all(defaultsFile());
            ASSERT_TRUE(core::files::writeAtomically(defaultsFile(), m_asWritten, core::files::Mode::Secret));
        }
        EXPECT_EQ(core::files::read(defaultsFile()), m_asWritten) << "the start wrote the defaults";
        if (!GetParam().writableAgain)
            readOnly();
    }
    void TearDown() override
    {
        m_file.reset();
        m_folder.reset();
        LessonSignTest::TearDown();
    }

private:
    std::optional<FileModeHeld> m_folder, m_file;
    std::string m_asWritten;
};

TEST_P(UnreadableDefaultsTest, ASignUploadedIsNeverToldLostAfterAStartThatCouldNotReadTheDefaults)
{
    signInOfflineToEnglishAtTen();
    readOnly();
    setNetwork(true);
    setNow("2026-03-02 10:40:00");
    uploadFromTheList();
    ASSERT_EQ(signIns(), 1u);
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    pass(1.5);
    ASSERT_TRUE(core::files::read(listPath())) << "the list keeps what the defaults still count";
    startWhileTheDefaultsCannotBeRead();

    expectNothingToldAtTheNextStarts();
    expectTheOfflineListEmpty();
    driver.goBack();
    settleAll();
    expectNothingToldAtTheNextStarts();
    EXPECT_EQ(signIns(), 1u);
    EXPECT_EQ(core::textAt(serverRecord(kEnglish), "u_begin_time"), "10:00");
    if (GetParam().writableAgain) {
        // The count has followed: nothing waits, and the list's word on it is gone.
        EXPECT_FALSE(core::fs::exists(listPath())) << core::files::read(listPath()).value_or("");
        auto defaults = core::parseJson(core::files::read(defaultsFile()).value_or("")).value_or(core::Value());
        EXPECT_FALSE(core::member(defaults, kWaitingSignsKey)) << defaults.dump();
    }
}

TEST_P(UnreadableDefaultsTest, ASignLostMeanwhileIsToldOnceTheDefaultsCanBeReadAgain)
{
    signInOfflineToEnglishAtTen();
    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    readOnly();
    // The sign goes from the store with the rows around it, and the list beside it goes too.
    for (const char* sql : { "DELETE FROM kestro_syllabus_user", "DELETE FROM kestro_syllabus" })
        ASSERT_TRUE(LessonStore::operateDBWithData(SqlStatement { sql })) << sql;
    ASSERT_TRUE(core::fs::remove(listPath()));
    startWhileTheDefaultsCannotBeRead();

    startOnTheStudyTab();
    confirmAlert(word("CP_OFFLINE_UNREADABLE_TITLE"), word("CP_OFFLINE_LOST"));
    settleAll();
    expectNothingToldAtTheNextStarts();
    EXPECT_EQ(signIns(), 0u);
}

// A sign-in and a sign-out made offline wait (counted 2) and only the sign-in goes up while the
// defaults are read-only (the list keeps that they count 2, and 1 waits). The sign-out is then lost
// from the store with its entry on the list, before the start that cannot read the defaults: the loss
// that start finds is found again by the next start that can read them, and told there.
TEST_P(UnreadableDefaultsTest, ASignLostAfterAnotherWentUpIsToldOnceTheDefaultsCanBeReadAgain)
{
    ASSERT_NO_FATAL_FAILURE(uploadTheSignInOfTwoWaiting([this] { readOnly(); }));
    ASSERT_NO_FATAL_FAILURE(loseTheWaitingSignOutWithItsEntry());
    startWhileTheDefaultsCannotBeRead(2);

    startOnTheStudyTab();
    confirmAlert(word("CP_OFFLINE_UNREADABLE_TITLE"), word("CP_OFFLINE_LOST"));
    settleAll();
    expectNothingToldAtTheNextStarts();
    EXPECT_EQ(signIns(), 1u);
    EXPECT_EQ(countOf("RollCall_SignOutSource"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Defaults, UnreadableDefaultsTest,
    ::testing::Values(UnreadableDefaultsCase { "FolderShutThenReadOnly", UnreadableWay::FolderShut, false },
        UnreadableDefaultsCase { "FolderShutThenWritable", UnreadableWay::FolderShut, true },
        UnreadableDefaultsCase { "AFolderInItsPlaceThenReadOnly", UnreadableWay::AFolderInItsPlace, false },
        UnreadableDefaultsCase { "AFolderInItsPlaceThenWritable", UnreadableWay::AFolderInItsPlace, true },
        UnreadableDefaultsCase { "FileShutThenReadOnly", UnreadableWay::FileShut, false },
        UnreadableDefaultsCase { "FileShutThenWritable", UnreadableWay::FileShut, true }),
    [](const auto& info) { return std::string(info.param.name); });

// A start of another process (the program itself) on the home, while the defaults' folder is already
// read-only, uploads the sign-in made offline at 10:00: what the defaults' file holds, and the next
// start reads, is what that process read from it, so the list beside the store keeps what they still
// count, and no later start tells the sign lost.
TEST_F(LessonSignTest, ASignUploadedByAStartOnReadOnlyDefaultsIsNeverToldLost)
{
    signInOfflineToEnglishAtTen();
    setNetwork(true);
    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    ASSERT_TRUE(core::UserDefaults::standard().synchronize());
    auto listPath = LessonStore::databasePath();
    listPath += "-waiting";

    TempDir dir;
    auto configPath = (dir.path() / "kestro.json").string();
    std::ofstream(configPath) << config.toJson().dump(2);
    auto script = (dir.path() / "upload.txt").string();
    std::ofstream(script) << "now 2026-03-02 10:40:00\n"
                             "tab 2\n"
                             "tap id:offlineList\n"
                             "tap id:startUpload\n"
                             "wait 2\n";
    ASSERT_TRUE(HeadlineDayStamp::setTime(core::DateFormatter("yyyy-MM-dd").string(core::Clock::current().now())));
    {
        FileModeHeld held(core::AppHome::preferences(), 0500);
        ProgramRun upload = runKestro("--home " + core::AppHome::root().string() + " --config " + configPath + " --script " + script,
            {}, {}, 150, FileModes::AsAnOrdinaryUser);
        EXPECT_EQ(upload.status, 0) << upload.output;
        EXPECT_NE(upload.output.find(word("CP_SIGN_SUCCESS")), std::string::npos) << upload.output;
        EXPECT_TRUE(core::files::read(listPath)) << "the list keeps what the defaults still count";
    }
    ASSERT_EQ(signIns(), 1u);
    EXPECT_EQ(core::textAt(serverRecord(kEnglish), "u_begin_time"), "10:00");
    ASSERT_TRUE(HeadlineDayStamp::setTime(core::DateFormatter("yyyy-MM-dd").string(core::Clock::current().now())));

    expectNothingToldAtTheNextStarts();
    expectTheOfflineListEmpty();
    EXPECT_EQ(signIns(), 1u);
    EXPECT_FALSE(core::fs::exists(listPath)) << "the count has followed";
}

// One app per home: the program started on the home of this test's app (on this test's sandbox)
// holds it while it runs. The English sign-in made offline at 10:00 waits; a second start on the home
// comes while the first shows the offline list, or while its upload is held at the server: it says
// the app runs there already (naming the first's process) and how to start another phone, exits
// with its own status and changes nothing in the home. The first uploads the sign as it was made and
// nothing tells it lost afterwards. A first killed outright before its upload holds nobody back: the
// next start on the home uploads the sign.
enum class SecondStart { OnTheOfflineList, DuringTheUpload, AfterTheFirstWasKilled };

class TwoAppsTest : public LessonSignTest, public ::testing::WithParamInterface<SecondStart> {
protected:
    // Every file of the home, by its path in it, with what it holds.
    static std::map<std::string, std::string> homeFiles()
    {
        std::map<std::string, std::string> files;
        auto root = core::AppHome::root();
        for (const auto& entry : core::fs::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                files[core::fs::relative(entry.path(), root).string()] = core::files::read(entry.path()).value_or("?");
        return files;
    }
};

TEST_P(TwoAppsTest, ASecondStartOnAHomeInUseTouchesNothingAndTheSignIsUploadedOnce)
{
    SecondStart second = GetParam();
    signInOfflineToEnglishAtTen();
    setNetwork(true);
    setNow("2026-03-02 10:40:00");
    // This app ends, leaving what it keeps on the disk.
    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    ASSERT_TRUE(core::UserDefaults::standard().synchronize());

    TempDir dir;
    auto configPath = (dir.path() / "kestro.json").string();
    std::ofstream(configPath) << config.toJson().dump(2);
    auto home = core::AppHome::root().string();
    auto script = (dir.path() / "upload.txt").string();
    std::ofstream(script) << "now 2026-03-02 10:40:00\n"
                             "tab 2\n"
                             "tap id:offlineList\n"
                             "tap id:startUpload\n"
                             "wait 2\n"
                             "tap id:offlineList\n"
                             "expect "
                          << word("CP_NETGOOD") << "\n";

    // The first, driven line by line; its headline of the day closed when it shows one. (What a
    // command that only looks prints reaches the pipe with the next screen: each echo has one.)
    auto first = startDriven(home, { "--config", configPath }, "2026-03-02 10:40:00");
    ASSERT_TRUE(first);
    std::string seen;
    ASSERT_TRUE(first->write("tab 2\ntap id:offlineList\necho offline list shown\nwait 0\n"));
    ASSERT_TRUE(first->readUntil(seen, "\noffline list shown\n")) << seen;
    ASSERT_NE(seen.rfind("Screen: OffLineSignViewController"), std::string::npos) << seen;
    pid_t holder = homeHolder();
    ASSERT_GT(holder, 0) << "the first holds the home";

    if (second == SecondStart::AfterTheFirstWasKilled) {
        killTheHolder(first);
        ProgramRun next = runKestro("--home " + home + " --config " + configPath + " --script " + script);
        EXPECT_EQ(next.status, 0) << next.output;
        EXPECT_NE(next.output.find(word("CP_SIGN_SUCCESS")), std::string::npos) << next.output;
    } else {
        if (second == SecondStart::DuringTheUpload) {
            sandbox->setFault("RollCall_SignInSource", sandbox::Fault::held());
            ASSERT_TRUE(first->write("tap id:startUpload\n"));
            ASSERT_TRUE(waitFor([&] { return sandbox->heldRequests() == 1; }, 60)) << "the first's upload reached the server";
        }
        auto before = homeFiles();
        ProgramRun other = runKestro("--home " + home + " --config " + configPath + " --script " + script);
        EXPECT_EQ(other.status, 3) << other.output;
        EXPECT_THAT(other.output, ::testing::HasSubstr("kestro: the app already runs on this home, " + home + " (process "
                                                        + std::to_string(holder) + ")")) << other.output;
        EXPECT_THAT(other.output, ::testing::HasSubstr("--home DIR")) << other.output;
        EXPECT_EQ(other.output.find("Screen:"), std::string::npos) << other.output;
        EXPECT_EQ(homeFiles(), before);

        if (second == SecondStart::DuringTheUpload) {
            sandbox->clearFault("RollCall_SignInSource");
            sandbox->releaseHeld();
        } else {
            ASSERT_TRUE(first->write("tap id:startUpload\n"));
        }
        ASSERT_TRUE(first->write("wait 2\necho uploaded\nwait 0\n"));
        ASSERT_TRUE(first->readUntil(seen, "\nuploaded\n")) << seen;
        EXPECT_NE(seen.find(word("CP_SIGN_SUCCESS")), std::string::npos) << seen;
        ASSERT_TRUE(first->write("tap id:offlineList\nexpect " + word("CP_NETGOOD") + "\n"));
        std::string rest;
        EXPECT_TRUE(first->finish(rest)) << seen << rest;
        first.reset();
        headlineSeenOnTheTestsDay();
    }
    ASSERT_EQ(signIns(), 1u);
    EXPECT_EQ(core::textAt(requestsOf("RollCall_SignInSource")[0].param, "u_begin_time"), "10:00");
    EXPECT_EQ(core::textAt(serverRecord(kEnglish), "u_begin_time"), "10:00");

    // This test's app on the home again: nothing is told lost, nothing waits, nothing is sent again.
    expectNothingToldAtTheNextStarts();
    expectTheOfflineListEmpty();
    EXPECT_EQ(signIns(), 1u);
}

INSTANTIATE_TEST_SUITE_P(OneHome, TwoAppsTest,
    ::testing::Values(SecondStart::OnTheOfflineList, SecondStart::DuringTheUpload, SecondStart::AfterTheFirstWasKilled),
    [](const auto& info) {
        switch (info.param) {
        case SecondStart::OnTheOfflineList:
            return std::string("WhileTheFirstShowsTheOfflineList");
        case SecondStart::DuringTheUpload:
            return std::string("WhileTheFirstsUploadIsAtTheServer");
        case SecondStart::AfterTheFirstWasKilled:
            return std::string("AfterTheFirstWasKilled");
        }
        return std::string();
    });

// A lesson signed in and then out without a network, whose sign-out the lesson database loses while
// its sign-in still waits there (its flag cleared, or the file put back as it was before the
// sign-out): the next start puts the sign-out back from the list beside it and says so, and the
// upload sends both as they were made.
class LostSignOutTest : public LessonSignTest, public ::testing::WithParamInterface<bool> { };

TEST_P(LostSignOutTest, AnOfflineSignOutLostWhileItsSignInWaitsIsPutBackAndUploaded)
{
    bool fileAsBefore = GetParam();
    signInOfflineToEnglishAtTen(); // sign-out normal from 11:35, closed at 11:55
    ASSERT_EQ(core::intAt(record(kEnglish), "course_signed_out_off_line"), 0);
    auto path = LessonStore::databasePath();
    auto beforeSignOut = core::files::read(path).value_or("");
    setNow("2026-03-02 11:41:00");
    signOut("讲得清楚");
    auto made = record(kEnglish);
    ASSERT_EQ(core::intAt(made, "course_signed_out_off_line"), 1);
    ASSERT_EQ(core::intAt(made, "course_signed_in_off_line"), 1);
    ASSERT_TRUE(driver.pressAlertButton(word("CP_CANCLE")));
    pass(1.5);
    setNetwork(true);

    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    if (fileAsBefore) {
        core::fs::remove(path);
        ASSERT_TRUE(core::files::writeAtomically(path, beforeSignOut));
    } else {
        ASSERT_TRUE(LessonStore::operateDBWithData(SqlStatement { "UPDATE kestro_syllabus_user SET course_signed_out_off_line = 0" }));
    }
    relaunch();
    launchApp();
    driver.selectTab(1);
    settleAll();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, core::LF("CP_OFFLINE_RECOVERED", { 1LL }));
    ASSERT_TRUE(driver.pressAlertButton(word("CP_CONFIRMS")));
    settleAll();
    EXPECT_EQ(record(kEnglish), made);

    setNow("2026-03-02 12:00:00");
    uploadFromTheList();
    ASSERT_EQ(signIns(), 1u);
    ASSERT_EQ(countOf("RollCall_SignOutSource"), 1u);
    EXPECT_EQ(core::textAt(requestsOf("RollCall_SignInSource")[0].param, "u_begin_time"), "10:00");
    auto out = requestsOf("RollCall_SignOutSource")[0].param;
    EXPECT_EQ(core::textAt(out, "u_end_time"), core::textAt(made, "u_end_time"));
    EXPECT_EQ(core::textAt(out, "reviewcontent"), "讲得清楚");
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    EXPECT_EQ(core::intAt(record(kEnglish), "course_signed_in_off_line"), 0);
    EXPECT_EQ(core::intAt(record(kEnglish), "course_signed_out_off_line"), 0);
}

INSTANTIATE_TEST_SUITE_P(SignOut, LostSignOutTest, ::testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "FileAsBeforeTheSignOut" : "FlagCleared"); });

// A lesson signed in and out on the phone alone (no network at the sign-in, no server time at the
// sign-out), its tables dropped before the next start: both are put back and uploaded, each with the
// time it was made and the sign-out with its rating and comment.
TEST_F(LessonSignTest, AnOfflineSignInAndSignOutLostWithTheirTablesAreBothUploadedAsMade)
{
    openTab("07:55:00");
    signInOffline();
    setNetwork(true);
    setNow("2026-03-02 09:41:00");
    sandbox->setFault("System_DateTime", sandbox::Fault::failure());
    signOut("讲得清楚");
    ASSERT_EQ(core::intAt(record(), "course_signed_out_off_line"), 1);
    ASSERT_TRUE(driver.pressAlertButton(word("CP_CANCLE")));
    pass(1.5);
    sandbox->clearFaults();
    auto made = record();
    ASSERT_EQ(core::intAt(made, "course_signed_in_off_line"), 1);

    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    for (const char* sql : { "DROP TABLE kestro_syllabus_user", "DROP TABLE kestro_syllabus" })
        ASSERT_TRUE(LessonStore::operateDBWithData(SqlStatement { sql }));
    relaunch();
    launchApp();
    driver.selectTab(1);
    settleAll();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, core::LF("CP_OFFLINE_RECOVERED", { 2LL }));
    ASSERT_TRUE(driver.pressAlertButton(word("CP_CONFIRMS")));
    settleAll();

    setNow("2026-03-02 10:30:00");
    uploadFromTheList();
    ASSERT_EQ(signIns(), 1u);
    ASSERT_EQ(countOf("RollCall_SignOutSource"), 1u);
    EXPECT_EQ(core::textAt(requestsOf("RollCall_SignInSource")[0].param, "u_begin_time"), "07:55");
    auto out = requestsOf("RollCall_SignOutSource")[0].param;
    EXPECT_EQ(core::textAt(out, "u_end_time"), core::textAt(made, "u_end_time"));
    EXPECT_EQ(core::textAt(out, "reviewcontent"), "讲得清楚");
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    auto server = serverRecord();
    EXPECT_EQ(core::textAt(server, "u_begin_time"), "07:55");
    EXPECT_TRUE(core::textAt(server, "u_end_time").starts_with("09:41")) << core::textAt(server, "u_end_time");
    EXPECT_EQ(core::intAt(record(), "course_signed_in_off_line"), 0);
    EXPECT_EQ(core::intAt(record(), "course_signed_out_off_line"), 0);
}

// The rows of the lesson database deleted while the app runs, after the sign-in made offline: the
// offline list, where the student would find nothing to upload, puts the sign back and says so.
TEST_F(LessonSignTest, AnOfflineSignDeletedWhileTheAppRunsIsPutBackByTheOfflineList)
{
    openTab("07:55:00");
    setNow("2026-03-02 08:03:30");
    signInOffline();
    for (const char* sql : { "DELETE FROM kestro_syllabus_user", "DELETE FROM kestro_syllabus" })
        ASSERT_TRUE(LessonStore::operateDBWithData(SqlStatement { sql }));
    setNetwork(true);
    tapId("offlineList");
    settleAll();
    ASSERT_EQ(driver.topController()->className(), "OffLineSignViewController");
    EXPECT_TRUE(driver.sees(kLesson));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, core::LF("CP_OFFLINE_RECOVERED", { 1LL }));
    ASSERT_TRUE(driver.pressAlertButton(word("CP_CONFIRMS")));
    settleAll();
    tapId("startUpload");
    settleAll();
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    EXPECT_EQ(core::textAt(serverRecord(), "u_begin_time"), "08:03");
    pass(1.5);
    EXPECT_FALSE(alert());
}

TEST_F(LessonSignTest, AnOnlineSignOutCarryingAnOfflineSignInLeavesNothingToUpload)
{
    openTab("07:55:00");
    signInOffline();
    setNetwork(true);
    setNow("2026-03-02 09:45:00");
    signOut();
    ASSERT_EQ(countOf("RollCall_SignOutSource"), 1u);
    EXPECT_EQ(core::textAt(requestsOf("RollCall_SignOutSource")[0].param, "u_begin_time"), "07:55");
    auto server = serverRecord();
    EXPECT_EQ(core::textAt(server, "u_begin_time"), "07:55");
    EXPECT_EQ(core::textAt(server, "u_end_time"), "09:45");
    // The server has both: the phone keeps nothing waiting.
    EXPECT_EQ(core::intAt(record(), "course_signed_in_off_line"), 0);
    EXPECT_EQ(core::intAt(record(), "course_signed_out_off_line"), 0);
    // A punctual lesson: the reward offer, declined.
    ASSERT_TRUE(driver.pressAlertButton(word("CP_CANCLE")));
    pass(1.5);
    tapId("offlineList");
    settleAll();
    EXPECT_TRUE(driver.sees(word("CP_NETGOOD")));
    EXPECT_FALSE(driver.sees(kLesson));
}

// A sign the server took once but whose reply the phone never heard (the app was ended while the
// upload was out) is refused when it comes again; the server's record shows it is there.
struct ReplayCase {
    const char* name;
    bool signOut;
    // The server's answer to the second upload: its own, or a bare refusal as another server may send.
    bool bareRefusal;
    friend void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.name; }
};

class UploadReplayTest : public LessonSignTest, public ::testing::WithParamInterface<ReplayCase> { };

TEST_P(UploadReplayTest, AnUploadTheServerTookOnceCountsAsUploadedWhenItComesAgain)
{
    const auto& c = GetParam();
    openTab(c.signOut ? "09:41:00" : "07:55:00");
    if (c.signOut) {
        // The server's time does not come: the sign-out is kept on the phone.
        sandbox->setFault("System_DateTime", sandbox::Fault::failure());
        signOut();
        ASSERT_EQ(core::intAt(record(), "course_signed_out_off_line"), 1);
        driver.pressAlertButton(word("CP_CANCLE"));
        pass(1.5);
        sandbox->clearFaults();
    } else {
        signInOffline();
        setNetwork(true);
    }
    const char* function = c.signOut ? "RollCall_SignOutSource" : "RollCall_SignInSource";
    const char* timeKey = c.signOut ? "u_end_time" : "u_begin_time";
    const char* flag = c.signOut ? "course_signed_out_off_line" : "course_signed_in_off_line";
    // The upload reaches the server, which takes it; the app is ended before the reply arrives, so
    // the phone still has the record waiting.
    uploadFromTheList();
    ASSERT_EQ(countOf(function), 1u);
    std::string held = core::textAt(serverRecord(), timeKey);
    ASSERT_FALSE(held.empty());
    ASSERT_TRUE(LessonStore::operateDBWithData(LessonStore::createUpdateSql(
        core::Value { { "pk_kestro_syllabus_user", core::textAt(record(), "pk_kestro_syllabus_user") }, { flag, 1 } },
        LessonStore::kRecordTable)));
    relaunchApp();
    driver.selectTab(1);
    settleAll();
    if (c.bareRefusal)
        sandbox->setFault(function, sandbox::Fault::answer({ { "state", -1 }, { "info", "重复提交" } }));

    uploadFromTheList();
    EXPECT_EQ(countOf(function), 2u);
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    EXPECT_EQ(core::intAt(record(), flag), 0);
    // Held once, as it was.
    EXPECT_EQ(core::textAt(serverRecord(), timeKey), held);
    pass(1.5);
    tapId("offlineList");
    settleAll();
    EXPECT_TRUE(driver.sees(word("CP_NETGOOD")));
}

INSTANTIATE_TEST_SUITE_P(LostReplies, UploadReplayTest,
    ::testing::Values(ReplayCase { "SignIn", false, false }, ReplayCase { "SignInBareRefusal", false, true },
        ReplayCase { "SignOut", true, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LessonSignTest, AnOfflineSignThePhoneCannotStoreIsNotCalledASuccess)
{
    openTab("07:55:00");
    std::string key = core::textAt(record(), "pk_kestro_syllabus_user");
    auto dropRecord = [&key] {
        ASSERT_TRUE(LessonStore::operateDBWithData(
            SqlStatement { "DELETE FROM kestro_syllabus_user WHERE pk_kestro_syllabus_user = ?", { key } }));
    };
    setNetwork(false);
    // The record goes away while the scan runs: the sign-in cannot be kept.
    menu(0);
    dropRecord();
    pass(2);
    EXPECT_EQ(lastToast(), word("CP_SIGN_SAVEFAIL"));
    EXPECT_FALSE(alert());
    EXPECT_FALSE(busy());

    // The same for a sign-out: the screen stays for another try and the tab hears nothing.
    // Downloaded again, the record is back.
    setNetwork(true);
    core::UserDefaults::standard().setString("2026-03-01", kTodayCourseKey);
    core::UserDefaults::standard().setString("2026-03-01", kTodayRecordKey);
    // Pulled down, the list loads the day again.
    ASSERT_TRUE(driver.swipe(tab()->listView(), ui::SwipeDown));
    settleAll();
    ASSERT_FALSE(record().is_null());
    setNow("2026-03-02 09:41:00");
    menu(1);
    auto screen = std::dynamic_pointer_cast<CrouseSignOutController>(driver.topController());
    ASSERT_TRUE(screen);
    typeInto("signOutComment", "好");
    setNetwork(false);
    dropRecord();
    tapId("signOutButton");
    pass(2);
    EXPECT_EQ(lastToast(), word("CP_SIGN_SAVEFAIL"));
    EXPECT_FALSE(alert());
    pass(2);
    EXPECT_EQ(driver.topController(), screen);
}

// ---- Sign-out ----------------------------------------------------------------------------------

TEST_F(LessonSignTest, TheSignOutIsOfferedInItsWindowWithAConfirmationBeforeTheEnd)
{
    struct Case {
        const char* time;
        const char* expect; // "toast", "alert" or "screen"
    } cases[] = {
        { "07:59:59", "toast" },
        { "08:00:00", "alert" },
        { "09:39:59", "alert" },
        { "09:40:00", "screen" },
        { "09:54:59", "screen" },
        { "09:55:00", "toast" },
    };
    openTab("07:55:00");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        setNow(std::string("2026-03-02 ") + c.time);
        menu(1);
        std::string what = alert() ? "alert" : driver.topController()->className() == "CrouseSignOutController" ? "screen" : "toast";
        EXPECT_EQ(what, c.expect);
        if (what == "toast") {
            EXPECT_EQ(lastToast(), word("CP_COURSE_SIGNOUTSUCCESS"));
        }
        if (what == "alert") {
            EXPECT_EQ(alert()->message, core::LF("CP_SIGNOUT_TIP", { std::string(kLesson) }));
            driver.pressAlertButton(word("CP_CONFIRMS"));
            settleAll();
            EXPECT_EQ(driver.topController()->className(), "CrouseSignOutController");
        }
        if (driver.topController()->className() == "CrouseSignOutController") {
            driver.goBack();
            settleAll();
        }
    }
}

TEST_F(LessonSignTest, AnEarlySignOutIsSentWithItsMinutesRatingAndCommentAndStored)
{
    openTab("09:22:30");
    menu(1);
    driver.pressAlertButton(word("CP_CONFIRMS"));
    settleAll();
    auto screen = std::dynamic_pointer_cast<CrouseSignOutController>(driver.topController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->courseNameL()->text(), kLesson);

    // The comment is required.
    tapId("signOutButton");
    EXPECT_EQ(lastToast(), word("CP_INPUT_TEACHING"));
    // A tap at 75.6% of the stars' width gives 7.56.
    driver.tapIn(screen->rView(), ui::Point { screen->rView()->width() * 0.756, 20 });
    EXPECT_NEAR(screen->rView()->score(), 7.56, 0.001);
    EXPECT_EQ(screen->starL()->text(), core::LF("CP_SCORE_VONE", { 7.56 }));
    typeInto("signOutComment", "讲得很清楚");
    tapId("signOutButton");
    pass(2);
    ASSERT_EQ(countOf("RollCall_SignOutSource"), 1u);
    auto p = requestsOf("RollCall_SignOutSource")[0].param;
    EXPECT_EQ(core::textAt(p, "u_end_time"), "09:22:30");
    EXPECT_EQ(core::intAt(p, "leave_ago_time_length"), 12);
    EXPECT_EQ(core::intAt(p, "leave_num"), 1);
    EXPECT_EQ(core::textAt(p, "reviewscore"), "7");
    EXPECT_EQ(core::textAt(p, "reviewcontent"), "讲得很清楚");
    // Never signed in: the sign-in goes with the sign-out, late.
    EXPECT_EQ(core::textAt(p, "u_begin_time"), "09:22:30");
    EXPECT_EQ(core::intAt(p, "late_num"), 1);
    EXPECT_EQ(lastToast(), word("CP_SIGNOUT_SUCCESS"));
    auto row = record();
    EXPECT_EQ(core::intAt(row, "course_signed_out_status"), 3);
    EXPECT_EQ(core::intAt(row, "leave_num"), 1);
    EXPECT_EQ(core::intAt(row, "leave_ago_time_length"), 12);
    EXPECT_EQ(core::intAt(row, "ok_num"), 0);
    EXPECT_EQ(core::intAt(row, "course_signed_out_off_line"), 0);
    EXPECT_NEAR(core::doubleAt(row, "reviewscore"), 7.56, 0.01);
    pass(1.5);
    EXPECT_EQ(driver.topController()->className(), "CPCourseViewController");
    EXPECT_FALSE(alert());
}

TEST_F(LessonSignTest, TheSignOutScreenSaysWhyNothingWasRecordedAndLetsTheStudentTryAgain)
{
    openTab("09:41:00");
    std::string beacon = firstBeacon();
    menu(1);
    auto screen = std::dynamic_pointer_cast<CrouseSignOutController>(driver.topController());
    ASSERT_TRUE(screen);
    typeInto("signOutComment", "还行");
    driver.endEditing();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        double seconds;                // let pass after the tap
        std::vector<std::string> toasts; // in order
    } cases[] = {
        { "no beacon", [] { device::BeaconService::current().clear(); }, 21, { word("CP_NOSCAN_DEVICE") } },
        { "Bluetooth off", [] { device::BluetoothRadio::current().setState(device::BluetoothState::PoweredOff); }, 21,
            { word("CP_SCAN_FAIL"), word("CP_NOSCAN_DEVICE") } },
        { "refused",
            [this] {
                sandbox->setFault("RollCall_SignOutSource", sandbox::Fault::answer({ { "state", -1 }, { "info", "已经签退过了" } }));
            },
            2, { "已经签退过了" } },
        { "failed", [this] { sandbox->setFault("RollCall_SignOutSource", sandbox::Fault::failure()); }, 2,
            { word("CP_DATAEXCEPTION") } },
        { "no beacon identifiers", [screen] { screen->canBeSignedCourseDic["uuid"] = ""; }, 21, { word("CP_NOBEACON_SIGNOUT") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox->clearFaults();
        device::BluetoothRadio::current().setState(device::BluetoothState::PoweredOn);
        device::BeaconService::current().add(device::Beacon { beacon, 1, 1 });
        c.arrange();
        ui::ToastLog::shared().clear();
        tapId("signOutButton");
        pass(c.seconds);
        std::vector<std::string> seen;
        for (const auto& t : driver.toasts())
            seen.push_back(t.text);
        EXPECT_EQ(seen, c.toasts);
        // Still editing: nothing stored, the screen open and free to try again.
        EXPECT_EQ(driver.topController(), screen);
        EXPECT_FALSE(busy());
        EXPECT_EQ(core::intAt(record(), "course_signed_out_status"), 0);
    }
    sandbox->clearFaults();
    screen->canBeSignedCourseDic["uuid"] = beacon;
    tapId("signOutButton");
    pass(2);
    EXPECT_EQ(core::intAt(record(), "course_signed_out_status"), 1);
}

TEST_F(LessonSignTest, AfterABluetoothErrorTheNextTapScansAnewAtOnce)
{
    openTab("09:41:00");
    device::BluetoothRadio::current().setState(device::BluetoothState::PoweredOff);
    press("CP_SIGNOUT");
    ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
    typeInto("signOutComment", "好");
    tapId("signOutButton");
    pass(1);
    EXPECT_EQ(lastToast(), word("CP_SCAN_FAIL"));
    EXPECT_FALSE(busy());

    // Bluetooth back on, well inside the failed scan's 20 seconds.
    device::BluetoothRadio::current().setState(device::BluetoothState::PoweredOn);
    ui::ToastLog::shared().clear();
    tapId("signOutButton");
    pass(2);
    ASSERT_EQ(countOf("RollCall_SignOutSource"), 1u);
    EXPECT_EQ(lastToast(), word("CP_SIGNOUT_SUCCESS"));
    EXPECT_EQ(core::intAt(record(), "course_signed_out_status"), 1);
    // The failed scan is over: its time-out says nothing later.
    pass(25);
    for (const auto& t : driver.toasts())
        EXPECT_NE(t.text, word("CP_NOSCAN_DEVICE"));
}

// The beacon scanner stopped for everyone while a sign looks for its beacon: the sign ends, says so
// where the student is, leaves nothing waiting, and the next tap signs.
TEST_F(LessonSignTest, AScanStoppedFromOutsideIsToldAndTheNextTapSigns)
{
    struct Case {
        const char* name;
        const char* time;
        bool signOut;
        const char* told;
        const char* afterwards;
    } cases[] = {
        { "sign-in on the tab", "07:55:00", false, "CP_SIGNIN_SCANSTOPPED", "CP_SIGN_SUCCESS" },
        { "sign-out on its screen", "09:41:00", true, "CP_SIGNOUT_SCANSTOPPED", "CP_SIGNOUT_SUCCESS" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        device::BeaconService::current().clear();
        openTab(c.time, false);
        if (c.signOut) {
            press("CP_SIGNOUT");
            ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
            typeInto("signOutComment", "好");
            tapId("signOutButton");
        } else {
            press("CP_SIGNIN");
        }
        pass(2);
        ASSERT_TRUE(busy());
        ui::ToastLog::shared().clear();
        CiBeacons::standardCiBeacons()->stopScanningAdvertising();
        settleAll();
        EXPECT_EQ(lastToast(), word(c.told));
        EXPECT_FALSE(busy());

        device::BeaconService::current().add(device::Beacon { firstBeacon(), 1, 1 });
        if (c.signOut)
            tapId("signOutButton");
        else
            press("CP_SIGNIN");
        pass(2);
        EXPECT_EQ(lastToast(), word(c.afterwards));
        EXPECT_EQ(countOf(c.signOut ? "RollCall_SignOutSource" : "RollCall_SignInSource"), 1u);
    }
}

TEST_F(LessonSignTest, APunctualLessonEarnsTheRewardPageAndBackLeadsToTheTab)
{
    openTab("07:55:00");
    menu(0);
    pass(2);
    ASSERT_EQ(core::intAt(record(), "course_signed_in_status"), 1);
    setNow("2026-03-02 09:41:00");
    menu(1);
    ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
    typeInto("signOutComment", "好");
    tapId("signOutButton");
    pass(2);
    auto p = requestsOf("RollCall_SignOutSource")[0].param;
    EXPECT_EQ(core::intAt(p, "leave_num"), 0);
    EXPECT_EQ(core::intAt(p, "leave_ago_time_length"), 0);
    EXPECT_EQ(core::textAt(p, "reviewscore"), "10");
    EXPECT_EQ(core::intAt(record(), "course_signed_out_status"), 1);
    // A normal sign-out leaves the punctual sign-in's count alone.
    EXPECT_EQ(core::intAt(record(), "ok_num"), 1);
    EXPECT_EQ(core::intAt(record(), "leave_num"), 0);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, word("CP_GETLUCK"));
    ASSERT_TRUE(driver.pressAlertButton(word("CP_GOLDEN_EGGS")));
    settleAll();
    auto game = std::dynamic_pointer_cast<GameViewController>(driver.topController());
    ASSERT_TRUE(game);
    EXPECT_EQ(game->titleLabel()->text(), word("CP_GOLDEN_EGGS"));
    EXPECT_EQ(game->webView()->request()->url, config.campusBaseURL + "egg/index.html?jifen=5");
    game->clickLeftBarButton();
    settleAll();
    EXPECT_EQ(driver.topController()->className(), "CPCourseViewController");
}

TEST_F(LessonSignTest, TheRewardAddressCarriesThePointsEncoded)
{
    struct Case {
        const char* points;
        long long type;
        const char* tail;
        const char* titleKey;
    } cases[] = {
        { "5", 1, "egg/index.html?jifen=5", "CP_GOLDEN_EGGS" },
        { "5&x=1#a", 2, "egg/index.html?jifen=5%26x%3D1%23a", "CP_GAME" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        auto game = std::make_shared<GameViewController>();
        game->points = c.points;
        game->gameType = c.type;
        show(game);
        EXPECT_EQ(game->pageURL(), config.campusBaseURL + c.tail);
        EXPECT_EQ(game->titleLabel()->text(), word(c.titleKey));
    }
}

TEST_F(LessonSignTest, WithoutNetworkOrServerTimeTheSignOutIsStoredFlaggedAndNothingSent)
{
    struct Case {
        const char* name;
        bool network;
        const char* messageKey; // what the alert says went wrong
    } cases[] = { { "network down", false, "CP_NONET_SIGNOUT" }, { "server time fails", true, "CP_NOSERVER_SIGNOUT" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!tab())
            openTab("09:41:00");
        LessonStore::operateDBWithData(SqlStatement { "UPDATE kestro_syllabus_user SET course_signed_out_status = 0, "
                                                      "course_signed_out_off_line = 0",
            {} });
        sandbox->setFault("System_DateTime", sandbox::Fault::failure());
        setNetwork(c.network);
        menu(1);
        ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
        typeInto("signOutComment", "不错");
        tapId("signOutButton");
        pass(2);
        EXPECT_EQ(countOf("RollCall_SignOutSource"), 0u);
        auto row = record();
        EXPECT_EQ(core::intAt(row, "course_signed_out_off_line"), 1);
        EXPECT_EQ(core::intAt(row, "course_signed_out_status"), 1);
        EXPECT_EQ(core::textAt(row, "u_end_time").substr(0, 5), "09:41");
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, word("CP_SIGNOUTSUCCESS"));
        EXPECT_EQ(alert()->message, word(c.messageKey));
        driver.pressAlertButton(word("CP_CANCLE"));
        pass(1.5);
        EXPECT_EQ(driver.topController()->className(), "CPCourseViewController");
        setNetwork(true);
    }
    // The upload sends the sign-out with the sign-in it never had: at the sign-out time, late.
    sandbox->clearFaults();
    tapId("offlineList");
    settleAll();
    tapId("startUpload");
    settleAll();
    ASSERT_EQ(countOf("RollCall_SignOutSource"), 1u);
    auto p = requestsOf("RollCall_SignOutSource")[0].param;
    EXPECT_EQ(core::textAt(p, "u_end_time").substr(0, 5), "09:41");
    EXPECT_EQ(core::textAt(p, "u_begin_time"), core::textAt(p, "u_end_time"));
    EXPECT_EQ(core::intAt(p, "late_num"), 1);
    EXPECT_EQ(core::intAt(p, "sign_in_type"), 2);
    EXPECT_EQ(core::textAt(p, "reviewcontent"), "不错");
    // The stored rating goes as a number, as the upload has always sent it.
    EXPECT_TRUE(p["reviewscore"].is_number_integer()) << p.dump();
    EXPECT_EQ(core::intAt(record(), "course_signed_out_off_line"), 0);
    EXPECT_EQ(core::intAt(serverRecord(), "course_signed_out_status"), 1);
}

TEST_F(LessonSignTest, TheCommentKeepsAtMostAHundredUnitsCutOnACharacterBoundary)
{
    openTab("09:41:00");
    menu(1);
    auto screen = std::dynamic_pointer_cast<CrouseSignOutController>(driver.topController());
    ASSERT_TRUE(screen);
    struct Case {
        std::string typed;
        std::string kept;
        bool toast;
    } cases[] = {
        { std::string(100, 'a'), std::string(100, 'a'), false },
        { std::string(99, 'a') + "😀", std::string(99, 'a'), true }, // the emoji would end at 101
        { std::string(98, 'a') + "😀b", std::string(98, 'a') + "😀", true },
        { " ", "", false },                                           // a lone space is refused
        { "a b", "a b", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 8));
        screen->textView()->setText("");
        ui::ToastLog::shared().clear();
        driver.tap(screen->textView());
        driver.paste(c.typed);
        settleAll();
        EXPECT_EQ(screen->textView()->text(), c.kept);
        EXPECT_EQ(driver.lastToast().has_value(), c.toast);
        if (c.toast) {
            // The toast names the comment's own limit, not the 20 of a title.
            EXPECT_EQ(lastToast(), word("CP_WORDNOALLOW_ONEHUNDRED"));
            EXPECT_NE(lastToast().find("100"), std::string::npos);
        }
    }
}

// ---- A sign that ends after its screen is gone ---------------------------------------------------

// The sign-in, the sign-out and the upload of the offline signs each wait at a server that does not
// answer (held there, then answered as usual or failing as a request that timed out), while the
// student stays, goes back to the study tab, to another tab or to a screen above the tab. However the
// sign ends, the student is told once, where they are: at once on the screen they look at, else as
// the study tab appears again; and the day's row shows what the phone holds.
enum class Sign { In, Out, Upload };
enum class Where {
    Stays,    // on the screen the sign runs on (the tab itself for a sign-in)
    OnTheTab, // back on the study tab
    OtherTab, // on the messages tab, then back on the study tab
    Above,    // on the offline list opened over the study tab, then back
    GoingBack, // back to the study tab, the answer coming while the screen is still being taken away
};
struct AwayCase {
    const char* name;
    Sign sign;
    const char* held; // the function the server holds
    bool answered;    // it then answers as usual (else it fails, as a request that timed out)
    Where where;
    const char* toast; // the key of what the toast says (a count in it is 1)
    const char* alert; // the key of the alert's message; "" for none
    friend void PrintTo(const AwayCase& c, std::ostream* os) { *os << c.name; }
};

class SignAwayTest : public LessonSignTest, public ::testing::WithParamInterface<AwayCase> {
protected:
    void TearDown() override
    {
        sandbox->clearFaults();
        sandbox->releaseHeld();
        LessonSignTest::TearDown();
    }
    void untilHeld() { untilOneHeld([this] { return sandbox->heldRequests(); }); }
    // The status word of the lesson's row on the study tab.
    std::string rowWord()
    {
        auto table = tab()->listView();
        for (int i = 0; i < table->numberOfRowsInSection(0); ++i) {
            table->scrollToRowAtIndexPath(ui::IndexPath { 0, i }, ui::TableViewScrollPosition::None, false);
            auto cell = std::dynamic_pointer_cast<CourseListCell>(table->cellForRowAtIndexPath(ui::IndexPath { 0, i }));
            if (cell && cell->courseNameLabel()->text() == kLesson)
                return cell->statusLabel()->text();
        }
        return "no row";
    }
    // The toasts that said `text`, by the screen that showed each.
    static std::vector<std::string> toastHosts(const std::string& text)
    {
        std::vector<std::string> hosts;
        for (const auto& t : ui::ToastLog::shared().records())
            if (t.text == text)
                hosts.push_back(t.host);
        return hosts;
    }
};

TEST_P(SignAwayTest, TheEndIsToldOnceWhereTheStudentIsAndTheRowShowsThePhonesRecord)
{
    const auto& c = GetParam();
    openTab(c.sign == Sign::In ? "07:55:00" : "09:41:00");
    if (c.sign == Sign::Upload) {
        // A sign-out kept on the phone waits for its upload.
        setNetwork(false);
        signOut();
        ASSERT_TRUE(driver.pressAlertButton(word("CP_CANCLE")));
        pass(1.5);
        setNetwork(true);
        tapId("offlineList");
        settleAll();
    }
    if (c.sign == Sign::Out) {
        press("CP_SIGNOUT");
        ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
        typeInto("signOutComment", "好");
        driver.endEditing();
    }
    // Held weakly: a screen the student leaves goes.
    std::weak_ptr<CPBaseViewController> screen = std::dynamic_pointer_cast<CPBaseViewController>(driver.topController());
    std::string screenName = driver.topController()->className();
    sandbox->setFault(c.held, sandbox::Fault { 0, c.answered ? 0 : 500, nullptr, true });
    ui::ToastLog::shared().clear();
    switch (c.sign) {
    case Sign::In:
        ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
        driver.settle();
        ASSERT_TRUE(driver.tap(word("CP_SIGNIN")));
        break;
    case Sign::Out:
        tapId("signOutButton");
        break;
    case Sign::Upload:
        tapId("startUpload");
        break;
    }
    untilHeld();

    // Where the student goes while the server is silent: the ways away work in front of the overlay.
    if (c.where != Where::Stays && c.sign != Sign::In) {
        ASSERT_TRUE(screen.lock() && driver.tap(screen.lock()->leftBarButton()));
        if (c.where != Where::GoingBack)
            driver.settle();
        ASSERT_EQ(driver.topController(), tab());
        EXPECT_EQ(screen.expired(), c.where != Where::GoingBack);
    }
    if (c.where == Where::OtherTab) {
        ASSERT_TRUE(driver.selectTab(0));
    }
    if (c.where == Where::Above) {
        ASSERT_TRUE(driver.tap(tab()->rightBarButton()));
    }
    if (c.where != Where::GoingBack)
        driver.settle();
    sandbox->clearFaults();
    sandbox->releaseHeld();
    if (c.where == Where::GoingBack) {
        // The answer is heard before the clock lets the animation end.
        settle();
        EXPECT_FALSE(screen.expired()) << "the screen is still being taken away";
    }
    pass(2);

    std::string text = std::string(c.toast) == "CP_UPLOAD_FAILCOUNT" ? core::LF(c.toast, { 1LL }) : word(c.toast);
    bool away = c.where == Where::OtherTab || c.where == Where::Above;
    if (away) {
        // Out of sight nothing is told: neither the tab's toast nor its alert.
        EXPECT_TRUE(toastHosts(text).empty());
        EXPECT_FALSE(alert());
        if (c.where == Where::OtherTab)
            ASSERT_TRUE(driver.selectTab(1));
        else
            ASSERT_TRUE(driver.goBack());
        driver.settle();
        if (!*c.alert) {
            EXPECT_TRUE(driver.sees(text)) << "told as the tab appears";
        }
    }
    std::string host = c.where == Where::Stays && c.sign != Sign::In ? screenName : "CPCourseViewController";
    EXPECT_EQ(toastHosts(text), std::vector<std::string> { host });
    if (*c.alert) {
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->message, word(c.alert));
        // The toast told with the alert is not drawn under it, where it could not be read.
        EXPECT_FALSE(driver.sees(text));
        ASSERT_TRUE(driver.pressAlertButton(word("CP_CANCLE")));
        EXPECT_TRUE(driver.sees(text)) << "told as the alert has closed";
    } else {
        EXPECT_FALSE(alert());
    }
    settleAll();
    // The sign-out screen and the list close by themselves after a success.
    pass(1.5);
    EXPECT_EQ(rowWord(), core::L(CourseSignStatus::ofRecord(record()).key));

    // Told once: the tab appearing again tells nothing more.
    ASSERT_TRUE(driver.selectTab(0));
    settleAll();
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    EXPECT_FALSE(alert());
    EXPECT_EQ(toastHosts(text).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(SilentServer, SignAwayTest,
    ::testing::Values(
        // The server's time does not come: the sign-out is kept on the phone for the upload.
        AwayCase { "SignOutKeptStayingOnItsScreen", Sign::Out, "System_DateTime", false, Where::Stays, "CP_SIGNOUT_SUCCESS",
            "CP_NOSERVER_SIGNOUT" },
        AwayCase { "SignOutKeptBackOnTheTab", Sign::Out, "System_DateTime", false, Where::OnTheTab, "CP_SIGNOUT_SUCCESS",
            "CP_NOSERVER_SIGNOUT" },
        AwayCase { "SignOutKeptOnAnotherTab", Sign::Out, "System_DateTime", false, Where::OtherTab, "CP_SIGNOUT_SUCCESS",
            "CP_NOSERVER_SIGNOUT" },
        AwayCase { "SignOutKeptAboveTheTab", Sign::Out, "System_DateTime", false, Where::Above, "CP_SIGNOUT_SUCCESS",
            "CP_NOSERVER_SIGNOUT" },
        // The sign-out's own request.
        AwayCase { "SignOutAcceptedLateOnAnotherTab", Sign::Out, "RollCall_SignOutSource", true, Where::OtherTab,
            "CP_SIGNOUT_SUCCESS", "" },
        AwayCase { "SignOutFailedBackOnTheTab", Sign::Out, "RollCall_SignOutSource", false, Where::OnTheTab, "CP_DATAEXCEPTION", "" },
        // The sign-in's request, the tab under its overlay.
        AwayCase { "SignInAcceptedStayingOnTheTab", Sign::In, "RollCall_SignInSource", true, Where::Stays, "CP_SIGN_SUCCESS", "" },
        AwayCase { "SignInAcceptedOnAnotherTab", Sign::In, "RollCall_SignInSource", true, Where::OtherTab, "CP_SIGN_SUCCESS", "" },
        AwayCase { "SignInFailedOnAnotherTab", Sign::In, "RollCall_SignInSource", false, Where::OtherTab, "CP_DATAEXCEPTION", "" },
        AwayCase { "SignInFailedAboveTheTab", Sign::In, "RollCall_SignInSource", false, Where::Above, "CP_DATAEXCEPTION", "" },
        // The upload of the sign-out kept on the phone.
        AwayCase { "UploadStayingOnTheList", Sign::Upload, "RollCall_SignOutSource", true, Where::Stays, "CP_SIGN_SUCCESS", "" },
        AwayCase { "UploadBackOnTheTab", Sign::Upload, "RollCall_SignOutSource", true, Where::OnTheTab, "CP_SIGN_SUCCESS", "" },
        AwayCase { "UploadFailedOnAnotherTab", Sign::Upload, "RollCall_SignOutSource", false, Where::OtherTab,
            "CP_UPLOAD_FAILCOUNT", "" },
        // The answer comes while the screen left is still being taken away.
        AwayCase { "UploadWhileGoingBack", Sign::Upload, "RollCall_SignOutSource", true, Where::GoingBack, "CP_SIGN_SUCCESS", "" },
        AwayCase { "UploadFailedWhileGoingBack", Sign::Upload, "RollCall_SignOutSource", false, Where::GoingBack,
            "CP_UPLOAD_FAILCOUNT", "" },
        AwayCase { "SignOutAcceptedWhileGoingBack", Sign::Out, "RollCall_SignOutSource", true, Where::GoingBack,
            "CP_SIGNOUT_SUCCESS", "" },
        AwayCase { "SignOutKeptWhileGoingBack", Sign::Out, "System_DateTime", false, Where::GoingBack, "CP_SIGNOUT_SUCCESS",
            "CP_NOSERVER_SIGNOUT" }),
    [](const auto& info) { return std::string(info.param.name); });

// While a sign-out waits at a silent server (the student has left its screen), the menu's 签退 says
// that one is under way and starts nothing; once it has ended, the lesson is signed out.
TEST_F(LessonSignTest, ASecondSignOutWhileOneWaitsSaysSo)
{
    openTab("09:41:00");
    press("CP_SIGNOUT");
    std::weak_ptr<CrouseSignOutController> screen = std::dynamic_pointer_cast<CrouseSignOutController>(driver.topController());
    ASSERT_FALSE(screen.expired());
    typeInto("signOutComment", "好");
    driver.endEditing();
    sandbox->setFault("System_DateTime", sandbox::Fault { 0, 500, nullptr, true });
    sandbox->clearRequests();
    tapId("signOutButton");
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    ASSERT_TRUE(driver.tap(screen.lock()->leftBarButton()));
    driver.settle();
    ASSERT_TRUE(screen.expired());
    for (int tap = 0; tap < 2; ++tap) {
        ui::ToastLog::shared().clear();
        ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
        driver.settle();
        ASSERT_TRUE(driver.tap(word("CP_SIGNOUT")));
        driver.settle();
        EXPECT_EQ(driver.toasts().size(), 1u);
        EXPECT_EQ(lastToast(), word("CP_SIGNOUT_UNDERWAY"));
        EXPECT_EQ(driver.topController(), tab());
        EXPECT_FALSE(alert());
    }
    EXPECT_EQ(sandbox->heldRequests(), 1u) << "nothing more is asked";
    sandbox->clearFaults();
    sandbox->releaseHeld();
    pass(2);
    ASSERT_TRUE(driver.pressAlertButton(word("CP_CANCLE")));
    settleAll();
    EXPECT_EQ(countOf("System_DateTime"), 1u);
    ui::ToastLog::shared().clear();
    menu(1);
    EXPECT_EQ(lastToast(), word("CP_COURSE_SIGNOUTSUCCESS"));
}

// ---- Two signs whose waits overlap -------------------------------------------------------------

// At 09:51 高等数学 (over at 09:40) is open for sign-out until 09:55, and 大学英语 for sign-in from 09:50:
// the student taps 签退 of the one, leaves its screen while it waits, and signs in to the other.
struct OverlapCase {
    const char* name;
    // The server holds the sign-out's time request until the sign-in scans, then fails it: the
    // sign-out then scans, with the phone's clock, beside the sign-in (else it scans first, and the
    // sign-in starts during that scan).
    bool silent;
    friend void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }
};

// Whatever the server holds is let go when the test ends, however it ends.
class HeldServerSignTest : public LessonSignTest {
protected:
    void TearDown() override
    {
        sandbox->clearFaults();
        sandbox->releaseHeld();
        LessonSignTest::TearDown();
    }
};

class SignOverlapTest : public HeldServerSignTest, public ::testing::WithParamInterface<OverlapCase> {
protected:
    static void inRange(const std::string& uuid) { device::BeaconService::current().add(device::Beacon { uuid, 1, 1 }); }
    // The toasts the study tab showed, in order.
    static std::vector<std::string> tabToasts()
    {
        std::vector<std::string> out;
        for (const auto& t : ui::ToastLog::shared().records())
            if (t.host == "CPCourseViewController")
                out.push_back(t.text);
        return out;
    }
};

TEST_P(SignOverlapTest, BothSignsEndAndAreToldAndNeitherIsLost)
{
    const auto& c = GetParam();
    openTab("09:51:00", false);
    const std::string english = firstBeacon(kEnglish), maths = firstBeacon();
    press("CP_SIGNOUT");
    ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
    std::weak_ptr<CrouseSignOutController> screen = std::dynamic_pointer_cast<CrouseSignOutController>(driver.topController());
    typeInto("signOutComment", "好");
    driver.endEditing();
    if (c.silent)
        sandbox->setFault("System_DateTime", sandbox::Fault { 0, 500, nullptr, true });
    tapId("signOutButton");
    if (c.silent) {
        waitUntil([&] { return sandbox->heldRequests() == 1; });
        // Only the sign-out's request is held; the sign-in's time comes.
        sandbox->clearFaults();
    } else {
        driver.wait(2);
    }
    // Back on the tab while the sign-out waits: it goes on without its screen.
    ASSERT_TRUE(screen.lock() && driver.tap(screen.lock()->leftBarButton()));
    driver.settle();
    ASSERT_TRUE(screen.expired());
    ASSERT_EQ(driver.topController(), tab());

    ui::ToastLog::shared().clear();
    if (!c.silent)
        inRange(english);
    ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
    driver.settle();
    ASSERT_TRUE(driver.tap(word("CP_SIGNIN")));
    waitUntil([&] { return tab()->signInFlow() && tab()->signInFlow()->state() != LessonSignFlow::State::FetchingTime; });
    if (c.silent) {
        // The sign-in looks for its beacon when the sign-out's time fails; both beacons come into range.
        ASSERT_EQ(tab()->signInFlow()->state(), LessonSignFlow::State::Ranging);
        sandbox->releaseHeld();
        waitUntil([&] { return tab()->signOutFlow()->state() != LessonSignFlow::State::FetchingTime; });
        inRange(english);
        inRange(maths);
    }
    pass(2);
    auto told = tabToasts();
    ASSERT_FALSE(told.empty());
    EXPECT_FALSE(core::textAt(serverRecord(kEnglish), "u_begin_time").empty()) << "the sign-in reached the server";

    if (c.silent) {
        // The sign-out saw its beacon in the same moment, without the server's time: kept on the
        // phone, and said so.
        std::sort(told.begin(), told.end());
        auto both = std::vector<std::string> { word("CP_SIGN_SUCCESS"), word("CP_SIGNOUT_SUCCESS") };
        std::sort(both.begin(), both.end());
        EXPECT_EQ(told, both);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->message, word("CP_NOSERVER_SIGNOUT"));
        ASSERT_TRUE(driver.pressAlertButton(word("CP_CANCLE")));
        settleAll();
        EXPECT_EQ(core::intAt(record(), "course_signed_out_off_line"), 1);
        EXPECT_EQ(LessonStore::selectCourseOffLineSign().size(), 1u) << "the offline list holds the sign-out";
    } else {
        // The sign-out's own 20 s end with its own outcome, told on the tab.
        EXPECT_EQ(told, std::vector<std::string> { word("CP_SIGN_SUCCESS") });
        pass(CiBeacons::kScanSeconds);
        EXPECT_EQ(tabToasts(), (std::vector<std::string> { word("CP_SIGN_SUCCESS"), word("CP_NOSCAN_DEVICE") }));
        EXPECT_FALSE(alert());
        // With its classroom's beacon the student then signs out.
        inRange(maths);
        signOut();
        EXPECT_EQ(lastToast(), word("CP_SIGNOUT_SUCCESS"));
        EXPECT_EQ(core::textAt(serverRecord(), "u_end_time").substr(0, 5), "09:51");
        EXPECT_EQ(core::intAt(record(), "course_signed_out_off_line"), 0);
        // The sign-out screen closes by itself after its success.
        pass(1.5);
    }
    ASSERT_EQ(driver.topController(), tab());
    EXPECT_FALSE(busy()) << "nothing is left waiting on the tab";
    EXPECT_EQ(countOf("RollCall_SignInSource"), 1u);
    ui::ToastLog::shared().clear();
    menu(1);
    EXPECT_EQ(lastToast(), word("CP_COURSE_SIGNOUTSUCCESS")) << "signed out; no sign-out still under way";
}

INSTANTIATE_TEST_SUITE_P(SilentServer, SignOverlapTest,
    ::testing::Values(OverlapCase { "SignInDuringTheSignOutsScan", false },
        OverlapCase { "SignOutsTimeHeldUntilTheSignInScans", true }),
    [](const auto& info) { return std::string(info.param.name); });

// Both scans failed on Bluetooth (the sign-in's, then the sign-out's beside it, each still running
// to its time-out); with the radio back, the student taps 签退 again on its screen, goes back and
// taps 签到, all within the first scan's 20 s. Each restart ends that sign's own scan only: each sign
// then ends by its own time-out and is told, and neither button stays busy.
TEST_F(SignOverlapTest, RestartingSignsAfterBluetoothFailedEndOnlyTheirOwnScans)
{
    openTab("09:51:00", false);
    device::BluetoothRadio::current().setState(device::BluetoothState::PoweredOff);
    press("CP_SIGNIN");
    ASSERT_EQ(tab()->signInFlow()->failure(), LessonSignFlow::Failure::ScanError);
    press("CP_SIGNOUT");
    ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
    std::weak_ptr<CrouseSignOutController> screen = std::dynamic_pointer_cast<CrouseSignOutController>(driver.topController());
    typeInto("signOutComment", "好");
    driver.endEditing();
    tapId("signOutButton");
    settleAll();
    ASSERT_EQ(tab()->signOutFlow()->failure(), LessonSignFlow::Failure::ScanError);
    ASSERT_TRUE(CiBeacons::standardCiBeacons()->isScanningFor(tab()->signInFlow().get())) << "both scans run on";

    device::BluetoothRadio::current().setState(device::BluetoothState::PoweredOn);
    tapId("signOutButton");
    settleAll();
    ASSERT_EQ(tab()->signOutFlow()->state(), LessonSignFlow::State::Ranging);
    ASSERT_TRUE(screen.lock() && driver.tap(screen.lock()->leftBarButton()));
    driver.settle();
    ASSERT_EQ(driver.topController(), tab());
    press("CP_SIGNIN");
    ASSERT_EQ(tab()->signInFlow()->state(), LessonSignFlow::State::Ranging);
    EXPECT_TRUE(CiBeacons::standardCiBeacons()->isScanningFor(tab()->signOutFlow().get())) << "the sign-out still looks";

    // No beacon comes: each scan's own 20 s end it, and the tab tells both.
    ui::ToastLog::shared().clear();
    pass(CiBeacons::kScanSeconds + 1);
    EXPECT_FALSE(tab()->signInFlow()->busy());
    EXPECT_FALSE(tab()->signOutFlow()->busy());
    EXPECT_FALSE(CiBeacons::standardCiBeacons()->isScanningAdvertising());
    auto told = tabToasts();
    std::sort(told.begin(), told.end());
    auto both = std::vector<std::string> { word("CP_NOSEARCH_CALLGOD"), word("CP_NOSCAN_DEVICE") };
    std::sort(both.begin(), both.end());
    EXPECT_EQ(told, both);
    EXPECT_FALSE(busy());
    // Both buttons start anew.
    press("CP_SIGNOUT");
    EXPECT_EQ(driver.topController()->className(), "CrouseSignOutController");
    ASSERT_TRUE(driver.goBack());
    settleAll();
    press("CP_SIGNIN");
    EXPECT_EQ(tab()->signInFlow()->state(), LessonSignFlow::State::Ranging);
}

// An upload of a sign-in kept on the phone waits at the server while the student, back on the tab,
// signs out of the same lesson (the sign-out carries that sign-in): both write the lesson's row, both
// end and are told, and the server holds the sign-in as it was made and the sign-out; nothing waits.
TEST_F(HeldServerSignTest, ASignOutWhileTheUploadOfItsSignInWaitsLosesNeither)
{
    openTab("07:55:00");
    signInOffline();
    setNetwork(true);
    setNow("2026-03-02 09:41:00");
    tapId("offlineList");
    settleAll();
    ASSERT_EQ(driver.topController()->className(), "OffLineSignViewController");
    auto list = driver.topController();
    sandbox->setFault("RollCall_SignInSource", sandbox::Fault::held());
    tapId("startUpload");
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    sandbox->clearFaults();
    ASSERT_TRUE(driver.tap(std::dynamic_pointer_cast<CPBaseViewController>(list)->leftBarButton()));
    list.reset();
    driver.settle();
    ASSERT_EQ(driver.topController(), tab());

    ui::ToastLog::shared().clear();
    ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
    driver.settle();
    ASSERT_TRUE(driver.tap(word("CP_SIGNOUT")));
    waitUntil([&] { return driver.topController()->className() == "CrouseSignOutController"; });
    typeInto("signOutComment", "好");
    driver.endEditing();
    tapId("signOutButton");
    // The scan's and the screen's seconds pass on the clock while the upload's request stays out.
    waitUntil([&] { return tab()->signOutFlow()->state() == LessonSignFlow::State::Ranging; });
    core::RunLoop::main().advance(2);
    waitUntil([&] { return tab()->signOutFlow()->state() == LessonSignFlow::State::Stored; });
    // A punctual lesson: the reward is offered and declined.
    ASSERT_TRUE(driver.pressAlertButton(word("CP_CANCLE")));
    driver.settle();
    ASSERT_EQ(driver.topController(), tab());

    sandbox->releaseHeld();
    pass(2);
    auto told = toasts();
    EXPECT_NE(std::find(told.begin(), told.end(), word("CP_SIGNOUT_SUCCESS")), told.end());
    EXPECT_NE(std::find(told.begin(), told.end(), word("CP_SIGN_SUCCESS")), told.end()) << "the upload's end is told";
    EXPECT_FALSE(busy());
    auto server = serverRecord();
    EXPECT_EQ(core::textAt(server, "u_begin_time").substr(0, 5), "07:55");
    EXPECT_EQ(core::textAt(server, "u_end_time").substr(0, 5), "09:41");
    EXPECT_EQ(core::intAt(record(), "course_signed_in_off_line"), 0);
    EXPECT_EQ(core::intAt(record(), "course_signed_out_off_line"), 0);
    EXPECT_TRUE(LessonStore::selectCourseOffLineSign().empty());
}

// The sign-in's request waits at the server past its time-out (the tab says it failed), and the student
// then signs out without a network. The sign-out is kept on the phone and told once, as made (签退成功
// and the alert that it waits for its upload); nothing after it says 数据异常, however often the tab is
// shown again while the phone is offline, whether or not the server took the sign-in meanwhile.
class OfflineAfterLostSignInTest : public HeldServerSignTest, public ::testing::WithParamInterface<bool> { };

TEST_P(OfflineAfterLostSignInTest, TheOfflineSignOutIsToldOnceAsMade)
{
    const bool taken = GetParam();
    openTab("07:55:00");
    sandbox->setFault("RollCall_SignInSource", sandbox::Fault::held());
    net::HttpClient::shared().setTimeout(2);
    press("CP_SIGNIN");
    untilOneHeld([this] { return sandbox->heldRequests(); });
    waitUntil([&] { return lastToast() == word("CP_DATAEXCEPTION"); });
    net::HttpClient::shared().setTimeout(60);
    settleAll();
    if (taken) {
        sandbox->clearFaults();
        sandbox->releaseHeld();
        ASSERT_TRUE(waitFor([&] { return !core::textAt(serverRecord(), "u_begin_time").empty(); }, 20));
    }

    setNow("2026-03-02 09:41:00");
    setNetwork(false);
    ui::ToastLog::shared().clear();
    signOut();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, word("CP_NONET_SIGNOUT"));
    ASSERT_TRUE(driver.pressAlertButton(word("CP_CANCLE")));
    pass(1.5);
    ASSERT_EQ(driver.topController(), tab()) << "the sign-out screen went back by itself";
    EXPECT_EQ(core::intAt(record(), "course_signed_out_off_line"), 1);
    for (int again = 0; again < 2; ++again) {
        ASSERT_TRUE(driver.selectTab(0));
        settleAll();
        ASSERT_TRUE(driver.selectTab(1));
        pass(1.5);
    }
    std::vector<std::string> told;
    for (const auto& t : ui::ToastLog::shared().records())
        told.push_back(t.host + ": " + t.text);
    EXPECT_EQ(told, std::vector<std::string> { "CrouseSignOutController: " + word("CP_SIGNOUT_SUCCESS") });
    EXPECT_FALSE(alert());
}

INSTANTIATE_TEST_SUITE_P(SignInTimedOut, OfflineAfterLostSignInTest, ::testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "TakenByTheServer" : "NeverTaken"); });

// ---- The documented script sessions ------------------------------------------------------------

class DocumentedSessionTest : public LessonSignTest {
protected:
    // The lines of the first code block after `marker` in the document (relative to the source
    // tree). Prompted lines ("kestro> ...") are the commands when the block has any; the rest is
    // output. A note after " # " is not part of a command.
    static std::vector<std::string> sessionIn(const std::string& document, const std::string& marker)
    {
        auto doc = core::files::read(sourceDir() / document).value_or("");
        auto at = doc.find(marker);
        EXPECT_NE(at, std::string::npos) << document << ": " << marker;
        if (at == std::string::npos)
            return {};
        // The fence may name what the block is ("```kestro").
        auto begin = doc.find("```", at);
        if (begin == std::string::npos || (begin = doc.find('\n', begin)) == std::string::npos)
            return {};
        begin += 1;
        auto end = doc.find("```", begin);
        std::istringstream lines(doc.substr(begin, end - begin));
        std::vector<std::string> all, prompted;
        const std::string prompt = "kestro> ";
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(prompt, 0) == 0) {
                line = line.substr(prompt.size());
                if (auto note = line.find(" # "); note != std::string::npos)
                    line = line.substr(0, note);
                while (!line.empty() && line.back() == ' ')
                    line.pop_back();
                prompted.push_back(line);
            }
            all.push_back(line);
        }
        return prompted.empty() ? all : prompted;
    }
    // Runs the lines on a fresh home as a script does, in a folder of its own for screenshots.
    void run(std::vector<std::string> lines)
    {
        ASSERT_FALSE(lines.empty());
        // A script's first `now` is the moment its app starts at; here the sandbox has started
        // already, on this test's own fixed clock, which stands for it.
        if (lines.front().rfind("now ", 0) == 0)
            lines.erase(lines.begin());
        // The script runs on a fresh home, where the day's headline has not been seen yet.
        HeadlineDayStamp::setTime("2026-03-01");
        launchApp();
        std::ostringstream out;
        ui::ScriptRunner runner(out);
        ui::addBluetoothCommands(runner);
        m_shots = std::filesystem::path(m_home->path()) / "shots";
        std::filesystem::create_directories(m_shots);
        auto cwd = std::filesystem::current_path();
        std::filesystem::current_path(m_shots);
        for (const auto& line : lines) {
            bool ok = runner.runLine(line);
            settleAll();
            if (!ok) {
                ADD_FAILURE() << line << ": " << runner.lastError() << "\n" << out.str();
                break;
            }
        }
        std::filesystem::current_path(cwd);
    }
    std::filesystem::path m_shots;
};

// The sign-in example of SCRIPTING.md, run on the fixed clock: the sandbox starts at 08:00, so the
// demo student's 操作系统 (08:05) is open for sign-in, alone.
TEST_F(DocumentedSessionTest, TheScriptingGuidesSessionSignsTheDemoStudentInWithASimulatedBeacon)
{
    run(sessionIn("Platform/UI/SCRIPTING.md", "### Signing in and out of a lesson"));
    EXPECT_TRUE(std::filesystem::is_regular_file(m_shots / "signin.png"));
    ASSERT_EQ(countOf("RollCall_SignInSource"), 1u);
    EXPECT_EQ(core::intAt(requestsOf("RollCall_SignInSource")[0].param, "late_num"), 0);
    EXPECT_EQ(core::intAt(record("操作系统"), "course_signed_in_status"), 1);
}

// The README's study tab script, which signs the demo student in to the lesson open for it.
TEST_F(DocumentedSessionTest, TheReadmesStudyTabSessionSignsTheDemoStudentIn)
{
    run(sessionIn("README.md", "Sign in as the sandbox's `20150201`"));
    ASSERT_EQ(countOf("RollCall_SignInSource"), 1u);
    EXPECT_EQ(core::intAt(record("操作系统"), "course_signed_in_status"), 1);
}

} // namespace


// ---- Ends told at the same moment, or while the app is away -------------------------------------

namespace {

// The toasts on the window now, as a person sees them.
std::vector<std::string> toastsOnScreen()
{
    std::vector<std::string> shown;
    std::function<void(const ui::View&)> look = [&](const ui::View& v) {
        for (const auto& sub : v.subviews()) {
            if (auto* t = dynamic_cast<const ui::Toast*>(sub.get()); t && t->isVisibleInTree())
                shown.push_back(t->text());
            look(*sub);
        }
    };
    if (auto w = ui::Window::keyWindow())
        look(*w);
    return shown;
}

// What the window shows, moment by moment, until nothing is left to show: each text as it comes.
// Two toasts at once (one drawn over the other) fail the test.
std::vector<std::string> readInTurn(ui::Driver& driver)
{
    std::vector<std::string> read;
    for (int moment = 0; moment < 30; ++moment) {
        auto shown = toastsOnScreen();
        EXPECT_LE(shown.size(), 1u) << "drawn over each other: " << ::testing::PrintToString(shown);
        for (const auto& text : shown)
            if (read.empty() || read.back() != text)
                read.push_back(text);
        driver.wait(0.5);
    }
    return read;
}

} // namespace

// Two signs end in the same moment (the student signed out, went back and signed in to the next
// lesson while the sign-out still looked for its beacon): both are told on the study tab, and the
// window shows one toast after the other, each for its time, so that both can be read.
enum class Together {
    NeitherBeacon, // neither finds its beacon; the tab is on another tab meanwhile and tells both as it appears
    BothBeacons,   // both beacons come into range in the same second
    SameLesson,    // one lesson signed out and in at once; the server holds its sign-in already
};
struct TogetherCase {
    const char* name;
    Together how;
    const char* at;
    std::vector<std::string> told; // keys of the table, or the texts themselves
    friend void PrintTo(const TogetherCase& c, std::ostream* os) { *os << c.name; }
};

class TwoEndsTest : public HeldServerSignTest, public ::testing::WithParamInterface<TogetherCase> {
protected:
    static void inRange(const std::string& uuid) { device::BeaconService::current().add(device::Beacon { uuid, 1, 1 }); }
};

TEST_P(TwoEndsTest, BothEndsAreToldAndEachCanBeRead)
{
    const auto& c = GetParam();
    openTab(c.at, false);
    if (c.how == Together::SameLesson) {
        // The server took the sign-in; the phone's row, downloaded before, does not know it.
        std::string key = core::textAt(record(), "pk_kestro_syllabus_user");
        Reply reply = CPHttpManager::requestFunctionSync("RollCall_SignInSource", { key, "2", "07:55:00", "0", "0", "0", "", "" });
        ASSERT_TRUE(reply.ok()) << reply.info();
    }
    press("CP_SIGNOUT");
    // Before the lesson's end the sign-out is confirmed first.
    if (alert()) {
        ASSERT_TRUE(driver.pressAlertButton(word("CP_CONFIRMS")));
    }
    settleAll();
    ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
    auto screen = std::dynamic_pointer_cast<CPBaseViewController>(driver.topController());
    typeInto("signOutComment", "好");
    driver.endEditing();
    tapId("signOutButton");
    waitUntil([&] { return tab()->signOutFlow() && tab()->signOutFlow()->state() == LessonSignFlow::State::Ranging; });
    ASSERT_TRUE(driver.tap(screen->leftBarButton()));
    screen.reset();
    driver.settle();
    ASSERT_EQ(driver.topController(), tab());
    ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
    driver.settle();
    ui::ToastLog::shared().clear();
    ASSERT_TRUE(driver.tap(word("CP_SIGNIN")));
    waitUntil([&] { return tab()->signInFlow() && tab()->signInFlow()->state() == LessonSignFlow::State::Ranging; });

    if (c.how == Together::NeitherBeacon) {
        ASSERT_TRUE(driver.selectTab(0));
        pass(CiBeacons::kScanSeconds + 5);
        EXPECT_TRUE(ui::ToastLog::shared().records().empty()) << "nothing is told out of sight";
        ASSERT_TRUE(driver.selectTab(1));
        settleAll();
    } else {
        inRange(firstBeacon(kEnglish));
        inRange(firstBeacon());
        driver.wait(1);
        settleAll();
    }
    std::vector<std::string> told;
    for (const auto& t : ui::ToastLog::shared().records()) {
        EXPECT_EQ(t.host, "CPCourseViewController") << t.text;
        told.push_back(t.text);
    }
    std::vector<std::string> expected;
    for (const auto& key : c.told)
        expected.push_back(core::L(key));
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(told), sorted(expected));
    EXPECT_EQ(readInTurn(driver), told) << "each shown in its turn";
    while (alert())
        ASSERT_TRUE(driver.pressAlertButton(alert()->buttons.at(0)));
}

INSTANTIATE_TEST_SUITE_P(SilentServer, TwoEndsTest,
    ::testing::Values(TogetherCase { "NeitherBeaconTellsBothAsTheTabAppears", Together::NeitherBeacon, "09:51:00",
                          { "CP_NOSCAN_DEVICE", "CP_NOSEARCH_CALLGOD" } },
        TogetherCase { "BothBeaconsInTheSameSecond", Together::BothBeacons, "09:51:00", { "CP_SIGNOUT_SUCCESS", "CP_SIGN_SUCCESS" } },
        TogetherCase { "TheSameLessonSignedInAlready", Together::SameLesson, "09:36:00",
            { "CP_SIGNOUT_SUCCESS", "已经签到过了，不能重复签到" } }),
    [](const auto& info) { return std::string(info.param.name); });

// A sign that ends while the app is in the background (no beacon found, or its request answered
// late) is told as the app comes back to the front, once, for its whole time.
struct BackgroundCase {
    const char* name;
    bool held; // the sign-in's request is held until the app is away (else no beacon is in range)
    const char* told;
    friend void PrintTo(const BackgroundCase& c, std::ostream* os) { *os << c.name; }
};

class BackgroundEndTest : public HeldServerSignTest, public ::testing::WithParamInterface<BackgroundCase> { };

TEST_P(BackgroundEndTest, TheEndIsToldAsTheAppComesBack)
{
    const auto& c = GetParam();
    openTab("07:55:00", c.held);
    if (c.held)
        sandbox->setFault("RollCall_SignInSource", sandbox::Fault::held());
    ui::ToastLog::shared().clear();
    ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
    driver.settle();
    ASSERT_TRUE(driver.tap(word("CP_SIGNIN")));
    // The scan hears the beacon within a second of the clock; then the request goes out.
    for (int i = 0; c.held && i < 100 && sandbox->heldRequests() == 0; ++i)
        if (!waitFor([&] { return sandbox->heldRequests() > 0; }, 0.1))
            driver.wait(0.5);
    ASSERT_EQ(sandbox->heldRequests(), c.held ? 1u : 0u);
    auto& app = ui::Application::shared();
    app.enterBackground();
    if (c.held) {
        sandbox->clearFaults();
        sandbox->releaseHeld();
    }
    pass(30);
    std::string text = word(c.told);
    ASSERT_EQ(ui::ToastLog::shared().texts(), std::vector<std::string> { text });
    EXPECT_TRUE(toastsOnScreen().empty()) << "nobody looks at a phone's app in the background";

    app.enterForeground();
    driver.idle();
    EXPECT_EQ(toastsOnScreen(), std::vector<std::string> { text });
    driver.wait(1.4);
    EXPECT_EQ(toastsOnScreen(), std::vector<std::string> { text }) << "shown for its whole time";
    driver.wait(0.2);
    EXPECT_TRUE(toastsOnScreen().empty());
    app.enterBackground();
    app.enterForeground();
    driver.wait(1);
    EXPECT_TRUE(toastsOnScreen().empty()) << "told once";
    EXPECT_EQ(ui::ToastLog::shared().records().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(SilentServer, BackgroundEndTest,
    ::testing::Values(BackgroundCase { "NoBeacon", false, "CP_NOSEARCH_CALLGOD" },
        BackgroundCase { "RequestAnsweredLate", true, "CP_SIGN_SUCCESS" }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Signs the server holds that the phone never heard of --------------------------------------

namespace {

// The server took a sign whose reply never reached the phone (the app was killed while it waited, a
// proxy answered late): the phone's record of the lesson has no such sign, and today's records were
// downloaded already. Whenever the server says it holds the sign (refusing it as held already, or in
// the day's records), the day's row shows what it holds, the same day; a sign the phone keeps for
// its upload stays as it is and still goes up.
class SignsTheServerHoldsTest : public LessonSignTest {
protected:
    // The status word of a lesson's row on the study tab.
    std::string wordOfRow(const std::string& lesson)
    {
        auto table = tab()->listView();
        for (int i = 0; i < table->numberOfRowsInSection(0); ++i) {
            table->scrollToRowAtIndexPath(ui::IndexPath { 0, i }, ui::TableViewScrollPosition::None, false);
            auto cell = std::dynamic_pointer_cast<CourseListCell>(table->cellForRowAtIndexPath(ui::IndexPath { 0, i }));
            if (cell && cell->courseNameLabel()->text() == lesson)
                return cell->statusLabel()->text();
        }
        return "no row";
    }
    // The server takes the request as the phone would have sent it, and the phone hears nothing of it.
    void serverTakes(const char* function, std::vector<std::string> arguments)
    {
        Reply reply = CPHttpManager::requestFunctionSync(function, std::move(arguments));
        ASSERT_TRUE(reply.ok()) << reply.info();
    }
    // The note an earlier run left of its sign-in to the lesson of Monday whose answer it never
    // heard, as earlier versions wrote it: with the moment it was sent but not its lesson's window,
    // or the record key alone.
    static void unheardSignInLeft(const std::optional<std::string>& sentAt)
    {
        std::string key = core::textAt(record(), "pk_kestro_syllabus_user");
        core::Value note = sentAt ? core::Value { { "key", key }, { "sign", "in" }, { "sent", shanghai(*sentAt).seconds } } : core::Value(key);
        ASSERT_NO_FATAL_FAILURE(unheardSignLeft(note));
    }
    // The note of a sign as the last version wrote it: sent at `sentAt`, of the lesson whose sign window
    // closes at 09:55 (the close no longer counts).
    static void unheardSignLeft(Sign sign, const std::string& sentAt)
    {
        ASSERT_NO_FATAL_FAILURE(unheardSignLeft(core::Value { { "key", core::textAt(record(), "pk_kestro_syllabus_user") },
            { "sign", sign == Sign::In ? "in" : "out" }, { "sent", shanghai(sentAt).seconds },
            { "closes", shanghai("2026-03-02 09:55:00").seconds } }));
    }
    static void unheardSignLeft(const core::Value& note)
    {
        auto& defaults = core::UserDefaults::standard();
        defaults.setObject(core::Value { { LoginUserInfo::text("pk_user"), { { "2026-03-02", core::Value::array({ note }) } } } },
            kUnheardSignsKey);
        ASSERT_TRUE(defaults.synchronize());
    }
};

TEST_F(SignsTheServerHoldsTest, ASignInTheServerTookUnheardShowsOnTheRowOnceTheServerRefusesItAgain)
{
    openTab("07:55:00");
    std::string key = core::textAt(record(), "pk_kestro_syllabus_user");
    ASSERT_NO_FATAL_FAILURE(serverTakes("RollCall_SignInSource", { key, "2", "07:55:00", "0", "0", "0", "", "" }));
    // The next start: today's records are stored already, and the row knows nothing of the sign.
    relaunchApp();
    driver.selectTab(1);
    settleAll();
    device::BeaconService::current().add(device::Beacon { firstBeacon(), 1, 1 });
    setNow("2026-03-02 07:58:00");
    EXPECT_EQ(wordOfRow(kLesson), word("CP_STAYIN"));

    menu(0);
    pass(2);
    EXPECT_EQ(lastToast(), "已经签到过了，不能重复签到");
    // Drawn at once on the tab the student looks at, and kept.
    EXPECT_EQ(wordOfRow(kLesson), word("CP_ALREADY_SIGN"));
    auto row = record();
    EXPECT_EQ(core::textAt(row, "u_begin_time"), "07:55");
    EXPECT_EQ(core::intAt(row, "course_signed_in_status"), 1);
    EXPECT_EQ(core::intAt(row, "course_signed_in_off_line"), 0);
    // Nothing is left to sign in, and nothing waits for an upload.
    size_t sent = signIns();
    menu(0);
    pass(2);
    EXPECT_EQ(lastToast(), word("CP_NEWCOURSE_NOSIGN"));
    EXPECT_EQ(signIns(), sent);
    expectTheOfflineListEmpty();
    driver.goBack();
    settleAll();
    relaunchApp();
    driver.selectTab(1);
    settleAll();
    EXPECT_EQ(wordOfRow(kLesson), word("CP_ALREADY_SIGN"));
}

// The sign-out of 高等数学 reached the server unheard (09:45), and the student signed in to 大学英语
// without a network at 09:50 (kept for the upload). Signing out of 高等数学 again, the server refuses it:
// the day's records bring its sign-out to the row, while the English sign-in the server does not hold
// stays waiting, and goes up from the offline list as it was made.
TEST_F(SignsTheServerHoldsTest, ASignOutTheServerTookUnheardShowsOnceRefusedAndASignWaitingForUploadStays)
{
    openTab("07:55:00");
    menu(0);
    pass(2);
    ASSERT_EQ(core::intAt(record(), "course_signed_in_status"), 1);
    std::string key = core::textAt(record(), "pk_kestro_syllabus_user");
    setNow("2026-03-02 09:45:00");
    ASSERT_NO_FATAL_FAILURE(serverTakes("RollCall_SignOutSource",
        { key, "2", "09:45:00", "0", "0", "0", "", "", "8", "讲得清楚", "2", "07:55", "0", "0", "", "" }));

    device::BeaconService::current().add(device::Beacon { firstBeacon(kEnglish), 1, 1 });
    setNow("2026-03-02 09:50:20");
    ASSERT_NO_FATAL_FAILURE(signInOffline(kEnglish));
    setNetwork(true);
    setNow("2026-03-02 09:51:00");
    EXPECT_EQ(wordOfRow(kLesson), word("CP_ALREADY_SIGN"));

    press("CP_SIGNOUT");
    ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
    typeInto("signOutComment", "好");
    tapId("signOutButton");
    pass(2);
    EXPECT_EQ(lastToast(), "已经签退过了，不能重复签退");
    ASSERT_TRUE(driver.goBack());
    settleAll();
    EXPECT_EQ(wordOfRow(kLesson), word("CP_NORMAL"));
    auto row = record();
    EXPECT_EQ(core::textAt(row, "u_end_time"), "09:45");
    EXPECT_EQ(core::textAt(row, "reviewcontent"), "讲得清楚");
    EXPECT_EQ(core::textAt(row, "u_begin_time"), "07:55");
    EXPECT_EQ(core::intAt(row, "course_signed_out_off_line"), 0);
    press("CP_SIGNOUT");
    EXPECT_EQ(lastToast(), word("CP_COURSE_SIGNOUTSUCCESS"));

    // The English sign-in the server does not hold is the phone's still, waiting.
    EXPECT_EQ(core::textAt(record(kEnglish), "u_begin_time"), "09:50");
    EXPECT_EQ(core::intAt(record(kEnglish), "course_signed_in_off_line"), 1);
    EXPECT_EQ(core::textAt(serverRecord(kEnglish), "u_begin_time"), "");
    uploadFromTheList();
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    EXPECT_EQ(core::textAt(serverRecord(kEnglish), "u_begin_time"), "09:50");
    EXPECT_EQ(core::intAt(record(kEnglish), "course_signed_in_off_line"), 0);
}

// A sign whose answer the phone never heard: a proxy on the way holds its request, then hands it on
// (the server takes it) and loses the answer. Meanwhile the day is shown again (its records, asked
// before the server has the sign, hold none of it). Then the app is ended before it hears anything
// (as by a kill) and started again, or it stays and hears that the request failed. Without another
// tap the row shows what the server holds: at the start, or the next time the day is shown; and once
// settled, the day is read from the phone again. The English sign-in kept on the phone for its upload,
// which the server does not hold, stays as it is.
enum class Unheard { AppEnded, AnswerLost };
struct UnheardCase {
    const char* name;
    Sign sign;
    Unheard how;
    friend void PrintTo(const UnheardCase& c, std::ostream* os) { *os << c.name; }
};

// The phone reaches the platform through a LosingProxy.
class BehindALosingProxyTest : public SignsTheServerHoldsTest {
protected:
    void SetUp() override
    {
        SignsTheServerHoldsTest::SetUp();
        std::string base = sandbox->campusBaseUrl();
        proxy = std::make_unique<LosingProxy>(base.substr(0, base.find('/', base.find("://") + 3)));
        config.campusBaseURL = proxy->url("/campus/");
        config.rollCallBaseURL = proxy->url("/rollcall/");
        AppConfig::setCurrent(config);
    }
    void TearDown() override
    {
        proxy->loseAnswersOf("");
        proxy->holdAnswersOf("");
        proxy->letGo();
        net::HttpClient::shared().setTimeout(60);
        SignsTheServerHoldsTest::TearDown();
    }
    void untilHeld() { untilOneHeld([this] { return static_cast<size_t>(proxy->held()); }); }
    std::unique_ptr<LosingProxy> proxy;
};

class UnheardSignTest : public BehindALosingProxyTest, public ::testing::WithParamInterface<UnheardCase> { };

TEST_P(UnheardSignTest, TheRowShowsWhatTheServerHoldsWithoutAnotherTap)
{
    const auto& c = GetParam();
    bool in = c.sign == Sign::In;
    openTab("07:55:00");
    if (!in) {
        menu(0);
        pass(2);
        ASSERT_EQ(core::intAt(record(), "course_signed_in_status"), 1);
        device::BeaconService::current().add(device::Beacon { firstBeacon(kEnglish), 1, 1 });
        setNow("2026-03-02 09:50:20");
        ASSERT_NO_FATAL_FAILURE(signInOffline(kEnglish));
        setNetwork(true);
        setNow("2026-03-02 09:51:00");
    }
    const std::string before = word(in ? "CP_STAYIN" : "CP_ALREADY_SIGN"), after = word(in ? "CP_ALREADY_SIGN" : "CP_NORMAL");
    const char* function = in ? "RollCall_SignInSource" : "RollCall_SignOutSource";
    const char* time = in ? "u_begin_time" : "u_end_time";
    ASSERT_EQ(wordOfRow(kLesson), before);
    if (!in) {
        press("CP_SIGNOUT");
        ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
        typeInto("signOutComment", "讲得清楚");
        driver.endEditing();
    }
    proxy->loseAnswersOf(function);
    ui::ToastLog::shared().clear();
    if (in) {
        ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
        driver.settle();
        ASSERT_TRUE(driver.tap(word("CP_SIGNIN")));
    } else {
        tapId("signOutButton");
    }
    ASSERT_NO_FATAL_FAILURE(untilHeld());

    // The day shown again while the request waits at the proxy, before the server has it.
    size_t asked = countOf("RollCall_SourceSignList");
    if (!in) {
        ASSERT_TRUE(driver.goBack());
    }
    ASSERT_TRUE(driver.selectTab(0));
    driver.settle();
    ASSERT_TRUE(driver.selectTab(1));
    driver.settle();
    // The records are asked for each time the tab appears (back from the sign-out screen, then from
    // the other tab), and their answers handled (the held sign stays out, so nothing waits for every
    // request).
    waitUntil([&] {
        return countOf("RollCall_SourceSignList") >= asked + (in ? 1 : 2) && net::HttpClient::shared().inFlight() == 1
            && wordOfRow(kLesson) != "no row";
    });
    EXPECT_EQ(wordOfRow(kLesson), before);

    proxy->letGo();
    waitUntil([&] { return proxy->answersLost() == 1; });
    ASSERT_FALSE(core::textAt(serverRecord(), time).empty()) << "the server took the sign";
    if (c.how == Unheard::AppEnded) {
        // Ended before the answer (lost) is handled, as by a kill: the next start.
        ASSERT_TRUE(net::HttpClient::shared().waitForIdle(20));
        ui::Application::shared().reset();
        relaunch();
        launchApp();
        settleAll();
        EXPECT_FALSE(core::textAt(record(), time).empty()) << "settled by the start, before the tab is shown";
        ASSERT_TRUE(driver.selectTab(1));
        settleAll();
    } else {
        settleAll();
        EXPECT_EQ(lastToast(), word("CP_DATAEXCEPTION"));
        EXPECT_EQ(wordOfRow(kLesson), before) << "as the phone knows it, until the day is shown again";
        ASSERT_TRUE(driver.selectTab(0));
        settleAll();
        ASSERT_TRUE(driver.selectTab(1));
        settleAll();
    }
    EXPECT_EQ(wordOfRow(kLesson), after);
    EXPECT_EQ(countOf(function), 1u) << "no second tap";
    auto row = record();
    EXPECT_EQ(core::textAt(row, time).substr(0, 5), in ? "07:55" : "09:51");
    EXPECT_EQ(core::intAt(row, in ? "course_signed_in_off_line" : "course_signed_out_off_line"), 0);

    // Settled: the day is the phone's again.
    asked = countOf("RollCall_SourceSignList");
    ASSERT_TRUE(driver.selectTab(0));
    settleAll();
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    EXPECT_EQ(countOf("RollCall_SourceSignList"), asked);
    EXPECT_EQ(wordOfRow(kLesson), after);
    if (!in) {
        EXPECT_EQ(core::textAt(record(kEnglish), "u_begin_time"), "09:50");
        EXPECT_EQ(core::intAt(record(kEnglish), "course_signed_in_off_line"), 1);
        EXPECT_EQ(core::textAt(serverRecord(kEnglish), "u_begin_time"), "");
    }
}

INSTANTIATE_TEST_SUITE_P(LostOnTheWay, UnheardSignTest,
    ::testing::Values(UnheardCase { "SignInAppEnded", Sign::In, Unheard::AppEnded },
        UnheardCase { "SignInAnswerLost", Sign::In, Unheard::AnswerLost },
        UnheardCase { "SignOutAppEnded", Sign::Out, Unheard::AppEnded },
        UnheardCase { "SignOutAnswerLost", Sign::Out, Unheard::AnswerLost }),
    [](const auto& info) { return std::string(info.param.name); });


// Between the phone and the platform a proxy keeps the phone's connections open, as most do, and
// closes the one a sign went out on once the server has taken it, before a byte of the answer. The
// one tap's sign reaches the server once: the student is told the request failed (not that the lesson
// was signed already), and the row shows the sign the server holds once the day is shown again.
class KeptConnectionTest : public SignsTheServerHoldsTest {
protected:
    void SetUp() override
    {
        SignsTheServerHoldsTest::SetUp();
        proxy = keepAliveProxyInFront(sandbox->campusBaseUrl(), config);
    }
    std::unique_ptr<KeepAliveCutter> proxy;
};

class CutSignAnswerTest : public KeptConnectionTest, public ::testing::WithParamInterface<Sign> { };

TEST_P(CutSignAnswerTest, TheSignReachesTheServerOnceAndItsFailureIsTold)
{
    bool in = GetParam() == Sign::In;
    const char* function = in ? "RollCall_SignInSource" : "RollCall_SignOutSource";
    openTab("07:55:00");
    if (!in) {
        menu(0);
        pass(2);
        ASSERT_EQ(core::intAt(record(), "course_signed_in_status"), 1);
        setNow("2026-03-02 09:51:00");
    }
    proxy->cut(function);
    if (in) {
        menu(0);
    } else {
        press("CP_SIGNOUT");
        ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
        typeInto("signOutComment", "讲得清楚");
        driver.endEditing();
        tapId("signOutButton");
    }
    pass(2);
    EXPECT_EQ(proxy->count(function), 1) << "sent again unasked";
    EXPECT_EQ(countOf(function), 1u);
    EXPECT_EQ(lastToast(), word("CP_DATAEXCEPTION"));
    if (!in) {
        ASSERT_TRUE(driver.goBack());
    }
    ASSERT_TRUE(driver.selectTab(0));
    settleAll();
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    EXPECT_EQ(wordOfRow(kLesson), word(in ? "CP_ALREADY_SIGN" : "CP_NORMAL"));
    EXPECT_EQ(countOf(function), 1u);
}

INSTANTIATE_TEST_SUITE_P(KeptConnection, CutSignAnswerTest, ::testing::Values(Sign::In, Sign::Out),
    [](const auto& info) { return std::string(info.param == Sign::In ? "SignIn" : "SignOut"); });

// The sign-in is kept on the phone (no network at 07:55); at 09:41, with a network, the student signs
// out, and the sign-out request carries that sign-in. The proxy closes its connection once the server
// has taken both, before a byte of the answer. The sign-in is never uploaded again: once the day's
// records show the sign-out it leaves the offline list; and an upload started before they could be
// read (the records fail on the way) reads them instead of sending it. Either way the row and the
// offline list show what the platform holds, and an upload tells what it found.
class CarriedSignInTest : public KeptConnectionTest, public ::testing::WithParamInterface<bool> { };

TEST_P(CarriedSignInTest, AnOfflineSignInTheSignOutCarriedIsNotUploadedAgain)
{
    const bool recordsRead = GetParam();
    openTab("07:55:00");
    ASSERT_NO_FATAL_FAILURE(signInOffline());
    setNetwork(true);
    setNow("2026-03-02 09:41:00");
    press("CP_SIGNOUT");
    ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
    typeInto("signOutComment", "讲得清楚");
    driver.endEditing();
    proxy->cut("RollCall_SignOutSource");
    tapId("signOutButton");
    pass(2);
    EXPECT_EQ(lastToast(), word("CP_DATAEXCEPTION"));
    auto held = serverRecord();
    ASSERT_EQ(core::textAt(held, "u_begin_time"), "07:55") << "the sign-out carried the sign-in";
    ASSERT_EQ(core::textAt(held, "u_end_time"), "09:41");
    if (!recordsRead)
        proxy->fail("RollCall_SourceSignList", 1000);
    ASSERT_TRUE(driver.goBack());
    ASSERT_TRUE(driver.selectTab(0));
    settleAll();
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    if (!recordsRead) {
        proxy->fail("RollCall_SourceSignList", 0);
    }

    ui::ToastLog::shared().clear();
    tapId("offlineList");
    settleAll();
    if (recordsRead) {
        EXPECT_TRUE(driver.sees(word("CP_NETGOOD"))) << "nothing waits for an upload";
    } else {
        ASSERT_EQ(dynamic_cast<OffLineSignViewController&>(*driver.topController()).dataArray.size(), 1u);
        tapId("startUpload");
        settleAll();
        EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS")) << "the platform holds the sign-in";
        pass(1.5);
    }
    EXPECT_EQ(proxy->count("RollCall_SignInSource"), 0) << "the sign-in went up once, with the sign-out";
    EXPECT_EQ(core::intAt(record(), "course_signed_in_off_line"), 0);
    EXPECT_EQ(core::intAt(record(), "course_signed_out_off_line"), 0);
    EXPECT_EQ(core::textAt(record(), "u_begin_time"), "07:55");
    if (driver.topController() != tab()) {
        ASSERT_TRUE(driver.goBack());
    }
    settleAll();
    EXPECT_EQ(wordOfRow(kLesson), word("CP_NORMAL"));
    expectTheOfflineListEmpty();
}

INSTANTIATE_TEST_SUITE_P(KeptConnection, CarriedSignInTest, ::testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "TheDaysRecordsRead" : "UploadedBeforeTheRecordsCouldBeRead"); });

// A sign kept on the phone goes up from the offline list, and the answer to its upload is lost on the
// way: the server took it and the proxy closed the connection before the answer (Cut), or a gateway
// answered 502 without handing it on (NotTaken), or the server took it and its records cannot be read
// afterwards either (NothingReads). The upload reads what the server holds: a sign it took is told
// uploaded and waits no more; one it lacks is told failed; one nothing tells is told not known (not
// failed), keeps waiting, and goes up again safely: the server refuses the repeat, which then reads
// as uploaded.
enum class UploadLoss { Cut, NotTaken, NothingReads };
struct CutUploadCase {
    const char* name;
    Sign sign;
    UploadLoss loss;
    friend void PrintTo(const CutUploadCase& c, std::ostream* os) { *os << c.name; }
};

class CutUploadAnswerTest : public KeptConnectionTest, public ::testing::WithParamInterface<CutUploadCase> { };

TEST_P(CutUploadAnswerTest, TheUploadIsToldWhatTheServerHolds)
{
    const auto& c = GetParam();
    bool in = c.sign == Sign::In;
    const char* function = in ? "RollCall_SignInSource" : "RollCall_SignOutSource";
    const char* time = in ? "u_begin_time" : "u_end_time";
    const char* flag = in ? "course_signed_in_off_line" : "course_signed_out_off_line";
    if (in) {
        openTab("07:55:00");
        setNow("2026-03-02 08:03:00");
        ASSERT_NO_FATAL_FAILURE(signInOffline());
    } else {
        openTab("09:41:00");
        setNetwork(false);
        signOut();
        ASSERT_TRUE(driver.pressAlertButton(word("CP_CANCLE")));
        pass(1.5);
    }
    ASSERT_EQ(core::intAt(record(), flag), 1);
    setNetwork(true);
    switch (c.loss) {
    case UploadLoss::Cut: proxy->cut(function); break;
    case UploadLoss::NotTaken: proxy->fail(function); break;
    case UploadLoss::NothingReads:
        proxy->cut(function);
        proxy->cutAfter(function, "RollCall_SourceSignList", 1000);
        break;
    }
    ASSERT_NO_FATAL_FAILURE(uploadFromTheList());
    proxy->cut("RollCall_SourceSignList", 0);
    bool taken = c.loss != UploadLoss::NotTaken;
    EXPECT_EQ(core::textAt(serverRecord(), time).empty(), !taken);
    EXPECT_EQ(proxy->count(function), 1) << "sent again unasked";
    switch (c.loss) {
    case UploadLoss::Cut:
        EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
        EXPECT_EQ(core::intAt(record(), flag), 0);
        // The list closes as after any upload that went through, and has nothing left to upload.
        pass(2);
        ASSERT_EQ(driver.topController()->className(), "CPCourseViewController");
        expectTheOfflineListEmpty();
        return;
    case UploadLoss::NotTaken:
        EXPECT_EQ(lastToast(), core::LF("CP_UPLOAD_FAILCOUNT", { 1LL }));
        break;
    case UploadLoss::NothingReads:
        EXPECT_EQ(lastToast(), core::LF("CP_UPLOAD_NOTKNOWN", { 1LL }));
        break;
    }
    EXPECT_EQ(core::intAt(record(), flag), 1) << "waits for the next upload";
    pass(2);
    ASSERT_EQ(driver.topController()->className(), "OffLineSignViewController");

    // Uploaded again, it is told uploaded: sent (the server refusing a repeat), one record there.
    ui::ToastLog::shared().clear();
    tapId("startUpload");
    settleAll();
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    EXPECT_EQ(core::intAt(record(), flag), 0);
    EXPECT_FALSE(core::textAt(serverRecord(), time).empty());
    EXPECT_EQ(proxy->count(function), 2);
}

INSTANTIATE_TEST_SUITE_P(KeptConnection, CutUploadAnswerTest,
    ::testing::Values(CutUploadCase { "SignInCut", Sign::In, UploadLoss::Cut },
        CutUploadCase { "SignInNotTaken", Sign::In, UploadLoss::NotTaken },
        CutUploadCase { "SignInNothingReads", Sign::In, UploadLoss::NothingReads },
        CutUploadCase { "SignOutCut", Sign::Out, UploadLoss::Cut },
        CutUploadCase { "SignOutNotTaken", Sign::Out, UploadLoss::NotTaken },
        CutUploadCase { "SignOutNothingReads", Sign::Out, UploadLoss::NothingReads }),
    [](const auto& info) { return std::string(info.param.name); });

// The request of a sign is held on the way past its time-out (the phone tells the failure, and the
// day's records asked then hold nothing of it); then the proxy hands it on and the server takes it,
// while its answer goes nowhere. Records asked before LostAnswerCheck::kMayStillLand has passed since
// it went out cannot settle such a sign: the day is asked for whenever it is shown until they show it
// or that has passed. So the row shows what the server holds when the day is shown again that
// morning, or else at the start at noon, and on the next day with the day picked; settled, the day is
// the phone's again.
struct LateSignCase {
    const char* name;
    Sign sign;
    bool shownAgainBeforeTheClose;
    friend void PrintTo(const LateSignCase& c, std::ostream* os) { *os << c.name; }
};

class LateSignTest : public BehindALosingProxyTest, public ::testing::WithParamInterface<LateSignCase> { };

TEST_P(LateSignTest, TheRowShowsWhatTheServerTookAfterTheTimeOut)
{
    const auto& c = GetParam();
    bool in = c.sign == Sign::In;
    const char* function = in ? "RollCall_SignInSource" : "RollCall_SignOutSource";
    openTab("07:55:00");
    if (!in) {
        menu(0);
        pass(2);
        ASSERT_EQ(core::intAt(record(), "course_signed_in_status"), 1);
        setNow("2026-03-02 09:41:00");
    }
    // Before the lesson's window closes: not signed in / signed in; after it: absent / left early
    // unless the server's sign comes to the row.
    const std::string before = word(in ? "CP_STAYIN" : "CP_ALREADY_SIGN");
    const std::string that = word(in ? "CP_ALREADY_SIGN" : "CP_NORMAL");
    const std::string later = word(in ? "CP_LEAVE_EARLY" : "CP_NORMAL");

    if (!in) {
        press("CP_SIGNOUT");
        ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
        typeInto("signOutComment", "讲得清楚");
        driver.endEditing();
    }
    // The requests' time-out, shortened (the sign's time is asked first): it runs out while the proxy
    // holds the sign.
    net::HttpClient::shared().setTimeout(2);
    proxy->loseAnswersOf(function);
    ui::ToastLog::shared().clear();
    if (in) {
        ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
        driver.settle();
        ASSERT_TRUE(driver.tap(word("CP_SIGNIN")));
    } else {
        tapId("signOutButton");
    }
    ASSERT_NO_FATAL_FAILURE(untilHeld());
    waitUntil([&] { return lastToast() == word("CP_DATAEXCEPTION"); });
    net::HttpClient::shared().setTimeout(60);
    EXPECT_EQ(lastToast(), word("CP_DATAEXCEPTION"));
    if (!in) {
        ASSERT_TRUE(driver.goBack());
        settleAll();
    }
    // The day shown again after the failure: its records hold nothing of the sign yet.
    size_t asked = countOf("RollCall_SourceSignList");
    ASSERT_TRUE(driver.selectTab(0));
    settleAll();
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    EXPECT_EQ(countOf("RollCall_SourceSignList"), asked + 1);
    EXPECT_EQ(wordOfRow(kLesson), before);

    proxy->letGo();
    waitUntil([&] { return proxy->answersLost() == 1; });
    ASSERT_FALSE(core::textAt(serverRecord(), in ? "u_begin_time" : "u_end_time").empty()) << "the server took the sign";
    EXPECT_EQ(wordOfRow(kLesson), before) << "nothing was asked since";

    if (c.shownAgainBeforeTheClose) {
        setNow(in ? "2026-03-02 08:00:00" : "2026-03-02 09:45:00");
        ASSERT_TRUE(driver.selectTab(0));
        settleAll();
        ASSERT_TRUE(driver.selectTab(1));
        settleAll();
        EXPECT_EQ(wordOfRow(kLesson), that);
    }

    // Ended, and started again at noon.
    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    setNow("2026-03-02 12:00:00");
    relaunch();
    launchApp();
    settleAll();
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    EXPECT_EQ(wordOfRow(kLesson), later);
    auto row = record();
    EXPECT_EQ(core::textAt(row, "u_begin_time"), "07:55");
    EXPECT_EQ(core::textAt(row, "u_end_time").substr(0, 5), in ? "" : "09:41");
    EXPECT_EQ(countOf(function), 1u) << "no second tap";

    // Settled: the day is the phone's again, that day and the next.
    asked = countOf("RollCall_SourceSignList");
    ASSERT_TRUE(driver.selectTab(0));
    settleAll();
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    EXPECT_EQ(countOf("RollCall_SourceSignList"), asked);
    EXPECT_EQ(wordOfRow(kLesson), later);

    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    setNow("2026-03-03 08:10:00");
    headlineSeenOnTheTestsDay();
    relaunch();
    launchApp();
    settleAll();
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    sandbox->clearRequests();
    tapId("weekChoose");
    settleAll();
    tapId("2026-03-02");
    settleAll();
    EXPECT_EQ(wordOfRow(kLesson), later);
    EXPECT_EQ(countOf("RollCall_SourceSignList"), 0u);
}

INSTANTIATE_TEST_SUITE_P(HeldPastTheTimeOut, LateSignTest,
    ::testing::Values(LateSignCase { "SignInShownAgainThatMorning", Sign::In, true },
        LateSignCase { "SignInSeenAtTheNextStart", Sign::In, false },
        LateSignCase { "SignOutShownAgainBeforeTheClose", Sign::Out, true },
        LateSignCase { "SignOutSeenAtTheNextStart", Sign::Out, false }),
    [](const auto& info) { return std::string(info.param.name); });

// A sign's request waits at the platform's gateway, and the phone stops waiting for it: the program
// is killed (kill -9) and started again half a minute later, or the app stays and its request times
// out (told as failed). The gateway hands the request on 62 s after it went out, and the platform
// takes it. By then the lesson's sign window as the phone reads it has closed: the sign-out went out
// in its last half minute, and the sign-in from a phone an hour ahead of the school (09:30 at the
// school is 10:30 there, past the 09:55 it reads as the close). A request may land until
// LostAnswerCheck::kMayStillLand after it went out, so records that do not show it settle nothing
// before then, and the day is looked at by itself at that moment (a read, nothing sent): the row shows
// what the platform took with the tab left as it is, and so do the tab shown again, the offline
// list, a start and the calendar the next day.
struct LandsLateCase {
    const char* name;
    Sign sign;
    bool killed;          // else the app stays and its request times out
    const char* zone;     // the phone's
    const char* at;       // the sign's moment at the school
    const char* phoneAt;  // the same moment on the phone
    const char* after;    // the row's word once the sign is on it
    friend void PrintTo(const LandsLateCase& c, std::ostream* os) { *os << c.name; }
};

class LandsLateTest : public SignsTheServerHoldsTest, public ::testing::WithParamInterface<LandsLateCase> {
protected:
    void TearDown() override
    {
        net::HttpClient::shared().setTimeout(60);
        sandbox->clearFaults();
        sandbox->releaseHeld();
        SignsTheServerHoldsTest::TearDown();
    }
    static const char* functionOf(Sign sign) { return sign == Sign::In ? "RollCall_SignInSource" : "RollCall_SignOutSource"; }
    // When the note of the sign in the user defaults says it went out.
    static std::optional<double> noteSent()
    {
        auto all = core::UserDefaults::standard().objectForKey(kUnheardSignsKey);
        const auto* days = all ? core::member(*all, LoginUserInfo::text("pk_user")) : nullptr;
        const auto* notes = days ? core::member(*days, "2026-03-02") : nullptr;
        if (!notes || !notes->is_array() || notes->size() != 1 || !(*notes)[0].contains("sent"))
            return std::nullopt;
        return (*notes)[0]["sent"].get<double>();
    }
    void showAgain()
    {
        ASSERT_TRUE(driver.selectTab(0));
        settleAll();
        ASSERT_TRUE(driver.selectTab(1));
        settleAll();
    }
    // A program on this home signs at the case's moment and is killed once the gateway holds its request.
    void signAndBeKilled(const LandsLateCase& c)
    {
        const std::string beacon = firstBeacon();
        ui::Application::shared().terminate();
        ui::Application::shared().reset();
        ASSERT_TRUE(core::UserDefaults::standard().synchronize());
        TempDir dir;
        auto configPath = (dir.path() / "kestro.json").string();
        std::ofstream(configPath) << config.toJson().dump(2);
        auto devicePath = (dir.path() / "device.json").string();
        std::ofstream(devicePath) << core::Value { { "timeZone", c.zone } }.dump();
        setNow(std::string("2026-03-02 ") + c.at);
        auto program = startDriven(core::AppHome::root().string(), { "--config", configPath, "--device", devicePath },
            std::string("2026-03-02 ") + c.phoneAt);
        ASSERT_TRUE(program);
        std::string sign = c.sign == Sign::In ? "tap " + word("CP_SIGNIN") + "\n"
                                              : "tap " + word("CP_SIGNOUT") + "\ntype 好 into id:signOutComment\ntap id:signOutButton\n";
        ASSERT_TRUE(program->write("tab 2\nbeacon add " + beacon + " 1 1\ntap id:menuHead\n" + sign + "wait 2\n"));
        ASSERT_TRUE(waitFor([&] { return sandbox->heldRequests() == 1; }, 60)) << "the sign reached the gateway";
        killTheHolder(program);
    }
    // The app signs at the case's moment and its request times out (shortened) at the gateway.
    void signAndTimeOut(const LandsLateCase& c)
    {
        setNow(std::string("2026-03-02 ") + c.at);
        if (c.sign == Sign::Out) {
            press("CP_SIGNOUT");
            ASSERT_EQ(driver.topController()->className(), "CrouseSignOutController");
            typeInto("signOutComment", "好");
            driver.endEditing();
        }
        net::HttpClient::shared().setTimeout(2);
        ui::ToastLog::shared().clear();
        if (c.sign == Sign::In) {
            ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
            driver.settle();
            ASSERT_TRUE(driver.tap(word("CP_SIGNIN")));
        } else {
            tapId("signOutButton");
        }
        untilOneHeld([this] { return sandbox->heldRequests(); });
        waitUntil([&] { return lastToast() == word("CP_DATAEXCEPTION"); });
        net::HttpClient::shared().setTimeout(60);
        if (c.sign == Sign::Out) {
            ASSERT_TRUE(driver.goBack());
        }
        settleAll();
    }
};

TEST_P(LandsLateTest, TheRowFollowsASignTakenAfterThePhoneStoppedWaiting)
{
    const auto& c = GetParam();
    const char* function = functionOf(c.sign);
    const char* time = c.sign == Sign::In ? "u_begin_time" : "u_end_time";
    device::Environment::current().setTimeZone(c.zone);
    openTab(c.sign == Sign::In ? c.at : "07:55:00");
    if (c.sign == Sign::Out) {
        menu(0);
        pass(2);
        ASSERT_EQ(core::intAt(record(), "course_signed_in_status"), 1);
    }
    sandbox->setFault(function, sandbox::Fault::held());
    std::optional<double> sent;
    if (c.killed) {
        ASSERT_NO_FATAL_FAILURE(signAndBeKilled(c));
        // Started again half a minute after the request went out: the records hold none of it, and
        // neither does the look once the phone's time-out has passed.
        relaunch();
        sent = noteSent();
        ASSERT_TRUE(sent) << "the sign was noted before it went out";
        m_clock->set(core::Date { *sent + 30 });
        launchApp();
        settleAll();
        ASSERT_TRUE(driver.selectTab(1));
        settleAll();
        EXPECT_TRUE(core::textAt(record(), time).empty());
        const size_t asked = countOf("RollCall_SourceSignList");
        pass(31);
        EXPECT_EQ(countOf("RollCall_SourceSignList"), asked + 1) << "one look at the time-out";
    } else {
        ASSERT_NO_FATAL_FAILURE(signAndTimeOut(c));
        sent = noteSent();
        ASSERT_TRUE(sent) << "the sign was noted before it went out";
    }
    EXPECT_TRUE(core::textAt(record(), time).empty());

    // 62 s after it went out the gateway hands it on, and the platform takes it.
    pass(*sent + 62 - core::Clock::current().now().seconds);
    sandbox->clearFault(function);
    sandbox->releaseHeld();
    ASSERT_TRUE(waitFor([&] { return !core::textAt(serverRecord(), time).empty(); }, 20)) << "the platform took the sign";

    // The tab left as it is: the look at the bound shows it.
    const std::string taken = core::textAt(serverRecord(), time).substr(0, 5);
    size_t looked = countOf("RollCall_SourceSignList");
    pass(LostAnswerCheck::kMayStillLand - 61);
    EXPECT_EQ(countOf("RollCall_SourceSignList"), looked + 1) << "one look once the request can no longer land";
    EXPECT_EQ(wordOfRow(kLesson), word(c.after));
    EXPECT_EQ(core::textAt(record(), time).substr(0, 5), taken);

    // Settled: the day is the phone's again, and shows the sign wherever the student looks.
    looked = countOf("RollCall_SourceSignList");
    showAgain();
    tapId("offlineList");
    settleAll();
    EXPECT_TRUE(driver.sees(word("CP_NETGOOD")));
    ASSERT_TRUE(driver.goBack());
    settleAll();
    EXPECT_EQ(wordOfRow(kLesson), word(c.after));
    relaunchApp();
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    EXPECT_EQ(wordOfRow(kLesson), word(c.after));
    EXPECT_EQ(countOf("RollCall_SourceSignList"), looked) << "nothing more is asked of the day";
    EXPECT_EQ(countOf(function), 1u) << "nothing was sent again";

    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    setNow("2026-03-03 08:10:00");
    headlineSeenOnTheTestsDay();
    startOnTheStudyTab();
    sandbox->clearRequests();
    tapId("weekChoose");
    settleAll();
    tapId("2026-03-02");
    settleAll();
    EXPECT_EQ(wordOfRow(kLesson), word(c.after));
    EXPECT_EQ(countOf("RollCall_SourceSignList"), 0u);
}

INSTANTIATE_TEST_SUITE_P(HandedOnAfterTheTimeOut, LandsLateTest,
    ::testing::Values(
        LandsLateCase { "SignInKilledOnAPhoneAheadOfTheSchool", Sign::In, true, "Asia/Tokyo", "09:30:00", "10:30:00", "CP_LEAVE_EARLY" },
        LandsLateCase { "SignInTimedOutOnAPhoneAheadOfTheSchool", Sign::In, false, "Asia/Tokyo", "09:30:00", "10:30:00", "CP_LEAVE_EARLY" },
        LandsLateCase { "SignOutKilledAtTheWindowsEnd", Sign::Out, true, "Asia/Shanghai", "09:54:30", "09:54:30", "CP_NORMAL" },
        LandsLateCase { "SignOutTimedOutAtTheWindowsEnd", Sign::Out, false, "Asia/Shanghai", "09:54:30", "09:54:30", "CP_NORMAL" }),
    [](const auto& info) { return std::string(info.param.name); });

// An earlier run's sign whose answer it never heard. The day's records are asked for before the sign
// could be settled by them (before its request's time-out, or before LostAnswerCheck::kMayStillLand
// has passed since it went out), and their answer is slow: it comes after that moment, while the
// server took the sign meanwhile. Records read before the sign was taken settle nothing, however late
// they come: the day is looked at again, and the row shows the sign.
struct SlowRecordsCase {
    const char* name;
    Sign sign;
    const char* sent;     // by the earlier run
    const char* asked;    // the records
    const char* answered; // their answer
    const char* shows;    // the row's word then
    friend void PrintTo(const SlowRecordsCase& c, std::ostream* os) { *os << c.name; }
};

class SlowRecordsTest : public BehindALosingProxyTest, public ::testing::WithParamInterface<SlowRecordsCase> { };

TEST_P(SlowRecordsTest, RecordsAskedBeforeTheSignCouldLandSettleNothingWhenTheyComeLater)
{
    const auto& c = GetParam();
    bool in = c.sign == Sign::In;
    const std::string day = "2026-03-02 ";
    openTab("07:55:00");
    if (!in) {
        menu(0);
        pass(2);
        ASSERT_EQ(core::intAt(record(), "course_signed_in_status"), 1);
    }
    const std::string key = core::textAt(record(), "pk_kestro_syllabus_user");
    ASSERT_NO_FATAL_FAILURE(unheardSignLeft(c.sign, day + c.sent));
    ui::Application::shared().terminate();
    ui::Application::shared().reset();

    // The start cannot download the day's records; the tab then asks for them, and their answer waits.
    setNow(day + c.asked);
    sandbox->setFault("RollCall_SourceSignList", sandbox::Fault::failure());
    relaunch();
    launchApp();
    settleAll();
    sandbox->clearFault("RollCall_SourceSignList");
    proxy->holdAnswersOf("RollCall_SourceSignList");
    ASSERT_TRUE(driver.selectTab(1));
    driver.settle();
    waitUntil([&] { return proxy->answersHeld() == 1; });

    if (in) {
        ASSERT_NO_FATAL_FAILURE(serverTakes("RollCall_SignInSource", { key, "2", c.sent, "0", "0", "0", "", "" }));
    } else {
        ASSERT_NO_FATAL_FAILURE(serverTakes("RollCall_SignOutSource",
            { key, "2", c.sent, "0", "0", "0", "", "", "8", "讲得清楚", "2", "07:55", "0", "0", "", "" }));
    }
    setNow(day + c.answered);
    proxy->holdAnswersOf("");
    proxy->letGo();
    settleAll();
    EXPECT_EQ(wordOfRow(kLesson), word(c.shows));
    EXPECT_EQ(core::textAt(record(), in ? "u_begin_time" : "u_end_time"), std::string(c.sent).substr(0, 5));
}

INSTANTIATE_TEST_SUITE_P(AnsweredLate, SlowRecordsTest,
    ::testing::Values(SlowRecordsCase { "AcrossTheBound", Sign::In, "07:54:50", "07:59:00", "08:00:00", "CP_ALREADY_SIGN" },
        SlowRecordsCase { "AcrossTheTimeOut", Sign::Out, "09:54:30", "09:55:00", "09:55:40", "CP_NORMAL" }),
    [](const auto& info) { return std::string(info.param.name); });

// A program signs in to the lesson and is killed while the server holds its request. The next start
// comes while the request is still held: the day's records it downloads hold none of the sign, and
// it quits. The server then takes the sign. At the start after, the row shows it without another
// tap, and once settled the day is the phone's again.
TEST_F(SignsTheServerHoldsTest, ASignOfAKilledRunTakenAfterTheNextStartLookedShowsAtTheStartAfter)
{
    openTab("07:55:00");
    const std::string beacon = firstBeacon();
    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    ASSERT_TRUE(core::UserDefaults::standard().synchronize());
    TempDir dir;
    auto configPath = (dir.path() / "kestro.json").string();
    std::ofstream(configPath) << config.toJson().dump(2);
    auto home = core::AppHome::root().string();
    sandbox->setFault("RollCall_SignInSource", sandbox::Fault::held());

    auto first = startDriven(home, { "--config", configPath }, "2026-03-02 07:55:00");
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->write("tab 2\nbeacon add " + beacon + " 1 1\ntap id:menuHead\ntap " + word("CP_SIGNIN") + "\nwait 2\n"));
    ASSERT_TRUE(waitFor([&] { return sandbox->heldRequests() == 1; }, 60)) << "the sign-in reached the server";
    killTheHolder(first);

    auto script = (dir.path() / "next.txt").string();
    std::ofstream(script) << "now 2026-03-02 07:55:30\ntab 2\nexpect " << word("CP_STAYIN") << " in " << kLesson << "\n";
    ProgramRun next = runKestro("--home " + home + " --config " + configPath + " --script " + script);
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(sandbox->heldRequests(), 1u) << "the next start came and went while the request was held";

    sandbox->clearFault("RollCall_SignInSource");
    sandbox->releaseHeld();
    ASSERT_TRUE(waitFor([&] { return !core::textAt(serverRecord(), "u_begin_time").empty(); }, 20)) << "the server took the sign";

    setNow("2026-03-02 07:56:00");
    relaunch();
    launchApp();
    settleAll();
    EXPECT_EQ(core::textAt(record(), "u_begin_time"), "07:55") << "settled by the start";
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    EXPECT_EQ(wordOfRow(kLesson), word("CP_ALREADY_SIGN"));
    EXPECT_EQ(signIns(), 1u) << "no second tap";
    size_t asked = countOf("RollCall_SourceSignList");
    ASSERT_TRUE(driver.selectTab(0));
    settleAll();
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    EXPECT_EQ(countOf("RollCall_SourceSignList"), asked);
    EXPECT_EQ(wordOfRow(kLesson), word("CP_ALREADY_SIGN"));
}

// The note of a sign-in an earlier run sent at 07:54:50 and never heard the answer of, as earlier
// versions wrote it: with that moment but no lesson window, or the record key alone (which names no
// sign, so records can only settle it by the time: since the start). The start at 07:55:00 finds
// none of it in the day's records, which cannot settle it: the request may still be on its way. So
// the day is downloaded again whenever it is shown, and looked at once more when the time-out has
// passed and once more when LostAnswerCheck::kMayStillLand has; the server takes the sign before the
// start, before the first look or never. The row then shows what the server holds, and the day is
// the phone's again: no more looks.
enum class TakenBy { TheStart, TheLook, Never };
struct EarlierRunCase {
    const char* name;
    bool noteWithItsMoment;
    TakenBy taken;
    friend void PrintTo(const EarlierRunCase& c, std::ostream* os) { *os << c.name; }
};

class EarlierRunSignTest : public SignsTheServerHoldsTest, public ::testing::WithParamInterface<EarlierRunCase> { };

TEST_P(EarlierRunSignTest, ItsDayIsLookedAtAgainUntilTheRecordsShowItOrItCanNoLongerLand)
{
    const auto& c = GetParam();
    openTab("07:55:00");
    const std::string key = core::textAt(record(), "pk_kestro_syllabus_user");
    ASSERT_NO_FATAL_FAILURE(unheardSignInLeft(c.noteWithItsMoment ? std::optional<std::string>("2026-03-02 07:54:50") : std::nullopt));
    auto takes = [&] {
        ASSERT_NO_FATAL_FAILURE(serverTakes("RollCall_SignInSource", { key, "2", "07:54:50", "0", "0", "0", "", "" }));
    };
    if (c.taken == TakenBy::TheStart) {
        takes();
    }
    ui::Application::shared().reset();
    relaunch();
    launchApp();
    settleAll();
    const std::string before = word("CP_STAYIN"), after = word("CP_ALREADY_SIGN");

    size_t asked = countOf("RollCall_SourceSignList");
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    if (c.taken == TakenBy::TheStart) {
        EXPECT_EQ(countOf("RollCall_SourceSignList"), asked) << "settled by the start";
        EXPECT_EQ(wordOfRow(kLesson), after);
    } else {
        EXPECT_EQ(countOf("RollCall_SourceSignList"), asked + 1) << "the day is downloaded again when shown";
        EXPECT_EQ(wordOfRow(kLesson), before);
    }
    size_t shown = countOf("RollCall_SourceSignList");
    if (c.taken == TakenBy::TheLook) {
        takes();
    }
    pass(30);
    EXPECT_EQ(countOf("RollCall_SourceSignList"), shown) << "no look before the time-out has passed";
    pass(40);
    EXPECT_EQ(countOf("RollCall_SourceSignList"), shown + (c.taken == TakenBy::TheStart ? 0 : 1)) << "one look after it";
    EXPECT_EQ(wordOfRow(kLesson), c.taken == TakenBy::Never ? before : after) << "on the tab as it is shown";
    // Records that show a sign the note names settle it; the others wait for the bound's look.
    size_t looks = c.taken == TakenBy::TheStart ? 0 : c.taken == TakenBy::TheLook && c.noteWithItsMoment ? 1 : 2;
    pass(600);
    EXPECT_EQ(countOf("RollCall_SourceSignList"), shown + looks);
    ASSERT_TRUE(driver.selectTab(0));
    settleAll();
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    EXPECT_EQ(countOf("RollCall_SourceSignList"), shown + looks) << "settled: the phone's day";
    EXPECT_EQ(wordOfRow(kLesson), c.taken == TakenBy::Never ? before : after);
    EXPECT_EQ(signIns(), c.taken == TakenBy::Never ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(NoteLeft, EarlierRunSignTest,
    ::testing::Values(EarlierRunCase { "TakenBeforeTheStart", true, TakenBy::TheStart },
        EarlierRunCase { "TakenBeforeTheLook", true, TakenBy::TheLook }, EarlierRunCase { "NeverTaken", true, TakenBy::Never },
        EarlierRunCase { "EarlierVersionsNoteTakenBeforeTheLook", false, TakenBy::TheLook },
        EarlierRunCase { "EarlierVersionsNoteNeverTaken", false, TakenBy::Never }),
    [](const auto& info) { return std::string(info.param.name); });

// An earlier run's sign whose answer it never heard, which the server never took; its note, as the
// last version wrote it, names when the lesson's sign window closes (09:55), which no longer counts.
// Its request may land until LostAnswerCheck::kMayStillLand after it went out: the day is looked at
// once at its time-out, asked for whenever it is shown until then, looked at once as that passes,
// and then the phone's again: no more looks, however long the app stays, the window still open.
TEST_F(SignsTheServerHoldsTest, ASignNeverTakenIsAskedAboutUntilItCanNoLongerLandThenNoMore)
{
    openTab("07:55:00");
    ASSERT_NO_FATAL_FAILURE(unheardSignLeft(Sign::In, "2026-03-02 07:54:50"));
    ui::Application::shared().reset();
    relaunch();
    launchApp();
    settleAll();
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    auto asked = [this] { return countOf("RollCall_SourceSignList"); };
    auto showAgain = [this] {
        ASSERT_TRUE(driver.selectTab(0));
        settleAll();
        ASSERT_TRUE(driver.selectTab(1));
        settleAll();
    };
    size_t shown = asked();
    pass(70);
    EXPECT_EQ(asked(), shown + 1) << "one look at its time-out";
    pass(120);
    EXPECT_EQ(asked(), shown + 1);
    showAgain();
    EXPECT_EQ(asked(), shown + 2) << "asked for when shown before it can no longer land";
    EXPECT_EQ(wordOfRow(kLesson), word("CP_STAYIN"));
    leaveUntil("2026-03-02 08:00:00");
    settleAll();
    EXPECT_EQ(asked(), shown + 3) << "one look once it can no longer land";
    showAgain();
    pass(3600);
    showAgain();
    EXPECT_EQ(asked(), shown + 3) << "settled: the phone's day";
    EXPECT_TRUE(core::textAt(record(), "u_begin_time").empty());
    EXPECT_EQ(signIns(), 0u);
}

// A sign whose answer never came, noted for Monday; the start on Tuesday cannot download Monday's
// records (the server fails them). Monday picked in the calendar is downloaded, not read from the
// phone, and shows the sign the server holds.
TEST_F(SignsTheServerHoldsTest, APastDayWithAnUnheardSignIsDownloadedWhenTheStartCouldNot)
{
    openTab("07:55:00");
    const std::string key = core::textAt(record(), "pk_kestro_syllabus_user");
    ASSERT_NO_FATAL_FAILURE(unheardSignInLeft("2026-03-02 07:55:00"));
    ASSERT_NO_FATAL_FAILURE(serverTakes("RollCall_SignInSource", { key, "2", "07:55:00", "0", "0", "0", "", "" }));

    setNow("2026-03-03 08:10:00");
    headlineSeenOnTheTestsDay();
    sandbox->setFault("RollCall_SourceSignList", sandbox::Fault::failure());
    ui::Application::shared().reset();
    relaunch();
    launchApp();
    settleAll();
    ASSERT_TRUE(driver.selectTab(1));
    settleAll();
    sandbox->clearFault("RollCall_SourceSignList");
    EXPECT_EQ(core::textAt(record(), "u_begin_time"), "") << "the start could not settle it";

    sandbox->clearRequests();
    ASSERT_TRUE(tab()->calendar()->tapDate(shanghai("2026-03-02 00:00:00")));
    settleAll();
    ASSERT_EQ(requestsOf("RollCall_SourceSignList").size(), 1u) << "Monday's records are asked for";
    EXPECT_EQ(core::textAt(record(), "u_begin_time"), "07:55");
    // Signed in and never out: left early.
    EXPECT_EQ(wordOfRow(kLesson), word("CP_LEAVE_EARLY"));
}

} // namespace

// ---- A start that cannot read the defaults, where the student signs in again --------------------

namespace {

// The student of a start that begins as on a new phone: through the guide pages and the login card as
// 20150101, then to the study tab. What failed, with the screens on the way; "" when all went.
std::string signInAgainOnTheStudyTab()
{
    std::ostringstream out;
    ui::ScriptRunner runner(out);
    for (const char* line : { "swipe left", "swipe left", "tap id:guideEnter", "tap 登录", "type 20150101 into 学号",
             "type abc123 into 密码", "done", "tap 登录", "wait 2", "tab 2", "wait 2" })
        if (!runner.runLine(line))
            return std::string(line) + ": " + runner.lastError() + "\n" + out.str();
    return "";
}

// The English sign-in made offline waits (the defaults count it). The start that cannot read the
// defaults is where the student signs in again and uploads it: what the defaults still count is kept
// beside the store, and no start that can read them tells the sign lost.
TEST_P(UnreadableDefaultsTest, ASignUploadedByTheStartThatCannotReadTheDefaultsIsNeverToldLost)
{
    signInOfflineToEnglishAtTen();
    setNetwork(true);
    setNow("2026-03-02 10:40:00");
    startWhileTheDefaultsCannotBeRead(1, [this] {
        ASSERT_EQ(signInAgainOnTheStudyTab(), "");
        EXPECT_FALSE(alert());
        uploadFromTheList();
        ASSERT_EQ(signIns(), 1u);
        EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
        pass(1.5);
    });
    EXPECT_EQ(core::textAt(serverRecord(kEnglish), "u_begin_time"), "10:00");

    expectNothingToldAtTheNextStarts();
    expectTheOfflineListEmpty();
    EXPECT_EQ(signIns(), 1u);
}

// A sign-in and a sign-out made offline wait (counted 2); only the sign-in goes up while the defaults
// are read-only, and then the sign-out is lost from the store with its entry on the list. The start
// that cannot read the defaults finds the loss from what the list kept of their count, and tells it
// there, on the study tab the student signs in to.
TEST_P(UnreadableDefaultsTest, ALossFoundByTheStartThatCannotReadTheDefaultsIsToldThere)
{
    ASSERT_NO_FATAL_FAILURE(uploadTheSignInOfTwoWaiting([this] { readOnly(); }));
    ASSERT_NO_FATAL_FAILURE(loseTheWaitingSignOutWithItsEntry());
    startWhileTheDefaultsCannotBeRead(2, [this] {
        ASSERT_EQ(signInAgainOnTheStudyTab(), "");
        confirmAlert(word("CP_OFFLINE_UNREADABLE_TITLE"), word("CP_OFFLINE_LOST"));
    });
}

} // namespace
