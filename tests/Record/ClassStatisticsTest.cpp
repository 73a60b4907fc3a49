// The class attendance statistics: students filed under every status they have, grouped by equal
// count in the count text's order, two to a row; from the sandbox for the class's teacher.

#include "RecordFixture.h"

#include "Class/UI/Record/CourseAttendanceStatisticNoGroupController.h"

using namespace kestro;
using namespace kestro::testing;

namespace {

class ClassStatisticsTest : public RecordScreenTest {
protected:
    // Counts are text, as the screen groups them. Every student made here has leave_before "0" and
    // absent "x", so neither of those tabs may list anybody.
    static SourceSignDetailInfo student(const std::string& name, const std::string& common, const std::string& late,
        const std::string& leave = "0")
    {
        SourceSignDetailInfo s;
        s.user_name = name;
        s.common = common;
        s.late = late;
        s.leave = leave;
        s.leave_before = "0";
        s.absent = "x";
        return s;
    }
    // Flattens a tab to one string per group, with the names joined by commas. Comparing two such
    // lists checks the order of the groups, their members and the order within a group at once.
    static std::vector<std::string> shape(const CourseAttendanceStatisticNoGroupController& s, int tab)
    {
        std::vector<std::string> out;
        for (const auto& group : s.groups(tab)) {
            std::string g;
            for (const auto& m : group)
                g += (g.empty() ? "" : ",") + m.user_name;
            out.push_back(g);
        }
        return out;
    }
};

TEST_F(ClassStatisticsTest, FilesAndGroupsByTheCountText)
{
    auto screen = std::make_shared<CourseAttendanceStatisticNoGroupController>();
    show(screen);
    settle();
    // The students are handed in directly, without a server reply. 甲 has on-time "3", late "2" and
    // leave "1" and so appears in three tabs, while 丁 with late "0" is missing from the late tab.
    // Text order puts "10" before "2".
    screen->setGroupWith({ student("甲", "3", "2", "1"), student("乙", "1", "10"), student("丙", "10", "2"), student("丁", "9", "0"),
        student("戊", "2", "2") });
    EXPECT_EQ(shape(*screen, 0), (std::vector<std::string> { "乙", "丙", "戊", "甲", "丁" })); // 1, 10, 2, 3, 9
    EXPECT_EQ(shape(*screen, 1), (std::vector<std::string> { "甲" }));
    EXPECT_EQ(shape(*screen, 2), (std::vector<std::string> { "乙", "甲,丙,戊" })); // 10, then 2
    EXPECT_TRUE(shape(*screen, 3).empty());
    EXPECT_TRUE(shape(*screen, 4).empty()); // "x" is no count

    // The late tab: a header per group, a group of three on two rows, the second with no right side.
    ASSERT_TRUE(tapSegment(word("CP_LATE")));
    auto& table = *screen->tableView();
    ASSERT_EQ(table.numberOfSections(), 2);
    // The number in a header is the size of the group, not the shared count: 乙 alone was late 10
    // times and gives 1, while the three students late twice give 3.
    EXPECT_EQ(screen->headerText(0), core::LF("CP_V_V_ERERYTIME", { word("CP_LATE"), 1LL }));
    EXPECT_EQ(screen->headerText(1), core::LF("CP_V_V_ERERYTIME", { word("CP_LATE"), 3LL }));
    // Two students fit on a row, so three need two rows.
    ASSERT_EQ(table.numberOfRowsInSection(1), 2);
    auto full = std::dynamic_pointer_cast<CourseAttendanceStatisticTeachCell>(screen->tableViewCellForRowAtIndexPath(table, { 1, 0 }));
    EXPECT_EQ(full->nameLL->text(), "甲");
    EXPECT_EQ(full->nameLR->text(), "丙");
    EXPECT_FALSE(full->nameLR->isHidden());
    auto half = std::dynamic_pointer_cast<CourseAttendanceStatisticTeachCell>(screen->tableViewCellForRowAtIndexPath(table, { 1, 1 }));
    EXPECT_EQ(half->nameLL->text(), "戊");
    EXPECT_TRUE(half->nameLR->isHidden());
    EXPECT_TRUE(half->iconImageVR->isHidden());
}

TEST_F(ClassStatisticsTest, TheTeacherSeesLastWeekOfTheClass)
{
    signIn("20150101", "abc123");
    auto lesson = lessonInfo("2026-02-24", "线性代数");
    // A student may not look at the class.
    auto refused = std::make_shared<CourseAttendanceStatisticNoGroupController>();
    // The key comes from the lesson's pk_kestro_syllabus, and the same one is used for the teacher
    // below. Only the signed-in user decides between refusal and data.
    refused->classPk = lesson.pk_kestro_syllabus;
    show(refused);
    waitForReplies("RollCall_ClassSignCount");
    EXPECT_FALSE(lastToast().empty());
    EXPECT_TRUE(refused->groups(0).empty());

    signIn("T20100001", "abc123");
    auto screen = std::make_shared<CourseAttendanceStatisticNoGroupController>();
    screen->classPk = lesson.pk_kestro_syllabus;
    screen->startTime = "2026-02-23";
    screen->endTime = "2026-03-01";
    show(screen);
    waitForReplies("RollCall_ClassSignCount");
    auto sent = requestsOf("RollCall_ClassSignCount")[0].param;
    EXPECT_EQ(core::textAt(sent, "class_pk"), lesson.pk_kestro_syllabus);
    EXPECT_EQ(core::textAt(sent, "start"), "2026-02-23");
    EXPECT_EQ(core::textAt(sent, "end"), "2026-03-01");
    // Last week: 张三 9 on time, 2 late, 4 absent; 李四 11, 2, 2; 赵六 10, 3, 2.
    EXPECT_EQ(shape(*screen, 0), (std::vector<std::string> { "赵六", "李四", "张三" }));
    // Late counts 2, 2 and 3 give two groups. The on-time order above follows the text again:
    // "10", "11", then "9".
    EXPECT_EQ(shape(*screen, 2), (std::vector<std::string> { "张三,李四", "赵六" }));
    EXPECT_EQ(shape(*screen, 4), (std::vector<std::string> { "李四,赵六", "张三" }));
    EXPECT_TRUE(shape(*screen, 1).empty());
    // All five tabs stay, even though nobody was on leave and that tab is empty.
    EXPECT_EQ(screen->segmentController()->numberOfSegments(), 5);
}

} // namespace
