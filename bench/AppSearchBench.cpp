// The companion app's manual search and its page fetcher, with the pacing
// scaled to zero and the stand-in lookup service in a process of its own on
// 127.0.0.1:
//  - a whole manual search (search button to idle screen, the contact offered
//    for saving), against the same GETs done bare after each search, and
//    done back to back; once with the day's settings stored, once with the
//    signed settings request first;
//  - the fetcher's read loop and its replacement pass at 1 MB and 10 MB;
//  - the resident size over 200 searches.
#include "BenchSupport.h"

#include "app/AppClasses.h"
#include "app/AppTables.h"
#include "app/Hello_SOAPViewController.h"
#include "app/htmlclass.h"
#include "common/Replacements.h"
#include "common/Settings.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/device/Device.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/net/HTTPStream.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/BundleInfo.h"
#include "platform/ui/UIClasses.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "support/ShownInNavigation.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMB = 1024 * 1024;
// The stand-in's Swedish chain ends on this caller's vCard.
const Text kCaller("08-465 004 00");

// ------------------------------------------------------------ the stand-in, its own process

// lookup-service on a free port, writing the settings file that names it
// (gone with the benchmark). Its request lines are read all the while and
// kept only between record() and takeRequests(), so that the benchmark's own
// list does not grow in the resident-size figure.
class StandIn {
public:
    explicit StandIn(const std::string& settingsFile)
        : program_({LOOKUP_SERVICE, "--port", "0", "--settings", settingsFile, "--write-settings"}) {
        if (!program_.started()) throw std::runtime_error("cannot start " LOOKUP_SERVICE);
        // "listening on", then "settings written to": ready.
        if (program_.line(10).find("listening on") == std::string::npos ||
            program_.line(10).find("settings written") == std::string::npos)
            throw std::runtime_error("the stand-in service did not start");
        reader_ = std::thread([this] {
            while (!stop_) {
                const std::string l = program_.line(0.05);
                const std::size_t sp = l.find(' '), end = l.find(" HTTP/");
                if (sp == std::string::npos || end == std::string::npos) continue;
                std::lock_guard<std::mutex> lock(mu_);
                if (recording_) targets_.push_back(l.substr(sp + 1, end - sp - 1));
            }
        });
    }
    ~StandIn() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
    }

    // From now on the request targets are kept.
    void record() {
        // The lines of what came before come a moment after their answers.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard<std::mutex> lock(mu_);
        targets_.clear();
        recording_ = true;
    }
    // The request targets seen since record().
    std::vector<std::string> takeRequests() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard<std::mutex> lock(mu_);
        recording_ = false;
        return std::exchange(targets_, {});
    }

private:
    ChildProgram program_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex mu_;
    bool recording_ = false;   // guarded by mu_
    std::vector<std::string> targets_;
};

std::unique_ptr<StandIn> standIn;

// ------------------------------------------------------------ the search screen

// The Search tab: the screen at the root of a navigation controller in the
// key window, so the contact screen of each search is pushed, and popped again
// as the user goes back.
struct SearchTab : ShownInNavigation {
    SearchTab()
        : ShownInNavigation(send<Ref<Object>>(send<Ref<Object>>(Hello_SOAPViewController::cls(), "alloc"),
                                              "initWithNibName:bundle:", Text("Hello_SOAPViewController"), nullptr)) {}
    Hello_SOAPViewController* controller() const { return static_cast<Hello_SOAPViewController*>(screen.get()); }

    // One search by the search button, until the screen is idle again with
    // the contact screen on top; false when it never ended or offered none.
    bool search(bool settingsDue) {
        NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
        if (settingsDue) d.setObject(PlistValue(Text::empty()), "urldate");
        Ref<Object> bar = object_getInstanceVariable(screen.get(), "search");
        send<void>(bar, "setText:", kCaller);
        send<void>(screen, "searchBarSearchButtonClicked:", bar);
        // The pacing scaled to zero: the button's 0.3-second timer is due at
        // once (RINGVANE_TIME_SCALE=0 leaves timers on real time).
        advanceClock(0.3);
        if (!runMainLoopUntil([&] { return controller()->isSearching(); }, 30)) return false;
        if (!runMainLoopUntil([&] { return !controller()->isSearching(); }, 30)) return false;
        return send<Ref<Object>>(navigation, "topViewController") != screen;
    }
    // The user goes back from the contact screen (its slide-in done) to the list.
    void back() {
        advanceClock(1);
        send<std::vector<Ref<Object>>>(navigation, "popToRootViewControllerAnimated:", false);
        pumpMainLoop();
    }
};

std::unique_ptr<SearchTab> tab;

// The same request as the search's, done bare: the whole answer read.
bool bareGet(const std::string& target) {
    HTTPMessage request(Text("GET"), Text("http://" + settings().serviceHost().utf8() + target),
                        Text(kCFHTTPVersion1_1));
    ReadStream stream(request);
    if (!stream.open()) return false;
    unsigned char buf[16384];
    long n = 0, total = 0;
    while ((n = stream.read(buf, sizeof buf)) > 0) total += n;
    return n == 0 && total > 0;
}

// The GETs one search makes, as the service saw them; none when the search
// offered no contact.
std::vector<std::string> searchTargets(bool settingsDue) {
    // The first search of a process asks for the day's settings in any case.
    if (!settingsDue) {
        tab->search(false);
        tab->back();
    }
    standIn->record();
    const bool offered = tab->search(settingsDue);
    tab->back();
    if (!offered) return {};
    return standIn->takeRequests();
}

// The GETs of one search, three or with the settings request four; none
// (the benchmark failed) when the search made others.
std::optional<std::vector<std::string>> searchTargetsOrFail(benchmark::State& state, bool settingsDue) {
    std::vector<std::string> targets = searchTargets(settingsDue);
    if (targets.size() == (settingsDue ? 4u : 3u)) return targets;
    failBenchmark(state, "the search made " + std::to_string(targets.size()) + " requests");
    return std::nullopt;
}

// The same GETs done bare, one after the other; milliseconds, -1 when one failed.
double bareRoundTrips(const std::vector<std::string>& targets) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& t : targets)
        if (!bareGet(t)) return -1;
    return secondsSince(t0) * 1e3;
}

std::string spreadText(const Spread& s) {
    return "p50 " + fixed(s.p50, 2) + " ms, mean " + fixed(s.mean, 2) + ", p99 " + fixed(s.p99, 2);
}

std::string ratioText(double search, double bare) {
    return "x" + fixed(search / bare, 2) + " (own work " + fixed(search - bare, 2) + " ms on " + fixed(bare, 2) +
           " ms of round trips, p50)";
}

// Runs `one` per iteration (timed, the benchmark's time), then `untimed`
// (the user going back, say), then the same GETs bare (timed apart); false,
// the benchmark failed, when a step failed.
bool runBesideRoundTrips(benchmark::State& state, const std::vector<std::string>& targets,
                         const std::function<bool()>& one, const std::function<void()>& untimed, const char* failure,
                         std::vector<double>& ms, std::vector<double>& bare) {
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = one();
        ms.push_back(secondsSince(t0) * 1e3);
        state.SetIterationTime(ms.back() / 1e3);
        if (untimed) untimed();
        if (!ok) {
            failBenchmark(state, failure);
            return false;
        }
        bare.push_back(bareRoundTrips(targets));
        if (bare.back() < 0) {
            failBenchmark(state, "a bare request failed");
            return false;
        }
    }
    return true;
}

std::map<int, double> searchP50, backToBackP50;

void recordBackToBackRatio(int settingsDue) {
    if (!searchP50.count(settingsDue) || !backToBackP50.count(settingsDue)) return;
    recordFigure(settingsDue ? "a4 manual search with the settings request, / the GETs back to back"
                             : "a4 manual search, day's settings stored, / the GETs back to back",
                 ratioText(searchP50[settingsDue], backToBackP50[settingsDue]), "");
}

// Each search is followed by its own GETs done bare: both meet the machine in
// the same state (the service's threads and ours idle since the last request,
// as in a search), so that their difference is the search's own work.
void BM_ManualSearch(benchmark::State& state) {
    const bool settingsDue = state.range(0) != 0;
    const std::optional<std::vector<std::string>> found = searchTargetsOrFail(state, settingsDue);
    if (!found) return;
    const std::vector<std::string>& targets = *found;
    std::vector<double> ms, bare;
    // From the search button to the idle screen with the contact offered;
    // the user's going back after it is not the search's.
    auto search = [settingsDue] { return tab->search(settingsDue); };
    auto back = [] { tab->back(); };
    if (!runBesideRoundTrips(state, targets, search, back, "the search offered no contact", ms, bare)) return;
    const Spread s = spreadOf(ms), b = spreadOf(bare);
    searchP50[settingsDue] = s.p50;
    state.counters["p50_ms"] = s.p50;
    state.counters["bare_p50_ms"] = b.p50;
    recordFigure(settingsDue ? "a1 manual search with the settings request (4 GETs)"
                             : "a1 manual search, day's settings stored (3 GETs)",
                 spreadText(s), "");
    recordFigure(settingsDue ? "a2 the same 4 GETs bare, after each search" : "a2 the same 3 GETs bare, after each search",
                 spreadText(b), "baseline");
    const double ratio = s.p50 / b.p50;
    recordFigure(settingsDue ? "a3 manual search with the settings request, / its bare round trips"
                             : "a3 manual search, day's settings stored, / its bare round trips",
                 ratioText(s.p50, b.p50), ratio <= 1.5 ? "target <= x1.5: met" : "target <= x1.5: NOT met");
    recordBackToBackRatio(settingsDue);
}
BENCHMARK(BM_ManualSearch)->ArgName("settings")->Arg(0)->Arg(1)->Iterations(100)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// The search's steps as they are laid down, with none of its own work: a
// worker thread started for it, its six waiting hand-offs to the main thread
// (the screen's first texts, the progress label before each page, the contact
// screen) and its pages through the app's fetcher, the main loop waiting
// meanwhile; each followed by the same GETs bare, as a search is. The floor
// under a search's own work.
void BM_SearchStepsAlone(benchmark::State& state) {
    const std::optional<std::vector<std::string>> found = searchTargetsOrFail(state, false);
    if (!found) return;
    const std::vector<std::string>& targets = *found;
    const std::string host = "http://" + settings().serviceHost().utf8();
    std::vector<double> ms, bare;
    auto steps = [&] {
        std::atomic<bool> done{false}, fetched{true};
        Thread worker([&] {
            performOnMain([] {}, true);   // the first texts and the search bar's
            performOnMain([] {}, true);   // the country as progress
            for (const std::string& t : targets) {
                performOnMain([] {}, true);
                if (htmlclass().getStringfromURL(Text(host + t), Text(), true).isEmpty()) fetched = false;
            }
            performOnMain([] {}, true);   // the contact screen
            performOnMain([&] { done = true; }, false);
        });
        worker.start();
        const bool ended = runMainLoopUntil([&] { return done.load(); }, 30);
        worker.waitUntilFinished();
        return ended && fetched;
    };
    if (!runBesideRoundTrips(state, targets, steps, nullptr, "a page did not come", ms, bare)) return;
    const Spread s = spreadOf(ms), b = spreadOf(bare);
    state.counters["p50_ms"] = s.p50;
    recordFigure("a5 the search's laid-down steps alone (worker, 6 waiting hand-offs, 3 pages through the fetcher)",
                 spreadText(s), "");
    recordFigure("a5b a5 / its bare round trips after each", ratioText(s.p50, b.p50),
                 "the floor under a3 (day's settings stored)");
}
BENCHMARK(BM_SearchStepsAlone)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same GETs back to back, every thread on the way kept busy: the
// round trips' floor on this machine.
void BM_BareRoundTrips(benchmark::State& state) {
    const bool settingsDue = state.range(0) != 0;
    const std::optional<std::vector<std::string>> found = searchTargetsOrFail(state, settingsDue);
    if (!found) return;
    const std::vector<std::string>& targets = *found;
    std::vector<double> ms;
    for (auto _ : state) {
        ms.push_back(bareRoundTrips(targets));
        if (ms.back() < 0) {
            failBenchmark(state, "a bare request failed");
            return;
        }
    }
    const Spread s = spreadOf(ms);
    backToBackP50[settingsDue] = s.p50;
    state.counters["p50_ms"] = s.p50;
    recordFigure(settingsDue ? "a2b the same 4 GETs back to back" : "a2b the same 3 GETs back to back", spreadText(s),
                 "");
    recordBackToBackRatio(settingsDue);
}
BENCHMARK(BM_BareRoundTrips)->ArgName("settings")->Arg(0)->Arg(1)->Iterations(100)->UseRealTime()->Unit(
    benchmark::kMillisecond);

void BM_ResidentSizeOver200Searches(benchmark::State& state) {
    for (auto _ : state) {
        auto run = [](int count) {
            for (int i = 0; i < count; ++i) {
                const bool offered = tab->search(false);
                tab->back();
                if (!offered) return false;
            }
            return true;
        };
        // Warm-up: the process's lasting caches fill, the allocator settles.
        if (!run(200)) {
            failBenchmark(state, "a warm-up search offered no contact");
            return;
        }
        const long start = residentKiB();
        if (!run(200)) {
            failBenchmark(state, "a search offered no contact");
            return;
        }
        const long end = residentKiB();
        const double perSearch = static_cast<double>(end - start) * 1024.0 / 200.0;
        state.counters["rss_start_KiB"] = static_cast<double>(start);
        state.counters["growth_B"] = perSearch;
        recordFigure("c  resident size over 200 manual searches",
                     std::to_string(start) + " -> " + std::to_string(end) + " KiB (" + fixed(perSearch, 0) +
                         " B per search)",
                     end - start < 64 ? "flat (under 64 KiB, page granularity)" : "grew");
    }
}
BENCHMARK(BM_ResidentSizeOver200Searches)->Iterations(1)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ the fetcher on large pages

// A directory page of the stand-in repeated to `bytes`: markup, entities and
// "\u" escapes all through it, as listing pages carry them.
std::string largePage(std::size_t bytes) {
    std::ifstream in(BENCH_FIXTURES "/dir/solsken/0846500400.html", std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string unit = read.str() + "<p>S&ouml;k &amp; hitta &#246; &nbsp; \\u00e4 &Aring;</p>\n";
    std::string page;
    page.reserve(bytes + unit.size());
    while (page.size() < bytes) page += unit;
    page.resize(bytes);
    return page;
}

std::map<long, double> readMsPerMB;

void recordPerMB(const std::string& what, const std::map<long, double>& perMB, const std::string& sizes) {
    if (!perMB.count(1) || !perMB.count(10)) return;
    const double growth = perMB.at(10) / perMB.at(1);
    recordFigure(what,
                 fixed(perMB.at(1), 2) + " ms/MB at 1 MB, " + fixed(perMB.at(10), 2) + " ms/MB at " + sizes +
                     " (p50, x" + fixed(growth, 2) + ")",
                 growth <= 1.2 ? "linear" : "per-MB cost grows with the page");
}

// The read loop: 300-byte reads, each decoded and tested for the stop
// marker the URL entry passes ("djdjdj", which no page holds). The fetcher
// stops at its page limit, so the 10 MB page is read to that limit.
void BM_AppReadLoop(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * kMB;
    PageServer server;
    server.setPage(largePage(bytes));
    const Text url(server.url("/dir/solsken?who=0846500400"));
    std::size_t length = 0;
    std::vector<double> msPerMB;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const Text text = htmlclass().getPublicLine(url, Text("djdjdj"));
        const double ms = secondsSince(t0) * 1e3;
        length = text.length();
        msPerMB.push_back(ms * static_cast<double>(kMB) / static_cast<double>(std::max<std::size_t>(length, 1)));
    }
    const std::size_t expected = std::min<std::size_t>(bytes, static_cast<std::size_t>(kAppMaxPageBytes));
    if (length + 300 < expected) {
        failBenchmark(state, "the page was read to " + std::to_string(length) + " characters");
        return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
    readMsPerMB[state.range(0)] = spreadOf(msPerMB).p50;
    recordPerMB("b1 app fetcher read loop (getPublicLine, loopback)", readMsPerMB,
                std::to_string(kAppMaxPageBytes / static_cast<long>(kMB)) + " MB read of 10 MB");
}
BENCHMARK(BM_AppReadLoop)->ArgName("MB")->Arg(1)->Arg(10)->MinTime(0.5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The replacement pass the fetcher ends with: the 34-row entity list, then
// the "\u" escapes; each part alone too, to tell which one grows; and a
// plain copy of the page, whose growth per MB is the memory's (a 1 MB page
// and its copy fit in the cache, a 10 MB one does not).
enum class Pass { Both, Rows, Escapes, Copy };
std::map<long, double> passMsPerMB[4];

void BM_AppReplacementPass(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * kMB;
    const auto pass = static_cast<Pass>(state.range(1));
    const Text page = Text::fromLatin1(largePage(bytes));
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Text out = pass == Pass::Copy      ? Text(std::u16string(page.units()))
                   : pass == Pass::Escapes ? htmlclass::unescapeBackslashes(page)
                   : pass == Pass::Rows  ? applyReplacements(page, kAppPageReplacements)
                                         : htmlclass::pageLetters(page);
        benchmark::DoNotOptimize(out);
        ms.push_back(secondsSince(t0) * 1e3);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    auto& perMB = passMsPerMB[state.range(1)];
    perMB[state.range(0)] = spreadOf(ms).p50 / static_cast<double>(state.range(0));
    static const char* const what[] = {"b2 app replacement pass (34 rows, then \\u escapes: pageLetters)",
                                       "b2a  the 34 rows alone (applyReplacements)",
                                       "b2b  the \\u escapes alone (unescapeBackslashes)",
                                       "b2c  one plain copy of the page (baseline)"};
    recordPerMB(what[state.range(1)], perMB, "10 MB");
}
BENCHMARK(BM_AppReplacementPass)
    ->ArgNames({"MB", "pass"})
    ->ArgsProduct({{1, 10}, {0, 1, 2, 3}})
    ->MinTime(0.5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    prepareBenchEnvironment(argv);
    // A page-sized buffer comes fresh from the system at every size: glibc
    // would otherwise raise its threshold after the first large free and
    // hand a 1 MB page's buffers out of memory already touched, while a
    // 10 MB page's stay fresh, and the per-MB figures would compare the two.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    markMainThread();
    const std::string home = deviceHomePath();
    const std::string settingsFile = home + "/bench-app-settings.plist";
    setenv("RINGVANE_SETTINGS", settingsFile.c_str(), 1);
    try {
        standIn = std::make_unique<StandIn>(settingsFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    // The app as its driver starts it: its bundle, its domain, the device.
    registerUIClasses();
    registerAddressBookClasses();
    registerAppClasses();
    NSBundle::setMainBundlePath(Text(APP_BUNDLE));
    setSystemVersion(Text("7.1.2"));
    const Text domain = settings().appDomain();
    setStandardUserDefaultsDomain(domain);
    setBundleIdentifier(domain);
    setUniqueIdentifier(Text("00112233445566778899aabbccddeeff00112233"));
    ABAddressBook::useStoreAt(home + "/AddressBook.sqlite");
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
    NSUserDefaults::standardUserDefaults().setObject(PlistValue(Text("sv_SE")), "countrySetting");
    NSUserDefaults::standardUserDefaults().synchronize();
    tab = std::make_unique<SearchTab>();

    const bool ran = runBenchmarks(argc, argv);
    writeFigures();
    tab.reset();
    standIn.reset();
    return !ran || anyBenchmarkFailed() ? 1 : 0;
}
