#pragma once
// A student's attendance in one course, one row per lesson date: a white header with the five status
// circles and their totals, and under it a row per date with a coloured circle for each status that
// occurred. Opened from a lesson detail (for the signed-in student, up to today: the absence circle
// of the lesson's own date opens the appeal form, and "CP_ALL" opens the student's courses) or from
// the courses list (its period; the circles do nothing).

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/LessonModels.h"
#include "Class/UI/Record/CourseAttendanceStatisticNoGroupController.h"
#include "Class/UI/Record/CourseTruantApplicationCommitController.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/TableViewCell.h"

#include <optional>

namespace kestro {

// A filled status circle of a colour type (0 normal ... 4 absent), with an optional white title.
class CourseAttendanceBtn : public ui::Button {
public:
    CourseAttendanceBtn(ui::Rect frame, int colorType, std::string title);
    static ui::Color getRGBWithType(int type);
    int color = 0;
    std::string title;
    void draw(gfx::Painter& painter, const ui::Rect& bounds) const override;
};

class CourseAttendanceStatisticCellDelegate {
public:
    virtual ~CourseAttendanceStatisticCellDelegate() = default;
    // The absence circle of a row was tapped.
    virtual void courseAttendanceStatisticCellDidClickTruantBtn(const std::string& recordDate) = 0;
};

class CourseAttendanceStatisticCell : public ui::TableViewCell {
public:
    CourseAttendanceStatisticCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    static ui::TableViewCellPtr cellWithTableView(ui::TableView& tableView);
    void configWithInfo(const LessonSignDetailInfo& info);
    // Shows circle i exactly when count i is above 0.
    void setBtnShowWithType(const std::vector<std::string>& counts);
    void truantBtnClick();

    std::shared_ptr<ui::Label> countLabel;
    std::vector<std::shared_ptr<CourseAttendanceBtn>> btns;
    std::weak_ptr<CourseAttendanceStatisticCellDelegate> delegate;
    std::string recordDate;
};

class CourseAttendanceStatisticController : public CPBaseTableViewController,
                                            public CourseAttendanceStatisticCellDelegate,
                                            public CourseTruantApplicationCommitControllerDelegate {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // "CP_ALL": the student's courses with the totals up to today.
    void clickRightBarButton() override;

    // 1 from a lesson detail, 0 from the courses list.
    int fromType = 0;
    SourceInfo info;
    std::optional<AllSourceInfo> sourceInfo;
    std::string sourceCode, userCode, classpk, startTime, endTime;

    void courseAttendanceStatisticCellDidClickTruantBtn(const std::string& recordDate) override;
    // The appeal form's report (the appeal service has marked the record already).
    void upDate2DB(bool done) override;

    const std::vector<LessonSignDetailInfo>& listData() const { return m_listData; }
    // The five totals over all rows, in type order.
    std::vector<std::string> countStatus() const;
    const std::shared_ptr<ui::View>& headView() const { return m_headView; }

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 48; }

    // "yyyy-MM-dd" -> "MM/dd" (the text unchanged when it is no such date).
    static std::string tranformTimeFormate(const std::string& day);

private:
    void requestDate();
    void requestDataWithUserCode(const std::string& user, const std::string& start, const std::string& end);
    void buildHeadView();

    std::vector<LessonSignDetailInfo> m_listData;
    std::shared_ptr<ui::View> m_headView;
    bool m_loadingAll = false;
};


} // namespace kestro
