#pragma once
// A loopback HTTP server for the image and page tests; routes are added before start().

#include "Platform/Net/HttpClient.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kestro::testing {

class LoopbackServer {
public:
    httplib::Server server;
    std::atomic<int> hits { 0 };

    void start()
    {
        server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++hits;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // One request per connection: stopping never waits on an idle kept-alive client.
        server.set_keep_alive_max_count(1);
        m_port = server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer()
    {
        // The client's open connections go first, or the server would wait for them to time out.
        net::HttpClient::shared().waitForIdle(10);
        server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int port() const { return m_port; }

private:
    int m_port = 0;
    std::thread m_thread;
};

} // namespace kestro::testing
