/*
 * Sends one request for the lesson, files the reply into five lists and shows one of them at a
 * time in a table. viewDidLoad builds the control and the table and starts the request; the reply
 * passes through setGroupWith into m_listArray before the table reloads. segmentClick and both
 * table callbacks share m_selestType, the index of the list on show, so a change of tab needs no
 * new request. The two table callbacks convert between table rows and list positions, because a
 * row holds two students.
 */
#include "Class/Unreached/CourseAttendanceStatisticTeachController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Record/CourseAttendanceStatisticNoGroupController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/ImageService.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void CourseAttendanceStatisticTeachController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    const double W = screenWidth(), H = screenHeight();
    std::vector<std::string> titles;
    // The order of these keys fixes the tab numbers: a title's position is the index of its list
    // in m_listArray as setGroupWith fills it, so the two must change together.
    for (const char* key : { "CP_NORMAL", "CP_LEAVE", "CP_LATE", "CP_LEAVE_EARLY", "CP_ABSENTEEISM" })
        titles.push_back(core::L(key));
    m_segmentController = ui::make<ui::SegmentedControl>(titles);
    m_segmentController->setFrame({ 10, kBarHeight + 8, W - 20, 30 });
    m_segmentController->addTarget(ui::weakly(*this, [](CourseAttendanceStatisticTeachController& s) {
        s.segmentClick(s.m_segmentController->selectedSegmentIndex());
    }),
        ui::ValueChanged);
    view()->addSubview(m_segmentController);

    m_tableView = ui::make<ui::TableView>(ui::Rect { 0, kBarHeight + 46, W, H - kBarHeight - 46 }, ui::TableViewStyle::Plain);
    m_tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_tableView->registerClass<CourseAttendanceStatisticTeachCell>("CourseAttendanceStatisticTeachCell");
    m_tableView->setDataSource(core::sharedFrom(*this));
    m_tableView->setDelegate(core::sharedFrom(*this));
    view()->addSubview(m_tableView);

    for (auto& l : m_listArray)
        l.clear();
    m_selestType = 0;
    m_segmentController->setSelectedSegmentIndex(0);
    requestTeacherDate(sourcePk);
}

void CourseAttendanceStatisticTeachController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_COURSEATTEND_STATISTICS"));
    showBackButton();
    navBackgroundView()->setHidden(false);
}

void CourseAttendanceStatisticTeachController::requestTeacherDate(const std::string& key)
{
    request<CourseAttendanceStatisticTeachController>(
        [key](auto done) { CPHttpManager::sendUserSourceSignDetailWithSourcePk(key, done); },
        { .ok =
                [](CourseAttendanceStatisticTeachController& s, const Reply& r) {
                    // Filing comes before the reload, since the table callbacks read straight from
                    // m_listArray.
                    s.setGroupWith(r.model<SourceSignDetailInfoList>().user_list);
                    s.m_tableView->reloadData();
                } },
        { .loading = true });
}

void CourseAttendanceStatisticTeachController::setGroupWith(const std::vector<SourceSignDetailInfo>& students)
{
    // A repeated request files the students anew rather than a second time.
    for (auto& l : m_listArray)
        l.clear();
    // The tests are independent, not an else chain: a student with late 1 and leave_before 2 goes
    // into lists 2 and 3, and one whose five counts are all zero goes into none. The list index
    // follows the tab order, not the order of the tests.
    for (const auto& s : students) {
        if (core::intValue(s.common) > 0)
            m_listArray[0].push_back(s);
        if (core::intValue(s.late) > 0)
            m_listArray[2].push_back(s);
        if (core::intValue(s.leave) > 0)
            m_listArray[1].push_back(s);
        if (core::intValue(s.leave_before) > 0)
            m_listArray[3].push_back(s);
        if (core::intValue(s.absent) > 0)
            m_listArray[4].push_back(s);
    }
}

void CourseAttendanceStatisticTeachController::segmentClick(int index)
{
    // m_selestType later indexes a five-element array without a bounds check, so an index outside
    // 0 to 4 must not get past here.
    if (index < 0 || index > 4)
        return;
    m_selestType = index;
    m_tableView->reloadData();
}

int CourseAttendanceStatisticTeachController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    // Rounds up so that an odd last student still gets a row: 5 students give 3 rows, 4 give 2,
    // none give 0.
    return static_cast<int>((m_listArray[static_cast<size_t>(m_selestType)].size() + 1) / 2);
}

ui::TableViewCellPtr CourseAttendanceStatisticTeachController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("CourseAttendanceStatisticTeachCell", indexPath);
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    auto row = std::dynamic_pointer_cast<CourseAttendanceStatisticTeachCell>(cell);
    const auto& students = m_listArray[static_cast<size_t>(m_selestType)];
    // Row 2 shows students 4 and 5; with only 5 students, position 5 does not exist and the right
    // half stays hidden.
    size_t left = static_cast<size_t>(indexPath.row) * 2;
    if (!row || left >= students.size())
        return cell;
    auto fill = [](const SourceSignDetailInfo& s, auto& icon, auto& name, auto& klass) {
        name->setText(s.user_name);
        klass->setText(s.user_class);
        ui::setImageWithURL(icon, s.user_head, ui::Image::named("mrtx_n"), {});
    };
    fill(students[left], row->iconImageVL, row->nameLL, row->classLL);
    bool hasRight = left + 1 < students.size();
    // Cells are reused, so the hidden state is set both ways; otherwise a cell that once showed an
    // odd last student would keep its right half hidden in a full row.
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>> { row->iconImageVR, row->nameLR, row->classLR })
        v->setHidden(!hasRight);
    if (hasRight)
        fill(students[left + 1], row->iconImageVR, row->nameLR, row->classLR);
    return cell;
}

KESTRO_REGISTER_SCREEN(CourseAttendanceStatisticTeachController)

} // namespace kestro
