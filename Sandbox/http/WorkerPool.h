#pragma once
// The threads that serve the sandbox's requests. A connection holds a thread while a request of it is
// read and answered (a slow client sending its headers holds it that long), and none while it idles
// (Sandbox/http/Connections.cpp). This pool starts with no thread, adds one whenever a task finds every
// thread busy (up to a ceiling), and lets a thread go after it has been idle for a while: a quiet
// sandbox costs nothing at start-up.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace sandbox {

class WorkerPool {
public:
    explicit WorkerPool(size_t maxThreads = 1024, double idleSeconds = 30);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs the task on an idle thread, on a new one, or (at the ceiling) when a thread frees up.
    void enqueue(std::function<void()> task);
    // Runs the tasks already queued, then joins every thread. Later tasks are dropped.
    void shutdown();

    size_t threadCount() const;

private:
    void work(std::list<std::thread>::iterator self);
    void joinFinished(std::unique_lock<std::mutex>& lock);

    const size_t m_maxThreads;
    const double m_idleSeconds;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::list<std::thread> m_threads;
    std::list<std::thread> m_finished;
    size_t m_idle = 0;
    bool m_stopping = false;
};

} // namespace sandbox
