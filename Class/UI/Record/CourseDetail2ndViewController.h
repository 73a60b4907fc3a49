#pragma once
// The detail of one lesson of the day list: a top band with the lesson, its teacher, the signed-in
// count and the user's sign status; below it two pages the user swipes between, the attendance
// totals of the course as a radar chart and the lesson's teaching evaluation as a pie chart with its
// legend and the average in the middle. An upward swipe opens the screen behind the page on show
// (the attendance statistics or the comments); the bar's right button lets a student with a recorded
// absence appeal it, or follow the appeal once sent.
//
// The status word, the appeal button and the two chart requests are decided once, when the screen
// loads. The only thing the screen writes is the appeal flag of the local sign record.

#include "Class/App/CPBaseViewController.h"
#include "Class/Service/LessonModels.h"
#include "Class/UI/Record/CourseTruantApplicationCommitController.h"

#include "Platform/UI/GestureRecognizer.h"

namespace kestro {

class PieChartView;
class RadarChartView;

class CourseDetail2ndViewController : public CPBaseViewController, public CourseTruantApplicationCommitControllerDelegate {
public:
    CourseDetail2ndViewController() = default;
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // The appeal: the form while no appeal was sent, the appeal's witnesses after.
    void clickRightBarButton() override;

    // Told by the appeal form after the server accepted an appeal (the appeal service has marked
    // the local sign record already).
    void upDate2DB(bool done) override;

    // The lesson and the user's sign record of it, set by the opener before the screen loads.
    SourceInfo info;

    // A swipe of the given direction (left on the radar page, right on the pie page, up anywhere).
    void handleSwipes(ui::SwipeDirection direction);

    // Page on show: 0 the radar, 1 the pie.
    int whitchBottomView() const { return m_whitchBottomView; }
    // The evaluation groups of the last evaluation reply ({"sort_num", "sort_name"} each), in order.
    const core::Value& pieArray() const { return m_pieArray; }
    const std::string& lenssonAvg() const { return m_lenssonAvg; }

    // The five slices the pie is drawn with: values, names and colours (always five; a group the
    // reply lacks counts 0 with an empty name).
    std::vector<double> pieValues() const;
    std::vector<std::string> pieNames() const;
    static std::optional<ui::Color> getPieColor(int index);

    const std::shared_ptr<ui::View>& topView() const { return m_topView; }
    const std::shared_ptr<ui::View>& tagImg() const { return m_tagImg; }
    const std::shared_ptr<ui::Label>& lateLabel() const { return m_lateLabel; }
    const std::shared_ptr<ui::Label>& titleLeftLabel() const { return m_titleLeftLabel; }
    const std::shared_ptr<ui::Label>& titleRightLabel() const { return m_titleRightLabel; }
    const std::shared_ptr<ui::ImageView>& leftPageTag() const { return m_leftPageTag; }
    const std::shared_ptr<ui::ImageView>& rightPageTag() const { return m_rightPageTag; }
    const std::shared_ptr<ui::View>& bottomRadarView() const { return m_bottomRadarView; }
    const std::shared_ptr<ui::View>& bottomPieView() const { return m_bottomPieView; }
    const std::shared_ptr<ui::View>& arrowViewBg() const { return m_arrowViewBg; }
    // The charts, once their replies came (null before).
    const std::shared_ptr<RadarChartView>& radarChart() const { return m_radar; }
    const std::shared_ptr<PieChartView>& pieChart() const { return m_pie; }

private:
    void createTopView();
    void createMidView();
    void createBottomView();
    void createArrowView();
    void refreshingSignStatus();
    void refreshMidView(int page);
    void pushBehind(const std::shared_ptr<ui::ViewController>& screen);

    void requestUserPersonTotalSignInfo(const std::string& lesson, const std::string& user, const std::string& start,
        const std::string& end);
    void requestUserSourceScoreTotalInfo(const std::string& lesson);
    void refreshRadarData(const PersonTotalSignInfo& totals);
    void refreshPieData();

    int m_whitchBottomView = 0;
    core::Value m_pieArray = core::Value::array();
    std::string m_lenssonAvg;

    std::shared_ptr<ui::View> m_topView, m_midView, m_tagImg;
    std::shared_ptr<ui::Label> m_lateLabel, m_titleLeftLabel, m_titleRightLabel;
    std::shared_ptr<ui::ImageView> m_leftPageTag, m_rightPageTag;
    std::shared_ptr<ui::View> m_bottomRadarView, m_bottomPieView, m_arrowViewBg;
    std::shared_ptr<RadarChartView> m_radar;
    std::shared_ptr<PieChartView> m_pie;
};

} // namespace kestro
