// The service client's own cost: building and encoding request envelopes (with and without an RSA
// password field), and one asynchronous request round trip on loopback compared with the curl
// command-line tool posting the same form. Prints the per-request ratio client / curl at the end.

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
        http.Post("/campus/SerApi/v01", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"state":1,"info":"2026-03-02 08:00:00"})", "application/json");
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

static void BM_RoundTripCurlTool(benchmark::State& state)
{
    setup();
    Server server;
    const ServerFunction& function = *findServerFunction("System_DateTime");
    std::string body = net::HttpClient::encodeForm(
        { { "interface", encodeEnvelope(buildEnvelope(function.comm, *buildParam(function, {}, ""))) } });
    auto bodyFile = setup().home / "form.txt";
    core::files::writeAtomically(bodyFile, body);
    std::string command = "curl -s -S --max-time 10 -H 'Content-Type: application/x-www-form-urlencoded' --data-binary @"
        + bodyFile.string() + " " + server.base() + "SerApi/v01";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("cannot start curl");
            break;
        }
        std::string reply;
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            reply.append(buffer, n);
        if (::pclose(pipe) != 0 || reply.find("\"state\":1") == std::string::npos) {
            state.SkipWithError("curl failed");
            break;
        }
    }
}
BENCHMARK(BM_RoundTripCurlTool)->UseRealTime()->Unit(benchmark::kMicrosecond);

namespace {
// Keeps each benchmark's real time per iteration so the ratio can be printed after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (!run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto client = reporter.times.find("BM_RoundTripClient/real_time");
    auto curl = reporter.times.find("BM_RoundTripCurlTool/real_time");
    if (client != reporter.times.end() && curl != reporter.times.end() && curl->second > 0)
        std::printf("round trip per request: client %.1f us, curl tool %.1f us, ratio client/curl %.3f\n",
            client->second, curl->second, client->second / curl->second);
    benchmark::Shutdown();
    return 0;
}
