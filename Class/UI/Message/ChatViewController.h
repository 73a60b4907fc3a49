#pragma once
// The chat screen of one conversation: a one-to-one chat, a class group or a chat room. It shows the
// conversation's messages oldest first with a time row wherever two lie more than 60 s apart, opens
// on the 20 newest and loads 20 older ones per pull, adds messages as they are sent or arrive,
// follows their delivery and read states, acknowledges one-to-one messages the user has seen and
// keeps the conversation read while it is in front. The input bar sends text, pictures, voice and
// locations; a long press offers copy and delete; taps on bubbles open links, voice, pictures,
// videos and places.
//
// Pages are read and rows formatted on the screen's own serial queue; their results come back to
// the main loop in the order they were asked for, each with its table update.

#include "App/CPBaseViewController.h"
#include "UI/Message/ChatInputToolBar.h"
#include "UI/Message/ChatListViewController.h"
#include "UI/Message/ChatMessageCell.h"
#include "UI/Message/LocationViewController.h"
#include "UI/Message/MessageModel.h"
#include "UI/Message/MessageReadManager.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/UI/ImagePickerController.h"
#include "Platform/UI/Refresh.h"
#include "Platform/UI/TableView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

// One row of a chat: a time text, or a message.
struct ChatRow {
    std::string time;
    MessageModelPtr model;
    bool isTime() const { return !model; }
};

// The menu a long press shows over a bubble.
class ChatMenuView : public ui::View {
public:
    ChatMenuView(ui::Rect frame, std::vector<std::pair<std::string, std::function<void()>>> items);
    std::vector<std::string> titles() const;

private:
    std::vector<std::string> m_titles;
};

class ChatViewController : public CPBaseViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public im::ClientDelegate,
                           public ChatInputToolBarDelegate,
                           public ChatMoreViewDelegate,
                           public LocationViewDelegate,
                           public ChatAudioDeviceDelegate,
                           public ChatRouter {
public:
    static constexpr int kPageSize = 20;

    ChatViewController(std::string chatter, int conversationType);
    ~ChatViewController() override;
    static std::shared_ptr<ChatViewController> initWithChatter(const std::string& chatter, int conversationType)
    {
        return std::make_shared<ChatViewController>(chatter, conversationType);
    }
    static std::shared_ptr<ChatViewController> initWithChatter(const std::string& chatter, bool isGroup)
    {
        return std::make_shared<ChatViewController>(chatter, isGroup ? 1 : 0);
    }

    const std::string& chatter() const { return m_chatter; }
    int conversationType() const { return m_conversationType; }
    bool isChatGroup() const { return m_conversationType != 0; }
    int messageType() const { return m_conversationType >= 0 && m_conversationType <= 2 ? m_conversationType : 0; }
    const im::ConversationPtr& conversation() const { return m_conversation; }

    std::string chatterTitle;
    bool hideToolBar = false;
    std::weak_ptr<ChatViewControllerDelegate> delelgate;
    // Whether the phone has a camera (the camera button says so when it has none).
    static inline bool cameraAvailable = true;

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void clickLeftBarButton() override;
    void clickRightBarButton() override;

    // --- the list
    void loadMoreMessagesFrom(long long timestampMs, int count, bool append, const std::string& beforeMessageId = {});
    void addMessage(const im::MessagePtr& message);
    void reloadData();
    void pullForOlderMessages();
    void scrollViewToBottom(bool animated);
    // Work handed to the message queue that has not come back to the main loop yet.
    int pendingWork() const { return m_pending; }
    const std::vector<im::MessagePtr>& messages() const { return m_messages; }
    const std::vector<ChatRow>& dataSource() const { return m_dataSource; }
    const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<ChatInputToolBar>& chatToolBar() const { return m_chatToolBar; }
    const std::shared_ptr<ChatMenuView>& menuView() const { return m_menuView; }
    bool isInvisible() const { return m_isInvisible; }
    bool isPlayingAudio() const { return m_isPlayingAudio; }
    bool isKicked() const { return m_isKicked; }

    // --- sending
    void sendTextMessage(const std::string& text);
    void sendImageMessage(const ui::ImagePtr& image);
    void sendAudioMessage(const im::MessageBody& voice);
    void sendLocationLatitude(double latitude, double longitude, const std::optional<std::string>& address) override;
    // The sender data every sent message carries.
    static core::Value messageSenderExt();
    // The ext of a message of this kind sent from this screen.
    virtual core::Value extForMessage(im::BodyType kind) const;

    // --- read state
    virtual bool shouldAckMessage(const im::MessagePtr& message, bool read) const;
    bool shouldMarkMessageAsRead() const;
    void sendHasReadResponseForMessages(const std::vector<im::MessagePtr>& messages, bool read);
    void setIsInvisible(bool invisible);
    void reloadTableViewDataWithMessage(const im::MessagePtr& message);
    void downloadMessageAttachments(const im::MessagePtr& message);

    // --- the long-press menu
    void handleLongPressAt(int row);
    void copyMenuAction();
    void deleteMenuAction();
    std::optional<int> menuIndexPath() const { return m_menuRow; }

    // --- the "03004" statistics
    void goToCourseStatisticController();

    // Events.
    void routerEventWithName(const ChatRouterEvent& event) override;
    void didReceiveMessage(const im::MessagePtr& message) override;
    void didReceiveCmdMessage(const im::MessagePtr& message) override;
    void didReceiveOfflineMessages(const std::vector<im::MessagePtr>& messages) override;
    void didSendMessage(const im::MessagePtr& message, const im::OptionalError& error) override;
    void didReceiveHasReadResponse(const im::ReadAck& ack) override;
    void didMessageAttachmentsStatusChanged(const im::MessagePtr& message, const im::OptionalError& error) override;
    void didLeaveGroup(const std::string& groupId, const std::string& reason) override;
    void chatroomDidJoinOccupant(const im::Chatroom& room, const std::string& username) override;
    void chatroomDidLeaveOccupant(const im::Chatroom& room, const std::string& username) override;
    void didBeKickedOutOfChatroom(const im::Chatroom& room) override;

    // Input bar and more panel.
    void didChangeFrameToHeight(double height) override;
    void didStyleChangeToRecord(bool) override { hideMenu(); }
    void inputTextViewWillBeginEditing(ui::TextView&) override;
    void didSendText(const std::string& text) override;
    void didStartRecordingVoiceAction(ChatRecordView& recordView) override;
    void didCancelRecordingVoiceAction(ChatRecordView& recordView) override;
    void didFinishRecoingVoiceAction(ChatRecordView& recordView) override;
    void moreViewPhotoAction(ChatMoreView&) override;
    void moreViewTakePicAction(ChatMoreView&) override;
    void moreViewLocationAction(ChatMoreView&) override;
    void proximitySensorChanged(bool isCloseToUser) override;
    // Answers whether the microphone may record: at once when the phone knows, else once the
    // person has answered the prompt (on the main loop, never inside the touch that asked).
    void canRecord(std::function<void(bool)> answer);

    // Table.
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    // A hint near the middle of the screen.
    void showHint(const std::string& text);

protected:
    // Plays a received video file (the phone's movie player takes it).
    virtual void playVideoWithVideoPath(const std::string& path);
    // Empties the list: the shown messages, the rows and the time of the newest time row.
    void clearMessageList();
    // Whether opening a chat room joins it and closing the screen leaves it.
    bool m_managesChatroom = true;

    void chatAudioCellBubblePressed(const MessageModelPtr& model);
    void chatImageCellBubblePressed(const MessageModelPtr& model);
    void chatVideoCellPressed(const MessageModelPtr& model);
    void chatLocationCellBubblePressed(const MessageModelPtr& model);
    void hideMenu();

private:
    struct QueueState {
        std::optional<core::Date> chatTagDate;
    };
    // Where the newest page starts: after now and after the newest stored message.
    long long newestPageStart() const;
    // Rows of copies of messages, on the message queue: the client's own messages change on the main
    // loop and are read there only. The rows' models hold copies until attachMessages() on the main
    // loop gives them the client's messages.
    static std::vector<ChatRow> formatMessagesOn(QueueState& state, const std::vector<im::Message>& messages);
    static std::vector<im::Message> copiesOf(const std::vector<im::MessagePtr>& messages);
    static void attachMessages(std::vector<ChatRow>& rows, const std::vector<im::MessagePtr>& messages);
    void enqueue(std::function<std::function<void(ChatViewController&)>()> job);
    void applyNicknames(std::vector<ChatRow>& rows);
    void setupToolBar();
    void startRecording();
    void joinChatroom(const std::string& roomId);
    static void saveChatroom(const im::Chatroom& room);
    void presentPicker(bool camera);
    void showImageFile(const std::string& path);
    void resend(ChatMessageCell* cell);
    std::optional<size_t> rowOfMessageId(const std::string& messageId) const;

    std::string m_chatter;
    int m_conversationType;
    im::ConversationPtr m_conversation;
    std::vector<im::MessagePtr> m_messages;
    std::vector<ChatRow> m_dataSource;
    std::shared_ptr<QueueState> m_queueState = std::make_shared<QueueState>();
    std::shared_ptr<core::dispatch::Queue> m_messageQueue;
    int m_pending = 0;
    bool m_isInvisible = true;
    bool m_isScrollToBottom = true;
    bool m_isPlayingAudio = false;
    bool m_isKicked = false;
    // The hold-to-talk button is down (a permission answered late starts only a recording still held).
    bool m_recordHeld = false;
    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<ui::RefreshHeader> m_refreshHeader;
    std::shared_ptr<ChatInputToolBar> m_chatToolBar;
    std::shared_ptr<ChatMenuView> m_menuView;
    std::optional<int> m_menuRow;
    std::shared_ptr<ui::ImagePickerController> m_picker;
    std::shared_ptr<int> m_observer;
};

} // namespace kestro
