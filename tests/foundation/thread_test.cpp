#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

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

}  // namespace
