// The server's HTTP routes: the platform's API on each host, the web pages, the face service, the
// pictures and the development routes, and the listeners' settings.

#include "Sandbox/ServerImpl.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Sandbox/base/Catalogue.h"
#include "Sandbox/base/Crypto.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/Memory.h"
#include "Sandbox/base/Pictures.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/http/Connections.h"
#include "Sandbox/http/Envelope.h"
#include "Sandbox/http/RequestHead.h"
#include "Sandbox/hub/Service.h"
#include "Sandbox/relay/Relay.h"
#include "Sandbox/services/Pages.h"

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
// A client must send each part of its request within this many seconds (and the whole of its
// request line and headers within Options::headerSeconds).
constexpr time_t kReadTimeout = 5;
// A body refused for the budget of bodies being received.
constexpr const char* kBodiesOverBudget = "the sandbox is receiving as many request bodies as it can hold: try again shortly";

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
} // namespace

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
    Service::Caller& caller)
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
                return finish(200, refused(std::string(protocol::kSessionEndedInfo)));
        }
        // The caller's address: wrong passwords are counted by it as well as by account, unless the
        // client brings a device cookie the account signed in on.
        core::Value reply = service->call(*f, env.param, session, pictureBase, caller);
        for (const auto& cookie : caller.setCookies)
            res.set_header("Set-Cookie", cookie);
        finish(200, std::move(reply));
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
        const uint64_t declared = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
        bool overLimit = false;
        bool complete = reader([&](const char* data, size_t length) {
            if (body.size() + length > kMaxBody) {
                overLimit = true;
                return false;
            }
            appendBody(body, data, length, declared);
            return true;
        });
        if (overLimit)
            return refuseLarge();
        if (!complete) {
            res.set_header("Connection", "close");
            if (bodyOverBudget())
                return sendJson(res, 503, refused(kBodiesOverBudget));
            const char* broken = bodyFramingFault();
            return sendJson(res, 400, refused(broken ? broken : "the request body ended early"));
        }
        bool large = body.size() > kLargeBody;
        {
            std::string field = req.has_param("interface") ? req.get_param_value("interface") : std::string();
            if (auto fromBody = formField(body, "interface"))
                field = std::move(*fromBody);
            std::string().swap(body);
            Service::Caller caller;
            caller.address = req.remote_addr;
            for (size_t i = 0, n = req.get_header_value_count("Cookie"); i < n; ++i)
                for (auto& [name, value] : Service::cookiesOf(req.get_header_value("Cookie", i)))
                    caller.cookies.emplace(name, std::move(value));
            serveApi(field, res, host, pictureBaseFor(req, host), caller);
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
    // The face service reads its form itself, as the API does: the HTTP library's own parser answers a
    // form over 8 KB (a picture in base64) with an empty 413. A multipart form's parts are taken as they
    // come, without the library's copy of the whole body beside them.
    server.Post("/face", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        try {
            uint64_t declared = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
            if (declared > kMaxBody) {
                // The rest of the body is not read: the connection ends with this answer.
                res.set_header("Connection", "close");
                return sendJson(res, 413, tooLarge());
            }
            constexpr std::array<const char*, 9> kNames { "sst", "appid", "auth_id", "property", "gid", "wait_time", "app_key", "token", "image" };
            // The first part or form field of each name.
            std::map<std::string, std::string> sent;
            bool multipart = req.is_multipart_form_data();
            bool complete;
            if (multipart) {
                std::string* part = nullptr;
                complete = reader(
                    [&](const httplib::MultipartFormData& header) {
                        auto [it, added] = sent.try_emplace(header.name);
                        part = added ? &it->second : nullptr;
                        return true;
                    },
                    [&](const char* data, size_t length) {
                        if (part)
                            part->append(data, length);
                        return true;
                    });
            } else {
                std::string body;
                complete = reader([&](const char* data, size_t length) {
                    appendBody(body, data, length, declared);
                    return true;
                });
                for (const char* name : kNames)
                    if (auto value = formField(body, name))
                        sent.emplace(name, std::move(*value));
            }
            if (!complete) {
                res.set_header("Connection", "close");
                if (bodyOverBudget())
                    return sendJson(res, 503, refused(kBodiesOverBudget));
                return sendJson(res, 400, refused(multipart ? "the multipart form could not be read" : "the request body ended early"));
            }
            // What the body does not hold may come in the address's query.
            auto field = [&](const char* name) -> std::optional<std::string> {
                if (auto it = sent.find(name); it != sent.end())
                    return it->second;
                if (req.has_param(name))
                    return req.get_param_value(name);
                return std::nullopt;
            };
            std::map<std::string, std::string> fields;
            for (const char* k : { "sst", "appid", "auth_id", "property", "gid", "wait_time" })
                if (auto value = field(k))
                    fields[k] = std::move(*value);
            // A multipart form sends the picture as it is, a form in base64.
            std::string image;
            if (auto it = sent.find("image"); it != sent.end() && multipart)
                image = std::move(it->second);
            else if (auto encoded = field("image"))
                image = core::base64Decode(*encoded, true).value_or(std::string());
            sent.erase("image");
            Service::FaceCaller caller;
            caller.keyed = sameSecret(field("app_key").value_or(std::string()), faceKey);
            if (std::string token = field("token").value_or(std::string()); !token.empty())
                caller.session = service->session(token);
            sendJson(res, 200, service->face(fields, image, caller));
            served.fetch_add(1, std::memory_order_relaxed);
        } catch (const std::exception& e) {
            sendJson(res, 500, core::Value { { "ret", 10500 }, { "rst", e.what() } });
        }
    });
}

bool Server::Impl::bind(httplib::Server& server, int wanted, int& port, std::string& why)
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
    // What the HTTP library refuses by itself comes without a body (a body over the limit on a route
    // that leaves reading it to the library, one cut short, an address no route answers): its clients
    // read {"state": -1, ...} like every other refusal. An answer a route wrote is left as it is, and so
    // is a range past a page's end (416), whose headers the library writes for the page.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty() || res.content_provider_ || res.status == 416)
            return httplib::Server::HandlerResponse::Unhandled;
        // A body the library read for a route stopped where the budget of bodies ran out.
        if (res.status == 400 && bodyOverBudget()) {
            sendJson(res, 503, refused(kBodiesOverBudget));
            return httplib::Server::HandlerResponse::Handled;
        }
        const char* why = res.status == 404 ? "nothing is served at this address"
            : res.status == 413             ? nullptr
            : res.status == 405             ? "this address does not take this method"
            : res.status >= 500             ? "the sandbox could not handle the request"
                                            : "the request could not be read";
        sendJson(res, res.status, why ? refused(why) : tooLarge());
        return httplib::Server::HandlerResponse::Handled;
    }));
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
    // The library's own option lets a second program bind a port that one listens on already
    // (SO_REUSEPORT): both would listen, and the system would hand each new connection to either,
    // another sandbox's clock and key answering some of a phone's requests. Only a port that nothing
    // listens on is taken; SO_REUSEADDR still lets a sandbox start again on its port at once, while
    // the connections the one before it had are closing there.
    server.set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    errno = 0;
    bool bound = false;
    if (wanted == 0) {
        port = server.bind_to_any_port(options.host);
        bound = port > 0;
    } else {
        bound = server.bind_to_port(options.host, wanted);
        port = wanted;
    }
    if (!bound) {
        int error = errno;
        why = error == EADDRINUSE ? ": another program uses that port"
            : error != 0          ? std::string(": ") + std::strerror(error)
                                  : "";
        return false;
    }
    widenBacklog(port);
    return true;
}

} // namespace sandbox
