#pragma once
// The sandbox's HTTP listeners: the HTTP library's server with guards against clients that hold its
// threads (Sandbox/http/Connections.cpp says which). Server.cpp installs the routes on them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace sandbox {

// The bytes that the request bodies in flight may hold together, over every listener of a sandbox.
class BodyBudget {
public:
    explicit BodyBudget(size_t bytes)
        : m_left(bytes)
    {
    }
    // False, taking nothing, when fewer are left.
    bool take(uint64_t bytes);
    void giveBack(uint64_t bytes);

private:
    std::atomic<uint64_t> m_left;
};

// Limits of the connections one server accepts (see Options).
struct ConnectionLimits {
    double headerSeconds = 10;
    double bodySeconds = 10;
    double bodyBytesPerSecond = 8192;
    double keepAliveSeconds = 2;
    size_t perClient = 256;
    size_t workerThreads = 1024;
    // Shared by the listeners; a body larger than `largestBody` is never held (its route refuses it
    // unread, or the HTTP library drops it) and takes nothing of it.
    std::shared_ptr<BodyBudget> bodies;
    size_t largestBody = 0;
};

std::unique_ptr<httplib::Server> makeGuardedServer(const ConnectionLimits& limits);
// The connections of one client address that a listener holds, and of them those waiting for their
// client to send (a request to begin or more of one, or, after a reply that ended it, to close).
struct ClientConnections {
    size_t open = 0;
    size_t waitingForClient = 0;
};
ClientConnections connectionsOf(httplib::Server& server, const std::string& address);
// A port bound but never served (the start failed before) is let go.
void closeUnserved(httplib::Server& server);
// Whether the body that the route on this thread reads stopped because the budget of bodies was spent
// (a chunked body grows it as it comes).
bool bodyOverBudget();

} // namespace sandbox
