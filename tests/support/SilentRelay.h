#pragma once
// A messaging relay that takes every connection and reads every request, and never answers one: what
// a phone sees of a relay whose machine hangs behind a live port. It tells which requests came and how
// many connections still hold a request unanswered (the phone has not given up on them).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestro::testing {

class SilentRelay {
public:
    SilentRelay()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 64) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(m_wake) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~SilentRelay()
    {
        if (m_thread.joinable()) {
            char stop = 1;
            (void)!::write(m_wake[1], &stop, 1);
            m_thread.join();
        }
        for (auto& c : m_connections)
            if (c.fd >= 0)
                ::close(c.fd);
        for (int fd : { m_listen, m_wake[0], m_wake[1] })
            if (fd >= 0)
                ::close(fd);
    }
    SilentRelay(const SilentRelay&) = delete;
    SilentRelay& operator=(const SilentRelay&) = delete;

    bool listening() const { return m_port != 0; }
    // The relay's address as the messaging client takes it.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/im/"; }
    // The operations of the requests that came, in order ("login", "buddy/add").
    std::vector<std::string> operations() const
    {
        std::lock_guard lock(m_mutex);
        return m_operations;
    }
    size_t asked(const std::string& operation) const
    {
        auto ops = operations();
        return static_cast<size_t>(std::count(ops.begin(), ops.end(), operation));
    }
    // Connections holding a request that the phone has not closed.
    int held() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count_if(m_connections.begin(), m_connections.end(), [](const Connection& c) {
            return c.fd >= 0 && c.requests > 0;
        }));
    }

private:
    struct Connection {
        int fd = -1;
        std::string data;
        int requests = 0;
    };

    void serve()
    {
        for (;;) {
            std::vector<pollfd> fds { { m_wake[0], POLLIN, 0 }, { m_listen, POLLIN, 0 } };
            std::vector<size_t> which;
            {
                std::lock_guard lock(m_mutex);
                for (size_t i = 0; i < m_connections.size(); ++i)
                    if (m_connections[i].fd >= 0) {
                        fds.push_back({ m_connections[i].fd, POLLIN, 0 });
                        which.push_back(i);
                    }
            }
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                return;
            std::lock_guard lock(m_mutex);
            if (fds[1].revents & POLLIN) {
                int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd >= 0)
                    m_connections.push_back({ fd, {}, 0 });
            }
            for (size_t k = 0; k < which.size(); ++k) {
                if (!fds[k + 2].revents)
                    continue;
                auto& c = m_connections[which[k]];
                char buffer[4096];
                ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(c.fd);
                    c.fd = -1;
                    continue;
                }
                c.data.append(buffer, static_cast<size_t>(n));
                // Each request line names its operation: "POST /im/buddy/add HTTP/1.1".
                for (size_t at; (at = c.data.find("POST /im/")) != std::string::npos;) {
                    size_t end = c.data.find(' ', at + 9);
                    if (end == std::string::npos)
                        break;
                    m_operations.push_back(c.data.substr(at + 9, end - at - 9));
                    ++c.requests;
                    c.data.erase(0, end);
                }
            }
        }
    }

    int m_listen = -1;
    int m_wake[2] = { -1, -1 };
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Connection> m_connections;
    std::vector<std::string> m_operations;
    std::thread m_thread;
};

} // namespace kestro::testing
