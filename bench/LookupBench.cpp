// Whole lookups on the real path: a phone application on iOS 7 that loads
// libringvane.so, the caller's text set through the replaced setText:, the
// stand-in service (tools/lookup-service) in a process of its own on
// 127.0.0.1, the pacing scaled to zero. Each figure stands beside its
// baseline from the same run:
//  - bare GETs of the lookup's own requests (the parser request, the page);
//  - the same two requests through the library's own page fetcher, as the
//    lookup makes them: the floor under a lookup's network part;
//  - a bare thread wake-up and a bare waiting perform on the main thread,
//    the hand-offs every lookup makes;
//  - a lookup that asks for the parser list ("changed" set, as after the
//    app changed a setting) against the two, one that holds it against the
//    page alone;
//  - the replaced setText: that starts each of those lookups, in sequence:
//    the previous lookup found the name, so lastNr is there to remove;
//  - the resident size over 200 lookups (RINGVANE_BENCH_IOS=6.1: the call
//    views are freed, as before iOS 7; from iOS 7 on they are kept);
//  - the cache at 50, 1 000 and 10 000 records: held-list lookups, the
//    recents-list cell (GetFromCache:) when the list is known and first
//    after it changed, against a cell with no list; the CPU of the process
//    per lookup against the lookup's wall time.
// The settings are the defaults (UseCache on). Before each call another
// process (a second store on the same folder, as the app) leaves the cache
// at 50 records without the caller, the library's steady state, so every
// lookup still asks the directory.
#include "BenchSupport+Phone.h"

#include "library/htmlclass.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/net/HTTPStream.h"
#include "platform/prefs/Preferences.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <sys/resource.h>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const Text kCaller("+46846500400");   // a directory page of the stand-in names him
const Text kName("Linnea Gransj\u00F6");
// The stop markers of the stand-in's Swedish list for that directory
// ("result;!no-entry"), and its address marker for the mobile User-Agent.
const Text kStopMarkers("<!--/hit-->;!<div class=\"noresult\">");
const char* const kMobileMarker = "&RVNMOB=1";
const Text kAppDomain("com.ringvane.app");   // overwritten from the settings below

// The stand-in service as a child process: it names its port and the
// settings it wrote, then tells of each request in a line of its own.
class ServiceProcess {
public:
    explicit ServiceProcess(const std::string& settingsFile)
        : program_({LOOKUP_SERVICE_PROGRAM, "--port", "0", "--settings", settingsFile, "--write-settings"}) {}
    ~ServiceProcess() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
    }

    bool start() {
        if (!program_.started()) return false;
        for (std::string l = program_.line(10); !l.empty(); l = program_.line(10)) {
            if (l.rfind("lookup-service listening on ", 0) == 0) hostPort_ = l.substr(28);
            if (l.find("settings written to") != std::string::npos) {
                reader_ = std::thread([this] {
                    while (!stop_) note(program_.line(0.05));
                });
                return !hostPort_.empty();
            }
        }
        return false;
    }

    std::string url(const std::string& target) const { return "http://" + hostPort_ + target; }
    // The first parser request and the first directory page the service saw.
    std::string parserTarget() const {
        std::lock_guard<std::mutex> lock(mu_);
        return parser_;
    }
    std::string pageTarget() const {
        std::lock_guard<std::mutex> lock(mu_);
        return page_;
    }
    long parserRequests() const { return parserCount_; }
    long pageRequests() const { return pageCount_; }
    // Waits until the service has told of more than `count` page requests
    // (its lines come through a pipe, after the answers); the parser
    // requests of a lookup come before its page.
    bool waitForPagesAbove(long count, double timeoutSeconds) const {
        const auto start = std::chrono::steady_clock::now();
        while (pageCount_ <= count) {
            if (secondsSince(start) > timeoutSeconds) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }

private:
    // "GET <target> HTTP/1.1 | header: value ..."
    void note(const std::string& l) {
        const std::size_t a = l.find(' '), b = a == std::string::npos ? a : l.find(' ', a + 1);
        if (b == std::string::npos) return;
        const std::string target = l.substr(a + 1, b - a - 1);
        std::lock_guard<std::mutex> lock(mu_);
        if (target.find("parser2.aspx") != std::string::npos) {
            ++parserCount_;
            if (parser_.empty()) parser_ = target;
        } else if (target.find("/dir/") != std::string::npos) {
            ++pageCount_;
            if (page_.empty()) page_ = target;
        }
    }

    ChildProgram program_;
    std::string hostPort_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    mutable std::mutex mu_;
    std::string parser_, page_;
    std::atomic<long> parserCount_{0}, pageCount_{0};
};

ServiceProcess* service = nullptr;
Text appDomain;

LookupEnds& lookupEnds() {
    static LookupEnds* ends = new LookupEnds;
    return *ends;
}

struct Lookup {
    double setTextMicros = -1;   // the replaced setText: itself
    double toNameMillis = -1;    // from the text to the name on the call screen
    // Wall time from the text to the lookup's end; CPU time of the process
    // (all its threads) until then and until its settings writes landed.
    double wallMillis = -1, cpuMillis = -1;
};

double processCpuMillis() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
            static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

// One call: after the ten-second window, the caller's text on a new call
// view, the name awaited on it, the lookup's end awaited. The view is
// dropped as the phone drops it (the library keeps it from iOS 7 on). With a
// real pause first, the previous lookup's settings write has landed and the
// caches have gone cold, as for a call that comes long after the last.
// The cache another process leaves: `count` records of other callers, the
// newest first, the file written and this process synchronised.
// A second version of a list differs in its newest record's date.
const PlistValue& fillerRecords(std::size_t count, int version) {
    static std::map<std::pair<std::size_t, int>, PlistValue> made;
    auto it = made.find({count, version});
    if (it != made.end()) return it->second;
    PlistValue::Array list;
    for (std::size_t i = 0; i < count; ++i) {
        char record[160];
        std::snprintf(record, sizeof record,
                      "Person||Nummer %zu;!08-%07zu;!2026-12-%02d 12:00;!Storgatan %zu;!Solna;!(null);!17000;!(null)", i,
                      1000000 + i, i == 0 && version ? 19 : 18, i % 90);
        list.emplace_back(Text(std::string(record)));
    }
    return made.emplace(std::make_pair(count, version), PlistValue(std::move(list))).first->second;
}

std::size_t cachedRecords = 50;

void leaveCache(std::size_t count, int version = 0) {
    static PreferenceStore* other = new PreferenceStore(PreferenceStore::shared().directory());
    other->setValue("cacheList", fillerRecords(count, version), appDomain);
    other->synchronize(appDomain);
    CFPreferencesAppSynchronize(appDomain);
}

Lookup callOnce(std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    Lookup l;
    leaveCache(cachedRecords);
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    advanceClock(11);
    Ref<MPIncomingPhoneCallControllerLCDView> view = newIncomingCallView();
    const double cpu0 = processCpuMillis();
    const auto t0 = std::chrono::steady_clock::now();
    showIncomingCallOnLCD(view.get(), kCaller);
    l.setTextMicros = secondsSince(t0) * 1e6;
    const bool named = runMainLoopUntil([&] { return view->lcd().text == kName; }, 30);
    if (named) l.toNameMillis = secondsSince(t0) * 1e3;
    if (!lookupEnds().wait(30, &runMainLoopUntil)) l.toNameMillis = -1;
    runMainLoopUntil([] { return false; }, 0);   // what the lookup queued last
    l.wallMillis = secondsSince(t0) * 1e3;
    PreferenceStore::shared().flush();
    l.cpuMillis = processCpuMillis() - cpu0;
    return l;
}

bool lastNrIsSet() {
    std::optional<PlistValue> v = CFPreferencesCopyAppValue("lastNr", appDomain);
    return v && v->text().isPresent();
}

// A bare GET of the whole answer; milliseconds, -1 when it failed.
double bareGet(const std::string& target) {
    const auto t0 = std::chrono::steady_clock::now();
    HTTPMessage request(Text("GET"), Text(service->url(target)), Text(kCFHTTPVersion1_1));
    ReadStream stream(request);
    if (!stream.open()) return -1;
    unsigned char buf[16384];
    long n = 0, total = 0;
    while ((n = stream.read(buf, sizeof buf)) > 0) total += n;
    if (n != 0 || total == 0) return -1;
    return secondsSince(t0) * 1e3;
}

// The library's page fetcher (htmlclass), built into this program from the
// library's own sources: the loaded library exports nothing but its
// initializer. Its two calls of a lookup.
struct LibraryFetcher {
    using Fetch = Text (htmlclass::*)(const Text& url, const Text& stopMarkers, bool retryOnEmpty);
    Fetch page = &htmlclass::getStringfromURL;
    Fetch decoded = &htmlclass::getDecodedStringfromURL;
};
const LibraryFetcher fetcher;

// One call of the fetcher on a fetcher object of its own, as a lookup makes
// one; milliseconds, -1 when the answer is not the expected one.
double fetcherGet(LibraryFetcher::Fetch fetch, const std::string& url, const Text& stopMarkers, const Text& expect) {
    htmlclass object;
    const auto t0 = std::chrono::steady_clock::now();
    const Text got = (object.*fetch)(Text(url), stopMarkers, true);
    const double ms = secondsSince(t0) * 1e3;
    return got.contains(expect) ? ms : -1;
}

Spread twoGets, oneGet, twoFetches, oneFetch;
bool haveGets = false;
Spread stepsAloneHeld;   // U3n

std::string millisText(const Spread& s) {
    return "p50 " + fixed(s.p50, 3) + " ms, mean " + fixed(s.mean, 3) + ", p99 " + fixed(s.p99, 3);
}

void BM_BareGets(benchmark::State& state) {
    const std::string parser = service->parserTarget(), page = service->pageTarget();
    if (parser.empty() || page.empty()) {
        failBenchmark(state, "no lookup ran before: the requests are unknown");
        return;
    }
    std::vector<double> both, pageOnly, fetchedBoth, fetchedPage;
    for (auto _ : state) {
        const double a = bareGet(parser), b = bareGet(page);
        const double c = fetcherGet(fetcher.decoded, service->url(parser), Text(), Text("[HKEY]"));
        const double d = fetcherGet(fetcher.page, service->url(page) + kMobileMarker, kStopMarkers, kName);
        if (a < 0 || b < 0 || c < 0 || d < 0) {
            failBenchmark(state, "a bare request or a fetch failed");
            return;
        }
        both.push_back(a + b);
        pageOnly.push_back(b);
        fetchedBoth.push_back(c + d);
        fetchedPage.push_back(d);
    }
    twoGets = spreadOf(both);
    oneGet = spreadOf(pageOnly);
    twoFetches = spreadOf(fetchedBoth);
    oneFetch = spreadOf(fetchedPage);
    haveGets = true;
    state.counters["two_p50_ms"] = twoGets.p50;
    state.counters["one_p50_ms"] = oneGet.p50;
    recordFigure("U3a two bare GETs (parser request + page, same server)", millisText(twoGets), "baseline");
    recordFigure("U3b one bare GET (the page)", millisText(oneGet), "baseline");
    recordFigure("U3g the same two through the library's fetcher", millisText(twoFetches),
                 fixed(twoFetches.p50 / twoGets.p50, 2) + "x U3a: floor of U3c");
    recordFigure("U3h the page through the library's fetcher", millisText(oneFetch),
                 fixed(oneFetch.p50 / oneGet.p50, 2) + "x U3b: floor of U3e");
}
BENCHMARK(BM_BareGets)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

// The thread hand-offs every lookup makes, bare: a parked thread woken (the
// worker at a start) and a waiting perform on the main thread from another
// thread while the main loop waits for work (the progress text, the banner,
// the name). Each follows a pause of a lookup's length, as in a lookup.
void BM_BareHandOffs(benchmark::State& state) {
    std::vector<double> wakes, performs;
    std::mutex mu;
    std::condition_variable cv;
    bool go = false, stop = false;
    std::chrono::steady_clock::time_point woken{}, asked{};
    std::atomic<bool> awake{false};
    std::thread parked([&] {
        std::unique_lock<std::mutex> lock(mu);
        for (;;) {
            cv.wait(lock, [&] { return go || stop; });
            if (stop) return;
            go = false;
            woken = std::chrono::steady_clock::now();
            awake = true;
        }
    });
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(1500));
        awake = false;
        {
            std::lock_guard<std::mutex> lock(mu);
            go = true;
            asked = std::chrono::steady_clock::now();
        }
        cv.notify_one();
        while (!awake) std::this_thread::yield();
        wakes.push_back(std::chrono::duration<double, std::micro>(woken - asked).count());

        std::atomic<double> micros{-1};
        std::thread worker([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(200));   // the main loop waits by then
            const auto t0 = std::chrono::steady_clock::now();
            performOnMain([] {}, true);
            micros = secondsSince(t0) * 1e6;
        });
        runMainLoopUntil([&] { return micros.load() >= 0; }, 10);
        worker.join();
        performs.push_back(micros);
    }
    {
        std::lock_guard<std::mutex> lock(mu);
        stop = true;
    }
    cv.notify_one();
    parked.join();
    const Spread w = spreadOf(wakes), p = spreadOf(performs);
    recordFigure("U3k bare thread wake-up (a parked thread notified)",
                 "p50 " + fixed(w.p50, 1) + " us, p99 " + fixed(w.p99, 1), "once a lookup, at its start");
    recordFigure("U3l bare waiting perform on the main thread (empty task)",
                 "p50 " + fixed(p.p50, 1) + " us, p99 " + fixed(p.p99, 1), "three in a held-list lookup before its name");
}
BENCHMARK(BM_BareHandOffs)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

// A lookup's steps as they are laid down, with none of its own work: a
// worker started for it, its three waiting hand-offs to the main thread
// before the name, the parser request (when the list is asked for) and the
// page through the library's fetcher, the name handed to the main thread,
// the end's waiting hand-off; the main loop waiting meanwhile. Each follows
// what comes before each lookup (the cache left by another process, a pause)
// and is followed by the same GETs bare: the floor under U3d, U3f and U4a.
void BM_LookupStepsAlone(benchmark::State& state) {
    const bool askForList = state.range(0) != 0;
    const std::string parser = service->parserTarget(), page = service->pageTarget();
    if (parser.empty() || page.empty()) {
        failBenchmark(state, "no lookup ran before: the requests are unknown");
        return;
    }
    std::vector<double> ms, bare;
    for (auto _ : state) {
        leaveCache(cachedRecords);   // as before each lookup
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::atomic<bool> named{false}, fetched{true};
        const auto t0 = std::chrono::steady_clock::now();
        Thread worker([&] {
            for (int i = 0; i < 3; ++i) performOnMain([] {}, true);
            if (askForList && fetcherGet(fetcher.decoded, service->url(parser), Text(), Text("[HKEY]")) < 0)
                fetched = false;
            if (fetcherGet(fetcher.page, service->url(page) + kMobileMarker, kStopMarkers, kName) < 0) fetched = false;
            performOnMain([&] { named = true; }, true);
            performOnMain([] {}, true);
        });
        worker.start();
        const bool ok = runMainLoopUntil([&] { return named.load(); }, 30);
        const double took = secondsSince(t0) * 1e3;
        runMainLoopUntil([&] { return worker.isFinished(); }, 30);
        if (!ok || !fetched) {
            failBenchmark(state, "a fetch failed");
            return;
        }
        state.SetIterationTime(took / 1e3);
        ms.push_back(took);
        const double a = askForList ? bareGet(parser) : 0, b = bareGet(page);
        if (a < 0 || b < 0) {
            failBenchmark(state, "a bare request failed");
            return;
        }
        bare.push_back(a + b);
    }
    const Spread s = spreadOf(ms), b = spreadOf(bare);
    if (!askForList) stepsAloneHeld = s;
    recordFigure(askForList ? "U3m a lookup's laid-down steps alone, parser list asked for"
                            : "U3n a lookup's laid-down steps alone, parser list held",
                 millisText(s), "");
    recordFigure(askForList ? "U3o U3m against its two bare GETs after each" : "U3p U3n against its bare GET after each",
                 fixed(s.p50 / b.p50, 2) + "x (p50; the GETs " + fixed(b.p50, 3) + " ms)",
                 askForList ? "the floor under U3d" : "the floor under U3f");
}
BENCHMARK(BM_LookupStepsAlone)->ArgName("list")->Arg(1)->Arg(0)->Iterations(300)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// The lookups of one benchmark, with their setText: figures.
bool runLookups(benchmark::State& state, bool askForList, std::vector<double>& millis, std::vector<double>& starts,
                std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    for (auto _ : state) {
        if (askForList) {
            CFPreferencesSetAppValue("changed", PlistValue("1"), appDomain);
            CFPreferencesAppSynchronize(appDomain);
        }
        if (!lastNrIsSet()) {
            failBenchmark(state, "the previous lookup left no lastNr");
            return false;
        }
        const long before = service->parserRequests(), pages = service->pageRequests();
        const Lookup l = callOnce(pause);
        if (l.toNameMillis < 0 || !service->waitForPagesAbove(pages, 10)) {
            failBenchmark(state, "the name did not reach the call view");
            return false;
        }
        if ((service->parserRequests() > before) != askForList) {
            failBenchmark(state, askForList ? "the lookup did not ask for the list" : "the held list was not used");
            return false;
        }
        state.SetIterationTime(l.toNameMillis / 1e3);
        millis.push_back(l.toNameMillis);
        starts.push_back(l.setTextMicros);
    }
    return true;
}

void recordRatio(const char* what, const Spread& lookup, const Spread& base, const char* baseName) {
    const double ratio = lookup.p50 / base.p50;
    recordFigure(what, fixed(ratio, 2) + "x " + baseName + " (p50)",
                 ratio <= 1.5 ? "target <= 1.5x: met" : "target <= 1.5x: NOT met");
}

// What a lookup spends besides the fetcher's own calls.
void recordOwnWork(const char* what, const Spread& lookup, const Spread& fetches) {
    recordFigure(what, fixed(lookup.p50 - fetches.p50, 3) + " ms", "");
}

void recordStart(const char* what, const std::vector<double>& starts) {
    const Spread s = spreadOf(starts);
    recordFigure(what,
                 "p50 " + fixed(s.p50, 1) + " us, p99 " + fixed(s.p99, 1) + ", mean " + fixed(s.mean, 1) + ", max " +
                     fixed(s.max, 0),
                 s.p50 < 50 && s.p99 < 200 ? "target p50 < 50 us, p99 < 200 us: met"
                                           : "target p50 < 50 us, p99 < 200 us: NOT met");
}

// The lookups with the parser list asked for (U3c, U3d, U3i, U2a) and held
// (U3e, U3f, U3j, U2b): their figures and baselines.
struct LookupFigures {
    const char* lookup;
    const char* ratio;
    const Spread* baseline;
    const char* baselineName;
    const char* ownWork;
    const Spread* fetches;
    const char* start;
    const char* startAfterPause;
};
const LookupFigures kLookupFigures[] = {
    {"U3e lookup, text to name on screen, parser list held", "U3f U3e against one bare GET", &oneGet, "one GET",
     "U3j U3e beyond its fetch (U3e - U3h, p50)", &oneFetch,
     "U2b replaced setText: starting a lookup, lastNr set (U3e's lookups)",
     "U2d replaced setText: as U2b, 3 ms after the previous lookup"},
    {"U3c lookup, text to name on screen, parser list asked for", "U3d U3c against two bare GETs", &twoGets,
     "two GETs", "U3i U3c beyond its two fetches (U3c - U3g, p50)", &twoFetches,
     "U2a replaced setText: starting a lookup, lastNr set (U3c's lookups)",
     "U2c replaced setText: as U2a, 3 ms after the previous lookup"},
};

void BM_Lookup(benchmark::State& state) {
    const bool askForList = state.range(0) != 0;
    const LookupFigures& f = kLookupFigures[askForList ? 1 : 0];
    std::vector<double> millis, starts;
    if (!runLookups(state, askForList, millis, starts)) return;
    const Spread s = spreadOf(millis);
    state.counters["p50_ms"] = s.p50;
    recordFigure(f.lookup, millisText(s), "");
    if (haveGets) {
        recordRatio(f.ratio, s, *f.baseline, f.baselineName);
        recordOwnWork(f.ownWork, s, *f.fetches);
    }
    recordStart(f.start, starts);
}
BENCHMARK(BM_Lookup)->ArgName("list")->Arg(1)->Arg(0)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// The setter of U2a/U2b with 3 ms between calls.
void BM_SetterAfterPause(benchmark::State& state) {
    const bool askForList = state.range(0) != 0;
    std::vector<double> millis, starts;
    if (!runLookups(state, askForList, millis, starts, std::chrono::milliseconds(3))) return;
    recordStart(kLookupFigures[askForList ? 1 : 0].startAfterPause, starts);
}
BENCHMARK(BM_SetterAfterPause)->ArgName("list")->Arg(1)->Arg(0)->UseManualTime()->Iterations(300)->Unit(
    benchmark::kMillisecond);

// Held-list lookups with the cache another process left at 50, 1 000 and
// 10 000 records (the library keeps 50; the app may leave more), against
// the lookup's laid-down steps alone (U3n); the process's CPU per lookup
// against its wall time.
void BM_LookupWithCache(benchmark::State& state) {
    const std::size_t records = static_cast<std::size_t>(state.range(0));
    cachedRecords = records;
    std::vector<double> millis, starts, cpu, wall;
    for (auto _ : state) {
        const long pages = service->pageRequests();
        const Lookup l = callOnce();
        if (l.toNameMillis < 0 || !service->waitForPagesAbove(pages, 10)) {
            failBenchmark(state, "the name did not reach the call view from the directory");
            break;
        }
        state.SetIterationTime(l.toNameMillis / 1e3);
        millis.push_back(l.toNameMillis);
        cpu.push_back(l.cpuMillis);
        wall.push_back(l.wallMillis);
    }
    cachedRecords = 50;
    if (millis.empty()) return;
    const Spread s = spreadOf(millis), c = spreadOf(cpu), w = spreadOf(wall);
    const std::string n = std::to_string(records);
    char id[24];
    std::snprintf(id, sizeof id, "%05zu", records);
    std::string verdict;
    if (records == 50 && stepsAloneHeld.p50 > 0)
        verdict = s.p50 - stepsAloneHeld.p50 <= 0.15 ? "target within 0.15 ms of U3n: met"
                                                      : "target within 0.15 ms of U3n: NOT met";
    if (records == 10000) verdict = s.p50 < 2 ? "target < 2 ms: met" : "target < 2 ms: NOT met";
    recordFigure("U4a lookup, list held, cache of " + std::string(id) + " records", millisText(s), verdict);
    if (stepsAloneHeld.p50 > 0)
        recordFigure("U4b U4a " + std::string(id) + " records, beyond its steps alone (U4a - U3n, p50)",
                     fixed(s.p50 - stepsAloneHeld.p50, 3) + " ms", "");
    recordFigure("U4c process CPU per lookup, cache of " + std::string(id) + " records",
                 fixed(c.p50, 3) + " ms CPU for " + fixed(w.p50, 3) + " ms wall (p50; x" + fixed(c.p50 / w.p50, 2) +
                     ", mean x" + fixed(c.mean / w.mean, 2) + ")",
                 records == 50 ? (c.p50 <= w.p50 ? "target CPU <= wall: met" : "target CPU <= wall: NOT met") : "");
}
BENCHMARK(BM_LookupWithCache)->ArgName("records")->Arg(50)->Iterations(300)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_LookupWithCache)->ArgName("records")->Arg(1000)->Iterations(100)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_LookupWithCache)->ArgName("records")->Arg(10000)->Iterations(40)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// The recents list: the phone fills a cell (setCall:), the replacement asks
// GetFromCache: for its number. A cell whose number is cached, while the
// list stays as it is (scrolling) and as the first cell after the list
// changed (another process wrote it); beside a cell with no cached list.
void BM_RecentsCell(benchmark::State& state) {
    const std::size_t records = static_cast<std::size_t>(state.range(0));
    const bool changed = state.range(1) != 0;
    const Ref<PHRecentsCell> cell = makeObject<PHRecentsCell>(CGRectMake(0, 0, 320, 60));
    std::vector<double> us;
    leaveCache(records);
    int version = 0;
    // The oldest record: the whole list is walked for it.
    char number[16];
    std::snprintf(number, sizeof number, "08-%07zu", 1000000 + (records ? records - 1 : 0));
    const Ref<PHRecentCall> call = makeObject<PHRecentCall>(Text(std::string(number)), Text("mobile"));
    for (auto _ : state) {
        if (changed) {
            state.PauseTiming();
            version = 1 - version;
            leaveCache(records, version);
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        send<void>(cell, "setCall:", call);
        us.push_back(secondsSince(t0) * 1e6);
        if (records && send<Text>(cell->callerNameLabel(), "text").utf8().find("Nummer") == std::string::npos) {
            failBenchmark(state, "the cached name is not in the cell");
            return;
        }
    }
    const Spread s = spreadOf(us);
    char id[24];
    std::snprintf(id, sizeof id, "%05zu", records);
    std::string what = records == 0 ? std::string("U5a recents cell, empty cached list")
                                    : "U5" + std::string(changed ? "c" : "b") + " recents cell, " + id +
                                          " records" + (changed ? ", first after the list changed" : ", list as it was");
    std::string verdict;
    if (records && !changed) {
        const double limit = records <= 50 ? 5 : 50;
        verdict = "target < " + fixed(limit, 0) + " us: " + (s.p50 < limit ? "met" : "NOT met");
    }
    recordFigure(what, "p50 " + fixed(s.p50, 2) + " us, p99 " + fixed(s.p99, 2) + ", max " + fixed(s.max, 0),
                 records == 0 ? "baseline" : verdict);
}
BENCHMARK(BM_RecentsCell)->ArgNames({"records", "changed"})->Args({0, 0})->Args({50, 0})->Args({1000, 0})->Args(
    {10000, 0})->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecentsCell)->ArgNames({"records", "changed"})->Args({50, 1})->Args({1000, 1})->Args({10000, 1})->Iterations(
    30)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ResidentSizeOver200Lookups(benchmark::State& state) {
    const Text version = systemVersion();
    const bool kept = version.intValue() >= 7;
    for (auto _ : state) {
        const std::optional<ResidentGrowth> g = residentGrowthOver(200, [] { return callOnce().toNameMillis >= 0; });
        if (!g) {
            failBenchmark(state, "a lookup found no name");
            return;
        }
        state.counters["growth_B"] = g->bytesPerRun;
        const std::string what = "U7" + std::string(kept ? "b" : "a") + " resident size over 200 lookups, iOS " +
                                 version.utf8() + (kept ? " (call views kept: never freed)" : " (call views freed)");
        recordFigure(what,
                     std::to_string(g->startKiB) + " -> " + std::to_string(g->endKiB) + " KiB (" +
                         fixed(g->bytesPerRun, 0) + " B per lookup)",
                     kept ? "the kept views and their overlays"
                          : (g->endKiB - g->startKiB < 64 ? "flat (under 64 KiB, page granularity)" : "grew"));
    }
}
BENCHMARK(BM_ResidentSizeOver200Lookups)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    prepareBenchEnvironment(argv);
    markMainThread();
    setenv("RINGVANE_LOCALE", "sv_SE", 1);
    const std::string settingsFile = std::string(std::getenv("RINGVANE_HOME")) + "/bench-lookup-settings.plist";
    ServiceProcess stub(settingsFile);
    if (!stub.start()) {
        std::fprintf(stderr, "bench_lookup: the stand-in service did not start\n");
        return 1;
    }
    service = &stub;
    setenv("RINGVANE_SETTINGS", settingsFile.c_str(), 1);

    const char* ios = std::getenv("RINGVANE_BENCH_IOS");
    becomePhoneApp(ios && *ios ? ios : "7.1");
    {
        // The default settings; callOnce leaves the cache without the caller.
        PlistFileResult settingsPlist = readPlistFile(settingsFile);
        const PlistValue* domain = settingsPlist.value.find("appDomain");
        appDomain = domain ? domain->text() : kAppDomain;
    }
    if (!loadLibrary(RINGVANE_LIBRARY_PATH)) return 1;
    // The first lookup asks for the list and leaves lastNr: the sequence the
    // benchmarks continue.
    if (callOnce().toNameMillis < 0 || !lastNrIsSet()) {
        std::fprintf(stderr, "bench_lookup: a first lookup found no name\n");
        return 1;
    }

    if (!runBenchmarks(argc, argv)) return 1;
    writeFigures();
    return anyBenchmarkFailed() ? 1 : 0;
}
