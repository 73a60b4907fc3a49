/*
 * Draws a student's attendance in one course as rows of coloured status circles under a header of
 * totals. Loading the screen sends one request; its reply appends the rows, rebuilds the header
 * from their sums and reloads the table. Circles, header titles and counts are matched by position
 * alone, so the order set in countsOf holds for all of them. A tap on a row's absence circle
 * travels through a weak delegate to the screen, which decides whether the appeal form opens. The
 * right bar button runs a second request, for the student's overall totals, and hands them to a
 * new screen.
 */
#include "Class/UI/Record/CourseAttendanceStatisticController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Record/CourseAllStatisticController.h"
#include "Class/UI/Record/RecordSupport.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
// Indexed by colour type, so the order must match countsOf and getRGBWithType; swapping two
// entries would put a word on the wrong colour and total.
const char* const kStatisticTitleKeys[] = { "CP_NORMAL", "CP_LATE", "CP_LEAVE_EARLY", "CP_LEAVE", "CP_ABSENTEEISM" };
// Index of the absent count in countsOf; the row's constructor uses it to pick the one circle that
// reacts to taps.
constexpr int kAbsentType = 4;

// Fixes the type order used throughout: normal, late, left early, leave, absent. The counts stay
// text here and are parsed where they are compared or summed. countStatus reads exactly five
// entries, so the list must not get shorter.
std::vector<std::string> countsOf(const LessonSignDetailInfo& r)
{
    return { r.common, r.late, r.leave_before, r.leave, r.absent };
}
}

// ---- Circle --------------------------------------------------------------------------------------

CourseAttendanceBtn::CourseAttendanceBtn(ui::Rect frame, int colorType, std::string t)
    : ui::Button(frame)
    , color(colorType)
    , title(std::move(t))
{
    setBackgroundColor(ui::Color::black());
    // The status is drawn, not a title, so scripts know the circle by its status.
    static const char* const ids[] = { "normalCircle", "lateCircle", "leaveEarlyCircle", "leaveCircle", "absentCircle" };
    // A type outside 0..4 would index past the table; such a circle gets no identifier and is
    // painted in the fallback yellow.
    if (colorType >= 0 && colorType < 5)
        accessibilityIdentifier = ids[colorType];
}

ui::Color CourseAttendanceBtn::getRGBWithType(int type)
{
    switch (type) {
    case 0: return ui::Color::rgb(130, 221, 100);
    case 1: return ui::Color::rgb(247, 156, 89);
    case 2: return ui::Color::rgb(255, 141, 255);
    case 3: return ui::Color::rgb(255, 50, 121);
    case 4: return ui::Color::rgb(255, 0, 0);
    default: return ui::Color::rgb(255, 255, 0);
    }
}

void CourseAttendanceBtn::draw(gfx::Painter& painter, const ui::Rect& bounds) const
{
    // The base draws first, because the ellipse and title have to lie on top of whatever it
    // paints.
    ui::Button::draw(painter, bounds);
    painter.fillEllipse({ 0, 0, 44, 44 }, getRGBWithType(color));
    // Row circles are created with an empty title, so only the header's circles carry a word.
    if (!title.empty())
        painter.drawText(title, { 10, 14, 30, 30 }, ui::Font::boldSystem(12), ui::Color::white());
}

// ---- Row -----------------------------------------------------------------------------------------

CourseAttendanceStatisticCell::CourseAttendanceStatisticCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    const double W = device::Environment::current().screenSize().width;
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    setBackgroundColor(ui::Color::black());
    contentView()->setBackgroundColor(ui::Color::black());
    countLabel = ui::make<ui::Label>(ui::Rect { 10, 0, 45, 48 });
    countLabel->font = ui::Font::system(14);
    countLabel->textColor = ui::Color::white();
    contentView()->addSubview(countLabel);
    // 10 + 45 = 55, the right edge of the date label, from which the circles are spaced.
    const double R = countLabel->maxX();
    for (int i = 0; i < 5; ++i) {
        // The 260 is five circles of 44 plus a margin of 20 on both sides. On a width of 375 the
        // gap is (375 - 260 - 55) / 4 = 15, so the circles start at 75, 134, 193, 252 and 311, and
        // the last ends at 355, which is 20 short of the edge.
        auto b = std::make_shared<CourseAttendanceBtn>(ui::Rect { R + 20 + i * ((W - 260 - R) / 4 + 44), 2, 44, 44 }, i, "");
        b->setHidden(true);
        // The handler holds a bare this, so the circle must not outlive its row.
        if (i == kAbsentType)
            b->addTarget([this] { truantBtnClick(); }, ui::TouchUpInside);
        else
            b->setUserInteractionEnabled(false);
        contentView()->addSubview(b);
        btns.push_back(b);
    }
}

ui::TableViewCellPtr CourseAttendanceStatisticCell::cellWithTableView(ui::TableView& tableView)
{
    // A recycled cell of another class fails the cast and is passed over for a new row, so callers
    // get a CourseAttendanceStatisticCell either way.
    if (auto cell = tableView.dequeueReusableCellWithIdentifier("CourseAttendanceStatisticCell"))
        if (std::dynamic_pointer_cast<CourseAttendanceStatisticCell>(cell))
            return cell;
    return std::make_shared<CourseAttendanceStatisticCell>(ui::TableViewCellStyle::Default, "CourseAttendanceStatisticCell");
}

// The label shows only month and day, while recordDate keeps the full text, because the screen
// compares it with the lesson's date after a tap. Each call overwrites all that an earlier date
// left in a recycled row.
void CourseAttendanceStatisticCell::configWithInfo(const LessonSignDetailInfo& info)
{
    recordDate = info.record_date;
    countLabel->setText(CourseAttendanceStatisticController::tranformTimeFormate(info.record_date));
    setBtnShowWithType(countsOf(info));
}

void CourseAttendanceStatisticCell::setBtnShowWithType(const std::vector<std::string>& counts)
{
    // Sets the state both ways, since a recycled row may still show circles of its former date. A
    // missing count hides its circle: { "1", "0", "2" } shows circles 0 and 2 and hides 1, 3 and
    // 4.
    for (size_t i = 0; i < btns.size(); ++i)
        btns[i]->setHidden(i >= counts.size() || core::intValue(counts[i]) <= 0);
}

void CourseAttendanceStatisticCell::truantBtnClick()
{
    // The delegate is held weakly; once the screen is gone the lock fails and the tap does
    // nothing.
    if (auto d = delegate.lock())
        d->courseAttendanceStatisticCellDidClickTruantBtn(recordDate);
}

// ---- Screen --------------------------------------------------------------------------------------

std::string CourseAttendanceStatisticController::tranformTimeFormate(const std::string& day)
{
    auto date = core::DateFormatter::parse(day, "yyyy-MM-dd");
    // The year is dropped, so the same day in two years reads alike; \"2020-03-05\" becomes
    // \"03/05\".
    return date ? core::DateFormatter::format(*date, "MM/dd") : day;
}

void CourseAttendanceStatisticController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    const double W = screenWidth(), H = screenHeight();
    view()->setBackgroundColor(ui::Color::black());
    tableView()->setBackgroundColor(ui::Color::black());
    // The 138 is fixed, whereas buildHeadView places the header from kBarHeight with a height of
    // 74; change them together or the header and the first row will overlap or drift apart.
    tableView()->setFrame({ 0, 138, W, H - 138 });
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    // The reply appends to the list and does not replace it, so it has to be empty before the
    // request goes out.
    m_listData.clear();
    requestDate();
}

void CourseAttendanceStatisticController::layoutNavigationBar()
{
    // The title depends on the period and not on fromType: without a start date it is the general
    // one, otherwise it reads like \"03/05-04/10\".
    if (startTime.empty())
        titleLabel()->setText(core::L("CP_COURSEATTEND_STATISTICS"));
    else
        titleLabel()->setText(tranformTimeFormate(startTime) + "-" + tranformTimeFormate(endTime));
    showBackButton();
    if (fromType == 1) {
        rightBarButton()->setTitle(core::L("CP_ALL"));
        rightBarButton()->setHidden(false);
    }
}

void CourseAttendanceStatisticController::requestDate()
{
    // The request lambda captures these copies by value, so it does not read the screen's fields
    // later. From a lesson, start stays empty and only the end is set, to today.
    std::string source, user, start, end;
    if (fromType == 1) {
        source = info.pk_kestro_lesson;
        user = record::userPk();
        end = record::todayText();
    } else {
        // A course handed over as a whole takes precedence over the bare sourceCode, which is used
        // only when sourceInfo is unset.
        source = sourceInfo ? sourceInfo->source_code : sourceCode;
        user = userCode;
        start = startTime;
        end = endTime;
    }
    const std::string klass = classpk;
    request<CourseAttendanceStatisticController>(
        [source, user, klass, start, end](auto done) {
            CPHttpManager::sendUserLessonSignDetailWithSourceCode(source, user, klass, start, end, done);
        },
        { .ok =
                [](CourseAttendanceStatisticController& s, const Reply& r) {
                    for (auto& row : r.model<LessonSignDetailInfoList>().record_list)
                        s.m_listData.push_back(std::move(row));
                    // The totals are summed from m_listData, so the header can be built only after
                    // the rows are in. A refused request never gets here and leaves the screen
                    // without a header.
                    s.buildHeadView();
                    s.tableView()->reloadData();
                },
            .refused =
                [](CourseAttendanceStatisticController& s, const Reply& r) {
                    if (!r.info().empty())
                        s.showToast(r.info(), kToastDuration);
                } },
        { .loading = true, .toastRefusal = false });
}

std::vector<std::string> CourseAttendanceStatisticController::countStatus() const
{
    // Sums each status over all dates: late counts of \"1\" and \"2\" give \"3\" at index 1. An
    // empty list gives five times \"0\", so buildHeadView can index the result without a check.
    long long totals[5] = {};
    for (const auto& r : m_listData) {
        auto counts = countsOf(r);
        for (size_t i = 0; i < 5; ++i)
            totals[i] += core::intValue(counts[i]);
    }
    std::vector<std::string> out;
    for (long long t : totals)
        out.push_back(std::to_string(t));
    return out;
}

void CourseAttendanceStatisticController::buildHeadView()
{
    const double W = screenWidth();
    // Without this a rebuild would stack a second header over the first.
    if (m_headView)
        m_headView->removeFromSuperview();
    m_headView = ui::make<ui::View>(ui::Rect { 0, kBarHeight, W, 74 });
    m_headView->setBackgroundColor(ui::Color::white());
    auto totals = countStatus();
    for (int i = 0; i < 5; ++i) {
        // Spaced like the rows but without the date column. On a width of 375 the step is 28.75 +
        // 44 = 72.75, from 20 to 311, so only the last circle stands at the same x as the one in
        // the rows.
        double x = 20 + i * ((W - 260) / 4 + 44);
        auto circle = std::make_shared<CourseAttendanceBtn>(ui::Rect { x, 7, 44, 44 }, i, core::L(kStatisticTitleKeys[i]));
        circle->setUserInteractionEnabled(false);
        m_headView->addSubview(circle);
        // Starts at 7 + 44 + 2 = 53 and ends at 73, just inside the header's height of 74.
        auto total = ui::make<ui::Label>(ui::Rect { x, circle->maxY() + 2, 44, 20 });
        total->setText(totals[size_t(i)]);
        total->textAlignment = ui::TextAlignment::Center;
        total->font = ui::Font::system(13);
        total->textColor = ui::Color::rgb(170, 170, 170);
        m_headView->addSubview(total);
    }
    view()->addSubview(m_headView);
}

int CourseAttendanceStatisticController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(m_listData.size());
}

ui::TableViewCellPtr CourseAttendanceStatisticController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = CourseAttendanceStatisticCell::cellWithTableView(tableView);
    // An index past the list yields the cell unfilled instead of reading beyond the end.
    if (auto row = std::dynamic_pointer_cast<CourseAttendanceStatisticCell>(cell); row && size_t(indexPath.row) < m_listData.size()) {
        // Set on every pass because the cell may be new; the row keeps it weakly and so does not
        // keep the screen alive.
        row->delegate = core::sharedFrom(*this);
        row->configWithInfo(m_listData[size_t(indexPath.row)]);
    }
    return cell;
}

void CourseAttendanceStatisticController::courseAttendanceStatisticCellDidClickTruantBtn(const std::string& recordDate)
{
    // Only the absence of the lesson this screen was opened for can be appealed from here.
    if (fromType != 1 || recordDate.empty() || recordDate != info.lesson_date)
        return;
    // Checked before the form is built, since without a navigation controller there is nowhere to
    // push it.
    auto* nav = navigationController();
    if (!nav)
        return;
    auto form = std::make_shared<CourseTruantApplicationCommitController>();
    form->info = info;
    form->delegate = core::sharedFrom(*this);
    nav->pushViewController(form, true);
}

void CourseAttendanceStatisticController::upDate2DB(bool)
{
    // AppealService marked the sign record when the server accepted; the lesson this screen shows
    // keeps its flag until the screen is opened anew.
}

void CourseAttendanceStatisticController::clickRightBarButton()
{
    if (fromType != 1)
        return;
    // The empty start leaves the period open at its beginning, the same span requestDate asks for
    // in this mode.
    requestDataWithUserCode(record::userPk(), "", record::todayText());
}

void CourseAttendanceStatisticController::requestDataWithUserCode(const std::string& user, const std::string& start,
    const std::string& end)
{
    // Ignores further taps while a request is running, as each reply would push its own screen.
    // The flag is cleared in the done handler; if it stayed set, the button would be dead.
    if (m_loadingAll)
        return;
    m_loadingAll = true;
    // The source code is sent empty, since this request is not tied to one course. Its reply is
    // read as the student's totals, which the next screen expects to receive ready made.
    request<CourseAttendanceStatisticController>(
        [user, start, end](auto done) { CPHttpManager::sendUserLeaveSickWithSourceCode("", user, start, end, done); },
        { .ok =
                [user, start, end](CourseAttendanceStatisticController& s, const Reply& r) {
                    auto all = std::make_shared<CourseAllStatisticController>();
                    all->fromType = 1;
                    all->userCode = user;
                    all->signInfo = r.model<PersonTotalSignInfo>();
                    all->startTime = start;
                    all->endTime = end;
                    // Takes the lesson's key from info and not this screen's own classpk.
                    all->classpk = s.info.pk_kestro_lesson;
                    if (auto* nav = s.navigationController())
                        nav->pushViewController(all, true);
                },
            .refused =
                [](CourseAttendanceStatisticController& s, const Reply& r) {
                    if (!r.info().empty())
                        s.showToast(r.info(), kToastDuration);
                },
            .done = [](CourseAttendanceStatisticController& s, const Reply&) { s.m_loadingAll = false; } },
        { .loading = true, .toastRefusal = false });
}

KESTRO_REGISTER_SCREEN(CourseAttendanceStatisticController)

} // namespace kestro
