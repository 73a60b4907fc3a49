/*
 * Declares controllers and cells that expose their subviews and data as public members. The cells
 * create their subviews in the constructor, whereas the controllers do their setup in viewDidLoad,
 * so what a controller displays has to be in place before its view loads.
 */
#pragma once
// Small screens and cells of the contacts area that show fixed sample content: a full-screen picture,
// a found-user cell, a row of four group members, a sample add-friend list and a sample message
// list. No screen of the app opens them.

#include "App/CPBaseTableViewController.h"
#include "App/CPBaseViewController.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class PhotoViewController : public CPBaseViewController {
public:
    // Read once, in viewDidLoad; assigning it later does not change the picture on screen. To
    // replace it then, go through imageView(), which is null until the view has loaded.
    ui::ImagePtr image;
    void viewDidLoad() override;
    const std::shared_ptr<ui::ImageView>& imageView() const { return m_imageView; }

private:
    std::shared_ptr<ui::ImageView> m_imageView;
};

class FindUserInfoCell : public ui::TableViewCell {
public:
    FindUserInfoCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    static std::shared_ptr<FindUserInfoCell> cellWithTableView(ui::TableView& table);
    std::shared_ptr<ui::ImageView> phonoImageV;
    // Filled with sample text by the constructor and public, so a caller can set other text on the
    // finished cell.
    std::shared_ptr<ui::Label> nameL, sexL, schoolNumL;
};

class QunDetailCell : public ui::TableViewCell {
public:
    QunDetailCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    static std::shared_ptr<QunDetailCell> cellWithTableView(ui::TableView& table);
    // Numbered from left to right; photo1 stands above nameLabel1, and so on.
    std::shared_ptr<ui::ImageView> photo1, photo2, photo3, photo4;
    std::shared_ptr<ui::Label> nameLabel1, nameLabel2, nameLabel3, nameLabel4;
    // The gap between two pictures.
    double Kwhidth = 0;
};

class CPAddFriendController : public CPBaseTableViewController {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // A fixed count with no list behind it, which is why the cell method can ignore its index
    // path.
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 5; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
};

class CPMessageViewController : public CPBaseTableViewController {
public:
    // The rows of the table, one string each. viewDidLoad overwrites it, so values set earlier are
    // lost; after a later change the table has to be reloaded.
    std::vector<std::string> tempArray;
    void viewDidLoad() override;
    void clickLeftBarButton() override;
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(tempArray.size()); }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 45; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    void doubleTap();
    void showTag();
};

} // namespace kestro
