// One engine through a long day: 200 calls in a row on the in-call
// service's engine against the stand-in service, with the calls' views
// moved (a second start while a lookup runs) and freed while lookups run,
// the recents list reading the cache, and a second process (the app) writing
// the result cache all the while. Nothing may crash or hang, every call must
// be one lookup that ends, and the cache must stay at most 50 sound records.
#include "LookupService.h"
#include "SoakDevice.h"
#include "library/Cache.h"
#include "library/data.h"
#include "platform/device/Device.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/phone/PhoneClasses.h"
#include "platform/prefs/Preferences.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kCalls = 200;
constexpr int kQuietCalls = 8;   // the last calls run without the second writer
constexpr int kAppLast = 63;     // records the app leaves before those calls

// Directory fixtures (names, a vCard, a Latin-1 page), a number no directory
// knows, a text that is no number and one too short to look up.
const char* const kNumbers[] = {"+46846500400", "0313900601", "+46406280402", "0701740605", "+46980319201",
                                "0812345670",   "Anna",       "12345"};
const char* const kNamed[] = {"+46846500400", "0313900601", "0701740605", "+46980319201"};

std::size_t fieldCount(const Text& record) { return cacheRecord::fields(record).size(); }

// The app's side: whole lists written back, of any length it likes (a longer
// one than the library keeps, an empty one, one that drops the key).
void appWrites(const std::string& dir, const Text& domain, std::atomic<bool>& stop, std::atomic<long>& writes) {
    PreferenceStore app(dir);
    std::mt19937 rng(7);
    auto write = [&](int n) {
        PlistValue::Array list;
        for (int i = 0; i < n; ++i)
            list.emplace_back(Text("App Person " + std::to_string(i) + ";!07000" + std::to_string(1000 + i) +
                                   ";!2026-01-02 10:00;!(null);!Solna;!(null);!(null);!(null)"));
        if (n < 0)
            app.setValue("cacheList", std::nullopt, domain);
        else
            app.setValue("cacheList", PlistValue(std::move(list)), domain);
        app.synchronize(domain);
        writes.fetch_add(1);
    };
    while (!stop.load()) {
        write(static_cast<int>(rng() % 65) - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // Its last word is a list longer than the library keeps.
    write(kAppLast);
}

TEST(Soak, TwoHundredCallsThroughOneEngine) {
    markMainThread();
    setBundleIdentifier(kInCallServiceBundle);
    setSystemVersion("7.1");
    registerPhoneClasses(PhoneProcess::InCallService, 7);

    LookupServiceOptions options;   // reads the settings file the test writes
    LookupService service(options);
    service.start();
    const Text domain = useTestSettings(service.hostPort()).appDomain();
    const std::string prefsDir = PreferenceStore::shared().directory();

    std::atomic<bool> stopApp{false};
    std::atomic<long> appWritesDone{0};
    std::thread appThread(appWrites, prefsDir, domain, std::ref(stopApp), std::ref(appWritesDone));

    LogCapture log;
    Ref<data> engine = makeObject<data>();
    Ref<UIView> window = makeObject<UIView>(mainScreenBounds());
    const CGRect frame = CGRectMake(0, 20, 320, 96);
    std::mt19937 rng(42);
    auto makeView = [&](int i) -> Ref<UIView> {
        Ref<UIView> v = i % 2 ? Ref<UIView>(makeObject<InCallLCDView>(frame))
                              : Ref<UIView>(makeObject<MPIncomingPhoneCallControllerLCDView>(frame));
        send<void>(window, "addSubview:", v);
        return v;
    };
    // Runs the main loop until the lookup has logged the step (or ended), so
    // that what happens "meanwhile" lands at that step at any time scale.
    const char* const steps[] = {"RVN incomingnumber", "RVN: Language", "RVN: Starting scanner", "RVN: Getstring",
                                 "RVN: Name found!"};
    auto pumpUntilStep = [&](const char* step) {
        runMainLoopUntil([&] { return !engine->hasWorker() || log.containsPart(step); }, 300.0);
    };
    auto drop = [](Ref<UIView>& v) {
        if (!v) return;
        send<void>(v, "removeFromSuperview");
        v = Ref<UIView>();
    };

    int retargets = 0, freedMidway = 0;
    std::size_t starts = 0, ends = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        if (i == kCalls - kQuietCalls) {
            stopApp = true;
            appThread.join();
        }
        const bool quiet = i >= kCalls - kQuietCalls;
        const Text number(quiet ? kNamed[i % std::size(kNamed)] : kNumbers[rng() % std::size(kNumbers)]);
        starts += log.count("rvn: start");
        ends += log.count("RVN: END");
        log.clear();
        Ref<UIView> view = makeView(i), second;
        engine->StartSearchThread(view.get(), nullptr, nullptr, number);

        const char* const at = steps[rng() % std::size(steps)];
        switch (quiet ? 0 : i % 4) {
        case 1:
            // The call screen comes again within the ten seconds: the running
            // lookup moves to the new view and its own number stays.
            pumpUntilStep(at);
            if (engine->hasWorker()) {
                second = makeView(i + 1);
                engine->StartSearchThread(second.get(), nullptr, nullptr, Text(kNumbers[rng() % std::size(kNumbers)]));
                ++retargets;
            }
            drop(view);
            break;
        case 2:
            // The call ends while the lookup runs: its view goes away.
            pumpUntilStep(at);
            if (engine->hasWorker()) ++freedMidway;
            drop(view);
            break;
        case 3:
            // The recents list reads the cache on the main thread meanwhile.
            pumpUntilStep(at);
            engine->GetFromCache(number);
            break;
        default:
            break;
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return !engine->hasWorker(); }, 300.0)) << "call " << i << " hung";
        drop(view);
        drop(second);
    }
    starts += log.count("rvn: start");
    ends += log.count("RVN: END");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (appThread.joinable()) {
        stopApp = true;
        appThread.join();
    }

    // Every call was one lookup (a second start only moves it) and each ended.
    EXPECT_EQ(starts, static_cast<std::size_t>(kCalls));
    EXPECT_EQ(ends, static_cast<std::size_t>(kCalls));
    EXPECT_GT(retargets, 10);
    EXPECT_GT(freedMidway, 10);
    EXPECT_GT(appWritesDone.load(), 10);

    // The cache as any process reads it now: at most 50 records of 8 fields,
    // the newest one a name the last calls found.
    PreferenceStore reader(prefsDir);
    const auto value = reader.copyValue("cacheList", domain);
    ASSERT_TRUE(value && value->array());
    const PlistValue::Array& cache = *value->array();
    // The app left more than 50; the library's writes cut the list to 50.
    EXPECT_EQ(cache.size(), cacheRecord::maxRecords);
    ASSERT_FALSE(cache.empty());
    for (const PlistValue& r : cache) {
        ASSERT_TRUE(r.isString());
        EXPECT_EQ(fieldCount(r.text()), 8u) << r.text().utf8();
    }
    const Text newest = cacheRecord::fields(cache.front().text())[1];
    bool named = false;
    for (const char* n : kNamed) named = named || newest == Text(n);
    EXPECT_TRUE(named) << cache.front().text().utf8();

    std::printf("soak: %d calls in %.1f s real (time scale %g), %d retargets, %d views freed midway, "
                "%ld app writes, %zu cached records\n",
                kCalls, seconds, timeScale(), retargets, freedMidway, appWritesDone.load(), cache.size());
}

}  // namespace
