// One asynchronous form POST round trip on loopback (request out, JSON reply parsed, callback on the
// main loop), and the same as a blocking POST.

#include "Platform/Core/RunLoop.h"
#include "Platform/Net/HttpClient.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <thread>

namespace {
struct Server {
    httplib::Server http;
    int port { 0 };
    std::thread thread;
    Server()
    {
        http.Post("/SerApi/v01", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(R"({"state":1,"info":"ok","len":)" + std::to_string(req.body.size()) + "}", "application/json");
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

const net::Fields kForm { { "interface", std::string(600, 'A') } };
}

static void BM_AsyncFormPost(benchmark::State& state)
{
    Server server;
    auto& loop = core::RunLoop::main();
    loop.adoptCurrentThread();
    for (auto _ : state) {
        bool done = false;
        net::HttpClient::shared().postForm(server.url(), kForm, [&](const core::Value&) { done = true; },
                                           [&](const net::HttpError&) { done = true; });
        loop.runUntil([&] { return done; }, 10);
    }
    net::HttpClient::shared().waitForIdle();
}
BENCHMARK(BM_AsyncFormPost)->UseRealTime()->Unit(benchmark::kMicrosecond);

static void BM_BlockingFormPost(benchmark::State& state)
{
    Server server;
    for (auto _ : state)
        benchmark::DoNotOptimize(net::HttpClient::shared().postFormSync(server.url(), kForm));
}
BENCHMARK(BM_BlockingFormPost)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
