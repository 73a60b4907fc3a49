// The kestro program driven by a script: a student signs in, goes to the apps tab and opens every
// app of the grid in turn, the way a person would.

#include "ProgramRun.h"
#include "TestSupport.h"

#include <gmock/gmock.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

using namespace kestro::testing;

namespace {


// Scripted runs of the whole program: both tests write their steps to a file in a temporary
// directory, hand it to runKestro with a home inside that directory, and judge the run by its exit
// status and output. The first walks a student through the grid, the second has the counsellor
// publish a notice. The screen checks are steps of the script itself, and its last step echoes a
// phrase that the test then looks for.
TEST(AppsScript, AStudentOpensEveryAppOfTheGrid)
{
    TempDir dir;
    std::string script = (dir.path() / "apps.txt").string();
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before the program reads it. Screens without a fixed class to name are
    // checked by the absence of 校园一卡通, a caption of the grid, which shows that the grid was left.
    // 入学导航 lies on top of the 新生入学 list, hence two backs. Tapping 校园一卡通 itself must leave the grid
    // in place.
    std::ofstream(script) << signInScript("20150101")
                             + "tab 3\n"
                             "wait 1\n"
                             "expect screen CPApplicationViewController\n"
                             "tap 通知公告\n"
                             "wait 1\n"
                             "expect screen CPAppAnnouncementController\n"
                             "expect 期中考试安排\n"
                             "back\n"
                             "tap 学院官网\n"
                             "wait 1\n"
                             "expect screen WebsiteListViewController\n"
                             "expect 计算机学院\n"
                             "back\n"
                             "tap 新生入学\n"
                             "wait 1\n"
                             "expect screen FremanManagerListController\n"
                             "tap 入学导航\n"
                             "wait 1\n"
                             "expect screen AdmissionNavigationController\n"
                             "back\n"
                             "back\n"
                             "tap 校园社区\n"
                             "wait 1\n"
                             "expect screen SchoolTopicListController\n"
                             "back\n"
                             "tap 考勤统计\n"
                             "wait 1\n"
                             "expect no 校园一卡通\n"
                             "back\n"
                             "tap 请假审批\n"
                             "wait 1\n"
                             "expect no 校园一卡通\n"
                             "back\n"
                             "tap 实习管理\n"
                             "expect alert 未绑定设备\n"
                             "alert 好的\n"
                             "tap 校园一卡通\n"
                             "wait 1\n"
                             "expect screen CPApplicationViewController\n"
                             "echo every app opened\n";
    auto run = runKestro("--home " + (dir.path() / "home").string() + " --script " + script);
    // Checked first, with the program's output as the message, since the echo below would not tell
    // which step stopped the script.
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("every app opened"));
}

// The login turns teachers and administrators away; the sandbox's counsellor signs in and publishes
// an announcement to a class of the college.
TEST(AppsScript, TheCounsellorSignsInAndPublishesAnAnnouncement)
{
    // A directory of its own keeps this run's home apart from the student's, so no session is
    // shared between them.
    TempDir dir;
    std::string script = (dir.path() / "publish.txt").string();
    // The text fields are addressed by id, the buttons and the class by their captions. After 提交
    // the script expects the list of notices again with the new title in it, so the notice must
    // have been taken and shown, not just sent.
    std::ofstream(script) << signInScript("C20100001")
                             + "tab 3\n"
                             "wait 1\n"
                             "tap 通知公告\n"
                             "wait 1\n"
                             "tap 发布\n"
                             "expect screen CPSendAnnounceController\n"
                             "type 班会通知 into id:noticeTitle\n"
                             "type 周五下午开班会。 into id:noticeText\n"
                             "tap 下一步\n"
                             "wait 1\n"
                             "tap 软件工程1501班\n"
                             "tap 提交\n"
                             "wait 1\n"
                             "expect screen CPAppAnnouncementController\n"
                             "expect 班会通知\n"
                             "echo published\n";
    auto run = runKestro("--home " + (dir.path() / "home").string() + " --script " + script);
    ASSERT_EQ(run.status, 0) << run.output;
    // The echo is the script's last step, so its text stands for every step before it.
    EXPECT_THAT(run.output, ::testing::HasSubstr("published"));
}

} // namespace
