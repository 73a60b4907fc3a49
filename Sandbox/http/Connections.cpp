// The sandbox's HTTP listeners: the HTTP library's server with guards against clients that hold its
// threads.

#include "Sandbox/http/Connections.h"

#include "Sandbox/base/Replies.h"
#include "Sandbox/http/DeadlineStream.h"
#include "Sandbox/http/WorkerPool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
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
#include <utility>
#include <vector>

namespace sandbox {

namespace {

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
// program on its address holds every place with connections that trickle. A connection that took
// another's place so makes way for no later one of its address until it has been answered: a program
// that opens a connection again as soon as one of its is closed would otherwise have each of its
// connections push out another, for ever. When none may make way, the next connection is refused
// before anything else is done with it: told 503 when all of them are being answered, reset when some
// wait for their clients (see Room).
//
// The listener, too, holds only as many connections as the process's limit of open descriptors
// leaves room for beside its own files. When it holds them all, the next connection takes the place
// of the one that has waited longest of the address holding the most, when that address holds two
// more than the newcomer's at least: addresses that hold many make way for one that holds few, until
// they hold about as many each. So a crowd spread over many addresses neither uses up the
// descriptors nor keeps out an address that holds none.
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
        , m_perClient(connectionsPerClientWithin(limits.perClient ? limits.perClient : 1))
        , m_most(std::max(connectionsWithinFileLimit(), m_perClient))
        , m_workers(limits.workerThreads ? limits.workerThreads : 1)
        , m_bodies(limits.bodies)
        , m_accept(limits.accept)
        , m_pool(m_workers)
    {
        // The library writes each reply on the thread that serves its connection.
        set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.get_header_value("Connection") == "close")
                t_replyEndsConnection = true;
        });
        // The listening thread runs this server's own accept loop in place of the library's, which sets
        // two socket options on every connection it accepts: two fifths more than the accept, the look
        // and the close that a connection opened and closed at once costs the listener otherwise. It
        // ends when the library shuts the listening socket (stop()); the library's loop then finds it
        // gone.
        new_task_queue = [this] {
            acceptConnections();
            return new Handover(*this);
        };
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

    ClientConnections connectionsOf(const std::string& address)
    {
        ClientConnections out;
        if (m_bodies)
            out.bodyBytes = m_bodies->heldBy(address);
        std::lock_guard lock(m_mutex);
        auto it = m_addresses.find(address);
        if (it == m_addresses.end())
            return out;
        // One shut to make way is on its way out: it holds no place any more.
        for (const Connection* c : it->second.connections)
            if (!c->evicted) {
                ++out.open;
                out.waitingForClient += c->waiting.load(std::memory_order_relaxed);
            }
        return out;
    }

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
        // It took the place of another connection of its address, and has not been answered since: it
        // makes way for no later one of that address (see admit).
        std::atomic<bool> tookPlace { false };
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
        // Of them, not shut to make way.
        size_t live = 0;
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

    // Whether there is room for another connection of a client address (see makingWayFor). Free: its
    // address holds fewer than it may and the listener too, or a connection may make way for it.
    // Busy: none may, and those that could have are all being answered: it is answered 503. Full:
    // none may, and of those that could have, some wait for their clients. They took the places of
    // others of their address and have not been answered since, or the addresses holding connections
    // hold about as many each: a program there reconnects as soon as its connections are closed, or
    // several on a few addresses do. The connection is reset at once, at the cost of its accept and
    // its close, as little as the listener can spend on a connection: a 503 and the closing handshake
    // took it longer than such a program takes to connect again, so its reconnections filled the
    // listening socket's queue, and another address's connection, queued behind all of them, waited
    // for every one.
    enum class Room { Free, Busy, Full };

    static long long steadyNow() { return Clock::now().time_since_epoch().count(); }

    // Takes connections off the listening socket until it is shut. The error of one connection (one
    // aborted before it was taken, a protocol or network error Linux hands on, one a firewall rule
    // refuses) ends that connection alone: the next is taken at once.
    //
    // When the process has no descriptor left for another connection, a connection left waiting in
    // the listener's queue would wait until one of the others closes (seconds, for an idle or slow
    // one), and every client behind it as well. One descriptor is kept spare for that: it is let go to
    // take the connection, which is served in the place of the connection that has waited longest for
    // its client of the address that holds the most (or, when none waits, told 503 and closed); the
    // spare is taken again once a descriptor is free.
    void acceptConnections()
    {
        // Its own descriptor of the listening socket: the library closes its own when it stops, and
        // the number could be another file's by the time this loop looks at it again.
        int listening = ::fcntl(svr_sock_.load(), F_DUPFD_CLOEXEC, 0);
        if (listening < 0)
            return;
        auto openSpare = [] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); };
        int spare = openSpare();
        for (;;) {
            if (spare < 0)
                spare = openSpare();
            sockaddr_storage peer {};
            int sock = acceptOne(listening, peer);
            if (sock >= 0) {
                takeIn(sock, peer, false);
                continue;
            }
            int error = errno;
            if (error == EINVAL || error == EBADF || error == ENOTSOCK)
                // The listening socket was shut: the server stops.
                break;
            if (error == EMFILE || error == ENFILE) {
                // The accept fails at once, whether a connection waits or not: it is waited for by
                // polling, which takes no descriptor. Nothing spare (the connection that made way is
                // still being closed), the next try comes after a moment.
                pollfd waiting { listening, POLLIN, 0 };
                if (spare < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else if (::poll(&waiting, 1, 100) > 0) {
                    ::close(std::exchange(spare, -1));
                    if ((sock = acceptOne(listening, peer)) >= 0) {
                        // Taken again at once when the descriptors have come back meanwhile: then
                        // nobody need make way.
                        spare = openSpare();
                        takeIn(sock, peer, spare < 0);
                    }
                }
            } else if (error == ENOMEM || error == ENOBUFS) {
                // Out of memory for a moment: the connections wait in the queue meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (spare >= 0)
            ::close(spare);
        ::close(listening);
    }

    // The next connection off the listening socket, and its client's address in `peer`; -1 with errno
    // set when none could be taken.
    int acceptOne(int listening, sockaddr_storage& peer)
    {
        socklen_t length = sizeof peer;
        if (!m_accept)
            return ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        int sock = m_accept(listening);
        if (sock >= 0)
            ::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &length);
        return sock;
    }

    bool process_and_close_socket(int sock) override
    {
        sockaddr_storage peer {};
        socklen_t length = sizeof peer;
        ::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &length);
        return takeIn(sock, peer, false);
    }

    // Called for each accepted socket on the listening thread: takes the connection in and returns.
    // `outOfFiles`: it was taken with the spare descriptor, and another connection makes way for it.
    bool takeIn(int sock, const sockaddr_storage& peer, bool outOfFiles)
    {
        using namespace std::chrono;
        std::string client;
        int port = 0;
        DeadlineStream::describe(peer, client, port);
        // An address that has no room for the connection is told so before anything else is done
        // with it (see Room).
        if (!outOfFiles) {
            std::unique_lock lock(m_mutex);
            bool addressFull = false;
            Room room = m_stopping ? Room::Free : roomFor(client, addressFull);
            lock.unlock();
            if (room == Room::Busy) {
                refuseAtOnce(sock, addressFull ? "too many connections from " + client : kListenerFull);
                return false;
            }
            if (room == Room::Full) {
                resetAtOnce(sock);
                return false;
            }
        }
        // A client that connected and closed again before sending anything (or reset the connection)
        // is let go here, at the cost of the accept, this look and the close: no place, no worker, no
        // lock. Other clients' connections queued behind a loop of such ones wait for no more.
        char first;
        ssize_t peeked;
        do
            peeked = ::recv(sock, &first, 1, MSG_PEEK | MSG_DONTWAIT);
        while (peeked < 0 && errno == EINTR);
        if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            ::close(sock);
            return false;
        }
        auto connection = std::make_unique<Connection>(sock, duration_cast<milliseconds>(seconds(read_timeout_sec_) + microseconds(read_timeout_usec_)),
            duration_cast<milliseconds>(seconds(write_timeout_sec_) + microseconds(write_timeout_usec_)));
        // A worker's wait for the next request ends after a slice; a reply's send waits for room in the
        // socket at most the write time-out.
        timeval slice { 0, static_cast<suseconds_t>(duration_cast<microseconds>(kAwaitSlice).count()) };
        ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
        timeval writing { static_cast<time_t>(write_timeout_sec_), static_cast<suseconds_t>(write_timeout_usec_) };
        ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &writing, sizeof writing);
        connection->stream.setRemote(client, port);
        connection->since = steadyNow();
        connection->idleUntil = Clock::now() + m_keepAlive;
        connection->requestsLeft = keep_alive_max_count_;
        // Most clients send their request with the connection: it goes to a worker without a wait.
        bool sent = peeked > 0;
        std::unique_lock lock(m_mutex);
        if (!m_stopping && (!outOfFiles || makeRoomForFiles()) && admit(client, *connection)) {
            Connection* c = connection.release();
            if (sent)
                makeReady(*c);
            else
                park(*c);
            handOver(lock);
            return true;
        }
        handOver(lock);
        if (!m_stopping)
            answerAndEnd(connection->stream, 503, outOfFiles ? kListenerFull : "too many connections from " + client, false);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return false;
    }

    // Serves connections on a worker: this one, then whichever waits for a worker, fairly.
    void work(Connection* c)
    {
        while (c) {
            Next next = serve(*c);
            std::unique_lock lock(m_mutex);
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
            handOver(lock);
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
            if (!serveRequest(c, c.requestsLeft == 1, served))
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
    bool serveRequest(Connection& c, bool last, bool& served)
    {
        DeadlineStream& stream = c.stream;
        const std::string& address = c.address->name;
        // Once it is answered, a connection that took another's place may make way in its turn.
        auto answered = [&] { c.tookPlace.store(false, std::memory_order_relaxed); };
        auto refuse = [&](int status, const std::string& why) {
            answered();
            answerAndEnd(stream, status, why);
        };
        served = false;
        stream.setDeadline(DeadlineStream::Clock::now() + m_headerTime);
        std::string text;
        switch (stream.readHead(text, kLargestRequestHead)) {
        case DeadlineStream::Head::Read:
            break;
        case DeadlineStream::Head::TooLarge:
            refuse(431, "the request's line and headers are larger than " + std::to_string(kLargestRequestHead / 1024) + " KB");
            return false;
        case DeadlineStream::Head::BareLineEnd:
            refuse(400, "every line of a request's head must end with CR LF");
            return false;
        case DeadlineStream::Head::Missing:
            // Ended or cut off at the deadline before the head came whole.
            return false;
        }
        RequestHead head = readRequestHead(text);
        if (!head.refusal.empty()) {
            refuse(head.status, head.refusal);
            return false;
        }
        if (!head.libraryReadsBody && (head.body.kind == BodyFraming::Kind::Chunked || head.body.length > 0)) {
            if (head.expectsContinue && (stream.write("HTTP/1.1 100 Continue\r\n\r\n") <= 0 || !stream.flush()))
                return false;
            stream.startBody(m_bodyGrace, m_bodyPace, head.body);
            if (!stream.skipBody()) {
                if (const char* why = stream.bodyFramingFault())
                    refuse(400, why);
                return false;
            }
        }
        // A body the library reads is held in memory: it takes from the budget what arrives of it, in
        // its address's name, until its request is answered. What it declares takes nothing: a head
        // announcing a large body and sending none holds nothing.
        std::optional<BodyBudget::Taking> taking;
        if (head.libraryReadsBody && m_bodies && head.body.kind != BodyFraming::Kind::None)
            taking.emplace(*m_bodies, address);
        stream.replay(std::move(head.forLibrary));
        stream.setDeadline(DeadlineStream::Clock::now() + m_headerTime);
        bool closed = false;
        bool headersRead = false;
        t_replyEndsConnection = false;
        t_stream = &stream;
        served = process_request(stream, last, closed, [&](httplib::Request&) {
            headersRead = true;
            stream.startBody(m_bodyGrace, m_bodyPace, head.libraryReadsBody ? head.body : BodyFraming {}, taking ? &*taking : nullptr);
        });
        t_stream = nullptr;
        taking.reset();
        answered();
        if (!stream.flush())
            return false;
        // A reply that ends the connection, or a body the route left unread (in part): what the client
        // still sends is the rest of that body, never a request of its own.
        if (t_replyEndsConnection || (headersRead && !stream.bodyComplete())) {
            lingerAfterReply(stream);
            return false;
        }
        return served && !closed && headersRead;
    }

    // Answers `status` with the usual {"state": -1, ...} and ends the connection; `linger`: after
    // reading for a moment what the client still sends (see lingerAfterReply).
    static void answerAndEnd(DeadlineStream& stream, int status, const std::string& why, bool linger = true)
    {
        stream.write(refusal(status, why));
        stream.flush();
        if (linger)
            lingerAfterReply(stream);
    }

    // The reply that ends a connection with `status` and the usual {"state": -1, ...}.
    static std::string refusal(int status, const std::string& why)
    {
        const char* reason = status == 400 ? "Bad Request"
            : status == 413                ? "Payload Too Large"
            : status == 414                ? "URI Too Long"
            : status == 431                ? "Request Header Fields Too Large"
                                           : "Service Unavailable";
        std::string body = refused(why).dump();
        return "HTTP/1.1 " + std::to_string(status) + " " + reason
            + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
    }

    // Answers 503 on a connection that no thread but this one knows of, and closes it: a new socket
    // has room for the reply, which is sent without a wait.
    static void refuseAtOnce(int sock, const std::string& why)
    {
        std::string reply = refusal(503, why);
        [[maybe_unused]] auto sent = ::send(sock, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(sock);
    }

    // Closes a connection that no thread but this one knows of with a reset: no reply, and no closing
    // handshake to take part in.
    static void resetAtOnce(int sock)
    {
        linger reset { 1, 0 };
        ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(sock);
    }

    // After a reply that ends the connection: the client hears the end of it, and what it was still
    // sending is read and dropped for a moment (until it closes its side), so that closing with unread
    // bytes does not reset the connection before the client has read the reply. It counts as waiting
    // for its client from before the client hears the end: a client told that its connection is over
    // may open the next at once, and that one takes the place of this one when its address holds all
    // it may.
    static void lingerAfterReply(DeadlineStream& stream)
    {
        stream.waitForClientToClose();
        int sock = stream.socket();
        ::shutdown(sock, SHUT_WR);
        // A second of waiting for a client that may send nothing: as while waiting mid-request.
        releaseThreadCache();
        auto until = Clock::now() + kLingerTime;
        // Small: every worker that ever lingered would otherwise keep this much of its stack.
        char buffer[4096];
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
                std::unique_lock lock(m_mutex);
                // Freed once the lock is let go, below.
                auto ended = std::exchange(m_ended, {});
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
                handOver(lock);
            }
            int n = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), timeout);
            // A client that closed its connection with nothing more to read (before its first request
            // or between two) has it ended here: it needs no worker. Only the poller moves a parked
            // connection, so the ones these events name are all still there.
            for (int i = 0; i < n; ++i) {
                auto* c = static_cast<Connection*>(events[i].data.ptr);
                char next;
                if (c && (events[i].events & EPOLLRDHUP) && ::recv(c->fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                    events[i].events |= EPOLLHUP;
            }
            std::unique_lock lock(m_mutex);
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
            handOver(lock);
        }
    }

    // Lets go of m_mutex, then starts the workers and closes the sockets decided on under it: no other
    // thread waits for the lock while a thread is made or a socket closed (its end sent to the client,
    // which loopback delivers on the spot, and its state torn down).
    void handOver(std::unique_lock<std::mutex>& lock)
    {
        auto starting = std::exchange(m_starting, {});
        auto closing = std::exchange(m_closing, {});
        lock.unlock();
        for (Connection* c : starting)
            m_pool.enqueue([this, c] { work(c); });
        for (int fd : closing) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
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
            m_starting.push_back(&c);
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
        if (!c.evicted) {
            --c.address->live;
            --m_live;
        }
        c.evicted = true;
        if (c.place == Connection::Place::Busy) {
            --c.address->busy;
            ++m_leaving;
        }
        ::shutdown(c.fd, SHUT_RDWR);
    }

    // Under m_mutex: takes the connection in for its address, another making way for it when its
    // address, or the listener, holds all it may (see makingWayFor); false when none may.
    bool admit(const std::string& client, Connection& c)
    {
        auto [it, added] = m_addresses.try_emplace(client);
        Address& a = it->second;
        if (added)
            a.name = client;
        Connection* making = makingWayFor(a);
        if (!making && (a.live >= m_perClient || m_live >= m_most)) {
            if (a.connections.empty())
                m_addresses.erase(it);
            return false;
        }
        if (making) {
            c.tookPlace = making->address == &a;
            evict(*making);
        }
        a.connections.push_back(&c);
        ++a.live;
        ++m_live;
        c.address = &a;
        return true;
    }

    // Under m_mutex: the connection that makes way for the next one of `a`, null when none need or may.
    // When the address holds all it may: of its own connections, the one that has waited longest for
    // its client, of those that did not take another's place of it since they were last answered.
    // When the listener holds all it may (as many as the process's descriptors leave room for): of the
    // address that holds the most, two more than `a` at least, the one that has waited longest for its
    // client; the addresses that hold many give way to those that hold few, until they hold about as
    // many, and then none gives way.
    Connection* makingWayFor(const Address& a)
    {
        if (a.live >= m_perClient)
            return longestWaiting(a, true);
        if (m_live < m_most)
            return nullptr;
        Connection* making = nullptr;
        size_t most = 0;
        for (const auto& [name, other] : m_addresses)
            if (other.live >= a.live + 2 && other.live > most)
                if (Connection* c = longestWaiting(other, false)) {
                    making = c;
                    most = other.live;
                }
        return making;
    }

    // Under m_mutex: of the address's connections (one shut to make way is on its way out), the one
    // that has waited longest for its client, null when none waits; `forItsOwn`: of those that did not
    // take the place of another of that address since they were last answered.
    static Connection* longestWaiting(const Address& a, bool forItsOwn)
    {
        Connection* oldest = nullptr;
        for (Connection* c : a.connections)
            if (!c->evicted && c->waiting.load(std::memory_order_relaxed) && !(forItsOwn && c->tookPlace.load(std::memory_order_relaxed))
                && (!oldest || c->since.load() < oldest->since.load()))
                oldest = c;
        return oldest;
    }

    // Under m_mutex: whether there is room for another connection of the client's address (see Room);
    // `addressFull`: its address holds all it may (else the listener does).
    Room roomFor(const std::string& client, bool& addressFull)
    {
        static const Address none;
        auto it = m_addresses.find(client);
        const Address& a = it == m_addresses.end() ? none : it->second;
        if ((a.live < m_perClient && m_live < m_most) || makingWayFor(a))
            return Room::Free;
        // Of the connections that could have made way, one waits for its client, or all are being answered.
        addressFull = a.live >= m_perClient;
        if (addressFull)
            return longestWaiting(a, false) ? Room::Full : Room::Busy;
        for (const auto& [name, other] : m_addresses)
            if (longestWaiting(other, false))
                return Room::Full;
        return Room::Busy;
    }

    // Under m_mutex, with no descriptor left for a new connection: of the address that holds the most
    // connections (that wait for their clients), the one that has waited longest makes way. False when
    // none waits (all are being answered).
    bool makeRoomForFiles()
    {
        Connection* oldest = nullptr;
        size_t most = 0;
        for (auto& [name, a] : m_addresses)
            if (a.live > most)
                if (Connection* waited = longestWaiting(a, false)) {
                    most = a.live;
                    oldest = waited;
                }
        if (!oldest)
            return false;
        evict(*oldest);
        return true;
    }

    // Under m_mutex: ends a connection that is parked or has left its worker.
    void endConnection(Connection& c)
    {
        if (c.place == Connection::Place::Parked)
            m_parked.erase(c.parkedUntil);
        Address& a = *c.address;
        if (!c.evicted) {
            --a.live;
            --m_live;
        }
        std::erase(a.connections, &c);
        if (a.connections.empty())
            m_addresses.erase(a.name);
        // Out of the poller before its socket closes: an event already waiting for it is dropped with
        // it, so no later wait hands back a connection that is gone.
        if (c.inPoller)
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        // Closed once the lock is let go (handOver): out of every list, nothing refers to it any more.
        m_closing.push_back(c.fd);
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
            std::unique_lock lock(m_mutex);
            for (auto* a : std::exchange(m_readyAddresses, {}))
                for (Connection* c : std::exchange(a->ready, {}))
                    endConnection(*c);
            while (!m_parked.empty())
                endConnection(*m_parked.begin()->second);
            for (auto& [name, a] : m_addresses)
                for (Connection* c : a.connections)
                    ::shutdown(c->fd, SHUT_RD);
            handOver(lock);
        }
        m_pool.shutdown();
    }

    static constexpr std::chrono::seconds kLingerTime { 1 };
    // A request's line and headers together.
    static constexpr size_t kLargestRequestHead = 64 * 1024;
    static constexpr std::chrono::milliseconds kAwaitSlice { 50 };
    static constexpr const char* kListenerFull = "the sandbox holds as many connections as it can";
    static thread_local inline bool t_replyEndsConnection = false;

    const std::chrono::milliseconds m_headerTime;
    const std::chrono::milliseconds m_bodyGrace;
    const double m_bodyPace;
    const std::chrono::milliseconds m_keepAlive;
    const size_t m_perClient;
    // The connections the listener holds at most.
    const size_t m_most;
    const size_t m_workers;
    const std::shared_ptr<BodyBudget> m_bodies;
    const std::function<int(int)> m_accept;

    std::mutex m_mutex;
    std::map<std::string, Address> m_addresses;
    // Parked connections by the time they are closed unless their client sends.
    std::multimap<Clock::time_point, Connection*> m_parked;
    // Connections ended, until the poller's next wait.
    std::vector<std::unique_ptr<Connection>> m_ended;
    // Decided under m_mutex and done once it is let go (handOver): connections for a new worker, and
    // the sockets of ended ones.
    std::vector<Connection*> m_starting;
    std::vector<int> m_closing;
    // Addresses with connections waiting for a worker, in the order they began waiting.
    std::vector<Address*> m_readyAddresses;
    size_t m_busy = 0;
    // Connections taken in and not shut to make way.
    size_t m_live = 0;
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

BodyBudget::BodyBudget(uint64_t bytes, uint64_t perClient)
    : m_bytes(bytes)
    , m_perClient(perClient)
{
}

bool BodyBudget::Taking::take(uint64_t bytes)
{
    std::lock_guard lock(m_budget.m_mutex);
    if (!m_account) {
        auto it = m_budget.m_accounts.find(m_address);
        if (it == m_budget.m_accounts.end())
            it = m_budget.m_accounts.emplace(m_address, Account {}).first;
        m_account = &it->second;
        ++m_account->takings;
    }
    uint64_t held = m_account->held + bytes;
    // The last quarter only for addresses that hold little: a 1024th of the budget, a 256th of that
    // quarter, so that it takes hundreds of addresses to fill it (a call or a login is a few KB), where
    // sixteen holding a 64th each did.
    uint64_t open = held <= m_budget.m_bytes / 1024 ? m_budget.m_bytes : m_budget.m_bytes - m_budget.m_bytes / 4;
    if (held > m_budget.m_perClient || m_budget.m_held + bytes > open) {
        // The body is refused and dropped: what it held is the others' at once, before another body
        // that meets the bound as well is refused for it.
        m_account->held -= m_taken;
        m_budget.m_held -= m_taken;
        m_taken = 0;
        return false;
    }
    m_account->held = held;
    m_budget.m_held += bytes;
    m_taken += bytes;
    return true;
}

uint64_t BodyBudget::heldBy(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    auto it = m_accounts.find(address);
    return it == m_accounts.end() ? 0 : it->second.held;
}

BodyBudget::Taking::~Taking()
{
    if (!m_account)
        return;
    std::lock_guard lock(m_budget.m_mutex);
    m_account->held -= m_taken;
    m_budget.m_held -= m_taken;
    if (--m_account->takings == 0)
        m_budget.m_accounts.erase(m_address);
}

void appendBody(std::string& body, const char* data, size_t length, uint64_t declared)
{
    // A large body's room is a megabyte at least: a block the allocator maps apart and gives back to
    // the system when freed (Sandbox/base/Memory.h), where the smaller steps of its growth would stay
    // in the heap of the worker that read it.
    constexpr uint64_t kLeastRoom = 1024 * 1024;
    if (body.size() + length > body.capacity())
        body.reserve(static_cast<size_t>(std::max<uint64_t>(body.size() + length, std::min<uint64_t>(declared, std::max<uint64_t>(2 * body.capacity(), kLeastRoom)))));
    body.append(data, length);
}

void raiseOpenFileLimit()
{
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

size_t connectionsWithinFileLimit()
{
    // The database and its readers, the log, the listeners and their poller, the relay's files.
    constexpr rlim_t kOwnFiles = 64;
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    return static_cast<size_t>(files.rlim_cur > kOwnFiles ? std::min<rlim_t>(files.rlim_cur - kOwnFiles, SIZE_MAX) : 0);
}

size_t connectionsPerClientWithin(size_t wanted)
{
    size_t room = connectionsWithinFileLimit();
    return std::clamp<size_t>(room == SIZE_MAX ? wanted : std::min(room / 4, wanted), 1, wanted);
}

bool bodyOverBudget()
{
    return GuardedServer::t_stream && GuardedServer::t_stream->bodyOverBudget();
}

const char* bodyFramingFault()
{
    return GuardedServer::t_stream ? GuardedServer::t_stream->bodyFramingFault() : nullptr;
}

std::unique_ptr<httplib::Server> makeGuardedServer(const ConnectionLimits& limits)
{
    return std::make_unique<GuardedServer>(limits);
}

void closeUnserved(httplib::Server& server)
{
    static_cast<GuardedServer&>(server).closeUnserved();
}

ClientConnections connectionsOf(httplib::Server& server, const std::string& address)
{
    return static_cast<GuardedServer&>(server).connectionsOf(address);
}

} // namespace sandbox
