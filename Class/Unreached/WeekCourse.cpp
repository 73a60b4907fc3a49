/*
 * Fills lesson records from dictionaries and draws them as grid blocks and day rows, next to the
 * tappable week numbers of the strip. CourseButton and DayTableViewCell each keep a shared pointer
 * to their record and copy its texts when it is set, so a later change to the record needs another
 * setWeekCourse(). WeekChoseView holds no record: its look follows two public flags, and whoever
 * changes a flag must call reset() afterwards. Its taps go out through a weak delegate and are not
 * reported once that delegate is gone.
 */
#include "Class/Unreached/WeekCourse.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"

#include <cmath>

namespace kestro {
namespace {

const ui::Color kWeekCourseBlue = ui::Color::rgb(32, 81, 148);

} // namespace

// A value that is not an object gives a course with empty texts, not a null pointer. haveLesson is
// not read from the dictionary and stays false, so it has to be set separately before a day row
// treats the course as a lesson.
std::shared_ptr<WeekCourse> WeekCourse::initWithPropertiesDictionary(const core::Value& dictionary)
{
    auto course = std::make_shared<WeekCourse>();
    if (!dictionary.is_object())
        return course;
    auto text = [&](const char* key) { return core::textAt(dictionary, key); };
    course->studentId = text("studentId");
    course->term = text("term");
    course->weeks = text("weeks");
    course->day = text("weekDay");
    course->lesson = text("lessons");
    course->lessonsNum = text("lessonsNum");
    course->courseCode = text("courseCode");
    course->courseName = text("courseName");
    course->classRoom = text("claRoom");
    course->teacherName = text("teacherName");
    course->seWeek = text("seWeek");
    course->capter = text("capter");
    return course;
}

std::string WeekCourse::description() const
{
    return "studentId : " + studentId + "\nterm : " + term + "\nweeks : " + weeks + "\nday : " + day
        + "\nlesson : " + lesson + "\nlessonsNum : " + lessonsNum + "\ncourseCode : " + courseCode
        + "\ncourseName : " + courseName + "\nclassRoom : " + classRoom + "\nteacherName : " + teacherName
        + "\nseWeek: " + seWeek + "\ncapter: " + capter;
}

// ---- WeekChoseView

WeekChoseView::WeekChoseView(ui::Rect frame)
    : ui::View(frame)
{
    initViews();
}

// Runs inside the constructor, when no shared pointer to this view can be had yet, so the
// callbacks capture the raw one. The starting look equals what reset() gives with both flags
// false, so a new item needs no reset().
void WeekChoseView::initViews()
{
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { clickAction(); }));

    m_numberLabel = std::make_shared<ui::Label>(ui::Rect { 10, 10, 25, 25 });
    m_numberLabel->textAlignment = ui::TextAlignment::Center;
    m_numberLabel->textColor = kWeekCourseBlue;
    m_numberLabel->setBackgroundColor(ui::Color::clear());
    // About half of the 25-point side, which together with the clipping turns the background
    // colour into a disc.
    m_numberLabel->layer().cornerRadius = 13;
    m_numberLabel->setClipsToBounds(true);
    addSubview(m_numberLabel);

    m_setButton = std::make_shared<ui::Button>(ui::Rect { 2, 40, 45, 14 });
    m_setButton->setBackgroundImage(ui::Image::named("course_set.png"));
    m_setButton->setTitle(core::L("CP_SETWEEK"));
    m_setButton->titleLabel()->font = ui::Font::system(10);
    m_setButton->addTarget([this] { setWeek(); }, ui::TouchUpInside);
    m_setButton->setHidden(true);
    addSubview(m_setButton);
}

void WeekChoseView::setNumber(const std::string& number)
{
    m_number = number;
    m_numberLabel->setText(number);
}

// Chosen wins over current: an item that is both gets the chosen colours but no set button, as it
// is the current week already. Each branch sets all three properties, so nothing of an earlier
// state is left behind.
void WeekChoseView::reset()
{
    if (isChosen) {
        m_numberLabel->setBackgroundColor(ui::Color::rgb(252, 82, 89));
        m_numberLabel->textColor = ui::Color::white();
        m_setButton->setHidden(isCurrentWeek);
    } else if (isCurrentWeek) {
        m_numberLabel->setBackgroundColor(ui::Color::lightGray());
        m_numberLabel->textColor = ui::Color::white();
        m_setButton->setHidden(true);
    } else {
        m_numberLabel->setBackgroundColor(ui::Color::clear());
        m_numberLabel->textColor = kWeekCourseBlue;
        m_setButton->setHidden(true);
    }
    setNeedsDisplay();
}

void WeekChoseView::clickAction()
{
    // Keeps a second tap from being reported. The flag is set before the delegate is called, so
    // the delegate already sees this item as chosen; unchoosing the previous item is not done
    // here.
    if (isChosen)
        return;
    isChosen = true;
    reset();
    if (auto d = delegate.lock())
        d->tapAction(tag());
}

// Only reports the number; this method does not touch isCurrentWeek or the look of the item.
void WeekChoseView::setWeek()
{
    if (auto d = delegate.lock())
        d->setCurrentWeek(m_number);
}

// ---- CourseButton

CourseButton::CourseButton(ui::Rect frame)
    : ui::Button(frame)
{
    layer().cornerRadius = 5;
    setClipsToBounds(true);
    titleLabel()->font = ui::Font::system(12);
    titleLabel()->textAlignment = ui::TextAlignment::Center;
    // Breaks between characters, so a long course name without spaces still wraps; zero lines
    // means no limit.
    titleLabel()->lineBreakMode = ui::LineBreakMode::CharWrap;
    titleLabel()->numberOfLines = 0;
}

void CourseButton::setWeekCourse(WeekCoursePtr course)
{
    // The parameter is empty after the move, so the code below reads the member. "Maths" in "A101"
    // gives the title "Maths @A101".
    m_weekCourse = std::move(course);
    if (m_weekCourse)
        setTitle(m_weekCourse->courseName + " @" + m_weekCourse->classRoom);
}

// ---- DayTableViewCell

DayTableViewCell::DayTableViewCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, kIdentifier)
{
    auto label = [this](ui::Rect frame, double size, ui::Color colour) {
        auto l = std::make_shared<ui::Label>(frame);
        l->font = ui::Font::system(size);
        l->textColor = colour;
        contentView()->addSubview(l);
        return l;
    };
    capterLabel = label({ 10, 8, 50, 28 }, 14, kWeekCourseBlue);
    capterLabel->textAlignment = ui::TextAlignment::Center;
    courseNameLabel = label({ 70, 8, 240, 20 }, 15, ui::Color::rgb(51, 51, 51));
    addressIcon = std::make_shared<ui::ImageView>(ui::Rect { 70, 33, 12, 12 });
    addressIcon->setImage(ui::Image::named("course_address"));
    contentView()->addSubview(addressIcon);
    addressLabel = label({ 86, 30, 220, 18 }, 12, ui::Color::rgb(102, 102, 102));
    circleIcon = std::make_shared<ui::ImageView>(ui::Rect { 70, 53, 12, 12 });
    circleIcon->setImage(ui::Image::named("course_week"));
    contentView()->addSubview(circleIcon);
    circleLabel = label({ 86, 50, 220, 18 }, 12, ui::Color::rgb(102, 102, 102));
}

void DayTableViewCell::setWeekCourse(WeekCoursePtr course)
{
    m_weekCourse = std::move(course);
    if (!m_weekCourse)
        return;
    capterLabel->setText(m_weekCourse->capter);
    courseNameLabel->setText(m_weekCourse->courseName);
    addressLabel->setText(m_weekCourse->classRoom);
    // An empty week text skips the localised format, so the line stays blank instead of showing
    // the format without its value.
    circleLabel->setText(m_weekCourse->seWeek.empty() ? std::string() : core::LF("CP_NOVWEEK", { m_weekCourse->seWeek }));
    // The icons, the label's colour and its position depend on haveLesson and are settled in
    // layoutSubviews().
    setNeedsLayout();
}

// The centring needs the row's real height, hence the work at layout time. Both branches set
// colour and frame, because the same cell can be given a lesson first and an empty section later.
void DayTableViewCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    bool lesson = m_weekCourse && m_weekCourse->haveLesson;
    addressIcon->setHidden(!lesson);
    circleIcon->setHidden(!lesson);
    if (lesson) {
        capterLabel->textColor = ui::Color::rgb(255, 122, 58);
        capterLabel->setFrame({ capterLabel->x(), 8, capterLabel->width(), capterLabel->height() });
    } else {
        // Centred vertically in the shorter row of an empty section.
        double y = std::floor((height() - capterLabel->height()) / 2);
        // In a 45-point row the 28-point label gets floor(17 / 2) = 8, a whole number instead of
        // 8.5.
        capterLabel->setFrame({ capterLabel->x(), y, capterLabel->width(), capterLabel->height() });
        capterLabel->textColor = kWeekCourseBlue;
    }
}

} // namespace kestro
