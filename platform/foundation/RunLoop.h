// The main run loop: one FIFO queue of tasks per process, and timers on the
// (scaled) clock that fire on it.
//
// The run functions must be called on the main thread (Thread.h); elsewhere
// they raise "NSInternalInconsistencyException". No lock is held while a task
// or timer runs, so tasks may perform, schedule and cancel freely. An
// exception escaping a task or timer is logged and the loop goes on.
//
// Shutdown: when runMainLoopForever() returns (after stopMainLoop()), the loop
// is closed for good. Queued tasks are dropped without running, workers
// blocked in a waiting perform are released (performOnMain answers false),
// later performs are dropped at once, and timers no longer fire. So a worker
// never hangs on a loop that will not run again; harnesses that only pump
// never close the loop. A process that simply exits leaves such a worker
// blocked until the exit ends it; the loop's state is never destroyed, so
// that is safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

using TimerId = std::uint64_t;   // 0 is no timer

// Queues the task on the main loop. With wait, the calling thread blocks until
// the task has run; on the main thread a waiting perform runs the task inline.
// Answers false when the task was dropped because the loop is closed.
bool performOnMain(std::function<void()> task, bool wait);

// Runs the tasks queued when the call began and the timers due by then;
// answers how many ran.
std::size_t pumpMainLoop();

// Pumps until done() answers true (checked before and after each pass) or
// the timeout, in clock seconds, has passed. Answers done()'s last answer.
bool runMainLoopUntil(const std::function<bool()>& done, double timeoutSeconds);

// For the host: runs until stopMainLoop(), then closes the loop (see above).
void runMainLoopForever();
// Any thread. A stop asked for before the loop runs ends its next run at once.
void stopMainLoop();

// Fires the task on the main loop after the interval (clock seconds) and, when
// repeating, every interval after that. A repeating timer that falls behind
// fires once and keeps its schedule. Intervals below 0.1 ms count as 0.1 ms.
// Any thread may schedule and cancel; cancel answers whether the timer was
// still scheduled.
TimerId scheduleTimer(double interval, bool repeats, std::function<void()> task);
bool cancelTimer(TimerId id);

// Makes a waiting main loop look at its queue and timers again (the clock
// calls it when it jumps forward).
void wakeMainLoop();
