// The library's initializer and its replacements of the phone's methods.
//
// The loader runs hookInitialize when the library is loaded into a process.
// In the three phone processes it creates the process's lookup engine and
// replaces a handful of methods of the phone's call-screen classes; every
// replacement calls the phone's own implementation through its slot. Whether
// a call-view text starts a lookup is the start gate's to say (StartGate.h).

#include "Engine.h"
#include "StartGate.h"
#include "ViewTags.h"
#include "data.h"
#include "parserIOS8.h"
#include "common/Settings.h"
#include "platform/device/Device.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/objc/Runtime.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/UIKit.h"

#include <atomic>

extern "C" void hookInitialize() __attribute__((constructor));

namespace {

// Process-wide state. The engine is created once and never freed.
LookupEngine* procInfo = nullptr;
std::atomic<int> versionNr{0};
std::atomic<bool> springboard{false};
StartGate gate;   // the call-view text replacements' start rule
Shared<Ref<Object>> tPLCDView;   // the hand-over view, made on the first hand-over
bool homeScreenProcess = false;

using SetObjectFn = void (*)(id, SEL, id);
using SetTextFn = void (*)(id, SEL, Text);
using PlainFn = void (*)(id, SEL);

// Slots of the phone's own implementations.
SetObjectFn _SBCallAlertDisplay$SendEvent$ = nullptr;
PlainFn _rvn_orig$SBCallAlertDisplay$stopRingingOrVibrating$ = nullptr;
SetTextFn _rvn_orig$CallBarMainLabel$setText$ = nullptr;
PlainFn _rvn_orig$SBTelephonyManager$updateSpringBoard$ = nullptr;
SetTextFn _rvn_orig$InCallLCDView$setText$ = nullptr;
SetTextFn _rvn_orig$InCallLCDView$setTextOld$ = nullptr;
SetTextFn _rvn_orig$PHMarqueeView$setText$ = nullptr;
SetObjectFn _original_cell = nullptr;
// Each class keeps its own dealloc: one shared slot would free one class's
// objects with another class's dealloc.
PlainFn _original_dealloc_InCallLCDView = nullptr;
PlainFn _original_dealloc_TPLCDView = nullptr;
PlainFn _original_dealloc_UILabel = nullptr;

const Text& appDomain() { return settings().appDomain(); }

bool isOff(const char* key) { return prefString(key, appDomain()) == Text("0"); }

Ref<Object> clearColor(double alpha) {
    Ref<Object> clear = send<Ref<Object>>(objc_getClass("UIColor"), "clearColor");
    return send<Ref<Object>>(clear, "colorWithAlphaComponent:", alpha);
}

Ref<Object> makeOverlay(CGRect frame, Ref<Object> colour) {
    Ref<Object> overlay = makeObject<UIView>(frame);
    send<void, long>(overlay, "setTag:", kOverlayTag);
    send<void>(overlay, "setOpaque:", false);
    if (colour) send<void>(overlay, "setBackgroundColor:", colour);
    return overlay;
}

void startLookup(id view, id sheet, const Text& text) { procInfo->StartSearchThread(view, view, sheet, text); }

// ---------------------------------------------------------------- replacements

// Incoming-call alert: after the phone set it up, look up the top bar's text.
void $SBCallAlertDisplay$SendEvent$(id self, SEL sel, id alert) {
    _SBCallAlertDisplay$SendEvent$(self, sel, alert);
    try {
        NSLog("RVN: SBCallAlertDisplay");
        removeLastNrIfPresent();
        if (isOff("LookupPhone")) return;
        Ref<Object> topBar = send<Ref<Object>>(self, "topBar");
        send<void>(topBar, "addSubview:", makeOverlay(CGRectMake(0, 346, 335, 20), nullptr));
        NSLog("sendevent");
        startLookup(topBar.get(), topBar.get(), send<Text>(topBar, "text"));
    } catch (const std::exception&) {
    }
}

void _rvn_method$SBCallAlertDisplay$stopRingingOrVibrating$(id self, SEL sel) {
    NSLog("stopRingingOrVibrating!");
    try {
        procInfo->StoppViewUpdate("........");
    } catch (const std::exception& e) {
        NSLog("RVN: stopRingingOrVibrating Error %@", e);
    }
    _rvn_orig$SBCallAlertDisplay$stopRingingOrVibrating$(self, sel);
}

// Call-bar label: looks up the text the label held before the new one.
void _rvn_method$CallBarMainLabel$setText$(id self, SEL sel, Text text) {
    try {
        NSLog("RVN: In tele -[<SBTelephonyManager: %p> s]", static_cast<const void*>(self));
        NSLog("CallBarMainLabel");
        const Text current = send<Text>(self, "text");
        if (current.isPresent()) {
            send<void>(self, "addSubview:", makeOverlay(CGRectMake(0, 546, 335, 20), clearColor(0.5)));
            startLookup(self, nullptr, current);
        }
    } catch (const std::exception& e) {
        NSLog("my error = %@", e);
    }
    _rvn_orig$CallBarMainLabel$setText$(self, sel, text);
}

void callViewRelease(id self, SEL sel, PlainFn original) {
    try {
        gate.release();
        if (springboard) procInfo->StoppViewUpdate("......");
    } catch (const std::exception& e) {
        NSLog("incall out error = %@", e);
    }
    if (!original) return;
    if (versionNr < 7) {
        original(self, sel);
        return;
    }
    // From iOS 7 on (and in the home-screen process) these call views are
    // never freed.
    const Text name = className(self);
    if (name != Text("InCallLCDView") && name != Text("MPIncomingPhoneCallControllerLCDView")) original(self, sel);
}

void _rvn_method$InCallLCDView$dealloc$(id self, SEL sel) {
    callViewRelease(self, sel, _original_dealloc_InCallLCDView);
}
void _rvn_method$TPLCDView$dealloc$(id self, SEL sel) { callViewRelease(self, sel, _original_dealloc_TPLCDView); }
void _rvn_method$UILabel$dealloc$(id self, SEL sel) { callViewRelease(self, sel, _original_dealloc_UILabel); }

// Home-screen update: takes up a number handed over by a phone process and
// looks it up on the off-screen hand-over view.
void _rvn_method$SBTelephonyManager$updateSpringBoard$(id self, SEL sel) {
    NSLog("RVN: In tele -[<SBTelephonyManager: %p> s]", static_cast<const void*>(self));
    NSLog("in tele");
    try {
        CFPreferencesAppSynchronize(appDomain());
        const Text number = prefString("lastNr", appDomain());
        if (number.isPresent()) {
            gate.release();
            removeLastNrIfPresent();
            Ref<Object> view = tPLCDView.get();
            if (!view) {
                Ref<Object> fresh = send<Ref<Object>>(objc_getClass("TPLCDView"), "alloc");
                view = send<Ref<Object>>(fresh, "initWithDefaultSize");
                tPLCDView.set(view);
            }
            send<void>(view, "setText:", number);
            send<void>(view, "setLabel:", Text("By Ringvane"));
            send<void, long>(view, "setTag:", kHandOverTag);
            startLookup(view.get(), nullptr, number);
        }
    } catch (const std::exception& e) {
        NSLog("my error = %@", e);
    }
    try {
        _rvn_orig$SBTelephonyManager$updateSpringBoard$(self, sel);
    } catch (const std::exception& e) {
        NSLog("my error2 = %@", e);
    }
}

// The LCD call view's text (iOS 5 to 7): the phone's setter first, then a
// lookup of the new text unless the library set it or one still runs.
void _rvn_method$InCallLCDView$setText$(id self, SEL sel, Text text) {
    // This call's lines go out in one write, at its end.
    LogBatch lines;
    NSLog("RVN: setText");
    _rvn_orig$InCallLCDView$setText$(self, sel, text);
    try {
        const double now = CFAbsoluteTimeGetCurrent();
        if (gate.callerAllows(callerText("_rvn_method$InCallLCDView$setText$"))) {
            if (gate.recentElseDropHandOver(now)) {
                procInfo->SetView(self);
                NSLog("Skipping3");
            }
            const Text current = send<Text>(self, "text");
            NSLog("self text %@", current);
            if (gate.take(current, now)) {
                send<void>(self, "addSubview:", makeOverlay(CGRectMake(0, 546, 335, 20), clearColor(0)));
                startLookup(self, nullptr, current);
            }
        }
    } catch (const std::exception& e) {
        NSLog("Error");
        NSLog("my error = %@", e);
    }
    NSLog("RVN: SetText out");
}

// Before iOS 5: looks up the text the view held before the new one.
void _rvn_method$InCallLCDView$setTextOld$(id self, SEL sel, Text text) {
    try {
        const double now = CFAbsoluteTimeGetCurrent();
        NSLog("in setTextOld");
        const bool recent = gate.recentElseDropHandOver(now);
        gate.noteStart(now);
        const Text lookupOut = recent ? Text() : prefString("LookupPhoneOut", appDomain());
        const Text current = send<Text>(self, "text");
        if (!recent && lookupOut != Text("0") && gate.take(current, now)) startLookup(self, nullptr, current);
    } catch (const std::exception& e) {
        NSLog("my error = %@", e);
    }
    _rvn_orig$InCallLCDView$setTextOld$(self, sel, text);
}

// iOS 8: every label's text in the in-call service passes here; only the
// call screen's name label starts a lookup.
void _rvn_method$PHMarqueeView$setText$(id self, SEL sel, Text text) {
    LogBatch lines;   // this call's lines go out in one write, at its end
    NSLog("RVN: setText");
    _rvn_orig$PHMarqueeView$setText$(self, sel, text);
    try {
        Ref<Object> ancestor;
        Text name;
        Ref<Object> parent = send<Ref<Object>>(self, "superview");
        if (parent) {
            Ref<Object> second = send<Ref<Object>>(parent, "superview");
            ancestor = send<Ref<Object>>(second, "superview");
            name = className(ancestor.get());
        } else {
            name = className(self);
        }
        if (name.isPresent() && name != Text("PHCallParticipantsView") &&
            name != Text("PHSingleCallParticipantLabelView") && name != Text("InCallLCDView") &&
            name != Text("MPIncomingPhoneCallControllerLCDView"))
            return;
        NSLog("RVN: Callwindow %@", name);
        const double now = CFAbsoluteTimeGetCurrent();
        if (!gate.callerAllows(callerText("_rvn_method$PHMarqueeView$setText$"))) return;
        if (gate.recentElseDropHandOver(now)) NSLog("Skipping3");
        const Text current = send<Text>(self, "text");
        NSLog("self text %@", current);
        if (gate.take(current, now)) {
            send<void>(ancestor, "addSubview:", makeOverlay(CGRectMake(0, 546, 335, 10), clearColor(0)));
            Ref<Object> label = makeObject<UILabel>(CGRectMake(0, 546, 335, 120));
            send<void, long>(label, "setTag:", kDisplayLabelTag);
            send<void>(label, "setOpaque:", false);
            send<void>(label, "setBackgroundColor:", clearColor(0));
            send<void>(ancestor, "addSubview:", label);
            startLookup(self, nullptr, current);
        }
    } catch (const std::exception& e) {
        NSLog("Error");
        NSLog("my error = %@", e);
    }
}

// Recents list: a cached name for the number the phone put in the cell.
void _modified_cell(id self, SEL sel, id call) {
    _original_cell(self, sel, call);
    try {
        id nameLabel = object_getInstanceVariable(self, "_callerNameLabel");
        id labelLabel = object_getInstanceVariable(self, "_callerLabelLabel");
        const Text number = send<Text>(nameLabel, "text");
        const Text name = procInfo->GetFromCache(number);
        if (name != Text("")) {
            send<void>(nameLabel, "setText:", name);
            send<void>(labelLabel, "setText:", format("%@ (RVN)", number));
        }
    } catch (const std::exception&) {
        NSLog("my view error = ");
    }
}

// ------------------------------------------------------------ installation

// The process the replacements go into.
struct Process {
    int version;   // after the home screen's iOS 5 to 7 counts as 7
    bool homeScreen, phoneApp, inCallService;
};

bool everywhere(const Process&) { return true; }
bool upToIOS7(const Process& p) { return p.version <= 7; }
bool homeScreenIOS5to7(const Process& p) { return p.version >= 5 && p.version <= 7 && p.homeScreen; }
bool phoneProcessIOS5to7(const Process& p) { return p.version >= 5 && p.version <= 7 && !p.homeScreen; }
bool beforeIOS5(const Process& p) { return p.version < 5; }
bool inCallServiceIOS8(const Process& p) { return p.version >= 8 && p.inCallService; }

template <auto Replacement, auto Slot>
void hookInto(const char* cls, SEL sel) {
    MSHookMessageEx(objc_getClass(cls), sel, Replacement, Slot);
}

// The replacements, in the order they are installed, with where each goes.
struct Installation {
    const char* cls;
    SEL sel;
    bool (*wanted)(const Process&);
    void (*hook)(const char* cls, SEL sel);
};

const Installation kInstallations[] = {
    {"SBCallAlertDisplay", "setAlert:", everywhere,
     hookInto<&$SBCallAlertDisplay$SendEvent$, &_SBCallAlertDisplay$SendEvent$>},
    {"SBCallAlertDisplay", "stopRingingOrVibrating", everywhere,
     hookInto<&_rvn_method$SBCallAlertDisplay$stopRingingOrVibrating$,
              &_rvn_orig$SBCallAlertDisplay$stopRingingOrVibrating$>},
    {"CallBarMainLabel", "setText:", everywhere,
     hookInto<&_rvn_method$CallBarMainLabel$setText$, &_rvn_orig$CallBarMainLabel$setText$>},
    {"InCallLCDView", "dealloc", everywhere,
     hookInto<&_rvn_method$InCallLCDView$dealloc$, &_original_dealloc_InCallLCDView>},
    {"SBTelephonyManager", "updateSpringBoard", upToIOS7,
     hookInto<&_rvn_method$SBTelephonyManager$updateSpringBoard$, &_rvn_orig$SBTelephonyManager$updateSpringBoard$>},
    {"TPLCDView", "setText:", homeScreenIOS5to7,
     hookInto<&_rvn_method$InCallLCDView$setText$, &_rvn_orig$InCallLCDView$setText$>},
    {"TPLCDView", "dealloc", homeScreenIOS5to7,
     hookInto<&_rvn_method$TPLCDView$dealloc$, &_original_dealloc_TPLCDView>},
    {"InCallLCDView", "setText:", phoneProcessIOS5to7,
     hookInto<&_rvn_method$InCallLCDView$setText$, &_rvn_orig$InCallLCDView$setText$>},
    {"InCallLCDView", "setText:", beforeIOS5,
     hookInto<&_rvn_method$InCallLCDView$setTextOld$, &_rvn_orig$InCallLCDView$setTextOld$>},
    {"UILabel", "setText:", inCallServiceIOS8,
     hookInto<&_rvn_method$PHMarqueeView$setText$, &_rvn_orig$PHMarqueeView$setText$>},
    {"UILabel", "dealloc", inCallServiceIOS8, hookInto<&_rvn_method$UILabel$dealloc$, &_original_dealloc_UILabel>},
};

void installReplacements(const Text& bundle) {
    if (versionNr >= 5 && versionNr <= 7 && homeScreenProcess) versionNr = 7;
    const Process here{versionNr, homeScreenProcess, bundle == Text("com.apple.mobilephone"),
                       bundle == Text("com.apple.InCallService")};
    gate.reset(homeScreenProcess);
    for (const Installation& i : kInstallations)
        if (i.wanted(here)) i.hook(i.cls, i.sel);
    if (homeScreenIOS5to7(here)) springboard = true;
    // The recents list, in the phone application, unless it is turned off.
    if (here.version >= 4) {
        NSLog("ios5-7");
        if (here.phoneApp) {
            NSLog("RVN: Init MobilePhone");
            const Text lookupSMS = prefString("LookupSMS", appDomain());
            if (here.version >= 7 && lookupSMS != Text("0")) {
                NSLog("64-bit");
                hookInto<&_modified_cell, &_original_cell>("PHRecentsCell", "setCall:");
            }
        }
    }
}

}  // namespace

void hookInitialize() {
    [[maybe_unused]] AutoreleasePool pool;
    try {
        const Text bundle = bundleIdentifier();
        NSLog("Ringvant init 1 %@", bundle);
        homeScreenProcess = bundle == Text("com.apple.springboard");
        if (homeScreenProcess || bundle == Text("com.apple.InCallService") ||
            bundle == Text("com.apple.mobilephone")) {
            NSLog("Ringvant init");
            versionNr = systemVersion().intValue();
            CFPreferencesSetAppValue("lastNr", std::nullopt, appDomain());
            if (versionNr >= 8)
                procInfo = makeObject<parserIOS8>().leakRef();
            else
                procInfo = makeObject<data>().leakRef();
            installReplacements(bundle);
        }
    } catch (const std::exception& e) {
        NSLog("error in hook %@", e);
    }
    NSLog("RVN: hook start done");
}
