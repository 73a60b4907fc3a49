// Throughput of the main loop: posts from the loop's own thread, posts from a worker thread, and a
// round trip through the global queue back to the main loop.

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/RunLoop.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

using namespace core;

static void BM_PostAndRun(benchmark::State& state)
{
    auto& loop = RunLoop::main();
    loop.adoptCurrentThread();
    const int batch = static_cast<int>(state.range(0));
    long long sum = 0;
    for (auto _ : state) {
        // Each task captures its own copy of `i` but shares `sum` by reference; posts and tasks
        // run on this one thread, so a plain variable is enough.
        for (int i = 0; i < batch; ++i)
            loop.post([&sum, i] { sum += i; });
        loop.runUntilIdle();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostAndRun)->Arg(1000);

static void BM_PostFromWorker(benchmark::State& state)
{
    auto& loop = RunLoop::main();
    loop.adoptCurrentThread();
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The worker only posts the increments; they run here, inside `runUntil`, so `seen` needs
        // no atomic.
        int seen = 0;
        std::thread worker([&] {
            for (int i = 0; i < batch; ++i)
                dispatch::main([&seen] { ++seen; });
        });
        loop.runUntil([&] { return seen == batch; }, 10);
        // The worker holds references to this iteration's `seen` and to `batch`, and destroying a
        // thread that is still joinable would terminate the program.
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
// Wall time, because the CPU time counted by default is this thread's alone and would miss the
// worker's share.
BENCHMARK(BM_PostFromWorker)->Arg(1000)->UseRealTime();

static void BM_GlobalQueueRoundTrip(benchmark::State& state)
{
    auto& loop = RunLoop::main();
    loop.adoptCurrentThread();
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        int seen = 0;
        // Two hops per item: the outer task runs on the global queue and only posts the inner one,
        // which counts on the main loop.
        for (int i = 0; i < batch; ++i)
            dispatch::global().async([&seen] { dispatch::main([&seen] { ++seen; }); });
        loop.runUntil([&] { return seen == batch; }, 10);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_GlobalQueueRoundTrip)->Arg(1000)->UseRealTime();

static void BM_VirtualTimers(benchmark::State& state)
{
    auto clock = std::make_shared<ManualClock>(Date { 0 });
    Clock::install(clock);
    auto& loop = RunLoop::main();
    loop.adoptCurrentThread();
    for (auto _ : state) {
        int fired = 0;
        // Delays run from 0 to 59, so 0 to 39 get 17 timers each and 40 to 59 get 16.
        for (int i = 0; i < 1000; ++i)
            loop.postAfter(i % 60, [&fired] { ++fired; });
        // Goes past the longest delay, 59, so that no timer is left holding a reference to this
        // iteration's `fired`.
        loop.advance(60);
        benchmark::DoNotOptimize(fired);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    // The installed clock would otherwise outlast this function.
    Clock::useSystemClock();
}
BENCHMARK(BM_VirtualTimers);

BENCHMARK_MAIN();
