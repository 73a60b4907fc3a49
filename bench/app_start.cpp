// Cold start of the kestro program: from exec to its first screen on a fresh home, with the embedded
// sandbox server started and seeded, against the same program asked only for its usage text (the same
// binary and libraries, loaded and ended at once), timed to when that text arrives. Reports the ratio
// of the two, the ratio of the whole runs (the app also leaves its one-line script, stops the server
// and ends) and the peak memory of each.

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
    // bench/kestro_bench_app_start next to Class/kestro in the build folder.
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "Class" / "kestro";
}

struct Outcome {
    double seconds = 0;      // to the first answer: the marker seen on the output
    double wholeSeconds = 0; // to the end of the process
    long peakKiB = 0;
    bool ok = false;
};

// Runs the program with its output read through a pipe; the answer has come when the output holds
// the marker.
Outcome runOnce(const std::vector<std::string>& args, const std::string& marker)
{
    std::vector<char*> argv;
    std::string binary = kestroBinary().string();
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

// The two programs run in turns (bare, cold, bare, cold...), so a machine that gets busier or quieter
// during the run weighs on both sides alike; the ratio is of the medians.
void BM_ColdStartAgainstBareProgram(benchmark::State& state)
{
    auto dir = fs::temp_directory_path() / ("kestro-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto script = dir / "screen.txt";
    std::ofstream(script) << "screen\n";
    std::vector<double> bare, cold, bareWhole, coldWhole;
    long barePeak = 0, coldPeak = 0;
    for (auto _ : state) {
        auto b = runOnce({ "--help" }, "usage:");
        state.PauseTiming();
        auto home = dir / ("home" + std::to_string(cold.size()));
        fs::remove_all(home);
        state.ResumeTiming();
        // The first screen is complete once its stack line is there.
        auto c = runOnce({ "--home", home.string(), "--script", script.string() }, "\nStack: ");
        if (!b.ok || !c.ok) {
            state.SkipWithError(!b.ok ? "kestro --help failed (is the program built?)" : "kestro --script failed");
            break;
        }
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
    state.counters["bare_s"] = bench::median(bare);
    state.counters["cold_s"] = bench::median(cold);
    state.counters["ratio"] = bench::median(cold) / bench::median(bare);
    state.counters["whole_run_ratio"] = bench::median(coldWhole) / bench::median(bareWhole);
    state.counters["bare_peak_KiB"] = static_cast<double>(barePeak);
    state.counters["cold_peak_KiB"] = static_cast<double>(coldPeak);
}
BENCHMARK(BM_ColdStartAgainstBareProgram)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

BENCHMARK_MAIN();
