/*
 * Collects a period, a class and a student in a four-row form and opens the matching attendance
 * statistics. The class request fills the defaults; sliding panels and a pushed student picker
 * then change them, and the confirm button checks them before it queries or navigates. The user's
 * role, read from the login data, decides the default student and whether that row can be changed.
 * The picker loads the group members, sorts them into sections and, before it pops, passes back
 * through a callback either a member's record or a text meaning the whole class.
 */
#include "Class/UI/Record/ApplicationStatisticController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Record/CourseAllStatisticController.h"
#include "Class/UI/Record/CourseAttendanceStatisticController.h"
#include "Class/Category/UIImageExtension.h"
#include "Class/Widget/CPTableViewNorCell.h"
#include "Class/UI/NameCollation.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
// Days are both written and parsed with this one pattern, so a date stored by the panel can be
// read back by compareDate and by the date wheel.
constexpr const char* kApplicationStatisticDayPattern = "yyyy-MM-dd";
struct RowLook {
    ui::Color strip;
    const char* titleKey;
};
// Indexed by row, so the order must match the cases in rowValue and selectRow: start, end, class,
// student.
const RowLook kApplicationStatisticRows[] = {
    { ui::Color::rgb(6, 202, 38), "CP_STARTTIME" },
    { ui::Color::rgb(255, 150, 0), "CP_ENDTIME" },
    { ui::Color::rgb(60, 155, 205), "CP_CLASSNAME" },
    { ui::Color::rgb(255, 54, 70), "CP_STUDENTNAME" },
};
}

ApplicationStatisticCell::ApplicationStatisticCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    const double W = device::Environment::current().screenSize().width;
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    line = ui::make<ui::View>(ui::Rect { 15, 15, 4, 20 });
    titleL = ui::make<ui::Label>(ui::Rect { 28, 0, 100, 50 });
    titleL->font = ui::Font::system(15);
    titleL->setText(core::L("CP_STARTTIME"));
    // Ends 30 points short of the right edge, leaving room for the disclosure arrow: on a width of
    // 375 it spans 130 to 345.
    contentL = ui::make<ui::Label>(ui::Rect { 130, 0, W - 160, 50 });
    contentL->font = ui::Font::system(15);
    contentL->textColor = ui::Color::rgb(102, 102, 102);
    contentL->textAlignment = ui::TextAlignment::Right;
    contentView()->addSubview(line);
    contentView()->addSubview(titleL);
    contentView()->addSubview(contentL);
}

// Gives 1 when a is the earlier day, -1 when it is the later one, and 0 when they are equal or
// either cannot be read. The sign is the reverse of a usual comparison, so callers test for 1 to
// find an earlier a: the 3rd against the 5th of a month gives 1.
int ApplicationStatisticController::compareDate(const std::string& a, const std::string& b)
{
    auto da = core::DateFormatter::parse(a, kApplicationStatisticDayPattern);
    auto db = core::DateFormatter::parse(b, kApplicationStatisticDayPattern);
    if (!da || !db || *da == *db)
        return 0;
    return *da < *db ? 1 : -1;
}

void ApplicationStatisticController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    m_detailInfo = LoginUserInfo::dictionary();
    tableView()->registerClass<ApplicationStatisticCell>("ApplicationStatisticCell");
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    // Building the panels also creates m_datePicker and m_classPicker, which selectRow relies on,
    // so this comes before the rows can be tapped.
    m_dateView = makePanel(true);
    m_classView = makePanel(false);
    view()->addSubview(m_dateView);
    view()->addSubview(m_classView);
    requestClassData();
}

// Reads the login data again on each appearance, since the role and the user's own name in the
// last row come from it. The chosen dates, class and student are kept.
void ApplicationStatisticController::viewWillAppear(bool animated)
{
    CPBaseTableViewController::viewWillAppear(animated);
    m_detailInfo = LoginUserInfo::dictionary();
    tableView()->reloadData();
}

void ApplicationStatisticController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_ATTENDSTAT"));
    showBackButton();
    rightBarButton()->setTitle(core::L("CP_CONFIRM"));
    rightBarButton()->setHidden(false);
}

// Builds one panel below the visible area with cancel, confirm and a wheel, and stores the wheel
// in m_datePicker or m_classPicker according to datePanel. The caller adds the panel to the view;
// showPanel and hidePanel only move it afterwards.
std::shared_ptr<ui::View> ApplicationStatisticController::makePanel(bool datePanel)
{
    const double W = screenWidth(), H = screenHeight();
    auto panel = ui::make<ui::View>(ui::Rect { 0, H + 230, W, 230 });
    panel->setBackgroundColor(ui::Color::white());
    auto cancel = ui::Button::create();
    cancel->setFrame({ 0, 8, 60, 30 });
    cancel->setTitle(core::L("CP_CANCLE"));
    cancel->setTitleColor(ui::Color::black());
    cancel->setTag(0);
    auto confirm = ui::Button::create();
    confirm->setFrame({ W - 60, 8, 60, 30 });
    confirm->setTitle(core::L("CP_CONFIRM"));
    confirm->setTitleColor(ui::Color::rgb(255, 150, 0));
    confirm->setTag(1);
    cancel->accessibilityIdentifier = datePanel ? "statistic.date.cancel" : "statistic.class.cancel";
    confirm->accessibilityIdentifier = datePanel ? "statistic.date.confirm" : "statistic.class.confirm";
    for (int tag : { 0, 1 }) {
        // Each handler copies the tag, so it does not depend on the loop variable; 0 cancels and 1
        // confirms.
        auto& b = tag == 0 ? cancel : confirm;
        if (datePanel)
            b->addTarget(ui::weakly(*this, [tag](ApplicationStatisticController& s) { s.btnSelect(tag); }), ui::TouchUpInside);
        else
            b->addTarget(ui::weakly(*this, [tag](ApplicationStatisticController& s) { s.btnClassSelect(tag); }), ui::TouchUpInside);
        panel->addSubview(b);
    }
    if (datePanel) {
        m_datePicker = ui::make<ui::DatePicker>(ui::Rect { 0, 50, W, 200 });
        m_datePicker->setDatePickerMode(ui::DatePickerMode::Date);
        m_datePicker->accessibilityIdentifier = "statistic.datePicker";
        panel->addSubview(m_datePicker);
    } else {
        m_classPicker = ui::make<ui::PickerView>(ui::Rect { 0, 50, W, 200 });
        m_classPicker->accessibilityIdentifier = "statistic.classPicker";
        // The form itself feeds the class wheel, so the picker gets the same object through its
        // two interfaces.
        auto self = core::sharedFrom(*this);
        m_classPicker->setDataSource(std::static_pointer_cast<ui::PickerViewDataSource>(self));
        m_classPicker->setDelegate(std::static_pointer_cast<ui::PickerViewDelegate>(self));
        panel->addSubview(m_classPicker);
    }
    return panel;
}

// Raises the panel 250 points from the bottom: on a height of 800 it sits at 550. Bringing it to
// the front keeps it above the table and the other panel. Setting the shown flag is left to the
// caller.
void ApplicationStatisticController::showPanel(const std::shared_ptr<ui::View>& panel)
{
    const double W = screenWidth(), H = screenHeight();
    panel->setFrame({ 0, H - 250, W, 250 });
    panel->addAnimation(ui::KeyAnimation::makeTransition("push", "fromTop", 0.3), "panel");
    view()->bringSubviewToFront(panel.get());
}

// Moves the panel back below the screen but leaves it in the view hierarchy for the next
// showPanel.
void ApplicationStatisticController::hidePanel(const std::shared_ptr<ui::View>& panel)
{
    const double W = screenWidth(), H = screenHeight();
    panel->setFrame({ 0, H + 250, W, 250 });
    panel->addAnimation(ui::KeyAnimation::makeTransition("push", "fromBottom", 0.3), "panel");
}

// ---- Values --------------------------------------------------------------------------------------

void ApplicationStatisticController::requestClassData()
{
    request<ApplicationStatisticController>([](auto done) { CPHttpManager::getUserClassInfo(done); },
        { .ok =
                [](ApplicationStatisticController& s, const Reply& r) {
                    const core::Value* list = core::member(r.json(), "class_list");
                    bool any = false;
                    if (list && list->is_array())
                        for (const auto& c : *list)
                            if (c.is_object()) {
                                s.m_classListInfo.push_back(c);
                                any = true;
                            }
                    // With no usable class the defaults stay unset and m_hasValues stays false, so
                    // the confirm button keeps asking for a start time.
                    if (!any) {
                        s.showToast(core::L("CP_NOGET_CLASSINFO"), kToastDuration);
                        return;
                    }
                    s.initDefaultContent();
                    // The applied class and the wheel's class start out alike, so confirming the
                    // class panel without turning the wheel applies the first class.
                    s.m_classInfo = s.m_classListInfo[0];
                    s.m_wheelClass = s.m_classListInfo[0];
                    s.tableView()->reloadData();
                },
            .refused =
                [](ApplicationStatisticController& s, const Reply& r) {
                    if (!r.info().empty())
                        s.showToast(r.info(), kToastDuration);
                } },
        { .loading = true, .toastRefusal = false });
}

// Fills the values once; later calls leave the user's choices alone. m_hasValues also tells the
// confirm handlers that defaults exist.
void ApplicationStatisticController::initDefaultContent()
{
    if (m_hasValues)
        return;
    m_hasValues = true;
    const core::Date now = core::Date::now();
    m_endTime = core::DateFormatter::format(now, kApplicationStatisticDayPattern);
    // 604800 seconds are seven days, so a form opened on the 15th starts with the 8th to the 15th.
    m_startTime = core::DateFormatter::format(now.addingSeconds(-604800), kApplicationStatisticDayPattern);
    // Role 2 starts on the user's own record and role 1 on the whole class; another role leaves
    // the student as it was until one is picked.
    const long long role = core::intValue(core::textAt(m_detailInfo, "user_role"));
    if (role == 2)
        m_student = { Who::Own, {} };
    else if (role == 1)
        m_student = { Who::WholeClass, {} };
}

// Gives an empty id while no class is set, so callers need not test the optional themselves.
std::string ApplicationStatisticController::classId() const
{
    return m_classInfo ? core::textAt(*m_classInfo, "class_id") : "";
}

std::string ApplicationStatisticController::rowValue(int row) const
{
    switch (row) {
    case 0: return m_startTime;
    case 1: return m_endTime;
    case 2: return m_classInfo ? core::textAt(*m_classInfo, "class_name") : "";
    default: break;
    }
    const long long role = core::intValue(core::textAt(m_detailInfo, "user_role"));
    // A picked member comes before the role, so the member's name shows whichever role made the
    // pick.
    if (m_student.who == Who::Member)
        return core::textAt(m_student.member, "user_name");
    if (role == 2)
        return core::textAt(m_detailInfo, "user_name");
    if (role == 1)
        return m_student.who != Who::None ? core::L("CP_ALL") : "";
    return "";
}

ui::TableViewCellPtr ApplicationStatisticController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("ApplicationStatisticCell", indexPath);
    auto row = std::dynamic_pointer_cast<ApplicationStatisticCell>(cell);
    // The look table has four entries, so a row outside 0 to 3 returns the plain cell before the
    // table is indexed.
    if (!row || indexPath.row < 0 || indexPath.row > 3)
        return cell;
    const auto& look = kApplicationStatisticRows[indexPath.row];
    row->line->setBackgroundColor(look.strip);
    row->titleL->setText(core::L(look.titleKey));
    row->contentL->setText(rowValue(indexPath.row));
    // A student's own row is fixed.
    const bool fixed = indexPath.row == 3 && core::intValue(core::textAt(m_detailInfo, "user_role")) == 2
        && m_student.who != Who::Member;
    // Cells are reused, so both properties are set on each pass; otherwise a fixed row's disabled
    // state could carry over to another row.
    row->setUserInteractionEnabled(!fixed);
    row->accessoryType = fixed ? ui::TableViewCellAccessoryType::None : ui::TableViewCellAccessoryType::DisclosureIndicator;
    return cell;
}

void ApplicationStatisticController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, false);
    selectRow(indexPath.row);
}

void ApplicationStatisticController::selectRow(int row)
{
    // Taps are ignored while the date panel is open, because m_row decides which date its confirm
    // button writes; changing it midway would redirect the picked day.
    if (m_dateShown)
        return;
    m_row = row;
    switch (row) {
    case 0:
    case 1: {
        // Together with the early return above, this keeps the two panels from being open at once.
        if (m_classShown) {
            m_classShown = false;
            hidePanel(m_classView);
        }
        const std::string& day = row == 0 ? m_startTime : m_endTime;
        // The wheel starts at the row's stored day. With none readable, the end row falls back to
        // today, while the start row leaves the wheel where it was.
        if (auto d = day.empty() ? std::nullopt : core::DateFormatter::parse(day, kApplicationStatisticDayPattern))
            m_datePicker->setDate(*d, true);
        else if (row == 1)
            m_datePicker->setDate(core::Date::now(), true);
        m_dateShown = true;
        showPanel(m_dateView);
        break;
    }
    case 2:
        // The class list arrives after the wheel was built, so its rows are counted again before
        // it is shown.
        m_classPicker->reloadAllComponents();
        m_classShown = true;
        showPanel(m_classView);
        break;
    case 3: {
        if (core::intValue(core::textAt(m_detailInfo, "user_role")) == 2)
            return; // the student is fixed to the user
        if (!m_classInfo) {
            showToast(core::L("CP_CHOOSE_CLASS"), kToastDuration);
            return;
        }
        auto picker = std::make_shared<ApplicationStatisticSelectStuController>();
        // The group request takes eas_id when the class has one and falls back to class_id: an
        // empty eas_id with class_id 12 asks for 12.
        std::string eas = core::textAt(*m_classInfo, "eas_id");
        picker->gorupId = eas.empty() ? classId() : eas;
        picker->back = ui::weakly(*this, &ApplicationStatisticController::setPickedMember);
        if (auto* nav = navigationController())
            nav->pushViewController(picker, true);
        break;
    }
    default:
        break;
    }
}

// A value that is neither an object nor a string leaves the earlier choice untouched and skips the
// reload.
void ApplicationStatisticController::setPickedMember(const core::Value& member)
{
    // The picker hands back a member's dictionary, or a text for the whole class: the kind of value
    // decides, never the text itself.
    if (member.is_object())
        m_student = { Who::Member, member };
    else if (member.is_string())
        m_student = { Who::WholeClass, {} };
    else
        return;
    tableView()->reloadData();
}

// Ends the date panel for both date rows; m_row, set by selectRow, tells which date to write. A
// failed check returns before the closing lines, so the panel stays open with the old date kept,
// and the user can turn the wheel again or cancel. Confirming before the defaults exist only
// closes the panel.
void ApplicationStatisticController::btnSelect(int tag)
{
    if (tag == 1 && m_hasValues) {
        const std::string P = core::DateFormatter::format(m_datePicker->date(), kApplicationStatisticDayPattern);
        if (m_row == 0) {
            // Refuses a start after the end, while the same day passes. With the end on the 10th,
            // the 11th gives 1 and is refused; the 10th gives 0 and is stored.
            if (compareDate(m_endTime, P) == 1) {
                showToast(core::L("CP_START_EARLYEND"), kToastDuration);
                return;
            }
            m_startTime = P;
        } else {
            if (m_startTime.empty()) {
                showToast(core::L("CP_CHOOSE_STARTTIME"), kToastDuration);
                return;
            }
            // Here 0 is refused too, so the end must fall after the start. With the start on the
            // 10th, the 9th gives 1 and the 10th gives 0, both refused; the 11th gives -1 and is
            // stored.
            int c = compareDate(P, m_startTime);
            if (c == 0 || c == 1) {
                showToast(core::L("CP_ENDLATESTART"), kToastDuration);
                return;
            }
            m_endTime = P;
        }
        tableView()->reloadData();
    }
    m_dateShown = false;
    hidePanel(m_dateView);
}

// Applies the wheel's class only on confirm, so cancelling keeps the applied class. The panel
// closes either way.
void ApplicationStatisticController::btnClassSelect(int tag)
{
    if (tag == 1 && m_wheelClass) {
        m_classInfo = m_wheelClass;
        tableView()->reloadData();
    }
    m_classShown = false;
    hidePanel(m_classView);
}

int ApplicationStatisticController::pickerViewNumberOfRowsInComponent(ui::PickerView&, int)
{
    return static_cast<int>(m_classListInfo.size());
}

std::optional<std::string> ApplicationStatisticController::pickerViewTitleForRow(ui::PickerView&, int row, int)
{
    if (row < 0 || size_t(row) >= m_classListInfo.size())
        return std::nullopt;
    return core::textAt(m_classListInfo[size_t(row)], "class_name");
}

// Only notes the class; btnClassSelect applies it. A row out of range is ignored, which covers an
// empty list.
void ApplicationStatisticController::pickerViewDidSelectRow(ui::PickerView&, int row, int)
{
    if (row >= 0 && size_t(row) < m_classListInfo.size())
        m_wheelClass = m_classListInfo[size_t(row)];
}

// ---- Query ---------------------------------------------------------------------------------------

void ApplicationStatisticController::clickRightBarButton()
{
    // The checks follow the rows from top to bottom and stop at the first gap, so the user sees
    // one message at a time and the code below has both days and a class.
    if (!m_hasValues || m_startTime.empty()) {
        showToast(core::L("CP_CHOOSE_STARTTIME"), kToastDuration);
        return;
    }
    if (m_endTime.empty()) {
        showToast(core::L("CP_CHOOSE_ENDTIME"), kToastDuration);
        return;
    }
    if (!m_classInfo) {
        showToast(core::L("CP_CHOOSE_CLASS"), kToastDuration);
        return;
    }
    const long long role = core::intValue(core::textAt(m_detailInfo, "user_role"));
    // A single student's totals are requested here and shown once the reply arrives; the whole
    // class goes straight to its own screen without a request.
    switch (m_student.who) {
    case Who::None:
        showToast(core::L("CP_CHOOSE_STUDENT"), kToastDuration);
        return;
    case Who::Own:
        if (role == 2)
            requestDataWithUserCode(core::textAt(m_detailInfo, "pk_user"), m_startTime, m_endTime);
        return;
    case Who::WholeClass: {
        auto stats = std::make_shared<CourseAttendanceStatisticNoGroupController>();
        stats->classPk = classId();
        stats->startTime = m_startTime;
        stats->endTime = m_endTime;
        stats->hidesBottomBarWhenPushed = true;
        if (auto* nav = navigationController())
            nav->pushViewController(stats, true);
        return;
    }
    case Who::Member:
        requestDataWithUserCode(core::textAt(m_student.member, "userpk"), m_startTime, m_endTime);
        return;
    }
}

// Asks for one person's sign-in totals and opens the statistics screen with the reply. The
// arguments and the class id are copied into the handler, so the new screen describes what was
// asked for even if the form changes meanwhile.
void ApplicationStatisticController::requestDataWithUserCode(const std::string& user, const std::string& start,
    const std::string& end)
{
    // A second tap while a request runs could push a second screen, so it is dropped; the done
    // handler clears the flag again.
    if (m_asking)
        return;
    m_asking = true;
    const std::string klass = classId();
    request<ApplicationStatisticController>(
        [user, start, end](auto done) { CPHttpManager::sendUserLeaveSickWithSourceCode("", user, start, end, done); },
        { .ok =
                [user, start, end, klass](ApplicationStatisticController& s, const Reply& r) {
                    if (user.empty())
                        return;
                    auto all = std::make_shared<CourseAllStatisticController>();
                    all->signInfo = r.model<PersonTotalSignInfo>();
                    all->userCode = user;
                    all->startTime = start;
                    all->endTime = end;
                    all->classpk = klass;
                    if (auto* nav = s.navigationController())
                        nav->pushViewController(all, true);
                },
            .refused =
                [](ApplicationStatisticController& s, const Reply& r) {
                    if (!r.info().empty())
                        s.showToast(r.info(), kToastDuration);
                },
            .done = [](ApplicationStatisticController& s, const Reply&) { s.m_asking = false; } },
        { .loading = true, .toastRefusal = false });
}

// ---- The student picker ----------------------------------------------------------------------------

ApplicationStatisticSelectStuController::ApplicationStatisticSelectStuController()
{
    hidesBottomBarWhenPushed = true;
}

void ApplicationStatisticSelectStuController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    auto& table = tableView();
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    table->registerClass<CPTableViewNorCell>(CPTableViewNorCell::kReuseIdentifier);
    // Sorting the still empty list sets the section titles, which give the section count, so the
    // table has its sections before the reply arrives.
    m_sortChatContacts = sortDataArray(m_listData);
    requestData();
}

void ApplicationStatisticSelectStuController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_CHOISEOFSTUDENT"));
    showBackButton();
    rightBarButton()->setTitle(core::L("CP_ALL"));
    rightBarButton()->setHidden(false);
    navBackgroundView()->setHidden(false);
}

void ApplicationStatisticSelectStuController::clickRightBarButton()
{
    // Sends a string, not an object; setPickedMember takes that type as the whole class, so the
    // wording may differ by language.
    choose(core::Value(core::L("CP_ALL")));
}

// Shared exit of a tapped row and the right bar button: it hands the choice over first, then pops.
// With back unset the screen just closes.
void ApplicationStatisticSelectStuController::choose(const core::Value& choice)
{
    // The hand-over may run code of the form; hold on to this screen until it is popped.
    auto keep = shared_from_this();
    if (back)
        back(choice);
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void ApplicationStatisticSelectStuController::requestData()
{
    if (gorupId.empty()) {
        showToast(core::L("CP_NOGET_CLASSINFO"));
        return;
    }
    std::string id = gorupId;
    request<ApplicationStatisticSelectStuController>([id](auto done) { CPHttpManager::GetUesrGroupInfo(id, done); },
        { .ok = [](ApplicationStatisticSelectStuController& s, const Reply& reply) {
            const core::Value* members = core::member(reply.json(), "group_members");
            if (members && members->is_array())
                for (const auto& member : *members)
                    if (member.is_object())
                        s.m_listData.push_back(member);
            s.m_sortChatContacts = s.sortDataArray(s.m_listData);
            s.tableView()->reloadData();
        } },
        { .loading = true });
}

// Also sets m_sectionTitles as a side effect. Titles and sections are looked up with the same
// section number, so both must come from NameCollation together.
std::vector<std::vector<core::Value>> ApplicationStatisticSelectStuController::sortDataArray(const core::Value& members)
{
    m_sectionTitles = NameCollation::sectionTitles();
    return NameCollation::sortDataArray(members);
}

int ApplicationStatisticSelectStuController::numberOfSectionsInTableView(ui::TableView&)
{
    return static_cast<int>(m_sectionTitles.size());
}

int ApplicationStatisticSelectStuController::tableViewNumberOfRowsInSection(ui::TableView&, int section)
{
    // The row count doubles as the bounds check of the other table methods: a section out of range
    // counts 0 rows, so they stop before indexing m_sortChatContacts.
    if (section < 0 || static_cast<size_t>(section) >= m_sortChatContacts.size())
        return 0;
    return static_cast<int>(m_sortChatContacts[static_cast<size_t>(section)].size());
}

ui::TableViewCellPtr ApplicationStatisticSelectStuController::tableViewCellForRowAtIndexPath(ui::TableView& table,
    const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<CPTableViewNorCell>(table.dequeueReusableCellWithIdentifier(CPTableViewNorCell::kReuseIdentifier));
    // If the lookup gives no cell of this type, one is made directly, so the code below has a cell
    // to fill.
    if (!cell)
        cell = std::make_shared<CPTableViewNorCell>();
    if (tableViewNumberOfRowsInSection(table, indexPath.section) > indexPath.row && indexPath.row >= 0) {
        const auto& member = m_sortChatContacts[static_cast<size_t>(indexPath.section)][static_cast<size_t>(indexPath.row)];
        ui::ImagePtr placeholder;
        if (auto image = gfx::Image::named("mrtx_s"))
            placeholder = circleImage(*image);
        cell->showPerson(core::textAt(member, "user_name"), core::textAt(member, "user_pic"), placeholder);
    }
    return cell;
}

double ApplicationStatisticSelectStuController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&)
{
    return CPTableViewNorCell::kRowHeight;
}

std::optional<std::string> ApplicationStatisticSelectStuController::tableViewTitleForHeaderInSection(ui::TableView& table, int section)
{
    // The row count also guards the title lookup below. Together with the zero header height it
    // hides sections without members.
    if (tableViewNumberOfRowsInSection(table, section) == 0)
        return std::nullopt;
    return m_sectionTitles[static_cast<size_t>(section)];
}

double ApplicationStatisticSelectStuController::tableViewHeightForHeaderInSection(ui::TableView& table, int section)
{
    return tableViewNumberOfRowsInSection(table, section) > 0 ? 22 : 0;
}

std::vector<std::string> ApplicationStatisticSelectStuController::sectionIndexTitlesForTableView(ui::TableView&)
{
    return NameCollation::indexTitles(m_sortChatContacts);
}

int ApplicationStatisticSelectStuController::tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string& title, int)
{
    // The index lists only the sections that hold members, so its position is not the section's.
    return NameCollation::sectionForIndexTitle(title);
}

void ApplicationStatisticSelectStuController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath)
{
    table.deselectRowAtIndexPath(indexPath, true);
    // A position without a member is rejected before the lists are indexed, so the screen stays
    // open.
    if (indexPath.row < 0 || tableViewNumberOfRowsInSection(table, indexPath.section) <= indexPath.row)
        return;
    choose(m_sortChatContacts[static_cast<size_t>(indexPath.section)][static_cast<size_t>(indexPath.row)]);
}

KESTRO_REGISTER_SCREEN(ApplicationStatisticController)
KESTRO_REGISTER_SCREEN(ApplicationStatisticSelectStuController)

} // namespace kestro
