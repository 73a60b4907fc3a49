// The kestro program itself: a script on a fresh home, against the embedded sandbox.

#include "HttpTestServer.h"
#include "ProgramRun.h"
#include "TestSupport.h"

#include "Platform/Core/Files.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <sys/wait.h>
#include <vector>

using namespace kestro::testing;

namespace {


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

// The movie libraries (and the many they bring) are loaded when a movie is first written or read,
// not by a start to the first screen.
TEST_F(ProgramTest, AStartToTheFirstScreenLoadsNoMovieLibrary)
{
    auto run = runKestro("--home " + home() + " --script " + writeScript("screen\n"), {}, "LD_DEBUG=files");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_THAT(run.output, ::testing::HasSubstr("file=libcairo.so")) << "the loader did not list what it loaded";
    for (const char* library : { "libavformat", "libavcodec", "libavutil", "libswscale" })
        EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr(std::string("file=") + library))) << library;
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
                              "tap id:closeBtn\n"
                              "expect screen ChatListViewController\n");
    auto run = runKestro("--home " + home() + " --script " + script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("Tab: 1 of 4"));
}

// A school's or a company's network sets proxy variables, and libcurl reads them: the embedded
// sandbox on loopback, its messaging relay included, is still reached directly (a proxy that refuses
// would turn the first sign-in into 数据异常).
TEST_F(ProgramTest, AProxyInTheEnvironmentLeavesTheEmbeddedSandboxReachable)
{
    std::string proxy = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
    auto script = writeScript("now 2026-12-14 10:00:00\n" + signInScript("20150101") + "expect screen ChatListViewController\nim status\n");
    auto run = runKestro("--home " + home() + " --script " + script, {},
        "http_proxy=" + proxy + " https_proxy=" + proxy + " ALL_PROXY=" + proxy + " all_proxy=" + proxy + " no_proxy= NO_PROXY=");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("messaging: logged in as im20150101"));
}

TEST_F(ProgramTest, AScriptSignsInAndShowsTodaysLessonsOnTheStudyTab)
{
    // 20150201's lessons of today lie around the moment the sandbox was first seeded: the script's
    // start, a fixed school hour, so that the study tab shows the day they were placed on at any hour
    // the test runs (just before midnight the tab would read the next day).
    auto script = writeScript("now 2026-12-14 10:00:00\n"
                              "swipe left\n"
                              "swipe left\n"
                              "tap id:guideEnter\n"
                              "tap 登录\n"
                              "type 20150201 into \"请输入学号\"\n"
                              "type abc123 into \"请输入密码\"\n"
                              "done\n"
                              "tap 登录\n"
                              "wait 2\n"
                              "tap id:closeBtn\n"
                              "tab 2\n"
                              "wait 1\n"
                              "expect screen CPCourseViewController\n"
                              "screen\n");
    auto run = runKestro("--home " + home() + " --script " + script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("离散数学"));
    EXPECT_THAT(run.output, ::testing::HasSubstr("操作系统"));
}

TEST_F(ProgramTest, DeveloperModeOpensAScreenByItsClassNameAndOnlyThere)
{
    // The embedded sandbox's configuration has developer mode on.
    auto run = runKestro("--home " + home() + " --script " + writeScript("open ModifyPwdController\nexpect screen ModifyPwdController\n"));
    ASSERT_EQ(run.status, 0) << run.output;

    // A configuration of its own (this one points at nothing) has it off unless it says so.
    auto config = (m_dir.path() / "plain.json").string();
    std::ofstream(config) << "{\"campusBaseURL\": \"http://127.0.0.1:9/\"}";
    run = runKestro("--home " + home() + "2 --config " + config + " --script " + writeScript("open ModifyPwdController\n"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("script.txt:1"));
}

// With the embedded sandbox the console's test values are the sandbox's seeded data, asked for when a
// test needs them: its login test signs in, and no file holding the seeded passwords is left behind.
// Its back button, an empty tap area, is listed by its identifier.
TEST_F(ProgramTest, TheConsoleTakesItsTestValuesFromTheEmbeddedSandboxWithoutAFile)
{
    auto run = runKestro("--home " + home() + " --script "
                         + writeScript("open HttpRequestViewController\ntap 2_3 用户登陆 OK\nwait 2\n"
                                       "tap id:back\nexpect screen ViewController\n"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("Toast: \"登录成功\""));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home()))
        EXPECT_EQ(entry.path().filename().string().find("fixture"), std::string::npos) << entry.path();
}

TEST_F(ProgramTest, ACommandThatCannotBeCarriedOutEndsWithAnError)
{
    auto run = runKestro("--home " + home() + " --script " + writeScript("echo start\ntap 没有这个按钮\necho never\n"));
    EXPECT_NE(run.status, 0);
    EXPECT_THAT(run.output, ::testing::HasSubstr("script.txt:2"));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("> echo never")));
}

// `help` lists every command the program has, the built-in ones and those it adds, in one form: how
// it is written (starting with its name, said once, its alternatives parted by "|"), " -- ", and what
// it does, without writing the command again.
TEST_F(ProgramTest, HelpListsEveryCommandInOneForm)
{
    auto run = runKestro("--home " + home() + " --script " + writeScript("help\n"));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string echoed = "> help\n";
    auto at = run.output.find(echoed);
    ASSERT_NE(at, std::string::npos) << run.output;
    auto listed = run.output.substr(at + echoed.size());
    static const std::regex form(R"(([a-z]+)( \S.*)? -- (\S.*))");
    std::set<std::string> names;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        std::string name = m[1], usage = m[2], what = m[3];
        names.insert(name);
        EXPECT_EQ(line.find(" -- "), line.rfind(" -- ")) << line;
        EXPECT_EQ(what.find('|'), std::string::npos) << line;
        EXPECT_FALSE(std::regex_search(what, std::regex("^" + name + " [A-Z\\[]"))) << line;
        EXPECT_EQ(usage.find(" " + name + " "), std::string::npos) << line;
    }
    for (const char* name : { "tap", "expect", "quit", "location", "beacon", "camera", "im", "talk", "open" })
        EXPECT_TRUE(names.count(name)) << name << " is not listed:\n" << listed;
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

// A command line that cannot be read as one ends with status 2 and the usage; a file it names that
// cannot be read (or a home that is no folder) ends the start with status 1, naming the file and why,
// as one in the home does. Neither shows a screen.
TEST_F(ProgramTest, CommandLinesThatCannotWorkAreRefusedWithAReason)
{
    auto dir = m_dir.path();
    std::filesystem::create_directory(dir / "folder");
    std::ofstream(dir / "plain.txt") << "not a folder";
    std::ofstream(dir / "big.json") << "{\"webSiteURL\":\"" << std::string(2 << 20, 'x') << "\"}";
    std::ofstream(dir / "yes.json") << R"({"network":"yes"})";
    std::ofstream(dir / "eight.json") << R"({"timeZone":8})";
    std::filesystem::create_symlink("loop.json", dir / "loop.json");
    std::filesystem::create_symlink("gone.json", dir / "dangling.json");
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    // Past the largest script (nothing of it on the disk).
    { std::ofstream(dir / "huge.txt"); }
    std::filesystem::resize_file(dir / "huge.txt", (16ull << 20) + 1);
    std::ofstream(dir / "long-line.txt") << "echo " << std::string(2 << 20, 'x') << "\nscreen\n";
    int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto socketPath = (dir / "socket.json").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string script = writeScript("screen\n");
    struct Case {
        std::string arguments;
        std::string says;
        int status;
    };
    std::vector<Case> cases {
        { "--home ''", "--home needs a value", 2 },
        { "--script ''", "--script needs a value", 2 },
        { "--script " + script + " --script " + script, "given twice", 2 },
        { "--frobnicate", "unknown option --frobnicate", 2 },
        { "--config " + (dir / "big.json").string(), "big.json: it holds over 1 MB", 1 },
        { "--config " + (dir / "missing.json").string(), "missing.json: no such file", 1 },
        { "--device " + (dir / "yes.json").string(), "\"network\" must be true or false", 1 },
        { "--device " + (dir / "eight.json").string(), "\"timeZone\" must be a zone name", 1 },
        { "--home " + (dir / "plain.txt").string(), "not a folder", 1 },
        { "--home " + (dir / "loop.json").string(), "loop.json: Too many levels of symbolic links", 1 },
        { "--script " + (dir / "huge.txt").string(), "--script " + (dir / "huge.txt").string() + ": it holds over 16 MB", 1 },
        { "--script " + (dir / "long-line.txt").string(), "long-line.txt:1: the line holds over 1 MB", 1 },
    };
    // Each file the command line names, as each odd thing: neither waited on nor followed round.
    const std::pair<std::string, std::string> odd[] = {
        { "/dev/zero", "it is a device, not a file" },
        { (dir / "folder").string(), "it is a folder, not a file" },
        { (dir / "loop.json").string(), "Too many levels of symbolic links" },
        { (dir / "dangling.json").string(), "it is a link to a file that is not there" },
        { (dir / "pipe.json").string(), "it is a pipe, not a file" },
        { socketPath, "it is a socket, not a file" },
    };
    for (const char* option : { "--config", "--device", "--script" })
        for (const auto& [file, why] : odd) {
            // A script may come through a pipe: one nobody writes into would be waited on.
            if (std::string(option) == "--script" && file.ends_with("pipe.json"))
                continue;
            cases.push_back({ std::string(option) + " " + file, std::string(option) + " " + file + ": " + why, 1 });
        }
    for (auto& c : cases) {
        auto run = runKestro(c.arguments + (c.arguments.find("--script") == std::string::npos ? " --script " + script : "")
                             + (c.arguments.find("--home") == std::string::npos ? " --home " + home() : ""),
            {}, {}, 60);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        EXPECT_THAT(run.output, ::testing::HasSubstr(c.says)) << c.arguments;
        EXPECT_EQ(run.output.find("usage:") != std::string::npos, c.status == 2) << c.arguments << "\n" << run.output;
        EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("Screen:"))) << c.arguments;
    }
    ::close(socket);
    // A script may come through a pipe.
    auto piped = runKestro("--home " + home() + " --script /dev/stdin < " + writeScript("echo 从管道来\n"));
    EXPECT_EQ(piped.status, 0) << piped.output;
    EXPECT_THAT(piped.output, ::testing::HasSubstr("从管道来"));
    // A line over the limit that comes through a pipe fails the run as one in a file does, read as a
    // script or at the prompt; nothing after it is read.
    for (const std::string reading : { " --script /dev/stdin", "" }) {
        auto cut = runKestro("--home " + home() + reading + " < " + (dir / "long-line.txt").string());
        EXPECT_EQ(cut.status, 1) << reading << "\n" << cut.output.substr(0, 400);
        EXPECT_THAT(cut.output, ::testing::HasSubstr("the line holds over 1 MB")) << reading;
        EXPECT_THAT(cut.output, ::testing::Not(::testing::HasSubstr("xxxxxxxx\nScreen:"))) << reading;
    }
}

TEST_F(ProgramTest, ThePasswordTypedInAScriptIsNotEchoedAndNoWarningIsPrintedForUnsetKeys)
{
    auto script = writeScript("swipe left\n"
                              "swipe left\n"
                              "tap id:guideEnter\n"
                              "tap 登录\n"
                              "type 20150101 into 学号\n"
                              "type abc123 into 密码\n"
                              "screen\n");
    auto run = runKestro("--home " + home() + " --script " + script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("20150101"));
    EXPECT_THAT(run.output, ::testing::HasSubstr("> type \u2022\u2022\u2022\u2022\u2022\u2022 into 密码"));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("abc123")));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("[warning] analytics")));
}

// The interactive program with its lines piped in shows each line after the prompt, as --script
// does: a password as bullets, and the screen after every command that acts, an alert's button too.
TEST_F(ProgramTest, PipedLinesAreShownMaskedAndAnAnsweredAlertIsFollowedByTheScreen)
{
    auto lines = writeScript(signInScript("20150101") + "tab 应用\nwait 1\ntap 实习管理\nalert\nalert 好的\nquit\n");
    auto run = runKestro("--home " + home() + " < " + lines);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("kestro> type \u2022\u2022\u2022\u2022\u2022\u2022 into \"请输入密码\"\n"));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("abc123")));
    // Looking at the alert prints it alone; pressing its button prints the screen it leaves.
    EXPECT_THAT(run.output, ::testing::HasSubstr("kestro> alert\nalert: 未绑定设备 / 您还没有绑定设备，请在设置先绑定设备 [0] 好的 [1] 设置\nkestro> alert 好的\n"
                                                 "Screen: CPApplicationViewController\n"));
    auto after = run.output.substr(run.output.find("kestro> alert 好的"));
    EXPECT_THAT(after, ::testing::Not(::testing::HasSubstr("Alert:")));
}

// A program reading the app through a pipe gets what each line prints as it is printed: here each
// line is only written once what the one before printed has arrived, which would never happen if it
// waited in the output buffer for the next line or the app's end. Lines that only look (`screen`,
// `echo`) print as much as those that act, read as a script or at the prompt.
TEST_F(ProgramTest, WhatEachLinePrintsReachesAPipeBeforeTheNextLineIsRead)
{
    struct Step {
        std::string line;
        std::string printed;
    };
    const std::vector<Step> steps {
        { "", "lunchOne.jpg" },
        { "swipe left", "lunchTwo.jpg" },
        { "echo 管道里的一行", "\n管道里的一行\n" },
        { "screen", "screen\nScreen: ViewController\nStack: ViewController\n    image \"lunchTwo.jpg\"" },
    };
    for (auto lines : { PipedLines::AsScript, PipedLines::AtThePrompt }) {
        SCOPED_TRACE(lines == PipedLines::AsScript ? "--script /dev/stdin" : "at the prompt");
        TempDir home;
        PipedProgram app(home.path().string(), {}, {}, lines);
        ASSERT_TRUE(app.started());
        std::string seen;
        for (const auto& step : steps) {
            if (!step.line.empty()) {
                ASSERT_TRUE(app.write(step.line + "\n"));
            }
            if (!app.readUntil(seen, step.printed)) {
                ADD_FAILURE() << "what \"" << step.line << "\" prints did not arrive while the app waited for the next line: " << seen;
                break;
            }
        }
        // The input ends: so does the app, as a script's end or a quit would end it.
        auto ended = app.end(seen);
        EXPECT_FALSE(ended.timedOut) << "the app still ran a minute after its piped input ended";
        EXPECT_EQ(ended.status, 0) << seen;
    }
}

// A line over the limit that comes through a pipe after lines the app has already carried out ends
// the run with status 1 from the loop that reads line after line (not only from the first read), and
// nothing written after it is carried out. The long line is fed without waiting on a pipe the app has
// stopped reading.
TEST_F(ProgramTest, ALongLineThroughAPipeAfterOthersEndsTheRun)
{
    ::signal(SIGPIPE, SIG_IGN); // the app may end before the whole long line went in
    for (auto lines : { PipedLines::AsScript, PipedLines::AtThePrompt }) {
        SCOPED_TRACE(lines == PipedLines::AsScript ? "--script /dev/stdin" : "at the prompt");
        TempDir home;
        PipedProgram app(home.path().string(), {}, {}, lines);
        ASSERT_TRUE(app.started());
        std::string seen;
        ASSERT_TRUE(app.write("swipe left\necho 第一行到了\n"));
        ASSERT_TRUE(app.readUntil(seen, "\n第一行到了\n")) << seen;
        app.writeWithin("echo " + std::string(1024 * 1024 + 16, 'x') + "\necho 不该读到\n", 30);
        auto ended = app.end(seen);
        EXPECT_FALSE(ended.timedOut) << "the app still ran a minute after the long line";
        EXPECT_EQ(ended.status, 1) << seen.substr(0, 400);
        // (Why it ended goes to standard error, which this program does not read: the lines fed
        // from a file above check the message.)
        EXPECT_THAT(seen, ::testing::Not(::testing::HasSubstr("不该读到")));
        EXPECT_THAT(seen, ::testing::Not(::testing::HasSubstr("xxxxxxxx\nScreen:")));
    }
}

// The messaging poll is held open by the relay for 20 s when nothing happens; a program that waited
// for it at quitting would take most of that. Measured against the poll's own length (not a figure of
// speed: how fast it quits is a benchmark's), so a busy machine does not fail it.
TEST_F(ProgramTest, QuittingWhileSignedInToMessagingDoesNotWaitForItsPoll)
{
    // What is timed is the program's quitting. In a build with the leak checker, its scan of the whole
    // heap at exit would be timed too (about a second): the other program tests check for leaks.
    std::string sanitizerOptions = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    PipedProgram app(home(), { "ASAN_OPTIONS=" + sanitizerOptions + (sanitizerOptions.empty() ? "" : ":") + "detect_leaks=0" });
    ASSERT_TRUE(app.started());
    EXPECT_TRUE(app.write("swipe left\nswipe left\ntap id:guideEnter\ntap 登录\n"
                          "type 20150101 into \"请输入学号\"\ntype abc123 into \"请输入密码\"\ndone\ntap 登录\nwait 2\n"
                          "tap id:closeBtn\nim status\nwait 1\n"));
    // The screen after "im status" carries its answer out of the program.
    auto signedIn = [](const std::string& seen) {
        auto at = seen.find("messaging: logged in as im20150101");
        return at != std::string::npos && seen.find("> wait 1", at) != std::string::npos && seen.rfind("Tab:") > at;
    };
    std::string seen;
    ASSERT_TRUE(app.readUntil(seen, signedIn)) << seen;

    // The script ends: the program quits.
    auto quit = std::chrono::steady_clock::now();
    bool exited = app.finish(seen);
    auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - quit).count();
    EXPECT_TRUE(exited) << seen;
    EXPECT_LT(took, 10.0) << "quitting waited for the messaging poll";
}

// What the documentation shows besides the examples that scripts/doc_examples runs: the screen as text and
// the device descriptions given inline.
class DocumentedExamplesTest : public ProgramTest {
protected:
    static std::string document(const std::string& name)
    {
        return core::files::read(sourceDir() / name).value_or("");
    }
    struct Block {
        std::string info; // after the opening fence
        std::vector<std::string> lines;
    };
    static std::vector<Block> blocks(const std::string& text)
    {
        std::vector<Block> out;
        std::istringstream in(text);
        std::string line;
        Block* open = nullptr;
        while (std::getline(in, line)) {
            if (line.rfind("```", 0) == 0) {
                if (open) {
                    open = nullptr;
                } else {
                    out.push_back({ line.substr(3), {} });
                    open = &out.back();
                }
            } else if (open) {
                open->lines.push_back(line);
            }
        }
        return out;
    }
    auto runIn(const std::string& script)
    {
        auto cwd = m_dir.path() / "cwd";
        std::filesystem::create_directories(cwd);
        return runKestro("--home " + home() + " --script " + writeScript(script), cwd.string());
    }
};

TEST_F(DocumentedExamplesTest, TheScreenTextExampleIsWhatTheLoginScreenPrints)
{
    // The guide's example of the screen as text: the login screen and its card, as printed, up to the
    // overlay, alert and toast lines it adds to show their form.
    std::vector<std::string> screens;
    for (auto& b : blocks(document("Platform/UI/SCRIPTING.md"))) {
        if (b.lines.empty() || b.lines[0] != "Screen: CPLoginViewController")
            continue;
        std::string screen;
        for (auto& l : b.lines) {
            if (l.rfind("Overlay:", 0) == 0)
                break;
            if (l.empty()) {
                screens.push_back(screen);
                screen.clear();
            } else {
                screen += l + "\n";
            }
        }
        screens.push_back(screen);
        break;
    }
    ASSERT_EQ(screens.size(), 2u);
    auto run = runIn("swipe left\nswipe left\ntap id:guideEnter\nscreen\ntap 登录\nscreen\n");
    ASSERT_EQ(run.status, 0) << run.output;
    for (auto& screen : screens)
        EXPECT_NE(run.output.find(screen), std::string::npos) << screen << "\n" << run.output;
}

TEST_F(DocumentedExamplesTest, TheDeviceDescriptionsGivenAsExamplesAreAccepted)
{
    static const std::regex example(R"(e\.g\. `(\{[^`]*\})`)");
    int examples = 0;
    for (const char* doc : { "Platform/UI/SCRIPTING.md", "README.md" }) {
        std::string text = document(doc);
        for (std::sregex_iterator it(text.begin(), text.end(), example), end; it != end; ++it) {
            ++examples;
            auto file = (m_dir.path() / "device.json").string();
            std::ofstream(file) << (*it)[1].str();
            auto run = runKestro("--home " + home() + " --device " + file + " --script " + writeScript("screen\n"));
            EXPECT_EQ(run.status, 0) << doc << ": " << (*it)[1].str() << "\n" << run.output;
        }
    }
    EXPECT_GT(examples, 0);
}

} // namespace

// A session that touches the features that write files (chat text, picture and voice, a recorded
// video, a new profile picture, the face screen) leaves nothing in the home that anyone but its owner
// could read: recordings and pictures are as private as the session record.
TEST_F(ProgramTest, EveryFileAndFolderASessionLeavesInTheHomeIsTheOwnersOnly)
{
    auto script = writeScript("swipe left\nswipe left\ntap id:guideEnter\ntap 登录\n"
                              "type demo2015 into \"请输入学号\"\ntype abc123 into \"请输入密码\"\ndone\ntap 登录\nwait 2\n"
                              "tap id:closeBtn\n"
                              // chat: text, a picture from the album, a voice message
                              "open AlumniListViewController\nwait 2\ntap 张三\nwait 2\ntap id:sendMessageButton\nwait 2\n"
                              "type 明天见 into id:chatInputText\nreturn\nwait 1\ndone\ntap id:chatBarMore\nwait 1\n"
                              "tap id:morePhoto\nwait 1\ntap id:photo0\ntap id:pickerDone\nwait 2\n"
                              "tap id:chatBarStyle\ntalk 3\nwait 2\n"
                              // a short video, filmed and merged
                              "open ImagePickerViewController\nwait 1\ntap id:recorderRecord\nwait 3\ntap id:recorderRecord\nwait 3\n"
                              // a new profile picture
                              "open PersonDetailController\nwait 1\ntap id:headPhoto\nalert 从相册选择\nwait 1\n"
                              "tap id:photo0\ntap id:pickerDone\nwait 2\n"
                              // the face screen's photo
                              "camera face student\nopen DJCameraViewController\nwait 1\ntap id:shutter\nwait 1\ntap 验证\nwait 2\n");
    auto run = runKestro("--home " + home() + " --script " + script);
    ASSERT_EQ(run.status, 0) << run.output;

    std::vector<std::string> open, seen;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(home(), ec); !ec && it != std::filesystem::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        std::string relative = std::filesystem::relative(it->path(), home()).string();
        seen.push_back(relative);
        if (st.st_mode & 077) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
            open.push_back(relative + " " + mode);
        }
    }
    EXPECT_THAT(open, ::testing::IsEmpty());
    // The session did write what it is about.
    auto wrote = [&](const std::string& pattern) {
        std::regex re(pattern);
        return std::any_of(seen.begin(), seen.end(), [&](const std::string& p) { return std::regex_match(p, re); });
    };
    for (const char* pattern : { R"(Documents/videos/\d+\.mp4)", R"(tmp/capture-\d+\.mp4)", R"(Documents/chatbuffer/.+\.amr)",
             R"(tmp/chat-images/.+\.jpg)", R"(Library/Caches/ImageCache/.+)", R"(Library/Keychains/keychain\.json)",
             R"(Documents/login_userinfo)" })
        EXPECT_TRUE(wrote(pattern)) << pattern;
}

namespace {

// Every entry under `folder` but those under `except`: its kind, mode, size and the time of its last
// change, so that anything made, written or given another mode shows.
std::map<std::string, std::string> entriesUnder(const std::filesystem::path& folder, const std::filesystem::path& except)
{
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != std::filesystem::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path() == except) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        entries[it->path().lexically_relative(folder).string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " "
            + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    }
    return entries;
}

} // namespace

// A start whose font library finds no cache it can use for the fonts (here: none in the cache folders
// its configuration names, the system's and the user's, both of which this user may write in, as
// root may write in the system's) keeps the caches it makes in the home: outside it, the start writes
// only the screenshot it was asked for. A second start reads them there and writes nothing new.
TEST_F(ProgramTest, TheFontLibrarysCachesAreKeptInTheHomeAndNothingElseIsWrittenOutsideIt)
{
    auto root = m_dir.path();
    std::filesystem::create_directories(root / "user");
    std::filesystem::create_directories(root / "system-cache");
    std::filesystem::create_directories(root / "shots");
    std::ofstream(root / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                                          "  <dir>/usr/share/fonts</dir>\n"
                                          "  <cachedir>" << (root / "system-cache").string() << "</cachedir>\n"
                                          "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n"
                                          "  <cachedir>~/.fontconfig</cachedir>\n"
                                          "</fontconfig>\n";
    auto script = writeScript("now 2026-12-14 10:00:00\nswipe left\nswipe left\ntap id:guideEnter\nexpect 登录\nshot shots/login.png\n");
    std::string environment = "FONTCONFIG_FILE=" + (root / "fonts.conf").string() + " HOME=" + (root / "user").string()
        + " XDG_CACHE_HOME=" + (root / "user" / ".cache").string();
    // Outside the home, but for the script and the folder the screenshot goes to.
    auto outside = [&] {
        auto entries = entriesUnder(root, home());
        for (const char* name : { "script.txt", "shots", "shots/login.png" })
            entries.erase(name);
        return entries;
    };
    auto before = outside();

    auto run = runKestro("--home " + home() + " --script " + script, root.string(), environment);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(std::filesystem::exists(root / "shots" / "login.png"));
    EXPECT_EQ(outside(), before);
    auto fontCaches = std::filesystem::path(home()) / "Library" / "Caches" / "fontconfig";
    struct stat folder {};
    ASSERT_EQ(::stat(fontCaches.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 077, 0u) << "the font caches' folder is open to others";
    auto cached = entriesUnder(fontCaches, {});
    EXPECT_TRUE(std::any_of(cached.begin(), cached.end(), [](const auto& entry) { return entry.first.find(".cache-") != std::string::npos; }))
        << "no cache was made in the home";
    for (const auto& [name, what] : cached) {
        struct stat st {};
        ASSERT_EQ(::lstat((fontCaches / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << name << " is open to others";
    }

    auto again = runKestro("--home " + home() + " --script " + writeScript("now 2026-12-14 10:00:00\nexpect 登录\n"), root.string(), environment);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(entriesUnder(fontCaches, {}), cached);
    EXPECT_EQ(outside(), before);
}
