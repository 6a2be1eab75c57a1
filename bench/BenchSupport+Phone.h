// What the benchmarks that load the real libringvane.so share: a phone
// application set up as the phone host sets it up, the library loaded into it
// the way the loader does, the phone's own incoming-call code writing into the
// call view, and the wait for a lookup's end. Only for programs on the shared
// platform (the library brings its own copy of nothing else).
#pragma once

#include "BenchSupport.h"

#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/objc/Runtime.h"
#include "platform/phone/PhoneClasses.h"

#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <thread>

// The phone's incoming-call code writing the caller into the call view. The
// library's caller check reads this frame's symbol, so it stays a frame of
// its own in the program (which links with exported symbols).
PHONE_OWN_FRAME inline void showIncomingCallOnLCD(id view, const Text& callerText) {
    send<void>(view, "setText:", callerText);
}

// The phone application's call view for a ringing call.
inline Ref<MPIncomingPhoneCallControllerLCDView> newIncomingCallView() {
    return makeObject<MPIncomingPhoneCallControllerLCDView>(CGRectMake(0, 20, 320, 96));
}

// The phone application on the given system version, its classes
// registered, and nothing loaded yet.
inline void becomePhoneApp(const char* systemVersionText) {
    setBundleIdentifier(Text(kPhoneAppBundle));
    setSystemVersion(Text(systemVersionText));
    registerPhoneClasses(PhoneProcess::PhoneApp, Text(systemVersionText).intValue());
}

// dlopen, as the loader does: the initializer installs the replacements.
// False (with the reason on stderr) when it did not.
inline bool loadLibrary(const char* path) {
    LogCapture log;
    if (!dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        const char* why = dlerror();
        std::fprintf(stderr, "cannot load %s: %s\n", path, why ? why : "?");
        return false;
    }
    if (!log.contains("Ringvant init") || log.containsPart("error in hook")) {
        std::fprintf(stderr, "%s did not install its replacements\n", path);
        return false;
    }
    return true;
}

// The engine's worker parks between lookups: a lookup has ended when its
// last log line is there. A lookup that waits for the main thread needs the
// main loop run meanwhile (pumpMainLoop, e.g. runMainLoopUntil with ended()).
class LookupEnds {
public:
    bool ended() const { return log_.contains("RVN: END"); }
    bool wait(double timeoutSeconds, bool (*pumpMainLoop)(const std::function<bool()>&, double) = nullptr) {
        if (pumpMainLoop) {
            if (!pumpMainLoop([this] { return ended(); }, timeoutSeconds)) return false;
        } else {
            const auto start = std::chrono::steady_clock::now();
            while (!ended()) {
                if (secondsSince(start) > timeoutSeconds) return false;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        }
        log_.clear();
        // The worker lets go of the lookup just after that line.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return true;
    }
    void clear() { log_.clear(); }

private:
    LogCapture log_;
};
