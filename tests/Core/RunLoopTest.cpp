/*
 * Drives the main run loop and the dispatch queues and compares what ran, in which order and at
 * which clock reading. Timer tests post work on RunLoop::main() and move a virtual clock with
 * advance, so minutes of timer time cost next to no real time. Thread tests let real threads or
 * queues do the work, and the test's own thread then turns the loop with waitFor or runUntil until
 * the result is visible. The loop and the queues are process-wide, while the callbacks capture
 * locals by reference, so a callback must have run or been dropped before its test returns.
 */
#include "TestSupport.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/RunLoop.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace core;
using kestro::testing::KestroTest;

class RunLoopTest : public KestroTest {};

TEST_F(RunLoopTest, TimersFireInVirtualTimeOrderWithTheClockAtTheirFireDate)
{
    // The timers are posted out of order, and two of them share one fire date, so sorting and
    // tie-breaking are both put to the test.
    auto& loop = RunLoop::main();
    Date start = Date::now();
    std::vector<std::pair<std::string, double>> fired;
    // The returned callback copies name, because the parameter is gone by the time the timer
    // fires. The list and the start date live in the test body and can stay references.
    auto record = [&](std::string name) { return [&, name] { fired.emplace_back(name, Date::now().secondsSince(start)); }; };
    loop.postAfter(5, record("five"));
    loop.postAfter(1, record("one"));
    loop.postAfter(3, record("three"));
    loop.postAfter(1, record("one-again"));

    // At 2 seconds the two 1-second timers are due and the 3-second one is not. The next advance
    // ends at 12, past both that are left.
    loop.advance(2);
    ASSERT_EQ(fired.size(), 2u);
    loop.advance(10);

    // The second number is the clock inside the callback: "five" must read 5 although its advance
    // runs on to 12. Timers with equal dates keep their posting order.
    std::vector<std::pair<std::string, double>> expected { { "one", 1 }, { "one-again", 1 }, { "three", 3 }, { "five", 5 } };
    EXPECT_EQ(fired, expected);
    EXPECT_DOUBLE_EQ(Date::now().secondsSince(start), 12);
}

TEST_F(RunLoopTest, RepeatingTimerTicksUntilInvalidatedFromItsOwnCallback)
{
    int ticks = 0;
    RunLoop::main().scheduleTimer(1, true, [&](Timer& t) {
        // There is time for 100 ticks, so a count of 60 shows that invalidating from inside the
        // callback took effect at once.
        if (++ticks == 60)
            t.invalidate();
    });
    RunLoop::main().advance(100);
    EXPECT_EQ(ticks, 60);
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 0u);
}

TEST_F(RunLoopTest, InvalidatedTimerNeverFiresAndNothingRunsBeforeItsTime)
{
    bool fired = false;
    auto t = RunLoop::main().postAfter(20, [&] { fired = true; });
    // 19.9 stops just short of the 20 seconds. The later advance reaches 20.9, where the timer
    // would have fired had it not been invalidated.
    RunLoop::main().advance(19.9);
    EXPECT_FALSE(fired);
    t->invalidate();
    RunLoop::main().advance(1);
    EXPECT_FALSE(fired);
}

TEST_F(RunLoopTest, TimersScheduledByATimerFireLaterInTheSameAdvance)
{
    std::vector<int> order;
    RunLoop::main().postAfter(1, [&] {
        order.push_back(1);
        // The inner timer counts from the clock at the outer one's fire date: 1 + 1 = 2, just
        // inside the advance. Counted from the end of the advance it would be due at 4 and miss
        // it.
        RunLoop::main().postAfter(1, [&] { order.push_back(2); });
    });
    RunLoop::main().advance(2);
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
}

// Timers count the time that passes, not the date: setting the date back, as a phone's owner may, puts
// none off; setting it forward lets that much time pass.
TEST_F(RunLoopTest, SettingTheDateBackPutsNoTimerOff)
{
    bool fired = false;
    RunLoop::main().postAfter(2, [&] { fired = true; });
    // With the date an hour back, the timer is still due after 2 seconds of passing time, reached
    // here as 1.9 and then 0.1.
    m_clock->set(Date::now().addingSeconds(-3600));
    RunLoop::main().advance(1.9);
    EXPECT_FALSE(fired);
    RunLoop::main().advance(0.1);
    EXPECT_TRUE(fired);

    bool later = false;
    RunLoop::main().postAfter(60, [&] { later = true; });
    // Setting the date 60 seconds ahead makes the 60-second timer due, so runUntilIdle fires it
    // without an advance.
    m_clock->set(Date::now().addingSeconds(60));
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(later);
}

TEST_F(RunLoopTest, PostsFromOtherThreadsRunOnTheLoopThreadInOrder)
{
    auto loopThread = std::this_thread::get_id();
    std::vector<int> seen;
    std::atomic<bool> wrongThread { false };
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            // The counter is copied, since the job runs after the worker's loop has moved on. The
            // list needs no lock because the loop thread alone touches it.
            dispatch::main([&, i] {
                if (std::this_thread::get_id() != loopThread)
                    wrongThread = true;
                seen.push_back(i);
            });
        }
    });
    worker.join();
    EXPECT_TRUE(waitFor([&] { return seen.size() == 100; }));
    EXPECT_FALSE(wrongThread);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
}

TEST_F(RunLoopTest, RunUntilWaitsForWorkFromTheGlobalQueue)
{
    bool done = false;
    dispatch::global().async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The flag is a plain bool, so the queue's job does not set it itself but posts that to
        // the loop thread, which also reads it.
        dispatch::main([&] { done = true; });
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, 5));
}

// A test's wait notices what another thread does even when nothing is posted to the loop (a request
// the sandbox holds): it does not sit out its timeout and then pass.
TEST_F(RunLoopTest, WaitingForAnotherThreadSeesItWithoutAPost)
{
    std::atomic<bool> set { false };
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        set = true;
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] { return set.load(); }, 20));
    other.join();
    // The flag is set after about 20 ms and the timeout is 20 seconds. A limit of 10 leaves room
    // for a slow machine and still tells a noticed change from an expired wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the wait ran to its timeout";
    EXPECT_FALSE(waitFor([] { return false; }, 0.05));
}

// A thread that does not run the main loop (the app closing) can wait for the jobs of every queue
// to finish, and gives up after its timeout while one still runs.
TEST_F(RunLoopTest, WaitingForNoJobsCoversEveryQueueAndEndsAtItsTimeout)
{
    std::atomic<bool> release { false };
    std::atomic<int> finished { 0 };
    // Each job spins until release is set, so both are sure to be unfinished during the first
    // wait. They refer to locals, so the second wait must see them end before the test returns.
    auto hold = [&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++finished;
    };
    dispatch::global().async(hold);
    auto serial = dispatch::makeSerial("test.held");
    serial->async(hold);
    EXPECT_FALSE(dispatch::waitUntilNoJobs(0.02));
    release = true;
    EXPECT_TRUE(dispatch::waitUntilNoJobs(20));
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(dispatch::pendingJobs(), 0u);
}

TEST_F(RunLoopTest, SerialQueueKeepsOrderAndSyncWaits)
{
    auto q = dispatch::makeSerial("test.serial");
    std::vector<int> order;
    std::mutex m;
    for (int i = 0; i < 50; ++i)
        q->async([&, i] {
            std::lock_guard lock(m);
            order.push_back(i);
        });
    // The empty job queues behind the 50 others on the serial queue, so when sync returns they
    // have all run.
    q->sync([] {});
    std::lock_guard lock(m);
    ASSERT_EQ(order.size(), 50u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST_F(RunLoopTest, ResetDropsPendingWork)
{
    bool ran = false;
    RunLoop::main().post([&] { ran = true; });
    RunLoop::main().postAfter(1, [&] { ran = true; });
    // One job is due at once and the other after 1 second. The advance by 5 would run both if
    // reset had kept them.
    RunLoop::main().reset();
    RunLoop::main().advance(5);
    EXPECT_FALSE(ran);
}
