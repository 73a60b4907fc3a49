/*
 * Searches for users by text and lists the matches as rows with a picture and a name. Typed text
 * goes into m_searchKeyWords, which the paging set up in viewDidLoad reads each time it sends a
 * request; the table then draws its cells from the rows that rowAt finds. IcurrentPage, inherited
 * from the base class, decides between a fresh load and a further page. Editing slides the bar up
 * and the table with it. A tapped row pushes the user's card, and when this screen appears again
 * it loads once more for the same text.
 */
#include "UI/Message/FindUserViewController.h"

#include "App/ScreenRegistry.h"
#include "Service/CPHttpManager.h"
#include "UI/Message/FindUserInfoViewController.h"
#include "Widget/LetterAvatarHelper.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

// ---- result row ------------------------------------------------------------------------------------

UserListCell::UserListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    m_iconImageView = std::make_shared<ui::ImageView>(ui::Rect { 15, 10, 30, 30 });
    // Half of the 30 point side, which makes the picture a circle; without the clipping below the
    // image would still be drawn square.
    m_iconImageView->layer().cornerRadius = 15;
    m_iconImageView->setClipsToBounds(true);
    contentView()->addSubview(m_iconImageView);
    double width = device::Environment::current().screenSize().width;
    // The label starts at x = 15 + 30 + 10 = 55. Picture and label share the centre line y = 25
    // (10 + 30 / 2 and 15 + 20 / 2).
    m_nameLabel = std::make_shared<ui::Label>(ui::Rect { m_iconImageView->maxX() + 10, 15, width / 2, 20 });
    m_nameLabel->font = ui::Font::system(12);
    m_nameLabel->textColor = ui::Color::rgb(51, 51, 51);
    m_nameLabel->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(m_nameLabel);
}

std::shared_ptr<UserListCell> UserListCell::cellWithTableView(ui::TableView& tableView)
{
    // The cast gives null both when the table has no cell to reuse and when the cell is of another
    // class, so either case falls through to a new cell.
    if (auto cell = std::dynamic_pointer_cast<UserListCell>(tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return cell;
    return std::make_shared<UserListCell>();
}

// Sets both the picture and the text on each call, because a reused cell still shows the user it
// was last filled with. A user_name of "Ann" with a user_code of "1023" reads "Ann (1023)".
void UserListCell::configCellWithDic(const core::Value& user)
{
    setHeadImage(*m_iconImageView, core::textAt(user, "user_pic"), core::textAt(user, "user_name"), "mrtx_b");
    m_nameLabel->setText(core::formatString("%@ (%@)", { core::textAt(user, "user_name"), core::textAt(user, "user_code") }));
}

// ---- search screen ---------------------------------------------------------------------------------

FindUserViewController::FindUserViewController()
{
    // Set at construction so that it already holds when a navigation controller pushes the screen.
    hidesBottomBarWhenPushed = true;
}

void FindUserViewController::viewDidLoad()
{
    // The base class goes first; the table and the view used below are taken from it.
    CPBaseTableViewController::viewDidLoad();
    double width = screenWidth();

    m_searchBar = std::make_shared<ui::View>(ui::Rect { 0, kBarTop, width, kBarHeight });
    m_searchBar->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    m_searchField = std::make_shared<ui::TextField>(ui::Rect { 8, 7, width - 16, kBarHeight - 14 });
    m_searchField->placeholder = core::L("CP_INPUTNAME_SEARCH");
    m_searchField->font = ui::Font::system(14);
    m_searchField->returnKeyType = ui::ReturnKeyType::Search;
    m_searchField->setBackgroundColor(ui::Color::white());
    m_searchField->layer().cornerRadius = 5;
    // The text and placeholder start inside the rounded field, not on its edge.
    auto padding = std::make_shared<ui::View>(ui::Rect { 0, 0, 8, 1 });
    padding->setUserInteractionEnabled(false);
    m_searchField->leftView = padding;
    m_searchField->leftViewMode = ui::ViewMode::Always;
    m_searchField->accessibilityIdentifier = "findUserSearch";
    m_searchField->setDelegate(core::sharedFrom(*this));
    // Bound weakly, like the other callbacks here, so the controls this screen owns do not keep
    // the screen alive in a cycle.
    m_searchField->onEditingChanged = ui::weakly(*this, &FindUserViewController::searchTextChanged);
    m_searchBar->addSubview(m_searchField);
    m_cancelButton = ui::Button::create();
    m_cancelButton->setFrame({ width - 60, 7, 52, kBarHeight - 14 });
    m_cancelButton->setTitle(core::L("CP_CANCLE"));
    m_cancelButton->titleLabel()->font = ui::Font::system(15);
    // Hidden until editing starts; moveSearchBar shows it and makes room for it by narrowing the
    // field.
    m_cancelButton->setHidden(true);
    m_cancelButton->onTouchUpInside = ui::weakly(*this, &FindUserViewController::searchBarCancelButtonClicked);
    m_searchBar->addSubview(m_cancelButton);

    auto& table = tableView();
    // The table fills what the bar leaves: the bar ends at 64 + 45 = 109, so the height is the
    // screen height less 109. moveSearchBar repeats this sum whenever the bar moves.
    table->setFrame({ 0, m_searchBar->maxY(), width, screenHeight() - m_searchBar->maxY() });
    table->registerClass<UserListCell>(UserListCell::kReuseIdentifier);
    view()->addSubview(m_searchBar);

    attachPaging({
        .send = ui::weakly(*this,
            [](FindUserViewController& self, int page, std::function<void(const Reply&)> done) {
                // The search text is read when the request goes out, not when paging is attached,
                // so a later page is asked for with the text that m_searchKeyWords holds at that
                // time.
                CPHttpManager::searchUserFriendsWithInfo(self.m_searchKeyWords, std::to_string(page), kPageSize, std::move(done));
            }),
        .rows = [](const Reply& reply) { return reply.json().value("friendsList", core::Value::array()); },
        .emptyText = core::L("CP_NOFRIEND_OFSEARCH"),
    });
    // The results grow as the user comes back from a card, not by pulling.
    table->setRefreshHeader(nullptr);
    // Header and footer are cleared after attachPaging, so nothing it may have put there stays on
    // the table.
    table->setRefreshFooter(nullptr);
}

// Runs on each appearance, not just the first. With no search text yet, nothing is requested;
// otherwise page 1 is loaded afresh and a higher page is continued with loadMoreData.
void FindUserViewController::viewWillAppear(bool animated)
{
    CPBaseTableViewController::viewWillAppear(animated);
    if (m_searchKeyWords.empty())
        return;
    if (IcurrentPage <= 1)
        loadNewData();
    else
        loadMoreData();
}

void FindUserViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_SEARCH"));
    showBackButton();
    navBackgroundView()->setHidden(false);
}

// The rows are emptied and the table reloaded before the pop, so table and dataArray agree while
// the screen slides away.
void FindUserViewController::clickLeftBarButton()
{
    dataArray = core::Value::array();
    tableView()->reloadData();
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void FindUserViewController::requestUserSearchFriendsWithInfo(const std::string& info, const std::string& pageNum, const std::string&)
{
    m_searchKeyWords = info;
    // atoi gives 0 for text that is not a number, and max lifts that to 1: "", "0" and "abc" all
    // mean page 1 and a fresh load, while "3" goes on with loadMoreData.
    IcurrentPage = std::max(1, std::atoi(pageNum.c_str()));
    if (IcurrentPage == 1)
        loadNewData();
    else
        loadMoreData();
}

// Typing sends no request. It records the text and returns to page 1, so the next load starts a
// new result list and does not continue the pages of the former text.
void FindUserViewController::searchTextChanged()
{
    m_searchKeyWords = m_searchField->text();
    IcurrentPage = 1;
}

// Used for both directions: up with the cancel button while editing, back down without it
// afterwards. The button is shown before the animation starts and hidden as soon as the way back
// has been started.
void FindUserViewController::moveSearchBar(double top, ui::Color background, bool showCancel)
{
    double width = screenWidth();
    if (showCancel)
        m_cancelButton->setHidden(false);
    ui::View::animate(0.3, ui::weakly(*this, [top, background, width, showCancel](FindUserViewController& self) {
        self.m_searchBar->setFrame({ 0, top, width, kBarHeight });
        self.m_searchBar->setBackgroundColor(background);
        // With the button shown the field ends at 8 + (width - 76) = width - 68, which leaves 8
        // points before the button at width - 60. Without it the field ends at width - 8.
        self.m_searchField->setFrame({ 8, 7, showCancel ? width - 76 : width - 16, kBarHeight - 14 });
        auto& table = self.tableView();
        table->setFrame({ 0, self.m_searchBar->maxY(), width, screenHeight() - self.m_searchBar->maxY() });
    }));
    if (!showCancel)
        m_cancelButton->setHidden(true);
}

void FindUserViewController::textFieldDidBeginEditing(ui::TextField&)
{
    m_cancelButton->setTitleColor(ui::Color::white(), ui::StateNormal);
    m_cancelButton->setTitleColor(ui::Color::white(), ui::StateHighlighted);
    // At y = 20 the bar covers the area above its usual place at 64, so it has to lie in front of
    // the views there.
    view()->bringSubviewToFront(m_searchBar.get());
    moveSearchBar(20, ui::Color::rgb(46, 46, 46), true);
}

void FindUserViewController::textFieldDidEndEditing(ui::TextField& field)
{
    if (field.text().empty())
        m_cancelButton->setTitleColor(ui::Color::rgb(210, 210, 210), ui::StateNormal);
    moveSearchBar(kBarTop, ui::Color::rgb(245, 245, 245), false);
}

// Starts a search from the keyboard. Empty text sends nothing and leaves the field in editing.
// Otherwise the text is taken before editing ends, and keyword and page are set before
// loadNewData, since the request reads them.
bool FindUserViewController::textFieldShouldReturn(ui::TextField& field)
{
    std::string text = field.text();
    if (text.empty())
        return false;
    field.resignFirstResponder();
    m_searchKeyWords = text;
    IcurrentPage = 1;
    loadNewData();
    return true;
}

void FindUserViewController::searchBarCancelButtonClicked()
{
    m_searchField->resignFirstResponder();
    hideNoDataView();
}

ui::TableViewCellPtr FindUserViewController::tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // A row that rowAt does not find still gets a cell, because the table needs one for each row
    // it asks about.
    auto cell = UserListCell::cellWithTableView(table);
    if (auto* row = rowAt(indexPath))
        cell->configCellWithDic(*row);
    return cell;
}

void FindUserViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    table.deselectRowAtIndexPath(indexPath, true);
    // The row may be gone by the time of the tap; then no card is opened.
    auto* row = rowAt(indexPath);
    if (!row)
        return;
    auto card = std::make_shared<FindUserInfoViewController>();
    card->userInfo = *row;
    if (auto* nav = navigationController())
        nav->pushViewController(card, true);
}

KESTRO_REGISTER_SCREEN(FindUserViewController)

} // namespace kestro
