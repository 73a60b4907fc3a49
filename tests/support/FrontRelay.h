#pragma once
// A messaging relay in front of the sandbox's: every operation is handed to the sandbox's relay
// in-process, and the test decides which answers are spoiled on their way back to the phone, or
// holds a request unanswered (the phone's process may die meanwhile).

#include "Platform/Core/Value.h"
#include "Sandbox/relay/Relay.h"
#include "LoopbackServer.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestro::testing {

// How a reply of the relay can go wrong on its way to the phone.
enum class RelayFault {
    None,
    CutShort,       // the connection drops half way through the answer
    GatewayPage,    // a proxy's error page with its error status
    PageWithOk,     // a proxy's HTML page with status 200
    ForeignJson,    // JSON with status 200 that is not the relay's answer
    ErrorStatus,    // the relay's answer under a gateway's error status
    TooLarge,       // a well-formed answer too large to take in
    UnreadableEvent // the relay's whole answer, one of whose events the phone cannot read
};

class FrontRelay {
public:
    using Spoil = std::function<RelayFault(const std::string& operation, const std::string& answer)>;

    explicit FrontRelay(sandbox::Relay& relay)
    {
        m_http.server.Post(R"(/im/([A-Za-z]+(?:/[A-Za-z]+)?))", [this, &relay](const httplib::Request& req, httplib::Response& res) {
            std::string op = req.matches[1].str();
            auto auth = req.get_header_value("Authorization");
            auto body = core::parseJson(req.body).value_or(core::Value::object());
            // Short polls: stopping never waits long for one held open.
            if (body.is_object() && body.contains("wait"))
                body["wait"] = 1;
            std::optional<bool> held; // whether the relay gets the held request
            unsigned long long releases = 0;
            bool cutOff = false;
            {
                std::lock_guard lock(m_mutex);
                m_asked.push_back({ op, body });
                cutOff = m_cutOff && m_cutOff(op);
                if (m_hold && m_hold->first == op) {
                    held = m_hold->second;
                    m_hold.reset();
                    ++m_held;
                    releases = m_releases;
                }
            }
            if (cutOff || (held && !*held)) {
                if (held)
                    waitForRelease(releases);
                res.status = 502;
                return res.set_content("<html><body>502 Bad Gateway</body></html>", "text/html");
            }
            auto relayed = relay.handle(op, body, auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : "");
            {
                std::lock_guard lock(m_mutex);
                if (auto r = m_rewrites.find(op); r != m_rewrites.end())
                    r->second(relayed);
            }
            auto answer = relayed.dump();
            if (held)
                waitForRelease(releases);
            RelayFault fault = RelayFault::None;
            {
                std::lock_guard lock(m_mutex);
                if (m_spoil)
                    fault = m_spoil(op, answer);
            }
            switch (fault) {
            case RelayFault::None:
                break;
            case RelayFault::CutShort: {
                auto whole = std::make_shared<std::string>(answer);
                res.set_content_provider(whole->size(), "application/json", [whole](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset > 0)
                        return false;
                    sink.write(whole->data(), whole->size() / 2);
                    return true;
                });
                return;
            }
            case RelayFault::GatewayPage:
                res.status = 502;
                return res.set_content("<html><body>502 Bad Gateway</body></html>", "text/html");
            case RelayFault::PageWithOk:
                return res.set_content("<html><body>请先登录校园网</body></html>", "text/html");
            case RelayFault::ForeignJson:
                answer = R"({"message":"upstream timed out"})";
                break;
            case RelayFault::ErrorStatus:
                res.status = 502;
                break;
            case RelayFault::TooLarge: {
                // Handed over from a provider of known length: a body set whole is compressed for a
                // client that accepts it, at the server's slowest setting, which for these megabytes
                // takes seconds of a busy machine before the phone sees a byte.
                answer.insert(1, "\"padding\":\"" + std::string(5 * 1024 * 1024, ' ') + "\",");
                auto whole = std::make_shared<std::string>(std::move(answer));
                res.set_content_provider(whole->size(), "application/json", [whole](size_t offset, size_t length, httplib::DataSink& sink) {
                    sink.write(whole->data() + offset, std::min(length, whole->size() - offset));
                    return true;
                });
                return;
            }
            case RelayFault::UnreadableEvent: {
                auto whole = core::parseJson(answer).value_or(core::Value::object());
                if (whole.contains("events") && whole["events"].is_array())
                    for (auto& e : whole["events"])
                        if (e.dump().find("毒药") != std::string::npos)
                            e["message"] = "毒药";
                answer = whole.dump();
                break;
            }
            }
            res.set_content(answer, "application/json");
        });
        m_http.start();
    }
    ~FrontRelay()
    {
        // Nothing held keeps the server from stopping.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_released.notify_all();
    }
    FrontRelay(const FrontRelay&) = delete;
    FrontRelay& operator=(const FrontRelay&) = delete;

    void spoil(Spoil fn)
    {
        std::lock_guard lock(m_mutex);
        m_spoil = std::move(fn);
    }
    // The relay's answers to `operation` are changed by `fn` before they leave: what the test needs
    // the relay to say (a list it cannot make itself).
    void rewrite(const std::string& operation, std::function<void(core::Value& answer)> fn)
    {
        std::lock_guard lock(m_mutex);
        m_rewrites[operation] = std::move(fn);
    }
    // Requests whose operation `fn` names never reach the relay: a gateway's error page answers them.
    void cutOff(std::function<bool(const std::string& operation)> fn)
    {
        std::lock_guard lock(m_mutex);
        m_cutOff = std::move(fn);
    }
    // The next request of `operation` waits unanswered until release(). With `handedOver` the relay
    // has it before it waits (and its answer is sent when released); without, the relay never sees
    // it and the release answers it with a gateway's error.
    void holdNext(const std::string& operation, bool handedOver)
    {
        std::lock_guard lock(m_mutex);
        m_hold = { operation, handedOver };
    }
    // Requests waiting unanswered now.
    int held()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        ++m_releases;
        m_released.notify_all();
    }
    std::string url() const { return m_http.url("/im/"); }
    // How many requests of the operation came.
    size_t asked(const std::string& operation)
    {
        std::lock_guard lock(m_mutex);
        return static_cast<size_t>(std::count_if(m_asked.begin(), m_asked.end(), [&](const auto& a) { return a.first == operation; }));
    }
    // Whether any request of the operation asked the relay to skip an event.
    bool askedToSkip(const std::string& operation)
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_asked.begin(), m_asked.end(), [&](const auto& a) { return a.first == operation && core::boolAt(a.second, "skip"); });
    }

private:
    // Until a release after the hold was taken (`seen` releases before it).
    void waitForRelease(unsigned long long seen)
    {
        std::unique_lock lock(m_mutex);
        m_released.wait(lock, [&] { return m_stopping || m_releases != seen; });
        --m_held;
    }

    std::mutex m_mutex;
    std::condition_variable m_released;
    Spoil m_spoil;
    std::function<bool(const std::string&)> m_cutOff;
    std::map<std::string, std::function<void(core::Value&)>> m_rewrites;
    std::optional<std::pair<std::string, bool>> m_hold;
    int m_held = 0;
    unsigned long long m_releases = 0;
    bool m_stopping = false;
    std::vector<std::pair<std::string, core::Value>> m_asked;
    LoopbackServer m_http;
};

} // namespace kestro::testing
