// Chat and friends behind a proxy that keeps its connections open in front of the sandbox's platform
// API and messaging relay, and loses the answer to the request a test picks: cut after the request
// was handed on, dropped before it was, or answered 502 by the proxy itself. The student is told what
// the relay or the platform holds, or that it is not known, and a retry never makes a second: the
// other phone gets one message, one acceptance.

#include "ChatTestSupport.h"

#include "support/FormFunction.h"
#include "support/KeepAliveCutter.h"
#include "support/SandboxProxy.h"

#include "Service/InvitationManager.h"
#include "Service/LostAnswerCheck.h"
#include "UI/Message/ChatMessageCell.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/Toast.h"
#include "Sandbox/relay/Relay.h"

#include <algorithm>
#include <climits>
#include <sstream>
#include <utility>

namespace kestro::testing {
namespace {

// How the proxy loses an answer, and whether the request reached the relay or the platform. Held: the
// proxy keeps the request past the phone's time-out and hands it on when the test lets it land.
enum class Loss { Cut, Dropped, Gateway, Held };
struct LossCase {
    const char* name;
    Loss loss;
    bool reaches;
};
const LossCase kLosses[] = {
    { "Cut", Loss::Cut, true },
    { "Dropped", Loss::Dropped, false },
    { "Gateway502", Loss::Gateway, false },
};
std::string nameOf(const ::testing::TestParamInfo<LossCase>& info)
{
    return info.param.name;
}

class LostAnswerTest : public ChatScreenTest {
protected:
    void SetUp() override
    {
        ChatScreenTest::SetUp();
        // A platform function by its name, a relay operation by its path ("/im/send").
        proxy = keepAliveProxyInFront(sandbox->campusBaseUrl(), config, [](const std::string& path, const std::string& body) {
            auto function = functionOfForm(path, body);
            return function.empty() ? path : function;
        });
        useRelay(proxy->url("/im/"));
        launchAs("20150101");
    }
    void TearDown() override
    {
        shortTimeOuts(false);
        ChatScreenTest::TearDown();
        proxy.reset();
    }

    void lose(const std::string& name, Loss loss)
    {
        switch (loss) {
        case Loss::Cut:
            return proxy->cut(name);
        case Loss::Dropped:
            return proxy->drop(name);
        case Loss::Gateway:
            return proxy->fail(name);
        case Loss::Held:
            m_held = name;
            m_holding = true;
            return proxy->hold(name);
        }
    }
    // The request held lands: the proxy hands it on, and the relay or the platform has answered it.
    void land()
    {
        ASSERT_FALSE(m_held.empty());
        int answered = proxy->answered(m_held);
        proxy->letGo();
        ASSERT_TRUE(waitFor([&] { return proxy->answered(m_held) > answered; }));
    }
    // The phone gives up on a request after two seconds (the platform's and the relay's).
    static void shortTimeOuts(bool shortened)
    {
        net::HttpClient::shared().setTimeout(shortened ? 2 : 60);
        im::HttpTransport::setRequestTimeout(shortened ? 2 : 0);
    }

    // Presses what is named and waits for what the screen says. The press whose request the proxy
    // is to hold waits for it there, the phone giving up on it soon.
    std::string pressAndHear(const std::vector<std::string>& lines)
    {
        ui::ToastLog::shared().clear();
        std::string failed;
        if (!std::exchange(m_holding, false)) {
            failed = run(lines);
        } else {
            failed = run(std::vector<std::string>(lines.begin(), lines.end() - 1));
            shortTimeOuts(true);
            if (failed.empty() && !m_script.runLine(lines.back()))
                failed = lines.back() + ": " + m_script.lastError();
            EXPECT_TRUE(failed.empty() && waitFor([&] { return proxy->held() == 1; }));
            // Only the request held waits that short, and only it is held.
            shortTimeOuts(false);
            proxy->stopHolding(m_held);
        }
        if (failed.empty())
            waitUntil([&] { return !toasts().empty(); });
        return failed.empty() ? lastToast() : failed;
    }

    // How often the relay took a message under this id.
    size_t acceptedUnder(const std::string& id) const
    {
        auto all = sandbox->relay()->acceptedMessages();
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const im::Message& m) { return m.messageId == id; }));
    }
    // The texts a phone keeps from 张三 (im20150101).
    static std::vector<std::string> textsFromZhang(im::Client& phone)
    {
        std::vector<std::string> out;
        if (auto c = phone.conversationForChatter("im20150101", im::ChatType::Chat, false))
            for (const auto& m : c->loadMoreMessagesFrom(LLONG_MAX, 100))
                if (m->from == "im20150101" && m->firstBody())
                    out.push_back(m->firstBody()->text);
        return out;
    }
    // Sends a text from the chat on screen, as the student types it, and waits for the relay's answer.
    im::MessagePtr typeAndSend(ChatViewController& chat, const std::string& text)
    {
        typeInto("chatInputText", text);
        driver.pressReturn();
        settleChat(chat);
        auto sent = chat.messages().empty() ? nullptr : chat.messages().back();
        if (sent)
            waitUntil([&] { return sent->deliveryState != im::DeliveryState::Delivering; });
        settleChat(chat);
        return sent;
    }

    bool platformKnowsFriendship(const std::string& account)
    {
        auto reply = CPHttpManager::requestFunctionSync("Member_DetailInfo", { "", account });
        auto* detail = core::member(reply.json(), "detail");
        return reply.ok() && detail && core::textAt(*detail, "is_friends") == "1";
    }

    std::unique_ptr<KeepAliveCutter> proxy;
    // What the proxy holds: a request of that name until the test lets it land.
    std::string m_held;
    bool m_holding = false;
};

// A chat message whose answer is lost: the relay may hold it, so it is not marked failed (a student
// who sees it failed writes it again); the student presses its mark, it goes again under its id, and
// 李四's phone has it once.
class LostMessageTest : public LostAnswerTest, public ::testing::WithParamInterface<LossCase> { };

TEST_P(LostMessageTest, IsShownNotKnownAndItsResendReachesTheOtherPhoneOnce)
{
    const auto& c = GetParam();
    auto& li = peer("imdemo2015");
    auto chat = openChat("imdemo2015");
    lose("/im/send", c.loss);
    ui::ToastLog::shared().clear();
    auto sent = typeAndSend(*chat, "明天见");
    ASSERT_TRUE(sent);
    EXPECT_EQ(proxy->count("/im/send"), 1);
    EXPECT_EQ(acceptedUnder(sent->messageId), c.reaches ? 1u : 0u);
    auto cell = lastCell(*chat);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->retryButton()->isHidden());
    EXPECT_EQ(cell->retryButton()->currentTitle(), "?") << "marked failed while the relay may hold it";
    EXPECT_EQ(lastToast(), core::L("CP_MESSAGE_NOTKNOWN"));
    // Opened again, the chat marks it the same.
    messagesStack().popViewController(false);
    driver.settle();
    chat = openChat("imdemo2015");
    cell = lastCell(*chat);
    ASSERT_TRUE(cell && cell->messageModel() && cell->messageModel()->content == "明天见");
    EXPECT_EQ(cell->retryButton()->currentTitle(), "?");

    // The student presses it: the same message goes again.
    ASSERT_EQ(run({ "tap \"?\"" }), "");
    waitUntil([&] { return chat->messages().back()->deliveryState != im::DeliveryState::Delivering; });
    settleChat(*chat);
    EXPECT_EQ(chat->messages().back()->deliveryState, im::DeliveryState::Delivered);
    EXPECT_TRUE(lastCell(*chat)->retryButton()->isHidden());
    EXPECT_EQ(proxy->count("/im/send"), 2);
    EXPECT_EQ(acceptedUnder(sent->messageId), 1u);

    // A message sent after it arrives after it: by then 李四's phone has all it will get of it.
    auto next = typeAndSend(*chat, "八点见");
    ASSERT_TRUE(next);
    ASSERT_EQ(next->deliveryState, im::DeliveryState::Delivered);
    waitUntil([&] { return li.messageWithId(next->messageId) != nullptr; });
    EXPECT_EQ(textsFromZhang(li), (std::vector<std::string> { "明天见", "八点见" }));
}

INSTANTIATE_TEST_SUITE_P(Message, LostMessageTest, ::testing::ValuesIn(kLosses), nameOf);

// Deleting a friend ("Member_Friend_Update", type "1"; the platform ends the friendship at the relay
// itself) whose answer is lost: not known, and the same delete again is told done. Back on the list,
// the friend is there or not as the platform holds it.
class LostFriendDeleteTest : public LostAnswerTest, public ::testing::WithParamInterface<LossCase> { };

TEST_P(LostFriendDeleteTest, IsToldNotKnownAndTheRetryIsToldDone)
{
    const auto& c = GetParam();
    ASSERT_EQ(run({ "tab 4", "wait 1", "tap 同学录", "wait 2", "tap 李四", "wait 2" }), "");
    lose("Member_Friend_Update", c.loss);
    EXPECT_EQ(pressAndHear({ "tap 删除好友", "tap 确定" }), core::L("CP_CHANGE_NOTKNOWN_RETRY"));
    EXPECT_EQ(topScreenName(), "MyFriendDetailController");
    if (c.loss == Loss::Held)
        land();
    EXPECT_EQ(platformKnowsFriendship("imdemo2015"), !c.reaches);

    EXPECT_EQ(pressAndHear({ "tap 删除好友", "tap 确定" }), core::L("CP_DELETE_SUCCESS"));
    run({ "wait 2" });
    EXPECT_EQ(topScreenName(), "AlumniListViewController");
    waitUntil([&] { return !driver.sees("李四"); });
    EXPECT_FALSE(platformKnowsFriendship("imdemo2015"));
    auto buddies = sandbox->relay()->buddiesOf("im20150101");
    EXPECT_EQ(std::count(buddies.begin(), buddies.end(), "imdemo2015"), 0);
}

INSTANTIATE_TEST_SUITE_P(Friend, LostFriendDeleteTest, ::testing::ValuesIn(kLosses), nameOf);
// Held past the phone's time-out, it lands before the retry.
INSTANTIATE_TEST_SUITE_P(FriendHeld, LostFriendDeleteTest, ::testing::Values(LossCase { "HeldPastTheTimeOut", Loss::Held, true }), nameOf);

TEST_F(LostAnswerTest, AFriendDeletedWhoseAnswerWasLostIsNotListedOnTheWayBack)
{
    ASSERT_EQ(run({ "tab 4", "wait 1", "tap 同学录", "wait 2", "tap 李四", "wait 2" }), "");
    lose("Member_Friend_Update", Loss::Cut);
    EXPECT_EQ(pressAndHear({ "tap 删除好友", "tap 确定" }), core::L("CP_CHANGE_NOTKNOWN_RETRY"));
    int lists = proxy->count("Member_Contacts");
    ASSERT_EQ(run({ "back" }), "");
    waitUntil([&] { return proxy->count("Member_Contacts") > lists; });
    settle();
    EXPECT_EQ(topScreenName(), "AlumniListViewController");
    EXPECT_FALSE(driver.sees("李四"));
    EXPECT_TRUE(driver.sees("赵六"));
}

// Accepting 钱七's request goes to the relay first ("buddy/answer"), then to the platform
// ("Member_Friend_Update", type "0"); either answer may be lost. What the relay holds (its friends
// list) settles the first step, the platform's rule the second; 钱七's phone hears one acceptance, and
// the request goes from the list once the platform took it.
struct AcceptCase {
    const char* name;
    const char* lost; // what loses its answer
    Loss loss;
    bool lookFails;   // the relay's friends list cannot be read either
    const char* firstTold;
    int relayAnswers;    // accepts the relay is asked for in all
    int platformUpdates; // and the platform
};
void PrintTo(const AcceptCase& c, std::ostream* out)
{
    *out << c.name;
}

class AcceptanceHeard : public im::ClientDelegate {
public:
    void didAcceptedByBuddy(const std::string& username) override { by.push_back(username); }
    std::vector<std::string> by;
};

class LostAcceptTest : public LostAnswerTest, public ::testing::WithParamInterface<AcceptCase> {
protected:
    // What a text key says: one that says when it will be known, for an accept that went out at 08:00.
    static std::string told(const std::string& key)
    {
        return key == "CP_AGREE_PENDING" ? core::LF(key, { "08:05" }) : core::L(key);
    }
    static std::vector<std::string> stored()
    {
        std::vector<std::string> out;
        for (const auto& e : InvitationManager::sharedInstance().applyEmtitiesWithloginUser("im20150101").value_or(std::vector<ApplyEntity> {}))
            out.push_back(e.applicantUsername + (e.pendingServerUpdate ? ":pending" : ""));
        return out;
    }
};

TEST_P(LostAcceptTest, TheRelayOrThePlatformSettlesItAndARetryMakesNoSecond)
{
    const auto& c = GetParam();
    auto& qian = peer("im20150103");
    auto heard = std::make_shared<AcceptanceHeard>();
    qian.addDelegate(heard);
    EXPECT_FALSE(qian.addBuddy("im20150101", std::string("我是钱七")));
    auto hello = qian.sendMessage(im::Client::makeMessage("im20150101", im::MessageBody::makeText("加个好友"), im::ChatType::Chat));
    waitUntil([&] { return im::Client::shared().messageWithId(hello->messageId) != nullptr; });
    ASSERT_EQ(stored(), (std::vector<std::string> { "im20150103" }));
    ASSERT_EQ(run({ "tab 4", "wait 1", "tap 同学录", "wait 2", "tap 新的朋友", "wait 1" }), "");

    ASSERT_EQ(core::DateFormatter::format(core::Date::now(), "HH:mm"), "08:00");
    lose(c.lost, c.loss);
    if (c.lookFails)
        proxy->cut("/im/buddy/list");
    EXPECT_EQ(pressAndHear({ "tap 同意" }), told(c.firstTold));
    settleWithRelay();
    bool notYetKnown = std::string(c.firstTold) == "CP_AGREE_PENDING";
    if (notYetKnown) {
        // Pressed again while it may still land: looked for, and not sent again.
        EXPECT_EQ(pressAndHear({ "tap 同意" }), told(c.firstTold));
        settleWithRelay();
        EXPECT_EQ(proxy->count(c.lost), 1);
    }
    if (c.loss == Loss::Held)
        land();
    else if (notYetKnown)
        // It never reached the relay: once it no longer can, the next press asks again.
        m_clock->advance(LostAnswerCheck::kMayStillLand);
    if (std::string(c.firstTold) != "CP_HAVEAGREE") {
        // Still listed, and its button takes a second press.
        EXPECT_TRUE(driver.sees(" 我是钱七"));
        EXPECT_EQ(pressAndHear({ "tap 同意" }), core::L("CP_HAVEAGREE"));
        settleWithRelay();
    }
    EXPECT_EQ(proxy->count("/im/buddy/answer"), c.relayAnswers);
    EXPECT_EQ(proxy->count("Member_Friend_Update"), c.platformUpdates);
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(driver.sees(" 我是钱七"));
    EXPECT_TRUE(platformKnowsFriendship("im20150103"));
    EXPECT_EQ(sandbox->relay()->buddiesOf("im20150103"), (std::vector<std::string> { "im20150101" }));

    // A message sent after the acceptance arrives after it: by then 钱七's phone heard every one.
    auto after = im::Client::shared().sendMessage(im::Client::makeMessage("im20150103", im::MessageBody::makeText("你好"), im::ChatType::Chat));
    waitUntil([&] { return qian.messageWithId(after->messageId) != nullptr; });
    EXPECT_EQ(heard->by, (std::vector<std::string> { "im20150101" }));
}

INSTANTIATE_TEST_SUITE_P(Friend, LostAcceptTest,
    ::testing::Values(AcceptCase { "PlatformCut", "Member_Friend_Update", Loss::Cut, false, "CP_CHANGE_NOTKNOWN_RETRY", 1, 2 },
        AcceptCase { "PlatformDropped", "Member_Friend_Update", Loss::Dropped, false, "CP_CHANGE_NOTKNOWN_RETRY", 1, 2 },
        AcceptCase { "PlatformGateway502", "Member_Friend_Update", Loss::Gateway, false, "CP_CHANGE_NOTKNOWN_RETRY", 1, 2 },
        AcceptCase { "RelayCutFoundAmongFriends", "/im/buddy/answer", Loss::Cut, false, "CP_HAVEAGREE", 1, 1 },
        // Accepted again, it is looked for first: the relay's friends list settles it.
        AcceptCase { "RelayCutAndItsFriendsUnread", "/im/buddy/answer", Loss::Cut, true, "CP_CHANGE_NOTKNOWN_LOOK", 1, 1 },
        // Not among its friends: the accept may still reach the relay, whatever the phone saw.
        AcceptCase { "RelayDropped", "/im/buddy/answer", Loss::Dropped, false, "CP_AGREE_PENDING", 2, 1 },
        AcceptCase { "RelayGateway502", "/im/buddy/answer", Loss::Gateway, false, "CP_AGREE_PENDING", 2, 1 },
        // Held past the phone's time-out, it lands before the last press.
        AcceptCase { "PlatformHeldPastTheTimeOut", "Member_Friend_Update", Loss::Held, false, "CP_CHANGE_NOTKNOWN_RETRY", 1, 2 },
        AcceptCase { "RelayHeldPastTheTimeOut", "/im/buddy/answer", Loss::Held, false, "CP_AGREE_PENDING", 1, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestro::testing
