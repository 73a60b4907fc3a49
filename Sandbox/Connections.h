#pragma once
// The sandbox's HTTP listeners: the HTTP library's server with guards against clients that hold its
// threads (Sandbox/Connections.cpp says which). Server.cpp installs the routes on them.

#include <cstddef>
#include <memory>

namespace httplib {
class Server;
}

namespace sandbox {

// Limits of the connections one server accepts (see Options).
struct ConnectionLimits {
    double headerSeconds = 10;
    double bodySeconds = 10;
    double bodyBytesPerSecond = 8192;
    size_t perClient = 256;
    size_t workerThreads = 1024;
};

std::unique_ptr<httplib::Server> makeGuardedServer(const ConnectionLimits& limits);
// A port bound but never served (the start failed before) is let go.
void closeUnserved(httplib::Server& server);

} // namespace sandbox
