// The helper chat screen between two phones: paging and time rows, short videos filmed, merged and
// received, picked movies converted, robot locations, chat rooms left alone, the microphone's
// permission and the clear-conversation notification.

#include "Message/ChatTestSupport.h"

#include "Unreached/CPHelperChatController.h"
#include "Unreached/ImagePickerViewController.h"
#include "UI/Message/ChatMessageCell.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Audio.h"
#include "Platform/Media/Video.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/MoviePlayer.h"

#include <filesystem>
#include <fstream>

namespace kestro::testing {
namespace {

// Opens the helper chat on a simulated phone, waits until its work is done and reads its rows as
// plain texts. The robot accounts are shared by the whole process, so they are emptied before and
// after each test.
class HelperChatTest : public ChatScreenTest {
protected:
    void SetUp() override
    {
        ChatScreenTest::SetUp();
        // Permission granted during one test must not carry over, since the microphone test begins
        // with it undecided.
        device::Microphone::current().reset();
        CPHelperChatController::robotAccounts().clear();
    }
    void TearDown() override
    {
        CPHelperChatController::robotAccounts().clear();
        ChatScreenTest::TearDown();
    }

    // Returns only when the screen has no pending work, so callers can read messages and rows at
    // once. The tests pass type 1 for a group and 2 for a chat room.
    std::shared_ptr<CPHelperChatController> openHelper(const std::string& chatter, int type = 0)
    {
        auto chat = CPHelperChatController::initWithChatterType(chatter, type);
        chat->chatterTitle = "李四";
        messagesStack().pushViewController(chat, false);
        driver.settle();
        settleHelper(*chat);
        return chat;
    }
    void settleHelper(ChatViewController& chat)
    {
        // The order matters: work that finishes may still leave callbacks on the main loop, so the
        // loop is emptied after the wait, and the driver idles last.
        waitUntil([&] { return chat.pendingWork() == 0; });
        core::RunLoop::main().runUntilIdle();
        driver.idle();
    }
    // Time rows are put in brackets so that they cannot be confused with a message of the same
    // text. The model is read for message rows only.
    static std::vector<std::string> rows(const ChatViewController& chat)
    {
        std::vector<std::string> out;
        for (const auto& r : chat.dataSource())
            out.push_back(r.isTime() ? "[" + r.time + "]" : r.model->content);
        return out;
    }
    // Looks from the other phone's side, where the conversation is filed under the sender, so it
    // works only in tests launched as 20150101. Gives null when no such conversation exists.
    im::MessagePtr lastReceivedBy(const std::string& account)
    {
        auto c = peer(account).conversationForChatter("im20150101", im::ChatType::Chat);
        return c ? c->latestMessage() : nullptr;
    }
    // A 1 s portrait clip as a phone's camera stores it.
    std::string cameraClip(const std::string& name)
    {
        auto path = (m_home->path() / name).string();
        media::VideoWriter writer;
        // Stored as 64x48 with a turn of 90 degrees, so it is shown as 48x64. The 30 frames
        // written below at 30 per second make the one second.
        EXPECT_TRUE(writer.open(path, 64, 48, 30, 90));
        for (int i = 0; i < 30; ++i)
            writer.write(media::Frame::filled(64, 48, 10, 200, 10));
        EXPECT_TRUE(writer.finish());
        return path;
    }
};

TEST_F(HelperChatTest, PagesOfTwentyWithTimeRowsMeasuredFromTheLastTimeRow)
{
    launchAs("20150101");
    peerSendsText("imdemo2015", "一", msAt("2026-03-02 07:00:00"));
    peerSendsText("imdemo2015", "二", msAt("2026-03-02 07:01:00")); // 60 s after the time row: no new one
    peerSendsText("imdemo2015", "三", msAt("2026-03-02 07:01:50")); // 50 s after 二 but 110 s after the row
    // b0 to b21 run from 07:30:00 to 07:30:21, within a minute of their time row, so they share a
    // single one. With the three above there are 25 messages.
    for (int i = 0; i < 22; ++i)
        peerSendsText("imdemo2015", "b" + std::to_string(i), msAt("2026-03-02 07:30:00") + i * 1000LL);
    auto chat = openHelper("imdemo2015");
    ASSERT_EQ(chat->messages().size(), 20u);
    auto first = rows(*chat);
    // The newest twenty messages are b2 to b21; one time row on top makes 21 rows.
    ASSERT_EQ(first.size(), 21u);
    EXPECT_EQ(first.front(), "[07:30]");
    EXPECT_EQ(first[1], "b2");
    EXPECT_EQ(first.back(), "b21");

    chat->pullForOlderMessages();
    settleHelper(*chat);
    auto all = rows(*chat);
    std::vector<std::string> head(all.begin(), all.begin() + 9);
    EXPECT_EQ(head, (std::vector<std::string> { "[07:00]", "一", "二", "[07:01]", "三", "[07:30]", "b0", "b1", "b2" }));
    // 25 messages and three time rows. The [07:30] that stood above b2 on the first page now
    // belongs above b0, so the older page brings its own and the one at the seam has to go.
    EXPECT_EQ(all.size(), 28u) << "the seam's repeated time row is gone";
    chat->pullForOlderMessages();
    settleHelper(*chat);
    EXPECT_EQ(rows(*chat), all) << "nothing older is left";
}

TEST_F(HelperChatTest, AFilmedVideoReachesTheOtherPhoneAsAValidMpeg4File)
{
    launchAs("20150101");
    auto chat = openHelper("imdemo2015");
    chat->movieBtnClicked();
    driver.settle();
    auto recorder = std::dynamic_pointer_cast<ImagePickerViewController>(chat->presentedViewController());
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(driver.tap(recorder->recordButton));
    driver.wait(3.0);
    // The same button starts and stops the filming. The three seconds between the taps give the
    // duration of 3 and the 90 frames checked below.
    ASSERT_TRUE(driver.tap(recorder->recordButton));
    driver.wait(1.0);
    // The clip can be sent only once merging has ended, so the send button is not touched before
    // that.
    ASSERT_TRUE(waitFor([&] { return !recorder->isMerging(); }, 60));
    driver.settle();
    ASSERT_TRUE(driver.tap(recorder->sendVideo));
    ASSERT_TRUE(driver.pressAlertButton("发送"));
    driver.settle();
    settleHelper(*chat);
    EXPECT_EQ(chat->presentedViewController(), nullptr);

    ASSERT_EQ(chat->messages().size(), 1u);
    // The message is listed before it has arrived. Reading the other phone without this wait could
    // find nothing there.
    waitUntil([&] { return chat->messages().back()->deliveryState == im::DeliveryState::Delivered; });
    EXPECT_EQ(chat->dataSource().back().model->type, 3);
    EXPECT_EQ(chat->messages().back()->ext.value("user_name", ""), LoginUserInfo::text("user_name"));
    auto received = lastReceivedBy("imdemo2015");
    ASSERT_TRUE(received);
    ASSERT_EQ(received->bodies[0].type, im::BodyType::Video);
    EXPECT_EQ(received->bodies[0].displayName, "video.mp4");
    EXPECT_EQ(received->bodies[0].duration, 3);
    EXPECT_EQ(received->bodies[0].size.width, 480);
    EXPECT_EQ(received->bodies[0].size.height, 640);
    EXPECT_TRUE(received->bodies[0].localPath.empty()) << "the receiver fetches the file itself";

    bool fetched = false;
    im::MessagePtr withFile;
    // The callback captures locals by reference and runs later, so the test has to wait for it
    // before using the result.
    peer("imdemo2015").fetchMessageAttachment(received, [&](const im::MessagePtr& m, const im::OptionalError& error) {
        EXPECT_FALSE(error);
        withFile = m;
        fetched = true;
    });
    waitUntil([&] { return fetched; });
    ASSERT_TRUE(withFile);
    std::string error;
    auto info = media::probe(withFile->bodies[0].localPath, &error, true);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->displayWidth(), 480);
    EXPECT_EQ(info->displayHeight(), 640);
    // The tolerance is one frame at 30 per second; the frame count below has to match exactly.
    EXPECT_NEAR(info->duration, 3.0, 1.0 / 30);
    EXPECT_EQ(info->frameCount, 90);

    // Its bubble plays it in the movie player.
    ChatRouterEvent tap { .name = kRouterEventChatCellVideoTapEventName, .message = chat->dataSource().back().model };
    // The event is handed to the screen directly, with the message's model, instead of tapping the
    // bubble.
    chat->routerEventWithName(tap);
    driver.settle();
    auto player = std::dynamic_pointer_cast<ui::MoviePlayerViewController>(chat->presentedViewController());
    ASSERT_TRUE(player);
    driver.wait(1.0);
    // One second at 30 per second would show 30 frames; 25 leaves room for a slow start.
    EXPECT_GE(player->framesShown(), 25);
    ASSERT_TRUE(driver.tap(ui::Query::id("moviePlayerDone")));
    driver.settle();
    EXPECT_EQ(chat->presentedViewController(), nullptr);
}

TEST_F(HelperChatTest, APickedMovieIsSentConvertedAndItsSourceGoesOnlyAfterSuccess)
{
    launchAs("20150101");
    auto chat = openHelper("imdemo2015");
    struct Case {
        const char* what;
        std::string source;
        bool sent;
    };
    std::string junk = (m_home->path() / "broken.mov").string();
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is picked.
    std::ofstream(junk) << "not a movie";
    // Each clip has its own file name because a successful send deletes its source. The .mp4 is
    // already in the target format but goes through the same conversion as the .mov.
    for (const auto& c : { Case { "a camera clip", cameraClip("picked.mov"), true }, Case { "an MPEG-4 file", cameraClip("picked2.mp4"), true },
             Case { "a broken file", junk, false } }) {
        SCOPED_TRACE(c.what);
        // All cases share one chat, so each counts from the messages already there.
        size_t before = chat->messages().size();
        chat->imagePickerControllerDidFinishPickingMovie("file://" + c.source);
        settleHelper(*chat);
        // Checked ahead of the branch: the flag has to be off after a failed conversion as well as
        // after a successful one.
        EXPECT_EQ(core::UserDefaults::standard().boolForKey(kIsShowPickerKey), false);
        if (!c.sent) {
            EXPECT_EQ(chat->messages().size(), before);
            EXPECT_EQ(lastToast(), core::L("message.videoFail"));
            EXPECT_TRUE(std::filesystem::exists(c.source)) << "the picked file stays";
            continue;
        }
        ASSERT_EQ(chat->messages().size(), before + 1);
        const auto& body = chat->messages().back()->bodies.at(0);
        EXPECT_EQ(body.displayName, "video.mp4");
        EXPECT_EQ(std::filesystem::path(body.localPath).extension(), ".mp4");
        // The source is gone while the message's own file can still be probed below, so the
        // message points to a separate copy, even for the .mp4.
        EXPECT_FALSE(std::filesystem::exists(c.source));
        auto info = media::probe(body.localPath, nullptr, true);
        ASSERT_TRUE(info);
        // The turn has moved into the picture itself: 64x48 with 90 degrees became 48x64 with
        // none, and all 30 frames were kept.
        EXPECT_EQ(info->rotation, 0);
        EXPECT_EQ(info->width, 48);
        EXPECT_EQ(info->height, 64);
        EXPECT_EQ(info->frameCount, 30);
    }
    // An address of no file sends nothing.
    size_t before = chat->messages().size();
    // Calls the sending step directly, past the picker, with a path that was never created.
    chat->sendVideo("file://" + (m_home->path() / "gone.mp4").string());
    settleHelper(*chat);
    EXPECT_EQ(chat->messages().size(), before);
}

TEST_F(HelperChatTest, LocationsCarryOnlyTheRobotMarkAndChatRoomsAreLeftAlone)
{
    launchAs("20150101");
    // Has to be in place before the chat with this account sends anything; TearDown removes it
    // again.
    CPHelperChatController::robotAccounts().insert("imrobot");
    struct Case {
        const char* peer;
        core::Value ext;
    };
    // For the ordinary peer the expected extension is null, not an empty dictionary; for the robot
    // it is exactly the one mark, without the sender's fields.
    for (const auto& c : { Case { "imdemo2015", nullptr }, Case { "imrobot", core::Value { { "em_robot_message", true } } } }) {
        auto chat = openHelper(c.peer);
        chat->sendLocationLatitude(30.5, 114.3, std::string("珞喻路1号"));
        settleHelper(*chat);
        ASSERT_FALSE(chat->messages().empty());
        EXPECT_EQ(chat->messages().back()->ext, c.ext) << c.peer;
        // Texts carry the sender's fields whoever the peer is.
        chat->sendTextMessage("你好");
        settleHelper(*chat);
        EXPECT_TRUE(chat->messages().back()->ext.contains("user_sex")) << c.peer;
        // Takes the chat off the stack so that the next case does not open on top of it.
        messagesStack().popViewController(false);
        driver.settle();
    }

    // A chat room is opened without joining it; comings and goings of any room are shown.
    auto room = openHelper("room1", 2);
    EXPECT_FALSE(core::UserDefaults::standard().objectForKey("OnceJoinedChatrooms_im20150101"));
    EXPECT_EQ(ui::LoadingOverlay::countFor(*room->view()), 0);
    // The open room is room1 but the event names room2, and the toast still appears: the screen
    // does not filter by room.
    room->chatroomDidJoinOccupant(im::Chatroom { "room2", "" }, "im20150102");
    EXPECT_EQ(lastToast(), core::LF("chatroom.join", { "im20150102", "room2" }));
}

TEST_F(HelperChatTest, AnUndecidedMicrophoneIsAskedAndThatTouchRecordsNothing)
{
    launchAs("20150101");
    auto chat = openHelper("imdemo2015");
    auto bar = chat->chatToolBar();
    driver.tap(bar->styleChangeButton());
    bar->recordButton()->sendActionsForControlEvents(ui::TouchDown);
    // Checked before the loop turns: the touch itself must not start a recording while permission
    // is undecided.
    EXPECT_FALSE(ChatAudioDevice::shared().isRecording());
    driver.idle();
    EXPECT_EQ(device::Microphone::current().permission(), device::RecordPermission::Granted);
    // Releases the touch that only led to the question. Permission is granted by now, yet the
    // release must not send an empty recording.
    bar->recordButton()->sendActionsForControlEvents(ui::TouchUpInside);
    settleHelper(*chat);
    EXPECT_TRUE(chat->messages().empty());
    driver.wait(1.1);

    // Granted now: the next touch records and sends.
    bar->recordButton()->sendActionsForControlEvents(ui::TouchDown);
    EXPECT_TRUE(ChatAudioDevice::shared().isRecording());
    // Moves the test's clock between touch and release, so that the recording has a length of two
    // seconds.
    m_clock->advance(2);
    bar->recordButton()->sendActionsForControlEvents(ui::TouchUpInside);
    settleHelper(*chat);
    ASSERT_EQ(chat->messages().size(), 1u);
    EXPECT_EQ(chat->messages().back()->bodies[0].displayName, "audio");
}

TEST_F(HelperChatTest, ClearingAGroupFollowsItsNotificationOnlyForThisGroup)
{
    launchAs("20150101");
    auto chat = openHelper("group1", 1);
    chat->sendTextMessage("大家好");
    settleHelper(*chat);
    // One time row and one message.
    ASSERT_EQ(chat->dataSource().size(), 2u);
    auto& center = core::NotificationCenter::defaultCenter();
    center.post(kRemoveAllMessagesNotification, nullptr, "group2");
    // Settled before the check, so that a clearing which arrived late would still be noticed.
    settleHelper(*chat);
    EXPECT_EQ(chat->dataSource().size(), 2u);
    center.post(kRemoveAllMessagesNotification, nullptr, "group1");
    settleHelper(*chat);
    EXPECT_TRUE(chat->dataSource().empty());
    EXPECT_TRUE(chat->messages().empty());
    EXPECT_EQ(lastToast(), core::L("message.noMessage"));
    // The stored conversation is emptied too, not only the rows on the screen.
    EXPECT_FALSE(chat->conversation()->latestMessage());

    // A call announced makes the screen count as away; its end brings it back.
    center.post(kCallOutWithChatterNotification, nullptr, core::Value { { "chatter", "group1" }, { "type", 0 } });
    // Read right after the post, with no settling: the screen handles both call notifications
    // while they are being posted.
    EXPECT_TRUE(chat->isInvisible());
    center.post(kCallControllerCloseNotification);
    EXPECT_FALSE(chat->isInvisible());
}

} // namespace
} // namespace kestro::testing
