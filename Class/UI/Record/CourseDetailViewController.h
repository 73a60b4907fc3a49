#pragma once
// The single-page lesson detail: a card with the lesson, its teacher, the signed-in count, the
// user's sign status, the count of evaluations and a radar chart of the user's attendance totals in
// the course; under it the evaluations of the lesson. The bar's right button opens the attendance
// statistics; the appeal link lets a student with a recorded absence appeal it. The appeal form
// returns here after an accepted appeal when this screen is on the stack.

#include "Class/App/CPBaseViewController.h"
#include "Class/Service/LessonModels.h"
#include "Class/UI/Record/CourseTruantApplicationCommitController.h"

#include "Platform/UI/TableView.h"

namespace kestro {

class RadarChartView;

class CourseDetailViewController : public CPBaseViewController,
                                   public CourseTruantApplicationCommitControllerDelegate,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // The attendance statistics of the course (student) or of the class (teacher).
    void clickRightBarButton() override;
    // The appeal form while no appeal was sent, the appeal's witnesses after.
    void appealLabelTap();
    // The appeal form's report (the appeal service has marked the record already).
    void upDate2DB(bool done) override;

    // The lesson with the user's sign record, set before the screen loads.
    SourceInfo info;

    const std::vector<SourceScoreInfo>& dateArray() const { return m_dateArray; }
    long long sourceScore() const { return m_sourceScore; }
    const std::shared_ptr<ui::Label>& countLabel() const { return m_countLabel; }
    const std::shared_ptr<ui::Label>& courseLabel() const { return m_courseLabel; }
    const std::shared_ptr<ui::Label>& commentsLabel() const { return m_commentsLabel; }
    const std::shared_ptr<ui::Label>& lateLabel() const { return m_lateLabel; }
    const std::shared_ptr<ui::View>& tagImg() const { return m_tagImg; }
    const std::shared_ptr<ui::Label>& appealLabel() const { return m_appealLabel; }
    const std::shared_ptr<ui::TableView>& listView() const { return m_listView; }
    const std::shared_ptr<ui::Label>& noDataLabel() const { return m_noDataLabel; }
    const std::shared_ptr<RadarChartView>& radarChart() const { return m_radar; }

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 30; }

private:
    void refreshData(const PersonTotalSignInfo& totals);
    void showNoDataView();

    std::vector<SourceScoreInfo> m_dateArray;
    long long m_sourceScore = 0;
    std::shared_ptr<ui::View> m_backView, m_headView, m_tagImg;
    std::shared_ptr<ui::Label> m_countLabel, m_courseLabel, m_teacherLabel, m_commentsLabel, m_lateLabel, m_appealLabel,
        m_noDataLabel;
    std::shared_ptr<ui::TableView> m_listView;
    std::shared_ptr<RadarChartView> m_radar;
};

} // namespace kestro
