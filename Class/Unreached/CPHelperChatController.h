#pragma once
// A second chat screen for one conversation (one-to-one, group or chat room), built on the chat
// screen's list, cells, input bar and media handling. Beside what the chat screen does it films and
// sends short videos (the recorder), sends picked movies converted to MPEG-4, plays received videos
// in its own movie player, sends locations to robot peers with the robot mark, shows every chat
// room's comings and goings, and follows the call, clear-conversation and exit-group notifications.
// It opens a chat room's conversation without joining it and leaves no room when it closes.
// No screen of the app opens it.

#include "UI/Message/ChatViewController.h"

#include <optional>
#include <set>
#include <string>

namespace kestro {

// Names of the notifications the screen observes and posts. "RemoveAllMessages" carries the group id
// as its userInfo (a text, or {"groupId": id}); "insertCallMessage" carries {"messageId": id}.
inline constexpr const char* kRemoveAllMessagesNotification = "RemoveAllMessages";
inline constexpr const char* kExitGroupNotification = "ExitGroup";
inline constexpr const char* kInsertCallMessageNotification = "insertCallMessage";
inline constexpr const char* kAppDidEnterBackgroundNotification = "applicationDidEnterBackground";
inline constexpr const char* kCallOutWithChatterNotification = "callOutWithChatter";
inline constexpr const char* kCallControllerCloseNotification = "callControllerClose";
inline constexpr const char* kIsShowPickerKey = "isShowPicker";

class CPHelperChatController : public ChatViewController {
public:
    CPHelperChatController();
    CPHelperChatController(std::string chatter, int conversationType);
    static std::shared_ptr<CPHelperChatController> initWithChatter(const std::string& chatter, bool isGroup)
    {
        return std::make_shared<CPHelperChatController>(chatter, isGroup ? 1 : 0);
    }
    static std::shared_ptr<CPHelperChatController> initWithChatterType(const std::string& chatter, int conversationType)
    {
        return std::make_shared<CPHelperChatController>(chatter, conversationType);
    }

    // The accounts answered by robots (their location messages carry the robot mark).
    static std::set<std::string>& robotAccounts();
    bool isRobot() const { return m_isRobot; }

    // Kept for the screen that makes it; the screen itself never reads them.
    bool isPublic = false;
    std::string groupUrl;
    std::string hemHelperChatid;
    std::string hemHelperChatRoomName;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void clickLeftBarButton() override;
    void routerEventWithName(const ChatRouterEvent& event) override;
    core::Value extForMessage(im::BodyType kind) const override;

    // --- sending videos
    // Opens the short-video recorder; its file is sent as a video message.
    void movieBtnClicked();
    // Sends the movie file at a "file://" address or path; a missing or unreadable file sends
    // nothing and shows "message.videoFail".
    void sendVideo(const std::string& url);
    void sendVideoMessage(const im::MessageBody& video);
    // A movie picked from the library: converted to MPEG-4 and sent; the picked file is removed once
    // the converted one is sent.
    void imagePickerControllerDidFinishPickingMovie(const std::string& url);
    // The MPEG-4 copy of a movie (beside it, with the extension "mp4"), or nothing when it cannot be made.
    static std::optional<std::string> convert2Mp4(const std::string& url);

    // --- input
    void didStartRecordingVoiceAction(ChatRecordView& recordView) override;
    // Whether recording may start now: the permission as it stands; while undetermined the user is
    // asked and this recording does not start.
    bool canRecordNow();
    void moreViewPhotoAction(ChatMoreView& more) override;
    void moreViewTakePicAction(ChatMoreView& more) override;
    void moreViewAudioCallAction();
    void moreViewVideoCallAction();

    // --- notifications and service events
    // From the "RemoveAllMessages" notification (object: a group id) or, without one, after the
    // user confirms.
    void removeAllMessages(const std::optional<std::string>& groupId);
    void exitGroup();
    void insertCallMessage(const im::MessagePtr& message);
    void applicationDidEnterBackground();
    void handleCallNotification(bool callOut);
    void chatroomDidJoinOccupant(const im::Chatroom& room, const std::string& username) override;
    void chatroomDidLeaveOccupant(const im::Chatroom& room, const std::string& username) override;
    // For a screen presented on its own: drops a conversation that stayed empty and closes.
    void back();
    // The members of a group (nothing for a one-to-one chat).
    void showRoomContact();

protected:
    void playVideoWithVideoPath(const std::string& path) override;

private:
    bool m_isRobot = false;
    std::shared_ptr<int> m_helperObserver;
};

} // namespace kestro
