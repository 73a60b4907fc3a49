// Friend requests from another phone through the sandbox's messaging relay, stored per account and
// accepted or ignored on the new-friends screen, with the platform's server told of each new friendship
// (which it makes only for a request the relay carried).
#include "ChatTestSupport.h"

#include "support/KeepAliveCutter.h"

#include "Service/InvitationManager.h"
#include "Service/LostAnswerCheck.h"
#include "UI/Message/ApplyViewController.h"
#include "UI/Message/CPNewFriendController.h"
#include "UI/Message/FindUserInfoViewController.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/Toast.h"
#include "Sandbox/relay/Relay.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kestro;
using namespace kestro::testing;

namespace friend_request_test {

class FriendRequestTest : public ChatScreenTest {
protected:
    void SetUp() override
    {
        ChatScreenTest::SetUp();
        // The app's requests pass a relay in front of the sandbox's, which can hold one.
        front = &relayInFront();
        useRelay(relayUrl());
        launchAs("20150101");
    }
    // Where the app's messaging goes: the relay in front.
    virtual std::string relayUrl() { return front->url(); }

    static const char* passwordOf(const std::string& account) { return account == "im20160101" ? "new123" : "abc123"; }

    // A request from another student's phone; returns once the app has handled it (a message the
    // phone sends after it has arrived, and the relay hands them over in order).
    void request(const std::string& from, const std::optional<std::string>& message)
    {
        auto& phone = peer(from, passwordOf(from));
        EXPECT_FALSE(phone.addBuddy("im20150101", message));
        auto sent = phone.sendMessage(im::Client::makeMessage("im20150101", im::MessageBody::makeText("加个好友"), im::ChatType::Chat, nullptr));
        ASSERT_TRUE(sent);
        waitUntil([&] { return im::Client::shared().messageWithId(sent->messageId) != nullptr; });
    }

    static std::vector<std::string> stored()
    {
        std::vector<std::string> out;
        for (const auto& e : InvitationManager::sharedInstance().applyEmtitiesWithloginUser("im20150101").value_or(std::vector<ApplyEntity> {}))
            out.push_back(e.applicantUsername + ":" + e.reason + (e.pendingServerUpdate ? ":pending" : ""));
        return out;
    }

    // The new-friends screen on the messages tab's stack, as the friends list opens it.
    std::shared_ptr<CPNewFriendController> openNewFriends()
    {
        auto screen = std::make_shared<CPNewFriendController>();
        messagesStack().pushViewController(screen, false);
        driver.settle();
        return screen;
    }
    static std::shared_ptr<ui::Button> agreeButton(CPNewFriendController& screen, int row)
    {
        screen.tableView()->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<CPNewFriendCell>(screen.tableView()->cellForRowAtIndexPath({ 0, row }));
        return cell ? cell->agreeBtn() : nullptr;
    }
    // Presses the agree button of a row and waits for what the screen says.
    void agree(CPNewFriendController& screen, int row)
    {
        ui::ToastLog::shared().clear();
        auto button = agreeButton(screen, row);
        ASSERT_TRUE(button);
        ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(button)));
        waitUntil([&] { return !toasts().empty(); });
    }

    bool serverKnowsFriendship(const std::string& account)
    {
        auto reply = CPHttpManager::requestFunctionSync("Member_DetailInfo", { "", account });
        auto* detail = core::member(reply.json(), "detail");
        return reply.ok() && detail && core::textAt(*detail, "is_friends") == "1";
    }

    // 钱七's card, as the search opens it.
    std::shared_ptr<FindUserInfoViewController> openCard()
    {
        auto card = std::make_shared<FindUserInfoViewController>();
        card->userInfo = core::Value { { "user_name", "钱七" }, { "user_code", "20150103" }, { "easid", "im20150103" }, { "is_friends", "0" } };
        messagesStack().pushViewController(card, false);
        settle();
        return card;
    }
    // Presses the card's button and waits for what it says.
    std::string tapAndHear(FindUserInfoViewController& card)
    {
        ui::ToastLog::shared().clear();
        EXPECT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(card.footerButton())));
        waitUntil([&] { return !toasts().empty(); });
        return lastToast();
    }
    // Waits until 钱七's phone has a message the app sends now: the relay hands it over after every
    // request it took before.
    void waitForEverythingSentBefore(im::Client& other)
    {
        auto sent = im::Client::shared().sendMessage(im::Client::makeMessage("im20150103", im::MessageBody::makeText("通过一下"), im::ChatType::Chat, nullptr));
        ASSERT_TRUE(sent);
        waitUntil([&] { return other.messageWithId(sent->messageId) != nullptr; });
    }

    FrontRelay* front = nullptr;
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
    agree(*screen, 1);
    EXPECT_EQ(lastToast(), core::L("CP_DATAEXCEPTION"));
    // The messaging service made them friends; the request waits for the server.
    EXPECT_EQ(sandbox->relay()->buddiesOf("im20160101"), (std::vector<std::string> { "im20150101" }));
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

    agree(*screen, 1);
    EXPECT_EQ(lastToast(), core::L("CP_HAVEAGREE"));
    EXPECT_EQ(stored(), (std::vector<std::string> { "im20150103:我是钱七" }));
    EXPECT_EQ(screen->requests().size(), 1u);
    EXPECT_TRUE(serverKnowsFriendship("im20160101"));

    // Ignoring tells the requester with the reason and asks the server nothing.
    sandbox->clearRequests();
    ASSERT_TRUE(driver.swipeToDelete(*screen->tableView(), { 0, 0 }));
    ASSERT_TRUE(driver.tap(core::L("CP_IGNORE")));
    // The relay's answer comes off the main loop.
    waitUntil([&] { return stored().empty(); });
    settle();
    EXPECT_TRUE(screen->requests().empty());
    EXPECT_EQ(countOf("Member_Friend_Update"), 0u);
    EXPECT_TRUE(sandbox->relay()->buddiesOf("im20150103").empty());
    // The relay holds the request no more: nothing is left to accept.
    EXPECT_TRUE(im::Client::shared().acceptBuddyRequest("im20150103"));
    EXPECT_FALSE(serverKnowsFriendship("im20150103"));

    // Accepting a request the service no longer holds fails without touching the store: the phone
    // answered it already, as another device of the account might.
    request("im20150103", std::string("再加一次"));
    screen->refreshData();
    ASSERT_FALSE(im::Client::shared().rejectBuddyRequest("im20150103", ""));
    agree(*screen, 0);
    EXPECT_EQ(lastToast(), core::L("CP_SENDAGREE_FAIL"));
    EXPECT_EQ(stored(), (std::vector<std::string> { "im20150103:再加一次" }));
}

// An ignore the relay refuses (the request was answered from another device of the account) or that
// does not reach it leaves the request listed and stored, and the screen says it did not go.
TEST_F(FriendRequestTest, AnIgnoreTheRelayRefusesKeepsTheRequest)
{
    struct Case {
        const char* what;
        std::function<void()> before;
    } cases[] = {
        { "refused", [] { ASSERT_FALSE(im::Client::shared().rejectBuddyRequest("im20150103", "")); } },
        { "not reached", [this] { front->cutOff([](const std::string& operation) { return operation == "buddy/answer"; }); } },
    };
    request("im20150103", std::string("我是钱七"));
    ASSERT_EQ(run({ "tab 4", "wait 2", "tap 同学录", "wait 2", "tap 新的朋友", "wait 1" }), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        ui::ToastLog::shared().clear();
        ASSERT_EQ(run({ "swipe left \" 我是钱七\"", "tap 忽略" }), "");
        waitUntil([&] { return !toasts().empty(); });
        settle();
        EXPECT_EQ(lastToast(), core::L("CP_OPERATION_FAIL"));
        EXPECT_EQ(stored(), (std::vector<std::string> { "im20150103:我是钱七" }));
        EXPECT_TRUE(driver.sees(" 我是钱七"));
        front->cutOff({});
        // The relay holds the request again for the next case.
        request("im20150103", std::string("我是钱七"));
    }
}

// The relay holds the answer to an accept: the screen goes on meanwhile, its button inert, and the
// accept is seen through (the server told, the request gone) although the screen was left before
// the relay answered.
TEST_F(FriendRequestTest, AnAcceptTheRelayHoldsHoldsUpNothingAndIsSeenThroughAfterTheScreenIsLeft)
{
    request("im20160101", std::string("我是王五"));
    auto screen = openNewFriends();
    front->holdNext("buddy/answer", true);
    ui::ToastLog::shared().clear();
    auto button = agreeButton(*screen, 0);
    ASSERT_TRUE(button);
    ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(button)));
    ASSERT_TRUE(waitFor([&] { return front->held() == 1; }));
    settle();
    EXPECT_TRUE(toasts().empty());
    button = agreeButton(*screen, 0);
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    // A second press asks nothing more.
    driver.tap(std::static_pointer_cast<ui::View>(button));
    settle();
    EXPECT_EQ(front->asked("buddy/answer"), 1u);

    // The person leaves before the relay answers.
    messagesStack().popViewController(false);
    screen.reset();
    driver.settle();
    front->release();
    waitUntil([&] { return stored().empty(); });
    EXPECT_TRUE(serverKnowsFriendship("im20160101"));
    EXPECT_EQ(sandbox->relay()->buddiesOf("im20160101"), (std::vector<std::string> { "im20150101" }));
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

// The app's own request from a found user's card whose answer is lost after the relay took it: the
// card asks the relay which of its requests wait there before it tells, or before it sends again, so
// the other phone gets one request however the student retries.
class BuddyRequestsHeard : public im::ClientDelegate {
public:
    void didReceiveBuddyRequest(const std::string& username, const std::optional<std::string>&) override { from.push_back(username); }
    std::vector<std::string> from;
};

// Whether the look-up after the lost answer gets the relay's answer.
struct LostRequestCase {
    const char* name;
    bool lookUpFails;
    const char* firstTold;
    // The student leaves the card and opens it anew before tapping again.
    bool cardAnew = false;
};

class LostFriendRequestTest : public FriendRequestTest, public ::testing::WithParamInterface<LostRequestCase> { };

TEST_P(LostFriendRequestTest, TheOtherPhoneGetsOneRequestAndTheStudentIsToldWhatTheRelayHolds)
{
    const auto& c = GetParam();
    auto& other = peer("im20150103");
    auto heard = std::make_shared<BuddyRequestsHeard>();
    other.addDelegate(heard);
    auto card = openCard();
    auto button = std::static_pointer_cast<ui::View>(card->footerButton());

    // The relay takes the request and the answer is cut short on its way back.
    front->spoil([lookUpFails = c.lookUpFails](const std::string& op, const std::string&) {
        return op == "buddy/add" || (op == "buddy/requests" && lookUpFails) ? RelayFault::CutShort : RelayFault::None;
    });
    ASSERT_TRUE(driver.tap(button));
    waitUntil([&] { return !toasts().empty(); });
    EXPECT_EQ(lastToast(), core::L(c.firstTold));
    EXPECT_EQ(card->footerButton()->isEnabled(), c.lookUpFails);

    front->spoil(nullptr);
    if (c.lookUpFails) {
        if (c.cardAnew) {
            ASSERT_TRUE(driver.goBack());
            settle();
            card = openCard();
            button = std::static_pointer_cast<ui::View>(card->footerButton());
        }
        // The student taps again once the relay answers.
        ui::ToastLog::shared().clear();
        ASSERT_TRUE(driver.tap(button));
        waitUntil([&] { return !toasts().empty(); });
        EXPECT_EQ(lastToast(), core::L("CP_FRIENDAPPLY_HADSEND"));
        EXPECT_FALSE(card->footerButton()->isEnabled());
    }
    EXPECT_EQ(front->asked("buddy/add"), 1u) << "a retry sends no second request";
    waitForEverythingSentBefore(other);
    EXPECT_EQ(heard->from, (std::vector<std::string> { "im20150101" }));
}

INSTANTIATE_TEST_SUITE_P(FriendRequest, LostFriendRequestTest,
    ::testing::Values(LostRequestCase { "FoundAtTheRelay", false, "CP_FRIENDAPPLY_HADSEND" },
        LostRequestCase { "LookUpFailsTooThenTheNextTapFindsIt", true, "CP_FRIENDAPPLY_UNSURE" },
        LostRequestCase { "LookUpFailsTooThenATapOnTheCardOpenedAnewFindsIt", true, "CP_FRIENDAPPLY_UNSURE", true }),
    [](const auto& info) { return std::string(info.param.name); });

// A proxy in front of the relay keeps the request past the phone's time-out and hands it on later (or
// never, once the bound has passed): a look that finds nothing at the relay meanwhile proves nothing.
// The student is told when it will be known, and until then a tap looks and sends nothing; after the
// bound a look that still finds nothing sends it again. 钱七's phone gets one request.
struct HeldRequestCase {
    const char* name;
    // The app dies while the request is held (no answer, no time-out) and starts again. The start's
    // new session at the relay ends the old one, so a request of the old one lands only before it.
    bool appKilled;
    bool lands;       // the proxy hands the request on before the next tap (else never, or refused)
    bool boundPassed; // the clock passes the bound before the next tap
    bool cardAnew;    // the student leaves the card and opens it anew before the next tap
    bool takenUp;     // 钱七 accepts the request that landed before the next tap
    bool nextFindsIt; // the next tap is told sent (else: not yet known, sending nothing)
    int requests;     // friend requests that went out in all
};
void PrintTo(const HeldRequestCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeldFriendRequestTest : public FriendRequestTest, public ::testing::WithParamInterface<HeldRequestCase> {
protected:
    std::string relayUrl() override
    {
        std::string inFront = front->url();
        proxy = std::make_unique<KeepAliveCutter>(inFront.substr(0, inFront.find("/im/")));
        return proxy->url("/im/");
    }
    void TearDown() override
    {
        im::HttpTransport::setRequestTimeout(0);
        FriendRequestTest::TearDown();
        proxy.reset();
    }
    // The app's process ends at once, the request held; the proxy hands it on if it lands, and the
    // app starts again.
    void killAndStart(bool lands)
    {
        ui::Application::shared().reset();
        relaunch();
        if (lands)
            land();
        // The new process's messaging client cuts the request the last one left waiting.
        launchApp();
        waitUntil([] { return im::Client::shared().isLoggedIn(); });
        settleWithRelay();
    }
    void land()
    {
        proxy->letGo();
        ASSERT_TRUE(waitFor([&] { return proxy->answered("/im/buddy/add") == 1; }));
    }
    // Five minutes after 08:00, when the request went out.
    static std::string notYetKnown() { return core::LF("CP_FRIENDAPPLY_PENDING", { "08:05" }); }

    std::unique_ptr<KeepAliveCutter> proxy;
};

TEST_P(HeldFriendRequestTest, IsNotToldFailedNorSentAgainWhileItMayStillLand)
{
    const auto& c = GetParam();
    auto& other = peer("im20150103");
    auto heard = std::make_shared<BuddyRequestsHeard>();
    other.addDelegate(heard);
    ASSERT_EQ(core::DateFormatter::format(core::Date::now(), "HH:mm"), "08:00");
    auto card = openCard();

    proxy->hold("/im/buddy/add");
    if (!c.appKilled)
        im::HttpTransport::setRequestTimeout(2);
    ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(card->footerButton())));
    ASSERT_TRUE(waitFor([&] { return proxy->held() == 1; }));
    // Only the request held waits that short, and only it is held.
    im::HttpTransport::setRequestTimeout(0);
    proxy->stopHolding("/im/buddy/add");
    if (c.appKilled) {
        killAndStart(c.lands);
    } else {
        ui::ToastLog::shared().clear();
        waitUntil([&] { return !toasts().empty(); });
        EXPECT_EQ(lastToast(), notYetKnown()) << "told failed while the request may still land";
        EXPECT_TRUE(card->footerButton()->isEnabled());
    }

    if (c.lands && !c.appKilled)
        land();
    if (c.takenUp) {
        ASSERT_FALSE(other.acceptBuddyRequest("im20150101"));
        // The phone hears of it, and the student closes what it says.
        waitUntil([&] { return driver.sees(core::LF("friend.beAcceptedToAdd", { "im20150103" })); });
        ASSERT_EQ(run({ "tap OK" }), "");
    }
    if (c.boundPassed)
        m_clock->advance(LostAnswerCheck::kMayStillLand);
    if (c.cardAnew) {
        ASSERT_TRUE(driver.goBack());
        settle();
    }
    if (c.cardAnew || c.appKilled)
        card = openCard();
    EXPECT_EQ(tapAndHear(*card), c.nextFindsIt ? core::L("CP_FRIENDAPPLY_HADSEND") : notYetKnown());
    if (!c.nextFindsIt) {
        EXPECT_EQ(proxy->count("/im/buddy/add"), 1) << "sent again while it may still land";
        // The proxy hands it on (the relay takes it, or refuses it for its ended session); after the
        // bound, the next tap finds it or sends it again.
        land();
        m_clock->advance(LostAnswerCheck::kMayStillLand);
        EXPECT_EQ(tapAndHear(*card), core::L("CP_FRIENDAPPLY_HADSEND"));
    }
    EXPECT_FALSE(card->footerButton()->isEnabled());
    EXPECT_EQ(proxy->count("/im/buddy/add"), c.requests);
    waitForEverythingSentBefore(other);
    EXPECT_EQ(heard->from, (std::vector<std::string> { "im20150101" }));
}

INSTANTIATE_TEST_SUITE_P(FriendRequest, HeldFriendRequestTest,
    ::testing::Values(HeldRequestCase { "LandsAndTheNextTapFindsIt", false, true, false, false, false, true, 1 },
        HeldRequestCase { "LandsAndATapOnTheCardOpenedAnewFindsIt", false, true, false, true, false, true, 1 },
        HeldRequestCase { "LandsAndATapAfterTheBoundFindsIt", false, true, true, false, false, true, 1 },
        // Sent again, it is refused as the two are friends: told sent.
        HeldRequestCase { "LandsAndIsTakenUpThenATapAfterTheBoundIsToldSent", false, true, true, false, true, true, 2 },
        HeldRequestCase { "NotLandedYetTheNextTapSendsNothing", false, false, false, false, false, false, 1 },
        HeldRequestCase { "NeverLandsAndATapAfterTheBoundSendsIt", false, false, true, false, false, true, 2 },
        HeldRequestCase { "AppKilledWhileHeldThenItLands", true, true, false, false, false, true, 1 },
        HeldRequestCase { "AppKilledWhileHeldNotLandedYet", true, false, false, false, false, false, 2 }),
    [](const auto& info) { return std::string(info.param.name); });

// A note an earlier version left (the account asked, without when): the request it names may still
// land, counted from the first tap that reads the note, so that tap looks and sends nothing.
TEST_F(FriendRequestTest, ARequestNotedWithoutItsTimeIsLookedForAndNotSentBeforeTheBound)
{
    auto& defaults = core::UserDefaults::standard();
    defaults.setObject(core::Value { { "im20150101", core::Value::array({ "im20150103" }) } }, "kestro_unsure_friend_requests");
    defaults.synchronize();
    auto card = openCard();
    EXPECT_EQ(tapAndHear(*card), core::LF("CP_FRIENDAPPLY_PENDING", { "08:05" }));
    EXPECT_EQ(front->asked("buddy/requests"), 1u);
    EXPECT_EQ(front->asked("buddy/add"), 0u);

    m_clock->advance(LostAnswerCheck::kMayStillLand);
    EXPECT_EQ(tapAndHear(*card), core::L("CP_FRIENDAPPLY_HADSEND"));
    EXPECT_EQ(front->asked("buddy/add"), 1u);
}

} // namespace friend_request_test
