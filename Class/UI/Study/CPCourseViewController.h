#pragma once
// The study tab: the lessons of one chosen day. Under the bar a date band names the day; a tap on it
// (or on its calendar icon) slides a month calendar down from under the bar to pick another day. The
// list shows a row per lesson with the student's sign status and, for a lesson of today that begins
// within 15 minutes, a countdown. Students also get the floating action menu (sign in, sign out,
// leave), each action guarded by the check that this device is the one bound to the account. The
// right bar button opens the list of signs made without a network.
//
// Each appearance loads the selected day (DayLessons has the store and stamp rules): today from the
// store when today's lessons and records are stored already, else from the server; other days from
// the store, asking the server only when it holds none. A day with a sign whose answer the phone
// never heard asks the server for its records whatever is stored.
//
// The tab follows the date: when the day changes (at midnight while the tab is shown, as the app
// comes back to the front, or when the tab next appears or is pulled down), a tab whose day was
// today moves to the new today (band, calendar and list), and the day shown is loaded again; a day
// the student picked in the calendar stays picked. Calendar reminders of the day before go.

#include "App/CPBaseViewController.h"
#include "Class/Service/LessonSignFlow.h"
#include "Class/Widget/ClassListRightBtn.h"
#include "Class/UI/Study/CrouseSignOutController.h"
#include "Class/UI/Study/DJCameraViewController.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/UI/CalendarView.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TableView.h"

#include <map>
#include <memory>
#include <string>

namespace kestro {

class CalendarAndEventsManager;
class CourseListCell;

class CPCourseViewController : public CPBaseViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ClassListRightBtnDelegate,
                               public ui::CalendarViewDataSource,
                               public ui::CalendarViewDelegate,
                               public LessonSignFaceCheck,
                               public DJCameraViewControllerDelegate,
                               public CrouseSignOutControllerDelegate {
public:
    static constexpr double kRowHeight = 155;
    static constexpr double kTabBarHeight = 49;
    static constexpr double kCalendarHeight = 200;
    // How far the calendar's container hides under the bar.
    static constexpr double kCalendarHiddenY = -136;
    static constexpr double kCountdownSeconds = 900;

    CPCourseViewController();
    ~CPCourseViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutNavigationBar() override;
    // The offline list.
    void clickRightBarButton() override;

    // Loads the day again (the list's pull-to-refresh).
    void loadNewData();
    // Shows or hides the calendar.
    void weekChooseAction();
    // Places the date band, the list and the menu for the calendar hidden (true) or shown (false).
    void changeSubViewsFrameByWeek(bool hidden);
    // Loads a day: from the store or the server by the day-list rules.
    void getUserDaySourceListInfo(core::Date date);

    // Date helpers shared by the tab's sign-in and sign-out.
    static bool isToday(core::Date date);
    static std::string dayStr(core::Date date);
    static std::string date2Str(core::Date date, const std::string& format);
    static std::optional<core::Date> str2Date(const std::string& text, const std::string& format);
    // Whole minutes between the two moments, as decimal text.
    static std::string getDifferenceBetween(core::Date first, core::Date second);
    // The weekday name of the date in the Gregorian calendar of the phone's zone.
    static std::string weekdayStringFromDate(core::Date date);

    // The day list row with this sign record key; nothing when none.
    core::Value* getCourseBeSignedOK(const std::string& key);

    // Menu host.
    void classListRightBtnDidClickOpen() override;
    void classListRightBtnDidClickClose() override;
    void classListRightBtnDidClickBtnWithTag(int index) override;
    // A swipe over the menu: a right swipe closes it when it is open.
    void swipeGestureHappen(unsigned direction);
    // The check before every menu action: passes for a demonstration account of the configuration
    // and when the account's bound device is this one; otherwise a toast says why and it fails.
    bool checkDevice();
    // What the menu's actions start: the sign-in and sign-out flows (LessonSignFlow has their order
    // of checks), which the tab observes and shows: the overlay while a flow is busy, a toast or an
    // alert for each outcome (told when the tab is shown: the student may have gone to another tab
    // or screen meanwhile), the day list row of a stored sign. The sign-out flow ends on the tab
    // with the lesson open for sign-out: a confirmation before the lesson's end, then the sign-out
    // screen takes the flow over, and the tab tells its end once the student has left that screen.
    // A second sign-out while one is under way says so. Leave waits for the leave form.
    virtual void startSignIn();
    virtual void startSignOut();
    // Pushes the leave form (bottom bar hidden).
    virtual void startLeave();

    // The face check of a sign-in: the face camera, whose answer goes to the flow.
    void verifyFace(std::function<void(LessonSignFaceCheck::Result)> answer) override;
    void sendResult(int result) override;
    // Sign-out steps.
    void openSignOutScreen();
    void upDateDBAfterSignOutOK(const core::Value& record) override;
    // The tab's alerts: 30001 (offline sign stored: open the offline list), 4001 (scan error: open
    // the Bluetooth settings), 998 (sign out before the end: open the sign-out screen). Only the
    // second button acts.
    void alertViewClickedButtonAtIndex(int tag, int index);
    static constexpr const char* kBluetoothSettingsURL = "prefs:root=General&path=Bluetooth";

    // The flows of the last sign-in and sign-out started here (null before the first).
    const std::shared_ptr<LessonSignFlow>& signInFlow() const { return m_signIn; }
    const std::shared_ptr<LessonSignFlow>& signOutFlow() const { return m_signOut; }

    // Table.
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // Calendar.
    int calendarNumberOfEventsForDate(ui::CalendarView&, core::Date) override { return 0; }
    void calendarDidSelectDate(ui::CalendarView& calendar, core::Date date) override;

    const std::shared_ptr<ui::View>& headView() const { return m_headView; }
    const std::shared_ptr<ui::Label>& weekLabel() const { return m_weekLabel; }
    const std::shared_ptr<ui::Button>& calendarBtn() const { return m_calendarBtn; }
    const std::shared_ptr<ui::TableView>& listView() const { return m_listView; }
    const std::shared_ptr<ui::ScrollView>& temp() const { return m_temp; }
    std::shared_ptr<ui::CalendarView> calendar() const { return m_calendar.lock(); }
    const std::shared_ptr<ClassListRightBtn>& rightBtn() const { return m_rightBtn; }
    bool isShowCanlendarView() const { return m_isShowCanlendarView; }
    core::Date selectedDate() const { return m_selectedDate; }
    const std::string& selectedDateStr() const { return m_selectedDateStr; }
    // The day list (a JSON array of row dictionaries); null for an account that is not a student.
    core::Value dateArray;
    // Lesson keys with a running countdown.
    size_t runningCountdowns() const { return m_tickers.size(); }

private:
    void configView();
    void setWeekLabel(core::Date date);
    // When the day is another than the one the tab last knew as today: a selected day that was
    // today becomes the new one. True when the day changed.
    bool followToday();
    void reloadList();
    void endRefreshing();
    void requestUserDaySourceListInfo(const std::string& day, bool future);
    void getUserDayRecordListInfo(core::Date date);
    void requestUserSourceSignListInfo(const std::string& day, bool today);
    // Downloads the records of a day the phone holds when a sign of it waits for its answer, quietly.
    void askAboutUnheardSigns(const std::string& day, bool today);
    void stopCountdowns();
    void timerFireMethod(const std::string& key, const std::string& endTime);
    std::optional<int> rowOfKey(const std::string& key) const;
    void showTabAlert(int tag, const std::string& title, const std::string& message, const std::string& first,
        const std::string& second);
    void openOfflineList();
    // Merges a stored sign record into its day list row and redraws.
    void applyRecordToDayList(const core::Value& record);
    // Downloaded records brought signs the stored ones lacked on `days`: the day shown, one of them,
    // is read from the store again.
    void readDayAgain(const core::Value& days);
    // The day list of a past day or today (in today's order) as the store holds it.
    void readStoredDay(const std::string& day, bool today);
    std::shared_ptr<LessonSignFlow> makeFlow(LessonSignFlow::Kind kind);
    // The overlay follows whether a sign flow of the tab is busy.
    void showSignBusy(bool busy);
    void signInChanged(const LessonSignFlow& flow);
    void signOutChanged(const LessonSignFlow& flow);
    // What a flow of the tab came to, told on the tab when it is shown.
    void tell(std::function<void(CPCourseViewController&)> news);

    std::shared_ptr<ui::View> m_headView;
    std::shared_ptr<ui::Label> m_weekLabel;
    std::shared_ptr<ui::Button> m_calendarBtn;
    std::shared_ptr<ui::TableView> m_listView;
    std::shared_ptr<ui::ScrollView> m_temp;
    std::weak_ptr<ui::CalendarView> m_calendar;
    std::shared_ptr<ClassListRightBtn> m_rightBtn;
    bool m_isShowCanlendarView = false;
    core::Date m_selectedDate;
    std::string m_selectedDateStr;
    // The day the tab last knew as today.
    std::string m_today;
    std::unique_ptr<CalendarAndEventsManager> m_calendarManager;
    // One ticker per lesson key.
    std::map<std::string, core::TimerRef> m_tickers;
    // Each load counts up; a reply to an earlier load only takes its overlay away.
    unsigned m_load = 0;
    std::shared_ptr<LessonSignFlow> m_signIn;
    std::shared_ptr<LessonSignFlow> m_signOut;
    // The face check's answer, until the face camera gives it.
    std::function<void(LessonSignFaceCheck::Result)> m_faceAnswer;
    bool m_signBusy = false;
};

} // namespace kestro
