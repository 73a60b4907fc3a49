#pragma once
// A row of the study tab's lesson list, 155 points high: lesson name, teacher, time range and room,
// the coloured status point and word of the student's sign record (students only), and, for a
// lesson of today that begins within 15 minutes, a countdown box the tab's ticker writes into.
//
// cellWithTableView gives the row the table shows at that index path, else a row the table put away
// (reset to a new row's state: no countdown, white only when the provider says so), else a new one.

#include "Platform/Core/Value.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

namespace kestro {

class CourseListCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CourseListCell";
    static constexpr double kRowHeight = 155;
    static constexpr const char* kInitialCountdown = "15分00秒";

    static std::shared_ptr<CourseListCell> cellWithTableView(ui::TableView& tableView, const ui::IndexPath& indexPath);
    explicit CourseListCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);

    // Fills the texts, the status point and word, and shows the countdown box exactly while
    // isShowTime() holds.
    void configCourseCellWithInfo(const core::Value& info);

    bool isShowTime() const { return m_isShowTime; }
    void setIsShowTime(bool show);

    std::shared_ptr<ui::View> timeView();
    std::shared_ptr<ui::ImageView> logo();
    std::shared_ptr<ui::Label> timeTitle();
    std::shared_ptr<ui::Label> showTime();
    std::shared_ptr<ui::Label> courseNameLabel();
    std::shared_ptr<ui::Label> teacherLabel();
    std::shared_ptr<ui::Label> courseTimeLabel();
    std::shared_ptr<ui::Button> locationBtn();
    std::shared_ptr<ui::Label> locationLabel();
    std::shared_ptr<ui::Label> statusPoint();
    std::shared_ptr<ui::Label> statusLabel();

    void prepareForReuse() override;
    void layoutSubviews() override;
    // The lesson name (the row's own labels carry the rest).
    std::string textContent() const override;

private:
    bool m_isShowTime = false;
    bool m_showsStatus = false;
    std::shared_ptr<ui::View> m_timeView;
    std::shared_ptr<ui::ImageView> m_logo;
    std::shared_ptr<ui::Label> m_timeTitle;
    std::shared_ptr<ui::Label> m_showTime;
    std::shared_ptr<ui::Label> m_courseNameLabel;
    std::shared_ptr<ui::Label> m_teacherLabel;
    std::shared_ptr<ui::Label> m_courseTimeLabel;
    std::shared_ptr<ui::Button> m_locationBtn;
    std::shared_ptr<ui::Label> m_locationLabel;
    std::shared_ptr<ui::Label> m_statusPoint;
    std::shared_ptr<ui::Label> m_statusLabel;
};

} // namespace kestro
