// The ceiling for the sandbox's scaling: a server on the same HTTP library that does nothing but read
// each request and answer it with fixed bytes from memory (the sandbox's own reply to the same
// request, handed over in a file). Whatever keeps it from answering four clients four times as fast
// as one is the machine's and the library's, not the sandbox's; the scaling benchmark sets the
// sandbox beside it.
//
//   kestro_ceiling_server REPLY_FILE THREADS
//
// Prints "ceiling: http://127.0.0.1:PORT/" once it listens; answers POST /rollcall/SerApi/v01 and
// POST /campus/SerApi/v01 alike; SIGTERM ends it.

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestro_ceiling_server REPLY_FILE THREADS\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string reply((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const int threads = std::max(1, std::atoi(argv[2]));
    if (reply.empty()) {
        std::fprintf(stderr, "kestro_ceiling_server: no reply in %s\n", argv[1]);
        return 1;
    }
    httplib::Server server;
    auto answer = [&reply](const httplib::Request&, httplib::Response& res) { res.set_content(reply, "application/json; charset=utf-8"); };
    server.Post("/rollcall/SerApi/v01", answer);
    server.Post("/campus/SerApi/v01", answer);
    server.set_keep_alive_max_count(1000000);
    server.set_tcp_nodelay(true);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return 1;
    std::printf("ceiling: http://127.0.0.1:%d/\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
