// The app's messaging through the sandbox's relay, with a relay in front of it that can fail or hold
// what passes: a message sent as the app dies, and what waited at the relay while the app was away.

#include "ChatTestSupport.h"

#include "support/FrontRelay.h"

#include "Root/AppLauncher.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/Services/IM/HttpTransport.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Toast.h"
#include "Sandbox/Relay.h"

#include <climits>

namespace kestro::testing {
namespace {

class MessagingRelayTest : public ChatScreenTest {
protected:
    void SetUp() override
    {
        ChatScreenTest::SetUp();
        // What the platform keeps for 20150101 (the appeal to witness, last week's absences) is at
        // the relay before the app's session opens, and so waits for it.
        sandbox->awaitAbsenceCheck();
        front = std::make_unique<FrontRelay>(*sandbox->relay());
        AppLauncher::useMessagingRelay(front->url());
    }
    void TearDown() override
    {
        m_receiver.reset();
        m_receiverTransport.reset();
        im::Client::shared().setTransport(nullptr);
        front.reset();
        ChatScreenTest::TearDown();
    }

    // The app's process ends at once, without the termination notice: what it had not written is
    // lost, and the answers to what it asked reach nobody.
    void killApp()
    {
        ui::Application::shared().reset();
        relaunch();
        front->release();
        ASSERT_TRUE(waitFor([&] { return front->held() == 0 && core::dispatch::pendingJobs() == 0; }));
    }
    void startApp()
    {
        ui::ToastLog::shared().clear();
        launchApp();
        waitUntil([] { return im::Client::shared().isLoggedIn(); });
        settle();
    }

    // 李四's phone, signed in on the sandbox's relay directly; the texts it stored from 张三.
    std::vector<std::string> receivedByLi()
    {
        if (!m_receiver) {
            auto reply = CPHttpManager::requestFunctionSync("Member_Login", { "demo2015", "abc123", "" });
            EXPECT_TRUE(reply.ok());
            std::string token = core::textAt(reply.json(), "token");
            m_receiverTransport = std::make_shared<im::HttpTransport>(sandbox->messagingUrl(), [token] { return token; });
            m_receiver = std::make_unique<im::Client>(*m_receiverTransport, m_home->path() / "phone-li");
            m_receiver->registerSDKWithAppKey("campus#kestroapp");
            std::optional<im::OptionalError> login;
            m_receiver->asyncLogin("imdemo2015", "imdemo2015", [&](const im::LoginInfo&, const im::OptionalError& e) { login = e; });
            EXPECT_TRUE(waitFor([&] { return login.has_value(); }));
            EXPECT_FALSE(login.value_or(im::Error { -1, "no answer" }));
        }
        core::RunLoop::main().runUntilIdle();
        std::vector<std::string> out;
        if (auto c = m_receiver->conversationForChatter("im20150101", im::ChatType::Chat, false))
            for (const auto& m : c->loadMoreMessagesFrom(LLONG_MAX, 100))
                out.push_back(m->bodies.at(0).text);
        return out;
    }
    // How often the relay took a message under this id.
    size_t acceptedUnder(const std::string& id) const
    {
        auto all = sandbox->relay()->acceptedMessages();
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const im::Message& m) { return m.messageId == id; }));
    }
    enum class Mark { Sending, Sent, Resend };
    friend std::ostream& operator<<(std::ostream& out, Mark mark)
    {
        return out << (mark == Mark::Sending ? "… (sending)" : mark == Mark::Sent ? "sent" : "resend button");
    }
    static Mark markOf(const ChatMessageCell& cell)
    {
        if (!cell.retryButton()->isHidden() && !cell.activityView()->isHidden())
            return Mark::Resend;
        if (!cell.activtiy()->isHidden() && !cell.activityView()->isHidden())
            return Mark::Sending;
        return Mark::Sent;
    }
    // The mark beside the last bubble of the chat with 李四, opened afresh.
    Mark lastMarkInChatWithLi()
    {
        auto chat = openChat("imdemo2015");
        auto cell = lastCell(*chat);
        EXPECT_TRUE(cell && cell->messageModel() && cell->messageModel()->content == "明天见");
        Mark mark = cell ? markOf(*cell) : Mark::Sending;
        messagesStack().popViewController(false);
        driver.settle();
        return mark;
    }
    // Types the text into the chat with 李四 and sends it, with the relay holding the send; the id of
    // the message sent.
    std::string sendHeld(bool relayGetsIt)
    {
        auto chat = openChat("imdemo2015");
        front->holdNext("send", relayGetsIt);
        typeInto("chatInputText", "明天见");
        driver.pressReturn();
        EXPECT_TRUE(waitFor([&] { return front->held() == 1; }));
        driver.idle();
        auto cell = lastCell(*chat);
        EXPECT_TRUE(cell && markOf(*cell) == Mark::Sending);
        return chat->messages().empty() ? "" : chat->messages().back()->messageId;
    }

    std::unique_ptr<FrontRelay> front;
    std::shared_ptr<im::HttpTransport> m_receiverTransport;
    std::unique_ptr<im::Client> m_receiver;
};

class MessageSentAsTheAppDies : public MessagingRelayTest, public ::testing::WithParamInterface<bool> { };

TEST_P(MessageSentAsTheAppDies, IsSentAgainUnderItsIdAtTheNextStartAndArrivesOnce)
{
    bool relayGotIt = GetParam();
    launchAs("20150101");
    std::string id = sendHeld(relayGotIt);
    ASSERT_FALSE(id.empty());
    killApp();
    EXPECT_EQ(acceptedUnder(id), relayGotIt ? 1u : 0u);

    startApp();
    EXPECT_EQ(front->asked("send"), 2u);
    EXPECT_EQ(lastMarkInChatWithLi(), Mark::Sent);
    // Once at the relay whichever way, and once on 李四's phone.
    EXPECT_EQ(acceptedUnder(id), 1u);
    EXPECT_EQ(receivedByLi(), (std::vector<std::string> { "明天见" }));

    // The next start has nothing left to send.
    killApp();
    startApp();
    EXPECT_EQ(front->asked("send"), 2u);
    EXPECT_EQ(lastMarkInChatWithLi(), Mark::Sent);
}

INSTANTIATE_TEST_SUITE_P(RelayGotIt, MessageSentAsTheAppDies, ::testing::Bool());

TEST_F(MessagingRelayTest, AMessageTheRelayCannotTakeAtTheNextStartOffersToSendItAgain)
{
    launchAs("20150101");
    std::string id = sendHeld(false);
    killApp();
    front->cutOff([](const std::string& op) { return op == "send"; });
    startApp();
    EXPECT_EQ(front->asked("send"), 2u);
    EXPECT_EQ(acceptedUnder(id), 0u);

    front->cutOff({});
    auto chat = openChat("imdemo2015");
    auto cell = lastCell(*chat);
    ASSERT_TRUE(cell);
    ASSERT_EQ(markOf(*cell), Mark::Resend);
    ASSERT_TRUE(driver.tap(ui::Query::id("resendButton")));
    waitUntil([&] { return chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });
    settleChat(*chat);
    EXPECT_EQ(markOf(*lastCell(*chat)), Mark::Sent);
    EXPECT_EQ(acceptedUnder(id), 1u);
    EXPECT_EQ(receivedByLi(), (std::vector<std::string> { "明天见" }));
}

} // namespace
} // namespace kestro::testing
