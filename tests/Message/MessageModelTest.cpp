// The message view model, the send helper and the display caches, on the in-process messaging service.
#include "support/TestSupport.h"

#include "UI/Message/ChatPeerInfoManager.h"
#include "UI/Message/ChatSendHelper.h"
#include "UI/Message/MessageModel.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Services/IM/Hub.h"
#include "Platform/UI/Color.h"

#include <gtest/gtest.h>

using namespace kestro;
using namespace kestro::testing;

namespace message_model_test {

// Checks how messages become view models, how the send helper builds and sends them, and how names
// and pictures are cached for display. The fixture signs the shared client in as "me" on a freshly
// reset hub that also knows "peer" and the group "class1". Conversion tests mostly build messages
// by hand, while the voice and sending tests go through the service and so must wait for its
// answers. Hub, client and user defaults are shared objects, so login has to succeed before a test
// body runs.
class MessageModelTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        im::Hub::shared().reset();
        // Each account gets its own name as the second argument too, the same pair that the logins
        // below pass.
        for (const char* name : { "me", "peer" })
            im::Hub::shared().registerAccount(name, name);
        im::Group group;
        group.groupId = "class1";
        group.subject = "一班";
        group.members = { "me", "peer" };
        im::Hub::shared().createGroup(group);
        auto& client = im::Client::shared();
        client.registerSDKWithAppKey("campus#kestroapp");
        bool done = false;
        // The callback sets done on an error as well, so it only ends the wait; the isLoggedIn
        // check afterwards is what proves the login worked.
        client.asyncLogin("me", "me", [&](const im::LoginInfo&, const im::OptionalError&) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        ASSERT_TRUE(client.isLoggedIn());
    }
    void TearDown() override
    {
        // The hub is a shared object that outlives the fixture, so its accounts and group are
        // cleared here before the base class tears down.
        im::Hub::shared().reset();
        KestroTest::TearDown();
    }

    // Builds a received message by hand, without sending it. In a one-to-one chat `from` is the
    // sender; in a group or room `from` is "class1" and the sender moves to groupSenderName. So
    // incoming("me", body, GroupChat) has from "class1" and groupSenderName "me".
    static im::MessagePtr incoming(const std::string& from, im::MessageBody body, im::ChatType type = im::ChatType::Chat,
        core::Value ext = nullptr)
    {
        auto m = std::make_shared<im::Message>();
        // The counter is static and runs on across tests, so messages from the same sender never
        // share an id.
        m->messageId = "m-" + from + std::to_string(++s_counter);
        m->from = type == im::ChatType::Chat ? from : "class1";
        m->groupSenderName = type == im::ChatType::Chat ? "" : from;
        m->conversationId = m->from;
        m->chatType = type;
        m->bodies.push_back(std::move(body));
        m->ext = std::move(ext);
        return m;
    }

    std::string picture(const std::string& name, int w, int h)
    {
        auto image = gfx::Image::blank({ static_cast<double>(w), static_cast<double>(h) }, 1, ui::Color::rgb(200, 10, 10));
        auto path = (m_home->path() / name).string();
        image->writePNG(path);
        return path;
    }

    static inline int s_counter = 0;
};

// The sender comes from groupSenderName in groups and rooms and from `from` in one-to-one chats.
// It is compared with the logged-in name exactly, so "Me" is somebody else to "me".
TEST_F(MessageModelTest, WhoSentIt)
{
    struct Case {
        const char* what;
        im::MessagePtr message;
        bool isSender;
        const char* username;
    } cases[] = {
        { "own group message", incoming("me", im::MessageBody::makeText("a"), im::ChatType::GroupChat), true, "me" },
        { "peer's group message", incoming("peer", im::MessageBody::makeText("a"), im::ChatType::GroupChat), false, "peer" },
        { "own one-to-one", incoming("me", im::MessageBody::makeText("a")), true, "me" },
        { "letter case differs", incoming("Me", im::MessageBody::makeText("a")), false, "Me" },
        { "chat room", incoming("me", im::MessageBody::makeText("a"), im::ChatType::ChatRoom), true, "me" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = MessageModelManager::modelWithMessage(c.message);
        EXPECT_EQ(model->isSender, c.isSender);
        EXPECT_EQ(model->username, c.username);
        // messageType carries the chat type; the kind of body is in `type`, checked in the next
        // test.
        EXPECT_EQ(model->messageType, static_cast<int>(c.message->chatType));
        EXPECT_EQ(model->message, c.message);
    }
}

TEST_F(MessageModelTest, FieldsOfEachKind)
{
    auto text = MessageModelManager::modelWithMessage(incoming("peer", im::MessageBody::makeText("好[):]的"), im::ChatType::Chat,
        core::Value { { "user_name", "" }, { "user_header", "http://127.0.0.1/a.png" } }));
    EXPECT_EQ(text->type, 1);
    EXPECT_EQ(text->content, "好\U0001F60A的");
    // An empty user_name stays a present, empty string. Only a missing one leaves nickName unset,
    // as `bare` shows.
    EXPECT_EQ(text->nickName, std::optional<std::string>(""));
    EXPECT_EQ(text->headImageURL, std::optional<std::string>("http://127.0.0.1/a.png"));

    auto bare = MessageModelManager::modelWithMessage(incoming("peer", im::MessageBody::makeText("x")));
    EXPECT_FALSE(bare->nickName);
    EXPECT_FALSE(bare->headImageURL);
    // A user_header with a file scheme is dropped, leaving headImageURL unset just as if none had
    // been sent.
    auto notAnAddress = MessageModelManager::modelWithMessage(
        incoming("peer", im::MessageBody::makeText("x"), im::ChatType::Chat, core::Value { { "user_header", "file:///etc/passwd" } }));
    EXPECT_FALSE(notAnAddress->headImageURL);

    auto imageBody = im::MessageBody::makeImage(picture("p.png", 40, 30), "image.jpg", { 40, 30 });
    // Both messages carry this same body, so the differences below come from the sender alone: the
    // full picture is loaded from localPath for one's own message only, the thumbnail for both.
    imageBody.thumbnailLocalPath = imageBody.localPath;
    imageBody.remotePath = "hub://files/1";
    auto own = MessageModelManager::modelWithMessage(incoming("me", imageBody));
    auto theirs = MessageModelManager::modelWithMessage(incoming("peer", imageBody));
    EXPECT_TRUE(own->image);
    EXPECT_FALSE(own->imageRemoteURL);
    EXPECT_FALSE(theirs->image);
    // The service's own name for its file is no address a picture could be loaded from.
    EXPECT_FALSE(theirs->imageRemoteURL);
    EXPECT_TRUE(own->thumbnailImage && theirs->thumbnailImage);
    EXPECT_DOUBLE_EQ(theirs->size.width, 40);
    imageBody.remotePath = "https://files.example.cn/p.jpg";
    EXPECT_EQ(MessageModelManager::modelWithMessage(incoming("peer", imageBody))->imageRemoteURL,
        std::optional<std::string>("https://files.example.cn/p.jpg"));

    auto location = MessageModelManager::modelWithMessage(incoming("peer", im::MessageBody::makeLocation(30.5, 114.3, "图书馆")));
    EXPECT_EQ(location->type, 4);
    EXPECT_EQ(location->address, "图书馆");
    EXPECT_DOUBLE_EQ(location->longitude, 114.3);

    // A message with no bodies still gives a model, with type 0 rather than 1 for text or 4 for a
    // location.
    auto empty = std::make_shared<im::Message>();
    EXPECT_EQ(MessageModelManager::modelWithMessage(empty)->type, 0);
}

// Conversion has a side effect here: a voice message with no ext gets isPlayed false written to
// its stored copy, while one that already has an ext keeps it unchanged.
TEST_F(MessageModelTest, AVoiceMessageWithoutExtIsMarkedUnplayedInTheStore)
{
    auto& client = im::Client::shared();
    // Received through the service, so it is in the store.
    im::Client peer(im::Hub::shared(), m_home->path() / "peer-phone");
    peer.registerSDKWithAppKey("campus#kestroapp");
    bool loggedIn = false;
    peer.asyncLogin("peer", "peer", [&](const im::LoginInfo&, const im::OptionalError& e) { loggedIn = !e; });
    ASSERT_TRUE(waitFor([&] { return loggedIn; }));
    auto voiceFile = (m_home->path() / "v.amr").string();
    // The file holds only the AMR header and no sound; the expected time of 4 is the length handed
    // to makeVoice.
    core::files::writeAtomically(voiceFile, "#!AMR\n");
    peer.sendMessage(im::Client::makeMessage("me", im::MessageBody::makeVoice(voiceFile, "audio", 4), im::ChatType::Chat));
    peer.sendMessage(im::Client::makeMessage("me", im::MessageBody::makeVoice(voiceFile, "audio", 2), im::ChatType::Chat,
        core::Value { { "user_name", "peer" } }));
    // Until something has arrived there may be no conversation, which counts as an empty list, so
    // the wait can go on polling. LLONG_MAX as the starting time leaves no message out for being
    // too recent.
    auto arrived = [&] {
        auto c = client.conversationForChatter("peer", im::ChatType::Chat, false);
        return c ? c->loadMoreMessagesFrom(LLONG_MAX, 10) : std::vector<im::MessagePtr> {};
    };
    ASSERT_TRUE(waitFor([&] { return arrived().size() == 2; }));
    core::RunLoop::main().runUntilIdle();
    auto messages = arrived();

    auto noExt = MessageModelManager::modelWithMessage(messages[0]);
    EXPECT_EQ(noExt->time, 4);
    EXPECT_FALSE(noExt->isPlayed);
    EXPECT_TRUE(noExt->chatVoice);
    // Read again by id, so that the check sees what the store holds and not just the model.
    auto reread = client.messageWithId(messages[0]->messageId);
    EXPECT_EQ(reread->ext, (core::Value { { "isPlayed", false } }));

    auto withExt = MessageModelManager::modelWithMessage(messages[1]);
    EXPECT_FALSE(withExt->isPlayed);
    EXPECT_EQ(client.messageWithId(messages[1]->messageId)->ext, (core::Value { { "user_name", "peer" } }));
}

// The argument after the receiver picks the chat type: 0 or false gives Chat, true GroupChat and 2
// ChatRoom.
TEST_F(MessageModelTest, SendHelperBuildsOneBodyPerMessage)
{
    core::Value ext { { "user_name", "张三" } };
    auto text = ChatSendHelper::sendTextMessageWithString("\U0001F60A\U0001F44D\U0001F600", "peer", 0, false, ext);
    ASSERT_EQ(text->bodies.size(), 1u);
    // The reverse of the conversion for display: U+1F60A becomes "[):]" and U+1F44D "[(D)]", while
    // U+1F600 has no code here and goes out as it is.
    EXPECT_EQ(text->bodies[0].text, "[):][(D)]\U0001F600");
    EXPECT_EQ(text->ext, ext);
    // The helper returns before the service has answered, so the message cannot be delivered yet.
    EXPECT_NE(text->deliveryState, im::DeliveryState::Delivered);

    auto image = ChatSendHelper::sendImageMessageWithImage(gfx::Image::fromFile(picture("big.png", 300, 200)), "class1", true, false, nullptr);
    ASSERT_EQ(image->bodies.size(), 1u);
    EXPECT_EQ(image->bodies[0].displayName, "image.jpg");
    EXPECT_DOUBLE_EQ(image->bodies[0].compressionQuality, 0.6);
    // FF D8 opens a JPEG, so the PNG was encoded anew. An unreadable file gives an empty string
    // and fails the comparison.
    EXPECT_EQ(core::files::read(image->bodies[0].localPath).value_or("").substr(0, 2), "\xff\xd8");
    EXPECT_EQ(image->chatType, im::ChatType::GroupChat);
    EXPECT_TRUE(image->ext.is_null());

    auto room = ChatSendHelper::sendLocationLatitude(1, 2, "这里", "room", 2, false, nullptr);
    EXPECT_EQ(room->chatType, im::ChatType::ChatRoom);
    auto single = ChatSendHelper::sendTextMessageWithString("x", "peer", false, false, nullptr);
    EXPECT_EQ(single->chatType, im::ChatType::Chat);

    // The service's answers come back to the main loop.
    EXPECT_TRUE(waitFor([&] { return single->deliveryState != im::DeliveryState::Delivering; }));
    // The wait above follows only the last message sent; this runs whatever is still queued before
    // the earlier two are checked.
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(text->deliveryState, im::DeliveryState::Delivered);
    EXPECT_EQ(image->deliveryState, im::DeliveryState::Delivered);
}

TEST_F(MessageModelTest, DisplayCaches)
{
    EXPECT_FALSE(ChatPeerInfoManager::getChatterInfoWithEid(std::string("peer")));
    EXPECT_TRUE(ChatPeerInfoManager::saveChatterEid(std::string("peer"), std::string("http://a/1.png"), std::string("李四")));
    // A second save replaces the whole record, and an empty header counts as a value: it
    // overwrites the earlier address.
    EXPECT_TRUE(ChatPeerInfoManager::saveChatterEid(std::string("peer"), std::string(""), std::string("李四四")));
    auto peer = ChatPeerInfoManager::getChatterInfoWithEid(std::string("peer"));
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->headurl, std::optional<std::string>(""));
    EXPECT_EQ(peer->nickname, std::optional<std::string>("李四四"));
    // Pins the stored form: the key is the id plus "_z", so "peer" is kept under "peer_z".
    EXPECT_EQ(core::UserDefaults::standard().objectForKey("peer_z"), (core::Value { { "user_header", "" }, { "user_name", "李四四" } }));
    // A missing header or id, unlike an empty header, makes the save return false and leaves the
    // earlier record standing.
    EXPECT_FALSE(ChatPeerInfoManager::saveChatterEid(std::string("peer"), std::nullopt, std::string("王")));
    EXPECT_FALSE(ChatPeerInfoManager::saveChatterEid(std::nullopt, std::string("u"), std::string("王")));
    EXPECT_EQ(ChatPeerInfoManager::getChatterInfoWithEid(std::string("peer"))->nickname, std::optional<std::string>("李四四"));

    auto& defaults = core::UserDefaults::standard();
    // Group records are written straight to the defaults under the id plus "_qun". Without
    // isPublic the group reads as 0, the string "1" reads as 1, and a value that is not a record
    // gives no info.
    defaults.setObject(core::Value { { "user_name", "一班" } }, "g1_qun");
    defaults.setObject(core::Value { { "user_name", "二班" }, { "user_header", "http://a/g.png" }, { "isPublic", "1" } }, "g2_qun");
    defaults.setObject(core::Value("not a record"), "g3_qun");
    EXPECT_EQ(ChatGroupInfoManager::getQunInfoWithEbrid(std::string("g1"))->isPublic, 0);
    EXPECT_FALSE(ChatGroupInfoManager::getQunInfoWithEbrid(std::string("g1"))->headurl);
    EXPECT_EQ(ChatGroupInfoManager::getQunInfoWithEbrid(std::string("g2"))->isPublic, 1);
    EXPECT_FALSE(ChatGroupInfoManager::getQunInfoWithEbrid(std::string("g3")));
    EXPECT_FALSE(ChatGroupInfoManager::getQunInfoWithEbrid(std::nullopt));
}

} // namespace message_model_test
