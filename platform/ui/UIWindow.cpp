/*
 * Keeps the key window and tells screens when they start or stop being shown in a window.
 * Appearance is held back until makeKeyAndVisible first sets visible_; after that
 * setRootViewController sends it while swapping roots. In both, the begin half runs for the
 * screens involved before the end half. The key window is process-wide state behind a mutex and is
 * held weakly, so being key does not keep a window alive.
 */
#include "platform/ui/UIWindow.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UISupport.h"

#include <algorithm>
#include <mutex>

namespace {

// Allocated once and never freed.
struct WindowState {
    std::mutex mu;
    WeakRef<UIWindow> key;
};

WindowState& state() {
    static WindowState* const s = new WindowState;
    return *s;
}

UIWindow* window(id self) { return static_cast<UIWindow*>(self); }

}  // namespace

void registerWindowClasses() { UIWindow::cls(); }

UIWindow::UIWindow() : UIWindow(send<CGRect>(send<Ref<Object>>(UIScreen::cls(), "mainScreen"), "bounds")) {}

// Unlike a plain view, a window starts hidden and waits for makeKeyAndVisible.
UIWindow::UIWindow(CGRect frame) : UIView(frame) { send<void>(this, "setHidden:", true); }

void UIWindow::setUpClass(Class* c) {
    addAlloc<UIWindow>(c);
    c->addMethod("makeKeyAndVisible", &UIWindow::makeKeyAndVisible);
    c->addMethod("isKeyWindow", &UIWindow::isKeyWindow);
    c->addMethod("rootViewController", &UIWindow::rootViewController);
    c->addMethod("setRootViewController:", &UIWindow::setRootViewController);
}

Ref<UIWindow> UIWindow::keyWindow() {
    std::lock_guard lock(state().mu);
    return state().key.load();
}

// The climb starts at the view itself, so a window yields itself.
Ref<UIWindow> UIWindow::windowOf(Object* view) {
    for (Ref<Object> v(view); v; v = send<Ref<Object>>(v, "superview"))
        if (auto* w = dynamic_cast<UIWindow*>(v.get())) return Ref<UIWindow>(w);
    return nullptr;
}

void UIWindow::makeKeyAndVisible(id self, SEL) {
    Ref<UIWindow> w(window(self));
    {
        // The lock ends with this block: the messages below can run code that asks "isKeyWindow",
        // which takes the same non-recursive mutex.
        std::lock_guard lock(state().mu);
        state().key = w;
    }
    if (send<bool>(w, "isHidden")) send<void>(w, "setHidden:", false);
    if (w->visible_) return;
    w->visible_ = true;
    std::vector<Ref<UIViewController>> screens;
    if (w->root_) screens.push_back(w->root_);
    // The root's view is normally a subview too, hence the duplicate check. A screen presented
    // over the root is also listed, but the root's begin has already reached it, so its own turn
    // changes nothing.
    for (const auto& v : send<std::vector<Ref<Object>>>(w, "subviews"))
        if (Ref<UIViewController> vc = UIViewController::forView(v.get()))
            if (std::find(screens.begin(), screens.end(), vc) == screens.end()) screens.push_back(vc);
    for (const auto& vc : screens) vc->beginAppearance(true, false);
    for (const auto& vc : screens) vc->endAppearance();
}

bool UIWindow::isKeyWindow(id self, SEL) { return keyWindow().get() == self; }

Ref<Object> UIWindow::rootViewController(id self, SEL) { return window(self)->root_; }

void UIWindow::setRootViewController(id self, SEL, id controller) {
    Ref<UIWindow> w(window(self));
    Ref<UIViewController> next(
        ui::expectKind<UIViewController>(controller, "setRootViewController:", "a UIViewController"));
    Ref<UIViewController> old = w->root_;
    if (old == next) return;
    if (w->visible_) {
        if (old) old->beginAppearance(false, false);
        if (next) next->beginAppearance(true, false);
    }
    w->root_ = next;
    // The check avoids loading a view only to remove it.
    if (old && old->isViewLoadedHere()) send<void>(old->loadedView(), "removeFromSuperview");
    if (next) send<void, id>(w, "addSubview:", next->loadedView().get());
    if (w->visible_) {
        if (old) old->endAppearance();
        if (next) next->endAppearance();
    }
}
