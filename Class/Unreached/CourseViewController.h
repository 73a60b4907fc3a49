#pragma once
// The week-grid timetable: seven day columns by twelve lesson sections with one coloured block per
// lesson, a day view with one page per weekday listing its sections, and a pull-down strip of the
// weeks 1 to 25 to choose the week shown and mark the current teaching week ("currentWeek"). Its
// lessons come from the timetable files of the app ("courses.json" and "courses-1.json", read in
// turn by every load of the process), not from the server. The term chooser is one bar button away.
//
// Views are found again by tag: strip items 250..274 (week + 249), the title button 110, the header
// day buttons 9000..9006 and the day tables 10000..10006 (Monday to Sunday).

#include "Class/Unreached/WeekCourse.h"
#include "Class/Widget/LoadingHUD.h"

#include "Platform/Core/Value.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class CourseViewController : public ui::ViewController,
                             public WeekChoseViewDelegate,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate,
                             public ui::AlertViewDelegate {
public:
    static constexpr int kWeekTagBase = 249;
    static constexpr int kTitleButtonTag = 110;
    static constexpr int kHeaderTagBase = 9000;
    static constexpr int kDayTableTagBase = 10000;
    static constexpr double kSectionHeight = 50;
    static constexpr double kStripHeight = 60;
    static constexpr const char* kCurrentWeekKey = "currentWeek";
    static constexpr const char* kTermReturnWeekKey = "CURRENTWEEK";

    CourseViewController();
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void loadBaseData();
    void initNavigationBar();
    void initDayView();
    void initWeekView();
    void initWeekChoseView();

    // Shows the loading overlay, and 1.5 s later reads the next timetable file for the week.
    void loadNetDataWithWeek(const std::string& week);
    // Reads the next timetable file; a file without a timetable leaves the blocks of the last load.
    // The overlay is hidden either way.
    void loadLoacalData(const std::string& week);
    // The lessons of a file's day objects for the week, handed to handleData().
    void handleWeek(const core::Value& days, const std::string& week);
    void handleData(const std::vector<WeekCoursePtr>& courses);

    // The lesson records of a file's day objects, in file order.
    static std::vector<WeekCoursePtr> coursesOfDays(const core::Value& days, const std::string& week);
    // The seven day lists, Monday first (each of twelve empty sections without a list).
    static std::vector<std::vector<WeekCoursePtr>> getCoursesWithServerData(const std::vector<WeekCoursePtr>* courses);
    static std::vector<WeekCoursePtr> getDayCoursesByWeekDay(const std::string& day, const std::vector<WeekCoursePtr>* courses);
    // "1" for "monday" .. "7" for "sunday"; other texts unchanged.
    static std::string dayNumberOfWeekDay(const std::string& name);
    // "r,g,b" at alpha 0.5; light grey for fewer than three parts.
    static ui::Color handleRandomColorStr(const std::string& text);
    // The resource the next load reads ("courses" or "courses-1"), without reading it.
    static std::string nextTimetableResource();

    void courseClick() { }
    void dayOrWeekAction();
    void weekChooseAction();
    void tapAction(int tag) override;
    void setCurrentWeek(const std::string& number) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    void bounceTargetView(const std::shared_ptr<ui::View>& view);
    void changeSubViewsFrameByWeek(bool stripWasShown);
    void termAction();
    void backAction();
    void showHUD(const std::string& text, bool dim);
    void hideHUD();

    // Day pages.
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::vector<std::string>& colors() const { return m_colors; }
    const std::vector<std::string>& horTitles() const { return m_horTitles; }
    const std::vector<std::vector<WeekCoursePtr>>& dataArray() const { return m_dataArray; }
    int clickTag() const { return m_clickTag; }
    int currentWeekTag() const { return m_currentWeekTag; }
    bool weekChoseViewShow() const { return m_weekChoseViewShow; }
    const std::shared_ptr<ui::View>& dayView() const { return m_dayView; }
    const std::shared_ptr<ui::View>& weekView() const { return m_weekView; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<ui::ScrollView>& weekScrollView() const { return m_weekScrollView; }
    const std::shared_ptr<ui::ScrollView>& weekChoseScrollView() const { return m_weekChoseScrollView; }
    const std::shared_ptr<ui::Label>& sliderLabel() const { return m_sliderLabel; }
    const std::shared_ptr<ui::Label>& backLabel() const { return m_backLabel; }
    const std::shared_ptr<ui::Button>& titleButton() const { return m_titleButton; }
    const std::shared_ptr<ui::Button>& dayWeekButton() const { return m_dayWeekButton; }
    const std::shared_ptr<ui::Button>& termButton() const { return m_termButton; }
    const std::shared_ptr<ui::LoadingOverlay>& hud() const { return m_HUD.overlay(); }
    std::shared_ptr<WeekChoseView> weekItem(int week) const;
    std::vector<std::shared_ptr<CourseButton>> courseButtons() const;

private:
    std::shared_ptr<ui::View> makeHeader(bool weekBody);
    bool isTodayHeader(int index) const;
    void setTitleForWeek(const std::string& week);
    void closeStrip(std::function<void(bool)> completion = {});
    void markPage(int page);

    double m_W = 0;
    double m_H = 0;
    double m_h = 0;
    double m_c = 0;
    std::vector<std::string> m_colors;
    std::vector<std::string> m_horTitles;
    int m_todayMonth = 0;
    int m_todayDay = 0;
    std::vector<std::vector<WeekCoursePtr>> m_dataArray;
    int m_clickTag = 0;
    int m_currentWeekTag = 0;
    bool m_weekChoseViewShow = false;
    std::shared_ptr<ui::View> m_dayView;
    std::shared_ptr<ui::View> m_weekView;
    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::shared_ptr<ui::ScrollView> m_weekScrollView;
    std::shared_ptr<ui::ScrollView> m_weekChoseScrollView;
    std::shared_ptr<ui::Label> m_sliderLabel;
    std::shared_ptr<ui::Label> m_backLabel;
    std::shared_ptr<ui::ImageView> m_bgImageView;
    std::shared_ptr<ui::Button> m_titleButton;
    std::shared_ptr<ui::Button> m_dayWeekButton;
    std::shared_ptr<ui::Button> m_termButton;
    LoadingHUD m_HUD;
    std::vector<std::shared_ptr<ui::TableView>> m_dayTables;
    std::vector<std::shared_ptr<ui::View>> m_dayHeaders;
    std::vector<std::shared_ptr<ui::View>> m_weekHeaders;
};

} // namespace kestro
