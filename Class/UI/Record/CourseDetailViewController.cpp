/*
 * Shows a lesson as a card, with its labels above a radar chart of the user's attendance totals,
 * and a table of evaluations beneath it. viewDidLoad builds the fixed views first and then sends
 * two requests whose replies fill them in whatever order they arrive. The evaluation reply sets
 * the comment count and m_dateArray, the single source of the table rows; the totals go to
 * refreshData, which adds the chart to the card. Taps lead on to the attendance statistics, chosen
 * by role, or to the appeal.
 */
#include "Class/UI/Record/CourseDetailViewController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/StatusInfo.h"
#include "Class/UI/Record/CourseAttendanceStatisticController.h"
#include "Class/UI/Record/RecordSupport.h"
#include "Class/UI/Record/SourceScoreDetailViewController.h"
#include "Class/UI/CourseSignStatus.h"
#include "Class/Widget/RadarChartView.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
std::shared_ptr<ui::Label> label13(ui::Rect frame, ui::Color color, ui::TextAlignment alignment = ui::TextAlignment::Left)
{
    auto l = ui::make<ui::Label>(frame);
    l->font = ui::Font::system(13);
    l->textColor = color;
    l->textAlignment = alignment;
    return l;
}
const ui::Color kCourseDetailGrey = ui::Color::gray();
}

void CourseDetailViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    const double W = screenWidth();

    // Head: a dark band under the bar, a white area, and the card over both.
    auto band = ui::make<ui::View>(ui::Rect { 0, kBarHeight, W, 125 });
    // The dark band is 125 high and the white area 245, together 370. The card starts at the same
    // top and is 320 high, so it covers the band and 195 points of the white area, leaving 50
    // white points below it.
    band->setBackgroundColor(ui::Color::rgb(46, 46, 46));
    view()->addSubview(band);
    auto white = ui::make<ui::View>(ui::Rect { 0, band->maxY(), W, 245 });
    white->setBackgroundColor(ui::Color::white());
    view()->addSubview(white);

    m_backView = ui::make<ui::View>(ui::Rect { 15, kBarHeight, W - 30, 320 });
    m_backView->setBackgroundColor(ui::Color::white());
    m_backView->layer().cornerRadius = 20;
    m_backView->layer().shadowColor = ui::Color::rgb(220, 220, 220);
    m_backView->layer().shadowOffset = { -1, 1 };
    m_backView->layer().shadowOpacity = 1;
    view()->addSubview(m_backView);

    // The head is the upper part of the card, from 10 to 110. The space below it is left for the
    // chart that refreshData adds.
    m_headView = ui::make<ui::View>(ui::Rect { 5, 10, m_backView->width() - 10, 100 });
    const double headW = m_headView->width();
    // The right-hand column is measured from this label. On a 320 wide screen the card is 290 and
    // the head 280 wide, so the count spans 190 to 265. The status word then starts at 225 and
    // ends at 265 as well, with the dot from 200 to 220 before it.
    m_countLabel = label13({ headW - 90, 10, 75, 20 }, kCourseDetailGrey, ui::TextAlignment::Right);
    m_countLabel->setText(core::formatString("%@/%@", { info.cur_count, info.max_count }));
    m_courseLabel = ui::make<ui::Label>(ui::Rect { 10, 10, headW - 75 - 10, 20 });
    m_courseLabel->font = ui::Font::system(15);
    m_courseLabel->textColor = ui::Color::rgb(51, 51, 51);
    m_courseLabel->setText(info.lesson_name);
    m_teacherLabel = label13({ 10, m_courseLabel->maxY() + 5, m_countLabel->frame().x() - 10, 20 }, kCourseDetailGrey);
    m_teacherLabel->setText(info.teacher_name);
    auto evaluation = label13({ 10, m_teacherLabel->maxY() + 5, 40, 20 }, ui::Color::rgb(85, 85, 85));
    evaluation->setText(core::L("CP_TEACHING_EVALU"));
    m_commentsLabel = label13({ evaluation->maxX(), evaluation->frame().y(), 60, 20 }, kCourseDetailGrey);
    // Stands until the evaluation reply brings the real number, and remains if no such reply
    // comes.
    m_commentsLabel->setText("0");
    const double wordX = m_countLabel->frame().x() + 35;
    m_lateLabel = label13({ wordX, m_commentsLabel->frame().y(), m_countLabel->maxX() - wordX, 20 }, ui::Color::black(),
        ui::TextAlignment::Right);
    m_tagImg = ui::make<ui::View>(ui::Rect { wordX - 25, m_lateLabel->frame().y(), 20, 20 });
    m_tagImg->layer().cornerRadius = 10;
    m_tagImg->setClipsToBounds(true);
    // The appeal word sits directly under the status word with the same left edge and width. It
    // fills the last row of the head, from 80 to 100.
    m_appealLabel = label13({ wordX, m_lateLabel->maxY(), m_lateLabel->width(), 20 }, kCourseDetailGrey, ui::TextAlignment::Right);
    m_appealLabel->setText(core::L("CP_APPEAL"));
    m_appealLabel->setUserInteractionEnabled(true);
    m_appealLabel->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        ui::weakly(*this, [](CourseDetailViewController& s, ui::GestureRecognizer&) { s.appealLabelTap(); })));
    // The list type is written out because the items are pointers to both labels and plain views,
    // and a bare braced list of mixed types would not compile.
    for (auto& v : std::initializer_list<std::shared_ptr<ui::View>> { m_countLabel, m_courseLabel, m_teacherLabel, evaluation,
             m_commentsLabel, m_lateLabel, m_tagImg, m_appealLabel })
        m_headView->addSubview(v);
    m_backView->addSubview(m_headView);

    auto status = CourseSignStatus::ofRecord(record::rowOf(info));
    m_lateLabel->setText(core::L(status.key));
    m_lateLabel->textColor = status.word;
    m_tagImg->setBackgroundColor(status.point);

    auto evaluation2 = label13({ m_backView->frame().x(), m_backView->maxY() + 20, 100, 20 }, kCourseDetailGrey);
    evaluation2->setText(core::L("CP_TEACHING_EVALU"));
    view()->addSubview(evaluation2);
    auto line = ui::make<ui::View>(ui::Rect { 0, evaluation2->maxY() + 10, W, 1 });
    line->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    view()->addSubview(line);
    m_listView = ui::make<ui::TableView>(ui::Rect { 0, line->maxY(), W, 240 }, ui::TableViewStyle::Plain);
    m_listView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_listView->showsVerticalScrollIndicator = false;
    m_listView->setDataSource(core::sharedFrom(*this));
    m_listView->setDelegate(core::sharedFrom(*this));
    view()->addSubview(m_listView);

    // For role 2 the appeal word shows when at least one absence is recorded. The other roles see
    // neither the dot nor the status word.
    if (record::userRole() == 2) {
        m_appealLabel->setHidden(record::countOf(info.absent_num) == 0);
    } else {
        m_tagImg->setHidden(true);
        m_lateLabel->setHidden(true);
    }

    m_dateArray.clear();
    const std::string lesson = info.pk_kestro_lesson;
    // Without a lesson key neither request below is sent: the comment count stays 0, the table is
    // empty and the card has no chart.
    if (lesson.empty())
        return;
    request<CourseDetailViewController>([lesson](auto done) { CPHttpManager::sendUserSourceScoreWithSourcePK(lesson, done); },
        { .ok =
                [](CourseDetailViewController& s, const Reply& r) {
                    auto list = r.model<SourceScoreInfoList>();
                    // The number shown comes from lesson_num in the raw reply, with 0 when the
                    // field is missing. It is not the length of score_list, so the two may differ.
                    s.m_sourceScore = core::intOf(r.json().value("lesson_num", core::Value(0)));
                    s.m_commentsLabel->setText(std::to_string(s.m_sourceScore));
                    s.m_dateArray = list.score_list;
                    if (s.m_dateArray.empty())
                        s.showNoDataView();
                },
            .done = [](CourseDetailViewController& s, const Reply& r) {
                // The table is reloaded here and not in the handler above, so any reply that was
                // received brings the rows back in step with m_dateArray.
                if (r.received())
                    s.m_listView->reloadData();
            } });
    // Both values are read now and copied into the request, so the totals belong to the user and
    // the day at the time the screen loaded.
    const std::string user = record::userPk();
    const std::string today = record::todayText();
    request<CourseDetailViewController>(
        [lesson, user, today](auto done) { CPHttpManager::sendUserLeaveSickWithSourceCode(lesson, user, "", today, done); },
        { .ok = [](CourseDetailViewController& s, const Reply& r) { s.refreshData(r.model<PersonTotalSignInfo>()); } });
}

void CourseDetailViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_COURSE_DETAIL"));
    showBackButton();
    rightBarButton()->setTitle(core::L("CP_ATTENDSTAT"));
    // The button is widened to 100 points and moved against the right edge to make room for its
    // title; its top and height stay as they were.
    auto f = rightBarButton()->frame();
    rightBarButton()->setFrame({ screenWidth() - 100, f.y(), 100, f.height() });
    rightBarButton()->setHidden(false);
}

void CourseDetailViewController::clickRightBarButton()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    // Role 2 opens the statistics of this lesson record, role 1 those without groups, found by
    // pk_kestro_syllabus. For any other role the button does nothing.
    const long long role = record::userRole();
    if (role == 2) {
        auto stats = std::make_shared<CourseAttendanceStatisticController>();
        stats->info = info;
        stats->fromType = 1;
        nav->pushViewController(stats, true);
    } else if (role == 1) {
        auto stats = std::make_shared<CourseAttendanceStatisticNoGroupController>();
        stats->classPk = info.pk_kestro_syllabus;
        stats->hidesBottomBarWhenPushed = true;
        nav->pushViewController(stats, true);
    }
}

// Runs when the appeal word is tapped. Without a navigation controller there is nowhere to open
// the appeal, so the tap is dropped.
void CourseDetailViewController::appealLabelTap()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    record::openAppeal(*nav, info, core::sharedFrom(*this));
}

void CourseDetailViewController::upDate2DB(bool)
{
    // AppealService marked the sign record when the server accepted; the lesson this screen shows
    // keeps its flag until the screen is opened anew.
}

void CourseDetailViewController::refreshData(const PersonTotalSignInfo& t)
{
    // The frame is in the card's coordinates, as the chart is added to the card and not to the
    // head. It runs from 110 to 300 and leaves 20 points, the corner radius, free at the bottom.
    // The head is 10 narrower than the card, so adding 10 gives the full card width.
    auto radar = ui::make<RadarChartView>(ui::Rect { 0, m_headView->maxY(), m_headView->width() + 10, 190 });
    radar->setBackgroundColor(ui::Color::white());
    // The counts must stay in the order of status codes 1 to 5, because the loop takes the name
    // for entry k from code k + 1. The third entry, leave_before, is thus named by code 3.
    const long long counts[] = { t.common, t.late, t.leave_before, t.absent, t.leave };
    std::vector<double> values;
    for (int k = 0; k < 5; ++k) {
        values.push_back(double(counts[k]));
        radar->attributes.push_back(core::formatString("%@%ld", { StatusInfo::getCourseSignStatusWithType(k + 1), counts[k] }));
    }
    radar->dataSeries = { values };
    radar->seriesTitles = { core::L("CP_TURNOUTFORWORK") };
    radar->r = 75;
    radar->minValue = 0;
    // The sum of the counts is the outer edge of the chart. With 6, 2, 1, 1 and 0 it is 10, so
    // each of the five steps stands for 2 and the first spoke reaches step 3.
    radar->maxValue = double(t.common + t.late + t.leave_before + t.absent + t.leave);
    radar->steps = 5;
    radar->showStepText = true;
    radar->fillArea = true;
    radar->colorOpacity = 0.7;
    radar->backgroundFillColor = ui::Color::rgb(253, 205, 136);
    radar->showLegend = true;
    radar->seriesColors = { ui::Color::white(0.18, 1) };
    radar->reloadData();
    m_backView->addSubview(radar);
    m_radar = radar;
}

void CourseDetailViewController::showNoDataView()
{
    // The label is created once, so a repeated empty reply does not stack a second one. It is a
    // child of the table and scrolls with it.
    if (m_noDataLabel)
        return;
    m_noDataLabel = ui::make<ui::Label>(ui::Rect { 0, 20, screenWidth(), 40 });
    m_noDataLabel->setText(core::L("CP_GRAB_SOFA"));
    m_noDataLabel->textColor = ui::Color::lightGray();
    m_noDataLabel->font = ui::Font::system(14);
    m_noDataLabel->textAlignment = ui::TextAlignment::Center;
    m_listView->addSubview(m_noDataLabel);
}

int CourseDetailViewController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(m_dateArray.size());
}

ui::TableViewCellPtr CourseDetailViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = EvaluationListCell::cellWithTableView(tableView);
    // The row is filled only if the cell has the expected type and the index is within
    // m_dateArray. A negative row turns into a huge size_t and fails the same check. In either
    // case the cell is still returned, just not filled here.
    if (auto row = std::dynamic_pointer_cast<EvaluationListCell>(cell); row && size_t(indexPath.row) < m_dateArray.size())
        row->configCourseCellWithInfo(m_dateArray[size_t(indexPath.row)]);
    return cell;
}

KESTRO_REGISTER_SCREEN(CourseDetailViewController)

} // namespace kestro
