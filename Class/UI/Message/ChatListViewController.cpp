/*
 * Shows the conversations of the messages tab as a table and opens the one that is tapped. Loading
 * the view starts runDuties, which builds the table; from then on refreshDataSource takes a sorted
 * snapshot of the messaging client's conversations into m_dataSource, and the table callbacks look
 * rows up in it by index. Names and pictures come from stored peer and group records, and drawing
 * a row can itself update a peer record from messages. The screen registers with the client when
 * it is about to appear and leaves it after it has disappeared.
 */
#include "UI/Message/ChatListViewController.h"

#include "App/ScreenRegistry.h"

#include "Service/AppConfig.h"
#include "Service/LoginUserDetail.h"
#include "UI/Message/ChatListCell.h"
#include "UI/Message/ChatPeerInfoManager.h"
#include "UI/Message/ChatTimeText.h"
#include "UI/Message/ChatViewController.h"
#include "UI/Message/ConvertToCommonEmoticonsHelper.h"
#include "UI/Message/MessageRoutes.h"
#include "UI/Application/ApplicationRoutes.h"
#include "UI/Record/RecordRoutes.h"
#include "Widget/LetterAvatarHelper.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

#include <algorithm>
#include <limits>

namespace kestro {

namespace {

// How many of a conversation's newest messages are looked through for the peer's name.
constexpr int kRecentForName = 20;

// Without a loaded configuration the account is empty, which loadDataSource takes as no assistant
// to remove.
std::string assistantAccount()
{
    auto config = AppConfig::current();
    return config ? config->assistantAccount : std::string();
}

// In a one-to-one chat the conversation's id is the peer's account, so a matching sender means
// that the peer wrote the message. A null message gives false.
bool sentByPeer(const im::Conversation& conversation, const im::MessagePtr& latest)
{
    return latest && latest->from == conversation.conversationId();
}

// The peer record of a one-to-one conversation. A classmate without one gets it from the newest of
// their recent messages that names them, so the row and the chat keep the name once our own message
// is the latest (ours carries only our name). A record the friends list wrote keeps its name, and its
// picture until the peer's newest message carries another one (a kept address may be a dead one);
// the system senders are named by their own rules.
std::optional<ChatPeerInfo> peerRecordFor(const im::Conversation& conversation)
{
    const std::string& id = conversation.conversationId();
    auto peer = ChatPeerInfoManager::getChatterInfoWithEid(id);
    // Groups count as system here as well: neither they nor the three fixed accounts get a record
    // written from messages.
    bool system = conversation.type() != im::ChatType::Chat || id == kSysadminAccount || id == kAppealAccount || id == kReminderAccount;
    if (peer && peer->nickname && !peer->nickname->empty()) {
        auto latest = conversation.latestMessage();
        if (system || !sentByPeer(conversation, latest) || !latest->ext.is_object())
            return peer;
        std::string header = core::textAt(latest->ext, "user_header");
        // An empty address in the message never replaces a kept picture, and an unchanged one
        // saves a needless write each time the row is drawn.
        if (header.empty() || header == peer->headurl.value_or(""))
            return peer;
        // Hands the kept nickname back in, so that only the picture changes, then reads the record
        // again to return what is now stored.
        ChatPeerInfoManager::saveChatterEid(id, header, peer->nickname);
        return ChatPeerInfoManager::getChatterInfoWithEid(id);
    }
    if (system)
        return peer;
    // The largest possible timestamp as the starting point puts no upper limit on the messages, so
    // the search begins at the newest.
    auto recent = conversation.loadMoreMessagesFrom(std::numeric_limits<long long>::max(), kRecentForName);
    // Walks from the back, where the newest stand. If the last two messages are ours and the one
    // before is the peer's, two are skipped and the third supplies the name.
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        const auto& m = *it;
        if (!m || m->from != id || !m->ext.is_object())
            continue;
        std::string name = core::textAt(m->ext, "user_name");
        // A message without a name does not end the search; an older one may still carry it.
        if (name.empty())
            continue;
        ChatPeerInfoManager::saveChatterEid(id, core::textAt(m->ext, "user_header"), name);
        return ChatPeerInfoManager::getChatterInfoWithEid(id);
    }
    // None of the messages gave a name: the result is the record without a nickname, or nothing.
    return peer;
}

} // namespace

// Passes the plain pointer, because no shared pointer to this object can be made any more once its
// destructor runs.
ChatListViewController::~ChatListViewController()
{
    if (m_registered)
        im::Client::shared().removeDelegate(this);
}

void ChatListViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_MESSAGE"));
}

void ChatListViewController::viewDidLoad()
{
    // The base class goes first, since the duties add their views to this screen. buildList is
    // reached through runDuties, not from here.
    CPBaseViewController::viewDidLoad();
    runDuties();
}

// --- the list -------------------------------------------------------------------------------

void ChatListViewController::buildList()
{
    double w = screenWidth();
    m_tableView = std::make_shared<ui::TableView>(ui::Rect { 0, kBarHeight, w, view()->height() - 157 }, ui::TableViewStyle::Plain);
    m_tableView->setBackgroundColor(ui::Color::white());
    m_tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_tableView->setTableFooterView(std::make_shared<ui::View>());
    m_tableView->rowHeight = ChatListCell::kRowHeight;
    m_tableView->accessibilityIdentifier = "chatList";
    // Has to match the identifier that tableViewCellForRowAtIndexPath asks for, or no registered
    // cell is found for reuse.
    m_tableView->registerClass<ChatListCell>(ChatListCell::kReuseIdentifier);
    // One shared pointer to this screen serves as data source, table delegate and menu delegate,
    // cast to the matching base each time.
    auto self = core::sharedFrom(*this);
    m_tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    view()->addSubview(m_tableView);

    // Reloading finishes within the call, so the header can be told to stop right after it.
    m_refreshHeader = ui::RefreshHeader::create(ui::weakly(*this, [](ChatListViewController& s) {
        s.refreshDataSource();
        if (s.m_refreshHeader)
            s.m_refreshHeader->endRefreshing();
    }));
    m_tableView->setRefreshHeader(m_refreshHeader);

    m_rightBtn = std::make_shared<ClassListRightBtn>(ui::Rect { 0, 0, 290, 50 });
    m_rightBtn->configView(2);
    // A button 290 wide centred at w + 60 has its left edge at w - 85; the rest lies beyond the
    // right edge of the screen.
    m_rightBtn->setCenter({ w + 60, 200 });
    m_rightBtn->delegate = std::static_pointer_cast<ClassListRightBtnDelegate>(self);
    view()->addSubview(m_rightBtn);
    // Comes last because it fills the table and places the empty-list picture in it.
    refreshDataSource();
}

void ChatListViewController::registerForMessaging()
{
    auto& client = im::Client::shared();
    // Removing first keeps a single registration when the screen is about to appear twice without
    // having disappeared, as happens when a swipe back is called off.
    client.removeDelegate(this);
    client.addDelegate(core::sharedFrom(*this));
    m_registered = true;
}

void ChatListViewController::unregisterFromMessaging()
{
    im::Client::shared().removeDelegate(this);
    m_registered = false;
}

void ChatListViewController::viewWillAppear(bool animated)
{
    CPBaseViewController::viewWillAppear(animated);
    // On the first appearance the banner is left to fetchUserDetail. Later ones use the stored
    // profile, so a change made on another screen shows on return.
    if (!m_firstAppearance)
        updateBanner(LoginUserDetail::dictionary());
    m_firstAppearance = false;
    if (m_tableView)
        m_tableView->reloadData();
    if (m_rightBtn)
        m_rightBtn->updateUserheader();
    refreshDataSource();
    registerForMessaging();
}

void ChatListViewController::viewWillDisappear(bool animated)
{
    CPBaseViewController::viewWillDisappear(animated);
    if (m_rightBtn)
        m_rightBtn->setIsOpen(false);
}

void ChatListViewController::viewDidDisappear(bool animated)
{
    CPBaseViewController::viewDidDisappear(animated);
    // Done here and not in viewWillDisappear, so that the registration survives a transition that
    // starts but is called off.
    unregisterFromMessaging();
    if (m_rightBtn)
        m_rightBtn->setIsOpen(false);
}

// Drops conversations without any message, and chat rooms even when they have some. The ids are
// collected first and removed in one call, so the list is not changed while it is being walked.
void ChatListViewController::removeEmptyConversationsFromDB()
{
    auto& client = im::Client::shared();
    std::vector<std::string> doomed;
    for (const auto& c : client.loadAllConversationsFromDatabase())
        if (c && (!c->latestMessage() || c->type() == im::ChatType::ChatRoom))
            doomed.push_back(c->conversationId());
    if (!doomed.empty())
        client.removeConversations(doomed, true);
}

std::vector<im::ConversationPtr> ChatListViewController::loadDataSource()
{
    auto& client = im::Client::shared();
    // Precedes the call to conversations below, so that the assistant's chat is already gone when
    // the rows are collected.
    if (auto assistant = assistantAccount(); !assistant.empty())
        client.removeConversation(assistant, false);
    std::vector<std::pair<long long, im::ConversationPtr>> rows;
    for (const auto& c : client.conversations()) {
        if (!c)
            continue;
        auto latest = c->latestMessage();
        // The time is read once per conversation and kept beside it, so the sort compares fixed
        // values even if a message arrives meanwhile. A conversation without a message gets 0 and
        // sinks to the end.
        rows.emplace_back(latest ? latest->timestamp : 0, c);
    }
    // Newest first; equal times keep the client's order. Times of 300, 0, 500 and 300 come out as
    // 500, the first 300, the second 300, then 0.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<im::ConversationPtr> out;
    for (auto& [_, c] : rows)
        out.push_back(c);
    return out;
}

void ChatListViewController::updateUnreachableNotice()
{
    if (!m_tableView)
        return;
    bool away = im::Client::shared().isWaitingForService();
    // The notice's presence doubles as the remembered state, so the header changes only when the
    // state does. Pointer and table header must therefore be set and cleared together.
    if (away == (m_unreachableNotice != nullptr))
        return;
    if (!away) {
        m_unreachableNotice.reset();
        m_tableView->setTableHeaderView(nullptr);
        return;
    }
    // Above the conversations, which stay as the phone keeps them.
    double w = screenWidth();
    m_unreachableNotice = std::make_shared<ui::View>(ui::Rect { 0, 0, w, 36 });
    m_unreachableNotice->setBackgroundColor(ui::Color::rgb(255, 238, 236));
    m_unreachableNotice->accessibilityIdentifier = "messagingUnreachable";
    auto icon = std::make_shared<ui::ImageView>(ui::Image::named("th"));
    icon->setFrame({ 15, 8, 20, 20 });
    m_unreachableNotice->addSubview(icon);
    auto label = std::make_shared<ui::Label>(ui::Rect { 45, 0, w - 60, 36 });
    label->font = ui::Font::system(13);
    label->textColor = ui::Color::rgb(204, 61, 51);
    label->setText(core::L("CP_IM_UNREACHABLE"));
    m_unreachableNotice->addSubview(label);
    m_tableView->setTableHeaderView(m_unreachableNotice);
}

void ChatListViewController::refreshDataSource()
{
    // The snapshot has to be replaced before reloadData, whose callbacks take the row count and
    // the rows from it.
    m_dataSource = loadDataSource();
    updateUnreachableNotice();
    if (m_tableView) {
        if (m_dataSource.empty()) {
            // Picture and label are made together and dropped together, so testing the picture
            // speaks for both. Repeated refreshes of an empty list add nothing.
            if (!m_emptyImage) {
                auto picture = ui::Image::named("mk");
                m_emptyImage = std::make_shared<ui::ImageView>(picture);
                double pw = picture ? picture->size().width : 0;
                double ph = picture ? picture->size().height : 0;
                m_emptyImage->setFrame({ (screenWidth() - pw) / 2, 100, pw, ph });
                m_tableView->addSubview(m_emptyImage);
                // Placed from the picture's lower edge: one 120 high ends at 220, which puts the
                // label at 256. A picture that is not found has height 0, and the label then
                // stands at 136.
                m_emptyLabel = std::make_shared<ui::Label>(ui::Rect { 0, m_emptyImage->maxY() + 36, screenWidth(), 21 });
                m_emptyLabel->setText(core::L("CP_NOMESSAGE"));
                m_emptyLabel->font = ui::Font::system(14);
                m_emptyLabel->textColor = ui::Color::lightGray();
                m_emptyLabel->textAlignment = ui::TextAlignment::Center;
                m_tableView->addSubview(m_emptyLabel);
            }
        } else if (m_emptyImage) {
            m_emptyImage->removeFromSuperview();
            m_emptyLabel->removeFromSuperview();
            m_emptyImage.reset();
            m_emptyLabel.reset();
        }
        m_tableView->reloadData();
    }
    // Runs whether or not there is a table, so each refresh ends the loading display.
    hideLoading();
}

std::string ChatListViewController::subTitleMessageByConversation(const im::Conversation& conversation)
{
    return ConvertToCommonEmoticonsHelper::summaryOfLastBody(conversation.latestMessage(), { "[图片]", "[视频]", "[位置]", "[语音]" });
}

std::string ChatListViewController::lastMessageTimeByConversation(const im::Conversation& conversation)
{
    auto latest = conversation.latestMessage();
    if (!latest)
        return "";
    return chatTimeText(chatDateFromTimestamp(latest->timestamp));
}

int ChatListViewController::unreadMessageCountByConversation(const im::Conversation& conversation)
{
    return conversation.unreadMessagesCount();
}

int ChatListViewController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(m_dataSource.size());
}

double ChatListViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&)
{
    return ChatListCell::kRowHeight;
}

ui::TableViewCellPtr ChatListViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // The cast gives null both when nothing can be reused and when the cell is of another class; a
    // new cell is made in either case.
    auto cell = std::dynamic_pointer_cast<ChatListCell>(table.dequeueReusableCellWithIdentifier(ChatListCell::kReuseIdentifier));
    if (!cell)
        cell = std::make_shared<ChatListCell>();
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= m_dataSource.size())
        return cell;
    const auto& conversation = *m_dataSource[static_cast<size_t>(indexPath.row)];
    const std::string& id = conversation.conversationId();
    auto latest = conversation.latestMessage();
    // This may write to the stored record, so it comes before the name and picture are read from
    // it.
    auto peer = peerRecordFor(conversation);

    cell->name = peer && peer->nickname ? *peer->nickname : "";
    // A reused cell still holds the address of the row it showed before.
    cell->imageURL.clear();
    if (conversation.type() != im::ChatType::Chat) {
        core::Value ext = conversation.ext();
        // The subject kept in the conversation's own data spares the search through the group
        // list; both keys must be present.
        if (ext.is_object() && ext.contains("groupSubject") && ext.contains("isPublic")) {
            cell->name = core::textAt(ext, "groupSubject");
        } else {
            for (const auto& g : im::Client::shared().groupList()) {
                if (g.groupId != id)
                    continue;
                cell->name = g.subject;
                // Writes into a copy so that the other entries of ext survive, and starts from an
                // empty object when ext is none. The next drawing of this row then takes the
                // branch above.
                core::Value copy = ext.is_object() ? ext : core::Value::object();
                copy["groupSubject"] = g.subject;
                copy["isPublic"] = g.isPublic;
                conversation.setExt(copy);
                break;
            }
        }
        if (auto group = ChatGroupInfoManager::getQunInfoWithEbrid(id); group && group->headurl && !group->headurl->empty())
            cell->imageURL = *group->headurl;
        cell->placeholderImage = ui::Image::named("qtx");
    } else {
        // The three fixed accounts have pictures of their own; for other peers the placeholder is
        // made from the name found so far.
        if (id == kSysadminAccount)
            cell->placeholderImage = ui::Image::named("message_xtxx");
        else if (id == kAppealAccount)
            cell->placeholderImage = ui::Image::named("banji_message");
        else if (id == kReminderAccount)
            cell->placeholderImage = ui::Image::named("shool_message");
        else
            cell->placeholderImage = headPlaceholder(cell->name);

        // The record is used only when it has both a name and a picture address; otherwise the
        // latest message is tried.
        if (peer && peer->nickname && peer->headurl) {
            cell->name = *peer->nickname;
            // Only a message from the peer will do, because ours carries our own name and would
            // put it on the row.
            cell->imageURL = *peer->headurl;
        } else if (sentByPeer(conversation, latest) && latest->ext.is_object()) {
            if (id == kAppealAccount) {
                cell->name = "旷课申诉";
            } else if (id == kReminderAccount) {
                cell->name = "旷课提醒";
            } else {
                cell->name = core::textAt(latest->ext, "user_name");
                cell->imageURL = core::textAt(latest->ext, "user_header");
            }
        }
    }
    cell->detailMsg = subTitleMessageByConversation(conversation);
    cell->time = lastMessageTimeByConversation(conversation);
    cell->unreadCount = unreadMessageCountByConversation(conversation);
    // Rows alternate: 0, 2 and 4 are white, 1, 3 and 5 light grey. It is set every time because a
    // reused cell may come from a row of the other colour.
    cell->contentView()->setBackgroundColor(indexPath.row % 2 == 1 ? ui::Color::rgb(246, 246, 246) : ui::Color::white());
    // Comes after the fields are filled, as it is the call that shows them.
    cell->refresh();
    return cell;
}

std::string ChatListViewController::chatTitleForConversation(const im::Conversation& conversation) const
{
    const std::string& id = conversation.conversationId();
    auto latest = conversation.latestMessage();
    if (conversation.type() == im::ChatType::Chat) {
        // Uses the same lookup as the row, including its search through recent messages, so a
        // title can be found even when our own message is the latest.
        if (auto peer = peerRecordFor(conversation))
            return peer->nickname.value_or("");
        // The absence senders carry no name of their own: their chats are titled as their rows are.
        if (id == kAppealAccount)
            return "旷课申诉";
        if (id == kReminderAccount)
            return "旷课提醒";
        // The peer's own message names them; failing that, the account id is the title.
        if (sentByPeer(conversation, latest) && latest->ext.is_object())
            return core::textAt(latest->ext, "user_name");
        return id;
    }
    core::Value ext = conversation.ext();
    // Tries the kept subject, then the group list, then the bare id. Unlike the row, this does not
    // write a found subject back.
    if (ext.is_object() && ext.contains("groupSubject") && ext["groupSubject"].is_string()
        && !ext["groupSubject"].get<std::string>().empty())
        return ext["groupSubject"].get<std::string>();
    for (const auto& g : im::Client::shared().groupList())
        if (g.groupId == id)
            return g.subject;
    return id;
}

void ChatListViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= m_dataSource.size())
        return;
    // Copies the shared pointer, so the conversation outlives a refresh that replaces m_dataSource
    // while the next screen is being pushed.
    auto conversation = m_dataSource[static_cast<size_t>(indexPath.row)];
    auto latest = conversation->latestMessage();
    // The choice below goes by who sent the latest message, not by the conversation's id; without
    // a message the sender is empty and an ordinary chat opens.
    std::string sender = latest ? latest->from : std::string();
    if (sender == kAppealAccount) {
        pushHidingTabBar(record_routes::appealInbox());
        // The inbox opens in place of the chat, so the messages are marked as read here.
        conversation->markAllMessagesAsRead();
        return;
    }
    std::string title = chatTitleForConversation(*conversation);
    auto chat = ChatViewController::initWithChatter(conversation->conversationId(), static_cast<int>(conversation->type()));
    chat->setTitle(title);
    chat->chatterTitle = title;
    chat->delelgate = core::sharedFrom(*this);
    // The reminder account's chat opens without the tool bar.
    chat->hideToolBar = sender == kReminderAccount;
    pushHidingTabBar(chat);
}

void ChatListViewController::tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style, const ui::IndexPath& indexPath)
{
    if (style != ui::TableViewCellEditingStyle::Delete)
        return;
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= m_dataSource.size())
        return;
    auto conversation = m_dataSource[static_cast<size_t>(indexPath.row)];
    // The conversation leaves the client, then the snapshot, then the table. The table asks for
    // the row count while deleting, so the entry must already be gone from m_dataSource or the
    // counts would disagree.
    im::Client::shared().removeConversation(conversation->conversationId(), true);
    m_dataSource.erase(m_dataSource.begin() + indexPath.row);
    table.deleteRowsAtIndexPaths({ indexPath }, ui::TableViewRowAnimation::Fade);
}

void ChatListViewController::pushHidingTabBar(const std::shared_ptr<ui::ViewController>& screen, bool animated)
{
    // Has to be set before the push, which is when the navigation controller looks at it. Without
    // a navigation controller the call opens nothing.
    screen->hidesBottomBarWhenPushed = true;
    if (auto* nav = navigationController())
        nav->pushViewController(screen, animated);
}

// --- the floating menu ------------------------------------------------------------------------

void ChatListViewController::classListRightBtnDidClickOpen()
{
    // The button only reports the tap; it opens or closes when this screen sets the state.
    m_rightBtn->setIsOpen(true);
}

void ChatListViewController::classListRightBtnDidClickClose()
{
    m_rightBtn->setIsOpen(false);
}

void ChatListViewController::classListRightBtnDidClickBtnWithTag(int index)
{
    if (index == 0) {
        // Read at the moment of the tap, so the headline form gets the name and code of the
        // profile as stored then. An index other than 0 or 1 does nothing.
        core::Value detail = LoginUserDetail::dictionary();
        pushHidingTabBar(application_routes::composeHeadline(core::textAt(detail, "user_name"), core::textAt(detail, "user_code")));
    } else if (index == 1) {
        pushHidingTabBar(message_routes::findUser());
    }
}

KESTRO_REGISTER_SCREEN(ChatListViewController)

} // namespace kestro
