// The application delegate: holds the window and the root navigation
// controller that the main interface file connects, and shows them at launch.
//
//   +"alloc" "window" "setWindow:" "navigationController" "setNavigationController:"
//   "applicationDidFinishLaunching:" "applicationWillTerminate:"
#pragma once

#include "platform/objc/Runtime.h"

class RingvaneAppAppDelegate : public Object {
public:
    OBJC_CLASS(RingvaneAppAppDelegate, Object)
    RingvaneAppAppDelegate() = default;

private:
    Ref<Object> window_;                 // UIWindow
    Ref<Object> navigationController_;   // UINavigationController

    static Ref<Object> window(id self, SEL);
    static void setWindow(id self, SEL, id window);
    static Ref<Object> navigationController(id self, SEL);
    static void setNavigationController(id self, SEL, id controller);
    static void applicationDidFinishLaunching(id self, SEL, id application);
    static void applicationWillTerminate(id self, SEL, id application);
};
