#pragma once
// How the students of one class attended over a period: five tabs, one per status; under each, the
// students with that status at least once, in groups of equal count (ordered by the count's text),
// two students to a row.

#include "Class/App/CPBaseViewController.h"
#include "Class/Service/LessonModels.h"

#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

namespace kestro {

class CourseAttendanceStatisticTeachCell : public ui::TableViewCell {
public:
    CourseAttendanceStatisticTeachCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    std::shared_ptr<ui::ImageView> iconImageVL, iconImageVR;
    std::shared_ptr<ui::Label> nameLL, classLL, nameLR, classLR;
};

class CourseAttendanceStatisticNoGroupController : public CPBaseViewController,
                                                   public ui::TableViewDataSource,
                                                   public ui::TableViewDelegate {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;

    // The class (a class id, or a class lesson's key) and the period ("yyyy-MM-dd", empty: open).
    std::string classPk;
    std::string startTime, endTime;

    // A tab chosen (0 normal, 1 leave, 2 late, 3 left early, 4 absent).
    void segmentClick(int index);
    int selestType() const { return m_selestType; }
    // Files the students under each status they have, then groups each status by count.
    void setGroupWith(const std::vector<SourceSignDetailInfo>& students);
    // The groups of a tab.
    const std::vector<std::vector<SourceSignDetailInfo>>& groups(int tab) const { return m_lists[size_t(tab)]; }
    // A section's header text on the selected tab.
    std::string headerText(int section) const;
    const std::shared_ptr<ui::SegmentedControl>& segmentController() const { return m_segment; }
    const std::shared_ptr<ui::TableView>& tableView() const { return m_table; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 60; }
    double tableViewHeightForHeaderInSection(ui::TableView&, int) override { return 30; }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int section) override;

private:
    void requestAllWithClassPk(const std::string& klass, const std::string& start, const std::string& end);

    int m_selestType = 0;
    std::vector<std::vector<SourceSignDetailInfo>> m_lists[5];
    std::shared_ptr<ui::SegmentedControl> m_segment;
    std::shared_ptr<ui::TableView> m_table;
};

} // namespace kestro
