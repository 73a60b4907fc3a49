// The study tab with 12 lessons today, each side doing the same N in one process:
// - 100 loads of today's list from the local store (stamps current, so no request is sent), each
//   opening and closing the database as the app does and laying the screen out, against a running
//   sqlite3 command-line tool given a script that opens the same file and runs the same day query,
//   100 times;
// - one second of virtual time with 12 visible rows counting down, against 12 bare timers writing 12
//   bare labels.
// Prints both ratios (kestro / reference). The first is measured in pairs taken in turns in one
// process (BM_TodayFromStore_TabAgainstTool, the figure bench_report prints); its two sides are also
// benchmarks of their own, to look at one side alone.

#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/UI/Study/CPCourseViewController.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Window.h"

#include "SideBySide.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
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
std::map<std::string, double> g_seconds;
std::optional<double> g_pairedRatio;
// The temporary homes made, removed when the program ends.
std::vector<std::string> g_homes;

std::string hhmm(int minutes)
{
    char text[8];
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

// The sqlite3 command-line tool (`sqlite3 -json :memory:`), kept running as the tab's process is:
// each batch writes a script to its input and is over when the line the tool prints after the
// script comes back. Neither side then counts a process start.
class Tool {
public:
    Tool()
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
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string a0 = "sqlite3", a1 = "-json", a2 = ":memory:";
        char* argv[] = { a0.data(), a1.data(), a2.data(), nullptr };
        int rc = posix_spawnp(&m_pid, "sqlite3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (rc != 0) {
            ::close(in[1]);
            ::close(out[0]);
            throw std::runtime_error("cannot start sqlite3");
        }
        m_in = in[1];
        m_out = out[0];
    }
    ~Tool()
    {
        ::close(m_in);
        char buffer[4096];
        while (::read(m_out, buffer, sizeof buffer) > 0) { }
        ::close(m_out);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    pid_t pid() const { return m_pid; }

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

private:
    pid_t m_pid { 0 };
    int m_in { -1 };
    int m_out { -1 };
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

void BM_CountdownSecond_Tab(benchmark::State& state)
{
    // Every lesson begins in 14 minutes: 12 rows count down.
    seedToday(8 * 60 + 14, 0);
    std::shared_ptr<ui::Window> window;
    auto tab = showTab(window);
    tab->getUserDaySourceListInfo(g_clock->now());
    window->layoutIfNeeded();
    if (tab->runningCountdowns() != kLessons) {
        state.SkipWithError("not every row counts down");
        return;
    }
    for (auto _ : state) {
        // Stay inside the 15 minutes: wind the clock back a second after each tick.
        core::RunLoop::main().advance(1.0);
        state.PauseTiming();
        g_clock->set(g_clock->now().addingSeconds(-1));
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(tab->runningCountdowns());
}

void BM_CountdownSecond_BareLabels(benchmark::State& state)
{
    std::vector<std::shared_ptr<ui::Label>> labels;
    std::vector<core::TimerRef> timers;
    for (int i = 0; i < kLessons; ++i) {
        auto label = ui::make<ui::Label>();
        labels.push_back(label);
        timers.push_back(core::RunLoop::main().scheduleTimer(1.0, true, [label](core::Timer&) {
            label->setText(std::to_string(g_clock->now().seconds));
        }));
    }
    for (auto _ : state) {
        core::RunLoop::main().advance(1.0);
        state.PauseTiming();
        g_clock->set(g_clock->now().addingSeconds(-1));
        state.ResumeTiming();
    }
    for (auto& t : timers)
        t->invalidate();
}

BENCHMARK(BM_TodayFromStore_Tab)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TodayFromStore_SqliteTool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TodayFromStore_TabAgainstTool)->Iterations(31)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountdownSecond_Tab)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountdownSecond_BareLabels)->Unit(benchmark::kMicrosecond);

class Ratios : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                g_seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char** argv)
{
    setUp();
    benchmark::Initialize(&argc, argv);
    Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [](const char* a, const char* b) {
        if (g_seconds.count(a) && g_seconds.count(b) && g_seconds[b] > 0)
            std::cout << a << " / " << b << " = " << g_seconds[a] / g_seconds[b] << "\n";
    };
    if (g_pairedRatio)
        std::cout << "BM_TodayFromStore_TabAgainstTool, median of the pairs' ratios = " << *g_pairedRatio << "\n";
    ratio("BM_CountdownSecond_Tab", "BM_CountdownSecond_BareLabels");
    benchmark::Shutdown();
    // The defaults write what is left at the end of the program: written now, into the last home,
    // they leave nothing to bring that home back after it is removed.
    core::UserDefaults::standard().synchronize();
    for (const auto& home : g_homes) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    return 0;
}
