#include "Clock.h"

#include "Log.h"
#include "RunLoop.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

struct Origin {
    double scale = 1.0;
    std::chrono::steady_clock::time_point steadyStart;
    double absoluteStart = 0;   // wall clock at start, in reference-date seconds

    Origin() {
        if (const char* e = std::getenv("RINGVANE_TIME_SCALE"); e && *e) {
            char* end = nullptr;
            double v = std::strtod(e, &end);
            if (end != e && *end == '\0' && std::isfinite(v) && v >= 0) scale = v;
        }
        steadyStart = std::chrono::steady_clock::now();
        auto wall = std::chrono::system_clock::now().time_since_epoch();
        absoluteStart = std::chrono::duration<double>(wall).count() - kCFAbsoluteTimeIntervalSince1970;
    }
};

const Origin& origin() {
    static const Origin o;
    return o;
}

// Pin the origin to process start rather than to the first clock read.
const Origin& pinnedAtStart = origin();

std::atomic<double> virtualOffset{0.0};

// The clock's holds: changed under holdMu; read without it while none is held.
std::mutex holdMu;
std::atomic<int> holds{0};
double heldAt = 0;                      // real seconds since start when the outer hold began; guarded
std::atomic<double> heldSeconds{0.0};   // real seconds of the holds that ended

double realSinceStart() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin().steadyStart).count();
}

// Real seconds since start, less those the clock was held for.
double runningSeconds() {
    if (holds.load(std::memory_order_acquire) == 0) return realSinceStart() - heldSeconds.load();
    std::lock_guard<std::mutex> lock(holdMu);
    return (holds.load() > 0 ? heldAt : realSinceStart()) - heldSeconds.load();
}

std::mutex recorderMu;
SleepRecorder* activeRecorder = nullptr;   // guarded by recorderMu

}  // namespace

double timeScale() { return origin().scale; }

double realSecondsFor(double clockSeconds) {
    const double s = origin().scale;
    return s > 0 ? clockSeconds * s : clockSeconds;
}

double CFAbsoluteTimeGetCurrent() {
    const Origin& o = origin();
    const double real = runningSeconds();
    double elapsed = o.scale > 0 ? real / o.scale : real;
    return o.absoluteStart + elapsed + virtualOffset.load();
}

void advanceClock(double seconds) {
    if (!(seconds > 0)) return;
    virtualOffset.fetch_add(seconds);
    wakeMainLoop();   // a timer may have come due
}

void sleepFor(double seconds) {
    LogBatch::flushThisThread();   // no line waits unwritten through a pause
    if (!(seconds > 0)) seconds = 0;   // negative or NaN: no pause
    bool recorded = false;
    {
        std::lock_guard<std::mutex> lock(recorderMu);
        if (activeRecorder) {
            std::lock_guard<std::mutex> l2(activeRecorder->mu_);
            activeRecorder->sleeps_.push_back(seconds);
            virtualOffset.fetch_add(seconds);
            recorded = true;
        }
    }
    if (recorded) {
        wakeMainLoop();
        return;
    }
    if (origin().scale > 0 && seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds * origin().scale));
}

ClockHold::ClockHold() {
    std::lock_guard<std::mutex> lock(holdMu);
    if (holds.load() == 0) heldAt = realSinceStart();
    holds.fetch_add(1, std::memory_order_release);
}

ClockHold::~ClockHold() {
    std::lock_guard<std::mutex> lock(holdMu);
    if (holds.load() == 1) heldSeconds.store(heldSeconds.load() + realSinceStart() - heldAt);
    holds.fetch_sub(1, std::memory_order_release);
}

SleepRecorder::SleepRecorder() {
    std::lock_guard<std::mutex> lock(recorderMu);
    previous_ = activeRecorder;
    activeRecorder = this;
}

SleepRecorder::~SleepRecorder() {
    std::lock_guard<std::mutex> lock(recorderMu);
    SleepRecorder** link = &activeRecorder;
    while (*link && *link != this) link = &(*link)->previous_;
    if (*link) *link = previous_;
}

std::vector<double> SleepRecorder::sleeps() const {
    std::lock_guard<std::mutex> lock(mu_);
    return sleeps_;
}

double SleepRecorder::total() const {
    std::lock_guard<std::mutex> lock(mu_);
    double t = 0;
    for (double s : sleeps_) t += s;
    return t;
}
