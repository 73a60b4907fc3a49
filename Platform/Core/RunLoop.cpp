/*
 * Runs posted functions and timers, with one mutex guarding both queues. At the core is
 * runUntilIdle(), which empties the posts, fires one due timer and starts over until neither is
 * left; the other ways to run the loop repeat it and in between sleep on the condition variable or
 * move a manual clock. Callbacks are called with no lock held, so they may post, schedule or
 * invalidate. Where both locks are held, the loop's is taken before the timer's.
 */
#include "Platform/Core/RunLoop.h"

#include <algorithm>
#include <chrono>

namespace core {

void Timer::invalidate()
{
    std::lock_guard lock(m_mutex);
    m_valid = false;
}

bool Timer::isValid() const
{
    std::lock_guard lock(m_mutex);
    return m_valid;
}

Date Timer::fireDate() const
{
    double fire;
    {
        std::lock_guard lock(m_mutex);
        fire = m_fireTime;
    }
    // The fire time is on the uptime scale, so only the distance carries over: fire 130 at uptime
    // 100 gives the date 30 seconds from now.
    auto& clock = Clock::current();
    return clock.now().addingSeconds(fire - clock.uptime());
}

// The thread that builds the loop counts as its thread until adoptCurrentThread() names another.
RunLoop::RunLoop()
    : m_thread(std::this_thread::get_id())
{
}

RunLoop& RunLoop::main()
{
    static RunLoop* loop = new RunLoop();
    return *loop;
}

void RunLoop::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_posts.push_back(std::move(fn));
    }
    m_cv.notify_all();
}

TimerRef RunLoop::postAfter(double seconds, std::function<void()> fn)
{
    return scheduleTimer(seconds, false, [fn = std::move(fn)](Timer&) { fn(); });
}

TimerRef RunLoop::scheduleTimer(double interval, bool repeats, Timer::Callback fn)
{
    if (interval < 0)
        interval = 0;
    // A repeating timer of interval 0 becomes a single shot: re-armed, it would be due again at
    // once and runUntilIdle() would not end.
    TimerRef t(new Timer(interval, repeats && interval > 0, std::move(fn)));
    schedule(t, Clock::current().uptime() + interval);
    return t;
}

void RunLoop::schedule(const TimerRef& t, double fire)
{
    {
        // This lock is released before the loop's is taken, since popEarliest() locks a timer
        // while holding the loop's mutex and the reverse nesting could deadlock.
        std::lock_guard tl(t->m_mutex);
        t->m_fireTime = fire;
    }
    {
        std::lock_guard lock(m_mutex);
        m_timers.push_back(Scheduled { fire, m_seq++, t });
    }
    m_cv.notify_all();
}

std::optional<RunLoop::Scheduled> RunLoop::popEarliest(double limit)
{
    std::lock_guard lock(m_mutex);
    // Invalidated timers are dropped as we go.
    std::erase_if(m_timers, [](const Scheduled& s) { return !s.timer->isValid(); });
    // Timers with equal fire times go in the order they were scheduled, by seq.
    auto it = std::min_element(m_timers.begin(), m_timers.end(), [](const Scheduled& a, const Scheduled& b) {
        return a.fire < b.fire || (a.fire == b.fire && a.seq < b.seq);
    });
    if (it == m_timers.end() || it->fire > limit)
        return std::nullopt;
    Scheduled s = *it;
    m_timers.erase(it);
    return s;
}

bool RunLoop::runOnePost()
{
    std::function<void()> fn;
    {
        std::lock_guard lock(m_mutex);
        if (m_posts.empty())
            return false;
        // Taken out under the lock but run after it, so fn may call post() without deadlock.
        fn = std::move(m_posts.front());
        m_posts.pop_front();
    }
    if (fn)
        fn();
    return true;
}

bool RunLoop::fireOneDueTimer(double now)
{
    auto s = popEarliest(now);
    if (!s)
        return false;
    TimerRef t = s->timer;
    if (t->m_repeats) {
        // Re-arm before firing so the callback may invalidate it.
        double next = s->fire + t->m_interval;
        // Fire times missed by a late loop are skipped, not made up. With interval 10 and fire
        // 100, a turn at 103 re-arms for 110, but one at 125 re-arms for 135.
        if (next < now)
            next = now + t->m_interval;
        schedule(t, next);
    } else {
        // A single shot is already invalid when its callback runs.
        std::lock_guard tl(t->m_mutex);
        t->m_valid = false;
    }
    if (t->m_callback)
        t->m_callback(*t);
    return true;
}

size_t RunLoop::runUntilIdle()
{
    size_t count = 0;
    for (;;) {
        if (runOnePost()) {
            ++count;
            continue;
        }
        if (fireOneDueTimer(Clock::current().uptime())) {
            ++count;
            continue;
        }
        break;
    }
    return count;
}

void RunLoop::advance(double seconds)
{
    auto clock = Clock::currentShared();
    auto* manual = dynamic_cast<ManualClock*>(clock.get());
    if (!manual) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        runUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, seconds + 1);
        return;
    }
    double target = manual->uptime() + std::max(0.0, seconds);
    for (;;) {
        runUntilIdle();
        // Popped only to learn the next stop; it goes back with its old seq, so ties keep their
        // order. Advancing 10 from uptime 0 with a timer repeating every 4 stops at 4 and 8, then
        // ends at 10.
        auto s = popEarliest(target);
        if (!s)
            break;
        if (s->fire > manual->uptime())
            manual->advance(s->fire - manual->uptime());
        // Put it back and let the normal path fire it (re-arming repeats).
        {
            std::lock_guard lock(m_mutex);
            m_timers.push_back(*s);
        }
        fireOneDueTimer(manual->uptime());
    }
    if (manual->uptime() < target)
        manual->advance(target - manual->uptime());
    runUntilIdle();
}

bool RunLoop::runUntil(const std::function<bool()>& pred, double realTimeout)
{
    using steady = std::chrono::steady_clock;
    auto deadline = steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(realTimeout));
    for (;;) {
        runUntilIdle();
        if (pred())
            return true;
        // Held from this check until the wait releases it, so a post from another thread is either
        // seen here or wakes the wait.
        std::unique_lock lock(m_mutex);
        if (!m_posts.empty())
            continue;
        auto wakeAt = deadline;
        // Sleeping does not bring a manual clock's timers nearer, so only the deadline bounds the
        // wait then.
        if (!Clock::current().isManual()) {
            if (auto next = secondsUntilNextTimerLocked(); next)
                wakeAt = std::min(wakeAt, steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(std::max(0.0, *next))));
        }
        if (steady::now() >= deadline)
            break;
        m_cv.wait_until(lock, wakeAt);
    }
    runUntilIdle();
    return pred();
}

void RunLoop::run()
{
    adoptCurrentThread();
    {
        std::lock_guard lock(m_mutex);
        // Only a quit() made after this point ends the loop.
        m_quit = false;
    }
    for (;;) {
        runUntilIdle();
        std::unique_lock lock(m_mutex);
        if (m_quit)
            break;
        if (!m_posts.empty())
            continue;
        // With no timer, or with a manual clock, the loop looks again after at most 200 ms.
        auto next = secondsUntilNextTimerLocked();
        if (next && !Clock::current().isManual())
            m_cv.wait_for(lock, std::chrono::duration<double>(std::max(0.0, *next)));
        else
            m_cv.wait_for(lock, std::chrono::milliseconds(200));
    }
}

void RunLoop::quit()
{
    {
        std::lock_guard lock(m_mutex);
        // Seen by run() only once runUntilIdle() returns, so work already due still runs first.
        m_quit = true;
    }
    m_cv.notify_all();
}

bool RunLoop::isLoopThread() const
{
    std::lock_guard lock(m_mutex);
    return m_thread == std::this_thread::get_id();
}

void RunLoop::adoptCurrentThread()
{
    std::lock_guard lock(m_mutex);
    m_thread = std::this_thread::get_id();
}

void RunLoop::reset()
{
    std::deque<std::function<void()>> posts;
    std::vector<Scheduled> timers;
    {
        std::lock_guard lock(m_mutex);
        posts.swap(m_posts);
        timers.swap(m_timers);
        m_quit = false;
    }
    // Code that still holds a TimerRef then sees the timer as invalid.
    for (auto& s : timers)
        s.timer->invalidate();
    // posts and timers are destroyed here, outside the lock: their captures may post again.
}

size_t RunLoop::pendingTimerCount() const
{
    std::lock_guard lock(m_mutex);
    // Invalidated timers stay in the list until the next popEarliest(), so they are left out here.
    return std::count_if(m_timers.begin(), m_timers.end(), [](const Scheduled& s) { return s.timer->isValid(); });
}

size_t RunLoop::pendingPostCount() const
{
    std::lock_guard lock(m_mutex);
    return m_posts.size();
}

std::optional<double> RunLoop::secondsUntilNextTimer() const
{
    std::lock_guard lock(m_mutex);
    return secondsUntilNextTimerLocked();
}

// The caller must hold m_mutex. An overdue timer gives a negative result (fire 50 at uptime 52
// gives -2), which the waiting callers clamp to 0.
std::optional<double> RunLoop::secondsUntilNextTimerLocked() const
{
    std::optional<double> earliest;
    for (const auto& s : m_timers) {
        if (!s.timer->isValid())
            continue;
        if (!earliest || s.fire < *earliest)
            earliest = s.fire;
    }
    if (!earliest)
        return std::nullopt;
    return *earliest - Clock::current().uptime();
}

} // namespace core
