// Whole lookups with the engine in this process (a phone application on
// iOS 7 without the loader's replacements) against the stand-in service on
// 127.0.0.1, the pacing scaled to zero:
//  - from the LCD text to the name on the call screen, against two bare
//    HTTP round trips (the parser request and the directory page);
//  - the resident size before and after 200 lookups.
#include "BenchSupport.h"

#include "LookupService.h"
#include "common/Settings.h"
#include "library/data.h"
#include "platform/device/Device.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/net/HTTPStream.h"
#include "platform/phone/PhoneClasses.h"
#include "platform/prefs/Preferences.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

const Text kCaller("+46846500400");   // a directory page of the stand-in names him
const Text kName("Linnea Gransj\u00F6");

std::unique_ptr<LookupService> service;

// The two requests a lookup on a fresh engine makes, as the service saw them.
std::mutex targetsMu;
std::string parserTarget, pageTarget;

Ref<InCallLCDView> newCallView() {
    Ref<InCallLCDView> view = makeObject<InCallLCDView>(CGRectMake(0, 20, 320, 96));
    // The lookup overlay the replacement adds before it starts a lookup.
    Ref<UIView> overlay = makeObject<UIView>(CGRectMake(0, 546, 335, 20));
    send<void, long>(overlay, "setTag:", 999);
    send<void>(view, "addSubview:", overlay);
    return view;
}

// One lookup of the caller into the view. Answers the seconds from the start
// until the view shows the name (-1 when it never does); returns once the
// worker has ended.
double lookUp(LookupEngine& engine, const Ref<InCallLCDView>& view) {
    const auto t0 = std::chrono::steady_clock::now();
    engine.StartSearchThread(view.get(), view.get(), nullptr, kCaller);
    const bool named = runMainLoopUntil([&] { return view->lcd().text == kName; }, 30);
    const double seconds = secondsSince(t0);
    runMainLoopUntil([&] { return !engine.hasWorker(); }, 30);
    return named ? seconds : -1;
}

std::vector<double> lookupMillis, roundTripMillis;

void BM_LookupToName(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        // A fresh engine holds no parser list: the lookup asks the service first.
        Ref<data> engine = makeObject<data>();
        Ref<InCallLCDView> view = newCallView();
        const double seconds = lookUp(*engine, view);
        if (seconds < 0) {
            failBenchmark(state, "the name did not reach the call view");
            return;
        }
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1e3);
    }
    lookupMillis = ms;
    const Spread s = spreadOf(ms);
    state.counters["p50_ms"] = s.p50;
    recordFigure("2a lookup, LCD text to name on screen (parser request + page)",
                 "p50 " + fixed(s.p50, 2) + " ms, mean " + fixed(s.mean, 2) + ", p99 " + fixed(s.p99, 2), "");
}
BENCHMARK(BM_LookupToName)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

// Reads the whole answer; false when the request failed.
bool bareGet(const std::string& target) {
    const std::string url = "http://" + service->hostPort() + target;
    HTTPMessage request(Text("GET"), Text(url), Text(kCFHTTPVersion1_1));
    ReadStream stream(request);
    if (!stream.open()) return false;
    unsigned char buf[16384];
    long n = 0, total = 0;
    while ((n = stream.read(buf, sizeof buf)) > 0) total += n;
    return n == 0 && total > 0;
}

void BM_TwoBareRoundTrips(benchmark::State& state) {
    std::string parser, page;
    {
        std::lock_guard<std::mutex> lock(targetsMu);
        parser = parserTarget;
        page = pageTarget;
    }
    if (parser.empty() || page.empty()) {
        failBenchmark(state, "no lookup ran before: the requests are unknown");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!bareGet(parser) || !bareGet(page)) {
            failBenchmark(state, "a bare request failed");
            return;
        }
        ms.push_back(secondsSince(t0) * 1e3);
    }
    roundTripMillis = ms;
    const Spread s = spreadOf(ms);
    state.counters["p50_ms"] = s.p50;
    recordFigure("2b two bare HTTP round trips (same requests, same server)",
                 "p50 " + fixed(s.p50, 2) + " ms, mean " + fixed(s.mean, 2) + ", p99 " + fixed(s.p99, 2), "");
}
BENCHMARK(BM_TwoBareRoundTrips)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResidentSizeOver200Lookups(benchmark::State& state) {
    for (auto _ : state) {
        // One engine for the process, as the library keeps it.
        Ref<data> engine = makeObject<data>();
        std::vector<Ref<InCallLCDView>> kept;
        // keep: the call views stay, as the replaced dealloc never frees them
        // from iOS 7 on; otherwise each is released after its lookup.
        auto run = [&](int count, bool keep) {
            for (int i = 0; i < count; ++i) {
                Ref<InCallLCDView> view = newCallView();
                if (lookUp(*engine, view) < 0) return false;
                if (keep) kept.push_back(view);
            }
            return true;
        };
        // Warm-up: the first lookups fill the process's lasting caches and
        // let the allocator settle (the first 200 or so still grow it).
        if (!run(200, false)) {
            failBenchmark(state, "a warm-up lookup found no name");
            return;
        }
        const long start = residentKiB();
        if (!run(200, false)) {
            failBenchmark(state, "a lookup found no name");
            return;
        }
        const long released = residentKiB();
        if (!run(200, true)) {
            failBenchmark(state, "a lookup found no name");
            return;
        }
        const long withViews = residentKiB();
        auto perLookup = [](long from, long to) { return static_cast<double>(to - from) * 1024.0 / 200.0; };
        state.counters["rss_start_KiB"] = static_cast<double>(start);
        state.counters["growth_released_B"] = perLookup(start, released);
        state.counters["growth_kept_B"] = perLookup(released, withViews);
        recordFigure("6a resident size over 200 lookups, views released",
                     std::to_string(start) + " -> " + std::to_string(released) + " KiB (" +
                         fixed(perLookup(start, released), 0) + " B per lookup)",
                     released - start < 64 ? "flat (under 64 KiB, page granularity)" : "grew");
        recordFigure("6b the next 200 lookups, call views kept (never freed)",
                     std::to_string(released) + " -> " + std::to_string(withViews) + " KiB (" +
                         fixed(perLookup(released, withViews), 0) + " B per lookup)",
                     "the kept views and their banner labels");
    }
}
BENCHMARK(BM_ResidentSizeOver200Lookups)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    prepareBenchEnvironment(argv);
    markMainThread();
    setenv("RINGVANE_LOCALE", "sv_SE", 1);
    const std::string settingsFile = deviceHomePath() + "/bench-lookup-settings.plist";
    setenv("RINGVANE_SETTINGS", settingsFile.c_str(), 1);

    LookupServiceOptions options;
    options.settingsPath = settingsFile;
    options.keepRequests = false;   // the service shares this process's memory
    options.onRequest = [](const ServiceRequest& r) {
        std::lock_guard<std::mutex> lock(targetsMu);
        if (parserTarget.empty() && r.path.find("parser2.aspx") != std::string::npos) parserTarget = r.target;
        if (pageTarget.empty() && r.path.find("/dir/") != std::string::npos) pageTarget = r.target;
    };
    service = std::make_unique<LookupService>(options);
    service->start();
    writeSampleSettings(settingsFile, service->hostPort());

    setBundleIdentifier(Text(kPhoneAppBundle));
    setSystemVersion(Text("7.1"));
    registerPhoneClasses(PhoneProcess::PhoneApp, 7);
    // Every lookup goes to the directory: a cached name would skip the page.
    const Text domain = settings().appDomain();
    CFPreferencesSetAppValue("UseCache", PlistValue("0"), domain);
    CFPreferencesAppSynchronize(domain);

    if (!runBenchmarks(argc, argv)) return 1;

    if (!lookupMillis.empty() && !roundTripMillis.empty()) {
        const double own = spreadOf(lookupMillis).p50 - spreadOf(roundTripMillis).p50;
        recordFigure("2c lookup's own work on top of the network (2a - 2b, p50)", fixed(own, 2) + " ms",
                     own < 5 ? "target < 5 ms: met" : "target < 5 ms: NOT met");
    }
    writeFigures();
    service->stop();
    return anyBenchmarkFailed() ? 1 : 0;
}
