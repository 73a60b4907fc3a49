/*
 * Runs a leave request form: a reason, a start and an end minute and a leave type, checked and
 * then sent through LeaveService::apply. Both times share one date wheel, so m_selBtn records
 * which field it serves until btnSelect files the picked minute. The type wheel writes its row as
 * it turns, and btnClassSelect decides whether that row counts. Panels slide up from below the
 * screen, and moveBgViewWithAnimate refits the form from the shown flags, so a flag must change
 * before that call. The bar's right button goes through the checks and starts the request, with
 * m_sending holding back a second one.
 */
#include "Class/UI/Record/AskLeaveViewController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/LeaveService.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace kestro {

namespace {
const ui::Color kAskLeavePlaceholder = ui::Color::rgb(210, 210, 210);
const ui::Color kChosen = ui::Color::rgb(51, 51, 51);
// Used for both formatting and parsing, so a stored time reads back to the same minute.
constexpr const char* kMinutePattern = "yyyy-MM-dd HH:mm";
// Made up of the 30 point button bar, a 20 point gap and a wheel 200 high starting at 50.
constexpr double kAskLeavePanelHeight = 250;
constexpr double kReasonHeight = 200;
// The least the reason box gives up to while a panel is up: two lines of its text.
constexpr double kReasonLeast = 52;
}

// Seconds are dropped, so two texts are equal whenever their moments fall in the same minute:
// 10:15:05 and 10:15:50 both end in 10:15. The comparisons with the current time rely on this.
std::string AskLeaveViewController::minuteText(core::Date date)
{
    return core::DateFormatter::format(date, kMinutePattern);
}

// Gives 1 when a is earlier than b, -1 when it is later, and 0 for equal or unreadable input. The
// callers refuse only on 1, so an equal time passes, and so does a text that can't be parsed.
int AskLeaveViewController::compareDate(const std::string& a, const std::string& b)
{
    auto da = core::DateFormatter::parse(a, kMinutePattern);
    auto db = core::DateFormatter::parse(b, kMinutePattern);
    if (!da || !db || *da == *db)
        return 0;
    return *da < *db ? 1 : -1;
}

void AskLeaveViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    const double W = screenWidth(), H = screenHeight();
    m_types = { core::L("CP_SICKLEAVE"), core::L("CP_ABSENCELEAVE") };
    // Preset to the first type, so confirming the panel without turning the wheel still has a
    // title to show.
    m_typeStr = m_types[0];

    // Inserted at index 0, behind what the view already holds; the panels are added after it and
    // so lie above the form.
    m_bgView = ui::make<ui::KeyboardAvoidingScrollView>(ui::Rect { 0, kBarHeight, W, H - kBarHeight });
    m_bgView->setBackgroundColor(ui::Color::rgb(238, 238, 238));
    view()->insertSubview(m_bgView, 0);

    auto reasonBox = ui::make<ui::View>(ui::Rect { 0, 0, W, kReasonHeight });
    m_reasonBox = reasonBox;
    reasonBox->setBackgroundColor(ui::Color::white());
    m_reason = ui::make<ui::TextView>(ui::Rect { 5, 0, W - 10, kReasonHeight });
    m_reason->font = ui::Font::system(14);
    m_reason->placeholder = core::L("CP_TEXTVIEW_LEAVEREASON");
    m_reason->accessibilityIdentifier = "leave.reason";
    reasonBox->addSubview(m_reason);
    m_bgView->addSubview(reasonBox);

    auto caption = [](const std::string& key, double y) {
        auto l = ui::make<ui::Label>(ui::Rect { 10, y, 80, 45 });
        l->setText(core::L(key));
        l->font = ui::Font::system(14);
        return l;
    };
    // The x of 120 leaves 30 points after the caption, which ends at 90. A field starts with its
    // prompt in the placeholder colour.
    auto field = [this](const std::string& key, double y, int tag) {
        auto b = ui::Button::create();
        b->setFrame({ 10 + 80 + 30, y, 150, 45 });
        b->setTag(tag);
        b->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Left;
        b->titleLabel()->font = ui::Font::system(14);
        setField(b, core::L(key), true);
        return b;
    };
    auto timeBox = ui::make<ui::View>(ui::Rect { 0, reasonBox->maxY() + 10, W, 90 });
    m_timeBox = timeBox;
    timeBox->setBackgroundColor(ui::Color::white());
    timeBox->addSubview(caption("CP_STARTTIME", 0));
    m_startBtn = field("CP_CHOOSE_STARTTIME", 0, 0);
    m_startBtn->accessibilityIdentifier = "leave.start";
    m_startBtn->addTarget(ui::weakly(*this, [](AskLeaveViewController& s) { s.clickAction(0); }), ui::TouchUpInside);
    timeBox->addSubview(m_startBtn);
    auto line = ui::make<ui::View>(ui::Rect { 10, 46, W - 10, 0.5 });
    line->setBackgroundColor(kAskLeavePlaceholder);
    timeBox->addSubview(line);
    timeBox->addSubview(caption("CP_ENDTIME", 46));
    m_endBtn = field("CP_CHOOSE_ENDTIME", 46, 1);
    m_endBtn->accessibilityIdentifier = "leave.end";
    m_endBtn->addTarget(ui::weakly(*this, [](AskLeaveViewController& s) { s.clickAction(1); }), ui::TouchUpInside);
    timeBox->addSubview(m_endBtn);
    m_bgView->addSubview(timeBox);

    auto typeBox = ui::make<ui::View>(ui::Rect { 0, timeBox->maxY() + 10, W, 45 });
    m_typeBox = typeBox;
    typeBox->setBackgroundColor(ui::Color::white());
    typeBox->addSubview(caption("CP_LEAVESTYLE", 0));
    m_typeBtn = field("CP_CHOOSE_LEAVETYPE", 0, 2);
    m_typeBtn->accessibilityIdentifier = "leave.type";
    m_typeBtn->addTarget(ui::weakly(*this, [](AskLeaveViewController& s) { s.typeAction(); }), ui::TouchUpInside);
    typeBox->addSubview(m_typeBtn);
    m_bgView->addSubview(typeBox);
    // The boxes stack to 200 + 10 + 90 + 10 + 45 = 355, and the extra 20 makes a content height of
    // 375.
    m_bgView->setContentSize({ W, typeBox->maxY() + 20 });

    // These calls also create m_datePicker and m_typePicker, so the click handlers may run only
    // after this point.
    m_dateView = makePanel(true);
    m_classView = makePanel(false);
    view()->addSubview(m_dateView);
    view()->addSubview(m_classView);
}

// Builds one of the two panels, both with the same bar of cancel (0) and confirm (1), and fills in
// the matching picker member on the way. The buttons hold the screen weakly, so a panel doesn't
// keep it alive.
std::shared_ptr<ui::View> AskLeaveViewController::makePanel(bool datePanel)
{
    const double W = screenWidth(), H = screenHeight();
    // Parked a full panel height below the bottom edge, the same place hidePanel sends it back to.
    auto panel = ui::make<ui::View>(ui::Rect { 0, H + kAskLeavePanelHeight, W, kAskLeavePanelHeight });
    panel->setBackgroundColor(ui::Color::white());
    auto bar = ui::make<ui::View>(ui::Rect { 0, 0, W, 30 });
    auto cancel = ui::Button::create();
    cancel->setFrame({ 0, 0, 60, 30 });
    cancel->setTitle(core::L("CP_CANCLE"));
    cancel->setTitleColor(ui::Color::black());
    auto confirm = ui::Button::create();
    confirm->setFrame({ W - 60, 0, 60, 30 });
    confirm->setTitle(core::L(datePanel ? "CP_CONFIRMS" : "CP_CONFIRM"));
    confirm->setTitleColor(datePanel ? ui::Color::black() : ui::Color::red());
    cancel->accessibilityIdentifier = datePanel ? "leave.date.cancel" : "leave.type.cancel";
    confirm->accessibilityIdentifier = datePanel ? "leave.date.confirm" : "leave.type.confirm";
    if (datePanel) {
        cancel->addTarget(ui::weakly(*this, [](AskLeaveViewController& s) { s.btnSelect(0); }), ui::TouchUpInside);
        confirm->addTarget(ui::weakly(*this, [](AskLeaveViewController& s) { s.btnSelect(1); }), ui::TouchUpInside);
    } else {
        cancel->addTarget(ui::weakly(*this, [](AskLeaveViewController& s) { s.btnClassSelect(0); }), ui::TouchUpInside);
        confirm->addTarget(ui::weakly(*this, [](AskLeaveViewController& s) { s.btnClassSelect(1); }), ui::TouchUpInside);
    }
    bar->addSubview(cancel);
    bar->addSubview(confirm);
    panel->addSubview(bar);
    if (datePanel) {
        m_datePicker = ui::make<ui::DatePicker>(ui::Rect { 0, 50, W, 200 });
        m_datePicker->setDatePickerMode(ui::DatePickerMode::DateAndTime);
        m_datePicker->accessibilityIdentifier = "leave.datePicker";
        panel->addSubview(m_datePicker);
    } else {
        m_typePicker = ui::make<ui::PickerView>(ui::Rect { 0, 50, W, 200 });
        m_typePicker->accessibilityIdentifier = "leave.typePicker";
        // This needs the screen to be owned by a shared_ptr already, so a panel can't be built
        // from the constructor. One shared pointer is cast to each of the two picker interfaces.
        auto self = core::sharedFrom(*this);
        m_typePicker->setDataSource(std::static_pointer_cast<ui::PickerViewDataSource>(self));
        m_typePicker->setDelegate(std::static_pointer_cast<ui::PickerViewDelegate>(self));
        panel->addSubview(m_typePicker);
    }
    return panel;
}

void AskLeaveViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_LEAVE"));
    showBackButton();
    rightBarButton()->setTitle(core::L("CP_COMPLETE"));
    rightBarButton()->setHidden(false);
}

// The placeholder flag changes only the colour. Whether something is chosen is held in m_start,
// m_end and m_typeChosen, not in the button.
void AskLeaveViewController::setField(const std::shared_ptr<ui::Button>& field, const std::string& title, bool placeholder)
{
    field->setTitle(title);
    field->setTitleColor(placeholder ? kAskLeavePlaceholder : kChosen);
}

// ---- Panels --------------------------------------------------------------------------------------

void AskLeaveViewController::showPanel(const std::shared_ptr<ui::View>& panel)
{
    const double W = screenWidth(), H = screenHeight();
    // The frame jumps to its final place at once and the push transition supplies the movement.
    // Bringing the panel to the front keeps it above its sibling panel.
    panel->setFrame({ 0, H - kAskLeavePanelHeight, W, kAskLeavePanelHeight });
    panel->addAnimation(ui::KeyAnimation::makeTransition("push", "fromTop", 0.3), "panel");
    view()->bringSubviewToFront(panel.get());
}

void AskLeaveViewController::hidePanel(const std::shared_ptr<ui::View>& panel)
{
    const double W = screenWidth(), H = screenHeight();
    panel->setFrame({ 0, H + kAskLeavePanelHeight, W, kAskLeavePanelHeight });
    panel->addAnimation(ui::KeyAnimation::makeTransition("push", "fromBottom", 0.3), "panel");
}

void AskLeaveViewController::moveBgViewWithAnimate()
{
    const double W = screenWidth(), H = screenHeight();
    if (m_dateShown)
        view()->endEditing(true);
    // While a panel is up the form ends at the panel's top, and the fields the panel serves (both
    // times, or the type) show above it. Its top stays at the bar. The reason box gives up height
    // to make room, keeping its first lines in view. A phone too short to keep even two of them
    // scrolls the whole reason box out of the form's window instead (a box cut across would show a
    // line of the reason cut in half); nothing ever lies under the bar.
    bool up = m_dateShown || m_classShown;
    // The height of the form's window: from the bar down to the panel's top, or to the screen's
    // bottom when no panel is up.
    double room = (up ? H - kAskLeavePanelHeight : H) - kBarHeight;
    // How far below the reason box the served fields end (the end field runs a point past its box).
    double times = std::max(m_timeBox->height(), m_endBtn->maxY());
    // With the type panel up this is 10 + 90 + 10 + 45 = 155. For the times it is 10 + 91 = 101,
    // since the end field starts at 46, is 45 high and so ends at 91.
    double served = 10 + (m_classShown ? m_timeBox->height() + 10 + m_typeBox->height() : times);
    // How much too tall the reason box is. With the type panel and a room of 300 it is 200 + 155 -
    // 300 = 55, so the box shrinks to 145. A negative value means everything fits, and the max
    // below keeps the box at 200.
    double overflow = up ? kReasonHeight + served - room : 0;
    // The box can give up at most 200 - 52 = 148 points, so shrinking works down to a room of 207
    // for the type panel and 153 for the times.
    bool shrinks = overflow <= kReasonHeight - kReasonLeast;
    double reasonHeight = shrinks ? kReasonHeight - std::max(0.0, overflow) : kReasonHeight;
    // Scrolling by 210 puts the top of the times box exactly at the top of the window.
    double lift = shrinks ? 0 : kReasonHeight + 10;
    auto bg = m_bgView;
    ui::View::animate(0.3, [&] {
        // The boxes are placed from top to bottom, because the type box takes its position from
        // the times box's new lower edge.
        bg->setFrame({ 0, kBarHeight, W, room });
        m_reasonBox->setFrame({ 0, 0, W, reasonHeight });
        m_reason->setFrame({ 5, 0, W - 10, reasonHeight });
        m_timeBox->setFrame({ 0, reasonHeight + 10, W, m_timeBox->height() });
        m_typeBox->setFrame({ 0, m_timeBox->maxY() + 10, W, m_typeBox->height() });
    });
    // The content must reach at least lift + room, or the offset would lie past the end of the
    // scroll range. With a room of 180 and the type panel up, the boxes need only 375, but a lift
    // of 210 needs 390.
    bg->setContentSize({ W, std::max(m_typeBox->maxY() + 20, lift + room) });
    bg->setContentOffset({ 0, lift }, true);
}

void AskLeaveViewController::clickAction(int tag)
{
    // While the wheel is up, a tap on the other time field is ignored, so m_selBtn can't change
    // between opening the panel and confirming it.
    if (m_dateShown)
        return;
    m_selBtn = tag;
    // The end wheel starts at now; the start wheel keeps its last position.
    if (tag == 1)
        m_datePicker->setDate(core::Date::now(), true);
    view()->endEditing(true);
    m_dateShown = true;
    showPanel(m_dateView);
    moveBgViewWithAnimate();
}

void AskLeaveViewController::hideDatePickerViewWithAnimate()
{
    m_dateShown = false;
    hidePanel(m_dateView);
    moveBgViewWithAnimate();
}

// Closes the date panel on cancel or on an accepted time. A refused time returns early after its
// toast: the panel stays up for another try and the stored value is untouched.
void AskLeaveViewController::btnSelect(int tag)
{
    const std::string now = minuteText(core::Date::now());
    auto& field = m_selBtn == 0 ? m_startBtn : m_endBtn;
    auto& stored = m_selBtn == 0 ? m_start : m_end;
    if (tag == 0) {
        if (stored && *stored == now)
            setField(field, core::L(m_selBtn == 0 ? "CP_CHOOSE_STARTTIME" : "CP_CHOOSE_ENDTIME"), true);
        hideDatePickerViewWithAnimate();
        return;
    }
    const core::Date picked = m_datePicker->date();
    const std::string P = minuteText(picked);
    const std::string tomorrow = core::DateFormatter::format(core::Date::now().addingSeconds(86400), "yyyy-MM-dd");
    field->setTitleColor(kChosen);
    if (m_selBtn == 0) {
        // The earliest start is midnight at the beginning of the next day. On the 10th, 23:59 that
        // day is refused, while 00:00 on the 11th compares as equal and passes.
        if (compareDate(P, tomorrow + " 00:00") == 1) {
            showToast(core::L("CP_LEAVEFROM_NEXTDAY"), kToastDuration);
            return;
        }
        // Keeps at least an hour between the times when an end is already stored. With an end of
        // 10:15, a start of 09:30 is refused because 10:15 is before 10:30; 09:15 passes. An end
        // equal to the current minute counts as not chosen, as it does on submit.
        if (m_end && *m_end != now && compareDate(*m_end, minuteText(picked.addingSeconds(3600))) == 1) {
            showToast(core::L("CP_STARTEARLYEND_HOUR"), kToastDuration);
            return;
        }
    } else {
        // One hour after the earliest possible start, so the two limits agree with the one-hour
        // minimum.
        if (compareDate(P, tomorrow + " 01:00") == 1) {
            showToast(core::L("CP_ENDTIMEFROM_NEXTDAY"), kToastDuration);
            return;
        }
        // The same one-hour rule seen from the end: with a start of 09:30, an end of 10:15 gives
        // 09:15 and is refused, while 10:30 gives 09:30 and passes. It is skipped while no start
        // is stored, so the times can be picked in either order.
        if (m_start && !m_start->empty() && compareDate(minuteText(picked.addingSeconds(-3600)), *m_start) == 1) {
            showToast(core::L("CP_ENDLATERSTART_HOUR"), kToastDuration);
            return;
        }
    }
    stored = P;
    setField(field, P, false);
    hideDatePickerViewWithAnimate();
}

void AskLeaveViewController::typeAction()
{
    m_classShown = true;
    view()->endEditing(true);
    showPanel(m_classView);
    moveBgViewWithAnimate();
}

void AskLeaveViewController::hideClassPickerViewWithAnimate()
{
    m_classShown = false;
    hidePanel(m_classView);
    moveBgViewWithAnimate();
}

// Cancel also drops a type confirmed earlier. The wheel overwrites m_selectType and m_typeStr as
// it turns, so after a cancel they may no longer hold that earlier type.
void AskLeaveViewController::btnClassSelect(int tag)
{
    if (tag == 1) {
        m_typeChosen = true;
        setField(m_typeBtn, m_typeStr, false);
        m_typeBtn->setTitleColor(ui::Color::black());
    } else {
        m_typeChosen = false;
        setField(m_typeBtn, core::L("CP_CHOOSE_LEAVETYPE"), true);
    }
    hideClassPickerViewWithAnimate();
}

std::optional<std::string> AskLeaveViewController::pickerViewTitleForRow(ui::PickerView&, int row, int)
{
    if (row < 0 || size_t(row) >= m_types.size())
        return std::nullopt;
    return m_types[size_t(row)];
}

void AskLeaveViewController::pickerViewDidSelectRow(ui::PickerView&, int row, int)
{
    // The sign is tested before the cast, since a negative row would turn into a huge size_t.
    if (row < 0 || size_t(row) >= m_types.size())
        return;
    m_selectType = row;
    m_typeStr = m_types[size_t(row)];
}

// ---- Submit --------------------------------------------------------------------------------------

void AskLeaveViewController::clickRightBarButton()
{
    view()->endEditing(true);
    if (m_sending)
        return;
    const std::string now = minuteText(core::Date::now());
    const std::string reason = m_reason->text();
    if (reason.empty()) {
        showToast(core::L("CP_LEAVEREASON_NONIL"), kToastDuration);
        return;
    }
    if (!m_start || *m_start == now) {
        showToast(core::L("CP_CHECK_STARTTIME"), kToastDuration);
        return;
    }
    if (!m_end || *m_end == now) {
        showToast(core::L("CP_CHECK_ENDTIME"), kToastDuration);
        return;
    }
    // An unchosen type is never sent as sick leave.
    if (!m_typeChosen) {
        showToast(core::L("CP_LEAVETYPE_NONIL"), kToastDuration);
        return;
    }
    // The type goes out as text: "0" for the first entry of m_types, sick leave, and "1" for the
    // other.
    requestUserLeaveApplyInfo(*m_start, *m_end, reason, m_selectType == 0 ? "0" : "1");
}

void AskLeaveViewController::requestUserLeaveApplyInfo(const std::string& start, const std::string& end,
    const std::string& reason, const std::string& type)
{
    // Set before the request starts, so a further tap returns early in clickRightBarButton.
    m_sending = true;
    rightBarButton()->setEnabled(false);
    // Shared by refusal and failure: the form keeps its contents and can be sent again. Success
    // doesn't run it, so the button stays locked during the second before the screen closes and
    // the same leave can't go out twice.
    auto again = [](AskLeaveViewController& s, const Reply&) {
        s.m_sending = false;
        s.rightBarButton()->setEnabled(true);
    };
    request<AskLeaveViewController>(
        // After a lost answer the service finds out whether the platform took it before this is told.
        [start, end, reason, type](auto done) { LeaveService::apply({ start, end, reason, type }, done); },
        { .ok =
                [](AskLeaveViewController& s, const Reply&) {
                    // The delay leaves the success toast a second on screen. The screen is held
                    // weakly and the navigation controller is checked, since either may be gone by
                    // then.
                    core::dispatch::after(1.0, ui::weakly(s, [](AskLeaveViewController& screen) {
                        if (auto* nav = screen.navigationController())
                            nav->popViewController(true);
                    }));
                },
            .refused = again,
            .failed = again },
        // Whether the leave was sent is told also when the student went back meanwhile.
        { .loading = true, .toastSuccess = true, .mustBeTold = true });
}

KESTRO_REGISTER_SCREEN(AskLeaveViewController)

} // namespace kestro
