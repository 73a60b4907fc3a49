#pragma once
// The sandbox's HTTP listeners: the HTTP library's server with guards against clients that hold its
// threads (Sandbox/http/Connections.cpp says which). Server.cpp installs the routes on them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

namespace sandbox {

// The bytes that the request bodies being received may hold together, over every listener of a
// sandbox. A body takes what has arrived of it, as it arrives (what its head declares takes nothing),
// and gives it all back once its request is answered. The bodies of one client address together take
// at most `perClient`, and the last quarter of the budget only while their address holds a 1024th of
// it or less: a few addresses sending large bodies leave room for every other address's requests, and
// it takes hundreds of addresses holding a little each to fill that quarter.
class BodyBudget {
    struct Account;

public:
    BodyBudget(uint64_t bytes, uint64_t perClient);
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // What one request's body takes, in its address's name; given back when it ends.
    class Taking {
    public:
        // `address` outlives it.
        Taking(BodyBudget& budget, const std::string& address)
            : m_budget(budget)
            , m_address(address)
        {
        }
        // A temporary would be gone before the body ends.
        Taking(BodyBudget&, std::string&&) = delete;
        ~Taking();
        Taking(const Taking&) = delete;
        Taking& operator=(const Taking&) = delete;
        // False when the address's share or the budget has not that much left: the body is refused,
        // and what it took is given back at once.
        bool take(uint64_t bytes);
        uint64_t taken() const { return m_taken; }

    private:
        BodyBudget& m_budget;
        const std::string& m_address;
        // Its address's account, once it has taken anything.
        Account* m_account = nullptr;
        uint64_t m_taken = 0;
    };

    // What the bodies of a client address hold now.
    uint64_t heldBy(const std::string& address);

private:
    struct Account {
        uint64_t held = 0;
        size_t takings = 0;
    };

    const uint64_t m_bytes, m_perClient;
    std::mutex m_mutex;
    uint64_t m_held = 0;
    std::map<std::string, Account, std::less<>> m_accounts;
};

// Appends a piece of a body that declared `declared` bytes: its room grows as the body arrives (by
// doubling from a megabyte, never beyond `declared`), so that it holds what came, not what was
// announced.
void appendBody(std::string& body, const char* data, size_t length, uint64_t declared);

// Limits of the connections one server accepts (see Options).
struct ConnectionLimits {
    double headerSeconds = 10;
    double bodySeconds = 10;
    double bodyBytesPerSecond = 8192;
    double keepAliveSeconds = 2;
    // At most: fewer when the descriptors the process may open would not hold four addresses' worth
    // (see connectionsPerClientWithin).
    size_t perClient = 256;
    size_t workerThreads = 1024;
    // Shared by the listeners.
    std::shared_ptr<BodyBudget> bodies;
    // How the listener takes the next connection off its listening socket: accept4(2) unless a test
    // puts failures in its way. Returns the socket, or -1 with errno set.
    std::function<int(int listening)> accept;
};

std::unique_ptr<httplib::Server> makeGuardedServer(const ConnectionLimits& limits);
// Raises the process's soft limit of open descriptors to its hard limit (for a process that is the
// sandbox: a connection is a descriptor).
void raiseOpenFileLimit();
// The connections one listener may hold: as many as the process's limit of open descriptors leaves
// room for beside its own files (SIZE_MAX when there is no limit).
size_t connectionsWithinFileLimit();
// The connections one client address may hold, `wanted` at most, sized so that four addresses
// holding all theirs fill what connectionsWithinFileLimit() leaves room for.
size_t connectionsPerClientWithin(size_t wanted);
// The connections of one client address that a listener holds, and of them those waiting for their
// client to send (a request to begin or more of one, or, after a reply that ended it, to close); and
// what the bodies of its requests being received hold of the bodies' budget, which the listeners share.
struct ClientConnections {
    size_t open = 0;
    size_t waitingForClient = 0;
    uint64_t bodyBytes = 0;
};
ClientConnections connectionsOf(httplib::Server& server, const std::string& address);
// A port bound but never served (the start failed before) is let go.
void closeUnserved(httplib::Server& server);
// Whether the body that the route on this thread reads stopped because the budget of bodies was spent
// (a chunked body grows it as it comes).
bool bodyOverBudget();
// Why it stopped where its chunks broke their framing (a refusal of RequestHead.h, see ChunkedFraming);
// null when they did not.
const char* bodyFramingFault();

} // namespace sandbox
