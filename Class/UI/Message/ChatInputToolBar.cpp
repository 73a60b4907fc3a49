/*
 * Builds a chat's input bar, its three panels and the logic that swaps panel, keyboard and
 * hold-to-talk button. Taps, keys and keyboard notifications end in one of two height routines:
 * one sets the room under the row, the other grows the row with its text. Both move the top edge
 * so that the bottom stays put, then report the new height to the delegate. The row's controls are
 * made when the bar first enters a superview, so callers may meet null controls before that. Text
 * to send and recording steps go out through the weakly held delegate.
 */
#include "UI/Message/ChatInputToolBar.h"

#include "Category/EWUtils.h"
#include "UI/Message/ConvertToCommonEmoticonsHelper.h"
#include "Platform/Core/Characters.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Keyboard.h"

#include <cmath>

namespace kestro {

namespace {

std::shared_ptr<ui::Button> imageButton(const std::string& name, const std::string& highlighted, ui::Rect frame)
{
    auto b = std::make_shared<ui::Button>(frame);
    b->setImage(ui::Image::named(name));
    // An empty name sets no highlighted image, which is how the voice/text toggle asks for its
    // button.
    if (!highlighted.empty())
        b->setImage(ui::Image::named(highlighted), ui::StateHighlighted);
    return b;
}

} // namespace

// --- the more panel -----------------------------------------------------------------------------

ChatMoreView::ChatMoreView(ui::Rect frame)
    : ui::View(frame)
{
    accessibilityIdentifier = "chatMoreView";
    setBackgroundColor(ui::Color::rgb(252, 252, 252));
    struct Item {
        const char* image;
        const char* key;
        double x;
        const char* id;
    };
    const Item items[] = { { "chat_btn_photo", "CP_PHOTO", 20, "morePhoto" }, { "chat_btn_camera", "CP_PHOTOGRAPH", 90, "moreCamera" },
        { "chat_btn_location", "CP_LOCATION", 160, "moreLocation" } };
    // Matched with items by index, so both arrays must keep the same order: swapping two entries
    // in one of them would wire a picture to another button's action. The x values step by 70,
    // leaving 15 points between buttons 55 wide.
    std::shared_ptr<ui::Button>* slots[] = { &m_photo, &m_camera, &m_location };
    for (int i = 0; i < 3; ++i) {
        auto b = imageButton(items[i].image, std::string(items[i].image) + "_p", { items[i].x, 20, 55, 55 });
        b->accessibilityIdentifier = items[i].id;
        addSubview(b);
        *slots[i] = b;
        auto label = std::make_shared<ui::Label>(ui::Rect { items[i].x, 85, 55, 12 });
        label->setText(core::L(items[i].key));
        label->font = ui::Font::boldSystem(12);
        label->textColor = ui::Color::rgb(191, 191, 191);
        label->textAlignment = ui::TextAlignment::Center;
        addSubview(label);
    }
    // The delegate is looked up at tap time, so it can be set after the panel is built, and a tap
    // does nothing once it is gone. Capturing this suits a button that the panel itself owns.
    m_photo->onTouchUpInside = [this] {
        if (auto d = delegate.lock())
            d->moreViewPhotoAction(*this);
    };
    m_camera->onTouchUpInside = [this] {
        if (auto d = delegate.lock())
            d->moreViewTakePicAction(*this);
    };
    m_location->onTouchUpInside = [this] {
        if (auto d = delegate.lock())
            d->moreViewLocationAction(*this);
    };
}

// --- the record view ----------------------------------------------------------------------------

ChatRecordView::ChatRecordView()
    : ui::View({ 90, 130, 140, 140 })
{
    setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.6));
    layer().cornerRadius = 8;
    auto mic = std::make_shared<ui::ImageView>(ui::Image::named("VoiceSearchFeedback001"));
    mic->setFrame({ 45, 25, 50, 60 });
    addSubview(mic);
    m_hint = std::make_shared<ui::Label>(ui::Rect { 5, 100, 130, 25 });
    m_hint->font = ui::Font::system(13);
    m_hint->textColor = ui::Color::white();
    m_hint->textAlignment = ui::TextAlignment::Center;
    m_hint->setText("手指上滑，取消发送");
    addSubview(m_hint);
    accessibilityIdentifier = "recordView";
}

// One record view serves every recording of the bar. A recording cancelled outside the button
// leaves the "release to cancel" hint behind, so the next touch down has to restore the first
// hint.
void ChatRecordView::recordButtonTouchDown()
{
    steps.push_back("down");
    m_hint->setText("手指上滑，取消发送");
}
void ChatRecordView::recordButtonTouchUpInside() { steps.push_back("upInside"); }
void ChatRecordView::recordButtonTouchUpOutside() { steps.push_back("upOutside"); }
void ChatRecordView::recordButtonDragOutside()
{
    steps.push_back("dragOutside");
    m_hint->setText("松开手指，取消发送");
}
void ChatRecordView::recordButtonDragInside()
{
    steps.push_back("dragInside");
    m_hint->setText("手指上滑，取消发送");
}

// --- the emoji keyboard -------------------------------------------------------------------------

ChatFaceView::ChatFaceView(ui::Rect frame)
    : ui::View(frame)
{
    setBackgroundColor(ui::Color::rgb(246, 246, 248));
    accessibilityIdentifier = "faceView";
    // Eight columns share the width, and rows are 38 points apart from y = 10. In a panel 320 wide
    // a cell is 40, so index 10 lands in column 2 of row 1, at x = 80 and y = 48.
    double cell = frame.width() / 8;
    int i = 0;
    for (const auto& e : ConvertToCommonEmoticonsHelper::emoticons()) {
        std::string emoji(e.emoji);
        auto b = std::make_shared<ui::Button>(ui::Rect { (i % 8) * cell, 10.0 + (i / 8) * 38.0, cell, 36 });
        b->setTitle(emoji);
        b->titleLabel()->font = ui::Font::system(24);
        // The emoji is captured by value because the handler runs long after the loop variable is
        // gone. onEmoji is read when the key is tapped, so the owner may assign it after
        // construction; until then the key does nothing.
        b->onTouchUpInside = [this, emoji] {
            if (onEmoji)
                onEmoji(emoji);
        };
        addSubview(b);
        ++i;
    }
    // Delete and send are anchored to the bottom right corner. Delete ends 70 points from the
    // right edge and send begins at 65, which leaves a gap of 5.
    m_delete = std::make_shared<ui::Button>(ui::Rect { frame.width() - 130, frame.height() - 40, 60, 32 });
    m_delete->setTitle("⌫");
    m_delete->setTitleColor(ui::Color::rgb(85, 85, 85));
    m_delete->accessibilityIdentifier = "faceDelete";
    m_delete->onTouchUpInside = [this] {
        if (onDelete)
            onDelete();
    };
    addSubview(m_delete);
    m_send = std::make_shared<ui::Button>(ui::Rect { frame.width() - 65, frame.height() - 40, 60, 32 });
    m_send->setTitle(core::L("CP_SEND"));
    m_send->setTitleColor(ui::Color::white());
    m_send->setBackgroundColor(ui::Color::rgb(0, 122, 255));
    m_send->accessibilityIdentifier = "faceSend";
    m_send->onTouchUpInside = [this] {
        if (onSend)
            onSend();
    };
    addSubview(m_send);
}

// --- the bar ------------------------------------------------------------------------------------

ChatInputToolBar::ChatInputToolBar(ui::Rect frame)
    : ui::View({ frame.x(), frame.y(), frame.width(), std::max(frame.height(), kDefaultHeight) })
{
    m_backgroundImageView = std::make_shared<ui::ImageView>(ui::Image::named("messageToolbarBg"));
    m_backgroundImageView->setFrame(bounds());
    // The background stretches with the whole bar, panel room included, whereas m_toolbarView
    // below stays one row high and changes only with the text. Panels hang from the bottom of that
    // row.
    m_backgroundImageView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(m_backgroundImageView);
    setBackgroundColor(ui::Color::rgb(247, 247, 247));
    m_toolbarView = std::make_shared<ui::View>(ui::Rect { 0, 0, frame.width(), kDefaultHeight });
    addSubview(m_toolbarView);
    accessibilityIdentifier = "chatInputBar";
}

// Use this rather than the constructor when the bar must follow the keyboard: the observer is
// registered here, since the handler is bound to a shared_ptr that doesn't exist while the
// constructor runs. The token is a member, so it lives as long as the bar holds it.
std::shared_ptr<ChatInputToolBar> ChatInputToolBar::create(ui::Rect frame)
{
    auto bar = std::make_shared<ChatInputToolBar>(frame);
    bar->m_observerToken = std::make_shared<int>(0);
    core::NotificationCenter::defaultCenter().addObserver(bar->m_observerToken, ui::kKeyboardWillChangeFrameNotification,
        ui::weakly(bar, [](ChatInputToolBar& self, const core::Notification& n) { self.keyboardFrameChanged(n.userInfo); }));
    return bar;
}

// The text view is shared and can outlive the bar if someone else holds it, so it is told to
// forget its delegate.
ChatInputToolBar::~ChatInputToolBar()
{
    if (m_inputTextView)
        m_inputTextView->setDelegate({});
}

// Keeps outside callers from making the bar shorter than one row. It doesn't lay out the row or an
// open panel again. The height routines call ui::View::setFrame directly, with heights they have
// worked out from the row.
void ChatInputToolBar::setFrame(const ui::Rect& frame)
{
    ui::View::setFrame({ frame.x(), frame.y(), frame.width(), std::max(frame.height(), kDefaultHeight) });
}

// Runs on removal too, when superview() is null. m_built makes the setup happen once, so a bar
// moved to another view keeps its text and controls.
void ChatInputToolBar::didMoveToSuperview()
{
    if (superview() && !m_built)
        setupSubviews();
}

// The bar must be owned by a shared_ptr by now, because the text view takes it as a shared
// delegate. For a bar 320 wide, the text view spans 50 to 222, the emoji button 232 to 268 and the
// "more" button 276 to 312.
void ChatInputToolBar::setupSubviews()
{
    m_built = true;
    double w = width();
    m_styleChangeButton = imageButton("chatBar_record", "", { 8, 5, 36, 36 });
    m_styleChangeButton->setImage(ui::Image::named("chatBar_keyboard"), ui::StateSelected);
    m_styleChangeButton->setTag(0);
    m_styleChangeButton->accessibilityIdentifier = "chatBarStyle";
    m_moreButton = imageButton("chatBar_more", "chatBar_moreSelected", { w - 44, 5, 36, 36 });
    m_moreButton->setTag(2);
    m_moreButton->accessibilityIdentifier = "chatBarMore";
    m_faceButton = imageButton("chatBar_face", "chatBar_faceSelected", { w - 88, 5, 36, 36 });
    m_faceButton->setTag(1);
    m_faceButton->accessibilityIdentifier = "chatBarFace";
    for (auto& b : { m_styleChangeButton, m_faceButton, m_moreButton }) {
        int tag = b->tag();
        // The bar owns its buttons, so a handler holding the bar strongly would form a cycle and
        // keep both alive. The tag picks the branch in buttonAction.
        b->onTouchUpInside = ui::weakly(*this, [tag](ChatInputToolBar& bar) { bar.buttonAction(tag); });
        m_toolbarView->addSubview(b);
    }

    m_inputTextView = std::make_shared<ui::TextView>(ui::Rect { 50, 5, w - 148, 36 });
    m_inputTextView->font = ui::Font::system(16);
    m_inputTextView->setBackgroundColor(ui::Color::white());
    m_inputTextView->layer().borderColor = ui::Color::white(0.8, 1);
    m_inputTextView->layer().borderWidth = 0.65;
    m_inputTextView->layer().cornerRadius = 6;
    m_inputTextView->accessibilityIdentifier = "chatInputText";
    m_inputTextView->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(
        core::sharedFrom(*this)));
    m_toolbarView->addSubview(m_inputTextView);
    // The row grows by what the text view grows from the height it has, 36: an empty text measuring
    // a point less would otherwise add that point to every height after the first change (a
    // 47-point row for one line, 211 at the limit).
    m_previousTextViewContentHeight = m_inputTextView->height();

    // Takes the text view's frame at its one-line height and isn't resized later. Voice mode
    // therefore empties the text and shrinks the row before this button is shown.
    m_recordButton = std::make_shared<ui::Button>(m_inputTextView->frame());
    m_recordButton->titleLabel()->font = ui::Font::system(15);
    m_recordButton->setTitle(core::L("CP_HOLD_SPEECH"));
    m_recordButton->setTitle(core::L("CP_RELEASE_SEND"), ui::StateHighlighted);
    m_recordButton->setTitleColor(ui::Color::black());
    // Stretched from caps of 10 points: the hairline and the round corners keep their size however
    // wide the button is.
    const gfx::EdgeInsets caps { 10, 10, 10, 10 };
    m_recordButton->setBackgroundImage(ui::Image::named("chatBar_recordBg")->resizable(caps));
    m_recordButton->setBackgroundImage(ui::Image::named("chatBar_recordSelectedBg")->resizable(caps), ui::StateHighlighted);
    m_recordButton->setBackgroundColor(ui::Color::rgb(250, 250, 250));
    m_recordButton->layer().cornerRadius = 6;
    m_recordButton->accessibilityIdentifier = "chatRecordButton";
    m_recordButton->setHidden(true);
    m_recordButton->addTarget(ui::weakly(*this, [](ChatInputToolBar& bar) { bar.recordButtonTouchDown(); }), ui::TouchDown);
    m_recordButton->addTarget(ui::weakly(*this, [](ChatInputToolBar& bar) { bar.recordButtonTouchUpInside(); }), ui::TouchUpInside);
    m_recordButton->addTarget(ui::weakly(*this, [](ChatInputToolBar& bar) { bar.recordButtonTouchUpOutside(); }), ui::TouchUpOutside);
    m_recordButton->addTarget(ui::weakly(*this, [](ChatInputToolBar& bar) { bar.recordDragOutside(); }), ui::TouchDragOutside);
    m_recordButton->addTarget(ui::weakly(*this, [](ChatInputToolBar& bar) { bar.recordDragInside(); }), ui::TouchDragInside);
    m_toolbarView->addSubview(m_recordButton);

    // A panel given through setMoreView before the bar enters a view is kept. Its own height then
    // decides how much room opens under the row.
    if (!m_moreView) {
        auto more = std::make_shared<ChatMoreView>(ui::Rect { 0, kDefaultHeight, w, 80 });
        m_moreView = more;
    }
    if (!m_faceView) {
        m_faceView = std::make_shared<ChatFaceView>(ui::Rect { 0, kDefaultHeight, w, 220 });
        m_faceView->onEmoji = ui::weakly(*this, [](ChatInputToolBar& bar, const std::string& e) { bar.selectedFacialView(e); });
        m_faceView->onDelete = ui::weakly(*this, [](ChatInputToolBar& bar) { bar.deleteSelected(); });
        m_faceView->onSend = ui::weakly(*this, [](ChatInputToolBar& bar) { bar.sendFace(); });
    }
    if (!m_recordView)
        m_recordView = std::make_shared<ChatRecordView>();
}

// Measures at the text view's present width and rounds up, so that a fraction of a point can't cut
// off the last line. Without a text view it answers 36, the height of one line.
double ChatInputToolBar::measuredTextHeight() const
{
    if (!m_inputTextView)
        return 36;
    auto size = m_inputTextView->sizeThatFits({ m_inputTextView->width(), 0 });
    return std::ceil(size.height);
}

// The selected flags of the three buttons are the mode: each branch flips its own flag first,
// clears the ones it excludes, then moves the keyboard or panel to match. It needs the controls
// from setupSubviews.
void ChatInputToolBar::buttonAction(int tag)
{
    auto d = delegate.lock();
    if (tag == 0) {
        bool voice = !m_styleChangeButton->isSelected();
        m_styleChangeButton->setSelected(voice);
        // Entering voice mode throws the draft away. Emptying the text before measuring brings the
        // row back to one line.
        if (voice) {
            m_faceButton->setSelected(false);
            m_moreButton->setSelected(false);
            willShowBottomView(nullptr);
            m_inputTextView->setText("");
            willShowInputTextViewToHeight(measuredTextHeight());
            m_inputTextView->resignFirstResponder();
        } else {
            m_inputTextView->becomeFirstResponder();
        }
        showRecordMode(voice);
        if (d)
            d->didStyleChangeToRecord(voice);
    } else if (tag == 1) {
        bool on = !m_faceButton->isSelected();
        m_faceButton->setSelected(on);
        if (on) {
            m_moreButton->setSelected(false);
            // In voice mode the keyboard is already away, so leaving that mode is enough;
            // otherwise the text view has to give the keyboard up before the panel takes its
            // place.
            if (m_styleChangeButton->isSelected())
                m_styleChangeButton->setSelected(false);
            else
                m_inputTextView->resignFirstResponder();
            willShowBottomView(m_faceView);
            showRecordMode(false);
        } else if (m_styleChangeButton->isSelected()) {
            willShowBottomView(nullptr);
        } else {
            // No panel is removed here. The keyboard's notification does that once it comes up, so
            // the bar goes straight from the panel's height to the keyboard's.
            m_inputTextView->becomeFirstResponder();
        }
    } else if (tag == 2) {
        bool on = !m_moreButton->isSelected();
        m_moreButton->setSelected(on);
        if (on) {
            m_faceButton->setSelected(false);
            if (m_styleChangeButton->isSelected())
                m_styleChangeButton->setSelected(false);
            else
                m_inputTextView->resignFirstResponder();
            willShowBottomView(m_moreView);
            showRecordMode(false);
        } else {
            m_styleChangeButton->setSelected(false);
            m_inputTextView->becomeFirstResponder();
        }
    }
}

void ChatInputToolBar::showRecordMode(bool voice)
{
    auto record = m_recordButton;
    auto text = m_inputTextView;
    // The two views are captured as shared pointers, so the animation block doesn't depend on the
    // bar.
    ui::View::animate(0.2, [record, text, voice] {
        record->setHidden(!voice);
        text->setHidden(voice);
    });
}

// Replaces the panel under the row; null closes it. Asking for the panel already shown changes
// nothing. Likewise, null with no panel open leaves the keyboard's room alone, which
// keyboardFrameChanged gives back later.
void ChatInputToolBar::willShowBottomView(const std::shared_ptr<ui::View>& bottom)
{
    if (bottom == m_activityButtomView)
        return;
    if (bottom) {
        // The height is set before the panel is placed and added, so the room for it exists first.
        // Going from the emoji keyboard to the default "more" panel takes a one-line bar from 266
        // to 126.
        willShowBottomHeight(bottom->height());
        bottom->setFrame({ 0, m_toolbarView->maxY(), width(), bottom->height() });
        addSubview(bottom);
    } else {
        willShowBottomHeight(0);
    }
    if (m_activityButtomView)
        m_activityButtomView->removeFromSuperview();
    m_activityButtomView = bottom;
}

// Sets the room under the row to h, for a panel or the keyboard alike. With a row of 46 and the
// bar's bottom at 568, h = 80 gives a height of 126 and a top at 442.
void ChatInputToolBar::willShowBottomHeight(double h)
{
    double toolbarH = m_toolbarView->height();
    // A bar that is already just its row has nothing to close, and the delegate is spared a report
    // without a change.
    if (h == 0 && height() == toolbarH)
        return;
    double newH = toolbarH + h;
    ui::Rect f = frame();
    double bottom = f.maxY();
    ui::View::setFrame({ f.x(), bottom - newH, f.width(), newH });
    if (auto d = delegate.lock())
        d->didChangeFrameToHeight(newH);
}

void ChatInputToolBar::keyboardFrameChanged(const core::Value& info)
{
    // An entry that is absent or isn't an array of four leaves the default rectangle instead of
    // throwing on the lookup.
    auto rectOf = [&](const char* key) {
        ui::Rect r;
        if (info.is_object() && info.contains(key) && info[key].is_array() && info[key].size() == 4)
            r = ui::Rect { info[key][0].get<double>(), info[key][1].get<double>(), info[key][2].get<double>(), info[key][3].get<double>() };
        return r;
    };
    ui::Rect begin = rectOf("frameBegin"), end = rectOf("frameEnd");
    double screenH = device::Environment::current().screenSize().height;
    // A keyboard whose top equals the screen height is off screen, so beginning there means it is
    // coming up. On a screen 568 high, a keyboard of 253 makes a one-line bar 299 high.
    if (begin.y() == screenH) {
        willShowBottomHeight(end.height());
        if (m_activityButtomView) {
            m_activityButtomView->removeFromSuperview();
            // Forgetting the panel matters as much as removing it: willShowBottomView would
            // otherwise take it for the one on show and ignore the next request to open it.
            m_activityButtomView.reset();
        }
    } else if (end.y() == screenH) {
        // The keyboard goes after the panel that replaces it is up (the emoji or "more" button
        // gives up the keyboard first): the bar keeps the panel's room.
        willShowBottomHeight(m_activityButtomView ? m_activityButtomView->height() : 0);
    } else {
        // The keyboard was up and stays up but changed its frame, so the room follows its new
        // height.
        willShowBottomHeight(end.height());
    }
}

void ChatInputToolBar::willShowInputTextViewToHeight(double measured)
{
    // The row and its text view are made when the bar first goes into a view: before that there is
    // no text to grow with, and the bar keeps its height.
    if (!m_built)
        return;
    // The maximum must not be below 36, because std::clamp requires ordered bounds; its setter
    // limits it only from above, to 200.
    double h = std::clamp(measured, 36.0, m_maxTextInputViewHeight);
    if (h == m_previousTextViewContentHeight)
        return;
    // The same difference goes to the bar, the row and the text view, so the room under the row
    // keeps its size. Text growing from 36 to 55 gives d = 19: the bar's top rises by 19 and the
    // row becomes 65.
    double d = h - m_previousTextViewContentHeight;
    ui::Rect f = frame();
    ui::View::setFrame({ f.x(), f.y() - d, f.width(), f.height() + d });
    ui::Rect row = m_toolbarView->frame();
    m_toolbarView->setFrame({ row.x(), row.y(), row.width(), row.height() + d });
    ui::Rect t = m_inputTextView->frame();
    m_inputTextView->setFrame({ t.x(), t.y(), t.width(), t.height() + d });
    for (auto& b : { m_styleChangeButton, m_faceButton, m_moreButton }) {
        ui::Rect bf = b->frame();
        // Keeps the buttons at the bottom of a tall row: 46 - 41 gives their original y of 5, and
        // a row of 65 puts them at 24.
        b->setFrame({ bf.x(), m_toolbarView->height() - 41, bf.width(), bf.height() });
    }
    if (m_activityButtomView)
        m_activityButtomView->setFrame({ 0, m_toolbarView->maxY(), width(), m_activityButtomView->height() });
    m_previousTextViewContentHeight = h;
    if (auto del = delegate.lock())
        del->didChangeFrameToHeight(height());
}

// The null checks let this be called before the controls exist. Voice mode is left as it is, since
// the toggle's flag isn't touched.
void ChatInputToolBar::endEditingAll()
{
    ui::View::endEditing(true);
    if (m_faceButton)
        m_faceButton->setSelected(false);
    if (m_moreButton)
        m_moreButton->setSelected(false);
    if (m_toolbarView)
        willShowBottomView(nullptr);
}

// Records the same step as a normal release, so the view's step list alone can't tell the two
// apart. Before setup there is no record view and nothing happens.
void ChatInputToolBar::cancelTouchRecord()
{
    if (m_recordView) {
        m_recordView->recordButtonTouchUpInside();
        m_recordView->removeFromSuperview();
    }
}

// --- voice --------------------------------------------------------------------------------------

void ChatInputToolBar::recordButtonTouchDown()
{
    m_recordView->recordButtonTouchDown();
    if (auto d = delegate.lock())
        d->didStartRecordingVoiceAction(*m_recordView);
}

void ChatInputToolBar::recordButtonTouchUpInside()
{
    m_recordView->recordButtonTouchUpInside();
    if (auto d = delegate.lock())
        d->didFinishRecoingVoiceAction(*m_recordView);
    m_recordView->removeFromSuperview();
}

// Here the delegate hears of the cancellation before the view notes its step, the reverse of the
// release inside. In both, the view is removed last, so it is still in place during the delegate's
// call.
void ChatInputToolBar::recordButtonTouchUpOutside()
{
    if (auto d = delegate.lock())
        d->didCancelRecordingVoiceAction(*m_recordView);
    m_recordView->recordButtonTouchUpOutside();
    m_recordView->removeFromSuperview();
}

void ChatInputToolBar::recordDragOutside()
{
    m_recordView->recordButtonDragOutside();
    if (auto d = delegate.lock())
        d->didDragOutsideAction(*m_recordView);
}

void ChatInputToolBar::recordDragInside()
{
    m_recordView->recordButtonDragInside();
    if (auto d = delegate.lock())
        d->didDragInsideAction(*m_recordView);
}

// --- emoji --------------------------------------------------------------------------------------

void ChatInputToolBar::selectedFacialView(const std::string& emoji)
{
    m_inputTextView->setText(m_inputTextView->text() + emoji);
    willShowInputTextViewToHeight(measuredTextHeight());
}

void ChatInputToolBar::deleteSelected()
{
    std::string text = m_inputTextView->text();
    if (ew_removeSpacesAndLineBreaks(text).empty())
        return;
    // An emoji takes several bytes in UTF-8, so removing the last byte would leave a broken
    // string; the cut is made by character. Text that is nothing but spaces and line breaks has
    // already returned above and stays as it is.
    m_inputTextView->setText(core::dropLastCharacter(text));
    // Deleting can take a line away: the bar follows the text's height.
    willShowInputTextViewToHeight(measuredTextHeight());
}

void ChatInputToolBar::sendFace()
{
    std::string text = m_inputTextView->text();
    if (text.empty())
        return;
    // The delegate gets a copy taken before the field is cleared. The field is emptied even when
    // no delegate is left, and the emoji keyboard stays open for the next message.
    if (auto d = delegate.lock())
        d->didSendText(text);
    m_inputTextView->setText("");
    willShowInputTextViewToHeight(measuredTextHeight());
}

// --- the text view ------------------------------------------------------------------------------

bool ChatInputToolBar::textViewShouldBeginEditing(ui::TextView& textView)
{
    if (auto d = delegate.lock())
        d->inputTextViewWillBeginEditing(textView);
    m_faceButton->setSelected(false);
    m_styleChangeButton->setSelected(false);
    m_moreButton->setSelected(false);
    return true;
}

void ChatInputToolBar::textViewDidBeginEditing(ui::TextView& textView)
{
    if (auto d = delegate.lock())
        d->inputTextViewDidBeginEditing(textView);
}

void ChatInputToolBar::textViewDidEndEditing(ui::TextView&) { }

bool ChatInputToolBar::textViewShouldChangeText(ui::TextView& textView, ui::Range, const std::string& replacement)
{
    // Matches a lone line break, as typed with the return key. Longer text that contains line
    // breaks, such as a paste, goes in unchanged.
    if (replacement != "\n")
        return true;
    std::string text = textView.text();
    // The return key sends; with no text it does nothing.
    if (!text.empty()) {
        if (auto d = delegate.lock())
            d->didSendText(text);
        textView.setText("");
        willShowInputTextViewToHeight(measuredTextHeight());
    }
    // Refuses the edit, so the line break doesn't end up in the field that was just emptied.
    return false;
}

void ChatInputToolBar::textViewDidChange(ui::TextView&)
{
    willShowInputTextViewToHeight(measuredTextHeight());
}

} // namespace kestro
