// Cold start of the kestro program: from exec to its first screen on a fresh home, with the embedded
// sandbox server started and seeded, against a floor program that loads only the libraries a first
// screen needs (drawing and text, the local store, requests, TLS, Unicode), calls into each and ends,
// timed to when its line arrives. Reports the ratio of the two, and beside it the same program asked
// only for its usage text (its own binary and libraries, loaded and ended at once), the ratio of the
// whole runs (the app also leaves its one-line script, stops the server and ends) and the peak memory
// of each.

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

// The programs run in turns (floor, usage, cold, floor...), so a machine that gets busier or quieter
// during the run weighs on all alike; the ratios are of the medians.
void BM_ColdStartAgainstFloorProgram(benchmark::State& state)
{
    auto dir = fs::temp_directory_path() / ("kestro-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto script = dir / "screen.txt";
    std::ofstream(script) << "screen\n";
    std::vector<double> floor, bare, cold, bareWhole, coldWhole;
    long barePeak = 0, coldPeak = 0;
    for (auto _ : state) {
        auto f = runOnce(floorBinary(), {}, "loaded");
        auto b = runOnce(kestroBinary(), { "--help" }, "usage:");
        state.PauseTiming();
        auto home = dir / ("home" + std::to_string(cold.size()));
        fs::remove_all(home);
        state.ResumeTiming();
        // The first screen is complete once its stack line is there.
        auto c = runOnce(kestroBinary(), { "--home", home.string(), "--script", script.string() }, "\nStack: ");
        if (!f.ok || !b.ok || !c.ok) {
            state.SkipWithError(!f.ok ? "the floor program failed (is it built?)"
                    : !b.ok           ? "kestro --help failed (is the program built?)"
                                      : "kestro --script failed");
            break;
        }
        floor.push_back(f.seconds);
        bare.push_back(b.seconds);
        cold.push_back(c.seconds);
        bareWhole.push_back(b.wholeSeconds);
        coldWhole.push_back(c.wholeSeconds);
        barePeak = std::max(barePeak, b.peakKiB);
        coldPeak = std::max(coldPeak, c.peakKiB);
    }
    fs::remove_all(dir);
    if (cold.empty())
        return;
    state.counters["floor_s"] = bench::median(floor);
    state.counters["bare_s"] = bench::median(bare);
    state.counters["cold_s"] = bench::median(cold);
    state.counters["ratio"] = bench::median(cold) / bench::median(floor);
    state.counters["bare_ratio"] = bench::median(bare) / bench::median(floor);
    state.counters["cold_over_bare"] = bench::median(cold) / bench::median(bare);
    state.counters["whole_run_ratio"] = bench::median(coldWhole) / bench::median(bareWhole);
    state.counters["bare_peak_KiB"] = static_cast<double>(barePeak);
    state.counters["cold_peak_KiB"] = static_cast<double>(coldPeak);
}
BENCHMARK(BM_ColdStartAgainstFloorProgram)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

BENCHMARK_MAIN();
