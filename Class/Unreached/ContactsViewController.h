#pragma once
// The buddies of the messaging account, filed by the first letter of their names' pinyin under four
// fixed rows (friend requests with their badge, groups, chat rooms, robots), with the user's own
// account among them. A live search filters the buddies by name; a buddy opens a chat; a swipe
// deletes a buddy on both sides; a long press on a buddy's picture offers to block them; pulling the
// list down reads the buddy list again. The side index jumps to the letter's own section. No screen
// of the app opens it.

#include "App/CPBaseViewController.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Refresh.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TextField.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class ContactsViewController : public CPBaseViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::TextFieldDelegate,
                               public ui::ActionSheetDelegate {
public:
    static constexpr double kRowHeight = 50;

    ContactsViewController() = default;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;

    const std::vector<std::string>& contactsSource() const { return m_contacts; }
    const std::vector<std::vector<std::string>>& dataSource() const { return m_sections; }
    const std::vector<std::string>& sectionTitles() const { return m_titles; }
    const std::vector<std::string>& searchResults() const { return m_results; }
    const std::shared_ptr<ui::TableView>& tableView() const { return m_table; }
    const std::shared_ptr<ui::TableView>& searchResultsTable() const { return m_resultsTable; }
    const std::shared_ptr<ui::TextField>& searchBar() const { return m_searchBar; }
    const std::shared_ptr<ui::Button>& searchCancelButton() const { return m_cancelSearch; }
    const std::shared_ptr<ui::Label>& unapplyCountLabel() const { return m_badge; }

    // Asks the messaging service for the buddy and blocked lists (off the main loop) and shows them
    // when both came; an older reload's answers are dropped.
    void reloadDataSource();
    void reloadApplyView();
    // One list per section title (plus one that stays empty), each in pinyin letter order.
    std::vector<std::vector<std::string>> sortDataArray(const std::vector<std::string>& names);
    // A long press on a buddy's picture.
    void cellImageViewLongPressAtIndexPath(const ui::IndexPath& indexPath);
    void refresh();
    // Searching.
    void searchTextChanged(const std::string& text);
    void cancelSearch();
    // Work of the live search that has not come back yet.
    int pendingSearches() const { return m_pendingSearches; }

    // Table.
    int numberOfSectionsInTableView(ui::TableView&) override;
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    double tableViewHeightForHeaderInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    int tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override;
    bool tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    ui::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewCommitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    void textFieldDidBeginEditing(ui::TextField&) override;
    bool textFieldShouldReturn(ui::TextField&) override;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int index) override;

private:
    bool isSelf(const std::string& name) const;
    void openChat(const std::string& name);
    void showSelfAlert(const std::string& key);
    void showContacts(const std::vector<std::string>& buddies, const std::vector<std::string>& blocked);

    std::vector<std::string> m_contacts;
    std::vector<std::vector<std::string>> m_sections;
    std::vector<std::string> m_titles;
    std::vector<std::string> m_results;
    std::shared_ptr<ui::TableView> m_table;
    std::shared_ptr<ui::TableView> m_resultsTable;
    std::shared_ptr<ui::TextField> m_searchBar;
    std::shared_ptr<ui::Button> m_cancelSearch;
    std::shared_ptr<ui::Label> m_badge;
    std::shared_ptr<ui::RefreshHeader> m_refresh;
    std::optional<ui::IndexPath> m_currentLongPressIndex;
    std::shared_ptr<int> m_searchGeneration = std::make_shared<int>(0);
    int m_pendingSearches = 0;
    uint64_t m_reloads = 0;
};

} // namespace kestro
