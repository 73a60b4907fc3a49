// The internship screens against the sandbox: signing by time of day and circle, the log written
// with the sign-out and its pictures, the log list and detail, editing a log, the companies, the
// attendance record and the location map.

#include "ScreenTest.h"
#include "support/FormFunction.h"
#include "support/KeepAliveCutter.h"
#include "support/StillOnItsWay.h"
#include "support/SandboxProxy.h"

#include "Class/Category/UIImageLetterAvatar.h"
#include "Class/Service/PracticeService.h"
#include "Class/Service/PracticeSignFlow.h"
#include "Class/UI/Practice/ChangePracticeLogController.h"
#include "Class/UI/Practice/PracticeBaseController.h"
#include "Class/UI/Practice/PracticeCompanyController.h"
#include "Class/UI/Practice/PracticeDetailController.h"
#include "Class/UI/Practice/PracticeListController.h"
#include "Class/UI/Practice/PracticeLocationViewController.h"
#include "Class/UI/Practice/PracticeLogDetailController.h"
#include "Class/UI/Practice/PracticeLogListController.h"
#include "Class/UI/Practice/PracticeRecordController.h"
#include "Class/UI/Practice/PublishLogController.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/Toast.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/Device/Location.h"
#include "Platform/Device/PhotoLibrary.h"
#include "Sandbox/http/Envelope.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace kestro::testing {
namespace {

std::string projectPk(const std::string& which)
{
    return core::md5Hex("kestro-sandbox|practice|project|" + which);
}

// A point `metres` north of `c`.
device::Coordinate north(device::Coordinate c, double metres)
{
    c.latitude += metres / (device::kEarthRadiusMeters * std::numbers::pi / 180);
    return c;
}

device::LocationService& phone()
{
    return device::LocationService::current();
}

class PracticeTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        signIn("20150101", "abc123");
        phone().reset();
        phone().setAuthorizationStatus(device::AuthorizationStatus::Always);
        phone().setCoordinate(30.27, 120.15);
        phone().setFormattedAddress("浙江省杭州市西湖区文三路90号");
        device::PhotoLibrary::current().reset();
    }

    // The sign screen of a project, with its detail and first position taken.
    std::shared_ptr<PracticeDetailController> openSignScreen(const std::string& which)
    {
        auto screen = std::make_shared<PracticeDetailController>();
        screen->setPracticepk(projectPk(which));
        show(screen);
        waitForReplies("RollCall_Practice_Detail");
        settle();
        return screen;
    }

    // A day of the log project signed in at 08:30 and out at 18:00, company B the default: the sign
    // screen, with the log screen its sign-out opened on top (null if it did not open).
    std::shared_ptr<PracticeDetailController> openLogForm()
    {
        auto companies = std::make_shared<PracticeCompanyController>();
        show(companies);
        waitForReplies("RollCall_Practice_Addrs_List");
        settle();
        if (companies->dataArray.size() != 2u)
            return nullptr;
        companies->defaultData({ 0, 1 }, "1");
        waitForReplies("RollCall_Practice_Addrs_List", 2);
        settle();
        driver.goBack();
        settle();

        setNow("2026-03-02 08:30:00");
        auto screen = openSignScreen("log");
        tapSignIn(screen);
        setNow("2026-03-02 18:00:00");
        tapSignOut(screen);
        if (topScreenName() != "PublishLogController")
            return nullptr;
        waitForReplies("RollCall_Practice_Addrs_List", 3);
        settle();
        return screen;
    }

    // Taps the bar's right button of the top screen.
    void tapRight()
    {
        auto top = std::dynamic_pointer_cast<CPBaseViewController>(nav->viewControllers().back());
        ASSERT_TRUE(top);
        driver.tap(top->rightBarButton());
    }

    void tapSignIn(const std::shared_ptr<PracticeDetailController>& s)
    {
        driver.tap(s->signInBtn());
        settle();
    }
    void tapSignOut(const std::shared_ptr<PracticeDetailController>& s)
    {
        driver.tap(s->signOutBtn());
        settle();
    }
};

// ---- signing ----------------------------------------------------------------------------------

struct SignInCase {
    const char* name;
    const char* time;
    double metres;        // from the base point; < 0: exactly on the converted base point
    const char* expected; // the status sent, or "" when the circle check stops it
};

class SignInTest : public PracticeTest, public ::testing::WithParamInterface<SignInCase> { };

TEST_P(SignInTest, StatusFollowsTheTimeOfDayAndThePositionTheCircle)
{
    const auto& c = GetParam();
    setNow(std::string("2026-03-02 ") + c.time);
    auto screen = std::make_shared<PracticeDetailController>();
    screen->setPracticepk(projectPk("circle"));
    show(screen);
    waitForReplies("RollCall_Practice_Detail");
    settle();
    // The base point as the screen converted it.
    auto base = screen->basePoint();
    auto at = c.metres < 0 ? base : north(base, c.metres);
    phone().setCoordinate(at.latitude, at.longitude);
    driver.tap(ui::Query::id("positionBtn"));
    settle();
    ASSERT_EQ(topScreenName(), "PracticeLocationViewController");
    tapRight();
    settle();
    driver.goBack();
    settle();

    tapSignIn(screen);
    auto signs = requestsOf("RollCall_Practice_Sign");
    if (std::string(c.expected).empty()) {
        EXPECT_TRUE(signs.empty());
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, core::L("SIGNIN_ERROR"));
        EXPECT_EQ(alert()->message, core::L("SCOPE_OUT_SIGNIN"));
        return;
    }
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_EQ(core::textAt(signs[0].param, "signtype"), "1");
    EXPECT_EQ(core::textAt(signs[0].param, "signstatus"), c.expected);
    EXPECT_EQ(core::textAt(signs[0].param, "addr"), "浙江省杭州市西湖区文三路90号");
    EXPECT_EQ(core::textAt(signs[0].param, "work_vote"), "");
    EXPECT_EQ(lastToast(), "签到成功 ^_^");
    EXPECT_FALSE(screen->signInBtn()->isEnabled());
    EXPECT_TRUE(screen->signOutBtn()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Practice, SignInTest,
    ::testing::Values(SignInCase { "OnTimeInside", "08:30:00", 100, "1" },
        SignInCase { "ExactlyAtTheStartIsLate", "09:00:00", 100, "2" },
        SignInCase { "Late", "10:15:00", 100, "2" },
        SignInCase { "OnTheBasePoint", "08:30:00", -1, "1" },
        SignInCase { "JustInsideTheRadius", "08:30:00", 499.9, "1" },
        SignInCase { "JustOutsideTheRadius", "08:30:00", 500.5, "" },
        SignInCase { "FarAway", "08:30:00", 5000, "" }),
    [](const auto& info) { return std::string(info.param.name); });

// A sign takes where the phone is now, not where the screen first found it: the phone moved after the
// screen opened (into the circle, out of it), or lost its position or the use of the location.
struct MovedCase {
    const char* name;
    double metresAtOpening, metresAtSign; // north of the base point
    const char* phoneState;                // "" (it finds itself), "nofix", "off"
    bool sent;
    const char* told;       // a toast (key or text), or with alertTitle the alert's message
    const char* alertTitle;
    friend void PrintTo(const MovedCase& c, std::ostream* os) { *os << c.name; }
};

class SignWherePhoneIsTest : public PracticeTest, public ::testing::WithParamInterface<MovedCase> { };

TEST_P(SignWherePhoneIsTest, TheSignTakesThePositionOfTheMoment)
{
    const auto& c = GetParam();
    setNow("2026-03-02 08:30:00");
    auto screen = std::make_shared<PracticeDetailController>();
    screen->setPracticepk(projectPk("circle"));
    // The detail gives the base point; the phone stands where the case says before the screen opens.
    auto base = device::convertToMapCoordinate(device::CoordinateSystem::BD09, device::gcj02ToBd09({ 30.27, 120.15 }));
    auto opening = north(base, c.metresAtOpening);
    phone().setCoordinate(opening.latitude, opening.longitude);
    show(screen);
    waitForReplies("RollCall_Practice_Detail");
    settle();
    ASSERT_TRUE(screen->latitude());

    auto now = north(screen->basePoint(), c.metresAtSign);
    phone().setCoordinate(now.latitude, now.longitude);
    phone().setFormattedAddress("浙江省杭州市西湖区文三路100号");
    if (std::string(c.phoneState) == "nofix")
        phone().setFixFailure(device::LocationError { device::kLocationErrorLocateFailed, "no position" });
    if (std::string(c.phoneState) == "off")
        phone().setServicesEnabled(false);
    ui::ToastLog::shared().clear();
    tapSignIn(screen);

    auto signs = requestsOf("RollCall_Practice_Sign");
    ASSERT_EQ(signs.size(), c.sent ? 1u : 0u);
    if (c.sent) {
        EXPECT_NEAR(core::doubleValue(core::textAt(signs[0].param, "latitude")), now.latitude, 1e-6);
        EXPECT_EQ(core::textAt(signs[0].param, "addr"), "浙江省杭州市西湖区文三路100号");
        // The screen shows the position the sign was made at.
        EXPECT_EQ(screen->positionBtn()->title(), "浙江省杭州市西湖区文三路100号");
        EXPECT_NEAR(core::doubleValue(*screen->latitude()), now.latitude, 1e-6);
    }
    if (c.alertTitle) {
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, core::L(c.alertTitle));
        EXPECT_EQ(alert()->message, core::L(c.told));
    } else {
        EXPECT_FALSE(alert());
        EXPECT_EQ(toasts(), std::vector<std::string> { core::L(c.told) });
    }
    EXPECT_EQ(screen->signInBtn()->isEnabled(), !c.sent);
}

INSTANTIATE_TEST_SUITE_P(Practice, SignWherePhoneIsTest,
    ::testing::Values(MovedCase { "MovedIntoTheCircle", 2938, 100, "", true, "签到成功 ^_^", nullptr },
        MovedCase { "MovedOutOfTheCircle", 100, 2938, "", false, "SCOPE_OUT_SIGNIN", "SIGNIN_ERROR" },
        MovedCase { "NoPositionNow", 100, 100, "nofix", false, "CP_LACATION_FAIL", nullptr },
        MovedCase { "LocationSwitchedOffSince", 100, 100, "off", false, "CP_OPENGPS", "CP_POSIT_NOPERMISS" }),
    [](const auto& info) { return std::string(info.param.name); });

// The map follows the phone while it is shown: its distance and its pin move with it, and the sign
// made after it is the phone's position at that moment.
TEST_F(PracticeTest, TheMapFollowsThePhoneAndTheSignUsesWhereItIs)
{
    setNow("2026-03-02 08:30:00");
    auto screen = openSignScreen("circle");
    auto far = north(screen->basePoint(), 2938.5);
    phone().setCoordinate(far.latitude, far.longitude);
    driver.tap(ui::Query::id("positionBtn"));
    core::RunLoop::main().advance(1); // the push animation ends: the map has appeared
    settle();
    auto map = std::dynamic_pointer_cast<PracticeLocationViewController>(nav->viewControllers().back());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->distanceLabel()->text(), core::LF("CP_DISTANCE_SIGN", { std::string("2938") }));

    auto near = north(screen->basePoint(), 120.5);
    phone().setCoordinate(near.latitude, near.longitude);
    settle();
    EXPECT_EQ(map->distanceLabel()->text(), core::LF("CP_DISTANCE_SIGN", { std::string("120") }));
    ASSERT_EQ(map->mapView()->annotations().size(), 1u);
    EXPECT_EQ(map->mapView()->annotations()[0]->coordinate, near);
    EXPECT_EQ(phone().requests().size(), 1u) << "following the phone asks for no fix of its own";

    driver.goBack();
    core::RunLoop::main().advance(1);
    settle();
    EXPECT_EQ(phone().updatingManagers(), 0) << "nothing follows the phone once the map is gone";
    tapSignIn(screen);
    auto signs = requestsOf("RollCall_Practice_Sign");
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_NEAR(core::doubleValue(core::textAt(signs[0].param, "latitude")), near.latitude, 1e-6);
    EXPECT_EQ(lastToast(), "签到成功 ^_^");
}

TEST_F(PracticeTest, WithoutTheServerTimeNothingIsSigned)
{
    auto screen = openSignScreen("circle");
    device::Environment::current().setNetworkReachable(false);
    tapSignIn(screen);
    EXPECT_EQ(lastToast(), core::L("CP_TIME_UNAVAILABLE"));
    device::Environment::current().setNetworkReachable(true);
    settle();
    EXPECT_TRUE(requestsOf("RollCall_Practice_Sign").empty());
    EXPECT_TRUE(screen->signInBtn()->isEnabled());
}

// Between the phone and the platform a proxy keeps the connections open, as most do, and loses the
// answer to a sign the platform took. The student taps again and the platform refuses the sign as made
// already: the buttons then show what the platform holds, as the screen opened anew shows them, so the
// next step is the one the student presses.
class BehindAProxyTest : public PracticeTest {
protected:
    void SetUp() override
    {
        PracticeTest::SetUp();
        proxy = keepAliveProxyInFront(sandbox->campusBaseUrl(), config);
    }
    std::unique_ptr<KeepAliveCutter> proxy;
};

class RefusedRetryTest : public BehindAProxyTest, public ::testing::WithParamInterface<bool> {
protected:
    static std::string look(const ui::Button& b) { return b.currentTitle() + (b.isEnabled() ? "" : " (disabled)"); }
};

TEST_P(RefusedRetryTest, TheButtonsFollowWhatThePlatformHolds)
{
    bool signOut = GetParam();
    setNow("2026-03-02 08:30:00");
    auto screen = openSignScreen("circle");
    if (signOut) {
        tapSignIn(screen);
        ASSERT_EQ(lastToast(), "签到成功 ^_^");
        setNow("2026-03-02 17:31:00");
    }
    auto button = signOut ? screen->signOutBtn() : screen->signInBtn();
    proxy->cut("RollCall_Practice_Sign");
    ASSERT_TRUE(driver.tap(button));
    settle();
    ASSERT_EQ(lastToast(), core::L("CP_CHANGE_NOTKNOWN_RETRY")) << "not told as failed: the platform may hold it";
    ASSERT_TRUE(button->isEnabled()) << "the screen never heard of the sign";

    // The platform refuses the retry as made already: the sign whose answer was lost made it.
    ASSERT_TRUE(driver.tap(button));
    settle();
    EXPECT_EQ(lastToast(), signOut ? "签退成功 ^_^" : "签到成功 ^_^");
    EXPECT_EQ(requestsOf("RollCall_Practice_Sign").size(), signOut ? 3u : 2u);
    EXPECT_EQ(look(*button), core::LF(signOut ? "HAVE_SIGNOUT_V" : "HAVE_SIGNIN_V", { std::string(signOut ? "17:31" : "08:30") }) + " (disabled)");

    // As the screen opened anew shows the day.
    size_t details = requestsOf("RollCall_Practice_Detail").size();
    auto anew = std::make_shared<PracticeDetailController>();
    anew->setPracticepk(projectPk("circle"));
    nav->pushViewController(anew, false);
    waitForReplies("RollCall_Practice_Detail", details + 1);
    settle();
    EXPECT_EQ(look(*screen->signInBtn()), look(*anew->signInBtn()));
    EXPECT_EQ(look(*screen->signOutBtn()), look(*anew->signOutBtn()));
    ASSERT_TRUE(driver.goBack());
    settle();

    // The step that follows is the one pressed: no sign-in again, the sign-out goes.
    size_t sent = requestsOf("RollCall_Practice_Sign").size();
    driver.tap(screen->signInBtn());
    settle();
    EXPECT_EQ(requestsOf("RollCall_Practice_Sign").size(), sent);
    if (!signOut) {
        setNow("2026-03-02 17:31:00");
        ASSERT_TRUE(driver.tap(screen->signOutBtn()));
        settle();
        EXPECT_EQ(lastToast(), "签退成功 ^_^");
    }
}

INSTANTIATE_TEST_SUITE_P(AnswerLost, RefusedRetryTest, ::testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "SignOut" : "SignIn"); });

// ---- The companies and the log behind a proxy that loses answers -------------------------------

const std::array<std::string, 8> kNewCompany = { "新公司", "杭州市", "王经理", "经理", "0571-88886666", "技术部", "实习生", "写代码" };

class CompanyLostTest : public BehindAProxyTest {
protected:
    std::shared_ptr<PracticeCompanyController> openList()
    {
        auto list = show<PracticeCompanyController>();
        settle();
        return list;
    }
    // The add form opened from the list's bar and filled in as a person types.
    std::shared_ptr<AddPraticeCompanyController> openAddForm()
    {
        EXPECT_TRUE(driver.tap(ui::Query::id("addCompany")));
        settle();
        auto form = std::dynamic_pointer_cast<AddPraticeCompanyController>(nav->viewControllers().back());
        EXPECT_TRUE(form);
        if (form)
            for (size_t i = 0; i < kNewCompany.size(); ++i)
                driver.type(form->fields()[i], kNewCompany[i]);
        return form;
    }
    // A button pressed by its title (of the row showing `company`, when given); what is told. With
    // `twice`, pressed again while the first press's work is out: the test has the proxy hold one of
    // its requests, and the second press comes once it is held (however fast the machine answers the
    // rest, the first press is not over by then); the proxy lets it go after.
    std::string press(const std::string& title, const std::string& company = "", bool twice = false)
    {
        size_t before = toasts().size();
        if (company.empty()) {
            EXPECT_TRUE(driver.tap(title)) << title;
            if (twice) {
                EXPECT_TRUE(waitFor([&] { return proxy->held() > 0; }, 20)) << "no request of the first press was held";
                driver.tap(title);
                proxy->release();
            }
        } else {
            std::ostringstream out;
            ui::ScriptRunner runner(out);
            EXPECT_TRUE(runner.runLine("tap " + title + " in \"" + company + "\"")) << runner.lastError();
        }
        settle();
        auto all = toasts();
        return all.size() > before ? all[before] : "";
    }
    // The companies the list shows by name, and how many of the platform's bear the new one's name.
    static std::vector<std::string> shown(const PracticeCompanyController& list)
    {
        std::vector<std::string> names;
        for (const auto& row : list.dataArray)
            names.push_back(core::textAt(row, "corp_name"));
        return names;
    }
    static long shownTimes(const PracticeCompanyController& list, const std::string& name)
    {
        auto names = shown(list);
        return std::count(names.begin(), names.end(), name);
    }
    size_t held(const std::string& name)
    {
        auto reply = CPHttpManager::requestFunctionSync("RollCall_Practice_Addrs_List", {});
        size_t n = 0;
        for (const auto& c : reply.json().value("list", core::Value::array()))
            n += core::textAt(c, "corp_name") == name;
        return n;
    }
    // As at a start after the app was ended: screens and the run's memory are gone.
    void restart()
    {
        ui::Application::shared().terminate();
        ui::Application::shared().reset();
        relaunch();
        makeWindow();
    }
};

struct AddLostCase {
    const char* name;
    void (KeepAliveCutter::*loss)(const std::string&, int);
    // Reaches the platform: by itself (the answer cut), once the test lets it go (held past the
    // phone's time-out), or never.
    enum { Cut, Held, Never } lands;
    friend void PrintTo(const AddLostCase& c, std::ostream* os) { *os << c.name; }
};

class AddCompanyLostTest : public CompanyLostTest, public ::testing::WithParamInterface<AddLostCase> { };

// The answer to a new company is lost: taken by the platform, it is told added, the form closes and
// the list shows it once. Not found at once (a gateway's 502, a link that died on the way, a request
// held past the phone's time-out), it may still land: told when it will be known, the form kept, and a
// press before then only looks. Landed, the next press is told added; once it can no longer land and
// is not there, the next press adds one. A second press while one is out sends nothing.
TEST_P(AddCompanyLostTest, ToldWhatThePlatformHoldsAndTheRetryAddsOne)
{
    const auto& c = GetParam();
    auto list = openList();
    ASSERT_EQ(list->dataArray.size(), 2u);
    auto form = openAddForm();
    ASSERT_TRUE(form);
    if (c.loss)
        ((*proxy).*c.loss)("RollCall_Practice_Addrs_Add", 1);
    else
        proxy->hold("RollCall_Practice_Addrs_Add");
    // The second press comes while the look that follows the lost answer is out (a request held
    // past the phone's time-out is pressed once: letting the look go would let it go too).
    bool twice = c.lands != AddLostCase::Held;
    if (twice)
        proxy->holdAfter("RollCall_Practice_Addrs_Add", "RollCall_Practice_Addrs_List");
    if (c.lands == AddLostCase::Cut) {
        EXPECT_EQ(press("确认", "", true), "添加成功");
    } else {
        std::string onItsWay = onItsWayText("CP_COMPANY_ONITSWAY");
        {
            std::optional<PhoneGivesUp> givesUp;
            if (c.lands == AddLostCase::Held)
                givesUp.emplace();
            EXPECT_EQ(press("确认", "", twice), onItsWay);
        }
        proxy->stopHolding("RollCall_Practice_Addrs_Add");
        ASSERT_EQ(nav->viewControllers().back(), form);
        EXPECT_EQ(form->values(), kNewCompany);
        EXPECT_EQ(press("确认"), onItsWay);
        EXPECT_EQ(proxy->count("RollCall_Practice_Addrs_Add"), 1) << "sent again while it may still land";
        if (c.lands == AddLostCase::Held) {
            int answered = proxy->answered("RollCall_Practice_Addrs_Add");
            proxy->letGo();
            waitUntil([&] { return proxy->answered("RollCall_Practice_Addrs_Add") > answered; });
        } else {
            EXPECT_EQ(held(kNewCompany[0]), 0u);
            core::RunLoop::main().advance(LostAnswerCheck::kMayStillLand);
        }
        EXPECT_EQ(press("确认"), "添加成功");
    }
    core::RunLoop::main().advance(0.5);
    settle();
    EXPECT_EQ(nav->viewControllers().back(), list);
    EXPECT_EQ(held(kNewCompany[0]), 1u);
    EXPECT_EQ(shownTimes(*list, kNewCompany[0]), 1);
    EXPECT_EQ(list->dataArray.size(), 3u);
    EXPECT_EQ(proxy->count("RollCall_Practice_Addrs_Add"), c.lands == AddLostCase::Never ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(AnswerLost, AddCompanyLostTest,
    ::testing::Values(AddLostCase { "Cut", &KeepAliveCutter::cut, AddLostCase::Cut },
        AddLostCase { "NotTaken", &KeepAliveCutter::fail, AddLostCase::Never },
        AddLostCase { "Dropped", &KeepAliveCutter::drop, AddLostCase::Never },
        AddLostCase { "HeldPastTheTimeOut", nullptr, AddLostCase::Held }),
    [](const auto& info) { return std::string(info.param.name); });

// The answer lost and the list unreadable as well: told not known, the form kept. The next press looks
// first, in the same run or after a start with the company typed again: what the platform holds is
// told added without a second.
TEST_F(CompanyLostTest, AnAddNotKnownIsLookedForAtTheNextPress)
{
    for (bool restarted : { false, true }) {
        SCOPED_TRACE(restarted ? "after a start" : "in the same run");
        auto list = openList();
        auto form = openAddForm();
        ASSERT_TRUE(form);
        proxy->cut("RollCall_Practice_Addrs_Add");
        proxy->cutAfter("RollCall_Practice_Addrs_Add", "RollCall_Practice_Addrs_List", 1000);
        EXPECT_EQ(press("确认"), core::L("CP_COMPANY_NOTKNOWN"));
        EXPECT_EQ(nav->viewControllers().back(), form);
        // Pressed again while the list cannot be read: nothing is sent.
        EXPECT_EQ(press("确认"), core::L("CP_COMPANY_NOTKNOWN"));
        proxy->cut("RollCall_Practice_Addrs_List", 0);
        int sent = proxy->count("RollCall_Practice_Addrs_Add");
        EXPECT_EQ(held(kNewCompany[0]), 1u);
        if (restarted) {
            restart();
            list = openList();
            form = openAddForm();
            ASSERT_TRUE(form);
        }
        EXPECT_EQ(press("确认"), core::L("CP_COMPANY_ADDED"));
        EXPECT_EQ(proxy->count("RollCall_Practice_Addrs_Add"), sent) << "sent again";
        EXPECT_EQ(held(kNewCompany[0]), 1u);
        core::RunLoop::main().advance(0.5);
        settle();
        EXPECT_EQ(shownTimes(*list, kNewCompany[0]), 1);
        // Gone again for the next round.
        for (const auto& row : list->dataArray)
            if (core::textAt(row, "corp_name") == kNewCompany[0]) {
                EXPECT_TRUE(CPHttpManager::requestFunctionSync("RollCall_Practice_Addrs_Delete", { core::textAt(row, "pk_exer_addrs") }).ok());
            }
    }
}

// The default company is deleted and the answer lost after the platform took it: not known, a retry
// being safe; the retry, refused by the platform as a company it lacks, is told deleted, the list
// follows and the stored default goes as after an accepted delete.
TEST_F(CompanyLostTest, ADeleteNotKnownIsToldDeletedAtTheRetry)
{
    auto list = openList();
    ASSERT_EQ(shown(*list), (std::vector<std::string> { "杭州云帆科技有限公司", "杭州启明贸易有限公司" }));
    EXPECT_EQ(press("设为默认", "杭州启明贸易有限公司"), "已设为默认实习单位");
    ASSERT_TRUE(PracticeService::defaultCompany());
    EXPECT_EQ(PracticeService::defaultCompany()->unitName, "杭州启明贸易有限公司");

    proxy->cut("RollCall_Practice_Addrs_Delete");
    EXPECT_EQ(press("删除", "杭州启明贸易有限公司"), core::L("CP_CHANGE_NOTKNOWN_RETRY"));
    EXPECT_EQ(shown(*list).size(), 2u) << "the list is kept as it was";
    EXPECT_TRUE(PracticeService::defaultCompany());
    EXPECT_EQ(held("杭州启明贸易有限公司"), 0u);

    EXPECT_EQ(press("删除", "杭州启明贸易有限公司"), "删除成功");
    EXPECT_EQ(proxy->count("RollCall_Practice_Addrs_Delete"), 2);
    EXPECT_EQ(shown(*list), std::vector<std::string> { "杭州云帆科技有限公司" });
    EXPECT_FALSE(PracticeService::defaultCompany());
    EXPECT_FALSE(core::UserDefaults::standard().hasKey(kPracticeDefaultPkKey));
}

// A change that the same request repeats harmlessly, its answer lost: told not known with a retry
// safe (never as failed), the screen as it was; the retry is told as the platform tells it, and the
// stored default follows only what the platform accepted.
enum class Repeatable { Default, CompanyEdit, Log };

class RepeatableLostTest : public CompanyLostTest, public ::testing::WithParamInterface<Repeatable> { };

TEST_P(RepeatableLostTest, NotKnownThenTheRetryIsToldOk)
{
    const auto which = GetParam();
    const char* function = which == Repeatable::Log ? "RollCall_Practice_Vote_Change" : "RollCall_Practice_Addrs_Change";
    std::function<std::string()> retry;
    std::string made;
    std::shared_ptr<ui::ViewController> screen;
    switch (which) {
    case Repeatable::Default: {
        auto list = openList();
        screen = list;
        retry = [this] { return press("设为默认", "杭州云帆科技有限公司"); };
        made = "已设为默认实习单位";
        break;
    }
    case Repeatable::CompanyEdit: {
        openList();
        ASSERT_TRUE(driver.tap(std::string("杭州云帆科技有限公司")));
        settle();
        auto form = std::dynamic_pointer_cast<EditPracticeCompanyController>(nav->viewControllers().back());
        ASSERT_TRUE(form);
        screen = form;
        EXPECT_EQ(press("修改"), "");
        driver.type(form->fields()[6], "（兼测试）");
        retry = [this] { return press("完成"); };
        made = "修改成功";
        break;
    }
    case Repeatable::Log: {
        auto logs = std::make_shared<PracticeLogListController>();
        logs->setPracticepk(projectPk("log"));
        show(logs);
        settle();
        ASSERT_TRUE(driver.tap(logs->tableView()->cellForRowAtIndexPath({ 0, 0 })));
        settle();
        tapRight();
        settle();
        auto edit = std::dynamic_pointer_cast<ChangePracticeLogController>(nav->viewControllers().back());
        ASSERT_TRUE(edit);
        screen = edit;
        edit->textView()->setText("改写后的日志");
        retry = [this, edit] { return press(edit->rightBarButton()->currentTitle()); };
        made = "修改成功";
        break;
    }
    }
    proxy->cut(function);
    EXPECT_EQ(retry(), core::L("CP_CHANGE_NOTKNOWN_RETRY"));
    EXPECT_EQ(nav->viewControllers().back(), screen);
    EXPECT_FALSE(PracticeService::defaultCompany()) << "stored before the platform was heard";
    EXPECT_EQ(retry(), made);
    EXPECT_EQ(proxy->count(function), 2);
    if (which == Repeatable::Default) {
        ASSERT_TRUE(PracticeService::defaultCompany());
        EXPECT_EQ(PracticeService::defaultCompany()->unitName, "杭州云帆科技有限公司");
    } else {
        EXPECT_FALSE(PracticeService::defaultCompany());
    }
}

INSTANTIATE_TEST_SUITE_P(AnswerLost, RepeatableLostTest,
    ::testing::Values(Repeatable::Default, Repeatable::CompanyEdit, Repeatable::Log), [](const auto& info) {
        switch (info.param) {
        case Repeatable::Default: return std::string("CompanyDefault");
        case Repeatable::CompanyEdit: return std::string("CompanyEdit");
        case Repeatable::Log: return std::string("LogEdit");
        }
        return std::string();
    });

// The status by the time of day alone, at each limit and a second either side: a sign-in is late
// from the start time on, a sign-out early up to and including the end time.
TEST(PracticeSignStatusTest, EachLimitToTheSecond)
{
    core::Value detail { { "starttime", "2026-02-01 09:00:00" }, { "endtime", "2026-06-30 17:30:00" } };
    using Kind = PracticeSignFlow::Kind;
    struct Case {
        const char* at;
        Kind kind;
        const char* status;
    };
    const Case cases[] = {
        { "2026-03-02 08:59:59", Kind::SignIn, "1" },
        { "2026-03-02 09:00:00", Kind::SignIn, "2" },
        { "2026-03-02 09:00:01", Kind::SignIn, "2" },
        { "2026-03-02 17:29:59", Kind::SignOut, "3" },
        { "2026-03-02 17:30:00", Kind::SignOut, "3" },
        { "2026-03-02 17:30:01", Kind::SignOut, "1" },
        // Another day of the year: the dates play no part.
        { "2027-12-31 08:59:59", Kind::SignIn, "1" },
    };
    for (const auto& c : cases) {
        auto at = core::DateFormatter::parse(c.at, "yyyy-MM-dd HH:mm:ss");
        ASSERT_TRUE(at);
        EXPECT_EQ(PracticeSignFlow::signStatus(detail, *at, c.kind).value_or("none"), c.status) << c.at;
    }
    auto now = core::Date::now();
    EXPECT_FALSE(PracticeSignFlow::signStatus(core::Value { { "starttime", "" }, { "endtime", "2026-06-30 17:30:00" } }, now, Kind::SignIn));
    EXPECT_FALSE(PracticeSignFlow::signStatus(core::Value { { "starttime", "2026-02-01 09:00:00" } }, now, Kind::SignOut));
}

// The attendance screen left open from Monday's sign-in (08:30) to Tuesday 08:40: shown all night,
// the app sent to the background and back, or a screen above it (the map) left open. The date and
// the buttons become Tuesday's, with 签到 open again, and it signs in for Tuesday.
enum class Night { Shown, InTheBackground, UnderTheMap };
struct NightCase {
    const char* name;
    Night how;
    friend void PrintTo(const NightCase& c, std::ostream* os) { *os << c.name; }
};

class PracticeNightTest : public PracticeTest, public ::testing::WithParamInterface<NightCase> { };

TEST_P(PracticeNightTest, TheNextMorningTheScreenIsTheNewDaysAndSignsIn)
{
    const auto& c = GetParam();
    setNow("2026-03-02 08:30:00");
    // The platform's application, which tells the change of the day.
    ui::Application::shared().launch(std::make_shared<ui::ApplicationDelegate>());
    auto screen = openSignScreen("log");
    tapSignIn(screen);
    ASSERT_EQ(lastToast(), "签到成功 ^_^");
    ASSERT_FALSE(screen->signInBtn()->isEnabled());
    ASSERT_TRUE(driver.sees("2026年03月02日"));
    size_t details = countOf("RollCall_Practice_Detail");

    if (c.how == Night::UnderTheMap) {
        driver.tap(ui::Query::id("positionBtn"));
        settle();
        ASSERT_EQ(topScreenName(), "PracticeLocationViewController");
    }
    leaveUntil("2026-03-03 08:40:00", c.how == Night::InTheBackground);
    if (c.how == Night::UnderTheMap)
        driver.goBack();
    settle();
    driver.settle();
    EXPECT_EQ(countOf("RollCall_Practice_Detail"), details + 1);
    EXPECT_TRUE(driver.sees("2026年03月03日"));
    EXPECT_TRUE(driver.sees(core::L("CP_TUESDAY")));
    EXPECT_TRUE(screen->signInBtn()->isEnabled());
    EXPECT_EQ(screen->signInBtn()->currentTitle(), core::L("CP_SIGNIN"));
    EXPECT_FALSE(screen->signOutBtn()->isEnabled());

    ui::ToastLog::shared().clear();
    tapSignIn(screen);
    EXPECT_EQ(lastToast(), "签到成功 ^_^");
    auto signs = requestsOf("RollCall_Practice_Sign");
    ASSERT_EQ(signs.size(), 2u);
    EXPECT_EQ(core::textAt(signs[1].param, "signtype"), "1");
    EXPECT_EQ(core::textAt(signs[1].param, "signstatus"), "1");
    EXPECT_FALSE(screen->signInBtn()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(MorningAfter, PracticeNightTest,
    ::testing::Values(NightCase { "ShownAllNight", Night::Shown }, NightCase { "InTheBackground", Night::InTheBackground },
        NightCase { "UnderTheMap", Night::UnderTheMap }),
    [](const auto& info) { return std::string(info.param.name); });

// The sign waits for where the phone is within the limits of a fix and of its address, and no longer:
// a phone that finds no position is told so as that wait runs out, and an address that does not come
// leaves the sign to go on with the last one known as its own wait runs out. The clock is moved by
// hand, never further than the limit.
TEST_F(PracticeTest, TheSignsWaitForThePhonesPositionEndsAtItsLimit)
{
    struct Case {
        const char* name;
        bool fixFound; // else the phone finds no position
        bool addressFound;
        const char* told; // the sign ends there, told so; "" where it goes on to ask the server's time
    } cases[] = {
        { "no position", false, true, "CP_LACATION_FAIL" },
        { "no address", true, false, "" },
    };
    setNow("2026-03-02 08:30:00");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        phone().setCoordinate(30.27, 120.15);
        phone().setReGeocodeDelay(0);
        auto screen = openSignScreen("circle");
        sandbox->setFault("System_DateTime", sandbox::Fault::held());
        if (!c.fixFound)
            phone().setFix(std::nullopt);
        if (!c.addressFound)
            phone().setReGeocodeDelay(1e6);
        ui::ToastLog::shared().clear();
        ASSERT_TRUE(driver.tap(screen->signInBtn()));
        driver.idle();
        core::RunLoop::main().advance(PracticeSignFlow::kFixTimeout - 1);
        EXPECT_TRUE(ui::LoadingOverlay::topFor(*screen->view())) << "still looking a second before";
        EXPECT_TRUE(toasts().empty());
        core::RunLoop::main().advance(1);
        if (*c.told) {
            EXPECT_EQ(toasts(), std::vector<std::string> { core::L(c.told) });
            EXPECT_FALSE(ui::LoadingOverlay::topFor(*screen->view()));
        } else {
            waitUntil([&] { return sandbox->heldRequests() == 1; });
            EXPECT_TRUE(toasts().empty());
        }
        sandbox->clearFaults();
        sandbox->releaseHeld();
        settle();
        nav->popViewController(false);
        settle();
    }
}

// Asking the server's time leaves the loop turning, a second tap meanwhile sends nothing more, and a
// screen that goes away before the answer loses no sign.
TEST_F(PracticeTest, TheServersTimeIsAskedWithoutHoldingTheLoopAndTheSignOutlivesItsScreen)
{
    setNow("2026-03-02 08:30:00");
    auto screen = openSignScreen("circle");
    sandbox->setFault("System_DateTime", sandbox::Fault::held());
    driver.tap(screen->signInBtn());
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    bool ran = false;
    core::RunLoop::main().post([&] { ran = true; });
    waitUntil([&] { return ran; });
    // The overlay covers the screen meanwhile; a tap on the button does not reach it.
    EXPECT_FALSE(driver.tap(screen->signInBtn()));

    std::weak_ptr<PracticeDetailController> gone = screen;
    nav->popViewController(false);
    screen.reset();
    EXPECT_TRUE(gone.expired()) << "the flow holds the screen";
    ui::ToastLog::shared().clear();
    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitForReplies("RollCall_Practice_Sign");
    settle();
    auto signs = requestsOf("RollCall_Practice_Sign");
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_EQ(core::textAt(signs[0].param, "signtype"), "1");
    EXPECT_EQ(core::textAt(signs[0].param, "signstatus"), "1");
    EXPECT_EQ(core::intAt(signs[0].reply, "state"), 1);
    EXPECT_EQ(countOf("System_DateTime"), 1u);
    EXPECT_TRUE(toasts().empty()) << "nothing shows on a screen that is gone";
}

// A sign whose request waits at a server that does not answer (held there, then answered as usual or
// failing as a request that timed out) goes on when the student leaves the attendance screen, and its
// end is told once, on the screen the student went back to: the list, or the home when the list is
// gone too.
enum class Away { Stays, OnTheList, OnTheHome };
struct AwaySignCase {
    const char* name;
    const char* project;
    bool signOut; // a sign-out after the day's sign-in (else the sign-in)
    const char* held;
    bool answered;
    Away where;
    const char* told; // a key of the table, or the text itself
    // The phone stands this far north of the project's base point (in metres) when the student signs.
    double metres = 100;
    // What is told is an alert with that title and `told` as its message, not a toast.
    const char* alertTitle = nullptr;
    // The answer comes while the screen left is still being taken away (the back's animation).
    bool goingBack = false;
    friend void PrintTo(const AwaySignCase& c, std::ostream* os) { *os << c.name; }
};

class PracticeAwayTest : public PracticeTest, public ::testing::WithParamInterface<AwaySignCase> {
protected:
    void TearDown() override
    {
        sandbox->clearFaults();
        sandbox->releaseHeld();
        PracticeTest::TearDown();
    }
};

TEST_P(PracticeAwayTest, TheSignsEndIsToldOnceOnTheScreenTheStudentWentBackTo)
{
    const auto& c = GetParam();
    setNow("2026-03-02 08:30:00");
    show(std::make_shared<PracticeBaseController>());
    ASSERT_TRUE(driver.tap("实习考勤"));
    waitForReplies("RollCall_Practice_List");
    settle();
    ASSERT_TRUE(driver.tap(c.project));
    waitForReplies("RollCall_Practice_Detail");
    settle();
    std::weak_ptr<PracticeDetailController> detail = std::dynamic_pointer_cast<PracticeDetailController>(driver.topController());
    ASSERT_FALSE(detail.expired());
    if (c.signOut) {
        ASSERT_TRUE(driver.tap(ui::Query::id("signInBtn")));
        settle();
        setNow("2026-03-02 18:00:00");
    }
    auto at = north(detail.lock()->basePoint(), c.metres);
    phone().setCoordinate(at.latitude, at.longitude);
    sandbox->setFault(c.held, sandbox::Fault { 0, c.answered ? 0 : 500, nullptr, true });
    ui::ToastLog::shared().clear();
    ASSERT_TRUE(driver.tap(ui::Query::id(c.signOut ? "signOutBtn" : "signInBtn")));
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    // The way back works in front of the overlay.
    for (int back = 0; back < static_cast<int>(c.where); ++back) {
        auto top = std::dynamic_pointer_cast<CPBaseViewController>(driver.topController());
        ASSERT_TRUE(top && driver.tap(top->leftBarButton()));
        if (!c.goingBack || back + 1 < static_cast<int>(c.where))
            driver.settle();
    }
    EXPECT_EQ(detail.expired(), c.where != Away::Stays && !c.goingBack);
    std::string where = driver.topController()->className();
    sandbox->clearFaults();
    sandbox->releaseHeld();
    // The answer is heard before the clock lets an animation end.
    settle();
    if (c.goingBack) {
        EXPECT_FALSE(detail.expired()) << "the screen is still being taken away";
        driver.settle();
    }

    std::string text = core::L(c.told);
    std::vector<std::string> hosts;
    for (const auto& t : driver.toasts())
        hosts.push_back(t.text + " on " + t.host);
    if (c.alertTitle) {
        EXPECT_TRUE(hosts.empty());
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, core::L(c.alertTitle));
        EXPECT_EQ(alert()->message, text);
        EXPECT_EQ(topScreenName(), where) << "told where the student is";
        ASSERT_TRUE(driver.pressAlertButton(0));
        settle();
    } else {
        EXPECT_EQ(hosts, std::vector<std::string> { text + " on " + where });
        EXPECT_TRUE(driver.sees(text));
    }
    EXPECT_FALSE(alert());
    // What was sent: the day's sign-in first, then the sign itself only once the server's time came.
    size_t sent = (c.signOut ? 1u : 0u) + (std::string(c.held) == "RollCall_Practice_Sign" ? 1u : 0u);
    EXPECT_EQ(countOf("RollCall_Practice_Sign"), sent);

    // Told once: the screens further back, shown again, tell nothing more.
    ui::ToastLog::shared().clear();
    while (topScreenName() != "PracticeBaseController") {
        ASSERT_TRUE(driver.goBack());
        driver.settle();
    }
    EXPECT_TRUE(driver.toasts().empty());
}

INSTANTIATE_TEST_SUITE_P(SilentServer, PracticeAwayTest,
    ::testing::Values(AwaySignCase { "SignedStayingOnTheScreen", "软件开发岗位实习", false, "RollCall_Practice_Sign", true, Away::Stays,
                          "签到成功 ^_^" },
        AwaySignCase { "SignedBackOnTheList", "软件开发岗位实习", false, "RollCall_Practice_Sign", true, Away::OnTheList, "签到成功 ^_^" },
        // The server fails the sign: whether it holds it is not known (a retry is safe).
        AwaySignCase { "FailedBackOnTheHome", "软件开发岗位实习", false, "RollCall_Practice_Sign", false, Away::OnTheHome,
            "CP_CHANGE_NOTKNOWN_RETRY" },
        AwaySignCase { "WithoutTheServersTimeBackOnTheList", "软件开发岗位实习", false, "System_DateTime", false, Away::OnTheList,
            "CP_TIME_UNAVAILABLE" },
        // The sign-out without the circle check waits for the day's log, which only the screen asks.
        AwaySignCase { "SignOutWaitingForItsLogBackOnTheList", "企业管理实习", true, "System_DateTime", true, Away::OnTheList,
            "CP_PRACTICE_SIGNOUT_UNSENT" },
        // The circle is judged once the server's time has come: nothing is sent, the list says why.
        AwaySignCase { "OutsideTheCircleBackOnTheList", "软件开发岗位实习", false, "System_DateTime", true, Away::OnTheList,
            "SCOPE_OUT_SIGNIN", 2938, "SIGNIN_ERROR" },
        AwaySignCase { "SignedWhileGoingBackToTheList", "软件开发岗位实习", false, "RollCall_Practice_Sign", true, Away::OnTheList,
            "签到成功 ^_^", 100, nullptr, true },
        AwaySignCase { "FailedWhileGoingBackToTheList", "软件开发岗位实习", false, "RollCall_Practice_Sign", false, Away::OnTheList,
            "CP_CHANGE_NOTKNOWN_RETRY", 100, nullptr, true },
        AwaySignCase { "OutsideTheCircleWhileGoingBackToTheList", "软件开发岗位实习", false, "System_DateTime", true,
            Away::OnTheList, "SCOPE_OUT_SIGNIN", 2938, "SIGNIN_ERROR", true }),
    [](const auto& info) { return std::string(info.param.name); });

// A sign whose end comes while its own screen is out of sight (the student went deeper to 统计, or
// to another tab, while the server was silent) is told as that screen is next seen, once, and the
// buttons show what the end left: nothing is drawn on the screen while nobody sees it.
enum class OutOfSight { Deeper, OnAnotherTab };
struct HiddenSignCase {
    const char* name;
    OutOfSight where;
    const char* held;
    sandbox::Fault fault;
    double metres;    // the phone's distance north of the base point as the student signs
    const char* told; // a key of the table or the text itself; with alertTitle, the alert's message
    const char* alertTitle;
    bool signedIn;
    friend void PrintTo(const HiddenSignCase& c, std::ostream* os) { *os << c.name; }
};

class PracticeOutOfSightTest : public PracticeTest, public ::testing::WithParamInterface<HiddenSignCase> {
protected:
    void TearDown() override
    {
        sandbox->clearFaults();
        sandbox->releaseHeld();
        PracticeTest::TearDown();
    }
};

TEST_P(PracticeOutOfSightTest, TheEndIsToldAsTheSignScreenIsNextSeen)
{
    const auto& c = GetParam();
    setNow("2026-03-02 08:30:00");
    // The internship on the first of two tabs.
    auto home = std::make_shared<ui::NavigationController>(std::make_shared<PracticeBaseController>());
    home->setNavigationBarHidden(true);
    auto other = std::make_shared<ui::NavigationController>(std::make_shared<PracticeBaseController>());
    other->setNavigationBarHidden(true);
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({ home, other });
    window->setRootViewController(tabs);
    settle();
    ASSERT_TRUE(driver.tap("实习考勤"));
    waitForReplies("RollCall_Practice_List");
    settle();
    ASSERT_TRUE(driver.tap("软件开发岗位实习"));
    waitForReplies("RollCall_Practice_Detail");
    settle();
    auto detail = std::dynamic_pointer_cast<PracticeDetailController>(driver.topController());
    ASSERT_TRUE(detail);
    auto at = north(detail->basePoint(), c.metres);
    phone().setCoordinate(at.latitude, at.longitude);

    sandbox->setFault(c.held, c.fault);
    ui::ToastLog::shared().clear();
    ASSERT_TRUE(driver.tap(ui::Query::id("signInBtn")));
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    // Away while the server is silent; the way there works in front of the overlay.
    if (c.where == OutOfSight::Deeper) {
        ASSERT_TRUE(driver.tap(detail->rightBarButton()));
        driver.settle();
        ASSERT_EQ(topScreenName(), "PracticeRecordController");
    } else {
        ASSERT_TRUE(driver.selectTab(1));
        driver.settle();
        ASSERT_EQ(topScreenName(), "PracticeBaseController");
    }
    sandbox->clearFaults();
    sandbox->releaseHeld();
    settle();
    EXPECT_TRUE(driver.toasts().empty()) << "told on a screen out of sight: " << driver.toasts().front().text;
    EXPECT_FALSE(alert());

    // Back on the sign screen: told there, once.
    if (c.where == OutOfSight::Deeper)
        ASSERT_TRUE(driver.goBack());
    else
        ASSERT_TRUE(driver.selectTab(0));
    driver.settle();
    ASSERT_EQ(topScreenName(), "PracticeDetailController");
    std::string text = core::L(c.told);
    std::vector<std::string> hosts;
    for (const auto& t : driver.toasts())
        hosts.push_back(t.text + " on " + t.host);
    if (c.alertTitle) {
        EXPECT_TRUE(hosts.empty());
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, core::L(c.alertTitle));
        EXPECT_EQ(alert()->message, text);
        ASSERT_TRUE(driver.pressAlertButton(0));
        settle();
    } else {
        EXPECT_EQ(hosts, std::vector<std::string> { text + " on PracticeDetailController" });
        EXPECT_TRUE(driver.sees(text));
    }
    EXPECT_FALSE(alert());
    ui::ToastLog::shared().clear();
    if (c.where == OutOfSight::Deeper) {
        ASSERT_TRUE(driver.tap(detail->rightBarButton()));
        settle();
        driver.settle();
        ASSERT_TRUE(driver.goBack());
    } else {
        ASSERT_TRUE(driver.selectTab(1));
        settle();
        ASSERT_TRUE(driver.selectTab(0));
    }
    driver.settle();
    settle();
    EXPECT_TRUE(driver.toasts().empty()) << "told twice";
    EXPECT_FALSE(alert());

    // The buttons show the end: signed in, or the 签到 that works again (now inside the circle).
    if (c.signedIn) {
        EXPECT_EQ(detail->signInBtn()->title(), core::LF("HAVE_SIGNIN_V", { std::string("08:30") }));
        EXPECT_FALSE(detail->signInBtn()->isEnabled());
        EXPECT_TRUE(detail->signOutBtn()->isEnabled());
        return;
    }
    EXPECT_EQ(detail->signInBtn()->title(), core::L("CP_SIGNIN"));
    auto inside = north(detail->basePoint(), 100);
    phone().setCoordinate(inside.latitude, inside.longitude);
    size_t sent = countOf("RollCall_Practice_Sign");
    ASSERT_TRUE(driver.tap(ui::Query::id("signInBtn")));
    waitForReplies("RollCall_Practice_Sign", sent + 1);
    settle();
    EXPECT_EQ(lastToast(), "签到成功 ^_^");
    EXPECT_FALSE(detail->signInBtn()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(SilentServer, PracticeOutOfSightTest,
    ::testing::Values(
        HiddenSignCase { "SignedWhileDeeper", OutOfSight::Deeper, "RollCall_Practice_Sign", sandbox::Fault::held(), 100,
            "签到成功 ^_^", nullptr, true },
        HiddenSignCase { "FailedWhileOnAnotherTab", OutOfSight::OnAnotherTab, "RollCall_Practice_Sign",
            sandbox::Fault { 0, 500, nullptr, true }, 100, "CP_CHANGE_NOTKNOWN_RETRY", nullptr, false },
        HiddenSignCase { "RefusedByTheServerWhileDeeper", OutOfSight::Deeper, "RollCall_Practice_Sign",
            sandbox::Fault { 0, 200, core::Value { { "state", -1 }, { "info", "签到已关闭" } }, true }, 100, "签到已关闭 ^_^", nullptr,
            false },
        HiddenSignCase { "WithoutTheServersTimeOnAnotherTab", OutOfSight::OnAnotherTab, "System_DateTime",
            sandbox::Fault { 0, 500, nullptr, true }, 100, "CP_TIME_UNAVAILABLE", nullptr, false },
        HiddenSignCase { "OutsideTheCircleWhileDeeper", OutOfSight::Deeper, "System_DateTime", sandbox::Fault::held(), 2938,
            "SCOPE_OUT_SIGNIN", "SIGNIN_ERROR", false }),
    [](const auto& info) { return std::string(info.param.name); });

// The sign holds itself while the phone looks for its position too: the student who leaves meanwhile
// loses no sign, and the list tells how it ended.
TEST_F(PracticeTest, ASignWaitingForItsPositionGoesOnWhenTheStudentLeaves)
{
    setNow("2026-03-02 08:30:00");
    show(std::make_shared<PracticeBaseController>());
    ASSERT_TRUE(driver.tap("实习考勤"));
    waitForReplies("RollCall_Practice_List");
    settle();
    ASSERT_TRUE(driver.tap("软件开发岗位实习"));
    waitForReplies("RollCall_Practice_Detail");
    settle();
    std::weak_ptr<ui::ViewController> detail = driver.topController();
    phone().setFixDelay(10);
    ui::ToastLog::shared().clear();
    ASSERT_TRUE(driver.tap(ui::Query::id("signInBtn")));
    settle();
    {
        auto top = std::dynamic_pointer_cast<CPBaseViewController>(driver.topController());
        ASSERT_TRUE(top && driver.tap(top->leftBarButton()));
    }
    driver.settle();
    ASSERT_EQ(topScreenName(), "PracticeListController");
    EXPECT_TRUE(detail.expired());
    EXPECT_TRUE(requestsOf("RollCall_Practice_Sign").empty());

    core::RunLoop::main().advance(10);
    waitForReplies("RollCall_Practice_Sign");
    settle();
    EXPECT_EQ(countOf("RollCall_Practice_Sign"), 1u);
    ASSERT_EQ(driver.toasts().size(), 1u);
    EXPECT_EQ(driver.toasts()[0].text, "签到成功 ^_^");
    EXPECT_EQ(driver.toasts()[0].host, "PracticeListController");
}

TEST_F(PracticeTest, SignOutInsideTheCircleEarlyAsksAndOnTimeSendsAtOnce)
{
    setNow("2026-03-02 08:30:00");
    auto screen = openSignScreen("circle");
    tapSignIn(screen);
    ASSERT_EQ(requestsOf("RollCall_Practice_Sign").size(), 1u);

    setNow("2026-03-02 17:30:00"); // at the end time: early
    tapSignOut(screen);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, core::L("NOTTO_SIGNOUTTIME"));
    driver.pressAlertButton(0); // cancel
    settle();
    EXPECT_EQ(requestsOf("RollCall_Practice_Sign").size(), 1u);

    setNow("2026-03-02 17:31:00"); // after the end time: on time, sent at once with no log
    tapSignOut(screen);
    auto signs = requestsOf("RollCall_Practice_Sign");
    ASSERT_EQ(signs.size(), 2u);
    EXPECT_EQ(core::textAt(signs[1].param, "signtype"), "2");
    EXPECT_EQ(core::textAt(signs[1].param, "signstatus"), "1");
    for (const char* k : { "work_vote", "pk_work_corp", "work_pic" }) {
        ASSERT_TRUE(core::member(signs[1].param, k)) << k;
        EXPECT_EQ(core::textAt(signs[1].param, k), "") << k;
    }
    EXPECT_EQ(lastToast(), "签退成功 ^_^");
    EXPECT_FALSE(screen->signOutBtn()->isEnabled());
}

TEST_F(PracticeTest, AConfirmedEarlySignOutInsideTheCircleSendsEmptyLogFields)
{
    setNow("2026-03-02 08:30:00");
    auto screen = openSignScreen("circle");
    tapSignIn(screen);
    setNow("2026-03-02 12:00:00");
    tapSignOut(screen);
    ASSERT_TRUE(alert());
    driver.pressAlertButton(1);
    settle();
    auto signs = requestsOf("RollCall_Practice_Sign");
    ASSERT_EQ(signs.size(), 2u);
    EXPECT_EQ(core::textAt(signs[1].param, "signstatus"), "3");
    EXPECT_EQ(core::textAt(signs[1].param, "work_vote"), "");
}

// ---- the log with the sign-out ----------------------------------------------------------------

TEST_F(PracticeTest, ALogWithPicturesGoesWithTheSignOutAndShowsInTheListAndDetail)
{
    auto screen = openLogForm();
    ASSERT_TRUE(screen);
    auto stored = PracticeService::defaultCompany();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->unitName, "杭州启明贸易有限公司");
    auto publish = std::dynamic_pointer_cast<PublishLogController>(nav->viewControllers().back());
    EXPECT_EQ(publish->unitLabel()->text(), "杭州启明贸易有限公司");

    typeInto("logText", "今天整理了客户资料");
    publish->view()->endEditing(true);
    publish->addPictures();
    settle();
    for (const char* id : { "photo0", "photo1", "photo2" })
        tapId(id);
    tapId("pickerDone");
    settle();
    ASSERT_EQ(publish->pictures().size(), 3u);

    // All uploads fail: nothing is handed over and the pictures keep their tiles.
    device::Environment::current().setNetworkReachable(false);
    tapRight();
    settle();
    EXPECT_EQ(topScreenName(), "PublishLogController");
    EXPECT_EQ(lastToast(), core::L("CP_DATAEXCEPTION"));
    EXPECT_EQ(publish->pictures().size(), 3u);
    device::Environment::current().setNetworkReachable(true);

    // The retry uploads them and the log goes with the sign-out, one address per picture in grid order.
    tapRight();
    waitForReplies("System_Up_Pic", 3);
    waitForReplies("RollCall_Practice_Sign", 2);
    settle();
    EXPECT_EQ(topScreenName(), "PracticeDetailController");
    auto signs = requestsOf("RollCall_Practice_Sign");
    ASSERT_EQ(signs.size(), 2u);
    EXPECT_EQ(core::textAt(signs[1].param, "signstatus"), "1");
    EXPECT_EQ(core::textAt(signs[1].param, "work_vote"), "今天整理了客户资料");
    EXPECT_EQ(core::textAt(signs[1].param, "pk_work_corp"), stored->pk);
    std::vector<std::string> sent;
    for (const auto& p : publish->pictures())
        sent.push_back(p.address.value_or("?"));
    EXPECT_EQ(core::textAt(signs[1].param, "work_pic"), sent[0] + "," + sent[1] + "," + sent[2]);
    EXPECT_EQ(screen->s(), 0);

    // The list shows it first; its detail shows the three pictures. The older log has the comment.
    auto list = std::make_shared<PracticeLogListController>();
    list->setPracticepk(projectPk("log"));
    show(list);
    waitForReplies("RollCall_Practice_Vote_List");
    settle();
    ASSERT_EQ(list->dataArray.size(), 3u);
    EXPECT_EQ(core::textAt(list->dataArray[0], "user_vote"), "今天整理了客户资料");
    driver.tap(list->tableView()->cellForRowAtIndexPath({ 0, 2 }));
    waitForReplies("RollCall_Practice_Vote_Item");
    settle();
    auto detail = std::dynamic_pointer_cast<PracticeLogDetailController>(nav->viewControllers().back());
    ASSERT_TRUE(detail);
    ASSERT_TRUE(detail->detailInfo());
    EXPECT_EQ(detail->detailInfo()->review_vote, "内容详实，数据整理得很认真，继续保持。");
    EXPECT_TRUE(driver.sees("内容详实，数据整理得很认真，继续保持。"));
    EXPECT_TRUE(driver.sees("2026-03-01"));
}

// The student sends the log and goes back while its picture is still going up: the log goes with
// the sign-out of the sign screen back led to, once, as the form's own return would have sent it
// (the answer heard while the back animation runs, or after it ended).
class LeftLogTest : public PracticeTest, public ::testing::WithParamInterface<bool> { };

TEST_P(LeftLogTest, ALogLeftByBackWhileItsPictureGoesUpGoesWithTheSignOut)
{
    const bool goingBack = GetParam();
    auto screen = openLogForm();
    ASSERT_TRUE(screen);
    std::weak_ptr<PublishLogController> publish = std::dynamic_pointer_cast<PublishLogController>(nav->viewControllers().back());
    typeInto("logText", "今天整理了客户资料");
    publish.lock()->view()->endEditing(true);
    publish.lock()->addPictures();
    settle();
    tapId("photo0");
    tapId("pickerDone");
    settle();

    sandbox->setFault("System_Up_Pic", sandbox::Fault::held());
    ui::ToastLog::shared().clear();
    tapRight();
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    ASSERT_TRUE(driver.goBack());
    if (!goingBack)
        driver.settle();
    sandbox->clearFaults();
    sandbox->releaseHeld();
    settle();
    driver.settle();
    waitForReplies("RollCall_Practice_Sign", 2);
    settle();
    driver.settle();
    ASSERT_EQ(topScreenName(), "PracticeDetailController");

    auto signs = requestsOf("RollCall_Practice_Sign");
    ASSERT_EQ(signs.size(), 2u);
    EXPECT_EQ(core::textAt(signs[1].param, "signstatus"), "1");
    EXPECT_EQ(core::textAt(signs[1].param, "work_vote"), "今天整理了客户资料");
    EXPECT_EQ(core::textAt(signs[1].param, "work_pic").rfind("http", 0), 0u);
    std::vector<std::string> told;
    for (const auto& t : driver.toasts())
        told.push_back(t.text + " on " + t.host);
    EXPECT_EQ(told, std::vector<std::string> { "签退成功 ^_^ on PracticeDetailController" });
    EXPECT_EQ(screen->s(), 0);
    EXPECT_FALSE(screen->signOutBtn()->isEnabled());

    // Shown again, the screen sends nothing more.
    nav->pushViewController(std::make_shared<CPBaseViewController>(), false);
    driver.settle();
    ASSERT_TRUE(driver.goBack());
    driver.settle();
    settle();
    EXPECT_EQ(countOf("RollCall_Practice_Sign"), 2u);
    EXPECT_TRUE(publish.expired());
}

INSTANTIATE_TEST_SUITE_P(SilentServer, LeftLogTest, ::testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "AnsweredWhileGoingBack" : "AnsweredAfterTheFormWent"); });

TEST_F(PracticeTest, EditingALogUploadsItsPicturesAndTheDetailReloads)
{
    auto list = std::make_shared<PracticeLogListController>();
    list->setPracticepk(projectPk("log"));
    show(list);
    waitForReplies("RollCall_Practice_Vote_List");
    settle();
    driver.tap(list->tableView()->cellForRowAtIndexPath({ 0, 0 }));
    waitForReplies("RollCall_Practice_Vote_Item");
    settle();
    tapRight();
    settle();
    ASSERT_EQ(topScreenName(), "ChangePracticeLogController");
    auto edit = std::dynamic_pointer_cast<ChangePracticeLogController>(nav->viewControllers().back());
    EXPECT_TRUE(edit->placeholderLabel()->isHidden());
    edit->picked({ gfx::Image::blank({ 60, 40 }, 1, ui::Color::rgb(200, 100, 50)) });
    edit->textView()->setText("改写后的日志");
    tapRight();
    waitForReplies("System_Up_Pic");
    waitForReplies("RollCall_Practice_Vote_Change");
    auto change = requestsOf("RollCall_Practice_Vote_Change");
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(core::textAt(change[0].param, "work_vote"), "改写后的日志");
    EXPECT_EQ(core::textAt(change[0].param, "work_pic").rfind("http", 0), 0u);
    core::RunLoop::main().advance(1);
    settle();
    EXPECT_EQ(topScreenName(), "PracticeLogDetailController");
    waitForReplies("RollCall_Practice_Vote_Item", 2);
    settle();
    EXPECT_TRUE(driver.sees("改写后的日志"));
}

TEST_F(PracticeTest, TheLogTextIsCutAt800UnitsOnACharacterBoundary)
{
    auto publish = std::make_shared<PublishLogController>();
    show(publish);
    settle();
    std::string text(799, 'a');
    publish->textView()->setText(text + "😀");
    publish->textViewDidChange(*publish->textView());
    EXPECT_EQ(publish->textView()->text(), text) << "an emoji that does not fit whole is left out";
    EXPECT_EQ(lastToast(), "内容不能超过800个字");
    publish->textView()->setText(std::string(800, 'b'));
    publish->textViewDidChange(*publish->textView());
    EXPECT_EQ(publish->textView()->text().size(), 800u);
}

TEST_F(PracticeTest, TheLogKeyboardHasADoneBarAndAnEditedLogSpacesItsLines)
{
    auto publish = std::make_shared<PublishLogController>();
    show(publish);
    settle();
    EXPECT_FALSE(driver.sees("Done"));
    driver.tap(publish->textView());
    ASSERT_TRUE(publish->textView()->isEditing());
    ASSERT_TRUE(driver.sees("Done")) << "the bar rides above the keyboard while the log is edited";
    EXPECT_EQ(ui::Keyboard::frame().height(), ui::Keyboard::kHeight + 30);
    driver.tap("Done");
    settle();
    EXPECT_FALSE(publish->textView()->isEditing());
    EXPECT_FALSE(driver.sees("Done"));
    EXPECT_FALSE(ui::Keyboard::isVisible());

    // Editing a loaded log: after a change the text runs 5 points apart, so three lines need 10 more.
    auto edit = std::make_shared<ChangePracticeLogController>();
    show(edit);
    settle();
    edit->textView()->setText("一\n二\n三");
    double before = edit->textView()->sizeThatFits({}).height;
    edit->textViewDidChange(*edit->textView());
    EXPECT_EQ(edit->textView()->lineSpacing, 5);
    EXPECT_NEAR(edit->textView()->sizeThatFits({}).height - before, 10, 1);
}

// ---- companies --------------------------------------------------------------------------------

TEST_F(PracticeTest, TheCompanyFormChecksEveryFieldInOrder)
{
    struct Case {
        std::array<std::string, 8> values;
        const char* toast;
    };
    const std::array<std::string, 8> good = { "新公司", "杭州市", "王经理", "经理", "0571-8888666-12", "技术部", "实习生", "写代码" };
    auto with = [&](size_t i, std::string v) {
        auto c = good;
        c[i] = std::move(v);
        return c;
    };
    const Case cases[] = {
        { with(0, ""), "实习单位不能为空" },
        { with(1, ""), "地址不能为空" },
        { with(2, ""), "联系人不能为空" },
        { with(3, ""), "职务不能为空" },
        { with(4, ""), "联系电话不能为空" },
        { with(4, "12345"), "电话格式不正确" },
        { with(5, ""), "实习部门不能为空" },
        { with(6, ""), "实习岗位不能为空" },
        { with(7, ""), "岗位职责不能为空" },
    };
    auto form = std::make_shared<AddPraticeCompanyController>();
    show(form);
    for (const auto& c : cases) {
        for (size_t i = 0; i < 8; ++i)
            form->fields()[i]->setText(c.values[i]);
        tapRight();
        EXPECT_EQ(lastToast(), c.toast);
    }
    auto both = good;
    both[5] = "";
    both[7] = "";
    for (size_t i = 0; i < 8; ++i)
        form->fields()[i]->setText(both[i]);
    tapRight();
    EXPECT_EQ(lastToast(), "实习部门不能为空");
    settle();
    EXPECT_EQ(countOf("RollCall_Practice_Addrs_Add"), 0u);

    for (size_t i = 0; i < 8; ++i)
        form->fields()[i]->setText(good[i]);
    tapRight();
    waitForReplies("RollCall_Practice_Addrs_Add");
    auto add = requestsOf("RollCall_Practice_Addrs_Add");
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(core::textAt(add[0].param, "corp_cont"), "0571-8888666-12");
    EXPECT_EQ(core::textAt(add[0].param, "is_default"), "0");
}

TEST_F(PracticeTest, DefaultAndDeleteKeepTheStoredCompanyInStep)
{
    auto list = std::make_shared<PracticeCompanyController>();
    show(list);
    waitForReplies("RollCall_Practice_Addrs_List");
    settle();
    ASSERT_EQ(list->dataArray.size(), 2u);
    std::string a = core::textAt(list->dataArray[0], "pk_exer_addrs");

    // A failed toggle changes nothing.
    device::Environment::current().setNetworkReachable(false);
    list->defaultData({ 0, 0 }, "1");
    settle();
    EXPECT_EQ(lastToast(), "数据异常！");
    EXPECT_FALSE(PracticeService::defaultCompany());
    device::Environment::current().setNetworkReachable(true);

    list->defaultData({ 0, 0 }, "1");
    waitForReplies("RollCall_Practice_Addrs_List", 2);
    settle();
    ASSERT_TRUE(PracticeService::defaultCompany());
    EXPECT_EQ(PracticeService::defaultCompany()->pk, a);
    EXPECT_EQ(core::textAt(list->dataArray[0], "is_default"), "1");

    // Clearing another company's flag keeps the stored default.
    list->defaultData({ 0, 1 }, "0");
    waitForReplies("RollCall_Practice_Addrs_List", 3);
    settle();
    EXPECT_TRUE(PracticeService::defaultCompany());

    // A row missing a field sends nothing.
    list->dataArray[1].erase("corp_dept");
    list->defaultData({ 0, 1 }, "1");
    settle();
    EXPECT_EQ(lastToast(), "数据异常！");
    EXPECT_EQ(countOf("RollCall_Practice_Addrs_Change"), 2u);

    // Deleting the default removes the stored keys; deleting the last company empties the list.
    list->deleteData(a);
    waitForReplies("RollCall_Practice_Addrs_List", 4);
    settle();
    EXPECT_FALSE(PracticeService::defaultCompany());
    EXPECT_FALSE(core::UserDefaults::standard().hasKey("pk"));
    ASSERT_EQ(list->dataArray.size(), 1u);
    list->deleteData(core::textAt(list->dataArray[0], "pk_exer_addrs"));
    waitForReplies("RollCall_Practice_Addrs_List", 5);
    settle();
    EXPECT_TRUE(list->dataArray.empty());
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(lastToast(), "你还没有实习单位，赶快去新增吧！");
}

// A script names a company's button by the company's row: the row of the default company has no
// 设为默认, and the line that asks for it there fails without touching another company.
TEST_F(PracticeTest, AScriptSetsTheDefaultOfTheCompanyItNamesOnly)
{
    auto list = std::make_shared<PracticeCompanyController>();
    show(list);
    waitForReplies("RollCall_Practice_Addrs_List");
    settle();
    auto pkOf = [&](const std::string& name) {
        for (const auto& row : list->dataArray)
            if (core::textAt(row, "corp_name") == name)
                return core::textAt(row, "pk_exer_addrs");
        return std::string();
    };
    const std::string qiming = pkOf("杭州启明贸易有限公司"), yunfan = pkOf("杭州云帆科技有限公司");
    ASSERT_FALSE(qiming.empty());
    ASSERT_FALSE(yunfan.empty());
    std::ostringstream out;
    ui::ScriptRunner runner(out);
    struct Case {
        const char* line;
        // The company whose default the server is asked to change; "" when the line fails.
        std::string changes;
    };
    const Case cases[] = {
        { "tap 设为默认 in 杭州启明贸易有限公司", qiming },
        // Now the default: its row shows 默认单位, and 云帆's 设为默认 is not its.
        { "tap 设为默认 in 杭州启明贸易有限公司", "" },
        { "tap 设为默认 in 杭州云帆科技有限公司", yunfan },
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        bool ok = runner.runLine(c.line);
        settleUntilIdle();
        auto changes = requestsOf("RollCall_Practice_Addrs_Change");
        if (c.changes.empty()) {
            EXPECT_FALSE(ok);
            // The line names the place and what its row holds: the buttons a person could press first.
            EXPECT_NE(runner.lastError().find("nothing with text \"设为默认\" in row \"杭州启明贸易有限公司\", which holds "
                                              "button \"默认单位\", button \"删除\", label \"单位名称:\""),
                std::string::npos)
                << runner.lastError();
            EXPECT_EQ(changes.size(), sent);
            continue;
        }
        ASSERT_TRUE(ok) << runner.lastError();
        ASSERT_EQ(changes.size(), ++sent);
        EXPECT_EQ(core::textAt(changes.back().param, "pk_exer_addrs"), c.changes);
        EXPECT_EQ(core::textAt(changes.back().param, "is_default"), "1");
    }
}

TEST_F(PracticeTest, TheDefaultButtonShowsItsRingAndTickAtTheirOwnShape)
{
    auto list = std::make_shared<PracticeCompanyController>();
    show(list);
    waitForReplies("RollCall_Practice_Addrs_List");
    settle();
    auto firstButton = [&] {
        auto cell = std::dynamic_pointer_cast<PracticeCompanyCell>(list->tableView()->cellForRowAtIndexPath({ 0, 0 }));
        return cell ? cell->defaultBtn() : nullptr;
    };
    // The picture at its own size, left of the title and clear of it, inside the button.
    auto drawnAtItsShape = [](const ui::Button& button, const std::string& picture) {
        auto image = button.currentImage();
        auto frame = button.imageFrame();
        return image && image->name() == picture && !button.currentBackgroundImage() && frame.size == image->size()
            && frame.x() >= 0 && frame.maxX() + 4 <= button.titleFrame().x() && button.titleFrame().maxX() <= button.width();
    };
    ASSERT_TRUE(firstButton());
    EXPECT_TRUE(drawnAtItsShape(*firstButton(), "meixuanzhong"));
    ASSERT_TRUE(driver.tap(firstButton()));
    waitForReplies("RollCall_Practice_Addrs_List", 2);
    settle();
    ASSERT_TRUE(firstButton());
    EXPECT_EQ(firstButton()->currentTitle(), "默认单位");
    EXPECT_TRUE(drawnAtItsShape(*firstButton(), "duigou"));
}

TEST_F(PracticeTest, AStoredDefaultTheServerNoLongerListsIsNotUsed)
{
    PracticeService::storeDefaultCompany({ "gone", "已删除的公司", "某地" });
    auto publish = std::make_shared<PublishLogController>();
    show(publish);
    waitForReplies("RollCall_Practice_Addrs_List");
    settle();
    EXPECT_EQ(publish->addressLabel()->text(), "");
    EXPECT_EQ(lastToast(), "你还没有设置默认的实习单位，赶快去设置吧");
    typeInto("logText", "日志");
    tapRight();
    EXPECT_EQ(lastToast(), "实习地址不能为空");
}

TEST_F(PracticeTest, EditingACompanyKeepsItsOwnDefaultFlag)
{
    auto list = std::make_shared<PracticeCompanyController>();
    show(list);
    waitForReplies("RollCall_Practice_Addrs_List");
    settle();
    auto form = std::make_shared<EditPracticeCompanyController>();
    form->pkexer = core::textAt(list->dataArray[0], "pk_exer_addrs");
    show(form);
    waitForReplies("RollCall_Practice_Addrs_Item");
    settle();
    EXPECT_FALSE(form->fields()[0]->isEnabled());
    tapRight();
    EXPECT_TRUE(form->fields()[0]->isEnabled());
    form->fields()[0]->setText("改名公司");
    tapRight();
    waitForReplies("RollCall_Practice_Addrs_Change");
    auto change = requestsOf("RollCall_Practice_Addrs_Change");
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(core::textAt(change[0].param, "is_default"), "0");
    EXPECT_EQ(core::textAt(change[0].param, "corp_name"), "改名公司");
}

// ---- lists, record and map --------------------------------------------------------------------

TEST_F(PracticeTest, TheHomeOffersNoPublishingAndTheListOpensBySatus)
{
    auto home = std::make_shared<PracticeBaseController>();
    show(home);
    EXPECT_TRUE(home->rightBarButton()->isHidden());
    driver.tap("实习考勤");
    waitForReplies("RollCall_Practice_List");
    settle();
    auto list = std::dynamic_pointer_cast<PracticeListController>(nav->viewControllers().back());
    ASSERT_TRUE(list);
    // The home's row does not stay marked for when the person comes back.
    EXPECT_FALSE(home->tableView()->indexPathForSelectedRow());
    ASSERT_EQ(list->dataArray.size(), 3u);
    EXPECT_TRUE(driver.sees(core::L("CP_HAVEEND")));
    // The status ends 15 points inside the screen's right edge, whole.
    for (auto& cell : list->tableView()->visibleCells()) {
        auto row = std::dynamic_pointer_cast<PracticeListCell>(cell);
        ASSERT_TRUE(row);
        EXPECT_DOUBLE_EQ(row->statusL()->frameInWindow().maxX(), list->view()->width() - 15);
    }
    driver.tap("暑期社会实践");
    EXPECT_EQ(lastToast(), "项目已结束");
    EXPECT_FALSE(list->tableView()->indexPathForSelectedRow());
    driver.tap("软件开发岗位实习");
    waitForReplies("RollCall_Practice_Detail");
    EXPECT_EQ(topScreenName(), "PracticeDetailController");
}

// The writer of a log is drawn as every screen draws a person: 张三 has no picture, so his letter
// avatar, in the list and in the detail, as on his mine tab.
TEST_F(PracticeTest, ALogShowsItsWriterAsTheMineTabDoes)
{
    show(std::make_shared<PracticeBaseController>());
    driver.tap("实习日志");
    waitForReplies("RollCall_Practice_List");
    settle();
    driver.tap("企业管理实习");
    waitForReplies("RollCall_Practice_Vote_List");
    settle();
    auto list = std::dynamic_pointer_cast<PracticeLogListController>(nav->viewControllers().back());
    ASSERT_TRUE(list);
    const auto zhang = imageWithDispName("张三");
    ASSERT_FALSE(list->tableView()->visibleCells().empty());
    for (auto& cell : list->tableView()->visibleCells()) {
        auto row = std::dynamic_pointer_cast<PracticeLogListCell>(cell);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->headImg()->image(), zhang);
    }
    driver.tap(ui::Query::text("今天整理了上季度的销售数据，学习了数据透视表的用法，并和主管讨论了下周活动的方案。"));
    waitForReplies("RollCall_Practice_Vote_Item");
    settle();
    auto detail = std::dynamic_pointer_cast<PracticeLogDetailController>(nav->viewControllers().back());
    ASSERT_TRUE(detail);
    detail->tableView()->layoutIfNeeded();
    auto head = std::dynamic_pointer_cast<PracticeLogDetailCell>(detail->tableView()->cellForRowAtIndexPath({ 0, 0 }));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->headImg()->image(), zhang);
}

// A running project without logs says so under the bar once the reply's toast has gone, instead of
// a blank page; a project with logs shows its cards and no such text.
TEST_F(PracticeTest, AProjectWithoutLogsSaysSoAndOneWithLogsDoesNot)
{
    struct Case {
        const char* project;
        bool empty;
    };
    for (const Case& c : { Case { "软件开发岗位实习", true }, Case { "企业管理实习", false } }) {
        SCOPED_TRACE(c.project);
        show(std::make_shared<PracticeBaseController>());
        driver.tap("实习日志");
        waitForReplies("RollCall_Practice_List");
        settle();
        size_t asked = countOf("RollCall_Practice_Vote_List");
        driver.tap(c.project);
        waitForReplies("RollCall_Practice_Vote_List", asked + 1);
        settle();
        ASSERT_EQ(topScreenName(), "PracticeLogListController");
        core::RunLoop::main().advance(3); // the reply's toast goes
        settle();
        EXPECT_EQ(driver.sees(core::L("CP_NOPRACTICELOG")), c.empty);
        auto list = std::dynamic_pointer_cast<PracticeLogListController>(nav->viewControllers().back());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->tableView()->visibleCells().empty(), c.empty);
        if (c.empty) {
            // Below the bar, not under it.
            auto text = driver.get(ui::Query::text(core::L("CP_NOPRACTICELOG")));
            EXPECT_GT(text->frameInWindow().minY(), 64);
        }
    }
}

TEST_F(PracticeTest, TheRecordShowsEachDaysFirstStatusAndNoneForADayWithoutFlags)
{
    auto cell = std::make_shared<PracticeAttendDetailCell>();
    struct Case {
        core::Value day;
        std::string text;
    };
    const Case cases[] = {
        { { { "date", "2026-03-01" }, { "late", "1" }, { "absent", "1" } }, core::L("CP_LATE") },
        { { { "date", "2026-03-02" }, { "common", 1 } }, core::L("CP_NORMAL") },
        { { { "date", "2026-03-03" }, { "common", "01" } }, "" },
        { { { "date", "2026-03-04" } }, "" },
    };
    for (const auto& c : cases) {
        cell->configCell(c.day);
        EXPECT_EQ(cell->statusL()->text(), c.text) << c.day.dump();
    }
    cell->configCell(cases[0].day);
    EXPECT_EQ(cell->weekL()->text(), core::L("CP_SUNDAY"));
    EXPECT_EQ(cell->rqL()->text(), "03月01日");

    auto record = std::make_shared<PracticeRecordController>();
    record->practicepk = projectPk("circle");
    record->startT = "2016-03-01 08:00:00";
    record->endT = "2016-06-30 18:00:00";
    show(record);
    waitForReplies("RollCall_Practice_DetailData_For_Stu");
    waitForReplies("RollCall_Practice_CountData_For_Stu");
    settle();
    EXPECT_EQ(record->headerLabel()->text(), "03/01-06/30");
    EXPECT_EQ(record->listArray().size(), 14u);
    ASSERT_EQ(record->legendCounts().size(), 5u);
    EXPECT_EQ(record->legendCounts()[0]->text(), "11");
    record->showPage(1);
    EXPECT_EQ(record->whitchBottomView(), 1);
}

TEST_F(PracticeTest, TheMapMeasuresTheDistanceAndStopsWatchingWhenItGoes)
{
    auto screen = openSignScreen("circle");
    phone().setCoordinate(north(screen->basePoint(), 99.9).latitude, screen->basePoint().longitude);
    driver.tap(ui::Query::id("positionBtn"));
    core::RunLoop::main().advance(1); // the push animation ends: the map has appeared
    settle();
    auto map = std::dynamic_pointer_cast<PracticeLocationViewController>(nav->viewControllers().back());
    ASSERT_TRUE(map);
    EXPECT_EQ(phone().monitoredRegions().size(), 1u);
    tapRight();
    settle();
    EXPECT_EQ(map->distanceLabel()->text(), core::LF("CP_DISTANCE_SIGN", { std::string("99") }));
    EXPECT_EQ(map->mapView()->annotations().size(), 1u);
    EXPECT_EQ(map->mapView()->overlays().size(), 1u);
    EXPECT_DOUBLE_EQ(map->mapView()->zoomLevel(), 12.5);
    driver.goBack();
    core::RunLoop::main().advance(1);
    settle();
    EXPECT_TRUE(phone().monitoredRegions().empty());
    ASSERT_TRUE(screen->latitude());
    EXPECT_NEAR(core::doubleValue(*screen->latitude()), north(screen->basePoint(), 99.9).latitude, 1e-6);
}

} // namespace
} // namespace kestro::testing
