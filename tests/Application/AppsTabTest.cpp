// The apps tab against the sandbox: the grid's geometry, the fixed app-id table, the internship's
// device and role gates, the banner carousel, and the two loading overlays on every reply path.

#include "ScreenTest.h"

#include "Class/App/CPBaseWebViewController.h"
#include "Class/Root/CPTabBarController.h"
#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Application/AppResourceName.h"
#include "Class/UI/Application/CPApplicationViewController.h"
#include "Class/UI/Application/CPComingSoonController.h"
#include "Class/UI/Application/WebsiteListViewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/ImageView.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/Pictures.h"
#include "Platform/UI/Label.h"

#include <algorithm>
#include <set>

namespace kestro::testing {
namespace {

// Drives the apps tab in two ways and checks what it asks, shows and opens. One way launches the
// app and selects the tab under the real tab root; the other pushes the screen on a plain stack,
// for tests that first edit the session record or do not need the tab bar. Answers from the
// sandbox can be replaced by faults, which have to be set before the screen opens, because opening
// it sends the requests. Tests that loop over cases pop back to the root or relaunch, so that each
// case starts from a clean stack.
class AppsTabTest : public ScreenTest {
protected:
    // The apps tab as the tab root shows it, with both of its requests answered.
    std::shared_ptr<CPApplicationViewController> openAppsTab(const std::string& user = "20150101")
    {
        // Signing in comes before the launch, so the app starts with a session. The version is
        // marked as seen for the same reason: the launch should lead to the tabs.
        signIn(user, "abc123");
        markVersionSeen();
        if (m_launched)
            relaunchApp();
        else
            launchApp();
        // Set after the first launch, so a test that calls this once per case relaunches from its
        // second case on.
        m_launched = true;
        // The index counts from 0, so 2 is the third tab, the one the scripts call tab 3.
        EXPECT_TRUE(driver.selectTab(2));
        settle();
        auto tab = CPTabBarController::current();
        // Null when the launch did not end in the tab root. The cast below gives null too if
        // another screen is on top, so callers assert the result before using it.
        if (!tab)
            return nullptr;
        auto stackRoot = driver.topController();
        return std::dynamic_pointer_cast<CPApplicationViewController>(stackRoot);
    }

    // The apps tab pushed on a plain stack (no tab root), after the session record was changed.
    std::shared_ptr<CPApplicationViewController> showAppsTab()
    {
        // Does not sign in: the caller does that and then changes LoginUserInfo, and a sign-in
        // here could undo the change.
        auto screen = show<CPApplicationViewController>();
        settle();
        return screen;
    }

    // Looks the overlay up by class name, so one answer covers both requests: false means that
    // neither has left its overlay on the screen.
    bool overlayShown() const { return driver.find(ui::Query::className("LoadingOverlay")) != nullptr; }

private:
    // Belongs to the fixture object, which the test framework makes anew for each test, so every
    // test begins with a launch and not a relaunch.
    bool m_launched = false;
};

TEST_F(AppsTabTest, GridTilesFollowTheScreenWidth)
{
    struct Case {
        double width;
        int b, q;
        ui::Point icon;
    };
    // The rows fit whole-number arithmetic: for 375, a third less the gap gives b = 125 - 1 = 124,
    // a quarter of that gives q = 31, and (124 - 31) / 2 = 46 centres the icon. For 320 the
    // remainders drop: 106 - 1 = 105, then 26, then 39.
    const Case cases[] = {
        { 375, 124, 31, { 46, 31 } },
        { 320, 105, 26, { 39, 26 } },
        { 414, 137, 34, { 51, 34 } },
    };
    for (const auto& c : cases) {
        auto g = CPApplicationViewController::gridGeometry(c.width);
        EXPECT_EQ(g.b, c.b) << c.width;
        EXPECT_EQ(g.q, c.q) << c.width;
        EXPECT_EQ(g.iconFrame().origin, c.icon) << c.width;
        // Three to a row, 1-point gaps, the first row 1 point under the grid's top.
        EXPECT_EQ(g.tileFrame(0).origin, (ui::Point { 0, 1 }));
        EXPECT_EQ(g.tileFrame(1).origin, (ui::Point { double(c.b + 1), 1 }));
        EXPECT_EQ(g.tileFrame(2).origin, (ui::Point { 2.0 * (c.b + 1), 1 }));
        // The fourth tile starts the second row: 1 point above the first row, b for its height and
        // 1 for the gap make b + 2, which is 126 on a 375-point screen.
        EXPECT_EQ(g.tileFrame(3).origin, (ui::Point { 0, double(c.b + 2) }));
    }
}

TEST_F(AppsTabTest, ShowsTheAccountsAppsAndTheBanners)
{
    auto tab = openAppsTab();
    ASSERT_TRUE(tab);
    // Exactly one request of each kind: a screen that asked again on appearing would fail here.
    EXPECT_EQ(countOf("Organization_Get_User_Apps"), 1u);
    EXPECT_EQ(countOf("Organization_Banner_By_AppList"), 1u);
    ASSERT_EQ(tab->appList().size(), 8u);
    // Tiles are numbered from 0, so with eight apps 7 is the last, and asking for 8 must give null
    // and not fail.
    ASSERT_TRUE(tab->tileAt(7));
    EXPECT_FALSE(tab->tileAt(8));
    // The caption sits 15 points under the icon, centred in the tile.
    auto tile = tab->tileAt(3);
    auto g = CPApplicationViewController::gridGeometry(device::Environment::current().screenSize().width);
    EXPECT_EQ(tile->frame(), g.tileFrame(3));
    // Relies on the order of the tile's subviews: the caption has to be the second one.
    auto caption = std::dynamic_pointer_cast<ui::Label>(tile->subviews().at(1));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(), tab->appList()[3].app_name);
    EXPECT_DOUBLE_EQ(caption->y(), g.iconFrame().maxY() + 15);
    // The tolerance allows for the half points that centring gives, since g.b / 2.0 is not
    // rounded.
    EXPECT_NEAR(caption->x() + caption->width() / 2, g.b / 2.0, 0.01);
    // The grid scrolls over the screen's own height only.
    EXPECT_EQ(tab->scrollV()->contentSize().height, device::Environment::current().screenSize().height);

    auto carousel = tab->cycleScrollView();
    ASSERT_EQ(carousel->imageURLStringsGroup().size(), 3u);
    EXPECT_EQ(carousel->titlesGroup().at(0), "欢迎新同学入学");
    EXPECT_EQ(carousel->currentIndex(), 0);
    core::RunLoop::main().advance(2.0);
    EXPECT_EQ(carousel->currentIndex(), 1) << "the carousel moves on every 2 seconds";
    // Four more seconds are two more steps: from 1 to 2, then past the last of the three banners
    // to 0.
    core::RunLoop::main().advance(4.0);
    EXPECT_EQ(carousel->currentIndex(), 0) << "and wraps around";
    EXPECT_FALSE(overlayShown());
}

TEST_F(AppsTabTest, WithoutAppRightsNoAppListIsAskedButTheBannerIs)
{
    // The empty string stands for a record without the key at all; the branch below removes
    // user_auth then, so a missing right is tested as well as a refused one.
    for (const char* auth : { "0", "" }) {
        signIn("20150101", "abc123");
        if (*auth)
            LoginUserInfo::setValue("user_auth", auth);
        else
            LoginUserInfo::removeKey("user_auth");
        // Pushed without the tab root because user_auth was changed after the sign-in and
        // openAppsTab would sign in again.
        auto tab = showAppsTab();
        EXPECT_EQ(countOf("Organization_Get_User_Apps"), 0u) << auth;
        EXPECT_EQ(countOf("Organization_Banner_By_AppList"), 1u) << auth;
        // No list was asked for, so not even the first tile may exist.
        EXPECT_FALSE(tab->tileAt(0)) << auth;
        nav->popViewController(false);
        settle();
    }
}

TEST_F(AppsTabTest, EachKnownAppIdOpensItsScreenAndOthersOpenNothing)
{
    struct Case {
        const char* appid;
        const char* screen;      // class of the opened screen
        const char* placeholder; // or the title of the placeholder standing in for it
    };
    // The last column is filled where a placeholder may stand in for the real screen. Such rows
    // pass either way: with the placeholder its title is compared, with the real screen its class
    // name.
    const Case cases[] = {
        { CPApplicationViewController::kWebsitesApp, "WebsiteListViewController", "" },
        { CPApplicationViewController::kLeaveApp, "CPApprovePageController", "请假审批" },
        { CPApplicationViewController::kNoticesApp, "CPAppAnnouncementController", "" },
        { CPApplicationViewController::kStatisticsApp, "ApplicationStatisticController", "考勤统计" },
        { CPApplicationViewController::kAdmissionApp, "FremanManagerListController", "" },
        { CPApplicationViewController::kCommunityApp, "SchoolTopicListController", "校园社区" },
    };
    for (const auto& c : cases) {
        auto screen = CPApplicationViewController::screenForAppId(c.appid);
        ASSERT_TRUE(screen) << c.appid;
        if (auto stand = std::dynamic_pointer_cast<CPComingSoonController>(screen))
            EXPECT_EQ(stand->title(), c.placeholder) << c.appid;
        else
            EXPECT_EQ(screen->className(), c.screen) << c.appid;
    }
    std::string lower = CPApplicationViewController::kNoticesApp;
    // The character is taken as unsigned because tolower is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_FALSE(CPApplicationViewController::screenForAppId(lower)) << "ids compare case-sensitively";
    EXPECT_FALSE(CPApplicationViewController::screenForAppId("6C1F0E2B9A7D4C3E8F5A0B1C2D3E4F50"));
    // Null here although the app is known: this function knows nothing of the device and role
    // checks, which btnSelect runs, so returning the screen would let a caller go round them.
    EXPECT_FALSE(CPApplicationViewController::screenForAppId(CPApplicationViewController::kInternshipApp))
        << "the internship goes through its gates";
}

// 学院官网: each college's tile shows the drawn icon the sandbox serves for it, no two alike, never
// the grey person that stands in while a picture loads or when there is none. So on a fresh sandbox
// and on one seeded before the icons were (its sites named addresses nothing serves, or none).
class CollegeIconTest : public AppsTabTest, public ::testing::WithParamInterface<bool> { };

// Runs once per parameter: false uses the sandbox as it comes, true first puts its database back
// to the earlier state and seeds the pictures again. Either way the tile on the grid is tapped and
// the four sites behind it are examined.
TEST_P(CollegeIconTest, EachCollegeWebsiteShowsItsOwnDrawnIcon)
{
    if (GetParam()) {
        auto db = sandbox::Database::open(sandbox->dataDirectory() / "sandbox.sqlite", true);
        ASSERT_TRUE(db);
        // Two sites get an address and two get none, so both earlier forms are covered. The
        // pictures and the mark that they were seeded are deleted as well, so that the seeding
        // below starts as on a database that never had them.
        db->exec("UPDATE buildings SET build_icon = '/college/cs.png' WHERE build_name = '计算机学院';"
                 "UPDATE buildings SET build_icon = '/college/fl.png' WHERE build_name = '外国语学院';"
                 "UPDATE buildings SET build_icon = '' WHERE build_name IN ('图书馆', '教务处');"
                 "DELETE FROM pictures WHERE name LIKE 'college-%';"
                 "DELETE FROM settings WHERE key = 'college_pictures_seeded';");
        // Has to come before the tab opens, so that the list of sites is read with the new
        // addresses.
        sandbox::seedCollegePictures(*db, "2026-03-02 08:00:00");
    }
    auto tab = openAppsTab();
    ASSERT_TRUE(tab);
    // A copy, so that the iterators below come from one container and their difference is the
    // position of the tile.
    const auto apps = tab->appList();
    auto app = std::find_if(apps.begin(), apps.end(), [](const auto& a) { return a.appid == CPApplicationViewController::kWebsitesApp; });
    ASSERT_NE(app, apps.end());
    auto tile = tab->tileAt(static_cast<size_t>(app - apps.begin()));
    ASSERT_TRUE(driver.tapIn(tile, { tile->width() - 10, 10 }));
    settle();
    auto sites = std::dynamic_pointer_cast<WebsiteListViewController>(driver.topController());
    ASSERT_TRUE(sites);
    ASSERT_EQ(sites->tiles().size(), 4u);
    // Gives the first image view directly inside a site's tile, or null when there is none.
    auto iconOf = [](const ui::View& site) -> std::shared_ptr<ui::ImageView> {
        for (const auto& v : site.subviews())
            if (auto icon = std::dynamic_pointer_cast<ui::ImageView>(v))
                return icon;
        return nullptr;
    };
    // Pictures are compared by their bytes, so the grey person is recognised even if it were
    // served under another name or address.
    const std::string standIn = ui::Image::named("mrtx_b")->pngData();
    auto drawn = [&](const ui::View& site) {
        auto icon = iconOf(site);
        return icon && icon->image() && icon->image()->pngData() != standIn;
    };
    EXPECT_TRUE(waitFor([&] {
        return std::all_of(sites->tiles().begin(), sites->tiles().end(), [&](const auto& site) { return drawn(*site); });
    }));
    // A set of the picture bytes: two colleges with the same drawing would leave fewer than four
    // entries.
    std::set<std::string> pictures;
    for (const auto& site : sites->tiles()) {
        auto icon = iconOf(*site);
        ASSERT_TRUE(icon && icon->image());
        SCOPED_TRACE(icon->imageURL());
        EXPECT_TRUE(drawn(*site));
        EXPECT_NE(icon->image()->name(), "mrtx_b");
        EXPECT_EQ(icon->image()->pixelWidth(), 96) << "the drawn icon, not a placeholder of a missing resource";
        pictures.insert(icon->image()->pngData());
    }
    EXPECT_EQ(pictures.size(), 4u) << "each college has its own";
}

INSTANTIATE_TEST_SUITE_P(Sandboxes, CollegeIconTest, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "SeededBeforeTheIcons" : "Fresh"; });

// Takes the expected screen from screenForAppId and compares it with what a real tap opens, which
// ties the tile's position to the app id. The internship is left out, since that function gives
// null for it while a tap may still open something.
TEST_F(AppsTabTest, TappingATileOpensItsAppWithTheTabBarHidden)
{
    auto tab = openAppsTab();
    ASSERT_TRUE(tab);
    const auto apps = tab->appList();
    for (size_t i = 0; i < apps.size(); ++i) {
        if (apps[i].appid == CPApplicationViewController::kInternshipApp)
            continue;
        // Near the tile's top right corner: the floating assistant button lies over the left column.
        auto tile = tab->tileAt(i);
        ASSERT_TRUE(driver.tapIn(tile, { tile->width() - 10, 10 })) << apps[i].app_name;
        settle();
        auto expected = CPApplicationViewController::screenForAppId(apps[i].appid);
        if (!expected) {
            // Nothing was pushed, so the loop goes on without going back.
            EXPECT_EQ(driver.topController(), tab) << "an unknown app opens nothing: " << apps[i].app_name;
            continue;
        }
        auto top = driver.topController();
        EXPECT_EQ(top->className(), expected->className()) << apps[i].app_name;
        EXPECT_TRUE(top->hidesBottomBarWhenPushed) << apps[i].app_name;
        driver.goBack();
        settle();
        // An assertion and not an expectation, because the next tap needs the grid on top.
        ASSERT_EQ(driver.topController(), tab);
    }
}

TEST_F(AppsTabTest, InternshipOpensOnlyOnTheBoundDeviceForStudentRoles)
{
    struct Case {
        const char* name;
        const char* clientId; // "this" = the phone's own device identifier
        const char* role;
        const char* alert;    // title of the alert shown, or ""
        bool opens;
        const char* toast;
    };
    // Each row can be stopped by one check only: the device rows have a student's role, and the
    // role rows have this phone's identifier. Roles 2 and -1 open the internship, while 1 and 0
    // get the toast and no alert.
    const Case cases[] = {
        { "no device", "", "2", "未绑定设备", false, "" },
        { "another device", "1234567801", "2", "设备ID不一致", false, "" },
        { "student", "this", "2", "", true, "" },
        { "negative role", "this", "-1", "", true, "" },
        { "teacher", "this", "1", "", false, "教师版即将开放 ^_^" },
        { "administrator", "this", "0", "", false, "教师版即将开放 ^_^" },
    };
    for (const auto& c : cases) {
        signIn("20150101", "abc123");
        std::string clientId = std::string(c.clientId) == "this" ? DeviceIDManager::getSSID() : c.clientId;
        LoginUserInfo::setValue("client_id", clientId);
        // Stored as a number, unlike client_id above, which is stored as text.
        LoginUserInfo::setValue("user_role", std::atoi(c.role));
        auto tab = showAppsTab();
        size_t position = 0;
        while (position < tab->appList().size() && tab->appList()[position].appid != CPApplicationViewController::kInternshipApp)
            ++position;
        ASSERT_LT(position, tab->appList().size());
        // Toasts add up over the cases, so a case without a toast is checked by an unchanged count
        // and not by an empty list.
        size_t toastsBefore = toasts().size();
        // Calls the tile's handler directly with its position, so this test does not depend on
        // where the tile lies on the screen.
        tab->btnSelect(static_cast<int>(position));
        settle();
        auto shown = alert();
        EXPECT_EQ(shown ? shown->title : "", c.alert) << c.name;
        EXPECT_EQ(driver.topController()->className() == "PracticeBaseController", c.opens) << c.name;
        if (*c.toast)
            EXPECT_EQ(lastToast(), c.toast) << c.name;
        else
            EXPECT_EQ(toasts().size(), toastsBefore) << c.name;
        if (shown)
            driver.pressAlertButton("好的");
        settle();
        EXPECT_FALSE(alert()) << c.name;
        // Leaves only the root, whether or not this case opened a screen, so the next one does not
        // start on top of it.
        while (nav->viewControllers().size() > 1)
            nav->popViewController(false);
        settle();
    }
}

TEST_F(AppsTabTest, TheUnboundAlertsSettingsButtonOpensTheDeviceBinding)
{
    signIn("20150101", "abc123");
    LoginUserInfo::setValue("client_id", "");
    auto tab = showAppsTab();
    // A reference into the tab's own list; the iterator found below is used again after the return
    // from the settings, which works because the tab is not reloaded in between.
    auto& apps = tab->appList();
    auto it = std::find_if(apps.begin(), apps.end(), [](const AppInfo& a) { return a.appid == CPApplicationViewController::kInternshipApp; });
    ASSERT_NE(it, apps.end());
    tab->btnSelect(static_cast<int>(it - apps.begin()));
    // Checked without settling first, so the alert has to be up by the time btnSelect returns.
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->buttons, (std::vector<std::string> { "好的", "设置" }));
    driver.pressAlertButton("设置");
    settle();
    EXPECT_NE(driver.topController(), tab);
    EXPECT_TRUE(driver.topController()->hidesBottomBarWhenPushed);

    // A device bound meanwhile counts at the next tap, without reloading the tab.
    nav->popViewController(false);
    settle();
    // Changes the record while the tab is alive. The next tap must open the internship, so the
    // identifier has to be read at the tap and not kept from when the tab was loaded.
    LoginUserInfo::setValue("client_id", DeviceIDManager::getSSID());
    tab->btnSelect(static_cast<int>(it - apps.begin()));
    settle();
    EXPECT_FALSE(alert());
    EXPECT_EQ(driver.topController()->className(), "PracticeBaseController");
}

TEST_F(AppsTabTest, BothOverlaysEndOnEveryReply)
{
    struct Case {
        const char* name;
        std::optional<sandbox::Fault> apps, banners;
        const char* toast;
    };
    // Each row disturbs one request and leaves the other its usual answer. A toast of "" stands
    // for the localized text of CP_DATAEXCEPTION, and a null one means that the toast is not
    // checked. An array or a plain text as the answer covers replies that arrive but are not an
    // object.
    const Case cases[] = {
        { "apps refused", sandbox::Fault::answer({ { "state", -1 }, { "info", "无权限" } }), std::nullopt, "无权限" },
        { "apps failed", sandbox::Fault::failure(), std::nullopt, "" /* CP_DATAEXCEPTION */ },
        { "apps without an object", sandbox::Fault::answer(core::Value::array()), std::nullopt, "" },
        { "apps with another state", sandbox::Fault::answer({ { "state", 0 } }), std::nullopt, nullptr },
        { "banners refused", std::nullopt, sandbox::Fault::answer({ { "state", -1 }, { "info", "暂无轮播" } }), "暂无轮播" },
        { "banners failed", std::nullopt, sandbox::Fault::failure(), "数据异常！" },
        { "banners without an object", std::nullopt, sandbox::Fault::answer("text"), "数据异常！" },
    };
    for (const auto& c : cases) {
        // Removes the fault of the case before, which would otherwise disturb this one too.
        sandbox->clearFaults();
        if (c.apps)
            sandbox->setFault("Organization_Get_User_Apps", *c.apps);
        if (c.banners)
            sandbox->setFault("Organization_Banner_By_AppList", *c.banners);
        auto tab = openAppsTab();
        ASSERT_TRUE(tab) << c.name;
        EXPECT_FALSE(overlayShown()) << c.name;
        if (c.toast) {
            EXPECT_EQ(lastToast(), *c.toast ? std::string(c.toast) : core::L("CP_DATAEXCEPTION")) << c.name;
        }
        // Only a failed app list has to leave the grid empty; the rows with a banner fault say
        // nothing about the tiles.
        if (c.apps) {
            EXPECT_FALSE(tab->tileAt(0)) << c.name;
        }
        // The tab can still be used: another tab opens.
        EXPECT_TRUE(driver.selectTab(3)) << c.name;
    }
}

TEST_F(AppsTabTest, ABannerOpensItsWebPageOnlyOverTheWeb)
{
    struct Case {
        const char* link;
        bool opens;
    };
    // An address without a scheme opens as well, even localhost:8080, where the part before the
    // colon could be taken for one. Schemes other than http and https open nothing, and their case
    // does not matter.
    const Case cases[] = {
        { "http://127.0.0.1:1/news", true },
        { "HTTPS://127.0.0.1:1/news", true },
        { "127.0.0.1:1/news", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "mailto:a@b.cn", false },
        { "localhost:8080/news", true },
    };
    for (const auto& c : cases) {
        // The whole answer is replaced by a list with a single banner, so the tap on the carousel
        // can only hit the link of this case.
        sandbox->setFault("Organization_Banner_By_AppList",
            sandbox::Fault::answer({ { "state", 1 }, { "info", "" },
                { "list", core::Value::array({ { { "pic_url", "" }, { "show_text", "看看" }, { "link_url", c.link } } }) } }));
        signIn("20150101", "abc123");
        auto tab = showAppsTab();
        ASSERT_TRUE(driver.tap(tab->cycleScrollView()));
        settle();
        auto web = std::dynamic_pointer_cast<CPBaseWebViewController>(driver.topController());
        EXPECT_EQ(web != nullptr, c.opens) << c.link;
        if (web) {
            // The address is handed over as the server gave it: one without a scheme still has
            // none here.
            EXPECT_EQ(web->urlStr, c.link);
            EXPECT_TRUE(web->hidesBottomBarWhenPushed);
        }
        while (nav->viewControllers().size() > 1)
            nav->popViewController(false);
        settle();
    }
}

TEST_F(AppsTabTest, ServerPictureNamesBecomeLocalNamesOnlyWhenPlainAndPresent)
{
    struct Case {
        const char* prefix;
        const char* server;
        std::optional<std::string> local;
    };
    // The ending is removed wherever it stands, so le.pngft becomes left. What remains must not be
    // empty, which rules out .png alone, and an empty server name gives nothing even with a
    // prefix. Slashes, backslashes, dots leading upwards and blanks are refused, and a plain name
    // counts only if such a picture exists locally.
    const Case cases[] = {
        { "", "left.png", "left" },
        { "", "le.pngft", "left" },
        { "app_", "no-such-picture.png", std::nullopt },
        { "", "../left.png", std::nullopt },
        { "", "Images/left.png", std::nullopt },
        { "", "Images\\left.png", std::nullopt },
        { "", "left .png", std::nullopt },
        { "", "", std::nullopt },
        { "", ".png", std::nullopt },
        { "app_", "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(localImageName(c.prefix, c.server), c.local) << c.prefix << c.server;
    EXPECT_TRUE(isWebAddress("http://a"));
    EXPECT_TRUE(isWebAddress("Https://a"));
    // A scheme with nothing after it is no address. This check also wants the scheme to be there,
    // while a banner's link may come without one.
    EXPECT_FALSE(isWebAddress("http://"));
    EXPECT_FALSE(isWebAddress("ftp://a"));
    EXPECT_FALSE(isWebAddress("a.png"));
}

} // namespace
} // namespace kestro::testing
