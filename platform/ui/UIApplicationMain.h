// The application's life: UIApplicationMain reads the main bundle's info,
// loads its main interface file with the application as File's Owner, tells
// the delegate of the launch, runs the main run loop until the host stops it
// and tells the delegate of the end.
//
// The rule: the host drives and the app answers. What the system does to an
// app — start it, hand it a URL, end it — comes from the host (the system in
// a real process, a scripted user in the driver), on the main thread, through
// the functions below; the delegate hears it as the platform's callbacks:
//
//   "applicationDidFinishLaunching:"                          (id application)
//   "application:openURL:sourceApplication:annotation:"       (id application, id url,
//                                                              Text source, id annotation) -> bool
//   "application:handleOpenURL:"                              (id application, id url) -> bool,
//                                                              when the first is not answered
//   "applicationWillTerminate:"                               (id application)
//
// The application's delegate is not retained; the objects of the main
// interface file (and a delegate made from its class name) live as long as
// the process.
//
//   "delegate" "setDelegate:" "keyWindow" "statusBarStyle" "setStatusBarStyle:"
//   "setStatusBarStyle:animated:"         (UIApplication; added by this family)
#pragma once

#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

// Status bar styles ("setStatusBarStyle:").
inline constexpr long UIStatusBarStyleDefault = 0, UIStatusBarStyleLightContent = 1;

class ApplicationHost {
public:
    virtual ~ApplicationHost() = default;
    // Before the bundle is read: the host sets up the device and the main bundle.
    virtual void willLaunch(int /*argc*/, char** /*argv*/) {}
    // After "applicationDidFinishLaunching:", before the loop runs: the host
    // schedules its work on the main run loop and, in the end, terminateApplication().
    virtual void didLaunch() {}
    // After the loop has ended, before "applicationWillTerminate:".
    virtual void willTerminate() {}
    // What UIApplicationMain answers once the app has ended.
    virtual int exitStatus() const { return 0; }
};

// Not owned; set before UIApplicationMain runs. Without a host the app runs
// until something calls terminateApplication().
void setApplicationHost(ApplicationHost* host);

// Runs the app on the calling thread, which becomes the main thread. The
// principal class is absent or "UIApplication"; the delegate class, when
// given, is made by name and becomes the delegate. Answers the host's exit
// status (0 without a host), or 1 when an exception ended the app (logged as
// the platform does).
int UIApplicationMain(int argc, char** argv, const Text& principalClassName, const Text& delegateClassName);

// The system hands the app a URL. Answers the delegate's answer, or false
// (and the delegate hears nothing) when the main bundle declares no scheme of
// the URL or the delegate answers neither entry.
bool openURLInApplication(const Text& url, const Text& sourceApplication = Text());

// Ends the app: the main loop stops after the current task.
void terminateApplication();

// Makes this family known by name.
void registerApplicationMainClasses();
