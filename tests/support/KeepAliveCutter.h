#pragma once
// A loopback HTTP/1.1 server that keeps its clients' connections open between requests, as servers,
// gateways and proxies do (the suite's httplib servers close each connection after one answer, which
// hides what a client does when a connection it kept dies). Each request is read whole and counted
// under a name (its path, or what the test's namer makes of it); for the names the test picks, the
// next requests are taken and then their connection is closed before a byte of the answer, as a
// gateway's time-out or a dropped link does. Without an upstream it answers {"state":1} itself; with
// one (the sandbox's origin) it hands every request on and its answer back, a cut one included, whose
// answer is then lost. A request of a name it drops is never handed on (the platform never sees it)
// and its connection is closed, as a link that dies on the way there does; one it fails is answered
// 502 by the proxy itself, as a gateway that never reached the platform does; one of a name it holds
// waits at the proxy, not handed on yet, until the test lets it go, and then goes on as any other,
// its answer lost when its client is gone.

#include <httplib.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestro::testing {

class KeepAliveCutter {
public:
    // The name a request is counted and cut by, from its path and body.
    using Namer = std::function<std::string(const std::string& path, const std::string& body)>;

    explicit KeepAliveCutter(std::string upstream = {}, Namer namer = {})
        : m_upstream(std::move(upstream))
        , m_namer(std::move(namer))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 64) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        m_acceptor = std::thread([this] { accept(); });
    }
    ~KeepAliveCutter()
    {
        if (m_acceptor.joinable()) {
            (void)!::write(m_stop[1], "x", 1);
            m_acceptor.join();
        }
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_changed.notify_all();
            for (int fd : m_open)
                ::shutdown(fd, SHUT_RDWR);
            threads.swap(m_threads);
        }
        for (auto& thread : threads)
            thread.join();
        for (int fd : { m_listener, m_stop[0], m_stop[1] })
            if (fd >= 0)
                ::close(fd);
    }
    KeepAliveCutter(const KeepAliveCutter&) = delete;
    KeepAliveCutter& operator=(const KeepAliveCutter&) = delete;

    bool listening() const { return m_port > 0; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // The next `times` requests of that name lose their answer.
    void cut(const std::string& name, int times = 1)
    {
        std::lock_guard lock(m_mutex);
        m_cuts[name] = times;
    }
    // Requests of that name read whole so far (the cut ones too), and connections accepted.
    int count(const std::string& name) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_counts.find(name);
        return it == m_counts.end() ? 0 : it->second;
    }
    int connections() const
    {
        std::lock_guard lock(m_mutex);
        return m_connections;
    }
    // The next `times` requests of that name never reach the upstream, and get no answer.
    void drop(const std::string& name, int times = 1)
    {
        std::lock_guard lock(m_mutex);
        m_drops[name] = times;
    }
    // The next `times` requests of that name never reach the upstream, and are answered 502.
    void fail(const std::string& name, int times = 1)
    {
        std::lock_guard lock(m_mutex);
        m_fails[name] = times;
    }
    // Once a request named `after` has been read, the next `times` requests of `name` lose their
    // answer (those before it are answered).
    void cutAfter(const std::string& after, const std::string& name, int times)
    {
        std::lock_guard lock(m_mutex);
        m_cutsArmed[after] = { name, times };
    }
    // Once a request named `after` has been read, requests of `name` are held (as hold() does) until
    // release(): for a test that acts while a look is under way.
    void holdAfter(const std::string& after, const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        m_holdsArmed[after] = name;
    }
    int holding() const { return held(); }
    // Stops every hold, armed or not, and lets the requests waiting go on.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_holds.clear();
        m_holdsArmed.clear();
        ++m_letGo;
        m_changed.notify_all();
    }
    // Requests of that name wait at the proxy until letGo() (from now until stopHolding()).
    void hold(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        m_holds.insert(name);
    }
    void stopHolding(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        m_holds.erase(name);
    }
    // Requests waiting at the proxy now.
    int held() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    // Every request waiting goes on to the upstream; answered() counts it once its answer is back.
    void letGo()
    {
        std::lock_guard lock(m_mutex);
        ++m_letGo;
        m_changed.notify_all();
    }
    // Requests of that name whose answer came back from the upstream (handed to their client or lost).
    int answered(const std::string& name) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_answered.find(name);
        return it == m_answered.end() ? 0 : it->second;
    }

private:
    void accept()
    {
        for (;;) {
            pollfd fds[2] { { m_listener, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents)
                return;
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                ::close(fd);
                continue;
            }
            ++m_connections;
            m_open.push_back(fd);
            m_threads.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Reads requests off one connection until the client closes it, a request is cut, or the server
    // stops.
    void serve(int fd)
    {
        std::string buffer;
        auto fill = [&] {
            char chunk[16384];
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<size_t>(n));
            return true;
        };
        for (bool open = true; open;) {
            size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
                if (!fill())
                    return finish(fd);
            std::string head = buffer.substr(0, end + 2);
            size_t length = 0;
            std::map<std::string, std::string> headers;
            for (size_t at = head.find("\r\n") + 2; at < head.size();) {
                size_t lineEnd = head.find("\r\n", at);
                std::string line = head.substr(at, lineEnd - at);
                at = lineEnd + 2;
                auto colon = line.find(':');
                if (colon == std::string::npos)
                    continue;
                std::string name = line.substr(0, colon);
                for (auto& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                auto value = line.find_first_not_of(' ', colon + 1);
                headers[name] = value == std::string::npos ? "" : line.substr(value);
            }
            if (headers.contains("content-length"))
                length = std::stoul(headers["content-length"]);
            while (buffer.size() < end + 4 + length)
                if (!fill())
                    return finish(fd);
            std::string body = buffer.substr(end + 4, length);
            buffer.erase(0, end + 4 + length);
            std::string target = head.substr(head.find(' ') + 1);
            std::string path = target.substr(0, target.find_first_of(" ?"));
            open = answer(fd, path, headers, body);
        }
        finish(fd);
    }

    // Counts the request, hands it on when there is an upstream, and answers it unless it is cut;
    // whether the connection stays open.
    bool answer(int fd, const std::string& path, std::map<std::string, std::string>& headers, const std::string& body)
    {
        std::string name = m_namer ? m_namer(path, body) : path;
        bool cut = false, failed = false;
        {
            std::unique_lock lock(m_mutex);
            ++m_counts[name];
            if (auto armed = m_cutsArmed.find(name); armed != m_cutsArmed.end()) {
                m_cuts[armed->second.first] = armed->second.second;
                m_cutsArmed.erase(armed);
            }
            if (auto armed = m_holdsArmed.find(name); armed != m_holdsArmed.end()) {
                m_holds.insert(armed->second);
                m_holdsArmed.erase(armed);
            }
            if (auto it = m_drops.find(name); it != m_drops.end() && it->second > 0) {
                --it->second;
                return false;
            }
            if (m_holds.contains(name)) {
                ++m_held;
                unsigned long long seen = m_letGo;
                m_changed.wait(lock, [&] { return m_letGo != seen || m_stopping; });
                --m_held;
                if (m_stopping)
                    return false;
            }
            if (auto it = m_cuts.find(name); it != m_cuts.end() && it->second > 0) {
                --it->second;
                cut = true;
            } else if (auto f = m_fails.find(name); f != m_fails.end() && f->second > 0) {
                --f->second;
                failed = true;
            }
        }
        int status = 200;
        std::string type = "application/json", reply = R"({"state":1})", cookies;
        if (failed) {
            status = 502;
            type = "text/html";
            reply = "<html>502 Bad Gateway</html>";
        } else if (!m_upstream.empty()) {
            httplib::Client upstream(m_upstream);
            upstream.set_read_timeout(60, 0);
            httplib::Headers forwarded;
            if (headers.contains("cookie"))
                forwarded.emplace("Cookie", headers["cookie"]);
            // The messaging relay's session.
            if (headers.contains("authorization"))
                forwarded.emplace("Authorization", headers["authorization"]);
            auto result = upstream.Post(path, forwarded, body, headers["content-type"]);
            if (!result) {
                status = 502;
                type = "text/html";
                reply = "<html>502 Bad Gateway</html>";
            } else {
                status = result->status;
                type = result->get_header_value("Content-Type");
                reply = result->body;
                for (const auto& [header, value] : result->headers)
                    if (header == "Set-Cookie")
                        cookies += "Set-Cookie: " + value + "\r\n";
            }
            std::lock_guard lock(m_mutex);
            ++m_answered[name];
        }
        if (cut)
            return false;
        std::string out = "HTTP/1.1 " + std::to_string(status) + " OK\r\nContent-Type: " + type + "\r\n" + cookies
            + "Content-Length: " + std::to_string(reply.size()) + "\r\n\r\n" + reply;
        return ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
    }

    void finish(int fd)
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_open, fd);
        ::close(fd);
    }

    std::string m_upstream;
    Namer m_namer;
    int m_listener { -1 };
    int m_stop[2] { -1, -1 };
    int m_port { 0 };
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    bool m_stopping { false };
    std::vector<int> m_open;
    std::vector<std::thread> m_threads;
    std::map<std::string, int> m_cuts;
    std::map<std::string, int> m_drops;
    std::map<std::string, int> m_fails;
    std::map<std::string, std::pair<std::string, int>> m_cutsArmed;
    std::map<std::string, std::string> m_holdsArmed;
    std::set<std::string> m_holds;
    std::condition_variable m_changed;
    unsigned long long m_letGo { 0 };
    int m_held { 0 };
    std::map<std::string, int> m_counts;
    std::map<std::string, int> m_answered;
    int m_connections { 0 };
};

} // namespace kestro::testing
