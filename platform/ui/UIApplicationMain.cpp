/*
 * Drives an application from launch to exit and routes system events to its delegate. The launch
 * goes in a fixed order: classes, host, bundle, interface file, delegate, callbacks, main loop. An
 * Exception that escapes any of these steps becomes exit status 1. The host, the delegate and the
 * objects to keep sit in one shared state behind a mutex, while the status bar style is an atomic
 * beside it.
 */
#include "platform/ui/UIApplicationMain.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/BundleInfo.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIClasses.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// Allocated once and never freed: what it keeps lives as long as the process.
struct LifeState {
    std::mutex mu;
    ApplicationHost* host = nullptr;
    WeakRef<Object> delegate;
    std::vector<Ref<Object>> kept;   // the main interface file's objects, a delegate made by name
    std::atomic<long> statusBarStyle{UIStatusBarStyleDefault};
};

LifeState& life() {
    static LifeState* const s = new LifeState;
    return *s;
}

Ref<Object> application() { return send<Ref<Object>>(UIApplication::cls(), "sharedApplication"); }

Ref<Object> delegateOf(id, SEL) {
    std::lock_guard lock(life().mu);
    // load() yields a strong reference, so the delegate cannot vanish while the caller is using
    // it.
    return life().delegate.load();
}

void setDelegateOf(id, SEL, id delegate) {
    std::lock_guard lock(life().mu);
    life().delegate = delegate;
}

Ref<Object> keyWindowOf(id, SEL) { return UIWindow::keyWindow(); }

long statusBarStyleOf(id, SEL) { return life().statusBarStyle.load(); }
void setStatusBarStyleOf(id, SEL, long style) { life().statusBarStyle = style; }
void setStatusBarStyleAnimatedOf(id self, SEL sel, long style, bool) { setStatusBarStyleOf(self, sel, style); }

// Asks for the delegate anew at each call, so one replaced during the run hears the later
// callbacks. A callback the delegate does not implement is skipped.
void tellDelegate(const char* selector) {
    Ref<Object> app = application();
    Ref<Object> d = send<Ref<Object>>(app, "delegate");
    if (d && respondsToSelector(d.get(), selector)) send<void>(d, selector, app.get());
}

int launchAndRun(int argc, char** argv, const Text& principalClassName, const Text& delegateClassName) {
    markMainThread();
    // Must come before the interface file and the delegate are loaded, since objc_getClass below
    // finds classes by name.
    registerUIClasses();
    // Read once under the lock and then used without it, so host callbacks may take the lock
    // themselves. The host must outlive this call.
    ApplicationHost* host;
    {
        std::lock_guard lock(life().mu);
        host = life().host;
    }
    if (host) host->willLaunch(argc, argv);

    if (principalClassName.isPresent() && principalClassName != Text("UIApplication"))
        raise("NSInvalidArgumentException", "UIApplicationMain: no principal class " + principalClassName.utf8());
    Ref<Object> app = application();
    Ref<Object> bundle = send<Ref<Object>>(NSBundle::cls(), "mainBundle");
    // Read only after willLaunch, which is where the host sets up the main bundle.
    BundleInfo info = readBundleInfo(send<Text>(bundle, "bundlePath"));
    // Holds the interface file's objects until they move to the lasting list. A delegate set by
    // the file is only weakly referenced, so it depends on this.
    std::vector<Ref<Object>> kept;
    if (info.mainInterfaceFile.isPresent()) kept = loadInterfaceFile(bundle.get(), info.mainInterfaceFile, app.get());
    if (delegateClassName.isPresent()) {
        Class* cls = objc_getClass(delegateClassName.utf8().c_str());
        if (!cls || !respondsToSelector(cls, "alloc"))
            raise("NSInvalidArgumentException", "UIApplicationMain: cannot make a " + delegateClassName.utf8());
        Ref<Object> delegate = send<Ref<Object>>(cls, "alloc");
        // Runs after the interface file is loaded, so a delegate given by class name replaces one
        // that the file connected.
        send<void, id>(app, "setDelegate:", delegate.get());
        // Without this the delegate would die at the end of this block, before it hears of the
        // launch, because the application holds it weakly.
        kept.push_back(delegate);
    }
    {
        std::lock_guard lock(life().mu);
        for (auto& k : kept) life().kept.push_back(std::move(k));
    }

    tellDelegate("applicationDidFinishLaunching:");
    if (host) host->didLaunch();
    // Returns only once the loop has been stopped, as by terminateApplication(); the lines below
    // are the orderly end of the app.
    runMainLoopForever();
    if (host) host->willTerminate();
    tellDelegate("applicationWillTerminate:");
    return host ? host->exitStatus() : 0;
}

}  // namespace

void setApplicationHost(ApplicationHost* host) {
    std::lock_guard lock(life().mu);
    life().host = host;
}

// When an Exception ends the run, the remaining steps are skipped: the host's willTerminate and
// exitStatus are not called. Exceptions of other types pass through to the caller.
int UIApplicationMain(int argc, char** argv, const Text& principalClassName, const Text& delegateClassName) {
    try {
        return launchAndRun(argc, argv, principalClassName, delegateClassName);
    } catch (const Exception& e) {
        const std::string line =
            "*** Terminating app due to uncaught exception '" + e.name() + "', reason: '" + e.reason() + "'";
        logLine(Text(line));
        std::fprintf(stderr, "%s\n", line.c_str());
        return 1;
    }
}

bool openURLInApplication(const Text& url, const Text& sourceApplication) {
    Ref<Object> bundle = send<Ref<Object>>(NSBundle::cls(), "mainBundle");
    // The bundle's info is read again for each URL, and an undeclared scheme is turned away before
    // the delegate is even looked up.
    if (!declaresSchemeOf(readBundleInfo(send<Text>(bundle, "bundlePath")), url)) return false;
    static const SEL withSource = sel_registerName("application:openURL:sourceApplication:annotation:");
    static const SEL older = sel_registerName("application:handleOpenURL:");
    Ref<Object> app = application();
    Ref<Object> d = send<Ref<Object>>(app, "delegate");
    Ref<Object> u = send<Ref<Object>>(NSURL::cls(), "URLWithString:", url);
    // The newer entry wins when both exist, and its answer is final: if it says false, the older
    // one is not tried.
    if (d && respondsToSelector(d.get(), withSource))
        return send<bool>(d, withSource, app.get(), u.get(), sourceApplication, static_cast<id>(nullptr));
    if (d && respondsToSelector(d.get(), older)) return send<bool>(d, older, app.get(), u.get());
    return false;
}

void terminateApplication() { stopMainLoop(); }

void registerApplicationMainClasses() {
    // The static initialiser runs once, so calling this function again does not add the methods
    // twice.
    static const bool added = [] {
        Class* c = UIApplication::cls();
        c->addMethod("delegate", &delegateOf);
        c->addMethod("setDelegate:", &setDelegateOf);
        c->addMethod("keyWindow", &keyWindowOf);
        c->addMethod("statusBarStyle", &statusBarStyleOf);
        c->addMethod("setStatusBarStyle:", &setStatusBarStyleOf);
        c->addMethod("setStatusBarStyle:animated:", &setStatusBarStyleAnimatedOf);
        return true;
    }();
    (void)added;
}
