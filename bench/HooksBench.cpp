// The replaced setText: of the LCD call view, in a phone application on
// iOS 7 that has loaded the real libringvane.so: what the phone's own
// user-interface call costs once the library sits in it, when no lookup
// starts (one counts as running) and when one starts.
#include "BenchSupport.h"

#include "platform/device/Device.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/objc/Runtime.h"
#include "platform/phone/PhoneClasses.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

// The phone's incoming-call code writing the caller into the call view. The
// library's caller check reads this frame's symbol, so it stays a frame of
// its own and is exported (the program links with exported symbols).
PHONE_OWN_FRAME void showIncomingCallOnLCD(id view, const Text& callerText) {
    send<void>(view, "setText:", callerText);
}

namespace {

Ref<Object> newCallView() {
    return makeObject<MPIncomingPhoneCallControllerLCDView>(CGRectMake(0, 20, 320, 96));
}

// A start adds the lookup overlay (tag 999) to the call view; nothing else does.
bool lookupStartedOn(const Ref<Object>& view) { return static_cast<bool>(send<Ref<Object>, long>(view, "viewWithTag:", 999)); }

// The engine's worker thread lives as long as the engine and parks between
// lookups: a lookup has ended when its last log line is there.
LogCapture& lookupLog() {
    static LogCapture* capture = new LogCapture;
    return *capture;
}
bool waitForLookupEnd(double timeoutSeconds) {
    const auto start = std::chrono::steady_clock::now();
    while (!lookupLog().contains("RVN: END")) {
        if (secondsSince(start) > timeoutSeconds) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    lookupLog().clear();
    // The worker lets go of the lookup just after that line.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
}

// Cleans to a number too short to look up: a started lookup ends at once.
const Text kShortCaller("1234");

void BM_SetTextWhileSearching(benchmark::State& state) {
    // A first text starts a lookup; for the next ten seconds every text on a
    // call view only moves that lookup to the view.
    advanceClock(11);
    lookupLog().clear();
    Ref<Object> first = newCallView();
    showIncomingCallOnLCD(first.get(), kShortCaller);
    if (!lookupStartedOn(first)) {
        failBenchmark(state, "the first text started no lookup");
        return;
    }
    if (!waitForLookupEnd(10)) {
        failBenchmark(state, "the first lookup did not end");
        return;
    }
    const double windowStart = CFAbsoluteTimeGetCurrent();
    Ref<Object> view = newCallView();
    const Text caller("+46 8 465 004 00");
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        showIncomingCallOnLCD(view.get(), caller);
        micros.push_back(secondsSince(t0) * 1e6);
    }
    if (CFAbsoluteTimeGetCurrent() - windowStart >= 10) {
        failBenchmark(state, "the ten-second window ran out during the run");
        return;
    }
    if (lookupStartedOn(view)) {
        failBenchmark(state, "a lookup started while one counted as running");
        return;
    }
    const Spread s = spreadOf(micros);
    state.counters["p50_us"] = s.p50;
    state.counters["p99_us"] = s.p99;
    recordFigure("1a replaced setText:, no lookup start (searching set)",
                 "mean " + fixed(s.mean, 1) + " us, p50 " + fixed(s.p50, 1) + ", p99 " + fixed(s.p99, 1) + ", max " +
                     fixed(s.max, 0),
                 s.mean < 50 ? "target < 50 us: met" : "target < 50 us: NOT met");
}
BENCHMARK(BM_SetTextWhileSearching)->MinTime(0.3)->Unit(benchmark::kMicrosecond);

void BM_SetTextStartingLookup(benchmark::State& state) {
    lookupLog().clear();
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        // A fresh call view after the ten-second window: every text starts.
        Ref<Object> view = newCallView();
        advanceClock(11);
        const auto t0 = std::chrono::steady_clock::now();
        showIncomingCallOnLCD(view.get(), kShortCaller);
        const double seconds = secondsSince(t0);
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
        if (!lookupStartedOn(view)) {
            failBenchmark(state, "a text after the window started no lookup");
            return;
        }
        // The worker ends by itself; the next start must find none running.
        if (!waitForLookupEnd(10)) {
            failBenchmark(state, "a started lookup did not end");
            return;
        }
    }
    const Spread s = spreadOf(micros);
    state.counters["p50_us"] = s.p50;
    state.counters["p99_us"] = s.p99;
    recordFigure("1b replaced setText:, lookup start",
                 "mean " + fixed(s.mean, 1) + " us, p50 " + fixed(s.p50, 1) + ", p99 " + fixed(s.p99, 1) + ", max " +
                     fixed(s.max, 0),
                 s.mean < 50 ? "target < 50 us: met" : "target < 50 us: NOT met");
}
BENCHMARK(BM_SetTextStartingLookup)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// One start before the benchmarks, waited for by its last log line: any
// helper thread that a first thread start brings (a sanitizer's, say) is
// there before the benchmarks count threads.
bool warmUp() {
    LogCapture log;
    advanceClock(11);
    Ref<Object> view = newCallView();
    showIncomingCallOnLCD(view.get(), kShortCaller);
    const auto t0 = std::chrono::steady_clock::now();
    while (!log.contains("RVN: END")) {
        if (secondsSince(t0) > 10) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the worker's own exit
    return true;
}

bool writeSettingsFile(const std::string& path) {
    const char* tool = BENCH_SETTINGS_TOOL;
    std::vector<char*> argv{const_cast<char*>(tool), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, tool, nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    prepareBenchEnvironment(argv);
    markMainThread();
    const std::string settingsFile = std::string(std::getenv("RINGVANE_HOME")) + "/bench-hooks-settings.plist";
    if (!writeSettingsFile(settingsFile)) {
        std::fprintf(stderr, "bench_hooks: cannot write %s\n", settingsFile.c_str());
        return 1;
    }
    setenv("RINGVANE_SETTINGS", settingsFile.c_str(), 1);

    // The phone application on iOS 7, as the phone host sets it up.
    setBundleIdentifier(Text(kPhoneAppBundle));
    setSystemVersion(Text("7.1"));
    registerPhoneClasses(PhoneProcess::PhoneApp, 7);
    {
        LogCapture log;
        if (!dlopen(RINGVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {
            const char* why = dlerror();
            std::fprintf(stderr, "bench_hooks: cannot load the library: %s\n", why ? why : "?");
            return 1;
        }
        if (!log.contains("Ringvant init") || log.containsPart("error in hook")) {
            std::fprintf(stderr, "bench_hooks: the library did not install its replacements\n");
            return 1;
        }
    }

    if (!warmUp()) {
        std::fprintf(stderr, "bench_hooks: a first lookup start did not end\n");
        return 1;
    }

    if (!runBenchmarks(argc, argv)) return 1;
    writeFigures();
    return anyBenchmarkFailed() ? 1 : 0;
}
