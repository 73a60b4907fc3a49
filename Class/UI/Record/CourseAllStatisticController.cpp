/*
 * Shows one user's attendance: five rings for the counts in signInfo, and below them the user's
 * courses. viewDidLoad builds the rings, then requestClassData asks for the courses and fills
 * m_listData, which the table reads. A tapped course opens CourseAttendanceStatisticController for
 * the same user. signInfo and userCode must be set before the view loads, since viewDidLoad draws
 * and asks from them and does so once.
 */
#include "Class/UI/Record/CourseAllStatisticController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Record/CourseAttendanceStatisticController.h"
#include "Class/UI/Record/CourseAttendanceTeachBtn.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
// In the order of the counts array in viewDidLoad; the two are matched by index, so a change to
// one needs the same change to the other.
const char* const kTitleKeys[] = { "CP_NORMAL", "CP_LATE", "CP_LEAVE_EARLY", "CP_LEAVE", "CP_ABSENTEEISM" };

// Course name above teacher. The labels are public so that tableViewCellForRowAtIndexPath can fill
// them after its cast.
class CourseAllStatisticCell : public ui::TableViewCell {
public:
    CourseAllStatisticCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : ui::TableViewCell(style, std::move(reuseIdentifier))
    {
        classNameL = ui::make<ui::Label>(ui::Rect { 15, 15, 300, 24 });
        classNameL->font = ui::Font::system(16);
        classNameL->textColor = ui::Color::rgb(51, 51, 51);
        nameL = ui::make<ui::Label>(ui::Rect { 15, 45, 300, 20 });
        nameL->font = ui::Font::system(13);
        nameL->textColor = ui::Color::rgb(153, 153, 153);
        contentView()->addSubview(classNameL);
        contentView()->addSubview(nameL);
    }
    std::shared_ptr<ui::Label> classNameL, nameL;
};
}

void CourseAllStatisticController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    const double W = screenWidth(), H = screenHeight();
    view()->setBackgroundColor(ui::Color::rgb(238, 238, 238));
    m_listData.clear();

    auto head = ui::make<ui::View>(ui::Rect { 0, kBarHeight, W, 220 });
    head->setBackgroundColor(ui::Color::white());
    const long long counts[] = { signInfo.common, signInfo.late, signInfo.leave_before, signInfo.leave, signInfo.absent };
    const double T = double(counts[0] + counts[1] + counts[2] + counts[3] + counts[4]);
    // Three rings of 80 take 240 of the width, and the rest is split into four equal gaps: at 375
    // D is 33.75, and the rings start at 33.75, 147.5 and 261.25. The fourth ring, i = 3, has
    // column 0 and row 1, so it begins the second row at 120.
    const double D = (W - 240) / 4;
    for (int i = 0; i < 5; ++i) {
        // 0 of 0 is no share at all, not a number.
        double share = T > 0 ? double(counts[i]) / T : 0;
        auto ring = std::make_shared<CourseAttendanceTeachBtn>(
            ui::Rect { D + (D + 80) * (i % 3), 20 + 100.0 * (i / 3), 80, 80 }, counts[i], core::L(kTitleKeys[i]), share);
        head->addSubview(ring);
        m_rings.push_back(ring);
    }
    view()->addSubview(head);

    // The heading is 220 high, so 284 meets its lower edge with a bar of 64; a change to either
    // height must be carried over here.
    tableView()->setFrame({ 0, 284, W, H - 284 });
    tableView()->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    tableView()->registerClass<CourseAllStatisticCell>("CourseAllStatisticCell");
    requestClassData();
}

void CourseAllStatisticController::layoutNavigationBar()
{
    if (startTime.empty())
        titleLabel()->setText(core::L("CP_ATTEND_STATISTICS"));
    else
        titleLabel()->setText(CourseAttendanceStatisticController::tranformTimeFormate(startTime) + "-"
            + CourseAttendanceStatisticController::tranformTimeFormate(endTime));
    showBackButton();
}

void CourseAllStatisticController::requestClassData()
{
    const std::string user = userCode;
    request<CourseAllStatisticController>([user](auto done) { CPHttpManager::sendUserAllSourceWithUserCode(user, done); },
        { .ok =
                [](CourseAllStatisticController& s, const Reply& r) {
                    // Courses are added to those already held. viewDidLoad empties m_listData
                    // before its request; another request without that would list the courses
                    // twice.
                    for (auto& c : r.model<AllSourceInfoList>().source_list)
                        s.m_listData.push_back(std::move(c));
                    s.tableView()->reloadData();
                },
            .refused =
                [](CourseAllStatisticController& s, const Reply& r) {
                    if (!r.info().empty())
                        s.showToast(r.info(), kToastDuration);
                } },
        { .toastRefusal = false });
}

int CourseAllStatisticController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(m_listData.size());
}

ui::TableViewCellPtr CourseAllStatisticController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("CourseAllStatisticCell", indexPath);
    if (auto row = std::dynamic_pointer_cast<CourseAllStatisticCell>(cell); row && size_t(indexPath.row) < m_listData.size()) {
        row->classNameL->setText(m_listData[size_t(indexPath.row)].source_name);
        row->nameL->setText(m_listData[size_t(indexPath.row)].teacher);
    }
    return cell;
}

void CourseAllStatisticController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (size_t(indexPath.row) >= m_listData.size())
        return;
    auto stats = std::make_shared<CourseAttendanceStatisticController>();
    // The opened screen is told 0 whatever this screen's own fromType is. The start time and
    // classpk go along only when that is 0 here, while the end time and the user go along in
    // either case.
    stats->fromType = 0;
    stats->sourceInfo = m_listData[size_t(indexPath.row)];
    stats->startTime = fromType == 0 ? startTime : "";
    stats->classpk = fromType == 0 ? classpk : "";
    stats->endTime = endTime;
    stats->userCode = userCode;
    if (auto* nav = navigationController())
        nav->pushViewController(stats, true);
}

KESTRO_REGISTER_SCREEN(CourseAllStatisticController)

} // namespace kestro
