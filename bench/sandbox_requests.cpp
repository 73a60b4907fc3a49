// The sandbox (`kestro-sandbox`, a process of its own) answering requests on loopback, each client a
// thread of this program on its own keep-alive connection.
//
// BM_SandboxLogin: "Member_Login" from 8 clients (RSA decryption and a salted password hash,
// deliberately slow); "requests/s".
//
// BM_SandboxLessonsOfADay/N: a day's lessons (session check and a few queries) from N clients, for a
// fixed number of requests each; "requests/s", and the CPU time the sandbox's process spent per
// request ("server_cpu_us_per_request", all its threads, user and system). Clients and server share
// the machine's cores unpinned: a lone client on idle cores pays wake-ups that busy ones do not, so
// the rate of 8 against 1 is no measure of how the server scales; its CPU per request is.
//
// BM_SandboxPinned: the same requests with the server on one half of the cores and the clients on
// the other, 1 client and then as many as that half has, five times in turns, each turn the same
// stretch of time with every client sending from its start to its end; "of_linear" is the median
// rate of the many over the median rate of one times their number (1.0: linear). Beside it the
// server's CPU per request at one client and at many, the clients' own, and the share of each half's
// time that other programs took while the many ran.
//
// BM_SandboxKeepAliveClients: 40 clients (more than a fixed pool of 32 workers would hold), each
// sending day-lesson requests with short pauses; "p99_ms" is the 99th percentile of the time a request
// takes on a connection in use, "first_max_ms" the longest first request (connecting included).
//
// BM_SandboxLargeRequestFlood: 100 requests of 5 MB each; "rss_growth_MB" is how much the sandbox's
// resident memory grew over the flood.
//
// BM_SandboxMemoryWhenIdle: the sandbox's resident memory after 20,000 day-lesson requests from 8
// clients, and again after two quiet seconds.

#include "SandboxProcess.h"
#include "SideBySide.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Served {
    std::filesystem::path dir;
    bench::SandboxProcess server;
    std::string token;
    std::string lessonsForm, loginForm;

    explicit Served(const std::string& name, const std::vector<int>& cores = {})
        : dir(std::filesystem::temp_directory_path() / ("kestro-bench-requests-" + name + "-" + std::to_string(::getpid())))
        , server(dir)
    {
        std::filesystem::remove_all(dir);
        if (server.start({}, cores) < 0)
            std::abort();
        bench::Connection c;
        token = server.login(c, "20150101");
        if (token.empty())
            std::abort();
        lessonsForm = bench::envelope("RollCall_SourceListDay", { { "date", "2026-03-02" }, { "userKey", token } });
        loginForm = bench::envelope("Member_Login", { { "userid", "20150101" },
            { "userpwd", sandbox::encryptPasswordField(server.publicKey(), "abc123") }, { "client_local_id", "" } });
    }
    ~Served()
    {
        server.stop();
        std::filesystem::remove_all(dir);
    }
    std::string lessonsUrl() const { return server.url("RollCall_SourceListDay"); }
};

Served& served()
{
    // Stopped when the program ends.
    static Served s("shared");
    return s;
}

// CPU seconds the given cores spent running processes (any of them) or lent to other machines by
// the host, from /proc/stat; interrupt work, which the loopback traffic of the run itself makes,
// is left out.
double busySeconds(const std::vector<int>& cores)
{
    std::ifstream stat("/proc/stat");
    std::string line;
    double ticks = 0;
    while (std::getline(stat, line)) {
        int cpu = -1;
        unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        if (std::sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idle, &iowait,
                &irq, &softirq, &steal)
                == 9
            && std::find(cores.begin(), cores.end(), cpu) != cores.end())
            ticks += static_cast<double>(user + nice + system + steal);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds of this process (the benchmark's clients).
double ownCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// `clients` threads (on `cores` when given), each sending day-lesson requests on a connection of its
// own for as long as `more(sent so far)` says, while this thread runs `meanwhile`; the requests
// answered, and whether every one was.
long sendDayLessons(Served& s, int clients, const std::vector<int>& cores, const std::function<bool(int)>& more,
    const std::function<void()>& meanwhile, bool& ok)
{
    std::atomic<bool> failed { false };
    std::atomic<long> answered { 0 };
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            bench::pinTo(cores);
            bench::Connection connection;
            for (int i = 0; more(i); ++i)
                if (bench::accepted(connection.post(s.lessonsUrl(), s.lessonsForm)))
                    answered.fetch_add(1, std::memory_order_relaxed);
                else
                    failed = true;
        });
    meanwhile();
    for (auto& t : threads)
        t.join();
    ok = !failed;
    return answered.load();
}

// `clients` threads each sending `each` day-lesson requests; the seconds it took.
double dayLessonsFrom(Served& s, int clients, int each, const std::vector<int>& cores, bool& ok)
{
    auto began = Clock::now();
    sendDayLessons(s, clients, cores, [each](int sent) { return sent < each; }, [] {}, ok);
    return std::chrono::duration<double>(Clock::now() - began).count();
}

// `clients` threads each sending day-lesson requests for `seconds`, all of them from the start to the
// end: a turn given a number of requests each would end with the last client alone, the others done,
// and count that stretch as the many's. The requests answered, and the seconds from the start until
// the last answer.
long dayLessonsDuring(Served& s, int clients, double seconds, const std::vector<int>& cores, double& took, bool& ok)
{
    std::atomic<bool> stop { false };
    auto began = Clock::now();
    long answered = sendDayLessons(
        s, clients, cores, [&stop](int) { return !stop.load(std::memory_order_relaxed); },
        [&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            stop = true;
        },
        ok);
    took = std::chrono::duration<double>(Clock::now() - began).count();
    return answered;
}
} // namespace

static void BM_SandboxLogin(benchmark::State& state)
{
    auto& s = served();
    thread_local bench::Connection connection;
    std::string url = s.server.url("Member_Login");
    for (auto _ : state) {
        if (!bench::accepted(connection.post(url, s.loginForm))) {
            state.SkipWithError("the sandbox refused the login");
            break;
        }
    }
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SandboxLogin)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_SandboxLessonsOfADay(benchmark::State& state)
{
    auto& s = served();
    const int clients = static_cast<int>(state.range(0));
    const int each = 4000 / clients;
    double seconds = 0, cpu = 0;
    for (auto _ : state) {
        double before = s.server.cpuSeconds();
        bool ok = false;
        seconds = dayLessonsFrom(s, clients, each, {}, ok);
        cpu = s.server.cpuSeconds() - before;
        if (!ok) {
            state.SkipWithError("the sandbox refused a request");
            return;
        }
        state.SetIterationTime(seconds);
    }
    double requests = static_cast<double>(clients * each);
    state.counters["requests/s"] = requests / seconds;
    state.counters["server_cpu_us_per_request"] = cpu / requests * 1e6;
}
BENCHMARK(BM_SandboxLessonsOfADay)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_SandboxPinned(benchmark::State& state)
{
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    int half = std::max(1, cores / 2);
    std::vector<int> clientCores, serverCores;
    for (int c = 0; c < cores; ++c)
        (c < half ? clientCores : serverCores).push_back(c);
    if (serverCores.empty())
        serverCores = clientCores;
    Served s("pinned", serverCores);
    double one = 0, many = 0;
    for (auto _ : state) {
        // One client and many in turns, five times: what else runs on the machine comes and goes
        // within a second, and weighs on both alike over the turns.
        std::vector<double> ones, manys, oneCpu, manyCpu, othersOnServer, othersOnClients, clientCpu;
        for (int turn = 0; turn < 5; ++turn) {
            bool okOne = false, okMany = false;
            constexpr double kSeconds = 0.6;
            double took = 0;
            double before = s.server.cpuSeconds();
            long oneAnswered = dayLessonsDuring(s, 1, kSeconds, clientCores, took, okOne);
            ones.push_back(static_cast<double>(oneAnswered) / took);
            double between = s.server.cpuSeconds();
            double serverCoresBusy = busySeconds(serverCores), clientCoresBusy = busySeconds(clientCores), clientsCpu = ownCpuSeconds();
            long manyAnswered = dayLessonsDuring(s, half, kSeconds, clientCores, took, okMany);
            manys.push_back(static_cast<double>(manyAnswered) / took);
            double serverCpu = s.server.cpuSeconds() - between;
            oneCpu.push_back((between - before) / static_cast<double>(std::max(oneAnswered, 1L)) * 1e6);
            manyCpu.push_back(serverCpu / static_cast<double>(std::max(manyAnswered, 1L)) * 1e6);
            // What else ran on each half meanwhile, as a share of that half's time.
            othersOnServer.push_back(std::max(0.0, busySeconds(serverCores) - serverCoresBusy - serverCpu) / (took * serverCores.size()));
            clientsCpu = ownCpuSeconds() - clientsCpu;
            othersOnClients.push_back(std::max(0.0, busySeconds(clientCores) - clientCoresBusy - clientsCpu) / (took * clientCores.size()));
            clientCpu.push_back(clientsCpu / static_cast<double>(std::max(manyAnswered, 1L)) * 1e6);
            if (!okOne || !okMany) {
                state.SkipWithError("the sandbox refused a request");
                return;
            }
        }
        one = bench::median(ones);
        many = bench::median(manys);
        // The server's CPU per request at one client and at many: alike, the server does no more work
        // a request when busy, and a rate short of linear is time spent waiting (for a core or a lock).
        state.counters["one_client_cpu_us_per_request"] = bench::median(oneCpu);
        state.counters["many_clients_cpu_us_per_request"] = bench::median(manyCpu);
        state.counters["others_on_server_cores"] = bench::median(othersOnServer);
        state.counters["others_on_client_cores"] = bench::median(othersOnClients);
        state.counters["many_clients_own_cpu_us_per_request"] = bench::median(clientCpu);
    }
    state.counters["clients"] = half;
    state.counters["one_client_per_s"] = one;
    state.counters["many_clients_per_s"] = many;
    state.counters["of_linear"] = many / (one * half);
}
BENCHMARK(BM_SandboxPinned)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_SandboxKeepAliveClients(benchmark::State& state)
{
    auto& s = served();
    const int clients = static_cast<int>(state.range(0));
    constexpr int kRequestsEach = 50;
    std::vector<double> latencies, firsts;
    std::mutex mutex;
    bool failed = false;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                bench::Connection connection;
                std::vector<double> mine;
                for (int i = 0; i < kRequestsEach; ++i) {
                    auto start = Clock::now();
                    std::string reply = connection.post(s.lessonsUrl(), s.lessonsForm);
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    if (!bench::accepted(reply)) {
                        std::lock_guard lock(mutex);
                        failed = true;
                    }
                    // A pause keeps the connection idle between requests, as an app's would be.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                std::lock_guard lock(mutex);
                // A client's first request also connects and may start a worker: kept apart, so the
                // percentiles speak of a connection in use.
                firsts.push_back(mine.front());
                latencies.insert(latencies.end(), mine.begin() + 1, mine.end());
            });
        }
        for (auto& t : threads)
            t.join();
    }
    if (failed || latencies.empty()) {
        state.SkipWithError("the sandbox refused a request");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
    state.counters["max_ms"] = latencies.back();
    std::sort(firsts.begin(), firsts.end());
    state.counters["first_p50_ms"] = firsts[firsts.size() / 2];
    state.counters["first_max_ms"] = firsts.back();
}
BENCHMARK(BM_SandboxKeepAliveClients)->Arg(40)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_SandboxLargeRequestFlood(benchmark::State& state)
{
    auto& s = served();
    // Well-formed and refused by the function (the text is too long to store), 5 MB on the wire.
    std::string big(3 * 1024 * 1024, 'x');
    std::string form = bench::envelope("Organization_Trial_App", { { "trial_name", big }, { "trial_cont", "13700000030" }, { "trial_group", "g" } });
    std::string url = s.server.url("Organization_Trial_App");
    double before = s.server.residentMegabytes();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < 4; ++c)
            threads.emplace_back([&] {
                bench::Connection connection;
                for (int i = 0; i < 25; ++i)
                    connection.post(url, form);
            });
        for (auto& t : threads)
            t.join();
    }
    state.counters["body_MB"] = static_cast<double>(form.size()) / (1024.0 * 1024.0);
    state.counters["rss_growth_MB"] = s.server.residentMegabytes() - before;
}
BENCHMARK(BM_SandboxLargeRequestFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Run after the others in the same process: the sandbox's resident memory right after them
// ("rss_busy_MB") and after two quiet seconds ("rss_idle_MB"), which should fall back once the
// floods are over.
static void BM_SandboxMemoryWhenIdle(benchmark::State& state)
{
    auto& s = served();
    // The floods above may have been filtered out: 20,000 day-lesson requests from 8 clients.
    bool ok = false;
    dayLessonsFrom(s, 8, 2500, {}, ok);
    double busy = s.server.residentMegabytes();
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(2));
    state.counters["rss_busy_MB"] = busy;
    state.counters["rss_idle_MB"] = s.server.residentMegabytes();
}
BENCHMARK(BM_SandboxMemoryWhenIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
