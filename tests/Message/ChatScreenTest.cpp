// The chat screen between two phones: time rows and paging, sending and receiving with delivery and
// read state, voice, pictures and places, the long-press menu and the links in texts.

#include "ChatTestSupport.h"

#include "Root/MessagingScriptCommands.h"

#include "UI/Message/CPHelperBtn.h"
#include "UI/Message/ChatMessageCell.h"
#include "UI/Message/ChatViewController.h"
#include "UI/Message/LocationViewController.h"
#include "UI/Message/MessageReadManager.h"
#include "UI/Message/MessageRoutes.h"
#include "UI/Record/CourseAllStatisticController.h"
#include "Widget/YPImagePreviewController.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Audio.h"
#include "Platform/Device/Environment.h"
#include "Platform/Device/Location.h"
#include "Platform/Device/PhotoLibrary.h"
#include "Platform/Services/Pasteboard.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/ImagePickerController.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/TextDump.h"
#include "Platform/UI/Toast.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace kestro::testing {
namespace {

class ChatScreenFixture : public ChatScreenTest {
protected:
    void SetUp() override
    {
        ChatScreenTest::SetUp();
        device::Microphone::current().reset();
        device::Speaker::current().reset();
        device::ProximitySensor::current().reset();
        device::AudioSession::shared().reset();
        MessageReadManager::defaultManager().reset();
        services::Pasteboard::general().clear();
    }

    static std::vector<std::string> rowTexts(const ChatViewController& chat)
    {
        std::vector<std::string> out;
        for (const auto& r : chat.dataSource())
            out.push_back(r.isTime() ? "[" + r.time + "]" : r.model->content);
        return out;
    }
    im::MessagePtr lastReceivedBy(const std::string& account)
    {
        auto c = peer(account).conversationForChatter("im20150101", im::ChatType::Chat);
        return c ? c->latestMessage() : nullptr;
    }
    // The place picker, opened from the chat's more panel as a person opens it; null when it did not open.
    std::shared_ptr<LocationViewController> openPlacePicker(ChatViewController& chat)
    {
        driver.tap(chat.chatToolBar()->moreButton());
        if (!driver.tap(ui::Query::id("moreLocation")))
            return nullptr;
        driver.settle();
        return std::dynamic_pointer_cast<LocationViewController>(topOfMessages());
    }
};

TEST_F(ChatScreenFixture, TimeRowsSeparateMessagesMoreThanAMinuteApart)
{
    launchAs("20150101");
    peerSendsText("imdemo2015", "一", msAt("2026-03-02 07:00:00"));
    peerSendsText("imdemo2015", "二", msAt("2026-03-02 07:01:00")); // exactly 60 s: same time row
    peerSendsText("imdemo2015", "三", msAt("2026-03-02 07:02:01")); // 61 s: a new one
    peerSendsText("imdemo2015", "四", msAt("2026-03-01 23:30:00")); // earlier than the last time row
    auto chat = openChat("imdemo2015");
    EXPECT_EQ(rowTexts(*chat), (std::vector<std::string> { "[昨天 23:30]", "四", "[07:00]", "一", "二", "[07:02]", "三" }));
}

TEST_F(ChatScreenFixture, ALongChatOpensOnItsLastMessageDrawnOnScreen)
{
    launchAs("20150101");
    // More than a screen of messages, opened from the list as a person does.
    for (int i = 0; i < 14; ++i)
        peerSendsText("imdemo2015", "第" + std::to_string(i) + "条", msAt("2026-03-02 07:00:00") + i * 1000LL);
    driver.settle();
    // As a script does it: a short wait is enough for the chat to be drawn.
    std::ostringstream log;
    ui::ScriptRunner script(log);
    ASSERT_TRUE(script.runLine("tap 同学15")) << script.lastError();
    ASSERT_TRUE(script.runLine("wait 0.3")) << script.lastError();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
    ASSERT_TRUE(chat);
    ASSERT_EQ(chat->dataSource().size(), 15u);
    auto table = chat->tableView();
    ASSERT_GT(table->contentSize().height, table->height()) << "the chat must be longer than its screen";

    // The last message is in view, at the bottom.
    auto visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.back().row, 14);
    EXPECT_NEAR(table->contentOffset().y, table->contentSize().height - table->height(), 1);

    // And it is drawn: the bubbles show in the screenshot's message area, which is not left blank.
    auto shot = ui::renderWindow(*ui::Window::keyWindow(), 1);
    ASSERT_TRUE(shot);
    ui::Rect area = table->frameInWindow();
    int drawn = 0;
    for (int y = static_cast<int>(area.y()) + 1; y < static_cast<int>(area.maxY()) - 1; ++y)
        for (int x = 1; x < static_cast<int>(area.width()) - 1; ++x) {
            auto p = shot->pixel(x, y);
            drawn += !(p.r == 245 && p.g == 245 && p.b == 245);
        }
    EXPECT_GT(drawn, static_cast<int>(area.width() * area.height()) / 20) << "the message area is blank";
    // The newest bubble's text sits in the lower part of the area.
    auto last = std::dynamic_pointer_cast<ChatMessageCell>(table->cellForRowAtIndexPath({ 0, 14 }));
    ASSERT_TRUE(last);
    ui::Rect lastFrame = last->frameInWindow();
    EXPECT_GT(lastFrame.y(), area.y() + area.height() / 2);
    EXPECT_LE(lastFrame.maxY(), area.maxY() + 1);

    // An answer shows at the bottom within the wait that follows it.
    ASSERT_TRUE(script.runLine("type 收到 into id:chatInputText")) << script.lastError();
    ASSERT_TRUE(script.runLine("return")) << script.lastError();
    ASSERT_TRUE(script.runLine("wait 0.5")) << script.lastError();
    ASSERT_EQ(chat->dataSource().size(), 17u) << "a time row and the answer";
    ASSERT_TRUE(chat->dataSource().back().model);
    EXPECT_EQ(chat->dataSource().back().model->content, "收到");
    EXPECT_EQ(chat->messages().back()->deliveryState, im::DeliveryState::Delivered);
    visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.back().row, 16);
    EXPECT_TRUE(script.runLine("expect 收到")) << script.lastError();
}

TEST_F(ChatScreenFixture, TheScriptsMessageWaitFindsAnyMessageThePhoneKeeps)
{
    launchAs("20150101");
    // More than a page of the chat, many of them in one instant.
    for (int i = 1; i <= 60; ++i)
        peerSendsText("imdemo2015", "第" + std::to_string(i) + "条", msAt("2026-03-02 07:00:00") + (i > 30 ? i * 1000LL : 0));
    std::ostringstream log;
    ui::ScriptRunner script(log);
    addMessagingScriptCommands(script);
    for (int i : { 1, 10, 31, 60 })
        EXPECT_TRUE(script.runLine("im expect imdemo2015 第" + std::to_string(i) + "条 0")) << i << ": " << script.lastError();
    EXPECT_FALSE(script.runLine("im expect imdemo2015 第61条 0"));
}

// The wait reads the phone's messages a page of 200 at a time from the newest: here the first page
// ends between two messages sent in the same instant, and the oldest lies a page further.
TEST_F(ChatScreenFixture, TheScriptsMessageWaitReadsPastAPageEdgeThatFallsWithinAnInstant)
{
    launchAs("20150101");
    long long start = msAt("2026-03-02 07:00:00");
    peerSendsText("imdemo2015", "第1条", start - 60'000);
    peerSendsText("imdemo2015", "第2条", start);
    peerSendsText("imdemo2015", "第3条", start);
    for (int i = 4; i <= 202; ++i)
        peerSendsText("imdemo2015", "第" + std::to_string(i) + "条", start + i * 1000LL);
    std::ostringstream log;
    ui::ScriptRunner script(log);
    addMessagingScriptCommands(script);
    for (int i : { 1, 2, 3, 202 })
        EXPECT_TRUE(script.runLine("im expect imdemo2015 第" + std::to_string(i) + "条 0")) << i << ": " << script.lastError();
    EXPECT_FALSE(script.runLine("im expect imdemo2015 第203条 0"));
}

TEST_F(ChatScreenFixture, APictureThatArrivesIsShownWithItsThumbnailWithinAScriptsWait)
{
    launchAs("20150101");
    peerSendsText("imdemo2015", "给你看张图");
    driver.settle();
    std::ostringstream log;
    ui::ScriptRunner script(log);
    ASSERT_TRUE(script.runLine("tap 同学15")) << script.lastError();
    ASSERT_TRUE(script.runLine("wait 0.3")) << script.lastError();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
    ASSERT_TRUE(chat);

    auto path = (m_home->path() / "peer.png").string();
    ASSERT_TRUE(gfx::Image::blank({ 64, 48 }, 1, gfx::Color::rgb(30, 30, 200))->writePNG(path));
    peer("imdemo2015").sendMessage(im::Client::makeMessage("im20150101", im::MessageBody::makeImage(path, "image.jpg", { 64, 48 }),
        im::ChatType::Chat, core::Value { { "user_name", "同学15" }, { "user_header", "http://127.0.0.1:9/pic/peer.png" }, { "user_sex", "女" } }));
    ASSERT_TRUE(script.runLine("wait 0.3")) << script.lastError();
    ASSERT_EQ(chat->messages().size(), 2u);
    // The row redrawn with its thumbnail still shows its sender's picture, not the silhouette.
    ASSERT_TRUE(chat->dataSource().back().model);
    EXPECT_EQ(chat->dataSource().back().model->headImageURL.value_or("none"), "http://127.0.0.1:9/pic/peer.png");
    ASSERT_TRUE(chat->dataSource().back().model);
    EXPECT_EQ(chat->dataSource().back().model->message, chat->messages().back());
    // The chat open, the thumbnail is fetched and the bubble shows the picture, not a failure.
    EXPECT_EQ(chat->messages().back()->firstBody()->thumbnailDownloadState, im::DownloadState::Succeeded);
    auto shown = lastCell(*chat);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->bubbleView()->imageView()->image());
    EXPECT_EQ(shown->bubbleView()->imageView()->image()->size().width, 64);
    EXPECT_FALSE(driver.find(ui::Query::image("imageDownloadFail")));

    // Opened again, the chat fetches the picture's thumbnail and redraws its row within the wait.
    ASSERT_TRUE(script.runLine("back")) << script.lastError();
    ASSERT_TRUE(script.runLine("wait 0.3")) << script.lastError();
    ASSERT_TRUE(script.runLine("tap 同学15")) << script.lastError();
    ASSERT_TRUE(script.runLine("wait 0.3")) << script.lastError();
    chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
    ASSERT_TRUE(chat);
    ASSERT_EQ(chat->messages().size(), 2u);
    const im::MessageBody* body = chat->messages().back()->firstBody();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->type, im::BodyType::Image);
    EXPECT_EQ(body->thumbnailDownloadState, im::DownloadState::Succeeded);
    auto visible = chat->tableView()->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.back().row, static_cast<int>(chat->dataSource().size()) - 1);
    ASSERT_TRUE(chat->dataSource().back().model);
    EXPECT_EQ(chat->dataSource().back().model->message, chat->messages().back());
}

TEST_F(ChatScreenFixture, PullingDownLoadsOlderPagesOfTwentyAndMendsTheSeam)
{
    launchAs("20150101");
    // 45 messages a second apart: one time row for all of them.
    for (int i = 0; i < 45; ++i)
        peerSendsText("imdemo2015", "消息" + std::to_string(i), msAt("2026-03-02 07:00:00") + i * 1000LL);
    auto chat = openChat("imdemo2015");
    ASSERT_EQ(chat->messages().size(), 20u);
    EXPECT_EQ(chat->messages().front()->bodies[0].text, "消息25");
    EXPECT_EQ(chat->dataSource().size(), 21u);

    chat->pullForOlderMessages();
    settleChat(*chat);
    EXPECT_EQ(chat->messages().size(), 40u);
    EXPECT_EQ(chat->messages().front()->bodies[0].text, "消息5");
    // The seam's repeated time row is gone: still one time row on top.
    int timeRows = 0;
    for (const auto& r : chat->dataSource())
        timeRows += r.isTime();
    EXPECT_EQ(timeRows, 1);
    EXPECT_TRUE(chat->dataSource().front().isTime());

    chat->pullForOlderMessages();
    settleChat(*chat);
    EXPECT_EQ(chat->messages().size(), 45u);
    chat->pullForOlderMessages();
    settleChat(*chat);
    EXPECT_EQ(chat->messages().size(), 45u) << "nothing older is left";
}

TEST_F(ChatScreenFixture, PullingDownShowsEveryMessageOfOneInstantInTheOrderItCame)
{
    launchAs("20150101");
    // Seventy messages stamped with one millisecond: more than three pages share it.
    std::vector<std::string> sent;
    for (int i = 1; i <= 70; ++i) {
        sent.push_back((i < 10 ? "msg0" : "msg") + std::to_string(i));
        peerSendsText("imdemo2015", sent.back(), msAt("2026-03-02 07:00:00"));
    }
    auto chat = openChat("imdemo2015");
    ASSERT_EQ(chat->messages().size(), 20u);
    EXPECT_EQ(chat->messages().front()->bodies[0].text, "msg51");
    for (int pull = 0; pull < 4; ++pull) {
        chat->tableView()->scrollToTop();
        ASSERT_TRUE(chat->tableView()->pullDown());
        settleChat(*chat);
    }
    std::vector<std::string> shown;
    for (const auto& m : chat->messages())
        shown.push_back(m->bodies[0].text);
    EXPECT_EQ(shown, sent);
    EXPECT_EQ(rowTexts(*chat).size(), 71u) << "one time row above them all";
}

TEST_F(ChatScreenFixture, ATypedTextReachesThePeerWithTheSenderExtAndIsMarkedReadWhenThePeerReadsIt)
{
    launchAs("20150101");
    peerSendsText("imdemo2015", "在吗");
    auto chat = openChat("imdemo2015");
    auto bar = chat->chatToolBar();
    ASSERT_TRUE(bar);
    driver.type(bar->inputTextView(), "在的[):]😊");
    driver.pressReturn();
    settleChat(*chat);
    EXPECT_EQ(bar->inputTextView()->text(), "");
    ASSERT_EQ(chat->messages().size(), 2u);
    waitUntil([&] { return chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });

    auto received = lastReceivedBy("imdemo2015");
    ASSERT_TRUE(received);
    EXPECT_EQ(received->bodies[0].text, "在的[):][):]");
    EXPECT_EQ(core::textAt(received->ext, "user_name"), "张三");
    EXPECT_TRUE(received->ext.contains("user_header"));
    EXPECT_TRUE(received->ext.contains("user_sex"));

    // Delivered, not yet read: no mark; once the peer acknowledges, "已读".
    chat->tableView()->reloadData();
    auto cell = lastCell(*chat);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->activityView()->isHidden());
    peer("imdemo2015").sendReadAck(received);
    waitUntil([&] { return chat->messages().back()->isReadAcked; });
    cell = lastCell(*chat);
    EXPECT_FALSE(cell->hasRead()->isHidden());
    EXPECT_LT(cell->activityView()->maxX(), cell->bubbleView()->x());
    // The cell was laid out with the mark hidden first; shown now, it has the room its text needs.
    EXPECT_GE(cell->hasRead()->width(), cell->hasRead()->sizeThatFits({ 0, 0 }).width);
    EXPECT_GE(cell->activityView()->width(), cell->hasRead()->sizeThatFits({ 0, 0 }).width);
}

TEST_F(ChatScreenFixture, TheEmojiAndMorePanelsTakeTheKeyboardsPlace)
{
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    auto bar = chat->chatToolBar();
    ASSERT_TRUE(bar);
    double screenH = ui::Window::keyWindow()->height();
    struct Case {
        const char* button;
        const char* panel;
        double height;
    };
    for (const auto& c : { Case { "chatBarFace", "faceView", 220 }, Case { "chatBarMore", "chatMoreView", 117.5 } }) {
        // Just sent a text: the keyboard is still up.
        typeInto("chatInputText", "好的");
        driver.pressReturn();
        driver.settle();
        settleChat(*chat);
        ASSERT_TRUE(ui::Keyboard::isVisible()) << c.button;

        tapId(c.button);
        driver.settle();
        EXPECT_FALSE(ui::Keyboard::isVisible()) << c.button;
        auto panel = driver.find(ui::Query::id(c.panel));
        ASSERT_TRUE(panel) << c.button;
        ui::Rect shown = panel->frameInWindow();
        EXPECT_NEAR(shown.maxY(), screenH, 0.5) << c.button << ": the panel sits where the keyboard was";
        EXPECT_NEAR(shown.height(), c.height, 0.5) << c.button;
        EXPECT_NEAR(bar->frameInWindow().maxY(), screenH, 0.5) << c.button;
        EXPECT_NEAR(bar->height() - c.height, bar->inputTextView()->frame().maxY() + 5, 1.5) << c.button << ": the bar is its row and the panel";
        EXPECT_NEAR(chat->tableView()->frame().maxY(), bar->frame().y(), 0.5) << c.button << ": the messages end above the bar";

        // Tapping the messages puts the panel away again.
        driver.tap(chat->tableView());
        driver.settle();
        EXPECT_LT(bar->height(), c.height) << c.button;
    }
}

// The keyboard's delete and the emoji panel's delete key follow one rule: the last character as a
// person sees it goes whole.
TEST_F(ChatScreenFixture, BothDeleteKeysTakeOneWholeCharacter)
{
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    auto bar = chat->chatToolBar();
    std::ostringstream log;
    ui::ScriptRunner script(log);
    struct Case {
        const char* key;
        const char* before; // what brings the key up
    };
    for (const auto& c : { Case { "delete", nullptr }, Case { "tap id:faceDelete", "tap id:chatBarFace" } }) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(script.runLine("type \"好👍🏽👨‍👩‍👧1️⃣🇨🇳\" into id:chatInputText")) << script.lastError();
        if (c.before) {
            ASSERT_TRUE(script.runLine(c.before)) << script.lastError();
        }
        for (const char* left : { "好👍🏽👨‍👩‍👧1️⃣", "好👍🏽👨‍👩‍👧", "好👍🏽", "好", "" }) {
            ASSERT_TRUE(script.runLine(c.key)) << script.lastError();
            EXPECT_EQ(bar->inputTextView()->text(), left);
        }
    }
}

// The row grows with the text from 46 to 210 points (the text view from 36 to 200), line by line,
// and shrinks again as the text is deleted; the messages always end above the bar.
TEST_F(ChatScreenFixture, TheInputBarGrowsWithItsTextWithinItsLimits)
{
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    auto bar = chat->chatToolBar();
    ASSERT_TRUE(bar);
    auto rowOf = [&] { return bar->toolbarView()->height(); };
    auto check = [&](const std::string& when) {
        EXPECT_NEAR(bar->inputTextView()->frame().height(), rowOf() - 10, 0.01) << when;
        EXPECT_NEAR(chat->tableView()->frame().maxY(), bar->frame().y(), 0.5) << when;
        EXPECT_NEAR(bar->frame().maxY(), chat->view()->height(), 0.5) << when;
    };
    EXPECT_EQ(rowOf(), 46);
    typeInto("chatInputText", "好");
    EXPECT_EQ(rowOf(), 46) << "one line";
    std::vector<double> rows { 46 };
    for (int i = 0; i < 60; ++i) {
        driver.typeText("很长的一段话，");
        if (rowOf() != rows.back())
            rows.push_back(rowOf());
    }
    EXPECT_EQ(rows.back(), 210) << "the row's limit";
    EXPECT_EQ(bar->inputTextView()->frame().height(), 200);
    EXPECT_GT(rows.size(), 4u) << "it grew line by line";
    check("long text, keyboard up");
    driver.endEditing();
    driver.settle();
    EXPECT_EQ(bar->height(), 210) << "the keyboard gone, the bar is its row";
    check("long text");

    typeInto("chatInputText", "");
    while (!bar->inputTextView()->text().empty())
        driver.deleteBackward();
    EXPECT_EQ(rowOf(), 46);
    driver.endEditing();
    driver.settle();
    EXPECT_EQ(bar->height(), 46);
    check("empty again");
}

TEST_F(ChatScreenFixture, TextsSeenOnScreenAreAcknowledgedAtOnceAndOthersOnlyWhenOpened)
{
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    auto text = peerSendsText("imdemo2015", "看到请回复");
    settleChat(*chat);
    waitUntil([&] { return text->isReadAcked; });
    EXPECT_TRUE(text->isReadAcked);
    EXPECT_EQ(rowTexts(*chat).back(), "看到请回复");

    // A message of another conversation changes nothing here.
    peerSendsText("im20150102", "别的会话");
    settleChat(*chat);
    EXPECT_EQ(rowTexts(*chat).back(), "看到请回复");

    // In the background nothing is acknowledged until the screen is in front again.
    device::Environment::current().setAppState(device::AppState::Background);
    auto later = peerSendsText("imdemo2015", "后台消息");
    settleChat(*chat);
    core::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(later->isReadAcked);
    device::Environment::current().setAppState(device::AppState::Active);
    chat->setIsInvisible(false);
    waitUntil([&] { return later->isReadAcked; });
}

// A tap in the message area beside a bubble puts the keyboard away; the row it lands on is not
// marked as chosen (no grey band across the chat).
TEST_F(ChatScreenFixture, ATapBesideABubblePutsTheKeyboardAwayAndMarksNoRow)
{
    launchAs("20150101");
    peerSendsText("imdemo2015", "你好", msAt("2026-03-02 07:00:00"));
    auto chat = openChat("imdemo2015");
    ASSERT_TRUE(driver.tap(ui::Query::id("chatInputText")));
    ASSERT_TRUE(ui::Keyboard::isVisible());
    auto cell = lastCell(*chat);
    ASSERT_TRUE(cell);
    ui::Rect row = cell->frameInWindow();
    ui::Point beside { row.maxX() - 40, row.y() + row.height() / 2 };
    ASSERT_TRUE(driver.tapAt(beside));
    driver.settle();
    EXPECT_FALSE(ui::Keyboard::isVisible());
    auto shot = ui::renderWindow(*ui::Window::keyWindow(), 1);
    ASSERT_TRUE(shot);
    auto p = shot->pixel(static_cast<int>(beside.x), static_cast<int>(beside.y));
    EXPECT_TRUE(p.r == 245 && p.g == 245 && p.b == 245) << int(p.r) << "," << int(p.g) << "," << int(p.b);
}

TEST_F(ChatScreenFixture, LongPressOffersCopyForTextsAndDeleteRemovesAnOrphanTimeRow)
{
    launchAs("20150101");
    peerSendsText("imdemo2015", "第一条", msAt("2026-03-02 07:00:00"));
    peerSendsText("imdemo2015", "第二条", msAt("2026-03-02 07:00:30"));
    peerSendsText("imdemo2015", "第三条", msAt("2026-03-02 07:30:00"));
    auto chat = openChat("imdemo2015");
    ASSERT_EQ(rowTexts(*chat), (std::vector<std::string> { "[07:00]", "第一条", "第二条", "[07:30]", "第三条" }));

    // A time row offers nothing.
    driver.longPress(ui::Query::containing("07:00"));
    EXPECT_FALSE(chat->menuView());

    ASSERT_TRUE(driver.longPress(ui::Query::text("第二条")));
    ASSERT_TRUE(chat->menuView());
    EXPECT_EQ(chat->menuView()->titles(), (std::vector<std::string> { core::L("CP_COPY"), core::L("CP_DELETE") }));
    ASSERT_TRUE(driver.tap(core::L("CP_COPY")));
    EXPECT_EQ(services::Pasteboard::general().string(), "第二条");
    EXPECT_FALSE(chat->menuView());

    // Deleting one of two messages under a time row keeps it.
    ASSERT_TRUE(driver.longPress(ui::Query::text("第一条")));
    ASSERT_TRUE(driver.tap(core::L("CP_DELETE")));
    EXPECT_EQ(rowTexts(*chat), (std::vector<std::string> { "[07:00]", "第二条", "[07:30]", "第三条" }));
    // Deleting the only message under a time row takes the time row too.
    ASSERT_TRUE(driver.longPress(ui::Query::text("第三条")));
    ASSERT_TRUE(driver.tap(core::L("CP_DELETE")));
    EXPECT_EQ(rowTexts(*chat), (std::vector<std::string> { "[07:00]", "第二条" }));
    // The store lost them as well.
    auto stored = im::Client::shared().conversationForChatter("imdemo2015", im::ChatType::Chat)->loadMoreMessagesFrom(msAt("2026-03-03 00:00:00"), 20);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->bodies[0].text, "第二条");
}

TEST_F(ChatScreenFixture, LongPressFindsTheMessageUnderTheFingerOnceTheChatHasScrolled)
{
    launchAs("20150101");
    for (int i = 1; i <= 14; ++i)
        peerSendsText("imdemo2015", "消息" + std::to_string(i), msAt("2026-03-02 07:00:00") + i * 1000LL);
    driver.settle();
    std::ostringstream log;
    ui::ScriptRunner script(log);
    ASSERT_TRUE(script.runLine("tap 同学15")) << script.lastError();
    ASSERT_TRUE(script.runLine("wait 0.3")) << script.lastError();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
    ASSERT_TRUE(chat);
    ASSERT_GT(chat->tableView()->contentOffset().y, 100) << "the chat opens scrolled to its end";

    // Each message offers its own menu, whichever the scroll: the last, one further up, and after
    // a drag back towards the top.
    for (const char* text : { "消息14", "消息9" }) {
        ASSERT_TRUE(script.runLine(std::string("longpress ") + text)) << script.lastError();
        ASSERT_TRUE(chat->menuView()) << text;
        ASSERT_TRUE(script.runLine("tap 复制")) << script.lastError();
        EXPECT_EQ(services::Pasteboard::general().string(), text);
    }
    driver.scroll(chat->tableView(), { 0, -200 });
    ASSERT_TRUE(script.runLine("longpress 消息6")) << script.lastError();
    ASSERT_TRUE(script.runLine("tap 删除")) << script.lastError();
    auto texts = rowTexts(*chat);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "消息6"), 0);
    EXPECT_EQ(texts.size(), 14u) << "only that message went";

    // The menu goes when the emoji panel comes.
    ASSERT_TRUE(script.runLine("longpress 消息10")) << script.lastError();
    ASSERT_TRUE(script.runLine("expect 复制")) << script.lastError();
    ASSERT_TRUE(script.runLine("tap id:chatBarFace")) << script.lastError();
    ASSERT_TRUE(script.runLine("expect no 复制")) << script.lastError();
    EXPECT_FALSE(chat->menuView());
}

TEST_F(ChatScreenFixture, OnlyWebLinksInTextsAreOpened)
{
    launchAs("20150101");
    peerSendsText("imdemo2015", "课件在 https://edu.example.cn/ppt 下载", msAt("2026-03-02 07:00:00"));
    peerSendsText("imdemo2015", "或者 ftp://files.example.cn/a 也行", msAt("2026-03-02 07:00:10"));
    peerSendsText("imdemo2015", "javascript://alert(1)", msAt("2026-03-02 07:00:20"));
    auto chat = openChat("imdemo2015");
    for (int row : { 1, 2, 3 }) {
        auto cell = cellAt(*chat, row);
        ASSERT_TRUE(cell);
        cell->bubbleView()->tapped();
    }
    EXPECT_EQ(driver.openedURLs(), (std::vector<std::string> { "https://edu.example.cn/ppt" }));
}

// The hold-to-talk button's background keeps its hairline edge and round corners at any width: inside
// the edge it is white, not a grey smear of the picture stretched across the whole button.
TEST_F(ChatScreenFixture, HoldToTalkButtonKeepsAThinEdge)
{
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    auto bar = chat->chatToolBar();
    ASSERT_TRUE(driver.tap(bar->styleChangeButton()));
    auto button = bar->recordButton();
    ASSERT_FALSE(button->isHidden());
    auto frame = button->frameInWindow();
    ASSERT_GT(frame.width(), 100);
    auto shot = ui::renderWindow(*ui::Window::keyWindow(), 2);
    ASSERT_TRUE(shot);
    int midY = static_cast<int>(frame.midY() * 2);
    for (double inset : { 3.0, 6.0 }) {
        for (int x : { static_cast<int>((frame.x() + inset) * 2), static_cast<int>((frame.maxX() - inset) * 2) }) {
            auto p = shot->pixel(x, midY);
            EXPECT_GE(std::min({ p.r, p.g, p.b }), 245) << "at " << x / 2.0 << "," << frame.midY();
        }
    }
}

TEST_F(ChatScreenFixture, AVoiceMessageIsRecordedSentAndPlayedWithTheProximityRoute)
{
    device::Microphone::current().setPermission(device::RecordPermission::Granted);
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    auto bar = chat->chatToolBar();
    ASSERT_TRUE(driver.tap(bar->styleChangeButton()));
    EXPECT_FALSE(bar->recordButton()->isHidden());

    // Too short: not sent; the chat says so and the button rests for a second, then the text goes
    // and the button can be held again.
    const std::string tooShort = core::L("media.timeShort");
    bar->recordButton()->sendActionsForControlEvents(ui::TouchDown);
    m_clock->advance(0.3);
    bar->recordButton()->sendActionsForControlEvents(ui::TouchUpInside);
    settleChat(*chat);
    EXPECT_TRUE(chat->messages().empty());
    EXPECT_TRUE(driver.sees(tooShort));
    EXPECT_FALSE(bar->recordButton()->isEnabled());
    driver.wait(1.1);
    EXPECT_FALSE(driver.sees(tooShort));
    EXPECT_TRUE(bar->recordButton()->isEnabled());
    EXPECT_TRUE(ui::isReachable(*driver.window(), *bar->recordButton())) << driver.dump();

    bar->recordButton()->sendActionsForControlEvents(ui::TouchDown);
    EXPECT_TRUE(chat->view()->viewWithTag(0) != nullptr);
    m_clock->advance(3);
    bar->recordButton()->sendActionsForControlEvents(ui::TouchUpInside);
    settleChat(*chat);
    ASSERT_EQ(chat->messages().size(), 1u);
    waitUntil([&] { return chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });
    auto received = lastReceivedBy("imdemo2015");
    ASSERT_TRUE(received);
    ASSERT_EQ(received->bodies[0].type, im::BodyType::Voice);
    EXPECT_EQ(received->bodies[0].duration, 3);
    EXPECT_EQ(received->bodies[0].displayName, "audio");

    // Played on this phone: the duration shows, the phone at the ear takes the earpiece.
    auto cell = lastCell(*chat);
    ASSERT_TRUE(cell);
    EXPECT_NE(cell->bubbleView()->textContent().find("3''"), std::string::npos);
    cell->bubbleView()->tapped();
    EXPECT_TRUE(chat->isPlayingAudio());
    EXPECT_TRUE(device::ProximitySensor::current().isMonitoringEnabled());
    device::ProximitySensor::current().setNear(true);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(device::AudioSession::shared().currentRoute(), device::AudioRoute::Earpiece);
    device::ProximitySensor::current().setNear(false);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(device::AudioSession::shared().currentRoute(), device::AudioRoute::Speaker);
    driver.wait(4);
    EXPECT_FALSE(chat->isPlayingAudio());
    EXPECT_FALSE(device::ProximitySensor::current().isMonitoringEnabled());
    auto played = device::Speaker::current().played();
    ASSERT_FALSE(played.empty());
    EXPECT_TRUE(played.back().finished);
}

TEST_F(ChatScreenFixture, ARefusedMicrophoneRecordsNothing)
{
    device::Microphone::current().setPermission(device::RecordPermission::Denied);
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    auto bar = chat->chatToolBar();
    driver.tap(bar->styleChangeButton());
    bar->recordButton()->sendActionsForControlEvents(ui::TouchDown);
    m_clock->advance(3);
    bar->recordButton()->sendActionsForControlEvents(ui::TouchUpInside);
    settleChat(*chat);
    EXPECT_TRUE(chat->messages().empty());
}

// A script's talk holds the button as a finger would: what stands in front of it (a loading overlay
// left up, an alert) takes the touch, the line fails naming it, and nothing is recorded; once the
// way is clear the same line records.
TEST_F(ChatScreenFixture, TheScriptsTalkRecordsOnlyWhenAFingerReachesTheButton)
{
    device::Microphone::current().setPermission(device::RecordPermission::Granted);
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    std::ostringstream log;
    ui::ScriptRunner script(log);
    addMessagingScriptCommands(script);
    ASSERT_TRUE(script.runLine("tap id:chatBarStyle")) << script.lastError();

    const struct {
        const char* inFront;
        std::function<std::function<void()>()> putUp; // returns what takes it down
    } cases[] = {
        { "overlay",
          [&] {
              ui::LoadingOverlay::showAddedTo(chat->view(), false);
              return [&] { ui::LoadingOverlay::hideFor(chat->view(), false); };
          } },
        { "alert",
          [&] {
              auto alert = std::make_shared<ui::AlertView>("提示", "网络不给力", "确定");
              alert->show();
              return [] { ui::AlertBase::dismissAll(); };
          } },
    };
    for (const auto& c : cases) {
        auto takeDown = c.putUp();
        EXPECT_FALSE(script.runLine("talk 3")) << c.inFront;
        EXPECT_NE(script.lastError().find(std::string(c.inFront) + " was pressed"), std::string::npos)
            << c.inFront << ": " << script.lastError();
        settleChat(*chat);
        EXPECT_TRUE(chat->messages().empty()) << c.inFront;
        takeDown();
        driver.settle();
    }

    ASSERT_TRUE(script.runLine("talk 3")) << script.lastError();
    settleChat(*chat);
    ASSERT_EQ(chat->messages().size(), 1u);
    ASSERT_EQ(chat->messages().back()->bodies[0].type, im::BodyType::Voice);
    EXPECT_EQ(chat->messages().back()->bodies[0].duration, 3);
}

TEST_F(ChatScreenFixture, TheFirstRecordingAsksForTheMicrophoneWithoutHoldingUpTheTouch)
{
    device::Microphone::current().setPermission(device::RecordPermission::Undetermined);
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    auto bar = chat->chatToolBar();
    ASSERT_TRUE(driver.tap(bar->styleChangeButton()));

    // Let go before the answer came: nothing is recorded, nothing waits on the touch.
    bar->recordButton()->sendActionsForControlEvents(ui::TouchDown);
    bar->recordButton()->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_EQ(device::Microphone::current().permission(), device::RecordPermission::Granted) << "the prompt was answered yes";
    driver.wait(1.5);
    settleChat(*chat);
    EXPECT_TRUE(chat->messages().empty());

    // Held on, the recording starts once the answer is in.
    device::Microphone::current().setPermission(device::RecordPermission::Undetermined);
    bar->recordButton()->sendActionsForControlEvents(ui::TouchDown);
    driver.wait(3);
    bar->recordButton()->sendActionsForControlEvents(ui::TouchUpInside);
    settleChat(*chat);
    ASSERT_EQ(chat->messages().size(), 1u);
    ASSERT_EQ(chat->messages().back()->bodies[0].type, im::BodyType::Voice);

    // An answer that comes after the screen has gone finds nothing to write into.
    device::Microphone::current().setPermission(device::RecordPermission::Undetermined);
    bar->recordButton()->sendActionsForControlEvents(ui::TouchDown);
    messagesStack().popViewController(false);
    chat.reset();
    bar.reset();
    driver.wait(1);
    EXPECT_EQ(device::Microphone::current().permission(), device::RecordPermission::Granted);
}

TEST_F(ChatScreenFixture, APickedPhotoIsSentAndTheReceiverOpensItInTheBrowser)
{
    launchAs("20150101");
    auto red = gfx::Image::blank({ 64, 48 }, 1, gfx::Color::rgb(200, 30, 30));
    device::PhotoLibrary::current().setPhotos({ red });
    auto chat = openChat("imdemo2015");
    auto bar = chat->chatToolBar();
    ASSERT_TRUE(driver.tap(bar->moreButton()));
    ASSERT_TRUE(driver.tap(ui::Query::id("morePhoto")));
    driver.settle();
    EXPECT_TRUE(chat->isInvisible());
    ASSERT_TRUE(driver.tap(ui::Query::id("photo0")));
    ASSERT_TRUE(driver.tap(ui::Query::id("pickerDone")));
    driver.settle();
    settleChat(*chat);
    EXPECT_FALSE(chat->isInvisible());
    ASSERT_EQ(chat->messages().size(), 1u);
    waitUntil([&] { return chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });
    auto received = lastReceivedBy("imdemo2015");
    ASSERT_TRUE(received);
    ASSERT_EQ(received->bodies[0].type, im::BodyType::Image);
    EXPECT_EQ(received->bodies[0].displayName, "image.jpg");

    // The other way round: a picture from the peer opens in the photo browser after its download.
    auto& other = peer("imdemo2015");
    auto path = (m_home->path() / "peer.png").string();
    ASSERT_TRUE(red->writePNG(path));
    auto incoming = im::Client::makeMessage("im20150101", im::MessageBody::makeImage(path, "image.jpg", { 64, 48 }), im::ChatType::Chat,
        core::Value { { "user_name", "李四" }, { "user_header", "" }, { "user_sex", "女" } });
    other.sendMessage(incoming);
    waitUntil([&] { return chat->messages().size() == 2; });
    settleChat(*chat);
    auto cell = lastCell(*chat);
    ASSERT_TRUE(cell);
    // The first tap fetches the missing thumbnail, the next one the picture, which then opens.
    const im::MessageBody* body = chat->messages().back()->firstBody();
    if (body->thumbnailDownloadState != im::DownloadState::Succeeded) {
        cell->bubbleView()->tapped();
        waitUntil([&] { return chat->messages().back()->firstBody()->thumbnailDownloadState == im::DownloadState::Succeeded; });
        cell = lastCell(*chat);
    }
    cell->bubbleView()->tapped();
    waitUntil([&] { return MessageReadManager::defaultManager().photoNavigationController() != nullptr; });
    EXPECT_EQ(MessageReadManager::defaultManager().photos().size(), 1u);
}

// The photo picker and the photo browser a chat presents take the whole screen as the chat does: the
// floating assistant stays hidden over them, and comes back only when the chat itself goes.
TEST_F(ChatScreenFixture, TheAssistantStaysHiddenOverThePickerAndThePhotoBrowserOfAChat)
{
    launchAs("20150101");
    device::PhotoLibrary::current().setPhotos({ gfx::Image::blank({ 64, 48 }, 1, gfx::Color::rgb(200, 30, 30)) });
    ASSERT_EQ(driver.all<CPHelperBtn>().size(), 1u) << "the messages tab shows the assistant";
    auto chat = openChat("imdemo2015");
    EXPECT_TRUE(driver.all<CPHelperBtn>().empty());

    ASSERT_TRUE(driver.tap(chat->chatToolBar()->moreButton()));
    ASSERT_TRUE(driver.tap(ui::Query::id("morePhoto")));
    driver.settle();
    ASSERT_EQ(driver.presentedControllers().size(), 1u);
    EXPECT_TRUE(driver.all<CPHelperBtn>().empty()) << "over the photo picker";
    ASSERT_TRUE(driver.tap(ui::Query::id("photo0")));
    ASSERT_TRUE(driver.tap(ui::Query::id("pickerDone")));
    driver.settle();
    settleChat(*chat);
    EXPECT_TRUE(driver.all<CPHelperBtn>().empty()) << "back in the chat";
    ASSERT_EQ(chat->messages().size(), 1u);
    waitUntil([&] { return chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });

    // The picture just sent opens in the photo browser from its bubble.
    auto cell = lastCell(*chat);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver.tap(cell->bubbleView()));
    waitUntil([&] { return !driver.presentedControllers().empty(); });
    driver.settle();
    ASSERT_TRUE(MessageReadManager::defaultManager().photoNavigationController());
    EXPECT_TRUE(driver.all<CPHelperBtn>().empty()) << "over the photo browser";
    ASSERT_TRUE(driver.tap("返回"));
    driver.settle();
    EXPECT_TRUE(driver.presentedControllers().empty());
    EXPECT_TRUE(driver.all<CPHelperBtn>().empty()) << "back in the chat";

    ASSERT_TRUE(driver.tap(ui::Query::image("left")));
    driver.settle();
    EXPECT_EQ(driver.all<CPHelperBtn>().size(), 1u) << "the chat is gone";
}

// The chat formats its rows on its own queue while the messaging client changes the same messages on
// the main loop (a picture being fetched, a text being delivered): every row ends on the client's own
// message, following what happens to it, with its picture shown.
TEST_F(ChatScreenFixture, RowsFormattedWhileMessagesChangeFollowTheClientsMessages)
{
    launchAs("20150101");
    auto path = (m_home->path() / "peer.png").string();
    ASSERT_TRUE(gfx::Image::blank({ 64, 48 }, 1, gfx::Color::rgb(30, 120, 200))->writePNG(path));
    for (int i = 0; i < 3; ++i)
        peerSends("imdemo2015", im::MessageBody::makeImage(path, "image.jpg", { 64, 48 }));
    auto chat = openChat("imdemo2015");
    auto thumbnailsIn = [&] {
        for (const auto& m : chat->messages())
            if (m->firstBody()->thumbnailDownloadState != im::DownloadState::Succeeded)
                return false;
        return true;
    };
    waitUntil(thumbnailsIn);
    settleChat(*chat);
    ASSERT_EQ(chat->messages().size(), 3u);

    // A text goes out, and a tap on a picture fetches it; each time the app comes back to the front
    // at once, so the chat formats all its rows again while the client changes those messages.
    driver.type(chat->chatToolBar()->inputTextView(), "稍等");
    driver.pressReturn();
    ui::Application::shared().enterBackground();
    ui::Application::shared().enterForeground();
    driver.tap(ui::Query::id("chatBarMore")); // the keyboard goes
    int lastPicture = -1;
    for (size_t i = 0; i < chat->dataSource().size(); ++i)
        if (const auto& m = chat->dataSource()[i].model; m && m->type == static_cast<int>(im::BodyType::Image))
            lastPicture = static_cast<int>(i);
    auto cell = cellAt(*chat, lastPicture);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver.tap(cell->bubbleView()));
    ui::Application::shared().enterBackground();
    ui::Application::shared().enterForeground();
    waitUntil([&] { return MessageReadManager::defaultManager().photoNavigationController() != nullptr; });
    waitUntil([&] { return chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });
    settleChat(*chat);

    auto& client = im::Client::shared();
    int pictures = 0;
    for (const auto& row : chat->dataSource()) {
        if (row.isTime())
            continue;
        auto own = client.messageWithId(row.model->messageId());
        ASSERT_TRUE(own) << row.model->messageId();
        EXPECT_EQ(row.model->message, own) << "the row follows the client's message";
        if (row.model->type == static_cast<int>(im::BodyType::Image)) {
            ++pictures;
            EXPECT_TRUE(row.model->thumbnailImage);
        }
    }
    EXPECT_EQ(pictures, 3);
    ASSERT_FALSE(chat->dataSource().empty());
    EXPECT_EQ(chat->dataSource().back().model->content, "稍等");
    EXPECT_EQ(chat->dataSource().back().model->status(), im::DeliveryState::Delivered);
}

TEST_F(ChatScreenFixture, ACameraThatIsNotThereIsSaidSo)
{
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    ChatViewController::cameraAvailable = false;
    driver.tap(chat->chatToolBar()->moreButton());
    driver.tap(ui::Query::id("moreCamera"));
    ChatViewController::cameraAvailable = true;
    EXPECT_EQ(lastToast(), core::L("CP_NOCAMERA"));
    EXPECT_TRUE(driver.presentedControllers().empty());
}

TEST_F(ChatScreenFixture, APlaceIsSentFromTheMapAndShownFromItsBubble)
{
    auto& location = device::LocationService::current();
    location.setAuthorizationStatus(device::AuthorizationStatus::WhenInUse);
    location.setCoordinate(30.5, 114.3);
    location.setFormattedAddress("湖北省武汉市洪山区珞喻路1号");
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    auto map = openPlacePicker(*chat);
    ASSERT_TRUE(map);
    waitUntil([&] { return map->addressString().has_value(); });
    EXPECT_TRUE(map->rightBarButton()->isEnabled());
    ASSERT_TRUE(map->annotation());
    EXPECT_EQ(map->annotation()->coordinate, (device::Coordinate { 30.5, 114.3 }));
    // The place found ends the wait: its overlay goes, and no time-out follows.
    EXPECT_EQ(ui::LoadingOverlay::countFor(*map->view()), 0);
    driver.wait(LocationViewController::kLocatingTimeout);
    EXPECT_FALSE(alert()) << alert()->message;
    ASSERT_TRUE(driver.tap(map->rightBarButton()));
    driver.settle();
    settleChat(*chat);
    EXPECT_EQ(topOfMessages(), chat);
    ASSERT_EQ(chat->messages().size(), 1u);
    waitUntil([&] { return chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });
    auto received = lastReceivedBy("imdemo2015");
    ASSERT_TRUE(received);
    EXPECT_EQ(received->bodies[0].address, "湖北省武汉市洪山区珞喻路1号");
    EXPECT_DOUBLE_EQ(received->bodies[0].latitude, 30.5);

    // The bubble opens the map in show mode, without a send button.
    auto cell = lastCell(*chat);
    ASSERT_TRUE(cell);
    cell->bubbleView()->tapped();
    driver.settle();
    auto shown = std::dynamic_pointer_cast<LocationViewController>(topOfMessages());
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isSendLocation());
    EXPECT_TRUE(shown->rightBarButton()->isHidden());
    EXPECT_EQ(shown->annotation()->coordinate, (device::Coordinate { 30.5, 114.3 }));
}

// Every way locating can fail ends the picker's wait: the overlay goes, an alert says why (once: the
// lookups of later positions that fail say nothing more), Send stays disabled and the back button
// takes the student back to the chat.
TEST_F(ChatScreenFixture, APlacePickerThatCannotLocateSaysWhyAndLetsTheStudentGoBack)
{
    struct Case {
        const char* name;
        std::function<void(device::LocationService&)> arrange;
        const char* told;
    };
    const std::vector<Case> cases {
        { "services off", [](auto& l) { l.setServicesEnabled(false); }, "CP_LOCATION_OFF" },
        { "permission denied", [](auto& l) { l.setAuthorizationStatus(device::AuthorizationStatus::Denied); }, "CP_OPENGPS" },
        { "prompt refused", [](auto& l) { l.setPromptAnswer(device::AuthorizationStatus::Denied); }, "CP_OPENGPS" },
        { "no position", [](auto& l) { l.setFix(std::nullopt); }, "CP_LOCATION_TIMEOUT" },
        { "every fix fails",
            [](auto& l) { l.setFixFailure(device::LocationError { device::kLocationErrorLocateFailed, "failed" }); },
            "CP_LACATION_FAIL" },
        { "every fix fails, no position known",
            [](auto& l) {
                l.setFix(std::nullopt);
                l.setFixFailure(device::LocationError { device::kLocationErrorLocateFailed, "failed" });
            },
            "CP_LACATION_FAIL" },
    };
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& location = device::LocationService::current();
        location.reset();
        location.setCoordinate(30.5, 114.3);
        location.setFormattedAddress("湖北省武汉市洪山区珞喻路1号");
        c.arrange(location);
        auto map = openPlacePicker(*chat);
        ASSERT_TRUE(map);
        driver.wait(LocationViewController::kLocatingTimeout);
        EXPECT_EQ(ui::LoadingOverlay::countFor(*map->view()), 0);
        auto told = alert();
        ASSERT_TRUE(told);
        EXPECT_EQ(told->message, core::L(c.told));
        EXPECT_FALSE(map->rightBarButton()->isEnabled());
        ASSERT_TRUE(driver.pressAlertButton(core::L("ok")));
        location.setFixFailure(device::LocationError { device::kLocationErrorLocateFailed, "failed" });
        for (double north : { 30.6, 30.7 }) {
            location.setCoordinate(north, 114.3);
            driver.settle();
            EXPECT_FALSE(alert()) << alert()->message;
        }
        EXPECT_FALSE(map->rightBarButton()->isEnabled());
        ASSERT_TRUE(driver.tap(map->leftBarButton()));
        driver.settle();
        EXPECT_EQ(topOfMessages(), chat);
    }
}

// What a script says of the phone's location while the picker waits for a first position reaches
// the picker at once, as a phone's location manager tells it: the wait ends there with why, not at
// its time-out.
TEST_F(ChatScreenFixture, APlacePickerHearsAScriptsLocationChangeWhileItWaits)
{
    struct Case {
        const char* line;
        const char* told;
    };
    const std::vector<Case> cases {
        { R"(device json {"location":{"fixError":"failed"}})", "CP_LACATION_FAIL" },
        { R"(device json {"location":{"servicesEnabled":false}})", "CP_LOCATION_OFF" },
        { R"(device json {"location":{"authorization":"denied"}})", "CP_OPENGPS" },
    };
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    std::ostringstream log;
    ui::ScriptRunner script(log);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto& location = device::LocationService::current();
        location.reset();
        location.setAuthorizationStatus(device::AuthorizationStatus::WhenInUse);
        location.setFix(std::nullopt);
        auto map = openPlacePicker(*chat);
        ASSERT_TRUE(map);
        driver.wait(1);
        ASSERT_FALSE(alert()) << alert()->message;
        EXPECT_EQ(ui::LoadingOverlay::countFor(*map->view()), 1);
        ASSERT_TRUE(script.runLine(c.line)) << script.lastError();
        auto told = alert();
        ASSERT_TRUE(told) << "still waiting";
        EXPECT_EQ(told->message, core::L(c.told));
        EXPECT_EQ(ui::LoadingOverlay::countFor(*map->view()), 0);
        ASSERT_TRUE(driver.pressAlertButton(core::L("ok")));
        ASSERT_TRUE(driver.tap(map->leftBarButton()));
        driver.settle();
        EXPECT_EQ(topOfMessages(), chat);
    }
}

TEST_F(ChatScreenFixture, LeavingAnEmptyConversationTakesItOffTheList)
{
    launchAs("20150101");
    auto chat = openChat("im20150102");
    ASSERT_TRUE(driver.tap(chat->leftBarButton()));
    driver.settle();
    EXPECT_FALSE(im::Client::shared().conversationForChatter("im20150102", im::ChatType::Chat, false));
}

TEST_F(ChatScreenFixture, TheReminderSendersTextOpensMyCoursesOnlyWithoutALink)
{
    im::Hub::shared().registerAccount(kReminderAccount, kReminderAccount);
    sandbox->setFault("RollCall_PersonTotalSign", sandbox::Fault::answer(core::Value { { "state", 1 }, { "info", "" },
        { "normal_num", 10 }, { "late_num", 1 }, { "leave_early_num", 0 }, { "leave_num", 2 }, { "absent_num", 1 } }));
    launchAs("20150101");
    peerSendsText(kReminderAccount, "你昨天旷课一次，详情见 https://edu.example.cn/r", msAt("2026-03-02 07:00:00"));
    peerSendsText(kReminderAccount, "请按时上课", msAt("2026-03-02 07:00:10"));
    auto chat = ChatViewController::initWithChatter(kReminderAccount, 0);
    chat->hideToolBar = true;
    messagesStack().pushViewController(chat, false);
    driver.settle();
    settleChat(*chat);
    EXPECT_FALSE(chat->chatToolBar());
    cellAt(*chat, 1)->bubbleView()->tapped();
    EXPECT_EQ(driver.openedURLs(), (std::vector<std::string> { "https://edu.example.cn/r" }));
    EXPECT_EQ(countOf("RollCall_PersonTotalSign"), 0u);
    cellAt(*chat, 2)->bubbleView()->tapped();
    waitForReplies("RollCall_PersonTotalSign");
    auto sent = requestsOf("RollCall_PersonTotalSign");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::textAt(sent[0].param, "user_code"), LoginUserInfo::text("pk_user"));
    auto courses = std::dynamic_pointer_cast<CourseAllStatisticController>(topOfMessages());
    ASSERT_TRUE(courses);
    EXPECT_EQ(courses->fromType, 1);
    EXPECT_EQ(courses->userCode, LoginUserInfo::text("pk_user"));
    EXPECT_EQ(courses->startTime, "");
}

TEST_F(ChatScreenFixture, AForbiddenTextIsMarkedFailedAndCanBeSentAgain)
{
    im::Hub::shared().setForbiddenWords({ "作弊" });
    launchAs("20150101");
    auto chat = openChat("imdemo2015");
    chat->sendTextMessage("考试作弊");
    settleChat(*chat);
    waitUntil([&] { return chat->messages().back()->deliveryState == im::DeliveryState::Failed; });
    // The failure report reaches the screen on the main loop after the message's state changed.
    waitUntil([&] { return lastToast() == core::L("message.forbiddenWords"); });
    EXPECT_EQ(lastToast(), core::L("message.forbiddenWords"));
    auto cell = lastCell(*chat);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->retryButton()->isHidden());
    EXPECT_LT(cell->activityView()->maxX(), cell->bubbleView()->x());

    im::Hub::shared().setForbiddenWords({});
    ASSERT_TRUE(driver.tap(cell->retryButton()));
    waitUntil([&] { return chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });
    EXPECT_EQ(lastReceivedBy("imdemo2015")->bodies[0].text, "考试作弊");
}

class ChatInputBarTest : public KestroTest {};

// The bar makes its row and text view when it first goes into a view. Asked before that to fit a
// text's height, it keeps its own; once in a view it grows with its text as the chat's bar does.
TEST_F(ChatInputBarTest, ABarNotYetInAViewKeepsItsHeightUntilItHasItsTextView)
{
    auto bar = ChatInputToolBar::create({ 0, 600, 375, 46 });
    ASSERT_FALSE(bar->inputTextView());
    bar->willShowInputTextViewToHeight(100);
    EXPECT_EQ(bar->frame(), (ui::Rect { 0, 600, 375, 46 }));

    auto holder = std::make_shared<ui::View>(ui::Rect { 0, 0, 375, 667 });
    holder->addSubview(bar);
    ASSERT_TRUE(bar->inputTextView());
    bar->willShowInputTextViewToHeight(100);
    EXPECT_EQ(bar->frame(), (ui::Rect { 0, 536, 375, 110 }));
    EXPECT_EQ(bar->inputTextView()->frame().height(), 100);
}

TEST(ChatRowHeightTest, RowsAreAtLeastTheirMinimumAndFollowTheBubble)
{
    struct Case {
        int type;
        int chatKind;
        bool own;
        double expected;
    };
    // No bubble (kind 0) counts 45: 78 one-to-one or own, 83 for another member in a group.
    const Case cases[] = { { 0, 0, true, 78 }, { 0, 0, false, 78 }, { 0, 1, false, 83 }, { 0, 1, true, 78 }, { 0, 2, false, 83 } };
    for (const auto& c : cases) {
        MessageModel m;
        m.type = c.type;
        m.messageType = c.chatKind;
        m.isSender = c.own;
        EXPECT_EQ(ChatMessageCell::tableViewHeightForRowWithObject(m), c.expected) << c.type << "/" << c.chatKind << "/" << c.own;
    }
    // A voice bubble is 40 high: 65 + 8 in a one-to-one chat.
    MessageModel voice;
    voice.type = 5;
    voice.time = 3;
    EXPECT_EQ(ChatMessageCell::tableViewHeightForRowWithObject(voice), 73);
    voice.messageType = 1;
    EXPECT_EQ(ChatMessageCell::tableViewHeightForRowWithObject(voice), 83);
}

TEST(ChatLinksTest, LinksAreFoundWithTheirSchemes)
{
    EXPECT_EQ(linksInText("见 https://a.cn/x，谢谢"), (std::vector<std::string> { "https://a.cn/x" }));
    EXPECT_EQ(linksInText("ftp://b.cn 和 http://c.cn/y"), (std::vector<std::string> { "ftp://b.cn", "http://c.cn/y" }));
    EXPECT_TRUE(linksInText("没有链接").empty());
}

} // namespace
} // namespace kestro::testing
