/*
 * Shows a week's timetable in two bodies that share one frame: a grid of course buttons, visible
 * at first, and seven day tables in a horizontal pager. A load runs from loadNetDataWithWeek
 * through loadLoacalData, which reads a bundled JSON file, to handleData, which rebuilds both
 * bodies from one flat course list. m_clickTag holds the week on display and m_currentWeekTag the
 * one kept in the user defaults, both offset by kWeekTagBase; the title button and the return hint
 * depend on whether they differ.
 */
#include "Class/Unreached/CourseViewController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Category/DateUtils.h"
#include "Class/Unreached/TermViewController.h"
#include "Class/Widget/TwoTitleButton.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/NavigationController.h"

#include <atomic>
#include <cmath>

namespace kestro {
namespace {

constexpr const char* kCourseArea = "timetable";
const ui::Color kCourseThemeBlue = ui::Color::rgb(32, 81, 148);
const ui::Color kGridLine = ui::Color::rgb(32, 81, 148, 0.23);
constexpr double kGridLineWidth = static_cast<double>(0.3f);
constexpr int kSections = 12;

// Which of the two files the next load reads: shared by every load of the process.
std::atomic<bool> g_readAlternateFile { false };

void gridBorder(ui::View& view)
{
    view.layer().borderWidth = kGridLineWidth;
    view.layer().borderColor = kGridLine;
    view.setClipsToBounds(true);
}

} // namespace

CourseViewController::CourseViewController()
{
    // Both bodies are laid out from y = 0 with the content height below the bar.
    extendsUnderNavigationBar = false;
}

void CourseViewController::viewDidLoad()
{
    auto size = device::Environment::current().screenSize();
    m_W = size.width;
    m_H = size.height;
    m_h = m_H - 20 - 44;
    // Seven day columns plus a half-width column for the section numbers: a width of 375 gives 50
    // for a day and 25 for the numbers.
    m_c = m_W / 7.5;
    view()->setBackgroundColor(ui::Color::white());
    // The headers need the dates read here, and the strip and the first load need the m_clickTag
    // that initNavigationBar sets. The order of the init calls also fixes the subview order that
    // dayOrWeekAction relies on: picture, day body, week body, strip.
    loadBaseData();
    initNavigationBar();
    initDayView();
    initWeekView();
    initWeekChoseView();
    loadNetDataWithWeek(std::to_string(m_clickTag - kWeekTagBase));
}

void CourseViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    styleTimetableNavigationBar(*this);
}

void CourseViewController::loadBaseData()
{
    m_colors = { "9,155,43", "251,136,71", "163,77,140", "32,81,148", "255,170,0", "4,155,151", "38,101,252",
        "234,51,36", "107,177,39", "245,51,119" };
    auto& defaults = core::UserDefaults::standard();
    // Written only while no week is stored, so a chosen week survives later starts.
    if (!defaults.hasKey(kCurrentWeekKey)) {
        defaults.setString("1", kCurrentWeekKey);
        defaults.synchronize();
    }
    m_horTitles = DateUtils::getDatesOfCurrence();
    auto today = core::Calendar().components(core::Clock::current().now());
    m_todayMonth = today.month;
    m_todayDay = today.day;
}

void CourseViewController::setTitleForWeek(const std::string& week)
{
    m_titleButton->setTitle(core::LF("CP_VWEEK", { week }));
    // Two-digit weeks make a longer title, so the arrow is set further right: week "9" uses 40,
    // week "12" uses 60.
    m_titleButton->imageEdgeInsets = { 0, week.size() == 1 ? 40.0 : 60.0, 0, -60 };
}

void CourseViewController::initNavigationBar()
{
    m_dayWeekButton = std::make_shared<ui::Button>(ui::Rect { 0, 0, 40, 30 });
    m_dayWeekButton->setTitle(core::L("CP_DAY"));
    m_dayWeekButton->setBackgroundImage(ui::Image::named("week_but"));
    m_dayWeekButton->addTarget(ui::weakly(*this, &CourseViewController::dayOrWeekAction), ui::TouchUpInside);
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(m_dayWeekButton));

    m_termButton = std::make_shared<ui::Button>(ui::Rect { 0, 0, 60, 30 });
    m_termButton->setTitle(core::L("CP_TITLE_TERM"));
    m_termButton->addTarget(ui::weakly(*this, &CourseViewController::termAction), ui::TouchUpInside);
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(m_termButton));

    auto titleView = std::make_shared<ui::View>(ui::Rect { 0, 0, 90, 30 });
    titleView->setBackgroundColor(ui::Color::clear());
    m_titleButton = std::make_shared<ui::Button>(ui::Rect { 0, 0, 90, 30 });
    m_titleButton->setTag(kTitleButtonTag);
    std::string week = core::UserDefaults::standard().stringForKey(kCurrentWeekKey).value_or("1");
    // Week "3" becomes kWeekTagBase + 3, the tag its strip item gets. Both start equal, so the
    // return hint below begins hidden.
    m_clickTag = m_currentWeekTag = static_cast<int>(core::intValue(week)) + kWeekTagBase;
    m_titleButton->titleEdgeInsets = { 0, -12, 0, 12 };
    m_titleButton->setImage(ui::Image::named("course_arrow.png"));
    setTitleForWeek(week);
    m_titleButton->addTarget(ui::weakly(*this, &CourseViewController::weekChooseAction), ui::TouchUpInside);
    titleView->addSubview(m_titleButton);
    navigationItem().titleView = titleView;

    m_backLabel = std::make_shared<ui::Label>(ui::Rect { 0, 25, 80, 10 });
    m_backLabel->setBackgroundColor(ui::Color::clear());
    m_backLabel->textColor = ui::Color::rgb(255, 255, 0);
    m_backLabel->textAlignment = ui::TextAlignment::Center;
    m_backLabel->font = ui::Font::system(10);
    m_backLabel->setText(core::L("CP_RETURN_WEEK"));
    m_backLabel->setHidden(true);
    m_titleButton->addSubview(m_backLabel);

    m_bgImageView = std::make_shared<ui::ImageView>(ui::Rect { 0, 0, m_W, m_h });
    m_bgImageView->setImage(ui::Image::named("course_bg_2.jpeg"));
    m_bgImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    view()->insertSubview(m_bgImageView, 0);
}

// A header is today's only if the month title in entry 0 and the day number both match; index 2 is
// compared with entry 3. With fewer than eight entries no header is today's, which also keeps the
// lookup in range.
bool CourseViewController::isTodayHeader(int index) const
{
    if (m_horTitles.size() < 8)
        return false;
    return core::LF("CP_VMONTH", { static_cast<long long>(m_todayMonth) }) == m_horTitles[0]
        && std::to_string(m_todayDay) == m_horTitles[static_cast<size_t>(index) + 1];
}

// Builds the header row of either body and refills the matching button list, which later code
// indexes by day. Day i starts at (i + 0.5) * m_c, right of the half-width corner: with m_c = 50
// the first day starts at 25 and the last ends at 375.
std::shared_ptr<ui::View> CourseViewController::makeHeader(bool weekBody)
{
    auto header = std::make_shared<ui::View>(ui::Rect { 0, 0, m_W, 30 });
    auto corner = std::make_shared<ui::Button>(ui::Rect { 0, 0, m_c / 2, 30 });
    corner->setTitle(m_horTitles.empty() ? std::string() : m_horTitles[0]);
    corner->setTitleColor(kCourseThemeBlue);
    corner->titleLabel()->font = ui::Font::named("Microsoft YaHei", 9);
    gridBorder(*corner);
    header->addSubview(corner);
    static const char* kDayKeys[] = { "CP_ONE", "CP_TWO", "CP_THREE", "CP_FOUR", "CP_FIVE", "CP_SIX", "CP_DAY" };
    auto& headers = weekBody ? m_weekHeaders : m_dayHeaders;
    headers.clear();
    for (int i = 0; i < 7; ++i) {
        auto button = std::make_shared<TwoTitleButton>(ui::Rect { (i + 0.5) * m_c, 0, m_c, 30 });
        button->setTag(kHeaderTagBase + i);
        button->title = static_cast<size_t>(i) + 1 < m_horTitles.size() ? m_horTitles[static_cast<size_t>(i) + 1] : "";
        std::string name = core::L(kDayKeys[i]);
        button->subtitle = weekBody ? core::LF("CP_WEEKV", { name }) : name;
        button->textColor = kCourseThemeBlue;
        gridBorder(*button);
        header->addSubview(button);
        headers.push_back(button);
    }
    return header;
}

// Lays out seven tables side by side, one per page, and opens the pager on today's. The header
// must be built first, because the highlight writes to m_dayHeaders. The body starts hidden, so
// the week grid is what shows first.
void CourseViewController::initDayView()
{
    m_dayView = std::make_shared<ui::View>(ui::Rect { 0, 0, m_W, m_h });
    m_dayView->addSubview(makeHeader(false));
    double pagerHeight = m_dayView->height() - 30;
    m_scrollView = std::make_shared<ui::ScrollView>(ui::Rect { 0, 30, m_W, pagerHeight });
    m_scrollView->bounces = false;
    m_scrollView->setContentSize({ 7 * m_W, pagerHeight });
    m_scrollView->pagingEnabled = true;
    m_scrollView->showsHorizontalScrollIndicator = false;
    auto self = core::sharedFrom(*this);
    m_scrollView->setDelegate(std::weak_ptr<ui::ScrollViewDelegate>(self));
    m_dayView->addSubview(m_scrollView);
    m_dayTables.clear();
    for (int j = 0; j < 7; ++j) {
        auto table = std::make_shared<ui::TableView>(ui::Rect { j * m_W, 0, m_W, pagerHeight }, ui::TableViewStyle::Plain);
        table->setBackgroundColor(ui::Color::clear());
        table->separatorColor = kGridLine;
        // The tag is how the table callbacks learn their day: page = tag - kDayTableTagBase.
        table->setTag(kDayTableTagBase + j);
        table->registerCellFactory(DayTableViewCell::kIdentifier, [] { return std::make_shared<DayTableViewCell>(); });
        table->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
        table->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
        m_scrollView->addSubview(table);
        m_dayTables.push_back(table);
    }
    // Stays -1 when no header is today's; then the pager rests on the first page and there is no
    // slider, which markPage allows for.
    int todayIndex = -1;
    for (int j = 0; j < 7; ++j) {
        if (isTodayHeader(j)) {
            m_dayHeaders[static_cast<size_t>(j)]->setBackgroundColor(kGridLine);
            m_scrollView->setContentOffset({ j * m_W, 0 });
            todayIndex = j;
        }
    }
    if (todayIndex >= 0) {
        m_sliderLabel = std::make_shared<ui::Label>(ui::Rect { (todayIndex + 0.5) * m_c, 30, m_c, 5 });
        m_sliderLabel->setBackgroundColor(ui::Color::rgb(21, 43, 110));
        m_dayView->addSubview(m_sliderLabel);
    }
    m_dayView->setHidden(true);
    view()->addSubview(m_dayView);
}

// Draws the fixed grid of twelve sections by seven days. handleData later adds the course buttons
// to the same scroll view, above these cells.
void CourseViewController::initWeekView()
{
    m_weekView = std::make_shared<ui::View>(ui::Rect { 0, 0, m_W, m_h });
    m_weekView->addSubview(makeHeader(true));
    for (int i = 0; i < 7; ++i)
        if (isTodayHeader(i))
            m_weekHeaders[static_cast<size_t>(i)]->setBackgroundColor(kGridLine);
    m_weekScrollView = std::make_shared<ui::ScrollView>(ui::Rect { 0, 30, m_W, m_weekView->height() - 30 });
    m_weekScrollView->bounces = false;
    m_weekScrollView->setContentSize({ m_W, 600 });
    for (int r = 1; r <= kSections; ++r) {
        double y = (r - 1) * kSectionHeight;
        auto label = std::make_shared<ui::Label>(ui::Rect { 0, y, m_c / 2, kSectionHeight });
        label->setBackgroundColor(ui::Color::clear());
        gridBorder(*label);
        label->textAlignment = ui::TextAlignment::Center;
        label->textColor = kCourseThemeBlue;
        label->setText(std::to_string(r));
        m_weekScrollView->addSubview(label);
        for (int d = 1; d <= 7; ++d) {
            auto cell = std::make_shared<ui::ImageView>(ui::Rect { (d - 0.5) * m_c - 1, y, m_c, kSectionHeight + 1 });
            cell->setImage(ui::Image::named("course_excel.png"));
            m_weekScrollView->addSubview(cell);
        }
    }
    m_weekView->addSubview(m_weekScrollView);
    view()->addSubview(m_weekView);
}

// Prepares the strip just above the visible area; weekChooseAction slides it in. Twenty-five items
// of 50 make the content width of 1250, and week 5 starts at 200.
void CourseViewController::initWeekChoseView()
{
    m_weekChoseScrollView = std::make_shared<ui::ScrollView>(ui::Rect { 0, -kStripHeight, m_W, kStripHeight });
    m_weekChoseScrollView->setBackgroundColor(ui::Color::rgb(255, 255, 255, 0.5));
    m_weekChoseScrollView->setContentSize({ 1250, kStripHeight });
    m_weekChoseScrollView->showsHorizontalScrollIndicator = false;
    auto self = core::sharedFrom(*this);
    for (int k = 1; k <= 25; ++k) {
        auto item = std::make_shared<WeekChoseView>(ui::Rect { (k - 1) * 50.0, 0, 50, kStripHeight });
        item->setNumber(std::to_string(k));
        item->delegate = std::weak_ptr<WeekChoseViewDelegate>(self);
        item->setTag(k + kWeekTagBase);
        // At this point the week shown is still the stored one, so its item gets both marks. A
        // stored week outside 1 to 25 marks none.
        if (item->tag() == m_clickTag) {
            item->isCurrentWeek = true;
            item->isChosen = true;
            item->reset();
            m_weekChoseScrollView->setContentOffset({ item->x(), 0 });
        }
        m_weekChoseScrollView->addSubview(item);
    }
    view()->addSubview(m_weekChoseScrollView);
}

// Null before the strip exists and for a week without an item, so callers must test the result.
std::shared_ptr<WeekChoseView> CourseViewController::weekItem(int week) const
{
    if (!m_weekChoseScrollView)
        return nullptr;
    return std::dynamic_pointer_cast<WeekChoseView>(m_weekChoseScrollView->viewWithTag(week + kWeekTagBase));
}

// Picks the course buttons out of the grid's subviews by type, passing over labels and cells. The
// result is a separate list, so handleData can take buttons out of the view while it walks them.
std::vector<std::shared_ptr<CourseButton>> CourseViewController::courseButtons() const
{
    std::vector<std::shared_ptr<CourseButton>> out;
    if (m_weekScrollView)
        for (const auto& v : m_weekScrollView->subviews())
            if (auto b = std::dynamic_pointer_cast<CourseButton>(v))
                out.push_back(b);
    return out;
}

// ---- loading

std::string CourseViewController::nextTimetableResource()
{
    return g_readAlternateFile.load() ? "courses-1" : "courses";
}

// Shows the loading overlay and reads the data 1.5 seconds later; despite the name, a local file
// is read. The overlay stays until loadLoacalData hides it, and the delayed step is bound weakly,
// so it does nothing once the screen is gone.
void CourseViewController::loadNetDataWithWeek(const std::string& week)
{
    showHUD(core::L("CP_LOADING_COURSE"), false);
    core::dispatch::after(1.5, ui::weakly(*this, [week](CourseViewController& screen) { screen.loadLoacalData(week); }));
}

// The two files take turns, whatever the week: week only reaches the course objects as a label. A
// load that does not succeed still uses up its turn.
void CourseViewController::loadLoacalData(const std::string& week)
{
    // exchange returns the value from before the flip, so the first load reads "courses", the
    // second "courses-1" and the third "courses" again.
    bool alternate = g_readAlternateFile.exchange(!g_readAlternateFile.load());
    std::string path = core::Bundle::pathForResource(alternate ? "courses-1" : "courses", "json");
    core::Value file;
    if (!path.empty())
        if (auto text = core::files::read(path))
            file = core::Value::parse(*text, nullptr, false);
    const core::Value* status = core::member(file, "status");
    // The status must be the text "200"; a number 200 is not accepted. Success without "data"
    // passes a null value on, which ends as an empty week rather than keeping the old one.
    if (status && status->is_string() && status->get<std::string>() == "200") {
        const core::Value* days = core::member(file, "data");
        handleWeek(days ? *days : core::Value(), week);
    } else {
        // The blocks and day pages of the last load stay.
        core::log::info(kCourseArea, "没有数据");
    }
    hideHUD();
}

// Turns "wednesday" into "3" and hands back other text unchanged, so a value that is already a
// number passes through. The match is exact and in lower case.
std::string CourseViewController::dayNumberOfWeekDay(const std::string& name)
{
    static const char* kNames[] = { "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday" };
    for (int i = 0; i < 7; ++i)
        if (name == kNames[i])
            return std::to_string(i + 1);
    return name;
}

// Flattens the days into one list in file order. Days whose "data" is not an array and lessons
// that are not objects are skipped, and input that is not an array gives an empty list.
std::vector<WeekCoursePtr> CourseViewController::coursesOfDays(const core::Value& days, const std::string& week)
{
    std::vector<WeekCoursePtr> list;
    if (!days.is_array())
        return list;
    auto& defaults = core::UserDefaults::standard();
    std::string studentId = defaults.stringForKey("USERNAME").value_or("");
    std::string term = defaults.stringForKey("CURRENTYEAR").value_or("") + defaults.stringForKey("CURRENTTERM").value_or("");
    for (const auto& day : days) {
        std::string number = dayNumberOfWeekDay(core::textAt(day, "weekDay"));
        const core::Value* lessons = core::member(day, "data");
        if (!lessons || !lessons->is_array())
            continue;
        for (const auto& lesson : *lessons) {
            if (!lesson.is_object())
                continue;
            // The input is const, so the day number goes into a copy, replacing any "weekDay" the
            // lesson had itself.
            core::Value copy = lesson;
            copy["weekDay"] = number;
            auto course = WeekCourse::initWithPropertiesDictionary(copy);
            course->studentId = studentId;
            course->term = term;
            course->weeks = week;
            list.push_back(course);
        }
    }
    return list;
}

void CourseViewController::handleWeek(const core::Value& days, const std::string& week)
{
    handleData(coursesOfDays(days, week));
}

// Gives seven lists, with day d at index d - 1, the same index as its page in the pager. A null
// list yields seven days of free sections.
std::vector<std::vector<WeekCoursePtr>> CourseViewController::getCoursesWithServerData(const std::vector<WeekCoursePtr>* courses)
{
    std::vector<std::vector<WeekCoursePtr>> out;
    for (int d = 1; d <= 7; ++d)
        out.push_back(getDayCoursesByWeekDay(std::to_string(d), courses));
    return out;
}

// Turns a day's courses into table rows, with a placeholder for each free section. Lessons at 3
// lasting 2 and at 6 lasting 1 give 1, 2, "3-4", 5, "6" and 7 to 12: eleven rows. The courses must
// come in ascending section order, because next is taken from the last course alone.
std::vector<WeekCoursePtr> CourseViewController::getDayCoursesByWeekDay(const std::string& day, const std::vector<WeekCoursePtr>* courses)
{
    std::vector<WeekCoursePtr> list;
    auto empty = [&](int section) {
        auto entry = std::make_shared<WeekCourse>();
        entry->capter = std::to_string(section);
        list.push_back(entry);
    };
    int next = 1;
    if (courses) {
        for (const auto& course : *courses) {
            if (!course || course->day != day)
                continue;
            int s = static_cast<int>(core::intValue(course->lesson));
            int n = static_cast<int>(core::intValue(course->lessonsNum));
            for (; next < s; ++next)
                empty(next);
            // These writes go to the shared course objects, so the caller's list sees them too.
            course->haveLesson = true;
            int last = s + n - 1;
            course->capter = last == s ? course->lesson : course->lesson + "-" + std::to_string(last);
            list.push_back(course);
            next = s + n;
        }
    }
    for (; next <= kSections; ++next)
        empty(next);
    return list;
}

// Nothing is random here: the text is split at commas, so "251,136,71" becomes that red, green and
// blue at half opacity. Fewer than three parts give light gray, and parts after the third are
// ignored.
ui::Color CourseViewController::handleRandomColorStr(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() < 3)
        return ui::Color::lightGray();
    return ui::Color::rgb(core::doubleValue(parts[0]), core::doubleValue(parts[1]), core::doubleValue(parts[2]), 0.5);
}

// Replaces the content of both bodies. Old buttons go first, or they would pile up over the grid
// with each load. Colours follow the position in the list, not the course: there are ten, so the
// eleventh course gets the first again.
void CourseViewController::handleData(const std::vector<WeekCoursePtr>& courses)
{
    m_dataArray.clear();
    for (const auto& button : courseButtons())
        button->removeFromSuperview();
    for (size_t i = 0; i < courses.size(); ++i) {
        const auto& course = courses[i];
        double day = static_cast<double>(core::intValue(course->day));
        double first = static_cast<double>(core::intValue(course->lesson));
        double n = static_cast<double>(core::intValue(course->lessonsNum));
        // For day 3 with m_c = 50 the block starts at x = 125, right of the half column and two
        // full days, and is 48 wide. Its height grows with the number of sections.
        auto button = std::make_shared<CourseButton>(
            ui::Rect { (day - 0.5) * m_c, first * kSectionHeight - 49, m_c - 2, n * kSectionHeight - 2 });
        button->setWeekCourse(course);
        button->setBackgroundColor(handleRandomColorStr(m_colors[i % m_colors.size()]));
        button->addTarget(ui::weakly(*this, &CourseViewController::courseClick), ui::TouchUpInside);
        m_weekScrollView->addSubview(button);
    }
    // The rows must be in place before the tables reload, since the table callbacks read
    // m_dataArray.
    m_dataArray = getCoursesWithServerData(&courses);
    for (const auto& table : m_dayTables)
        table->reloadData();
}

// ---- overlay

void CourseViewController::showHUD(const std::string& text, bool dim)
{
    m_HUD.show(view(), text, dim);
}

void CourseViewController::hideHUD()
{
    m_HUD.hide();
}

// ---- day pages

int CourseViewController::tableViewNumberOfRowsInSection(ui::TableView& tableView, int)
{
    // A tag below the base would wrap to a huge unsigned number and so fail the range test, giving
    // no rows.
    size_t page = static_cast<size_t>(tableView.tag() - kDayTableTagBase);
    return page < m_dataArray.size() ? static_cast<int>(m_dataArray[page].size()) : 0;
}

ui::TableViewCellPtr CourseViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // A reused cell can still hold another row's course, so it is filled again below.
    auto cell = std::dynamic_pointer_cast<DayTableViewCell>(tableView.dequeueReusableCellWithIdentifier(DayTableViewCell::kIdentifier));
    if (cell) {
        cell->setBackgroundColor(ui::Color::clear());
    } else {
        cell = std::make_shared<DayTableViewCell>();
        cell->selectionStyle = ui::TableViewCellSelectionStyle::Gray;
    }
    size_t page = static_cast<size_t>(tableView.tag() - kDayTableTagBase);
    if (page < m_dataArray.size() && static_cast<size_t>(indexPath.row) < m_dataArray[page].size())
        cell->setWeekCourse(m_dataArray[page][static_cast<size_t>(indexPath.row)]);
    return cell;
}

double CourseViewController::tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // Rows with a lesson are 76 high, free sections 44; a row out of range also gets 44.
    size_t page = static_cast<size_t>(tableView.tag() - kDayTableTagBase);
    if (page < m_dataArray.size() && static_cast<size_t>(indexPath.row) < m_dataArray[page].size()
        && m_dataArray[page][static_cast<size_t>(indexPath.row)]->haveLesson)
        return 76;
    return 44;
}

void CourseViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
}

// ---- switching and the week strip

void CourseViewController::dayOrWeekAction()
{
    // Read before the change, since it selects the flip direction, the title and the visible body.
    // The button names the body that the next tap brings, so it says CP_WEEK while the day pages
    // show.
    bool dayWasHidden = m_dayView->isHidden();
    auto host = view();
    ui::transitionWithView(host, 0.5, dayWasHidden ? ui::TransitionFlipFromLeft : ui::TransitionFlipFromRight, [host] {
        // The day view and the week view change places.
        auto subviews = host->subviews();
        // With the picture at 0, moving the view at 2 to 1 swaps the two bodies and leaves the
        // strip on top. The local pointer keeps the view alive between removal and insertion.
        if (subviews.size() > 2) {
            auto second = subviews[2];
            second->removeFromSuperview();
            host->insertSubview(second, 1);
        }
    });
    if (dayWasHidden) {
        m_dayWeekButton->setTitle(core::L("CP_WEEK"));
        m_dayView->setHidden(false);
        m_weekView->setHidden(true);
    } else {
        m_dayWeekButton->setTitle(core::L("CP_DAY"));
        m_dayView->setHidden(true);
        m_weekView->setHidden(false);
    }
}

// Fits both bodies, the hidden one too, to the space left by the strip. The argument is the state
// before the change: false means the strip is opening, so the bodies move down by kStripHeight and
// lose that much height.
void CourseViewController::changeSubViewsFrameByWeek(bool stripWasShown)
{
    if (!stripWasShown)
        m_dayView->setFrame({ 0, kStripHeight, m_W, m_h - kStripHeight });
    else
        m_dayView->setFrame({ 0, 0, m_W, m_h });
    // The header row takes 30; the pager, its tables and the week grid get the rest.
    double b = m_dayView->height() - 30;
    auto pager = m_scrollView->frame();
    m_scrollView->setFrame({ pager.x(), pager.y(), pager.width(), b });
    m_scrollView->setContentSize({ m_scrollView->contentSize().width, b });
    for (const auto& table : m_dayTables)
        table->setFrame({ table->x(), table->y(), table->width(), b });
    m_weekView->setFrame(m_dayView->frame());
    m_weekScrollView->setFrame({ pager.x(), pager.y(), pager.width(), b });
}

// Slides the strip out and then runs the optional completion. Call it only while the strip is
// open: with the flag already false, the bodies would be moved down instead of up. For the same
// reason the flag is cleared after the frames are set.
void CourseViewController::closeStrip(std::function<void(bool)> completion)
{
    ui::View::animate(0.5, [this] {
        m_weekChoseScrollView->setFrame({ 0, -kStripHeight, m_W, kStripHeight });
        changeSubViewsFrameByWeek(m_weekChoseViewShow);
        m_weekChoseViewShow = false;
    }, std::move(completion));
}

// Toggles the strip. Say week 3 is current and 5 is shown: the tap that closes the strip unmarks
// 5, sets m_clickTag back to 3 and loads week 3. The mark on 3 is set when the strip next opens.
void CourseViewController::weekChooseAction()
{
    if (!m_weekChoseViewShow) {
        ui::View::animate(0.5, [this] {
            m_weekChoseScrollView->setFrame({ 0, 0, m_W, kStripHeight });
            changeSubViewsFrameByWeek(false);
        });
        m_weekChoseViewShow = true;
        if (m_clickTag == m_currentWeekTag)
            if (auto item = weekItem(m_currentWeekTag - kWeekTagBase)) {
                item->isChosen = true;
                item->reset();
            }
        return;
    }
    closeStrip();
    if (m_clickTag != m_currentWeekTag) {
        // Closing the strip with the title returns to the current week.
        if (auto shown = weekItem(m_clickTag - kWeekTagBase)) {
            shown->isChosen = false;
            shown->reset();
        }
        m_clickTag = m_currentWeekTag;
        std::string week = std::to_string(m_currentWeekTag - kWeekTagBase);
        setTitleForWeek(week);
        bounceTargetView(m_titleButton);
        m_backLabel->setHidden(true);
        loadNetDataWithWeek(week);
    }
}

// Takes an item's tag, not a week number. It clears the mark of the week shown before, then
// retitles and loads; the strip stays open, and a call for the week already shown loads it again.
void CourseViewController::tapAction(int tag)
{
    if (m_clickTag != 0)
        if (auto shown = weekItem(m_clickTag - kWeekTagBase)) {
            shown->isChosen = false;
            shown->reset();
        }
    m_clickTag = tag;
    std::string week = std::to_string(tag - kWeekTagBase);
    setTitleForWeek(week);
    bounceTargetView(m_titleButton);
    m_backLabel->setHidden(m_clickTag == m_currentWeekTag);
    loadNetDataWithWeek(week);
}

// Only asks; alertViewClickedButtonAtIndex does the work and stores the week of m_clickTag, so
// number has to name the week on display.
void CourseViewController::setCurrentWeek(const std::string& number)
{
    auto alert = std::make_shared<ui::AlertView>(core::LF("CP_VWEEK_SETWEEK", { number }), "", core::L("CP_CANCLE"),
        std::vector<std::string> { core::L("CP_CONFIRMS") });
    alert->setDelegate(core::sharedFrom(*this));
    alert->show();
}

// Index 0 is the cancel button. Any other makes the week on display the current one; no load
// follows, since the displayed week does not change.
void CourseViewController::alertViewClickedButtonAtIndex(ui::AlertView&, int index)
{
    if (index == 0)
        return;
    auto& defaults = core::UserDefaults::standard();
    // The old week must be looked up before the new one is stored. If both are the same, the mark
    // is cleared and then set again.
    int stored = static_cast<int>(core::intValue(defaults.stringForKey(kCurrentWeekKey).value_or("")));
    if (auto old = weekItem(stored)) {
        old->isCurrentWeek = false;
        old->reset();
    }
    if (auto chosen = weekItem(m_clickTag - kWeekTagBase)) {
        chosen->isCurrentWeek = true;
        chosen->reset();
    }
    m_currentWeekTag = m_clickTag;
    defaults.setString(std::to_string(m_clickTag - kWeekTagBase), kCurrentWeekKey);
    defaults.synchronize();
    m_backLabel->setHidden(true);
    closeStrip();
}

// Moves the header highlight, which starts on today, to the page shown. The slider follows by the
// header's formula: page 2 with m_c = 50 gives x = 125.
void CourseViewController::markPage(int page)
{
    for (int i = 0; i < static_cast<int>(m_dayHeaders.size()); ++i)
        m_dayHeaders[static_cast<size_t>(i)]->setBackgroundColor(i == page ? kGridLine : ui::Color::clear());
    if (m_sliderLabel) {
        ui::View::animate(0.2, [this, page] {
            auto f = m_sliderLabel->frame();
            m_sliderLabel->setFrame({ (page + 0.5) * m_c, f.y(), f.width(), f.height() });
        });
    }
}

void CourseViewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView)
{
    // Compared by address because only the pager's offset names a day, 750 at a width of 375 being
    // page 2; another scroll view merely closes an open strip.
    bool isPager = &scrollView == m_scrollView.get();
    if (m_weekChoseViewShow) {
        // Scrolling closes the strip; the week shown stays.
        closeStrip(ui::weakly(*this, [isPager](CourseViewController& screen, bool) {
            if (isPager)
                screen.markPage(static_cast<int>(screen.m_scrollView->contentOffset().x / screen.m_W));
        }));
        return;
    }
    if (isPager)
        markPage(static_cast<int>(m_scrollView->contentOffset().x / m_W));
}

// Shrinks the view to 0.9, grows it to 1.1 and returns it to normal, a tenth of a second each. The
// steps are built last first, because each needs the next as its completion.
void CourseViewController::bounceTargetView(const std::shared_ptr<ui::View>& target)
{
    // Each step runs only while the view is still there.
    auto settle = ui::weakly(target, [](ui::View& view, bool) {
        ui::View::animate(0.1, [&view] { view.setTransform(ui::Transform::identity()); });
    });
    auto grow = ui::weakly(target, [settle](ui::View& view, bool) {
        ui::View::animate(0.1, [&view] { view.setTransform(ui::Transform::scale(1.1, 1.1)); }, settle);
    });
    ui::View::animate(0.1, [target] { target->setTransform(ui::Transform::scale(0.9, 0.9)); }, grow);
}

void CourseViewController::termAction()
{
    auto term = std::make_shared<TermViewController>();
    term->backBlock = ui::weakly(*this, [](CourseViewController& screen) {
        // The stored week is read when the block runs, not when the term screen opens.
        screen.loadNetDataWithWeek(core::UserDefaults::standard().stringForKey(kCurrentWeekKey).value_or("1"));
    });
    if (auto* nav = navigationController())
        nav->pushViewController(term, true);
}

void CourseViewController::backAction()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

KESTRO_REGISTER_SCREEN(CourseViewController)

} // namespace kestro
