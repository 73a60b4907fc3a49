#pragma once
// A proxy in front of the sandbox's API, as a school's network may put one between the phone and the
// platform: each request is handed on and its answer handed back, but for the function the test
// names. A request of that function waits at the proxy until the test lets it go (the sandbox has not
// seen it yet); then it reaches the sandbox, which takes it, and its answer is lost on the way back (a
// gateway's 502). The phone that sent it never hears what became of it, whether it is still running
// then or was ended meanwhile. The answers of another function it may hold instead: such a request
// reaches the sandbox at once, and its answer waits at the proxy until the test lets it go (a slow
// way back), then reaches the phone as the sandbox gave it.

#include "LoopbackServer.h"
#include "Sandbox/http/Envelope.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <variant>

namespace kestro::testing {

class LosingProxy {
public:
    // `upstream` is the sandbox's origin, "http://127.0.0.1:P".
    explicit LosingProxy(std::string upstream) : m_upstream(std::move(upstream))
    {
        m_http.server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::string function;
            if (req.has_param("interface")) {
                auto decoded = sandbox::decodeInterface(req.get_param_value("interface"));
                if (auto* envelope = std::get_if<sandbox::Envelope>(&decoded))
                    function = envelope->function;
            }
            bool lose = false;
            {
                std::unique_lock lock(m_mutex);
                if (!function.empty() && function == m_lost) {
                    lose = true;
                    ++m_held;
                    unsigned long long seen = m_letGo;
                    m_changed.notify_all();
                    m_changed.wait(lock, [&] { return m_letGo != seen || m_ending; });
                    --m_held;
                }
            }
            httplib::Client upstream(m_upstream);
            upstream.set_read_timeout(60, 0);
            httplib::Headers headers;
            if (req.has_header("Cookie"))
                headers.emplace("Cookie", req.get_header_value("Cookie"));
            auto answer = upstream.Post(req.path, headers, req.body, req.get_header_value("Content-Type"));
            if (!function.empty() && !lose) {
                std::unique_lock lock(m_mutex);
                if (function == m_late) {
                    ++m_answersHeld;
                    unsigned long long seen = m_letGo;
                    m_changed.notify_all();
                    m_changed.wait(lock, [&] { return m_letGo != seen || m_ending; });
                    --m_answersHeld;
                }
            }
            if (lose || !answer) {
                std::lock_guard lock(m_mutex);
                m_answersLost += lose && answer ? 1 : 0;
                m_changed.notify_all();
                res.status = 502;
                return res.set_content("<html><body>502 Bad Gateway</body></html>", "text/html");
            }
            res.status = answer->status;
            for (const auto& [name, value] : answer->headers)
                if (name == "Set-Cookie")
                    res.headers.emplace(name, value);
            res.set_content(answer->body, answer->get_header_value("Content-Type"));
        });
        m_http.start();
    }
    ~LosingProxy()
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        m_changed.notify_all();
    }
    LosingProxy(const LosingProxy&) = delete;
    LosingProxy& operator=(const LosingProxy&) = delete;

    // The proxy's address of `path` ("/campus/", "/rollcall/").
    std::string url(const std::string& path) const { return m_http.url(path); }
    // Requests of `function` wait to be let go, and their answers are lost.
    void loseAnswersOf(std::string function)
    {
        std::lock_guard lock(m_mutex);
        m_lost = std::move(function);
    }
    // The answers of `function` wait at the proxy to be let go, then reach the phone.
    void holdAnswersOf(std::string function)
    {
        std::lock_guard lock(m_mutex);
        m_late = std::move(function);
    }
    // Answers waiting at the proxy now.
    int answersHeld() const
    {
        std::lock_guard lock(m_mutex);
        return m_answersHeld;
    }
    // Requests waiting at the proxy now; answers the sandbox gave that were lost.
    int held() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    int answersLost() const
    {
        std::lock_guard lock(m_mutex);
        return m_answersLost;
    }
    // The requests waiting go on to the sandbox, and the answers waiting to the phone.
    void letGo()
    {
        std::lock_guard lock(m_mutex);
        ++m_letGo;
        m_changed.notify_all();
    }

private:
    std::string m_upstream;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_lost;
    std::string m_late;
    int m_held = 0;
    int m_answersHeld = 0;
    int m_answersLost = 0;
    unsigned long long m_letGo = 0;
    bool m_ending = false;
    // Declared last, so it ends first: it stops (its held requests let go) while what they wait on lives.
    LoopbackServer m_http;
};

} // namespace kestro::testing
