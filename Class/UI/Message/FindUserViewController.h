#pragma once
// Finding other users of the platform by name or user number: a search bar over a list of results,
// fifteen to a page. A result opens the user's card, which offers a friend request (or says that the
// user is a friend already). Coming back from a card adds the next page of results below.

#include "App/CPBaseTableViewController.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/TextField.h"

#include <string>

namespace kestro {

// A result row: the user's round picture and "name (user number)".
class UserListCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "UserListCell";

    explicit UserListCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = kReuseIdentifier);
    static std::shared_ptr<UserListCell> cellWithTableView(ui::TableView& tableView);
    void configCellWithDic(const core::Value& user);

    const std::shared_ptr<ui::ImageView>& iconImageView() const { return m_iconImageView; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return m_nameLabel; }

private:
    std::shared_ptr<ui::ImageView> m_iconImageView;
    std::shared_ptr<ui::Label> m_nameLabel;
};

class FindUserViewController : public CPBaseTableViewController, public ui::TextFieldDelegate {
public:
    static constexpr double kBarTop = 64;
    static constexpr double kBarHeight = 45;
    static constexpr const char* kPageSize = "15";

    FindUserViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;
    // Empties the results and goes back.
    void clickLeftBarButton() override;

    // Asks for one page of users matching the text.
    void requestUserSearchFriendsWithInfo(const std::string& info, const std::string& pageNum, const std::string& pageSize);

    // The search bar's parts.
    const std::shared_ptr<ui::View>& searchBar() const { return m_searchBar; }
    const std::shared_ptr<ui::TextField>& searchField() const { return m_searchField; }
    const std::shared_ptr<ui::Button>& cancelButton() const { return m_cancelButton; }
    const std::string& searchKeyWords() const { return m_searchKeyWords; }
    // The cancel button: ends editing and hides the empty state; text and results stay.
    void searchBarCancelButtonClicked();

    void textFieldDidBeginEditing(ui::TextField&) override;
    void textFieldDidEndEditing(ui::TextField&) override;
    // The search key.
    bool textFieldShouldReturn(ui::TextField&) override;

    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 45; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    void searchTextChanged();
    // Moves the bar (and the table under it) to `top` in 0.3 s, on a background of `background`.
    void moveSearchBar(double top, ui::Color background, bool showCancel);

    std::string m_searchKeyWords;
    std::shared_ptr<ui::View> m_searchBar;
    std::shared_ptr<ui::TextField> m_searchField;
    std::shared_ptr<ui::Button> m_cancelButton;
};

} // namespace kestro
