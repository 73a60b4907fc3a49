// Cold start of the kestro program: from exec to its first screen on a fresh home, with the embedded
// sandbox server started and seeded, against a floor program that loads only the libraries a first
// screen needs (drawing and text, the local store, requests, TLS, Unicode), calls into each and ends,
// timed to when its line arrives. Beside it the same program asked only for its usage text (its own
// binary and libraries, loaded and ended at once) against the floor, the whole cold run (the app also
// leaves its one-line script, stops the server and ends) against the whole usage run, and the peak
// memory of each. Every comparison is timed in pairs taken in turns (bench::Pairs); its figure is the
// median of its pairs' ratios.

#include "SideBySide.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path kestroBinary()
{
    // KESTRO_BENCH_APP: another build of the program, to set an earlier one beside the same floor.
    if (const char* other = std::getenv("KESTRO_BENCH_APP"))
        return other;
    // bench/kestro_bench_app_start next to Class/kestro in the build folder.
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "Class" / "kestro";
}

fs::path floorBinary() { return fs::canonical("/proc/self/exe").parent_path() / "kestro_start_floor"; }

struct Outcome {
    double seconds = 0;      // to the first answer: the marker seen on the output
    double wholeSeconds = 0; // to the end of the process
    long peakKiB = 0;
    bool ok = false;
};

// Runs the program with its output read through a pipe; the answer has come when the output holds
// the marker.
Outcome runOnce(const fs::path& program, const std::vector<std::string>& args, const std::string& marker)
{
    std::vector<char*> argv;
    std::string binary = program.string();
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0)
        return {};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(out[1], 1);
        ::dup2(devnull, 2);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Outcome result;
    std::string printed;
    bool answered = false;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        printed.append(buffer, static_cast<size_t>(n));
        if (!answered && printed.find(marker) != std::string::npos) {
            answered = true;
            result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    ::close(out[0]);
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    result.wholeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKiB = usage.ru_maxrss;
    result.ok = answered && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// Three comparisons, each timed in pairs taken in turns (bench::Pairs), a pair of each an iteration:
// the cold start to its first screen against the floor (the figure), the usage text against the floor,
// and the whole cold run against the whole usage run.
void BM_ColdStartAgainstFloorProgram(benchmark::State& state)
{
    auto dir = fs::temp_directory_path() / ("kestro-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto script = dir / "screen.txt";
    std::ofstream(script) << "screen\n";
    long barePeak = 0, coldPeak = 0;
    int homes = 0;
    // Each side gives the seconds it took to its line (or to its end, `whole`) and says whether it ran.
    auto floorRun = [&](bool& ok) {
        auto f = runOnce(floorBinary(), {}, "loaded");
        ok = f.ok;
        return f.seconds;
    };
    auto bareRun = [&](bool whole) {
        return [&, whole](bool& ok) {
            auto b = runOnce(kestroBinary(), { "--help" }, "usage:");
            ok = b.ok;
            barePeak = std::max(barePeak, b.peakKiB);
            return whole ? b.wholeSeconds : b.seconds;
        };
    };
    auto coldRun = [&](bool whole) {
        return [&, whole](bool& ok) {
            // A fresh home, made before the clock starts. The first screen is complete once its stack
            // line is there.
            auto home = dir / ("home" + std::to_string(homes++));
            fs::remove_all(home);
            auto c = runOnce(kestroBinary(), { "--home", home.string(), "--script", script.string() }, "\nStack: ");
            ok = c.ok;
            coldPeak = std::max(coldPeak, c.peakKiB);
            return whole ? c.wholeSeconds : c.seconds;
        };
    };
    // One run of each first, not timed.
    bool coldOk = false, floorOk = false, bareOk = false;
    coldRun(false)(coldOk);
    floorRun(floorOk);
    bareRun(false)(bareOk);
    auto failed = [&]() -> const char* {
        return !floorOk ? "the floor program failed (is it built?)"
            : !bareOk   ? "kestro --help failed (is the program built?)"
            : !coldOk   ? "kestro --script failed"
                        : nullptr;
    };
    if (failed())
        state.SkipWithError(failed());
    // The app starts on several threads at once (its sandbox's database and key pair beside its own
    // start): held to one core they would take turns, and the figure stood some 15% higher than with
    // the four cores each pair is held to here.
    bench::Pairs cold, bare, whole;
    for (auto* pairs : { &cold, &bare, &whole })
        pairs->holdToCores(4);
    for (auto _ : state) {
        cold.runMeasured(coldRun(false), floorRun, coldOk, floorOk);
        if (coldOk && floorOk)
            bare.runMeasured(bareRun(false), floorRun, bareOk, floorOk);
        if (coldOk && floorOk && bareOk)
            whole.runMeasured(coldRun(true), bareRun(true), coldOk, bareOk);
        if (failed()) {
            state.SkipWithError(failed());
            break;
        }
    }
    fs::remove_all(dir);
    cold.report(state, "cold", "floor");
    bare.report(state, "bare", "bare_floor", "bare_");
    whole.report(state, "cold_whole", "bare_whole", "whole_run_");
    state.counters["bare_peak_KiB"] = static_cast<double>(barePeak);
    state.counters["cold_peak_KiB"] = static_cast<double>(coldPeak);
}
BENCHMARK(BM_ColdStartAgainstFloorProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(41);

} // namespace

BENCHMARK_MAIN();
