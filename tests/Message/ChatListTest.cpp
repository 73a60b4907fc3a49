// The messages tab: conversations from other phones with their names, digests, times and badges,
// system senders, deleting, the empty list and the side menu.

#include "ChatTestSupport.h"
#include "HeldImages.h"

#include "UI/Message/ChatListCell.h"
#include "UI/Message/ChatPeerInfoManager.h"
#include "UI/Message/ChatTimeText.h"
#include "UI/Message/ChatViewController.h"
#include "UI/Application/GoHeadLineViewController.h"
#include "UI/Message/FindUserViewController.h"
#include "UI/Message/MessageRoutes.h"
#include "UI/Record/CourseTruantApplicationController.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"

namespace kestro::testing {
namespace {

class ChatListTest : public ChatScreenTest {
protected:
    std::shared_ptr<ChatListCell> row(int index)
    {
        auto& table = *chatList()->tableView();
        table.layoutIfNeeded();
        return std::dynamic_pointer_cast<ChatListCell>(table.cellForRowAtIndexPath({ 0, index }));
    }
};

TEST_F(ChatListTest, AReceivedMessageIsListedWithNameDigestTimeAndBadgeAndOpeningItMarksItRead)
{
    launchAs("20150101");
    ASSERT_TRUE(chatList());
    EXPECT_TRUE(driver.sees(core::L("CP_NOMESSAGE")));

    peerSendsText("imdemo2015", "明天八点上课[):]");
    peerSendsText("imdemo2015", "别迟到");
    ASSERT_EQ(chatList()->dataSource().size(), 1u);
    EXPECT_FALSE(driver.sees(core::L("CP_NOMESSAGE")));
    auto cell = row(0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nameLabel()->text(), "同学15");
    EXPECT_EQ(cell->detailLabel()->text(), "别迟到");
    EXPECT_EQ(cell->timeLabel()->text(), "08:00");
    EXPECT_FALSE(cell->unreadLabel()->isHidden());
    EXPECT_EQ(cell->unreadLabel()->text(), "2");

    ASSERT_TRUE(driver.tapRow(*chatList()->tableView(), { 0, 0 }));
    driver.settle();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->chatter(), "imdemo2015");
    EXPECT_EQ(chat->chatterTitle, "同学15");
    EXPECT_FALSE(chat->hideToolBar);
    EXPECT_EQ(im::Client::shared().conversationForChatter("imdemo2015", im::ChatType::Chat)->unreadMessagesCount(), 0);

    driver.goBack();
    driver.settle();
    EXPECT_TRUE(row(0)->unreadLabel()->isHidden());
}

TEST_F(ChatListTest, APeerKeepsItsNameOnceMyAnswerIsTheLatestMessage)
{
    launchAs("20150101");
    // Two classmates without pictures, named only by their messages.
    peerSendsText("imdemo2015", "在吗");
    peerSendsText("im20150102", "借下笔记");
    driver.settle();

    for (const char* name : { "同学15", "同学02" }) {
        ASSERT_TRUE(driver.tap(ui::Query::text(name))) << name;
        driver.settle();
        auto chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
        ASSERT_TRUE(chat) << name;
        typeInto("chatInputText", "在的");
        driver.pressReturn();
        waitUntil([&] { return chat->messages().size() == 2 && chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });
        driver.goBack();
        driver.settle();
        // My answer is the latest message now, and it carries only my own name.
        EXPECT_TRUE(driver.sees(name)) << name;
        ASSERT_TRUE(driver.tap(ui::Query::text(name))) << name;
        driver.settle();
        chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
        ASSERT_TRUE(chat) << name;
        EXPECT_EQ(chat->titleLabel()->text(), name);
        driver.goBack();
        driver.settle();
    }
}

// A picture address kept for a peer may be dead (a server that once answered the wrong port): the
// peer's next message brings the one to show, and the row and the kept record take it.
TEST_F(ChatListTest, APeersNextMessageReplacesTheirKeptPicture)
{
    launchAs("20150101");
    ChatPeerInfoManager::saveChatterEid("imdemo2015", std::string("http://127.0.0.1:0/pic/user-lisi.png"), std::string("李四"));
    const std::string picture = "http://127.0.0.1:8600/pic/user-lisi.png";
    peerSends("imdemo2015", im::MessageBody::makeText("在吗"), 0, "im20150101",
        core::Value { { "user_name", "李四" }, { "user_header", picture }, { "user_sex", "女" } });
    driver.settle();
    auto cell = row(0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nameLabel()->text(), "李四");
    EXPECT_EQ(cell->imageURL, picture);
    EXPECT_EQ(ChatPeerInfoManager::getChatterInfoWithEid(std::string("imdemo2015"))->headurl, picture);
    // A message without a picture leaves the kept one.
    peerSends("imdemo2015", im::MessageBody::makeText("人呢"), 0, "im20150101", core::Value { { "user_name", "李四" }, { "user_header", "" } });
    driver.settle();
    EXPECT_EQ(row(0)->imageURL, picture);
}

TEST_F(ChatListTest, AnAnswerTypedBeforeTheChatHasLoadedIsShownOnce)
{
    launchAs("20150101");
    peerSendsText("imdemo2015", "在吗");
    driver.settle();
    for (int i = 0; i < 6; ++i) {
        // Typed and sent at once, while the first page may still be read on the chat's queue.
        std::string text = "马上到" + std::to_string(i);
        ASSERT_TRUE(driver.tap(ui::Query::text("同学15")));
        auto chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
        ASSERT_TRUE(chat);
        typeInto("chatInputText", text);
        driver.pressReturn();
        waitUntil([&] { return chat->pendingWork() == 0 && !chat->messages().empty() && chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });
        int rows = 0, messages = 0;
        for (const auto& r : chat->dataSource())
            rows += r.model && r.model->content == text;
        for (const auto& m : chat->messages())
            messages += m->firstBody() && m->firstBody()->text == text;
        EXPECT_EQ(rows, 1) << text;
        EXPECT_EQ(messages, 1) << text;
        EXPECT_EQ(chat->messages().size(), static_cast<size_t>(i + 2)) << text;
        driver.goBack();
        driver.settle();
    }
}

// The tab's unread counts held once counted, to be handed back newest first: a count asked for
// earlier read the store before a later one did, and comes back after it.
struct HeldCounts {
    std::vector<std::pair<long long, std::function<void(long long)>>> counted;

    CPTabBarController::UnreadCounting counting()
    {
        return [this](std::function<long long()> count, std::function<void(long long)> show) {
            counted.emplace_back(count(), std::move(show));
        };
    }
    // How many came back.
    size_t releaseNewestFirst()
    {
        auto held = std::move(counted);
        counted.clear();
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            it->second(it->first);
        return held.size();
    }
};

TEST_F(ChatListTest, TheTabsBadgeShowsTheNewestCountWhicheverCountComesBackLast)
{
    launchAs("20150101");
    peerSendsText("imdemo2015", "明天八点上课");
    peerSendsText("imdemo2015", "别迟到");
    ASSERT_EQ(settledBadge(), "2");
    HeldCounts held;
    tabRoot()->setUnreadCounting(held.counting());
    auto storedCount = [] { return core::UserDefaults::standard().integerForKey(CPTabBarController::unreadCountKey()); };
    auto readTheChat = [&] {
        ASSERT_TRUE(driver.tap("同学15"));
        driver.settle();
        ASSERT_TRUE(std::dynamic_pointer_cast<ChatViewController>(topOfMessages()));
        driver.goBack();
        driver.settle();
    };

    // A third message is counted, then the person reads all three: the older 3 comes back last.
    peerSendsText("imdemo2015", "带上课本");
    ASSERT_FALSE(held.counted.empty());
    ASSERT_EQ(held.counted.back().first, 3);
    readTheChat();
    ASSERT_EQ(held.counted.back().first, 0);
    EXPECT_GE(held.releaseNewestFirst(), 2u);
    EXPECT_EQ(driver.tabBadge(0), std::nullopt);
    EXPECT_EQ(storedCount(), 0);

    // The person reads a new message, and another comes: the older 0 comes back last.
    peerSendsText("imdemo2015", "到了吗");
    held.releaseNewestFirst();
    ASSERT_EQ(driver.tabBadge(0), "1");
    readTheChat();
    ASSERT_EQ(held.counted.back().first, 0);
    peerSendsText("imdemo2015", "快到了");
    ASSERT_EQ(held.counted.back().first, 1);
    EXPECT_GE(held.releaseNewestFirst(), 2u);
    EXPECT_EQ(driver.tabBadge(0), "1");
    EXPECT_EQ(storedCount(), 1);
    EXPECT_EQ(im::Client::shared().unreadMessagesCount(), 1);
}

TEST_F(ChatListTest, NewestConversationComesFirstAndTheAssistantIsNeverListed)
{
    launchAs("20150101");
    peerSendsText("imdemo2015", "早", msAt("2026-03-02 07:00:00"));
    peerSendsText("im20150102", "晚", msAt("2026-03-02 07:30:00"));
    auto greeting = peerSends(config.assistantAccount, im::MessageBody::makeText("您好"));
    ASSERT_EQ(greeting->deliveryState, im::DeliveryState::Delivered) << (greeting ? greeting->conversationId : "");
    chatList()->refreshDataSource();
    ASSERT_EQ(chatList()->dataSource().size(), 2u);
    EXPECT_EQ(chatList()->dataSource()[0]->conversationId(), "im20150102");
    EXPECT_EQ(chatList()->dataSource()[1]->conversationId(), "imdemo2015");
    // Left out of the list, the assistant's conversation keeps its messages.
    EXPECT_FALSE(im::Client::shared().conversationForChatter(config.assistantAccount, im::ChatType::Chat, false));
    EXPECT_TRUE(im::Client::shared().messageWithId(greeting->messageId));
    // Rows alternate their background.
    EXPECT_EQ(row(1)->contentView()->backgroundColor(), ui::Color::rgb(246, 246, 246));
    EXPECT_EQ(row(0)->contentView()->backgroundColor(), ui::Color::white());
}

TEST_F(ChatListTest, SystemSendersHaveTheirNamesAndOpenTheirScreens)
{
    for (const char* account : { kAppealAccount, kReminderAccount })
        im::Hub::shared().registerAccount(account, account);
    launchAs("20150101");
    peerSendsText(kAppealAccount, "你被邀请作为旷课申诉的证明人", msAt("2026-03-02 07:00:00"));
    // The relay takes the name and picture out of what the absence senders send.
    peerSends(kReminderAccount, im::MessageBody::makeText("你昨天旷课一次"), msAt("2026-03-02 07:30:00"), "im20150101",
        core::Value { { "user_sex", "" } });
    ASSERT_EQ(chatList()->dataSource().size(), 2u);
    EXPECT_EQ(row(0)->nameLabel()->text(), "旷课提醒");
    EXPECT_EQ(row(1)->nameLabel()->text(), "旷课申诉");

    // The reminder sender's chat has no input bar.
    ASSERT_TRUE(driver.tapRow(*chatList()->tableView(), { 0, 0 }));
    driver.settle();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(topOfMessages());
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->hideToolBar);
    EXPECT_EQ(chat->chatterTitle, "旷课提醒");
    EXPECT_TRUE(driver.sees("旷课提醒")) << "the chat's title";
    driver.goBack();
    driver.settle();

    // The appeal sender opens the witness inbox and its messages count as read.
    ASSERT_TRUE(driver.tapRow(*chatList()->tableView(), { 0, 1 }));
    driver.settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<CourseTruantApplicationController>(topOfMessages()));
    EXPECT_EQ(im::Client::shared().conversationForChatter(kAppealAccount, im::ChatType::Chat)->unreadMessagesCount(), 0);
}

// A classmate's picture still downloading when a system sender's message moves the rows: the row that
// took over the classmate's cell keeps the system sender's own picture when the download lands, and
// the classmate's row shows it.
TEST_F(ChatListTest, ALateClassmatesPictureLandsOnTheClassmatesRowOnly)
{
    for (const char* account : { kAppealAccount, kReminderAccount })
        im::Hub::shared().registerAccount(account, account);
    launchAs("20150101");
    auto images = std::make_shared<HeldImages>();
    ui::ImageService::install(images);
    const std::string face = "http://127.0.0.1:8600/pic/user-lisi.png";
    peerSends("imdemo2015", im::MessageBody::makeText("在吗"), msAt("2026-03-02 07:00:00"), "im20150101",
        core::Value { { "user_name", "李四" }, { "user_header", face }, { "user_sex", "女" } });
    ASSERT_TRUE(images->asked(face));

    struct Case {
        const char* account;
        const char* name;
        const char* picture;
    };
    long long sent = msAt("2026-03-02 07:10:00");
    for (const auto& c : { Case { kReminderAccount, "旷课提醒", "shool_message" }, Case { kAppealAccount, "旷课申诉", "banji_message" } }) {
        SCOPED_TRACE(c.name);
        // The system sender's message is the newest: its row comes first, in the cell the classmate's
        // row had while the picture was on its way.
        peerSends(c.account, im::MessageBody::makeText("你昨天旷课一次"), sent += 60000, "im20150101", core::Value { { "user_sex", "" } });
        auto picture = gfx::Image::blank({ 44, 44 }, 1, gfx::Color::rgb(200, 30, 30));
        EXPECT_GE(images->deliver(face, picture), 1);
        auto system = driver.find(ui::Query::text(c.name));
        auto classmate = driver.find(ui::Query::text("李四"));
        ASSERT_TRUE(system && classmate);
        std::shared_ptr<ChatListCell> systemRow, classmateRow;
        for (auto& cell : chatList()->tableView()->visibleCells()) {
            auto row = std::dynamic_pointer_cast<ChatListCell>(cell);
            if (row && row->nameLabel()->text() == c.name)
                systemRow = row;
            if (row && row->nameLabel()->text() == "李四")
                classmateRow = row;
        }
        ASSERT_TRUE(systemRow && classmateRow);
        EXPECT_EQ(systemRow->picture()->imageNames(), std::vector<std::string> { c.picture });
        EXPECT_EQ(classmateRow->picture()->image(), picture);
        // The next message asks for the classmate's picture again.
        peerSends("imdemo2015", im::MessageBody::makeText("人呢"), sent += 60000, "im20150101",
            core::Value { { "user_name", "李四" }, { "user_header", face }, { "user_sex", "女" } });
        ASSERT_TRUE(images->asked(face));
    }
    ui::ImageService::install(nullptr);
}

TEST_F(ChatListTest, AnAppealConversationWhoseLastMessageIsMineOpensTheChat)
{
    im::Hub::shared().registerAccount(kAppealAccount, kAppealAccount);
    launchAs("20150101");
    peerSendsText(kAppealAccount, "证明人邀请");
    auto mine = im::Client::makeMessage(kAppealAccount, im::MessageBody::makeText("收到"), im::ChatType::Chat);
    auto sent = im::Client::shared().sendMessage(mine);
    waitUntil([&] { return sent->deliveryState != im::DeliveryState::Delivering; });
    chatList()->refreshDataSource();
    ASSERT_TRUE(driver.tapRow(*chatList()->tableView(), { 0, 0 }));
    driver.settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<ChatViewController>(topOfMessages()));
}

TEST_F(ChatListTest, DeletingTheLastConversationRemovesItsMessagesAndShowsTheEmptyList)
{
    launchAs("20150101");
    peerSendsText("imdemo2015", "你好");
    ASSERT_EQ(chatList()->dataSource().size(), 1u);
    ASSERT_TRUE(driver.swipeToDelete(*chatList()->tableView(), { 0, 0 }));
    ASSERT_TRUE(driver.tap("删除"));
    driver.settle();
    EXPECT_TRUE(chatList()->dataSource().empty());
    EXPECT_FALSE(im::Client::shared().conversationForChatter("imdemo2015", im::ChatType::Chat, false));
    chatList()->refreshDataSource();
    EXPECT_TRUE(driver.sees(core::L("CP_NOMESSAGE")));
}

TEST_F(ChatListTest, TheSideMenuLeadsToTheHeadlineAndToAddingAFriend)
{
    launchAs("20150101");
    auto list = chatList();
    ASSERT_TRUE(list->rightBtn());
    EXPECT_EQ(list->rightBtn()->style(), 2);
    auto press = [&](const ui::Query& q) { return driver.tap(driver.pressTarget(q, list->rightBtn())); };
    ASSERT_TRUE(press(ui::Query::id("menuHead")));
    driver.settle();
    EXPECT_TRUE(list->rightBtn()->isOpen());
    ASSERT_TRUE(press(ui::Query::key("CP_TITLE_GOHEADLINE")));
    driver.settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<GoHeadLineViewController>(topOfMessages()));
    // Leaving the tab closes the menu.
    EXPECT_FALSE(list->rightBtn()->isOpen());
    driver.goBack();
    driver.settle();
    ASSERT_TRUE(press(ui::Query::id("menuHead")));
    driver.settle();
    ASSERT_TRUE(press(ui::Query::key("CP_ADDFRIEND")));
    driver.settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<FindUserViewController>(topOfMessages()));
    driver.goBack();
    driver.settle();
    list->classListRightBtnDidClickBtnWithTag(7);
    driver.settle();
    EXPECT_EQ(topOfMessages(), list);
}

TEST(ChatListBadgeTest, CountsShowTheirTextAtTheirSize)
{
    struct Case {
        long long count;
        const char* text;
        double size;
    };
    const Case cases[] = { { 0, "", 0 }, { -3, "", 0 }, { 1, "1", 13 }, { 8, "8", 13 }, { 9, "9", 10 }, { 10, "10", 12 },
        { 98, "98", 12 }, { 99, "99", 10 }, { 100, "99+", 10 }, { 5000, "99+", 10 } };
    for (const auto& c : cases) {
        EXPECT_EQ(ChatListCell::badgeText(c.count), c.text) << c.count;
        EXPECT_EQ(ChatListCell::badgeFontSize(c.count), c.size) << c.count;
    }
}

class ChatTimeTextTest : public KestroTest { };

TEST_F(ChatTimeTextTest, TodayYesterdayAndEarlierDaysHaveTheirPatterns)
{
    setNow("2026-03-02 08:00:00");
    struct Case {
        const char* at;
        std::string expected;
    };
    const Case cases[] = {
        { "2026-03-02 00:00:00", "00:00" },
        { "2026-03-02 07:59:00", "07:59" },
        { "2026-03-02 23:59:00", "23:59" },
        // The last hour before midnight is yesterday, not today.
        { "2026-03-01 23:30:00", "昨天 23:30" },
        { "2026-03-01 00:30:00", "昨天 00:30" },
        { "2026-02-28 23:30:00", "2026-02-28 23:30" },
        { "2025-12-31 10:05:00", "2025-12-31 10:05" },
    };
    for (const auto& c : cases) {
        auto date = core::DateFormatter("yyyy-MM-dd HH:mm:ss").date(c.at);
        ASSERT_TRUE(date);
        EXPECT_EQ(chatTimeText(*date), c.expected) << c.at;
    }
    EXPECT_EQ(chatDateFromTimestamp(1772409600000LL).seconds, 1772409600.0);
    EXPECT_EQ(chatDateFromTimestamp(1772409600LL).seconds, 1772409600.0);
}

TEST_F(ChatTimeTextTest, ATwelveHourClockNamesThePartOfTheDay)
{
    setNow("2026-03-02 08:00:00");
    ASSERT_TRUE(device::Environment::current().apply(core::Value { { "clock", 12 } }));
    struct Case {
        const char* at;
        std::string expected;
    };
    const Case cases[] = {
        { "2026-03-02 00:30:00", "凌晨 12:30" },
        { "2026-03-02 06:59:00", "凌晨 6:59" },
        { "2026-03-02 07:00:00", "上午 7:00" },
        { "2026-03-02 11:59:00", "上午 11:59" },
        { "2026-03-02 12:00:00", "下午 12:00" },
        { "2026-03-02 17:59:00", "下午 5:59" },
        { "2026-03-02 18:00:00", "晚上 6:00" },
        { "2026-03-02 23:59:00", "晚上 11:59" },
        // The first hour of tomorrow still counts among today's evening hours.
        { "2026-03-03 00:10:00", "晚上 12:10" },
        { "2026-03-01 22:30:00", "昨天 10:30" },
        { "2026-03-01 00:05:00", "昨天 12:05" },
        // Earlier days keep the full 24-hour date and time.
        { "2026-02-28 15:30:00", "2026-02-28 15:30" },
        { "2026-03-03 01:00:00", "2026-03-03 01:00" },
    };
    for (const auto& c : cases) {
        auto date = core::DateFormatter("yyyy-MM-dd HH:mm:ss").date(c.at);
        ASSERT_TRUE(date);
        EXPECT_EQ(chatTimeText(*date), c.expected) << c.at;
    }
    // Back on a 24-hour clock the same time is written as before.
    ASSERT_TRUE(device::Environment::current().apply(core::Value { { "clock", 24 } }));
    EXPECT_EQ(chatTimeText(*core::DateFormatter("yyyy-MM-dd HH:mm:ss").date("2026-03-02 17:59:00")), "17:59");
}

} // namespace
} // namespace kestro::testing
