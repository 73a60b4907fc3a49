// One account's messages to another through the sandbox's messaging relay, beside a bare forwarder
// on loopback that does nothing but hand one client's posts to another's long poll. Both run in this
// process with the same HTTP client, each over keep-alive connections, the receiver long-polling on
// a thread of its own.
//
// BM_MessageLatency/relay and /bare: one message at a time, from the sender's POST to its arrival
// at the receiver; "p50_ms" and "p99_ms".
// BM_MessageRate/relay and /bare, with 1, 2, 4 and 8 senders: 4,000 messages sent as fast as they are
// accepted by that many threads at once (each waiting for each send's answer), at most 100 of them
// under way; "messages/s" delivered. One sender's rate is one over a send's round trip.

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Value.h"
#include "Platform/Services/IM/Types.h"
#include "Platform/Services/IM/Wire.h"
#include "Sandbox/Server.h"
#include "Sandbox/base/Crypto.h"
#include "Sandbox/base/SchoolClock.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

size_t collect(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// One POST on a connection of the caller's.
std::string post(CURL* curl, const std::string& url, const std::string& body, const std::string& bearer = "",
    const char* type = "application/json")
{
    std::string out;
    curl_slist* headers = curl_slist_append(nullptr, (std::string("Content-Type: ") + type).c_str());
    if (!bearer.empty())
        headers = curl_slist_append(headers, ("Authorization: Bearer " + bearer).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Senders are threads of one process: without it they queue on the kernel's signal-table lock.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_perform(curl);
    curl_slist_free_all(headers);
    return out;
}

// Two ends of one conversation: where to send, where to poll, and how to read a poll's answer.
struct Route {
    std::string sendUrl, pollUrl;
    std::string senderBearer, receiverBearer;
    std::string to;
    bool relay = false;
    // The last event the relay's receiver has seen, kept from one benchmark to the next.
    mutable long long since = 0;

    std::string messageBody(long long id) const
    {
        if (!relay)
            return std::to_string(id);
        im::Message m;
        m.to = to;
        m.chatType = im::ChatType::Chat;
        m.bodies.push_back(im::MessageBody::makeText(std::to_string(id)));
        return core::Value { { "message", im::wire::fromMessage(m) } }.dump();
    }
};

// The bare forwarder: POST /send queues its body, POST /events answers what is queued (waiting up to
// a few seconds for something), one line each.
struct Forwarder {
    httplib::Server server;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<std::string> queue;
    int port = 0;

    Forwarder()
    {
        server.Post("/send", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                queue.push_back(req.body);
            }
            queued.notify_all();
            res.set_content("{}", "application/json");
        });
        server.Post("/events", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex);
            queued.wait_for(lock, std::chrono::seconds(5), [this] { return !queue.empty(); });
            std::string out;
            for (auto& item : queue)
                out += item + "\n";
            queue.clear();
            res.set_content(out, "text/plain");
        });
        server.set_keep_alive_max_count(1000000);
        server.set_tcp_nodelay(true);
        // A thread for every connection of a run (eight senders and the receiver's long poll, with
        // room to spare): the library's pool holds a connection on its thread while it is kept
        // alive, so a smaller pool makes a ninth client wait out another's keep-alive.
        server.new_task_queue = [] { return new httplib::ThreadPool(16); };
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Forwarder()
    {
        server.stop();
        thread.join();
    }
};

struct Fixture {
    sandbox::Server sandbox;
    Forwarder forwarder;
    Route relay, bare;

    Fixture()
    {
        sandbox::Options options;
        options.clock = sandbox::SchoolClock().parseDateTime("2026-03-02 08:20:00");
        if (!sandbox.start(options))
            std::abort();
        CURL* curl = curl_easy_init();
        auto session = [&](const std::string& user) {
            core::Value envelope { { "CommType", "function" }, { "Comm", "Member_Login" },
                { "Param", { { "userid", user }, { "userpwd", sandbox::encryptPasswordField(sandbox.publicKey(), "abc123") },
                               { "client_local_id", "" }, { "Source_PlatForm", "1" } } } };
            std::string form = "interface=" + core::formEncode(core::base64Encode(core::base64Encode(envelope.dump())));
            auto login = core::parseJson(post(curl, sandbox.campusBaseUrl() + "SerApi/v01", form, "", "application/x-www-form-urlencoded"));
            std::string token = login ? core::textAt(*login, "token") : "";
            auto opened = core::parseJson(post(curl, sandbox.rootUrl() + "/im/login",
                core::Value { { "username", "im" + user }, { "platformToken", token }, { "device", "bench-" + user } }.dump()));
            std::string s = opened ? core::textAt(*opened, "session") : "";
            if (s.empty())
                std::abort();
            return s;
        };
        relay.relay = true;
        relay.sendUrl = sandbox.rootUrl() + "/im/send";
        relay.pollUrl = sandbox.rootUrl() + "/im/events";
        relay.senderBearer = session("20150101");
        relay.receiverBearer = session("20150102");
        relay.to = "im20150102";
        curl_easy_cleanup(curl);
        std::string base = "http://127.0.0.1:" + std::to_string(forwarder.port);
        bare.sendUrl = base + "/send";
        bare.pollUrl = base + "/events";
    }
};

// Kept to the end of the process (its long poll may still be out); the sandbox's temporary data
// folder goes with the process rather than staying behind after every run.
Fixture& fixture()
{
    static Fixture* f = [] {
        auto* made = new Fixture();
        static const std::filesystem::path data = made->sandbox.dataDirectory();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(data, ec);
        });
        return made;
    }();
    return *f;
}

// Long-polls on a thread of its own, noting each message's number as it arrives.
class Receiver {
public:
    explicit Receiver(const Route& route)
        : m_route(route)
        , m_thread([this] { run(); })
    {
    }
    ~Receiver()
    {
        m_stop = true;
        m_thread.join();
    }
    // Waits until `count` messages have arrived in all; false after 10 seconds without.
    bool waitFor(long long count)
    {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; });
    }
    long long count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    // Set once the receiver has stopped: its last poll may still run.
    std::atomic<bool> m_stop { false };

private:
    void run()
    {
        CURL* curl = curl_easy_init();
        long long& since = m_route.since;
        while (!m_stop) {
            int got = 0;
            if (m_route.relay) {
                auto reply = core::parseJson(post(curl, m_route.pollUrl,
                    core::Value { { "since", since }, { "wait", 1 } }.dump(), m_route.receiverBearer));
                if (auto* events = reply ? core::member(*reply, "events") : nullptr; events && events->is_array())
                    for (const auto& e : *events) {
                        since = std::max(since, static_cast<long long>(core::intAt(e, "seq")));
                        got += core::textAt(e, "type") == "message";
                    }
            } else {
                std::string reply = post(curl, m_route.pollUrl, "{}");
                got = static_cast<int>(std::count(reply.begin(), reply.end(), '\n'));
            }
            if (got) {
                {
                    std::lock_guard lock(m_mutex);
                    m_count += got;
                }
                m_arrived.notify_all();
            }
        }
        curl_easy_cleanup(curl);
    }

    const Route& m_route;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    long long m_count = 0;
    std::thread m_thread;
};

const Route& routeOf(benchmark::State& state)
{
    return state.range(0) == 0 ? fixture().relay : fixture().bare;
}

bool accepted(const Route& route, const std::string& reply)
{
    return route.relay ? reply.find("\"error\"") == std::string::npos && !reply.empty() : reply == "{}";
}
} // namespace

static void BM_MessageLatency(benchmark::State& state)
{
    const Route& route = routeOf(state);
    state.SetLabel(route.relay ? "relay" : "bare");
    Receiver receiver(route);
    CURL* curl = curl_easy_init();
    std::vector<double> latencies;
    long long sent = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::string reply = post(curl, route.sendUrl, route.messageBody(sent), route.senderBearer);
        if (!accepted(route, reply) || !receiver.waitFor(++sent)) {
            state.SkipWithError(("a message did not arrive: " + reply).c_str());
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    curl_easy_cleanup(curl);
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
}
BENCHMARK(BM_MessageLatency)->Arg(0)->Arg(1)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

static void BM_MessageRate(benchmark::State& state)
{
    const Route& route = routeOf(state);
    const int senders = static_cast<int>(state.range(1));
    state.SetLabel(std::string(route.relay ? "relay" : "bare") + ", " + std::to_string(senders) + " sending");
    constexpr long long kMessages = 4000, kUnderWay = 100;
    for (auto _ : state) {
        Receiver receiver(route);
        std::atomic<long long> next { 0 };
        std::atomic<bool> failed { false };
        std::string why;
        std::mutex whyMutex;
        // Timed until the last message arrives: the receiver's last poll, still waiting when it
        // stops, is not part of the figure.
        auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int s = 0; s < senders; ++s)
            threads.emplace_back([&] {
                CURL* curl = curl_easy_init();
                for (long long sent; !failed && (sent = next++) < kMessages;) {
                    if (sent - receiver.count() >= kUnderWay && !receiver.waitFor(sent - kUnderWay + 1)) {
                        std::lock_guard lock(whyMutex);
                        why = "messages stopped arriving";
                        failed = true;
                        break;
                    }
                    std::string reply = post(curl, route.sendUrl, route.messageBody(sent), route.senderBearer);
                    if (!accepted(route, reply)) {
                        std::lock_guard lock(whyMutex);
                        why = "a message was refused: " + reply;
                        failed = true;
                    }
                }
                curl_easy_cleanup(curl);
            });
        for (auto& t : threads)
            t.join();
        if (!failed && !receiver.waitFor(kMessages)) {
            why = "not every message arrived";
            failed = true;
        }
        if (failed) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["senders"] = senders;
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(kMessages * state.iterations()), benchmark::Counter::kIsRate);
}
// Route (0 the relay, 1 the bare forwarder) and the number of senders sending at once.
BENCHMARK(BM_MessageRate)->ArgsProduct({ { 0, 1 }, { 1, 2, 4, 8 } })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
