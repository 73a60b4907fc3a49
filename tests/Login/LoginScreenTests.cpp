// The login screen: the agreement gate, signing in as a student, the refusals, empty fields, the
// day stamp of today's sign records, failed requests and the repeated-login toast.

#include "ScreenTest.h"

#include "Class/Service/Notifications.h"

#include "Class/UI/Login/CPLoginViewController.h"
#include "Class/UI/Login/FrontCards.h"

#include <algorithm>

#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Platform/UI/TestHooks.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/UI/Login/CPLoginViewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/PopupPresenter.h"

using namespace kestro;
using kestro::testing::ScreenTest;

namespace {

// Each test starts with the login screen as root and no card open. The observer is registered
// before the screen is shown, so posted holds the userInfo of each login success sent from then
// on, and its size tells how often a sign-in was announced.
class LoginScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The store the app creates at launch: sign-in downloads today's sign records into it.
        LessonStore::createTable(LessonStore::kDatabaseFileName);
        observer = std::make_shared<int>(0);
        core::NotificationCenter::defaultCenter().addObserver(observer, kLoginSuccessNotification,
            [this](const core::Notification& n) { posted.push_back(n.userInfo); });
        screen = showAsRoot<CPLoginViewController>();
    }

    // Needs the agreement box ticked and the login card closed, since it starts from the screen's
    // own button. It returns after settle, so callers can check stored data and requests at once.
    // The return type has to stay void for ASSERT_EQ to compile.
    void signIn(const std::string& user, const std::string& password)
    {
        driver.tap(screen->loginBtn()); // the screen's button opens the login card
        ASSERT_EQ(screen->tag(), FrontStyle::Login);
        typeInto("phoneField2", user);
        typeInto("pwdField", password);
        driver.endEditing();
        driver.tap(screen->card(FrontStyle::Login)->as<LoginCard>()->loginBtn());
        settle();
    }

    // Counts the rows of the local table that the sign-in fills with today's records; an empty
    // table gives 0.
    size_t storedRecords() const
    {
        return LessonStore::selectData(SqlStatement { "SELECT * FROM kestro_syllabus_user" }).size();
    }

    std::shared_ptr<CPLoginViewController> screen;
    // Only the pointer matters, as the identity the observer is registered under; the number in it
    // is not read.
    std::shared_ptr<int> observer;
    std::vector<core::Value> posted;
};

// The box starts ticked, so the first tap clears it. Without the tick the login button gives a
// toast and leaves the screen's controls in view; with it, the card becomes the popup's content
// and the controls are hidden behind it.
TEST_F(LoginScreenTest, AgreementBoxGatesTheLoginCard)
{
    EXPECT_TRUE(screen->isAgree());
    EXPECT_TRUE(screen->checkBtn()->isSelected());
    tapId("checkBtn");
    EXPECT_FALSE(screen->checkBtn()->isSelected());
    driver.tap(screen->loginBtn());
    EXPECT_EQ(lastToast(), core::L("CP_SERVICE_ISAGREE"));
    EXPECT_FALSE(ui::PopupPresenter::shared().isShowing());
    EXPECT_FALSE(screen->scrollView()->isHidden());

    tapId("checkBtn");
    driver.tap(screen->loginBtn());
    EXPECT_TRUE(ui::PopupPresenter::shared().isShowing());
    EXPECT_EQ(ui::PopupPresenter::shared().content(), screen->card(FrontStyle::Login));
    EXPECT_TRUE(screen->scrollView()->isHidden());
    // The close button brings the screen's controls back.
    driver.tap(screen->card(FrontStyle::Login)->littleBtn());
    EXPECT_FALSE(screen->scrollView()->isHidden());
    EXPECT_FALSE(ui::PopupPresenter::shared().isShowing());
}

TEST_F(LoginScreenTest, StudentLoginStoresTheSessionAndFetchesDetailAndTodaysRecords)
{
    signIn("20150101", "abc123");

    ASSERT_EQ(posted.size(), 1u);
    auto info = LoginUserInfo::read();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(core::textAt(*info, "user_code"), "20150101");
    EXPECT_FALSE(core::textAt(*info, "token").empty());
    std::string singleKey = core::textAt(*info, "user_singlekey");
    EXPECT_FALSE(singleKey.empty());
    // The messaging account and its password are both the user_singlekey of the session, not the
    // student number or the password typed.
    EXPECT_EQ(posted[0], (core::Value { { "emuserid", singleKey }, { "empwd", singleKey } }));

    EXPECT_EQ(LoginCredentials::userName(), "20150101");
    EXPECT_EQ(LoginCredentials::password(), "abc123");
    EXPECT_EQ(LoginCredentials::messagingAccount(), singleKey);
    // The password never lands in the defaults file.
    EXPECT_FALSE(core::UserDefaults::standard().objectForKey(kLoginUserpwdKey).has_value());

    // The two post-login requests go out together and may arrive in either order.
    auto sent = functions();
    // Has to be an ASSERT: the lines below index three entries and would read past the end of a
    // shorter list.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "Member_Login");
    // Sorting from the second entry keeps the check that Member_Login went first, and puts the
    // other two in alphabetical order whichever arrived first.
    std::sort(sent.begin() + 1, sent.end());
    EXPECT_EQ(sent[1], "Member_DetailInfo");
    EXPECT_EQ(sent[2], "RollCall_SourceSignList");
    auto detail = LoginUserDetail::read();
    ASSERT_TRUE(detail.has_value());
    EXPECT_FALSE(detail->empty());
    EXPECT_GT(storedRecords(), 0u);
    EXPECT_EQ(core::UserDefaults::standard().stringForKey(kTodayRecordKey), "2026-03-02");
    // The post-login requests carry the new session's token.
    for (const auto& r : sandbox->requests()) {
        // The login request is left out because the token only comes with its reply.
        if (r.function != "Member_Login") {
            EXPECT_EQ(core::textAt(r.param, "userKey"), core::textAt(*info, "token")) << r.function;
        }
    }
}

// All cases run on one screen, one after the other. A refusal must leave no session, no
// credentials and no announcement, so what is checked in one round also shows that the rounds
// before it left nothing behind.
TEST_F(LoginScreenTest, RefusedLoginsShowTheReasonOnTheCardAndStoreNothing)
{
    struct Case {
        const char* user;
        const char* password;
        std::string prompt;
    };
    const Case cases[] = {
        { "T20100001", "abc123", "请用老师端登陆" },
        { "admin", "abc123", "管理员不能登陆" },
        { "20150101", "wrong99", "账号或密码错误" }, // the server's own text
    };
    // Held back a little, so the card is surely still waiting when it is looked at.
    sandbox->setFault("Member_Login", sandbox::Fault::stall(0.3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        driver.tap(screen->loginBtn());
        typeInto("phoneField2", c.user);
        typeInto("pwdField", c.password);
        auto card = screen->card(FrontStyle::Login);
        driver.endEditing();
        driver.tap(card->as<LoginCard>()->loginBtn());
        // Must be looked at before settle, which lets the reply in and ends the waiting.
        EXPECT_TRUE(card->isWaiting());
        settle();
        EXPECT_FALSE(card->isWaiting());
        EXPECT_EQ(lastToast(), c.prompt);
        EXPECT_EQ(ui::PopupPresenter::shared().content(), card); // the card stays for another try
        EXPECT_FALSE(LoginUserInfo::read().has_value());
        EXPECT_FALSE(LoginCredentials::userName().has_value());
        EXPECT_FALSE(LoginCredentials::password().has_value());
        EXPECT_TRUE(posted.empty());
        // Closing the card brings back the screen's controls, which the next round needs for its
        // tap on the login button.
        driver.tap(card->littleBtn());
    }
    // Checked after the loop, so it covers the three refusals together: the follow-up requests
    // belong to an accepted sign-in only.
    EXPECT_EQ(countOf("Member_DetailInfo"), 0u);
    EXPECT_EQ(countOf("RollCall_SourceSignList"), 0u);
}

// Only the account is typed and the password stays empty, which is enough for the error card to
// take the login card's place.
TEST_F(LoginScreenTest, EmptyFieldsOpenTheErrorCardWithoutARequest)
{
    driver.tap(screen->loginBtn());
    typeInto("phoneField2", "20150101");
    auto card = screen->card(FrontStyle::Login);
    driver.endEditing();
    // Taken after editing has ended, so a move of the card made for the keyboard is not counted.
    // The equal count afterwards shows that the refused tap did not move the card.
    int moves = ui::TestHooks::frameChangeCount(*card);
    driver.tap(card->as<LoginCard>()->loginBtn());
    EXPECT_EQ(screen->tag(), FrontStyle::NumNil);
    EXPECT_EQ(ui::TestHooks::frameChangeCount(*card), moves);
    EXPECT_FALSE(card->isWaiting());
    EXPECT_TRUE(driver.sees(core::L("CP_ACCOUNTANDPWDNIL")));
    // Retry goes back to a fresh login card.
    tapId("numNilAgainBtn");
    EXPECT_EQ(screen->tag(), FrontStyle::Login);
    // Retry builds another card object instead of showing the old one again, so the account typed
    // before is gone and card still points to the earlier one.
    EXPECT_NE(screen->card(FrontStyle::Login), card);
    EXPECT_EQ(screen->card(FrontStyle::Login)->as<LoginCard>()->phoneField2()->text(), "");
    // Settling first gives a request sent late the time to show up in the list.
    settle();
    EXPECT_TRUE(functions().empty());
}

TEST_F(LoginScreenTest, TodaysRecordsAreNotAskedForTwiceADay)
{
    // Equal to the day on the test's clock, so the sign-in skips RollCall_SourceSignList and the
    // table stays empty. The stamp is set after the screen was made, so it has to be read during
    // the sign-in.
    core::UserDefaults::standard().setString("2026-03-02", kTodayRecordKey);
    signIn("20150101", "abc123");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(functions(), (std::vector<std::string> { "Member_Login", "Member_DetailInfo" }));
    EXPECT_EQ(storedRecords(), 0u);
}

// The request goes out but brings no records, and then the day is not stamped. With no stamp, a
// later sign-in on the same day asks again.
TEST_F(LoginScreenTest, ADayWithoutRecordsLeavesTheStampUnset)
{
    setNow("2026-03-07 10:00:00"); // a Saturday: no lessons
    signIn("20150101", "abc123");
    ASSERT_EQ(countOf("RollCall_SourceSignList"), 1u);
    EXPECT_EQ(storedRecords(), 0u);
    EXPECT_FALSE(core::UserDefaults::standard().stringForKey(kTodayRecordKey).has_value());
}

TEST_F(LoginScreenTest, RecordsAlreadyStoredStillCountForTheStamp)
{
    signIn("20150101", "abc123");
    size_t stored = storedRecords();
    ASSERT_GT(stored, 0u);
    // Without the stamp the second sign-in asks for the records again, while the rows of the first
    // are still in the table.
    core::UserDefaults::standard().removeObjectForKey(kTodayRecordKey);
    posted.clear();
    screen = showAsRoot<CPLoginViewController>();
    signIn("20150101", "abc123");
    // The same records arrive twice but are stored once, so the row count does not grow. The stamp
    // is set all the same: it depends on the day having records, not on new rows being added.
    EXPECT_EQ(storedRecords(), stored);
    EXPECT_EQ(core::UserDefaults::standard().stringForKey(kTodayRecordKey), "2026-03-02");
}

// Being offline ends the waiting and keeps the card open with the account still typed in, so the
// student can try again. Nothing is stored and no success is posted.
TEST_F(LoginScreenTest, AFailedRequestToastsAndKeepsTheCard)
{
    device::Environment::current().setNetworkReachable(false);
    driver.tap(screen->loginBtn());
    typeInto("phoneField2", "20150101");
    typeInto("pwdField", "abc123");
    auto card = screen->card(FrontStyle::Login);
    driver.endEditing();
    driver.tap(card->as<LoginCard>()->loginBtn());
    settle();
    EXPECT_EQ(lastToast(), core::L("CP_DATAEXCEPTION"));
    EXPECT_FALSE(card->isWaiting());
    EXPECT_EQ(ui::PopupPresenter::shared().content(), card);
    EXPECT_EQ(card->as<LoginCard>()->phoneField2()->text(), "20150101");
    EXPECT_FALSE(LoginUserInfo::read().has_value());
    EXPECT_TRUE(posted.empty());
}

TEST_F(LoginScreenTest, RepeatedLoginToastShowsOnTheFirstAppearanceOnly)
{
    auto fresh = std::make_shared<CPLoginViewController>();
    // Has to be set before the screen becomes the root, because its first appearance shows the
    // toast and clears the flag.
    fresh->isShow = true;
    auto nav = std::make_shared<ui::NavigationController>(fresh);
    nav->setNavigationBarHidden(true);
    window->setRootViewController(nav);
    driver.settle();
    // Compares the whole log, so it also shows that the screen made in SetUp, whose flag was left
    // alone, gave no toast.
    EXPECT_EQ(ui::ToastLog::shared().texts(), std::vector<std::string> { core::L("CP_REPEATLOGIN") });
    EXPECT_FALSE(fresh->isShow);
    // Away to the about page and back: no second toast.
    driver.tap(ui::Query::id("applicationBtn"));
    driver.settle();
    driver.goBack();
    driver.settle();
    EXPECT_EQ(ui::ToastLog::shared().texts().size(), 1u);
}

TEST_F(LoginScreenTest, TappingBesideTheCardOnlyHidesTheKeyboard)
{
    driver.tap(screen->loginBtn());
    typeInto("phoneField2", "2015");
    auto card = screen->card(FrontStyle::Login);
    ASSERT_TRUE(card->as<LoginCard>()->phoneField2()->isEditing());
    // A point near the top left corner, outside the card. The tap ends editing but neither closes
    // the card nor clears the half-typed account.
    driver.tapAt({ 5, 5 });
    EXPECT_FALSE(card->as<LoginCard>()->phoneField2()->isEditing());
    EXPECT_EQ(ui::PopupPresenter::shared().content(), card);
    EXPECT_EQ(card->as<LoginCard>()->phoneField2()->text(), "2015");
}

} // namespace

namespace {

// Shows no screen in advance, because the layout test has to set the screen size before the window
// and the login screen are made.
class LoginLayoutTest : public ScreenTest {
};

TEST_F(LoginLayoutTest, ScreenElementsFollowTheScreenSize)
{
    // Two narrow sizes and two wider ones, with heights on both sides of the 568 limit that
    // decides where the logo goes.
    for (auto [w, h] : { std::pair { 320.0, 480.0 }, { 320.0, 568.0 }, { 375.0, 667.0 }, { 414.0, 736.0 } }) {
        SCOPED_TRACE(h);
        device::Environment::current().setScreenSize(w, h);
        makeWindow();
        auto screen = showAsRoot<CPLoginViewController>();
        EXPECT_EQ(screen->applicationBtn()->frame(), (ui::Rect { w / 2 - 50, h - 70, 100, 40 }));
        // Both forms centre the row. At 375 wide it starts at 75 and is 225 wide, leaving 75 on
        // the right; at 320 it starts at about 49.7 and is about 220.6 wide.
        double rowX = w == 320 ? w / 7 + 4 : w / 5;
        double rowWidth = w == 320 ? w * 5 / 7 - 8 : w * 3 / 5;
        EXPECT_EQ(screen->serviceView()->frame(), (ui::Rect { rowX, h - 70 - 50 - 44, rowWidth, 44 }));
        // The positions are counted up from the bottom edge. At a height of 667 the login button
        // starts at 439 and ends at 483, 20 above the agreement row at 503, and the about button
        // starts at 597.
        EXPECT_EQ(screen->loginBtnV()->frame(), (ui::Rect { w / 7, h - 164 - 64, w * 5 / 7, 44 }));
        auto logo = screen->logoView()->frame();
        EXPECT_DOUBLE_EQ(logo.x(), (w - logo.width()) / 2);
        // On taller screens the logo sits at a fixed 100. Otherwise it is placed up from the login
        // button's top at h - 228: at 480 that is 252, less a gap of 80, less the logo's width, so
        // a square logo ends at 172.
        EXPECT_DOUBLE_EQ(logo.y(), h > 568 ? 100 : h - 228 - h / 6 - logo.width());
        EXPECT_EQ(screen->backgroundView()->frame(), (ui::Rect { 0, 0, w, h }));
    }
}

TEST_F(LoginLayoutTest, LoginScreenRendersToAPicture)
{
    showAsRoot<CPLoginViewController>();
    kestro::testing::TempDir dir;
    auto path = (dir.path() / "login.png").string();
    ASSERT_TRUE(driver.screenshot(path));
    // Catches a missing or nearly empty file; it says nothing about how the picture looks.
    EXPECT_GT(core::fs::file_size(path), 1000u);
}

} // namespace
