/*
 * Declares two controllers that each own one list and answer its row questions themselves, and a
 * row type used by the first. The row counts and heights are fixed here or in the source file and
 * depend on no stored data.
 */
#pragma once
// Mock-ups of a personal page (photo, name, sex mark and number over a four-row list) and of its
// edit page (the same photo over six empty rows). Fixed sample content only.

#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

namespace kestro {

// A title-and-arrow row on green.
class MineCell4 : public ui::TableViewCell {
public:
    MineCell4(ui::TableViewCellStyle style, std::string reuseIdentifier);
    static std::shared_ptr<ui::TableViewCell> cellWithTableView(ui::TableView& tableView);
    // Can be called right after construction, since the constructor creates titleLabel; a recycled
    // cell keeps its old title until this is called.
    void configCellWithInfo(const std::string& title) { titleLabel->setText(title); }
    void layoutSubviews() override;

    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Button> btn;
};

// Its views are null until viewDidLoad has run, so outside code must not use them earlier.
class MineViewController : public CPBaseViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void clickRightBarButton() override;

    // The number of rows goes with the switch in tableViewHeightForRowAtIndexPath, which gives
    // rows 0 and 1 heights of their own.
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 4; }
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    std::shared_ptr<ui::TableView> listView;
    std::shared_ptr<ui::View> headView;
    std::shared_ptr<ui::ImageView> photo;
    std::shared_ptr<ui::Label> nameLabel, hemuLabel, sexLabel, hemuPhoneLabel;
};

// Reached from MineViewController's right bar button; its photo and list are likewise created in
// viewDidLoad.
class editViewController : public CPBaseViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 6; }
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 50; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    std::shared_ptr<ui::ImageView> photo;
    std::shared_ptr<ui::TableView> listView;
};

} // namespace kestro
