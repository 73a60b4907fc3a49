// Friend requests from another phone through the messaging service, stored per account and accepted
// or ignored on the new-friends screen, with the platform's server told of each new friendship.
#include "support/ScreenTest.h"

#include "Root/AppDelegate.h"
#include "Service/CPHttpManager.h"
#include "Service/InvitationManager.h"
#include "Service/LoginUserInfo.h"
#include "UI/Message/ApplyViewController.h"
#include "UI/Message/CPNewFriendController.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Services/IM/Hub.h"
#include "Service/HeadlineDayStamp.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Window.h"

#include <gtest/gtest.h>

using namespace kestro;
using namespace kestro::testing;

namespace friend_request_test {

class FriendRequestTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        signedInAs("20150101", "abc123");
        auto reply = CPHttpManager::requestFunctionSync("Member_Login", { "20150101", "abc123", "" });
        ASSERT_TRUE(reply.ok());
        LoginUserInfo::store(reply.json());
        // Today's headline was shown already; the messages tab's other requests after sign-in are
        // answered before the test begins.
        HeadlineDayStamp::setTime("2026-03-02");
        launchApp();
        ASSERT_TRUE(core::RunLoop::main().runUntil([] { return im::Client::shared().isLoggedIn(); }, 20));
        settle();
        ASSERT_TRUE(im::Client::shared().isLoggedIn());
    }
    void TearDown() override
    {
        m_phones.clear();
        ScreenTest::TearDown();
    }

    // Another student's phone on the same messaging service.
    im::Client& phone(const std::string& account)
    {
        auto& slot = m_phones[account];
        if (!slot) {
            slot = std::make_unique<im::Client>(im::Hub::shared(), m_home->path() / ("phone-" + account));
            slot->registerSDKWithAppKey("campus#kestroapp");
            bool done = false;
            slot->asyncLogin(account, account, [&](const im::LoginInfo&, const im::OptionalError&) { done = true; });
            core::RunLoop::main().runUntil([&] { return done; });
        }
        return *slot;
    }

    void request(const std::string& from, const std::optional<std::string>& message)
    {
        EXPECT_FALSE(phone(from).addBuddy("im20150101", message));
        core::RunLoop::main().runUntilIdle();
    }

    static std::vector<std::string> stored()
    {
        std::vector<std::string> out;
        for (const auto& e : InvitationManager::sharedInstance().applyEmtitiesWithloginUser("im20150101").value_or(std::vector<ApplyEntity> {}))
            out.push_back(e.applicantUsername + ":" + e.reason + (e.pendingServerUpdate ? ":pending" : ""));
        return out;
    }

    std::shared_ptr<CPNewFriendController> openNewFriends()
    {
        auto screen = std::make_shared<CPNewFriendController>();
        auto nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        nav->setNavigationBarHidden(true);
        ui::Window::keyWindow()->setRootViewController(nav);
        nav->pushViewController(screen, false);
        driver.settle();
        return screen;
    }

    // Runs the loop until `done` holds (requests are built on a worker before they go out).
    void waitUntil(const std::function<bool()>& done)
    {
        EXPECT_TRUE(core::RunLoop::main().runUntil(done, 20));
        net::HttpClient::shared().waitForIdle(20);
        driver.idle();
    }
    bool toastShown() const { return driver.lastToast().has_value(); }

    bool serverKnowsFriendship(const std::string& account)
    {
        auto reply = CPHttpManager::requestFunctionSync("Member_DetailInfo", { "", account });
        auto* detail = core::member(reply.json(), "detail");
        return reply.ok() && detail && core::textAt(*detail, "is_friends") == "1";
    }

    std::map<std::string, std::unique_ptr<im::Client>> m_phones;
};

TEST_F(FriendRequestTest, RequestsAreStoredOncePerApplicant)
{
    request("im20150103", std::nullopt);
    request("im20160101", std::string(""));
    request("im20160101", std::string("又来了"));
    EXPECT_EQ(stored(), (std::vector<std::string> { "im20150103:" + core::LF("friend.somebodyAddWithName", { "im20150103" }),
                            "im20160101:" }));

    auto screen = openNewFriends();
    EXPECT_TRUE(driver.sees(" " + core::LF("friend.somebodyAddWithName", { "im20150103" })));
    EXPECT_EQ(screen->requests().size(), 2u);
}

TEST_F(FriendRequestTest, AnAcceptedRequestIsKeptUntilTheServerKnowsTheFriendship)
{
    request("im20150103", std::string("我是钱七"));
    request("im20160101", std::string("我是王五"));

    // The platform's server cannot be reached for the moment.
    AppConfig unreachable = config;
    unreachable.campusBaseURL = "http://127.0.0.1:9/";
    AppConfig::setCurrent(unreachable);
    auto screen = openNewFriends();
    ASSERT_EQ(screen->requests().size(), 2u);
    screen->agreeToAddFriend(1);
    waitUntil([&] { return toastShown(); });
    EXPECT_EQ(driver.lastToast().value_or(""), core::L("CP_DATAEXCEPTION"));
    // The messaging service made them friends; the request waits for the server.
    EXPECT_EQ(im::Hub::shared().buddiesOf("im20160101"), (std::vector<std::string> { "im20150101" }));
    EXPECT_EQ(stored(), (std::vector<std::string> { "im20150103:我是钱七", "im20160101:我是王五:pending" }));

    // The next time the screen opens, the server hears of it and the request goes.
    AppConfig::setCurrent(config);
    openNewFriends();
    waitUntil([&] { return stored().size() == 1; });
    EXPECT_EQ(stored(), (std::vector<std::string> { "im20150103:我是钱七" }));
    EXPECT_TRUE(serverKnowsFriendship("im20160101"));
    EXPECT_FALSE(serverKnowsFriendship("im20150103"));
}

TEST_F(FriendRequestTest, AcceptingAndIgnoringOnTheScreen)
{
    request("im20150103", std::string("我是钱七"));
    request("im20160101", std::string("我是王五"));
    auto screen = openNewFriends();

    ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(
        std::dynamic_pointer_cast<CPNewFriendCell>(screen->tableView()->cellForRowAtIndexPath({ 0, 1 }))->agreeBtn())));
    waitUntil([&] { return toastShown(); });
    EXPECT_EQ(driver.lastToast().value_or(""), core::L("CP_HAVEAGREE"));
    EXPECT_EQ(stored(), (std::vector<std::string> { "im20150103:我是钱七" }));
    EXPECT_EQ(screen->requests().size(), 1u);
    EXPECT_TRUE(serverKnowsFriendship("im20160101"));

    // Ignoring tells the requester with the reason and asks the server nothing.
    screen->ignoreRequest(0);
    core::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(screen->requests().empty());
    EXPECT_FALSE(im::Hub::shared().hasBuddyRequest("im20150103", "im20150101"));
    EXPECT_TRUE(im::Hub::shared().buddiesOf("im20150103").empty());

    // Accepting a request the service no longer holds fails without touching the store.
    request("im20150103", std::string("再加一次"));
    screen->refreshData();
    im::Hub::shared().reset();
    screen->agreeToAddFriend(0);
    EXPECT_EQ(driver.lastToast().value_or(""), core::L("CP_SENDAGREE_FAIL"));
    EXPECT_EQ(stored(), (std::vector<std::string> { "im20150103:再加一次" }));
}

TEST_F(FriendRequestTest, AnotherAccountSeesOnlyItsOwnRequests)
{
    request("im20150103", std::string("我是钱七"));
    // The same phone, now signed in as another student, receives a request from the same applicant.
    LoginUserInfo::setValue("user_singlekey", "imdemo2015");
    ApplyViewController::shareController().addNewApply(
        core::Value { { "title", "im20150103" }, { "username", "im20150103" }, { "applyMessage", "也加你" }, { "applyStyle", 0 } });
    auto other = InvitationManager::sharedInstance().applyEmtitiesWithloginUser("imdemo2015");
    ASSERT_TRUE(other);
    ASSERT_EQ(other->size(), 1u);
    EXPECT_EQ((*other)[0].reason, "也加你");
    EXPECT_EQ((*other)[0].receiverUsername, "imdemo2015");
    EXPECT_EQ(stored(), (std::vector<std::string> { "im20150103:我是钱七" }));
}

} // namespace friend_request_test
