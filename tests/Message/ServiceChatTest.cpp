// The assistant chat against the desk's scripted bot: menus answered by choosing, the transfer to a
// human agent, and the visitor ext every text and picture carries.

#include "ChatTestSupport.h"

#include "Sandbox/services/Message.h"
#include "Service/LoginUserDetail.h"
#include "UI/Message/CPServiceChatViewController.h"
#include "UI/Message/ChatMessageCell.h"
#include "Platform/Core/Localization.h"
#include "Platform/UI/ScriptRunner.h"

#include <sstream>

namespace kestro::testing {
namespace {

// The desk: answers each message with what the sandbox's bot says.
struct DeskBot : im::ClientDelegate {
    // Not owned. answer() uses it without a null check, so it must be set before the first message
    // can arrive, as openAssistant does.
    im::Client* client = nullptr;
    std::string desk;
    // Arrival order, texts and commands together, which lets a test read back what the app really
    // sent: heard[0] is the first message after the bot was attached.
    std::vector<im::MessagePtr> heard;
    void answer(const im::MessagePtr& m)
    {
        heard.push_back(m);
        // Seconds times 1000, cut to whole milliseconds: 12.3456 s is passed on as 12345.
        long long now = static_cast<long long>(core::Clock::current().now().seconds * 1000);
        // The list may be empty, as for an unknown command, and then nothing is sent. Each reply
        // is rebuilt as a new message to the sender from its first body and its ext, so a reply
        // needs at least one body.
        for (const auto& reply : sandbox::assistantReplies(desk, *m, now)) {
            auto out = im::Client::makeMessage(m->from, reply.bodies.front(), im::ChatType::Chat, reply.ext);
            client->sendMessage(out);
        }
    }
    void didReceiveMessage(const im::MessagePtr& m) override { answer(m); }
    // Commands come through a callback of their own. Without this override the bot would miss
    // TransferToKf, and the transfer test would count no command.
    void didReceiveCmdMessage(const im::MessagePtr& m) override { answer(m); }
};

// Puts both ends of the conversation in one test: the app's chat screen on one side and, on a peer
// client for the assistant account, the bot on the other. What a test sends from the screen
// reaches m_bot, whose answers come back as incoming messages.
class ServiceChatTest : public ChatScreenTest {
protected:
    // The type decides the queue named in the visitor ext: 0 gives shouqian, 1 gives shouhou, and
    // the default 2 leaves queueName out. The chatter is passed empty, and the messages still
    // reach the configured assistant account.
    std::shared_ptr<CPServiceChatViewController> openAssistant(int type = 2)
    {
        m_bot->desk = config.assistantAccount;
        m_bot->client = &peer(config.assistantAccount);
        // Desk, client and delegate are in place before the screen is pushed, so a message sent
        // while it opens is heard as well.
        m_bot->client->addDelegate(m_bot);
        auto chat = CPServiceChatViewController::initWithChatter("", type);
        messagesStack().pushViewController(chat, false);
        driver.settle();
        settleChat(*chat);
        return chat;
    }
    // Waits until the chat shows `count` messages.
    void waitForMessages(ChatViewController& chat, size_t count)
    {
        // Both sides count, so one text and its answer make 2. The count is a lower bound, and
        // pendingWork() must also be 0, so that no test reads the rows while the chat is still
        // busy.
        waitUntil([&] { return chat.messages().size() >= count && chat.pendingWork() == 0; });
        settleChat(chat);
    }
    // One bot for the whole test: opening the assistant a second time goes on adding to the same
    // heard list.
    std::shared_ptr<DeskBot> m_bot = std::make_shared<DeskBot>();
};

TEST_F(ServiceChatTest, AGreetingGetsTheMenuAndAChoiceIsSentBackAsText)
{
    launchAs("20150101");
    auto chat = openAssistant();
    EXPECT_EQ(chat->titleLabel()->text(), "大师兄");
    EXPECT_EQ(chat->rightBarButton()->currentTitle(), "转人工");
    chat->sendTextMessage("你好");
    // The greeting and the menu make 2; the choice tapped below and the answer to it make 4.
    waitForMessages(*chat, 2);
    const auto& menu = chat->dataSource().back();
    ASSERT_TRUE(menu.model);
    EXPECT_EQ(bubbleKindFor(*menu.model), BubbleKind::Menu);
    auto cell = lastCell(*chat);
    ASSERT_TRUE(cell);
    // Stops the test when the number of buttons is wrong, before index 1 is used on a list that
    // might be too short.
    ASSERT_EQ(cell->bubbleView()->choiceButtons().size(), sandbox::assistantMenuChoices().size());
    ASSERT_TRUE(driver.tap(cell->bubbleView()->choiceButtons()[1]));
    waitForMessages(*chat, 4);
    // A tapped choice travels as plain text, its own label: index 1 is the second menu entry,
    // 请假申请, and the bot then answers it as if it had been typed.
    EXPECT_EQ(m_bot->heard.back()->bodies[0].text, "请假申请");
    EXPECT_NE(chat->dataSource().back().model->content.find("请假"), std::string::npos);
}

TEST_F(ServiceChatTest, TextsCarryTheVisitorExtAndPlacesNone)
{
    LoginUserDetail::store(core::Value { { "user_name", "张三" }, { "user_code", "20150101" }, { "user_phone", "13800000001" },
        { "group_name", "示范大学" }, { "org_name", "计算机学院" } });
    launchAs("20150101");
    // The detail fetched at launch replaced the record: put the test's back.
    LoginUserDetail::store(core::Value { { "user_name", "张三" }, { "user_code", "20150101" }, { "user_phone", "13800000001" },
        { "group_name", "示范大学" }, { "org_name", "计算机学院" } });
    auto chat = openAssistant(0);
    chat->sendTextMessage("你好");
    waitForMessages(*chat, 2);
    const auto& ext = m_bot->heard.at(0)->ext;
    ASSERT_TRUE(ext.contains("weichat"));
    EXPECT_EQ(core::textAt(ext["weichat"], "queueName"), "shouqian");
    const auto& visitor = ext["weichat"]["visitor"];
    EXPECT_EQ(core::textAt(visitor, "trueName"), "张三");
    EXPECT_EQ(core::textAt(visitor, "qq"), "20150101");
    EXPECT_EQ(core::textAt(visitor, "phone"), "13800000001");
    EXPECT_EQ(core::textAt(visitor, "companyName"), "示范大学");
    // Missing year and class are empty parts, never "(null)".
    EXPECT_EQ(core::textAt(visitor, "description"), " - 计算机学院 - ");
    EXPECT_EQ(core::textAt(visitor, "userNickname"), "张三");
    // The stored record has no e-mail. A missing single field is sent as 无, unlike the parts of
    // the description, which stay blank.
    EXPECT_EQ(core::textAt(visitor, "email"), "无");

    chat->sendLocationLatitude(30.5, 114.3, std::string("珞喻路1号"));
    // Waits on the bot's side, because its copy of the location message is what gets checked and
    // heard.at(1) doesn't exist earlier.
    waitUntil([&] { return m_bot->heard.size() >= 2; });
    // Null and an empty object both count as no ext.
    EXPECT_TRUE(m_bot->heard.at(1)->ext.is_null() || m_bot->heard.at(1)->ext.empty());
}

TEST_F(ServiceChatTest, WithoutAProfileEveryVisitorFieldSaysNone)
{
    launchAs("20150101");
    // Cleared after the launch, not before: the launch fetches the detail and stores it, which
    // would bring the profile back.
    LoginUserDetail::clear();
    auto chat = openAssistant(1);
    auto ext = chat->visitorExt();
    EXPECT_EQ(core::textAt(ext["weichat"], "queueName"), "shouhou");
    for (const char* key : { "trueName", "qq", "phone", "companyName", "userNickname", "email" })
        EXPECT_EQ(core::textAt(ext["weichat"]["visitor"], key), "无") << key;
    // The description is joined from three parts with " - " between them, so three blank parts
    // leave just the two separators: " -  - ". That is why it isn't in the loop above.
    EXPECT_EQ(core::textAt(ext["weichat"]["visitor"], "description"), " -  - ");
    // visitorExt() works on a controller that was never shown. For type 2 the key itself must be
    // absent, not merely empty.
    EXPECT_FALSE(CPServiceChatViewController("", 2).visitorExt()["weichat"].contains("queueName"));
}

TEST_F(ServiceChatTest, TheTransferButtonSendsOneCommandAndGreysOut)
{
    launchAs("20150101");
    auto chat = openAssistant();
    // The bar button only asks: it sends the text 转人工, and the bot answers with a hint. The
    // transfer command goes out later, from the button inside the hint's bubble.
    ASSERT_TRUE(driver.tap(chat->rightBarButton()));
    waitForMessages(*chat, 2);
    EXPECT_EQ(m_bot->heard.back()->bodies[0].text, "转人工");
    ASSERT_EQ(bubbleKindFor(*chat->dataSource().back().model), BubbleKind::Transfer);
    auto cell = lastCell(*chat);
    ASSERT_TRUE(cell && cell->bubbleView()->transferButton());
    // Two quick taps: the second comes while the command is out and sends nothing more.
    cell->bubbleView()->transferButton()->sendActionsForControlEvents(ui::TouchUpInside);
    // The taps go straight to the button with no settling between them, so the flag must already
    // be up when the first action returns.
    EXPECT_TRUE(chat->isSendingTransferCMD());
    cell->bubbleView()->transferButton()->sendActionsForControlEvents(ui::TouchUpInside);
    waitUntil([&] { return !chat->isSendingTransferCMD() && chat->pendingWork() == 0; });
    // Three rows: the text 转人工, the hint and the agent's greeting. A fourth would mean that the
    // command had been shown too.
    waitForMessages(*chat, 3);
    size_t commands = 0;
    im::MessagePtr command;
    for (const auto& m : m_bot->heard)
        if (m->bodies[0].type == im::BodyType::Command) {
            ++commands;
            command = m;
        }
    // An assertion that ends the test, since command stays null when no command was heard and is
    // dereferenced next.
    ASSERT_EQ(commands, 1u);
    EXPECT_EQ(command->bodies[0].action, "TransferToKf");
    const auto& args = command->ext["weichat"]["ctrlArgs"];
    EXPECT_FALSE(args.contains("label"));
    // Only the key is required here; its value isn't checked.
    EXPECT_TRUE(args.contains("serviceSessionId"));
    // The command is no row; the agent's greeting is.
    EXPECT_NE(chat->dataSource().back().model->content.find("人工客服"), std::string::npos);
    // The hint is marked and its button no longer works.
    waitUntil([&] {
        for (const auto& r : chat->dataSource())
            if (r.model && bubbleKindFor(*r.model) == BubbleKind::Transfer)
                return core::boolAt(r.model->message->ext, "hasTransfer");
        return false;
    });
    // Takes the row just before the greeting and looks its message up by id, to show that the
    // client itself still holds it and not just the screen.
    auto stored = im::Client::shared().messageWithId(chat->dataSource()[chat->dataSource().size() - 2].model->messageId());
    ASSERT_TRUE(stored);
}

TEST_F(ServiceChatTest, LeavingTakesTheConversationOffTheListButKeepsItsMessages)
{
    launchAs("20150101");
    auto chat = openAssistant();
    chat->sendTextMessage("你好");
    waitForMessages(*chat, 2);
    ASSERT_TRUE(driver.tap(chat->leftBarButton()));
    driver.settle();
    EXPECT_FALSE(im::Client::shared().conversationForChatter(config.assistantAccount, im::ChatType::Chat, false));
    auto again = openAssistant();
    // The greeting and the menu are back although the conversation was gone from the client after
    // leaving, so leaving removes the list entry and not the history.
    EXPECT_EQ(again->messages().size(), 2u);
}

// A configuration that names no assistant (the account left out): the button says there is none,
// the assistant chat (opened by the developer tools) sends nothing, and no conversation without an id is made
// (it would be a blank row in 消息 with messages failing).
TEST_F(ServiceChatTest, WithoutAnAssistantAccountNoConversationWithoutAnIdIsMade)
{
    // Emptied and made current before launchAs, so the app starts without an assistant instead of
    // losing one while running.
    config.assistantAccount.clear();
    AppConfig::setCurrent(config);
    launchAs("20150101");
    // Despite its name, this doesn't ask whether the list is empty: it is true when no
    // conversation has an empty id, which a list without conversations also satisfies.
    auto empty = [] {
        for (const auto& c : im::Client::shared().conversations())
            if (c->conversationId().empty())
                return false;
        return true;
    };
    std::ostringstream log;
    ui::ScriptRunner script(log);
    ASSERT_TRUE(script.runLine("tap class:CPHelperBtn")) << script.lastError();
    driver.settle();
    EXPECT_EQ(lastToast(), core::L("CP_ASSISTANT_NONE"));
    EXPECT_EQ(topOfMessages(), chatList());

    // The assistant chat as the developer tools open it, by its name.
    auto chat = CPServiceChatViewController::initWithChatter("", 2);
    messagesStack().pushViewController(chat, false);
    driver.settle();
    // Tries both ways of sending, typed text and the transfer button. Every step has to succeed as
    // a script line although no message may come of it, and the waits give a late message time to
    // appear.
    for (const char* line : { "type 你好 into id:chatInputText", "return", "wait 2", "tap 转人工", "wait 2" })
        ASSERT_TRUE(script.runLine(line)) << line << ": " << script.lastError();
    EXPECT_TRUE(chat->messages().empty());
    EXPECT_TRUE(empty());
    ASSERT_TRUE(script.runLine("back")) << script.lastError();
    driver.settle();
    // Checked again after going back, because leaving the screen handles the conversation too and
    // could create one.
    EXPECT_TRUE(empty());
    EXPECT_TRUE(chatList()->dataSource().empty());
    EXPECT_TRUE(driver.sees(core::L("CP_NOMESSAGE")));
}

// Calls the reply function directly, with no screen or client, so a failure here points at the
// bot's script and not at the chat.
TEST(AssistantDeskTest, TheBotAnswersEachKindOfMessage)
{
    im::Message in;
    in.from = "im20150101";
    in.to = "desk";
    in.bodies.push_back(im::MessageBody::makeText("随便问问"));
    auto menu = sandbox::assistantReplies("desk", in, 1000);
    ASSERT_EQ(menu.size(), 1u);
    // The reply swaps the two ends of the incoming message: the desk is now the sender and the
    // student the receiver.
    EXPECT_EQ(menu[0].from, "desk");
    EXPECT_EQ(menu[0].to, "im20150101");
    EXPECT_EQ(menuChoices(menu[0].ext), sandbox::assistantMenuChoices());

    in.bodies[0].text = "转人工";
    auto hint = sandbox::assistantReplies("desk", in, 1000);
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_TRUE(isTransferHint(hint[0].ext));

    // The one body is replaced, not added to, so the sender and receiver stay as they were and the
    // bot has a command alone to answer.
    in.bodies[0] = im::MessageBody::makeCommand("TransferToKf");
    EXPECT_EQ(sandbox::assistantReplies("desk", in, 1000).size(), 1u);
    in.bodies[0] = im::MessageBody::makeCommand("Other");
    EXPECT_TRUE(sandbox::assistantReplies("desk", in, 1000).empty());
}

} // namespace
} // namespace kestro::testing
