/*
 * Runs the screen of one conversation and keeps its messages in two lists: m_messages with the
 * client's message objects and m_dataSource with the rows drawn from them, time rows included.
 * Rows are built from copies on a serial queue; a job hands back a closure that the main loop
 * applies, so the lists change on the main loop while the time row state changes on the queue.
 * Bubble taps arrive as named events, service reports as delegate calls that find their row by
 * message id. Whether the chat is visible decides if incoming messages are acknowledged as read.
 */
#include "UI/Message/ChatViewController.h"

#include "App/Navigator.h"
#include "Service/CPHttpManager.h"
#include "Service/LoginUserInfo.h"
#include "UI/Message/ChatSendHelper.h"
#include "UI/Message/ChatTimeText.h"
#include "UI/Message/MessageRoutes.h"
#include "UI/Record/RecordRoutes.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Audio.h"
#include "Platform/Device/Environment.h"
#include "Platform/Services/Pasteboard.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Toast.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace kestro {

namespace {

long long nowMs()
{
    return static_cast<long long>(std::floor(core::Clock::current().now().seconds * 1000));
}

bool isWebLink(const std::string& url)
{
    std::string lower;
    for (char c : url.substr(0, 8))
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// Compares ids, not pointers, because a page can hold a fresh copy of a message the client no
// longer has. Null entries match nothing.
bool containsMessage(const std::vector<im::MessagePtr>& messages, const im::MessagePtr& message)
{
    return std::any_of(messages.begin(), messages.end(), [&](const im::MessagePtr& m) { return m && message && m->messageId == message->messageId; });
}

// A time row: a grey label centred in the row. The text can change on reuse, so setTime asks for a
// new layout and the label is measured there, not when the text is set.
class TimeCell : public ui::TableViewCell {
public:
    TimeCell(ui::TableViewCellStyle style, std::string id)
        : ui::TableViewCell(style, std::move(id))
    {
        setBackgroundColor(ui::Color::clear());
        m_label = std::make_shared<ui::Label>();
        m_label->font = ui::Font::system(12);
        m_label->textColor = ui::Color::white();
        m_label->setBackgroundColor(ui::Color::rgb(206, 206, 206));
        m_label->layer().cornerRadius = 4;
        m_label->textAlignment = ui::TextAlignment::Center;
        contentView()->addSubview(m_label);
    }
    void setTime(const std::string& text)
    {
        m_label->setText("   " + text + "   ");
        setNeedsLayout();
    }
    void layoutSubviews() override
    {
        ui::TableViewCell::layoutSubviews();
        m_label->sizeToFit();
        double w = m_label->width();
        // 11 above, 18 for the label and 11 below fill the 40 that
        // tableViewHeightForRowAtIndexPath gives a time row.
        m_label->setFrame({ (width() - w) / 2, 11, w, 18 });
    }

private:
    std::shared_ptr<ui::Label> m_label;
};

} // namespace

// --- the long-press menu ------------------------------------------------------------------------

ChatMenuView::ChatMenuView(ui::Rect frame, std::vector<std::pair<std::string, std::function<void()>>> items)
    : ui::View(frame)
{
    setBackgroundColor(ui::Color::rgb(40, 40, 40, 0.9));
    layer().cornerRadius = 5;
    accessibilityIdentifier = "chatMenu";
    // The items share the width evenly, 120 for two items being 60 each; the lower bound of 1
    // avoids a division by zero when there are none.
    double w = frame.width() / std::max<size_t>(1, items.size());
    double x = 0;
    for (auto& [title, action] : items) {
        auto b = std::make_shared<ui::Button>(ui::Rect { x, 0, w, frame.height() });
        b->setTitle(title);
        b->setTitleColor(ui::Color::white());
        b->titleLabel()->font = ui::Font::system(14);
        b->onTouchUpInside = action;
        addSubview(b);
        m_titles.push_back(title);
        x += w;
    }
}

std::vector<std::string> ChatMenuView::titles() const
{
    return m_titles;
}

// --- creation and loading -----------------------------------------------------------------------

ChatViewController::ChatViewController(std::string chatter, int conversationType)
    : m_chatter(std::move(chatter))
    , m_conversationType(conversationType)
{
    hidesBottomBarWhenPushed = true;
    // A chat with nobody keeps no conversation (it would be a blank row in the list).
    if (!m_chatter.empty())
        m_conversation = im::Client::shared().conversationForChatter(m_chatter, static_cast<im::ChatType>(messageType()));
    // Opening the chat counts as reading it, so the unread state is cleared before the screen is
    // loaded.
    if (m_conversation)
        m_conversation->markAllMessagesAsRead();
}

// Unhooks the screen from what can outlive it: the client's delegate list, the shared audio
// device, the table and the toolbar. The client comes first so that no service event arrives
// during the rest of the teardown.
ChatViewController::~ChatViewController()
{
    auto& client = im::Client::shared();
    client.removeDelegate(this);
    // The audio device and the read manager are shared, so without this a voice message would go
    // on playing after the chat had closed.
    if (m_isPlayingAudio) {
        ChatAudioDevice::shared().stopPlaying();
        MessageReadManager::defaultManager().stopMessageAudioModel();
    }
    if (m_tableView) {
        m_tableView->setDataSource({});
        m_tableView->setDelegate({});
    }
    if (m_chatToolBar)
        m_chatToolBar->delegate.reset();
    // A room is left just when this screen manages the membership itself and was not thrown out of
    // the room.
    if (m_conversationType == 2 && !m_isKicked && m_managesChatroom) {
        // The answer can come after the screen is gone, so the callback carries its own copy of
        // the id and uses nothing of this object.
        std::string room = m_chatter;
        client.asyncLeaveChatroom(room, [room](const std::optional<im::Chatroom>&, const im::OptionalError&) {
            im::Client::shared().removeConversation(room, true);
        });
    }
}

void ChatViewController::layoutNavigationBar()
{
    titleLabel()->setText(chatterTitle);
    showBackButton();
    if (messageType() == 1) {
        rightBarButton()->setTitle(core::L("CP_TITLE_QUNDETAIL"));
        rightBarButton()->setHidden(false);
    } else {
        rightBarButton()->setHidden(true);
    }
}

// Builds the screen in an order the later steps depend on: the client's delegate and the serial
// queue first, then the table, then the toolbar, and the first page after them, since its closure
// writes to the table.
void ChatViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    auto self = core::sharedFrom(*this);
    m_observer = std::make_shared<int>(0);
    core::NotificationCenter::defaultCenter().addObserver(m_observer, ui::kApplicationDidBecomeActiveNotification,
        ui::weakly(self, [](ChatViewController& s, const core::Notification&) { s.reloadData(); }));
    view()->setBackgroundColor(ui::Color::rgb(248, 248, 248));
    ChatAudioDevice::shared().setDelegate(std::static_pointer_cast<ChatAudioDeviceDelegate>(self));
    auto& client = im::Client::shared();
    // Removing first keeps the screen from being registered twice, which would bring it the same
    // event in double.
    client.removeDelegate(this);
    client.addDelegate(std::static_pointer_cast<im::ClientDelegate>(self));
    m_messageQueue = core::dispatch::makeSerial("chat." + m_chatter);
    m_isScrollToBottom = true;

    double w = view()->width(), h = view()->height();
    m_tableView = std::make_shared<ui::TableView>(ui::Rect { 0, kBarHeight, w, h - ChatInputToolBar::kDefaultHeight - kBarHeight });
    m_tableView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_tableView->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    m_tableView->setTableFooterView(std::make_shared<ui::View>());
    m_tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_tableView->accessibilityIdentifier = "chatTable";
    m_tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    // The recogniser reports several states during one press; Began comes once, when the half
    // second is over, so the menu opens once per press.
    auto press = std::make_shared<ui::LongPressGestureRecognizer>(ui::weakly(*this, [](ChatViewController& s, ui::GestureRecognizer& g) {
        if (g.state() != ui::GestureState::Began || s.m_dataSource.empty())
            return;
        // The table's own coordinates are its content's: the scroll offset is already in them.
        if (auto ip = s.m_tableView->indexPathForRowAtPoint(g.locationInView(s.m_tableView.get())))
            s.handleLongPressAt(ip->row);
    }));
    press->minimumPressDuration = 0.5;
    m_tableView->addGestureRecognizer(press);
    view()->addSubview(m_tableView);
    m_refreshHeader = ui::RefreshHeader::create(ui::weakly(*this, [](ChatViewController& s) { s.pullForOlderMessages(); }));
    m_tableView->setRefreshHeader(m_refreshHeader);

    if (hideToolBar)
        m_tableView->setFrame({ 0, kBarHeight, screenWidth(), screenHeight() - kBarHeight });
    else
        setupToolBar();

    auto tap = std::make_shared<ui::TapGestureRecognizer>(ui::weakly(*this, [](ChatViewController& s, ui::GestureRecognizer&) {
        if (s.m_chatToolBar)
            s.m_chatToolBar->endEditingAll();
        s.hideMenu();
    }));
    // Lets the same touch still reach bubbles and buttons; otherwise this recogniser, which covers
    // the whole view, would take their taps away.
    tap->cancelsTouchesInView = false;
    view()->addGestureRecognizer(tap);

    loadMoreMessagesFrom(newestPageStart(), kPageSize, false);
    if (m_conversationType == 2 && m_managesChatroom)
        joinChatroom(m_chatter);
}

void ChatViewController::setupToolBar()
{
    double w = view()->width(), h = view()->height();
    m_chatToolBar = ChatInputToolBar::create({ 0, h - ChatInputToolBar::kDefaultHeight, w, ChatInputToolBar::kDefaultHeight });
    m_chatToolBar->setAutoresizingMask(ui::FlexibleTopMargin | ui::FlexibleWidth);
    m_chatToolBar->delegate = std::static_pointer_cast<ChatInputToolBarDelegate>(core::sharedFrom(*this));
    // In the bar's own coordinates the panel begins where the default height ends, so it lies
    // right under the input row.
    auto more = std::make_shared<ChatMoreView>(ui::Rect { 0, ChatInputToolBar::kDefaultHeight, w, 117.5 });
    more->setBackgroundColor(ui::Color::rgb(252, 252, 252));
    more->delegate = std::static_pointer_cast<ChatMoreViewDelegate>(core::sharedFrom(*this));
    m_chatToolBar->setMoreView(more);
    view()->addSubview(m_chatToolBar);
}

void ChatViewController::viewWillAppear(bool animated)
{
    CPBaseViewController::viewWillAppear(animated);
    // m_isScrollToBottom skips one scroll: opening a picture, video or place clears it, the next
    // appearance keeps the reading position and sets it again for the one after.
    if (m_isScrollToBottom)
        scrollViewToBottom(false);
    else
        m_isScrollToBottom = true;
    setIsInvisible(false);
    Navigator::current().hideAssistant();
}

void ChatViewController::viewWillDisappear(bool animated)
{
    CPBaseViewController::viewWillDisappear(animated);
    if (m_chatToolBar && m_chatToolBar->inputTextView())
        m_chatToolBar->inputTextView()->resignFirstResponder();
    if (m_conversation)
        m_conversation->markAllMessagesAsRead();
    ChatAudioDevice::shared().disableProximitySensor();
    // From here on incoming messages are neither acknowledged nor marked as read, until the chat
    // is set visible again.
    setIsInvisible(true);
    // A screen presented over the chat (the photo picker, the photo browser) needs the whole screen
    // as the chat does: the assistant comes back only when the chat itself goes.
    if (!presentedViewController())
        Navigator::current().showAssistant();
}

void ChatViewController::clickLeftBarButton()
{
    // The constructor asked for a conversation even if nothing gets written; one still without a
    // message is removed so the list gets no empty row.
    if (m_conversation && !m_conversation->latestMessage())
        im::Client::shared().removeConversation(m_chatter, false);
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void ChatViewController::clickRightBarButton()
{
    if (messageType() != 1)
        return;
    auto members = message_routes::groupMembers(m_chatter, chatterTitle);
    members->hidesBottomBarWhenPushed = true;
    if (auto* nav = navigationController())
        nav->pushViewController(members, true);
}

long long ChatViewController::newestPageStart() const
{
    // A message stamped by a phone whose clock runs ahead must not be left out of the newest page.
    auto latest = m_conversation ? m_conversation->latestMessage() : nullptr;
    // The start is one millisecond past the later of the two: with the clock at 1000 and the
    // newest message stamped 1500 it is 1501.
    return std::max(nowMs(), latest ? latest->timestamp : 0LL) + 1;
}

// --- the message queue --------------------------------------------------------------------------

void ChatViewController::enqueue(std::function<std::function<void(ChatViewController&)>()> job)
{
    // Counts jobs whose result has not come back yet; it rises here and falls in finish on the
    // main loop, even when the job returns nothing to apply.
    ++m_pending;
    auto finish = ui::weakly(*this, [](ChatViewController& s, const std::function<void(ChatViewController&)>& apply) {
        --s.m_pending;
        if (apply)
            apply(s);
    });
    // The job never holds the screen: it only hands its result back to the main loop.
    m_messageQueue->async([finish, job = std::move(job)] {
        auto apply = job();
        // Jobs run one after another and post their results in that order, so the rows of messages
        // sent in quick succession keep their sequence.
        core::dispatch::main([finish, apply = std::move(apply)] { finish(apply); });
    });
}

// Runs on the queue. A time row goes in when a message lies more than 60 seconds from the last
// time row, not from the last message: with a time row at 0, messages at 50 and 70 seconds give
// none for the first and a new one for the second. fabs covers a message older than the current
// time row.
std::vector<ChatRow> ChatViewController::formatMessagesOn(QueueState& state, const std::vector<im::Message>& messages)
{
    std::vector<ChatRow> rows;
    for (const auto& m : messages) {
        // Commands travel with the messages but are no rows.
        if (const im::MessageBody* body = m.firstBody(); body && body->type == im::BodyType::Command)
            continue;
        core::Date time = chatDateFromTimestamp(m.timestamp);
        // Without a current time row the comparison is with the epoch, so the first message gets
        // its own time row.
        core::Date tag = state.chatTagDate.value_or(core::Date {});
        if (std::fabs(time.secondsSince(tag)) > 60) {
            rows.push_back({ chatTimeText(time), nullptr });
            state.chatTagDate = time;
        }
        // A row has either a time text or a model; readers may use the model once isTime has said
        // no.
        rows.push_back({ "", MessageModelManager::modelWithMessage(m) });
    }
    return rows;
}

// Message values for the queue to read, taken before the job is queued; null entries are dropped.
std::vector<im::Message> ChatViewController::copiesOf(const std::vector<im::MessagePtr>& messages)
{
    std::vector<im::Message> out;
    out.reserve(messages.size());
    for (const auto& m : messages)
        if (m)
            out.push_back(*m);
    return out;
}

// The models were built from copies, which do not follow later changes. This ties them by id to
// the client's own messages, so a new delivery or read state shows on the next redraw; a row
// without a match keeps its copy.
void ChatViewController::attachMessages(std::vector<ChatRow>& rows, const std::vector<im::MessagePtr>& messages)
{
    std::map<std::string, im::MessagePtr> byId;
    for (const auto& m : messages)
        if (m)
            byId[m->messageId] = m;
    for (auto& r : rows) {
        if (!r.model || !r.model->message)
            continue;
        auto it = byId.find(r.model->message->messageId);
        if (it != byId.end())
            MessageModelManager::attach(*r.model, it->second);
    }
}

void ChatViewController::applyNicknames(std::vector<ChatRow>& rows)
{
    // The delegate is held weakly and asked on the main loop; without one, or when it knows no
    // name, the username stands in.
    auto d = delelgate.lock();
    for (auto& r : rows) {
        if (!r.model)
            continue;
        std::optional<std::string> nick = d ? d->nickNameWithChatter(r.model->username) : std::nullopt;
        r.model->nickName = nick.value_or(r.model->username);
    }
}

// Reads one page on the queue and turns it into rows. With append the page goes in front of what
// is shown, as it holds older messages; without it the page replaces the list.
void ChatViewController::loadMoreMessagesFrom(long long timestampMs, int count, bool append, const std::string& beforeMessageId)
{
    auto conversation = m_conversation;
    auto state = m_queueState;
    if (!conversation)
        return;
    // The newest message shown when the page was asked for; messages added later have their own
    // turns on the queue after this one.
    std::optional<long long> newestShown;
    if (append && !m_messages.empty())
        newestShown = m_messages.back()->timestamp;
    enqueue([conversation, state, timestampMs, count, append, newestShown, beforeMessageId]() -> std::function<void(ChatViewController&)> {
        // Copies: the client's own messages change on the main loop while this queue works.
        auto copies = conversation->loadMoreMessageCopiesFrom(timestampMs, count, beforeMessageId);
        // An empty page applies nothing, so the list and its scroll position stay as they are.
        if (copies.empty())
            return {};
        // A fresh list continues from the current time row; older pages are formatted from the
        // epoch and the seam is mended below.
        auto rows = formatMessagesOn(*state, copies);
        // The time row state lives on this queue only: after an older page the next message
        // continues from the newest one shown.
        if (append)
            state->chatTagDate = chatDateFromTimestamp(newestShown.value_or(copies.back().timestamp));
        return [copies, rows, append](ChatViewController& s) mutable {
            // The client's messages of the page, where the rows' copies came from (a message removed
            // meanwhile keeps its copy).
            std::vector<im::MessagePtr> page;
            for (const auto& c : copies) {
                auto live = im::Client::shared().messageWithId(c.messageId);
                page.push_back(live ? live : std::make_shared<im::Message>(c));
            }
            attachMessages(rows, page);
            s.applyNicknames(rows);
            size_t n = 0;
            if (!append) {
                // A message sent or received while the page was being read stays, once, after it;
                // its own row follows from its own turn on the queue.
                std::vector<im::MessagePtr> later;
                for (const auto& m : s.m_messages)
                    if (!containsMessage(page, m))
                        later.push_back(m);
                s.m_messages = page;
                s.m_messages.insert(s.m_messages.end(), later.begin(), later.end());
                s.m_dataSource = rows;
            } else {
                s.m_messages.insert(s.m_messages.begin(), page.begin(), page.end());
                // The older page may end in the same minute the shown list begins with; the list's
                // first time row is dropped when the page has one with the same text, so "10:05"
                // does not stand twice.
                if (!s.m_dataSource.empty() && s.m_dataSource.front().isTime()) {
                    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
                        if (it->isTime() && it->time == s.m_dataSource.front().time) {
                            s.m_dataSource.erase(s.m_dataSource.begin());
                            break;
                        }
                    }
                }
                // Counted after a possible removal, so the subtraction below finds the page's last
                // row: 20 rows shown and 23 added give 43 - 20 - 1 = 22.
                n = s.m_dataSource.size();
                s.m_dataSource.insert(s.m_dataSource.begin(), rows.begin(), rows.end());
            }
            s.m_tableView->reloadData();
            int target = static_cast<int>(s.m_dataSource.size()) - static_cast<int>(n) - 1;
            // The target is -1 when the page held commands alone, which give no rows.
            if (target >= 0)
                s.m_tableView->scrollToRowAtIndexPath({ 0, target }, ui::TableViewScrollPosition::Top, false);
            for (const auto& m : page)
                s.downloadMessageAttachments(m);
            // With false, having the page on screen acknowledges texts and places, but pictures,
            // videos and voice wait until they are opened.
            s.sendHasReadResponseForMessages(page, false);
        };
    });
}

// Takes sent and received messages alike. The message enters m_messages at once and its row
// follows when its turn on the queue has been applied, so code that looks a row up by id must cope
// with finding none.
void ChatViewController::addMessage(const im::MessagePtr& message)
{
    if (!message)
        return;
    m_messages.push_back(message);
    auto state = m_queueState;
    // The queue reads the copy; the shared message is just carried along for the main loop to
    // attach.
    enqueue([state, message, copy = *message]() -> std::function<void(ChatViewController&)> {
        auto rows = formatMessagesOn(*state, { copy });
        return [rows, message](ChatViewController& s) mutable {
            attachMessages(rows, { message });
            // The first page may have been read after this message was stored: its row is there.
            const auto* added = rows.empty() ? nullptr : rows.back().model.get();
            // For a command message added is null, as it gives no row, and this check matches
            // nothing.
            for (const auto& r : s.m_dataSource)
                if (added && added->message && r.model && r.model->message && r.model->message->messageId == added->message->messageId)
                    return;
            s.applyNicknames(rows);
            s.m_dataSource.insert(s.m_dataSource.end(), rows.begin(), rows.end());
            s.m_tableView->reloadData();
            if (!s.m_dataSource.empty())
                s.m_tableView->scrollToRowAtIndexPath({ 0, static_cast<int>(s.m_dataSource.size()) - 1 }, ui::TableViewScrollPosition::Bottom, true);
            // A picture or voice that arrives while the chat is open is fetched as a loaded page's
            // are; its row is redrawn when the file is in.
            s.downloadMessageAttachments(message);
        };
    });
}

// Rebuilds the rows from m_messages. The time texts depend on what day it is now, so this also
// brings them up to date when the application becomes active again.
void ChatViewController::reloadData()
{
    auto state = m_queueState;
    // List and copies are taken together at the call; a message added afterwards gets its row from
    // its own later turn on the queue.
    enqueue([state, messages = m_messages, copies = copiesOf(m_messages)]() -> std::function<void(ChatViewController&)> {
        state->chatTagDate.reset();
        auto rows = formatMessagesOn(*state, copies);
        return [rows, messages](ChatViewController& s) mutable {
            attachMessages(rows, messages);
            s.applyNicknames(rows);
            s.m_dataSource = rows;
            s.m_tableView->reloadData();
            // Rebuilding behind another screen must not tell the peer that the messages were read.
            if (!s.m_isInvisible) {
                s.sendHasReadResponseForMessages(s.m_messages, false);
                if (s.m_conversation)
                    s.m_conversation->markAllMessagesAsRead();
            }
        };
    });
}

void ChatViewController::pullForOlderMessages()
{
    // Formatting an older page starts again from the epoch.
    auto state = m_queueState;
    // Queued before the page is asked for, and on the same serial queue, so the reset runs first.
    m_messageQueue->async([state] { state->chatTagDate.reset(); });
    if (!m_messages.empty())
        // From the oldest message shown: others of its millisecond stored before it come too.
        loadMoreMessagesFrom(m_messages.front()->timestamp, kPageSize, true, m_messages.front()->messageId);
    // The header is put away at once, not when the page arrives; with nothing shown it closes too.
    if (m_refreshHeader)
        m_refreshHeader->endRefreshing();
}

void ChatViewController::scrollViewToBottom(bool animated)
{
    if (!m_tableView)
        return;
    double content = m_tableView->contentSize().height;
    double frameH = m_tableView->height();
    // Content of 900 in a table of 500 is moved to 400; shorter content stays at the top, where a
    // negative offset would push it down.
    if (content > frameH)
        m_tableView->setContentOffset({ 0, content - frameH }, animated);
}

void ChatViewController::didChangeFrameToHeight(double barHeight)
{
    // A panel or the keyboard coming or going moves the bubbles: a menu pointing at one goes.
    hideMenu();
    auto table = m_tableView;
    double viewH = view()->height();
    // The block holds the table and plain values, not the screen. The table keeps its top edge
    // under the navigation bar and gives up height as the input bar grows.
    ui::View::animate(0.3, [table, barHeight, viewH] {
        ui::Rect f = table->frame();
        table->setFrame({ f.x(), kBarHeight, f.width(), viewH - barHeight - kBarHeight });
    });
    scrollViewToBottom(false);
}

// --- table --------------------------------------------------------------------------------------

int ChatViewController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(m_dataSource.size());
}

double ChatViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    // An index outside the rows gets height 0 here and a blank cell below instead of a read past
    // the end.
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= m_dataSource.size())
        return 0;
    const auto& row = m_dataSource[static_cast<size_t>(indexPath.row)];
    return row.isTime() ? 40 : ChatMessageCell::tableViewHeightForRowWithObject(*row.model);
}

ui::TableViewCellPtr ChatViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= m_dataSource.size())
        return std::make_shared<ui::TableViewCell>();
    const auto& row = m_dataSource[static_cast<size_t>(indexPath.row)];
    if (row.isTime()) {
        auto cell = std::dynamic_pointer_cast<TimeCell>(table.dequeueReusableCellWithIdentifier("MessageCellTime"));
        if (!cell)
            cell = std::make_shared<TimeCell>(ui::TableViewCellStyle::Default, "MessageCellTime");
        cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
        cell->setTime(row.time);
        return cell;
    }
    // A bubble's kind is fixed when it is created, so a cell may serve again just for models with
    // the same identifier.
    std::string id = ChatMessageCell::cellIdentifierForMessageModel(*row.model);
    auto cell = std::dynamic_pointer_cast<ChatMessageCell>(table.dequeueReusableCellWithIdentifier(id));
    if (!cell)
        cell = std::make_shared<ChatMessageCell>(row.model, id);
    // A tap beside a bubble only puts the keyboard away: the row itself is not something to pick.
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    cell->setAvatarPlaceholder(m_chatter == kReminderAccount ? "shool_message" : "");
    // Set on new cells as well as reused ones, since a reused cell still holds the message it
    // showed before.
    cell->setMessageModel(row.model);
    return cell;
}

// The index counts rows of m_dataSource, time rows included, so it does not fit m_messages.
// Nothing is found while a message's row is still waiting on the queue.
std::optional<size_t> ChatViewController::rowOfMessageId(const std::string& messageId) const
{
    for (size_t i = 0; i < m_dataSource.size(); ++i)
        if (m_dataSource[i].model && m_dataSource[i].model->messageId() == messageId)
            return i;
    return std::nullopt;
}

// --- sending ------------------------------------------------------------------------------------

core::Value ChatViewController::messageSenderExt()
{
    // Name, picture and sex of the logged-in user travel with the message. The picture is stored
    // as "user_pic" but sent as "user_header", the key the saved chat records use too.
    return core::Value { { "user_name", LoginUserInfo::text("user_name") }, { "user_header", LoginUserInfo::text("user_pic") },
        { "user_sex", LoginUserInfo::text("sex") } };
}

core::Value ChatViewController::extForMessage(im::BodyType) const
{
    return messageSenderExt();
}

void ChatViewController::sendTextMessage(const std::string& text)
{
    // The helper returns the message while it is still being sent, so its row appears without
    // waiting for the relay; didSendMessage updates it later. With an empty chatter it returns
    // null, which addMessage ignores.
    addMessage(ChatSendHelper::sendTextMessageWithString(text, m_chatter, messageType(), false, extForMessage(im::BodyType::Text)));
}

void ChatViewController::sendImageMessage(const ui::ImagePtr& image)
{
    addMessage(ChatSendHelper::sendImageMessageWithImage(image, m_chatter, messageType(), false, extForMessage(im::BodyType::Image)));
}

void ChatViewController::sendAudioMessage(const im::MessageBody& voice)
{
    addMessage(ChatSendHelper::sendVoice(voice, m_chatter, messageType(), false, extForMessage(im::BodyType::Voice)));
}

void ChatViewController::sendLocationLatitude(double latitude, double longitude, const std::optional<std::string>& address)
{
    addMessage(ChatSendHelper::sendLocationLatitude(latitude, longitude, address.value_or(""), m_chatter, messageType(), false,
        extForMessage(im::BodyType::Location)));
}

void ChatViewController::didSendText(const std::string& text)
{
    if (!text.empty())
        sendTextMessage(text);
}

void ChatViewController::inputTextViewWillBeginEditing(ui::TextView&)
{
    hideMenu();
}

// --- pictures and places ------------------------------------------------------------------------

void ChatViewController::presentPicker(bool camera)
{
    if (m_chatToolBar)
        m_chatToolBar->endEditingAll();
    if (camera && !cameraAvailable) {
        showHint(core::L("CP_NOCAMERA"));
        return;
    }
    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->maximumCount = 1;
    picker->didFinishPicking = ui::weakly(*this, [](ChatViewController& s, std::vector<ui::ImagePtr> images) {
        s.dismissViewController(true);
        if (!images.empty() && images.front())
            s.sendImageMessage(images.front());
        s.setIsInvisible(false);
    });
    picker->didCancel = ui::weakly(*this, [](ChatViewController& s) {
        s.dismissViewController(true);
        s.setIsInvisible(false);
    });
    m_picker = picker;
    presentViewController(picker, true);
    // Behind the picker the chat must not acknowledge new messages; both callbacks above set it
    // visible again.
    setIsInvisible(true);
}

void ChatViewController::moreViewPhotoAction(ChatMoreView&)
{
    presentPicker(false);
}

void ChatViewController::moreViewTakePicAction(ChatMoreView&)
{
    presentPicker(true);
}

void ChatViewController::moreViewLocationAction(ChatMoreView&)
{
    if (m_chatToolBar)
        m_chatToolBar->endEditingAll();
    auto location = std::make_shared<LocationViewController>();
    location->delegate = std::static_pointer_cast<LocationViewDelegate>(core::sharedFrom(*this));
    if (auto* nav = navigationController())
        nav->pushViewController(location, true);
}

// --- voice --------------------------------------------------------------------------------------

void ChatViewController::canRecord(std::function<void(bool)> answer)
{
    auto& mic = device::Microphone::current();
    // Once the person has decided, the answer is given within this call; an undecided permission
    // brings up the prompt and is answered later.
    if (mic.permission() != device::RecordPermission::Undetermined) {
        answer(mic.permission() == device::RecordPermission::Granted);
        return;
    }
    // The person answers the prompt while the touch goes on: the answer comes on the main loop.
    mic.requestRecordPermission(std::move(answer));
}

void ChatViewController::didStartRecordingVoiceAction(ChatRecordView&)
{
    // Set before asking, because canRecord may answer at once and the callback checks this flag.
    m_recordHeld = true;
    canRecord(ui::weakly(*this, [](ChatViewController& s, bool granted) {
        // A finger lifted before the answer came records nothing.
        if (granted && s.m_recordHeld)
            s.startRecording();
    }));
}

void ChatViewController::startRecording()
{
    if (m_chatToolBar) {
        auto recordView = m_chatToolBar->recordView();
        ui::Rect f = recordView->frame();
        recordView->setFrame({ (view()->width() - f.width()) / 2, (view()->height() - f.height()) / 2, f.width(), f.height() });
        view()->addSubview(recordView);
        view()->bringSubviewToFront(recordView.get());
    }
    static std::mt19937 random { std::random_device {}() };
    long long seconds = static_cast<long long>(core::Clock::current().now().seconds);
    // Seconds alone would repeat for two recordings in the same second; the random number from 0
    // to 99999 makes an equal name unlikely.
    std::string name = std::to_string(seconds) + std::to_string(std::uniform_int_distribution<int>(0, 99999)(random));
    std::string error;
    if (!ChatAudioDevice::shared().asyncStartRecordingWithFileName(name, &error))
        core::log::info("chat", core::L("message.startRecordFail") + ": " + error);
}

void ChatViewController::didCancelRecordingVoiceAction(ChatRecordView&)
{
    // Cleared here as well, so a permission granted after the cancel starts no recording.
    m_recordHeld = false;
    ChatAudioDevice::shared().cancelCurrentRecording();
}

void ChatViewController::didFinishRecoingVoiceAction(ChatRecordView&)
{
    m_recordHeld = false;
    auto recorded = ChatAudioDevice::shared().asyncStopRecording();
    // Whatever the error, the text shown is the one for a recording that is too short. The button
    // is off for the second the overlay is up, so a new hold cannot begin meanwhile.
    if (!recorded.error.empty()) {
        auto overlay = showLoading();
        overlay->setMode(ui::LoadingOverlayMode::Text);
        overlay->labelText = core::L("media.timeShort");
        if (m_chatToolBar)
            m_chatToolBar->recordButton()->setEnabled(false);
        core::dispatch::after(1, ui::weakly(*this, [](ChatViewController& s) {
            s.hideLoading();
            if (s.m_chatToolBar)
                s.m_chatToolBar->recordButton()->setEnabled(true);
        }));
        return;
    }
    sendAudioMessage(im::MessageBody::makeVoice(recorded.path, "audio", recorded.seconds));
}

// A tap on a voice bubble looks at the file's state first: while it is coming in there is a hint,
// after a failed download a hint and a new fetch, and playback has to wait for a later tap.
void ChatViewController::chatAudioCellBubblePressed(const MessageModelPtr& model)
{
    const im::MessageBody* body = model->message ? model->message->firstBody() : nullptr;
    if (body && body->downloadState == im::DownloadState::Downloading) {
        showHint(core::L("message.downloadingAudio"));
        return;
    }
    if (body && body->downloadState == im::DownloadState::Failed) {
        showHint(core::L("message.downloadingAudio"));
        im::Client::shared().fetchMessageAttachment(model->message);
        return;
    }
    if (model->type != 5)
        return;
    // Playing is what counts as reading a voice message, hence read is true here and false when
    // the message merely comes on screen.
    if (shouldAckMessage(model->message, true))
        sendHasReadResponseForMessages({ model->message }, true);
    bool play = MessageReadManager::defaultManager().prepareMessageAudioModel(model,
        ui::weakly(*this, [](ChatViewController& s, const MessageModelPtr&, const MessageModelPtr&) { s.m_tableView->reloadData(); }));
    // The manager decides whether this tap starts playback; on false nothing is handed to the
    // audio device.
    if (!play) {
        m_isPlayingAudio = false;
        return;
    }
    m_isPlayingAudio = true;
    ChatAudioDevice::shared().enableProximitySensor();
    std::string path = body && !body->localPath.empty() ? body->localPath : model->localPath;
    bool started = ChatAudioDevice::shared().asyncPlayingWithPath(path, ui::weakly(*this, [](ChatViewController& s) {
        MessageReadManager::defaultManager().stopMessageAudioModel();
        s.m_tableView->reloadData();
        s.m_isPlayingAudio = false;
        ChatAudioDevice::shared().disableProximitySensor();
    }));
    // The callback's clean-up is repeated here for a playback that did not start, so the chat does
    // not stay in the playing state with the sensor on.
    if (!started) {
        MessageReadManager::defaultManager().stopMessageAudioModel();
        m_isPlayingAudio = false;
        ChatAudioDevice::shared().disableProximitySensor();
        m_tableView->reloadData();
    }
}

void ChatViewController::proximitySensorChanged(bool isCloseToUser)
{
    auto& session = device::AudioSession::shared();
    // Held close, the session switches to play-and-record, and on moving away back to playback.
    // Moving away also switches the sensor off once nothing plays.
    if (isCloseToUser) {
        session.setCategory(device::AudioCategory::PlayAndRecord);
    } else {
        session.setCategory(device::AudioCategory::Playback);
        if (!m_isPlayingAudio)
            ChatAudioDevice::shared().disableProximitySensor();
    }
    session.setActive(true);
}

// --- bubble taps ----------------------------------------------------------------------------------

void ChatViewController::showImageFile(const std::string& path)
{
    auto picture = path.empty() ? nullptr : ui::Image::fromFile(path);
    if (!picture) {
        core::log::info("chat", "the picture cannot be read: " + path);
        return;
    }
    m_isScrollToBottom = false;
    MessageReadManager::defaultManager().showBrowserWithImages({ picture }, *this);
}

// Three cases for a picture: the full file is on the phone and opens at once; just the thumbnail
// is there, so the full file is fetched behind an overlay and then opened; or the thumbnail is
// missing too, so that alone is fetched and the row redrawn, and a further tap can open the
// picture.
void ChatViewController::chatImageCellBubblePressed(const MessageModelPtr& model)
{
    auto message = model->message;
    const im::MessageBody* body = message ? message->firstBody() : nullptr;
    if (!body)
        return;
    bool thumbnailReady = body->thumbnailDownloadState == im::DownloadState::Succeeded || !body->thumbnailLocalPath.empty();
    if (body->type == im::BodyType::Image && thumbnailReady) {
        if (body->downloadState == im::DownloadState::Succeeded && !body->localPath.empty()) {
            // Comes before the browser opens: once the chat is set invisible, shouldAckMessage
            // refuses.
            if (shouldAckMessage(message, true))
                sendHasReadResponseForMessages({ message }, true);
            showImageFile(body->localPath);
            return;
        }
        auto overlay = showLoading();
        overlay->labelText = core::L("CP_DOWNLOAD");
        im::Client::shared().fetchMessageAttachment(message, ui::weakly(*this, [model](ChatViewController& s, const im::MessagePtr& fetched, const im::OptionalError& error) {
            s.hideLoading();
            const im::MessageBody* b = fetched ? fetched->firstBody() : nullptr;
            std::string path = b ? b->localPath : model->localPath;
            if (error || path.empty()) {
                s.showHint(core::L("message.imageFail"));
                return;
            }
            if (s.shouldAckMessage(model->message, true))
                s.sendHasReadResponseForMessages({ model->message }, true);
            s.showImageFile(path);
        }));
        return;
    }
    if ((body->type == im::BodyType::Image || body->type == im::BodyType::Video) && !thumbnailReady) {
        im::Client::shared().fetchMessageThumbnail(message, ui::weakly(*this, [](ChatViewController& s, const im::MessagePtr& fetched, const im::OptionalError& error) {
            if (error)
                s.showHint(core::L("message.thumImageFail"));
            else
                s.reloadTableViewDataWithMessage(fetched);
        }));
    }
}

void ChatViewController::chatVideoCellPressed(const MessageModelPtr& model)
{
    auto message = model->message;
    const im::MessageBody* body = message ? message->firstBody() : nullptr;
    // Takes the screen as a parameter, so the download callback can keep a copy of it without
    // holding the chat.
    auto play = [](ChatViewController& s, const std::string& path) {
        s.m_isScrollToBottom = false;
        s.playVideoWithVideoPath(path);
    };
    if (body && body->downloadState == im::DownloadState::Succeeded && !body->localPath.empty()) {
        if (shouldAckMessage(message, true))
            sendHasReadResponseForMessages({ message }, true);
        play(*this, body->localPath);
        return;
    }
    auto overlay = showLoading();
    overlay->labelText = core::L("CP_DOWNLOAD");
    im::Client::shared().fetchMessageAttachment(message, ui::weakly(*this, [model, play](ChatViewController& s, const im::MessagePtr& fetched, const im::OptionalError& error) {
        s.hideLoading();
        if (error) {
            s.showHint(core::L("message.videoFail"));
            return;
        }
        if (s.shouldAckMessage(model->message, true))
            s.sendHasReadResponseForMessages({ model->message }, true);
        const im::MessageBody* b = fetched ? fetched->firstBody() : nullptr;
        std::string path = b ? b->localPath : model->localPath;
        if (!path.empty())
            play(s, path);
    }));
}

void ChatViewController::playVideoWithVideoPath(const std::string& path)
{
    // The phone's movie player takes the file.
    ui::Application::shared().openURL("file://" + path);
}

// Empties the screen's lists; the stored conversation is left alone.
void ChatViewController::clearMessageList()
{
    m_messages.clear();
    auto state = m_queueState;
    // Queue and table are made in viewDidLoad, so both are checked in case of a call before that.
    // The reset makes the next message begin with a time row.
    if (m_messageQueue)
        m_messageQueue->async([state] { state->chatTagDate.reset(); });
    m_dataSource.clear();
    if (m_tableView)
        m_tableView->reloadData();
}

void ChatViewController::chatLocationCellBubblePressed(const MessageModelPtr& model)
{
    m_isScrollToBottom = false;
    auto location = LocationViewController::initWithLocation({ model->latitude, model->longitude });
    if (auto* nav = navigationController())
        nav->pushViewController(location, true);
}

void ChatViewController::resend(ChatMessageCell* cell)
{
    if (!cell || !cell->messageModel() || !cell->messageModel()->message)
        return;
    auto message = cell->messageModel()->message;
    auto state = message->deliveryState;
    // Just failed and pending messages may go out again; a message in another state is left alone.
    if (state != im::DeliveryState::Failed && state != im::DeliveryState::Pending)
        return;
    im::Client::shared().resendMessage(message);
    if (auto row = rowOfMessageId(message->messageId))
        m_tableView->reloadRowsAtIndexPaths({ { 0, static_cast<int>(*row) } }, ui::TableViewRowAnimation::None);
}

void ChatViewController::routerEventWithName(const ChatRouterEvent& event)
{
    // The names are compared by content, as name is a std::string, so the constants' addresses do
    // not matter. A name without a branch here does nothing.
    const std::string& name = event.name;
    if (name == kRouterEventTextURLTapEventName) {
        // Only web addresses are opened.
        if (!event.url.empty() && isWebLink(event.url))
            ui::Application::shared().openURL(event.url);
    } else if (name == kRouterEventAudioBubbleTapEventName) {
        if (event.message)
            chatAudioCellBubblePressed(event.message);
    } else if (name == kRouterEventImageBubbleTapEventName) {
        if (event.message)
            chatImageCellBubblePressed(event.message);
    } else if (name == kRouterEventLocationBubbleTapEventName) {
        if (event.message)
            chatLocationCellBubblePressed(event.message);
    } else if (name == kResendButtonTapEventName) {
        resend(event.cell);
    } else if (name == kRouterEventChatCellVideoTapEventName) {
        if (event.message)
            chatVideoCellPressed(event.message);
    } else if (name == kRouterEventMenuTapEventName) {
        if (!event.text.empty())
            sendTextMessage(event.text);
    } else if (name == kRouterEventTextTapEventName) {
        if (m_chatter == kReminderAccount)
            goToCourseStatisticController();
    }
}

// --- the long-press menu ------------------------------------------------------------------------

void ChatViewController::hideMenu()
{
    // Can be called with no menu open. It leaves m_menuRow alone, which handleLongPressAt needs,
    // as it stores the row before closing an older menu.
    if (m_menuView) {
        m_menuView->removeFromSuperview();
        m_menuView.reset();
    }
}

void ChatViewController::handleLongPressAt(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= m_dataSource.size() || m_dataSource[static_cast<size_t>(row)].isTime())
        return;
    auto model = m_dataSource[static_cast<size_t>(row)].model;
    // Null when the table has no chat cell for the row; the menu then goes to a fixed place.
    auto cell = std::dynamic_pointer_cast<ChatMessageCell>(m_tableView->cellForRowAtIndexPath({ 0, row }));
    if (cell)
        cell->becomeFirstResponder();
    m_menuRow = row;
    std::vector<std::pair<std::string, std::function<void()>>> items;
    if (model->type == 1)
        items.emplace_back(core::L("CP_COPY"), ui::weakly(*this, [](ChatViewController& s) { s.copyMenuAction(); }));
    items.emplace_back(core::L("CP_DELETE"), ui::weakly(*this, [](ChatViewController& s) { s.deleteMenuAction(); }));
    hideMenu();
    ui::Rect bubble = cell ? cell->bubbleView()->frameInWindow() : ui::Rect { 100, 200, 100, 40 };
    ui::Point inView = view()->convertPointFrom({ bubble.x(), bubble.y() }, nullptr);
    // Worked out before the call below, which moves items away.
    double w = 60.0 * static_cast<double>(items.size());
    // Centred over the bubble but at least 5 from the left edge: a bubble at 10, 60 wide, with a
    // menu of 120 gives 10 - 30 = -20, so 5. The top lies 40 above the bubble, leaving 4 below the
    // menu's 36, and does not rise into the navigation bar.
    m_menuView = std::make_shared<ChatMenuView>(ui::Rect { std::max(5.0, inView.x + (bubble.width() - w) / 2), std::max(kBarHeight, inView.y - 40), w, 36 },
        std::move(items));
    view()->addSubview(m_menuView);
}

void ChatViewController::copyMenuAction()
{
    // The row was remembered at the long press; the list may have become shorter since, so the
    // index is checked again.
    if (m_menuRow && *m_menuRow > 0 && static_cast<size_t>(*m_menuRow) < m_dataSource.size()) {
        if (auto model = m_dataSource[static_cast<size_t>(*m_menuRow)].model)
            services::Pasteboard::general().setString(model->content);
    }
    m_menuRow.reset();
    hideMenu();
}

void ChatViewController::deleteMenuAction()
{
    std::optional<int> remembered = m_menuRow;
    m_menuRow.reset();
    hideMenu();
    // Row 0 is refused, which also makes reading row - 1 below valid.
    if (!remembered || *remembered <= 0 || static_cast<size_t>(*remembered) >= m_dataSource.size())
        return;
    size_t row = static_cast<size_t>(*remembered);
    auto model = m_dataSource[row].model;
    if (!model || !model->message)
        return;
    if (m_conversation)
        m_conversation->removeMessage(model->messageId());
    // The message leaves m_messages as well as the store and the rows, so that a later rebuild
    // from m_messages does not bring it back.
    std::erase_if(m_messages, [&](const im::MessagePtr& m) { return m->messageId == model->messageId(); });
    std::vector<ui::IndexPath> gone { { 0, static_cast<int>(row) } };
    // A time row goes when its last message goes. In time, A, time, B deleting A removes rows 0
    // and 1; in time, A, B the time row stays for B.
    bool timeAbove = m_dataSource[row - 1].isTime();
    bool timeBelowOrEnd = row + 1 >= m_dataSource.size() || m_dataSource[row + 1].isTime();
    if (timeAbove && timeBelowOrEnd) {
        gone.push_back({ 0, static_cast<int>(row - 1) });
        m_dataSource.erase(m_dataSource.begin() + static_cast<long>(row - 1), m_dataSource.begin() + static_cast<long>(row + 1));
    } else {
        m_dataSource.erase(m_dataSource.begin() + static_cast<long>(row));
    }
    // The data is already shorter when the table is told; the paths in gone are positions from
    // before the removal.
    m_tableView->deleteRowsAtIndexPaths(gone, ui::TableViewRowAnimation::Fade);
}

// --- the reminder sender's statistics -------------------------------------------------------------

void ChatViewController::goToCourseStatisticController()
{
    std::string pk = LoginUserInfo::text("pk_user");
    // pk is captured by value, so the reply opens the courses of the person it was asked for. With
    // an empty pk nothing opens.
    request<ChatViewController>([pk](auto done) { CPHttpManager::sendUserLeaveSickWithSourceCode("", pk, "", "", done); },
        { .ok = [pk](ChatViewController& s, const Reply& reply) {
            if (pk.empty())
                return;
            auto screen = record_routes::userCourses(pk, reply);
            screen->hidesBottomBarWhenPushed = true;
            if (auto* nav = s.navigationController())
                nav->pushViewController(screen, true);
        } },
        { .loading = true });
}

// --- read state -----------------------------------------------------------------------------------

bool ChatViewController::shouldMarkMessageAsRead() const
{
    // Unlike an acknowledgement to the peer, this concerns the conversation's own unread state, so
    // chat kind and sender do not matter.
    return device::Environment::current().appState() != device::AppState::Background && !m_isInvisible;
}

// Decides if the peer is told that a message was read: it must be a one-to-one message from
// somebody else, not acknowledged yet, with the chat visible and the application not in the
// background. Pictures, videos and voice also need read to be true, which callers pass when the
// content is opened.
bool ChatViewController::shouldAckMessage(const im::MessagePtr& message, bool read) const
{
    if (!message || message->chatType != im::ChatType::Chat || message->isReadAcked)
        return false;
    if (message->from == im::Client::shared().currentUsername())
        return false;
    if (device::Environment::current().appState() == device::AppState::Background || m_isInvisible)
        return false;
    const im::MessageBody* body = message->firstBody();
    bool media = body && (body->type == im::BodyType::Image || body->type == im::BodyType::Video || body->type == im::BodyType::Voice);
    return !media || read;
}

void ChatViewController::sendHasReadResponseForMessages(const std::vector<im::MessagePtr>& messages, bool read)
{
    auto& client = im::Client::shared();
    for (const auto& m : messages)
        if (shouldAckMessage(m, read))
            client.sendReadAck(m);
}

void ChatViewController::setIsInvisible(bool invisible)
{
    // Stored first, because the acknowledgements below ask shouldAckMessage, which refuses while
    // the flag is set.
    m_isInvisible = invisible;
    if (invisible)
        return;
    sendHasReadResponseForMessages(m_messages, false);
    if (m_conversation)
        m_conversation->markAllMessagesAsRead();
}

void ChatViewController::downloadMessageAttachments(const im::MessagePtr& message)
{
    const im::MessageBody* body = message ? message->firstBody() : nullptr;
    if (!body)
        return;
    // A failed download counts as needed too, so loading the page again tries once more.
    auto needs = [](im::DownloadState s) { return s == im::DownloadState::Pending || s == im::DownloadState::Failed; };
    // For pictures and videos the thumbnail alone is fetched ahead; the full file waits for a tap.
    // The user's own messages are skipped.
    if ((body->type == im::BodyType::Image || body->type == im::BodyType::Video) && needs(body->thumbnailDownloadState)
        && body->thumbnailLocalPath.empty() && message->from != im::Client::shared().currentUsername()) {
        im::Client::shared().fetchMessageThumbnail(message, ui::weakly(*this, [](ChatViewController& s, const im::MessagePtr& fetched, const im::OptionalError& error) {
            if (error)
                s.showHint(core::L("message.thumImageFail"));
            else
                s.reloadTableViewDataWithMessage(fetched);
        }));
    } else if (body->type == im::BodyType::Voice && needs(body->downloadState) && body->localPath.empty()) {
        // No callback is needed: when the voice file is in, didMessageAttachmentsStatusChanged
        // redraws the row.
        im::Client::shared().fetchMessageAttachment(message);
    }
}

void ChatViewController::reloadTableViewDataWithMessage(const im::MessagePtr& message)
{
    if (!message || message->conversationId != m_chatter || m_dataSource.empty())
        return;
    auto row = rowOfMessageId(message->messageId);
    if (!row)
        return;
    // A fresh model is made because the old one was built before the file arrived; the row keeps
    // its place and just that row is redrawn.
    auto model = MessageModelManager::modelWithMessage(message);
    auto d = delelgate.lock();
    auto nick = d ? d->nickNameWithChatter(model->username) : std::nullopt;
    model->nickName = nick.value_or(model->username);
    // A row refreshed because its picture arrived keeps its sender's own picture when the delegate
    // knows none: otherwise the sender would turn into a silhouette once the thumbnail is in.
    if (d) {
        if (auto avatar = d->avatarWithChatter(model->username))
            model->headImageURL = *avatar;
    }
    m_dataSource[*row].model = model;
    m_tableView->reloadRowsAtIndexPaths({ { 0, static_cast<int>(*row) } }, ui::TableViewRowAnimation::None);
}

// --- service events -------------------------------------------------------------------------------

void ChatViewController::didReceiveMessage(const im::MessagePtr& message)
{
    if (!message || message->conversationId != m_chatter)
        return;
    addMessage(message);
    // With read false a picture, video or voice is not acknowledged yet, though the unread mark is
    // cleared for it below.
    if (shouldAckMessage(message, false))
        im::Client::shared().sendReadAck(message);
    if (shouldMarkMessageAsRead() && m_conversation)
        m_conversation->markMessageAsRead(message->messageId);
}

void ChatViewController::didReceiveCmdMessage(const im::MessagePtr& message)
{
    if (message && message->conversationId == m_chatter)
        showHint(core::L("receiveCmd"));
}

void ChatViewController::didReceiveOfflineMessages(const std::vector<im::MessagePtr>& offline)
{
    if (offline.empty())
        return;
    if (shouldMarkMessageAsRead() && m_conversation)
        m_conversation->markAllMessagesAsRead();
    auto state = m_queueState;
    m_messageQueue->async([state] { state->chatTagDate.reset(); });
    // The page is made large enough for what is shown plus what came in: 20 and 5 ask for 25. As a
    // fresh load it replaces the list, hence the time row reset queued before it.
    loadMoreMessagesFrom(newestPageStart(), static_cast<int>(m_messages.size() + offline.size()), false);
}

void ChatViewController::didSendMessage(const im::MessagePtr& message, const im::OptionalError& error)
{
    if (!message)
        return;
    // The hint does not wait for the row: the report can come before the row is on screen.
    if (error && message->conversationId == m_chatter && error->code == im::kErrorMessageRejected)
        showHint(core::L("message.forbiddenWords"));
    // The relay may hold it: said so, lest it be written and sent a second time.
    if (error && message->conversationId == m_chatter && message->answerLost)
        showHint(core::L("CP_MESSAGE_NOTKNOWN"));
    auto row = rowOfMessageId(message->messageId);
    if (!row)
        return;
    auto& model = m_dataSource[*row].model;
    // A row may still hold a copy instead of the client's message; the state is carried over so
    // that its mark changes too.
    if (model->message && model->message != message)
        model->message->deliveryState = message->deliveryState;
    if (error && message->conversationId == m_chatter)
        model = MessageModelManager::modelWithMessage(message);
    m_tableView->reloadData();
}

void ChatViewController::didReceiveHasReadResponse(const im::ReadAck& ack)
{
    auto row = rowOfMessageId(ack.messageId);
    if (!row)
        return;
    if (auto& m = m_dataSource[*row].model->message)
        m->isReadAcked = true;
    m_tableView->reloadData();
}

void ChatViewController::didMessageAttachmentsStatusChanged(const im::MessagePtr& message, const im::OptionalError& error)
{
    if (error || !message)
        return;
    const im::MessageBody* body = message->firstBody();
    if (!body)
        return;
    // A finished thumbnail or voice file redraws the row; the full file of a picture or video does
    // not count.
    bool thumb = (body->type == im::BodyType::Image || body->type == im::BodyType::Video)
        && body->thumbnailDownloadState == im::DownloadState::Succeeded;
    bool voice = body->type == im::BodyType::Voice && body->downloadState == im::DownloadState::Succeeded;
    if (thumb || voice)
        reloadTableViewDataWithMessage(message);
}

void ChatViewController::didLeaveGroup(const std::string& groupId, const std::string&)
{
    if (!isChatGroup() || groupId != m_chatter)
        return;
    auto* nav = navigationController();
    if (!nav)
        return;
    // Keeps the chat alive while it is taken off the stack.
    auto self = shared_from_this();
    // Screens above the chat, such as the member list, go first; the second call then removes the
    // chat itself.
    nav->popToViewController(self.get(), false);
    nav->popViewController(false);
}

void ChatViewController::joinChatroom(const std::string& roomId)
{
    auto overlay = showLoading();
    overlay->labelText = core::L("chatroom.joining");
    auto self = core::sharedFrom(*this);
    // Being in the room already is reported as an error but serves as joined.
    auto joinedNow = [](const im::OptionalError& error) { return !error || error->code == im::kErrorChatroomAlreadyJoined; };
    im::Client::shared().asyncJoinChatroom(roomId,
        ui::weakly(
            self,
            [roomId, joinedNow](ChatViewController& s, const std::optional<im::Chatroom>& room, const im::OptionalError& error) {
                s.hideLoading();
                if (joinedNow(error))
                    saveChatroom(room.value_or(im::Chatroom { roomId, "" }));
                else
                    s.showHint(core::LF("chatroom.joinFailed", { roomId }));
            },
            // A room joined after the screen has gone is left again.
            [roomId, joinedNow](const std::optional<im::Chatroom>&, const im::OptionalError& error) {
                if (joinedNow(error))
                    im::Client::shared().asyncLeaveChatroom(roomId, [roomId](const std::optional<im::Chatroom>&, const im::OptionalError&) {
                        im::Client::shared().removeConversation(roomId, true);
                    });
            }));
}

void ChatViewController::saveChatroom(const im::Chatroom& room)
{
    auto& defaults = core::UserDefaults::standard();
    // The key carries the username, so accounts on one phone keep separate lists.
    std::string key = "OnceJoinedChatrooms_" + im::Client::shared().currentUsername();
    core::Value rooms = defaults.objectForKey(key).value_or(core::Value::object());
    if (!rooms.is_object())
        rooms = core::Value::object();
    // A room saved before keeps its first subject and nothing is written.
    if (rooms.contains(room.chatroomId))
        return;
    rooms[room.chatroomId] = room.subject;
    defaults.setObject(rooms, key);
    defaults.synchronize();
}

void ChatViewController::chatroomDidJoinOccupant(const im::Chatroom& room, const std::string& username)
{
    if (room.chatroomId == m_chatter)
        showHint(core::LF("chatroom.join", { username, room.chatroomId }));
}

void ChatViewController::chatroomDidLeaveOccupant(const im::Chatroom& room, const std::string& username)
{
    if (room.chatroomId == m_chatter)
        showHint(core::LF("chatroom.leave", { username, room.chatroomId }));
}

void ChatViewController::didBeKickedOutOfChatroom(const im::Chatroom& room)
{
    if (room.chatroomId != m_chatter)
        return;
    // Set before the screen closes: the destructor then does not ask to leave a room it was
    // already removed from.
    m_isKicked = true;
    showHint(core::LF("chatroom.remove", { room.chatroomId }));
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void ChatViewController::showHint(const std::string& text)
{
    showToast(text, kToastDuration);
}

} // namespace kestro
