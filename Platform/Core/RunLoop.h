#pragma once
// The main loop. All UI work and every reply callback run here. Other threads hand work to it with
// post(); timers fire in the order of their (virtual or real) fire times, measured on the clock's
// uptime: setting the date back does not hold a timer up.

#include "Platform/Core/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace core {

class RunLoop;

class Timer {
public:
    using Callback = std::function<void(Timer&)>;

    void invalidate();
    bool isValid() const;
    bool repeats() const { return m_repeats; }
    double interval() const { return m_interval; }
    // When it fires, as a date of the clock now.
    Date fireDate() const;

private:
    friend class RunLoop;
    Timer(double interval, bool repeats, Callback cb) : m_interval(interval), m_repeats(repeats), m_callback(std::move(cb)) {}

    double m_interval;
    bool m_repeats;
    Callback m_callback;
    mutable std::mutex m_mutex;
    bool m_valid { true };
    double m_fireTime { 0 }; // on the clock's uptime
};

using TimerRef = std::shared_ptr<Timer>;

class RunLoop {
public:
    static RunLoop& main();

    // Thread-safe: runs fn on the loop's thread at its next turn.
    void post(std::function<void()> fn);
    // Thread-safe: runs fn once after `seconds` of clock time.
    TimerRef postAfter(double seconds, std::function<void()> fn);
    // A timer firing after `interval` seconds, again every `interval` seconds when repeating,
    // until invalidated.
    TimerRef scheduleTimer(double interval, bool repeats, Timer::Callback fn);

    // Runs posted work and due timers until nothing is left to do now. Returns how many ran.
    size_t runUntilIdle();
    // With a manual clock: moves time forward by `seconds`, firing every timer due on the way in
    // the order of their fire times with the clock moved to each. With the system clock: runs the
    // loop for that long in real time.
    void advance(double seconds);
    // Runs the loop (waiting for posts from other threads) until pred() holds or `realTimeout`
    // real seconds have passed. Returns pred()'s final answer.
    bool runUntil(const std::function<bool()>& pred, double realTimeout = 10.0);
    // Runs until quit() is called.
    void run();
    void quit();

    bool isLoopThread() const;
    // Adopts the calling thread as the loop's thread (tests and the program's entry call this).
    void adoptCurrentThread();
    // Drops every pending post and timer (a fresh loop for the next test).
    void reset();

    size_t pendingTimerCount() const;
    // Posts waiting for the loop's next turn.
    size_t pendingPostCount() const;
    // Seconds until the next valid timer is due (relative to the clock), or nothing.
    std::optional<double> secondsUntilNextTimer() const;

private:
    RunLoop();
    struct Scheduled {
        double fire; // on the clock's uptime
        uint64_t seq;
        TimerRef timer;
    };
    void schedule(const TimerRef& t, double fire);
    bool runOnePost();
    bool fireOneDueTimer(double now);
    std::optional<Scheduled> popEarliest(double limit);
    std::optional<double> secondsUntilNextTimerLocked() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_posts;
    std::vector<Scheduled> m_timers;
    uint64_t m_seq { 0 };
    std::thread::id m_thread;
    bool m_quit { false };
};

} // namespace core
