/*
 * Shows the lessons of one chosen day, with a calendar to pick it and, for students, a side menu
 * for signing in, signing out and asking for leave. Appearing, pulling down and picking a date all
 * lead to getUserDaySourceListInfo, which gets the lessons, then their sign records, from the
 * phone's store or by download. Each load raises m_load, and replies carrying an older number are
 * dropped. Sign flows report to the tab through an observer; their news waits until the tab is
 * shown, while their records go into dateArray at once.
 */
#include "UI/Study/CPCourseViewController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/AppConfig.h"
#include "Class/Service/CalendarAndEventsManager.h"
#include "Class/Service/DayLessons.h"
#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/LessonModels.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/ModelMapper.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/UI/Record/RecordRoutes.h"
#include "Class/UI/Study/CourseListCell.h"
#include "Class/UI/Study/OffLineSignViewController.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Net/Reachability.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Refresh.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
core::Date now()
{
    return core::Clock::current().now();
}

// A moment's time of day on the reference day of time-only texts, so two of them compare by time.
std::optional<core::Date> timeOfDay(core::Date date)
{
    // Going through text also cuts off fractions of a second: 08:50:10.7 compares as 08:50:10.
    return core::DateFormatter::parse(core::DateFormatter::format(date, "HH:mm:ss"), "HH:mm:ss");
}
}

CPCourseViewController::CPCourseViewController() = default;

CPCourseViewController::~CPCourseViewController()
{
    // The countdown timers repeat on the main run loop, so they are ended together with the
    // screen.
    stopCountdowns();
}

// ---- Date helpers ------------------------------------------------------------------------------

bool CPCourseViewController::isToday(core::Date date)
{
    return dayStr(date) == dayStr(now());
}

std::string CPCourseViewController::dayStr(core::Date date)
{
    return date2Str(date, "yyyy-MM-dd");
}

std::string CPCourseViewController::date2Str(core::Date date, const std::string& format)
{
    return core::DateFormatter(format).string(date);
}

std::optional<core::Date> CPCourseViewController::str2Date(const std::string& text, const std::string& format)
{
    return core::DateFormatter(format).date(text);
}

std::string CPCourseViewController::getDifferenceBetween(core::Date first, core::Date second)
{
    // Whole minutes, cut rather than rounded and without a sign: two moments 150 seconds apart
    // give "2" in either order.
    return std::to_string(static_cast<long long>(std::fabs(second.seconds - first.seconds) / 60));
}

std::string CPCourseViewController::weekdayStringFromDate(core::Date date)
{
    static const char* const keys[] = { "CP_SUNDAY", "CP_MONDAY", "CP_TUESDAY", "CP_WEDNESDAY", "CP_THURSDAY",
        "CP_FRIDAY", "CP_SATURDAY" };
    // The phone's zone, as the date beside it: a day and its weekday from two zones can disagree.
    int weekday = core::Calendar().components(date).weekday;
    // Weekdays count from 1 for Sunday while the table starts at 0: Sunday gives (1 + 6) % 7 = 0
    // and Saturday (7 + 6) % 7 = 6.
    return core::L(keys[(weekday + 6) % 7]);
}

// ---- Building ----------------------------------------------------------------------------------

void CPCourseViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_STUDY"));
}

void CPCourseViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    rightBarButton()->setImage(ui::Image::named("ld"));
    rightBarButton()->accessibilityIdentifier = "offlineList";
    rightBarButton()->setHidden(false);

    auto user = LoginUserInfo::dictionary();
    m_calendarManager = std::make_unique<CalendarAndEventsManager>();
    // Reminders from an earlier run are cleared here. getUserDayRecordListInfo adds today's when
    // it reads them from the store.
    m_calendarManager->deleteMyEvents();
    configView();

    auto self = core::sharedFrom(*this);
    // The default of -1 keeps an account without a role from passing as a student.
    if (core::intAt(user, "user_role", -1) == 2) {
        m_rightBtn = ui::make<ClassListRightBtn>(ui::Rect { 0, 0, 290, 50 });
        m_rightBtn->configView(0);
        // The menu is 290 wide, so with its centre 60 beyond the right edge its left 85 points lie
        // on screen: at a width of 375 it starts at 435 - 145 = 290.
        m_rightBtn->setCenter(ui::Point { screenWidth() + 60, 200 });
        m_rightBtn->delegate = std::static_pointer_cast<ClassListRightBtnDelegate>(self);
        auto swipe = std::make_shared<ui::SwipeGestureRecognizer>();
        swipe->direction = ui::SwipeRight;
        swipe->onAction = ui::weakly(self, [](CPCourseViewController& s, ui::GestureRecognizer& g) {
            if (g.state() == ui::GestureState::Ended)
                s.swipeGestureHappen(static_cast<ui::SwipeGestureRecognizer&>(g).lastDirection);
        });
        m_rightBtn->addGestureRecognizer(swipe);
        view()->addSubview(m_rightBtn);
        // Being an array is what marks the account as having a day list. The loading, row and tap
        // code test for it, and getUserDaySourceListInfo stops early without it.
        dateArray = core::Value::array();
    }
    // The chosen day and m_today start out equal. followToday later compares the two texts to tell
    // whether the tab was showing today or a day the user picked.
    m_selectedDate = now();
    m_selectedDateStr = dayStr(m_selectedDate);
    m_today = m_selectedDateStr;
    core::NotificationCenter::defaultCenter().observe<CPCourseViewController>(self, DayLessons::kSignsFromServerNotification,
        [](CPCourseViewController& s, const core::Notification& n) {
            // A notification without "days" is ignored; readDayAgain then checks whether the shown
            // day is among them.
            if (const auto* days = core::member(n.userInfo, "days"))
                s.readDayAgain(*days);
        });
    // A new day while the tab is shown (or as the app comes back to the front with it): the day is
    // loaded again, the new today when the tab's day was today. Out of sight, its next appearance loads.
    core::NotificationCenter::defaultCenter().observe<CPCourseViewController>(self, ui::kApplicationSignificantTimeChangeNotification,
        [](CPCourseViewController& s, const core::Notification&) {
            // followToday stands first in the test so that it runs even when the tab is out of
            // sight. The chosen day then moves on at once, and just the loading is left to
            // viewWillAppear.
            if (s.followToday() && s.isVisible())
                s.getUserDaySourceListInfo(s.m_selectedDate);
        });

    // The calendar lies in a container hidden under the bar until it slides down.
    double w = screenWidth();
    m_temp = ui::make<ui::ScrollView>(ui::Rect { 0, kCalendarHiddenY, w, kCalendarHeight });
    // Placed below the bar's background, the container comes out from behind the bar as it slides
    // down.
    view()->insertSubviewBelow(m_temp, navBackgroundView().get());
    auto calendar = ui::make<ui::CalendarView>(ui::Rect { 0, 0, w, kCalendarHeight });
    calendar->setBackgroundColor(ui::Color::white());
    calendar->setDataSource(std::static_pointer_cast<ui::CalendarViewDataSource>(self));
    calendar->setDelegate(std::static_pointer_cast<ui::CalendarViewDelegate>(self));
    calendar->selectDate(m_selectedDate);
    m_temp->addSubview(calendar);
    // A weak reference, which followToday locks before use; the container holds the calendar as
    // its subview.
    m_calendar = calendar;
    // The menu was added before the calendar container, so it is raised again to stay on top.
    if (m_rightBtn)
        view()->bringSubviewToFront(m_rightBtn.get());
}

// Builds the date heading and the list under it. viewDidLoad calls this before it adds the menu
// and the calendar, which lie over these views or move them.
void CPCourseViewController::configView()
{
    double w = screenWidth();
    double h = screenHeight();
    auto self = core::sharedFrom(*this);
    m_headView = ui::make<ui::View>(ui::Rect { 0, kBarHeight, w, 40 });
    m_headView->setBackgroundColor(ui::Color::rgb(248, 248, 248));
    auto titleBox = ui::make<ui::View>(ui::Rect { w / 2 - 80, 10, 220, 20 });
    auto titleButton = ui::make<ui::Button>(ui::Rect { 0, 0, 220, 20 });
    titleButton->setTag(110);
    titleButton->accessibilityIdentifier = "weekChoose";
    titleButton->onTouchUpInside = ui::weakly(self, &CPCourseViewController::weekChooseAction);
    titleBox->addSubview(titleButton);
    m_headView->addSubview(titleBox);

    m_weekLabel = ui::make<ui::Label>(ui::Rect { w / 2 - 50, 10, 100, 20 });
    m_weekLabel->textAlignment = ui::TextAlignment::Center;
    m_weekLabel->font = ui::Font::system(14);
    m_weekLabel->textColor = ui::Color::black();
    // The label lies over the title button. As it takes no touches, a tap on the date reaches the
    // button and opens the calendar.
    m_weekLabel->setUserInteractionEnabled(false);
    setWeekLabel(now());
    m_headView->addSubview(m_weekLabel);

    m_calendarBtn = ui::make<ui::Button>(ui::Rect { m_weekLabel->maxX(), 3, 20, 20 });
    m_calendarBtn->setBackgroundImage(ui::Image::named("rltb"));
    m_calendarBtn->accessibilityIdentifier = "calendarButton";
    m_calendarBtn->sizeToFit();
    m_calendarBtn->onTouchUpInside = ui::weakly(self, &CPCourseViewController::weekChooseAction);
    m_headView->addSubview(m_calendarBtn);
    view()->addSubview(m_headView);

    // The list fills the space from the heading down to the tab bar. changeSubViewsFrameByWeek
    // uses the same sum, so a change here belongs there too.
    m_listView = ui::make<ui::TableView>(ui::Rect { 0, m_headView->maxY(), w, h - m_headView->maxY() - kTabBarHeight });
    m_listView->showsVerticalScrollIndicator = false;
    m_listView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    m_listView->setTableFooterView(ui::make<ui::View>());
    m_listView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_listView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    m_listView->setRefreshHeader(ui::RefreshHeader::create(ui::weakly(self, &CPCourseViewController::loadNewData)));
    view()->addSubview(m_listView);
}

void CPCourseViewController::setWeekLabel(core::Date date)
{
    m_weekLabel->setText(core::formatString("%@ (%@)", { date2Str(date, "MM-dd"), weekdayStringFromDate(date) }));
}

// ---- Life cycle --------------------------------------------------------------------------------

void CPCourseViewController::viewWillAppear(bool animated)
{
    CPBaseViewController::viewWillAppear(animated);
    if (m_rightBtn) {
        m_rightBtn->updateUserheader();
        m_rightBtn->setIsOpen(false);
    }
    // The result is not needed, since the day is loaded at each appearance anyway. The call has to
    // come first, because it may move m_selectedDate to the new today.
    followToday();
    getUserDaySourceListInfo(m_selectedDate);
    OffLineSignViewController::tellOfUnreadableRecords();
}

void CPCourseViewController::viewDidDisappear(bool animated)
{
    CPBaseViewController::viewDidDisappear(animated);
    if (m_rightBtn)
        m_rightBtn->setIsOpen(false);
}

void CPCourseViewController::clickRightBarButton()
{
    openOfflineList();
}

void CPCourseViewController::openOfflineList()
{
    auto offline = std::make_shared<OffLineSignViewController>();
    offline->hidesBottomBarWhenPushed = true;
    if (auto* nav = navigationController())
        nav->pushViewController(offline, true);
}

void CPCourseViewController::loadNewData()
{
    followToday();
    getUserDaySourceListInfo(m_selectedDate);
}

// Returns true when the phone's day has changed since it was last noted. It moves the chosen day,
// the heading and the calendar but loads nothing; its callers follow it with
// getUserDaySourceListInfo.
bool CPCourseViewController::followToday()
{
    std::string today = dayStr(now());
    if (today == m_today)
        return false;
    // Taken before m_today is overwritten, as the comparison needs the old value. If the tab
    // showed Monday as today and Tuesday has begun, it moves to Tuesday; a picked Friday stays.
    bool wasToday = m_selectedDateStr == m_today;
    m_today = today;
    // Reminders are today's only.
    if (m_calendarManager)
        m_calendarManager->deleteMyEvents();
    auto calendar = m_calendar.lock();
    if (wasToday) {
        m_selectedDate = now();
        m_selectedDateStr = today;
        setWeekLabel(m_selectedDate);
        if (calendar)
            calendar->selectDate(m_selectedDate);
    } else if (calendar) {
        // The picked day stays; the calendar marks the new today.
        calendar->reloadData();
    }
    return true;
}

// ---- Calendar ----------------------------------------------------------------------------------

void CPCourseViewController::weekChooseAction()
{
    if (m_rightBtn)
        m_rightBtn->setIsOpen(false);
    // The animation works with this copy, so it makes no difference to it that the flag is flipped
    // below.
    bool wasShown = m_isShowCanlendarView;
    ui::View::animate(0.5, [this, wasShown] {
        auto f = m_temp->frame();
        f.origin.y = wasShown ? kCalendarHiddenY : kBarHeight;
        m_temp->setFrame(f);
        // A calendar that was shown is now being hidden, so the old state serves as the `hidden`
        // argument.
        changeSubViewsFrameByWeek(wasShown);
    });
    m_isShowCanlendarView = !wasShown;
}

void CPCourseViewController::changeSubViewsFrameByWeek(bool hidden)
{
    double w = screenWidth();
    double h = screenHeight();
    // With the calendar open, the heading moves down by the calendar's height. The list is then
    // placed from the heading's lower edge, so the heading must be set first; the list gets
    // shorter by the same amount and still ends at the tab bar.
    m_headView->setFrame(ui::Rect { 0, hidden ? kBarHeight : kBarHeight + kCalendarHeight, w, 40 });
    m_listView->setFrame(ui::Rect { 0, m_headView->maxY(), w, h - m_headView->maxY() - kTabBarHeight });
    if (m_rightBtn)
        m_rightBtn->setCenter(ui::Point { w + 50, hidden ? 200.0 : 400.0 });
}

void CPCourseViewController::calendarDidSelectDate(ui::CalendarView&, core::Date date)
{
    setWeekLabel(date);
    // Both forms of the date are set before loading, because the requests and their replies read
    // them from the fields. The calendar stays open after a pick.
    m_selectedDateStr = dayStr(date);
    m_selectedDate = date;
    getUserDaySourceListInfo(date);
}

// ---- Day list ----------------------------------------------------------------------------------

void CPCourseViewController::reloadList()
{
    if (m_listView)
        m_listView->reloadData();
}

void CPCourseViewController::endRefreshing()
{
    if (m_listView && m_listView->refreshHeader())
        m_listView->refreshHeader()->endRefreshing();
}

// Lessons come first and sign records second. Stored lessons lead straight to the record step, and
// missing ones are downloaded, with the reply going on to that step. A future day ends after its
// lessons, as it has no records.
void CPCourseViewController::getUserDaySourceListInfo(core::Date date)
{
    // Raising the number makes replies still on their way to earlier loads count as outdated.
    ++m_load;
    // The timers belong to rows of the list being replaced; drawing the new rows starts those that
    // are needed.
    stopCountdowns();
    // Only a student has a day list; other accounts see no rows whatever is stored.
    if (!dateArray.is_array()) {
        reloadList();
        endRefreshing();
        return;
    }
    // The list is emptied and drawn at once, so the previous day's lessons do not stand under the
    // new date while a request runs.
    dateArray = core::Value::array();
    reloadList();
    std::string day = dayStr(date);
    switch (DayLessons::dayOf(date, now())) {
    case DayLessons::Day::Today:
        // Stored rows for today are used just when the stamp names this day. With another stamp,
        // or with no rows, the lessons are asked for again.
        if (DayLessons::todayCourseStamp() == day) {
            dateArray = DayLessons::storedRows(day, false);
            if (!dateArray.empty())
                getUserDayRecordListInfo(m_selectedDate);
            else
                requestUserDaySourceListInfo(day, false);
        } else {
            requestUserDaySourceListInfo(day, false);
        }
        break;
    case DayLessons::Day::Past:
        // For a past day no stamp is consulted: stored rows, if there are any, are taken as they
        // are.
        dateArray = DayLessons::storedRows(day, false);
        if (!dateArray.empty()) {
            getUserDayRecordListInfo(date);
            // Draws the lessons now, since the record step may have started a request that redraws
            // much later.
            reloadList();
        } else {
            requestUserDaySourceListInfo(day, false);
        }
        break;
    case DayLessons::Day::Future:
        dateArray = DayLessons::storedRows(day, true);
        if (!dateArray.empty()) {
            // No record step follows for a future day, so the pull-down indicator is ended here.
            endRefreshing();
            reloadList();
        } else {
            requestUserDaySourceListInfo(day, true);
        }
        break;
    }
}

void CPCourseViewController::requestUserDaySourceListInfo(const std::string& day, bool future)
{
    using Screen = CPCourseViewController;
    // Both values are kept as they are now. By the time the reply comes, the user may have picked
    // another day, which changes the fields.
    unsigned load = m_load;
    std::string selected = m_selectedDateStr;
    // A reply to a load that another one has replaced since changes nothing on screen.
    auto finish = [load](Screen& s, const Reply&) {
        if (load != s.m_load)
            return;
        s.endRefreshing();
        s.reloadList();
    };
    request<Screen>([day, selected](auto done) { DayLessons::downloadLessons(day, selected, done); },
        { .ok =
                [load, future](Screen& s, const Reply&) {
                    if (load != s.m_load)
                        return;
                    // The rows are not taken from the reply but read back from the store, with the
                    // same call a load without a request uses.
                    s.dateArray = DayLessons::storedRows(s.m_selectedDateStr, future);
                    if (future) {
                        s.endRefreshing();
                        s.reloadList();
                    } else {
                        // The indicator is left running, because the record step ends it on each
                        // of its paths.
                        s.getUserDayRecordListInfo(s.m_selectedDate);
                    }
                },
            .refused = finish,
            .failed = finish },
        { .loading = true, .toastRefusal = false });
}

// Second step of a load, working on the lessons already in dateArray. It either finds the records
// on the phone and draws the list, or asks the server for them.
void CPCourseViewController::getUserDayRecordListInfo(core::Date date)
{
    std::string day = dayStr(date);
    switch (DayLessons::dayOf(date, now())) {
    case DayLessons::Day::Today:
        // As with the lessons, today's stored records count just when their stamp names this day.
        if (DayLessons::todayRecordStamp() == day) {
            readStoredDay(day, true);
            // This has to follow readStoredDay, since the reminders are made from the rows it has
            // just put into dateArray.
            m_calendarManager->addMyEventWithArray(dateArray, day);
            endRefreshing();
            reloadList();
            // Asked last, when the list already stands with what the phone knows. Whatever the
            // server adds arrives later through the notification and readDayAgain.
            askAboutUnheardSigns(day, true);
        } else {
            requestUserSourceSignListInfo(day, true);
        }
        break;
    case DayLessons::Day::Past:
        if (DayLessons::hasStoredRecords(day)) {
            // The caller has already put the stored rows into dateArray, so a redraw is enough.
            endRefreshing();
            reloadList();
            askAboutUnheardSigns(day, false);
        } else {
            requestUserSourceSignListInfo(day, false);
        }
        break;
    case DayLessons::Day::Future:
        endRefreshing();
        reloadList();
        break;
    }
}

void CPCourseViewController::requestUserSourceSignListInfo(const std::string& day, bool today)
{
    using Screen = CPCourseViewController;
    unsigned load = m_load;
    // A successful reply refills dateArray but draws nothing. Ending the indicator and redrawing
    // are left to .done, so that one has to run after .ok. Both check the load number, as either
    // could belong to a day no longer shown.
    request<Screen>([day, today](auto done) { DayLessons::downloadRecords(day, today, done); },
        { .ok =
                [load, today, day](Screen& s, const Reply&) {
                    if (load != s.m_load)
                        return;
                    s.readStoredDay(today ? day : s.m_selectedDateStr, today);
                },
            .done =
                [load](Screen& s, const Reply&) {
                    if (load != s.m_load)
                        return;
                    s.endRefreshing();
                    s.reloadList();
                } },
        { .loading = true });
}

void CPCourseViewController::askAboutUnheardSigns(const std::string& day, bool today)
{
    // The phone holds the day, but the server may hold a sign whose answer never came: its records are
    // asked for, and what they bring to a row is read again (kSignsFromServerNotification). The
    // student asked for nothing: no overlay, and a failure (no network, say) is no news, never told
    // after the end of a sign as if that sign had failed.
    if (DayLessons::hasUnheardSigns(day))
        DayLessons::downloadRecords(day, today, nullptr);
}

void CPCourseViewController::readDayAgain(const core::Value& days)
{
    // A list still loading reads the store when its downloads are done; a future day has no records.
    if (!dateArray.is_array() || dateArray.empty() || !days.is_array()
        || std::find(days.begin(), days.end(), core::Value(m_selectedDateStr)) == days.end())
        return;
    auto shown = DayLessons::dayOf(m_selectedDate, now());
    if (shown == DayLessons::Day::Future)
        return;
    // Goes through readStoredDay so that today's rows keep their special order after the update.
    // Any lesson missing from the list before can come in here too, as the whole day is read
    // again.
    readStoredDay(m_selectedDateStr, shown == DayLessons::Day::Today);
    reloadList();
}

// Replaces the rows with those in the store. Today's are then put in an order that depends on the
// present time; if sequenceCourseList returns nothing, the stored order stays.
void CPCourseViewController::readStoredDay(const std::string& day, bool today)
{
    dateArray = DayLessons::storedRows(day, false);
    if (today)
        if (auto ordered = DayLessons::sequenceCourseList(dateArray, now()))
            dateArray = std::move(*ordered);
}

// The pointer leads into dateArray, so the callers can change the row through it. Use it at once:
// replacing dateArray, as a load does, leaves it dangling.
core::Value* CPCourseViewController::getCourseBeSignedOK(const std::string& key)
{
    return DayLessons::getCourseBeSignedOK(dateArray, key);
}

// Row numbers change when a day is read again or reordered, so the countdown timers keep the
// lesson's key and look up its row at each tick.
std::optional<int> CPCourseViewController::rowOfKey(const std::string& key) const
{
    if (!dateArray.is_array())
        return std::nullopt;
    for (size_t i = 0; i < dateArray.size(); ++i)
        if (core::textAt(dateArray[i], "pk_kestro_syllabus_user") == key)
            return static_cast<int>(i);
    return std::nullopt;
}

// ---- Rows and countdowns -----------------------------------------------------------------------

int CPCourseViewController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return dateArray.is_array() ? static_cast<int>(dateArray.size()) : 0;
}

ui::TableViewCellPtr CPCourseViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = CourseListCell::cellWithTableView(tableView, indexPath);
    if (indexPath.row == 0)
        cell->setBackgroundColor(ui::Color::white());
    // Taken by reference, since a mark may be written into the row below.
    auto& row = dateArray[static_cast<size_t>(indexPath.row)];
    if (isToday(m_selectedDate)) {
        // The stored time has no seconds: "08:50" becomes "08:50:00" to fit the format. A text
        // that still does not parse leaves `begins` empty, and the row gets no countdown.
        auto begins = str2Date(core::textAt(row, "begin_time") + ":00", "HH:mm:ss");
        auto nowTime = timeOfDay(now());
        std::optional<core::Date> opens;
        if (begins)
            opens = str2Date(date2Str(begins->addingSeconds(-kCountdownSeconds), "HH:mm:ss"), "HH:mm:ss");
        // The countdown runs strictly between the two times. Were kCountdownSeconds 900, a lesson
        // at 08:50 would show it after 08:35 and until just before 08:50.
        if (begins && opens && nowTime && *nowTime < *begins && *nowTime > *opens) {
            cell->setIsShowTime(true);
            // The time left now, not the box's first text until the next tick: a row drawn again
            // (the tab shown again, a reload) would show a quarter of an hour for a second.
            auto left = static_cast<long long>(std::floor(begins->seconds - nowTime->seconds));
            // Seconds are split into minutes and the rest: 605 left gives 10 and 5.
            cell->showTime()->setText(core::LF("CP_VMINVSECONDS", { left / 60, left % 60 }));
            std::string key = core::textAt(row, "pk_kestro_syllabus_user");
            // A row can be drawn many times while its countdown runs. Looking up the key first
            // keeps it to one timer per lesson.
            if (!m_tickers.count(key)) {
                // The start time travels with the timer as text, so a tick does not depend on the
                // row still being in the list.
                std::string endTime = date2Str(*begins, "HH:mm:ss");
                auto self = core::sharedFrom(*this);
                m_tickers[key] = core::RunLoop::main().scheduleTimer(1.0, true,
                    ui::weakly(self, [key, endTime](CPCourseViewController& s, core::Timer&) { s.timerFireMethod(key, endTime); }));
            }
        }
    } else {
        cell->setIsShowTime(false);
        // This branch is not today, so a date before now is a past day. The mark goes into
        // dateArray and must be set before the cell is filled from the row just below.
        if (m_selectedDate < now())
            row["isCourseTimeOut"] = 1;
    }
    cell->configCourseCellWithInfo(row);
    return cell;
}

// One tick of a lesson's countdown: it either updates the time in the cell or, when the start is
// reached, ends the timer and has the row drawn anew without the countdown.
void CPCourseViewController::timerFireMethod(const std::string& key, const std::string& endTime)
{
    auto begins = str2Date(endTime, "HH:mm:ss");
    auto nowTime = timeOfDay(now());
    auto row = rowOfKey(key);
    std::shared_ptr<CourseListCell> cell;
    // A row scrolled out of sight may have no cell. The timer then runs on without drawing, and
    // later ticks show the time once the cell is back.
    if (row && m_listView)
        cell = std::dynamic_pointer_cast<CourseListCell>(m_listView->cellForRowAtIndexPath(ui::IndexPath { 0, *row }));
    // If either time cannot be read, 0 is left and the countdown ends. At 08:49:30 a lesson at
    // 08:50 has 30 seconds left; at 08:50:00 it has 0 and goes on to the clean-up.
    long long left = begins && nowTime ? static_cast<long long>(std::floor(begins->seconds - nowTime->seconds)) : 0;
    if (left > 0) {
        if (cell)
            cell->showTime()->setText(core::LF("CP_VMINVSECONDS", { left / 60, left % 60 }));
        return;
    }
    // The entry is removed before the row is reloaded, so the map no longer holds the key when the
    // cell is set up again.
    if (auto it = m_tickers.find(key); it != m_tickers.end()) {
        it->second->invalidate();
        m_tickers.erase(it);
    }
    if (cell)
        cell->setIsShowTime(false);
    // The row may be gone by now (another day, a shorter list): then there is nothing to redraw.
    if (row && m_listView)
        m_listView->reloadRowsAtIndexPaths({ ui::IndexPath { 0, *row } }, ui::TableViewRowAnimation::None);
}

void CPCourseViewController::stopCountdowns()
{
    for (auto& [key, timer] : m_tickers)
        if (timer)
            timer->invalidate();
    m_tickers.clear();
}

void CPCourseViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    // The data may have been replaced since the row was drawn, so the index is checked against the
    // present rows before it is used.
    if (!dateArray.is_array() || indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= dateArray.size())
        return;
    // The row's fields are put into a SourceInfo of their own, so the detail screen does not look
    // into dateArray, which a later load replaces.
    auto detail = record_routes::lessonDetail(ModelMapper::fill<SourceInfo>(dateArray[static_cast<size_t>(indexPath.row)]));
    detail->hidesBottomBarWhenPushed = true;
    if (auto* nav = navigationController())
        nav->pushViewController(detail, true);
}

// ---- Menu --------------------------------------------------------------------------------------

void CPCourseViewController::classListRightBtnDidClickOpen()
{
    if (m_rightBtn)
        m_rightBtn->setIsOpen(true);
}

void CPCourseViewController::classListRightBtnDidClickClose()
{
    if (m_rightBtn)
        m_rightBtn->setIsOpen(false);
}

void CPCourseViewController::swipeGestureHappen(unsigned direction)
{
    if (m_rightBtn && m_rightBtn->isOpen() && direction == ui::SwipeRight)
        m_rightBtn->setIsOpen(false);
}

void CPCourseViewController::startLeave()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    auto form = record_routes::askLeave();
    form->hidesBottomBarWhenPushed = true;
    nav->pushViewController(form, true);
}

void CPCourseViewController::classListRightBtnDidClickBtnWithTag(int index)
{
    // The check stands before the switch, so signing in, signing out and asking for leave are all
    // held back on a phone that is not the account's.
    if (!checkDevice())
        return;
    switch (index) {
    case 0:
        startSignIn();
        break;
    case 1:
        startSignOut();
        break;
    case 2:
        startLeave();
        break;
    default:
        break;
    }
}

// Tells whether this phone may act for the account, and shows the reason when it may not. The
// account's client_id has to equal this phone's identifier.
bool CPCourseViewController::checkDevice()
{
    auto user = LoginUserInfo::dictionary();
    std::string userCode = core::textAt(user, "user_code");
    std::string clientId = core::textAt(user, "client_id");
    // Demo accounts are let through before their client_id is looked at, so they work without a
    // bound phone.
    if (AppConfig::current()->isDemoAccount(userCode))
        return true;
    // Tested before the comparison: an empty value would also fail to match, but the user should
    // read that no device is bound yet, not that the wrong one is in use.
    if (clientId.empty()) {
        showToast(core::L("CP_FIRST_BOUNDDEVICE"));
        return false;
    }
    if (clientId != DeviceIDManager::getSSID()) {
        showToast(core::L("CP_DEVICENOMATCH_ACCOUNT"));
        return false;
    }
    return true;
}

// ---- Sign-in and sign-out ----------------------------------------------------------------------

std::shared_ptr<LessonSignFlow> CPCourseViewController::makeFlow(LessonSignFlow::Kind kind)
{
    auto flow = LessonSignFlow::make(kind);
    auto self = core::sharedFrom(*this);
    // Offline as the tab counts it; once the tab is gone, as the phone's reachability says.
    flow->isOffline = [weak = std::weak_ptr<CPCourseViewController>(self)] {
        auto s = weak.lock();
        return s ? s->networkStatus() == 0 : !net::Reachability::shared().isReachable();
    };
    flow->faceCheck = std::static_pointer_cast<LessonSignFaceCheck>(self);
    flow->observe(self, ui::weakly(self, [kind](CPCourseViewController& s, const LessonSignFlow& f) {
        // The loading overlay is brought in line with the flow first, then the handler for the
        // flow's kind looks at its state.
        s.showSignBusy(f.busy());
        if (kind == LessonSignFlow::Kind::SignIn)
            s.signInChanged(f);
        else
            s.signOutChanged(f);
    }));
    return flow;
}

void CPCourseViewController::showSignBusy(bool busy)
{
    // A flow reports each change, often with the same busy value. Acting just on a difference
    // keeps the calls that show and hide the overlay in pairs.
    if (busy == m_signBusy)
        return;
    m_signBusy = busy;
    if (busy)
        showLoading();
    else
        hideLoading();
}

void CPCourseViewController::startSignIn()
{
    // The sign-in flow is made once and started again on later taps, whereas startSignOut makes a
    // new flow each time.
    if (!m_signIn)
        m_signIn = makeFlow(LessonSignFlow::Kind::SignIn);
    m_signIn->start();
}

void CPCourseViewController::verifyFace(std::function<void(LessonSignFaceCheck::Result)> answer)
{
    // The answer is kept until the camera screen reports through sendResult, which hands the
    // result on to the waiting flow.
    m_faceAnswer = std::move(answer);
    auto face = std::make_shared<DJCameraViewController>();
    face->style = DJCameraViewController::kStyleVerify;
    face->delegate = std::static_pointer_cast<DJCameraViewControllerDelegate>(
        core::sharedFrom(*this));
    face->hidesBottomBarWhenPushed = true;
    if (auto* nav = navigationController())
        nav->pushViewController(face, true);
}

void CPCourseViewController::sendResult(int result)
{
    using Result = LessonSignFaceCheck::Result;
    // The stored answer is taken out before it is called, so a second report finds none and does
    // nothing, and a new check begun from within the call can store its own. A result of 1 is a
    // match, kNoFaceEnrolled has its own outcome, and other values count as no match.
    if (auto answer = std::exchange(m_faceAnswer, nullptr))
        answer(result == 1 ? Result::Matched : result == kNoFaceEnrolled ? Result::NoFaceEnrolled : Result::NotMatched);
}

namespace {
// A toast of the tab.
std::function<void(CPCourseViewController&)> tabToast(std::string text)
{
    return [text = std::move(text)](CPCourseViewController& s) { s.showToast(core::Value(text)); };
}
} // namespace

void CPCourseViewController::tell(std::function<void(CPCourseViewController&)> news)
{
    // The student may have gone to another tab or a screen above this one while a flow waited: a
    // toast drawn out of sight is never seen, and an alert's way on starts from this tab.
    if (news)
        tellWhenShown([this, news = std::move(news)] { news(*this); });
}

// Turns a state of the sign-in flow into what the student is told. Refusals and most failures
// become a toast, a stored sign also updates the day list, and states without news fall through to
// the default.
void CPCourseViewController::signInChanged(const LessonSignFlow& flow)
{
    using State = LessonSignFlow::State;
    using Refusal = LessonSignFlow::Refusal;
    using Failure = LessonSignFlow::Failure;
    switch (flow.state()) {
    case State::Refused:
        switch (flow.refusal()) {
        case Refusal::FaceMismatch:
            tell(tabToast(core::L("CP_FACENOMATCH_USER")));
            break;
        case Refusal::NoFace:
            // The camera has said that no face is enrolled; that stays.
            break;
        case Refusal::NoBeacons:
            tell(tabToast(core::L("CP_NOBEACON_LESSON")));
            break;
        case Refusal::Server:
            // The server's own wording is preferred; the general text stands in when it sent none.
            tell(tabToast(flow.reply().info().empty() ? core::L("CP_DATAEXCEPTION") : flow.reply().info()));
            break;
        case Refusal::NoStore:
            tell(tabToast(core::L("CP_LESSONS_CANNOT_KEEP")));
            break;
        default:
            tell(tabToast(core::L("CP_NEWCOURSE_NOSIGN")));
            break;
        }
        break;
    case State::Failed:
        switch (flow.failure()) {
        case Failure::Store:
            tell(tabToast(core::L("CP_SIGN_SAVEFAIL")));
            break;
        case Failure::Request:
            tell(tabToast(core::L("CP_DATAEXCEPTION")));
            break;
        case Failure::ScanStopped:
            tell(tabToast(core::L("CP_SIGNIN_SCANSTOPPED")));
            break;
        case Failure::LoggedOut:
            // The logout that ended it tells it.
            break;
        case Failure::ScanError:
            // The scan error is compared now and just the result is kept, because the news may be
            // shown much later, when the flow can already be in another state.
            tell([radioOff = flow.scanError() == core::L("CP_FAILOPEN_BLUETOOTH")](CPCourseViewController& s) {
                s.showToast(core::Value(core::L("CP_NOSEARCH_CALLGOD")));
                // A radio that stayed off is said by the toast alone.
                if (!radioOff)
                    s.showTabAlert(4001, core::L("CP_SCANERROR"), core::L("CP_NOACCESS_BLUETOOTH"), core::L("CP_NEWSET"), core::L("CP_OK"));
            });
            break;
        default:
            tell(tabToast(core::L("CP_NOSEARCH_CALLGOD")));
            break;
        }
        break;
    case State::Stored:
        // The day list follows the phone's record at once, whoever looks.
        if (flow.offline() || flow.recordStored())
            applyRecordToDayList(flow.record());
        // A sign kept on the phone gets an alert in place of the success toast. Its second button
        // opens the offline list through tag 30001.
        if (flow.offline()) {
            tell([](CPCourseViewController& s) {
                s.showTabAlert(30001, core::L("CP_SIGNSUCCESS"), core::L("CP_NONET_SIGN"), core::L("CP_CANCLE"), core::L("CP_CONFIRMS"));
            });
            break;
        }
        tell(tabToast(core::L("CP_SIGN_SUCCESS")));
        break;
    default:
        break;
    }
}

void CPCourseViewController::applyRecordToDayList(const core::Value& record)
{
    // The record's fields are written over the row with the same key, apart from "ask_leave_num",
    // which keeps the row's value. If the lesson is not in the shown day, no row is found and the
    // list is just redrawn.
    if (auto* row = getCourseBeSignedOK(core::textAt(record, "pk_kestro_syllabus_user"))) {
        for (auto it = record.begin(); it != record.end(); ++it)
            if (it.key() != "ask_leave_num")
                (*row)[it.key()] = it.value();
    }
    reloadList();
}

void CPCourseViewController::startSignOut()
{
    // A sign-out under way (its time asked, its beacon looked for or its request out, maybe on the
    // sign-out screen the student has left) answers first.
    if (m_signOut && m_signOut->busy()) {
        showToast(core::Value(core::L("CP_SIGNOUT_UNDERWAY")));
        return;
    }
    // A fresh flow for each sign-out, since the previous one may have been handed to a sign-out
    // screen and is no longer observed by the tab.
    m_signOut = makeFlow(LessonSignFlow::Kind::SignOut);
    m_signOut->start();
}

// Follows a sign-out up to the rating step. From there openSignOutScreen hands the flow on and
// ends this observation.
void CPCourseViewController::signOutChanged(const LessonSignFlow& flow)
{
    switch (flow.state()) {
    case LessonSignFlow::State::Refused:
        tell(tabToast(core::L(flow.refusal() == LessonSignFlow::Refusal::NoStore ? "CP_LESSONS_CANNOT_KEEP" : "CP_COURSE_SIGNOUTSUCCESS")));
        break;
    case LessonSignFlow::State::Rating:
        // Before the lesson's end the student is asked first, and the alert's second button (tag
        // 998) leads on; after it, the sign-out screen opens directly. The lesson's name is copied
        // now because the alert may appear later.
        if (flow.beforeLessonEnd()) {
            tell([lesson = core::textAt(flow.lesson(), "lesson_name")](CPCourseViewController& s) {
                s.showTabAlert(998, core::L("CP_SIGNOUT"), core::LF("CP_SIGNOUT_TIP", { lesson }), core::L("CP_CANCLE"),
                    core::L("CP_CONFIRMS"));
            });
            break;
        }
        tell([](CPCourseViewController& s) { s.openSignOutScreen(); });
        break;
    default:
        break;
    }
}

void CPCourseViewController::openSignOutScreen()
{
    // This call can come late, from waiting news or an alert's button. By then the flow may have
    // been replaced or have moved on, so the screen opens just while the flow still waits for the
    // rating.
    if (!m_signOut || m_signOut->state() != LessonSignFlow::State::Rating)
        return;
    auto screen = std::make_shared<CrouseSignOutController>();
    screen->hidesBottomBarWhenPushed = true;
    screen->delegate = std::static_pointer_cast<CrouseSignOutControllerDelegate>(
        core::sharedFrom(*this));
    screen->canBeSignedCourseDic = m_signOut->lesson();
    // The sign-out screen shows the rest of the flow; the tab hears of it through the delegate, and
    // stands in for the screen once the student has left it.
    screen->flow = m_signOut;
    m_signOut->stopObserving(this);
    if (auto* nav = navigationController())
        nav->pushViewController(screen, true);
}

void CPCourseViewController::upDateDBAfterSignOutOK(const core::Value& report)
{
    // The sign-out flow had the record stored before it reported; the day list follows it.
    auto record = LessonSign::storedSignOut(report);
    // Here all fields of the record are copied, "ask_leave_num" included, unlike in
    // applyRecordToDayList.
    if (auto* row = getCourseBeSignedOK(core::textAt(record, "pk_kestro_syllabus_user")))
        for (auto it = record.begin(); it != record.end(); ++it)
            (*row)[it.key()] = it.value();
    // Drawn at once: the student may be looking at the tab (having left the sign-out screen).
    reloadList();
    // Kept on the phone: without a network, or with one but no answer from the server.
    if (core::intAt(record, "course_signed_out_off_line") == 1)
        showTabAlert(30001, core::L("CP_SIGNOUTSUCCESS"), core::L(networkStatus() == 0 ? "CP_NONET_SIGNOUT" : "CP_NOSERVER_SIGNOUT"),
            core::L("CP_CANCLE"), core::L("CP_CONFIRMS"));
}

// ---- Alerts ------------------------------------------------------------------------------------

void CPCourseViewController::showTabAlert(int tag, const std::string& title, const std::string& message,
    const std::string& first, const std::string& second)
{
    // `first` becomes button 0 and `second` button 1, the one alertViewClickedButtonAtIndex acts
    // on.
    auto alert = std::make_shared<ui::AlertView>(title, message, first, std::vector<std::string> { second });
    // The tag travels with the callback, so one handler serves all of the tab's alerts. The tab is
    // held weakly, and a button pressed after it is gone does nothing.
    alert->onButton = ui::weakly(*this, [tag](CPCourseViewController& s, int index) { s.alertViewClickedButtonAtIndex(tag, index); });
    alert->show();
}

void CPCourseViewController::alertViewClickedButtonAtIndex(int tag, int index)
{
    if (index != 1)
        return;
    // The tags tie an alert to its action: 998 is the early sign-out, 30001 a sign kept on the
    // phone and 4001 a failed scan. A new tag passed to showTabAlert needs a case here, or its
    // button does nothing.
    switch (tag) {
    case 998:
        openSignOutScreen();
        break;
    case 30001:
        openOfflineList();
        break;
    case 4001:
        ui::Application::shared().openURL(kBluetoothSettingsURL);
        break;
    default:
        break;
    }
}

KESTRO_REGISTER_SCREEN(CPCourseViewController)

} // namespace kestro
