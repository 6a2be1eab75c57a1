// The lookup run and the call view it writes to, in the home-screen
// process, on a held parser list whose one directory is the page fetcher's
// "notsupported" test address: its page is the directory's no-entry page, so
// a run ends after its last block without a name, and nothing goes to the
// network.
#include "library/data.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/phone/PhoneClasses.h"
#include "platform/prefs/Preferences.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

const Text kList(
    "http://127.0.0.1:9/notsupported?who=[who][lank]Solsken[text]not supported[not]</b>[find]Solsken Katalogen"
    "[endlank]");
const Text kCaller("+46846500400");

class LookupRunView : public ::testing::Test {
protected:
    void SetUp() override {
        setDeviceLocaleIdentifier("sv_SE");
        setBundleIdentifier(kHomeScreenBundle);
        setSystemVersion("7.1");
        registerPhoneClasses(PhoneProcess::HomeScreen, 7);
        domain_ = useTestSettings().appDomain();
        CFPreferencesSetAppValue("SaveContact", PlistValue(Text("0")), domain_);
        CFPreferencesAppSynchronize(domain_);
        // The list is held for Sweden, the caller's country.
        engine->dataString = kList;
        engine->oldCountry = Text("sv_SE");
    }
    void TearDown() override { finish(); }

    // Runs the main loop until the worker is idle again and what it queued has run.
    void finish() {
        ASSERT_TRUE(runMainLoopUntil([&] { return !engine->hasWorker(); }, 120.0));
        pumpMainLoop();
    }

    // Waits for the worker to end without running the main loop.
    bool workerEndsUnpumped() {
        for (int i = 0; i < 20000 && engine->hasWorker(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !engine->hasWorker();
    }

    Text domain_;
    Ref<data> engine = makeObject<data>();
};

// A run that ends after its last block leaves its no-match text on its own
// view and lets the view go behind it.
TEST_F(LookupRunView, NoNameAfterTheLastBlockShowsNoMatchAndLetsTheViewGo) {
    Ref<TPLCDView> view = makeObject<TPLCDView>();
    LogCapture log;
    engine->StartSearchThread(view.get(), nullptr, nullptr, kCaller);
    finish();
    EXPECT_TRUE(log.contains("RVN: Getstring"));
    EXPECT_EQ(view->lcd().label, Text("Numret kunde inte hittas!"));
    EXPECT_FALSE(engine->viewisok);
}

// The next call's start comes after the worker ended but before the main
// loop has run what the ending run queued: the next call's view stays
// attached, and the old caller's text does not land on it.
TEST_F(LookupRunView, TheNextCallsViewSurvivesTheReleaseTheLastRunQueued) {
    Ref<TPLCDView> first = makeObject<TPLCDView>();
    LogCapture log;
    engine->StartSearchThread(first.get(), nullptr, nullptr, kCaller);
    // Past the run's last waiting call (its progress text); the rest of the
    // run only queues.
    ASSERT_TRUE(runMainLoopUntil([&] { return log.contains("RVN: Getstring"); }, 120.0));
    ASSERT_TRUE(workerEndsUnpumped());

    Ref<TPLCDView> next = makeObject<TPLCDView>();
    engine->StartSearchThread(next.get(), nullptr, nullptr, "Mamma");
    pumpMainLoop();
    EXPECT_TRUE(engine->viewisok);
    EXPECT_TRUE(engine->testView.load() == next);
    EXPECT_TRUE(next->lcd().label.isAbsent());
    EXPECT_EQ(first->lcd().label, Text("Söker via Solsken"));
}

// The hand-over view (tag 888) is recognised where it is attached; with
// UseCache "0" the run takes the handed-over name without asking the
// directory, and on any other view it does not.
TEST_F(LookupRunView, TheHandOverViewTakesTheHandedOverName) {
    CFPreferencesSetAppValue("UseCache", PlistValue(Text("0")), domain_);
    CFPreferencesSetAppValue("lastName", PlistValue(Text("Linnea||Gransjö")), domain_);
    CFPreferencesAppSynchronize(domain_);
    struct Case {
        const char* what;
        long tag;
        bool handedOver;
    };
    for (const Case& c : {Case{"hand-over view", 888, true}, Case{"call view", 0, false}}) {
        SCOPED_TRACE(c.what);
        Ref<TPLCDView> view = makeObject<TPLCDView>();
        send<void, long>(view, "setTag:", c.tag);
        LogCapture log;
        engine->StartSearchThread(view.get(), nullptr, nullptr, kCaller);
        finish();
        EXPECT_EQ(log.contains("Sätter view"), c.handedOver);
        EXPECT_EQ(log.contains("RVN: Name found!"), c.handedOver);
        EXPECT_EQ(view->lcd().text == Text("Linnea Gransjö"), c.handedOver);
    }
}

}  // namespace
