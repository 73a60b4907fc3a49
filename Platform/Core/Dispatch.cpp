#include "Platform/Core/Dispatch.h"

#include "Platform/Core/RunLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <thread>
#include <vector>

namespace core::dispatch {

void Queue::sync(std::function<void()> fn)
{
    std::promise<void> done;
    auto future = done.get_future();
    async([&] {
        fn();
        done.set_value();
    });
    future.wait();
}

namespace {

// Jobs handed to any queue and not finished; shared by every queue so one look covers them all. The
// local ones are those not waiting on a service outside the program.
std::atomic<size_t> s_pendingJobs { 0 };
std::atomic<size_t> s_localJobs { 0 };
// Told when the count falls to zero, for a thread that waits without running the main loop. Never
// destroyed: jobs may still finish while the program ends.
struct NoJobs {
    std::mutex mutex;
    std::condition_variable told;
};
NoJobs& noJobs()
{
    static auto* noJobs = new NoJobs();
    return *noJobs;
}

void wakeMainLoop()
{
    if (!RunLoop::main().isLoopThread())
        RunLoop::main().post([] { });
}

void jobFinished(bool local)
{
    // Counted off all jobs first: a loop that sees no local job left sees this one gone from both.
    bool none = s_pendingJobs.fetch_sub(1) == 1;
    bool noLocal = local && s_localJobs.fetch_sub(1) == 1;
    // The last one (or the last local one) wakes the main loop, which may be waiting for this very
    // moment.
    if (none || noLocal)
        wakeMainLoop();
    if (!none)
        return;
    // The last one wakes whoever waits for no jobs too (the lock taken and let go first, so a waiter
    // between its look and its sleep hears it).
    { std::lock_guard lock(noJobs().mutex); }
    noJobs().told.notify_all();
}

// Worker threads pulling from one FIFO; `width` 1 makes it serial.
class ThreadQueue final : public Queue {
public:
    ThreadQueue(std::string label, unsigned width)
        : m_label(std::move(label))
    {
        for (unsigned i = 0; i < width; ++i)
            m_workers.emplace_back([this] { work(); });
    }

    ~ThreadQueue() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_cv.notify_all();
        for (auto& w : m_workers)
            w.join();
    }

    void async(std::function<void()> fn) override { add(std::move(fn), true); }
    void asyncOutside(std::function<void()> fn) override { add(std::move(fn), false); }

    const std::string& label() const override { return m_label; }

    void drain()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_outstanding == 0; });
    }

private:
    struct Job {
        std::function<void()> fn;
        bool local;
    };

    void add(std::function<void()> fn, bool local)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back({ std::move(fn), local });
            ++m_outstanding;
            ++s_pendingJobs;
            if (local)
                ++s_localJobs;
        }
        m_cv.notify_one();
    }

    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            if (job.fn)
                job.fn();
            {
                std::lock_guard lock(m_mutex);
                --m_outstanding;
            }
            m_idle.notify_all();
            jobFinished(job.local);
        }
    }

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    size_t m_outstanding { 0 };
    bool m_stopping { false };
    std::vector<std::thread> m_workers;
};

ThreadQueue& globalQueue()
{
    // Never destroyed: jobs may still be running at exit.
    static auto* q = new ThreadQueue("global", std::max(4u, std::thread::hardware_concurrency()));
    return *q;
}

} // namespace

Queue& global()
{
    return globalQueue();
}

Queue& serial(const std::string& label)
{
    static std::mutex mutex;
    static auto* queues = new std::map<std::string, std::unique_ptr<ThreadQueue>>();
    std::lock_guard lock(mutex);
    auto& q = (*queues)[label];
    if (!q)
        q = std::make_unique<ThreadQueue>(label, 1);
    return *q;
}

std::shared_ptr<Queue> makeSerial(const std::string& label)
{
    return std::make_shared<ThreadQueue>(label, 1);
}

void main(std::function<void()> fn)
{
    RunLoop::main().post(std::move(fn));
}

void after(double seconds, std::function<void()> fn)
{
    RunLoop::main().postAfter(seconds, std::move(fn));
}

void drainGlobal()
{
    globalQueue().drain();
}

size_t pendingJobs()
{
    return s_pendingJobs.load();
}

size_t pendingLocalJobs()
{
    return s_localJobs.load();
}

bool waitUntilNoJobs(double realTimeout)
{
    std::unique_lock lock(noJobs().mutex);
    return noJobs().told.wait_for(lock, std::chrono::duration<double>(realTimeout), [] { return s_pendingJobs.load() == 0; });
}

} // namespace core::dispatch
