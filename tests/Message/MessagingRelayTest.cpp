// The app's messaging through the sandbox's relay, with a relay in front of it that can fail or hold
// what passes: a message sent as the app dies, and what waited at the relay while the app was away.

#include "ChatTestSupport.h"

#include "support/FrontRelay.h"

#include "Root/AppDelegate.h"
#include "Root/AppLauncher.h"
#include "Root/MessagingScriptCommands.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/Services/IM/HttpTransport.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/Toast.h"
#include "Sandbox/relay/Relay.h"

#include <atomic>
#include <climits>
#include <sstream>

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
        front = &relayInFront();
        AppLauncher::useMessagingRelay(front->url());
    }
    void TearDown() override
    {
        m_receiver.reset();
        m_receiverTransport.reset();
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
        settleWithRelay();
    }

    // 李四's phone, signed in on the sandbox's relay directly.
    im::Client& li()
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
            // What waited for 李四 at the relay, asked for once the login completed.
            settleWithRelay();
        }
        return *m_receiver;
    }
    // 李四 writes to 张三 (20150101); the relay has it when this returns.
    void liSends(const std::string& text)
    {
        auto sent = li().sendMessage(im::Client::makeMessage("im20150101", im::MessageBody::makeText(text), im::ChatType::Chat,
            core::Value { { "user_name", "李四" }, { "user_header", "" }, { "user_sex", "女" } }));
        waitUntil([&] { return sent->deliveryState != im::DeliveryState::Delivering; });
        ASSERT_EQ(sent->deliveryState, im::DeliveryState::Delivered);
    }
    // The texts 李四's phone stored from 张三, once it holds `count` of them (its poll brings them).
    std::vector<std::string> receivedByLi(size_t count)
    {
        waitUntil([&] { return receivedByLi().size() >= count; });
        return receivedByLi();
    }
    std::vector<std::string> receivedByLi()
    {
        li();
        core::RunLoop::main().runUntilIdle();
        std::vector<std::string> out;
        if (auto c = m_receiver->conversationForChatter("im20150101", im::ChatType::Chat, false))
            for (const auto& m : c->loadMoreMessagesFrom(LLONG_MAX, 100))
                if (m->from == "im20150101")
                    out.push_back(m->bodies.at(0).text);
        return out;
    }
    // How often the relay took a message under this id.
    size_t acceptedUnder(const std::string& id) const
    {
        auto all = sandbox->relay()->acceptedMessages();
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const im::Message& m) { return m.messageId == id; }));
    }
    // Resend: "!", it did not go out; NotKnown: "?", it went out and its answer was lost.
    enum class Mark { Sending, Sent, Resend, NotKnown };
    friend std::ostream& operator<<(std::ostream& out, Mark mark)
    {
        return out << (mark == Mark::Sending ? "… (sending)" : mark == Mark::Sent ? "sent" : mark == Mark::Resend ? "resend button" : "not known");
    }
    static Mark markOf(const ChatMessageCell& cell)
    {
        if (!cell.retryButton()->isHidden() && !cell.activityView()->isHidden())
            return cell.retryButton()->currentTitle() == "?" ? Mark::NotKnown : Mark::Resend;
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
        // The chat draws the new row on its own queue.
        settleChat(*chat);
        auto cell = lastCell(*chat);
        EXPECT_TRUE(cell && markOf(*cell) == Mark::Sending);
        return chat->messages().empty() ? "" : chat->messages().back()->messageId;
    }

    // The person pulls the messages tab's list down: whether it shows what waited for 20150101 while
    // the app was away (the appeal to witness, the absence reminders).
    bool listShowsWhatWaited()
    {
        auto table = chatList()->tableView();
        table->scrollToTop();
        EXPECT_TRUE(table->pullDown());
        settleWithRelay();
        driver.settle();
        bool shown = !chatList()->dataSource().empty();
        EXPECT_NE(shown, driver.sees(core::L("CP_NOMESSAGE")));
        return shown;
    }
    // The relay's answers to `waiting` are spoiled while `failing` holds.
    std::shared_ptr<std::atomic<bool>> failWaiting()
    {
        auto failing = std::make_shared<std::atomic<bool>>(true);
        front->spoil([failing](const std::string& op, const std::string&) {
            return op == "waiting" && failing->load() ? RelayFault::GatewayPage : RelayFault::None;
        });
        return failing;
    }

    FrontRelay* front = nullptr;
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
    EXPECT_EQ(receivedByLi(1), (std::vector<std::string> { "明天见" }));

    // The next start has nothing left to send.
    killApp();
    startApp();
    EXPECT_EQ(front->asked("send"), 2u);
    EXPECT_EQ(lastMarkInChatWithLi(), Mark::Sent);
}

TEST_P(MessageSentAsTheAppDies, HeldAgainAtTheNextStartIsShownSentOnceTheRelayHasIt)
{
    bool relayGotIt = GetParam();
    launchAs("20150101");
    std::string id = sendHeld(relayGotIt);
    ASSERT_FALSE(id.empty());
    // The app dies with the send held, and the next start's send of it is held as well.
    ui::Application::shared().reset();
    relaunch();
    front->holdNext("send", relayGotIt);
    ui::Application::shared().launch(std::make_shared<AppDelegate>());
    ASSERT_TRUE(waitFor([&] { return front->held() == 2; }));
    killApp();
    EXPECT_EQ(acceptedUnder(id), relayGotIt ? 1u : 0u);

    startApp();
    EXPECT_EQ(front->asked("send"), 3u);
    EXPECT_EQ(lastMarkInChatWithLi(), Mark::Sent);
    EXPECT_EQ(acceptedUnder(id), 1u);
    EXPECT_EQ(receivedByLi(1), (std::vector<std::string> { "明天见" }));
}

INSTANTIATE_TEST_SUITE_P(RelayGotIt, MessageSentAsTheAppDies, ::testing::Bool());

// The relay took the message at the first start; the next start's resend of it gets no answer of
// the relay's.
struct UnansweredResend {
    const char* name;
    bool relayGetsIt; // the resend reaches the relay (which answers it as the first time)
    bool appQuits;    // the app quits before the answer comes
};
void PrintTo(const UnansweredResend& c, std::ostream* out)
{
    *out << c.name;
}

class ResendLeftUnanswered : public MessagingRelayTest, public ::testing::WithParamInterface<UnansweredResend> { };

TEST_P(ResendLeftUnanswered, IsSentAgainAtTheNextStartAndShownSent)
{
    const auto& c = GetParam();
    launchAs("20150101");
    std::string id = sendHeld(true);
    ASSERT_FALSE(id.empty());
    ui::Application::shared().reset();
    relaunch();
    front->holdNext("send", c.relayGetsIt);
    ui::Application::shared().launch(std::make_shared<AppDelegate>());
    ASSERT_TRUE(waitFor([&] { return front->held() == 2; }));
    if (c.appQuits)
        ui::Application::shared().terminate();
    front->release();
    ASSERT_TRUE(waitFor([&] { return front->held() == 0 && core::dispatch::pendingJobs() == 0; }));
    settle();
    if (!c.appQuits) {
        // Nothing sends it meanwhile: the person may send it again by hand. It went out, so the
        // relay may hold it (it does): not marked failed.
        EXPECT_EQ(lastMarkInChatWithLi(), Mark::NotKnown);
        ui::Application::shared().terminate();
    }

    ui::Application::shared().reset();
    relaunch();
    startApp();
    EXPECT_EQ(front->asked("send"), 3u);
    EXPECT_EQ(lastMarkInChatWithLi(), Mark::Sent);
    EXPECT_EQ(acceptedUnder(id), 1u);
    EXPECT_EQ(receivedByLi(), (std::vector<std::string> { "明天见" }));
}

INSTANTIATE_TEST_SUITE_P(Relay, ResendLeftUnanswered,
    ::testing::Values(UnansweredResend { "AppQuitsBeforeTheAnswer", true, true },
        UnansweredResend { "GatewayAnswersInstead", false, false },
        UnansweredResend { "AppQuitsWhileTheGatewayHoldsIt", false, true }),
    [](const auto& info) { return std::string(info.param.name); });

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
    // A gateway answered in the relay's place: whether the relay took it is not known here.
    ASSERT_EQ(markOf(*cell), Mark::NotKnown);
    ASSERT_TRUE(driver.tap(ui::Query::id("resendButton")));
    waitUntil([&] { return chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });
    settleChat(*chat);
    EXPECT_EQ(markOf(*lastCell(*chat)), Mark::Sent);
    EXPECT_EQ(acceptedUnder(id), 1u);
    EXPECT_EQ(receivedByLi(1), (std::vector<std::string> { "明天见" }));
}

// While the relay keeps a message unanswered the chat stays the student's: another message can be
// written and sent, and the chat left and opened again. When the wait ends without an answer, what
// was sent behind the message ends with it, offered to be sent again rather than sent into the same
// silence for a wait of its own.
TEST_F(MessagingRelayTest, WhatIsSentBehindAMessageTheRelayLeavesUnansweredEndsWithIt)
{
    launchAs("20150101");
    ASSERT_FALSE(sendHeld(false).empty());
    auto chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
    ASSERT_TRUE(chat);
    typeInto("chatInputText", "八点见");
    driver.pressReturn();
    settleChat(*chat);
    auto cell = lastCell(*chat);
    ASSERT_TRUE(cell && cell->messageModel());
    EXPECT_EQ(cell->messageModel()->content, "八点见");
    EXPECT_EQ(markOf(*cell), Mark::Sending);
    ASSERT_TRUE(driver.tap(chat->leftBarButton()));
    driver.settle();
    EXPECT_EQ(topOfMessages(), std::static_pointer_cast<ui::ViewController>(chatList()));
    chat = openChat("imdemo2015");
    auto rows = static_cast<int>(chat->dataSource().size());
    ASSERT_GE(rows, 2);
    EXPECT_EQ(markOf(*cellAt(*chat, rows - 2)), Mark::Sending);
    EXPECT_EQ(markOf(*cellAt(*chat, rows - 1)), Mark::Sending);

    // The wait ends without the relay's answer (its gateway gives up).
    front->release();
    ASSERT_TRUE(waitFor([&] { return front->held() == 0 && core::dispatch::pendingJobs() == 0; }));
    settle();
    settleChat(*chat);
    EXPECT_EQ(front->asked("send"), 1u) << "the message behind it went into the silence too";
    // The first went out and may be at the relay; the one behind it did not go.
    auto first = cellAt(*chat, rows - 2);
    EXPECT_EQ(markOf(*first), Mark::NotKnown);
    auto second = cellAt(*chat, rows - 1);
    EXPECT_EQ(markOf(*second), Mark::Resend);

    // Sent again by hand, in order, each arrives once.
    ASSERT_TRUE(driver.tap(first->retryButton()));
    waitUntil([&] { return chat->messages().at(chat->messages().size() - 2)->deliveryState == im::DeliveryState::Delivered; });
    settleChat(*chat);
    second = cellAt(*chat, rows - 1);
    ASSERT_TRUE(driver.tap(second->retryButton()));
    waitUntil([&] { return chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });
    EXPECT_EQ(receivedByLi(2), (std::vector<std::string> { "明天见", "八点见" }));
}

TEST_F(MessagingRelayTest, ThePhonesConversationsShowWhileTheRelayCannotBeReachedAndCatchUpWhenItAnswers)
{
    launchAs("20150101");
    liSends("明天八点上课");
    waitUntil([] {
        auto withLi = im::Client::shared().conversationForChatter("imdemo2015", im::ChatType::Chat, false);
        return withLi && withLi->latestMessage();
    });
    driver.settle();
    ASSERT_TRUE(driver.tap("李四"));
    driver.settle();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
    ASSERT_TRUE(chat);
    typeInto("chatInputText", "好的");
    driver.pressReturn();
    waitUntil([&] { return !chat->messages().empty() && chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });
    driver.goBack();
    driver.settle();
    std::vector<std::string> listed;
    for (const auto& c : chatList()->dataSource())
        listed.push_back(c->conversationId());
    auto badge = settledBadge();
    ASSERT_TRUE(badge);
    // 李四's phone has it before the app ends: the two phones share this process's main loop, which
    // the app's new start empties, and with it what 李四's phone had still to take in.
    waitUntil([&] { return receivedByLi().size() == 1; });

    // The relay cannot be reached when the app starts again, and 李四 writes meanwhile.
    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    relaunch();
    front->cutOff([](const std::string&) { return true; });
    liSends("别迟到");
    ui::ToastLog::shared().clear();
    launchApp();
    settleWithRelay();
    driver.settle();
    std::vector<std::string> shown;
    for (const auto& c : chatList()->dataSource())
        shown.push_back(c->conversationId());
    EXPECT_EQ(shown, listed);
    EXPECT_TRUE(driver.sees(core::L("CP_IM_UNREACHABLE")));
    EXPECT_FALSE(driver.sees(core::L("CP_NOMESSAGE")));
    EXPECT_EQ(settledBadge(), badge);
    auto said = toasts();
    EXPECT_EQ(std::find(said.begin(), said.end(), core::L("CP_DATAEXCEPTION")), said.end());
    std::ostringstream status;
    ui::ScriptRunner script(status);
    addMessagingScriptCommands(script);
    ASSERT_TRUE(script.runLine("im status"));
    EXPECT_NE(status.str().find("messaging: cannot reach the service; what the phone keeps for im20150101"), std::string::npos)
        << status.str();
    ASSERT_TRUE(driver.tap("李四"));
    driver.settle();
    chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
    ASSERT_TRUE(chat);
    settleChat(*chat);
    EXPECT_TRUE(driver.sees("明天八点上课"));
    EXPECT_TRUE(driver.sees("好的"));
    EXPECT_FALSE(driver.sees("别迟到"));
    auto cell = lastCell(*chat);
    ASSERT_TRUE(cell);
    EXPECT_EQ(markOf(*cell), Mark::Sent);
    // What is written meanwhile stays in the chat with its resend button.
    typeInto("chatInputText", "收到");
    driver.pressReturn();
    settleChat(*chat);
    cell = lastCell(*chat);
    ASSERT_TRUE(cell && cell->messageModel());
    EXPECT_EQ(cell->messageModel()->content, "收到");
    EXPECT_EQ(markOf(*cell), Mark::Resend);
    driver.goBack();
    driver.settle();

    // The relay answers: the app logs in again by itself and what waited comes.
    front->cutOff({});
    core::RunLoop::main().advance(2);
    settleWithRelay();
    driver.settle();
    EXPECT_TRUE(im::Client::shared().isLoggedIn());
    EXPECT_FALSE(driver.sees(core::L("CP_IM_UNREACHABLE")));
    ASSERT_TRUE(driver.tap("李四"));
    driver.settle();
    chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
    ASSERT_TRUE(chat);
    settleChat(*chat);
    EXPECT_TRUE(driver.sees("别迟到"));
    ASSERT_TRUE(driver.tap(ui::Query::id("resendButton")));
    waitUntil([&] { return chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });
    // 李四's phone hears of it through its own poll.
    waitUntil([&] { return receivedByLi().size() >= 2; });
    EXPECT_EQ(receivedByLi(), (std::vector<std::string> { "好的", "收到" }));
}

// Once the relay answers the login it could not be reached for, the app does what follows a
// messaging login: the automatic login goes off and the groups are fetched.
TEST_F(MessagingRelayTest, WhenTheRelayAnswersAtLastTheAppDoesWhatFollowsALogin)
{
    launchAs("20150101");
    auto& client = im::Client::shared();
    // What a login elsewhere leaves behind; the next login of this phone turns it off.
    client.setIsAutoLoginEnabled(true);
    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    relaunch();
    front->cutOff([](const std::string&) { return true; });
    launchApp();
    settleWithRelay();
    ASSERT_TRUE(client.isWaitingForService());
    size_t groupsAsked = front->asked("groups");
    EXPECT_TRUE(client.isAutoLoginEnabled());

    front->cutOff({});
    core::RunLoop::main().advance(2);
    settleWithRelay();
    ASSERT_TRUE(client.isLoggedIn());
    EXPECT_FALSE(client.isAutoLoginEnabled());
    EXPECT_EQ(client.log().count("fetchMyGroupsList"), 1u);
    EXPECT_EQ(front->asked("groups"), groupsAsked + 1);
}

TEST_F(MessagingRelayTest, TheAppGoesOnWhileTheRelayHoldsItsLoginUnansweredAndCatchesUpWhenItAnswers)
{
    launchAs("20150101");
    liSends("明天八点上课");
    waitUntil([] {
        auto withLi = im::Client::shared().conversationForChatter("imdemo2015", im::ChatType::Chat, false);
        return withLi && withLi->latestMessage();
    });

    // The app starts again with the relay taking the login's connection and answering nothing (a
    // firewall, a dead host on the way), and 李四 writes meanwhile.
    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    relaunch();
    liSends("别迟到");
    front->holdNext("login", false);
    ui::ToastLog::shared().clear();
    ui::Application::shared().launch(std::make_shared<AppDelegate>());
    // The bound only catches a main loop held by the login: the relay holds it until released.
    ASSERT_TRUE(waitFor([&] { return front->held() == 1 && tabRoot(); }, 60));
    auto& client = im::Client::shared();
    ASSERT_FALSE(client.isLoggedIn() || client.isWaitingForService()) << "the login was answered before the relay answered it";
    // A person goes on using the app meanwhile, its timers fire, and the messages tab shows what the
    // phone keeps.
    auto goesOn = [&](const char* when) {
        SCOPED_TRACE(when);
        driver.settle();
        EXPECT_TRUE(driver.sees("李四"));
        EXPECT_TRUE(driver.sees("明天八点上课"));
        EXPECT_FALSE(driver.sees(core::L("CP_NOMESSAGE")));
        ASSERT_TRUE(driver.tap(core::L("CP_TITLE_STUDY")));
        EXPECT_EQ(driver.selectedTab(), 1u);
        ASSERT_TRUE(driver.tap(core::L("CP_TITLE_MESSAGE")));
        EXPECT_EQ(driver.selectedTab(), 0u);
        bool fired = false;
        core::RunLoop::main().postAfter(1, [&] { fired = true; });
        driver.wait(1);
        EXPECT_TRUE(fired);
        EXPECT_EQ(front->held(), 1) << "the relay answered meanwhile";
    };
    goesOn("first login");
    EXPECT_FALSE(driver.sees(core::L("CP_IM_UNREACHABLE"))) << "said before the relay was found away";

    // No answer at all: the phone's conversations open, and the login is tried again after 2 s,
    // which the relay holds in turn, this time with the login handed on.
    front->release();
    waitUntil([&] { return client.isWaitingForService(); });
    front->holdNext("login", true);
    driver.wait(2);
    ASSERT_TRUE(waitFor([&] { return front->held() == 1; }, 60));
    goesOn("login retried");
    EXPECT_TRUE(client.isWaitingForService());
    EXPECT_TRUE(driver.sees(core::L("CP_IM_UNREACHABLE")));

    // The relay answers: the app is logged in, and what waited comes.
    front->release();
    waitUntil([&] { return client.isLoggedIn(); });
    settleWithRelay();
    driver.settle();
    EXPECT_FALSE(driver.sees(core::L("CP_IM_UNREACHABLE")));
    EXPECT_TRUE(driver.sees("别迟到"));
}

// The login tried again after a pause happens within a script's message wait, in which time passes as
// in a wait; and a clock set back does not put it off: the pause is measured on a clock that setting
// the date does not move.
TEST_F(MessagingRelayTest, TheLoginTriedAgainAfterAPauseComesWithinAMessageWaitAndAfterTheClockIsSetBack)
{
    launchAs("20150101");
    std::ostringstream out;
    ui::ScriptRunner script(out);
    addMessagingScriptCommands(script);
    auto& client = im::Client::shared();
    const struct {
        const char* what;
        const char* text;
        const char* before;
        std::string line;
    } cases[] = {
        { "a message wait", "别迟到", nullptr, "im expect imdemo2015 别迟到 30" },
        { "the clock set back", "带上课本", "now 2026-03-02 07:30:00", "wait 5" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The app starts again while the relay cannot be reached, and 李四 writes meanwhile.
        ui::Application::shared().terminate();
        ui::Application::shared().reset();
        relaunch();
        front->cutOff([](const std::string&) { return true; });
        liSends(c.text);
        launchApp();
        waitUntil([&] { return client.isWaitingForService(); });
        front->cutOff({});
        if (c.before) {
            ASSERT_TRUE(script.runLine(c.before)) << script.lastError();
        }
        EXPECT_TRUE(script.runLine(c.line)) << script.lastError();
        waitUntil([&] { return client.isLoggedIn(); });
        EXPECT_TRUE(script.runLine(std::string("im expect imdemo2015 ") + c.text + " 10")) << script.lastError();
    }
}

TEST_F(MessagingRelayTest, WhatWaitedIsAskedForAgainAfterAPauseThatGrowsWithEachFailure)
{
    auto failing = failWaiting();
    launchAs("20150101");
    EXPECT_EQ(front->asked("waiting"), 1u);
    // Asked again 2 s after the first failure, then 4 s after the second; the third ask brings what
    // waited, and the next one acknowledges it.
    struct Step {
        bool fails;
        double seconds;
        size_t asked;
    } steps[] = { { true, 1.9, 1 }, { true, 0.2, 2 }, { true, 3.7, 2 }, { false, 0.4, 4 } };
    for (const auto& step : steps) {
        failing->store(step.fails);
        core::RunLoop::main().advance(step.seconds);
        settleWithRelay();
        EXPECT_EQ(front->asked("waiting"), step.asked) << "after " << step.seconds << " s more";
    }
    EXPECT_TRUE(listShowsWhatWaited());
    // Once taken, nothing more is asked.
    core::RunLoop::main().advance(300);
    settleWithRelay();
    EXPECT_EQ(front->asked("waiting"), 4u);
}

class WhatWaitedAfterAFailure : public MessagingRelayTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(WhatWaitedAfterAFailure, IsAskedForAtOnceWhenTheAppIsBack)
{
    auto failing = failWaiting();
    launchAs("20150101");
    ASSERT_EQ(front->asked("waiting"), 1u);
    EXPECT_FALSE(listShowsWhatWaited());
    bool online = std::string(GetParam()) == "online";
    if (online)
        device::Environment::current().setNetworkReachable(false);
    else
        ui::Application::shared().enterBackground();
    settleWithRelay();
    failing->store(false);
    // Away longer than the pause: nothing is asked while offline, and in the background the pause
    // has not run out yet.
    core::RunLoop::main().advance(online ? 10 : 0.5);
    settleWithRelay();
    EXPECT_EQ(front->asked("waiting"), 1u);
    if (online)
        device::Environment::current().setNetworkReachable(true);
    else
        ui::Application::shared().enterForeground();
    settleWithRelay();
    EXPECT_EQ(front->asked("waiting"), 3u) << "asked at once, and the batch acknowledged";
    EXPECT_TRUE(listShowsWhatWaited());
}

INSTANTIATE_TEST_SUITE_P(Back, WhatWaitedAfterAFailure, ::testing::Values("foreground", "online"));

} // namespace
} // namespace kestro::testing
