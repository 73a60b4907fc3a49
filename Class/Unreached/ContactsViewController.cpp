/*
 * Shows the user's buddies grouped by title under four fixed rows, with a search list laid over
 * the main one. reloadDataSource fetches the blocked names, then the buddies; showContacts filters
 * them into m_contacts, and sortDataArray splits that into m_sections beside m_titles. Both tables
 * use this controller as data source and delegate, and the methods tell them apart by address. In
 * the main table section 0 holds the fixed rows, so table section n reads m_sections[n - 1].
 * Searches filter a copy of m_contacts in the background and fill m_results. Deleting edits the
 * lists in place, while blocking fetches them afresh.
 */
#include "Unreached/ContactsViewController.h"

#include "App/ScreenRegistry.h"
#include "UI/Message/ApplyViewController.h"
#include "UI/Message/CPGroupChatController.h"
#include "UI/Message/CPNewFriendController.h"
#include "UI/Message/ChatViewController.h"
#include "UI/Message/MessageRoutes.h"
#include "UI/MessagingErrorText.h"
#include "UI/NameCollation.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace kestro {

namespace {

constexpr double kSearchBarHeight = 44;

// Lowers the text byte by byte. The lambda takes unsigned char because std::tolower is undefined
// for negative values other than EOF, which a plain char can give for UTF-8 bytes.
std::string lowered(const std::string& text)
{
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

void ContactsViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("title.contacts"));
    showBackButton();
}

void ContactsViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    auto self = core::sharedFrom(*this);
    double w = view()->width(), h = view()->height();
    view()->setBackgroundColor(ui::Color::white());

    m_searchBar = std::make_shared<ui::TextField>(ui::Rect { 8, kBarHeight + 7, w - 16, kSearchBarHeight - 14 });
    m_searchBar->placeholder = core::L("search");
    m_searchBar->borderStyle = ui::TextBorderStyle::RoundedRect;
    m_searchBar->setBackgroundColor(ui::Color::white());
    m_searchBar->accessibilityIdentifier = "contactsSearch";
    m_searchBar->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    m_searchBar->onEditingChanged = ui::weakly(self, [](ContactsViewController& s) { s.searchTextChanged(s.m_searchBar->text()); });
    // Added before the field so that the field lies on top of it. The field is 30 high in this 44
    // high bar, which leaves 7 above and below.
    auto barBack = std::make_shared<ui::View>(ui::Rect { 0, kBarHeight, w, kSearchBarHeight });
    barBack->setBackgroundColor(ui::Color::rgb(0.747 * 255, 0.756 * 255, 0.751 * 255));
    view()->addSubview(barBack);
    view()->addSubview(m_searchBar);
    m_cancelSearch = std::make_shared<ui::Button>(ui::Rect { w - 60, kBarHeight + 7, 56, kSearchBarHeight - 14 });
    m_cancelSearch->setTitle(core::L("cancel"));
    m_cancelSearch->setTitleColor(ui::Color::rgb(0, 122, 255));
    m_cancelSearch->accessibilityIdentifier = "contactsSearchCancel";
    m_cancelSearch->setHidden(true);
    m_cancelSearch->onTouchUpInside = ui::weakly(self, [](ContactsViewController& s) { s.cancelSearch(); });
    view()->addSubview(m_cancelSearch);

    ui::Rect listFrame { 0, kBarHeight + kSearchBarHeight, w, h - kBarHeight - kSearchBarHeight };
    m_table = std::make_shared<ui::TableView>(listFrame);
    m_table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_table->setBackgroundColor(ui::Color::white());
    m_table->setAutoresizingMask(ui::FlexibleHeight);
    m_table->setTableFooterView(std::make_shared<ui::View>());
    m_table->accessibilityIdentifier = "contactsTable";
    m_table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    view()->addSubview(m_table);
    m_refresh = ui::RefreshHeader::create(ui::weakly(self, [](ContactsViewController& s) { s.refresh(); }));
    m_table->setRefreshHeader(m_refresh);

    // Has the same frame as m_table and is added after it, so while shown it covers the contacts;
    // hiding it uncovers them with nothing reloaded.
    m_resultsTable = std::make_shared<ui::TableView>(listFrame);
    m_resultsTable->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_resultsTable->accessibilityIdentifier = "contactsResults";
    m_resultsTable->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_resultsTable->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    m_resultsTable->setHidden(true);
    view()->addSubview(m_resultsTable);

    // One label serves the page, and the cell method hangs it on the first fixed row. It has to
    // exist before a table asks for that cell, since the method uses it directly.
    m_badge = std::make_shared<ui::Label>(ui::Rect { 36, 5, 20, 20 });
    m_badge->textAlignment = ui::TextAlignment::Center;
    m_badge->font = ui::Font::system(11);
    m_badge->textColor = ui::Color::white();
    m_badge->setBackgroundColor(ui::Color::red());
    m_badge->layer().cornerRadius = 10;
    m_badge->setClipsToBounds(true);
    m_badge->setHidden(true);
    m_badge->accessibilityIdentifier = "contactsApplyBadge";

    reloadDataSource();
}

void ContactsViewController::viewWillAppear(bool animated)
{
    CPBaseViewController::viewWillAppear(animated);
    reloadApplyView();
}

// With no current user the answer is false, so an empty name is not taken for the user's own.
bool ContactsViewController::isSelf(const std::string& name) const
{
    std::string me = im::Client::shared().currentUsername();
    return !me.empty() && me == name;
}

// The two fetches run in sequence, because the buddies can be filtered only once the blocked names
// are known. A call takes a new number from m_reloads, and both answers compare theirs with the
// latest: if call 2 starts while call 1 waits, the remaining answers of call 1 are dropped and
// cannot overwrite the newer list.
void ContactsViewController::reloadDataSource()
{
    uint64_t asked = ++m_reloads;
    im::Client::shared().asyncFetchBlockedList(ui::weakly(*this,
        [asked](ContactsViewController& self, const std::vector<std::string>& blocked, const im::OptionalError&) {
            if (asked != self.m_reloads)
                return;
            im::Client::shared().asyncFetchBuddyList(ui::weakly(self,
                [asked, blocked](ContactsViewController& self, const std::vector<std::string>& buddies, const im::OptionalError&) {
                    if (asked == self.m_reloads)
                        self.showContacts(buddies, blocked);
                }));
        }));
}

// Rebuilds m_contacts and m_sections from scratch. The current user is appended after the blocked
// names are filtered out, and sortDataArray then moves that name under its own title. Searches
// read m_contacts and the main table reads m_sections, so both have to come from the same names.
void ContactsViewController::showContacts(const std::vector<std::string>& buddies, const std::vector<std::string>& blocked)
{
    m_sections.clear();
    m_contacts.clear();
    auto& client = im::Client::shared();
    for (const auto& name : buddies)
        if (std::find(blocked.begin(), blocked.end(), name) == blocked.end())
            m_contacts.push_back(name);
    std::string me = client.currentUsername();
    if (!me.empty())
        m_contacts.push_back(me);
    m_sections = sortDataArray(m_contacts);
    if (m_table)
        m_table->reloadData();
}

// Has a side effect: m_titles is replaced together with the sections, because the table looks both
// up by the same position. The names are wrapped as objects with a user_name field for the
// collation and unwrapped again in its order.
std::vector<std::vector<std::string>> ContactsViewController::sortDataArray(const std::vector<std::string>& names)
{
    m_titles = NameCollation::sectionTitles();
    core::Value list = core::Value::array();
    for (const auto& name : names)
        list.push_back(core::Value { { "user_name", name } });
    std::vector<std::vector<std::string>> sections;
    for (const auto& section : NameCollation::sortDataArray(list, "user_name")) {
        std::vector<std::string> row;
        for (const auto& entry : section)
            row.push_back(core::textAt(entry, "user_name"));
        sections.push_back(std::move(row));
    }
    // Forces one list per title, padding with empty ones if the collation gave fewer. With 27
    // titles, say, the result has 28 lists, and numberOfSectionsInTableView reports 29 with the
    // fixed rows.
    sections.resize(m_titles.size());
    // One more list than titles, which stays empty.
    sections.emplace_back();
    return sections;
}

void ContactsViewController::reloadApplyView()
{
    size_t n = ApplyViewController::shareController().dataSource().size();
    if (!m_badge)
        return;
    if (n == 0) {
        m_badge->setHidden(true);
        return;
    }
    m_badge->setText(std::to_string(n));
    double textWidth = m_badge->sizeThatFits({ 50, 20 }).width;
    ui::Rect f = m_badge->frame();
    // The width stays between 20 and 50: a measured 9 gives 20, which with a height of 20 and a
    // corner radius of 10 is a circle, while 33 is kept and wider text is held at 50.
    m_badge->setFrame({ f.x(), f.y(), std::min(50.0, std::max(20.0, textWidth)), f.height() });
    m_badge->setHidden(false);
}

// ---- searching

void ContactsViewController::textFieldDidBeginEditing(ui::TextField&)
{
    m_cancelSearch->setHidden(false);
    ui::Rect f = m_searchBar->frame();
    // Makes room for the cancel button: in a view 375 wide the field shrinks from 359 to 299 and
    // ends at 307, 8 short of the button at 315. cancelSearch gives the width back.
    m_searchBar->setFrame({ f.x(), f.y(), view()->width() - 16 - 60, f.height() });
}

bool ContactsViewController::textFieldShouldReturn(ui::TextField& field)
{
    field.resignFirstResponder();
    return false;
}

// Filters on copies of the names and the text, so the background work reads no controller state.
// The answer goes back to the main thread, where it is dropped if the generation has moved on:
// typing "a" and then "ab" may give generations 1 and 2, and the answer for 1 is ignored even if
// it arrives last.
void ContactsViewController::searchTextChanged(const std::string& text)
{
    // A newer search makes an older one's answer void.
    int generation = ++*m_searchGeneration;
    auto current = m_searchGeneration;
    auto source = m_contacts;
    ++m_pendingSearches;
    auto show = ui::weakly(*this, [generation, current](ContactsViewController& s, const std::vector<std::string>& found) {
        // Counted down before the generation test, so that a dropped answer leaves the pending
        // count as well.
        --s.m_pendingSearches;
        if (*current != generation)
            return;
        s.m_results = found;
        // Judged by the field as it stands now, not by the text searched for. An empty needle
        // matches every name, so the list is hidden in that case.
        s.m_resultsTable->setHidden(s.m_searchBar->text().empty());
        s.m_resultsTable->reloadData();
    });
    core::dispatch::global().async([show, source, text] {
        std::vector<std::string> found;
        std::string needle = lowered(text);
        for (const auto& name : source)
            if (needle.empty() || lowered(name).find(needle) != std::string::npos)
                found.push_back(name);
        core::dispatch::main([show, found] { show(found); });
    });
}

void ContactsViewController::cancelSearch()
{
    // Moves the generation on first, so the answer of a search still running cannot fill m_results
    // again after the clearing below.
    ++*m_searchGeneration;
    m_searchBar->setText("");
    m_searchBar->resignFirstResponder();
    m_cancelSearch->setHidden(true);
    ui::Rect f = m_searchBar->frame();
    m_searchBar->setFrame({ f.x(), f.y(), view()->width() - 16, f.height() });
    m_results.clear();
    m_resultsTable->setHidden(true);
}

// ---- table

int ContactsViewController::numberOfSectionsInTableView(ui::TableView& table)
{
    if (&table == m_resultsTable.get())
        return 1;
    return static_cast<int>(m_sections.size()) + 1;
}

int ContactsViewController::tableViewNumberOfRowsInSection(ui::TableView& table, int section)
{
    if (&table == m_resultsTable.get())
        return static_cast<int>(m_results.size());
    if (section == 0)
        return 4;
    size_t s = static_cast<size_t>(section - 1);
    return s < m_sections.size() ? static_cast<int>(m_sections[s].size()) : 0;
}

ui::TableViewCellPtr ContactsViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip)
{
    auto make = [&](const std::string& id) {
        auto cell = table.dequeueReusableCellWithIdentifier(id);
        if (!cell)
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, id);
        cell->selectionStyle = ui::TableViewCellSelectionStyle::Default;
        return cell;
    };
    if (&table == m_resultsTable.get()) {
        auto cell = make("ContactListCell");
        cell->imageView()->setImage(ui::Image::named("chatListCellHead.png"));
        cell->textLabel()->setText(static_cast<size_t>(ip.row) < m_results.size() ? m_results[static_cast<size_t>(ip.row)] : "");
        return cell;
    }
    if (ip.section == 0) {
        static const char* images[] = { "newFriends", "groupPrivateHeader", "groupPublicHeader", "groupPublicHeader" };
        static const char* keys[] = { "title.apply", "title.group", "title.chatroomlist", "title.robotlist" };
        int row = std::clamp(ip.row, 0, 3);
        // The first row has its own identifier, so its cell is not dequeued for a contact and does
        // not carry the badge there.
        auto cell = make(row == 0 ? "FriendCell" : "ContactListCell");
        cell->imageView()->setImage(ui::Image::named(images[row]));
        cell->textLabel()->setText(core::L(keys[row]));
        if (row == 0) {
            // The badge is a single view, so it is taken off its former cell before joining this
            // one. The other branch removes it from a cell that holds it but now shows a different
            // fixed row.
            m_badge->removeFromSuperview();
            cell->contentView()->addSubview(m_badge);
        } else if (m_badge->superview() == cell->contentView().get()) {
            m_badge->removeFromSuperview();
        }
        return cell;
    }
    auto cell = make("ContactListCell");
    const auto& section = m_sections.at(static_cast<size_t>(ip.section - 1));
    std::string name = static_cast<size_t>(ip.row) < section.size() ? section[static_cast<size_t>(ip.row)] : "";
    auto picture = cell->imageView();
    picture->setImage(ui::Image::named("chatListCellHead.png"));
    cell->textLabel()->setText(name);
    // The picture's long press offers to block this buddy; a reused cell keeps one recogniser.
    picture->setUserInteractionEnabled(true);
    // Copied into a local list, since removing recognisers while walking the picture's own list
    // could upset the loop. The old ones have to go because they remember the index path of the
    // row the cell showed before.
    auto previous = picture->gestureRecognizers();
    for (const auto& g : previous)
        picture->removeGestureRecognizer(g.get());
    ui::IndexPath at = ip;
    auto press = std::make_shared<ui::LongPressGestureRecognizer>(ui::weakly(*this, [at](ContactsViewController& s, ui::GestureRecognizer& g) {
        // A long press reports further states as the finger moves and lifts; acting on Began alone
        // opens one sheet per press.
        if (g.state() == ui::GestureState::Began)
            s.cellImageViewLongPressAtIndexPath(at);
    }));
    press->minimumPressDuration = 0.5;
    picture->addGestureRecognizer(press);
    return cell;
}

double ContactsViewController::tableViewHeightForHeaderInSection(ui::TableView& table, int section)
{
    if (&table == m_resultsTable.get() || section == 0)
        return 0;
    return tableViewNumberOfRowsInSection(table, section) > 0 ? 22 : 0;
}

std::shared_ptr<ui::View> ContactsViewController::tableViewViewForHeaderInSection(ui::TableView& table, int section)
{
    // The height test has to come first: it stops section 0, for which section - 1 would turn into
    // a huge size_t. The second test stops a section without a title, such as the extra last list.
    if (tableViewHeightForHeaderInSection(table, section) <= 0 || static_cast<size_t>(section - 1) >= m_titles.size())
        return nullptr;
    auto header = std::make_shared<ui::View>(ui::Rect { 0, 0, table.width(), 22 });
    header->setBackgroundColor(ui::Color::rgb(0.88 * 255, 0.88 * 255, 0.88 * 255));
    auto label = std::make_shared<ui::Label>(ui::Rect { 10, 0, 100, 22 });
    label->setBackgroundColor(ui::Color::clear());
    label->setText(m_titles[static_cast<size_t>(section - 1)]);
    header->addSubview(label);
    return header;
}

std::vector<std::string> ContactsViewController::sectionIndexTitlesForTableView(ui::TableView& table)
{
    std::vector<std::string> titles;
    if (&table == m_resultsTable.get())
        return titles;
    for (size_t i = 0; i < m_titles.size() && i < m_sections.size(); ++i)
        if (!m_sections[i].empty())
            titles.push_back(m_titles[i]);
    return titles;
}

int ContactsViewController::tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index)
{
    // The index lists only letters that hold buddies, and the table's first section holds the fixed
    // rows: a title stands for its own letter's section, not for its place in the index.
    auto it = std::find(m_titles.begin(), m_titles.end(), title);
    if (it == m_titles.end())
        return index + 1;
    // The title at position 2, for example, belongs to m_sections[2], which is table section 3.
    return static_cast<int>(it - m_titles.begin()) + 1;
}

// Offers editing for the names in the main table and leaves out the fixed rows and the search
// results. tableViewCommitEditingStyle asks again before it deletes.
bool ContactsViewController::tableViewCanEditRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip)
{
    return &table == m_table.get() && ip.section >= 1;
}

ui::TableViewCellEditingStyle ContactsViewController::tableViewEditingStyleForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip)
{
    return tableViewCanEditRowAtIndexPath(table, ip) ? ui::TableViewCellEditingStyle::Delete : ui::TableViewCellEditingStyle::None;
}

void ContactsViewController::showSelfAlert(const std::string& key)
{
    auto alert = std::make_shared<ui::AlertView>(core::L("prompt"), core::L(key), core::L("ok"));
    alert->show();
}

// The row leaves the table once the service has confirmed the removal; until then, and on failure,
// the lists stay as they were. The user's own name is refused with an alert before a request is
// sent.
void ContactsViewController::tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style, const ui::IndexPath& ip)
{
    if (style != ui::TableViewCellEditingStyle::Delete || !tableViewCanEditRowAtIndexPath(table, ip))
        return;
    auto& section = m_sections.at(static_cast<size_t>(ip.section - 1));
    if (static_cast<size_t>(ip.row) >= section.size())
        return;
    // A copy, because the answer comes later, when the sections may have been rebuilt and a
    // reference into them would no longer hold.
    std::string name = section[static_cast<size_t>(ip.row)];
    if (isSelf(name)) {
        showSelfAlert("friend.notDeleteSelf");
        return;
    }
    std::weak_ptr<ContactsViewController> weak = core::sharedFrom(*this);
    im::Client::shared().asyncRemoveBuddy(name, [weak, name](const im::OptionalError& error) {
        // The chat with a friend who is gone goes with the friendship, whether or not the list is
        // still shown.
        if (!error)
            im::Client::shared().removeConversation(name, true);
        auto self = weak.lock();
        if (!self)
            return;
        if (error) {
            self->showToast(core::LF("deleteFailed", { error->description }), kToastDuration);
            self->m_table->reloadData();
            return;
        }
        // The row is looked for again: the list may have changed while the service was asked.
        for (size_t s = 0; s < self->m_sections.size(); ++s) {
            auto& rows = self->m_sections[s];
            auto at = std::find(rows.begin(), rows.end(), name);
            if (at == rows.end())
                continue;
            // Adds one for the fixed section: a name found at place 4 of m_sections[2] is row 4 of
            // table section 3.
            ui::IndexPath row { static_cast<int>(s + 1), static_cast<int>(at - rows.begin()) };
            // The lists change between beginUpdates and endUpdates, so that the row count the
            // table then asks for agrees with the one deleted row. m_contacts loses the name too,
            // or later searches would still find it.
            self->m_table->beginUpdates();
            rows.erase(at);
            std::erase(self->m_contacts, name);
            self->m_table->deleteRowsAtIndexPaths({ row }, ui::TableViewRowAnimation::Fade);
            self->m_table->endUpdates();
            break;
        }
    });
}

// Both tables open chats through here, which keeps the refusal to chat with oneself in one place.
void ContactsViewController::openChat(const std::string& name)
{
    if (isSelf(name)) {
        showSelfAlert("friend.notChatSelf");
        return;
    }
    auto chat = ChatViewController::initWithChatter(name, false);
    chat->chatterTitle = name;
    if (auto* nav = navigationController())
        nav->pushViewController(chat, true);
}

void ContactsViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip)
{
    table.deselectRowAtIndexPath(ip, true);
    if (&table == m_resultsTable.get()) {
        if (static_cast<size_t>(ip.row) >= m_results.size())
            return;
        std::string name = m_results[static_cast<size_t>(ip.row)];
        if (!isSelf(name))
            m_searchBar->resignFirstResponder();
        openChat(name);
        return;
    }
    auto* nav = navigationController();
    if (ip.section == 0) {
        if (!nav)
            return;
        std::shared_ptr<ui::ViewController> next;
        switch (ip.row) {
        case 0:
            next = std::make_shared<CPNewFriendController>();
            break;
        case 1:
            next = std::make_shared<CPGroupChatController>();
            break;
        case 2:
            next = std::make_shared<MessageStandInController>(core::L("title.chatroomlist"));
            break;
        default:
            next = std::make_shared<MessageStandInController>(core::L("title.robotlist"));
            break;
        }
        next->hidesBottomBarWhenPushed = true;
        nav->pushViewController(next, true);
        return;
    }
    const auto& section = m_sections.at(static_cast<size_t>(ip.section - 1));
    if (static_cast<size_t>(ip.row) < section.size())
        openChat(section[static_cast<size_t>(ip.row)]);
}

// ---- blocking and refreshing

void ContactsViewController::cellImageViewLongPressAtIndexPath(const ui::IndexPath& ip)
{
    if (ip.section == 0)
        return;
    const auto& section = m_sections.at(static_cast<size_t>(ip.section - 1));
    if (static_cast<size_t>(ip.row) >= section.size() || isSelf(section[static_cast<size_t>(ip.row)]))
        return;
    // The sheet reports just a button index, so the pressed row is kept here for
    // actionSheetClickedButtonAtIndex.
    m_currentLongPressIndex = ip;
    auto sheet = std::make_shared<ui::ActionSheet>("", core::L("cancel"), core::L("friend.block"));
    sheet->setDelegate(std::static_pointer_cast<ui::ActionSheetDelegate>(core::sharedFrom(*this)));
    sheet->showInView(view());
}

void ContactsViewController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index)
{
    auto remembered = m_currentLongPressIndex;
    // Cleared before the first return, so a cancelled sheet leaves no row behind for the next one.
    m_currentLongPressIndex.reset();
    if (index == sheet.cancelButtonIndex() || !remembered)
        return;
    const auto& section = m_sections.at(static_cast<size_t>(remembered->section - 1));
    if (static_cast<size_t>(remembered->row) >= section.size())
        return;
    std::string name = section[static_cast<size_t>(remembered->row)];
    ui::LoadingOverlay::hideFor(view(), false);
    auto overlay = showLoading();
    overlay->labelText = core::L("wait");
    im::Client::shared().asyncBlockBuddy(name, ui::weakly(*this, [](ContactsViewController& self, const im::OptionalError& error) {
        self.hideLoading();
        if (error) {
            self.showToast(messagingErrorText(*error), kToastDuration);
            return;
        }
        // The blocked list changed: the buddy leaves the list.
        self.reloadDataSource();
    }));
}

// reloadDataSource only starts the fetches, so the header is released before the answers arrive;
// showContacts reloads the table later.
void ContactsViewController::refresh()
{
    reloadDataSource();
    if (m_refresh)
        m_refresh->endRefreshing();
}

} // namespace kestro

namespace kestro {
KESTRO_REGISTER_SCREEN(ContactsViewController)
}
