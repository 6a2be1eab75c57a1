/*
 * Drives the main loop from the test's own thread, which counts as the main thread: tasks handed
 * over by workers, timers, and stopping. Nothing queued runs until a test pumps the loop or runs
 * it until a condition holds. A worker in a waiting perform is blocked until then, so those tests
 * must run the loop rather than join the worker. Timers follow the scaled clock, which most tests
 * advance by hand instead of sleeping.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// A list that main and worker append to.
struct Trace {
    std::mutex mu;
    std::vector<int> items;
    void add(int i) {
        std::lock_guard<std::mutex> lock(mu);
        items.push_back(i);
    }
    std::vector<int> get() {
        // The copy is made under the lock, so callers can compare it while another thread goes on
        // appending.
        std::lock_guard<std::mutex> lock(mu);
        return items;
    }
};

// Leaves nothing queued for the next test.
class MainLoop : public ::testing::Test {
protected:
    void TearDown() override { pumpMainLoop(); }
};

TEST_F(MainLoop, PerformsFromAWorkerKeepTheirOrder) {
    Trace trace;
    std::atomic<bool> waitedReturned{false};
    std::atomic<bool> allOnMain{true};
    Thread worker([&] {
        auto step = [&](int i) {
            // The step number is copied because a queued task runs after this call of step has
            // returned; the rest outlives the worker and is taken by reference.
            return [&, i] {
                if (!isMainThread()) allOnMain = false;
                trace.add(i);
            };
        };
        performOnMain(step(1), false);
        performOnMain(step(2), false);
        EXPECT_TRUE(performOnMain(step(3), true));
        // A waiting perform returns only after its task ran, and after those queued before it.
        EXPECT_EQ(trace.get(), (std::vector<int>{1, 2, 3}));
        waitedReturned = true;
        performOnMain(step(4), false);
    });
    EXPECT_TRUE(isMainThread());
    worker.start();
    // Joining the worker here would deadlock: it waits for step 3 to run on this thread. Step 4
    // may still be queued when the worker ends, hence the extra pump.
    ASSERT_TRUE(runMainLoopUntil([&] { return worker.isFinished(); }, 60));
    pumpMainLoop();
    EXPECT_TRUE(waitedReturned);
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(trace.get(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(MainLoop, PerformOnMainFromMain) {
    Trace trace;
    performOnMain([&] { trace.add(1); }, false);          // queued
    performOnMain([&] { trace.add(2); }, true);           // inline, ahead of the queue
    EXPECT_EQ(trace.get(), std::vector<int>{2});
    // The pump returns how many tasks it ran: 1, since the inline task never entered the queue.
    EXPECT_EQ(pumpMainLoop(), 1u);
    EXPECT_EQ(trace.get(), (std::vector<int>{2, 1}));
    // What a task queues runs at the next pass, not in the same one.
    performOnMain([&] { performOnMain([&] { trace.add(3); }, false); }, false);
    EXPECT_EQ(pumpMainLoop(), 1u);
    EXPECT_EQ(pumpMainLoop(), 1u);
    EXPECT_EQ(trace.get(), (std::vector<int>{2, 1, 3}));
}

TEST_F(MainLoop, FailingTaskIsLoggedAndReleasesItsWaiter) {
    LogCapture log;
    std::atomic<bool> returned{false};
    Thread worker([&] {
        // The exception stays on the main thread, where it is logged as name and reason; the
        // worker's call just returns, so the line after it runs.
        performOnMain([] { throw Exception("NSRangeException", "index 9 beyond bounds"); }, true);
        returned = true;
    });
    worker.start();
    ASSERT_TRUE(runMainLoopUntil([&] { return worker.isFinished(); }, 60));
    EXPECT_TRUE(returned);
    EXPECT_TRUE(log.containsPart("NSRangeException: index 9 beyond bounds"));
}

TEST_F(MainLoop, RunsOnlyOnTheMainThread) {
    std::atomic<int> raised{0};
    Thread worker([&] {
        try { pumpMainLoop(); } catch (const Exception&) { ++raised; }
        // Refused even though the condition already holds and no waiting would be needed.
        try { runMainLoopUntil([] { return true; }, 1); } catch (const Exception&) { ++raised; }
    });
    worker.start();
    worker.waitUntilFinished();
    EXPECT_EQ(raised, 2);
}

TEST_F(MainLoop, UntilTimesOutOnTheClock) {
    SleepRecorder rec;   // keeps other sleeps out of the way
    const double c0 = CFAbsoluteTimeGetCurrent();
    EXPECT_FALSE(runMainLoopUntil([] { return false; }, 0.3));
    EXPECT_GE(CFAbsoluteTimeGetCurrent() - c0, 0.3);
    // The condition is tested before the time limit, so a limit of 0 still succeeds when it holds.
    EXPECT_TRUE(runMainLoopUntil([] { return true; }, 0));
}

TEST_F(MainLoop, OneShotTimerFiresOnceWhenDue) {
    int fired = 0;
    std::atomic<bool> onMain{false};
    scheduleTimer(5, false, [&] { ++fired; onMain = isMainThread(); });
    pumpMainLoop();
    EXPECT_EQ(fired, 0);
    advanceClock(5);
    pumpMainLoop();
    advanceClock(50);
    pumpMainLoop();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(onMain);
}

TEST_F(MainLoop, RepeatingTimerKeepsItsScheduleUntilCancelled) {
    int fired = 0;
    TimerId id = scheduleTimer(1, true, [&] { ++fired; });
    ASSERT_NE(id, 0u);
    for (int i = 0; i < 3; ++i) {
        advanceClock(1);
        pumpMainLoop();
    }
    EXPECT_EQ(fired, 3);
    // Firings came at 1, 2 and 3; the clock now stands at about 7.5, so those due at 4, 5, 6 and 7
    // merge into one.
    advanceClock(4.5);   // fell behind: one firing for the missed ones
    pumpMainLoop();
    EXPECT_EQ(fired, 4);
    // At about 8.1 the firing due at 8 comes. Counted from the late firing at 7.5, the next would
    // be due only at 8.5.
    advanceClock(0.6);   // the schedule stays on whole seconds from the start
    pumpMainLoop();
    EXPECT_EQ(fired, 5);
    EXPECT_TRUE(cancelTimer(id));
    EXPECT_FALSE(cancelTimer(id));
    advanceClock(10);
    pumpMainLoop();
    EXPECT_EQ(fired, 5);
}

TEST_F(MainLoop, TimerCancelsItselfAndSchedulesFromWorker) {
    int fired = 0;
    TimerId self = 0;
    // The id is known only once scheduling returns, so the task reads it by reference; it runs no
    // earlier than the first pump below, when the id is set.
    self = scheduleTimer(1, true, [&] {
        if (++fired == 2) cancelTimer(self);
    });
    std::atomic<bool> workerTimerOnMain{false};
    Thread worker([&] { scheduleTimer(0.5, false, [&] { workerTimerOnMain = isMainThread(); }); });
    worker.start();
    // Joining is fine here, as the worker only schedules and never waits for the main thread.
    worker.waitUntilFinished();
    // The first two passes bring the two firings; the other three show that a cancel made inside
    // the timer's own task holds.
    for (int i = 0; i < 5; ++i) {
        advanceClock(1);
        pumpMainLoop();
    }
    EXPECT_EQ(fired, 2);
    EXPECT_TRUE(workerTimerOnMain);
}

TEST_F(MainLoop, TimerWakesAWaitingLoop) {
    // Real passage of (scaled) clock time, no advancing: the loop must wake for it.
    bool fired = false;
    scheduleTimer(0.05, false, [&] { fired = true; });
    EXPECT_TRUE(runMainLoopUntil([&] { return fired; }, 30));
}

TEST_F(MainLoop, WorkerSleepUnderRecorderBringsATimerDue) {
    SleepRecorder rec;
    bool fired = false;
    scheduleTimer(6, false, [&] { fired = true; });
    // Under the recorder this sleep moves the clock by 6 at once, from another thread, and the
    // loop has to notice that its timer is now due.
    Thread worker([] { sleepFor(6); });
    worker.start();
    EXPECT_TRUE(runMainLoopUntil([&] { return fired; }, 60));
}

// Closing is for good, so it runs in a child process.
TEST(MainLoopDeathTest, StoppedLoopReleasesWaitingWorkers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the result: 0 if all held, 3 if the task queued after the stop ran
    // after all, 5 if another check failed.
    EXPECT_EXIT(
        {
            std::atomic<int> answer{-1};
            Thread worker;
            bool ranBeforeStop = false;
            performOnMain([&] { ranBeforeStop = true; }, false);
            performOnMain(
                [&] {
                    // Stopping does not cut the current task short: it still goes on to start the
                    // worker, whose waiting perform must then return false instead of blocking for
                    // ever.
                    stopMainLoop();
                    // Queued after this pass began: never runs.
                    worker = Thread([&] { answer = performOnMain([] { std::_Exit(3); }, true) ? 1 : 0; });
                    worker.start();
                },
                false);
            runMainLoopForever();
            worker.waitUntilFinished();
            bool late = performOnMain([] {}, true) == false;   // on main: inline
            bool dropped = !performOnMain([] {}, false);
            std::_Exit(ranBeforeStop && answer == 0 && !late && dropped ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MainLoopDeathTest, StopBeforeRunEndsItAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The stop has to be remembered although no loop is running yet; were it lost, the run below
    // would never return and the exit would not be reached.
    EXPECT_EXIT(
        {
            Thread t([] { stopMainLoop(); });
            t.start();
            t.waitUntilFinished();
            runMainLoopForever();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
