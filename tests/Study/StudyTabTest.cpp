// The study tab against the in-process sandbox on the virtual clock (Monday 2026-03-02 08:00 unless
// a test moves it): which day it loads from where, the rows it shows, the countdown, the calendar and
// the menu with its device check.

#include "ScreenTest.h"

#include "Root/CPTabBarController.h"
#include "Class/Service/AppConfig.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/HeadlineDayStamp.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/UI/Study/CPCourseViewController.h"
#include "Class/UI/Study/CourseListCell.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Beacons.h"
#include "Platform/Device/Environment.h"
#include "Platform/Device/EventStore.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/Refresh.h"
#include "Platform/UI/Toast.h"

#include <cctype>
#include <set>

using namespace kestro;
using namespace kestro::testing;

namespace {

// The sandbox's student whose class has today's lessons around the clock and a full past week.
constexpr const char* kDemoWeekStudent = "20150201";

class StudyTabTest : public ScreenTest {
protected:
    // Signs in through the server as the user (the session record a login leaves), marks both day
    // stamps as yesterday's, launches and opens the study tab.
    std::shared_ptr<CPCourseViewController> openStudyTab(const std::string& code)
    {
        signIn(code, "abc123");
        auto& defaults = core::UserDefaults::standard();
        defaults.setString("2026-03-01", kTodayCourseKey);
        defaults.setString("2026-03-01", kTodayRecordKey);
        signedInAs(code, "abc123");
        launchApp();
        sandbox->clearRequests();
        driver.selectTab(1);
        settleAll();
        return screen();
    }
    // Whether a request is out or the tab still shows its loading overlay.
    bool busy() const
    {
        if (net::HttpClient::shared().inFlight() != 0)
            return true;
        auto top = std::dynamic_pointer_cast<CPCourseViewController>(driver.topController());
        if (!top)
            return false;
        for (const auto& v : top->view()->subviews())
            if (dynamic_cast<ui::LoadingOverlay*>(v.get()))
                return true;
        return false;
    }
    // Runs the main loop until every request of the tab is answered and handled.
    void settleAll() { settleUntilIdle([this] { return !busy(); }); }
    std::shared_ptr<CPCourseViewController> screen() const
    {
        return std::dynamic_pointer_cast<CPCourseViewController>(driver.topController());
    }
    // The lesson functions the sandbox received since the last call, as "function date".
    std::vector<std::string> lessonRequests()
    {
        std::vector<std::string> out;
        for (const auto& r : sandbox->requests())
            if (r.function == "RollCall_SourceListDay" || r.function == "RollCall_SourceSignList")
                out.push_back(r.function + " " + core::textAt(r.param, "date"));
        sandbox->clearRequests();
        return out;
    }
    // Leaves the tab and comes back (the tab appears again).
    void reappear()
    {
        driver.selectTab(0);
        settleAll();
        driver.selectTab(1);
        settleAll();
    }
    // The rows shown: lesson name and status word.
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        auto s = screen();
        auto table = s->listView();
        for (int i = 0; i < table->numberOfRowsInSection(0); ++i) {
            table->scrollToRowAtIndexPath(ui::IndexPath { 0, i }, ui::TableViewScrollPosition::None, false);
            auto cell = std::dynamic_pointer_cast<CourseListCell>(table->cellForRowAtIndexPath(ui::IndexPath { 0, i }));
            if (cell)
                out.push_back(cell->courseNameLabel()->text() + " " + cell->statusLabel()->text());
        }
        return out;
    }
    std::shared_ptr<CourseListCell> cellAt(int row)
    {
        return std::dynamic_pointer_cast<CourseListCell>(screen()->listView()->cellForRowAtIndexPath(ui::IndexPath { 0, row }));
    }
    static std::string stamp(const char* key) { return core::UserDefaults::standard().stringForKey(key).value_or(""); }
    static std::string word(const char* key) { return core::L(key); }
};

} // namespace

TEST_F(StudyTabTest, FirstAppearanceOfTheDayDownloadsLessonsThenRecordsAndLaterOnesAskNothing)
{
    auto tab = openStudyTab("20150101");
    ASSERT_TRUE(tab);
    EXPECT_EQ(lessonRequests(), (std::vector<std::string> { "RollCall_SourceListDay 2026-03-02", "RollCall_SourceSignList 2026-03-02" }));
    EXPECT_EQ(stamp(kTodayCourseKey), "2026-03-02");
    EXPECT_EQ(stamp(kTodayRecordKey), "2026-03-02");
    EXPECT_EQ(rows(), (std::vector<std::string> { "高等数学 " + word("CP_STAYIN"), "大学英语 " + word("CP_STAYIN"),
                          "程序设计基础 " + word("CP_STAYIN") }));
    EXPECT_EQ(tab->weekLabel()->text(), "03-02 (" + word("CP_MONDAY") + ")");
    // The download path adds no reminders; the next appearance reads the store and adds them, once.
    EXPECT_TRUE(device::EventStore().allEvents().empty());

    reappear();
    EXPECT_TRUE(lessonRequests().empty());
    EXPECT_EQ(device::EventStore().allEvents().size(), 3u);
    reappear();
    EXPECT_TRUE(lessonRequests().empty());
    EXPECT_EQ(device::EventStore().allEvents().size(), 3u);
    EXPECT_EQ(rows().size(), 3u);

    // Pulling the list down loads the same day again (from the store now).
    ASSERT_TRUE(tab->listView()->pullDown());
    settleAll();
    EXPECT_TRUE(lessonRequests().empty());
    EXPECT_FALSE(tab->listView()->refreshHeader()->isRefreshing());
    EXPECT_EQ(tab->listView()->refreshHeader()->refreshCount(), 1);
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(StudyTabTest, APastDayComesWithItsRecordsAndEveryStatusWordAndAFutureDayWithoutRecords)
{
    auto tab = openStudyTab(kDemoWeekStudent);
    ASSERT_TRUE(tab);
    lessonRequests();
    ASSERT_TRUE(driver.tap(ui::Query::id("weekChoose")));
    settleAll();

    // The past week of the demo student: every word of a day that is over.
    std::set<std::string> words;
    for (const char* day : { "2026-02-23", "2026-02-24", "2026-02-25", "2026-02-26", "2026-02-27" }) {
        ASSERT_TRUE(tab->calendar()->tapDate(shanghai(std::string(day) + " 00:00:00"))) << day;
        settleAll();
        EXPECT_EQ(lessonRequests(), (std::vector<std::string> { std::string("RollCall_SourceListDay ") + day,
                                        std::string("RollCall_SourceSignList ") + day }));
        for (const auto& row : rows())
            words.insert(row.substr(row.find(' ') + 1));
    }
    EXPECT_EQ(words, (std::set<std::string> { word("CP_NORMAL"), word("CP_LATE"), word("CP_LEAVE_EARLY"),
                         word("CP_ABSENTEEISM"), word("CP_LEAVE") }));
    EXPECT_EQ(tab->weekLabel()->text(), "02-27 (" + word("CP_FRIDAY") + ")");
    // Stored now: picking it again asks nothing.
    tab->calendar()->tapDate(shanghai("2026-02-24 00:00:00"));
    settleAll();
    EXPECT_TRUE(lessonRequests().empty());
    EXPECT_EQ(rows().size(), 2u);

    // A later day: its lessons, no records, never asked for.
    tab->calendar()->tapDate(shanghai("2026-03-04 00:00:00"));
    settleAll();
    EXPECT_EQ(lessonRequests(), (std::vector<std::string> { "RollCall_SourceListDay 2026-03-04" }));
    EXPECT_EQ(rows(), (std::vector<std::string> { "数据库原理 " + word("CP_STAYIN"), "编译原理 " + word("CP_STAYIN") }));
    // Returning from a pushed screen reloads the selected day, not today.
    driver.tap(ui::Query::text("数据库原理"));
    settleAll();
    EXPECT_EQ(driver.topController()->className(), "CourseDetail2ndViewController");
    driver.goBack();
    settleAll();
    EXPECT_EQ(tab->selectedDateStr(), "2026-03-04");
    EXPECT_TRUE(lessonRequests().empty());
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(StudyTabTest, TodayOfTheDemoStudentCoversEveryWindowAndPutsTheLessonOverLast)
{
    auto tab = openStudyTab(kDemoWeekStudent);
    ASSERT_TRUE(tab);
    // 06:00 (over, attended), 07:05 (ended, signed in, open for sign-out), 08:05 (open for sign-in, counting
    // down), 09:05 (not open yet).
    EXPECT_EQ(rows(), (std::vector<std::string> { "离散数学 " + word("CP_ALREADY_SIGN"), "操作系统 " + word("CP_STAYIN"),
                          "计算机网络 " + word("CP_STAYIN"), "软件工程导论 " + word("CP_NORMAL") }));
    EXPECT_TRUE(cellAt(1)->isShowTime());
    EXPECT_FALSE(cellAt(0)->isShowTime());
    EXPECT_FALSE(cellAt(2)->isShowTime());
}

// A lesson database lost before a start while no sign waited in it for its upload: one the app cannot
// read (its header, not a database at all, or the pages after the first, where the tables are), a
// link to nothing in its place, or one emptied. Nothing the student made is lost: the start tells
// nothing, keeps what it could not read beside the fresh database and says so in the log.
class StoreLostWithNothingWaitingTest : public StudyTabTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(StoreLostWithNothingWaitingTest, TheStartKeepsItAsideAndTellsOnlyTheLog)
{
    const std::string how = GetParam();
    core::files::ensureDirectory(core::AppHome::documents());
    auto path = LessonStore::databasePath();
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    std::string damaged;
    if (how == "header" || how == "pages") {
        damaged = how == "header" ? std::string(8192, 'x') : core::files::read(path).value_or("");
        if (how == "pages") {
            ASSERT_GT(damaged.size(), 4096u);
            for (size_t i = 4096; i < damaged.size(); ++i)
                damaged[i] = static_cast<char>(0xA5 ^ (i * 31));
        }
        ASSERT_TRUE(core::files::writeAtomically(path, damaged));
    } else if (how == "a link to nothing") {
        core::fs::remove(path);
        core::fs::create_symlink(core::AppHome::root() / "gone" / "kestro_db.sqlite", path);
    } else {
        core::fs::resize_file(path, 0);
    }
    TempDir logDir;
    auto logFile = logDir.path() / "kestro.log";
    core::log::setFile(logFile.string());
    relaunch();
    auto tab = openStudyTab(kDemoWeekStudent);
    core::log::setFile("");
    ASSERT_TRUE(tab);
    EXPECT_FALSE(alert()) << alert()->title << ": " << alert()->message;
    std::string kept;
    for (auto& entry : core::fs::directory_iterator(core::AppHome::documents()))
        if (entry.path().filename().string().starts_with("kestro_db.sqlite.unreadable-"))
            kept = entry.path().filename().string();
    std::string log = core::files::read(logFile).value_or("");
    if (how == "emptied") {
        EXPECT_TRUE(kept.empty());
        EXPECT_NE(log.find("the lesson database was emptied or removed since it was last opened"), std::string::npos) << log;
    } else {
        ASSERT_FALSE(kept.empty());
        EXPECT_NE(log.find("it was kept as " + kept + " and a new one was started"), std::string::npos) << log;
        if (how == "a link to nothing")
            EXPECT_TRUE(core::fs::is_symlink(core::fs::symlink_status(core::AppHome::documents() / kept)));
        else
            EXPECT_EQ(core::files::read(core::AppHome::documents() / kept), damaged);
    }
    // The fresh database serves the day.
    EXPECT_EQ(rows().size(), 4u);

    // Nor does the tab's next appearance or the next start tell anything.
    driver.selectTab(0);
    settleAll();
    driver.selectTab(1);
    settleAll();
    EXPECT_FALSE(alert());
    relaunchApp();
    driver.selectTab(1);
    settleAll();
    EXPECT_FALSE(alert());
    EXPECT_EQ(rows().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Lost, StoreLostWithNothingWaitingTest,
    ::testing::Values("header", "pages", "a link to nothing", "emptied"), [](const auto& info) {
        std::string name = info.param;
        std::erase(name, ' ');
        return name;
    });

TEST_F(StudyTabTest, ALessonDatabaseHeldByAnotherProgramIsToldOfAndLeftAlone)
{
    core::files::ensureDirectory(core::AppHome::documents());
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    auto before = core::files::read(LessonStore::databasePath());
    LockedByAnotherProcess other(LessonStore::databasePath());
    ASSERT_TRUE(other.locked());
    relaunch();
    auto tab = openStudyTab(kDemoWeekStudent);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title, word("CP_OFFLINE_UNREADABLE_TITLE"));
    EXPECT_EQ(alert()->message, word("CP_OFFLINE_LOCKED"));
    ASSERT_TRUE(driver.pressAlertButton(word("CP_CONFIRMS")));
    settleAll();
    for (auto& entry : core::fs::directory_iterator(core::AppHome::documents()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("kestro_db.sqlite.unreadable-")) << entry.path();
    EXPECT_EQ(core::files::read(LessonStore::databasePath()), before);
    // Said once while the lock lasts.
    driver.selectTab(0);
    settleAll();
    driver.selectTab(1);
    settleAll();
    EXPECT_FALSE(alert());
}

TEST_F(StudyTabTest, TodaysOrderChangesTheSecondAfterALessonsSignOutCloses)
{
    setNow("2026-03-02 09:55:00");
    auto tab = openStudyTab("20150101");
    ASSERT_TRUE(tab);
    EXPECT_EQ(rows().front(), "高等数学 " + word("CP_STAYIN"));
    setNow("2026-03-02 09:55:01");
    reappear();
    EXPECT_EQ(rows(), (std::vector<std::string> { "大学英语 " + word("CP_STAYIN"), "程序设计基础 " + word("CP_STAYIN"),
                          "高等数学 " + word("CP_ABSENTEEISM") }));
}

TEST_F(StudyTabTest, TheCountdownStartsInsideFifteenMinutesTicksEachSecondAndEndsAtTheStart)
{
    setNow("2026-03-02 09:40:00");
    auto tab = openStudyTab("20150101");
    ASSERT_TRUE(tab);
    struct Case {
        const char* now;
        bool shown;
    } cases[] = {
        { "2026-03-02 09:45:00", false }, // exactly 15 minutes before 10:00
        { "2026-03-02 09:45:01", true },
    };
    for (const auto& c : cases) {
        setNow(c.now);
        reappear();
        int shown = 0;
        for (int i = 0; i < tab->listView()->numberOfRowsInSection(0); ++i)
            shown += cellAt(i)->isShowTime() ? 1 : 0;
        EXPECT_EQ(shown, c.shown ? 1 : 0) << c.now;
        EXPECT_EQ(tab->runningCountdowns(), c.shown ? 1u : 0u) << c.now;
    }

    // 高等数学 is over by now and last: 大学英语 (10:00) is the first row.
    setNow("2026-03-02 09:57:30");
    reappear();
    auto english = cellAt(0);
    ASSERT_EQ(english->courseNameLabel()->text(), "大学英语");
    ASSERT_TRUE(english->isShowTime());
    EXPECT_EQ(english->showTime()->text(), "2分30秒") << "the time left, from the first drawing on";
    driver.wait(1);
    EXPECT_EQ(english->showTime()->text(), "2分29秒");
    driver.wait(148);
    EXPECT_EQ(cellAt(0)->showTime()->text(), "0分01秒");
    driver.wait(1);
    EXPECT_FALSE(cellAt(0)->isShowTime());
    EXPECT_TRUE(cellAt(0)->timeView()->isHidden());
    EXPECT_EQ(tab->runningCountdowns(), 0u);
    reappear();
    EXPECT_FALSE(cellAt(0)->isShowTime());

    // Choosing another day stops the count; the row it was for is gone and nothing is redrawn for it.
    setNow("2026-03-02 13:50:00");
    reappear();
    EXPECT_EQ(tab->runningCountdowns(), 1u);
    tab->calendar()->tapDate(shanghai("2026-03-03 00:00:00"));
    settleAll();
    EXPECT_EQ(tab->runningCountdowns(), 0u);
    driver.wait(700);
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(StudyTabTest, TheCalendarSlidesDownUnderTheBarAndBackMovingTheBandListAndMenu)
{
    auto tab = openStudyTab("20150101");
    ASSERT_TRUE(tab);
    double w = tab->view()->width();
    double h = tab->view()->height();
    EXPECT_EQ(tab->temp()->frame(), (ui::Rect { 0, -136, w, 200 }));
    EXPECT_EQ(tab->headView()->frame(), (ui::Rect { 0, 64, w, 40 }));
    EXPECT_EQ(tab->rightBtn()->center(), (ui::Point { w + 60, 200 }));
    EXPECT_EQ(tab->calendar()->headerTitle(), "MARCH 2026");
    EXPECT_EQ(tab->calendar()->weekdaySymbols().front(), "S");

    // Open the menu first: showing the calendar closes it.
    tab->rightBtn()->showMenu();
    ASSERT_TRUE(tab->rightBtn()->isOpen());
    ASSERT_TRUE(driver.tap(tab->calendarBtn()));
    settleAll();
    EXPECT_TRUE(tab->isShowCanlendarView());
    EXPECT_FALSE(tab->rightBtn()->isOpen());
    EXPECT_EQ(tab->temp()->frame(), (ui::Rect { 0, 64, w, 200 }));
    EXPECT_EQ(tab->headView()->frame(), (ui::Rect { 0, 264, w, 40 }));
    EXPECT_EQ(tab->listView()->frame(), (ui::Rect { 0, 304, w, h - 304 - 49 }));
    EXPECT_EQ(tab->rightBtn()->center(), (ui::Point { w + 50, 400 }));
    EXPECT_TRUE(driver.find(ui::Query::id("2026-03-18")));

    // Picking a day keeps the calendar shown; the title button hides it again.
    ASSERT_TRUE(driver.tap(ui::Query::id("2026-03-03")));
    settleAll();
    EXPECT_TRUE(tab->isShowCanlendarView());
    EXPECT_EQ(tab->weekLabel()->text(), "03-03 (" + word("CP_TUESDAY") + ")");
    ASSERT_TRUE(driver.tap(ui::Query::id("weekChoose")));
    settleAll();
    EXPECT_FALSE(tab->isShowCanlendarView());
    EXPECT_EQ(tab->temp()->frame(), (ui::Rect { 0, -136, w, 200 }));
    EXPECT_EQ(tab->headView()->frame(), (ui::Rect { 0, 64, w, 40 }));
    EXPECT_EQ(tab->listView()->frame(), (ui::Rect { 0, 104, w, h - 104 - 49 }));
    EXPECT_EQ(tab->rightBtn()->center(), (ui::Point { w + 50, 200 }));
}

TEST_F(StudyTabTest, EveryMenuActionPassesTheDeviceCheckFirst)
{
    auto tab = openStudyTab("20150101");
    ASSERT_TRUE(tab);
    ASSERT_TRUE(tab->rightBtn());
    // Past the check an action goes on: the sign-in runs, the early sign-out asks first, the leave
    // form opens. A person lets it run, declines and comes back to the tab.
    auto backToTheTab = [&] {
        settleUntilIdle();
        driver.wait(60);
        settle();
        if (alert()) {
            ASSERT_TRUE(driver.pressAlertButton(core::L("CP_CANCLE")));
        }
        if (driver.topController() != tab) {
            ASSERT_TRUE(driver.goBack());
        }
        driver.settle();
        ASSERT_EQ(driver.topController(), tab);
    };
    struct Case {
        const char* user;
        std::string boundDevice;
        bool demoConfigured;   // the configuration lists the sandbox's demo account
        const char* toastKey;  // "" when the check passes
    } cases[] = {
        { "20150101", "", true, "CP_FIRST_BOUNDDEVICE" },
        { "20150102", "1234567801", true, "CP_DEVICENOMATCH_ACCOUNT" },
        { "20150101", DeviceIDManager::getSSID(), true, "" },
        { "demo2015", "", true, "" },
        { "demo2015", "1234567801", true, "" },
        { "demo2015", "", false, "CP_FIRST_BOUNDDEVICE" },
        { "xdemo2015", "", true, "CP_FIRST_BOUNDDEVICE" }, // "demo" in the number is not enough
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " bound to '" + c.boundDevice + "'" + (c.demoConfigured ? "" : ", no demo accounts"));
        auto config = *AppConfig::current();
        config.demoAccounts = c.demoConfigured ? std::vector<std::string> { "demo2015" } : std::vector<std::string> {};
        AppConfig::setCurrent(config);
        LoginUserInfo::setValue("user_code", c.user);
        LoginUserInfo::setValue("client_id", c.boundDevice);
        for (const char* item : { "CP_SIGNIN", "CP_SIGNOUT", "CP_LEAVE" }) {
            ui::ToastLog::shared().clear();
            ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
            driver.settle();
            ASSERT_TRUE(driver.tap(driver.pressTarget(ui::Query::key(item), tab->rightBtn())));
            EXPECT_FALSE(tab->rightBtn()->isOpen()) << item; // closed before the action
            auto toast = driver.lastToast();
            if (*c.toastKey) {
                EXPECT_EQ(toast.value_or(""), core::L(c.toastKey)) << item;
            } else {
                EXPECT_FALSE(toast) << item;
                backToTheTab();
            }
        }
    }
}

TEST_F(StudyTabTest, TheMenusLeaveItemOpensTheLeaveFormWithoutTheTabBar)
{
    auto tab = openStudyTab("demo2015");
    ASSERT_TRUE(tab && tab->rightBtn());
    ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
    driver.settle();
    ASSERT_TRUE(driver.tap(driver.pressTarget(ui::Query::key("CP_LEAVE"), tab->rightBtn())));
    settle();
    EXPECT_EQ(topScreenName(), "AskLeaveViewController");
    ASSERT_TRUE(tab->navigationController());
    EXPECT_TRUE(tab->navigationController()->topViewController()->hidesBottomBarWhenPushed);
}

TEST_F(StudyTabTest, AnotherRoleGetsNeitherMenuNorRows)
{
    auto tab = openStudyTab("T20100001");
    ASSERT_TRUE(tab);
    EXPECT_FALSE(tab->rightBtn());
    EXPECT_EQ(tab->listView()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(lessonRequests().empty());
}

// The date band names the day the phone's clock shows: date and weekday both in the phone's zone,
// wherever the phone is (the moments below fall on another day in the school's zone).
struct DateBandZoneCase {
    const char* zone;
    const char* shanghaiNow; // the clock, written in Asia/Shanghai
    const char* today;       // the band's first text: "MM-dd" and the weekday key
    const char* todayWeekday;
    const char* picked; // a day picked in the calendar, as the calendar's id
    const char* pickedText;
    const char* pickedWeekday;
};

class StudyTabZoneTest : public StudyTabTest, public ::testing::WithParamInterface<DateBandZoneCase> { };

TEST_P(StudyTabZoneTest, TheDateBandShowsTheWeekdayOfTheDateItShows)
{
    const auto& c = GetParam();
    setNow(c.shanghaiNow);
    device::Environment::current().setTimeZone(c.zone);
    HeadlineDayStamp::setTime(core::DateFormatter("yyyy-MM-dd").string(core::Clock::current().now()));
    auto tab = openStudyTab("20150101");
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->weekLabel()->text(), std::string(c.today) + " (" + word(c.todayWeekday) + ")");

    ASSERT_TRUE(driver.tap(ui::Query::id("weekChoose")));
    settleAll();
    ASSERT_TRUE(driver.tap(ui::Query::id(c.picked)));
    settleAll();
    EXPECT_EQ(tab->weekLabel()->text(), std::string(c.pickedText) + " (" + word(c.pickedWeekday) + ")");
}

INSTANTIATE_TEST_SUITE_P(Zones, StudyTabZoneTest,
    ::testing::Values(
        // Monday 10:00 in Los Angeles is Tuesday 02:00 in Shanghai.
        DateBandZoneCase { "America/Los_Angeles", "2026-12-15 02:00:00", "12-14", "CP_MONDAY", "2026-12-16", "12-16", "CP_WEDNESDAY" },
        // Monday 01:00 in Auckland is Sunday 20:00 in Shanghai; a picked day starts at its midnight.
        DateBandZoneCase { "Pacific/Auckland", "2026-12-13 20:00:00", "12-14", "CP_MONDAY", "2026-12-16", "12-16", "CP_WEDNESDAY" }),
    [](const ::testing::TestParamInfo<DateBandZoneCase>& info) {
        std::string name = info.param.zone;
        for (auto& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// ---- The morning after ---------------------------------------------------------------------------

namespace {

// The app is left open from Monday 15:00 until Tuesday 07:52, when 线性代数 (A102, 08:00) is open for
// sign-in: the study tab stays shown, the app goes to the background and comes back, or the student
// is on another tab and comes back. A tab whose day was today follows the new day (band, calendar,
// list, the day's downloads) and Monday's reminders go; a day picked in the calendar stays picked.
// Either way 签到 signs in to 线性代数.
enum class Overnight { Shown, InTheBackground, OnAnotherTab };
struct OvernightCase {
    const char* name;
    Overnight how;
    const char* picked; // a day picked in the calendar before the night ("" for none)
    friend void PrintTo(const OvernightCase& c, std::ostream* os) { *os << c.name; }
};

constexpr const char* kA102Beacon = "904AC522-75C6-5936-AFA8-EFC9C216AA43";

class OvernightTest : public StudyTabTest, public ::testing::WithParamInterface<OvernightCase> { };

TEST_P(OvernightTest, ATabWhoseDayWasTodayFollowsTheNewDayAndTheSignInFindsItsLesson)
{
    const auto& c = GetParam();
    setNow("2026-03-02 15:00:00");
    auto tab = openStudyTab("demo2015");
    ASSERT_TRUE(tab);
    reappear(); // Monday's reminders are put into the calendar
    ASSERT_EQ(device::EventStore().allEvents().size(), 3u);
    std::vector<std::string> pickedRows;
    if (*c.picked) {
        ASSERT_TRUE(driver.tap(ui::Query::id("weekChoose")));
        settleAll();
        // Last month's page, then the day.
        ASSERT_TRUE(driver.tap(ui::Query::id("calendar-previous")));
        settleAll();
        ASSERT_TRUE(driver.tap(ui::Query::id(c.picked)));
        settleAll();
        pickedRows = rows();
        ASSERT_FALSE(pickedRows.empty());
    }
    lessonRequests();

    if (c.how == Overnight::OnAnotherTab) {
        ASSERT_TRUE(driver.selectTab(0));
        settleAll();
    }
    leaveUntil("2026-03-03 07:52:00", c.how == Overnight::InTheBackground);
    if (c.how == Overnight::OnAnotherTab) {
        ASSERT_TRUE(driver.selectTab(1));
    }
    settleAll();

    if (*c.picked) {
        EXPECT_EQ(tab->selectedDateStr(), c.picked);
        EXPECT_EQ(rows(), pickedRows);
    } else {
        EXPECT_EQ(tab->selectedDateStr(), "2026-03-03");
        EXPECT_EQ(tab->weekLabel()->text(), "03-03 (" + word("CP_TUESDAY") + ")");
        ASSERT_TRUE(tab->calendar()->selectedDate());
        EXPECT_EQ(*tab->calendar()->selectedDate(), shanghai("2026-03-03 00:00:00"));
        EXPECT_EQ(lessonRequests(), (std::vector<std::string> { "RollCall_SourceListDay 2026-03-03", "RollCall_SourceSignList 2026-03-03" }));
        EXPECT_EQ(rows(), (std::vector<std::string> { "线性代数 " + word("CP_STAYIN"), "大学物理 " + word("CP_STAYIN"),
                              "数据结构 " + word("CP_STAYIN") }));
    }
    for (const auto& event : device::EventStore().allEvents())
        EXPECT_GE(event.startDate, shanghai("2026-03-03 00:00:00")) << event.title << " of Monday is still a reminder";

    device::BeaconService::current().add(device::Beacon { kA102Beacon, 1, 1 });
    ui::ToastLog::shared().clear();
    ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
    driver.settle();
    ASSERT_TRUE(driver.tap(word("CP_SIGNIN")));
    // The server's time (and the day's lessons when the phone lacks them), then the beacon's seconds.
    settle();
    driver.wait(2);
    settleAll();
    EXPECT_EQ(lastToast(), word("CP_SIGN_SUCCESS"));
    ASSERT_EQ(countOf("RollCall_SignInSource"), 1u);
    if (!*c.picked)
        EXPECT_EQ(rows().front(), "线性代数 " + word("CP_ALREADY_SIGN"));
    else
        EXPECT_EQ(rows(), pickedRows) << "the picked day stays shown";
}

INSTANTIATE_TEST_SUITE_P(MorningAfter, OvernightTest,
    ::testing::Values(OvernightCase { "ShownAllNight", Overnight::Shown, "" },
        OvernightCase { "InTheBackground", Overnight::InTheBackground, "" },
        OvernightCase { "OnAnotherTab", Overnight::OnAnotherTab, "" },
        OvernightCase { "PickedDayShownAllNight", Overnight::Shown, "2026-02-26" },
        OvernightCase { "PickedDayInTheBackground", Overnight::InTheBackground, "2026-02-26" },
        OvernightCase { "PickedDayOnAnotherTab", Overnight::OnAnotherTab, "2026-02-26" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
