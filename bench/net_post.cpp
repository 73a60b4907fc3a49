// The HTTP client against the curl tool, on loopback against one in-process server, two fair ways:
//   - one form POST as a whole process: kestro_bench_net_once URL 1 against `curl -d FORM URL`;
//   - N form POSTs in one process: kestro_bench_net_once URL N against curl given the URL N times
//     (which keeps its connection open between them, as the client does for requests that only read:
//     every POST here is one).
// Both sides are started, run and ended as processes, so start-up costs count on both. The two sides
// run in pairs, in turns (bench::Pairs); prints the median of the pairs' ratios (client / curl) at the
// end. Also the cost of one call inside a running process (asynchronous and blocking), which has no
// curl counterpart.

#include "Platform/Core/RunLoop.h"
#include "Platform/Net/HttpClient.h"

#include "SideBySide.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kCalls = 100;
std::map<int, double> g_ratios;

struct Server {
    httplib::Server http;
    int port { 0 };
    std::thread thread;
    Server()
    {
        http.set_keep_alive_max_count(100000);
        // Without it each reply's second write waits for the client's delayed acknowledgement (about
        // 40 ms), which would hide both clients behind the server.
        http.set_tcp_nodelay(true);
        // The reply's type as the sandbox sends it. With a bare "application/json" the HTTP library
        // compresses every reply, at its slowest setting, for a client that accepts compression: the
        // client does (as the phone's HTTP stack does), curl without --compressed does not, and the
        // two would no longer ask the server for the same work.
        http.Post("/SerApi/v01", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(R"({"state":1,"info":"ok","len":)" + std::to_string(req.body.size()) + "}", "application/json; charset=utf-8");
        });
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server()
    {
        http.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/SerApi/v01"; }
};

Server& server()
{
    static Server s;
    return s;
}

const net::Fields kForm { { "interface", std::string(600, 'A') } };

// Runs a program to its end with its output thrown away; false when it failed.
bool runProcess(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string clientProgram()
{
    return (std::filesystem::canonical("/proc/self/exe").parent_path() / "kestro_bench_net_once").string();
}

std::vector<std::string> curlArgs(int calls)
{
    std::vector<std::string> args { "curl", "-s", "-o", "/dev/null", "-d", net::HttpClient::encodeForm(kForm) };
    for (int i = 0; i < calls; ++i)
        args.push_back(server().url());
    return args;
}

void BM_Process_ClientAgainstCurl(benchmark::State& state)
{
    int calls = static_cast<int>(state.range(0));
    std::vector<std::string> clientArgs { clientProgram(), server().url(), std::to_string(calls) };
    auto curl = curlArgs(calls);
    auto client = [&] { return runProcess(clientArgs); };
    auto tool = [&] { return runProcess(curl); };
    // One pair first, not timed: the server's first connections and the programs' first starts.
    bool clientOk = client(), curlOk = tool();
    bench::Pairs pairs;
    for (auto _ : state) {
        if (clientOk && curlOk)
            pairs.run(client, tool, clientOk, curlOk);
        if (!clientOk || !curlOk) {
            state.SkipWithError(!clientOk ? "the client program failed" : "curl failed");
            return;
        }
    }
    pairs.report(state, "client", "curl");
    g_ratios[calls] = pairs.ratio();
}

void BM_InProcess_AsyncFormPost(benchmark::State& state)
{
    auto& loop = core::RunLoop::main();
    loop.adoptCurrentThread();
    for (auto _ : state) {
        bool done = false;
        net::HttpClient::shared().postForm(server().url(), kForm, [&](const core::Value&) { done = true; },
                                           [&](const net::HttpError&) { done = true; }, net::Effect::OnlyReads);
        loop.runUntil([&] { return done; }, 10);
    }
    net::HttpClient::shared().waitForIdle();
    loop.runUntilIdle();
}

void BM_InProcess_BlockingFormPost(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(net::HttpClient::shared().postFormSync(server().url(), kForm, nullptr, net::Effect::OnlyReads));
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::filesystem::exists(clientProgram())) {
        std::cerr << clientProgram() << " is missing: build every benchmark with `cmake --build build --target benchmarks`\n";
        return 2;
    }
    for (int calls : { 1, kCalls })
        benchmark::RegisterBenchmark("BM_Process_ClientAgainstCurl", BM_Process_ClientAgainstCurl)
            ->Arg(calls)->Iterations(61)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_InProcess_AsyncFormPost", BM_InProcess_AsyncFormPost)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_InProcess_BlockingFormPost", BM_InProcess_BlockingFormPost)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (auto [calls, ratio] : g_ratios)
        std::cout << (calls == 1 ? std::string("one call as a whole process") : std::to_string(calls) + " calls in one process")
                  << ", client / curl (median of the ratios of pairs run in turns): " << ratio << " (goal <= " << (calls == 1 ? "1.5" : "1.2") << ")\n";
    benchmark::Shutdown();
    net::HttpClient::shared().waitForIdle();
    return 0;
}
