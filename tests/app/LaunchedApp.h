// The app as the system starts it: the main interface file loaded with the
// application as File's Owner (which makes the application delegate), then
// "applicationDidFinishLaunching:". The clock runs only as far as the test
// moves it between pumps, so each timer of the launch fires when the test
// says. The search screen can be swapped for one that only records what the
// shell hands it.
#pragma once

#include "AppBundle.h"
#include "app/Hello_SOAPViewController.h"
#include "app/Profile.h"
#include "common/Settings.h"
#include "platform/ads/AdBannerView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIAppearance.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

#include <initializer_list>
#include <string>
#include <vector>

// A search screen that keeps what reaches it instead of searching.
class RecordingSearchScreen : public Hello_SOAPViewController {
public:
    OBJC_CLASS(RecordingSearchScreen, Hello_SOAPViewController)
    RecordingSearchScreen() = default;

    std::vector<std::string> texts;   // each "setText:"
    int settingsRequests = 0;         // each "getSettings"

private:
    static void setText(id self, SEL, Text text) { static_cast<RecordingSearchScreen*>(self)->texts.push_back(text.utf8()); }
    static void getSettings(id self, SEL) { ++static_cast<RecordingSearchScreen*>(self)->settingsRequests; }
};

inline void RecordingSearchScreen::setUpClass(Class* c) {
    addAlloc<RecordingSearchScreen>(c);
    c->addMethod("setText:", &RecordingSearchScreen::setText);
    c->addMethod("getSettings", &RecordingSearchScreen::getSettings);
}

class LaunchedApp : public AppBundle {
protected:
    void SetUp() override {
        AppBundle::SetUp();
        setStandardUserDefaultsDomain(settings().appDomain());
        for (const char* key : {"urldate", "urlstring2", "searchvalue"}) defaults().removeObjectForKey(key);
        defaults().synchronize();
        Profile::resetPageState();
        UIAppearance::resetAll();
        AdBannerView::setScriptedOutcome(AdOutcome::Received);
        UIApplication::clearOpenedURLs();
    }
    void TearDown() override {
        for (const auto& alert : UIAlertView::visibleAlerts()) alert->tapButton(0);
        // The timers still pending fire now and let the delegate go.
        advanceClock(10);
        pumpMainLoop();
        send<void>(window(), "setRootViewController:", nullptr);
        for (const Ref<Object>& view : send<std::vector<Ref<Object>>>(window(), "subviews"))
            send<void>(view, "removeFromSuperview");
        recorder.reset();
        objects.clear();
        AppBundle::TearDown();
    }

    static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

    // Starts the app; with `recording`, the search screen is swapped for a
    // recorder before anything is handed to it.
    void launch(bool recording = true) {
        objects = loadInterfaceFile(nullptr, "MainWindow", application().get());
        ASSERT_TRUE(delegate());
        send<void>(delegate(), "applicationDidFinishLaunching:", application());
        if (recording) {
            recorder = send<Ref<Object>>(send<Ref<Object>>(RecordingSearchScreen::cls(), "alloc"),
                                         "initWithNibName:bundle:", Text("Hello_SOAPViewController"), nullptr);
            send<void>(delegate(), "setSearchView:", recorder);
        }
    }
    // The clock moves on by `seconds`; the timers due by then fire.
    static void passTime(double seconds) {
        advanceClock(seconds);
        pumpMainLoop();
    }

    static Ref<Object> application() { return send<Ref<Object>>(UIApplication::cls(), "sharedApplication"); }
    static Ref<Object> delegate() { return send<Ref<Object>>(application(), "delegate"); }
    static Ref<Object> window() { return send<Ref<Object>>(delegate(), "window"); }
    static Ref<Object> rootNavigation() { return send<Ref<Object>>(delegate(), "navigationController"); }
    static Ref<Object> homeScreen() { return send<Ref<Object>>(delegate(), "rootView"); }
    static Ref<Object> tabs() { return send<Ref<Object>>(delegate(), "tabBarController"); }
    static std::vector<Ref<Object>> stack() {
        return send<std::vector<Ref<Object>>>(rootNavigation(), "viewControllers");
    }
    RecordingSearchScreen* recording() const { return static_cast<RecordingSearchScreen*>(recorder.get()); }

    // The views of class `cls` right in the root navigation controller's
    // view, where the advertising floats.
    static std::vector<Ref<Object>> floating(Class* cls) {
        std::vector<Ref<Object>> out;
        for (const Ref<Object>& v : send<std::vector<Ref<Object>>>(send<Ref<Object>>(rootNavigation(), "view"),
                                                                   "subviews"))
            if (v->isa()->isSubclassOf(cls)) out.push_back(v);
        return out;
    }

    std::vector<Ref<Object>> objects;   // the main interface file's
    Ref<Object> recorder;
};
