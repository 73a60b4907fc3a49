// The lesson detail (two pages and the single page): the status band for each kind of sign record,
// the charts from the server on small and large phones (also when every total is 0), the swipes and
// what the upward swipe opens.

#include "RecordFixture.h"

#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Record/CourseAttendanceStatisticController.h"
#include "Class/UI/Record/CourseDetail2ndViewController.h"
#include "Class/UI/Record/CourseDetailViewController.h"
#include "Class/UI/Record/CourseTruantApplicationCommitController.h"
#include "Class/UI/Record/CourseTruantMyApplicationListController.h"
#include "Class/UI/Record/SourceScoreDetailViewController.h"
#include "Class/Widget/PieChartView.h"
#include "Class/Widget/RadarChartView.h"

#include "Platform/Core/RunLoop.h"

#include <cmath>

using namespace kestro;
using namespace kestro::testing;

namespace {

class CourseDetailTest : public RecordScreenTest {
protected:
    // The lesson is set before the screen is shown, because the screen draws its band and asks for
    // its charts from it on opening.
    std::shared_ptr<CourseDetail2ndViewController> openDetail(const SourceInfo& info)
    {
        auto screen = std::make_shared<CourseDetail2ndViewController>();
        screen->info = info;
        show(screen);
        settle();
        return screen;
    }
    // The texts come in axis order: on time, late, left early, absent, on leave. The expected
    // lists depend on that order.
    static std::vector<std::string> labelTexts(const RadarChartView& radar)
    {
        std::vector<std::string> out;
        for (auto& l : radar.axisLabels())
            out.push_back(l->text());
        return out;
    }
};

TEST_F(CourseDetailTest, StatusBandForEachKindOfRecord)
{
    // The session is stored directly instead of signing in, so no request is made and the check at
    // the end can demand that none was sent. Role "2" is the student, the role for which the band
    // is shown.
    LoginUserInfo::store(core::Value { { "pk_user", "u1" }, { "user_role", "2" } });
    struct Case {
        const char* what;
        SourceInfo info;
        const char* key;
        ui::Color word;
    };
    // Only the fields that decide the band are filled. Without a lesson key the screens have
    // nothing to ask the server for.
    auto record = [](std::string in, std::string out, std::string late, std::string early, std::string leave, long long over) {
        SourceInfo s;
        s.u_begin_time = in;
        s.u_end_time = out;
        s.late_time_length = late;
        s.leave_ago_time_length = early;
        s.ask_leave_num = leave;
        s.isCourseTimeOut = over;
        return s;
    };
    const ui::Color black = ui::Color::black();
    // The cases fix an order of precedence. Leave wins over everything, even a full pair of sign
    // times. Leaving early wins over being late: 3 late minutes with 20 early ones read as left
    // early. Signing in only counts as left early once the lesson is over. Signing out only reads
    // as late unless there are early minutes, and without either time the lesson's end decides
    // between absent and not yet signed.
    const Case cases[] = {
        { "on leave, signed in and out", record("08:01", "09:40", "0", "0", "1", 1), "CP_LEAVE", ui::Color::rgb(255, 50, 121) },
        { "in and out, left early", record("08:01", "09:20", "3", "20", "0", 1), "CP_LEAVE_EARLY", black },
        { "in and out, late", record("08:10", "09:40", "6", "0", "0", 1), "CP_LATE", black },
        { "in and out", record("08:01", "09:40", "0", "0", "0", 1), "CP_NORMAL", black },
        { "in only, lesson over", record("08:01", "", "0", "0", "0", 1), "CP_LEAVE_EARLY", black },
        { "in only, late", record("08:10", "", "6", "0", "0", 0), "CP_LATE", black },
        { "in only", record("08:01", "", "0", "0", "0", 0), "CP_ALREADY_SIGN", black },
        { "out only, early", record("", "09:20", "0", "20", "0", 1), "CP_LEAVE_EARLY", black },
        { "out only, whatever the late minutes", record("", "09:40", "9", "0", "0", 1), "CP_LATE", black },
        { "neither, lesson over", record("", "", "0", "0", "0", 1), "CP_ABSENTEEISM", black },
        { "neither", record("", "", "0", "0", "0", 0), "CP_STAYIN", black },
    };
    for (const auto& c : cases) {
        // Each record goes through both screens, so the two-page and the single-page detail cannot
        // drift apart in what they call the same record.
        auto two = openDetail(c.info);
        EXPECT_EQ(two->lateLabel()->text(), word(c.key)) << c.what;
        EXPECT_EQ(two->lateLabel()->textColor, c.word) << c.what;
        EXPECT_FALSE(two->tagImg()->isHidden()) << c.what;

        auto one = std::make_shared<CourseDetailViewController>();
        one->info = c.info;
        show(one);
        EXPECT_EQ(one->lateLabel()->text(), word(c.key)) << c.what;
        // The band colour is compared between the screens instead of being listed, so a new colour
        // has to be changed in both.
        EXPECT_EQ(one->tagImg()->backgroundColor(), two->tagImg()->backgroundColor()) << c.what;
    }
    // Without a lesson key neither screen asks anything.
    EXPECT_TRUE(functions().empty());
}

// A student may appeal only with absent_num "1"; both "0" and an empty text hide the button. The
// status band depends on the role alone.
TEST_F(CourseDetailTest, AppealEntryFollowsRoleAbsenceAndAppealFlag)
{
    struct Case {
        const char* role;
        const char* absent;
        bool buttonShown;
        bool statusShown;
    };
    const Case cases[] = {
        { "2", "1", true, true },
        { "2", "0", false, true },
        { "2", "", false, true },
        { "1", "1", false, false },
        { "", "1", false, false }, // no session record: role 0
    };
    // An empty role clears the session. Otherwise the role of the previous case would still be
    // stored and would decide the result.
    for (const auto& c : cases) {
        if (*c.role)
            LoginUserInfo::store(core::Value { { "pk_user", "u1" }, { "user_role", c.role } });
        else
            LoginUserInfo::clear();
        SourceInfo info;
        info.absent_num = c.absent;
        auto two = openDetail(info);
        EXPECT_EQ(!two->rightBarButton()->isHidden(), c.buttonShown) << c.role << "/" << c.absent;
        // The title is set even when the button is hidden, so this check holds for every role.
        EXPECT_EQ(two->rightBarButton()->title(), word("CP_APPEAL"));
        EXPECT_EQ(!two->lateLabel()->isHidden(), c.statusShown) << c.role;
        auto one = std::make_shared<CourseDetailViewController>();
        one->info = info;
        show(one);
        // Only a student's link depends on the absence; for other roles it stays as made.
        EXPECT_EQ(!one->appealLabel()->isHidden(), *c.role == '2' ? c.buttonShown : true) << c.role << "/" << c.absent;
        EXPECT_EQ(!one->lateLabel()->isHidden(), c.statusShown) << c.role;
    }

    // Not appealed yet: the form (with the detail as its delegate); appealed: the witnesses.
    LoginUserInfo::store(core::Value { { "pk_user", "u1" }, { "user_role", "2" } });
    // The syllabus_status text chooses the target of the same button: "0" opens the form, "1" the
    // list.
    for (auto [status, screen] : { std::pair { "0", "CourseTruantApplicationCommitController" },
             std::pair { "1", "CourseTruantMyApplicationListController" } }) {
        SourceInfo info;
        info.absent_num = "1";
        info.syllabus_status = status;
        // The list finds its appeal by the sign record's key, not by the lesson's, so this value
        // must arrive as its record_id.
        info.pk_kestro_syllabus_user = "rec-1";
        auto two = openDetail(info);
        two->clickRightBarButton();
        settle();
        EXPECT_EQ(driver.topController()->className(), screen);
        // The cast succeeds only in the second round; in the first the form is on top and this
        // check is skipped.
        if (auto mine = std::dynamic_pointer_cast<CourseTruantMyApplicationListController>(driver.topController())) {
            EXPECT_EQ(mine->record_id, "rec-1");
        }
    }
}

TEST_F(CourseDetailTest, TotalsAndEvaluationOnSmallAndLargePhones)
{
    struct Phone {
        double w, h, radius;
    };
    // The radar's radius depends on the screen: 90 on the 320 by 480 phone, 110 on the 375 by 667
    // one. Everything the server sends is the same for both.
    for (auto phone : { Phone { 320, 480, 90 }, Phone { 375, 667, 110 } }) {
        // The size is set before the screen is made, because the frames and the radius checked
        // below follow from it.
        useScreen(phone.w, phone.h);
        signIn("20150101", "abc123");
        auto info = lessonInfo("2026-02-23", "高等数学");
        auto screen = openDetail(info);
        waitForReplies("RollCall_PersonTotalSign");
        waitForReplies("RollCall_Source_Score_Total");

        auto totals = requestsOf("RollCall_PersonTotalSign");
        // One request per opening. The requests are cleared at the end of each round, so the
        // second phone also starts from none.
        ASSERT_EQ(totals.size(), 1u);
        EXPECT_EQ(core::textAt(totals[0].param, "source_code"), info.pk_kestro_lesson);
        EXPECT_EQ(core::textAt(totals[0].param, "user_code"), LoginUserInfo::text("pk_user"));
        // The start is sent empty, so earlier weeks count as well: the totals below include both
        // lessons of the week before.
        EXPECT_EQ(core::textAt(totals[0].param, "start"), "");
        EXPECT_EQ(core::textAt(totals[0].param, "end"), "2026-03-02");
        EXPECT_EQ(core::textAt(requestsOf("RollCall_Source_Score_Total")[0].param, "sourcepk"), info.pk_kestro_lesson);

        // 高等数学 for 张三: both lessons of the week before on time, last Monday absent, last
        // Wednesday late; today's is not over.
        auto radar = screen->radarChart();
        ASSERT_TRUE(radar);
        // Name and count are separated by a space here, while the single page joins them without
        // one.
        EXPECT_EQ(labelTexts(*radar), (std::vector<std::string> { "正常 2", "迟到 1", "早退 0", "旷课 1", "请假 0" }));
        EXPECT_EQ(radar->scaleMaximum(), 4);
        EXPECT_EQ(radar->radius(), phone.radius) << phone.h;
        EXPECT_EQ(radar->superview(), screen->bottomRadarView().get());
        // The page takes the height left under the upper areas of 64, a quarter and a twelfth of
        // the screen. At 480 that is 480 - (64 + 120 + 40) = 256, which holds the circle of
        // diameter 180.
        EXPECT_EQ(radar->frame(), (ui::Rect { 0, 0, phone.w, phone.h - (64 + phone.h / 4 + phone.h / 12) }));

        // Evaluations of the course: 5, 8, 1 on both lessons of the week before; 1, 4 and 8, 1, 4
        // last week (张三 missed Monday).
        auto pie = screen->pieChart();
        ASSERT_TRUE(pie);
        // The eleven scores 5, 8, 1, 5, 8, 1, 1, 4, 8, 1, 4 fall into bands of two points: four
        // 1s, two 4s, two 5s, three 8s and nothing in 9~10.
        EXPECT_EQ(pie->valueArr, (std::vector<double> { 4, 2, 2, 3, 0 }));
        EXPECT_EQ(pie->descArr, (std::vector<std::string> { "1~2", "3~4", "5~6", "7~8", "9~10" }));
        std::vector<std::string> shares;
        for (size_t k = 0; k < 5; ++k)
            shares.push_back(pie->percentText(k));
        // Shares are of all eleven: 4/11 is 36.36% and 3/11 is 27.27%. A zero share is written
        // "0%" without decimals.
        EXPECT_EQ(shares, (std::vector<std::string> { "36.36%", "18.18%", "18.18%", "27.27%", "0%" }));
        // The scores add up to 46, and 46/11 is 4.18 to two places.
        EXPECT_EQ(pie->lessonAvgL()->text(), "4.18");
        EXPECT_EQ(pie->lessonAvgL()->font.size, 30);
        // The pie, its legend and the hint fit the page.
        for (auto& v : pie->subviews())
            EXPECT_LE(v->maxY(), pie->height()) << phone.h;
        // All five groups are kept, the empty one too, since they are handed on to the comments
        // screen for its tabs.
        EXPECT_EQ(screen->pieArray().size(), 5u);
        sandbox->clearRequests();
    }
}

TEST_F(CourseDetailTest, AllTotalsZeroAndNoEvaluationDrawNoNaN)
{
    for (auto h : { 480.0, 667.0 }) {
        // The height picks the width that belongs to it: 320 for 480, 375 for 667.
        useScreen(h == 480 ? 320 : 375, h);
        // 王五's class has had no lesson that is over yet.
        signIn("20160101", "new123");
        auto info = lessonInfo("2026-03-02", "入学教育");
        auto screen = openDetail(info);
        waitForReplies("RollCall_PersonTotalSign");
        waitForReplies("RollCall_Source_Score_Total");
        auto radar = screen->radarChart();
        ASSERT_TRUE(radar);
        EXPECT_EQ(labelTexts(*radar), (std::vector<std::string> { "正常 0", "迟到 0", "早退 0", "旷课 0", "请假 0" }));
        for (size_t k = 0; k < 5; ++k) {
            // With every total 0, a scale taken from the totals would divide 0 by 0. The points
            // must be finite and all lie on the centre.
            auto p = radar->valuePoint(0, k);
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            EXPECT_EQ(p, radar->chartCenter());
        }
        // The step texts are derived from the same scale, so a bad division would show up in them
        // as "nan" even if the points looked right.
        for (auto& text : radar->stepTexts())
            EXPECT_EQ(text.find("nan"), std::string::npos);

        auto pie = screen->pieChart();
        ASSERT_TRUE(pie);
        for (size_t k = 0; k < 5; ++k)
            EXPECT_EQ(pie->percentText(k), "0%");
        // Without evaluations the average gives way to a text, in size 16 instead of the 30 used
        // for a number.
        EXPECT_EQ(pie->lessonAvgL()->text(), word("CP_NODATA"));
        EXPECT_EQ(pie->lessonAvgL()->font.size, 16);
        sandbox->clearRequests();
    }
}

TEST_F(CourseDetailTest, RefusedOrFailedChartsLeaveEmptyPagesAndFiveEmptyGroups)
{
    signIn("20150101", "abc123");
    auto info = lessonInfo("2026-02-23", "高等数学");
    // State -1 is a refusal by the server with its own text in info, so a reply does arrive and
    // only the data is missing.
    sandbox->setFault("RollCall_PersonTotalSign", sandbox::Fault::answer({ { "state", -1 }, { "info", "统计暂不可用" } }));
    sandbox->setFault("RollCall_Source_Score_Total", sandbox::Fault::answer({ { "state", -1 }, { "info", "评价暂不可用" } }));
    auto screen = openDetail(info);
    waitForReplies("RollCall_Source_Score_Total");
    EXPECT_FALSE(screen->radarChart());
    EXPECT_FALSE(screen->pieChart());
    // The totals' refusal is shown, the evaluation's is not.
    EXPECT_EQ(toasts(), (std::vector<std::string> { "统计暂不可用" }));
    // The arrays keep five entries even when the reply is refused, so code that goes through the
    // five bands by index finds a value and a name for each.
    EXPECT_EQ(screen->pieValues(), (std::vector<double> { 0, 0, 0, 0, 0 }));
    EXPECT_EQ(screen->pieNames(), (std::vector<std::string> { "", "", "", "", "" }));

    // A short reply: the missing groups count as 0 with no name.
    sandbox->clearFaults();
    sandbox->setFault("RollCall_Source_Score_Total",
        sandbox::Fault::answer({ { "state", 1 }, { "lesson_avg", "8.50" },
            { "sort_list", { { { "sort_name", "1~2" }, { "sort_num", "1" } }, { { "sort_name", "3~4" }, { "sort_num", "3" } } } } }));
    // A second screen is opened because the first keeps its empty pages. The wait is therefore for
    // the second evaluation reply.
    auto other = openDetail(info);
    waitForReplies("RollCall_Source_Score_Total", 2);
    ASSERT_TRUE(other->pieChart());
    EXPECT_EQ(other->pieChart()->valueArr, (std::vector<double> { 1, 3, 0, 0, 0 }));
    // The shares count only the groups that arrived: 3 of 1 + 3 is 75.00%.
    EXPECT_EQ(other->pieChart()->percentText(1), "75.00%");
    // The average is the server's lesson_avg shown as sent. It is not worked out from the groups,
    // whose scores reach no higher than 4 here.
    EXPECT_EQ(other->pieChart()->lessonAvgL()->text(), "8.50");
}

TEST_F(CourseDetailTest, SwipesMoveThePagesAndUpOpensTheScreenBehind)
{
    signIn("20150101", "abc123");
    auto info = lessonInfo("2026-02-23", "高等数学");
    auto screen = openDetail(info);
    waitForReplies("RollCall_Source_Score_Total");
    // The pages lie side by side, so the one that leaves ends a full screen width away.
    const double W = 375;
    // 0 is the radar page and 1 the pie page; an upward swipe uses this value to choose the screen
    // it opens.
    EXPECT_EQ(screen->whitchBottomView(), 0);
    EXPECT_EQ(screen->titleLeftLabel()->textColor, ui::Color::rgb(255, 150, 0));
    // The breathing swipe hint can be seen, not faded out for good.
    EXPECT_TRUE(driver.sees(core::L("CP_UPSLIDING_SCREEN")));
    EXPECT_GT(screen->arrowViewBg()->alpha(), 0.5);

    // A right swipe on the radar page does nothing.
    screen->handleSwipes(ui::SwipeRight);
    EXPECT_EQ(screen->whitchBottomView(), 0);

    ASSERT_TRUE(driver.swipe(screen->bottomRadarView(), ui::SwipeLeft));
    EXPECT_EQ(screen->whitchBottomView(), 1);
    // The frames have their final values as soon as the swipe is handled, before the animation has
    // run.
    EXPECT_EQ(screen->bottomRadarView()->frame().x(), -W);
    EXPECT_EQ(screen->bottomPieView()->frame().x(), 0);
    EXPECT_EQ(screen->titleRightLabel()->textColor, ui::Color::rgb(255, 150, 0));
    EXPECT_EQ(screen->titleLeftLabel()->textColor, ui::Color::white(0.5, 1));
    // The two page marks swap images: the page in front has kt_d, the other kt_d_1.
    EXPECT_EQ(screen->leftPageTag()->image()->name(), "kt_d_1");
    EXPECT_EQ(screen->rightPageTag()->image()->name(), "kt_d");
    // The page left behind is hidden only when the animation ends, so the run loop is moved on by
    // its 0.3 seconds before that is checked.
    core::RunLoop::main().advance(0.3);
    settle();
    EXPECT_TRUE(screen->bottomRadarView()->isHidden());

    // Up on the pie page: the comments, with the lesson and its groups.
    screen->handleSwipes(ui::SwipeUp);
    settle();
    auto comments = std::dynamic_pointer_cast<SourceScoreDetailViewController>(driver.topController());
    ASSERT_TRUE(comments);
    EXPECT_EQ(comments->sourcePk, info.pk_kestro_lesson);
    // The comments get the groups already loaded for the pie, so their tabs show the same counts
    // as the chart.
    EXPECT_EQ(comments->sourceScoreArray, screen->pieArray());
    driver.goBack();
    settle();

    // The swipe back has to start on the pie page, since the radar page is hidden and cannot be
    // touched.
    ASSERT_TRUE(driver.swipe(screen->bottomPieView(), ui::SwipeRight));
    EXPECT_EQ(screen->whitchBottomView(), 0);
    core::RunLoop::main().advance(0.3);
    settle();
    EXPECT_TRUE(screen->bottomPieView()->isHidden());
    // The radar page was hidden by the first swipe, so coming back must show it again as well as
    // hide the other.
    EXPECT_FALSE(screen->bottomRadarView()->isHidden());

    // Up on the radar page of a student: the course statistics of the lesson.
    screen->handleSwipes(ui::SwipeUp);
    settle();
    auto stats = std::dynamic_pointer_cast<CourseAttendanceStatisticController>(driver.topController());
    ASSERT_TRUE(stats);
    // The value 1 marks the way in from a lesson, whose info is passed along; the query form uses
    // 0.
    EXPECT_EQ(stats->fromType, 1);
    EXPECT_EQ(stats->info.pk_kestro_lesson, info.pk_kestro_lesson);
}

TEST_F(CourseDetailTest, SinglePageShowsEvaluationsAndCount)
{
    signIn("20150101", "abc123");
    auto info = lessonInfo("2026-02-23", "高等数学");
    auto screen = std::make_shared<CourseDetailViewController>();
    screen->info = info;
    show(screen);
    // The single page loads the evaluations themselves with RollCall_Source_Score, where the
    // two-page detail asks for the grouped totals.
    waitForReplies("RollCall_Source_Score");
    waitForReplies("RollCall_PersonTotalSign");
    EXPECT_EQ(screen->countLabel()->text(), info.cur_count + "/" + info.max_count);
    // The label, the stored list and the table rows must agree on the same eleven evaluations.
    EXPECT_EQ(screen->commentsLabel()->text(), "11");
    EXPECT_EQ(screen->dateArray().size(), 11u);
    EXPECT_EQ(screen->listView()->numberOfRowsInSection(0), 11);
    EXPECT_FALSE(screen->noDataLabel());
    ASSERT_TRUE(screen->radarChart());
    EXPECT_EQ(screen->radarChart()->axisLabels()[0]->text(), "正常2");
    // The radar shares this page with the list and is drawn smaller than the 90 or 110 of the
    // two-page detail.
    EXPECT_EQ(screen->radarChart()->radius(), 75);

    // A course nobody has evaluated: the empty text, the count 0.
    signIn("20160101", "new123");
    auto fresh = std::make_shared<CourseDetailViewController>();
    fresh->info = lessonInfo("2026-03-02", "入学教育");
    show(fresh);
    waitForReplies("RollCall_Source_Score");
    // The empty text is made only when there is nothing to list, as the missing label above shows,
    // so its presence is asserted before its text is read.
    ASSERT_TRUE(fresh->noDataLabel());
    EXPECT_EQ(fresh->noDataLabel()->text(), word("CP_GRAB_SOFA"));
    EXPECT_EQ(fresh->commentsLabel()->text(), "0");
}

} // namespace
