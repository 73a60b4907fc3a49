/*
 * Sorts a class's students by attendance status and shows them two to a row under five tabs. One
 * reply fills the lists of all five tabs at once, so changing tabs only switches m_selestType and
 * reloads the table. Sections are groups of students with an equal count, and the table callbacks
 * read them from the list of the selected tab. The tab index ties together the titles, countOf and
 * m_lists, so the three must keep one order.
 */
#include "Class/UI/Record/CourseAttendanceStatisticNoGroupController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Widget/LetterAvatarHelper.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/ImageService.h"
#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace kestro {

namespace {
// The tab order, which countOf must follow. It differs from the circle order of the course screen:
// leave is second here and fourth there, so indexes cannot be carried over between the two.
const char* const kTabKeys[] = { "CP_NORMAL", "CP_LEAVE", "CP_LATE", "CP_LEAVE_EARLY", "CP_ABSENTEEISM" };

// The count of a tab's status.
const std::string& countOf(const SourceSignDetailInfo& s, int tab)
{
    // Tab 4 has no case of its own; absent also answers for any other number.
    switch (tab) {
    case 0: return s.common;
    case 1: return s.leave;
    case 2: return s.late;
    case 3: return s.leave_before;
    default: return s.absent;
    }
}
}

CourseAttendanceStatisticTeachCell::CourseAttendanceStatisticTeachCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    const double W = device::Environment::current().screenSize().width;
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    // Builds one half of the row from its left edge x and stores the views through the references,
    // so both halves share one layout.
    auto side = [&](double x, std::shared_ptr<ui::ImageView>& icon, std::shared_ptr<ui::Label>& name, std::shared_ptr<ui::Label>& klass) {
        icon = ui::make<ui::ImageView>(ui::Rect { x + 15, 8, 44, 44 });
        // Half of 44, which makes the picture round; the corners are cut only because clipping is
        // switched on below.
        icon->layer().cornerRadius = 22;
        icon->setClipsToBounds(true);
        // Text starts 67 into the half and is W / 2 - 75 wide, leaving 8 free before the half
        // ends. On a width of 375 that is 112.5, ending at 179.5 of 187.5.
        name = ui::make<ui::Label>(ui::Rect { x + 67, 10, W / 2 - 75, 20 });
        name->font = ui::Font::system(14);
        klass = ui::make<ui::Label>(ui::Rect { x + 67, 32, W / 2 - 75, 18 });
        klass->font = ui::Font::system(12);
        klass->textColor = ui::Color::rgb(153, 153, 153);
        for (auto v : std::initializer_list<std::shared_ptr<ui::View>> { icon, name, klass })
            contentView()->addSubview(v);
    };
    side(0, iconImageVL, nameLL, classLL);
    side(W / 2, iconImageVR, nameLR, classLR);
}

void CourseAttendanceStatisticNoGroupController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    const double W = screenWidth(), H = screenHeight();
    std::vector<std::string> titles;
    for (const char* k : kTabKeys)
        titles.push_back(core::L(k));
    m_segment = ui::make<ui::SegmentedControl>(titles);
    m_segment->setFrame({ 10, kBarHeight + 8, W - 20, 30 });
    // Must agree with m_selestType, which is set to 0 below; otherwise the highlighted tab and the
    // listed students would differ.
    m_segment->setSelectedSegmentIndex(0);
    m_segment->addTarget(ui::weakly(*this, [](CourseAttendanceStatisticNoGroupController& s) {
        s.segmentClick(s.m_segment->selectedSegmentIndex());
    }),
        ui::ValueChanged);
    view()->addSubview(m_segment);
    m_table = ui::make<ui::TableView>(ui::Rect { 0, kBarHeight + 46, W, H - kBarHeight - 46 }, ui::TableViewStyle::Plain);
    m_table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    // The identifier has to be the one tableViewCellForRowAtIndexPath dequeues with.
    m_table->registerClass<CourseAttendanceStatisticTeachCell>("CourseAttendanceStatisticTeachCell");
    m_table->setDataSource(core::sharedFrom(*this));
    m_table->setDelegate(core::sharedFrom(*this));
    view()->addSubview(m_table);
    for (auto& l : m_lists)
        l.clear();
    m_selestType = 0;
    // Comes last because the reply reloads m_table, which must exist by then.
    requestAllWithClassPk(classPk, startTime, endTime);
}

void CourseAttendanceStatisticNoGroupController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_CLASSATTEND_STATISTICS"));
    showBackButton();
}

void CourseAttendanceStatisticNoGroupController::requestAllWithClassPk(const std::string& klass, const std::string& start,
    const std::string& end)
{
    // The lambda captures copies of the arguments, so it does not depend on the caller's strings.
    // A refusal leaves the lists as they were and shows a toast only if it brings a text.
    request<CourseAttendanceStatisticNoGroupController>(
        [klass, start, end](auto done) { CPHttpManager::sendUserClassSignCountWithClassPk(klass, start, end, done); },
        { .ok =
                [](CourseAttendanceStatisticNoGroupController& s, const Reply& r) {
                    // The lists must be regrouped before the reload, since the table takes its
                    // section and row numbers from them.
                    s.setGroupWith(r.model<ClassSignCountInfoList>().user_list);
                    s.m_table->reloadData();
                },
            .refused =
                [](CourseAttendanceStatisticNoGroupController& s, const Reply& r) {
                    if (!r.info().empty())
                        s.showToast(r.info(), kToastDuration);
                } },
        { .loading = true, .toastRefusal = false });
}

// A student is copied into each tab whose count is above 0: late \"2\" and absent \"1\" puts the
// same student under tabs 2 and 4. One with no count above 0 appears nowhere.
void CourseAttendanceStatisticNoGroupController::setGroupWith(const std::vector<SourceSignDetailInfo>& students)
{
    std::vector<SourceSignDetailInfo> filed[5];
    for (const auto& s : students)
        for (int tab = 0; tab < 5; ++tab)
            if (core::intValue(countOf(s, tab)) > 0)
                filed[tab].push_back(s);
    for (int tab = 0; tab < 5; ++tab) {
        // The sort brings equal counts together, which the grouping below relies on, as it looks
        // only at the last group. Being stable, it keeps the reply's order among equals. Counts
        // \"2\", \"10\", \"2\", \"1\" become \"1\", \"10\", \"2\", \"2\" and give three groups of
        // 1, 1 and 2 students.
        auto& list = filed[tab];
        // Ordered by the count's text, character by character ("1", "10", "2").
        std::stable_sort(list.begin(), list.end(),
            [tab](const SourceSignDetailInfo& a, const SourceSignDetailInfo& b) { return countOf(a, tab) < countOf(b, tab); });
        auto& groups = m_lists[tab];
        // Makes a repeated call replace the former groups instead of adding to them.
        groups.clear();
        for (const auto& s : list) {
            // A group is created with its first student and is never empty, so front() is valid.
            // Counts are compared as text, so \"1\" and \"01\" would form separate groups.
            if (!groups.empty() && countOf(groups.back().front(), tab) == countOf(s, tab))
                groups.back().push_back(s);
            else
                groups.push_back({ s });
        }
    }
}

void CourseAttendanceStatisticNoGroupController::segmentClick(int index)
{
    // m_selestType indexes m_lists and kTabKeys unchecked elsewhere, so an index outside 0..4 is
    // stopped here and the current tab stays.
    if (index < 0 || index > 4)
        return;
    m_selestType = index;
    m_table->reloadData();
}

std::string CourseAttendanceStatisticNoGroupController::headerText(int section) const
{
    const auto& groups = m_lists[size_t(m_selestType)];
    // A section the selected tab does not have gets an empty text instead of an access past the
    // end.
    if (section < 0 || size_t(section) >= groups.size())
        return "";
    return core::LF("CP_V_V_ERERYTIME", { core::L(kTabKeys[m_selestType]), static_cast<long long>(groups[size_t(section)].size()) });
}

int CourseAttendanceStatisticNoGroupController::numberOfSectionsInTableView(ui::TableView&)
{
    return static_cast<int>(m_lists[size_t(m_selestType)].size());
}

int CourseAttendanceStatisticNoGroupController::tableViewNumberOfRowsInSection(ui::TableView&, int section)
{
    const auto& groups = m_lists[size_t(m_selestType)];
    if (section < 0 || size_t(section) >= groups.size())
        return 0;
    // Two students share a row, rounded up: 4 students take 2 rows and 5 take 3.
    return static_cast<int>((groups[size_t(section)].size() + 1) / 2);
}

ui::TableViewCellPtr CourseAttendanceStatisticNoGroupController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("CourseAttendanceStatisticTeachCell", indexPath);
    auto row = std::dynamic_pointer_cast<CourseAttendanceStatisticTeachCell>(cell);
    const auto& groups = m_lists[size_t(m_selestType)];
    // Must come before the group is read: a section outside the selected tab, or a cell of another
    // class, is returned unfilled.
    if (!row || indexPath.section < 0 || size_t(indexPath.section) >= groups.size())
        return cell;
    const auto& group = groups[size_t(indexPath.section)];
    // Row r holds students 2r and 2r + 1. In a group of 5, row 2 shows student 4 on the left, and
    // its right half is empty because there is no student 5.
    size_t left = size_t(indexPath.row) * 2;
    if (left >= group.size())
        return cell;
    auto fill = [](const SourceSignDetailInfo& s, auto& icon, auto& name, auto& klass) {
        name->setText(s.user_name);
        klass->setText(s.user_class);
        // The placeholder is made from the student's name.
        ui::setImageWithURL(icon, s.user_head, headPlaceholder(s.user_name), {});
    };
    fill(group[left], row->iconImageVL, row->nameLL, row->classLL);
    bool hasRight = left + 1 < group.size();
    // Set on each pass and not only for the odd last row, since a recycled cell may come with its
    // right half hidden or still filled with another student.
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>> { row->iconImageVR, row->nameLR, row->classLR })
        v->setHidden(!hasRight);
    if (hasRight)
        fill(group[left + 1], row->iconImageVR, row->nameLR, row->classLR);
    return cell;
}

std::shared_ptr<ui::View> CourseAttendanceStatisticNoGroupController::tableViewViewForHeaderInSection(ui::TableView&, int section)
{
    // A new view is built on each call; its height of 30 repeats
    // tableViewHeightForHeaderInSection.
    auto header = ui::make<ui::View>(ui::Rect { 0, 0, screenWidth(), 30 });
    header->setBackgroundColor(ui::Color::white());
    auto flag = ui::make<ui::ImageView>(ui::Rect { 0, 0, 73, 30 });
    flag->setImage(gfx::Image::named("fl"));
    flag->setBackgroundColor(ui::Color::rgb(255, 150, 0));
    header->addSubview(flag);
    // Added after the flag so that the white text lies on top of it.
    auto title = ui::make<ui::Label>(ui::Rect { 5, 0, 55 + 60, 30 });
    title->font = ui::Font::system(11);
    title->textColor = ui::Color::white();
    title->setText(headerText(section));
    header->addSubview(title);
    return header;
}

KESTRO_REGISTER_SCREEN(CourseAttendanceStatisticNoGroupController)

} // namespace kestro
