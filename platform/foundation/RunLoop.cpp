/*
 * Runs queued tasks and timers on the main thread. Other threads put work into one shared Loop
 * under its mutex and signal its condition variable; the main thread alternates between
 * pumpMainLoop, which runs what is due, and waitForWork, which sleeps until there may be more.
 * Tasks run without the loop's lock, so they may queue, schedule, cancel or pump again. When
 * runMainLoopForever ends, closeLoop shuts the loop for good, and it takes no more tasks or
 * timers.
 */
#include "RunLoop.h"

#include "Clock.h"
#include "Log.h"
#include "Thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The shortest interval, in seconds. It is above zero because pumpMainLoop divides by a timer's
// interval.
constexpr double kMinInterval = 0.0001;

// Shared by the waiting thread and the task, so it lives until both let go. done ends the wait;
// ran tells whether the task was run or dropped.
struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
};

void release(const std::shared_ptr<Waiter>& w, bool ran) {
    std::lock_guard<std::mutex> lock(w->mu);
    w->done = true;
    w->ran = ran;
    w->cv.notify_all();
}

struct Task {
    std::function<void()> fn;
    std::shared_ptr<Waiter> waiter;   // set for a waiting perform
};

struct Timer {
    double fireAt = 0;
    double interval = 0;
    bool repeats = false;
    std::shared_ptr<std::function<void()>> fn;
};

struct Loop {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Task> queue;
    std::map<TimerId, Timer> timers;
    TimerId nextId = 1;
    std::uint64_t wakes = 0;
    bool stopRequested = false;
    bool closed = false;
};

// Never destroyed: workers may still perform while the process exits.
Loop& loop() {
    static Loop* l = new Loop;
    return *l;
}

void requireMain() {
    if (!isMainThread())
        throw Exception("NSInternalInconsistencyException", "the main run loop runs only on the main thread");
}

// An exception ends at the task that threw it: it is logged, the tasks after it still run and a
// waiting thread is still released.
template <class F>
void guarded(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        NSLog("*** Uncaught exception on the main run loop: %@", e);
    } catch (const std::exception& e) {
        NSLog("*** Uncaught exception on the main run loop: %s", e.what());
    } catch (...) {
        NSLog("*** Uncaught exception on the main run loop");
    }
}

void runTask(Task& task) {
    guarded(task.fn);
    task.fn = nullptr;   // captures go before the waiter is let go
    if (task.waiter) release(task.waiter, true);
}

// The earliest scheduled timer (ties: the first scheduled); none when empty.
// Caller holds the lock.
std::map<TimerId, Timer>::iterator earliestTimer(Loop& l) {
    auto best = l.timers.end();
    for (auto it = l.timers.begin(); it != l.timers.end(); ++it)
        if (best == l.timers.end() || it->second.fireAt < best->second.fireAt) best = it;
    return best;
}

// Waits until a task is queued, the loop is woken or stopped, the earliest
// timer or the clock time `until` comes, or `capReal` real seconds pass.
void waitForWork(double until, double capReal) {
    Loop& l = loop();
    std::unique_lock<std::mutex> lock(l.mu);
    if (!l.queue.empty() || l.stopRequested) return;
    auto t = earliestTimer(l);
    if (t != l.timers.end() && !l.closed) until = std::min(until, t->second.fireAt);
    double wait = realSecondsFor(until - CFAbsoluteTimeGetCurrent());
    wait = std::clamp(wait, 0.0, capReal);
    if (wait <= 0) return;
    // Read under the same lock as the timers, so a timer scheduled from now on changes the count
    // and ends the sleep, even if it is due earlier than the one chosen.
    const std::uint64_t seen = l.wakes;
    l.cv.wait_for(lock, std::chrono::duration<double>(wait),
                  [&] { return !l.queue.empty() || l.wakes != seen || l.stopRequested; });
}

void closeLoop() {
    Loop& l = loop();
    std::deque<Task> dropped;
    // Queue and timers are emptied under the lock but destroyed outside it, because destroying a
    // task's captures may call back into the loop, whose mutex is not recursive.
    std::map<TimerId, Timer> timers;
    {
        std::lock_guard<std::mutex> lock(l.mu);
        l.closed = true;
        dropped.swap(l.queue);
        timers.swap(l.timers);
    }
    for (Task& t : dropped) {
        t.fn = nullptr;
        if (t.waiter) release(t.waiter, false);
    }
}

}  // namespace

bool performOnMain(std::function<void()> task, bool wait) {
    if (!task) return true;
    // The main thread would be waiting for itself, so the task runs right here, ahead of the
    // queue; what it throws reaches the caller instead of the log.
    if (wait && isMainThread()) {
        task();
        return true;
    }
    // The main thread's lines on this task's behalf come after this thread's.
    LogBatch::flushThisThread();
    Loop& l = loop();
    std::shared_ptr<Waiter> waiter = wait ? std::make_shared<Waiter>() : nullptr;
    {
        std::lock_guard<std::mutex> lock(l.mu);
        if (l.closed) return false;
        l.queue.push_back(Task{std::move(task), waiter});
    }
    l.cv.notify_all();
    if (!waiter) return true;
    std::unique_lock<std::mutex> lock(waiter->mu);
    waiter->cv.wait(lock, [&] { return waiter->done; });
    // True also for a task that threw, since guarded swallowed the exception; false when closeLoop
    // dropped it.
    return waiter->ran;
}

std::size_t pumpMainLoop() {
    requireMain();
    Loop& l = loop();
    std::size_t ran = 0;
    std::size_t due;
    {
        std::lock_guard<std::mutex> lock(l.mu);
        // The count is fixed at the start: a task that queues another leaves it for a later pump,
        // and cannot hold up the timers forever.
        due = l.queue.size();
    }
    // One task at a time, so that a nested pump inside a task keeps the order.
    for (; due > 0; --due) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(l.mu);
            // A nested pump may already have taken the tasks counted above.
            if (l.queue.empty()) break;
            task = std::move(l.queue.front());
            l.queue.pop_front();
        }
        runTask(task);
        ++ran;
    }
    const double now = CFAbsoluteTimeGetCurrent();
    for (;;) {
        // Shared ownership keeps the function alive while it runs, even if it cancels its own
        // timer.
        std::shared_ptr<std::function<void()>> fn;
        Timer fired;   // a one-shot timer leaves the table before it runs
        {
            std::lock_guard<std::mutex> lock(l.mu);
            if (l.closed) break;
            auto it = earliestTimer(l);
            if (it == l.timers.end() || it->second.fireAt > now) break;
            Timer& t = it->second;
            fn = t.fn;
            if (t.repeats) {
                // Missed firings collapse into this one; the schedule stays.
                double next = t.fireAt + t.interval;
                // With fireAt 10, interval 3 and now 20, next is 13, then 13 + 3 * 3 = 22. At now
                // 19 it lands on 19 itself, and the line below moves it on to 22.
                if (next <= now) next += std::ceil((now - next) / t.interval) * t.interval;
                if (next <= now) next += t.interval;
                t.fireAt = next;
            } else {
                fired = std::move(t);
                l.timers.erase(it);
            }
        }
        guarded(*fn);
        ++ran;
    }
    return ran;
}

bool runMainLoopUntil(const std::function<bool()>& done, double timeoutSeconds) {
    requireMain();
    // A negative timeout counts as zero, which still gives the loop one pump if done() is not yet
    // true.
    const double deadline = CFAbsoluteTimeGetCurrent() + std::max(timeoutSeconds, 0.0);
    for (;;) {
        if (done()) return true;
        pumpMainLoop();
        if (done()) return true;
        if (CFAbsoluteTimeGetCurrent() >= deadline) return false;
        // done() may turn true without anything reaching the loop: look again soon.
        waitForWork(deadline, 0.002);
    }
}

void runMainLoopForever() {
    requireMain();
    Loop& l = loop();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(l.mu);
            if (l.stopRequested || l.closed) break;
        }
        pumpMainLoop();
        waitForWork(std::numeric_limits<double>::infinity(), 0.5);
    }
    {
        std::lock_guard<std::mutex> lock(l.mu);
        l.stopRequested = false;
    }
    closeLoop();
}

void stopMainLoop() {
    Loop& l = loop();
    {
        std::lock_guard<std::mutex> lock(l.mu);
        l.stopRequested = true;
    }
    l.cv.notify_all();
}

TimerId scheduleTimer(double interval, bool repeats, std::function<void()> task) {
    if (!task) return 0;
    // Written as a negated >= so that NaN, too, becomes the minimum.
    if (!(interval >= kMinInterval)) interval = kMinInterval;
    Loop& l = loop();
    TimerId id;
    {
        std::lock_guard<std::mutex> lock(l.mu);
        if (l.closed) return 0;
        id = l.nextId++;
        l.timers.emplace(id, Timer{CFAbsoluteTimeGetCurrent() + interval, interval, repeats,
                                   std::make_shared<std::function<void()>>(std::move(task))});
        ++l.wakes;
    }
    l.cv.notify_all();
    return id;
}

bool cancelTimer(TimerId id) {
    Loop& l = loop();
    // Declared before the lock, since locals are destroyed in reverse order.
    Timer removed;   // its task is destroyed after the lock is let go
    std::lock_guard<std::mutex> lock(l.mu);
    auto it = l.timers.find(id);
    // A one-shot timer that has begun to fire is gone from the table, so cancelling it gives
    // false.
    if (it == l.timers.end()) return false;
    removed = std::move(it->second);
    l.timers.erase(it);
    return true;
}

void wakeMainLoop() {
    Loop& l = loop();
    {
        std::lock_guard<std::mutex> lock(l.mu);
        // No task is queued; this only ends the sleep early, so that runMainLoopUntil asks done()
        // again.
        ++l.wakes;
    }
    l.cv.notify_all();
}
