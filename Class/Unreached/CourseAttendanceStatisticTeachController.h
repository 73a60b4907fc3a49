#pragma once
// A teacher's view of one lesson: every student of the lesson sorted into five attendance lists
// (normal, leave, late, left early, absent), chosen with a segmented control, two students to a row.
// A student with several kinds of attendance stands in several lists.

#include "Class/App/CPBaseViewController.h"
#include "Class/Service/LessonModels.h"

#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/TableView.h"

#include <array>
#include <string>
#include <vector>

namespace kestro {

class CourseAttendanceStatisticTeachController : public CPBaseViewController,
                                                 public ui::TableViewDataSource,
                                                 public ui::TableViewDelegate {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;

    // The lesson's key, set by the opener ("" when not set).
    std::string sourcePk;
    // Settable; the screen does not read it.
    long long fromType = 0;

    // Asks for the lesson's students.
    void requestTeacherDate(const std::string& sourcePk);
    // Files the students anew into the five lists.
    void setGroupWith(const std::vector<SourceSignDetailInfo>& students);
    void segmentClick(int index);

    int selestType() const { return m_selestType; }
    // The students of a tab (0 normal, 1 leave, 2 late, 3 left early, 4 absent).
    const std::vector<SourceSignDetailInfo>& list(int tab) const { return m_listArray.at(static_cast<size_t>(tab)); }
    const std::shared_ptr<ui::SegmentedControl>& segmentController() const { return m_segmentController; }
    const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }

    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 60; }
    double tableViewHeightForHeaderInSection(ui::TableView&, int) override { return 0.00001; }

private:
    std::shared_ptr<ui::SegmentedControl> m_segmentController;
    std::shared_ptr<ui::TableView> m_tableView;
    int m_selestType = 0;
    std::array<std::vector<SourceSignDetailInfo>, 5> m_listArray;
};

} // namespace kestro
