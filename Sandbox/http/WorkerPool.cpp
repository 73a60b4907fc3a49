/*
 * Runs queued tasks on threads made on demand. One mutex guards the queue, both thread lists and
 * the idle count, and is released while a task runs. A worker that idles out moves its own thread
 * object to m_finished, where the next enqueue or shutdown joins it.
 */
#include "Sandbox/http/WorkerPool.h"

#include <chrono>

namespace sandbox {

WorkerPool::WorkerPool(size_t maxThreads, double idleSeconds)
    : m_maxThreads(maxThreads ? maxThreads : 1)
    , m_idleSeconds(idleSeconds)
{
}

WorkerPool::~WorkerPool()
{
    shutdown();
}

void WorkerPool::enqueue(std::function<void()> task)
{
    std::unique_lock lock(m_mutex);
    if (m_stopping)
        return;
    joinFinished(lock);
    m_tasks.push_back(std::move(task));
    // A notified thread still counts as idle until it retakes the lock, so the queue's length is
    // compared: with two idle, a third waiting task adds a thread.
    if (m_tasks.size() > m_idle && m_threads.size() < m_maxThreads) {
        // The slot is made first because the worker needs its own iterator, which stays valid
        // through a splice.
        m_threads.emplace_back();
        auto self = std::prev(m_threads.end());
        *self = std::thread([this, self] { work(self); });
    } else {
        m_wake.notify_one();
    }
}

void WorkerPool::work(std::list<std::thread>::iterator self)
{
    std::unique_lock lock(m_mutex);
    while (true) {
        ++m_idle;
        bool woken = m_wake.wait_for(lock, std::chrono::duration<double>(m_idleSeconds),
            [this] { return !m_tasks.empty() || m_stopping; });
        --m_idle;
        if (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (m_stopping || !woken)
            break;
    }
    // Leaves its thread object for whoever comes next to join: a thread cannot join itself.
    if (!m_stopping)
        m_finished.splice(m_finished.end(), m_threads, self);
}

void WorkerPool::joinFinished(std::unique_lock<std::mutex>& lock)
{
    if (m_finished.empty())
        return;
    std::list<std::thread> done;
    done.swap(m_finished);
    lock.unlock();
    for (auto& t : done)
        if (t.joinable())
            t.join();
    lock.lock();
}

void WorkerPool::shutdown()
{
    std::list<std::thread> threads;
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
        // Taken out to be joined unlocked, since workers need the mutex to finish; m_stopping
        // keeps them from splicing these nodes.
        threads.swap(m_threads);
        threads.splice(threads.end(), m_finished);
    }
    for (auto& t : threads)
        if (t.joinable())
            t.join();
}

size_t WorkerPool::threadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_threads.size();
}

} // namespace sandbox
