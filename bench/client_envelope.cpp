// The service client's own cost: building and encoding request envelopes (with and without an RSA
// password field), and one asynchronous request round trip on loopback, in process. Set beside
// another program only like against like: that is net_post's and net_once's work, not this one's.

#include "Class/Service/AppConfig.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/RequestEnvelope.h"
#include "Class/Service/ServerFunctions.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Net/HttpClient.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>
#include <unistd.h>

namespace {

using namespace kestro;

struct Server {
    httplib::Server http;
    int port { 0 };
    std::thread thread;
    Server()
    {
        // Answers at once (no wait for the client's acknowledgement) and as the sandbox does, with a
        // charset, which the HTTP library does not compress.
        http.set_tcp_nodelay(true);
        http.Post("/campus/SerApi/v01", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"state":1,"info":"2026-03-02 08:00:00"})", "application/json; charset=utf-8");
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
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/campus/"; }
};

// A temporary app home with a session record, and a configuration with a fresh 1024-bit key.
struct Setup {
    std::filesystem::path home;
    Setup()
    {
        home = std::filesystem::temp_directory_path() / ("kestro-bench-" + std::to_string(::getpid()));
        core::AppHome::set(home);
        LoginUserInfo::store({ { "state", 1 }, { "token", "0123456789abcdef0123456789abcdef" }, { "user_code", "2016001" } });
        EVP_PKEY* key = EVP_RSA_gen(1024);
        unsigned char* der = nullptr;
        int n = i2d_PUBKEY(key, &der);
        AppConfig config;
        config.serverPublicKey = core::base64Encode(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(n)));
        OPENSSL_free(der);
        EVP_PKEY_free(key);
        AppConfig::setCurrent(config);
    }
    ~Setup()
    {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

constexpr int kEnvelopes = 10000;

void buildEnvelopes(benchmark::State& state, const char* comm, const std::vector<std::string>& args)
{
    setup();
    const ServerFunction& function = *findServerFunction(comm);
    for (auto _ : state) {
        for (int i = 0; i < kEnvelopes; ++i) {
            std::string token = function.userKey ? LoginUserInfo::token() : std::string();
            auto param = buildParam(function, args, token);
            benchmark::DoNotOptimize(encodeEnvelope(buildEnvelope(function.comm, std::move(*param))));
        }
    }
    state.SetItemsProcessed(state.iterations() * kEnvelopes);
}

} // namespace

static void BM_10000EnvelopesWithoutPassword(benchmark::State& state)
{
    buildEnvelopes(state, "RollCall_SignInSource", { "pk-1", "2", "08:00", "3", "1", "0", "120.1", "30.2" });
}
BENCHMARK(BM_10000EnvelopesWithoutPassword)->Unit(benchmark::kMillisecond);

static void BM_10000EnvelopesWithPassword(benchmark::State& state)
{
    buildEnvelopes(state, "Member_Login", { "2016001", "abc123", "" });
}
BENCHMARK(BM_10000EnvelopesWithPassword)->Unit(benchmark::kMillisecond);

static void BM_RoundTripClient(benchmark::State& state)
{
    setup();
    Server server;
    AppConfig config = *AppConfig::current();
    config.campusBaseURL = server.base();
    AppConfig::setCurrent(config);
    auto& loop = core::RunLoop::main();
    loop.adoptCurrentThread();
    for (auto _ : state) {
        bool ok = false, done = false;
        CPHttpManager::getSystemDateTime([&](const Reply& reply) {
            ok = reply.ok();
            done = true;
        });
        loop.runUntil([&] { return done; }, 10);
        if (!ok) {
            state.SkipWithError("the request failed");
            break;
        }
    }
    net::HttpClient::shared().waitForIdle();
}
BENCHMARK(BM_RoundTripClient)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
