// Requests per second the sandbox answers on loopback, each client on its own keep-alive
// connection: a login (RSA decryption and a salted password hash, deliberately slow) from 8 clients,
// and a day's lessons (session check and a few queries) from 1 and from 8 clients, whose ratio shows
// how reads scale across workers. The "requests/s" counter is the figure to record.
//
// BM_SandboxKeepAliveClients: 40 clients, more than a fixed pool of 32 workers would hold, each
// sending day-lesson requests on its own connection with short pauses; "p99_ms" is the 99th
// percentile of the time a request takes on a connection in use, "first_max_ms" the longest first
// request (connecting included).
//
// BM_SandboxLargeRequestFlood: 100 requests of 5 MB each; "rss_growth_MB" is how much the process's
// resident memory grew over the flood (the request log keeps summaries, and large bodies are handed
// back to the system).
//
// BM_SandboxMemoryWhenIdle: the resident memory after 20,000 day-lesson requests from 8 clients, and
// again after two quiet seconds.

#include "Platform/Core/Encoding.h"
#include "Sandbox/Crypto.h"
#include "Sandbox/SchoolClock.h"
#include "Sandbox/Server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Fixture {
    sandbox::Server server;
    std::string loginBody;
    std::string lessonsBody;

    Fixture()
    {
        sandbox::Options options;
        options.clock = sandbox::SchoolClock().parseDateTime("2026-03-02 08:20:00");
        if (!server.start(options))
            std::abort();
        loginBody = body("Member_Login",
            { { "userid", "20150101" }, { "userpwd", sandbox::encryptPasswordField(server.publicKey(), "abc123") },
                { "client_local_id", "" }, { "Source_PlatForm", "1" } });
        std::string reply = post(server.campusBaseUrl(), loginBody);
        auto json = core::parseJson(reply);
        std::string token = json ? core::textAt(*json, "token") : "";
        if (token.empty())
            std::abort();
        lessonsBody = body("RollCall_SourceListDay", { { "date", "2026-03-02" }, { "userKey", token }, { "Source_PlatForm", "1" } });
    }

    static std::string body(const std::string& function, const core::Value& param)
    {
        core::Value envelope { { "CommType", "function" }, { "Comm", function }, { "Param", param } };
        return "interface=" + core::formEncode(core::base64Encode(core::base64Encode(envelope.dump(2))));
    }

    static size_t collect(char* data, size_t size, size_t n, void* out)
    {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
    }

    // One POST on the given connection (the calling thread's own by default).
    static std::string post(const std::string& base, const std::string& form, CURL* curl = nullptr)
    {
        thread_local CURL* own = curl_easy_init();
        if (!curl)
            curl = own;
        std::string url = base + "SerApi/v01";
        std::string out;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        // Without this each transfer sets and restores the process's SIGPIPE handler, and the
        // clients, threads of one process here, queue on the kernel's lock of the signal table: a
        // cost of the harness that the app, one client in its own process, never meets.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_perform(curl);
        return out;
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture();
    return *f;
}

void run(benchmark::State& state, const std::string& base, const std::string& form)
{
    for (auto _ : state) {
        std::string reply = Fixture::post(base, form);
        if (reply.find("\"state\":1") == std::string::npos) {
            state.SkipWithError("the sandbox refused the request");
            break;
        }
    }
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
} // namespace

static void BM_SandboxLogin(benchmark::State& state)
{
    auto& f = fixture();
    run(state, f.server.campusBaseUrl(), f.loginBody);
}
BENCHMARK(BM_SandboxLogin)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_SandboxLessonsOfADay(benchmark::State& state)
{
    auto& f = fixture();
    run(state, f.server.rollCallBaseUrl(), f.lessonsBody);
}
BENCHMARK(BM_SandboxLessonsOfADay)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_SandboxKeepAliveClients(benchmark::State& state)
{
    auto& f = fixture();
    const int clients = static_cast<int>(state.range(0));
    constexpr int kRequestsEach = 50;
    std::vector<double> latencies, firsts;
    std::mutex mutex;
    bool failed = false;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                CURL* curl = curl_easy_init();
                std::vector<double> mine;
                for (int i = 0; i < kRequestsEach; ++i) {
                    auto start = std::chrono::steady_clock::now();
                    std::string reply = Fixture::post(f.server.rollCallBaseUrl(), f.lessonsBody, curl);
                    mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                    if (reply.find("\"state\":1") == std::string::npos) {
                        std::lock_guard lock(mutex);
                        failed = true;
                    }
                    // A pause keeps the connection idle between requests, as an app's would be.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                curl_easy_cleanup(curl);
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
    auto& f = fixture();
    // Well-formed and refused by the function (the text is too long to store), 5 MB on the wire.
    std::string big(3 * 1024 * 1024, 'x');
    std::string form = Fixture::body("Organization_Trial_App",
        { { "trial_name", big }, { "trial_cont", "13700000030" }, { "trial_group", "g" }, { "Source_PlatForm", "1" } });
    double before = residentMegabytes();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < 4; ++c)
            threads.emplace_back([&] {
                CURL* curl = curl_easy_init();
                for (int i = 0; i < 25; ++i)
                    Fixture::post(f.server.campusBaseUrl(), form, curl);
                curl_easy_cleanup(curl);
            });
        for (auto& t : threads)
            t.join();
    }
    state.counters["body_MB"] = static_cast<double>(form.size()) / (1024.0 * 1024.0);
    state.counters["rss_growth_MB"] = residentMegabytes() - before;
}
BENCHMARK(BM_SandboxLargeRequestFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Run after the others in the same process: the resident memory right after them ("rss_busy_MB")
// and after two quiet seconds ("rss_idle_MB"), which should fall back once the floods are over.
static void BM_SandboxMemoryWhenIdle(benchmark::State& state)
{
    auto& f = fixture();
    // The floods above may have been filtered out: 20,000 day-lesson requests from 8 clients.
    std::vector<std::thread> threads;
    for (int c = 0; c < 8; ++c)
        threads.emplace_back([&] {
            CURL* curl = curl_easy_init();
            for (int i = 0; i < 2500; ++i)
                Fixture::post(f.server.rollCallBaseUrl(), f.lessonsBody, curl);
            curl_easy_cleanup(curl);
        });
    for (auto& t : threads)
        t.join();
    double busy = residentMegabytes();
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(2));
    state.counters["rss_busy_MB"] = busy;
    state.counters["rss_idle_MB"] = residentMegabytes();
}
BENCHMARK(BM_SandboxMemoryWhenIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
