#include "app/RingvaneAppAppDelegate.h"

#include "platform/ui/InterfaceFile.h"

namespace {
RingvaneAppAppDelegate* me(id self) { return static_cast<RingvaneAppAppDelegate*>(self); }
}  // namespace

void RingvaneAppAppDelegate::setUpClass(Class* c) {
    addAlloc<RingvaneAppAppDelegate>(c);
    c->addMethod("window", &RingvaneAppAppDelegate::window);
    c->addMethod("setWindow:", &RingvaneAppAppDelegate::setWindow);
    c->addMethod("navigationController", &RingvaneAppAppDelegate::navigationController);
    c->addMethod("setNavigationController:", &RingvaneAppAppDelegate::setNavigationController);
    c->addMethod("applicationDidFinishLaunching:", &RingvaneAppAppDelegate::applicationDidFinishLaunching);
    c->addMethod("applicationWillTerminate:", &RingvaneAppAppDelegate::applicationWillTerminate);
}

Ref<Object> RingvaneAppAppDelegate::window(id self, SEL) { return me(self)->window_; }

void RingvaneAppAppDelegate::setWindow(id self, SEL, id window) {
    me(self)->window_ = window;
}

Ref<Object> RingvaneAppAppDelegate::navigationController(id self, SEL) { return me(self)->navigationController_; }

void RingvaneAppAppDelegate::setNavigationController(id self, SEL, id controller) {
    me(self)->navigationController_ = controller;
}

// The root navigation controller goes into the window, and the window on screen.
void RingvaneAppAppDelegate::applicationDidFinishLaunching(id self, SEL, id) {
    send<void>(me(self)->window_, "addSubview:", send<Ref<Object>>(me(self)->navigationController_, "view"));
    send<void>(me(self)->window_, "makeKeyAndVisible");
}

void RingvaneAppAppDelegate::applicationWillTerminate(id, SEL, id) {}
