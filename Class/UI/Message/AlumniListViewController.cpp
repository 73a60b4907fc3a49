/*
 * Fetches the friends, groups them by name and serves the groups to the table. Each appearance
 * resets the page counter and sends a request; the reply fills dataArray, from which sortDataArray
 * derives the section titles and the groups, and then the table reloads. The table callbacks read
 * only those derived members, so any change to dataArray must be followed by a new sort before the
 * reload. Rows are looked up through friendAt, which turns a stale or invalid index path into
 * null. Drawing a cell has a side effect: it may write the friend's peer record.
 */
#include "UI/Message/AlumniListViewController.h"

#include "App/ScreenRegistry.h"
#include "Service/CPHttpManager.h"
#include "Service/UserModels.h"
#include "UI/Message/CPNewFriendController.h"
#include "Widget/CPTableViewNorCell.h"
#include "Widget/LetterAvatarHelper.h"
#include "UI/Message/ChatPeerInfoManager.h"
#include "UI/Message/MessageRoutes.h"
#include "UI/NameCollation.h"
#include "Platform/Core/Localization.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
const ui::Color kLineColor = ui::Color::rgb(210, 210, 210);

// Keeps a missing or null member apart from an empty string: the first two give nullopt, while a
// present "" comes back as "".
std::optional<std::string> optionalText(const core::Value& entry, const char* key)
{
    const core::Value* v = core::member(entry, key);
    if (!v || v->is_null())
        return std::nullopt;
    return core::textAt(entry, key);
}
} // namespace

AlumniListViewController::AlumniListViewController()
{
    // Set at construction so that it already holds when any caller pushes the screen; push() sets
    // the same flag on the screens opened from here.
    hidesBottomBarWhenPushed = true;
}

void AlumniListViewController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    initHeadView();
    double width = screenWidth();
    auto& table = tableView();
    // The table begins below the bar and the fixed head view, so the head rows do not scroll with
    // the friends.
    table->setFrame({ 0, kBarHeight + kHeadHeight, width, screenHeight() - kBarHeight - kHeadHeight });
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    table->sectionIndexBackgroundColor = ui::Color::clear();
    table->registerClass<CPTableViewNorCell>(CPTableViewNorCell::kReuseIdentifier);

    // The empty state, made once.
    m_imageV = std::make_shared<ui::ImageView>(gfx::Image::named("mk"));
    // Without the picture the size falls back to zero, and the label then sits at 236 (200 + 0 +
    // 36) instead of below an image.
    ui::Size size = m_imageV->image() ? m_imageV->image()->size() : ui::Size { 0, 0 };
    m_imageV->setFrame({ (width - size.width) / 2, 200, size.width, size.height });
    m_noDataL = std::make_shared<ui::Label>(ui::Rect { 0, m_imageV->maxY() + 36, width, 21 });
    m_noDataL->setText(core::L("CP_ADDFRIEND_TIP"));
    m_noDataL->font = ui::Font::system(14);
    m_noDataL->textColor = ui::Color::lightGray();
    m_noDataL->textAlignment = ui::TextAlignment::Center;
    view()->addSubview(m_imageV);
    view()->addSubview(m_noDataL);
    // hideTip dereferences both views, so it can run only after they are made. The tip stays
    // hidden until a reply shows that the list is empty.
    hideTip();
    // Fills the titles and groups before the first reply, so the table has its sections from the
    // start.
    m_sortChatContacts = sortDataArray(dataArray);
}

void AlumniListViewController::initHeadView()
{
    double width = screenWidth();
    m_headView = std::make_shared<ui::View>(ui::Rect { 0, kBarHeight, width, kHeadHeight });
    m_headView->setBackgroundColor(ui::Color::white());

    // Builds one head row. `y` places the picture and also picks the label's half of the 100-point
    // head: below 50 the label covers 0 to 50, otherwise 50 to 100. Without a given size the
    // picture keeps its own, or 30 x 30 if it could not be loaded.
    auto row = [&](const char* picture, double y, const char* key, std::optional<ui::Size> pictureSize,
                   void (AlumniListViewController::*open)()) {
        auto image = std::make_shared<ui::ImageView>(gfx::Image::named(picture));
        ui::Size size = pictureSize.value_or(image->image() ? image->image()->size() : ui::Size { 30, 30 });
        image->setFrame({ 15, y, size.width, size.height });
        m_headView->addSubview(image);
        double x = image->maxX() + 25;
        auto label = std::make_shared<ui::Label>(ui::Rect { x, y < 50 ? 0.0 : 50.0, width - (image->maxX() + 20), 50 });
        label->setText(core::L(key));
        label->font = ui::Font::system(14);
        label->textColor = ui::Color::rgb(51, 51, 51);
        label->textAlignment = ui::TextAlignment::Left;
        // The label alone carries the tap, not the picture. Labels do not take touches by default
        // in UIKit-style views, so the recognizer depends on this switch.
        label->setUserInteractionEnabled(true);
        // `open` is captured by value because the handler outlives this call of the lambda.
        label->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
            ui::weakly(*this, [open](AlumniListViewController& s, ui::GestureRecognizer&) { (s.*open)(); })));
        m_headView->addSubview(label);
        return std::pair { image, label };
    };
    auto [friendImage, friendLabel] = row("new-friend", 10, "CP_NEWFRIEND", std::nullopt, &AlumniListViewController::openNewFriends);
    m_newFriendLabel = friendLabel;
    auto line1 = std::make_shared<ui::View>(ui::Rect { 15, 49, width - 15, 0.5 });
    line1->setBackgroundColor(kLineColor);
    m_headView->addSubview(line1);
    // The line above ends at 49.5, so the picture lands at 60.5, which selects the lower half for
    // the label.
    auto [groupImage, groupLabel] = row("ql", line1->maxY() + 11, "CP_GUOUPCHAT", ui::Size { 30, 30 }, &AlumniListViewController::openGroupChats);
    m_groupChatLabel = groupLabel;
    auto line2 = std::make_shared<ui::View>(ui::Rect { friendImage->maxX(), 99, width - 15, 0.5 });
    line2->setBackgroundColor(kLineColor);
    m_headView->addSubview(line2);
    (void)groupImage;
    view()->addSubview(m_headView);
}

void AlumniListViewController::viewWillAppear(bool animated)
{
    CPBaseTableViewController::viewWillAppear(animated);
    // Must come before the request: the reply handler clears the old list only while the counter
    // is 1. A successful reply raises it to 2, so without this reset the next appearance would
    // append the same friends again.
    IcurrentPage = 1;
    requestUserContacts("-1", "150");
}

void AlumniListViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_ALUMNI"));
    showBackButton();
    rightBarButton()->setTitle(core::L("CP_ADD"));
    rightBarButton()->setTitleColor(ui::Color::white());
    rightBarButton()->setHidden(false);
    navBackgroundView()->setHidden(false);
}

void AlumniListViewController::clickRightBarButton()
{
    push(message_routes::findUser());
}

void AlumniListViewController::openNewFriends()
{
    push(std::make_shared<CPNewFriendController>());
}

void AlumniListViewController::openGroupChats()
{
    push(message_routes::classGroups());
}

void AlumniListViewController::push(const std::shared_ptr<ui::ViewController>& screen)
{
    // The flag has to be set before the push, as the transition depends on it.
    screen->hidesBottomBarWhenPushed = true;
    if (auto* nav = navigationController())
        nav->pushViewController(screen, true);
}

void AlumniListViewController::requestUserContacts(const std::string& pageNum, const std::string& pageSize)
{
    request<AlumniListViewController>([pageNum, pageSize](auto done) { CPHttpManager::getUserContacts(pageNum, pageSize, done); },
        { .ok = [](AlumniListViewController& s, const Reply& reply) {
            // The counter only decides between replacing and appending; the page number sent to
            // the server comes from the caller's argument.
            if (s.IcurrentPage == 1)
                s.dataArray = core::Value::array();
            for (const auto& entry : reply.model<SearchUserInfoList>().friendsList)
                s.dataArray.push_back(entry);
            // The groups are rebuilt before the reload, because the reload makes the table ask for
            // counts and cells from them.
            s.m_sortChatContacts = s.sortDataArray(s.dataArray);
            ++s.IcurrentPage;
            s.tableView()->reloadData();
            if (s.dataArray.empty())
                s.showTip();
            else
                s.hideTip();
        } });
}

// Replaces m_sectionTitles as a side effect but only returns the groups. The caller must store
// them in m_sortChatContacts, or titles and rows may no longer belong together.
std::vector<std::vector<core::Value>> AlumniListViewController::sortDataArray(const core::Value& list)
{
    m_sectionTitles = NameCollation::sectionTitles();
    return NameCollation::sortDataArray(list);
}

void AlumniListViewController::showTip()
{
    m_imageV->setHidden(false);
    m_noDataL->setHidden(false);
}

void AlumniListViewController::hideTip()
{
    m_imageV->setHidden(true);
    m_noDataL->setHidden(true);
}

// Null for any section or row out of range. The pointer refers into m_sortChatContacts, so it must
// not be kept past the next sort, which replaces that storage.
const core::Value* AlumniListViewController::friendAt(const ui::IndexPath& indexPath) const
{
    if (indexPath.section < 0 || static_cast<size_t>(indexPath.section) >= m_sortChatContacts.size())
        return nullptr;
    const auto& section = m_sortChatContacts[static_cast<size_t>(indexPath.section)];
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= section.size())
        return nullptr;
    return &section[static_cast<size_t>(indexPath.row)];
}

int AlumniListViewController::numberOfSectionsInTableView(ui::TableView&)
{
    // Empty sections are counted too, which keeps section numbers in step with the titles; they
    // are collapsed through a zero header height instead of being left out.
    return static_cast<int>(m_sectionTitles.size());
}

int AlumniListViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section)
{
    if (section < 0 || static_cast<size_t>(section) >= m_sortChatContacts.size())
        return 0;
    return static_cast<int>(m_sortChatContacts[static_cast<size_t>(section)].size());
}

ui::TableViewCellPtr AlumniListViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<CPTableViewNorCell>(table.dequeueReusableCellWithIdentifier(CPTableViewNorCell::kReuseIdentifier));
    // The cast gives null both when no cell is returned and when it is of another type; either way
    // a new one is made.
    if (!cell)
        cell = std::make_shared<CPTableViewNorCell>();
    const core::Value* entry = friendAt(indexPath);
    // The table needs a cell even for an index path without a friend, so an unfilled one is
    // returned.
    if (!entry)
        return cell;
    std::string name = core::textAt(*entry, "user_name");
    std::string picture = core::textAt(*entry, "user_pic");
    // Keep the peer record that names this friend's conversation current.
    // A friend without a picture keeps a record too (an empty picture): the name is what matters.
    auto eid = optionalText(*entry, "easid");
    auto nickname = optionalText(*entry, "user_name");
    // The fallback to "" also matters for the comparison below: a stored picture of "" equals it,
    // whereas nullopt would differ and cause a save at every drawing.
    std::optional<std::string> headurl = optionalText(*entry, "user_pic").value_or("");
    auto stored = ChatPeerInfoManager::getChatterInfoWithEid(eid);
    // Writes only when there is a name and the record is absent or differs, so scrolling over
    // unchanged friends saves nothing. `stored` is tested before it is dereferenced.
    if (nickname && (!stored || stored->headurl != headurl || stored->nickname != nickname))
        ChatPeerInfoManager::saveChatterEid(eid, headurl, nickname);
    cell->showPerson(name, picture, headPlaceholder(name, "mrtx_s"));
    return cell;
}

double AlumniListViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&)
{
    return CPTableViewNorCell::kRowHeight;
}

double AlumniListViewController::tableViewHeightForHeaderInSection(ui::TableView& table, int section)
{
    // Goes with the null header view below: a section without rows gets neither height nor view,
    // so both must use the same test.
    return tableViewNumberOfRowsInSection(table, section) > 0 ? 22 : 0;
}

std::shared_ptr<ui::View> AlumniListViewController::tableViewViewForHeaderInSection(ui::TableView& table, int section)
{
    if (tableViewNumberOfRowsInSection(table, section) == 0)
        return nullptr;
    auto header = std::make_shared<ui::View>(ui::Rect { 0, 0, screenWidth(), 22 });
    header->setBackgroundColor(ui::Color::rgb(224, 224, 224));
    auto label = std::make_shared<ui::Label>(ui::Rect { 10, 0, 100, 20 });
    // Reached only for a section that has rows, so the index is valid as long as there are at
    // least as many titles as groups.
    label->setText(m_sectionTitles[static_cast<size_t>(section)]);
    header->addSubview(label);
    return header;
}

std::vector<std::string> AlumniListViewController::sectionIndexTitlesForTableView(ui::TableView&)
{
    return NameCollation::indexTitles(m_sortChatContacts);
}

int AlumniListViewController::tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string& title, int)
{
    // Looks the section up by the title itself and ignores its position in the index. The result
    // must follow the same numbering as the groups from sortDataArray.
    return NameCollation::sectionForIndexTitle(title);
}

void AlumniListViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // Comes before the lookup so that the highlight is cleared even when no friend is found.
    table.deselectRowAtIndexPath(indexPath, true);
    const core::Value* entry = friendAt(indexPath);
    if (!entry)
        return;
    push(message_routes::friendDetail(core::textAt(*entry, "easid"), core::textAt(*entry, "userpk")));
}

KESTRO_REGISTER_SCREEN(AlumniListViewController)

} // namespace kestro
