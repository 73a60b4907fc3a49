// The kestro program itself: a script on a fresh home, against the embedded sandbox.

#include "TestSupport.h"

#include "Platform/Core/Files.h"

#include <gmock/gmock.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

using namespace kestro::testing;

namespace {

struct Run {
    int status = -1;
    std::string output;
};

Run runKestro(const std::string& arguments)
{
    std::string command = "timeout 120 ";
    command += KESTRO_BINARY_DIR;
    command += "/Class/kestro ";
    command += arguments;
    command += " 2>&1";
    Run run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), n);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ProgramTest : public ::testing::Test {
protected:
    std::string writeScript(const std::string& text)
    {
        auto path = (m_dir.path() / "script.txt").string();
        std::ofstream(path) << text;
        return path;
    }
    std::string home() const { return (m_dir.path() / "home").string(); }
    TempDir m_dir;
};

TEST_F(ProgramTest, ScriptOnAFreshHomeWalksTheGuideToTheLoginScreenAndTakesAShot)
{
    std::string shot = (m_dir.path() / "login.png").string();
    auto script = writeScript("swipe left\n"
                              "swipe left\n"
                              "tap id:guideEnter\n"
                              "expect screen CPLoginViewController\n"
                              "shot " + shot + "\n");
    auto run = runKestro("--home " + home() + " --script " + script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("CPLoginViewController"));
    std::string png = core::files::read(shot).value_or("");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The app kept its state in the home: the next launch skips the guide pages.
    auto again = runKestro("--home " + home() + " --script " + writeScript("expect screen CPLoginViewController\n"));
    EXPECT_EQ(again.status, 0) << again.output;
}

TEST_F(ProgramTest, AScriptSignsInAsTheSeededStudentAndReachesTheTabs)
{
    auto script = writeScript("swipe left\n"
                              "swipe left\n"
                              "tap id:guideEnter\n"
                              "tap 登录\n"
                              "type 20150101 into \"请输入学号\"\n"
                              "type abc123 into \"请输入密码\"\n"
                              "done\n"
                              "tap 登录\n"
                              "wait 2\n"
                              "expect screen ChatListViewController\n");
    auto run = runKestro("--home " + home() + " --script " + script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("Tab: 1 of 4"));
}

TEST_F(ProgramTest, AScriptSignsInAndShowsTodaysLessonsOnTheStudyTab)
{
    // 20150201's lessons of today lie around the moment the sandbox was first seeded (now).
    auto script = writeScript("swipe left\n"
                              "swipe left\n"
                              "tap id:guideEnter\n"
                              "tap 登录\n"
                              "type 20150201 into \"请输入学号\"\n"
                              "type abc123 into \"请输入密码\"\n"
                              "done\n"
                              "tap 登录\n"
                              "wait 2\n"
                              "tab 2\n"
                              "wait 1\n"
                              "expect screen CPCourseViewController\n"
                              "screen\n");
    auto run = runKestro("--home " + home() + " --script " + script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("离散数学"));
    EXPECT_THAT(run.output, ::testing::HasSubstr("操作系统"));
}

TEST_F(ProgramTest, ACommandThatCannotBeCarriedOutEndsWithAnError)
{
    auto run = runKestro("--home " + home() + " --script " + writeScript("echo start\ntap 没有这个按钮\necho never\n"));
    EXPECT_NE(run.status, 0);
    EXPECT_THAT(run.output, ::testing::HasSubstr("script.txt:2"));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("> echo never")));
}

TEST_F(ProgramTest, BadArgumentsAndConfigurationsAreRefused)
{
    EXPECT_EQ(runKestro("--frobnicate").status, 2);
    auto config = (m_dir.path() / "bad.json").string();
    std::ofstream(config) << "{\"campusBaseURL\": \"ftp://nowhere\"}";
    auto run = runKestro("--home " + home() + " --config " + config + " --script " + writeScript("screen\n"));
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, ::testing::HasSubstr("bad.json"));
}

} // namespace
