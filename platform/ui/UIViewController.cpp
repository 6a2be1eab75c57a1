/*
 * Runs a screen's life: loads its view on first request, passes appearance calls down to the
 * screens it shows, and puts one screen over another or takes it away. Steps a subclass may
 * replace are sent as messages to the screen, not called directly. Appearance comes in two halves,
 * beginAppearance and endAppearance, and a presented view is added or removed between them. Links
 * down to a presented screen are strong and links up are weak, so the pair forms no cycle. A
 * process-wide map under a mutex leads from a view back to its screen.
 */
#include "platform/ui/UIViewController.h"

#include "platform/foundation/Log.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UISupport.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ViewEvent.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

// Which screen a view belongs to. Allocated once and never freed.
struct Owner {
    const UIViewController* screen;   // to tell whose entry it is while the screen goes
    WeakRef<UIViewController> ref;
};
// A key is only compared, never followed. The screen named in an entry holds that view in view_,
// and the entry goes before that reference does, so a new view cannot turn up at an address still
// in the map.
struct ViewOwners {
    std::mutex mu;
    std::map<const Object*, Owner> owners;

    // The caller holds mu. The screen is compared because two screens can adopt the same view: if
    // A does and then B, the entry is B's, and it must stay when A lets the view go.
    void forget(const Object* view, const UIViewController* screen) {
        auto it = owners.find(view);
        if (it != owners.end() && it->second.screen == screen) owners.erase(it);
    }
};

ViewOwners& owners() {
    static ViewOwners* const s = new ViewOwners;
    return *s;
}

UIViewController* me(id self) { return static_cast<UIViewController*>(self); }

}  // namespace

void registerViewControllerClasses() { UIViewController::cls(); }

// Messages the screen sends to itself, such as "loadView" or "viewWillAppear:", are looked up by
// these names, which is how a subclass's replacement gets called.
void UIViewController::setUpClass(Class* c) {
    addAlloc<UIViewController>(c);
    c->addMethod("init", &UIViewController::init);
    c->addMethod("initWithNibName:bundle:", &UIViewController::initWithNibNameBundle);
    c->addMethod("nibName", &UIViewController::nibName);
    c->addMethod("nibBundle", &UIViewController::nibBundle);
    c->addMethod("view", &UIViewController::view);
    c->addMethod("setView:", &UIViewController::setView);
    c->addMethod("isViewLoaded", &UIViewController::isViewLoaded);
    c->addMethod("loadView", &UIViewController::loadView);
    c->addMethod("viewDidLoad", &UIViewController::viewDidLoad);
    c->addMethod("viewDidUnload", &UIViewController::viewDidUnload);
    c->addMethod("viewWillAppear:", &UIViewController::viewWillAppear);
    c->addMethod("viewDidAppear:", &UIViewController::viewDidAppear);
    c->addMethod("viewWillDisappear:", &UIViewController::viewWillDisappear);
    c->addMethod("viewDidDisappear:", &UIViewController::viewDidDisappear);
    c->addMethod("didReceiveMemoryWarning", &UIViewController::didReceiveMemoryWarning);
    c->addMethod("shouldAutorotateToInterfaceOrientation:", &UIViewController::shouldAutorotateToInterfaceOrientation);
    c->addMethod("title", &UIViewController::title);
    c->addMethod("setTitle:", &UIViewController::setTitle);
    c->addMethod("navigationItem", &UIViewController::navigationItem);
    c->addMethod("tabBarItem", &UIViewController::tabBarItem);
    c->addMethod("setTabBarItem:", &UIViewController::setTabBarItem);
    c->addMethod("parentViewController", &UIViewController::parentViewController);
    c->addMethod("navigationController", &UIViewController::navigationController);
    c->addMethod("tabBarController", &UIViewController::tabBarController);
    c->addMethod("presentModalViewController:animated:", &UIViewController::presentModalViewControllerAnimated);
    c->addMethod("dismissModalViewControllerAnimated:", &UIViewController::dismissModalViewControllerAnimated);
    c->addMethod("modalViewController", &UIViewController::modalViewController);
    c->addMethod("presentingViewController", &UIViewController::presentingViewController);
    c->addMethod("edgesForExtendedLayout", &UIViewController::edgesForExtendedLayout);
    c->addMethod("setEdgesForExtendedLayout:", &UIViewController::setEdgesForExtendedLayout);
    c->addMethod("beginAppearanceTransition:animated:", &UIViewController::beginAppearanceTransitionAnimated);
    c->addMethod("endAppearanceTransition", &UIViewController::endAppearanceTransition);
}

// The entry is removed while view_ still holds the view; the view is released after the body, when
// the lock is free.
UIViewController::~UIViewController() {
    if (!view_) return;
    std::lock_guard lock(owners().mu);
    owners().forget(view_.get(), this);
}

Ref<UIViewController> UIViewController::forView(const Object* view) {
    std::lock_guard lock(owners().mu);
    auto it = owners().owners.find(view);
    return it == owners().owners.end() ? nullptr : it->second.ref.load();
}

// The old view is let go outside the lock: its release may run anything.
void UIViewController::adoptView(Ref<UIView> view) {
    // Declared before the lock, old is destroyed after it. Setting the same view again erases its
    // entry and writes it anew. A null view leaves the screen unloaded, so the next loadedView
    // loads again.
    Ref<UIView> old = std::exchange(view_, std::move(view));
    std::lock_guard lock(owners().mu);
    if (old) owners().forget(old.get(), this);
    if (view_) owners().owners[view_.get()] = Owner{this, WeakRef<UIViewController>(this)};
}

// ---------------------------------------------------------------- creation and the view

Ref<Object> UIViewController::init(id self, SEL) { return Ref<Object>(self); }

Ref<Object> UIViewController::initWithNibNameBundle(id self, SEL, Text nibName, id bundle) {
    me(self)->nibName_ = std::move(nibName);
    me(self)->nibBundle_ = bundle;
    return Ref<Object>(self);
}

Text UIViewController::nibName(id self, SEL) { return me(self)->nibName_; }
Ref<Object> UIViewController::nibBundle(id self, SEL) { return me(self)->nibBundle_; }

// view_ doubles as the loaded flag. "loadView" must have set it by the time it returns, or this
// raises and "viewDidLoad" is not sent. A view given through "setView:" before the first request
// skips both messages.
Ref<UIView> UIViewController::loadedView() {
    if (view_) return view_;
    Ref<UIViewController> keep(this);
    send<void>(this, "loadView");
    if (!view_) {
        raise("NSInternalInconsistencyException",
              className(this).utf8() + " loaded the interface file \"" + nibName_.utf8() +
                  "\" but its view outlet was not set");
    }
    // Sent once view_ is set, so a "viewDidLoad" that asks for the view gets it at once instead of
    // loading again.
    send<void>(this, "viewDidLoad");
    return view_;
}

Ref<Object> UIViewController::view(id self, SEL) { return me(self)->loadedView(); }

void UIViewController::setView(id self, SEL, id view) {
    me(self)->adoptView(Ref<UIView>(ui::expectKind<UIView>(view, "setView:", "a UIView")));
}

bool UIViewController::isViewLoaded(id self, SEL) { return me(self)->isViewLoadedHere(); }

// The interface file connects the view outlet; without one, a plain view of the screen's size.
void UIViewController::loadView(id self, SEL) {
    UIViewController* vc = me(self);
    // The view arrives through the outlet of self, not as a result, which is why loadedView checks
    // view_ afterwards.
    if (vc->nibName_.isPresent()) {
        loadInterfaceFile(vc->nibBundle_.get(), vc->nibName_, self);
        return;
    }
    vc->adoptView(makeObject<UIView>(send<CGRect>(send<Ref<Object>>(UIScreen::cls(), "mainScreen"), "bounds")));
}

void UIViewController::viewDidLoad(id, SEL) {}
void UIViewController::viewDidUnload(id, SEL) {}
void UIViewController::viewWillAppear(id, SEL, bool) {}
void UIViewController::viewDidAppear(id, SEL, bool) {}
void UIViewController::viewWillDisappear(id, SEL, bool) {}
void UIViewController::viewDidDisappear(id, SEL, bool) {}
void UIViewController::didReceiveMemoryWarning(id, SEL) {}

bool UIViewController::shouldAutorotateToInterfaceOrientation(id, SEL, long orientation) {
    return orientation == UIInterfaceOrientationPortrait;
}

// ---------------------------------------------------------------- title and items

Text UIViewController::title(id self, SEL) { return me(self)->title_; }

// The title names the screen in its navigation item and in a tab bar item it already has.
void UIViewController::setTitle(id self, SEL, Text title) {
    // Stored first, because navigationItem and tabBarItem fill a newly made item from title_. A
    // tab bar item not made yet picks the title up that way.
    me(self)->title_ = title;
    send<void>(send<Ref<Object>>(self, "navigationItem"), "setTitle:", title);
    if (me(self)->tabBarItem_) send<void>(me(self)->tabBarItem_, "setTitle:", title);
}

Ref<Object> UIViewController::navigationItem(id self, SEL) {
    UIViewController* vc = me(self);
    if (!vc->navigationItem_) {
        vc->navigationItem_ = makeObject<UINavigationItem>();
        send<void>(vc->navigationItem_, "setTitle:", vc->title_);
    }
    return vc->navigationItem_;
}

Ref<Object> UIViewController::tabBarItem(id self, SEL) {
    UIViewController* vc = me(self);
    if (!vc->tabBarItem_) {
        vc->tabBarItem_ = send<Ref<Object>>(makeObject<UITabBarItem>(), "initWithTitle:image:tag:", vc->title_,
                                            nullptr, 0L);
    }
    return vc->tabBarItem_;
}

void UIViewController::setTabBarItem(id self, SEL, id item) {
    me(self)->tabBarItem_ = ui::expectKind<UITabBarItem>(item, "setTabBarItem:", "a UITabBarItem");
    // The new item is in place before the tab bar controller is told, so it can read it back.
    if (Ref<UIViewController> parent = me(self)->parent_.load())
        if (auto* tabs = dynamic_cast<UITabBarController*>(parent.get())) tabs->itemsChanged();
}

// ---------------------------------------------------------------- containers

void UIViewController::setParent(UIViewController* parent) { parent_ = parent; }

void UIViewController::leaveParent() {
    // The link is cleared after letGo, so the container still sees itself as the parent while it
    // lets the screen go.
    if (Ref<UIViewController> parent = parent_.load()) parent->letGo(this);
    parent_ = nullptr;
}

// Climbs from the parent up, so the screen itself does not count and the nearest match wins.
// Presentation is not followed: a parentless screen shown over one inside a navigation controller
// gets null.
Ref<UIViewController> UIViewController::ancestorOfKind(Class* cls) const {
    for (Ref<UIViewController> p = parent_.load(); p; p = p->parent_.load())
        if (isKindOfClass(p.get(), cls)) return p;
    return nullptr;
}

Ref<Object> UIViewController::parentViewController(id self, SEL) { return me(self)->parent_.load(); }

Ref<Object> UIViewController::navigationController(id self, SEL) {
    return me(self)->ancestorOfKind(UINavigationController::cls());
}

Ref<Object> UIViewController::tabBarController(id self, SEL) {
    return me(self)->ancestorOfKind(UITabBarController::cls());
}

// ---------------------------------------------------------------- appearance

void UIViewController::beginAppearance(bool appearing, bool animated) {
    Ref<UIViewController> keep(this);
    // Appearing and Appeared both count as shown, so a repeated begin does nothing. A begin the
    // other way before the end turns Appearing into Disappearing, and the end then sends
    // "viewDidDisappear:" without a "viewDidAppear:".
    if (appearing == isShown()) return;
    appearance_ = appearing ? Appearance::Appearing : Appearance::Disappearing;
    animated_ = animated;
    if (appearing) {
        loadedView();
        send<void>(this, "viewWillAppear:", animated);
    } else {
        send<void>(this, "viewWillDisappear:", animated);
    }
    // Collected after the screen's own message, so a child swapped in by "viewWillAppear:" is the
    // one told. The end goes through this list and reaches the same screens even if shownChild()
    // changes in between.
    appearingChildren_.clear();
    for (UIViewController* child : {shownChild(), presented_.get()}) {
        if (!child) continue;
        appearingChildren_.emplace_back(child);
        if (appearing) childWillAppear(child, animated);
        child->beginAppearance(appearing, animated);
    }
}

void UIViewController::endAppearance() {
    Ref<UIViewController> keep(this);
    // Moved to a local, so a begin started by a handler below can fill appearingChildren_ without
    // disturbing the loop at the end.
    const std::vector<Ref<UIViewController>> children = std::move(appearingChildren_);
    appearingChildren_.clear();
    bool appeared;
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        appeared = true;
        send<void>(this, "viewDidAppear:", animated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        appeared = false;
        send<void>(this, "viewDidDisappear:", animated_);
    } else {
        // No begin is open, so a second end in a row sends no message and no event.
        return;
    }
    // Goes out after the screen's own message and before its children's, so a container is
    // reported ahead of what it shows.
    ViewEvent e(appeared ? ViewEvent::Kind::ScreenShown : ViewEvent::Kind::ScreenHidden, this);
    e.text = send<Text>(send<Ref<Object>>(this, "navigationItem"), "title");
    emitViewEvent(e);
    for (const auto& child : children) {
        child->endAppearance();
        if (appeared) childDidAppear(child.get(), animated_);
    }
}

void UIViewController::beginAppearanceTransitionAnimated(id self, SEL, bool appearing, bool animated) {
    me(self)->beginAppearance(appearing, animated);
}

void UIViewController::endAppearanceTransition(id self, SEL) { me(self)->endAppearance(); }

// ---------------------------------------------------------------- shown over another

// The presented screen covers the window that holds this screen; the
// screens below keep their state.
void UIViewController::presentModalViewControllerAnimated(id self, SEL, id controller, bool animated) {
    UIViewController* vc = me(self);
    Ref<UIViewController> modal(
        ui::expectKind<UIViewController>(controller, "presentModalViewController:animated:", "a UIViewController"));
    if (!modal) return;
    // Refuses a screen that has a container, one already presented, and vc itself. These raise,
    // while the two cases below only log and change nothing.
    if (modal->parent_.load() || modal->presenting_.load() || modal.get() == vc)
        raise("NSInvalidArgumentException", "presentModalViewController:animated: the screen is shown elsewhere");
    if (vc->presented_) {
        NSLog("Attempt to present %@ on %@ which is already presenting %@", modal.get(), self, vc->presented_.get());
        return;
    }
    // Reads view_ directly, so the check does not load a view; a presenter without one counts as
    // outside the window.
    Ref<UIWindow> window = vc->view_ ? UIWindow::windowOf(vc->view_.get()) : nullptr;
    if (!window) {
        NSLog("Attempt to present %@ on %@ whose view is not in the window hierarchy!", modal.get(), self);
        return;
    }
    vc->presented_ = modal;
    modal->presenting_ = vc;
    // Read once, so begin and end stay paired even if a handler changes vc's state. When vc is not
    // shown, the view is still added but the modal screen hears nothing until vc's next
    // beginAppearance reaches it through presented_.
    const bool shown = vc->isShown();
    if (shown) modal->beginAppearance(true, animated);
    // Between the halves: "viewWillAppear:" comes before the view joins the window,
    // "viewDidAppear:" after.
    send<void>(window, "addSubview:", modal->loadedView());
    if (shown) modal->endAppearance();
}

void UIViewController::dismissModalViewControllerAnimated(id self, SEL, bool animated) {
    Ref<UIViewController> presenter(me(self));
    // Either side may be asked. With A presenting B and B presenting C, a message to B removes C,
    // since B has a screen over it; a second one to B finds none, goes to A and removes B.
    if (!presenter->presented_) presenter = presenter->presenting_.load();
    if (!presenter || !presenter->presented_) return;
    // The local reference keeps the screen alive after the presenter lets go. Both links are cut
    // before a handler runs, so one that presents another screen from the presenter finds the
    // place free.
    Ref<UIViewController> modal = std::move(presenter->presented_);
    presenter->presented_.reset();
    modal->presenting_ = nullptr;
    // Does nothing for a screen that was not shown, and neither does endAppearance below; then
    // only the view is removed.
    modal->beginAppearance(false, animated);
    if (modal->view_) send<void>(modal->view_, "removeFromSuperview");
    modal->endAppearance();
}

Ref<Object> UIViewController::modalViewController(id self, SEL) { return me(self)->presented_; }
Ref<Object> UIViewController::presentingViewController(id self, SEL) { return me(self)->presenting_.load(); }

unsigned long UIViewController::edgesForExtendedLayout(id self, SEL) { return me(self)->edges_; }
void UIViewController::setEdgesForExtendedLayout(id self, SEL, unsigned long edges) { me(self)->edges_ = edges; }
