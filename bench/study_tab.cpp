// The study tab with 12 lessons today, each side doing the same N:
// - 100 loads of today's list from the local store (stamps current, so no request is sent), each
//   opening and closing the database as the app does and laying the screen out, against a running
//   sqlite3 command-line tool given a script that opens the same file and runs the same day query,
//   100 times;
// - seconds of the clock with 12 visible rows counting down, against 12 bare timers writing 12 bare
//   labels, each side in a program of its own.
// Both are measured in pairs taken in turns (BM_TodayFromStore_TabAgainstTool and
// BM_CountdownSecond_TabAgainstBareLabels, the figures bench_report prints; each prints the median of
// its pairs' ratios, kestro / reference, at the end); their sides are also benchmarks of their own, to
// look at one side alone.

#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/UI/Study/CPCourseViewController.h"
#include "Class/UI/Study/CourseListCell.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Window.h"

#include "SideBySide.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using kestro::CPCourseViewController;
using kestro::LessonStore;

namespace {

constexpr int kLessons = 12;
constexpr int kLoads = 100;
std::shared_ptr<core::ManualClock> g_clock;
std::optional<double> g_pairedRatio;
std::optional<double> g_countdownRatio;
// The temporary homes made, removed when the program ends.
std::vector<std::string> g_homes;

std::string hhmm(int minutes)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

// A fresh home with 12 lessons of today, each with the student's record, beginning at `firstBegin`
// minutes (and every `step` minutes after); both day stamps current.
void seedToday(int firstBegin, int step)
{
    char pattern[] = "/tmp/kestro-bench-study-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("no temporary folder");
    g_homes.push_back(pattern);
    core::AppHome::set(pattern);
    kestro::LoginUserInfo::store({ { "state", 1 }, { "pk_user", "u1" }, { "user_role", 2 }, { "token", "t" },
        { "user_code", "20150101" } });
    LessonStore::createTable(LessonStore::kDatabaseFileName);
    std::string today = core::DateFormatter::format(g_clock->now(), "yyyy-MM-dd");
    for (int l = 0; l < kLessons; ++l) {
        std::string key = "L" + std::to_string(l);
        int begin = firstBegin + l * step;
        LessonStore::insertData(LessonStore::createInsertSql(
            core::Value { { "lesson_date", today }, { "lesson_name", "课程 " + key }, { "begin_time", hhmm(begin) },
                { "end_time", hhmm(begin + 45) }, { "teacher_name", "陈明" }, { "class_room_name", "A" + std::to_string(101 + l) },
                { "pk_kestro_syllabus", key }, { "cur_count", "30" }, { "max_count", 40 } },
            LessonStore::kCourseTable));
        LessonStore::insertData(LessonStore::createInsertSql(
            core::Value { { "pk_kestro_syllabus_user", "R" + key }, { "lesson_date", today },
                { "before_class_time", hhmm(begin - 10) }, { "begin_time", hhmm(begin) },
                { "after_class_time", hhmm(begin + 5) }, { "end_time", hhmm(begin + 45) },
                { "before_class_over_time", hhmm(begin + 40) }, { "after_class_over_time", hhmm(begin + 60) },
                { "pk_user", "u1" }, { "pk_lesson", "course-" + key }, { "pk_kestro_syllabus", key } },
            LessonStore::kRecordTable));
    }
    auto& defaults = core::UserDefaults::standard();
    defaults.setString(today, kestro::kTodayCourseKey);
    defaults.setString(today, kestro::kTodayRecordKey);
}

// The study tab alone in a window tall enough to show every row.
std::shared_ptr<CPCourseViewController> showTab(std::shared_ptr<ui::Window>& window)
{
    device::Environment::current().setScreenSize(375, 104 + 155 * kLessons + 49);
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto tab = std::make_shared<CPCourseViewController>();
    window->setRootViewController(tab);
    window->layoutIfNeeded();
    core::RunLoop::main().runUntilIdle();
    return tab;
}

void setUp()
{
    core::RunLoop::main().adoptCurrentThread();
    g_clock = std::make_shared<core::ManualClock>(
        *core::DateFormatter("yyyy-MM-dd HH:mm:ss", core::TimeZone("Asia/Shanghai")).date("2026-03-02 08:00:00"));
    core::Clock::install(g_clock);
    core::TimeZone::setDefaultZone(core::TimeZone("Asia/Shanghai"));
}

// 100 loads of the tab, each laid out; the rows shown after the last.
size_t loadTab(CPCourseViewController& tab, ui::Window& window)
{
    size_t rows = 0;
    for (int i = 0; i < kLoads; ++i) {
        tab.getUserDaySourceListInfo(g_clock->now());
        window.layoutIfNeeded();
        rows = tab.listView()->visibleCells().size();
        benchmark::DoNotOptimize(rows);
    }
    return rows;
}

void BM_TodayFromStore_Tab(benchmark::State& state)
{
    seedToday(9 * 60, 30);
    std::shared_ptr<ui::Window> window;
    auto tab = showTab(window);
    size_t rows = 0;
    for (auto _ : state)
        rows = loadTab(*tab, *window);
    if (rows != kLessons)
        state.SkipWithError("not every lesson was laid out");
    state.counters["rows"] = static_cast<double>(rows);
}

// A program kept running, with its input and one of its outputs on pipes: descriptor `output`, its
// standard output or another (its standard output then thrown away).
class KeptProgram {
public:
    KeptProgram(std::vector<std::string> args, int output)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            throw std::runtime_error("no pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], output);
        if (output != STDOUT_FILENO)
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (rc != 0) {
            ::close(in[1]);
            ::close(out[0]);
            throw std::runtime_error("cannot start " + args[0]);
        }
        m_in = in[1];
        m_out = out[0];
    }
    ~KeptProgram()
    {
        ::close(m_in);
        char buffer[4096];
        while (::read(m_out, buffer, sizeof buffer) > 0) { }
        ::close(m_out);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    KeptProgram(const KeptProgram&) = delete;
    KeptProgram& operator=(const KeptProgram&) = delete;

    pid_t pid() const { return m_pid; }

protected:
    pid_t m_pid { 0 };
    int m_in { -1 };
    int m_out { -1 };
};

// The sqlite3 command-line tool (`sqlite3 -json :memory:`), kept running as the tab's process is:
// each batch writes a script to its input and is over when the line the tool prints after the
// script comes back. Neither side then counts a process start.
class Tool : public KeptProgram {
public:
    Tool()
        : KeptProgram({ "sqlite3", "-json", ":memory:" }, STDOUT_FILENO)
    {
    }

    // Runs the script; what the tool printed for it into `printed`. False when the tool ended.
    bool batch(const std::string& script, std::string& printed)
    {
        static constexpr std::string_view kEnd = "\"kestro-batch-end\"}]\n";
        std::string input = script + "SELECT 'kestro-batch-end' AS batch;\n";
        printed.clear();
        size_t written = 0;
        char buffer[65536];
        // Written and read at once: the tool stops reading while what it printed is not read.
        for (;;) {
            pollfd fds[2] = { { m_out, POLLIN, 0 }, { written < input.size() ? m_in : -1, POLLOUT, 0 } };
            if (::poll(fds, 2, -1) < 0)
                return false;
            if (fds[1].revents & (POLLERR | POLLHUP))
                return false;
            if (fds[1].revents & POLLOUT) {
                ssize_t n = ::write(m_in, input.data() + written, input.size() - written);
                if (n <= 0)
                    return false;
                written += static_cast<size_t>(n);
            }
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                ssize_t n = ::read(m_out, buffer, sizeof buffer);
                if (n <= 0)
                    return false;
                size_t from = printed.size() < kEnd.size() ? 0 : printed.size() - kEnd.size();
                printed.append(buffer, static_cast<size_t>(n));
                if (printed.find(kEnd, from) != std::string::npos)
                    return true;
            }
        }
    }
};

// The tool's script: open the seeded file and run the day query, 100 times.
std::string toolScript()
{
    std::string today = core::DateFormatter::format(g_clock->now(), "yyyy-MM-dd");
    std::string sql = "SELECT * FROM kestro_syllabus s LEFT JOIN kestro_syllabus_user u ON s.pk_kestro_syllabus = "
                      "u.pk_kestro_syllabus WHERE s.lesson_date = '"
        + today + "' AND u.pk_user = 'u1'";
    std::string file = LessonStore::databasePath().string();
    std::string script;
    for (int i = 0; i < kLoads; ++i)
        script += ".open " + file + "\n" + sql + ";\n";
    return script;
}

// Whether the tool listed the last lesson of the day.
bool toolListed(const std::string& printed)
{
    return printed.find("RL11") != std::string::npos;
}

void BM_TodayFromStore_SqliteTool(benchmark::State& state)
{
    seedToday(9 * 60, 30);
    std::string script = toolScript();
    Tool tool;
    std::string printed;
    bool ok = true;
    for (auto _ : state) {
        ok = tool.batch(script, printed) && ok;
        benchmark::DoNotOptimize(printed);
    }
    if (!ok || !toolListed(printed))
        state.SkipWithError("the tool did not list today's lessons");
}

// The two above in pairs taken in turns (bench::Pairs), in one process on one seeded file: the
// figure bench_report prints. Run as two programs, one Google Benchmark run of a few iterations
// each, the sides met the machine at different moments, and the figure moved with what ran beside.
void BM_TodayFromStore_TabAgainstTool(benchmark::State& state)
{
    seedToday(9 * 60, 30);
    std::shared_ptr<ui::Window> window;
    auto tab = showTab(window);
    std::string script = toolScript();
    Tool tool;
    std::string printed;
    auto tabSide = [&] { return loadTab(*tab, *window) == kLessons; };
    auto toolSide = [&] { return tool.batch(script, printed); };
    // One pair first, not timed.
    bool tabOk = tabSide(), toolOk = toolSide() && toolListed(printed);
    bench::Pairs pairs;
    pairs.alsoHold(tool.pid());
    for (auto _ : state) {
        if (tabOk && toolOk) {
            pairs.run(tabSide, toolSide, tabOk, toolOk);
            toolOk = toolOk && toolListed(printed);
        }
        if (!tabOk || !toolOk) {
            state.SkipWithError(!tabOk ? "not every lesson was laid out" : "the tool did not list today's lessons");
            return;
        }
    }
    pairs.report(state, "tab", "tool");
    g_pairedRatio = pairs.ratio();
}

// ---- One second of 12 rows counting down --------------------------------------------------------
// Each side runs in a program of its own (this one started again with --countdown-side=tab or =bare,
// told over a pipe how many seconds to run and answering with the time they took it): on one main
// loop the timers of both sides would fire at every second of either, and the app keeps every window
// it showed, so every tab set up in a process keeps its countdowns ticking. Timers fire by their fire
// dates, so the clock only goes forward; before the countdowns would run out a side starts them anew
// at 08:00, untimed.

// Every lesson begins at 08:14, 14 minutes after the clock's start: 12 rows count down.
constexpr int kCountdownBegin = 8 * 60 + 14;
constexpr int kRunway = 14 * 60 - 1;
// A side's seconds in a pair, about the same real time on both (some 5 ms here): the shorter side of
// a pair would otherwise meet fewer of the moments when a core slows down. The figure is per second.
constexpr int kTabBatch = 50;
constexpr int kBareBatch = 800;

class CountdownSide {
public:
    virtual ~CountdownSide() = default;

    // Runs the main loop `seconds` seconds of the clock and returns the real seconds each took; `ok`
    // says whether every label showed what it should at the end.
    double run(int seconds, bool& ok)
    {
        if (m_elapsed < 0 || m_elapsed + seconds > kRunway) {
            g_clock->set(m_start);
            restart();
            m_elapsed = 0;
        }
        m_fires = 0;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < seconds; ++i)
            core::RunLoop::main().advance(1.0);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m_elapsed += seconds;
        ok = shows(kRunway + 1 - m_elapsed, seconds);
        return took / seconds;
    }

protected:
    // Starts the countdowns anew with the clock at 08:00.
    virtual void restart() = 0;
    // Whether the labels show `left` seconds, after `seconds` seconds.
    virtual bool shows(int left, int seconds) = 0;

    int m_fires { 0 };

private:
    core::Date m_start { g_clock->now() };
    int m_elapsed { -1 };
};

// The study tab with 12 visible rows counting down.
class TabCountdown : public CountdownSide {
public:
    TabCountdown()
    {
        seedToday(kCountdownBegin, 0);
        m_tab = showTab(m_window);
    }

private:
    void restart() override
    {
        m_tab->getUserDaySourceListInfo(g_clock->now());
        m_window->layoutIfNeeded();
        core::RunLoop::main().runUntilIdle();
    }
    bool shows(int left, int) override
    {
        auto cells = m_tab->listView()->visibleCells();
        if (m_tab->runningCountdowns() != kLessons || cells.size() != kLessons)
            return false;
        std::string text = core::LF("CP_VMINVSECONDS", { left / 60, left % 60 });
        return std::all_of(cells.begin(), cells.end(), [&](const auto& cell) {
            auto row = std::dynamic_pointer_cast<kestro::CourseListCell>(cell);
            return row && row->showTime()->text() == text;
        });
    }

    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<CPCourseViewController> m_tab;
};

// 12 bare timers writing 12 bare labels.
class BareCountdown : public CountdownSide {
public:
    BareCountdown()
    {
        for (int i = 0; i < kLessons; ++i)
            m_labels.push_back(ui::make<ui::Label>());
    }

private:
    void restart() override
    {
        for (auto& t : m_timers)
            t->invalidate();
        m_timers.clear();
        for (auto& label : m_labels)
            m_timers.push_back(core::RunLoop::main().scheduleTimer(1.0, true, [this, label](core::Timer&) {
                ++m_fires;
                label->setText(std::to_string(g_clock->now().seconds));
            }));
    }
    bool shows(int, int seconds) override { return m_fires == kLessons * seconds; }

    std::vector<std::shared_ptr<ui::Label>> m_labels;
    std::vector<core::TimerRef> m_timers;
};

// A side in a program of its own: reads a number of seconds a line, answers "<seconds each> ok" (or
// "0 failed") on descriptor 3, until its input ends.
int runCountdownSide(const std::string& side)
{
    std::unique_ptr<CountdownSide> countdown;
    if (side == "tab")
        countdown = std::make_unique<TabCountdown>();
    else if (side == "bare")
        countdown = std::make_unique<BareCountdown>();
    else
        return 2;
    for (std::string line; std::getline(std::cin, line);) {
        bool ok = false;
        double seconds = countdown->run(std::max(1, std::atoi(line.c_str())), ok);
        char answer[64];
        int length = std::snprintf(answer, sizeof answer, ok ? "%.9g ok\n" : "0 failed\n", seconds);
        if (::write(3, answer, static_cast<size_t>(length)) != length)
            return 1;
    }
    return 0;
}

// This program started again as one side of the countdown, kept running.
class CountdownProgram : public KeptProgram {
public:
    explicit CountdownProgram(const std::string& side)
        : KeptProgram({ std::filesystem::canonical("/proc/self/exe").string(), "--countdown-side=" + side }, 3)
    {
    }

    // Has the side run `seconds` seconds and returns the real seconds each took there.
    double run(int seconds, bool& ok)
    {
        ok = false;
        std::string ask = std::to_string(seconds) + "\n", answer;
        if (::write(m_in, ask.data(), ask.size()) != static_cast<ssize_t>(ask.size()))
            return 0;
        char c;
        while (::read(m_out, &c, 1) == 1 && c != '\n')
            answer += c;
        ok = answer.ends_with(" ok");
        return ok ? std::atof(answer.c_str()) : 0;
    }
};

// One side alone, a second an iteration, timed by the side.
void countdownAlone(benchmark::State& state, const std::string& side)
{
    CountdownProgram program(side);
    bool ok = true;
    for (auto _ : state) {
        double seconds = program.run(1, ok);
        if (!ok) {
            state.SkipWithError(("the " + side + " side's labels did not count down").c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_CountdownSecond_Tab(benchmark::State& state) { countdownAlone(state, "tab"); }
void BM_CountdownSecond_BareLabels(benchmark::State& state) { countdownAlone(state, "bare"); }

// The two in pairs taken in turns (bench::Pairs), each pair a batch of seconds on each side: the
// figure bench_report prints, per second.
void BM_CountdownSecond_TabAgainstBareLabels(benchmark::State& state)
{
    CountdownProgram tab("tab"), bare("bare");
    // One batch each first, not timed.
    bool tabOk = false, bareOk = false;
    tab.run(kTabBatch, tabOk);
    bare.run(kBareBatch, bareOk);
    bench::Pairs pairs;
    pairs.alsoHold(tab.pid());
    pairs.alsoHold(bare.pid());
    for (auto _ : state) {
        if (tabOk && bareOk)
            pairs.runMeasured([&](bool& ok) { return tab.run(kTabBatch, ok); }, [&](bool& ok) { return bare.run(kBareBatch, ok); }, tabOk, bareOk);
        if (!tabOk || !bareOk) {
            state.SkipWithError(!tabOk ? "the tab's rows did not count down" : "the bare labels did not count down");
            return;
        }
    }
    pairs.report(state, "tab", "bare");
    g_countdownRatio = pairs.ratio();
}

BENCHMARK(BM_TodayFromStore_Tab)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TodayFromStore_SqliteTool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TodayFromStore_TabAgainstTool)->Iterations(31)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountdownSecond_Tab)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountdownSecond_BareLabels)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountdownSecond_TabAgainstBareLabels)->Iterations(41)->UseRealTime()->Unit(benchmark::kMillisecond);

void removeHomes()
{
    // The defaults write what is left at the end of the program: written now, into the last home,
    // they leave nothing to bring that home back after it is removed.
    core::UserDefaults::standard().synchronize();
    for (const auto& home : g_homes) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
}

} // namespace

int main(int argc, char** argv)
{
    setUp();
    if (argc == 2 && std::string_view(argv[1]).starts_with("--countdown-side=")) {
        int status = runCountdownSide(std::string(argv[1]).substr(std::string_view("--countdown-side=").size()));
        removeHomes();
        return status;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_pairedRatio)
        std::cout << "BM_TodayFromStore_TabAgainstTool, median of the pairs' ratios = " << *g_pairedRatio << "\n";
    if (g_countdownRatio)
        std::cout << "BM_CountdownSecond_TabAgainstBareLabels, median of the pairs' ratios = " << *g_countdownRatio << "\n";
    benchmark::Shutdown();
    removeHomes();
    return 0;
}
