// The sign-in window query of the local lesson store, opening and closing the database for each query
// as the app does, on a store of 5,000 lessons (with 10,000 sign records), against the sqlite3
// command-line tool running the same query on the same file, two fair ways:
//   - one query as a whole process: kestro_bench_store_once HOME 1 against the tool opening the file
//     and running the query once;
//   - N open+query+close in one process: kestro_bench_store_once HOME N against the tool given a
//     script that opens the file and runs the query N times.
// The two sides run in pairs, in turns (bench::Pairs); prints the median of the pairs' ratios
// (store / tool) at the end. Also the cost of one query inside a running process.

#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginUserInfo.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Files.h"

#include "SideBySide.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <optional>
#include <cstdlib>
#include <iostream>
#include <map>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using kestro::LessonStore;
using kestro::SqlStatement;

namespace {

constexpr int kDays = 500;
constexpr int kLessonsPerDay = 10;
constexpr const char* kWindowTime = "08:30:00"; // as in store_once
constexpr int kQueries = 100;
std::map<int, double> g_ratios;

core::fs::path g_home;

std::string hhmm(int minutes)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

void runBound(sqlite3* db, const SqlStatement& statement)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, statement.sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    for (size_t i = 0; i < statement.bindings.size(); ++i) {
        auto& v = statement.bindings[i];
        if (v.is_string())
            sqlite3_bind_text(stmt, static_cast<int>(i + 1), v.get_ref<const std::string&>().c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_int64(stmt, static_cast<int>(i + 1), core::intOf(v));
    }
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
}

// 5,000 lessons over 500 days up to today, each with a record of the signed-in user and of another.
void seedStore()
{
    char pattern[] = "/tmp/kestro-bench-store-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("no temporary folder");
    g_home = pattern;
    core::AppHome::set(g_home);
    kestro::LoginUserInfo::store({ { "state", 1 }, { "pk_user", "u1" }, { "user_role", 2 }, { "token", "t" } });
    LessonStore::createTable(LessonStore::kDatabaseFileName);

    core::Calendar calendar;
    auto now = core::Date::now();
    sqlite3* db = nullptr;
    sqlite3_open(LessonStore::databasePath().c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int d = 0; d < kDays; ++d) {
        std::string day = core::DateFormatter::format(calendar.addingDays(now, -d), "yyyy-MM-dd");
        for (int l = 0; l < kLessonsPerDay; ++l) {
            std::string key = "L" + std::to_string(d) + "-" + std::to_string(l);
            int opens = 8 * 60 + l * 60 - 10;
            core::Value lesson { { "lesson_date", day }, { "lesson_name", "Lesson " + key }, { "week_num", d / 7 },
                { "begin_time", hhmm(opens + 10) }, { "end_time", hhmm(opens + 55) }, { "section_num", l + 1 },
                { "teacher_name", "Teacher" }, { "class_room_name", "A" + std::to_string(100 + l) },
                { "pk_kestro_syllabus", key }, { "cur_count", "30" }, { "max_count", 40 } };
            runBound(db, *LessonStore::createInsertSql(lesson, LessonStore::kCourseTable));
            for (const char* user : { "u1", "u2" }) {
                core::Value record { { "pk_kestro_syllabus_user", std::string(user) + "-" + key }, { "lesson_date", day },
                    { "before_class_time", hhmm(opens) }, { "begin_time", hhmm(opens + 10) },
                    { "after_class_time", hhmm(opens + 15) }, { "end_time", hhmm(opens + 55) },
                    { "after_class_over_time", hhmm(opens + 70) }, { "uuid", "B1,B2" }, { "pk_user", user },
                    { "pk_lesson", "course-" + std::to_string(l) }, { "pk_kestro_syllabus", key } };
                runBound(db, *LessonStore::createInsertSql(record, LessonStore::kRecordTable));
            }
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The statement with its values written in as SQL literals, for the command-line tool.
std::string withLiterals(const SqlStatement& statement)
{
    std::string sql;
    size_t next = 0;
    for (char c : statement.sql) {
        if (c != '?') {
            sql += c;
            continue;
        }
        std::string text = core::textOf(statement.bindings.at(next++));
        sql += '\'';
        for (char t : text)
            sql += t == '\'' ? std::string("''") : std::string(1, t);
        sql += '\'';
    }
    return sql;
}

// Runs a program with its standard input from `input` (when given) and returns what it printed, or
// nothing when it failed.
std::optional<std::string> runProcess(const std::vector<std::string>& args, const std::string& input = "")
{
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("no pipe");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (!input.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string printed;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        printed.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return printed;
}

// A script for the tool: open the file and run the query, `count` times.
std::string toolScript(int count)
{
    auto path = g_home / ("queries-" + std::to_string(count) + ".sql");
    std::string file = LessonStore::databasePath().string();
    std::string sql = withLiterals(LessonStore::selectCourseWillSignInSql(kWindowTime));
    std::string script;
    for (int i = 0; i < count; ++i)
        script += ".open '" + file + "'\n" + sql + ";\n";
    core::files::writeAtomically(path, script);
    return path.string();
}

std::string storeProgram()
{
    return (core::fs::canonical("/proc/self/exe").parent_path() / "kestro_bench_store_once").string();
}

void BM_Process_StoreAgainstTool(benchmark::State& state)
{
    int count = static_cast<int>(state.range(0));
    std::vector<std::string> storeArgs { storeProgram(), g_home.string(), std::to_string(count) };
    std::string script = toolScript(count);
    std::vector<std::string> toolArgs { "sqlite3", "-json", ":memory:" };
    std::optional<std::string> printed;
    auto store = [&] {
        auto out = runProcess(storeArgs);
        return out && *out == "1\n";
    };
    auto tool = [&] {
        printed = runProcess(toolArgs, script);
        return printed.has_value();
    };
    // The last query's rows: one lesson.
    auto toolFound = [&] {
        size_t at = printed ? printed->rfind("[{") : std::string::npos;
        auto rows = core::parseJson(at == std::string::npos ? "" : printed->substr(at));
        return rows && rows->size() == 1;
    };
    // One pair first, not timed: the first store process after the seed checks the whole file (the
    // seed wrote it past the store) and leaves the stamp that spares every later process that check.
    bool storeOk = store(), toolOk = tool() && toolFound();
    bench::Pairs pairs;
    for (auto _ : state) {
        if (storeOk && toolOk) {
            pairs.run(store, tool, storeOk, toolOk);
            toolOk = toolOk && toolFound();
        }
        if (!storeOk || !toolOk) {
            state.SkipWithError(!storeOk ? "the store program did not find today's lesson" : "the tool did not find today's lesson");
            return;
        }
    }
    pairs.report(state, "store", "tool");
    g_ratios[count] = pairs.ratio();
}

void BM_InProcess_SignInWindow(benchmark::State& state)
{
    size_t found = 0;
    for (auto _ : state) {
        auto rows = LessonStore::selectCourseWillSignIn(kWindowTime);
        found = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    if (found != 1)
        state.SkipWithError("the window query did not find today's lesson");
}

} // namespace

int main(int argc, char** argv)
{
    if (!core::fs::exists(storeProgram())) {
        std::cerr << storeProgram() << " is missing: build every benchmark with `cmake --build build --target benchmarks`\n";
        return 2;
    }
    seedStore();
    for (int count : { 1, kQueries })
        benchmark::RegisterBenchmark("BM_Process_StoreAgainstTool", BM_Process_StoreAgainstTool)
            ->Arg(count)->Iterations(41)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_InProcess_SignInWindow", BM_InProcess_SignInWindow)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (auto [count, ratio] : g_ratios)
        std::cout << (count == 1 ? std::string("one query as a whole process") : std::to_string(count) + " queries in one process")
                  << ", store / sqlite3 tool (median of the ratios of pairs run in turns): " << ratio << " (goal <= 1.5)\n";
    benchmark::Shutdown();
    std::error_code ec;
    core::fs::remove_all(g_home, ec);
    return 0;
}
