// Attendance statistics: the ring tiles, the student's courses under their totals, and a course's
// attendance per lesson date with the appeal of the screen's own lesson.

#include "RecordFixture.h"

#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Record/CourseAllStatisticController.h"
#include "Class/UI/Record/CourseAttendanceStatisticController.h"
#include "Class/UI/Record/CourseAttendanceTeachBtn.h"
#include "Class/UI/Record/CourseTruantApplicationCommitController.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Animation.h"

#include <cmath>
#include <limits>
#include <numbers>

using namespace kestro;
using namespace kestro::testing;

namespace {

// Checks the attendance statistics screens by driving them against the sandbox and comparing both
// the requests they sent and what they then show. The ring tile is tested by itself; the other
// tests sign in, fill a screen's public fields, show it and wait for its reply before they read
// rows or totals. The fields have to be set before the screen is shown, because showing it sends
// the request. The sandbox's request log grows through a test, so a later check either counts the
// earlier replies too or clears the log first.
class StatisticsTest : public RecordScreenTest {
protected:
    // Asks the screen itself for each cell, not the table for those on display, so rows scrolled
    // out of view are covered too. A row reads as its date followed by the index of each visible
    // circle: "02/24 4" means that only circle 4 shows.
    std::vector<std::string> rowTexts(CourseAttendanceStatisticController& s)
    {
        std::vector<std::string> out;
        for (int i = 0; i < s.tableView()->numberOfRowsInSection(0); ++i) {
            auto cell = std::dynamic_pointer_cast<CourseAttendanceStatisticCell>(
                s.tableViewCellForRowAtIndexPath(*s.tableView(), { 0, i }));
            std::string text = cell->countLabel->text();
            for (size_t k = 0; k < cell->btns.size(); ++k)
                if (!cell->btns[k]->isHidden())
                    text += " " + std::to_string(k);
            out.push_back(text);
        }
        return out;
    }
};

TEST_F(StatisticsTest, RingTilesDrawTheirShare)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double pi = std::numbers::pi;
    // `given` goes to the constructor; `share` is what the tile keeps of it, limited to 0..1, and
    // `ring` tells whether any path is drawn. The end angle is share times a full turn, so 0.25
    // ends at pi / 2.
    struct Case {
        double given;
        double share;
        double endAngle;
        bool ring;
    };
    const Case cases[] = {
        { 0, 0, 0, false },
        { 0.25, 0.25, pi / 2, true }, // three o'clock to six o'clock
        { 1, 1, 2 * pi, true },
        { nan, 0, 0, false }, // 0 of 0
        { 2, 1, 2 * pi, true },
        { -1, 0, 0, false },
    };
    for (const auto& c : cases) {
        CourseAttendanceTeachBtn tile({ 0, 0, 80, 80 }, 0, "正常", c.given);
        // NaN equals nothing, itself included, so this also proves that the NaN share was replaced
        // by 0.
        EXPECT_EQ(tile.share(), c.share) << c.given;
        EXPECT_DOUBLE_EQ(tile.ringEndAngle(), c.endAngle) << c.given;
        EXPECT_EQ(tile.ringRadius(), 33.5);
        EXPECT_EQ(tile.ringCenter(), (ui::Point { 40, 40 }));
        // A share of 0 must leave the path empty, not hold an arc of no length.
        EXPECT_EQ(!tile.progressLayer()->path.isEmpty(), c.ring) << c.given;
        // The animation is expected on every tile, those without a ring included.
        ASSERT_TRUE(tile.progressLayer()->animationForKey("strokeEndAnimation"));
        EXPECT_EQ(tile.progressLayer()->animationForKey("strokeEndAnimation")->duration, 1);
        EXPECT_EQ(tile.textContent(), "0 正常");
    }
    // A quarter ring ends straight below the centre.
    CourseAttendanceTeachBtn quarter({ 0, 0, 80, 80 }, 3, "迟到", 0.25);
    // The end point of the last polyline is where the arc stops. y grows downwards, so below the
    // centre means 40 + 33.5 = 73.5.
    auto last = quarter.progressLayer()->path.polylines().back().back();
    EXPECT_NEAR(last.x, 40, 1e-6);
    EXPECT_NEAR(last.y, 40 + 33.5, 1e-6);
}

TEST_F(StatisticsTest, CoursesUnderTheirTotals)
{
    signIn("20150101", "abc123");
    struct Case {
        PersonTotalSignInfo totals;
        // In the order common, late, leave_before, leave, absent, which is also the order of the
        // rings.
        std::vector<double> shares;
    };
    PersonTotalSignInfo some;
    some.common = 6;
    some.late = 1;
    some.leave_before = 0;
    some.leave = 1;
    some.absent = 2;
    // The first totals add up to 10, so 6 on time gives 0.6 and 2 absences give 0.2. Totals left
    // at their defaults must give five shares of 0.
    const Case cases[] = { { some, { 0.6, 0.1, 0, 0.1, 0.2 } }, { PersonTotalSignInfo {}, { 0, 0, 0, 0, 0 } } };
    for (const auto& c : cases) {
        auto screen = std::make_shared<CourseAllStatisticController>();
        screen->fromType = 1;
        screen->userCode = LoginUserInfo::text("pk_user");
        screen->signInfo = c.totals;
        screen->endTime = "2026-03-02";
        show(screen);
        waitForReplies("RollCall_all_Source");
        EXPECT_EQ(screen->titleLabel()->text(), word("CP_ATTEND_STATISTICS"));
        ASSERT_EQ(screen->rings().size(), 5u);
        // Three tiles of 80 in a width of 375 leave 135 for four equal gaps, 33.75 each.
        const double D = (375 - 240) / 4.0;
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_NEAR(screen->rings()[i]->share(), c.shares[i], 1e-9) << i;
            // Three tiles to a row, rows 100 apart: tile 4 is in column 1 of row 1, at x = 33.75 +
            // 113.75 = 147.5 and y = 120.
            EXPECT_EQ(screen->rings()[i]->frame(), (ui::Rect { D + (D + 80) * double(i % 3), 20 + 100.0 * double(i / 3), 80, 80 }));
        }
        // The courses come from the reply, not from the totals handed in, so both cases list the
        // same nine.
        EXPECT_EQ(screen->listData().size(), 9u);
        EXPECT_EQ(core::textAt(requestsOf("RollCall_all_Source")[0].param, "user_code"), LoginUserInfo::text("pk_user"));
        // Without this, index 0 in the second pass would still be the first screen's request.
        sandbox->clearRequests();
    }

    // From the chat screen or a course (fromType 1): a course row opens its statistics up to the end
    // handed in, with an open start and no class key.
    auto screen = std::dynamic_pointer_cast<CourseAllStatisticController>(driver.topController());
    // This is the screen of the loop's last pass, still on top with its nine courses.
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver.tapRow(*screen->tableView(), { 0, 0 }));
    settle();
    auto course = std::dynamic_pointer_cast<CourseAttendanceStatisticController>(driver.topController());
    ASSERT_TRUE(course);
    // The opener's fromType of 1 is not passed on; with 0 the opened screen hides its right
    // button, as checked below.
    EXPECT_EQ(course->fromType, 0);
    EXPECT_EQ(course->sourceInfo->source_code, screen->listData()[0].source_code);
    EXPECT_EQ(course->startTime, "");
    EXPECT_EQ(course->classpk, "");
    EXPECT_EQ(course->endTime, "2026-03-02");
    auto sent = requestsOf("RollCall_LessonSignDetail");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::textAt(sent[0].param, "end"), "2026-03-02");
    EXPECT_TRUE(course->rightBarButton()->isHidden());

    // With a period the title shows it.
    auto period = std::make_shared<CourseAllStatisticController>();
    period->startTime = "2026-02-16";
    period->endTime = "2026-03-01";
    show(period);
    // The title comes from the two dates alone, so no reply is awaited.
    EXPECT_EQ(period->titleLabel()->text(), "02/16-03/01");
}

TEST_F(StatisticsTest, ACourseByLessonDateAndTheAppealOfItsOwnLesson)
{
    signIn("20150101", "abc123");
    auto info = lessonInfo("2026-02-24", "线性代数");
    auto screen = std::make_shared<CourseAttendanceStatisticController>();
    screen->fromType = 1;
    screen->info = info;
    show(screen);
    waitForReplies("RollCall_LessonSignDetail");
    auto sent = requestsOf("RollCall_LessonSignDetail")[0].param;
    // No sourceCode was set: the course is taken from the lesson in `info`.
    EXPECT_EQ(core::textAt(sent, "source_code"), info.pk_kestro_lesson);
    EXPECT_EQ(core::textAt(sent, "user_code"), LoginUserInfo::text("pk_user"));
    EXPECT_EQ(core::textAt(sent, "classpk"), "");
    EXPECT_EQ(core::textAt(sent, "start"), "");
    // No endTime was set either, so the screen asks up to today.
    EXPECT_EQ(core::textAt(sent, "end"), "2026-03-02");
    EXPECT_EQ(screen->titleLabel()->text(), word("CP_COURSEATTEND_STATISTICS"));
    EXPECT_FALSE(screen->rightBarButton()->isHidden());

    // 线性代数 on Tuesdays and Thursdays: on time but for last Tuesday's absence.
    EXPECT_EQ(rowTexts(*screen), (std::vector<std::string> { "02/17 0", "02/19 0", "02/24 4", "02/26 0" }));
    // Counts per circle index over the four rows: three rows show circle 0 and one shows circle 4.
    EXPECT_EQ(screen->countStatus(), (std::vector<std::string> { "3", "0", "0", "0", "1" }));
    ASSERT_TRUE(screen->headView());

    // Another date's absence circle opens nothing; the lesson's own opens the form, and the accepted
    // appeal marks the lesson appealed in the local store.
    screen->courseAttendanceStatisticCellDidClickTruantBtn("2026-02-17");
    settle();
    // The lesson in `info` is of 2026-02-24, so the 17th is not its date.
    EXPECT_EQ(driver.topController(), screen);
    // Row 2 is 02/24, the lesson's own date. This time the cell has to be the one on display,
    // since it is going to be tapped.
    auto cell = std::dynamic_pointer_cast<CourseAttendanceStatisticCell>(screen->tableView()->cellForRowAtIndexPath({ 0, 2 }));
    ASSERT_TRUE(cell);
    // The row shows one circle a finger can press: its absences.
    std::shared_ptr<ui::View> absences;
    for (const auto& b : cell->btns)
        if (!b->isHidden() && b->isUserInteractionEnabled())
            absences = b;
    ASSERT_TRUE(absences);
    ASSERT_TRUE(driver.tap(absences));
    settle();
    auto form = std::dynamic_pointer_cast<CourseTruantApplicationCommitController>(driver.topController());
    ASSERT_TRUE(form);
    driver.type(form->reasonTF(), "那天发烧");
    driver.endEditing();
    ASSERT_TRUE(driver.tap(form->rightBarButton()));
    waitForReplies("RollCall_Explain_Apply");
    // Moves the main run loop on by a second, so that work scheduled for after the reply has run
    // before the store is read.
    core::RunLoop::main().advance(1.0);
    settle();
    EXPECT_EQ(core::textAt(storedRecord(info.pk_kestro_syllabus_user), "syllabus_status"), "1");

    // "CP_ALL": the totals of every course up to today, then the courses list.
    auto again = std::make_shared<CourseAttendanceStatisticController>();
    again->fromType = 1;
    again->info = info;
    show(again);
    // Two replies, because the first screen's request is still in the log.
    waitForReplies("RollCall_LessonSignDetail", 2);
    sandbox->clearRequests();
    again->clickRightBarButton();
    // A second press while the first is still unanswered must not send another request; the count
    // below checks that.
    again->clickRightBarButton();
    waitForReplies("RollCall_PersonTotalSign");
    ASSERT_EQ(countOf("RollCall_PersonTotalSign"), 1u);
    auto totals = requestsOf("RollCall_PersonTotalSign")[0].param;
    // An empty source_code asks for the totals of all courses together.
    EXPECT_EQ(core::textAt(totals, "source_code"), "");
    EXPECT_EQ(core::textAt(totals, "end"), "2026-03-02");
    auto all = std::dynamic_pointer_cast<CourseAllStatisticController>(driver.topController());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->fromType, 1);
    EXPECT_EQ(all->classpk, info.pk_kestro_lesson);
    // The totals were fetched before this screen opened and are handed to it.
    EXPECT_GT(all->signInfo.common, 0);
}

// With fromType 0 the screen takes its course and period from its own fields, offers no way to all
// courses and ignores presses on an absence, even for the date of its lesson.
TEST_F(StatisticsTest, FromTheCoursesListTheCirclesDoNothing)
{
    signIn("20150101", "abc123");
    auto info = lessonInfo("2026-02-24", "线性代数");
    auto screen = std::make_shared<CourseAttendanceStatisticController>();
    screen->fromType = 0;
    screen->info = info; // even with a lesson
    screen->sourceCode = info.pk_kestro_lesson;
    screen->startTime = "2026-02-20";
    screen->endTime = "2026-03-01";
    show(screen);
    waitForReplies("RollCall_LessonSignDetail");
    EXPECT_EQ(screen->titleLabel()->text(), "02/20-03/01");
    EXPECT_TRUE(screen->rightBarButton()->isHidden());
    // The start of 02-20 drops the rows of 02/17 and 02/19 that the open period showed.
    EXPECT_EQ(rowTexts(*screen), (std::vector<std::string> { "02/24 4", "02/26 0" }));
    // The same date opens the appeal form when fromType is 1.
    screen->courseAttendanceStatisticCellDidClickTruantBtn("2026-02-24");
    settle();
    EXPECT_EQ(driver.topController(), screen);

    // A refusal leaves no header and an empty table.
    sandbox->setFault("RollCall_LessonSignDetail", sandbox::Fault::answer({ { "state", -1 }, { "info", "没有权限" } }));
    auto refused = std::make_shared<CourseAttendanceStatisticController>();
    show(refused);
    // The second reply is the refused one; the first belongs to the screen above.
    waitForReplies("RollCall_LessonSignDetail", 2);
    EXPECT_EQ(lastToast(), "没有权限");
    EXPECT_FALSE(refused->headView());
    EXPECT_EQ(refused->tableView()->numberOfRowsInSection(0), 0);
}

} // namespace
