#pragma once
// A left-hand drawer menu with sample content: a profile card and three "我的发帖" rows over a strip
// with settings and logout buttons. A row opens the post list mock-up; test() opens the mine mock-up.
// Made to sit in a SideDrawerController (five sixths of the screen wide).

#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

namespace kestro {

// The profile card: photo, name, number, and two rows of four "考勤" buttons.
class CPlMenuCell : public ui::TableViewCell {
public:
    CPlMenuCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    void layoutSubviews() override;

    std::shared_ptr<ui::ImageView> photo;
    std::shared_ptr<ui::Label> nameLabel, hemuLabel, hemuPhoneLabel, badgeLabel;
    // attendBtn, Btn2 ... Btn8, in that order.
    std::vector<std::shared_ptr<ui::Button>> buttons;
};

// A "我的发帖" row.
class IMenuCell2 : public ui::TableViewCell {
public:
    IMenuCell2(ui::TableViewCellStyle style, std::string reuseIdentifier);
    void layoutSubviews() override;

    std::shared_ptr<ui::ImageView> photo;
    std::shared_ptr<ui::Label> titleLabel;
};

class CPLeftMenuViewController : public CPBaseViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
public:
    // The drawer's width: five sixths of the screen.
    static double drawerWidth();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void configView();
    // Opens the mine mock-up.
    void test();

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 4; }
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::shared_ptr<ui::TableView>& lMenuView() const { return m_lMenuView; }
    const std::shared_ptr<ui::View>& botomV() const { return m_botomV; }
    const std::shared_ptr<ui::Button>& setBtn() const { return m_setBtn; }
    const std::shared_ptr<ui::Button>& setBtn2() const { return m_setBtn2; }
    const std::shared_ptr<ui::Button>& logoutBtn() const { return m_logoutBtn; }
    const std::shared_ptr<ui::Button>& logoutBtn2() const { return m_logoutBtn2; }

private:
    std::shared_ptr<ui::TableView> m_lMenuView;
    std::shared_ptr<ui::View> m_botomV;
    std::shared_ptr<ui::Button> m_setBtn, m_setBtn2, m_logoutBtn, m_logoutBtn2;
};

} // namespace kestro
