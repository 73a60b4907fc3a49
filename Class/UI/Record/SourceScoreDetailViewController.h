#pragma once
// The teaching evaluation comments of one lesson, page by page, filtered by score band: a row of five
// band tabs ("1~2" to "9~10") shows each band's count from the groups the lesson detail handed over,
// and tapping a tab lists that band's comments. Before any tab is tapped the list holds every band.
//
// The band row reads five groups; fewer groups (the detail's evaluation reply not in yet, refused,
// or short) show their missing counts as 0, and the tabs work all the same.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/LessonModels.h"

#include "Platform/UI/TableViewCell.h"

namespace kestro {

class SourceScoreDetailViewController : public CPBaseTableViewController {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;

    // Set by the opener: the lesson key (sent as "sourcepk") and the evaluation groups.
    std::string sourcePk;
    core::Value sourceScoreArray = core::Value::array();

    // The selected band: 0 before a tab is tapped, else the tab's tag (1 to 5); sent as "sort_type".
    int viewTag() const { return m_viewTag; }
    // A tap on the tab of this tag (1 to 5).
    void viewSelect(int tag);
    // The five tabs, left to right, and their two labels (band title, count).
    const std::vector<std::shared_ptr<ui::View>>& views() const { return m_views; }
    static std::string getTitle(int index);
    // The count a tab shows: "sort_num" of group `index` as a whole number (0 when missing).
    long long groupCount(size_t index) const;

    void loadMoreData() override;

    int numberOfSectionsInTableView(ui::TableView&) override;
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    double tableViewHeightForHeaderInSection(ui::TableView&, int) override { return 10; }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // The height of a comment's row: its text in 14 point within the width less 10, plus 40.
    static double rowHeightOf(const core::Value& comment);

private:
    void createTitleView();
    void refreshTitle();

    int m_viewTag = 0;
    std::vector<std::shared_ptr<ui::View>> m_views;
};

// A comment: five read-only stars of its score and the comment text under them.
class SourceScoreDetailCell : public ui::TableViewCell {
public:
    using ui::TableViewCell::TableViewCell;
    static ui::TableViewCellPtr cellWithTableView(ui::TableView& tableView, const ui::IndexPath& indexPath);
    // Fills the row from a comment dictionary ("reviewscore", "reviewcontent"); anything else is ignored.
    void configCourseCellWithInfo(const core::Value& comment);

    const std::shared_ptr<ui::View>& starArea() const { return m_starArea; }
    const std::shared_ptr<ui::Label>& commentLabel() const { return m_commentLabel; }

private:
    std::shared_ptr<ui::View> m_starArea;
    std::shared_ptr<ui::Label> m_commentLabel;
};

// An evaluation of the single-page lesson detail: the score, a short orange bar and the comment.
class EvaluationListCell : public ui::TableViewCell {
public:
    using ui::TableViewCell::TableViewCell;
    static ui::TableViewCellPtr cellWithTableView(ui::TableView& tableView);
    void configCourseCellWithInfo(const SourceScoreInfo& info);

    const std::shared_ptr<ui::Label>& scoreLabel();
    const std::shared_ptr<ui::Label>& commentLabel();
    const std::shared_ptr<ui::View>& bar();

private:
    void build();
    std::shared_ptr<ui::Label> m_comment, m_score;
    std::shared_ptr<ui::View> m_bar;
};

} // namespace kestro
