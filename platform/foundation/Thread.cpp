#include "Thread.h"

#include "Log.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> mainMarked{false};
std::atomic<std::thread::id> mainId{};

}  // namespace

bool isMainThread() {
    if (mainMarked.load()) return std::this_thread::get_id() == mainId.load();
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

void markMainThread() {
    mainId.store(std::this_thread::get_id());
    mainMarked.store(true);
}

struct Thread::State {
    std::mutex mu;
    std::condition_variable cv;
    std::function<void()> body;           // released by the worker when it ends
    bool started = false;                 // guarded by mu
    bool finished = false;                // guarded by mu
    std::thread::id worker;               // guarded by mu
    std::atomic<bool> cancel{false};
};

Thread::Thread(std::function<void()> body) : s_(std::make_shared<State>()) {
    s_->body = std::move(body);
}

namespace {

// A worker's job: whatever it throws is logged, never let out of the thread.
void runLoggingEscapes(const std::function<void()>& job) {
    try {
        job();
    } catch (const Exception& e) {
        NSLog("*** Uncaught exception on a worker thread: %@", e);
    } catch (const std::exception& e) {
        NSLog("*** Uncaught exception on a worker thread: %s", e.what());
    } catch (...) {
        NSLog("*** Uncaught exception on a worker thread");
    }
}

// The body of one worker, run as a thread's own: every exception is caught
// and logged, the captures go, then the handles are told it is done.
void runWorker(const std::shared_ptr<Thread::State>& state) {
    std::function<void()> body;
    {
        std::lock_guard<std::mutex> lock(state->mu);
        state->worker = std::this_thread::get_id();
        body = std::move(state->body);
        state->body = nullptr;
    }
    if (body) runLoggingEscapes(body);
    // Captures go before anyone is told the thread is done.
    body = nullptr;
    std::lock_guard<std::mutex> lock(state->mu);
    state->finished = true;
    state->cv.notify_all();
}

// The OS threads that ran a worker and wait for the next: a start hands its
// worker to one of them (one wake-up) instead of making a thread (a clone, a
// stack, its first page faults; a few hundred microseconds on the caller's
// thread, and every cache cold on the new one). Each runs one worker at a
// time; at most kMaxIdle wait, the others end.
constexpr std::size_t kMaxIdle = 4;

struct IdleThread {
    std::mutex mu;
    std::condition_variable cv;
    std::shared_ptr<Thread::State> next;   // guarded by mu
};

struct Pool {
    std::mutex mu;
    std::vector<IdleThread*> idle;   // guarded by mu; the one idle last at the back
};

// Never destroyed: idle threads wait on it while the process exits. A child
// of fork has none of its parent's threads: it starts with a pool of its own.
std::atomic<Pool*> pool{new Pool};
[[maybe_unused]] const bool forkHandled = [] {
    ::pthread_atfork(nullptr, nullptr, [] { pool.store(new Pool); });
    return true;
}();

void serve(std::shared_ptr<Thread::State> state) {
    IdleThread self;   // lives as long as this thread
    for (;;) {
        runWorker(state);
        state.reset();
        {
            Pool& p = *pool.load();
            std::lock_guard<std::mutex> lock(p.mu);
            if (p.idle.size() >= kMaxIdle) return;
            p.idle.push_back(&self);
        }
        std::unique_lock<std::mutex> lock(self.mu);
        self.cv.wait(lock, [&] { return self.next != nullptr; });
        state = std::move(self.next);
    }
}

}  // namespace

void Thread::start() {
    if (!s_) return;
    {
        std::lock_guard<std::mutex> lock(s_->mu);
        if (s_->started) return;
        s_->started = true;
    }
    IdleThread* idle = nullptr;
    {
        Pool& p = *pool.load();
        std::lock_guard<std::mutex> lock(p.mu);
        if (!p.idle.empty()) {
            idle = p.idle.back();
            p.idle.pop_back();
        }
    }
    if (idle) {
        {
            std::lock_guard<std::mutex> lock(idle->mu);
            idle->next = s_;
        }
        idle->cv.notify_one();
        return;
    }
    std::thread(serve, s_).detach();
}

void Thread::requestCancel() {
    if (s_) s_->cancel.store(true);
}

bool Thread::cancelRequested() const { return s_ && s_->cancel.load(); }

bool Thread::isStarted() const {
    if (!s_) return false;
    std::lock_guard<std::mutex> lock(s_->mu);
    return s_->started;
}

bool Thread::isFinished() const {
    if (!s_) return false;
    std::lock_guard<std::mutex> lock(s_->mu);
    return s_->finished;
}

void Thread::waitUntilFinished() const {
    if (!s_) return;
    std::unique_lock<std::mutex> lock(s_->mu);
    if (!s_->started || s_->worker == std::this_thread::get_id()) return;
    s_->cv.wait(lock, [&] { return s_->finished; });
}

struct SerialWorker::State {
    std::mutex mu;
    std::condition_variable cv;
    std::function<void()> job;   // the job waiting to run
    bool busy = false;           // a job was taken and has not finished
    bool cancel = false;
    bool stop = false;
    std::thread thread;

    static void run(const std::shared_ptr<State>& self) {
        std::unique_lock<std::mutex> lock(self->mu);
        for (;;) {
            self->cv.wait(lock, [&] { return self->stop || self->job; });
            if (self->stop) return;
            std::function<void()> job = std::move(self->job);
            self->job = nullptr;
            lock.unlock();
            runLoggingEscapes(job);
            job = nullptr;   // its captures go before the next wait
            lock.lock();
        }
    }
};

SerialWorker::SerialWorker() : s_(std::make_shared<State>()) {
    s_->thread = std::thread(&State::run, s_);
}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard<std::mutex> lock(s_->mu);
        s_->stop = true;
    }
    s_->cv.notify_all();
    if (s_->thread.get_id() == std::this_thread::get_id())
        s_->thread.detach();
    else if (s_->thread.joinable())
        s_->thread.join();
}

bool SerialWorker::tryStart(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(s_->mu);
        if (s_->busy) return false;
        s_->busy = true;
        s_->cancel = false;
        s_->job = std::move(job);
    }
    s_->cv.notify_one();
    return true;
}

bool SerialWorker::isBusy() const {
    std::lock_guard<std::mutex> lock(s_->mu);
    return s_->busy;
}

void SerialWorker::finish() {
    std::lock_guard<std::mutex> lock(s_->mu);
    s_->busy = false;
}

void SerialWorker::requestCancel() {
    std::lock_guard<std::mutex> lock(s_->mu);
    if (s_->busy) s_->cancel = true;
}

bool SerialWorker::cancelRequested() const {
    std::lock_guard<std::mutex> lock(s_->mu);
    return s_->busy && s_->cancel;
}
