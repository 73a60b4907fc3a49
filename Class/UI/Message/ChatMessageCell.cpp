/*
 * Draws one chat message as a table row: avatar, sender's name in group chats, a bubble shaped by
 * the message's kind, and delivery marks beside the user's own messages. The kind is worked out
 * from the model's type and extension data; it decides which subviews a bubble builds and goes
 * into the reuse identifier, so a row must be reused only for messages of the same kind and side.
 * Setting a model fills and sizes the bubble first, and the layout pass then positions everything
 * from that size. Taps travel from bubble to row and up the responder chain to the nearest
 * ChatRouter.
 */
#include "UI/Message/ChatMessageCell.h"

#include "Widget/LetterAvatarHelper.h"

#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ViewController.h"

#include <algorithm>
#include <cmath>
#include <regex>

namespace kestro {

namespace {

// The limit applies to the text alone. Padding is added on both sides, so the widest text bubble
// is 200 + 2 * 12 = 224.
constexpr double kTextMaxWidth = 200;
constexpr double kPadding = 12;

// Returns a pointer into ext, not a copy, so it must not be kept longer than ext. Null covers a
// non-object ext, a missing key and a value that is not an object, which leaves callers a single
// check.
const core::Value* weichatOf(const core::Value& ext)
{
    if (!ext.is_object())
        return nullptr;
    auto* w = core::member(ext, "weichat");
    return w && w->is_object() ? w : nullptr;
}

// Measures with a throwaway label, whose font and unlimited line count must match those the
// bubble's constructor gives m_text; otherwise the reserved space and the drawn text would
// disagree.
ui::Size textSize(const std::string& text, double maxWidth)
{
    ui::Label probe;
    probe.font = ui::Font::system(15);
    probe.numberOfLines = 0;
    // An empty text is measured as one blank, so the bubble still gets the height of a line.
    probe.setText(text.empty() ? " " : text);
    auto size = probe.sizeThatFits({ maxWidth, 0 });
    // Rounding up keeps a fractional width from forcing an extra wrap; the cap then stops the
    // rounding from going past maxWidth.
    return { std::min(std::ceil(size.width), maxWidth), std::ceil(size.height) };
}

// Shrinks a picture so that its longer side is at most 120 and never enlarges it: 240 x 120 gets
// scale 0.5 and becomes 120 x 60. Each side is then raised to at least 40, which gives up the
// aspect ratio for very long pictures: 600 x 60 scales to 120 x 12 and ends as 120 x 40. A missing
// side counts as 120.
ui::Size fitPicture(im::Size size)
{
    double w = size.width > 0 ? size.width : 120, h = size.height > 0 ? size.height : 120;
    double scale = std::min(1.0, 120.0 / std::max(w, h));
    return { std::max(40.0, w * scale), std::max(40.0, h * scale) };
}

} // namespace

// The checks run from the outside in, as each lookup needs the level above it to be an object. The
// other menu functions rely on a true result here before they index msgtype and choice directly.
bool isMenuMessage(const core::Value& ext)
{
    if (!ext.is_object())
        return false;
    auto* type = core::member(ext, "msgtype");
    return type && type->is_object() && type->contains("choice") && (*type)["choice"].is_object();
}

bool isTransferHint(const core::Value& ext)
{
    auto* w = weichatOf(ext);
    return w && core::textAt(*w, "ctrlType") == "TransferToKfHint";
}

bool isSatisfactionInvitation(const core::Value& ext)
{
    auto* w = weichatOf(ext);
    return w && core::textAt(*w, "ctrlType") == "inviteEnquiry";
}

std::string menuTitle(const core::Value& ext)
{
    if (!isMenuMessage(ext))
        return "";
    return core::textAt(ext["msgtype"]["choice"], "title");
}

// Entries that are not strings are skipped, and a missing or non-array list gives no choices. Both
// the bubble's height and its buttons are derived from this result, so their counts agree.
std::vector<std::string> menuChoices(const core::Value& ext)
{
    std::vector<std::string> out;
    if (!isMenuMessage(ext))
        return out;
    const auto& choice = ext["msgtype"]["choice"];
    if (auto* list = core::member(choice, "list"); list && list->is_array())
        for (const auto& item : *list)
            if (item.is_string())
                out.push_back(item.get<std::string>());
    return out;
}

// Finds links in order of appearance, keeping repeats. A scheme starting with a letter and
// followed by "://" is required, so a bare host name is not found.
std::vector<std::string> linksInText(const std::string& text)
{
    // Static, so the pattern is compiled once on first use rather than at each tap.
    static const std::regex link(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s，。、]+))");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

// Only type 1 looks at the extension data, and the order decides: a message carrying both a menu
// and a transfer hint is a Menu. A type outside 1 to 5 gives None, which still gets a row but
// shows no content.
BubbleKind bubbleKindFor(const MessageModel& model)
{
    // The conditional yields a temporary even when there is a message; binding it to a const
    // reference keeps it alive to the end of the function.
    const core::Value& ext = model.message ? model.message->ext : core::Value();
    switch (model.type) {
    case 1:
        if (isMenuMessage(ext))
            return BubbleKind::Menu;
        if (isTransferHint(ext))
            return BubbleKind::Transfer;
        if (isSatisfactionInvitation(ext))
            return BubbleKind::Satisfaction;
        return BubbleKind::Text;
    case 2:
        return BubbleKind::Image;
    case 3:
        return BubbleKind::Video;
    case 4:
        return BubbleKind::Location;
    case 5:
        return BubbleKind::Voice;
    default:
        return BubbleKind::None;
    }
}

// --- bubbles ------------------------------------------------------------------------------------

ChatBubbleView::ChatBubbleView(BubbleKind kind)
    : m_kind(kind)
{
    layer().cornerRadius = 8;
    m_text = std::make_shared<ui::Label>();
    m_text->font = ui::Font::system(15);
    m_text->numberOfLines = 0;
    m_text->textColor = ui::Color::rgb(51, 51, 51);
    addSubview(m_text);
    // m_image exists for these four kinds alone and stays null for the rest, so setModel may touch
    // it only in their cases.
    if (kind == BubbleKind::Image || kind == BubbleKind::Video || kind == BubbleKind::Location || kind == BubbleKind::Voice) {
        m_image = std::make_shared<ui::ImageView>();
        m_image->setClipsToBounds(true);
        m_image->layer().cornerRadius = 6;
        addSubview(m_image);
    }
    // The recognizer lives on this view, so it never outlives it.
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { tapped(); }));
}

// Must mirror the frames set in setModel, because row heights are worked out from the model before
// a bubble exists. Any change to spacing has to be made in both places.
ui::Size ChatBubbleView::sizeForModel(const MessageModel& model)
{
    const core::Value& ext = model.message ? model.message->ext : core::Value();
    switch (bubbleKindFor(model)) {
    case BubbleKind::Text:
    case BubbleKind::Satisfaction: {
        auto s = textSize(model.content, kTextMaxWidth);
        return { s.width + 2 * kPadding, s.height + 2 * kPadding };
    }
    case BubbleKind::Menu: {
        auto s = textSize(menuTitle(ext), kTextMaxWidth);
        // Each choice takes 32: a 28 high button with 2 above and below. With a title 18 high and
        // three choices the height is 18 + 24 + 96 = 138.
        double h = s.height + 2 * kPadding + 32.0 * static_cast<double>(menuChoices(ext).size());
        return { kTextMaxWidth + 2 * kPadding, h };
    }
    case BubbleKind::Transfer: {
        auto s = textSize(model.content, kTextMaxWidth);
        // The extra 36 holds the transfer button: 4 of gap, 30 of button and 2 to spare above the
        // bottom padding.
        return { kTextMaxWidth + 2 * kPadding, s.height + 2 * kPadding + 36 };
    }
    case BubbleKind::Image:
        return fitPicture(model.thumbnailSize.width > 0 ? model.thumbnailSize : model.size);
    case BubbleKind::Video:
        return fitPicture(model.size);
    case BubbleKind::Location:
        return { 180, 110 };
    case BubbleKind::Voice:
        // The bubble grows by 4 per unit of time up to 200: a time of 10 gives 110, while 40 would
        // give 230 and is capped.
        return { std::min(200.0, 70.0 + 4.0 * model.time), 40 };
    case BubbleKind::None:
        break;
    }
    return { 0, 45 };
}

// Refills the bubble for a new model, which must be of the kind given at construction: the size
// follows the model's kind but the drawing follows m_kind. With a null model the old buttons go
// and taps are ignored, while the remaining subviews stay as they were.
void ChatBubbleView::setModel(const MessageModelPtr& model)
{
    m_model = model;
    // Buttons of the previous message are taken out before anything is added; a reused bubble
    // would otherwise stack two sets of choices.
    for (auto& b : m_choices)
        b->removeFromSuperview();
    m_choices.clear();
    if (m_transfer) {
        m_transfer->removeFromSuperview();
        m_transfer.reset();
    }
    if (!model)
        return;
    auto size = sizeForModel(*model);
    // Only the size changes here. The origin belongs to the row, which sets it in layoutSubviews.
    setFrame({ x(), y(), size.width, size.height });
    bool own = model->isSender;
    setBackgroundColor(own ? ui::Color::rgb(162, 229, 99) : ui::Color::white());
    const core::Value& ext = model->message ? model->message->ext : core::Value();
    double inner = size.width - 2 * kPadding;
    switch (m_kind) {
    case BubbleKind::Text:
    case BubbleKind::Satisfaction:
        m_text->setText(model->content);
        m_text->setFrame({ kPadding, kPadding, inner, size.height - 2 * kPadding });
        break;
    case BubbleKind::Menu: {
        std::string title = menuTitle(ext);
        auto ts = textSize(title, kTextMaxWidth);
        m_text->setText(title);
        m_text->setFrame({ kPadding, kPadding, inner, ts.height });
        double y0 = kPadding + ts.height;
        for (const auto& choice : menuChoices(ext)) {
            auto b = std::make_shared<ui::Button>(ui::Rect { kPadding, y0 + 2, inner, 28 });
            b->setTitle(choice);
            b->setTitleColor(ui::Color::rgb(0, 122, 255));
            b->titleLabel()->font = ui::Font::system(14);
            // The choice is captured by value because the loop's reference ends with this call.
            // The model is read at the time of the tap, and ui::weakly avoids a strong hold on the
            // bubble from its own button.
            b->onTouchUpInside = ui::weakly(*this, [choice](ChatBubbleView& v) {
                if (v.onEvent)
                    v.onEvent({ kRouterEventMenuTapEventName, v.m_model, "", choice, nullptr });
            });
            addSubview(b);
            m_choices.push_back(b);
            y0 += 32;
        }
        break;
    }
    case BubbleKind::Transfer: {
        auto ts = textSize(model->content, kTextMaxWidth);
        m_text->setText(model->content);
        m_text->setFrame({ kPadding, kPadding, inner, ts.height });
        m_transfer = std::make_shared<ui::Button>(ui::Rect { kPadding, kPadding + ts.height + 4, inner, 30 });
        m_transfer->setTitle("转人工客服");
        m_transfer->setTitleColor(ui::Color::white());
        m_transfer->accessibilityIdentifier = "transferButton";
        // Once the message is flagged as transferred, the button turns grey and is disabled, so
        // the request cannot be sent again from this bubble. The flag is read only here, so a
        // change shows after the model is set again.
        bool done = ext.is_object() && core::boolAt(ext, "hasTransfer");
        m_transfer->setBackgroundColor(done ? ui::Color::rgb(190, 190, 190) : ui::Color::rgb(0, 153, 68));
        m_transfer->setEnabled(!done);
        m_transfer->onTouchUpInside = ui::weakly(*this, [](ChatBubbleView& v) {
            if (v.onEvent)
                v.onEvent({ kRouterEventTransferBubbleTapEventName, v.m_model, "", "", nullptr });
        });
        addSubview(m_transfer);
        break;
    }
    case BubbleKind::Image:
    case BubbleKind::Video: {
        m_text->setText(m_kind == BubbleKind::Video ? "▶" : "");
        m_text->setFrame({ 0, 0, size.width, size.height });
        m_text->textAlignment = ui::TextAlignment::Center;
        // The full picture is preferred, with the thumbnail standing in until there is one.
        auto picture = model->image ? model->image : model->thumbnailImage;
        m_image->setFrame({ 0, 0, size.width, size.height });
        const im::MessageBody* body = model->message ? model->message->firstBody() : nullptr;
        // A picture whose thumbnail is still on its way shows a spinner, not a failure.
        bool coming = !picture && body && body->thumbnailDownloadState != im::DownloadState::Failed
            && (body->thumbnailDownloadState != im::DownloadState::Succeeded || body->thumbnailLocalPath.empty());
        if (picture)
            m_image->setImage(picture);
        else if (model->imageRemoteURL)
            m_image->setImageWithURL(*model->imageRemoteURL, ui::Image::named("imageDownloadFail"));
        else
            m_image->setImage(coming ? nullptr : ui::Image::named("imageDownloadFail"));
        // With a remote address the image view loads the picture itself, so the spinner is kept
        // for a thumbnail that has no address. It is created on first need and reused; the other
        // branch stops it when a later model does not need it.
        if (coming && !model->imageRemoteURL) {
            if (!m_spinner) {
                m_spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
                addSubview(m_spinner);
            }
            m_spinner->setFrame({ (size.width - 20) / 2, (size.height - 20) / 2, 20, 20 });
            m_spinner->startAnimating();
        } else if (m_spinner) {
            m_spinner->stopAnimating();
        }
        // Picture and spinner may lie over the label, and the video's play mark has to stay
        // visible above them.
        bringSubviewToFront(m_text.get());
        break;
    }
    case BubbleKind::Location:
        m_image->setImage(ui::Image::named("chat_location_preview"));
        m_image->setFrame({ 0, 0, size.width, size.height });
        // The address on a dark strip along the bottom, inset from the strip's edges.
        if (!m_strip) {
            m_strip = std::make_shared<ui::View>();
            m_strip->setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.5));
            m_strip->setUserInteractionEnabled(false);
            addSubview(m_strip);
        }
        m_strip->setFrame({ 0, size.height - 36, size.width, 36 });
        m_text->setText(model->address);
        m_text->font = ui::Font::system(12);
        m_text->textColor = ui::Color::white();
        m_text->setFrame({ 8, size.height - 36, size.width - 16, 36 });
        // The order matters: the strip is raised above the picture, then the address above the
        // strip. Reversed, the strip would cover the text.
        bringSubviewToFront(m_strip.get());
        bringSubviewToFront(m_text.get());
        break;
    case BubbleKind::Voice: {
        m_image->setImage(ui::Image::named(own ? (model->isPlaying ? "chat_sender_audio_playing" : "chat_sender_audio")
                                               : (model->isPlaying ? "chat_receiver_audio_playing" : "chat_receiver_audio")));
        // The icon sits on the side nearer the avatar, at the right for own messages and at the
        // left for received ones. The text takes the rest and leaves a 10 margin at the far end.
        m_image->setFrame({ own ? size.width - 30 : 10, 10, 20, 20 });
        // The dot marks a received voice message that has not been played yet; own messages never
        // show it.
        m_text->setText(std::to_string(model->time) + "''" + (model->isPlaying ? " ▶" : "") + (!own && !model->isPlayed ? " •" : ""));
        m_text->font = ui::Font::system(14);
        m_text->setFrame({ own ? 10.0 : 36.0, 10, size.width - 46, 20 });
        break;
    }
    case BubbleKind::None:
        break;
    }
}

std::string ChatBubbleView::textContent() const
{
    return m_text ? m_text->text() : "";
}

void ChatBubbleView::tapped()
{
    if (!onEvent || !m_model)
        return;
    switch (m_kind) {
    case BubbleKind::Text:
    case BubbleKind::Satisfaction:
    case BubbleKind::Transfer: {
        // A text with links reports only the first one, wherever in the bubble the tap lands.
        // Without links the tap is reported as a plain text tap.
        auto links = linksInText(m_model->content);
        if (!links.empty())
            onEvent({ kRouterEventTextURLTapEventName, m_model, links.front(), "", nullptr });
        else
            onEvent({ kRouterEventTextTapEventName, m_model, "", "", nullptr });
        break;
    }
    // The choice buttons report their own taps, so a tap beside them does nothing.
    case BubbleKind::Menu:
        break;
    case BubbleKind::Image:
        onEvent({ kRouterEventImageBubbleTapEventName, m_model, "", "", nullptr });
        break;
    case BubbleKind::Video:
        onEvent({ kRouterEventChatCellVideoTapEventName, m_model, "", "", nullptr });
        break;
    case BubbleKind::Location:
        onEvent({ kRouterEventLocationBubbleTapEventName, m_model, "", "", nullptr });
        break;
    case BubbleKind::Voice:
        onEvent({ kRouterEventAudioBubbleTapEventName, m_model, "", "", nullptr });
        break;
    case BubbleKind::None:
        break;
    }
}

// --- the row ------------------------------------------------------------------------------------

ChatMessageCell::ChatMessageCell(const MessageModelPtr& model, std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier))
{
    setBackgroundColor(ui::Color::clear());
    m_avatar = std::make_shared<ui::ImageView>(ui::Rect { 5, 8, kAvatarSize, kAvatarSize });
    m_avatar->layer().cornerRadius = 22;
    m_avatar->setClipsToBounds(true);
    m_avatar->setUserInteractionEnabled(true);
    // The row's own subviews call back into it: they never outlive it.
    m_avatar->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) {
        routerEvent({ kRouterEventChatHeadImageTapEventName, m_model, "", "", nullptr });
    }));
    contentView()->addSubview(m_avatar);
    m_name = std::make_shared<ui::Label>();
    m_name->font = ui::Font::system(12);
    m_name->textColor = ui::Color::gray();
    contentView()->addSubview(m_name);

    BubbleKind kind = model ? bubbleKindFor(*model) : BubbleKind::None;
    m_bubble = std::make_shared<ChatBubbleView>(kind);
    // Bubble events arrive without a cell; routerEvent fills in this row before passing them on.
    m_bubble->onEvent = [this](const ChatRouterEvent& e) { routerEvent(e); };
    contentView()->addSubview(m_bubble);

    if (model && model->isSender) {
        m_activityView = std::make_shared<ui::View>(ui::Rect { 0, 0, 20, 20 });
        m_activityView->setHidden(true);
        m_activity = std::make_shared<ui::Label>(ui::Rect { 0, 0, 20, 20 });
        m_activity->setText("…");
        m_activity->textColor = ui::Color::gray();
        m_activity->textAlignment = ui::TextAlignment::Center;
        m_activity->accessibilityIdentifier = "sendingMark";
        m_activityView->addSubview(m_activity);
        m_retry = std::make_shared<ui::Button>(ui::Rect { 0, 0, 20, 20 });
        m_retry->setBackgroundImage(ui::Image::named("messageSendFail"));
        m_retry->setTitle("!");
        m_retry->setTitleColor(ui::Color::white());
        m_retry->setBackgroundColor(ui::Color::rgb(230, 60, 60));
        m_retry->layer().cornerRadius = 10;
        m_retry->accessibilityIdentifier = "resendButton";
        m_retry->onTouchUpInside = [this] { retryButtonPressed(); };
        m_activityView->addSubview(m_retry);
        m_hasRead = std::make_shared<ui::Label>();
        m_hasRead->setText(core::L("CP_HASREAD"));
        m_hasRead->font = ui::Font::system(12);
        m_hasRead->textColor = ui::Color::gray();
        m_hasRead->textAlignment = ui::TextAlignment::Center;
        // The width is measured once and stored, because layout later overwrites the label's frame
        // with a width of 20 whenever the label is hidden.
        m_hasRead->sizeToFit();
        m_hasReadWidth = m_hasRead->width();
        m_hasRead->setHidden(true);
        m_activityView->addSubview(m_hasRead);
        contentView()->addSubview(m_activityView);
    }
    setMessageModel(model);
}

// Combines side and bubble kind, the two things fixed at construction. Rows dequeued under this
// identifier therefore have the subviews that the new message needs.
std::string ChatMessageCell::cellIdentifierForMessageModel(const MessageModel& model)
{
    return std::string(model.isSender ? "sender" : "receiver") + "-" + std::to_string(static_cast<int>(bubbleKindFor(model)));
}

double ChatMessageCell::bubbleViewHeightForMessageModel(const MessageModel& model)
{
    return ChatBubbleView::heightForModel(model);
}

// Adds 25 to the bubble's height, where a received group bubble starts below the name, and 8 of
// space beneath. For a bubble 45 high in a one-to-one chat this is max(55, 70) + 8 = 78; received
// in a group it is max(75, 70) + 8 = 83.
double ChatMessageCell::tableViewHeightForRowWithObject(const MessageModel& model)
{
    double b = std::trunc(bubbleViewHeightForMessageModel(model));
    double minimum = model.messageType == 0 || model.isSender ? 55 : 75;
    return std::max(minimum, b + 25) + 8;
}

// The avatar is drawn in setMessageModel, so a changed placeholder takes effect by applying the
// current model again. Before there is a model the name is just stored for the next one.
void ChatMessageCell::setAvatarPlaceholder(const std::string& imageName)
{
    if (m_placeholder == imageName)
        return;
    m_placeholder = imageName;
    setMessageModel(m_model);
}

void ChatMessageCell::setMessageModel(const MessageModelPtr& model)
{
    m_model = model;
    if (!model)
        return;
    // Message types 1 and 2 are treated as group chats. Only there is the sender's name shown, and
    // only on received messages.
    bool group = model->messageType == 1 || model->messageType == 2;
    m_name->setHidden(!group || model->isSender);
    if (group && model->message)
        m_name->setText(core::textAt(model->message->ext, "user_name"));
    // Also without an address: a reused cell forgets the picture it was waiting for. The student's
    // own messages show the student as the mine tab does (the assistant's carry no name); a peer is
    // drawn by the name they send with each message (the row's display name may be their account).
    std::string picture = model->headImageURL.value_or("");
    // A placeholder, once set, wins over both other ways of drawing the avatar, for own messages
    // as well.
    if (!m_placeholder.empty())
        m_avatar->setImageWithURL(picture, ui::Image::named(m_placeholder));
    else if (model->isSender)
        setOwnHeadImage(*m_avatar);
    else
        setHeadImage(*m_avatar, picture, model->message ? core::textAt(model->message->ext, "user_name") : std::string());
    // The bubble takes its new size here, and the layout requested next positions the row from it.
    m_bubble->setModel(model);
    setNeedsLayout();
}

// Places the row from the model and the bubble's current size. It runs again on reuse, so every
// delivery state it handles sets the visibility of all the marks that matter to it, not only the
// one it shows.
void ChatMessageCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    if (!m_model)
        return;
    // A row that has no width yet is laid out against the screen's width, so that own messages
    // still land at the right edge.
    double w = width() > 0 ? width() : device::Environment::current().screenSize().width;
    bool group = m_model->messageType == 1 || m_model->messageType == 2;
    if (m_model->isSender) {
        m_avatar->setFrame({ w - 5 - kAvatarSize, 8, kAvatarSize, kAvatarSize });
    } else {
        m_avatar->setFrame({ 5, 8, kAvatarSize, kAvatarSize });
    }
    m_name->setFrame({ kAvatarSize + 15, m_avatar->y(), 180, 14 });
    ui::Rect b = m_bubble->frame();
    if (!m_model->isSender) {
        // In a group the bubble starts at 25 to leave room for the 14 high name beginning at 8.
        // Received messages end here, as they have no delivery marks.
        m_bubble->setFrame({ 60, group ? 25.0 : m_avatar->y(), b.width(), b.height() });
        return;
    }
    // Own bubbles grow leftwards: the right edge stays 10 from the avatar, whatever the width.
    m_bubble->setFrame({ m_avatar->x() - b.width() - 10, m_avatar->y(), b.width(), b.height() });
    // Hidden first because only a delivered message that was acknowledged as read shows it again,
    // and the width chosen after the switch depends on it.
    m_hasRead->setHidden(true);
    switch (m_model->status()) {
    case im::DeliveryState::Delivering:
        m_activityView->setHidden(false);
        m_retry->setHidden(true);
        m_activity->setHidden(false);
        break;
    case im::DeliveryState::Delivered:
        m_activity->setHidden(true);
        m_retry->setHidden(true);
        if (m_model->message && m_model->message->isReadAcked) {
            m_activityView->setHidden(false);
            m_hasRead->setHidden(false);
        } else {
            // With nothing to tell, the whole container is hidden, not just its marks.
            m_activityView->setHidden(true);
        }
        break;
    case im::DeliveryState::Pending:
    case im::DeliveryState::Failed: {
        m_activityView->setHidden(false);
        m_activity->setHidden(true);
        m_retry->setHidden(false);
        // A send whose answer was lost may be at the relay already: not marked as failed (which
        // invites writing it again), but as not known; sent again it goes under its id, which the
        // relay passes on once.
        bool unsure = m_model->message && m_model->message->answerLost;
        m_retry->setTitle(unsure ? "?" : "!");
        m_retry->setBackgroundImage(ui::Image::named(unsure ? "messageSendUnsure" : "messageSendFail"));
        m_retry->setBackgroundColor(unsure ? ui::Color::rgb(160, 160, 160) : ui::Color::rgb(230, 60, 60));
        break;
    }
    }
    // Evaluated after the switch, when the read label's visibility is settled: the stored text
    // width if it shows, otherwise 20 for the sending mark or the retry button.
    double statusW = m_hasRead->isHidden() ? 20 : m_hasReadWidth;
    m_hasRead->setFrame({ 0, 0, statusW, 20 });
    // Read again because b is a copy from before the bubble was moved.
    b = m_bubble->frame();
    // Leaves a gap of 20 to the bubble and centres the marks on its height. A bubble at x 100, y 8
    // and 40 high puts a 20 wide mark at x 60, y 18.
    m_activityView->setFrame({ b.x() - statusW - 20, b.y() + (b.height() - 20) / 2, statusW, 20 });
}

void ChatMessageCell::retryButtonPressed()
{
    routerEvent({ kResendButtonTapEventName, m_model, "", "", this });
}

// The search starts above the row and stops at the first ChatRouter, so one receiver handles the
// event. If there is none, for instance while the row is in no view hierarchy, the event is
// dropped.
void ChatMessageCell::routerEvent(ChatRouterEvent event)
{
    if (!event.cell)
        event.cell = this;
    for (ui::Responder* r = nextResponder(); r; r = r->nextResponder()) {
        if (auto* router = dynamic_cast<ChatRouter*>(r)) {
            router->routerEventWithName(event);
            return;
        }
    }
}

} // namespace kestro
