#pragma once
// The mine tab's root screen: the signed-in user's card. Four sections: the profile head (opens the
// profile editor), the medal strip with the signature (a medal opens the medal page), the points and
// classmates rows, and the topics and settings rows. The bar's right button opens the headline
// compose screen. The detail and the medals are asked again each time the tab appears; a successful
// detail reply replaces the cached profile record.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Widget/MineCells.h"

#include <string>
#include <vector>

namespace kestro {

class CPMineViewController : public CPBaseTableViewController, public MineCell2Delegate {
public:
    CPMineViewController() = default;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;
    void clickRightBarButton() override;

    // "Member_DetailInfo" / "Member_Get_UserMedal" for the user key (nothing is sent without one).
    void requestUserDetailInfoWithUserPk(const std::string& userPk, const std::string& emId);
    void requestUserGetUesrMedalInfo(const std::string& userPk);
    // Whether the medal of slot 0-3 is lit by the last medal list.
    bool isMetalHightWithTag(int slot) const;

    void mineCell2DidClickBtn() override;
    // What the profile head's actions do: the headline compose screen, the profile editor, the points list.
    void goLine();
    void imgClick();
    void btnClick();

    const core::Value& detailInfo() const { return m_detailInfo; }
    const core::Value& userMedalArray() const { return m_userMedalArray; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 4; }
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView& tableView, int section) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    void push(const std::shared_ptr<ui::ViewController>& screen);
    void requestFailed(const Reply& reply);
    void openPoints();
    void openProfileEditor();

    core::Value m_detailInfo;
    core::Value m_userMedalArray = core::Value::array();
    std::vector<std::string> m_arrLeftArray;
    std::vector<std::string> m_arrPhoto;
};

} // namespace kestro
