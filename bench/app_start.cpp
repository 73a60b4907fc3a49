// Cold start of the kestro program: from exec to the first screen dump of a one-line script on a
// fresh home, with the embedded sandbox server started and seeded, against the same program asked
// only for its usage text (the same binary and libraries, loaded and ended at once). Reports the
// ratio of the two and the peak memory of each.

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
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

Outcome runOnce(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string binary = kestroBinary().string();
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Outcome out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.peakKiB = usage.ru_maxrss;
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

void report(benchmark::State& state, double total, long peak, int runs)
{
    state.counters["seconds_per_start"] = total / runs;
    state.counters["peak_KiB"] = static_cast<double>(peak);
}

double g_bareSeconds = 0;

void BM_BareProgram(benchmark::State& state)
{
    double total = 0;
    long peak = 0;
    int runs = 0;
    for (auto _ : state) {
        auto o = runOnce({ "--help" });
        if (!o.ok) {
            state.SkipWithError("kestro --help failed (is the program built?)");
            return;
        }
        total += o.seconds;
        peak = std::max(peak, o.peakKiB);
        ++runs;
    }
    g_bareSeconds = total / runs;
    report(state, total, peak, runs);
}
BENCHMARK(BM_BareProgram)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ColdStartToFirstScreen(benchmark::State& state)
{
    auto dir = fs::temp_directory_path() / ("kestro-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto script = dir / "screen.txt";
    std::ofstream(script) << "screen\n";
    double total = 0;
    long peak = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto home = dir / ("home" + std::to_string(runs));
        fs::remove_all(home);
        state.ResumeTiming();
        auto o = runOnce({ "--home", home.string(), "--script", script.string() });
        if (!o.ok) {
            state.SkipWithError("kestro --script failed");
            break;
        }
        total += o.seconds;
        peak = std::max(peak, o.peakKiB);
        ++runs;
    }
    if (runs > 0) {
        report(state, total, peak, runs);
        if (g_bareSeconds > 0)
            state.counters["ratio_to_bare"] = (total / runs) / g_bareSeconds;
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ColdStartToFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
