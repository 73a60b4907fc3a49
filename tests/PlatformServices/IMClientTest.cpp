#include "support/TestSupport.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Services/IM/Hub.h"
#include "Platform/Services/IM/Store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace kestro::testing;
using ::testing::ElementsAre;

namespace {

constexpr const char* kAppKey = "campus#kestroapp";

int code(const im::OptionalError& e)
{
    return e ? e->code : 0;
}

struct Recorder : im::ClientDelegate {
    std::vector<im::MessagePtr> received;
    std::vector<im::MessagePtr> commands;
    std::vector<std::vector<im::MessagePtr>> offline;
    int unreadChanges = 0;
    std::vector<std::pair<im::MessagePtr, im::OptionalError>> sent;
    std::vector<im::ReadAck> acks;
    int loginsElsewhere = 0;
    std::vector<im::OptionalError> willAuto, didAuto;
    std::vector<std::string> groupsLeft;
    std::vector<std::pair<std::string, std::optional<std::string>>> buddyRequests;
    std::vector<std::string> events;

    void didReceiveMessage(const im::MessagePtr& m) override { received.push_back(m); }
    void didReceiveCmdMessage(const im::MessagePtr& m) override { commands.push_back(m); }
    void didReceiveOfflineMessages(const std::vector<im::MessagePtr>& l) override { offline.push_back(l); }
    void didUnreadMessagesCountChanged() override { ++unreadChanges; }
    void didSendMessage(const im::MessagePtr& m, const im::OptionalError& e) override { sent.emplace_back(m, e); }
    void didReceiveHasReadResponse(const im::ReadAck& a) override { acks.push_back(a); }
    void didLoginFromOtherDevice() override { ++loginsElsewhere; }
    void willAutoLogin(const im::LoginInfo&, const im::OptionalError& e) override { willAuto.push_back(e); }
    void didAutoLogin(const im::LoginInfo&, const im::OptionalError& e) override { didAuto.push_back(e); }
    void didLeaveGroup(const std::string& id, const std::string&) override { groupsLeft.push_back(id); }
    void didReceiveBuddyRequest(const std::string& from, const std::optional<std::string>& m) override
    {
        buddyRequests.emplace_back(from, m);
    }
    void chatroomDidJoinOccupant(const im::Chatroom& r, const std::string& u) override
    {
        events.push_back("join " + r.chatroomId + " " + u);
    }
    void didBeKickedOutOfChatroom(const im::Chatroom& r) override { events.push_back("kicked " + r.chatroomId); }
    void didReceiveGroupRejectFrom(const std::string& id, const std::string& name, const std::string& reason) override
    {
        events.push_back("refused " + id + " " + name + " " + reason);
    }
    void didReceiveApplyToJoinGroup(const std::string& id, const std::string&, const std::string& applicant,
        const std::string&, const im::OptionalError& e) override
    {
        events.push_back("application " + id + " " + applicant + " " + std::to_string(code(e)));
    }
};

class IMClientTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        hub().reset();
        for (const char* name : { "alice", "bob", "carol" })
            ASSERT_TRUE(hub().registerAccount(name, std::string(name) + "-pw"));
        alice().addDelegate(aliceEvents);
    }
    void TearDown() override
    {
        m_bob.reset();
        hub().reset();
        KestroTest::TearDown();
    }

    // Runs what the clients handed to the main loop and what their requests to the service, which
    // wait off it, bring back to it, until nothing more comes.
    void settle()
    {
        for (int round = 0; round < 1000; ++round) {
            EXPECT_TRUE(waitFor([] { return core::dispatch::pendingJobs() == 0; }));
            if (core::RunLoop::main().runUntilIdle() == 0)
                return;
        }
        ADD_FAILURE() << "the clients kept handing work to the main loop";
    }

    static im::Hub& hub() { return im::Hub::shared(); }
    static im::Client& alice() { return im::Client::shared(); }

    // A second phone with its own store.
    im::Client& bob()
    {
        if (!m_bob) {
            m_bob = std::make_unique<im::Client>(hub(), m_home->path() / "bob-phone");
            m_bob->registerSDKWithAppKey(kAppKey);
            m_bob->addDelegate(bobEvents);
        }
        return *m_bob;
    }

    im::OptionalError login(im::Client& client, const std::string& name, const std::string& password = "")
    {
        client.registerSDKWithAppKey(kAppKey);
        std::optional<im::OptionalError> result;
        client.asyncLogin(name, password.empty() ? name + "-pw" : password,
            [&](const im::LoginInfo&, const im::OptionalError& e) { result = e; });
        settle();
        EXPECT_TRUE(result.has_value()) << "login did not complete";
        return result.value_or(im::Error { -1, "no completion" });
    }

    im::OptionalError logoff(im::Client& client, bool unbind)
    {
        std::optional<im::OptionalError> result;
        client.asyncLogoff(unbind, [&](const im::OptionalError& e) { result = e; });
        settle();
        EXPECT_TRUE(result.has_value()) << "logoff did not complete";
        return result.value_or(im::Error { -1, "no completion" });
    }

    im::MessagePtr sendText(im::Client& from, const std::string& to, const std::string& text,
        const core::Value& ext = nullptr)
    {
        auto m = from.sendMessage(im::Client::makeMessage(to, im::MessageBody::makeText(text), im::ChatType::Chat, ext));
        EXPECT_TRUE(waitFor([&] { return m->deliveryState != im::DeliveryState::Delivering; }));
        core::RunLoop::main().runUntilIdle();
        return m;
    }

    std::shared_ptr<Recorder> aliceEvents = std::make_shared<Recorder>();
    std::shared_ptr<Recorder> bobEvents = std::make_shared<Recorder>();
    std::unique_ptr<im::Client> m_bob;
};

TEST_F(IMClientTest, LoginReportsWhyItFails)
{
    std::optional<im::OptionalError> beforeRegistration;
    alice().asyncLogin("alice", "alice-pw", [&](const im::LoginInfo&, const im::OptionalError& e) { beforeRegistration = e; });
    settle();
    EXPECT_EQ(code(*beforeRegistration), im::kErrorNotRegistered);

    EXPECT_EQ(code(alice().registerSDKWithAppKey("no-separator")), im::kErrorNotRegistered);
    EXPECT_FALSE(alice().isRegistered());

    EXPECT_EQ(code(login(alice(), "alice", "wrong")), im::kErrorInvalidPassword);
    EXPECT_EQ(code(login(alice(), "nobody")), im::kErrorUserNotFound);
    device::Environment::current().setNetworkReachable(false);
    EXPECT_EQ(code(login(alice(), "alice")), im::kErrorServerNotReachable);
    device::Environment::current().setNetworkReachable(true);
    EXPECT_FALSE(alice().isLoggedIn());

    EXPECT_EQ(code(login(alice(), "alice")), 0);
    EXPECT_TRUE(alice().isLoggedIn());
    EXPECT_EQ(alice().currentUsername(), "alice");
    EXPECT_EQ(code(login(alice(), "bob")), im::kErrorAlreadyLoggedIn);
    EXPECT_EQ(alice().currentUsername(), "alice");
}

TEST_F(IMClientTest, LogoffUnbindsThePushTokenAndReportsNotLoggedInAfterwards)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    alice().bindDeviceToken("token-bytes");
    settle();
    EXPECT_EQ(hub().deviceTokenOf("alice"), "token-bytes");

    // Unbinding needs the service: offline the logoff fails and the session stays.
    device::Environment::current().setNetworkReachable(false);
    EXPECT_EQ(code(logoff(alice(), true)), im::kErrorServerNotReachable);
    EXPECT_TRUE(alice().isLoggedIn());
    device::Environment::current().setNetworkReachable(true);

    EXPECT_EQ(code(logoff(alice(), true)), 0);
    EXPECT_FALSE(alice().isLoggedIn());
    EXPECT_EQ(hub().deviceTokenOf("alice"), "");
    EXPECT_EQ(code(logoff(alice(), true)), im::kErrorNotLoggedIn);
    EXPECT_EQ(alice().log().count("logoff"), 3u);
}

TEST_F(IMClientTest, AutomaticLoginFlagAndSessionSurviveARelaunch)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    alice().setIsAutoLoginEnabled(true);

    relaunch();
    // A new process: nothing registered, nobody logged in, no delegates; the flag is on disk.
    EXPECT_FALSE(alice().isLoggedIn());
    EXPECT_FALSE(alice().isRegistered());
    EXPECT_EQ(alice().delegateCount(), 0u);
    EXPECT_TRUE(alice().isAutoLoginEnabled());

    auto events = std::make_shared<Recorder>();
    alice().registerSDKWithAppKey(kAppKey);
    alice().addDelegate(events);
    alice().applicationDidFinishLaunching();
    settle();
    ASSERT_EQ(events->willAuto.size(), 1u);
    EXPECT_EQ(code(events->willAuto[0]), 0);
    ASSERT_EQ(events->didAuto.size(), 1u);
    EXPECT_TRUE(alice().isLoggedIn());
    EXPECT_EQ(alice().currentUsername(), "alice");

    // Switched off, the next launch stays logged out.
    alice().setIsAutoLoginEnabled(false);
    relaunch();
    EXPECT_FALSE(alice().isAutoLoginEnabled());
    alice().registerSDKWithAppKey(kAppKey);
    alice().applicationDidFinishLaunching();
    settle();
    EXPECT_FALSE(alice().isLoggedIn());
}

TEST_F(IMClientTest, ASessionFileOverTheRecordLimitReadsAsNoSession)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    alice().setIsAutoLoginEnabled(true);
    // Grown past the limit of the app's own records (still well-formed JSON): a start must not read
    // hundreds of megabytes, so it counts as no session, as a damaged file does.
    auto path = core::AppHome::library() / "IM" / "session.json";
    auto text = core::files::read(path);
    ASSERT_TRUE(text);
    ASSERT_TRUE(core::files::writeAtomically(path, *text + std::string(core::files::kLargestRecord, ' ')));

    relaunch();
    EXPECT_FALSE(alice().isAutoLoginEnabled());
    alice().registerSDKWithAppKey(kAppKey);
    alice().applicationDidFinishLaunching();
    settle();
    EXPECT_FALSE(alice().isLoggedIn());
}

TEST_F(IMClientTest, AutomaticLoginFailsAfterALoginElsewhere)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    hub().simulateLoginElsewhere("alice");
    settle();
    EXPECT_EQ(aliceEvents->loginsElsewhere, 1);
    EXPECT_FALSE(alice().isLoggedIn());
    alice().setIsAutoLoginEnabled(true);

    relaunch();
    auto events = std::make_shared<Recorder>();
    alice().registerSDKWithAppKey(kAppKey);
    alice().addDelegate(events);
    alice().applicationDidFinishLaunching();
    settle();
    ASSERT_EQ(events->willAuto.size(), 1u);
    EXPECT_EQ(code(events->willAuto[0]), im::kErrorSessionExpired);
    ASSERT_EQ(events->didAuto.size(), 1u);
    EXPECT_EQ(code(events->didAuto[0]), im::kErrorSessionExpired);
    EXPECT_FALSE(alice().isLoggedIn());
}

TEST_F(IMClientTest, LoginOnASecondPhoneEndsTheFirstSession)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    im::Client otherPhone(hub(), m_home->path() / "other-phone");
    ASSERT_EQ(code(login(otherPhone, "alice")), 0);
    settle();
    EXPECT_EQ(aliceEvents->loginsElsewhere, 1);
    EXPECT_FALSE(alice().isLoggedIn());
    EXPECT_TRUE(otherPhone.isLoggedIn());
}

TEST_F(IMClientTest, TextWithExtTravelsBetweenPhonesWithUnreadCountsAndReadAcks)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    ASSERT_EQ(code(login(bob(), "bob")), 0);

    core::Value ext { { "user_name", "Alice Li" }, { "user_header", "http://127.0.0.1/a.png" }, { "user_sex", "" } };
    auto sent = sendText(alice(), "bob", "hi 'bob'; DROP TABLE messages; --", ext);
    EXPECT_EQ(sent->deliveryState, im::DeliveryState::Delivered);
    ASSERT_EQ(aliceEvents->sent.size(), 1u);
    EXPECT_EQ(aliceEvents->sent[0].first, sent); // the row follows the very object it shows
    EXPECT_FALSE(aliceEvents->sent[0].second);

    ASSERT_EQ(bobEvents->received.size(), 1u);
    auto got = bobEvents->received[0];
    EXPECT_EQ(got->from, "alice");
    EXPECT_EQ(got->conversationId, "alice");
    EXPECT_EQ(got->firstBody()->text, "hi 'bob'; DROP TABLE messages; --");
    EXPECT_EQ(got->ext, ext);
    EXPECT_FALSE(got->isRead);
    EXPECT_GE(bobEvents->unreadChanges, 1);
    EXPECT_EQ(bob().unreadMessagesCount(), 1);
    auto conversation = bob().conversationForChatter("alice", im::ChatType::Chat, false);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->unreadMessagesCount(), 1);
    EXPECT_EQ(conversation->latestMessage(), got);

    sendText(alice(), "bob", "second");
    EXPECT_EQ(bob().unreadMessagesCount(), 2);
    EXPECT_TRUE(conversation->markMessageAsRead(got->messageId));
    EXPECT_EQ(bob().unreadMessagesCount(), 1);
    EXPECT_TRUE(conversation->markAllMessagesAsRead());
    settle();
    EXPECT_EQ(bob().unreadMessagesCount(), 0);
    EXPECT_TRUE(got->isRead);
    // The sender's own messages never count as unread.
    EXPECT_EQ(alice().unreadMessagesCount(), 0);

    bob().sendReadAck(got);
    settle();
    ASSERT_EQ(aliceEvents->acks.size(), 1u);
    EXPECT_EQ(aliceEvents->acks[0].messageId, sent->messageId);
    EXPECT_TRUE(sent->isReadAcked);
}

TEST_F(IMClientTest, MessagesForAnAbsentAccountArriveAsOfflineMessagesAtLogin)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    sendText(alice(), "bob", "one");
    sendText(alice(), "bob", "two");
    EXPECT_EQ(hub().waitingMessageCount("bob"), 2u);

    ASSERT_EQ(code(login(bob(), "bob")), 0);
    settle();
    ASSERT_EQ(bobEvents->offline.size(), 1u);
    ASSERT_EQ(bobEvents->offline[0].size(), 2u);
    EXPECT_EQ(bobEvents->offline[0][0]->firstBody()->text, "one");
    EXPECT_EQ(bob().unreadMessagesCount(), 2);
    EXPECT_EQ(hub().waitingMessageCount("bob"), 0u);
}

TEST_F(IMClientTest, EveryBodyKindArrivesAndFilesCanBeFetched)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    ASSERT_EQ(code(login(bob(), "bob")), 0);
    auto picture = m_home->path() / "picture.jpg";
    auto voice = m_home->path() / "voice.amr";
    ASSERT_TRUE(core::files::writeAtomically(picture, "JPEG-BYTES"));
    ASSERT_TRUE(core::files::writeAtomically(voice, "#!AMR\nVOICE"));

    std::vector<im::MessageBody> bodies {
        im::MessageBody::makeImage(picture.string(), "image.jpg", { 640, 480 }),
        im::MessageBody::makeVoice(voice.string(), "audio", 3),
        im::MessageBody::makeVideo(picture.string(), "video.mp4", 12, { 320, 240 }),
        im::MessageBody::makeLocation(30.5, 114.3, "珞喻路1号"),
    };
    for (const auto& body : bodies)
        alice().sendMessage(im::Client::makeMessage("bob", body, im::ChatType::Chat));
    alice().sendMessage(im::Client::makeMessage("bob", im::MessageBody::makeCommand("TransferToKf"), im::ChatType::Chat));
    settle();

    ASSERT_EQ(bobEvents->received.size(), 4u);
    ASSERT_EQ(bobEvents->commands.size(), 1u);
    EXPECT_EQ(bobEvents->commands[0]->firstBody()->action, "TransferToKf");
    // Commands are not messages to read.
    EXPECT_EQ(bob().unreadMessagesCount(), 4);

    auto image = bobEvents->received[0];
    ASSERT_EQ(image->firstBody()->type, im::BodyType::Image);
    EXPECT_EQ(image->firstBody()->size.width, 640);
    EXPECT_EQ(image->firstBody()->localPath, "");
    EXPECT_EQ(image->firstBody()->downloadState, im::DownloadState::Pending);
    auto location = bobEvents->received[3];
    EXPECT_EQ(location->firstBody()->address, "珞喻路1号");
    EXPECT_DOUBLE_EQ(location->firstBody()->latitude, 30.5);
    EXPECT_EQ(bobEvents->received[1]->firstBody()->duration, 3);

    im::OptionalError fetchError { im::Error {} };
    bob().fetchMessageAttachment(image, [&](const im::MessagePtr&, const im::OptionalError& e) { fetchError = e; });
    settle();
    EXPECT_FALSE(fetchError);
    EXPECT_EQ(image->firstBody()->downloadState, im::DownloadState::Succeeded);
    EXPECT_EQ(core::files::read(image->firstBody()->localPath).value_or(""), "JPEG-BYTES");
    EXPECT_TRUE(core::files::isInside(image->firstBody()->localPath, m_home->path() / "bob-phone"));
    // The fetched state is stored: a fresh read of the message sees the file.
    EXPECT_EQ(bob().messageWithId(image->messageId)->firstBody()->localPath, image->firstBody()->localPath);
}

// A chat cleared, or a message deleted, while a send was still out stays so once the relay answers:
// the answer updates what is kept and brings back nothing that was deleted.
TEST_F(IMClientTest, AMessageDeletedWhileItsSendIsOutStaysDeletedWhenTheAnswerComes)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    ASSERT_EQ(code(login(bob(), "bob")), 0);
    for (bool wholeChat : { true, false }) {
        SCOPED_TRACE(wholeChat ? "the chat cleared" : "the message deleted");
        auto kept = sendText(alice(), "bob", "留着");
        auto m = alice().sendMessage(im::Client::makeMessage("bob", im::MessageBody::makeText("撤掉"), im::ChatType::Chat));
        // Still on the main loop: the answer can only be handled after this.
        auto conversation = alice().conversationForChatter("bob", im::ChatType::Chat);
        ASSERT_TRUE(wholeChat ? conversation->removeAllMessages() : conversation->removeMessage(m->messageId));
        settle();
        EXPECT_EQ(m->deliveryState, im::DeliveryState::Delivered) << "the send itself went through";
        EXPECT_FALSE(alice().messageWithId(m->messageId));
        auto latest = conversation->latestMessage();
        if (wholeChat)
            EXPECT_FALSE(latest);
        else
            EXPECT_TRUE(latest && latest->messageId == kept->messageId);
    }
}

TEST_F(IMClientTest, AFileThatCannotBeReadFailsTheSendAndCanBeResent)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    ASSERT_EQ(code(login(bob(), "bob")), 0);
    auto missing = m_home->path() / "gone.jpg";
    auto m = alice().sendMessage(
        im::Client::makeMessage("bob", im::MessageBody::makeImage(missing.string(), "image.jpg", { 1, 1 }), im::ChatType::Chat));
    settle();
    EXPECT_EQ(m->deliveryState, im::DeliveryState::Failed);
    EXPECT_EQ(code(aliceEvents->sent.back().second), im::kErrorAttachmentNotFound);

    ASSERT_TRUE(core::files::writeAtomically(missing, "late"));
    EXPECT_TRUE(alice().resendMessage(m));
    settle();
    EXPECT_EQ(m->deliveryState, im::DeliveryState::Delivered);
    EXPECT_FALSE(alice().resendMessage(m)); // delivered messages are not sent again
    EXPECT_EQ(bobEvents->received.size(), 1u);
}

TEST_F(IMClientTest, ForbiddenWordsAndUnknownReceiversFailTheSend)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    hub().setForbiddenWords({ "badword" });
    struct Case {
        std::string to;
        std::string text;
        int code;
    };
    for (const auto& c : std::vector<Case> { { "bob", "a badword here", im::kErrorMessageRejected },
             { "nobody", "hello", im::kErrorUserNotFound }, { "bob", "fine", 0 } }) {
        auto m = sendText(alice(), c.to, c.text);
        EXPECT_EQ(code(aliceEvents->sent.back().second), c.code) << c.text;
        EXPECT_EQ(m->deliveryState, c.code ? im::DeliveryState::Failed : im::DeliveryState::Delivered) << c.text;
    }
    device::Environment::current().setNetworkReachable(false);
    auto offline = sendText(alice(), "bob", "no network");
    EXPECT_EQ(offline->deliveryState, im::DeliveryState::Failed);
    EXPECT_EQ(code(aliceEvents->sent.back().second), im::kErrorServerNotReachable);
}

TEST_F(IMClientTest, DeletingAConversationWithItsMessagesForgetsThem)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    ASSERT_EQ(code(login(bob(), "bob")), 0);
    im::Client carol(hub(), m_home->path() / "carol-phone");
    ASSERT_EQ(code(login(carol, "carol")), 0);
    sendText(alice(), "bob", "one");
    sendText(carol, "bob", "from carol");
    ASSERT_EQ(bob().conversations().size(), 2u);
    ASSERT_EQ(bob().unreadMessagesCount(), 2);

    // Removed from the list only: the messages stay and come back with the next one.
    EXPECT_TRUE(bob().removeConversation("carol", false));
    EXPECT_EQ(bob().conversations().size(), 1u);
    EXPECT_EQ(bob().unreadMessagesCount(), 1);

    EXPECT_TRUE(bob().removeConversation("alice", true));
    EXPECT_TRUE(bob().conversations().empty());
    EXPECT_EQ(bob().unreadMessagesCount(), 0);
    sendText(alice(), "bob", "two");
    auto again = bob().conversationForChatter("alice", im::ChatType::Chat, false);
    ASSERT_TRUE(again);
    auto page = again->loadMoreMessagesFrom(INT64_MAX, 20);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0]->firstBody()->text, "two");

    EXPECT_FALSE(bob().removeConversation("nobody", true));
}

TEST_F(IMClientTest, PagesOfOlderMessagesComeOldestFirst)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    for (int i = 0; i < 25; ++i) {
        m_clock->advance(1);
        sendText(alice(), "bob", "m" + std::to_string(i));
    }
    auto conversation = alice().conversationForChatter("bob", im::ChatType::Chat);
    auto first = conversation->loadMoreMessagesFrom(std::llround(core::Date::now().seconds * 1000) + 1, 20);
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first.front()->firstBody()->text, "m5");
    EXPECT_EQ(first.back()->firstBody()->text, "m24");
    auto older = conversation->loadMoreMessagesFrom(first.front()->timestamp, 20);
    ASSERT_EQ(older.size(), 5u);
    EXPECT_EQ(older.front()->firstBody()->text, "m0");
    EXPECT_TRUE(conversation->loadMoreMessagesFrom(older.front()->timestamp, 20).empty());
    // Loading the same message twice gives the same object.
    EXPECT_EQ(conversation->latestMessage(), first.back());
}

TEST_F(IMClientTest, GroupsChatRoomsAndConversationExt)
{
    ASSERT_TRUE(hub().createGroup({ "g1", "Class One", true, "carol", { "alice", "bob" } }));
    ASSERT_TRUE(hub().createChatroom({ "room1", "Help desk" }));
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    ASSERT_EQ(code(login(bob(), "bob")), 0);

    std::vector<im::Group> fetched;
    alice().asyncFetchMyGroupsList([&](const std::vector<im::Group>& g, const im::OptionalError&) { fetched = g; });
    settle();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].subject, "Class One");
    ASSERT_EQ(alice().groupList().size(), 1u);

    alice().sendMessage(im::Client::makeMessage("g1", im::MessageBody::makeText("hello class"), im::ChatType::GroupChat));
    settle();
    ASSERT_EQ(bobEvents->received.size(), 1u);
    EXPECT_EQ(bobEvents->received[0]->conversationId, "g1");
    EXPECT_EQ(bobEvents->received[0]->groupSenderName, "alice");
    auto conversation = bob().conversationForChatter("g1", im::ChatType::GroupChat, false);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->type(), im::ChatType::GroupChat);
    EXPECT_TRUE(conversation->setExt({ { "groupSubject", "Class One" }, { "isPublic", true } }));
    EXPECT_EQ(bob().conversationForChatter("g1", im::ChatType::GroupChat)->ext()["groupSubject"], "Class One");

    hub().removeGroupMember("g1", "bob", "removed");
    settle();
    EXPECT_THAT(bobEvents->groupsLeft, ElementsAre("g1"));

    // Chat rooms: a second join reports 1042 with the room; leaving twice reports not in it.
    std::vector<int> codes;
    auto record = [&](const std::optional<im::Chatroom>&, const im::OptionalError& e) { codes.push_back(code(e)); };
    // Each phone asks in turn (a phone's own requests are answered in the order it asked).
    alice().asyncJoinChatroom("room1", record);
    settle();
    bob().asyncJoinChatroom("room1", record);
    settle();
    alice().asyncJoinChatroom("room1", record);
    alice().asyncLeaveChatroom("room1", record);
    alice().asyncLeaveChatroom("room1", record);
    alice().asyncLeaveChatroom("", record);
    settle();
    EXPECT_THAT(codes, ElementsAre(0, 0, im::kErrorChatroomAlreadyJoined, 0, im::kErrorNotInChatroom, im::kErrorChatroomNotFound));
    EXPECT_THAT(aliceEvents->events, ElementsAre("join room1 bob"));
    EXPECT_TRUE(hub().kickFromChatroom("room1", "bob"));
    hub().simulateGroupJoinRefused("bob", "g2", "Class Two", "");
    hub().simulateGroupJoinApplication("bob", "g2", "Class Two", "carol", "let me in", im::Error { im::kErrorGeneral, "x" });
    settle();
    EXPECT_THAT(bobEvents->events, ElementsAre("kicked room1", "refused g2 Class Two ", "application g2 carol 1000"));
}

TEST_F(IMClientTest, BuddyRequestsKeepTheDifferenceBetweenNoMessageAndAnEmptyOne)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    ASSERT_EQ(code(login(bob(), "bob")), 0);
    EXPECT_FALSE(alice().addBuddy("bob", std::nullopt));
    auto carol = std::make_unique<im::Client>(hub(), m_home->path() / "carol-phone");
    ASSERT_EQ(code(login(*carol, "carol")), 0);
    EXPECT_FALSE(carol->addBuddy("bob", std::string()));
    settle();
    ASSERT_EQ(bobEvents->buddyRequests.size(), 2u);
    EXPECT_FALSE(bobEvents->buddyRequests[0].second.has_value());
    EXPECT_EQ(bobEvents->buddyRequests[1].second, std::optional<std::string>(""));

    EXPECT_FALSE(bob().acceptBuddyRequest("alice"));
    EXPECT_THAT(alice().buddyList(), ElementsAre("bob"));
    EXPECT_EQ(code(bob().acceptBuddyRequest("alice")), im::kErrorBuddyRequestNotFound);
    EXPECT_EQ(code(alice().addBuddy("bob", std::string("again"))), im::kErrorAlreadyBuddies);
}

TEST_F(IMClientTest, ADelegateRegisteredTwiceHearsOnceAndAGoneOneHearsNothing)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    ASSERT_EQ(code(login(bob(), "bob")), 0);
    bob().removeDelegate(bobEvents.get());
    bob().addDelegate(bobEvents);
    bob().addDelegate(bobEvents);
    EXPECT_EQ(bob().delegateCount(), 1u);
    auto transient = std::make_shared<Recorder>();
    bob().addDelegate(transient);
    std::weak_ptr<Recorder> weak = transient;
    transient.reset();
    sendText(alice(), "bob", "once");
    EXPECT_EQ(bobEvents->received.size(), 1u);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(bob().delegateCount(), 1u);
}

TEST_F(IMClientTest, OutsideNamesNeverLeaveTheStoreFolder)
{
    im::Error error;
    EXPECT_FALSE(hub().registerAccount("../evil", "x", &error));
    EXPECT_EQ(error.code, im::kErrorInvalidUsername);
    EXPECT_EQ(code(login(alice(), "../../etc")), im::kErrorInvalidUsername);

    ASSERT_EQ(code(login(alice(), "alice")), 0);
    ASSERT_EQ(code(login(bob(), "bob")), 0);
    auto file = m_home->path() / "f.bin";
    ASSERT_TRUE(core::files::writeAtomically(file, "bytes"));
    auto m = im::Client::makeMessage("bob", im::MessageBody::makeFile(file.string(), "../../../../escape.sh"), im::ChatType::Chat);
    m->messageId = "../../../outside";
    alice().sendMessage(m);
    settle();
    ASSERT_EQ(bobEvents->received.size(), 1u);
    bob().fetchMessageAttachment(bobEvents->received[0]);
    settle();
    auto local = bobEvents->received[0]->firstBody()->localPath;
    ASSERT_FALSE(local.empty());
    EXPECT_TRUE(core::files::isInside(local, m_home->path() / "bob-phone" / "bob" / "files")) << local;
}

TEST_F(IMClientTest, LifeCycleAndPushCallsAreRecorded)
{
    alice().registerSDKWithAppKey(kAppKey, { "kestro-distribution", true });
    alice().setIsAutoFetchBuddyList(true);
    alice().applicationDidFinishLaunching({ { "remote", nullptr } });
    alice().applicationEvent(im::AppEvent::DidEnterBackground);
    alice().applicationEvent(im::AppEvent::DidEnterBackground);
    alice().didFailToRegisterForRemoteNotifications("no push here");
    EXPECT_THAT(alice().log().names(),
        ElementsAre("registerSDKWithAppKey", "setIsAutoFetchBuddyList", "applicationDidFinishLaunching",
            "application.didEnterBackground", "application.didEnterBackground", "didFailToRegisterForRemoteNotifications"));
    auto reg = alice().log().callsNamed("registerSDKWithAppKey").at(0).args;
    EXPECT_EQ(reg["apnsCertName"], "kestro-distribution");
    // The key itself is configuration and stays out of the record.
    EXPECT_EQ(reg.dump().find("kestroapp"), std::string::npos);
}

} // namespace

namespace {

TEST_F(IMClientTest, TheServiceOutlivesARelaunchButAnotherHomeHasItsOwn)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    sendText(alice(), "bob", "waiting for bob");
    ASSERT_EQ(hub().waitingMessageCount("bob"), 1u);

    relaunch();
    EXPECT_TRUE(hub().hasAccount("alice"));
    EXPECT_EQ(hub().waitingMessageCount("bob"), 1u);
    EXPECT_FALSE(hub().isOnline("alice")); // the old process's connection is gone

    TempDir otherPhone;
    core::AppHome::set(otherPhone.path());
    EXPECT_FALSE(hub().hasAccount("alice"));
    EXPECT_EQ(hub().waitingMessageCount("bob"), 0u);
    core::AppHome::set(m_home->path());
}

} // namespace

namespace {

TEST_F(IMClientTest, BackgroundReadersSeeConsistentCountsWhileMessagesArrive)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    ASSERT_EQ(code(login(bob(), "bob")), 0);
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::atomic<int> bad { 0 };
    im::Client* reader = &bob();
    // The tab root sums unread counts off the main loop while the chat list reads pages.
    core::dispatch::global().async([&] {
        while (!stop) {
            int total = 0;
            for (const auto& c : reader->conversations()) {
                total += c->unreadMessagesCount();
                auto page = c->loadMoreMessagesFrom(INT64_MAX, 20);
                if (page.size() > 20)
                    ++bad;
            }
            if (total < 0 || total > 30)
                ++bad;
            ++reads;
        }
    });
    for (int i = 0; i < 30; ++i)
        sendText(alice(), "bob", "n" + std::to_string(i));
    waitFor([&] { return reads.load() > 5; });
    stop = true;
    core::dispatch::drainGlobal();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(bob().unreadMessagesCount(), 30);
}

} // namespace

namespace {

// A hub whose answers to what waits follow a script: each ask takes the next entry (past its end the
// hub answers itself). The clock time of every ask is kept.
class ScriptedWaitingHub : public im::Hub {
public:
    struct Answer {
        bool fails = false;
        long long through = 0; // an answer's position: past the one asked from, a batch was handed out
    };
    std::vector<Answer> script;
    std::vector<double> askedAt;

    im::WaitingEvents takeWaiting(const std::string& username, long long acknowledged) override
    {
        size_t n = askedAt.size();
        askedAt.push_back(core::Clock::current().now().seconds);
        if (n >= script.size())
            return im::Hub::takeWaiting(username, acknowledged);
        im::WaitingEvents w;
        w.through = script[n].fails ? acknowledged : script[n].through;
        if (script[n].fails)
            w.error = im::makeError(im::kErrorServerNotReachable, "no answer");
        return w;
    }
};

TEST_F(IMClientTest, WhatWaitedIsAskedForAgainAfterPausesThatDoubleUpToAMinuteAndStartAgainAfterABatch)
{
    const ScriptedWaitingHub::Answer fail { true, 0 }, nothing { false, 0 }, batch { false, 1 };
    struct Case {
        const char* what;
        std::vector<ScriptedWaitingHub::Answer> answers;
        std::vector<double> askedAt; // seconds after the login
    } cases[] = {
        { "failures in a row", { fail, fail, fail, fail, fail, fail, fail, fail, nothing }, { 0, 2, 6, 14, 30, 62, 122, 182, 242 } },
        // The batch is stored and the ask that acknowledges it fails: the count starts from there.
        { "a batch between failures", { fail, fail, batch, fail, nothing }, { 0, 2, 6, 6, 8 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWaitingHub service;
        ASSERT_TRUE(service.registerAccount("alice", "alice-pw"));
        service.script = c.answers;
        im::Client phone(service, m_home->path() / (std::string("phone ") + c.what));
        double start = core::Clock::current().now().seconds;
        ASSERT_EQ(code(login(phone, "alice")), 0);
        for (int second = 0; second < 300 && service.askedAt.size() < c.askedAt.size(); ++second) {
            core::RunLoop::main().advance(1);
            settle();
        }
        std::vector<double> asked;
        for (double t : service.askedAt)
            asked.push_back(t - start);
        EXPECT_EQ(asked, c.askedAt);
        // Once taken, nothing more is asked.
        core::RunLoop::main().advance(300);
        settle();
        EXPECT_EQ(service.askedAt.size(), c.askedAt.size());
    }
}

// A hub that holds every message it is handed until opened, and counts the hand-overs by id.
class GatedHub : public im::Hub {
public:
    im::OptionalError accept(const std::string& sender, im::Message& message, const std::vector<std::string>& files,
        const std::vector<std::string>& thumbnails) override
    {
        {
            std::unique_lock lock(m_mutex);
            ++m_handedOver[message.messageId];
            ++m_held;
            m_changed.wait(lock, [&] { return m_open; });
            --m_held;
        }
        return im::Hub::accept(sender, message, files, thumbnails);
    }
    void setOpen(bool open)
    {
        std::lock_guard lock(m_mutex);
        m_open = open;
        m_changed.notify_all();
    }
    int held()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    int handedOver(const std::string& id)
    {
        std::lock_guard lock(m_mutex);
        return m_handedOver[id];
    }
    ~GatedHub() override { setOpen(true); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_held = 0;
    std::map<std::string, int> m_handedOver;
};

TEST_F(IMClientTest, AMessageOnItsWayWhenTheSessionEndsIsNotSentAgainWhenTheNextOneStarts)
{
    GatedHub service;
    for (const char* name : { "alice", "bob" })
        ASSERT_TRUE(service.registerAccount(name, std::string(name) + "-pw"));
    im::Client phone(service, m_home->path() / "gated-phone");
    ASSERT_EQ(code(login(phone, "alice")), 0);
    service.setOpen(false);
    auto message = phone.sendMessage(im::Client::makeMessage("bob", im::MessageBody::makeText("on its way"), im::ChatType::Chat));
    ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));

    // Another device takes the session, and this phone logs in again while the send still waits.
    service.simulateLoginElsewhere("alice");
    ASSERT_TRUE(waitFor([&] { return !phone.isLoggedIn(); }));
    std::optional<im::OptionalError> again;
    phone.asyncLogin("alice", "alice-pw", [&](const im::LoginInfo&, const im::OptionalError& e) { again = e; });
    ASSERT_TRUE(waitFor([&] { return again.has_value(); }));
    EXPECT_FALSE(*again);

    service.setOpen(true);
    ASSERT_TRUE(waitFor([&] { return message->deliveryState != im::DeliveryState::Delivering; }));
    settle();
    EXPECT_EQ(message->deliveryState, im::DeliveryState::Delivered);
    EXPECT_EQ(service.handedOver(message->messageId), 1);
    EXPECT_EQ(phone.messageWithId(message->messageId)->deliveryState, im::DeliveryState::Delivered);
}

// What the phone hears of a send whose request went out and whose answer was lost on the way back.
im::Error lostAnswer()
{
    auto error = im::makeError(im::kErrorServerNotReachable, "the answer was lost");
    error.answerLost = true;
    return error;
}

// A hub that takes every message it is handed, but whose answers are lost on the way back (as the
// phone sees it: the service cannot be reached) while `losing` is set.
class LosingHub : public im::Hub {
public:
    std::atomic<bool> losing { true };

    im::OptionalError accept(const std::string& sender, im::Message& message, const std::vector<std::string>& files,
        const std::vector<std::string>& thumbnails) override
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_handedOver[message.messageId];
        }
        auto error = im::Hub::accept(sender, message, files, thumbnails);
        if (losing)
            return lostAnswer();
        return error;
    }
    int handedOver(const std::string& id)
    {
        std::lock_guard lock(m_mutex);
        return m_handedOver[id];
    }

private:
    std::mutex m_mutex;
    std::map<std::string, int> m_handedOver;
};

TEST_F(IMClientTest, AMessageWhoseAnswerDidNotComeShowsFailedAndTheNextProcessSendsItAgainUnderItsId)
{
    LosingHub service;
    for (const char* name : { "alice", "bob" })
        ASSERT_TRUE(service.registerAccount(name, std::string(name) + "-pw"));
    auto dir = m_home->path() / "losing-phone";
    auto phone = std::make_unique<im::Client>(service, dir);
    ASSERT_EQ(code(login(*phone, "alice")), 0);
    auto message = sendText(*phone, "bob", "on its way");
    std::string id = message->messageId;
    EXPECT_EQ(message->deliveryState, im::DeliveryState::Failed);
    // The service may hold it: said so, unlike a message that did not go out.
    EXPECT_TRUE(message->answerLost);
    // Read afresh, it still offers to be sent again; a new session of this process leaves that to
    // the person.
    message.reset();
    EXPECT_EQ(phone->messageWithId(id)->deliveryState, im::DeliveryState::Failed);
    EXPECT_TRUE(phone->messageWithId(id)->answerLost);
    ASSERT_EQ(code(logoff(*phone, false)), 0);
    ASSERT_EQ(code(login(*phone, "alice")), 0);
    EXPECT_EQ(service.handedOver(id), 1);
    EXPECT_EQ(phone->messageWithId(id)->deliveryState, im::DeliveryState::Failed);
    EXPECT_TRUE(phone->messageWithId(id)->answerLost);

    // The next process sends it again under its id: the service answers as the first time, and
    // the receiver has it once.
    phone.reset();
    service.losing = false;
    im::Client next(service, dir);
    ASSERT_EQ(code(login(next, "alice")), 0);
    ASSERT_TRUE(waitFor([&] { return service.handedOver(id) == 2; }));
    settle();
    EXPECT_EQ(next.messageWithId(id)->deliveryState, im::DeliveryState::Delivered);
    EXPECT_EQ(service.waitingMessageCount("bob"), 1u);
}

// The service may hold a message whose answer was lost until it answers a send of it: a resend
// that does not go out tells nothing, one it answers settles it, and the receiver has it once.
TEST_F(IMClientTest, AMessageWhoseAnswerWasLostMayBeHeldUntilTheServiceAnswersASendOfIt)
{
    LosingHub service;
    for (const char* name : { "alice", "bob" })
        ASSERT_TRUE(service.registerAccount(name, std::string(name) + "-pw"));
    im::Client phone(service, m_home->path() / "losing-phone");
    ASSERT_EQ(code(login(phone, "alice")), 0);
    auto message = sendText(phone, "bob", "on its way");
    ASSERT_TRUE(message->answerLost);

    device::Environment::current().setNetworkReachable(false);
    ASSERT_TRUE(phone.resendMessage(message));
    ASSERT_TRUE(waitFor([&] { return message->deliveryState != im::DeliveryState::Delivering; }));
    settle();
    EXPECT_EQ(service.handedOver(message->messageId), 1);
    EXPECT_EQ(message->deliveryState, im::DeliveryState::Failed);
    EXPECT_TRUE(message->answerLost) << "a resend that did not go out said the service holds nothing";

    device::Environment::current().setNetworkReachable(true);
    service.losing = false;
    ASSERT_TRUE(phone.resendMessage(message));
    ASSERT_TRUE(waitFor([&] { return message->deliveryState != im::DeliveryState::Delivering; }));
    settle();
    EXPECT_EQ(message->deliveryState, im::DeliveryState::Delivered);
    EXPECT_FALSE(message->answerLost);
    EXPECT_EQ(service.handedOver(message->messageId), 2);
    EXPECT_EQ(service.waitingMessageCount("bob"), 1u);
}

// A hub that holds each message it is handed (numbered from 1 in the order handed over) until the
// test lets it go: taken, or with its answer lost on the way back.
class HeldAnswersHub : public im::Hub {
public:
    im::OptionalError accept(const std::string& sender, im::Message& message, const std::vector<std::string>& files,
        const std::vector<std::string>& thumbnails) override
    {
        bool lost;
        {
            std::unique_lock lock(m_mutex);
            int ticket = ++m_handed;
            m_changed.wait(lock, [&] { return m_all || m_released.contains(ticket); });
            lost = m_released[ticket];
        }
        if (lost)
            return lostAnswer();
        return im::Hub::accept(sender, message, files, thumbnails);
    }
    void release(int ticket, bool lost)
    {
        std::lock_guard lock(m_mutex);
        m_released[ticket] = lost;
        m_changed.notify_all();
    }
    // Lets every message go, taken, from now on.
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        m_all = true;
        m_changed.notify_all();
    }
    int handed()
    {
        std::lock_guard lock(m_mutex);
        return m_handed;
    }
    ~HeldAnswersHub() override { releaseAll(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_handed = 0;
    bool m_all = false;
    std::map<int, bool> m_released; // ticket -> its answer lost
};

// Messages go one after the other: one sent behind a message whose answer did not come ends with it
// (not handed to the service for a wait of its own), offered to be sent again, and kept as on its
// way, so the next process sends both. It is behind from the moment it is sent, whether the main
// loop routes it to the line of sends before the first's wait ends or only after.
TEST_F(IMClientTest, AMessageSentBehindOneLeftUnansweredEndsWithItAndTheNextProcessSendsBoth)
{
    // Waits without running the main loop, so that what the send posted to it stays unrun.
    auto waitOffTheLoop = [](const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    for (bool routedBeforeTheFirstEnds : { true, false }) {
        SCOPED_TRACE(routedBeforeTheFirstEnds ? "routed before the first send's wait ends" : "routed after it ends");
        HeldAnswersHub service;
        for (const char* name : { "alice", "bob" })
            ASSERT_TRUE(service.registerAccount(name, std::string(name) + "-pw"));
        auto dir = m_home->path() / (routedBeforeTheFirstEnds ? "held-phone-early" : "held-phone-late");
        auto phone = std::make_unique<im::Client>(service, dir);
        // Whatever fails below, nothing stays held for the phone's end to wait for.
        struct Open {
            HeldAnswersHub& service;
            ~Open() { service.releaseAll(); }
        } open { service };
        ASSERT_EQ(code(login(*phone, "alice")), 0);
        auto first = phone->sendMessage(im::Client::makeMessage("bob", im::MessageBody::makeText("明天见"), im::ChatType::Chat));
        ASSERT_TRUE(waitFor([&] { return service.handed() == 1; }));
        auto behind = phone->sendMessage(im::Client::makeMessage("bob", im::MessageBody::makeText("八点见"), im::ChatType::Chat));
        if (routedBeforeTheFirstEnds)
            core::RunLoop::main().runUntilIdle();
        service.release(1, true);
        // The first's wait ends while the main loop is held; routed late, the message behind reaches
        // the line of sends only now.
        ASSERT_TRUE(waitOffTheLoop([] { return core::dispatch::pendingJobs() == 0; }));
        settle();
        EXPECT_EQ(first->deliveryState, im::DeliveryState::Failed);
        EXPECT_EQ(behind->deliveryState, im::DeliveryState::Failed);
        // The first went out and may be held; the one behind it did not go.
        EXPECT_TRUE(first->answerLost);
        EXPECT_FALSE(behind->answerLost);
        EXPECT_EQ(service.handed(), 1) << "the message behind went to the silent service too";
        // Sent after the wait ended, a message goes to the service.
        auto after = phone->sendMessage(im::Client::makeMessage("bob", im::MessageBody::makeText("收到"), im::ChatType::Chat));
        ASSERT_TRUE(waitFor([&] { return service.handed() == 2; }));
        service.release(2, false);
        settle();
        EXPECT_EQ(after->deliveryState, im::DeliveryState::Delivered);

        service.releaseAll();
        phone.reset();
        im::Client next(service, dir);
        ASSERT_EQ(code(login(next, "alice")), 0);
        settle();
        EXPECT_EQ(service.handed(), 4);
        EXPECT_EQ(next.messageWithId(first->messageId)->deliveryState, im::DeliveryState::Delivered);
        EXPECT_EQ(next.messageWithId(behind->messageId)->deliveryState, im::DeliveryState::Delivered);
        EXPECT_EQ(service.waitingMessageCount("bob"), 3u);
    }
}

// A send of the last process left unanswered says nothing of the service to the next process: held
// until the next has queued a message behind its own send, it ends without ending that message.
TEST_F(IMClientTest, ASendTheLastProcessLeftUnansweredEndsNoSendOfTheNext)
{
    auto service = std::make_shared<HeldAnswersHub>();
    for (const char* name : { "alice", "bob" })
        ASSERT_TRUE(service->registerAccount(name, std::string(name) + "-pw"));
    struct Restore {
        std::shared_ptr<HeldAnswersHub> service;
        ~Restore()
        {
            service->releaseAll();
            im::Client::shared().setTransport(nullptr);
        }
    } restore { service };
    alice().setTransport(service);
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    alice().sendMessage(im::Client::makeMessage("bob", im::MessageBody::makeText("明天见"), im::ChatType::Chat));
    ASSERT_TRUE(waitFor([&] { return service->handed() == 1; }));

    // The process ends with the send held; the next one sends it again, and another behind it.
    relaunch();
    alice().registerSDKWithAppKey(kAppKey);
    alice().asyncLogin("alice", "alice-pw", [](const im::LoginInfo&, const im::OptionalError&) { });
    ASSERT_TRUE(waitFor([&] { return service->handed() == 2; }));
    auto behind = alice().sendMessage(im::Client::makeMessage("bob", im::MessageBody::makeText("八点见"), im::ChatType::Chat));
    // The last process's send ends unanswered, and its job is over, before the next process's
    // queue moves on: the resend waiting and the message behind it are all that is left.
    service->release(1, true);
    ASSERT_TRUE(waitFor([] { return core::dispatch::pendingJobs() == 2; }));
    service->release(2, false);
    EXPECT_TRUE(waitFor([&] { return service->handed() == 3; })) << "the message behind the resend was not sent";
    service->release(3, false);
    settle();
    EXPECT_EQ(behind->deliveryState, im::DeliveryState::Delivered);
}

TEST_F(IMClientTest, AMessageLeftDeliveringWhereNothingSendsItCanBeSentAgain)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    // What a process that ended before the service's answer left in the account's database.
    im::Message left;
    left.messageId = im::newMessageId();
    left.conversationId = left.to = "bob";
    left.from = "alice";
    left.timestamp = 1772409600000;
    left.bodies.push_back(im::MessageBody::makeText("left on its way"));
    left.isOutgoing = left.isRead = true;
    left.deliveryState = im::DeliveryState::Delivering;
    {
        auto store = im::Store::open(core::AppHome::library() / "IM" / "alice" / "im.sqlite");
        ASSERT_TRUE(store);
        store->ensureConversation("bob", im::ChatType::Chat);
        ASSERT_TRUE(store->saveMessage(left));
    }
    auto message = alice().messageWithId(left.messageId);
    ASSERT_TRUE(message);
    ASSERT_TRUE(alice().resendMessage(message));
    ASSERT_TRUE(waitFor([&] { return message->deliveryState != im::DeliveryState::Delivering; }));
    settle();
    EXPECT_EQ(message->deliveryState, im::DeliveryState::Delivered);
    EXPECT_EQ(hub().waitingMessageCount("bob"), 1u);
    // Once on its way it is not sent twice.
    EXPECT_FALSE(alice().resendMessage(message));
}

TEST_F(IMClientTest, ALoginTheServiceCannotBeReachedForOpensThePhonesConversationsAndEndsWhenItIsBack)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    ASSERT_EQ(code(login(bob(), "bob")), 0);
    auto mine = sendText(alice(), "bob", "see you at eight");
    sendText(bob(), "alice", "ok");

    // The app ends; bob writes while it is away, and it starts again without a network.
    relaunch();
    auto events = std::make_shared<Recorder>();
    alice().addDelegate(events);
    sendText(bob(), "alice", "back soon");
    device::Environment::current().setNetworkReachable(false);
    EXPECT_EQ(code(login(alice(), "alice")), im::kErrorServerNotReachable);
    EXPECT_FALSE(alice().isLoggedIn());
    EXPECT_TRUE(alice().isWaitingForService());
    EXPECT_EQ(alice().currentUsername(), "alice");
    auto conversations = alice().conversations();
    ASSERT_EQ(conversations.size(), 1u);
    auto shown = conversations[0]->latestMessage();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->firstBody()->text, "ok");
    EXPECT_EQ(alice().messageWithId(mine->messageId)->deliveryState, im::DeliveryState::Delivered);
    EXPECT_EQ(alice().unreadMessagesCount(), 1);

    // Written meanwhile: kept, failed, to be sent again by hand.
    auto offline = sendText(alice(), "bob", "are you there");
    EXPECT_EQ(offline->deliveryState, im::DeliveryState::Failed);
    ASSERT_FALSE(events->sent.empty());
    EXPECT_EQ(code(events->sent.back().second), im::kErrorServerNotReachable);
    EXPECT_TRUE(alice().messageWithId(offline->messageId));

    device::Environment::current().setNetworkReachable(true);
    ASSERT_TRUE(waitFor([] { return alice().isLoggedIn(); }));
    settle();
    EXPECT_FALSE(alice().isWaitingForService());
    ASSERT_EQ(events->offline.size(), 1u);
    EXPECT_EQ(events->offline[0].at(0)->firstBody()->text, "back soon");
    // The messages handed out while away are the ones the client changes from now on.
    EXPECT_EQ(alice().conversationForChatter("bob", im::ChatType::Chat, false)->loadMoreMessagesFrom(INT64_MAX, 10).at(1), shown);
    EXPECT_TRUE(alice().resendMessage(offline));
    ASSERT_TRUE(waitFor([&] { return offline->deliveryState == im::DeliveryState::Delivered; }));
}

// A hub that cannot be reached for logins while `away` is set, and holds one account's logins
// unanswered while `holding` is set.
class AwayHub : public im::Hub {
public:
    std::atomic<bool> away { false };

    im::LoginResult login(im::TransportListener* client, const std::string& username, const std::string& password) override
    {
        if (away)
            return { {}, im::makeError(im::kErrorServerNotReachable, "the service is away") };
        {
            std::unique_lock lock(m_mutex);
            if (username == m_heldAccount) {
                ++m_held;
                m_changed.wait(lock, [&] { return m_heldAccount.empty(); });
                --m_held;
            }
        }
        return im::Hub::login(client, username, password);
    }
    void hold(const std::string& account)
    {
        std::lock_guard lock(m_mutex);
        m_heldAccount = account;
        m_changed.notify_all();
    }
    int held()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    ~AwayHub() override { hold(""); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_heldAccount;
    int m_held = 0;
};

// Another account signs in on the phone while the first one's login waits for the service: from
// then on the phone holds the new account's conversations, before its login is answered.
TEST_F(IMClientTest, SigningInAsAnotherAccountWhileTheFirstWaitsForTheServiceClosesTheFirstsConversations)
{
    AwayHub service;
    for (const char* name : { "alice", "bob" })
        ASSERT_TRUE(service.registerAccount(name, std::string(name) + "-pw"));
    auto dir = m_home->path() / "shared-phone";
    auto phone = std::make_unique<im::Client>(service, dir);
    ASSERT_EQ(code(login(*phone, "alice")), 0);
    std::string mine = sendText(*phone, "bob", "see you at eight")->messageId;
    phone.reset();

    // The next start cannot reach the service: alice's conversations show meanwhile.
    service.away = true;
    im::Client next(service, dir);
    ASSERT_EQ(code(login(next, "alice")), im::kErrorServerNotReachable);
    ASSERT_TRUE(next.isWaitingForService());
    ASSERT_EQ(next.conversations().size(), 1u);
    ASSERT_TRUE(next.messageWithId(mine));

    service.away = false;
    service.hold("bob");
    std::optional<im::OptionalError> bobsLogin;
    next.asyncLogin("bob", "bob-pw", [&](const im::LoginInfo&, const im::OptionalError& e) { bobsLogin = e; });
    ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(next.currentUsername(), "bob");
    EXPECT_FALSE(next.isWaitingForService());
    EXPECT_TRUE(next.conversations().empty()) << "alice's conversations stay open";
    EXPECT_FALSE(next.messageWithId(mine));

    service.hold("");
    ASSERT_TRUE(waitFor([&] { return bobsLogin.has_value(); }));
    EXPECT_FALSE(*bobsLogin);
    // Alice's login is not tried again behind bob's back.
    core::RunLoop::main().advance(120);
    settle();
    EXPECT_TRUE(next.isLoggedIn());
    EXPECT_EQ(next.currentUsername(), "bob");
    // Bob's own: what alice sent him waited for him.
    auto conversations = next.conversations();
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0]->conversationId(), "alice");
}

TEST_F(IMClientTest, ALogoffOrARefusalEndsTheWaitForTheServiceAndClosesWhatItOpened)
{
    ASSERT_EQ(code(login(alice(), "alice")), 0);
    ASSERT_EQ(code(login(bob(), "bob")), 0);
    sendText(bob(), "alice", "hello");
    struct Case {
        const char* what;
        std::function<void()> end;
    } cases[] = {
        { "logoff", [&] { EXPECT_EQ(code(logoff(alice(), true)), im::kErrorNotLoggedIn); } },
        { "refusal", [&] {
             hub().registerAccount("alice", "changed-pw");
             device::Environment::current().setNetworkReachable(true);
             settle();
         } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        relaunch();
        device::Environment::current().setNetworkReachable(false);
        ASSERT_EQ(code(login(alice(), "alice")), im::kErrorServerNotReachable);
        ASSERT_EQ(alice().conversations().size(), 1u);
        c.end();
        EXPECT_FALSE(alice().isWaitingForService());
        EXPECT_FALSE(alice().isLoggedIn());
        EXPECT_EQ(alice().currentUsername(), "");
        EXPECT_TRUE(alice().conversations().empty());
        device::Environment::current().setNetworkReachable(true);
        hub().registerAccount("alice", "alice-pw");
        core::RunLoop::main().advance(120);
        settle();
        EXPECT_FALSE(alice().isLoggedIn()) << "nothing logs in after the wait ended";
    }
}

} // namespace
