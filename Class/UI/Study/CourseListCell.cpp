/*
 * Builds and fills one row of a lesson list. The subviews are made by lazy getters: the first call
 * creates and styles a view, later calls return the same one, so the constructor,
 * configCourseCellWithInfo and layoutSubviews can ask for them in whatever order. Data comes in
 * through configCourseCellWithInfo as a record, while the countdown box follows a separate flag
 * set through setIsShowTime. Both end in setNeedsLayout, and layoutSubviews then places the views
 * by the screen's width. prepareForReuse takes the flag, the countdown text and the background
 * back to their starting values.
 */
#include "Class/UI/Study/CourseListCell.h"

#include "Class/Category/EWTextLayout.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/CourseSignStatus.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"

namespace kestro {

namespace {
const ui::Color kCourseListGreyText = ui::Color::rgb(85, 85, 85);

// Asked for at layout time and not stored, so a later layout works with the width the screen has
// then.
double courseCellScreenWidth()
{
    return device::Environment::current().screenSize().width;
}

std::shared_ptr<ui::Label> label(const ui::Font& font, const ui::Color& color)
{
    auto l = ui::make<ui::Label>();
    l->font = font;
    l->textColor = color;
    return l;
}
}

std::shared_ptr<CourseListCell> CourseListCell::cellWithTableView(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // Asking for the shown cell first keeps a visible row's countdown and colours when the
    // provider runs again for the same index path. The cast gives null for no cell or for one of
    // another class, and the search goes on below.
    if (auto shown = std::dynamic_pointer_cast<CourseListCell>(tableView.cellForRowAtIndexPath(indexPath)))
        return shown;
    // A row the table put away comes back as good as new (no countdown), so the table keeps no more
    // rows than it shows.
    if (auto kept = std::dynamic_pointer_cast<CourseListCell>(tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return kept;
    auto cell = std::make_shared<CourseListCell>(ui::TableViewCellStyle::Default, kReuseIdentifier);
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    return cell;
}

// The views are added once here; later calls change their contents and frames. The name, teacher,
// time and location views are in the content view for whatever role is logged in.
CourseListCell::CourseListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    setBackgroundColor(ui::Color::rgb(248, 248, 248));
    contentView()->addSubview(timeView());
    contentView()->addSubview(courseNameLabel());
    contentView()->addSubview(teacherLabel());
    contentView()->addSubview(courseTimeLabel());
    contentView()->addSubview(locationBtn());
    contentView()->addSubview(locationLabel());
    // The sign status is the student's own; other roles see the lesson only.
    if (core::intAt(LoginUserInfo::dictionary(), "user_role", -1) == 2) {
        m_showsStatus = true;
        contentView()->addSubview(statusPoint());
        contentView()->addSubview(statusLabel());
    }
    // Matches m_isShowTime, which starts as false; setIsShowTime(true) brings the box out.
    timeView()->setHidden(true);
}

// The icon, the title and the countdown text are children of this box, so hiding the box hides the
// three together, and their frames are relative to it.
std::shared_ptr<ui::View> CourseListCell::timeView()
{
    if (!m_timeView) {
        m_timeView = ui::make<ui::View>();
        m_timeView->setBackgroundColor(ui::Color::clear());
        m_timeView->addSubview(logo());
        m_timeView->addSubview(timeTitle());
        m_timeView->addSubview(showTime());
    }
    return m_timeView;
}

std::shared_ptr<ui::ImageView> CourseListCell::logo()
{
    if (!m_logo)
        m_logo = ui::make<ui::ImageView>(ui::Image::named("ddp"));
    return m_logo;
}

std::shared_ptr<ui::Label> CourseListCell::timeTitle()
{
    if (!m_timeTitle) {
        m_timeTitle = label(ui::Font::system(12), kCourseListGreyText);
        m_timeTitle->textAlignment = ui::TextAlignment::Center;
        m_timeTitle->setText(core::L("CP_DISTANCE_TOCLASS"));
    }
    return m_timeTitle;
}

std::shared_ptr<ui::Label> CourseListCell::showTime()
{
    if (!m_showTime) {
        m_showTime = label(ui::Font::system(16), ui::Color::red());
        m_showTime->textAlignment = ui::TextAlignment::Center;
        m_showTime->setText(kInitialCountdown);
    }
    return m_showTime;
}

std::shared_ptr<ui::Label> CourseListCell::courseNameLabel()
{
    if (!m_courseNameLabel)
        m_courseNameLabel = label(ui::Font::named("Helvetica-Bold", 14), ui::Color::rgb(51, 51, 51));
    return m_courseNameLabel;
}

std::shared_ptr<ui::Label> CourseListCell::teacherLabel()
{
    if (!m_teacherLabel)
        m_teacherLabel = label(ui::Font::system(12), kCourseListGreyText);
    return m_teacherLabel;
}

std::shared_ptr<ui::Label> CourseListCell::courseTimeLabel()
{
    if (!m_courseTimeLabel)
        m_courseTimeLabel = label(ui::Font::system(12), ui::Color::rgb(255, 150, 0));
    return m_courseTimeLabel;
}

std::shared_ptr<ui::Button> CourseListCell::locationBtn()
{
    if (!m_locationBtn) {
        m_locationBtn = ui::make<ui::Button>();
        m_locationBtn->setBackgroundImage(ui::Image::named("zb"));
        // The button serves as a picture beside the room name and must not take touches.
        m_locationBtn->setUserInteractionEnabled(false);
    }
    return m_locationBtn;
}

std::shared_ptr<ui::Label> CourseListCell::locationLabel()
{
    if (!m_locationLabel)
        m_locationLabel = label(ui::Font::system(12), kCourseListGreyText);
    return m_locationLabel;
}

std::shared_ptr<ui::Label> CourseListCell::statusPoint()
{
    if (!m_statusPoint) {
        m_statusPoint = ui::make<ui::Label>();
        // Half of the 20 by 20 frame set in layoutSubviews, which turns the square into a circle.
        // The two numbers have to change together.
        m_statusPoint->layer().cornerRadius = 10;
        m_statusPoint->setClipsToBounds(true);
    }
    return m_statusPoint;
}

std::shared_ptr<ui::Label> CourseListCell::statusLabel()
{
    if (!m_statusLabel)
        m_statusLabel = label(ui::Font::system(14), ui::Color::black());
    return m_statusLabel;
}

// The lesson texts and status are left as they were, so configCourseCellWithInfo has to run before
// the row is shown for another lesson.
void CourseListCell::prepareForReuse()
{
    setBackgroundColor(ui::Color::rgb(248, 248, 248));
    showTime()->setText(kInitialCountdown);
    setIsShowTime(false);
}

// Needs the layout request because layoutSubviews skips the countdown box while the flag is off; a
// box just switched on may have no frame yet.
void CourseListCell::setIsShowTime(bool show)
{
    m_isShowTime = show;
    timeView()->setHidden(!show);
    setNeedsLayout();
}

void CourseListCell::configCourseCellWithInfo(const core::Value& info)
{
    courseNameLabel()->setText(core::textAt(info, "lesson_name"));
    teacherLabel()->setText(core::textAt(info, "teacher_name"));
    courseTimeLabel()->setText(core::textAt(info, "begin_time") + " - " + core::textAt(info, "end_time"));
    locationLabel()->setText(core::textAt(info, "class_room_name"));
    auto status = CourseSignStatus::ofRecord(info);
    // For roles other than student the two status labels are still created and filled here, but
    // the constructor did not add them to the content view, so they stay unseen.
    statusPoint()->setBackgroundColor(status.point);
    statusLabel()->setText(core::L(status.key));
    statusLabel()->textColor = status.word;
    // Repeats what setIsShowTime does, so the result is the same whichever of the two methods is
    // called first.
    timeView()->setHidden(!m_isShowTime);
    setNeedsLayout();
}

void CourseListCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    double w = courseCellScreenWidth();
    if (m_isShowTime) {
        auto box = timeView();
        // Half the screen wide and centred: at a width of 320 it starts at 80 and is 160 wide.
        box->setFrame(ui::Rect { w / 4, 5, w / 2, 50 });
        // Measured at 14 points while the label draws at 12, so the frame is a little wider than
        // the text. The countdown below takes the same x and width, which keeps the two centred on
        // each other.
        double titleWidth = ew_widthWithFontLineHeight(timeTitle()->text(), ui::Font::system(14), 20);
        double x = (box->width() - titleWidth) / 2;
        timeTitle()->setFrame(ui::Rect { x, 0, titleWidth, 20 });
        showTime()->setFrame(ui::Rect { x, 25, titleWidth, 20 });
        auto size = logo()->sizeThatFits({});
        // Puts the icon's right edge 2 points to the left of the title.
        logo()->setFrame(ui::Rect { x - 2 - size.width, 0, size.width, size.height });
    }
    statusLabel()->setFrame(ui::Rect { w - 60, 15, 60, 20 });
    statusPoint()->setFrame(ui::Rect { w - 85, 15, 20, 20 });
    courseNameLabel()->setFrame(ui::Rect { 25, 70, w - 30, 12 });
    // From here down each view hangs on the bottom of the one above plus 6 points, so the order of
    // these calls matters. The name spans 70 to 82, the teacher 88 to 98, the time 104 to 114 and
    // the location 120 to 132, within the row height of 155.
    teacherLabel()->setFrame(ui::Rect { 25, courseNameLabel()->maxY() + 6, 60, 10 });
    courseTimeLabel()->setFrame(ui::Rect { 25, teacherLabel()->maxY() + 6, w - 25, 10 });
    locationBtn()->setFrame(ui::Rect { 25, courseTimeLabel()->maxY() + 6, 8, 12 });
    locationLabel()->setFrame(
        ui::Rect { locationBtn()->maxX() + 5, locationBtn()->y(), w - locationBtn()->maxX() - 5, locationBtn()->height() });
}

std::string CourseListCell::textContent() const
{
    // Reads the member, since the lazy getter may create the label and cannot be called from a
    // const method.
    return m_courseNameLabel ? m_courseNameLabel->text() : std::string {};
}

} // namespace kestro
