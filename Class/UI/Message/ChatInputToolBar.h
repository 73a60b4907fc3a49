#pragma once
// The input bar at the bottom of a chat: a voice/text toggle, a text view that grows with its text,
// an emoji button and a "more" button, with at most one panel under the row (the emoji keyboard or
// the "more" panel of photo, camera and location) or room for the system keyboard. In voice mode a
// hold-to-talk button replaces the text view. The bar tells its delegate about height changes, text
// to send and each step of a recording; it sends nothing itself.

#include "Platform/Core/Value.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TextView.h"
#include "Platform/UI/View.h"

#include <memory>
#include <string>

namespace kestro {

class ChatMoreView;

class ChatMoreViewDelegate {
public:
    virtual ~ChatMoreViewDelegate() = default;
    virtual void moreViewPhotoAction(ChatMoreView&) { }
    virtual void moreViewTakePicAction(ChatMoreView&) { }
    virtual void moreViewLocationAction(ChatMoreView&) { }
};

// The "more" panel: photo, camera and location.
class ChatMoreView : public ui::View {
public:
    explicit ChatMoreView(ui::Rect frame = {});
    std::weak_ptr<ChatMoreViewDelegate> delegate;
    const std::shared_ptr<ui::Button>& photoButton() const { return m_photo; }
    const std::shared_ptr<ui::Button>& takePicButton() const { return m_camera; }
    const std::shared_ptr<ui::Button>& locationButton() const { return m_location; }

private:
    std::shared_ptr<ui::Button> m_photo, m_camera, m_location;
};

// The record view shown while the hold-to-talk button is held.
class ChatRecordView : public ui::View {
public:
    ChatRecordView();
    void recordButtonTouchDown();
    void recordButtonTouchUpInside();
    void recordButtonTouchUpOutside();
    void recordButtonDragOutside();
    void recordButtonDragInside();
    // "slide up to cancel" while inside, "release to cancel" outside.
    const std::shared_ptr<ui::Label>& hintLabel() const { return m_hint; }
    std::vector<std::string> steps; // what it was told, in order

private:
    std::shared_ptr<ui::Label> m_hint;
};

// The emoji keyboard: the table's emoji, a delete key and a send key.
class ChatFaceView : public ui::View {
public:
    explicit ChatFaceView(ui::Rect frame = {});
    std::function<void(const std::string&)> onEmoji;
    std::function<void()> onDelete;
    std::function<void()> onSend;
    const std::shared_ptr<ui::Button>& deleteButton() const { return m_delete; }
    const std::shared_ptr<ui::Button>& sendButton() const { return m_send; }

private:
    std::shared_ptr<ui::Button> m_delete, m_send;
};

class ChatInputToolBarDelegate {
public:
    virtual ~ChatInputToolBarDelegate() = default;
    virtual void didChangeFrameToHeight(double) { }
    virtual void didStyleChangeToRecord(bool) { }
    virtual void inputTextViewDidBeginEditing(ui::TextView&) { }
    virtual void inputTextViewWillBeginEditing(ui::TextView&) { }
    virtual void didSendText(const std::string&) { }
    virtual void didStartRecordingVoiceAction(ChatRecordView&) { }
    virtual void didCancelRecordingVoiceAction(ChatRecordView&) { }
    virtual void didFinishRecoingVoiceAction(ChatRecordView&) { }
    virtual void didDragOutsideAction(ChatRecordView&) { }
    virtual void didDragInsideAction(ChatRecordView&) { }
};

class ChatInputToolBar : public ui::View, public ui::TextViewDelegate {
public:
    static constexpr double kDefaultHeight = 46;
    static double defaultHeight() { return kDefaultHeight; }

    explicit ChatInputToolBar(ui::Rect frame = {});
    ~ChatInputToolBar() override;
    static std::shared_ptr<ChatInputToolBar> create(ui::Rect frame);

    void setFrame(const ui::Rect& frame);
    std::weak_ptr<ChatInputToolBarDelegate> delegate;

    void setMoreView(std::shared_ptr<ui::View> moreView) { m_moreView = std::move(moreView); }
    const std::shared_ptr<ui::View>& moreView() const { return m_moreView; }
    const std::shared_ptr<ui::TextView>& inputTextView() const { return m_inputTextView; }
    const std::shared_ptr<ui::Button>& styleChangeButton() const { return m_styleChangeButton; }
    const std::shared_ptr<ui::Button>& faceButton() const { return m_faceButton; }
    const std::shared_ptr<ui::Button>& moreButton() const { return m_moreButton; }
    const std::shared_ptr<ui::Button>& recordButton() const { return m_recordButton; }
    const std::shared_ptr<ChatFaceView>& faceView() const { return m_faceView; }
    const std::shared_ptr<ChatRecordView>& recordView() const { return m_recordView; }
    const std::shared_ptr<ui::View>& activityButtomView() const { return m_activityButtomView; }
    const std::shared_ptr<ui::View>& toolbarView() const { return m_toolbarView; }
    double maxTextInputViewHeight() const { return m_maxTextInputViewHeight; }
    void setMaxTextInputViewHeight(double h) { m_maxTextInputViewHeight = std::min(h, 200.0); }

    // Puts the keyboard and the panels away.
    void endEditingAll();
    // Ends a recording from outside (no delegate call).
    void cancelTouchRecord();

    // Taps of the row's buttons (tag 0 toggle, 1 emoji, 2 more).
    void buttonAction(int tag);
    // The hold-to-talk button's touch steps.
    void recordButtonTouchDown();
    void recordButtonTouchUpInside();
    void recordButtonTouchUpOutside();
    void recordDragOutside();
    void recordDragInside();
    // Emoji keyboard keys.
    void selectedFacialView(const std::string& emoji);
    void deleteSelected();
    void sendFace();

    // Measures the text and grows or shrinks the bar.
    void willShowInputTextViewToHeight(double height);
    double measuredTextHeight() const;

    bool textViewShouldBeginEditing(ui::TextView&) override;
    void textViewDidBeginEditing(ui::TextView&) override;
    void textViewDidEndEditing(ui::TextView&) override;
    bool textViewShouldChangeText(ui::TextView&, ui::Range, const std::string&) override;
    void textViewDidChange(ui::TextView&) override;

    void didMoveToSuperview() override;

private:
    void setupSubviews();
    void willShowBottomView(const std::shared_ptr<ui::View>& bottom);
    void willShowBottomHeight(double height);
    void keyboardFrameChanged(const core::Value& info);
    void showRecordMode(bool voice);

    bool m_built = false;
    double m_maxTextInputViewHeight = 200;
    double m_previousTextViewContentHeight = 36;
    std::shared_ptr<ui::View> m_toolbarView;
    std::shared_ptr<ui::Button> m_styleChangeButton, m_faceButton, m_moreButton, m_recordButton;
    std::shared_ptr<ui::TextView> m_inputTextView;
    std::shared_ptr<ui::View> m_moreView;
    std::shared_ptr<ChatFaceView> m_faceView;
    std::shared_ptr<ChatRecordView> m_recordView;
    std::shared_ptr<ui::View> m_activityButtomView;
    std::shared_ptr<ui::ImageView> m_backgroundImageView;
    std::shared_ptr<int> m_observerToken;
};

} // namespace kestro
