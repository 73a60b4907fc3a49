// The screenless lesson sign-in against the in-process sandbox with simulated beacons: how an accepted
// sign-in is classed and written into the phone's record, and how every sign-in that does not go
// through still ends the loading indication with a reason.
//
// 20150101's first lesson on Monday 2026-03-02 is 高等数学 08:00-09:40 (sign-in from 07:50).

#include "ScreenTest.h"

#include "Class/Service/LessonStore.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/Unreached/CourseSignManeger.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Beacons.h"
#include "Platform/Device/Bluetooth.h"
#include "Platform/Net/HttpClient.h"

#include <algorithm>
#include <cctype>

using namespace kestro;
using namespace kestro::testing;

namespace {

struct SignEvents : CourseSignManegerDelegate {
    std::vector<std::string> events;
    void startLoadingView() override { events.push_back("start"); }
    void endLoadingView() override { events.push_back("end"); }
    void showToastView(const std::string& text) override { events.push_back("toast:" + text); }
};

class CourseSignManegerTest : public ScreenTest {
protected:
    std::shared_ptr<CourseSignManeger> manager;
    std::shared_ptr<SignEvents> events = std::make_shared<SignEvents>();

    // Signs in at the time, takes the server time and downloads the day into the store.
    void prepare(const std::string& time = "08:00:00")
    {
        setNow("2026-03-02 " + time);
        signIn("20150101", "abc123");
        LessonStore::createTable(LessonStore::kDatabaseFileName);
        manager = CourseSignManeger::sharedInstance();
        manager->setDelegate(events);
        manager->getCourseWillBeSignIn();
        drain();
        manager->requestUserDaySourceListInfo("2026-03-02");
        manager->requestUserSourceSignListInfo("2026-03-02", "");
        drain();
    }
    void drain()
    {
        for (int i = 0; i < 100; ++i) {
            settle();
            if (net::HttpClient::shared().inFlight() == 0)
                return;
            core::RunLoop::main().runUntil([] { return net::HttpClient::shared().inFlight() == 0; }, 0.2);
        }
    }
    void pass(double seconds)
    {
        core::RunLoop::main().advance(seconds);
        drain();
    }
    // The store's row of the first lesson, as the lookup gives it, with what a caller adds.
    static core::Value lesson()
    {
        auto rows = LessonStore::selectCourseWillSignIn("08:00:00", "2026-03-02");
        EXPECT_FALSE(rows.empty());
        if (rows.empty())
            return core::Value::object();
        core::Value row = rows[0];
        row["sign_in_type"] = "2";
        row["late_time_length"] = "0";
        return row;
    }
    static core::Value storedRecord(const core::Value& lesson)
    {
        auto rows = LessonStore::selectData(LessonStore::createSelectSql(
            core::Value { { "key", "pk_kestro_syllabus_user" }, { "value", core::textAt(lesson, "pk_kestro_syllabus_user") } },
            LessonStore::kRecordTable));
        return rows.empty() ? core::Value() : rows[0];
    }
    static void beaconInRange(const core::Value& lesson)
    {
        std::string list = core::textAt(lesson, "uuid");
        device::BeaconService::current().add(device::Beacon { list.substr(0, list.find(',')), 1, 1 });
    }
    std::vector<std::string> signEvents(const std::string& lastToast) const
    {
        return { "start", "end", "toast:" + lastToast };
    }
};

TEST_F(CourseSignManegerTest, TakesTheServerTimeInTheCalendarYearAndFindsTheOpenLesson)
{
    // 2026-12-28 is a Monday whose week already counts to 2027.
    setNow("2026-12-28 07:55:00");
    signIn("20150101", "abc123");
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    manager = CourseSignManeger::sharedInstance();
    EXPECT_EQ(manager->getCourseRecordInfoFromDB(), std::nullopt) << "no time has arrived yet";
    EXPECT_EQ(manager->getCourseWillBeSignIn(), std::nullopt);
    drain();
    EXPECT_EQ(manager->nowDayStr(), "2026-12-28");
    EXPECT_EQ(manager->nowTimeStr(), "07:55:00");
    manager->requestUserDaySourceListInfo("2026-12-28");
    manager->requestUserSourceSignListInfo("2026-12-28", "");
    drain();
    auto open = manager->getCourseRecordInfoFromDB();
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(core::textAt((*open)[0], "lesson_name"), "高等数学");

    // A refused time: the phone's clock serves.
    sandbox->setFault("System_DateTime", sandbox::Fault::answer({ { "state", -1 }, { "info", "维护中" } }));
    setNow("2026-12-28 10:01:02");
    manager->requestDateTime();
    drain();
    EXPECT_EQ(manager->nowTimeStr(), "10:01:02");
    // A failed request changes nothing.
    sandbox->setFault("System_DateTime", sandbox::Fault::failure());
    setNow("2026-12-28 11:00:00");
    manager->requestDateTime();
    drain();
    EXPECT_EQ(manager->nowTimeStr(), "10:01:02");
}

TEST_F(CourseSignManegerTest, DownloadsSignRecordsOnlyWhenTheDayStampIsAnotherDay)
{
    prepare();
    sandbox->clearRequests();
    core::UserDefaults::standard().setString("2026-03-02", kTodayRecordKey);
    manager->requestUserSourceSignListInfo("2026-03-02", "");
    drain();
    EXPECT_EQ(countOf("RollCall_SourceSignList"), 0u);
    core::UserDefaults::standard().setString("2026-03-01", kTodayRecordKey);
    manager->requestUserSourceSignListInfo("2026-03-02", "");
    drain();
    EXPECT_EQ(countOf("RollCall_SourceSignList"), 1u);
    // Rows stored already stay as they are.
    EXPECT_EQ(manager->saveRecordList2DB(core::Value { { "sign_record_list", { storedRecord(lesson()) } } }), 0);
}

struct ClassCase {
    const char* time;        // the sign-in time the caller gives
    int status;              // the stored course_signed_in_status afterwards (0: unchanged)
    const char* lateMinutes; // the stored late_time_length (the record's own "0" when none is written)
    const char* storedTime;  // the stored u_begin_time
};

class CourseSignClassTest : public CourseSignManegerTest, public ::testing::WithParamInterface<ClassCase> { };

TEST_P(CourseSignClassTest, AnAcceptedSignInIsClassedAgainstTheLessonsBegin)
{
    const auto& c = GetParam();
    prepare();
    // The server accepts whatever time it is given, so the phone's classing alone decides.
    sandbox->setFault("RollCall_SignInSource", sandbox::Fault::answer({ { "state", 1 }, { "info", "签到成功" } }));
    auto row = lesson();
    beaconInRange(row);
    manager->courseSignIn(c.time, row);
    pass(2);
    ASSERT_EQ(countOf("RollCall_SignInSource"), 1u);
    EXPECT_EQ(core::textAt(requestsOf("RollCall_SignInSource")[0].param, "u_begin_time"), c.time);
    auto stored = storedRecord(row);
    EXPECT_EQ(core::intAt(stored, "course_signed_in_status"), c.status);
    if (c.status == 0) {
        EXPECT_EQ(events->events, signEvents(core::L("CP_SIGN_SAVEFAIL")));
        return;
    }
    EXPECT_EQ(events->events, signEvents("《高等数学》签到成功"));
    EXPECT_EQ(core::textAt(stored, "late_time_length"), c.lateMinutes);
    EXPECT_EQ(core::textAt(stored, "u_begin_time"), c.storedTime);
}

INSTANTIATE_TEST_SUITE_P(Times, CourseSignClassTest,
    ::testing::Values(ClassCase { "07:55", 1, "0", "07:55" },        // before the begin: on time
        ClassCase { "08:00", 1, "0", "08:00" },                       // at the begin: on time, no late minutes
        ClassCase { "08:00:00", 1, "0", "08:00" },                    // with seconds, read the same
        ClassCase { "08:00:30", 2, "0", "08:00" },                   // half a minute after: late
        ClassCase { "08:07", 2, "7", "08:07" },
        ClassCase { "08:07:59", 2, "7", "08:07" },
        ClassCase { "09:40", 2, "100", "09:40" },                    // accepted at the end: still late
        ClassCase { "10:15", 2, "135", "10:15" },
        ClassCase { "8点07分", 0, "", "" }));                        // unreadable: not written, said so

TEST_F(CourseSignManegerTest, ASignInAgainstTheRealServerIsRecordedAndIdentifiersMatchInAnyCase)
{
    prepare("08:07:00");
    auto row = lesson();
    beaconInRange(row);
    std::string lower = core::textAt(row, "uuid");
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    row["uuid"] = lower;
    manager->courseSignIn("08:07", row);
    pass(2);
    EXPECT_EQ(events->events, signEvents("《高等数学》签到成功"));
    auto stored = storedRecord(row);
    EXPECT_EQ(core::intAt(stored, "course_signed_in_status"), 2);
    EXPECT_EQ(core::textAt(stored, "late_time_length"), "7");
}

struct NoSightingCase {
    const char* name;
    const char* expectedKey; // the localised text told (or the literal text when no key)
};

class CourseSignNoSightingTest : public CourseSignManegerTest, public ::testing::WithParamInterface<NoSightingCase> { };

TEST_P(CourseSignNoSightingTest, EveryPathWithoutARecordEndsTheLoadingWithAReason)
{
    const std::string name = GetParam().name;
    prepare();
    auto row = lesson();
    if (name == "no identifiers")
        row["uuid"] = "";
    else if (name == "identifiers not text")
        row["uuid"] = 42;
    else if (name != "no beacon")
        beaconInRange(row);
    if (name == "radio off")
        device::BluetoothRadio::current().setState(device::BluetoothState::PoweredOff);
    if (name == "refused")
        sandbox->setFault("RollCall_SignInSource", sandbox::Fault::answer({ { "state", -1 }, { "info", "不在签到时间内" } }));
    if (name == "failed")
        sandbox->setFault("RollCall_SignInSource", sandbox::Fault::failure());
    auto before = storedRecord(row);

    manager->courseSignIn("08:00", row);
    pass(25);
    std::string expected = core::Localization::hasKey(GetParam().expectedKey) ? core::L(GetParam().expectedKey)
                                                                               : GetParam().expectedKey;
    EXPECT_EQ(events->events, signEvents(expected));
    EXPECT_EQ(storedRecord(row), before);
    EXPECT_FALSE(manager->isSigningIn());
}

INSTANTIATE_TEST_SUITE_P(Paths, CourseSignNoSightingTest,
    ::testing::Values(NoSightingCase { "no identifiers", "CP_NOBEACON_LESSON" },
        NoSightingCase { "identifiers not text", "CP_NOBEACON_LESSON" },
        NoSightingCase { "no beacon", "CP_NOSEARCH_CALLGOD" },
        NoSightingCase { "radio off", "CP_SCAN_FAIL" },
        NoSightingCase { "refused", "不在签到时间内" },
        NoSightingCase { "failed", "CP_DATAEXCEPTION" }),
    [](const auto& info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

} // namespace
