#pragma once
// The friends list: the user's friends as the server keeps them, filed under the first letter of the
// pinyin of their names with a side index, under two head rows that lead to the friend requests and
// the class group chats. The bar's add button opens the user search; a friend opens their detail.
// The list is asked for again, and replaced whole, each time the screen appears. Drawing a friend
// keeps that friend's peer display record current, which names their conversations.

#include "App/CPBaseTableViewController.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"

#include <string>
#include <vector>

namespace kestro {

class AlumniListViewController : public CPBaseTableViewController {
public:
    static constexpr double kHeadHeight = 100;

    AlumniListViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;
    // Opens the user search.
    void clickRightBarButton() override;

    // Asks the server for the friends (the screen passes "-1" and "150").
    void requestUserContacts(const std::string& pageNum, const std::string& pageSize);
    // The friends in one list per section title (refills sectionTitles).
    std::vector<std::vector<core::Value>> sortDataArray(const core::Value& list);

    // The head rows.
    void openNewFriends();
    void openGroupChats();

    const std::vector<std::string>& sectionTitles() const { return m_sectionTitles; }
    const std::vector<std::vector<core::Value>>& sortChatContacts() const { return m_sortChatContacts; }
    const std::shared_ptr<ui::View>& headView() const { return m_headView; }
    const std::shared_ptr<ui::Label>& newFriendLabel() const { return m_newFriendLabel; }
    const std::shared_ptr<ui::Label>& groupChatLabel() const { return m_groupChatLabel; }
    bool isTipShown() const { return m_noDataL && !m_noDataL->isHidden(); }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double tableViewHeightForHeaderInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    int tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    void initHeadView();
    void showTip();
    void hideTip();
    void push(const std::shared_ptr<ui::ViewController>& screen);
    const core::Value* friendAt(const ui::IndexPath& indexPath) const;

    std::vector<std::string> m_sectionTitles;
    std::vector<std::vector<core::Value>> m_sortChatContacts;
    std::shared_ptr<ui::View> m_headView;
    std::shared_ptr<ui::Label> m_newFriendLabel, m_groupChatLabel;
    std::shared_ptr<ui::ImageView> m_imageV;
    std::shared_ptr<ui::Label> m_noDataL;
};

} // namespace kestro
