#pragma once
// Screens that exist only as stubs (a home screen, a right-hand drawer, an activity list and a
// community screen), and a cell showing the caption "学号" with a sample number.

#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/TableViewCell.h"

namespace kestro {

class CPHomeViewController : public CPBaseViewController {
public:
    void viewDidLoad() override;
    void clickLeftBarButton() override;
    void doubleTap();
};

class CPRightMenuViewController : public CPBaseViewController {
public:
    void viewDidLoad() override;
};

class CPActivityListViewController : public CPBaseViewController {
public:
    void viewDidLoad() override;
};

class CPCommunityViewController : public CPBaseViewController {
public:
    void viewDidLoad() override;
};

class StudentIDCell : public ui::TableViewCell {
public:
    StudentIDCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = {});
    void layoutSubviews() override;

    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Label> contentLabel;
};

} // namespace kestro
