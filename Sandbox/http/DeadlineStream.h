#pragma once
// A connection's socket as the sandbox's listeners read it (Sandbox/http/Connections.cpp).

#include "Sandbox/base/Memory.h"
#include "Sandbox/http/Connections.h"
#include "Sandbox/http/RequestHead.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sandbox {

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
    // From now on (the headers are in) what is read is the body, framed as `framing` says: it may take
    // `grace`, and beyond it as long as its data arrives at `bytesPerSecond` on average. A chunked
    // body's framing (size lines, their extensions) buys no time: a client sending extension bytes
    // and no data would otherwise keep its body, and what it holds of the budget, for ever.
    // The body's bytes (a chunked body's data, not its framing) are taken from the budget by `taking`
    // as they come; the read that would pass what it may take fails.
    void startBody(std::chrono::milliseconds grace, double bytesPerSecond, const BodyFraming& framing, BodyBudget::Taking* taking = nullptr)
    {
        m_deadline.reset();
        m_body = BodyPace { Clock::now() + grace, bytesPerSecond > 0 ? bytesPerSecond : 1, 0, framing, {}, false, taking, false };
    }
    bool bodyOverBudget() const { return m_body && m_body->overBudget; }
    // The body was read to its end (or there is none).
    bool bodyComplete() const
    {
        if (!m_body)
            return true;
        if (m_body->framing.kind == BodyFraming::Kind::Chunked)
            return m_body->chunks.done();
        return m_body->received >= m_body->framing.length;
    }
    // Why its chunks broke their framing (ChunkedFraming::fault()); null when they did not.
    const char* bodyFramingFault() const { return m_body ? m_body->chunks.fault() : nullptr; }
    // Reads the body and drops it; false when it did not come whole or broke its framing.
    bool skipBody()
    {
        char scratch[4096];
        while (m_body && !bodyComplete()) {
            size_t want = m_body->framing.kind == BodyFraming::Kind::Chunked
                ? m_body->chunks.nextRead()
                : static_cast<size_t>(std::min<uint64_t>(m_body->framing.length - m_body->received, SIZE_MAX));
            if (read(scratch, std::min(want, sizeof scratch)) <= 0)
                return false;
        }
        return true;
    }

    enum class Head { Read, TooLarge, Missing, BareLineEnd };
    // Reads a request's line and headers up to their blank line, which ends `head`: within the
    // deadline, at most `largest` bytes, and not a byte of what follows. A line ended by a bare LF (or
    // a bare CR) stops it at once: such a head would never end with CR LF CR LF, and its client would
    // wait out the deadline for an answer.
    Head readHead(std::string& head, size_t largest)
    {
        head.clear();
        for (;;) {
            if (m_offset == m_length) {
                if (m_end)
                    return Head::Missing;
                ssize_t n = receiveWhenReadable(m_buffer, sizeof m_buffer);
                if (n <= 0)
                    return Head::Missing;
                m_offset = 0;
                m_length = static_cast<size_t>(n);
            }
            size_t before = head.size();
            head.append(m_buffer + m_offset, m_length - m_offset);
            size_t end = head.find("\r\n\r\n", before < 3 ? 0 : before - 3);
            for (size_t i = std::max<size_t>(before, 1), last = end == std::string::npos ? head.size() : end + 4; i < last; ++i)
                if ((head[i] == '\n') != (head[i - 1] == '\r'))
                    return Head::BareLineEnd;
            if (head.front() == '\n')
                return Head::BareLineEnd;
            if (end != std::string::npos) {
                head.resize(end + 4);
                m_offset += end + 4 - before;
                return Head::Read;
            }
            m_offset = m_length;
            if (head.size() > largest)
                return Head::TooLarge;
        }
    }
    // What the library reads next, before anything of the socket's: the head read above.
    void replay(std::string head)
    {
        m_replay = std::move(head);
        m_replayed = 0;
    }

    bool hasBuffered() const { return m_replayed < m_replay.size() || m_offset < m_length; }
    // From now on the connection only waits for its client: to close it, after a reply that ended it.
    void waitForClientToClose()
    {
        if (m_waiting)
            m_waiting->store(true, std::memory_order_relaxed);
    }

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
        ssize_t n = readSome(ptr, size);
        if (n > 0 && m_body && !m_body->take(ptr, static_cast<size_t>(n)))
            return -1;
        return n;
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
    // The client's end, when it is known already (from the accept).
    void setRemote(std::string ip, int port)
    {
        m_remote.ip = std::move(ip);
        m_remote.port = port;
        m_remote.known = true;
    }
    // A socket address as text and a port ("" and 0 when it is neither IPv4 nor IPv6).
    static void describe(const sockaddr_storage& a, std::string& ip, int& port)
    {
        char text[INET6_ADDRSTRLEN] = {};
        port = 0;
        if (a.ss_family == AF_INET) {
            auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
            ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        } else if (a.ss_family == AF_INET6) {
            auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(m_local, ::getsockname, ip, port); }
    int socket() const override { return m_fd; }

private:
    ssize_t readSome(char* ptr, size_t size)
    {
        if (m_replayed < m_replay.size()) {
            size_t n = std::min(size, m_replay.size() - m_replayed);
            std::memcpy(ptr, m_replay.data() + m_replayed, n);
            m_replayed += n;
            if (m_replayed == m_replay.size())
                replay({});
            return static_cast<ssize_t>(n);
        }
        if (m_offset < m_length) {
            size_t n = std::min(size, m_length - m_offset);
            std::memcpy(ptr, m_buffer + m_offset, n);
            m_offset += n;
            return static_cast<ssize_t>(n);
        }
        if (m_end)
            return *m_end;
        if (size >= sizeof m_buffer)
            return receiveWhenReadable(ptr, size);
        ssize_t n = receiveWhenReadable(m_buffer, sizeof m_buffer);
        if (n <= 0)
            return n;
        m_offset = 0;
        m_length = static_cast<size_t>(n);
        return readSome(ptr, size);
    }

    std::chrono::milliseconds readWait() const
    {
        std::optional<Clock::time_point> deadline = m_deadline;
        // The body's data so far buys it time beyond the grace, at the pace it must keep.
        if (m_body)
            deadline = m_body->graceEnds
                + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_body->dataBytes() / m_body->bytesPerSecond));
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
        // In the middle of a request the client may take seconds to send more, and a thousand workers
        // may wait so together: what each one's allocator keeps for it goes back to the shared heap.
        if ((events & POLLIN) && (m_deadline || m_body))
            releaseThreadCache();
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
        if (get(m_fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            describe(a, ip, port);
    }

    struct BodyPace {
        Clock::time_point graceEnds;
        double bytesPerSecond;
        uint64_t received;
        BodyFraming framing;
        ChunkedFraming chunks;
        bool broken;
        BodyBudget::Taking* taking;
        bool overBudget;

        // The body's own bytes so far: a chunked body's data, not its framing.
        uint64_t dataBytes() const { return framing.kind == BodyFraming::Kind::Chunked ? chunks.dataBytes() : received; }

        bool take(const char* bytes, size_t count)
        {
            received += count;
            if (broken)
                return false;
            if (framing.kind == BodyFraming::Kind::Chunked && !chunks.take(bytes, count))
                broken = true;
            uint64_t held = dataBytes();
            if (!broken && taking && held > taking->taken() && !taking->take(held - taking->taken()))
                broken = overBudget = true;
            return !broken;
        }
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
    std::string m_replay;
    size_t m_replayed = 0;
    mutable Address m_remote, m_local;
    // What the socket's read gave when the connection ended while awaitBytes() waited (0: closed,
    // -1: failed), given to the next read.
    std::optional<ssize_t> m_end;
};

} // namespace sandbox
