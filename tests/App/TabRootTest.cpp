// The tab root: tabs, unread badge, new-message sound and the floating assistant.

#include "ScreenTest.h"

#include "App/CPBaseTableViewController.h"
#include "App/Navigator.h"
#include "Root/CPTabBarController.h"
#include "Root/UITabBarControllerExtension.h"
#include "Service/LoginUserInfo.h"
#include "Service/UserDefaultsKeys.h"
#include "UI/Message/CPHelperBtn.h"
#include "UI/Message/CPServiceChatViewController.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Services/IM/Hub.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Window.h"

#include <gmock/gmock.h>

#include <map>

using namespace kestro;
using namespace kestro::testing;

namespace {

// Launches the whole app as one student and checks its tab root from three sides: the tab
// controller's own state, what the driver finds on screen, and the shared user defaults, sound
// record and messaging client. Most tests begin with launchSignedIn(). Messages then come in by
// one of two ways: send() delivers them from a second client through the shared hub, while
// incoming() builds one that a test hands straight to didReceiveMessage. A setting that the launch
// itself reads must be stored before launchSignedIn(), as the switched-off assistant test does.
class TabRootTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The value of pk_user prefixes the stored unread count ("pk-zhang_unreadNum" in the badge
        // tests), and group_easid is the chat room that the closing test expects the app to leave.
        LoginUserInfo::store({ { "pk_user", "pk-zhang" }, { "group_easid", "kefu_room_01" } });
    }
    void TearDown() override
    {
        // The other phones go before the base tears down: they keep their data under m_home and
        // are tied to the shared hub. Left to the fixture's destructor, they would outlive
        // ScreenTest::TearDown().
        m_phones.clear();
        ScreenTest::TearDown();
    }

    // Signed in as the seeded student 20150101 (messaging account "im20150101").
    std::shared_ptr<CPTabBarController> launchSignedIn()
    {
        // The account is in place before the launch, so the app starts on the tabs instead of
        // asking for a login.
        signedInAs("20150101", "abc123");
        launchApp();
        auto tab = CPTabBarController::current();
        // ASSERT_TRUE cannot be used in a function that returns a value, so a missing tab root is
        // only recorded here and the caller gets the null pointer.
        EXPECT_TRUE(tab);
        EXPECT_TRUE(im::Client::shared().isLoggedIn());
        return tab;
    }

    // Another phone logged in as `account`, which sends texts to the student.
    im::Client& phone(const std::string& account)
    {
        // The reference points into the map, so filling the slot below stores the client. Map
        // elements do not move when others are added, so the returned client stays valid until
        // TearDown() clears the map.
        auto& slot = m_phones[account];
        if (!slot) {
            // Same hub as the app, so messages reach it, but a folder for each account, such as
            // "phone-im20150102", so the clients' data stay apart.
            slot = std::make_unique<im::Client>(im::Hub::shared(), m_home->path() / ("phone-" + account));
            slot->registerSDKWithAppKey("campus#other");
            bool done = false;
            // The callback writes to a local variable by reference, so this function must not
            // return before it has run; waitFor holds it here. A failed login also sets done: it
            // fails the test at once and does not use up the wait.
            slot->asyncLogin(account, account, [&done](const im::LoginInfo&, const im::OptionalError& e) {
                EXPECT_FALSE(e);
                done = true;
            });
            waitFor([&] { return done; });
        }
        return *slot;
    }
    void send(const std::string& from, const std::string& text, core::Value ext = nullptr)
    {
        // The recipient is fixed to the launched student. Extra attributes such as USER_NAME
        // travel in ext.
        phone(from).sendMessage(im::Client::makeMessage("im20150101", im::MessageBody::makeText(text), im::ChatType::Chat, ext));
        settle();
    }
    // Makes a received message without the hub, for tests that call the tab root directly and need
    // no second phone. The conversation carries the sender's name, as in a one-to-one chat.
    static im::MessagePtr incoming(const std::string& from, im::MessageBody body)
    {
        auto m = std::make_shared<im::Message>();
        m->conversationId = from;
        m->from = from;
        m->to = "im20150101";
        m->bodies.push_back(std::move(body));
        return m;
    }
    // A running total, so a test either compares it with an earlier reading or relies on nothing
    // having rung since the launch.
    size_t sounds() const { return device::Environment::current().soundsPlayed().size(); }

    std::map<std::string, std::unique_ptr<im::Client>> m_phones;
};

TEST_F(TabRootTest, FourTabsInHiddenBarStacksWithTitlesAndImages)
{
    auto tab = launchSignedIn();
    const char* titles[] = { "CP_TITLE_MESSAGE", "CP_TITLE_STUDY", "CP_TITLE_APPLICA", "CP_TITLE_MINE" };
    const char* roots[] = { "ChatListViewController", "CPCourseViewController", "CPApplicationViewController", "CPMineViewController" };
    const char* images[] = { "message", "classroom", "app", "me" };
    ASSERT_EQ(tab->viewControllers().size(), 4u);
    // The three arrays run parallel to the tabs: index 0 pairs the message title, the chat list
    // and the image "message", whose selected form is "message_p".
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tab->viewControllers()[i]);
        ASSERT_TRUE(nav);
        EXPECT_TRUE(nav->isNavigationBarHidden());
        EXPECT_EQ(nav->topViewController()->className(), roots[i]);
        auto item = nav->tabBarItem();
        EXPECT_EQ(item->title, core::L(titles[i]));
        EXPECT_EQ(item->image->name(), images[i]);
        EXPECT_EQ(item->selectedImage->name(), std::string(images[i]) + "_p");
        // Opposite top and bottom insets move the icon up by 1.5 points without changing its size.
        EXPECT_EQ(item->imageInsets, (ui::EdgeInsets { -1.5, 0, 1.5, 0 }));
        EXPECT_EQ(item->titlePositionAdjustment, (ui::Offset { 0, -2.5 }));
        EXPECT_EQ(item->titleColor(ui::StateHighlighted), ui::Color::rgb(0, 153, 68));
    }
    EXPECT_TRUE(tab->tabBar()->opaque);
    ASSERT_TRUE(tab->tabbarBgView());
    EXPECT_EQ(tab->tabbarBgView()->superview(), tab->tabBar().get());
    EXPECT_EQ(tab->tabbarBgView()->frame(), (ui::Rect { 0, 0, 375, 49 }));
}

TEST_F(TabRootTest, UnequalItemListsLeaveTheBarUnconfigured)
{
    ui::TabBarController controller;
    controller.setViewControllers({ std::make_shared<ui::ViewController>(), std::make_shared<ui::ViewController>() });
    auto bg = std::make_shared<ui::View>();
    // Two titles fit the two controllers, but there is only one image name. The mismatch must stop
    // the whole configuration before any of it is applied: no title is set and the background view
    // is not added.
    UI_configTabBarItemWithTitles(controller, { "a", "b" }, ui::Font::system(12), ui::Color::black(), ui::Color::black(),
        { "x" }, { "x_p", "y_p" }, bg);
    EXPECT_EQ(controller.viewControllers()[0]->tabBarItem()->title, "");
    EXPECT_EQ(bg->superview(), nullptr);
}

TEST_F(TabRootTest, StoredUnreadCountShowsAsBadge)
{
    auto tab = launchSignedIn();
    struct Case {
        long long stored;
        std::optional<std::string> badge;
    };
    // The cases sit on the edges: 0 shows no badge at all, 99 is the last count written out, and
    // from 100 on the text stays "99+".
    for (auto c : { Case { 0, std::nullopt }, Case { 1, "1" }, Case { 99, "99" }, Case { 100, "99+" }, Case { 250, "99+" } }) {
        SCOPED_TRACE(c.stored);
        core::UserDefaults::standard().setInteger(c.stored, "pk-zhang_unreadNum");
        // Called by hand to make the tab root read the stored count again; writing the default
        // alone is not what the test relies on.
        tab->viewDidAppear(false);
        EXPECT_EQ(driver.tabBadge(0), c.badge);
    }
    EXPECT_FALSE(CPTabBarController::badgeText(-3));
}

TEST_F(TabRootTest, RecountLeavesOutTheAssistantAndStoresTheTotal)
{
    launchSignedIn();
    send("im20150102", "你好");
    send("im20150102", "在吗");
    // With this message counted the total would be 3, so a badge of 2 shows that the assistant's
    // conversation was left out.
    send(config.assistantAccount, "欢迎使用");
    // Messages and the recount come in asynchronously, so the badge is polled for. The check after
    // it repeats the comparison to report the actual value if the wait runs out.
    waitFor([&] { return driver.tabBadge(0) == std::optional<std::string>("2"); }, 5);
    EXPECT_EQ(driver.tabBadge(0), "2");
    EXPECT_EQ(core::UserDefaults::standard().integerForKey("pk-zhang_unreadNum"), 2);
}

TEST_F(TabRootTest, SoundAndVibrationAtMostEveryThreeSeconds)
{
    auto tab = launchSignedIn();
    auto& env = device::Environment::current();
    size_t before = sounds();
    tab->didReceiveMessage(incoming("im20150102", im::MessageBody::makeText("a")));
    EXPECT_EQ(sounds(), before + 1) << "the first message always rings";
    core::RunLoop::main().advance(2);
    tab->didReceiveMessage(incoming("im20150102", im::MessageBody::makeText("b")));
    EXPECT_EQ(sounds(), before + 1);
    // "a" rings at 0 s, "b" is silent at 2 s and "c" rings at 4 s. As "c" comes only 2 s after
    // "b", this also shows that the interval runs from the last sound, not from the last message.
    core::RunLoop::main().advance(2);
    tab->didReceiveMessage(incoming("im20150102", im::MessageBody::makeText("c")));
    EXPECT_EQ(sounds(), before + 2);
    EXPECT_EQ(env.vibrations().size(), 2u);
}

TEST_F(TabRootTest, NoSoundWhenSwitchedOffInTheBackgroundOrFromTheAssistant)
{
    auto tab = launchSignedIn();
    auto& env = device::Environment::current();
    auto& defaults = core::UserDefaults::standard();

    defaults.setBool(false, kPlayMsgSoundKey);
    tab->didReceiveMessage(incoming("im20150102", im::MessageBody::makeText("a")));
    EXPECT_EQ(sounds(), 0u);

    // The switch is stored as a bool above and as the string "1" here; both forms have to be
    // understood.
    defaults.setString("1", kPlayMsgSoundKey);
    env.setAppState(device::AppState::Background);
    tab->didReceiveMessage(incoming("im20150102", im::MessageBody::makeText("b")));
    EXPECT_EQ(sounds(), 0u);

    // Inactive is not background, so sound is allowed again. The assistant's message is tried in
    // this state so that its sender alone explains the silence.
    env.setAppState(device::AppState::Inactive);
    tab->didReceiveMessage(incoming(config.assistantAccount, im::MessageBody::makeText("c")));
    EXPECT_EQ(sounds(), 0u);
    // Rings with no time advanced, so the three silenced messages did not start the three-second
    // interval.
    tab->didReceiveMessage(incoming("im20150102", im::MessageBody::makeText("d")));
    EXPECT_EQ(sounds(), 1u);
}

TEST_F(TabRootTest, MessageDigestByBody)
{
    struct Case {
        im::MessageBody body;
        std::string text;
    };
    // Text stands for itself, media are named by a localized placeholder, and a command gives an
    // empty digest.
    Case cases[] = {
        { im::MessageBody::makeText("hi"), "hi" },
        { im::MessageBody::makeImage("/tmp/a.jpg", "a.jpg", { 10, 10 }), core::L("[image]") },
        { im::MessageBody::makeVideo("/tmp/a.mp4", "a.mp4", 3, { 10, 10 }), core::L("[video]") },
        { im::MessageBody::makeLocation(30, 114, "somewhere"), core::L("[location]") },
        { im::MessageBody::makeVoice("/tmp/a.amr", "a.amr", 2), core::L("[voice]") },
        { im::MessageBody::makeCommand("TransferToKf"), "" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CPTabBarController::subTitleMessageByConversation(incoming("x", c.body)), c.text);
    }
    // A null message and one without bodies both give an empty digest, so the first body may not
    // be read unchecked.
    EXPECT_EQ(CPTabBarController::subTitleMessageByConversation(nullptr), "");
    EXPECT_EQ(CPTabBarController::subTitleMessageByConversation(std::make_shared<im::Message>()), "");
}

TEST_F(TabRootTest, FirstLoadSwitchesTheAssistantOnAndPlacesItAboveTheTabBar)
{
    auto tab = launchSignedIn();
    // Nothing in the test has stored this setting, so the "1" comes from the launch.
    EXPECT_EQ(core::UserDefaults::standard().stringForKey(kSetOpenHelperKey), "1");
    auto button = tab->helperBtn();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->superview(), ui::Window::keyWindow().get());
    EXPECT_EQ(button->frame().size, (ui::Size { 55, 30 }));
    // The centre comes to y = 533: 49 is the tab bar's height and 15 half the button's, which puts
    // the button's top at 518.
    EXPECT_EQ(button->center(), (ui::Point { 40, 667 - 15 - 20 - 49 - 50 }));
    EXPECT_THAT(button->imageNames(), ::testing::Contains("bsmq"));
    auto panel = tab->helperContentView();
    ASSERT_TRUE(panel);
    // The panel ends 5 points above the button: 518 - 5 - 200 gives a top of 313. Its width is
    // half of the 375-point screen.
    EXPECT_EQ(panel->frame(), (ui::Rect { button->x(), button->y() - 5 - 200, 187.5, 200 }));
}

TEST_F(TabRootTest, AssistantSwitchedOffShowsNoButtonAndNoMessages)
{
    // Must come before the launch, which stores "1" when it finds no setting.
    core::UserDefaults::standard().setString("0", kSetOpenHelperKey);
    auto tab = launchSignedIn();
    EXPECT_FALSE(tab->cpHelperOpen());
    EXPECT_FALSE(tab->helperBtn());
    send(config.assistantAccount, "欢迎");
    EXPECT_FALSE(tab->helperContentView());
    EXPECT_FALSE(driver.sees("欢迎"));
}

TEST_F(TabRootTest, AssistantMessageShowsInThePanelForThreeSeconds)
{
    auto tab = launchSignedIn();
    send(config.assistantAccount, "您好，有什么可以帮您", { { "USER_NAME", "小助手" } });
    EXPECT_TRUE(driver.sees("您好，有什么可以帮您"));
    // The icon tells the state: "bsm" while a message is showing, "bsmq" when idle.
    EXPECT_THAT(tab->helperBtn()->imageNames(), ::testing::Contains("bsm"));
    ASSERT_EQ(tab->helperContentView()->listArray().size(), 1u);
    EXPECT_EQ(tab->helperContentView()->listArray()[0]->name, "小助手");
    EXPECT_EQ(sounds(), 0u);

    // Only the panel's message goes after three seconds; the button stays.
    driver.wait(3);
    EXPECT_FALSE(driver.sees("您好，有什么可以帮您"));
    EXPECT_THAT(tab->helperBtn()->imageNames(), ::testing::Contains("bsmq"));
    EXPECT_FALSE(tab->helperBtn()->isHidden());
}

TEST_F(TabRootTest, HiddenAssistantTakesMessagesWithoutShowingThem)
{
    auto tab = launchSignedIn();
    tab->hiddenHellper();
    EXPECT_TRUE(tab->helperBtn()->isHidden());
    // The message joins the list although nothing is shown; showHelper() below then brings it up,
    // and it goes again after the usual three seconds.
    send(config.assistantAccount, "新消息");
    EXPECT_EQ(tab->helperContentView()->listArray().size(), 1u);
    EXPECT_FALSE(driver.sees("新消息"));

    tab->showHelper();
    EXPECT_TRUE(driver.sees("新消息"));
    driver.wait(3);
    EXPECT_FALSE(driver.sees("新消息"));
    EXPECT_FALSE(tab->helperBtn()->isHidden());
}

// A screen presented over the tabs (here the photo picker of the profile's head picture) covers the
// floating assistant as it covers the tabs: hidden while it is up, whatever comes from the assistant,
// and back when it goes.
TEST_F(TabRootTest, AScreenPresentedOverTheTabsCoversTheAssistant)
{
    auto tab = launchSignedIn();
    ASSERT_TRUE(driver.selectTab(3));
    settle();
    auto mine = std::dynamic_pointer_cast<CPBaseTableViewController>(ui::Window::keyWindow()->topViewController());
    ASSERT_TRUE(mine);
    ASSERT_TRUE(driver.tap(mine->tableView()->cellForRowAtIndexPath({ 0, 0 }))); // the profile's row
    settle();
    ASSERT_TRUE(driver.tap(ui::Query::id("headPhoto")));
    ASSERT_TRUE(driver.pressAlertButton(core::L("CP_FROMALBUM")));
    driver.settle();
    // Confirms that the picker is really up; without it, the missing button below could have
    // another cause.
    ASSERT_EQ(driver.presentedControllers().size(), 1u);
    EXPECT_TRUE(driver.all<CPHelperBtn>().empty()) << "over the photo picker";
    send(config.assistantAccount, "您好");
    EXPECT_TRUE(driver.all<CPHelperBtn>().empty());
    EXPECT_FALSE(driver.sees("您好"));
    EXPECT_EQ(tab->helperContentView()->listArray().size(), 1u) << "the message is kept for the panel";

    ASSERT_TRUE(driver.tap("取消"));
    driver.settle();
    EXPECT_TRUE(driver.presentedControllers().empty());
    EXPECT_EQ(driver.all<CPHelperBtn>().size(), 1u) << "back with the profile";
}

TEST_F(TabRootTest, TappingTheAssistantOpensTheServiceChatWithoutTabBar)
{
    auto tab = launchSignedIn();
    ASSERT_TRUE(driver.tap(tab->helperBtn()));
    driver.settle();
    auto chat = std::dynamic_pointer_cast<CPServiceChatViewController>(ui::Window::keyWindow()->topViewController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->chatter(), "");
    EXPECT_EQ(chat->type(), 2);
    EXPECT_TRUE(chat->hidesBottomBarWhenPushed);
    EXPECT_EQ(chat->titleLabel()->text(), "大师兄") << "the assistant keeps its own name";
    // Its 转人工 is drawn whole, clear of the screen's edge.
    auto transfer = chat->rightBarButton();
    ASSERT_FALSE(transfer->isHidden());
    // Measures the drawn title in window coordinates, not the button's frame, since a title can
    // spill out of its button. On a 375-point window its right edge may reach 365 at most.
    ui::Rect text = transfer->convertRectTo(transfer->titleFrame(), nullptr);
    EXPECT_LE(text.maxX(), ui::Window::keyWindow()->width() - 10);
    EXPECT_GE(text.x(), transfer->frameInWindow().x());
    EXPECT_TRUE(tab->tabBar()->isHidden());
    EXPECT_TRUE(driver.all<CPHelperBtn>().empty()) << "the chat hides the assistant while it is shown";

    ASSERT_TRUE(driver.tap(ui::Query::image("left")));
    driver.settle();
    EXPECT_EQ(driver.all<CPHelperBtn>().size(), 1u);
    EXPECT_FALSE(tab->tabBar()->isHidden());
}

TEST_F(TabRootTest, ClosingTheAssistantLeavesItsChatRoomAndOpeningBringsItBack)
{
    auto tab = launchSignedIn();
    bool joined = false;
    im::Client::shared().asyncJoinChatroom("kefu_room_01",
        [&joined](const std::optional<im::Chatroom>&, const im::OptionalError& e) { joined = !e; });
    waitFor([&] { return joined; });
    // The last argument creates the conversation if there is none. The lookup after closing passes
    // false, so it finds nothing only if closing removed the conversation.
    ASSERT_TRUE(im::Client::shared().conversationForChatter("kefu_room_01", im::ChatType::ChatRoom, true));
    ASSERT_THAT(im::Hub::shared().occupants("kefu_room_01"), ::testing::Contains("im20150101"));

    core::NotificationCenter::defaultCenter().post(kCloseCpHelperNotification);
    settle();
    EXPECT_EQ(core::UserDefaults::standard().stringForKey(kSetOpenHelperKey), "0");
    EXPECT_FALSE(tab->cpHelperOpen());
    EXPECT_TRUE(driver.all<CPHelperBtn>().empty());
    // Asks the hub, not the app's client, so the student has really left the room and not just
    // dropped it locally.
    EXPECT_THAT(im::Hub::shared().occupants("kefu_room_01"), ::testing::Not(::testing::Contains("im20150101")));
    EXPECT_FALSE(im::Client::shared().conversationForChatter("kefu_room_01", im::ChatType::ChatRoom, false));

    // Observers run inside post(), so the setting and the button are checked at once, without
    // settling.
    core::NotificationCenter::defaultCenter().post(kOpenCpHelperNotification);
    EXPECT_EQ(core::UserDefaults::standard().stringForKey(kSetOpenHelperKey), "1");
    EXPECT_EQ(driver.all<CPHelperBtn>().size(), 1u);
}

} // namespace

// Screens reach the root only through the navigator the app delegate installs at launch.
TEST_F(TabRootTest, NavigatorSwitchesTabsRootsAndTheAssistantForScreens)
{
    auto tab = launchSignedIn();
    auto& navigator = Navigator::current();
    EXPECT_EQ(navigator.homeRoot(), tab);

    navigator.switchTab(1);
    EXPECT_EQ(tab->selectedIndex(), 1u);
    navigator.switchTab(9); // no such tab
    EXPECT_EQ(tab->selectedIndex(), 1u);

    navigator.hideAssistant();
    EXPECT_TRUE(tab->helperBtn()->isHidden());
    navigator.showAssistant();
    EXPECT_FALSE(tab->helperBtn()->isHidden());

    // A route opens on the selected tab's stack; an unknown route opens nothing.
    auto stack = std::dynamic_pointer_cast<ui::NavigationController>(tab->selectedViewController());
    ASSERT_TRUE(stack);
    // Depths are compared instead of fixed numbers, so the check does not depend on what the tab's
    // stack already holds.
    size_t depth = stack->viewControllers().size();
    EXPECT_FALSE(navigator.pushRoute("NoSuchScreen"));
    EXPECT_EQ(stack->viewControllers().size(), depth);
    EXPECT_TRUE(navigator.pushRoute("SystemSetViewController"));
    driver.settle();
    EXPECT_EQ(stack->viewControllers().size(), depth + 1);
    EXPECT_EQ(topScreenName(), "SystemSetViewController");

    navigator.showLoginRoot();
    driver.settle();
    EXPECT_EQ(topScreenName(), "CPLoginViewController");
    // The login screen replaces the tabs, so there is no home root until showHomeRoot() builds
    // one.
    EXPECT_FALSE(navigator.homeRoot());

    navigator.showHomeRoot();
    driver.settle();
    EXPECT_TRUE(navigator.homeRoot());
    // The test still holds the old tab controller, so its address cannot be reused and a different
    // pointer proves that a new one was made.
    EXPECT_NE(navigator.homeRoot(), tab);
}

TEST_F(TabRootTest, NavigatorLeavesAScreenShownWithoutTheAppAlone)
{
    // The app is not launched here, so no app delegate has installed its navigator. Each call
    // below must then be harmless and leave the window's root and top screen as they were.
    auto screen = showAsRoot(std::make_shared<ui::ViewController>());
    auto& navigator = Navigator::current();
    navigator.showLoginRoot();
    navigator.showHomeRoot();
    navigator.hideAssistant();
    navigator.switchTab(2);
    driver.settle();
    EXPECT_FALSE(navigator.homeRoot());
    EXPECT_EQ(ui::Window::keyWindow()->rootViewController(), nav);
    EXPECT_EQ(ui::Window::keyWindow()->topViewController(), screen);
}
