#pragma once
// The week-grid timetable's lesson record, and the views that show it: a week number of the week
// strip (WeekChoseView), the coloured block of one lesson in the grid (CourseButton) and the row of
// one section in a day page (DayTableViewCell).

#include "Platform/Core/Value.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

#include <memory>
#include <string>

namespace kestro {

// One lesson of a timetable file, or an empty section of a day list.
class WeekCourse {
public:
    WeekCourse() = default;
    // Each property from its key ("weekDay" for day, "lessons" for lesson, "claRoom" for classRoom,
    // the others by their own names); a missing key leaves it empty.
    static std::shared_ptr<WeekCourse> initWithPropertiesDictionary(const core::Value& dictionary);
    // The properties one per line, "name : value".
    std::string description() const;

    std::string studentId;
    std::string term;
    std::string weeks;
    std::string day;        // "1" Monday .. "7" Sunday
    std::string lesson;     // first section
    std::string lessonsNum; // number of sections
    std::string courseCode;
    std::string courseName;
    std::string classRoom;
    std::string teacherName;
    std::string seWeek;
    std::string capter;     // section label of a day-list entry: "4" or "3-4"
    bool haveLesson = false;
};

using WeekCoursePtr = std::shared_ptr<WeekCourse>;

class WeekChoseViewDelegate {
public:
    virtual ~WeekChoseViewDelegate() = default;
    // The tag of the item tapped.
    virtual void tapAction(int tag) = 0;
    // The number of the item whose set button was tapped.
    virtual void setCurrentWeek(const std::string& number) = 0;
};

// One week number of the strip (50 x 60): tap to show that week; the chosen item that is not the
// current week offers a button to make it the current week.
class WeekChoseView : public ui::View {
public:
    explicit WeekChoseView(ui::Rect frame = {});

    const std::string& number() const { return m_number; }
    void setNumber(const std::string& number);
    std::weak_ptr<WeekChoseViewDelegate> delegate;
    bool isCurrentWeek = false;
    bool isChosen = false;

    // Redraws the item from isChosen and isCurrentWeek.
    void reset();
    // A tap on the item: chosen, redrawn and reported, unless it was chosen already.
    void clickAction();
    // The set button.
    void setWeek();

    const std::shared_ptr<ui::Label>& numberLabel() const { return m_numberLabel; }
    const std::shared_ptr<ui::Button>& setButton() const { return m_setButton; }

private:
    void initViews();
    std::string m_number;
    std::shared_ptr<ui::Label> m_numberLabel;
    std::shared_ptr<ui::Button> m_setButton;
};

// The block of one lesson in the week grid: "course @room", wrapped over as many lines as needed.
class CourseButton : public ui::Button {
public:
    explicit CourseButton(ui::Rect frame = {});
    const WeekCoursePtr& weekCourse() const { return m_weekCourse; }
    void setWeekCourse(WeekCoursePtr course);

private:
    WeekCoursePtr m_weekCourse;
};

// The row of one section in a day page: section label, course, room and weeks; empty sections show
// only their number.
class DayTableViewCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "dayCell";
    DayTableViewCell();

    const WeekCoursePtr& weekCourse() const { return m_weekCourse; }
    void setWeekCourse(WeekCoursePtr course);
    void layoutSubviews() override;

    std::shared_ptr<ui::Label> capterLabel;
    std::shared_ptr<ui::Label> courseNameLabel;
    std::shared_ptr<ui::ImageView> addressIcon;
    std::shared_ptr<ui::Label> addressLabel;
    std::shared_ptr<ui::ImageView> circleIcon;
    std::shared_ptr<ui::Label> circleLabel;

private:
    WeekCoursePtr m_weekCourse;
};

} // namespace kestro
