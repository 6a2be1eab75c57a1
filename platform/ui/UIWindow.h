// Windows: the root of what is on screen. A window starts hidden;
// "makeKeyAndVisible" shows it and makes it the application's key window.
//
// The rule: the screens a window holds — its root view controller and the
// screens whose views are its direct subviews — appear when the window first
// becomes visible; a root view controller given to a visible window appears
// at once, and the one it replaces disappears.
//
//   +"alloc" "makeKeyAndVisible" "isKeyWindow" "rootViewController"
//   "setRootViewController:"                                   (UIWindow)
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

class UIWindow : public UIView {
public:
    OBJC_CLASS(UIWindow, UIView)
    UIWindow();   // the main screen's bounds
    explicit UIWindow(CGRect frame);

    // The application's key window, or none.
    static Ref<UIWindow> keyWindow();
    // The window that `view` lies in (itself, when it is one), or none.
    static Ref<UIWindow> windowOf(Object* view);

private:
    Ref<UIViewController> root_;
    bool visible_ = false;

    static void makeKeyAndVisible(id self, SEL);
    static bool isKeyWindow(id self, SEL);
    static Ref<Object> rootViewController(id self, SEL);
    static void setRootViewController(id self, SEL, id controller);
};

// Makes this family known by name.
void registerWindowClasses();
