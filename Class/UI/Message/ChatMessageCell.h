#pragma once
// The row of one chat message: the sender's round avatar, the sender's name in groups, a bubble
// made for the message's kind (text, assistant menu, transfer hint, rating invitation, picture,
// video, location, voice) and, for the user's own messages, a status beside the bubble: a busy
// mark while sending, a resend button when it did not go out ("!") or when it is not known whether
// the relay took it ("?"), "已读" once the peer read it.
//
// Rows talk to their chat screen with named events sent up the responder chain to the first
// ChatRouter (the screen).

#include "UI/Message/MessageModel.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class ChatMessageCell;

inline constexpr const char* kRouterEventTextURLTapEventName = "kRouterEventTextURLTapEventName";
inline constexpr const char* kRouterEventTextTapEventName = "kRouterEventTextTapEventName";
inline constexpr const char* kRouterEventMenuTapEventName = "kRouterEventMenuTapEventName";
inline constexpr const char* kRouterEventTransferBubbleTapEventName = "kRouterEventTransferBubbleTapEventName";
inline constexpr const char* kRouterEventAudioBubbleTapEventName = "kRouterEventAudioBubbleTapEventName";
inline constexpr const char* kRouterEventImageBubbleTapEventName = "kRouterEventImageBubbleTapEventName";
inline constexpr const char* kRouterEventLocationBubbleTapEventName = "kRouterEventLocationBubbleTapEventName";
inline constexpr const char* kRouterEventChatCellVideoTapEventName = "kRouterEventChatCellVideoTapEventName";
inline constexpr const char* kRouterEventChatHeadImageTapEventName = "kRouterEventChatHeadImageTapEventName";
inline constexpr const char* kResendButtonTapEventName = "kResendButtonTapEventName";

// One event of a row: its name and what the user info carries ("message", "url", "text",
// "kShouldResendCell").
struct ChatRouterEvent {
    std::string name;
    MessageModelPtr message;
    std::string url {};
    std::string text {};
    ChatMessageCell* cell = nullptr;
};

class ChatRouter {
public:
    virtual ~ChatRouter() = default;
    virtual void routerEventWithName(const ChatRouterEvent& event) = 0;
};

// What kind of bubble a model gets.
enum class BubbleKind { None, Text, Menu, Transfer, Satisfaction, Image, Video, Location, Voice };
BubbleKind bubbleKindFor(const MessageModel& model);
// Assistant messages recognised by their ext.
bool isMenuMessage(const core::Value& ext);
bool isTransferHint(const core::Value& ext);
bool isSatisfactionInvitation(const core::Value& ext);
// The menu's title and choices ("msgtype" {"choice": {"title", "list"}}).
std::string menuTitle(const core::Value& ext);
std::vector<std::string> menuChoices(const core::Value& ext);
// The web and other addresses in a text, in order.
std::vector<std::string> linksInText(const std::string& text);

class ChatBubbleView : public ui::View {
public:
    explicit ChatBubbleView(BubbleKind kind);
    BubbleKind kind() const { return m_kind; }
    void setModel(const MessageModelPtr& model);
    const MessageModelPtr& model() const { return m_model; }
    // The bubble's size for a model.
    static ui::Size sizeForModel(const MessageModel& model);
    static double heightForModel(const MessageModel& model) { return sizeForModel(model).height; }

    const std::shared_ptr<ui::Label>& textLabel() const { return m_text; }
    const std::shared_ptr<ui::ImageView>& imageView() const { return m_image; }
    const std::vector<std::shared_ptr<ui::Button>>& choiceButtons() const { return m_choices; }
    const std::shared_ptr<ui::Button>& transferButton() const { return m_transfer; }
    std::string dumpKind() const override { return "bubble"; }
    std::string textContent() const override;
    bool isInteractive() const override { return true; }

    // A tap on the bubble: the event its kind raises.
    std::function<void(const ChatRouterEvent&)> onEvent;
    void tapped();

private:
    BubbleKind m_kind;
    MessageModelPtr m_model;
    std::shared_ptr<ui::Label> m_text;
    std::shared_ptr<ui::ImageView> m_image;
    // Turns while a picture's thumbnail is being fetched.
    std::shared_ptr<ui::ActivityIndicator> m_spinner;
    // The dark strip under a place's address.
    std::shared_ptr<ui::View> m_strip;
    std::vector<std::shared_ptr<ui::Button>> m_choices;
    std::shared_ptr<ui::Button> m_transfer;
};

class ChatMessageCell : public ui::TableViewCell {
public:
    static constexpr double kAvatarSize = 45;

    ChatMessageCell(const MessageModelPtr& model, std::string reuseIdentifier);
    // Rows are reused by kind and side.
    static std::string cellIdentifierForMessageModel(const MessageModel& model);
    static double bubbleViewHeightForMessageModel(const MessageModel& model);
    static double tableViewHeightForRowWithObject(const MessageModel& model);

    void setMessageModel(const MessageModelPtr& model);
    const MessageModelPtr& messageModel() const { return m_model; }
    void layoutSubviews() override;
    bool canBecomeFirstResponder() const override { return true; }
    void retryButtonPressed();
    // Sends an event up the responder chain to the chat screen.
    void routerEvent(ChatRouterEvent event);

    const std::shared_ptr<ui::ImageView>& headImageView() const { return m_avatar; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return m_name; }
    const std::shared_ptr<ChatBubbleView>& bubbleView() const { return m_bubble; }
    const std::shared_ptr<ui::View>& activityView() const { return m_activityView; }
    const std::shared_ptr<ui::Label>& activtiy() const { return m_activity; }
    const std::shared_ptr<ui::Button>& retryButton() const { return m_retry; }
    const std::shared_ptr<ui::Label>& hasRead() const { return m_hasRead; }
    // Loads the avatar with this placeholder picture instead of the sender's letter avatar (a
    // system sender's own picture); empty: the sender's, as every screen draws a person.
    void setAvatarPlaceholder(const std::string& imageName);

private:
    MessageModelPtr m_model;
    std::string m_placeholder;
    std::shared_ptr<ui::ImageView> m_avatar;
    std::shared_ptr<ui::Label> m_name;
    std::shared_ptr<ChatBubbleView> m_bubble;
    std::shared_ptr<ui::View> m_activityView;
    std::shared_ptr<ui::Label> m_activity;
    std::shared_ptr<ui::Button> m_retry;
    std::shared_ptr<ui::Label> m_hasRead;
    // The read mark's width as measured for its text; its frame is narrowed while it is hidden.
    double m_hasReadWidth { 0 };
};

} // namespace kestro
