#include "HttpTestServer.h"
#include "KeepAliveCutter.h"
#include "TestSupport.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Net/Reachability.h"

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace net;
using kestro::testing::KestroTest;

namespace {

std::string gzipBomb()
{
    static const std::string bytes = kestro::testing::outputOf("head -c 8388608 /dev/zero | gzip -c");
    return bytes;
}

// A loopback server with a few behaviours the client must tell apart.
class LoopbackServer {
public:
    // On `host`, a loopback address ("127.0.0.1", "127.0.0.2", "::1").
    explicit LoopbackServer(std::string host = "127.0.0.1")
        : m_host(std::move(host))
    {
        m_server.Post("/json", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(core::Value { { "state", 1 }, { "echo", req.get_param_value("interface") } }.dump(), "application/json");
        });
        m_server.Post("/fail", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content(R"({"state":-1})", "application/json");
        });
        m_server.Post("/html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>oops</html>", "text/html");
        });
        // Answers after the client's shortened time-out, or when the server closes (not later).
        m_server.Post("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(m_slowMutex);
            m_closing.wait_for(lock, std::chrono::milliseconds(1500), [this] { return m_closed; });
            res.set_content("{}", "application/json");
        });
        m_server.Post("/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=abc123; Path=/");
            res.set_content("{}", "application/json");
        });
        // Sets each "cookie" field of the form as a cookie of its own.
        m_server.Post("/set-cookie", [](const httplib::Request& req, httplib::Response& res) {
            for (size_t i = 0, n = req.get_param_value_count("cookie"); i < n; ++i)
                res.set_header("Set-Cookie", req.get_param_value("cookie", i));
            res.set_content("{}", "application/json");
        });
        m_server.Post("/whoami", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(core::Value { { "cookie", req.get_header_value("Cookie") } }.dump(), "application/json");
        });
        m_server.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
            core::Value out = core::Value::object();
            if (req.has_file("filedata")) {
                auto f = req.get_file_value("filedata");
                out["size"] = f.content.size();
                out["type"] = f.content_type;
            }
            out["name"] = req.has_file("name") ? req.get_file_value("name").content : "";
            res.set_content(out.dump(), "application/json");
        });
        m_server.Post("/port", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(core::Value { { "port", req.remote_port } }.dump(), "application/json");
        });
        // 8 MB of zeros, a few kilobytes on the wire.
        m_server.Post("/bomb", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzipBomb(), "application/octet-stream");
        });
        m_server.Post("/deep", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(100000, '[') + std::string(100000, ']'), "application/json");
        });
        m_server.Get("/query", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(core::Value { { "q", req.get_param_value("q") } }.dump(), "application/json");
        });
        m_server.set_keep_alive_max_count(1000);
        m_port = m_server.bind_to_any_port(m_host);
        if (m_port <= 0)
            return;
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer()
    {
        {
            std::lock_guard lock(m_slowMutex);
            m_closed = true;
        }
        m_closing.notify_all();
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    // Whether it could listen on its address (a machine may have no IPv6 loopback).
    bool listening() const { return m_port > 0; }
    int port() const { return m_port; }
    // The address of `path`, naming the server by `name` (by its address when none is given).
    std::string url(const std::string& path, const std::string& name = {}) const
    {
        std::string host = !name.empty() ? name : m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
        return "http://" + host + ":" + std::to_string(m_port) + path;
    }

private:
    std::string m_host;
    std::mutex m_slowMutex;
    std::condition_variable m_closing;
    bool m_closed { false };
    httplib::Server m_server;
    int m_port { 0 };
    std::thread m_thread;
};

struct Outcome {
    bool done = false;
    std::optional<core::Value> json;
    std::optional<HttpError> error;
    std::thread::id thread;
};

// A proxy on loopback that records the requests it is handed (their target, absolute as a proxy gets
// it) and answers each with the error page a proxy that cannot get through gives.
class RecordingProxy {
public:
    RecordingProxy()
    {
        m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m_mutex);
                m_targets.push_back(req.target);
            }
            res.status = 502;
            res.set_content("<html>the proxy cannot reach it</html>", "text/html");
            return httplib::Server::HandlerResponse::Handled;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~RecordingProxy()
    {
        m_server.stop();
        m_thread.join();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::vector<std::string> targets() const
    {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }

private:
    httplib::Server m_server;
    int m_port { 0 };
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
};

// Sets environment variables (or, given nothing, unsets them) for as long as it lives, as a shell on a
// school's network has them.
class EnvironmentSet {
public:
    EnvironmentSet(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values)
    {
        for (const auto& [name, value] : values) {
            const char* before = std::getenv(name.c_str());
            m_before.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ~EnvironmentSet()
    {
        for (auto& [name, before] : m_before) {
            if (before)
                ::setenv(name.c_str(), before->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    EnvironmentSet(const EnvironmentSet&) = delete;
    EnvironmentSet& operator=(const EnvironmentSet&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_before;
};

} // namespace

class HttpClientTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        HttpClient::shared().setTimeout(5);
        HttpClient::shared().clearCookies();
    }
    void TearDown() override
    {
        HttpClient::shared().setTimeout(60);
        KestroTest::TearDown();
    }

    Outcome post(const std::string& url, const Fields& fields = {}, Effect effect = Effect::Changes)
    {
        Outcome o;
        HttpClient::shared().postForm(url, fields,
            [&](const core::Value& v) { o.json = v; o.thread = std::this_thread::get_id(); o.done = true; },
            [&](const HttpError& e) { o.error = e; o.thread = std::this_thread::get_id(); o.done = true; }, effect);
        EXPECT_TRUE(waitFor([&] { return o.done; }, 15));
        return o;
    }

    LoopbackServer m_server;
};

TEST_F(HttpClientTest, JsonReplyArrivesOnTheMainLoopWithTheFormDecoded)
{
    auto o = post(m_server.url("/json"), { { "interface", "a+b=c&d" } });
    ASSERT_TRUE(o.json);
    EXPECT_EQ(core::textAt(*o.json, "echo"), "a+b=c&d");
    EXPECT_EQ(o.thread, std::this_thread::get_id());
}

TEST_F(HttpClientTest, FailuresReachTheFailureCallbackOnly)
{
    struct Case { std::string path; int code; };
    const Case cases[] = { { "/fail", 500 }, { "/html", kCannotParseResponse }, { "/missing", 404 } };
    for (const auto& c : cases) {
        auto o = post(m_server.url(c.path));
        EXPECT_FALSE(o.json) << c.path;
        ASSERT_TRUE(o.error) << c.path;
        EXPECT_EQ(o.error->code, c.code) << c.path;
        EXPECT_FALSE(o.error->description.empty());
    }
}

TEST_F(HttpClientTest, TimeOutAndRefusedConnectionFail)
{
    HttpClient::shared().setTimeout(0.3);
    auto slow = post(m_server.url("/slow"));
    ASSERT_TRUE(slow.error);
    EXPECT_EQ(slow.error->code, kTimedOut);

    HttpClient::shared().setTimeout(5);
    auto refused = post("http://127.0.0.1:1/json");
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, kCannotConnect);
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreFetched)
{
    for (const char* url : { "file:///etc/passwd", "ftp://127.0.0.1/x", "javascript:alert(1)", "" }) {
        auto o = post(url);
        ASSERT_TRUE(o.error) << url;
        EXPECT_EQ(o.error->code, kUnsupportedURL) << url;
    }
}

TEST_F(HttpClientTest, CookiesAreKeptAcrossRequests)
{
    post(m_server.url("/login"));
    auto o = post(m_server.url("/whoami"));
    ASSERT_TRUE(o.json);
    EXPECT_EQ(core::textAt(*o.json, "cookie"), "session=abc123");
    auto cookies = HttpClient::shared().cookies();
    EXPECT_NE(std::find(cookies.begin(), cookies.end(), "session=abc123"), cookies.end());
    HttpClient::shared().clearCookies();
    EXPECT_EQ(core::textAt(*post(m_server.url("/whoami")).json, "cookie"), "");
}

TEST_F(HttpClientTest, BlockingPostReturnsTheReplyOrNothing)
{
    auto ok = HttpClient::shared().postFormSync(m_server.url("/json"), { { "interface", "x" } });
    ASSERT_TRUE(ok);
    EXPECT_EQ(core::textAt(*ok, "echo"), "x");
    HttpClient::shared().setTimeout(0.3);
    HttpError error;
    EXPECT_FALSE(HttpClient::shared().postFormSync(m_server.url("/slow"), {}, &error));
    EXPECT_EQ(error.code, kTimedOut);
}

TEST_F(HttpClientTest, NoNetworkOnTheDeviceFailsAtOnceWithoutSending)
{
    device::Environment::current().setNetworkReachable(false);
    auto o = post(m_server.url("/json"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, kNotConnected);
    EXPECT_FALSE(HttpClient::shared().postFormSync(m_server.url("/json"), {}));
}

TEST_F(HttpClientTest, MultipartAndGetWithQuery)
{
    Outcome up;
    HttpClient::shared().postMultipart(m_server.url("/upload"), { { "name", "a.jpg" } },
        { FilePart { "filedata", "a.jpg", "image/jpeg", std::string(3000, '\xff') } },
        [&](const core::Value& v) { up.json = v; up.done = true; },
        [&](const HttpError& e) { up.error = e; up.done = true; });
    ASSERT_TRUE(waitFor([&] { return up.done; }));
    ASSERT_TRUE(up.json);
    EXPECT_EQ(core::intAt(*up.json, "size"), 3000);
    EXPECT_EQ(core::textAt(*up.json, "type"), "image/jpeg");
    EXPECT_EQ(core::textAt(*up.json, "name"), "a.jpg");

    Outcome got;
    HttpClient::shared().get(m_server.url("/query"), { { "q", "张 三&x" } },
        [&](const core::Value& v) { got.json = v; got.done = true; },
        [&](const HttpError& e) { got.error = e; got.done = true; });
    ASSERT_TRUE(waitFor([&] { return got.done; }));
    ASSERT_TRUE(got.json);
    EXPECT_EQ(core::textAt(*got.json, "q"), "张 三&x");
}

TEST_F(HttpClientTest, ResponseSizeLimitIsEnforced)
{
    Request r;
    r.method = "POST";
    r.url = m_server.url("/json");
    r.body = "interface=" + std::string(200, 'a');
    r.maxBytes = 50;
    auto result = HttpClient::shared().sendSync(r);
    ASSERT_TRUE(std::holds_alternative<HttpError>(result));
    EXPECT_EQ(std::get<HttpError>(result).code, kResponseTooLarge);
}

class ReachabilityTest : public KestroTest {};

TEST_F(ReachabilityTest, ChangesArriveOnTheMainLoop)
{
    auto owner = std::make_shared<int>(0);
    std::vector<NetworkStatus> seen;
    Reachability::shared().observe(owner, [&](NetworkStatus s) { seen.push_back(s); });
    EXPECT_TRUE(Reachability::shared().isReachable());
    device::Environment::current().setNetworkReachable(false);
    device::Environment::current().setNetworkReachable(false);
    EXPECT_TRUE(seen.empty());
    core::RunLoop::main().runUntilIdle();
    device::Environment::current().setNetworkReachable(true);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(seen, (std::vector<NetworkStatus> { NetworkStatus::NotReachable, NetworkStatus::ReachableViaWiFi }));
}

TEST_F(HttpClientTest, ExportedCookiesComeBackAfterTheStoreIsCleared)
{
    post(m_server.url("/login"));
    auto saved = HttpClient::shared().exportCookies();
    ASSERT_EQ(saved.size(), 1u);
    HttpClient::shared().clearCookies();
    HttpClient::shared().importCookies({ "ALL", "Set-Cookie: other=1", "not a cookie" });
    EXPECT_TRUE(HttpClient::shared().cookies().empty());
    HttpClient::shared().importCookies(saved);
    EXPECT_EQ(core::textAt(*post(m_server.url("/whoami")).json, "cookie"), "session=abc123");
}

// As a phone's cookie store keeps them: after a restart the cookies the server gave an expiry are
// sent again (those scripts may not read too), while a cookie of the session, or one the server took
// back, is not. They are kept in a file of the app home that nobody else may read.
TEST_F(HttpClientTest, CookiesWithAnExpiryOutliveARestart)
{
    // Ten years: the test does not depend on the day it runs.
    post(m_server.url("/set-cookie"),
        { { "cookie", "kept=1; Max-Age=315360000; Path=/" }, { "cookie", "device=2; Max-Age=315360000; Path=/; HttpOnly" },
            { "cookie", "session=3; Path=/" }, { "cookie", "taken=4; Max-Age=315360000; Path=/" } });
    post(m_server.url("/set-cookie"), { { "cookie", "taken=; Max-Age=0; Path=/" } });
    // The cookies the server is sent, in order of their names.
    auto sent = [&] {
        std::string header = core::textAt(*post(m_server.url("/whoami")).json, "cookie");
        std::set<std::string> cookies;
        for (size_t start = 0; start < header.size();) {
            size_t end = header.find("; ", start);
            cookies.insert(header.substr(start, end == std::string::npos ? std::string::npos : end - start));
            start = end == std::string::npos ? header.size() : end + 2;
        }
        return cookies;
    };
    EXPECT_EQ(sent(), (std::set<std::string> { "device=2", "kept=1", "session=3" }));

    struct stat info {};
    ASSERT_EQ(::stat(HttpClient::cookieFilePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    relaunch();
    EXPECT_EQ(sent(), (std::set<std::string> { "device=2", "kept=1" }));
    // And again after a run that set no cookie.
    relaunch();
    EXPECT_EQ(sent(), (std::set<std::string> { "device=2", "kept=1" }));
}

// What the file holds is judged again at each start: a cookie that has expired since (or was of a
// session), and lines that are not cookies, are left out.
TEST_F(HttpClientTest, ACookieThatExpiredSinceTheLastRunIsNotSent)
{
    core::files::ensureDirectory(HttpClient::cookieFilePath().parent_path());
    ASSERT_TRUE(core::files::writeAtomically(HttpClient::cookieFilePath(),
        "# a comment\n"
        "127.0.0.1\tFALSE\t/\tFALSE\t978307200\texpired\t2001\n"
        "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\t1\n"
        "ALL\n"
        "127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tlater\t2100\n"
        "127.0.0.1\tFALSE\t/\tFALSE\tsoon\tunreadable\t1\n",
        core::files::Mode::Secret));
    relaunch();
    EXPECT_EQ(core::textAt(*post(m_server.url("/whoami")).json, "cookie"), "later=2100");
}

// Requests that only read share one kept connection; one that may change something goes out on a
// connection of its own and leaves theirs as it was.
TEST_F(HttpClientTest, SuccessiveRequestsReuseOneConnection)
{
    std::set<long long> asyncPorts, asyncChangePorts;
    for (int i = 0; i < 5; ++i) {
        auto o = post(m_server.url("/port"), {}, Effect::OnlyReads);
        ASSERT_TRUE(o.json);
        asyncPorts.insert(core::intAt(*o.json, "port"));
        auto change = post(m_server.url("/port"));
        ASSERT_TRUE(change.json);
        asyncChangePorts.insert(core::intAt(*change.json, "port"));
    }
    EXPECT_EQ(asyncPorts.size(), 1u) << "every asynchronous request opened its own connection";
    EXPECT_EQ(asyncChangePorts.size(), 5u);
    EXPECT_FALSE(asyncChangePorts.contains(*asyncPorts.begin()));

    std::set<long long> blockingPorts, blockingChangePorts;
    for (int i = 0; i < 5; ++i) {
        auto reply = HttpClient::shared().postFormSync(m_server.url("/port"), {}, nullptr, Effect::OnlyReads);
        ASSERT_TRUE(reply);
        blockingPorts.insert(core::intAt(*reply, "port"));
        auto change = HttpClient::shared().postFormSync(m_server.url("/port"), {});
        ASSERT_TRUE(change);
        blockingChangePorts.insert(core::intAt(*change, "port"));
    }
    EXPECT_EQ(blockingPorts.size(), 1u) << "every blocking request opened its own connection";
    EXPECT_EQ(blockingChangePorts.size(), 5u);
    EXPECT_FALSE(blockingChangePorts.contains(*blockingPorts.begin()));
}

// A connection the client kept from an earlier request closes before the first byte of the answer
// to the next (a gateway's time-out, a dropped link), after the server took that request. One that
// may change something reached the server once, and its caller hears of a failure; one that only
// reads may be sent again, and its answer comes. By each way of sending.
TEST_F(HttpClientTest, ARequestThatMayChangeSomethingIsNotSentAgainWhenItsAnswerIsLost)
{
    kestro::testing::KeepAliveCutter server;
    ASSERT_TRUE(server.listening());
    auto wait = [this](Outcome& o) {
        EXPECT_TRUE(waitFor([&] { return o.done; }, 15));
        return o.json.has_value();
    };
    auto callbacks = [](Outcome& o) {
        return std::pair { [&o](const core::Value& v) { o.json = v; o.done = true; }, [&o](const HttpError& e) { o.error = e; o.done = true; } };
    };
    struct Case {
        const char* what;
        bool blocking;
        // Sends to the address; whether an answer came.
        std::function<bool(const std::string& url)> send;
        bool onlyReads;
    };
    const Case cases[] = {
        { "a form", false, [&](const std::string& url) { return post(url, { { "interface", "x" } }).json.has_value(); }, false },
        { "an upload", false,
            [&](const std::string& url) {
                Outcome o;
                auto [ok, failed] = callbacks(o);
                HttpClient::shared().postMultipart(url, {}, { FilePart { "img", "a.jpg", "image/jpeg", "\xff\xd8" } }, ok, failed);
                return wait(o);
            },
            false },
        { "a form that only reads", false,
            [&](const std::string& url) { return post(url, { { "interface", "x" } }, Effect::OnlyReads).json.has_value(); }, true },
        { "a GET", false,
            [&](const std::string& url) {
                Outcome o;
                auto [ok, failed] = callbacks(o);
                HttpClient::shared().get(url, { { "q", "1" } }, ok, failed);
                return wait(o);
            },
            true },
        { "a blocking form", true,
            [](const std::string& url) { return HttpClient::shared().postFormSync(url, { { "interface", "x" } }).has_value(); }, false },
        { "a blocking request (the messaging client's)", true,
            [](const std::string& url) {
                Request r;
                r.method = "POST";
                r.url = url;
                r.body = "{}";
                r.headers.emplace_back("Content-Type", "application/json");
                r.background = true;
                return std::holds_alternative<Response>(HttpClient::shared().sendSync(r));
            },
            false },
        { "a blocking form that only reads", true,
            [](const std::string& url) {
                return HttpClient::shared().postFormSync(url, { { "interface", "x" } }, nullptr, Effect::OnlyReads).has_value();
            },
            true },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier request leaves its connection open for the next.
        if (c.blocking) {
            ASSERT_TRUE(HttpClient::shared().postFormSync(server.url("/earlier"), {}, nullptr, Effect::OnlyReads));
        } else {
            ASSERT_TRUE(post(server.url("/earlier"), {}, Effect::OnlyReads).json);
        }
        std::string path = "/case" + std::to_string(++n);
        server.cut(path);
        bool answered = c.send(server.url(path));
        EXPECT_EQ(server.count(path), c.onlyReads ? 2 : 1) << "times the request reached the server";
        EXPECT_EQ(answered, c.onlyReads);
    }
}

TEST_F(HttpClientTest, ManyRequestsAtOnceAllAnswerOnTheMainLoop)
{
    std::vector<Outcome> outcomes(20);
    for (auto& o : outcomes) {
        HttpClient::shared().postForm(m_server.url("/json"), { { "interface", "x" } },
            [&o](const core::Value& v) { o.json = v; o.thread = std::this_thread::get_id(); o.done = true; },
            [&o](const HttpError& e) { o.error = e; o.done = true; });
    }
    ASSERT_TRUE(waitFor([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.done; }); }, 15));
    for (auto& o : outcomes) {
        ASSERT_TRUE(o.json);
        EXPECT_EQ(o.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(HttpClient::shared().inFlight(), 0u);
}

TEST_F(HttpClientTest, HostileRepliesFailAsUnreadable)
{
    // The bomb really is small on the wire and huge once unpacked; read without a limit it arrives whole.
    Request raw;
    raw.method = "POST";
    raw.url = m_server.url("/bomb");
    raw.timeout = 30;
    auto whole = HttpClient::shared().sendSync(raw);
    ASSERT_TRUE(std::holds_alternative<Response>(whole)) << std::get<HttpError>(whole).description;
    EXPECT_EQ(std::get<Response>(whole).headers["content-encoding"], "gzip");
    EXPECT_EQ(std::get<Response>(whole).body.size(), 8u << 20);
    EXPECT_LT(gzipBomb().size(), 64u << 10);

    struct Case { std::string path; int code; };
    const Case cases[] = { { "/bomb", kResponseTooLarge }, { "/deep", kCannotParseResponse } };
    for (const auto& c : cases) {
        auto o = post(m_server.url(c.path));
        ASSERT_TRUE(o.error) << c.path;
        EXPECT_EQ(o.error->code, c.code) << c.path;
        HttpError error;
        EXPECT_FALSE(HttpClient::shared().postFormSync(m_server.url(c.path), {}, &error)) << c.path;
        EXPECT_EQ(error.code, c.code) << c.path;
    }
}

// With the proxy variables of a school's or a company's network set, requests to this machine still
// go straight to it (the embedded sandbox, its relay and face service are on loopback), by every way
// of sending and whichever name or address of loopback they use; another host's go through the proxy.
TEST_F(HttpClientTest, LoopbackRequestsGoPastTheEnvironmentsProxy)
{
    RecordingProxy proxy;
    LoopbackServer second("127.0.0.2"), six("::1");
    struct Case {
        const LoopbackServer* server;
        std::string name;
    };
    std::vector<Case> cases { { &m_server, "" }, { &m_server, "localhost" }, { &second, "" } };
    if (six.listening())
        cases.push_back({ &six, "" });
    else
        std::cout << "no IPv6 loopback here: [::1] is not tried\n";
    const std::string proxies[] = { proxy.address(), "http://127.0.0.1:" + std::to_string(kestro::testing::closedLoopbackPort()) };
    for (const auto& proxyValue : proxies) {
        EnvironmentSet environment { { "http_proxy", proxyValue }, { "ALL_PROXY", proxyValue }, { "no_proxy", "" } };
        for (const auto& c : cases) {
            std::string url = c.server->url("/json", c.name);
            SCOPED_TRACE(url + " with the proxy " + proxyValue);
            auto o = post(url, { { "interface", "async" } });
            ASSERT_TRUE(o.json) << (o.error ? o.error->description : "");
            EXPECT_EQ(core::textAt(*o.json, "echo"), "async");
            HttpError error;
            auto blocking = HttpClient::shared().postFormSync(url, { { "interface", "blocking" } }, &error);
            ASSERT_TRUE(blocking) << error.description;
            EXPECT_EQ(core::textAt(*blocking, "echo"), "blocking");
        }
    }
    EXPECT_TRUE(proxy.targets().empty()) << proxy.targets().front();
    // The connections kept open for the next request go before the servers here do, which would
    // otherwise wait for them to time out.
    EXPECT_TRUE(HttpClient::shared().waitForIdle(5));
}

// Each proxy variable a network sets, with the list of hosts past the proxy its environment may add
// (in either case of its name): loopback goes straight to this machine whatever the list says, and
// another host (the school's, which answers on a loopback address of its own when reached directly)
// goes through the proxy unless the list names it or is "*", no proxy at all.
TEST_F(HttpClientTest, TheEnvironmentsHostsPastTheProxyAreHonouredBesideLoopback)
{
    RecordingProxy proxy;
    LoopbackServer school("127.0.0.3");
    ASSERT_TRUE(school.listening());
    const std::string schoolHost = "campus.kestro.test";
    HttpClient::setResolvedHostsForTesting({ schoolHost + ":" + std::to_string(school.port()) + ":127.0.0.3" });
    struct Case {
        const char* proxyVariable;
        // The list of hosts past the proxy, and the variable holding it (none: no list).
        const char* listVariable;
        const char* list;
        bool schoolPastTheProxy;
    };
    const Case cases[] = {
        { "http_proxy", nullptr, "", false },
        { "http_proxy", "no_proxy", "campus.kestro.test", true },
        { "http_proxy", "NO_PROXY", "campus.kestro.test", true },
        { "http_proxy", "no_proxy", "library.kestro.test, .kestro.test", true },
        { "http_proxy", "NO_PROXY", "library.kestro.test", false },
        { "http_proxy", "no_proxy", "*", true },
        { "ALL_PROXY", nullptr, "", false },
        { "ALL_PROXY", "NO_PROXY", "campus.kestro.test", true },
        { "ALL_PROXY", "NO_PROXY", "*", true },
        // An https address: the proxy is asked to open a tunnel; going straight, the loopback servers
        // (plain http) end the handshake, and nothing reaches the proxy.
        { "HTTPS_PROXY", nullptr, "", false },
        { "HTTPS_PROXY", "no_proxy", "campus.kestro.test", true },
        { "HTTPS_PROXY", "no_proxy", "*", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.proxyVariable) + (c.listVariable ? std::string(" with ") + c.listVariable + "=" + c.list : ""));
        // Only the case's variables are set: the test's own environment plays no part.
        EnvironmentSet none { { "http_proxy", std::nullopt }, { "https_proxy", std::nullopt }, { "HTTPS_PROXY", std::nullopt },
            { "all_proxy", std::nullopt }, { "ALL_PROXY", std::nullopt }, { "no_proxy", std::nullopt }, { "NO_PROXY", std::nullopt } };
        EnvironmentSet environment { { c.proxyVariable, proxy.address() } };
        EnvironmentSet list { { c.listVariable ? c.listVariable : "no_proxy", c.listVariable ? std::optional<std::string>(c.list) : std::nullopt } };
        bool https = std::string(c.proxyVariable) == "HTTPS_PROXY";
        auto asked = [&](const std::string& url) {
            size_t before = proxy.targets().size();
            auto o = post(https ? "https" + url.substr(4) : url, { { "interface", "async" } });
            bool throughTheProxy = proxy.targets().size() > before;
            // Straight to a loopback server over http: its own answer.
            if (!https && !throughTheProxy) {
                EXPECT_TRUE(o.json && core::textAt(*o.json, "echo") == "async") << url << ": " << (o.error ? o.error->description : "");
            }
            return throughTheProxy;
        };
        EXPECT_FALSE(asked(m_server.url("/json")));
        EXPECT_FALSE(asked(m_server.url("/json", "localhost")));
        EXPECT_EQ(asked(school.url("/json", schoolHost)), !c.schoolPastTheProxy);
    }
    HttpClient::setResolvedHostsForTesting({});
    EXPECT_TRUE(HttpClient::shared().waitForIdle(5));
}
