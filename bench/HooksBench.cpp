// The replaced setText: of the LCD call view, in a phone application on
// iOS 7 that loads the real libringvane.so: what the phone's own
// user-interface call costs before the library sits in it, and after, when
// no lookup starts (one counts as running) and when one starts. The
// lookups here never reach a service (the settings name the discard port);
// bench_lookup measures the start in a real sequence of lookups.
#include "BenchSupport+Phone.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

bool libraryLoaded = false;

// A start adds the lookup overlay (tag 999) to the call view; nothing else does.
bool lookupStartedOn(const Ref<MPIncomingPhoneCallControllerLCDView>& view) {
    return static_cast<bool>(send<Ref<Object>, long>(view, "viewWithTag:", 999));
}

LookupEnds& lookupEnds() {
    static LookupEnds* ends = new LookupEnds;
    return *ends;
}

// Cleans to a number too short to look up: a started lookup ends at once.
const Text kShortCaller("1234");
const Text kCaller("+46 8 465 004 00");

Spread ownSetter;   // the phone's own setText:, measured first
bool haveOwnSetter = false;

std::string spreadText(const Spread& s) {
    return "mean " + fixed(s.mean, 2) + " us, p50 " + fixed(s.p50, 2) + ", p99 " + fixed(s.p99, 2) + ", max " +
           fixed(s.max, 0);
}

// One start before the benchmarks, waited for: any helper thread that a
// first start brings is there before anything is timed.
bool loadAndWarmUp() {
    if (libraryLoaded) return true;
    if (!loadLibrary(RINGVANE_LIBRARY_PATH)) return false;
    libraryLoaded = true;
    advanceClock(11);
    lookupEnds().clear();
    Ref<MPIncomingPhoneCallControllerLCDView> view = newIncomingCallView();
    showIncomingCallOnLCD(view.get(), kShortCaller);
    return lookupStartedOn(view) && lookupEnds().wait(10);
}

// Microseconds of each of the benchmark's texts on the view.
std::vector<double> timeCallerTexts(benchmark::State& state, const Ref<MPIncomingPhoneCallControllerLCDView>& view) {
    std::vector<double> micros;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        showIncomingCallOnLCD(view.get(), kCaller);
        micros.push_back(secondsSince(t0) * 1e6);
    }
    return micros;
}

// The baseline: the same call view, the same text, before the library loads.
void BM_PhoneOwnSetText(benchmark::State& state) {
    if (libraryLoaded) {
        failBenchmark(state, "the phone's own setter must run before the library loads");
        return;
    }
    Ref<MPIncomingPhoneCallControllerLCDView> view = newIncomingCallView();
    const std::vector<double> micros = timeCallerTexts(state, view);
    ownSetter = spreadOf(micros);
    haveOwnSetter = true;
    state.counters["p50_us"] = ownSetter.p50;
    recordFigure("U1 phone's own setText: (no library)", spreadText(ownSetter), "baseline");
}
BENCHMARK(BM_PhoneOwnSetText)->MinTime(0.2)->Unit(benchmark::kMicrosecond);

void BM_SetTextWhileSearching(benchmark::State& state) {
    if (!loadAndWarmUp()) {
        failBenchmark(state, "the library did not load or its first lookup did not end");
        return;
    }
    // A first text starts a lookup; for the next ten seconds every text on a
    // call view only moves that lookup to the view.
    advanceClock(11);
    lookupEnds().clear();
    Ref<MPIncomingPhoneCallControllerLCDView> first = newIncomingCallView();
    showIncomingCallOnLCD(first.get(), kShortCaller);
    if (!lookupStartedOn(first) || !lookupEnds().wait(10)) {
        failBenchmark(state, "the first text started no lookup, or it did not end");
        return;
    }
    const double windowStart = CFAbsoluteTimeGetCurrent();
    Ref<MPIncomingPhoneCallControllerLCDView> view = newIncomingCallView();
    const std::vector<double> micros = timeCallerTexts(state, view);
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
    recordFigure("U1a replaced setText:, no lookup start (searching set)", spreadText(s), "");
    if (haveOwnSetter) {
        const double added = s.mean - ownSetter.mean;
        recordFigure("U1b added cost over the phone's own setText: (U1a - U1, mean)",
                     fixed(added, 2) + " us (p50 " + fixed(s.p50 - ownSetter.p50, 2) + ")",
                     added < 10 ? "target < 10 us: met" : "target < 10 us: NOT met");
    }
}
BENCHMARK(BM_SetTextWhileSearching)->MinTime(0.3)->Unit(benchmark::kMicrosecond);

void BM_SetTextStartingLookup(benchmark::State& state) {
    if (!loadAndWarmUp()) {
        failBenchmark(state, "the library did not load or its first lookup did not end");
        return;
    }
    lookupEnds().clear();
    std::vector<double> micros;
    for (auto _ : state) {
        // A fresh call view after the ten-second window: every text starts.
        Ref<MPIncomingPhoneCallControllerLCDView> view = newIncomingCallView();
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
        if (!lookupEnds().wait(10)) {
            failBenchmark(state, "a started lookup did not end");
            return;
        }
    }
    const Spread s = spreadOf(micros);
    state.counters["p50_us"] = s.p50;
    state.counters["p99_us"] = s.p99;
    recordFigure("U1c replaced setText:, lookup start (no lastNr to remove)", spreadText(s),
                 s.p50 < 50 ? "p50 < 50 us" : "p50 over 50 us");
}
BENCHMARK(BM_SetTextStartingLookup)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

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
    becomePhoneApp("7.1");
    // The library loads in the first benchmark after the baseline.
    if (!runBenchmarks(argc, argv)) return 1;
    writeFigures();
    return anyBenchmarkFailed() ? 1 : 0;
}
