// Navigation: a stack of screens with a bar on top. The navigation
// controller shows its top screen; its bar shows the top screen's navigation
// item (title, left and right buttons) and a back button while a screen lies
// below, unless the item hides it or puts its own left button there.
//
// The rule: the stack and the bar change together, and only through the
// navigation controller; a screen another container holds leaves it when it
// is pushed, and a screen already on this stack is never pushed again. Going back by code ("popViewControllerAnimated:")
// asks nobody; the user's back button first asks the bar's delegate, the
// navigation controller, which asks the top screen when that screen answers
// "navigationBar:shouldPopItem:" — NO keeps the screen. The delegate is not
// retained and hears, for every screen about to be shown,
// "navigationController:willShowViewController:animated:" and, once it is
// shown, "navigationController:didShowViewController:animated:".
//
//   +"alloc" "initWithRootViewController:" "pushViewController:animated:"
//   "popViewControllerAnimated:" "popToRootViewControllerAnimated:"
//   "viewControllers" "topViewController" "visibleViewController"
//   "navigationBar" "isNavigationBarHidden" "setNavigationBarHidden:"
//   "setNavigationBarHidden:animated:" "delegate" "setDelegate:"
//   "navigationBar:shouldPopItem:"                       (UINavigationController)
//   +"alloc" +"appearance" "items" "topItem" "backItem" "barStyle" "setBarStyle:"
//   "tintColor" "setTintColor:" "barTintColor" "setBarTintColor:"
//   "titleTextAttributes" "setTitleTextAttributes:" "delegate" "setDelegate:"
//                                                        (UINavigationBar)
//   +"alloc" "title" "setTitle:" "leftBarButtonItem" "setLeftBarButtonItem:"
//   "setLeftBarButtonItem:animated:" "rightBarButtonItem" "setRightBarButtonItem:"
//   "setRightBarButtonItem:animated:" "hidesBackButton" "setHidesBackButton:"
//   "setHidesBackButton:animated:"                       (UINavigationItem)
//   +"alloc" "initWithCustomView:" "customView"          (UIBarButtonItem)
#pragma once

#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIAppearance.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

#include <optional>
#include <vector>

// Bar styles ("setBarStyle:").
inline constexpr long UIBarStyleDefault = 0, UIBarStyleBlack = 1;

// A bar button made of a view of the caller's (the view does its own taps).
class UIBarButtonItem : public Object {
public:
    OBJC_CLASS(UIBarButtonItem, Object)
    UIBarButtonItem() = default;

private:
    Ref<UIView> customView_;
    static Ref<Object> initWithCustomView(id self, SEL, id view);
    static Ref<Object> customView(id self, SEL);
};

class UINavigationItem : public Object {
public:
    OBJC_CLASS(UINavigationItem, Object)
    UINavigationItem() = default;

    // The bar shows a back button for this item when one lies below it.
    bool offersBack() const { return !hidesBackButton_ && !left_; }

private:
    Text title_;
    Ref<UIBarButtonItem> left_, right_;
    bool hidesBackButton_ = false;

    static Text title(id self, SEL);
    static void setTitle(id self, SEL, Text title);
    static Ref<Object> leftBarButtonItem(id self, SEL);
    static void setLeftBarButtonItem(id self, SEL, id item);
    static void setLeftBarButtonItemAnimated(id self, SEL, id item, bool animated);
    static Ref<Object> rightBarButtonItem(id self, SEL);
    static void setRightBarButtonItem(id self, SEL, id item);
    static void setRightBarButtonItemAnimated(id self, SEL, id item, bool animated);
    static bool hidesBackButton(id self, SEL);
    static void setHidesBackButton(id self, SEL, bool hides);
    static void setHidesBackButtonAnimated(id self, SEL, bool hides, bool animated);
};

class UINavigationBar : public UIView {
public:
    OBJC_CLASS(UINavigationBar, UIView)
    UINavigationBar();

    // The scripted user taps the back button. Raises
    // "NSInternalInconsistencyException" when the bar offers none.
    void tapBack();
    bool offersBack() const;

private:
    friend class UINavigationController;
    std::vector<Ref<UINavigationItem>> items_;
    WeakRef<Object> delegate_;
    long barStyle_ = UIBarStyleDefault;
    Ref<Object> tintColor_, barTintColor_;
    std::optional<TextAttributes> titleTextAttributes_;

    static std::vector<Ref<Object>> items(id self, SEL);
    static Ref<Object> topItem(id self, SEL);
    static Ref<Object> backItem(id self, SEL);
    static long barStyle(id self, SEL);
    static void setBarStyle(id self, SEL, long style);
    static Ref<Object> tintColor(id self, SEL);
    static void setTintColor(id self, SEL, id color);
    static Ref<Object> barTintColor(id self, SEL);
    static void setBarTintColor(id self, SEL, id color);
    static TextAttributes titleTextAttributes(id self, SEL);
    static void setTitleTextAttributes(id self, SEL, TextAttributes attributes);
    static Ref<Object> delegate(id self, SEL);
    static void setDelegate(id self, SEL, id delegate);
};

class UINavigationController : public UIViewController {
public:
    OBJC_CLASS(UINavigationController, UIViewController)
    UINavigationController();

protected:
    UIViewController* shownChild() const override;
    void childWillAppear(UIViewController* child, bool animated) override;
    void childDidAppear(UIViewController* child, bool animated) override;
    void letGo(UIViewController* child) override;

private:
    std::vector<Ref<UIViewController>> stack_;
    const Ref<UINavigationBar> bar_;
    WeakRef<Object> delegate_;

    // Replaces the top part of the stack: `keep` screens stay, `push` goes on
    // top; the leaving top and the entering top hear their appearance.
    std::vector<Ref<UIViewController>> change(std::size_t keep, Ref<UIViewController> push, bool animated);
    void tellDelegate(const char* selector, UIViewController* shown, bool animated);

    static void loadView(id self, SEL);
    static Ref<Object> initWithRootViewController(id self, SEL, id root);
    static void pushViewControllerAnimated(id self, SEL, id controller, bool animated);
    static Ref<Object> popViewControllerAnimated(id self, SEL, bool animated);
    static std::vector<Ref<Object>> popToRootViewControllerAnimated(id self, SEL, bool animated);
    static std::vector<Ref<Object>> viewControllers(id self, SEL);
    static Ref<Object> topViewController(id self, SEL);
    static Ref<Object> visibleViewController(id self, SEL);
    static Ref<Object> navigationBar(id self, SEL);
    static bool isNavigationBarHidden(id self, SEL);
    static void setNavigationBarHidden(id self, SEL, bool hidden);
    static void setNavigationBarHiddenAnimated(id self, SEL, bool hidden, bool animated);
    static Ref<Object> delegate(id self, SEL);
    static void setDelegate(id self, SEL, id delegate);
    static bool navigationBarShouldPopItem(id self, SEL, id bar, id item);
};

// Makes this family known by name.
void registerNavigationClasses();
