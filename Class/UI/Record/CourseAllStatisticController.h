#pragma once
// One student's attendance totals over a period as five ring tiles, and under them the student's
// courses ("RollCall_all_Source"); a course opens its attendance per lesson date. The opener has
// fetched the totals already and hands them over.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/LessonModels.h"

namespace kestro {

class CourseAttendanceTeachBtn;

class CourseAllStatisticController : public CPBaseTableViewController {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;

    // 0 from the statistics query form, 1 from the chat screen or a course's statistics.
    int fromType = 0;
    std::string userCode;
    PersonTotalSignInfo signInfo;
    std::string startTime, endTime, classpk;

    const std::vector<AllSourceInfo>& listData() const { return m_listData; }
    const std::vector<std::shared_ptr<CourseAttendanceTeachBtn>>& rings() const { return m_rings; }

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 80; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    void requestClassData();

    std::vector<AllSourceInfo> m_listData;
    std::vector<std::shared_ptr<CourseAttendanceTeachBtn>> m_rings;
};

} // namespace kestro
