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
// the other, 1 client and then as many as that half has, each turn the same stretch of time with
// every client sending from its start to its end; "of_linear" is the median rate of the many over
// the median rate of one times their number (1.0: linear). Its ceiling runs beside it in turns, five
// pairs a run: `kestro_ceiling_server`, a process on the same HTTP library pinned to the same cores,
// answering the sandbox's own reply bytes from memory, driven by the same clients the same way; what
// keeps it from linear is the machine's and the library's. "of_ceiling" is the median over the pairs
// of the sandbox's of_linear over the ceiling's. Beside them the server's CPU per request at one
// client and at many (the ceiling's too), the clients' own, and the share of each half's time that
// other programs took while the many ran.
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
//
// BM_SandboxChurn: requests of another client address (127.0.0.2), each on a new connection as a
// client that does not keep its connections sends them, at rest and while 8 threads of one address
// (127.0.0.1) open connections and close them again as fast as they can, in rounds: first at rest, then
// with the churn going on for a few seconds before and throughout. A sandbox of its own on one half of
// the cores, the clients on the other, as in BM_SandboxPinned: the churn takes no core from the
// sandbox, and what the other address waits for is the sandbox's doing. "p90_ratio" is the 90th
// percentile of every round's requests during the churn over that at rest; beside it the percentiles
// of both, the connections the churn made a second and the sandbox's CPU meanwhile (in cores).
//
// BM_SandboxOutOfFiles/N: the sandbox as a process whose limit of open descriptors is 256 (soft and
// hard: it cannot raise it), and another address's requests (127.0.0.9), each on a new connection,
// at rest and while N addresses (127.0.0.2...) keep 600 connections open to it between them, half
// idle and half sending a request's headers a byte a second, opening another as soon as the sandbox
// closes one; the sandbox on one half of the cores and the clients on the other, as in
// BM_SandboxChurn. One address and three fill their own places (48 each under 256 descriptors), six
// what the listener may hold. "p90_ratio" is the 90th percentile of the other address's requests meanwhile
// over that at rest (the idle connections end after 2 s and the slow ones after 10: a listener
// that waits for a descriptor to come back keeps the others waiting that long); beside it both
// percentiles, the slowest, and the connections the crowd had open (connected) on average.
//
// BM_SandboxFaceDecodes: 100 students, faces enrolled, each sending two costly pictures at once to
// the face service as the app sends them (multipart, with the student's token; a progressive 3000 x
// 3000 picture whose last scan is repeated 36,000 times: each decoder holds some 18 MB until the scans
// are cut off), while a caller with the service's key sends two more for each of them, to a sandbox of
// its own (`--school 3`); "peak_MB" is the most its process held, beside how the pictures of each
// lane ("own_", "keyed_") were answered: decoded (and found unreadable, 10701), told the service is
// busy (10116), refused for the auth_id's places (10115) or for the bodies' budget (503).
//
// BM_SandboxChunkedUploads/N: N connections from 16 loopback addresses (one address may hold 256),
// each sending a chunked body to the API, 4 KB every quarter of a second, and connecting again once
// it is answered (503 when the bodies' budget is spent) or closed, for 16 seconds, to a sandbox of
// its own; "plateau_MB" is its mean resident memory over the second half, "peak_MB" the highest,
// beside the bodies' budget ("budget_MB").
//
// BM_SandboxChunkExtensions: one address (127.0.0.2) with 6 connections, each sending a chunked body
// to the API whose first chunk's size line is "1;" and then 120 MB of extension bytes in pieces of 64
// KB, as fast as the sandbox takes them, until the sandbox answers; to a sandbox of its own.
// "peak_MB" is the most its process held meanwhile (sampled every 5 ms), beside what it held at rest
// before ("rest_MB") and the bodies' budget ("budget_MB"); "sent_MB" is what the six connections
// had sent when the sandbox answered, "refused_400" how many it answered 400.

#include "SandboxProcess.h"
#include "SideBySide.h"

#include "Sandbox/Server.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Served {
    std::filesystem::path dir;
    bench::SandboxProcess server;
    std::string token;
    std::string lessonsForm, loginForm;

    explicit Served(const std::string& name, const std::vector<int>& cores = {}, rlim_t fileLimit = 0)
        : dir(std::filesystem::temp_directory_path() / ("kestro-bench-requests-" + name + "-" + std::to_string(::getpid())))
        , server(dir)
    {
        std::filesystem::remove_all(dir);
        if (server.start({}, cores, fileLimit) < 0)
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

// The ceiling server as a process of its own (see the top of this file), on `cores`.
class CeilingProcess {
public:
    CeilingProcess(const std::string& reply, const std::filesystem::path& dir, const std::vector<int>& cores, int threads)
    {
        auto replyFile = dir / "ceiling-reply.json";
        std::ofstream(replyFile, std::ios::binary) << reply;
        std::string program = (std::filesystem::canonical("/proc/self/exe").parent_path() / "kestro_ceiling_server").string();
        m_pid = bench::spawnWithOutput({ program, replyFile.string(), std::to_string(threads) }, cores, m_out);
        if (m_pid < 0)
            return;
        std::string printed = bench::readUntil(m_out, "\n");
        if (auto at = printed.find("http://"); at != std::string::npos)
            m_url = printed.substr(at, printed.find('\n', at) - at) + "rollcall/SerApi/v01";
    }
    ~CeilingProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    CeilingProcess(const CeilingProcess&) = delete;
    CeilingProcess& operator=(const CeilingProcess&) = delete;

    const std::string& url() const { return m_url; }
    double cpuSeconds() const { return bench::processCpuSeconds(m_pid); }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_url;
};

// Where the day-lesson requests go: the sandbox, or the ceiling answering the same bytes.
struct Target {
    std::string url, form;
    std::function<double()> cpuSeconds;
};

Target sandboxTarget(Served& s) { return { s.lessonsUrl(), s.lessonsForm, [&s] { return s.server.cpuSeconds(); } }; }

// `clients` threads (on `cores` when given), each sending day-lesson requests on a connection of its
// own for as long as `more(sent so far)` says, while this thread runs `meanwhile`; the requests
// answered, and whether every one was.
long sendDayLessons(const Target& s, int clients, const std::vector<int>& cores, const std::function<bool(int)>& more,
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
                if (bench::accepted(connection.post(s.url, s.form)))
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
    sendDayLessons(sandboxTarget(s), clients, cores, [each](int sent) { return sent < each; }, [] {}, ok);
    return std::chrono::duration<double>(Clock::now() - began).count();
}

// `clients` threads each sending day-lesson requests for `seconds`, all of them from the start to the
// end: a turn given a number of requests each would end with the last client alone, the others done,
// and count that stretch as the many's. The requests answered, and the seconds from the start until
// the last answer.
long dayLessonsDuring(const Target& s, int clients, double seconds, const std::vector<int>& cores, double& took, bool& ok)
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

namespace {
// One turn of a target: one client and then `many`, each for the same stretch of time.
struct Turn {
    double one = 0, many = 0;            // requests a second
    double oneCpu = 0, manyCpu = 0;      // the server's CPU microseconds a request
    double othersOnServer = 0, othersOnClients = 0, clientCpu = 0;
    bool ok = false;
    double ofLinear(int n) const { return many / (one * n); }
};

Turn turnOf(const Target& target, int many, const std::vector<int>& clientCores, const std::vector<int>& serverCores)
{
    constexpr double kSeconds = 0.6;
    Turn t;
    bool okOne = false, okMany = false;
    double took = 0;
    double before = target.cpuSeconds();
    long oneAnswered = dayLessonsDuring(target, 1, kSeconds, clientCores, took, okOne);
    t.one = static_cast<double>(oneAnswered) / took;
    double between = target.cpuSeconds();
    double serverCoresBusy = busySeconds(serverCores), clientCoresBusy = busySeconds(clientCores), clientsCpu = ownCpuSeconds();
    long manyAnswered = dayLessonsDuring(target, many, kSeconds, clientCores, took, okMany);
    t.many = static_cast<double>(manyAnswered) / took;
    double serverCpu = target.cpuSeconds() - between;
    t.oneCpu = (between - before) / static_cast<double>(std::max(oneAnswered, 1L)) * 1e6;
    t.manyCpu = serverCpu / static_cast<double>(std::max(manyAnswered, 1L)) * 1e6;
    // What else ran on each half meanwhile, as a share of that half's time.
    t.othersOnServer = std::max(0.0, busySeconds(serverCores) - serverCoresBusy - serverCpu) / (took * static_cast<double>(serverCores.size()));
    clientsCpu = ownCpuSeconds() - clientsCpu;
    t.othersOnClients = std::max(0.0, busySeconds(clientCores) - clientCoresBusy - clientsCpu) / (took * static_cast<double>(clientCores.size()));
    t.clientCpu = clientsCpu / static_cast<double>(std::max(manyAnswered, 1L)) * 1e6;
    t.ok = okOne && okMany;
    return t;
}

template <class F>
double medianOf(const std::vector<Turn>& turns, F f)
{
    std::vector<double> v;
    for (const auto& t : turns)
        v.push_back(f(t));
    return bench::median(v);
}
// The machine's cores in two halves: the lower for the clients, the upper for the sandbox (one core
// serves both).
struct CoreHalves {
    std::vector<int> client, server;
    int half = 1;
};
CoreHalves splitCores()
{
    CoreHalves halves;
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    halves.half = std::max(1, cores / 2);
    for (int c = 0; c < cores; ++c)
        (c < halves.half ? halves.client : halves.server).push_back(c);
    if (halves.server.empty())
        halves.server = halves.client;
    return halves;
}

// Gives this thread back the cores it had when the benchmark ends.
class RestoredAffinity {
public:
    RestoredAffinity() { ::sched_getaffinity(0, sizeof m_before, &m_before); }
    ~RestoredAffinity() { ::sched_setaffinity(0, sizeof m_before, &m_before); }
    RestoredAffinity(const RestoredAffinity&) = delete;
    RestoredAffinity& operator=(const RestoredAffinity&) = delete;

private:
    cpu_set_t m_before;
};
} // namespace

static void BM_SandboxPinned(benchmark::State& state)
{
    const CoreHalves halves = splitCores();
    const int half = halves.half;
    const std::vector<int>& clientCores = halves.client;
    const std::vector<int>& serverCores = halves.server;
    Served s("pinned", serverCores);
    Target sandbox = sandboxTarget(s);
    bench::Connection c;
    CeilingProcess ceilingProcess(c.post(s.lessonsUrl(), s.lessonsForm), s.dir, serverCores, std::max(8, 2 * half));
    if (ceilingProcess.url().empty()) {
        state.SkipWithError("the ceiling server did not start");
        return;
    }
    Target ceiling { ceilingProcess.url(), s.lessonsForm, [&ceilingProcess] { return ceilingProcess.cpuSeconds(); } };
    std::vector<Turn> sandboxTurns, ceilingTurns;
    std::vector<double> ofCeiling;
    for (auto _ : state) {
        // The sandbox and its ceiling in turns, five pairs: what else runs on the machine comes and
        // goes within a second, and weighs on both alike over the pairs.
        for (int pair = 0; pair < 5; ++pair) {
            sandboxTurns.push_back(turnOf(sandbox, half, clientCores, serverCores));
            ceilingTurns.push_back(turnOf(ceiling, half, clientCores, serverCores));
            if (!sandboxTurns.back().ok || !ceilingTurns.back().ok) {
                state.SkipWithError(sandboxTurns.back().ok ? "the ceiling refused a request" : "the sandbox refused a request");
                return;
            }
            ofCeiling.push_back(sandboxTurns.back().ofLinear(half) / ceilingTurns.back().ofLinear(half));
        }
    }
    double one = medianOf(sandboxTurns, [](const Turn& t) { return t.one; });
    double many = medianOf(sandboxTurns, [](const Turn& t) { return t.many; });
    double ceilingOne = medianOf(ceilingTurns, [](const Turn& t) { return t.one; });
    double ceilingMany = medianOf(ceilingTurns, [](const Turn& t) { return t.many; });
    // The server's CPU per request at one client and at many: alike, the server does no more work a
    // request when busy, and a rate short of linear is time spent waiting (for a core or a lock).
    state.counters["one_client_cpu_us_per_request"] = medianOf(sandboxTurns, [](const Turn& t) { return t.oneCpu; });
    state.counters["many_clients_cpu_us_per_request"] = medianOf(sandboxTurns, [](const Turn& t) { return t.manyCpu; });
    state.counters["ceiling_one_client_cpu_us_per_request"] = medianOf(ceilingTurns, [](const Turn& t) { return t.oneCpu; });
    state.counters["ceiling_many_clients_cpu_us_per_request"] = medianOf(ceilingTurns, [](const Turn& t) { return t.manyCpu; });
    state.counters["others_on_server_cores"] = medianOf(sandboxTurns, [](const Turn& t) { return t.othersOnServer; });
    state.counters["others_on_client_cores"] = medianOf(sandboxTurns, [](const Turn& t) { return t.othersOnClients; });
    state.counters["many_clients_own_cpu_us_per_request"] = medianOf(sandboxTurns, [](const Turn& t) { return t.clientCpu; });
    state.counters["clients"] = half;
    state.counters["one_client_per_s"] = one;
    state.counters["many_clients_per_s"] = many;
    state.counters["of_linear"] = many / (one * half);
    state.counters["ceiling_one_client_per_s"] = ceilingOne;
    state.counters["ceiling_many_clients_per_s"] = ceilingMany;
    state.counters["ceiling_of_linear"] = ceilingMany / (ceilingOne * half);
    state.counters["of_ceiling"] = bench::median(ofCeiling);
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

namespace {
// A connection to the loopback port from `source` (another loopback address stands for another
// client); -1 when it could not be made.
int connectFrom(int port, const char* source)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    // The port is picked at connect() by the whole address pair, not at bind() by the source alone:
    // many thousand connections a second would otherwise run out of source ports.
    int one = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// `request` on a new connection from `source`, read until the sandbox ends it: the milliseconds from
// the connect to the end, or a negative number when the reply was not a 200 with "state" 1.
double exchangeFrom(int port, const char* source, const std::string& request)
{
    auto began = Clock::now();
    int fd = connectFrom(port, source);
    if (fd < 0)
        return -1;
    std::string reply;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        pollfd p { fd, POLLIN, 0 };
        for (ssize_t n; ::poll(&p, 1, 30000) == 1 && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    size_t body = reply.find("\r\n\r\n");
    bool ok = reply.starts_with("HTTP/1.1 200") && body != std::string::npos && bench::accepted(reply.substr(body + 4));
    return ok ? ms : -1;
}

// `count` requests from `source`, a few milliseconds apart, each timed into `into`; false when one was
// not answered.
bool timeRequestsFrom(int port, const char* source, const std::string& request, int count, std::vector<double>& into)
{
    for (int i = 0; i < count; ++i) {
        double ms = exchangeFrom(port, source, request);
        if (ms < 0)
            return false;
        into.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return true;
}
} // namespace

static void BM_SandboxChurn(benchmark::State& state)
{
    constexpr int kRounds = 6, kRequests = 60, kChurners = 8;
    // The listener's queue of connections fills while the churn outruns it: the requests are timed
    // once it has had time to.
    constexpr auto kChurnBefore = std::chrono::milliseconds(2500);
    const CoreHalves halves = splitCores();
    const std::vector<int>& clientCores = halves.client;
    const std::vector<int>& serverCores = halves.server;
    Served s("churn", serverCores);
    // This thread sends the other address's requests: on the clients' half until the benchmark ends.
    RestoredAffinity restored;
    bench::pinTo(clientCores);
    const std::string url = s.server.url("System_DateTime");
    const size_t hostAt = url.find("//") + 2, pathAt = url.find('/', hostAt);
    const int port = std::atoi(url.c_str() + url.find(':', hostAt) + 1);
    const std::string form = bench::envelope("System_DateTime", core::Value::object());
    const std::string request = "POST " + url.substr(pathAt) + " HTTP/1.1\r\nHost: " + url.substr(hostAt, pathAt - hostAt)
        + "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: " + std::to_string(form.size())
        + "\r\n\r\n" + form;
    std::vector<double> rest, churn;
    double made = 0, churnSeconds = 0, serverCpu = 0;
    // A request every few milliseconds from the other address; false when one was not answered.
    auto timeRequests = [&](std::vector<double>& into) { return timeRequestsFrom(port, "127.0.0.2", request, kRequests, into); };
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            if (!timeRequests(rest)) {
                state.SkipWithError("the sandbox did not answer a request at rest");
                return;
            }
            std::atomic<bool> stop { false };
            std::atomic<long> connections { 0 };
            std::vector<std::thread> churners;
            for (int c = 0; c < kChurners; ++c)
                churners.emplace_back([&] {
                    bench::pinTo(clientCores);
                    while (!stop.load(std::memory_order_relaxed)) {
                        int fd = connectFrom(port, "127.0.0.1");
                        if (fd >= 0) {
                            ::close(fd);
                            connections.fetch_add(1, std::memory_order_relaxed);
                        }
                    }
                });
            std::this_thread::sleep_for(kChurnBefore);
            long before = connections.load();
            double cpuBefore = s.server.cpuSeconds();
            auto began = Clock::now();
            bool answered = timeRequests(churn);
            churnSeconds += std::chrono::duration<double>(Clock::now() - began).count();
            serverCpu += s.server.cpuSeconds() - cpuBefore;
            made += static_cast<double>(connections.load() - before);
            stop = true;
            for (auto& t : churners)
                t.join();
            if (!answered) {
                state.SkipWithError("the sandbox did not answer a request during the churn");
                return;
            }
            // What the churn left queued is taken in before the next round's requests at rest.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    state.counters["rest_p50_ms"] = bench::quantile(rest, 0.5);
    state.counters["rest_p90_ms"] = bench::quantile(rest, 0.9);
    state.counters["churn_p50_ms"] = bench::quantile(churn, 0.5);
    state.counters["churn_p90_ms"] = bench::quantile(churn, 0.9);
    state.counters["churn_max_ms"] = *std::max_element(churn.begin(), churn.end());
    state.counters["p90_ratio"] = bench::quantile(churn, 0.9) / bench::quantile(rest, 0.9);
    state.counters["churn_connections_per_s"] = made / churnSeconds;
    state.counters["server_cores"] = serverCpu / churnSeconds;
}
BENCHMARK(BM_SandboxChurn)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

namespace {
// `total` connections from `addresses` loopback addresses (127.0.0.2...) to `port`, kept open until
// stopped: half idle, half sending "GET ... X-Padding: " and then a byte a second; one the server ends
// is opened again at once.
class Crowd {
public:
    Crowd(int port, int addresses, int total, const std::vector<int>& cores)
        : m_thread([=, this] { run(port, addresses, total, cores); })
    {
    }
    ~Crowd()
    {
        m_stop = true;
        m_thread.join();
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;
    // Connections connected on average since the last call; connections the server ended so far.
    double connectedOnAverage()
    {
        double samples = static_cast<double>(std::max(1L, m_samples.exchange(0)));
        return static_cast<double>(m_connectedSum.exchange(0)) / samples;
    }
    long ended() const { return m_ended.load(); }

private:
    struct Member {
        int fd = -1;
        bool slow = false, connected = false;
    };

    void run(int port, int addresses, int total, const std::vector<int>& cores)
    {
        bench::pinTo(cores);
        const std::string head = "GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
        int poller = ::epoll_create1(EPOLL_CLOEXEC);
        std::vector<Member> members(static_cast<size_t>(total));
        auto open = [&](size_t i) {
            Member& m = members[i];
            m.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            m.slow = i % 2 == 1;
            m.connected = false;
            sockaddr_in from {};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7F000002u + static_cast<uint32_t>(i % static_cast<size_t>(addresses)));
            int one = 1;
            ::setsockopt(m.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(m.fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
            ::connect(m.fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
            epoll_event event { EPOLLIN | EPOLLOUT | EPOLLRDHUP, { .u64 = i } };
            ::epoll_ctl(poller, EPOLL_CTL_ADD, m.fd, &event);
        };
        for (size_t i = 0; i < members.size(); ++i)
            open(i);
        std::vector<epoll_event> events(256);
        auto nextByte = Clock::now() + std::chrono::seconds(1);
        while (!m_stop.load(std::memory_order_relaxed)) {
            int n = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 20);
            for (int k = 0; k < n; ++k) {
                size_t i = events[static_cast<size_t>(k)].data.u64;
                Member& m = members[i];
                uint32_t what = events[static_cast<size_t>(k)].events;
                if (what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                    // Answered or ended by the server (or refused): another takes its place.
                    ::epoll_ctl(poller, EPOLL_CTL_DEL, m.fd, nullptr);
                    ::close(m.fd);
                    m_ended.fetch_add(1, std::memory_order_relaxed);
                    open(i);
                    continue;
                }
                if ((what & EPOLLOUT) && !m.connected) {
                    m.connected = true;
                    if (m.slow)
                        ::send(m.fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    epoll_event event { EPOLLIN | EPOLLRDHUP, { .u64 = i } };
                    ::epoll_ctl(poller, EPOLL_CTL_MOD, m.fd, &event);
                }
            }
            long connected = 0;
            bool byte = Clock::now() >= nextByte;
            for (auto& m : members) {
                connected += m.connected;
                if (byte && m.connected && m.slow)
                    ::send(m.fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            if (byte)
                nextByte += std::chrono::seconds(1);
            m_connectedSum.fetch_add(connected, std::memory_order_relaxed);
            m_samples.fetch_add(1, std::memory_order_relaxed);
        }
        for (auto& m : members)
            ::close(m.fd);
        ::close(poller);
    }

    std::atomic<bool> m_stop { false };
    std::atomic<long> m_connectedSum { 0 }, m_samples { 0 }, m_ended { 0 };
    std::thread m_thread;
};
} // namespace

static void BM_SandboxOutOfFiles(benchmark::State& state)
{
    constexpr int kRounds = 3, kRequests = 60, kCrowd = 600;
    constexpr rlim_t kFileLimit = 256;
    const int addresses = static_cast<int>(state.range(0));
    const CoreHalves halves = splitCores();
    const std::vector<int>& clientCores = halves.client;
    const std::vector<int>& serverCores = halves.server;
    Served s("out-of-files-" + std::to_string(addresses), serverCores, kFileLimit);
    RestoredAffinity restored;
    bench::pinTo(clientCores);
    const int port = s.server.port();
    const std::string form = bench::envelope("System_DateTime", core::Value::object());
    const std::string request = "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: " + std::to_string(form.size())
        + "\r\n\r\n" + form;
    std::vector<double> rest, crowded;
    double connected = 0;
    long ended = 0;
    auto timeRequests = [&](std::vector<double>& into) { return timeRequestsFrom(port, "127.0.0.9", request, kRequests, into); };
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            if (!timeRequests(rest)) {
                state.SkipWithError("the sandbox did not answer a request at rest");
                return;
            }
            bool answered = false;
            {
                Crowd crowd(port, addresses, kCrowd, clientCores);
                // Time for the crowd to reach the limit, and for its first idle ones to end.
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                crowd.connectedOnAverage();
                long before = crowd.ended();
                answered = timeRequests(crowded);
                connected += crowd.connectedOnAverage();
                ended += crowd.ended() - before;
            }
            if (!answered) {
                state.SkipWithError("the sandbox did not answer a request beside the crowd");
                return;
            }
            // What the crowd left is closed before the next round's requests at rest.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    state.counters["rest_p50_ms"] = bench::quantile(rest, 0.5);
    state.counters["rest_p90_ms"] = bench::quantile(rest, 0.9);
    state.counters["crowded_p50_ms"] = bench::quantile(crowded, 0.5);
    state.counters["crowded_p90_ms"] = bench::quantile(crowded, 0.9);
    state.counters["crowded_max_ms"] = *std::max_element(crowded.begin(), crowded.end());
    state.counters["p90_ratio"] = bench::quantile(crowded, 0.9) / bench::quantile(rest, 0.9);
    state.counters["crowd_connected"] = connected / kRounds;
    state.counters["crowd_ended"] = static_cast<double>(ended) / kRounds;
}
BENCHMARK(BM_SandboxOutOfFiles)->Arg(1)->Arg(3)->Arg(6)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A progressive grey picture of `side` x `side` pixels whose last scan is repeated `times` times more:
// a small file whose decoding would pass over the whole picture at every scan.
std::string costlyPicture(int side, int times)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr err {};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(side);
    info.image_height = static_cast<JDIMENSION>(side);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(side), 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    std::string jpeg(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    // The last scan runs from its marker to the end-of-image marker.
    size_t last = jpeg.rfind("\xFF\xDA"), end = jpeg.rfind("\xFF\xD9");
    if (last == std::string::npos || end == std::string::npos || end < last)
        return jpeg;
    std::string scan = jpeg.substr(last, end - last), out = jpeg.substr(0, end);
    out.reserve(out.size() + scan.size() * static_cast<size_t>(times) + 2);
    for (int i = 0; i < times; ++i)
        out += scan;
    return out + jpeg.substr(end);
}

static void BM_SandboxFaceDecodes(benchmark::State& state)
{
    // A school of three classes beside the demo one: 100 of its students, faces enrolled.
    const auto dir = std::filesystem::temp_directory_path() / ("kestro-bench-requests-faces-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    bench::SandboxProcess server(dir);
    if (server.start({ "--school", "3" }) < 0) {
        state.SkipWithError("the sandbox did not start");
        return;
    }
    auto multipart = [](const std::vector<std::pair<std::string, std::string>>& fields, const std::string& jpeg) {
        std::string body;
        for (const auto& [name, value] : fields)
            body += "--f\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        return body + "--f\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg
            + "\r\n--f--\r\n";
    };
    struct Student {
        std::string authId, token, gid;
    };
    std::vector<Student> students;
    {
        const std::string face = costlyPicture(64, 0);
        bench::Connection c;
        for (int n = 0; n < 100; ++n) {
            char code[16];
            std::snprintf(code, sizeof code, "S%06d", n);
            auto login = core::parseJson(server.call(c, "Member_Login",
                { { "userid", code }, { "userpwd", sandbox::encryptPasswordField(server.publicKey(), "abc123") }, { "client_local_id", "" } }));
            Student s { login ? core::textAt(*login, "pk_user") : "", login ? core::textAt(*login, "token") : "", "" };
            auto reg = core::parseJson(c.post(server.faceUrl(),
                multipart({ { "sst", "reg" }, { "appid", "bench" }, { "auth_id", s.authId }, { "property", "del" }, { "token", s.token } }, face),
                "multipart/form-data; boundary=f"));
            s.gid = reg ? core::textAt(*reg, "gid") : "";
            if (s.gid.empty()) {
                state.SkipWithError("a student's face could not be enrolled");
                return;
            }
            students.push_back(std::move(s));
        }
    }
    const std::string picture = costlyPicture(3000, 36000);
    std::mutex mutex;
    std::map<std::string, int> answers;
    for (auto _ : state) {
        std::vector<std::thread> uploads;
        for (const auto& student : students)
            for (int each = 0; each < 4; ++each)
                uploads.emplace_back([&, each] {
                    // Two as the app sends them, with the student's token; two with the key alone.
                    std::vector<std::pair<std::string, std::string>> fields { { "sst", "verify" }, { "appid", "bench" },
                        { "gid", student.gid }, { "auth_id", student.authId } };
                    fields.emplace_back(each < 2 ? std::pair<std::string, std::string> { "token", student.token }
                                                 : std::pair<std::string, std::string> { "app_key", server.faceKey() });
                    bench::Connection connection;
                    std::string reply = connection.post(server.faceUrl(), multipart(fields, picture), "multipart/form-data; boundary=f");
                    auto json = core::parseJson(reply);
                    std::string kind = !json                                ? "other"
                        : core::intAt(*json, "ret") == 10701               ? "decoded"
                        : core::intAt(*json, "ret") == 10116               ? "busy"
                        : core::intAt(*json, "ret") == 10115               ? "places"
                        : json->contains("state")                          ? "refused_503"
                                                                           : "other";
                    std::lock_guard lock(mutex);
                    ++answers[(each < 2 ? "own_" : "keyed_") + kind];
                });
        for (auto& t : uploads)
            t.join();
    }
    state.counters["peak_MB"] = server.peakResidentMegabytes();
    for (const char* lane : { "own_", "keyed_" })
        for (const char* kind : { "decoded", "busy", "places", "refused_503", "other" })
            if (int n = answers[std::string(lane) + kind])
                state.counters[std::string(lane) + kind] = n;
    server.stop();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SandboxFaceDecodes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One connection of BM_SandboxChunkedUploads.
struct Upload {
    int fd = -1;
    Clock::time_point next;
    std::string pending;
};

static void BM_SandboxChunkedUploads(benchmark::State& state)
{
    const size_t connections = static_cast<size_t>(state.range(0));
    Served s("chunked-" + std::to_string(connections));
    const int port = s.server.port();
    const std::string head = "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n";
    const std::string piece = "1000\r\n" + std::string(4096, 'A') + "\r\n";
    constexpr auto kEvery = std::chrono::milliseconds(250);
    int poller = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Upload> uploads(connections);
    auto open = [&](size_t i) {
        Upload& u = uploads[i];
        u.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000102u + static_cast<uint32_t>(i % 16));
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(u.fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        ::connect(u.fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        u.pending = head;
        epoll_event event { EPOLLIN, { .u64 = i } };
        ::epoll_ctl(poller, EPOLL_CTL_ADD, u.fd, &event);
    };
    long answered = 0, refused = 0;
    double peak = 0, sum = 0;
    int samples = 0;
    for (auto _ : state) {
        const auto start = Clock::now(), end = start + std::chrono::seconds(16);
        for (size_t i = 0; i < uploads.size(); ++i) {
            open(i);
            // The pieces of the connections spread over each quarter of a second.
            uploads[i].next = start + kEvery * static_cast<int>(i % 16) / 16;
        }
        auto sample = start;
        std::vector<epoll_event> events(256);
        char buffer[4096];
        for (auto now = start; now < end; now = Clock::now()) {
            for (size_t i = 0; i < uploads.size(); ++i) {
                Upload& u = uploads[i];
                if (u.fd < 0) {
                    if (now >= u.next)
                        open(i);
                    continue;
                }
                if (now >= u.next) {
                    if (u.pending.empty())
                        u.pending = piece;
                    u.next = now + kEvery;
                }
                if (!u.pending.empty()) {
                    ssize_t sent = ::send(u.fd, u.pending.data(), u.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (sent > 0)
                        u.pending.erase(0, static_cast<size_t>(sent));
                }
            }
            int n = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 10);
            for (int k = 0; k < n; ++k) {
                Upload& u = uploads[events[static_cast<size_t>(k)].data.u64];
                ssize_t got = ::recv(u.fd, buffer, sizeof buffer, 0);
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    continue;
                if (got > 0) {
                    ++answered;
                    refused += std::string_view(buffer, static_cast<size_t>(got)).starts_with("HTTP/1.1 503");
                }
                ::epoll_ctl(poller, EPOLL_CTL_DEL, u.fd, nullptr);
                ::close(std::exchange(u.fd, -1));
                u.next = Clock::now() + std::chrono::milliseconds(50);
            }
            if (Clock::now() >= sample) {
                double resident = s.server.residentMegabytes();
                peak = std::max(peak, resident);
                if (sample >= start + (end - start) / 2) {
                    sum += resident;
                    ++samples;
                }
                sample += std::chrono::milliseconds(100);
            }
        }
        for (auto& u : uploads)
            if (u.fd >= 0)
                ::close(std::exchange(u.fd, -1));
    }
    ::close(poller);
    state.counters["peak_MB"] = peak;
    state.counters["plateau_MB"] = samples ? sum / samples : 0;
    state.counters["budget_MB"] = static_cast<double>(sandbox::Options().bodyBudgetBytes) / (1024.0 * 1024.0);
    state.counters["answered"] = static_cast<double>(answered);
    state.counters["refused_503"] = static_cast<double>(refused);
}
BENCHMARK(BM_SandboxChunkedUploads)->Arg(1000)->Arg(3000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_SandboxChunkExtensions(benchmark::State& state)
{
    constexpr int kConnections = 6;
    constexpr size_t kExtension = 120 * 1024 * 1024, kPiece = 64 * 1024;
    Served s("chunk-extensions");
    const int port = s.server.port();
    const std::string head = "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n1;";
    const std::string piece(kPiece, 'x');
    double rest = 0, peak = 0;
    std::atomic<size_t> sent { 0 };
    std::atomic<int> refused { 0 };
    for (auto _ : state) {
        rest = s.server.residentMegabytes();
        std::atomic<int> running { kConnections };
        std::vector<std::thread> senders;
        for (int i = 0; i < kConnections; ++i)
            senders.emplace_back([&] {
                int fd = connectFrom(port, "127.0.0.2");
                if (fd >= 0 && ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
                    pollfd p { fd, POLLIN, 0 };
                    // Until the sandbox answers (or ends the connection): what it took until then.
                    for (size_t n = 0; n < kExtension && ::poll(&p, 1, 0) == 0; n += kPiece) {
                        ssize_t out = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
                        if (out <= 0)
                            break;
                        sent += static_cast<size_t>(out);
                    }
                    char reply[16] = {};
                    if (::poll(&p, 1, 30000) == 1 && ::recv(fd, reply, sizeof reply - 1, 0) > 0)
                        refused += std::string_view(reply).starts_with("HTTP/1.1 400");
                }
                if (fd >= 0)
                    ::close(fd);
                --running;
            });
        while (running > 0) {
            peak = std::max(peak, s.server.residentMegabytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (auto& t : senders)
            t.join();
        peak = std::max(peak, s.server.residentMegabytes());
    }
    state.counters["rest_MB"] = rest;
    state.counters["peak_MB"] = peak;
    state.counters["budget_MB"] = static_cast<double>(sandbox::Options().bodyBudgetBytes) / (1024.0 * 1024.0);
    state.counters["sent_MB"] = static_cast<double>(sent.load()) / (1024.0 * 1024.0);
    state.counters["refused_400"] = refused.load();
}
BENCHMARK(BM_SandboxChunkExtensions)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
