// The sandbox's HTTP listeners: the HTTP library's server with guards against clients that hold its
// threads.

#include "Sandbox/Connections.h"

#include "Sandbox/Service.h"
#include "Sandbox/WorkerPool.h"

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

namespace {

// A chunked body checked as it is read: hexadecimal sizes, an extension after ';', every line ended
// by CR LF, and nothing after the last chunk but its blank line (no trailer fields). What it lets
// through the HTTP library reads the same way; a size such as "34zz" or "0x10", which the library would
// read as 0x34 or 16 where another reader would refuse it or stop elsewhere, breaks it.
class ChunkedFraming {
public:
    // Takes the body's next bytes; false once they break the framing.
    bool take(const char* bytes, size_t count)
    {
        for (size_t i = 0; i < count && m_state != State::Broken;) {
            if (m_state == State::Data) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(m_left, count - i));
                m_left -= n;
                m_data += n;
                i += n;
                if (m_left == 0)
                    m_state = State::DataCR;
                continue;
            }
            step(static_cast<unsigned char>(bytes[i++]));
        }
        return m_state != State::Broken;
    }
    bool done() const { return m_state == State::Done; }
    // The most that may be read next without reading past the body's end.
    size_t nextRead() const { return m_state == State::Data ? static_cast<size_t>(std::min<uint64_t>(m_left, SIZE_MAX)) : 1; }
    // The chunks' own bytes so far.
    uint64_t dataBytes() const { return m_data; }

private:
    enum class State { Size, MoreSize, Blank, Extension, SizeLF, Data, DataCR, DataLF, EndCR, EndLF, Done, Broken };
    // No chunk this large ever fits a request; the bound keeps the size's arithmetic from overflowing.
    static constexpr uint64_t kLargestChunk = uint64_t(1) << 40;

    void step(unsigned char c)
    {
        int digit = !std::isxdigit(c) ? -1 : c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        switch (m_state) {
        case State::Size:
            m_size = static_cast<uint64_t>(digit);
            m_state = digit < 0 ? State::Broken : State::MoreSize;
            break;
        case State::MoreSize:
            if (digit >= 0) {
                m_size = m_size * 16 + static_cast<uint64_t>(digit);
                if (m_size > kLargestChunk)
                    m_state = State::Broken;
            } else {
                m_state = c == ';' ? State::Extension : c == ' ' || c == '\t' ? State::Blank : c == '\r' ? State::SizeLF : State::Broken;
            }
            break;
        case State::Blank:
            if (c != ' ' && c != '\t')
                m_state = c == ';' ? State::Extension : State::Broken;
            break;
        case State::Extension:
            if (c == '\r')
                m_state = State::SizeLF;
            else if ((c < 0x20 && c != '\t') || c == 0x7F)
                m_state = State::Broken;
            break;
        case State::SizeLF:
            if (c != '\n') {
                m_state = State::Broken;
            } else if (m_size == 0) {
                m_state = State::EndCR;
            } else {
                m_left = m_size;
                m_state = State::Data;
            }
            break;
        case State::DataCR:
            m_state = c == '\r' ? State::DataLF : State::Broken;
            break;
        case State::DataLF:
            m_state = c == '\n' ? State::Size : State::Broken;
            break;
        case State::EndCR:
            m_state = c == '\r' ? State::EndLF : State::Broken;
            break;
        case State::EndLF:
            m_state = c == '\n' ? State::Done : State::Broken;
            break;
        case State::Data:
        case State::Done:
        case State::Broken:
            m_state = State::Broken;
            break;
        }
    }

    State m_state = State::Size;
    uint64_t m_size = 0, m_left = 0, m_data = 0;
};

// How a request's body is framed, by its head.
struct BodyFraming {
    enum class Kind { None, Length, Chunked } kind = Kind::None;
    uint64_t length = 0;
};

// A request's line and headers, read by the server before the HTTP library reads them, and what they
// say of the body. The library is lenient where a proxy in front of the sandbox may not be: it takes
// the first of two lengths, reads "+0", "0x0", "0, 147" and "%30" as 0, the first of two transfer
// codings, drops a folded line or one ended by a bare LF, reads no body for a GET (its body then
// becomes the next request) and reads a POST without a length until the connection ends. Every such
// head is refused here, and the library reads only a head whose framing any reader takes one way.
struct RequestHead {
    BodyFraming body;
    // The library reads a body for this method; for the others the server reads and drops it.
    bool libraryReadsBody = false;
    bool expectsContinue = false;
    // The head as the library is to read it: the same, or with its framing made explicit.
    std::string forLibrary;
    // Why the head is refused; empty when it is not.
    std::string refusal;
};

bool isTokenChar(unsigned char c)
{
    return std::isalnum(c) || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c));
}

bool sameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

std::string_view trimmedBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// `head` runs to its blank line ("\r\n\r\n") included.
RequestHead readRequestHead(const std::string& head)
{
    RequestHead out;
    auto refuse = [&](std::string why) {
        out.refusal = std::move(why);
        return out;
    };
    for (size_t i = 0; i < head.size(); ++i) {
        if ((head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) || (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')))
            return refuse("every line of a request's head must end with CR LF");
        if (head[i] == '\0')
            return refuse("a request's head must not hold a NUL");
    }
    std::vector<std::string_view> lines;
    std::string_view rest(head);
    while (true) {
        size_t end = rest.find("\r\n");
        if (end == 0 || end == std::string_view::npos)
            break;
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    if (lines.empty())
        return refuse("a request must begin with its request line");
    // method SP target SP version
    std::string_view line = lines[0];
    size_t methodEnd = line.find(' ');
    size_t targetEnd = methodEnd == std::string_view::npos ? methodEnd : line.find(' ', methodEnd + 1);
    if (methodEnd == 0 || targetEnd == std::string_view::npos || targetEnd == methodEnd + 1)
        return refuse("the request line must be a method, a target and a version");
    std::string_view method = line.substr(0, methodEnd), target = line.substr(methodEnd + 1, targetEnd - methodEnd - 1),
                     version = line.substr(targetEnd + 1);
    if (!std::all_of(method.begin(), method.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); })
        || std::any_of(target.begin(), target.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; })
        || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return refuse("the request line must be a method, a target and HTTP/1.1 or HTTP/1.0");
    std::vector<std::string_view> lengths, codings;
    std::vector<bool> framingLine(lines.size(), false);
    for (size_t i = 1; i < lines.size(); ++i) {
        line = lines[i];
        if (line.front() == ' ' || line.front() == '\t')
            return refuse("a header must not be folded onto a second line");
        size_t colon = line.find(':');
        std::string_view name = line.substr(0, colon);
        if (colon == std::string_view::npos || name.empty()
            || !std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); }))
            return refuse("a header must be a name, a colon and a value");
        std::string_view value = trimmedBlanks(line.substr(colon + 1));
        if (std::any_of(value.begin(), value.end(), [](char c) { return (static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7F; }))
            return refuse("a header's value must not hold control characters");
        if (sameWord(name, "Content-Length"))
            lengths.push_back(value);
        else if (sameWord(name, "Transfer-Encoding"))
            codings.push_back(value);
        else if (sameWord(name, "Expect"))
            out.expectsContinue = sameWord(value, "100-continue");
        else
            continue;
        framingLine[i] = true;
    }
    if (!codings.empty()) {
        if (!lengths.empty())
            return refuse("a request must not give both Content-Length and Transfer-Encoding");
        if (version == "HTTP/1.0")
            return refuse("an HTTP/1.0 request has no Transfer-Encoding");
        if (codings.size() != 1 || !sameWord(codings[0], "chunked"))
            return refuse("the only Transfer-Encoding taken is one \"chunked\"");
        out.body.kind = BodyFraming::Kind::Chunked;
    } else if (!lengths.empty()) {
        std::string_view digits = lengths[0];
        if (lengths.size() != 1 || digits.empty() || digits.size() > 18
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return refuse("a request must give one Content-Length, a decimal number");
        out.body.length = std::strtoull(std::string(digits).c_str(), nullptr, 10);
        out.body.kind = BodyFraming::Kind::Length;
    }
    out.libraryReadsBody = method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
    bool hasBody = out.body.kind == BodyFraming::Kind::Chunked || out.body.length > 0;
    if (out.libraryReadsBody && out.body.kind == BodyFraming::Kind::None) {
        // Without a length the library would read the body until the connection ends.
        out.forLibrary = head.substr(0, head.size() - 2) + "Content-Length: 0\r\n\r\n";
    } else if (!out.libraryReadsBody && hasBody) {
        // The server reads the body itself: the library hears of none (nor of a wish to send it).
        out.forLibrary.reserve(head.size());
        for (size_t i = 0; i < lines.size(); ++i)
            if (!framingLine[i])
                out.forLibrary.append(lines[i]).append("\r\n");
        out.forLibrary += "\r\n";
    } else {
        out.forLibrary = head;
    }
    return out;
}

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
    // `grace`, and beyond it as long as it arrives at `bytesPerSecond` on average.
    // A chunked body's bytes are taken from `budget` as they come.
    void startBody(std::chrono::milliseconds grace, double bytesPerSecond, const BodyFraming& framing, BodyBudget* budget = nullptr)
    {
        m_deadline.reset();
        m_body = BodyPace { Clock::now() + grace, bytesPerSecond > 0 ? bytesPerSecond : 1, 0, framing, {}, false, budget, 0, false };
    }
    // What a chunked body took of its budget so far.
    uint64_t bodyCharged() const { return m_body ? m_body->charged : 0; }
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
    // Its chunks broke their framing.
    bool bodyBroken() const { return m_body && m_body->broken; }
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

    enum class Head { Read, TooLarge, Missing };
    // Reads a request's line and headers up to their blank line, which ends `head`: within the
    // deadline, at most `largest` bytes, and not a byte of what follows.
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
        uint64_t received;
        BodyFraming framing;
        ChunkedFraming chunks;
        bool broken;
        BodyBudget* budget;
        uint64_t charged;
        bool overBudget;

        bool take(const char* bytes, size_t count)
        {
            received += count;
            if (framing.kind != BodyFraming::Kind::Chunked || broken)
                return !broken;
            if (!chunks.take(bytes, count)) {
                broken = true;
            } else if (budget && chunks.dataBytes() > charged) {
                if (!budget->take(chunks.dataBytes() - charged))
                    broken = overBudget = true;
                else
                    charged = chunks.dataBytes();
            }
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

// The HTTP server with guards against clients that hold threads.
//
// A connection holds a worker only while a request of it is read and answered. Between requests (and
// before its first) it waits in the poller, which hands it to a worker once its client sends: idle
// keep-alive connections, however many, hold no worker. A worker that has answered a request waits a
// moment for the next one on the same connection (a busy client sends it at once), and not even that
// while another connection waits for a worker.
//
// A request's line and headers must all arrive within a deadline and its body at a pace, so a client
// sending a byte now and then cannot hold its worker for ever. The workers are shared between client
// addresses: when every worker is taken and a connection of an address that holds fewer of them than
// another waits, a connection of the address holding the most that waits for its client (one that
// trickles its request) is shut to make way, and a worker that frees up takes the waiting connection
// of the address that holds the fewest. One is shut at a time: the next only once the worker the last
// one left has been handed on. So a few addresses together cannot take the whole pool: a new address
// is served while they hold it.
//
// One client address may hold only so many connections at once. When it has all it may hold, its next
// connection takes the place of the one of that address that has waited longest for its client to send
// (a stalled or idle one): a client that sends its requests promptly is answered even while another
// program on its address holds every place with connections that trickle. Only when none of them
// waits for its client (all are being answered) is the next one told 503 and closed.
//
// A reply that says "Connection: close" (a body refused unread) ends the connection: what the client
// still sends is the rest of that body, never a request of its own.
class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(const ConnectionLimits& limits)
        : m_headerTime(std::chrono::milliseconds(static_cast<long long>(limits.headerSeconds * 1000)))
        , m_bodyGrace(std::chrono::milliseconds(static_cast<long long>(limits.bodySeconds * 1000)))
        , m_bodyPace(limits.bodyBytesPerSecond)
        , m_keepAlive(std::chrono::milliseconds(static_cast<long long>(limits.keepAliveSeconds * 1000)))
        , m_perClient(limits.perClient ? limits.perClient : 1)
        , m_workers(limits.workerThreads ? limits.workerThreads : 1)
        , m_bodies(limits.bodies)
        , m_largestBody(limits.largestBody)
        , m_pool(m_workers)
    {
        // The library writes each reply on the thread that serves its connection.
        set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.get_header_value("Connection") == "close")
                t_replyEndsConnection = true;
        });
        // The listener hands each connection to this server at once (see process_and_close_socket).
        new_task_queue = [this] { return new Handover(*this); };
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event wake { EPOLLIN, { .ptr = nullptr } };
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake);
        m_poller = std::thread([this] { pollConnections(); });
    }

    ~GuardedServer() override
    {
        stopConnections();
        ::close(m_wake);
        ::close(m_epoll);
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

    // The connection whose request the route on this thread handles.
    static thread_local inline DeadlineStream* t_stream = nullptr;

private:
    using Clock = std::chrono::steady_clock;
    struct Address;

    // One connection, from its accept to its close. Where it is and whether it was evicted change under
    // m_mutex; its stream is used by one thread at a time (the listener, then each worker it is on).
    struct Connection {
        Connection(int socket, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout)
            : fd(socket)
            , stream(socket, readTimeout, writeTimeout, &waiting)
        {
        }
        int fd;
        Address* address = nullptr;
        // It waits for its client to send (a request to begin, or more of one): parked, or on a worker.
        std::atomic<bool> waiting { false };
        // Since when it waits for its current request (steady clock, nanoseconds): from the end of the
        // previous one, or from the connection's start.
        std::atomic<long long> since { 0 };
        // Between two requests on a worker, about to be parked if its client sends nothing at once.
        std::atomic<bool> between { false };
        enum class Place { New, Parked, Ready, Busy, Ended } place = Place::New;
        bool inPoller = false;
        // Its client has sent since it was parked: its request is read without another wait.
        bool readable = false;
        // Its socket was shut to make way for another connection.
        bool evicted = false;
        std::multimap<Clock::time_point, Connection*>::iterator parkedUntil;
        // Closed when no request has begun by then.
        Clock::time_point idleUntil;
        size_t requestsLeft = 0;
        DeadlineStream stream;
    };

    // The connections of one client address.
    struct Address {
        std::string name;
        std::vector<Connection*> connections;
        // Of them, on a worker.
        size_t busy = 0;
        // Waiting for a worker, oldest first.
        std::deque<Connection*> ready;
    };

    // The HTTP library's queue of connection tasks, run on the listening thread as they come.
    class Handover : public httplib::TaskQueue {
    public:
        explicit Handover(GuardedServer& server)
            : m_server(server)
        {
        }
        void enqueue(std::function<void()> fn) override { fn(); }
        void shutdown() override { m_server.stopConnections(); }

    private:
        GuardedServer& m_server;
    };

    enum class Next { Request, Park, End };

    static long long steadyNow() { return Clock::now().time_since_epoch().count(); }

    // Called for each accepted socket on the listening thread: takes the connection in and returns.
    bool process_and_close_socket(int sock) override
    {
        using namespace std::chrono;
        auto connection = std::make_unique<Connection>(sock, duration_cast<milliseconds>(seconds(read_timeout_sec_) + microseconds(read_timeout_usec_)),
            duration_cast<milliseconds>(seconds(write_timeout_sec_) + microseconds(write_timeout_usec_)));
        // A worker's wait for the next request ends after a slice.
        timeval slice { 0, static_cast<suseconds_t>(duration_cast<microseconds>(kAwaitSlice).count()) };
        ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
        std::string client;
        int port = 0;
        connection->stream.get_remote_ip_and_port(client, port);
        connection->since = steadyNow();
        connection->idleUntil = Clock::now() + m_keepAlive;
        connection->requestsLeft = keep_alive_max_count_;
        // Most clients send their request with the connection: it goes to a worker without a wait.
        pollfd p { sock, POLLIN, 0 };
        bool sent = ::poll(&p, 1, 0) == 1;
        std::unique_lock lock(m_mutex);
        if (!m_stopping && admit(client, *connection)) {
            Connection* c = connection.release();
            if (sent)
                makeReady(*c);
            else
                park(*c);
            return true;
        }
        lock.unlock();
        if (!m_stopping)
            answerAndEnd(connection->stream, 503, "too many connections from " + client, false);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return false;
    }

    // Serves connections on a worker: this one, then whichever waits for a worker, fairly.
    void work(Connection* c)
    {
        while (c) {
            Next next = serve(*c);
            std::lock_guard lock(m_mutex);
            --m_busy;
            bool evicted = c->evicted;
            if (evicted)
                --m_leaving;
            else
                --c->address->busy;
            if (next == Next::Park && !evicted && !m_stopping)
                park(*c);
            else
                endConnection(*c);
            c = takeReady();
            // The worker a connection was shut for has gone to the waiting: whether another must make
            // way is decided on the counts as they now are.
            if (evicted)
                makeRoomForFewest();
        }
    }

    // Serves the connection's requests while they come; Park when it is to wait for the next off its
    // worker.
    Next serve(Connection& c)
    {
        while (c.requestsLeft > 0) {
            Next next = awaitRequest(c);
            if (next != Next::Request)
                return next;
            bool served = false;
            if (!serveRequest(c.stream, c.requestsLeft == 1, served))
                return Next::End;
            --c.requestsLeft;
            c.since = steadyNow();
            c.idleUntil = Clock::now() + m_keepAlive;
        }
        return Next::End;
    }

    // Whether the connection's next request has begun; waits a slice for it, and none while another
    // connection waits for a worker.
    Next awaitRequest(Connection& c)
    {
        if (std::exchange(c.readable, false) || c.stream.hasBuffered())
            return Next::Request;
        if (m_stopping || Clock::now() >= c.idleUntil)
            return Next::End;
        if (m_waitingForWorker.load(std::memory_order_relaxed) > 0)
            return Next::Park;
        c.between = true;
        c.waiting = true;
        // A shut socket counts as ready too: the request's read then finds the end.
        bool ready = c.stream.awaitBytes();
        c.waiting = false;
        c.between = false;
        return ready ? Next::Request : Next::Park;
    }

    // Reads a request's head, its body when the HTTP library would not, and has the library answer it;
    // false when the connection ends with it.
    bool serveRequest(DeadlineStream& stream, bool last, bool& served)
    {
        served = false;
        stream.setDeadline(DeadlineStream::Clock::now() + m_headerTime);
        std::string text;
        switch (stream.readHead(text, kLargestRequestHead)) {
        case DeadlineStream::Head::Read:
            break;
        case DeadlineStream::Head::TooLarge:
            answerAndEnd(stream, 431, "the request's line and headers are larger than " + std::to_string(kLargestRequestHead / 1024) + " KB");
            return false;
        case DeadlineStream::Head::Missing:
            // Ended or cut off at the deadline before the head came whole.
            return false;
        }
        RequestHead head = readRequestHead(text);
        if (!head.refusal.empty()) {
            answerAndEnd(stream, 400, head.refusal);
            return false;
        }
        if (!head.libraryReadsBody && (head.body.kind == BodyFraming::Kind::Chunked || head.body.length > 0)) {
            if (head.expectsContinue && (stream.write("HTTP/1.1 100 Continue\r\n\r\n") <= 0 || !stream.flush()))
                return false;
            stream.startBody(m_bodyGrace, m_bodyPace, head.body);
            if (!stream.skipBody()) {
                if (stream.bodyBroken())
                    answerAndEnd(stream, 400, "the request's body is not framed as chunks");
                return false;
            }
        }
        // A body the library reads is held in memory: a body of a known length takes its share of the
        // budget before a byte of it is read, a chunked one as it comes.
        BodyBudget* budget = head.libraryReadsBody ? m_bodies.get() : nullptr;
        uint64_t reserved = 0;
        if (budget && head.body.kind == BodyFraming::Kind::Length && head.body.length > 0 && head.body.length <= m_largestBody) {
            if (!budget->take(head.body.length)) {
                answerAndEnd(stream, 503, "the sandbox is receiving as many request bodies as it can hold: try again shortly");
                return false;
            }
            reserved = head.body.length;
        }
        stream.replay(std::move(head.forLibrary));
        stream.setDeadline(DeadlineStream::Clock::now() + m_headerTime);
        bool closed = false;
        bool headersRead = false;
        t_replyEndsConnection = false;
        t_stream = &stream;
        served = process_request(stream, last, closed, [&](httplib::Request&) {
            headersRead = true;
            stream.startBody(m_bodyGrace, m_bodyPace, head.libraryReadsBody ? head.body : BodyFraming {}, budget);
        });
        t_stream = nullptr;
        if (budget)
            budget->giveBack(reserved + stream.bodyCharged());
        if (!stream.flush())
            return false;
        // A reply that ends the connection, or a body the route left unread (in part): what the client
        // still sends is the rest of that body, never a request of its own.
        if (t_replyEndsConnection || (headersRead && !stream.bodyComplete())) {
            lingerAfterReply(stream.socket());
            return false;
        }
        return served && !closed && headersRead;
    }

    // Answers `status` with the usual {"state": -1, ...} and ends the connection; `linger`: after
    // reading for a moment what the client still sends (see lingerAfterReply).
    static void answerAndEnd(DeadlineStream& stream, int status, const std::string& why, bool linger = true)
    {
        const char* reason = status == 400 ? "Bad Request"
            : status == 413                ? "Payload Too Large"
            : status == 431                ? "Request Header Fields Too Large"
                                           : "Service Unavailable";
        std::string body = refused(why).dump();
        stream.write("HTTP/1.1 " + std::to_string(status) + " " + reason
            + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body);
        stream.flush();
        if (linger)
            lingerAfterReply(stream.socket());
    }

    // After a reply that ends the connection: the client hears the end of it, and what it was still
    // sending is read and dropped for a moment (until it closes its side), so that closing with unread
    // bytes does not reset the connection before the client has read the reply.
    static void lingerAfterReply(int sock)
    {
        ::shutdown(sock, SHUT_WR);
        auto until = Clock::now() + kLingerTime;
        char buffer[65536];
        pollfd p { sock, POLLIN, 0 };
        for (auto now = Clock::now(); now < until; now = Clock::now()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
            int ready = ::poll(&p, 1, static_cast<int>(left) + 1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0 || ::recv(sock, buffer, sizeof buffer, 0) <= 0)
                break;
        }
    }

    // The poller: hands each parked connection whose client sends to a worker, and closes those that
    // stayed idle too long.
    void pollConnections()
    {
        std::array<epoll_event, 64> events;
        for (;;) {
            int timeout = -1;
            {
                std::lock_guard lock(m_mutex);
                m_ended.clear();
                if (m_stopping)
                    return;
                auto now = Clock::now();
                while (!m_parked.empty() && m_parked.begin()->first <= now)
                    endConnection(*m_parked.begin()->second);
                m_pollerWakes = m_parked.empty() ? Clock::time_point::max() : m_parked.begin()->first;
                // A connection that was to make way may not have been waiting for its client at the
                // moment (reading, or just handed over): the room is looked for again each slice.
                if (!m_readyAddresses.empty()) {
                    makeRoomForFewest();
                    m_pollerWakes = std::min(m_pollerWakes, now + kAwaitSlice);
                }
                if (m_pollerWakes != Clock::time_point::max())
                    timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(m_pollerWakes - now).count()) + 1;
            }
            int n = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), timeout);
            std::lock_guard lock(m_mutex);
            for (int i = 0; i < n; ++i) {
                auto* c = static_cast<Connection*>(events[i].data.ptr);
                if (!c) {
                    uint64_t count;
                    [[maybe_unused]] auto read = ::read(m_wake, &count, sizeof count);
                    continue;
                }
                // Armed once a parking: a connection that is not parked has no event.
                if (c->place != Connection::Place::Parked)
                    continue;
                if (c->evicted || m_stopping || (events[i].events & (EPOLLHUP | EPOLLERR)))
                    endConnection(*c);
                else
                    makeReady(*c);
            }
        }
    }

    // Under m_mutex: the connection waits in the poller for its client to send.
    void park(Connection& c)
    {
        c.place = Connection::Place::Parked;
        c.waiting = true;
        c.parkedUntil = m_parked.emplace(c.idleUntil, &c);
        epoll_event event { EPOLLIN | EPOLLRDHUP | EPOLLONESHOT, { .ptr = &c } };
        ::epoll_ctl(m_epoll, c.inPoller ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &event);
        c.inPoller = true;
        if (c.idleUntil < m_pollerWakes)
            wakePoller();
    }

    void wakePoller()
    {
        uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
    }

    // Under m_mutex: the connection's client has sent; it goes to a worker, or waits for one.
    void makeReady(Connection& c)
    {
        if (c.place == Connection::Place::Parked) {
            m_parked.erase(c.parkedUntil);
            c.waiting = false;
        }
        c.readable = true;
        if (m_busy < m_workers) {
            startOnWorker(c);
            m_pool.enqueue([this, connection = &c] { work(connection); });
            return;
        }
        c.place = Connection::Place::Ready;
        Address& a = *c.address;
        if (a.ready.empty())
            m_readyAddresses.push_back(&a);
        a.ready.push_back(&c);
        m_waitingForWorker.fetch_add(1, std::memory_order_relaxed);
        makeRoomFor(a);
        if (m_pollerWakes > Clock::now() + kAwaitSlice)
            wakePoller();
    }

    void startOnWorker(Connection& c)
    {
        c.place = Connection::Place::Busy;
        ++m_busy;
        ++c.address->busy;
    }

    static bool fewerWorkers(const Address* a, const Address* b) { return a->busy < b->busy; }

    // Under m_mutex: the next connection for a worker that frees up, from the waiting address that holds
    // the fewest workers (the one that began waiting first among equals).
    Connection* takeReady()
    {
        if (m_stopping || m_readyAddresses.empty() || m_busy >= m_workers)
            return nullptr;
        auto fewest = std::min_element(m_readyAddresses.begin(), m_readyAddresses.end(), fewerWorkers);
        Address& a = **fewest;
        Connection* c = a.ready.front();
        a.ready.pop_front();
        if (a.ready.empty())
            m_readyAddresses.erase(fewest);
        m_waitingForWorker.fetch_sub(1, std::memory_order_relaxed);
        startOnWorker(*c);
        return c;
    }

    // Under m_mutex, with every worker taken while a connection of `waiting` waits for one: when another
    // address holds more workers than `waiting` by two or more, its connection that has waited longest
    // for its client mid-request makes way. A connection between requests does not: it leaves its worker
    // by itself within a slice.
    //
    // Not while a worker is still leaving a connection shut before: that worker goes to the address
    // waiting with the fewest as soon as it is free, which the counts do not show yet. Shutting another
    // on them would make way twice for one wait, and the address handed both workers would then hold
    // the most and be made to give them back.
    void makeRoomFor(const Address& waiting)
    {
        if (m_leaving > 0)
            return;
        Address* most = nullptr;
        for (auto& [name, a] : m_addresses)
            if (!most || a.busy > most->busy)
                most = &a;
        if (!most || most->busy < waiting.busy + 2)
            return;
        Connection* oldest = nullptr;
        for (Connection* c : most->connections)
            if (c->place == Connection::Place::Busy && !c->evicted && c->waiting.load(std::memory_order_relaxed)
                && !c->between.load(std::memory_order_relaxed) && (!oldest || c->since.load() < oldest->since.load()))
                oldest = c;
        if (oldest)
            evict(*oldest);
    }

    // Under m_mutex: the room for the waiting address that holds the fewest workers, if any waits.
    void makeRoomForFewest()
    {
        if (!m_readyAddresses.empty())
            makeRoomFor(**std::min_element(m_readyAddresses.begin(), m_readyAddresses.end(), fewerWorkers));
    }

    // Under m_mutex: its socket is shut; whoever holds it (its worker, or the poller) ends it. The worker
    // it is on counts no longer for its address, but as leaving until it is free.
    void evict(Connection& c)
    {
        c.evicted = true;
        if (c.place == Connection::Place::Busy) {
            --c.address->busy;
            ++m_leaving;
        }
        ::shutdown(c.fd, SHUT_RDWR);
    }

    // Under m_mutex: takes the connection in for its address; when the address holds all it may, the
    // connection of it that has waited longest for its client makes way.
    bool admit(const std::string& client, Connection& c)
    {
        auto [it, added] = m_addresses.try_emplace(client);
        Address& a = it->second;
        if (added)
            a.name = client;
        size_t live = 0;
        Connection* oldest = nullptr;
        for (Connection* t : a.connections) {
            if (t->evicted)
                continue;
            ++live;
            if (t->waiting.load(std::memory_order_relaxed) && (!oldest || t->since.load() < oldest->since.load()))
                oldest = t;
        }
        if (live >= m_perClient) {
            if (!oldest) {
                if (a.connections.empty())
                    m_addresses.erase(it);
                return false;
            }
            evict(*oldest);
        }
        a.connections.push_back(&c);
        c.address = &a;
        return true;
    }

    // Under m_mutex: ends a connection that is parked or has left its worker.
    void endConnection(Connection& c)
    {
        if (c.place == Connection::Place::Parked)
            m_parked.erase(c.parkedUntil);
        Address& a = *c.address;
        std::erase(a.connections, &c);
        if (a.connections.empty())
            m_addresses.erase(a.name);
        // Out of the poller before its socket closes: an event already waiting for it is dropped with
        // it, so no later wait hands back a connection that is gone.
        if (c.inPoller)
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        ::shutdown(c.fd, SHUT_RDWR);
        ::close(c.fd);
        // Freed by the poller before its next wait: the events of the wait under way may still name
        // it (one connection made way for another), and find it ended.
        c.place = Connection::Place::Ended;
        m_ended.emplace_back(&c);
    }

    // Ends every connection: the parked and the waiting at once, those on a worker once their request
    // is answered (what they still read finds the end). Then the workers are joined.
    void stopConnections()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            m_stopping = true;
            wakePoller();
        }
        if (m_poller.joinable())
            m_poller.join();
        {
            std::lock_guard lock(m_mutex);
            for (auto* a : std::exchange(m_readyAddresses, {}))
                for (Connection* c : std::exchange(a->ready, {}))
                    endConnection(*c);
            while (!m_parked.empty())
                endConnection(*m_parked.begin()->second);
            for (auto& [name, a] : m_addresses)
                for (Connection* c : a.connections)
                    ::shutdown(c->fd, SHUT_RD);
        }
        m_pool.shutdown();
    }

    static constexpr std::chrono::seconds kLingerTime { 1 };
    // A request's line and headers together.
    static constexpr size_t kLargestRequestHead = 64 * 1024;
    static constexpr std::chrono::milliseconds kAwaitSlice { 50 };
    static thread_local inline bool t_replyEndsConnection = false;

    const std::chrono::milliseconds m_headerTime;
    const std::chrono::milliseconds m_bodyGrace;
    const double m_bodyPace;
    const std::chrono::milliseconds m_keepAlive;
    const size_t m_perClient;
    const size_t m_workers;
    const std::shared_ptr<BodyBudget> m_bodies;
    const size_t m_largestBody;

    std::mutex m_mutex;
    std::map<std::string, Address> m_addresses;
    // Parked connections by the time they are closed unless their client sends.
    std::multimap<Clock::time_point, Connection*> m_parked;
    // Connections ended, until the poller's next wait.
    std::vector<std::unique_ptr<Connection>> m_ended;
    // Addresses with connections waiting for a worker, in the order they began waiting.
    std::vector<Address*> m_readyAddresses;
    size_t m_busy = 0;
    // Of them, workers on a connection shut to make way, until they are free.
    size_t m_leaving = 0;
    std::atomic<size_t> m_waitingForWorker { 0 };
    std::atomic<bool> m_stopping { false };
    int m_epoll = -1, m_wake = -1;
    Clock::time_point m_pollerWakes = Clock::time_point::max();
    std::thread m_poller;
    WorkerPool m_pool;
};

} // namespace

bool BodyBudget::take(uint64_t bytes)
{
    uint64_t left = m_left.load(std::memory_order_relaxed);
    do {
        if (left < bytes)
            return false;
    } while (!m_left.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
    return true;
}

void BodyBudget::giveBack(uint64_t bytes)
{
    m_left.fetch_add(bytes, std::memory_order_relaxed);
}

bool bodyOverBudget()
{
    return GuardedServer::t_stream && GuardedServer::t_stream->bodyOverBudget();
}

std::unique_ptr<httplib::Server> makeGuardedServer(const ConnectionLimits& limits)
{
    return std::make_unique<GuardedServer>(limits);
}

void closeUnserved(httplib::Server& server)
{
    static_cast<GuardedServer&>(server).closeUnserved();
}

} // namespace sandbox
