#pragma once
// A campus news list of sample cards (a grey picture area with the headline on a grey band over a
// white panel of text, publisher and time) and the news page a card opens. Sample content only.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/TableViewCell.h"

namespace kestro {

// A label created at `origin` with the size of its whole text wrapped at the screen width less 30.
std::shared_ptr<ui::Label> textSizedLabel(ui::Point origin, double fontSize, const std::string& text, int lines = 1);

class SchoolNewsListCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SchoolNewsListCell";
    SchoolNewsListCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    std::shared_ptr<ui::ImageView> headImageV;
    std::shared_ptr<ui::View> shadowV;
    std::shared_ptr<ui::Label> titleL;
    std::shared_ptr<ui::View> infoV;
    std::shared_ptr<ui::Label> contentL, publisher, releaseP, timeL;
};

class SchoolNewsController : public CPBaseTableViewController {
public:
    void layoutNavigationBar() override;

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 4; }
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 275; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
};

class SchoolNewsDetailController : public CPBaseViewController {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;

    std::shared_ptr<ui::Label> titleL, timeL, publisher, releaseP;
    std::shared_ptr<ui::ImageView> newsImageV;
    std::shared_ptr<ui::Label> contentL;
};

// The sample texts of the news screens.
struct SchoolNewsSample {
    static const char* const title;
    static const char* const sentence;
    static const char* const publisher;
};

} // namespace kestro
