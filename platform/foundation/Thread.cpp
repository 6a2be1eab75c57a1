#include "Thread.h"

#include "Log.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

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

void Thread::start() {
    if (!s_) return;
    {
        std::lock_guard<std::mutex> lock(s_->mu);
        if (s_->started) return;
        s_->started = true;
    }
    std::shared_ptr<State> state = s_;
    std::thread t([state] {
        std::function<void()> body;
        {
            std::lock_guard<std::mutex> lock(state->mu);
            state->worker = std::this_thread::get_id();
            body = std::move(state->body);
            state->body = nullptr;
        }
        try {
            if (body) body();
        } catch (const Exception& e) {
            NSLog("*** Uncaught exception on a worker thread: %@", e);
        } catch (const std::exception& e) {
            NSLog("*** Uncaught exception on a worker thread: %s", e.what());
        } catch (...) {
            NSLog("*** Uncaught exception on a worker thread");
        }
        // Captures go before anyone is told the thread is done.
        body = nullptr;
        std::lock_guard<std::mutex> lock(state->mu);
        state->finished = true;
        state->cv.notify_all();
    });
    t.detach();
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
