// Requests per second the sandbox answers on loopback for a login (RSA decryption and a salted
// password hash) and for a day's lessons (session check and a few queries), from 8 concurrent
// clients each on its own keep-alive connection. The "requests/s" counter is the figure to record.

#include "Platform/Core/Encoding.h"
#include "Sandbox/Crypto.h"
#include "Sandbox/SchoolClock.h"
#include "Sandbox/Server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <mutex>
#include <string>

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

    // One POST on the calling thread's own connection.
    static std::string post(const std::string& base, const std::string& form)
    {
        thread_local CURL* curl = curl_easy_init();
        std::string url = base + "SerApi/v01";
        std::string out;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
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
BENCHMARK(BM_SandboxLessonsOfADay)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
