// The client as a program of its own, for the whole-process comparisons of net_post: makes COUNT form
// POSTs to URL one after the other, as the app sends its reads (asynchronous, the reply handed to the
// main loop, the connection kept for the next), prints how many succeeded and exits.
// Usage: kestro_bench_net_once URL [COUNT]

#include "Platform/Core/RunLoop.h"
#include "Platform/Net/HttpClient.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s URL [COUNT]\n", argv[0]);
        return 2;
    }
    std::string url = argv[1];
    int count = argc > 2 ? std::atoi(argv[2]) : 1;
    auto& loop = core::RunLoop::main();
    loop.adoptCurrentThread();
    const net::Fields form { { "interface", std::string(600, 'A') } };
    int ok = 0;
    for (int i = 0; i < count; ++i) {
        bool done = false;
        net::HttpClient::shared().postForm(url, form, [&](const core::Value&) { ++ok; done = true; },
                                           [&](const net::HttpError&) { done = true; }, net::Effect::OnlyReads);
        loop.runUntil([&] { return done; }, 30);
    }
    std::printf("%d\n", ok);
    return ok == count ? 0 : 1;
}
