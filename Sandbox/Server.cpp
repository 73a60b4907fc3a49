#include "Sandbox/Server.h"
#include "Sandbox/ServiceConsole.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Sandbox/Catalogue.h"
#include "Sandbox/Connections.h"
#include "Sandbox/Crypto.h"
#include "Sandbox/Database.h"
#include "Sandbox/Envelope.h"
#include "Sandbox/Memory.h"
#include "Sandbox/Pages.h"
#include "Sandbox/Pictures.h"
#include "Sandbox/Relay.h"
#include "Sandbox/SchoolClock.h"
#include "Sandbox/Service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace sandbox {

namespace {
constexpr size_t kKeptRequests = 10000;
// The largest request body: a 10 MB picture, base64 twice inside an envelope that is base64 twice,
// fits; anything larger is refused with 413 before it is read.
constexpr size_t kMaxBody = 48 * 1024 * 1024;
// After a body this large the freed memory is handed back to the system at once.
constexpr size_t kLargeBody = 1024 * 1024;
// A client must send each part of its request within this many seconds (and the whole of its
// request line and headers within Options::headerSeconds).
constexpr time_t kReadTimeout = 5;

// What the request log keeps of a value: texts up to kLogText bytes, kLogItems members of an
// object or array, kLogDepth levels, and kLogBudget bytes of text in all.
constexpr size_t kLogText = 256;
constexpr size_t kLogItems = 32;
constexpr int kLogDepth = 4;
constexpr size_t kLogBudget = 4096;

std::string cutUtf8(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
        --bytes;
    return text.substr(0, bytes);
}

// Depth is bounded by kLogDepth, not by the input.
core::Value summarized(const core::Value& v, int depth, size_t& budget)
{
    if (v.is_string()) {
        const auto& text = v.get_ref<const std::string&>();
        if (text.size() <= kLogText && text.size() <= budget) {
            budget -= text.size();
            return v;
        }
        std::string kept = cutUtf8(text, std::min(kLogText, budget));
        budget -= kept.size();
        return kept + "…(" + std::to_string(text.size()) + " bytes)";
    }
    if (!v.is_structured())
        return v;
    if (depth >= kLogDepth || budget == 0)
        return v.is_object() ? "{…}" : "[…]";
    core::Value out = v.is_object() ? core::Value::object() : core::Value::array();
    size_t n = 0;
    for (auto it = v.begin(); it != v.end(); ++it, ++n) {
        if (n == kLogItems || budget == 0) {
            std::string more = "…(" + std::to_string(v.size()) + " items)";
            if (v.is_object())
                out["…"] = more;
            else
                out.push_back(more);
            break;
        }
        if (v.is_object()) {
            std::string key = cutUtf8(it.key(), kLogText);
            budget -= std::min(budget, key.size());
            out[key] = summarized(*it, depth + 1, budget);
        } else {
            out.push_back(summarized(*it, depth + 1, budget));
        }
    }
    return out;
}

core::Value summarized(const core::Value& v)
{
    size_t budget = kLogBudget;
    return summarized(v, 0, budget);
}

core::Value tooLarge()
{
    return refused("the request is larger than " + std::to_string(kMaxBody / (1024 * 1024)) + " MB");
}

// Compares in a time that does not tell how much of a guess was right.
bool sameSecret(const std::string& given, const std::string& secret)
{
    if (given.size() != secret.size() || secret.empty())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < secret.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return diff == 0;
}

bool isDigits(const std::string& text, size_t maxLength)
{
    return !text.empty() && text.size() <= maxLength
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The HTTP library listens with a backlog of 5 connections: a burst of clients connecting at once
// (40 keep-alive clients starting together) overflows it, and the ones dropped wait a second for
// the handshake to be retried. Listening again on the bound socket raises the backlog.
void widenBacklog(int port)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t size = sizeof listening;
        if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0
            || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
            continue;
        int bound = address.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
            : address.ss_family == AF_INET6     ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                                : -1;
        if (bound == port)
            ::listen(fd, SOMAXCONN);
    }
}

// The value of `name` in an application/x-www-form-urlencoded body.
std::optional<std::string> formField(std::string_view body, std::string_view name)
{
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view pair = body.substr(start, end - start);
        size_t eq = pair.find('=');
        if (core::urlDecode(pair.substr(0, eq)) == name)
            return eq == std::string_view::npos ? std::string() : core::urlDecode(pair.substr(eq + 1));
        start = end + 1;
    }
    return std::nullopt;
}

void sendJson(httplib::Response& res, int status, const core::Value& body)
{
    res.status = status;
    // A stored text that is not valid UTF-8 shows as U+FFFD rather than failing the whole reply.
    res.set_content(body.dump(-1, ' ', false, core::Value::error_handler_t::replace), "application/json; charset=utf-8");
}

// Pictures of one account (the face service's auth_id) being decoded at once.
constexpr int kFaceUploadsAtOnce = 2;

} // namespace

// The face service's pictures being decoded, by account.
class FaceUploads {
public:
    // A place for one picture of `account`, given back when it goes; none when the account has all it
    // may hold (an empty account is refused by the service before anything is decoded: it needs none).
    class Place {
    public:
        Place(FaceUploads& uploads, std::string account)
            : m_uploads(uploads)
            , m_account(std::move(account))
            , m_taken(m_account.empty() || uploads.take(m_account))
        {
        }
        ~Place()
        {
            if (m_taken && !m_account.empty())
                m_uploads.giveBack(m_account);
        }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        bool taken() const { return m_taken; }

    private:
        FaceUploads& m_uploads;
        std::string m_account;
        bool m_taken;
    };

private:
    bool take(const std::string& account)
    {
        std::lock_guard lock(m_mutex);
        int& decoding = m_decoding[account];
        if (decoding >= kFaceUploadsAtOnce)
            return false;
        ++decoding;
        return true;
    }
    void giveBack(const std::string& account)
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_decoding.find(account); it != m_decoding.end() && --it->second <= 0)
            m_decoding.erase(it);
    }

    std::mutex m_mutex;
    std::map<std::string, int> m_decoding;
};

// The requests kept for requests(), split in shards taken in turn, so that workers recording at
// once rarely wait on each other; the summary that drops out is freed after its shard is released.
class RequestLog {
public:
    void add(RecordedRequest r)
    {
        uint64_t sequence = m_next.fetch_add(1, std::memory_order_relaxed);
        Shard& shard = m_shards[sequence % kShards];
        std::optional<RecordedRequest> dropped;
        {
            std::lock_guard lock(shard.mutex);
            shard.entries.emplace_back(sequence, std::move(r));
            if (shard.entries.size() > kKeptRequests / kShards) {
                dropped = std::move(shard.entries.front().second);
                shard.entries.pop_front();
            }
        }
    }

    // Every kept request, oldest first.
    std::vector<RecordedRequest> all() const
    {
        std::vector<std::pair<uint64_t, RecordedRequest>> entries;
        for (const Shard& shard : m_shards) {
            std::lock_guard lock(shard.mutex);
            entries.insert(entries.end(), shard.entries.begin(), shard.entries.end());
        }
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<RecordedRequest> out;
        out.reserve(entries.size());
        for (auto& e : entries)
            out.push_back(std::move(e.second));
        return out;
    }

    void clear()
    {
        for (Shard& shard : m_shards) {
            std::deque<std::pair<uint64_t, RecordedRequest>> gone;
            std::lock_guard lock(shard.mutex);
            gone.swap(shard.entries);
        }
    }

private:
    static constexpr size_t kShards = 16;
    struct Shard {
        mutable std::mutex mutex;
        std::deque<std::pair<uint64_t, RecordedRequest>> entries;
    };
    std::array<Shard, kShards> m_shards;
    std::atomic<uint64_t> m_next { 0 };
};

struct Server::Impl {
    Options options;
    std::string error;
    std::filesystem::path dataDir;
    bool ownsDataDir = false;
    std::unique_ptr<Database> db;
    std::unique_ptr<SchoolClock> clock;
    std::unique_ptr<KeyPair> key;
    std::unique_ptr<Service> service;
    std::unique_ptr<Relay> relay;
    // GuardedServers, both.
    std::unique_ptr<httplib::Server> campus;
    std::unique_ptr<httplib::Server> rollCall;
    std::thread campusThread, rollCallThread;
    int campusPort = 0, rollCallPort = 0;
    std::string urlHost;
    std::string faceKey;
    std::filesystem::path keyFile;
    // The key was made by this start and is saved once the data is open.
    bool keyIsNew = false;
    // A key pair being made (with Options::openInBackground), taken by the first that needs it.
    std::mutex keyMutex;
    std::future<std::unique_ptr<KeyPair>> newKey;
    KeyPair* awaitKey();
    // The public key's text once known ("" when no key could be made).
    std::shared_ptr<std::promise<std::string>> publicTold = std::make_shared<std::promise<std::string>>();
    std::shared_future<std::string> publicText = publicTold->get_future().share();
    void tellPublicKey(const std::string& text);

    // Opening, then ready (or failed); with Options::openInBackground the opening runs on `opener`.
    enum class Phase { Idle, Opening, Ready, Failed };
    mutable std::mutex phaseMutex;
    mutable std::condition_variable phaseChanged;
    Phase phase = Phase::Idle;
    std::thread opener;
    void setPhase(Phase next);
    // Waits while the data is being opened; the members it makes may be used once this returns.
    void awaitOpened() const;
    // Opens (creating and seeding) the data and installs the routes; false with `why`.
    bool open(Server& self, std::string& why);
    // Accepts connections on the bound ports.
    void serve();

    RequestLog log;
    FaceUploads faceUploads;
    std::mutex logFileMutex;
    std::ofstream logFile;
    // Hands freed memory back to the system once a burst of requests is over.
    std::thread trimThread;
    // Requests answered so far; tells the trimmer whether anything happened.
    std::atomic<uint64_t> served { 0 };
    void trimWhenIdle();

    mutable std::mutex faultMutex;
    std::map<std::string, Fault, std::less<>> faults;
    std::condition_variable stopped;
    bool stopping = false;

    std::optional<Fault> faultFor(std::string_view function) const;
    // Waits up to `seconds`; false when the sandbox stops meanwhile.
    bool stall(double seconds);
    // Waits until releaseHeld(); false when the sandbox stops meanwhile.
    bool holdUntilReleased();
    size_t held = 0;
    uint64_t releases = 0;

    bool recording() const { return options.keepRequests || logFile.is_open(); }
    void record(RecordedRequest r);
    void serveApi(const std::string& interfaceField, httplib::Response& res, Host host, const std::string& pictureBase,
        const std::string& callerAddress);
    // Where the pictures of a reply are answered: the host the request came to (the campus port for
    // a request to the separate roll-call port, which serves no pictures).
    std::string pictureBaseFor(const httplib::Request& req, Host host) const;
    void install(httplib::Server& server, const std::string& prefix, Host host, bool withDevEndpoints);
    bool bind(httplib::Server& server, int wanted, int& port);
};

void Server::Impl::record(RecordedRequest r)
{
    if (!recording())
        return;
    if (logFile.is_open()) {
        std::lock_guard lock(logFileMutex);
        core::Value line { { "host", r.host }, { "function", r.function }, { "param", r.param }, { "status", r.status },
            { "state", r.reply.is_object() ? r.reply.value("state", core::Value()) : core::Value() } };
        if (line["param"].is_object() && line["param"].contains("userKey"))
            line["param"]["userKey"] = "***";
        logFile << line.dump(-1, ' ', false, core::Value::error_handler_t::replace) << '\n';
        logFile.flush();
    }
    if (options.keepRequests)
        log.add(std::move(r));
}

void Server::Impl::trimWhenIdle()
{
    // Workers free their requests into per-thread heaps that keep the pages; after a flood the
    // process would hold that peak for ever. A quiet second after some traffic returns it.
    uint64_t seen = served.load(std::memory_order_relaxed);
    bool busy = false;
    std::unique_lock lock(faultMutex);
    while (!stopped.wait_for(lock, std::chrono::seconds(1), [this] { return stopping; })) {
        uint64_t now = served.load(std::memory_order_relaxed);
        if (now != seen) {
            seen = now;
            busy = true;
        } else if (busy) {
            busy = false;
            lock.unlock();
            giveBackFreeMemory();
            lock.lock();
        }
    }
}

std::string Server::Impl::pictureBaseFor(const httplib::Request& req, Host host) const
{
    return pictureBaseForHost(req.get_header_value("Host"), host == Host::RollCall && rollCall ? campusPort : 0);
}

void Server::Impl::serveApi(const std::string& interfaceField, httplib::Response& res, Host host, const std::string& pictureBase,
    const std::string& callerAddress)
{
    RecordedRequest rec;
    rec.host = std::string(hostName(host));
    auto finish = [&](int status, core::Value body) {
        sendJson(res, status, body);
        served.fetch_add(1, std::memory_order_relaxed);
        if (!recording())
            return;
        rec.status = status;
        rec.reply = summarized(body);
        record(std::move(rec));
    };
    try {
        auto decoded = decodeInterface(interfaceField);
        if (auto* why = std::get_if<std::string>(&decoded))
            return finish(400, refused(*why));
        auto& env = std::get<Envelope>(decoded);
        rec.function = env.function;
        if (recording())
            rec.param = summarized(env.param);
        const FunctionInfo* f = findFunction(env.function);
        if (!f)
            return finish(400, refused("unknown function \"" + env.function + "\""));
        for (auto field : f->passwordFields)
            if (rec.param.contains(field))
                rec.param[std::string(field)] = "***";
        if (f->host != host)
            return finish(400, refused("\"" + env.function + "\" is served by the " + std::string(hostName(f->host)) + " host"));
        if (auto fault = faultFor(f->name)) {
            if (fault->stallSeconds > 0 && !stall(fault->stallSeconds))
                return finish(503, refused("the sandbox is stopping"));
            if (fault->hold && !holdUntilReleased())
                return finish(503, refused("the sandbox is stopping"));
            if (fault->status)
                return finish(fault->status, fault->reply.is_null() ? refused("the sandbox was told to fail") : fault->reply);
        }
        // The session check and the function's reads share one snapshot (see Database::ReadScope).
        Database::ReadScope reads(*db);
        std::optional<Session> session;
        if (f->carriesUserKey) {
            session = service->session(core::textAt(env.param, "userKey"));
            if (!session)
                return finish(200, refused("登录已失效，请重新登录"));
        }
        // The caller's address: wrong passwords are counted by it as well as by account.
        finish(200, service->call(*f, env.param, session, pictureBase, callerAddress));
    } catch (const std::exception& e) {
        core::log::error("sandbox", std::string("request failed: ") + e.what());
        finish(500, refused("the sandbox could not handle the request"));
    }
}

void Server::Impl::install(httplib::Server& server, const std::string& prefix, Host host, bool withDevEndpoints)
{
    // The body is read here rather than by the HTTP library, whose own form parser refuses bodies over
    // 8 KB: a picture upload ("filedata") is far larger.
    server.Post(prefix + "/SerApi/v01", [this, host](const httplib::Request& req, httplib::Response& res,
                                                     const httplib::ContentReader& reader) {
        auto refuseLarge = [&] {
            // The rest of the body is not read: the connection ends with this answer.
            res.set_header("Connection", "close");
            sendJson(res, 413, tooLarge());
            RecordedRequest rec;
            rec.host = std::string(hostName(host));
            rec.status = 413;
            rec.reply = tooLarge();
            record(std::move(rec));
        };
        if (std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > kMaxBody)
            return refuseLarge();
        if (req.is_multipart_form_data()) {
            res.set_header("Connection", "close");
            return sendJson(res, 400, refused("the request must be a form (application/x-www-form-urlencoded), not multipart"));
        }
        std::string body;
        // Within the budget of bodies, taken before the body was read: grown in place, it would hold
        // twice that for a moment.
        body.reserve(std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10));
        bool overLimit = false;
        bool complete = reader([&](const char* data, size_t length) {
            if (body.size() + length > kMaxBody) {
                overLimit = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        if (overLimit)
            return refuseLarge();
        if (!complete) {
            res.set_header("Connection", "close");
            if (bodyOverBudget())
                return sendJson(res, 503, refused("the sandbox is receiving as many request bodies as it can hold: try again shortly"));
            return sendJson(res, 400, refused("the request body ended early"));
        }
        bool large = body.size() > kLargeBody;
        {
            std::string field = req.has_param("interface") ? req.get_param_value("interface") : std::string();
            if (auto fromBody = formField(body, "interface"))
                field = std::move(*fromBody);
            std::string().swap(body);
            serveApi(field, res, host, pictureBaseFor(req, host), req.remote_addr);
        }
        if (large)
            giveBackFreeMemory();
    });
    if (host == Host::Campus) {
        server.Get(prefix + R"(/((?:egg/)?[a-z]*\.html)?)", [](const httplib::Request& req, httplib::Response& res) {
            std::string path = req.matches.size() > 1 ? req.matches[1].str() : std::string();
            auto html = fixedPage(path, req.get_param_value("jifen"));
            if (!html) {
                res.status = 404;
                return;
            }
            res.set_content(*html, "text/html; charset=utf-8");
        });
    }
    if (!withDevEndpoints)
        return;
    relay->install(server);
    server.Get("/dev/sms", [this](const httplib::Request& req, httplib::Response& res) {
        std::string phone = req.get_param_value("phone");
        if (!isDigits(phone, 20))
            return sendJson(res, 400, refused("\"phone\" must be a phone number"));
        auto code = service->smsCodeFor(phone);
        if (!code)
            return sendJson(res, 404, refused("no code was sent to " + phone));
        sendJson(res, 200, core::Value { { "state", 1 }, { "info", "ok" }, { "phone", phone }, { "code", *code } });
    });
    server.Get("/dev/clock", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200, accepted(clock->dateTimeText(clock->now())));
    });
    server.Post("/dev/clock", [this](const httplib::Request& req, httplib::Response& res) {
        std::string now = req.get_param_value("now");
        std::string running = req.get_param_value("running");
        if (now.empty()) {
            if (auto body = parseRequestJson(req.body); body && body->is_object()) {
                now = core::textAt(*body, "now");
                running = core::textAt(*body, "running");
            }
        }
        if (now == "follow") {
            clock->follow();
        } else {
            auto moment = clock->parseDateTime(now);
            if (!moment)
                return sendJson(res, 400, refused("\"now\" must be \"yyyy-MM-dd HH:mm:ss\" or \"follow\""));
            clock->set(*moment, running == "1" || running == "true");
        }
        service->ensureLessonsAround(clock->now());
        sendJson(res, 200, accepted(clock->dateTimeText(clock->now())));
    });
    server.Get("/dev/fault", [this](const httplib::Request&, httplib::Response& res) {
        core::Value list = core::Value::object();
        {
            std::lock_guard lock(faultMutex);
            for (const auto& [name, fault] : faults)
                list[name] = fault.describe();
        }
        core::Value reply = accepted("ok");
        reply["faults"] = std::move(list);
        sendJson(res, 200, reply);
    });
    server.Post("/dev/fault", [this](const httplib::Request& req, httplib::Response& res) {
        std::string function = req.get_param_value("function");
        std::string what = req.get_param_value("fault");
        if (function.empty() && what.empty()) {
            if (auto body = parseRequestJson(req.body); body && body->is_object()) {
                function = core::textAt(*body, "function");
                const auto* f = core::member(*body, "fault");
                what = f && f->is_object() ? "reply:" + f->dump() : core::textAt(*body, "fault");
            }
        }
        if (function == "*" && what == "off") {
            std::lock_guard lock(faultMutex);
            faults.clear();
            return sendJson(res, 200, accepted("all functions answer as usual"));
        }
        const FunctionInfo* info = findFunction(function);
        if (!info)
            return sendJson(res, 400, refused("\"function\" must name a function of the catalogue (or \"*\" with \"off\")"));
        if (what == "off") {
            std::lock_guard lock(faultMutex);
            faults.erase(std::string(info->name));
            return sendJson(res, 200, accepted(function + " answers as usual"));
        }
        auto fault = Fault::parse(what);
        if (!fault)
            return sendJson(res, 400, refused("\"fault\" must be fail, fail:STATUS, stall:SECONDS, reply:JSON or off"));
        {
            std::lock_guard lock(faultMutex);
            faults[std::string(info->name)] = *fault;
        }
        sendJson(res, 200, accepted(function + ": " + fault->describe()));
    });
    // Runs a function as a seeded account (a teacher approving a leave, which the app never signs in
    // as): "as" names the account, "function" the function, the other fields are its parameters (or
    // JSON {"as", "function", "param": {...}}). Loopback callers only (as every /dev/ route): it needs
    // no password.
    server.Post("/dev/call", [this](const httplib::Request& req, httplib::Response& res) {
        std::string as = req.get_param_value("as");
        std::string function = req.get_param_value("function");
        core::Value param = core::Value::object();
        if (as.empty() && function.empty()) {
            if (auto body = parseRequestJson(req.body); body && body->is_object()) {
                as = core::textAt(*body, "as");
                function = core::textAt(*body, "function");
                if (const auto* p = core::member(*body, "param"); p && p->is_object())
                    param = *p;
            }
        } else {
            for (const auto& [key, value] : req.params)
                if (key != "as" && key != "function")
                    param[key] = value;
        }
        const FunctionInfo* info = findFunction(function);
        if (!info)
            return sendJson(res, 400, refused("\"function\" must name a function of the catalogue"));
        auto session = service->sessionAs(as);
        if (!session)
            return sendJson(res, 400, refused("\"as\" must be the user number of an account"));
        try {
            sendJson(res, 200, service->call(*info, param, session));
        } catch (const std::exception& e) {
            core::log::error("sandbox", std::string("/dev/call failed: ") + e.what());
            sendJson(res, 500, refused("the sandbox could not handle the request"));
        }
    });
    server.Get(R"(/pic/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1].str();
        auto pic = isPictureName(name) ? service->picture(name) : std::nullopt;
        if (!pic) {
            res.status = 404;
            return;
        }
        res.set_content(pic->first, pic->second.c_str());
    });
    server.Post("/face", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            std::map<std::string, std::string> fields;
            std::string image;
            for (const char* k : { "sst", "appid", "auth_id", "property", "gid", "wait_time" }) {
                if (req.has_file(k))
                    fields[k] = req.get_file_value(k).content;
                else if (req.has_param(k))
                    fields[k] = req.get_param_value(k);
            }
            if (req.has_file("image"))
                image = req.get_file_value("image").content;
            else if (auto decoded = core::base64Decode(req.get_param_value("image"), true))
                image = *decoded;
            auto value = [&req](const char* k) {
                return req.has_file(k) ? req.get_file_value(k).content : req.get_param_value(k);
            };
            Service::FaceCaller caller;
            caller.keyed = sameSecret(value("app_key"), faceKey);
            if (std::string token = value("token"); !token.empty())
                caller.session = service->session(token);
            // Each picture may take seconds of a core to decode: one account has only a few decoded
            // at once, and the others are refused rather than queued.
            FaceUploads::Place place(faceUploads, fields["auth_id"]);
            if (!place.taken())
                return sendJson(res, 200,
                    core::Value { { "sst", fields["sst"] }, { "ret", 10115 },
                        { "rst", "more than " + std::to_string(kFaceUploadsAtOnce) + " pictures of this auth_id at once" } });
            sendJson(res, 200, service->face(fields, image, caller));
            served.fetch_add(1, std::memory_order_relaxed);
        } catch (const std::exception& e) {
            sendJson(res, 500, core::Value { { "ret", 10500 }, { "rst", e.what() } });
        }
    });
}

bool Server::Impl::bind(httplib::Server& server, int wanted, int& port)
{
    server.set_payload_max_length(kMaxBody);
    // The size limit counts the bytes that travel. A compressed body would be inflated by the HTTP
    // library before any handler could count it (a megabyte of zeros becomes gigabytes), and a
    // chunked one is read whole into memory whatever its length: every route refuses both unless it
    // reads and counts its body itself.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // The development routes reveal SMS codes, move the clock, make functions fail and act as
        // any seeded account: they answer this machine only, whatever address the sandbox listens on.
        if (req.path.starts_with("/dev/") && !isLoopbackAddress(req.remote_addr)) {
            sendJson(res, 403, refused(req.path + " answers loopback callers only"));
            return httplib::Server::HandlerResponse::Handled;
        }
        // Served only once the opening has ended; failed, it is all there is to say.
        if (phase == Phase::Failed) {
            res.set_header("Connection", "close");
            sendJson(res, 503, refused(error));
            return httplib::Server::HandlerResponse::Handled;
        }
        std::string encoding = req.get_header_value("Content-Encoding");
        bool compressed = !encoding.empty() && encoding != "identity";
        bool unbounded = req.has_header("Transfer-Encoding") && !req.path.ends_with("/SerApi/v01");
        if (!compressed && !unbounded)
            return httplib::Server::HandlerResponse::Unhandled;
        // The body is not read: the connection ends with this answer.
        res.set_header("Connection", "close");
        if (compressed)
            sendJson(res, 415, refused("request bodies must not be compressed"));
        else
            sendJson(res, 411, refused("the request must give its Content-Length"));
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_read_timeout(kReadTimeout, 0);
    server.set_write_timeout(10, 0);
    // What the replies tell clients of how long an idle connection is kept (closing it is the
    // listener's).
    server.set_keep_alive_timeout(static_cast<time_t>(std::ceil(options.keepAliveSeconds)));
    // A connection is closed after this many requests only to bound its life; a busy client (the
    // relay's long exchanges) would otherwise reconnect every few hundred milliseconds.
    server.set_keep_alive_max_count(1000000);
    // A client that announces a body too large hears so before it sends it.
    server.set_expect_100_continue_handler([](const httplib::Request& req, httplib::Response& res) {
        if (std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) <= kMaxBody)
            return 100;
        res.set_header("Connection", "close");
        sendJson(res, 413, tooLarge());
        return 413;
    });
    // Replies go out in more than one write; without this each one waits for the client's delayed ACK.
    server.set_tcp_nodelay(true);
    if (wanted == 0) {
        port = server.bind_to_any_port(options.host);
        if (port <= 0)
            return false;
    } else {
        if (!server.bind_to_port(options.host, wanted))
            return false;
        port = wanted;
    }
    widenBacklog(port);
    return true;
}

Server::Server()
    : m(std::make_unique<Impl>())
{
}

Server::~Server()
{
    stop();
}

bool Server::start(const Options& options)
{
    // Blocks of a megabyte or more (request bodies, the decoders of the face service's pictures) are
    // mapped on their own and unmapped when freed. Left to itself, the C library raises that size
    // once the first such block is freed, and puts later ones in the heap of the thread that asks,
    // whose top no trim gives back: a burst of large uploads would leave the process holding its
    // peak for good. (A thread-caching allocator, where the program has one, is asked to give such
    // blocks back after each instead.)
    static std::once_flag mapLargeBlocks;
    if (options.ownsProcess)
        std::call_once(mapLargeBlocks, [] { mapLargeBlocksApart(kLargeBody); });
    stop();
    m = std::make_unique<Impl>();
    m->options = options;
    m->phase = Impl::Phase::Opening;
    auto fail = [&](const std::string& why) {
        core::log::error("sandbox", why);
        m->tellPublicKey("");
        stop();
        {
            std::lock_guard lock(m->phaseMutex);
            m->error = why;
        }
        m->setPhase(Impl::Phase::Failed);
        return false;
    };
    try {
        m->dataDir = options.dataDir;
        if (m->dataDir.empty()) {
            m->dataDir = std::filesystem::temp_directory_path() / ("kestro-sandbox-" + randomHex(8));
            m->ownsDataDir = true;
        }
        if (!core::files::ensureDirectory(m->dataDir))
            return fail("cannot create the data folder " + m->dataDir.string());
        std::string why;
        m->keyFile = options.keyFile.empty() ? m->dataDir / "sandbox_rsa.pem" : options.keyFile;
        // A key made before is read at once. A missing one is made on another thread while the
        // database is prepared; sandboxes on a temporary folder share one key per process.
        std::future<std::unique_ptr<KeyPair>> newKey;
        if (options.keyFile.empty() && !std::filesystem::exists(m->keyFile)) {
            newKey = std::async(std::launch::async, [temporary = m->ownsDataDir, told = m->publicTold]() -> std::unique_ptr<KeyPair> {
                std::unique_ptr<KeyPair> made;
                try {
                    if (!temporary) {
                        made = KeyPair::generate();
                    } else {
                        static std::once_flag once;
                        static std::unique_ptr<KeyPair> shared;
                        std::call_once(once, [] { shared = KeyPair::generate(); });
                        made = shared ? shared->share() : nullptr;
                    }
                } catch (const std::exception&) {
                    made = nullptr;
                }
                // Told as soon as it is made: a client waiting for the key need not wait for the data.
                told->set_value(made ? made->publicKeyText() : std::string());
                return made;
            });
            m->keyIsNew = true;
        } else {
            m->key = KeyPair::loadOrCreate(m->keyFile, false, &why);
            if (!m->key)
                return fail(why);
            m->tellPublicKey(m->key->publicKeyText());
        }
        m->faceKey = options.faceAppKey.empty() ? randomHex(16) : options.faceAppKey;
        m->urlHost = options.host == "0.0.0.0" || options.host.empty() ? "127.0.0.1" : options.host;
        if (m->urlHost.find(':') != std::string::npos)
            m->urlHost = "[" + m->urlHost + "]";
        ConnectionLimits limits;
        limits.headerSeconds = options.headerSeconds;
        limits.bodySeconds = options.bodySeconds;
        limits.bodyBytesPerSecond = options.bodyBytesPerSecond;
        limits.keepAliveSeconds = options.keepAliveSeconds;
        limits.perClient = options.connectionsPerClient;
        limits.workerThreads = options.workerThreads;
        limits.bodies = std::make_shared<BodyBudget>(options.bodyBudgetBytes);
        limits.largestBody = kMaxBody;
        m->campus = makeGuardedServer(limits);
        if (options.separateHosts)
            m->rollCall = makeGuardedServer(limits);
        auto bind = [&] {
            if (!m->bind(*m->campus, options.port, m->campusPort))
                return fail("cannot listen on " + options.host + ":" + std::to_string(options.port));
            if (m->rollCall && !m->bind(*m->rollCall, options.rollCallPort, m->rollCallPort))
                return fail("cannot listen on " + options.host + ":" + std::to_string(options.rollCallPort));
            return true;
        };

        if (!options.openInBackground) {
            if (newKey.valid() && !(m->key = newKey.get()))
                return fail("cannot generate an RSA key");
            // Bound first: the addresses the data is opened with (pictures, the web site) carry the
            // port that bind() chose.
            if (!bind())
                return false;
            if (!m->open(*this, why))
                return fail(why);
            m->setPhase(Impl::Phase::Ready);
            m->serve();
            return true;
        }
        // The ports are bound first, so that their addresses are known before the data is ready; a
        // connection made meanwhile waits to be accepted. A new key pair is not waited for either:
        // the opening takes it when it is made, and so does whoever asks for the public key.
        if (!bind())
            return false;
        m->newKey = std::move(newKey);
        m->opener = std::thread([this]() mutable {
            std::string why;
            bool opened = false;
            try {
                opened = m->open(*this, why);
            } catch (const std::exception& e) {
                why = std::string("the sandbox could not start: ") + e.what();
            }
            if (!opened) {
                core::log::error("sandbox", why);
                std::lock_guard lock(m->phaseMutex);
                m->error = why;
            }
            // Served either way: when the opening failed, every request hears why.
            m->setPhase(opened ? Impl::Phase::Ready : Impl::Phase::Failed);
            m->serve();
        });
        return true;
    } catch (const std::exception& e) {
        return fail(std::string("the sandbox could not start: ") + e.what());
    }
}

KeyPair* Server::Impl::awaitKey()
{
    std::lock_guard lock(keyMutex);
    if (!key && newKey.valid())
        key = newKey.get();
    return key.get();
}

void Server::Impl::tellPublicKey(const std::string& text)
{
    try {
        publicTold->set_value(text);
    } catch (const std::future_error&) {
        // Told already.
    }
}

bool Server::Impl::open(Server& self, std::string& why)
{
    // A new database is made and seeded without waiting for the disk, which a power cut would only
    // send back to empty (and the next start seeds it again); it is kept safe from then on. Its
    // syncs would otherwise hold up those of whoever shares the disk meanwhile, such as the app
    // starting beside its embedded sandbox.
    bool fresh = !std::filesystem::exists(dataDir / "sandbox.sqlite");
    db = Database::open(dataDir / "sandbox.sqlite", !ownsDataDir && !fresh, &why);
    if (!db) {
        why = "cannot open the database: " + why;
        return false;
    }
    clock = std::make_unique<SchoolClock>(options.timeZone);
    if (options.clock)
        clock->set(*options.clock, options.clockRunning);
    service = std::make_unique<Service>(*db, *clock, dataDir / "pictures");
    service->setFaceCheck(options.faceCheck);
    service->setFaceDecodeSeconds(options.faceDecodeSeconds);
    service->setSchoolClasses(options.schoolClasses);
    service->setSessionLifetime(options.sessionLifetime);
    for (const auto& [function, fault] : options.faults)
        if (!self.setFault(function, fault)) {
            why = "no function \"" + function + "\" to make fail";
            return false;
        }
    service->prepare();
    if (fresh && !ownsDataDir)
        db->makeDurable();
    if (!awaitKey()) {
        why = "cannot generate an RSA key";
        return false;
    }
    if (keyIsNew && !key->save(keyFile, &why))
        return false;
    service->setKey(*key);
    relay = std::make_unique<Relay>(*db, *service, dataDir / "im-files");
    for (const auto& account : options.relayServiceAccounts)
        relay->addServiceAccount(account);
    service->setSystemMessageSink([relay = relay.get()](const std::vector<SystemMessage>& messages, const std::function<void(size_t)>& handedOver) {
        std::vector<Relay::PlatformMessage> out;
        for (const auto& message : messages)
            out.push_back({ message.sender, message.receiver, message.text, static_cast<long long>(message.sentAt * 1000) });
        return relay->sendSystemMessages(out, handedOver);
    });
    service->startAbsenceChecks();
    if (!options.requestLogFile.empty()) {
        logFile.open(options.requestLogFile, std::ios::app);
        if (!logFile) {
            why = "cannot open the request log " + options.requestLogFile.string();
            return false;
        }
    }
    if (options.separateHosts) {
        install(*campus, "", Host::Campus, true);
        install(*rollCall, "", Host::RollCall, false);
    } else {
        install(*campus, "/campus", Host::Campus, true);
        install(*campus, "/rollcall", Host::RollCall, false);
    }
    service->setPictureBaseUrl(self.rootUrl() + "/pic/");
    service->setWebSiteUrl(self.webSiteUrl());
    return true;
}

void Server::Impl::serve()
{
    campusThread = std::thread([s = campus.get()] { s->listen_after_bind(); });
    if (rollCall)
        rollCallThread = std::thread([s = rollCall.get()] { s->listen_after_bind(); });
    for (auto* s : { campus.get(), rollCall.get() })
        while (s && !s->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    trimThread = std::thread([this] { trimWhenIdle(); });
}

void Server::Impl::setPhase(Phase next)
{
    {
        std::lock_guard lock(phaseMutex);
        phase = next;
    }
    phaseChanged.notify_all();
}

void Server::Impl::awaitOpened() const
{
    std::unique_lock lock(phaseMutex);
    phaseChanged.wait(lock, [this] { return phase != Phase::Opening; });
}

void Server::stop()
{
    if (!m)
        return;
    // A server still opening its data is let finish first: its listeners are then running and can
    // be stopped like any other.
    if (m->opener.joinable())
        m->opener.join();
    {
        std::lock_guard lock(m->faultMutex);
        m->stopping = true;
    }
    m->stopped.notify_all();
    // The absence check hands its reminders to the relay: it ends (after the batch under way) first.
    if (m->service)
        m->service->stopAbsenceChecks();
    if (m->relay)
        m->relay->shutdown();
    for (auto* s : { m->campus.get(), m->rollCall.get() })
        if (s) {
            s->stop();
            closeUnserved(*s);
        }
    if (m->campusThread.joinable())
        m->campusThread.join();
    if (m->trimThread.joinable())
        m->trimThread.join();
    if (m->rollCallThread.joinable())
        m->rollCallThread.join();
    m->campus.reset();
    m->rollCall.reset();
    if (m->service)
        m->service->setSystemMessageSink(nullptr);
    m->relay.reset();
    m->service.reset();
    m->db.reset();
    if (m->ownsDataDir && !m->dataDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m->dataDir, ec);
        m->ownsDataDir = false;
    }
}

bool Server::isRunning() const
{
    return m->campus && m->campus->is_running();
}

const std::string& Server::error() const
{
    m->awaitOpened();
    return m->error;
}

std::string Server::rootUrl() const
{
    return "http://" + m->urlHost + ":" + std::to_string(m->campusPort);
}

std::string Server::campusBaseUrl() const
{
    return rootUrl() + (m->options.separateHosts ? "/" : "/campus/");
}

std::string Server::rollCallBaseUrl() const
{
    if (m->options.separateHosts)
        return "http://" + m->urlHost + ":" + std::to_string(m->rollCallPort) + "/";
    return rootUrl() + "/rollcall/";
}

std::string Server::webSiteUrl() const
{
    std::string base = campusBaseUrl();
    return base.substr(0, base.size() - 1);
}

std::string Server::messagingUrl() const
{
    return rootUrl() + "/im/";
}

Relay* Server::relay()
{
    m->awaitOpened();
    return m->relay.get();
}

std::string Server::faceServiceUrl() const
{
    return rootUrl() + "/face";
}

std::string Server::faceAppKey() const
{
    return m->faceKey;
}

int Server::port() const
{
    return m->campusPort;
}

std::string Server::publicKey() const
{
    auto* key = m->awaitKey();
    return key ? key->publicKeyText() : std::string();
}

std::shared_future<std::string> Server::publicKeyLater() const
{
    return m->publicText;
}

std::filesystem::path Server::publicKeyPath() const
{
    // Written beside the data once it is open.
    m->awaitOpened();
    return m->key ? m->key->publicKeyPath() : std::filesystem::path();
}

std::filesystem::path Server::dataDirectory() const
{
    return m->dataDir;
}

std::optional<std::string> Server::decryptPasswordField(const std::string& field) const
{
    auto* key = m->awaitKey();
    if (!key)
        return std::nullopt;
    return sandbox::decryptPasswordField(*key, field);
}

void Server::setClock(core::Date moment, bool running)
{
    m->awaitOpened();
    if (!m->clock)
        return;
    m->clock->set(moment, running);
    if (m->service)
        m->service->ensureLessonsAround(moment);
}

void Server::awaitAbsenceCheck()
{
    m->awaitOpened();
    if (m->service)
        m->service->awaitAbsenceCheck();
}

void Server::followProcessClock()
{
    m->awaitOpened();
    if (!m->clock)
        return;
    m->clock->follow();
    if (m->service)
        m->service->ensureLessonsAround(m->clock->now());
}

core::Date Server::now() const
{
    m->awaitOpened();
    return m->clock ? m->clock->now() : core::Date::now();
}

void Server::setFaceCheck(bool on)
{
    m->awaitOpened();
    if (m->service)
        m->service->setFaceCheck(on);
}

std::optional<Fault> Server::Impl::faultFor(std::string_view function) const
{
    std::lock_guard lock(faultMutex);
    if (faults.empty())
        return std::nullopt;
    auto it = faults.find(function);
    if (it == faults.end())
        return std::nullopt;
    return it->second;
}

bool Server::Impl::stall(double seconds)
{
    std::unique_lock lock(faultMutex);
    return !stopped.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping; });
}

bool Server::Impl::holdUntilReleased()
{
    std::unique_lock lock(faultMutex);
    uint64_t seen = releases;
    ++held;
    stopped.wait(lock, [&] { return stopping || releases != seen; });
    --held;
    return !stopping;
}

size_t Server::heldRequests() const
{
    std::lock_guard lock(m->faultMutex);
    return m->held;
}

void Server::releaseHeld()
{
    {
        std::lock_guard lock(m->faultMutex);
        ++m->releases;
    }
    m->stopped.notify_all();
}

bool Server::setFault(const std::string& function, const Fault& fault)
{
    const FunctionInfo* info = findFunction(function);
    if (!info)
        return false;
    std::lock_guard lock(m->faultMutex);
    m->faults[std::string(info->name)] = fault;
    return true;
}

void Server::clearFault(const std::string& function)
{
    std::lock_guard lock(m->faultMutex);
    m->faults.erase(function);
}

void Server::clearFaults()
{
    std::lock_guard lock(m->faultMutex);
    m->faults.clear();
}

std::optional<Fault> Fault::parse(const std::string& text)
{
    auto number = [](const std::string& digits, double max) -> std::optional<double> {
        char* end = nullptr;
        double v = std::strtod(digits.c_str(), &end);
        if (digits.empty() || !end || *end || !(v >= 0) || v > max)
            return std::nullopt;
        return v;
    };
    if (text == "fail")
        return failure();
    if (text.starts_with("fail:")) {
        auto status = number(text.substr(5), 599);
        if (!status || *status < 100 || *status != static_cast<int>(*status))
            return std::nullopt;
        return failure(static_cast<int>(*status));
    }
    if (text.starts_with("stall:")) {
        auto seconds = number(text.substr(6), 3600);
        if (!seconds)
            return std::nullopt;
        return stall(*seconds);
    }
    if (text.starts_with("reply:")) {
        auto reply = parseRequestJson(text.substr(6));
        if (!reply || !reply->is_object())
            return std::nullopt;
        return answer(std::move(*reply));
    }
    return std::nullopt;
}

std::string Fault::describe() const
{
    std::string out;
    if (stallSeconds > 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", stallSeconds);
        out = std::string("stall:") + seconds;
    }
    if (status) {
        std::string what = !reply.is_null() && status == 200 ? "reply:" + reply.dump() : "fail:" + std::to_string(status);
        out = out.empty() ? what : out + ", then " + what;
    }
    if (hold)
        out = out.empty() ? "hold" : out + ", then hold";
    return out;
}

std::vector<RecordedRequest> Server::requests() const
{
    return m->log.all();
}

void Server::clearRequests()
{
    m->log.clear();
}

std::optional<std::string> Server::smsCodeFor(const std::string& phone) const
{
    m->awaitOpened();
    return m->service ? m->service->smsCodeFor(phone) : std::nullopt;
}

core::Value Server::developerFixture() const
{
    m->awaitOpened();
    if (!m->db || !m->clock)
        return core::Value::object();
    return consoleFixture(*m->db, *m->clock, webSiteUrl(), rootUrl() + "/pic/");
}

bool isLoopbackAddress(const std::string& address)
{
    in_addr v4 {};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::vector<std::string> Server::implementedFunctions()
{
    return Service::implemented();
}

} // namespace sandbox
