// Worker threads and the notion of the main thread.
#pragma once

#include <functional>
#include <memory>

// The main thread is the one that called markMainThread(); until a thread
// does, it is the process's initial thread.
bool isMainThread();
void markMainThread();

// A handle to a worker thread. Copies refer to the same thread; a handle
// itself is a plain value, so one that two threads touch needs a guard. The worker
// keeps its own share of the state, so it may outlive every handle (and drop
// the last one itself as its final step); nothing joins it. An exception that
// escapes the body is logged and ends the thread. A worker may run on an OS
// thread that ran an earlier one (and waits for the next): what a body leaves
// in thread-local storage can meet a later body.
class Thread {
public:
    Thread() = default;                          // no thread
    explicit Thread(std::function<void()> body); // created, not yet started

    bool isValid() const { return static_cast<bool>(s_); }
    // Starts the worker; only the first call does anything.
    void start();

    // A request only: nothing waits on it, and the body decides whether to look.
    void requestCancel();
    bool cancelRequested() const;

    bool isStarted() const;
    bool isFinished() const;
    // Blocks until the body has returned and been released. Returns at once
    // for a thread never started, and when called by the worker itself.
    void waitUntilFinished() const;

    friend bool operator==(const Thread& a, const Thread& b) { return a.s_ == b.s_; }

    struct State;   // the worker's share, shared with the thread that runs it

private:
    std::shared_ptr<State> s_;
};

// A worker that runs one job at a time on a thread of its own, made with the
// worker and parked between jobs, so that a start costs no thread creation.
// Its rule: a job is taken only while the worker is free, and the worker
// stays busy until the job says it is done (finish()), which it may say
// before or after its body returns. An exception that escapes a job is logged
// and leaves the worker busy. The thread keeps its own share of the state, so
// the worker may be destroyed on its own thread (by the job dropping the last
// reference to its owner); the thread then ends by itself.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Runs `job` unless one is busy; false (and `job` dropped) when busy.
    bool tryStart(std::function<void()> job);
    bool isBusy() const;
    // The running job's last step: the worker is free for the next one.
    void finish();
    // A cancel request for the busy job, which decides whether to look;
    // none is pending once the job finished.
    void requestCancel();
    bool cancelRequested() const;

    struct State;

private:
    std::shared_ptr<State> s_;
};
