// The week-grid timetable fed by the app's timetable files, its week strip, and the term chooser,
// driven on the simulated phone.

#include "ScreenTest.h"

#include "App/ScreenScriptCommands.h"
#include "Class/Unreached/CourseViewController.h"
#include "Class/Unreached/TermViewController.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ScriptRunner.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace kestro;
using namespace kestro::testing;

namespace {

// Builds one lesson record by hand. The section numbers are text, as in the timetable files: first
// "3" with count "2" means sections 3 and 4. The room is fixed, so a block made from this record
// is titled with the name followed by " @A101".
WeekCoursePtr timetableLesson(const std::string& day, const std::string& first, const std::string& count, const std::string& name = "课")
{
    auto c = std::make_shared<WeekCourse>();
    c->day = day;
    c->lesson = first;
    c->lessonsNum = count;
    c->courseName = name;
    c->classRoom = "A101";
    return c;
}

// Flattens a day list to plain text so that a whole day can be compared in one assertion. Each
// entry gives its section label, with "*" added when it holds a lesson: a lesson on sections 1 and
// 2 reads "1-2*" and a free third section reads "3".
std::vector<std::string> capters(const std::vector<WeekCoursePtr>& list)
{
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(e->capter + (e->haveLesson ? "*" : ""));
    return out;
}

// Shared base of the timetable and term tests. appServices is cleared in the constructor because
// ScreenTest::SetUp runs after construction and so finds the flag already set.
class TimetableTest : public ScreenTest {
protected:
    TimetableTest() { appServices = false; }
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The size is set before the window is made. The coordinates written out in these tests,
        // such as 568 for the bottom edge or 192 for the Friday column, hold for a screen of 320
        // by 568 and must be worked out again if it changes.
        device::Environment::current().setScreenSize(320, 568);
        makeWindow();
    }
    // With the navigation bar shown, whose items (day or week, term, the week title) are pressed.
    std::shared_ptr<CourseViewController> open()
    {
        // Showing the screen starts a load that finishes while the run loop advances, so callers
        // get a screen whose blocks are already placed and whose overlay is gone. A test that
        // wants to see the overlay calls show directly and advances the loop itself.
        auto screen = show<CourseViewController>();
        nav->setNavigationBarHidden(false);
        core::RunLoop::main().advance(2);
        driver.settle();
        return screen;
    }
    // Collects the titles in a set, so the order of the blocks and repeated titles don't matter.
    // Two results can be compared for which lessons are drawn, but not for how many blocks there
    // are.
    static std::set<std::string> blockTitles(const CourseViewController& screen)
    {
        std::set<std::string> out;
        for (const auto& b : screen.courseButtons())
            out.insert(b->currentTitle());
        return out;
    }
};

struct DayListCase {
    std::vector<std::pair<std::string, std::string>> lessons; // first section, sections
    std::vector<std::string> expected;                         // "*": a lesson entry
};

// A lesson over several sections becomes one entry and the free sections stay single, so the list
// shortens by the count minus one for each lesson. With first "10" and count "2" the list is 1 to
// 9, then "10-11*", then 12: eleven entries instead of twelve.
TEST_F(TimetableTest, DayListsFillEverySectionAroundTheLessons)
{
    const std::vector<DayListCase> cases {
        { { { "1", "2" }, { "5", "2" } }, { "1-2*", "3", "4", "5-6*", "7", "8", "9", "10", "11", "12" } },
        { { { "10", "2" } }, { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10-11*", "12" } },
        { { { "11", "2" } }, { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11-12*" } },
        { { { "12", "1" } }, { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12*" } },
        { { { "4", "1" } }, { "1", "2", "3", "4*", "5", "6", "7", "8", "9", "10", "11", "12" } },
        { {}, { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12" } },
    };
    for (const auto& c : cases) {
        std::vector<WeekCoursePtr> list;
        for (const auto& [first, count] : c.lessons)
            list.push_back(timetableLesson("3", first, count));
        list.push_back(timetableLesson("4", "1", "12")); // another day's lesson changes nothing
        EXPECT_EQ(capters(CourseViewController::getDayCoursesByWeekDay("3", &list)), c.expected);
    }
    // Null data still has to give a full week: seven days, each with twelve entries, the same
    // length as the case above without lessons. Code that indexes by day and section can rely on
    // that shape.
    auto week = CourseViewController::getCoursesWithServerData(nullptr);
    ASSERT_EQ(week.size(), 7u);
    for (const auto& day : week)
        EXPECT_EQ(day.size(), 12u);
}

TEST_F(TimetableTest, FileDaysBecomeRecordsWithTheStoredTermAndTheWeek)
{
    auto& defaults = core::UserDefaults::standard();
    // The year and term are stored before the conversion because coursesOfDays takes just the days
    // and the week as arguments. The term in the records comes from these two defaults.
    defaults.setString("2015-2016", "CURRENTYEAR");
    defaults.setString("2", "CURRENTTERM");
    // Three day objects for three situations: a lesson that names another weekday than its day, a
    // weekday word that is unknown, and a day without a "data" list. The last adds no record, so
    // two records come out of three days.
    core::Value days = core::Value::parse(R"([
        {"weekDay": "friday", "data": [{"lessons": "3", "lessonsNum": "2", "courseName": "数据结构", "claRoom": "C305", "weekDay": "monday", "seWeek": "1-16"}]},
        {"weekDay": "funday", "data": [{"lessons": "1", "lessonsNum": "1", "courseName": "无名"}]},
        {"weekDay": "monday"}
    ])");
    auto list = CourseViewController::coursesOfDays(days, "7");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->day, "5") << "the day object's weekday wins over the lesson's own";
    // Year and term are joined with nothing between them, so "2015-2016" and "2" give
    // "2015-20162". The week is the one passed in, "7", and not the lesson's own "seWeek" range.
    EXPECT_EQ(list[0]->term, "2015-20162");
    EXPECT_EQ(list[0]->weeks, "7");
    EXPECT_EQ(list[0]->classRoom, "C305");
    // An unknown weekday word is kept as it stands rather than dropped or turned into a number.
    // The record therefore stays in the list but belongs to none of the days "1" to "7".
    EXPECT_EQ(list[1]->day, "funday");
    // Friday holds one lesson on sections 3 and 4, which share an entry, so twelve sections make
    // eleven entries.
    EXPECT_EQ(CourseViewController::getDayCoursesByWeekDay("5", &list).size(), 11u);
}

TEST_F(TimetableTest, BlocksArePlacedOnTheGridAndColouredByPosition)
{
    auto screen = open();
    std::vector<WeekCoursePtr> list;
    list.push_back(timetableLesson("5", "3", "2", "数据结构"));
    // Adds ten single-section lessons running down the days: i = 0 is day 1 section 1, i = 4 is
    // day 5 section 5, i = 7 is day 1 again at section 8. With the lesson above there are eleven
    // records, one more than the ten colours, and none overlap.
    for (int i = 0; i < 10; ++i)
        list.push_back(timetableLesson(std::to_string(i % 7 + 1), std::to_string(i + 1), "1"));
    screen->handleData(list);
    auto blocks = screen->courseButtons();
    ASSERT_EQ(blocks.size(), 11u);
    auto f = blocks[0]->frame();
    // The width of 320 is split into 7.5 columns of about 42.67, and day 5 starts 4.5 columns in:
    // 4.5 * 320 / 7.5 = 192. Sections are 50 high, so section 3 starts at 2 * 50 + 1 = 101, and
    // two sections less a gap of 2 make 2 * 50 - 2 = 98.
    EXPECT_NEAR(f.x(), 192, 1e-9);
    EXPECT_NEAR(f.y(), 101, 1e-9);
    EXPECT_NEAR(f.width(), 320 / 7.5 - 2, 1e-9);
    EXPECT_NEAR(f.height(), 98, 1e-9);
    EXPECT_EQ(blocks[0]->currentTitle(), "数据结构 @A101");
    // Colours go by position in the list and repeat after ten, so index 10 returns to the colour
    // of index 0. Reordering the records handed to handleData would change the colours of the
    // blocks.
    EXPECT_EQ(blocks[10]->backgroundColor(), ui::Color::rgb(9, 155, 43, 0.5)) << "the eleventh takes the first colour";
    EXPECT_EQ(blocks[1]->backgroundColor(), ui::Color::rgb(251, 136, 71, 0.5));
    // A colour text with two numbers instead of three cannot name a colour, and the result is
    // light gray.
    EXPECT_EQ(CourseViewController::handleRandomColorStr("1,2"), ui::Color::lightGray());

    // The day pages list the same records.
    auto friday = std::dynamic_pointer_cast<ui::TableView>(screen->view()->viewWithTag(CourseViewController::kDayTableTagBase + 4));
    // The day tables are tagged in weekday order from the base, Monday at + 0, so Friday is at +
    // 4. A wrong tag or view type gives a null pointer here, which the assertion below catches.
    ASSERT_TRUE(friday);
    EXPECT_EQ(friday->numberOfRowsInSection(0), 11);
    // Friday has the two-section lesson on 3 and 4 and a single one on 5, so its rows are 1, 2,
    // 3-4, 5 and so on. Row 2 is the long lesson and is 76 high; row 0 is a free section and is
    // 44.
    EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(*friday, { 0, 2 }), 76);
    EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(*friday, { 0, 0 }), 44);
    auto cell = std::dynamic_pointer_cast<DayTableViewCell>(screen->tableViewCellForRowAtIndexPath(*friday, { 0, 2 }));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->capterLabel->text(), "3-4");
    // A row with a lesson puts its section range in the capter label and leaves the circle label
    // empty.
    EXPECT_EQ(cell->circleLabel->text(), "");
}

TEST_F(TimetableTest, LoadsAlternateFilesAndAFileWithoutATimetableKeepsTheBlocks)
{
    // Our own resource folder: "courses.json" holds no timetable, "courses-1.json" one lesson.
    auto dir = std::filesystem::path(m_home->path()) / "res";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "courses.json") << R"({"status": 200, "data": []})";
    std::ofstream(dir / "courses-1.json")
        << R"({"status": "200", "data": [{"weekDay": "monday", "data": [{"lessons": "1", "lessonsNum": "2", "courseName": "操作系统", "claRoom": "C401"}]}]})";
    // The resource folder is a setting of the whole process, not of this test, so the real one is
    // kept here and put back in the last line.
    std::string resources = core::Bundle::resourceDirectory();
    // The text table is read once per process, on first use: read it from the real resources now,
    // so tests that run later in this program still find their texts.
    (void)core::Localization::hasKey("CP_NOMESSAGE");
    core::Bundle::setResourceDirectory(dir.string());

    auto screen = show<CourseViewController>();
    // The overlay is checked before the loop advances, because the load that removes it has not
    // run yet at this point.
    ASSERT_TRUE(screen->hud());
    core::RunLoop::main().advance(2);
    // Which file is read first depends on the loads that earlier tests made, since the alternation
    // outlives a screen. It is worked out backwards: if "courses" is next, "courses-1" has just
    // been read, and the other way round.
    std::string first = CourseViewController::nextTimetableResource() == "courses" ? "courses-1" : "courses";
    EXPECT_FALSE(screen->hud()) << "the overlay goes whatever the file held";
    EXPECT_EQ(ui::LoadingOverlay::countFor(*screen->view()), 0);
    // If the empty file came first, one more load reaches the file with the lesson. After this
    // branch both paths stand at the same point: "courses-1" was read last and its single block is
    // shown.
    if (first == "courses") {
        EXPECT_TRUE(screen->courseButtons().empty());
        screen->loadNetDataWithWeek("1");
        core::RunLoop::main().advance(2);
    }
    EXPECT_EQ(blockTitles(*screen), (std::set<std::string> { "操作系统 @C401" }));
    // The next load reads the file without a timetable: the blocks stay, the overlay goes.
    EXPECT_EQ(CourseViewController::nextTimetableResource(), "courses");
    screen->loadNetDataWithWeek("1");
    core::RunLoop::main().advance(2);
    EXPECT_EQ(blockTitles(*screen), (std::set<std::string> { "操作系统 @C401" }));
    EXPECT_EQ(ui::LoadingOverlay::countFor(*screen->view()), 0);
    // The alternation moves on even when the file just read held no timetable, so an empty file is
    // not read twice in a row.
    EXPECT_EQ(CourseViewController::nextTimetableResource(), "courses-1");
    core::Bundle::setResourceDirectory(resources);
}

TEST_F(TimetableTest, TheShippedFilesHoldTwoDifferentTimetables)
{
    // These are the app's real resources, not files written by the test. Either file may come
    // first, so the test asks just that both give blocks and that the two sets of titles differ,
    // without naming a lesson.
    auto screen = open();
    auto once = blockTitles(*screen);
    screen->loadNetDataWithWeek("1"); // the same week again reads the other file
    core::RunLoop::main().advance(2);
    auto twice = blockTitles(*screen);
    EXPECT_FALSE(once.empty());
    EXPECT_FALSE(twice.empty());
    EXPECT_NE(once, twice);
}

TEST_F(TimetableTest, TheStripChoosesTheWeekShownAndMarksTheCurrentWeek)
{
    auto screen = open();
    auto& defaults = core::UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey("currentWeek"), "1") << "stored on first use";
    EXPECT_EQ(screen->titleButton()->currentTitle(), core::LF("CP_VWEEK", { "1" }));
    // The image beside the title moves with the number's length: an inset of 40 for a one-digit
    // week here, and 60 for week 12 at the end of this test.
    EXPECT_EQ(screen->titleButton()->imageEdgeInsets.left, 40);
    EXPECT_TRUE(screen->weekItem(1)->isCurrentWeek);
    EXPECT_TRUE(screen->weekItem(1)->isChosen);
    EXPECT_EQ(screen->weekChoseScrollView()->contentOffset().x, 0);

    // The stored week is changed before a new screen is opened, as the strip takes its current
    // week from the defaults when the screen is set up.
    defaults.setString("3", "currentWeek");
    screen = open();
    ASSERT_TRUE(driver.tap(screen->titleButton()));
    EXPECT_TRUE(screen->weekChoseViewShow());
    // The open strip sits at the top of the view and pushes the body down by its own height of 60.
    EXPECT_EQ(screen->weekChoseScrollView()->frame().y(), 0);
    EXPECT_EQ(screen->dayView()->frame().y(), 60);
    ASSERT_TRUE(driver.tap(screen->weekItem(7)));
    // Week items are tagged from 250 for week 1, so a week's tag is its number plus 249: week 7 is
    // 256. clickTag holds the tag of the week shown, and currentWeekTag that of the week stored as
    // current.
    EXPECT_EQ(screen->clickTag(), 7 + 249);
    EXPECT_FALSE(screen->backLabel()->isHidden());
    EXPECT_EQ(screen->titleButton()->currentTitle(), core::LF("CP_VWEEK", { "7" }));
    EXPECT_FALSE(screen->weekItem(3)->isChosen);
    EXPECT_FALSE(screen->weekItem(7)->setButton()->isHidden()) << "a chosen week that is not current offers the set button";
    // Tapping the chosen item again sends nothing.
    core::RunLoop::main().advance(2);
    ASSERT_TRUE(driver.tap(screen->weekItem(7)));
    EXPECT_FALSE(screen->hud());

    // Closing with the title returns to the current week.
    ASSERT_TRUE(driver.tap(screen->titleButton()));
    EXPECT_FALSE(screen->weekChoseViewShow());
    EXPECT_EQ(screen->clickTag(), 3 + 249);
    EXPECT_EQ(screen->titleButton()->currentTitle(), core::LF("CP_VWEEK", { "3" }));
    EXPECT_TRUE(screen->backLabel()->isHidden());
    EXPECT_TRUE(screen->hud()) << "week 3 is loaded again";
    core::RunLoop::main().advance(2);

    // Week 7 made current: stored, the strip closes, nothing reloads.
    ASSERT_TRUE(driver.tap(screen->titleButton()));
    ASSERT_TRUE(driver.tap(screen->weekItem(7)));
    // Lets the load started by choosing week 7 finish first. Without this its overlay could still
    // be up at the end, and the check that making the week current loads nothing would fail for
    // the wrong reason.
    core::RunLoop::main().advance(2);
    ASSERT_TRUE(driver.tap(screen->weekItem(7)->setButton()));
    ASSERT_TRUE(alert().has_value());
    EXPECT_EQ(alert()->title, core::LF("CP_VWEEK_SETWEEK", { "7" }));
    ASSERT_TRUE(driver.pressAlertButton(core::L("CP_CONFIRMS")));
    EXPECT_EQ(defaults.stringForKey("currentWeek"), "7");
    // Both marks have to move together: the stored text, the tag and the flag of the new item are
    // set, and the old item loses its flag. The shown week already is 7, so no reload is needed
    // and the way back to the current week is hidden.
    EXPECT_EQ(screen->currentWeekTag(), 7 + 249);
    EXPECT_TRUE(screen->weekItem(7)->isCurrentWeek);
    EXPECT_FALSE(screen->weekItem(3)->isCurrentWeek);
    EXPECT_FALSE(screen->weekChoseViewShow());
    EXPECT_TRUE(screen->backLabel()->isHidden());
    EXPECT_FALSE(screen->hud());

    defaults.setString("12", "currentWeek");
    screen = open();
    // The strip opens scrolled to the current week: week 1 at offset 0, week 12 at (12 - 1) * 50 =
    // 550.
    EXPECT_EQ(screen->weekChoseScrollView()->contentOffset().x, 550);
    EXPECT_EQ(screen->titleButton()->imageEdgeInsets.left, 60);
}

TEST_F(TimetableTest, ScrollingClosesTheStripButKeepsTheWeekAndTheButtonSwitchesBodies)
{
    auto screen = open();
    ASSERT_TRUE(driver.tap(screen->titleButton()));
    ASSERT_TRUE(driver.tap(screen->weekItem(5)));
    core::RunLoop::main().advance(2);
    auto monday = std::dynamic_pointer_cast<ui::TableView>(screen->view()->viewWithTag(CourseViewController::kDayTableTagBase));
    // The callback is called by hand, as if a finger's scroll in the Monday table had just come to
    // rest. Closing this way leaves week 5 chosen, tag 254, and still offers the way back, whereas
    // closing with the title returns to the current week.
    screen->scrollViewDidEndDecelerating(*monday);
    core::RunLoop::main().advance(1);
    EXPECT_FALSE(screen->weekChoseViewShow());
    EXPECT_EQ(screen->clickTag(), 5 + 249);
    EXPECT_FALSE(screen->backLabel()->isHidden());

    EXPECT_TRUE(screen->dayView()->isHidden());
    // The button names the body it would switch to, not the one on screen. While the days are
    // shown it reads CP_WEEK, and while the week grid is shown it reads CP_DAY. The two bodies
    // swap their hidden flags, and the screen starts with the grid.
    ASSERT_TRUE(driver.tap(screen->dayWeekButton()));
    EXPECT_FALSE(screen->dayView()->isHidden());
    EXPECT_TRUE(screen->weekView()->isHidden());
    EXPECT_EQ(screen->dayWeekButton()->currentTitle(), core::L("CP_WEEK"));
    ASSERT_TRUE(driver.tap(screen->dayWeekButton()));
    EXPECT_EQ(screen->dayWeekButton()->currentTitle(), core::L("CP_DAY"));
    EXPECT_TRUE(screen->dayView()->isHidden());
}

// Opened the way a developer reaches it, in a stack of its own with the navigation bar shown.
class OpenedTimetableTest : public TimetableTest {
protected:
    void SetUp() override
    {
        TimetableTest::SetUp();
        // The commands have to be registered before a test runs its first line, because "open"
        // with a controller's name is one of the words the scripts below depend on. The plain
        // controller gives the window something to show until then.
        addScreenScriptCommands(script);
        show(std::make_shared<ui::ViewController>());
    }
    // Runs the lines as typed; the first failure as "line: error" ("" when all ran).
    std::string run(const std::vector<std::string>& lines)
    {
        // Stops at the first line that fails, since later lines depend on the state earlier ones
        // leave behind. Settling after each line lets animations end, so the next tap meets views
        // in their final place.
        for (const auto& line : lines) {
            if (!script.runLine(line))
                return line + ": " + script.lastError();
            driver.settle();
        }
        return {};
    }
    static constexpr double kBarBottom = 64;
    std::ostringstream output;
    // Must stay below output: members are built in the order they are declared, and the runner is
    // handed the stream when it is built.
    ui::ScriptRunner script { output };
};

TEST_F(OpenedTimetableTest, TheBodyStartsBelowTheBarAndFillsTheScreenAndTheStripTakesTaps)
{
    ASSERT_EQ(run({ "open CourseViewController", "wait 2" }), "");
    auto screen = std::dynamic_pointer_cast<CourseViewController>(driver.topController());
    ASSERT_TRUE(screen);
    ASSERT_FALSE(screen->navigationController()->isNavigationBarHidden());
    const double H = 568;
    // The header strip lies whole below the bar and the grid reaches the bottom of the screen.
    EXPECT_EQ(screen->weekView()->frameInWindow().y(), kBarBottom);
    EXPECT_EQ(screen->view()->viewWithTag(CourseViewController::kHeaderTagBase)->frameInWindow().y(), kBarBottom);
    EXPECT_EQ(screen->weekScrollView()->frameInWindow().maxY(), H);
    // The day view too, once switched to.
    ASSERT_EQ(run({ "tap key:CP_DAY", "wait 1" }), "");
    // The day view keeps a strip of 30 above its pages, so they start at 64 + 30 = 94 and still
    // end at the bottom of the screen.
    EXPECT_EQ(screen->scrollView()->frameInWindow().y(), kBarBottom + 30);
    EXPECT_EQ(screen->scrollView()->frameInWindow().maxY(), H);
    ASSERT_EQ(run({ "tap key:CP_WEEK", "wait 1" }), "");

    // The title pulls the strip down below the bar, where its weeks take taps.
    ASSERT_EQ(run({ "tap 第1周", "settle" }), "");
    EXPECT_EQ(screen->weekChoseScrollView()->frameInWindow().y(), kBarBottom);
    // The grid starts 60 lower, at 124, yet its bottom edge stays at 568. The body has to shrink
    // when the strip opens; if it merely moved down, the last sections could not be scrolled into
    // view.
    EXPECT_EQ(screen->weekView()->frameInWindow().y(), kBarBottom + 60);
    EXPECT_EQ(screen->weekScrollView()->frameInWindow().maxY(), H);
    // Tag 252 is week 3, since 252 - 249 = 3.
    ASSERT_EQ(run({ "tap tag:252", "wait 2" }), "");
    EXPECT_EQ(screen->clickTag(), 252);
    EXPECT_EQ(screen->titleButton()->currentTitle(), core::LF("CP_VWEEK", { "3" }));
    EXPECT_TRUE(driver.sees(core::L("CP_RETURN_WEEK"))) << "week 3 is not the current week";
    ASSERT_EQ(run({ "shot " + (std::filesystem::path(m_home->path()) / "timetable.png").string() }), "");
}

TEST_F(OpenedTimetableTest, TheTermChooserAddsATermBelowTheBar)
{
    // The clock is fixed because the year the picker first stands on depends on today's date. The
    // test then picks both values itself, so its result does not hang on that first choice.
    setNow("2016-05-01 10:00:00");
    ASSERT_EQ(run({ "open CourseViewController", "wait 2", "tap key:CP_TITLE_TERM", "wait 1" }), "");
    auto terms = std::dynamic_pointer_cast<TermViewController>(driver.topController());
    ASSERT_TRUE(terms);
    EXPECT_EQ(terms->tableView()->frameInWindow().y(), kBarBottom);
    EXPECT_EQ(terms->tableView()->frameInWindow().maxY(), 568);
    size_t before = terms->termsArray().size();
    // The header button under the list's top edge opens the panel; its picker and create button
    // sit above the screen's bottom.
    ASSERT_EQ(run({ "tap 添加学期", "wait 1" }), "");
    EXPECT_FALSE(terms->overLayView()->isHidden());
    // The create button's parent is the panel, and its lower edge must meet the screen's. A panel
    // laid out for a view without the bar would reach 64 too far down and hide the button or the
    // picker.
    EXPECT_EQ(terms->createButton()->superview()->frameInWindow().maxY(), 568);
    ASSERT_EQ(run({ "pick " + core::LF("CP_VYEAR", { "2017-2018" }), "pick " + core::LF("CP_VTERM", { "2" }), "tap key:CP_CREAT" }), "");
    ASSERT_EQ(terms->termsArray().size(), before + 1);
    EXPECT_EQ(terms->termsArray().back()->year, "2017-2018");
    EXPECT_EQ(terms->termsArray().back()->term, "2");
    ASSERT_EQ(run({ "shot " + (std::filesystem::path(m_home->path()) / "terms.png").string() }), "");
}

class TermChooserTest : public TimetableTest {
protected:
    // The list of terms is filled while the loop advances, so the rows are there when this
    // returns. Opening again builds a new screen, which is how tests make it read changed
    // defaults.
    std::shared_ptr<TermViewController> openTerms()
    {
        auto screen = show<TermViewController>();
        nav->setNavigationBarHidden(false);
        core::RunLoop::main().advance(1);
        driver.settle();
        return screen;
    }
    // Asks the screen for the cell of each row instead of asking the table for its visible cells,
    // so rows outside the visible part are included.
    std::vector<bool> checks(TermViewController& screen)
    {
        std::vector<bool> out;
        for (int r = 0; r < screen.tableView()->numberOfRowsInSection(0); ++r) {
            auto cell = std::dynamic_pointer_cast<TermCell>(screen.tableViewCellForRowAtIndexPath(*screen.tableView(), { 0, r }));
            out.push_back(cell->isChecked);
        }
        return out;
    }
};

TEST_F(TermChooserTest, ListsTheFileAndChecksTheStoredPair)
{
    auto& defaults = core::UserDefaults::standard();
    auto screen = openTerms();
    EXPECT_FALSE(screen->hud());
    ASSERT_EQ(screen->termsArray().size(), 5u);
    EXPECT_EQ(checks(*screen), std::vector<bool>(5, false));
    defaults.setString("2015-2016", "CURRENTYEAR");
    defaults.setString("2", "CURRENTTERM");
    screen = openTerms();
    // A row is checked when both its year and its term match the stored pair. Row 3 is 2015-2016
    // term 2; row 2 has the same year but term 1 and stays unchecked.
    EXPECT_EQ(checks(*screen), (std::vector<bool> { false, false, false, true, false }));
    EXPECT_EQ(screen->pickerView()->selectedRowInComponent(0), 0) << "2026 is past the list: its first year";
}

TEST_F(TermChooserTest, ConfirmingARowStoresItPopsAndReloadsTheTimetable)
{
    // A week other than the default "1" is stored, so that the reload at the end can be told apart
    // from one that falls back to the first week.
    core::UserDefaults::standard().setString("4", "currentWeek");
    auto timetable = open();
    ASSERT_TRUE(driver.tap(ui::Query::key("CP_TITLE_TERM")));
    driver.settle();
    auto terms = std::dynamic_pointer_cast<TermViewController>(driver.topController());
    ASSERT_TRUE(terms);
    core::RunLoop::main().advance(1);
    driver.settle();

    // Cancel changes nothing.
    auto cell = std::dynamic_pointer_cast<TermCell>(terms->tableView()->cellForRowAtIndexPath({ 0, 2 }));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver.tap(cell->checkButton));
    ASSERT_TRUE(alert().has_value());
    driver.pressAlertButton(core::L("CP_CANCLE"));
    // The test counts on no year being stored beforehand: the missing key shows that the question
    // alone writes nothing.
    EXPECT_FALSE(core::UserDefaults::standard().hasKey("CURRENTYEAR"));
    EXPECT_EQ(driver.topController(), terms);

    ASSERT_TRUE(driver.tap(cell->checkButton));
    driver.pressAlertButton(core::L("CP_CONFIRMS"));
    driver.settle();
    EXPECT_EQ(core::UserDefaults::standard().stringForKey("CURRENTYEAR"), "2015-2016");
    EXPECT_EQ(core::UserDefaults::standard().stringForKey("CURRENTTERM"), "1");
    EXPECT_EQ(driver.topController(), timetable);
    ASSERT_TRUE(timetable->hud()) << "the back block reloads the timetable";
    core::RunLoop::main().advance(2);
    ASSERT_FALSE(timetable->courseButtons().empty());
    // The reloaded records carry both stored values: week "4", and the newly confirmed year and
    // term joined as "2015-2016" + "1".
    EXPECT_EQ(timetable->courseButtons()[0]->weekCourse()->weeks, "4") << "the stored current week";
    EXPECT_EQ(timetable->courseButtons()[0]->weekCourse()->term, "2015-20161");
}

// A row is pressed anywhere on it, its title as much as its check button: either asks whether to
// switch to its term, and only a confirmation stores that row's pair.
TEST_F(TermChooserTest, ARowAsksToSwitchWhereverItIsPressed)
{
    auto rowTitle = [](const char* year, const char* term) { return core::LF("CP_VYEAR_VTERM", { year, term }); };
    struct Case {
        const char* what;
        std::function<bool(TermViewController&)> press;
        const char* answer; // localisation key of the alert button
        const char* storedYear; // "" when nothing is stored
        const char* storedTerm;
    };
    // The stored year serves as two expectations: the text to find in the defaults, and whether
    // the chooser closes. The lambda for the check button returns false when row 1 has no cell,
    // which fails the case instead of crashing it.
    const Case cases[] = {
        { "the row's title, confirmed", [&](TermViewController&) { return driver.tap(rowTitle("2015-2016", "2")); }, "CP_CONFIRMS",
            "2015-2016", "2" },
        { "the row's title, cancelled", [&](TermViewController&) { return driver.tap(rowTitle("2015-2016", "2")); }, "CP_CANCLE", "",
            "" },
        { "the row's check button, confirmed",
            [&](TermViewController& s) {
                auto cell = std::dynamic_pointer_cast<TermCell>(s.tableView()->cellForRowAtIndexPath({ 0, 1 }));
                return cell && driver.tap(cell->checkButton);
            },
            "CP_CONFIRMS", "2014-2015", "2" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& defaults = core::UserDefaults::standard();
        // Each case starts without a stored pair. Otherwise the pair confirmed in the first case
        // would still be there in the cancelled one and look as if cancelling had stored it.
        defaults.removeObjectForKey("CURRENTYEAR");
        defaults.removeObjectForKey("CURRENTTERM");
        auto screen = openTerms();
        ASSERT_TRUE(c.press(*screen));
        auto question = alert();
        ASSERT_TRUE(question.has_value());
        EXPECT_EQ(question->title, core::L("CP_SUER_MODIFYTERM"));
        ASSERT_TRUE(driver.pressAlertButton(core::L(c.answer)));
        driver.settle();
        EXPECT_EQ(defaults.stringForKey("CURRENTYEAR").value_or(""), c.storedYear);
        EXPECT_EQ(defaults.stringForKey("CURRENTTERM").value_or(""), c.storedTerm);
        EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow()) << "the row does not stay marked";
        // *c.storedYear is the first character, which is zero for "". So the chooser must still be
        // on top exactly when nothing was to be stored.
        EXPECT_EQ(driver.topController() == screen, !*c.storedYear) << "a confirmed choice closes the chooser";
    }
}

TEST_F(TermChooserTest, AddedPairsAreRowsAndTheBackButtonRunsNoBlock)
{
    setNow("2016-05-01 10:00:00");
    auto screen = openTerms();
    // With the clock in May 2016 the picker starts on 2016-2017. The two taps on create below take
    // this year and the first term without touching the picker.
    EXPECT_EQ(screen->years()[static_cast<size_t>(screen->pickerView()->selectedRowInComponent(0))], "2016-2017");
    ASSERT_TRUE(driver.tap(ui::Query::id("addTerm")));
    EXPECT_FALSE(screen->overLayView()->isHidden());
    // Two taps with the same choice add two equal rows to the file's five, at positions 5 and 6.
    // Nothing filters out a pair that is already listed.
    ASSERT_TRUE(driver.tap(screen->createButton()));
    ASSERT_TRUE(driver.tap(screen->createButton()));
    ASSERT_EQ(screen->termsArray().size(), 7u) << "duplicates are rows too";
    EXPECT_EQ(screen->termsArray()[5]->year, "2016-2017");
    EXPECT_EQ(screen->termsArray()[6]->term, "1");
    EXPECT_FALSE(screen->overLayView()->isHidden()) << "the panel stays open";
    // A tap on the dimmed screen above the panel closes it.
    ASSERT_TRUE(driver.tapIn(screen->overLayView(), { 160, 20 }));
    core::RunLoop::main().advance(1);
    EXPECT_TRUE(screen->overLayView()->isHidden());

    ASSERT_TRUE(driver.swipeToDelete(*screen->tableView(), { 0, 0 }));
    ASSERT_TRUE(driver.tap("删除"));
    EXPECT_EQ(screen->termsArray().size(), 6u);

    bool ran = false;
    // The block records whether it ran. Confirming a row runs it to reload the timetable; leaving
    // with the back button changes no term, so it must stay unused even after rows were added and
    // deleted.
    screen->backBlock = [&] { ran = true; };
    ASSERT_TRUE(driver.tap(screen->backButton()));
    driver.settle();
    EXPECT_FALSE(ran);
    EXPECT_NE(driver.topController(), screen);
}

} // namespace
