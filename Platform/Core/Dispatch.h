#pragma once
// Background work: a global concurrent queue (thread pool), named serial queues, and posting back to
// the main loop from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <cstddef>
#include <string>

namespace core::dispatch {

class Queue {
public:
    virtual ~Queue() = default;
    virtual void async(std::function<void()> fn) = 0;
    // Like async, for a job that waits on a service outside the program, which may take long or
    // never answer (a request to the messaging relay). pendingJobs() counts it like any other, so the
    // program's end and waitUntilNoJobs() wait for it; pendingLocalJobs() does not, so what waits for
    // the app to settle (a script line, a test's settle) does not wait for that service.
    virtual void asyncOutside(std::function<void()> fn) = 0;
    // Runs fn on the queue and waits for it (never call on the queue's own thread).
    virtual void sync(std::function<void()> fn);
    virtual const std::string& label() const = 0;
};

// The shared concurrent queue.
Queue& global();
// A serial queue by name: the same name gives the same queue for the life of the process.
Queue& serial(const std::string& label);
// A new private serial queue (destroyed with its owner, after finishing queued work; the last
// reference must not be dropped by a job running on that queue).
std::shared_ptr<Queue> makeSerial(const std::string& label);

// Runs fn on the main loop (RunLoop::main()).
void main(std::function<void()> fn);
// Runs fn on the main loop after `seconds` of clock time.
void after(double seconds, std::function<void()> fn);

// A once-only guard: `once(flag, fn)` runs fn the first time only.
using OnceFlag = std::once_flag;
inline void once(OnceFlag& flag, const std::function<void()>& fn) { std::call_once(flag, fn); }

// Waits until every job handed to the global queue so far has finished (tests use this).
void drainGlobal();
// Jobs handed to any queue (the global one and every serial one) that have not finished yet. When the
// count falls to zero on a worker the main loop is woken, so a loop waiting for it looks again.
size_t pendingJobs();
// Jobs pending but those handed over with asyncOutside. When the count falls to zero on a worker the
// main loop is woken too.
size_t pendingLocalJobs();
// Waits, without running the main loop, until no job is pending on any queue; false when
// `realTimeout` seconds passed first. Never call it from a job: its own job counts.
bool waitUntilNoJobs(double realTimeout);

} // namespace core::dispatch
