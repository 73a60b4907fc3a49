// The sandbox's HTTP listeners: the HTTP library's server with guards against clients that hold its
// threads.

#include "Sandbox/Connections.h"

#include "Sandbox/Service.h"
#include "Sandbox/WorkerPool.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sandbox {

namespace {

// httplib's connection tasks on the sandbox's growing pool.
class PoolQueue : public httplib::TaskQueue {
public:
    explicit PoolQueue(size_t maxThreads)
        : m_pool(maxThreads)
    {
    }
    void enqueue(std::function<void()> fn) override { m_pool.enqueue(std::move(fn)); }
    void shutdown() override { m_pool.shutdown(); }

private:
    WorkerPool m_pool;
};

// A connection's socket as the HTTP library reads it, with two additions: while a deadline is set,
// no read waits past it, and while a body is read it must keep a pace. Each read's own time-out starts
// again with every byte, so without them a client sending one byte every few seconds would hold its
// thread for ever. While a read waits for the client, `waiting` (when given) says so.
class DeadlineStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    DeadlineStream(int fd, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout,
        std::atomic<bool>* waiting = nullptr)
        : m_fd(fd)
        , m_readTimeout(readTimeout)
        , m_writeTimeout(writeTimeout)
        , m_waiting(waiting)
    {
    }

    void setDeadline(std::optional<Clock::time_point> deadline)
    {
        m_deadline = deadline;
        m_body.reset();
    }
    // From now on (the headers are in) what is read is the body: it may take `grace`, and beyond it as
    // long as it arrives at `bytesPerSecond` on average.
    void startBody(std::chrono::milliseconds grace, double bytesPerSecond)
    {
        m_deadline.reset();
        m_body = BodyPace { Clock::now() + grace, bytesPerSecond > 0 ? bytesPerSecond : 1, 0 };
    }
    bool hasBuffered() const { return m_offset < m_length; }

    // Waits one receive time-out of the socket (a short slice, set by the server) for the client's next bytes
    // and takes them into the buffer, in one system call where a wait and a read would be two. True
    // when bytes came or the connection ended (the read that follows reports the end); false when the
    // slice passed with nothing.
    bool awaitBytes()
    {
        if (hasBuffered() || m_end)
            return true;
        ssize_t n = receive(m_buffer, sizeof m_buffer, 0);
        if (n > 0) {
            m_offset = 0;
            m_length = static_cast<size_t>(n);
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        m_end = n;
        return true;
    }

    // A reply's status line and headers are written apart from its body; held back and sent with the
    // body, they leave in one segment, and the client wakes once for the reply rather than twice.
    // Whatever is held goes out before the next read and when the request is done.
    bool flush()
    {
        while (!m_head.empty()) {
            ssize_t n = sendWhenWritable(m_head.data(), m_head.size(), nullptr, 0);
            if (n <= 0)
                return false;
            m_head.erase(0, static_cast<size_t>(n));
        }
        return true;
    }

    bool is_readable() const override
    {
        const_cast<DeadlineStream*>(this)->flush();
        return hasBuffered() || wait(POLLIN, readWait());
    }
    bool is_writable() const override { return wait(POLLOUT, m_writeTimeout); }

    ssize_t read(char* ptr, size_t size) override
    {
        flush();
        if (hasBuffered()) {
            size_t n = std::min(size, m_length - m_offset);
            std::memcpy(ptr, m_buffer + m_offset, n);
            m_offset += n;
            if (m_body)
                m_body->received += n;
            return static_cast<ssize_t>(n);
        }
        if (m_end)
            return *m_end;
        if (size >= sizeof m_buffer) {
            ssize_t n = receiveWhenReadable(ptr, size);
            if (n > 0 && m_body)
                m_body->received += static_cast<size_t>(n);
            return n;
        }
        ssize_t n = receiveWhenReadable(m_buffer, sizeof m_buffer);
        if (n <= 0)
            return n;
        m_offset = 0;
        m_length = static_cast<size_t>(n);
        return read(ptr, size);
    }

    using httplib::Stream::write;
    ssize_t write(const char* ptr, size_t size) override
    {
        std::string_view data(ptr, size);
        if (m_head.empty() && data.starts_with("HTTP/1.") && data.ends_with("\r\n\r\n") && size < kLargestHead) {
            m_head = data;
            return static_cast<ssize_t>(size);
        }
        size_t held = m_head.size();
        ssize_t n = sendWhenWritable(m_head.data(), held, ptr, size);
        if (n < 0 || static_cast<size_t>(n) < held) {
            // The held part is not all out yet: it goes first, and none of this write has been sent.
            if (n > 0)
                m_head.erase(0, static_cast<size_t>(n));
            return n < 0 ? n : 0;
        }
        m_head.clear();
        return n - static_cast<ssize_t>(held);
    }

    // Asked for every request; a connected socket's two ends never change, so each is asked of the
    // system once a connection.
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(m_remote, ::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(m_local, ::getsockname, ip, port); }
    int socket() const override { return m_fd; }

private:
    std::chrono::milliseconds readWait() const
    {
        std::optional<Clock::time_point> deadline = m_deadline;
        // The body's bytes so far buy it time beyond the grace, at the pace it must keep.
        if (m_body)
            deadline = m_body->graceEnds
                + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_body->received / m_body->bytesPerSecond));
        if (!deadline)
            return m_readTimeout;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
        return std::clamp(left, std::chrono::milliseconds(0), m_readTimeout);
    }

    bool wait(short events, std::chrono::milliseconds timeout) const
    {
        pollfd p { m_fd, events, 0 };
        auto until = Clock::now() + timeout;
        bool waitsForClient = m_waiting && (events & POLLIN);
        if (waitsForClient)
            m_waiting->store(true, std::memory_order_relaxed);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (ready >= 0 || errno != EINTR) {
                if (waitsForClient)
                    m_waiting->store(false, std::memory_order_relaxed);
                return ready > 0;
            }
        }
    }

    ssize_t sendParts(const char* first, size_t firstSize, const char* second, size_t secondSize, int flags)
    {
        iovec parts[2] = { { const_cast<char*>(first), firstSize }, { const_cast<char*>(second), secondSize } };
        msghdr message {};
        message.msg_iov = firstSize ? parts : parts + 1;
        message.msg_iovlen = firstSize && secondSize ? 2 : 1;
        ssize_t n;
        do
            n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | flags);
        while (n < 0 && errno == EINTR);
        return n;
    }

    // Sends without waiting when the socket takes it at once (nearly always, a reply being small), and
    // waits for room within the write time-out only when it does not: a poll before every send would
    // cost each request a system call for nothing.
    ssize_t sendWhenWritable(const char* first, size_t firstSize, const char* second, size_t secondSize)
    {
        ssize_t n = sendParts(first, firstSize, second, secondSize, MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return n;
        if (!is_writable())
            return -1;
        return sendParts(first, firstSize, second, secondSize, 0);
    }

    // Reads what has already arrived without waiting, and waits (within the deadline) only when
    // nothing has: a keep-alive connection's next request is there by the time its wait ends.
    ssize_t receiveWhenReadable(char* into, size_t size)
    {
        ssize_t n = receive(into, size, MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return n;
        if (!wait(POLLIN, readWait()))
            return -1;
        return receive(into, size, 0);
    }

    ssize_t receive(char* into, size_t size, int flags)
    {
        ssize_t n;
        do
            n = ::recv(m_fd, into, size, flags);
        while (n < 0 && errno == EINTR);
        return n;
    }

    struct Address {
        bool known = false;
        std::string ip;
        int port = 0;
    };

    void address(Address& known, int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const
    {
        if (!known.known) {
            lookUp(get, known.ip, known.port);
            known.known = true;
        }
        ip = known.ip;
        port = known.port;
    }

    void lookUp(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const
    {
        sockaddr_storage a {};
        socklen_t length = sizeof a;
        ip.clear();
        port = 0;
        if (get(m_fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (a.ss_family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
            ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        } else if (a.ss_family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }

    struct BodyPace {
        Clock::time_point graceEnds;
        double bytesPerSecond;
        size_t received;
    };

    int m_fd;
    std::chrono::milliseconds m_readTimeout, m_writeTimeout;
    std::atomic<bool>* m_waiting;
    std::optional<Clock::time_point> m_deadline;
    std::optional<BodyPace> m_body;
    char m_buffer[4096];
    size_t m_offset = 0, m_length = 0;
    static constexpr size_t kLargestHead = 16 * 1024;
    std::string m_head;
    mutable Address m_remote, m_local;
    // What the socket's read gave when the connection ended while awaitBytes() waited (0: closed,
    // -1: failed), given to the next read.
    std::optional<ssize_t> m_end;
};

// The HTTP server with guards against clients that hold threads: a request's line and headers must
// all arrive within a deadline and its body at a pace, and one client address may hold only so many
// connections at once, so a crowd of slow connections from one place cannot take every thread of the
// pool from everyone else. When an address has all it may hold, its next connection takes the place of
// the one of that address that has waited longest for its client to send (a stalled or idle one): a
// client that sends its requests promptly is answered even while another program on its address
// holds every place with connections that trickle. Only when none of them waits for its client (all
// are being answered) is the next one told 503 and closed.
//
// A reply that says "Connection: close" (a body refused unread) ends the connection: what the client
// still sends is the rest of that body, never a request of its own.
class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(const ConnectionLimits& limits)
        : m_headerTime(std::chrono::milliseconds(static_cast<long long>(limits.headerSeconds * 1000)))
        , m_bodyGrace(std::chrono::milliseconds(static_cast<long long>(limits.bodySeconds * 1000)))
        , m_bodyPace(limits.bodyBytesPerSecond)
        , m_perClient(limits.perClient ? limits.perClient : 1)
    {
        // The library writes each reply on the thread that serves its connection.
        set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.get_header_value("Connection") == "close")
                t_replyEndsConnection = true;
        });
    }

    // A port bound but never served (the start failed before) is let go.
    void closeUnserved()
    {
        if (is_running())
            return;
        int sock = svr_sock_.exchange(INVALID_SOCKET);
        if (sock != INVALID_SOCKET)
            ::close(sock);
    }

private:
    // One connection as the registry of its address sees it.
    struct Tenant {
        int fd = -1;
        // Its worker waits for the client to send (a request to begin, or more of one).
        std::atomic<bool> waiting { false };
        // Since when it waits for its current request (steady clock, nanoseconds): from the end of the
        // previous one, or from the connection's start.
        std::atomic<long long> since { 0 };
        // Its socket was shut to make way for a newer connection.
        bool evicted = false;
    };

    static long long steadyNow() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

    bool process_and_close_socket(int sock) override
    {
        using namespace std::chrono;
        Tenant tenant;
        tenant.fd = sock;
        tenant.since = steadyNow();
        DeadlineStream stream(sock, duration_cast<milliseconds>(seconds(read_timeout_sec_) + microseconds(read_timeout_usec_)),
            duration_cast<milliseconds>(seconds(write_timeout_sec_) + microseconds(write_timeout_usec_)), &tenant.waiting);
        // A wait for the next request ends after a slice, to look whether the server is stopping.
        timeval slice { 0, static_cast<suseconds_t>(duration_cast<microseconds>(kAwaitSlice).count()) };
        ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
        std::string client;
        int port = 0;
        stream.get_remote_ip_and_port(client, port);
        bool served = false;
        if (admit(client, tenant)) {
            for (size_t left = keep_alive_max_count_; left > 0 && awaitRequest(stream, tenant); --left) {
                stream.setDeadline(DeadlineStream::Clock::now() + m_headerTime);
                bool closed = false;
                bool headersRead = false;
                t_replyEndsConnection = false;
                served = process_request(stream, left == 1, closed, [&](httplib::Request&) {
                    headersRead = true;
                    stream.startBody(m_bodyGrace, m_bodyPace);
                });
                if (!stream.flush())
                    break;
                if (t_replyEndsConnection) {
                    lingerAfterReply(sock);
                    break;
                }
                // A request whose headers never came whole was answered 400 at most: the connection
                // ends there rather than waiting for another.
                if (!served || closed || !headersRead)
                    break;
                tenant.since = steadyNow();
            }
            release(client, tenant);
        } else {
            std::string body = refused("too many connections from " + client).dump();
            stream.write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return served;
    }

    // After a reply that ends the connection: the client hears the end of it, and what it was still
    // sending is read and dropped for a moment (until it closes its side), so that closing with unread
    // bytes does not reset the connection before the client has read the reply.
    static void lingerAfterReply(int sock)
    {
        ::shutdown(sock, SHUT_WR);
        auto until = std::chrono::steady_clock::now() + kLingerTime;
        char buffer[65536];
        pollfd p { sock, POLLIN, 0 };
        for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
            int ready = ::poll(&p, 1, static_cast<int>(left) + 1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0 || ::recv(sock, buffer, sizeof buffer, 0) <= 0)
                break;
        }
    }

    // Waits for the next request of a keep-alive connection, looking up now and then for a stop.
    bool awaitRequest(DeadlineStream& stream, Tenant& tenant) const
    {
        if (stream.hasBuffered())
            return true;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        tenant.waiting = true;
        bool ready = false;
        while (svr_sock_ != INVALID_SOCKET && std::chrono::steady_clock::now() < until) {
            // A shut socket counts as ready too: the request's read then finds the end.
            if (stream.awaitBytes()) {
                ready = true;
                break;
            }
        }
        tenant.waiting = false;
        return ready;
    }

    // Takes the connection in for its address; when the address holds all it may, the connection of
    // it that has waited longest for its client makes way (its socket is shut, its worker ends it).
    bool admit(const std::string& client, Tenant& tenant)
    {
        std::lock_guard lock(m_mutex);
        auto& held = m_connections[client];
        size_t live = 0;
        Tenant* oldest = nullptr;
        for (Tenant* t : held) {
            if (t->evicted)
                continue;
            ++live;
            if (t->waiting.load(std::memory_order_relaxed) && (!oldest || t->since.load() < oldest->since.load()))
                oldest = t;
        }
        if (live >= m_perClient) {
            if (!oldest) {
                if (held.empty())
                    m_connections.erase(client);
                return false;
            }
            oldest->evicted = true;
            ::shutdown(oldest->fd, SHUT_RDWR);
        }
        held.push_back(&tenant);
        return true;
    }

    // The socket stays open until this returns: a shut made by admit() never meets a reused number.
    void release(const std::string& client, Tenant& tenant)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_connections.find(client);
        if (it == m_connections.end())
            return;
        std::erase(it->second, &tenant);
        if (it->second.empty())
            m_connections.erase(it);
    }

    static constexpr std::chrono::seconds kLingerTime { 1 };
    static constexpr std::chrono::milliseconds kAwaitSlice { 50 };
    static thread_local inline bool t_replyEndsConnection = false;

    const std::chrono::milliseconds m_headerTime;
    const std::chrono::milliseconds m_bodyGrace;
    const double m_bodyPace;
    const size_t m_perClient;
    std::mutex m_mutex;
    std::map<std::string, std::vector<Tenant*>> m_connections;
};

} // namespace

std::unique_ptr<httplib::Server> makeGuardedServer(const ConnectionLimits& limits)
{
    auto server = std::make_unique<GuardedServer>(limits);
    server->new_task_queue = [workers = limits.workerThreads] { return new PoolQueue(workers); };
    return server;
}

void closeUnserved(httplib::Server& server)
{
    static_cast<GuardedServer&>(server).closeUnserved();
}

} // namespace sandbox
