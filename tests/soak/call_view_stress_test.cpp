// The call view changes under running lookups: while each lookup runs, the
// main thread keeps adding and taking away views on the very view it handed
// to the engine (the LCD replacement puts its overlay there), as a call
// screen does. Views are main-thread objects and the lookup's worker must
// never walk them: the views' own check stops this test if it does, and the
// thread-sanitizer run sees any race. The hand-over view must still be told
// from any other.
#include "LookupService.h"
#include "SoakDevice.h"
#include "library/data.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/phone/PhoneClasses.h"
#include "platform/prefs/Preferences.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>

namespace {

constexpr int kCalls = 40;

TEST(CallViewStress, TheMainThreadReshapesTheCallViewWhileLookupsRun) {
    markMainThread();
    setBundleIdentifier(kHomeScreenBundle);
    setSystemVersion("7.1");
    registerPhoneClasses(PhoneProcess::HomeScreen, 7);

    LookupServiceOptions options;
    LookupService service(options);
    service.start();
    const Text domain = useTestSettings(service.hostPort()).appDomain();
    CFPreferencesSetAppValue("SaveContact", PlistValue(Text("0")), domain);
    CFPreferencesSetAppValue("lastName", PlistValue(Text("Handed||Over")), domain);
    CFPreferencesAppSynchronize(domain);

    Ref<data> engine = makeObject<data>();
    long churned = 0;
    for (int i = 0; i < kCalls; ++i) {
        // Every other call is the hand-over view; half of those take the
        // handed-over name (UseCache "0").
        const bool handOver = i % 2 == 1;
        const bool useCache = i % 4 != 3;
        SCOPED_TRACE("call " + std::to_string(i));
        CFPreferencesSetAppValue("UseCache", PlistValue(Text(useCache ? "1" : "0")), domain);
        CFPreferencesAppSynchronize(domain);

        Ref<TPLCDView> view = makeObject<TPLCDView>(CGRectMake(0, 0, 320, 96));
        if (handOver) send<void, long>(view, "setTag:", 888);
        LogCapture log;
        engine->StartSearchThread(view.get(), view.get(), nullptr, "+46846500400");
        std::deque<Ref<UIView>> added;
        while (engine->hasWorker()) {
            Ref<UIView> v = makeObject<UIView>(CGRectMake(0, 546, 335, 20));
            send<void, long>(v, "setTag:", 999);
            send<void>(view, "addSubview:", v);
            added.push_back(v);
            if (added.size() > 3) {
                send<void>(added.front(), "removeFromSuperview");
                added.pop_front();
            }
            ++churned;
            pumpMainLoop();
        }
        pumpMainLoop();

        EXPECT_EQ(log.count("RVN: END"), 1u);
        EXPECT_EQ(log.contains("Sätter view"), handOver);
        EXPECT_TRUE(log.contains("RVN: Name found!"));
        const Text shown = view->lcd().text;
        EXPECT_EQ(shown, Text(handOver && !useCache ? "Handed Over" : "Linnea Gransjö")) << shown.utf8();
    }
    EXPECT_GT(churned, kCalls);
}

}  // namespace
