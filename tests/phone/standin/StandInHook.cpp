// A stand-in for the library, loaded by the phone host in its own test: its
// initializer runs inside dlopen, finds the phone's classes by name in the
// host's registry and replaces the call views' setText:, reporting whether
// the phone's own incoming-call code is the caller.
#include "platform/device/Device.h"
#include "platform/objc/Runtime.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <string>

namespace {

using SetText = void (*)(id, SEL, Text);
SetText originalSetText = nullptr;

// The module a code address lies in.
const void* moduleOf(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

// The symbol line of whoever sent the message. Inlined into the replacement,
// so that its first frame is the replacement; a sanitizer's interceptor of
// backtrace may add a frame of its own in front, which is skipped.
[[gnu::always_inline]] inline std::string callerLine(const void* self) {
    void* frames[3];
    const int n = backtrace(frames, 3);
    int first = 0;
    while (first < n && moduleOf(frames[first]) != moduleOf(self)) ++first;
    if (first + 1 >= n) return "";
    char** lines = backtrace_symbols(frames, n);
    if (!lines) return "";
    std::string caller = lines[first + 1];
    std::free(lines);
    return caller;
}

void standInSetText(id self, SEL sel, Text text) {
    const std::string caller = callerLine(reinterpret_cast<const void*>(&standInSetText));
    originalSetText(self, sel, text);
    std::printf("standin: %s setText: %s from %s\n", className(self).utf8().c_str(), text.utf8().c_str(),
                caller.find("IncomingCall") != std::string::npos ? "IncomingCall code" : "other code");
}

[[gnu::constructor]] void standInInitialize() {
    std::printf("standin: initializer in %s\n", bundleIdentifier().utf8().c_str());
    std::fflush(stdout);
    // The host's test of a process that dies.
    if (const char* victim = std::getenv("STANDIN_CRASH_IN"); victim && bundleIdentifier() == Text(victim))
        std::raise(SIGABRT);
    for (const char* name : {"SBTelephonyManager", "InCallLCDView", "TPLCDView"})
        std::printf("standin: %s %s\n", name, objc_getClass(name) ? "found" : "missing");
    for (const char* name : {"InCallLCDView", "TPLCDView"}) {
        if (Class* cls = objc_getClass(name)) {
            MSHookMessageEx(cls, "setText:", &standInSetText, &originalSetText);
            std::printf("standin: replaced %s setText:\n", name);
            break;
        }
    }
    std::fflush(stdout);
}

}  // namespace
