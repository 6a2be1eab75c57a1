#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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
    advanceClock(4.5);   // fell behind: one firing for the missed ones
    pumpMainLoop();
    EXPECT_EQ(fired, 4);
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
    self = scheduleTimer(1, true, [&] {
        if (++fired == 2) cancelTimer(self);
    });
    std::atomic<bool> workerTimerOnMain{false};
    Thread worker([&] { scheduleTimer(0.5, false, [&] { workerTimerOnMain = isMainThread(); }); });
    worker.start();
    worker.waitUntilFinished();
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
    Thread worker([] { sleepFor(6); });
    worker.start();
    EXPECT_TRUE(runMainLoopUntil([&] { return fired; }, 60));
}

// Waits up to ten real seconds for the flag; whether it came.
bool waitForFlag(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

TEST(Thread, WorkerOutlivesItsHandles) {
    // On the heap: a worker that outlives a failed test finds them still there.
    struct Flags {
        std::atomic<bool> go{false}, done{false}, ended{false};
    };
    auto flags = std::make_shared<Flags>();
    {
        Thread t([flags] {
            flags->done = waitForFlag(flags->go);
            flags->ended = true;
        });
        t.start();
        EXPECT_TRUE(t.isStarted());
    }   // the last handle goes while the worker waits: nothing joins or ends it
    EXPECT_FALSE(flags->ended);
    flags->go = true;
    EXPECT_TRUE(waitForFlag(flags->ended));
    EXPECT_TRUE(flags->done);   // it saw what was set after its handle went
}

TEST(Thread, WorkerDropsTheLastHandleAsItsFinalStep) {
    // As the engine does: the worker clears the one handle that refers to it.
    std::mutex mu;
    Thread handle;
    std::atomic<bool> cleared{false};
    Thread t([&] {
        std::lock_guard<std::mutex> lock(mu);
        handle = Thread();
        cleared = true;
    });
    {
        std::lock_guard<std::mutex> lock(mu);
        handle = t;
        t = Thread();
        handle.start();
    }
    while (!cleared) sleepFor(0.001);
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_FALSE(handle.isValid());
}

TEST(Thread, CancelIsOnlyAFlag) {
    std::atomic<bool> release{false};
    Thread t([&] { while (!release) sleepFor(0.001); });
    Thread copy = t;
    EXPECT_FALSE(copy.cancelRequested());
    t.start();
    t.requestCancel();
    EXPECT_TRUE(copy.cancelRequested());
    EXPECT_FALSE(copy.isFinished());
    release = true;
    copy.waitUntilFinished();
    EXPECT_TRUE(t.isFinished());
    EXPECT_FALSE(Thread().cancelRequested());
}

TEST(Thread, EscapingExceptionIsLoggedAndEndsTheThread) {
    LogCapture log;
    Thread t([] { throw Exception("NSInvalidArgumentException", "nil argument"); });
    t.start();
    t.waitUntilFinished();
    EXPECT_TRUE(log.containsPart("NSInvalidArgumentException: nil argument"));
}

// A finished worker's OS thread waits for the next worker: a start hands it
// over instead of making a thread. Many at once still each run once.
TEST(Thread, AnIdleOSThreadRunsTheNextWorker) {
    auto runOn = [] {
        std::thread::id id;
        Thread t([&] { id = std::this_thread::get_id(); });
        t.start();
        t.waitUntilFinished();
        return id;
    };
    const std::thread::id first = runOn();
    bool reused = false;
    for (int i = 0; i < 50 && !reused; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));   // its thread waits again
        reused = runOn() == first;
    }
    EXPECT_TRUE(reused);

    std::atomic<int> ran{0};
    std::atomic<bool> release{false};
    std::vector<Thread> many;
    for (int i = 0; i < 12; ++i) many.emplace_back([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++ran;
    });
    for (Thread& t : many) t.start();
    release = true;
    for (Thread& t : many) t.waitUntilFinished();
    EXPECT_EQ(ran.load(), 12);
}

// A child of fork has none of its parent's waiting threads: its workers run
// on threads of its own.
TEST(Thread, AForkedChildStartsWorkersOfItsOwn) {
    Thread warm([] {});
    warm.start();
    warm.waitUntilFinished();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);   // a worker handed to a thread that is not there would hang
        std::atomic<bool> ran{false};
        Thread t([&] { ran = true; });
        t.start();
        t.waitUntilFinished();
        ::_exit(ran ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Thread, MainThreadCanBeMarked) {
    EXPECT_TRUE(isMainThread());
    std::atomic<bool> workerIsMain{true}, afterMark{false};
    Thread t([&] {
        workerIsMain = isMainThread();
        markMainThread();
        afterMark = isMainThread();
    });
    t.start();
    t.waitUntilFinished();
    EXPECT_FALSE(workerIsMain);
    EXPECT_TRUE(afterMark);
    EXPECT_FALSE(isMainThread());
    markMainThread();
    EXPECT_TRUE(isMainThread());
}

// Closing is for good, so it runs in a child process.
TEST(MainLoopDeathTest, StoppedLoopReleasesWaitingWorkers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<int> answer{-1};
            Thread worker;
            bool ranBeforeStop = false;
            performOnMain([&] { ranBeforeStop = true; }, false);
            performOnMain(
                [&] {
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
