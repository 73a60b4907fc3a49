#pragma once
// Another user's profile as the server keeps it: the head, the signature with the four medal slots,
// education, birthday and phone, and a button that opens a chat with them. The bar's right button
// ends the friendship on the server; it does nothing until the profile has loaded (before that
// there is no account to name).

#include "App/CPBaseTableViewController.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/TableViewCell.h"

#include <string>

namespace kestro {

// A white row with one green button that opens a chat.
class SingleBtnCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SingleBtnCell";
    explicit SingleBtnCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = kReuseIdentifier);
    const std::shared_ptr<ui::Button>& button() const { return m_button; }
    std::function<void()> onTap;

private:
    std::shared_ptr<ui::Button> m_button;
};

class MyFriendDetailController : public CPBaseTableViewController, public ui::AlertViewDelegate {
public:
    static constexpr const char* kDeleteMessage = "确定删除此好友";
    static constexpr double kPopDelay = 0.5;

    MyFriendDetailController();

    // The user's messaging account and key on the server; set by the opener.
    std::string userImId;
    std::string userPK;

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // Asks whether to end the friendship (once the profile is in).
    void clickRightBarButton() override;

    void requestUserDetailInfoWithUserPk(const std::string& userPk, const std::string& emId);
    void requestUserGetUesrMedalInfo(const std::string& userPk);
    void requestUserUpdateFriendWithImId(const std::string& imId, const std::string& updateType);
    // Whether a held medal lights slot `tag` (0 to 3).
    bool isMetalHightWithTag(int tag) const;
    // Opens the one-to-one chat with the account.
    void chatTo(const std::string& imId);

    const core::Value& detailInfo() const { return m_detailInfo; }
    const core::Value& userMedalArray() const { return m_userMedalArray; }
    bool hasDetail() const { return m_hasDetail; }

    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;

    int numberOfSectionsInTableView(ui::TableView&) override { return 5; }
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override { return section == 3 ? 2 : 1; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    double tableViewHeightForHeaderInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int section) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    core::Value m_detailInfo = core::Value::object();
    core::Value m_userMedalArray = core::Value::array();
    bool m_hasDetail = false;
    bool m_deleting = false;
    std::shared_ptr<ui::AlertView> m_deleteAlert;
};

} // namespace kestro
