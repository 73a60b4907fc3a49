#pragma once
// Mock-ups of a forum post list (one sample post) and of the head of a post detail page. Every text
// and picture is fixed sample content; no button has an action.

#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

namespace kestro {

class CardCell : public ui::TableViewCell {
public:
    CardCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    void layoutSubviews() override;

    std::shared_ptr<ui::Button> imgBtn;
    std::shared_ptr<ui::Label> nameLabel, timeLabel, titleLabel, contentLabel, typeLabel;
    std::shared_ptr<ui::Button> commentBtn;
    std::shared_ptr<ui::Label> countLabel;
};

class CardViewController : public CPBaseViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 1; }
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 240; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::shared_ptr<ui::TableView>& listView() const { return m_listView; }

private:
    std::shared_ptr<ui::TableView> m_listView;
};

class CardDetailController : public CPBaseViewController {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // Places the head on every layout pass: the badge follows the handle's measured width.
    void viewWillLayoutSubviews() override;

    std::shared_ptr<ui::View> headView;
    std::shared_ptr<ui::Button> imgBtn;
    std::shared_ptr<ui::Label> nameLabel;
    std::shared_ptr<ui::Button> vipBtn;
    std::shared_ptr<ui::Label> timeLabel;
    std::shared_ptr<ui::Label> TitleLabel;
};

// The sample texts the mock-ups share.
struct CardSample {
    static const char* const handle;
    static const char* const age;
    static const char* const headline;
    static const char* const news;
};

} // namespace kestro
