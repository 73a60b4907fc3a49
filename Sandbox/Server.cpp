#include "Sandbox/Server.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Sandbox/Catalogue.h"
#include "Sandbox/Crypto.h"
#include "Sandbox/Database.h"
#include "Sandbox/Envelope.h"
#include "Sandbox/Pages.h"
#include "Sandbox/Relay.h"
#include "Sandbox/SchoolClock.h"
#include "Sandbox/Service.h"

#include <httplib.h>

#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

namespace sandbox {

namespace {
constexpr size_t kKeptRequests = 10000;
constexpr size_t kMaxBody = 48 * 1024 * 1024;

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
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

bool isPictureName(const std::string& name)
{
    // 32 hexadecimal digits and an extension: nothing that could leave the pictures folder.
    if (name.size() != 36)
        return false;
    for (size_t i = 0; i < 32; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    std::string ext = name.substr(32);
    return ext == ".jpg" || ext == ".png";
}
} // namespace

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
    std::unique_ptr<httplib::Server> campus;
    std::unique_ptr<httplib::Server> rollCall;
    std::thread campusThread, rollCallThread;
    int campusPort = 0, rollCallPort = 0;
    std::string urlHost;

    mutable std::mutex logMutex;
    std::deque<RecordedRequest> log;
    std::ofstream logFile;

    void record(RecordedRequest r);
    void serveApi(const std::string& interfaceField, httplib::Response& res, Host host);
    void install(httplib::Server& server, const std::string& prefix, Host host, bool withDevEndpoints);
    bool listen(httplib::Server& server, int wanted, int& port, std::thread& thread);
};

void Server::Impl::record(RecordedRequest r)
{
    std::lock_guard lock(logMutex);
    if (logFile.is_open()) {
        core::Value line { { "host", r.host }, { "function", r.function }, { "param", r.param }, { "status", r.status },
            { "state", r.reply.value("state", core::Value()) } };
        if (line["param"].is_object() && line["param"].contains("userKey"))
            line["param"]["userKey"] = "***";
        logFile << line.dump() << '\n';
        logFile.flush();
    }
    log.push_back(std::move(r));
    while (log.size() > kKeptRequests)
        log.pop_front();
}

void Server::Impl::serveApi(const std::string& interfaceField, httplib::Response& res, Host host)
{
    RecordedRequest rec;
    rec.host = std::string(hostName(host));
    auto finish = [&](int status, core::Value body) {
        sendJson(res, status, body);
        rec.status = status;
        rec.reply = std::move(body);
        record(std::move(rec));
    };
    try {
        auto decoded = decodeInterface(interfaceField);
        if (auto* why = std::get_if<std::string>(&decoded))
            return finish(400, refused(*why));
        auto& env = std::get<Envelope>(decoded);
        rec.function = env.function;
        rec.param = env.param;
        const FunctionInfo* f = findFunction(env.function);
        if (!f)
            return finish(400, refused("unknown function \"" + env.function + "\""));
        for (auto field : f->passwordFields)
            if (rec.param.contains(field))
                rec.param[std::string(field)] = "***";
        if (f->host != host)
            return finish(400, refused("\"" + env.function + "\" is served by the " + std::string(hostName(f->host)) + " host"));
        std::optional<Session> session;
        if (f->carriesUserKey) {
            session = service->session(core::textAt(env.param, "userKey"));
            if (!session)
                return finish(200, refused("登录已失效，请重新登录"));
        }
        finish(200, service->call(*f, env.param, session));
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
        std::string body;
        reader([&](const char* data, size_t length) {
            if (body.size() + length > kMaxBody)
                return false;
            body.append(data, length);
            return true;
        });
        std::string field = req.has_param("interface") ? req.get_param_value("interface") : std::string();
        if (auto fromBody = formField(body, "interface"))
            field = std::move(*fromBody);
        serveApi(field, res, host);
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
            if (auto body = core::parseJson(req.body); body && body->is_object()) {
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
            sendJson(res, 200, service->face(fields, image));
        } catch (const std::exception& e) {
            sendJson(res, 500, core::Value { { "ret", 10500 }, { "rst", e.what() } });
        }
    });
}

bool Server::Impl::listen(httplib::Server& server, int wanted, int& port, std::thread& thread)
{
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_payload_max_length(kMaxBody);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(1000);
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
    thread = std::thread([&server] { server.listen_after_bind(); });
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
    stop();
    m = std::make_unique<Impl>();
    m->options = options;
    auto fail = [&](const std::string& why) {
        m->error = why;
        core::log::error("sandbox", why);
        stop();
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
        auto keyFile = options.keyFile.empty() ? m->dataDir / "sandbox_rsa.pem" : options.keyFile;
        m->key = KeyPair::loadOrCreate(keyFile, options.keyFile.empty(), &why);
        if (!m->key)
            return fail(why);
        m->db = Database::open(m->dataDir / "sandbox.sqlite", !m->ownsDataDir, &why);
        if (!m->db)
            return fail("cannot open the database: " + why);
        m->clock = std::make_unique<SchoolClock>(options.timeZone);
        if (options.clock)
            m->clock->set(*options.clock, options.clockRunning);
        m->service = std::make_unique<Service>(*m->db, *m->clock, *m->key, m->dataDir / "pictures");
        m->service->setFaceCheck(options.faceCheck);
        m->service->prepare();
        m->relay = std::make_unique<Relay>(*m->db, *m->service, m->dataDir / "im-files");
        if (!options.requestLogFile.empty()) {
            m->logFile.open(options.requestLogFile, std::ios::app);
            if (!m->logFile)
                return fail("cannot open the request log " + options.requestLogFile.string());
        }

        m->urlHost = options.host == "0.0.0.0" || options.host.empty() ? "127.0.0.1" : options.host;
        if (m->urlHost.find(':') != std::string::npos)
            m->urlHost = "[" + m->urlHost + "]";
        m->campus = std::make_unique<httplib::Server>();
        if (options.separateHosts) {
            m->rollCall = std::make_unique<httplib::Server>();
            m->install(*m->campus, "", Host::Campus, true);
            m->install(*m->rollCall, "", Host::RollCall, false);
        } else {
            m->install(*m->campus, "/campus", Host::Campus, true);
            m->install(*m->campus, "/rollcall", Host::RollCall, false);
        }
        if (!m->listen(*m->campus, options.port, m->campusPort, m->campusThread))
            return fail("cannot listen on " + options.host + ":" + std::to_string(options.port));
        if (m->rollCall && !m->listen(*m->rollCall, options.rollCallPort, m->rollCallPort, m->rollCallThread))
            return fail("cannot listen on " + options.host + ":" + std::to_string(options.rollCallPort));
        m->service->setPictureBaseUrl(rootUrl() + "/pic/");
        m->service->setWebSiteUrl(webSiteUrl());
        for (auto* s : { m->campus.get(), m->rollCall.get() })
            while (s && !s->is_running())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    } catch (const std::exception& e) {
        return fail(std::string("the sandbox could not start: ") + e.what());
    }
}

void Server::stop()
{
    if (!m)
        return;
    if (m->relay)
        m->relay->shutdown();
    for (auto* s : { m->campus.get(), m->rollCall.get() })
        if (s)
            s->stop();
    if (m->campusThread.joinable())
        m->campusThread.join();
    if (m->rollCallThread.joinable())
        m->rollCallThread.join();
    m->campus.reset();
    m->rollCall.reset();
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
    return m->relay.get();
}

std::string Server::faceServiceUrl() const
{
    return rootUrl() + "/face";
}

int Server::port() const
{
    return m->campusPort;
}

std::string Server::publicKey() const
{
    return m->key ? m->key->publicKeyText() : std::string();
}

std::filesystem::path Server::publicKeyPath() const
{
    return m->key ? m->key->publicKeyPath() : std::filesystem::path();
}

std::filesystem::path Server::dataDirectory() const
{
    return m->dataDir;
}

std::optional<std::string> Server::decryptPasswordField(const std::string& field) const
{
    if (!m->key)
        return std::nullopt;
    return sandbox::decryptPasswordField(*m->key, field);
}

void Server::setClock(core::Date moment, bool running)
{
    if (!m->clock)
        return;
    m->clock->set(moment, running);
    if (m->service)
        m->service->ensureLessonsAround(moment);
}

void Server::followProcessClock()
{
    if (!m->clock)
        return;
    m->clock->follow();
    if (m->service)
        m->service->ensureLessonsAround(m->clock->now());
}

core::Date Server::now() const
{
    return m->clock ? m->clock->now() : core::Date::now();
}

void Server::setFaceCheck(bool on)
{
    if (m->service)
        m->service->setFaceCheck(on);
}

std::vector<RecordedRequest> Server::requests() const
{
    std::lock_guard lock(m->logMutex);
    return { m->log.begin(), m->log.end() };
}

void Server::clearRequests()
{
    std::lock_guard lock(m->logMutex);
    m->log.clear();
}

std::optional<std::string> Server::smsCodeFor(const std::string& phone) const
{
    return m->service ? m->service->smsCodeFor(phone) : std::nullopt;
}

std::vector<std::string> Server::implementedFunctions()
{
    return Service::implemented();
}

} // namespace sandbox
