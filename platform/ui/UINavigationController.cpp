/*
 * Runs a stack of view controllers and keeps a navigation bar's items in step with it. The
 * setUpClass functions bind selector names to static functions, which cast self and work on its
 * fields. Pushes, pops and the departure of the top screen all go through change(), which edits
 * the stack, rebuilds the bar's items, reports appearance and swaps views in one fixed order. A
 * back tap travels the other way: the bar asks its delegate, the controller asks the top screen,
 * and the controller pops before it answers. The controller owns its bar, while both delegate
 * links are weak.
 */
#include "platform/ui/UINavigationController.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIAction.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UISupport.h"

#include <algorithm>

using ui::expectKind;

namespace {

// The bar's constructor takes its width from here, so the main screen has to answer "bounds"
// before a bar, and with it a navigation controller, can be made.
double screenWidth() { return send<CGRect>(send<Ref<Object>>(UIScreen::cls(), "mainScreen"), "bounds").size.width; }

// The selector is passed along only so that a failed kind check can name the message that brought
// the wrong object.
Ref<UIBarButtonItem> barButton(id item, const char* selector) {
    return Ref<UIBarButtonItem>(expectKind<UIBarButtonItem>(item, selector, "a UIBarButtonItem"));
}

Ref<Object> colour(id c, const char* selector) { return Ref<Object>(expectKind<UIColor>(c, selector, "a UIColor")); }

}  // namespace

void registerNavigationClasses() {
    UIBarButtonItem::cls();
    UINavigationItem::cls();
    UINavigationBar::cls();
    UINavigationController::cls();
}

// ---------------------------------------------------------------- UIBarButtonItem

void UIBarButtonItem::setUpClass(Class* c) {
    addAlloc<UIBarButtonItem>(c);
    c->addMethod("initWithCustomView:", &UIBarButtonItem::initWithCustomView);
    c->addMethod("customView", &UIBarButtonItem::customView);
}

// The view goes through the kind check before the field is assigned. The answer is the receiver
// itself, not a new object.
Ref<Object> UIBarButtonItem::initWithCustomView(id self, SEL, id view) {
    static_cast<UIBarButtonItem*>(self)->customView_ = expectKind<UIView>(view, "initWithCustomView:", "a UIView");
    return Ref<Object>(self);
}

Ref<Object> UIBarButtonItem::customView(id self, SEL) { return static_cast<UIBarButtonItem*>(self)->customView_; }

// ---------------------------------------------------------------- UINavigationItem

void UINavigationItem::setUpClass(Class* c) {
    addAlloc<UINavigationItem>(c);
    c->addMethod("title", &UINavigationItem::title);
    c->addMethod("setTitle:", &UINavigationItem::setTitle);
    c->addMethod("leftBarButtonItem", &UINavigationItem::leftBarButtonItem);
    c->addMethod("setLeftBarButtonItem:", &UINavigationItem::setLeftBarButtonItem);
    c->addMethod("setLeftBarButtonItem:animated:", &UINavigationItem::setLeftBarButtonItemAnimated);
    c->addMethod("rightBarButtonItem", &UINavigationItem::rightBarButtonItem);
    c->addMethod("setRightBarButtonItem:", &UINavigationItem::setRightBarButtonItem);
    c->addMethod("setRightBarButtonItem:animated:", &UINavigationItem::setRightBarButtonItemAnimated);
    c->addMethod("hidesBackButton", &UINavigationItem::hidesBackButton);
    c->addMethod("setHidesBackButton:", &UINavigationItem::setHidesBackButton);
    c->addMethod("setHidesBackButton:animated:", &UINavigationItem::setHidesBackButtonAnimated);
}

Text UINavigationItem::title(id self, SEL) { return static_cast<UINavigationItem*>(self)->title_; }
void UINavigationItem::setTitle(id self, SEL, Text title) { static_cast<UINavigationItem*>(self)->title_ = title; }

Ref<Object> UINavigationItem::leftBarButtonItem(id self, SEL) { return static_cast<UINavigationItem*>(self)->left_; }
// A left button also takes the place of the back button: offersBack() is false as long as left_ is
// set. The bar reads this when asked, so nothing has to be told here.
void UINavigationItem::setLeftBarButtonItem(id self, SEL, id item) {
    static_cast<UINavigationItem*>(self)->left_ = barButton(item, "setLeftBarButtonItem:");
}
// The animated flag is ignored and the change takes effect at once. Going through the plain setter
// keeps the kind check in one place, so an error names "setLeftBarButtonItem:" for this selector
// too.
void UINavigationItem::setLeftBarButtonItemAnimated(id self, SEL sel, id item, bool) {
    setLeftBarButtonItem(self, sel, item);
}

Ref<Object> UINavigationItem::rightBarButtonItem(id self, SEL) { return static_cast<UINavigationItem*>(self)->right_; }
void UINavigationItem::setRightBarButtonItem(id self, SEL, id item) {
    static_cast<UINavigationItem*>(self)->right_ = barButton(item, "setRightBarButtonItem:");
}
void UINavigationItem::setRightBarButtonItemAnimated(id self, SEL sel, id item, bool) {
    setRightBarButtonItem(self, sel, item);
}

bool UINavigationItem::hidesBackButton(id self, SEL) { return static_cast<UINavigationItem*>(self)->hidesBackButton_; }
// Affects only whether a back button is offered; the item below stays in the bar, and "backItem"
// still answers it.
void UINavigationItem::setHidesBackButton(id self, SEL, bool hides) {
    static_cast<UINavigationItem*>(self)->hidesBackButton_ = hides;
}
void UINavigationItem::setHidesBackButtonAnimated(id self, SEL sel, bool hides, bool) {
    setHidesBackButton(self, sel, hides);
}

// ---------------------------------------------------------------- UINavigationBar

UINavigationBar::UINavigationBar() : UIView(CGRectMake(0, 20, screenWidth(), 44)) {}

void UINavigationBar::setUpClass(Class* c) {
    addAlloc<UINavigationBar>(c);
    c->addClassMethod("appearance", &UIAppearance::appearance);
    c->addMethod("items", &UINavigationBar::items);
    c->addMethod("topItem", &UINavigationBar::topItem);
    c->addMethod("backItem", &UINavigationBar::backItem);
    c->addMethod("barStyle", &UINavigationBar::barStyle);
    c->addMethod("setBarStyle:", &UINavigationBar::setBarStyle);
    c->addMethod("tintColor", &UINavigationBar::tintColor);
    c->addMethod("setTintColor:", &UINavigationBar::setTintColor);
    c->addMethod("barTintColor", &UINavigationBar::barTintColor);
    c->addMethod("setBarTintColor:", &UINavigationBar::setBarTintColor);
    c->addMethod("titleTextAttributes", &UINavigationBar::titleTextAttributes);
    c->addMethod("setTitleTextAttributes:", &UINavigationBar::setTitleTextAttributes);
    c->addMethod("delegate", &UINavigationBar::delegate);
    c->addMethod("setDelegate:", &UINavigationBar::setDelegate);
}

// The size test comes first because back() needs a non-empty vector. With items [A, B], B decides:
// the answer is true unless B hides the back button or has a left button. With [A] alone it is
// false, whatever A says.
bool UINavigationBar::offersBack() const { return items_.size() >= 2 && items_.back()->offersBack(); }

// Checks that the bar can be touched and offers a back button, then asks the delegate, and only
// then drops the item.
void UINavigationBar::tapBack() {
    // The delegate's answer can run arbitrary code, including code that releases this bar, yet
    // items_ is read again afterwards.
    Ref<UINavigationBar> keep(this);
    ui::requireTouchable(this, "back");
    if (!offersBack()) raise("NSInternalInconsistencyException", "back: the navigation bar shows no back button");
    static const SEL shouldPop = sel_registerName("navigationBar:shouldPopItem:");
    // Held so that the item can be compared after the delegate has run. With [A, B] and a
    // navigation controller as delegate, the bar is already [A] by then; A is not B, so no second
    // item is lost. With no delegate, B is still on top and is dropped here.
    const Ref<UINavigationItem> top = items_.back();
    // A missing delegate, or one that does not answer the selector, counts as consent.
    bool pop = true;
    if (Ref<Object> d = delegate_.load(); d && respondsToSelector(d.get(), shouldPop))
        pop = send<bool>(d, shouldPop, static_cast<id>(this), static_cast<id>(top.get()));
    // A navigation controller has popped its screen, and the item with it.
    if (pop && !items_.empty() && items_.back() == top) items_.pop_back();
}

// A copy, bottom item first. Changing the returned vector leaves the bar alone, but the items in
// it are the bar's own objects.
std::vector<Ref<Object>> UINavigationBar::items(id self, SEL) {
    const auto& items = static_cast<UINavigationBar*>(self)->items_;
    return std::vector<Ref<Object>>(items.begin(), items.end());
}

Ref<Object> UINavigationBar::topItem(id self, SEL) {
    const auto& items = static_cast<UINavigationBar*>(self)->items_;
    return items.empty() ? nullptr : items.back();
}

// The item just under the top: for [A, B, C] that is index 3 - 2 = 1, so B. With fewer than two
// items there is none, and the size test also keeps the unsigned subtraction from wrapping round.
Ref<Object> UINavigationBar::backItem(id self, SEL) {
    const auto& items = static_cast<UINavigationBar*>(self)->items_;
    return items.size() < 2 ? nullptr : items[items.size() - 2];
}

long UINavigationBar::barStyle(id self, SEL) { return static_cast<UINavigationBar*>(self)->barStyle_; }
void UINavigationBar::setBarStyle(id self, SEL, long style) { static_cast<UINavigationBar*>(self)->barStyle_ = style; }

// The bar's own colour is only one input here: shownBy() gets it together with the bar and the
// property name, and its result is the answer.
Ref<Object> UINavigationBar::tintColor(id self, SEL) {
    return UIAppearance::shownBy(self, static_cast<UINavigationBar*>(self)->tintColor_, "tintColor");
}
void UINavigationBar::setTintColor(id self, SEL, id color) {
    static_cast<UINavigationBar*>(self)->tintColor_ = colour(color, "setTintColor:");
}

Ref<Object> UINavigationBar::barTintColor(id self, SEL) {
    return UIAppearance::shownBy(self, static_cast<UINavigationBar*>(self)->barTintColor_, "barTintColor");
}
void UINavigationBar::setBarTintColor(id self, SEL, id color) {
    static_cast<UINavigationBar*>(self)->barTintColor_ = colour(color, "setBarTintColor:");
}

// Looks in three places: attributes set on this bar, then those UIAppearance holds for the bar's
// actual class, then an empty set. The optional tells "not set" from "set to nothing", so an empty
// set given to this bar still hides the appearance's attributes.
TextAttributes UINavigationBar::titleTextAttributes(id self, SEL) {
    auto* bar = static_cast<UINavigationBar*>(self);
    if (bar->titleTextAttributes_) return *bar->titleTextAttributes_;
    return UIAppearance::titleTextAttributesFor(bar->isa()).value_or(TextAttributes{});
}
// After the first call the optional stays filled, so this bar no longer falls back to the
// appearance's attributes, even when the new set is empty.
void UINavigationBar::setTitleTextAttributes(id self, SEL, TextAttributes attributes) {
    static_cast<UINavigationBar*>(self)->titleTextAttributes_ = std::move(attributes);
}

Ref<Object> UINavigationBar::delegate(id self, SEL) { return static_cast<UINavigationBar*>(self)->delegate_.load(); }
// The reference is weak, so the caller must keep the delegate alive.
void UINavigationBar::setDelegate(id self, SEL, id delegate) { static_cast<UINavigationBar*>(self)->delegate_ = delegate; }

// ---------------------------------------------------------------- UINavigationController

namespace {
// An unchecked cast: self must be a UINavigationController, as it is for methods registered on
// this class.
UINavigationController* nav(id self) { return static_cast<UINavigationController*>(self); }
}  // namespace

// The bar exists from the start, before any view is loaded, so the stack can fill its items early.
// The controller owns the bar and the bar refers back weakly; a strong link there would form a
// cycle and keep both alive.
UINavigationController::UINavigationController() : bar_(makeObject<UINavigationBar>()) { bar_->delegate_ = this; }

void UINavigationController::setUpClass(Class* c) {
    addAlloc<UINavigationController>(c);
    c->addMethod("loadView", &UINavigationController::loadView);
    c->addMethod("initWithRootViewController:", &UINavigationController::initWithRootViewController);
    c->addMethod("pushViewController:animated:", &UINavigationController::pushViewControllerAnimated);
    c->addMethod("popViewControllerAnimated:", &UINavigationController::popViewControllerAnimated);
    c->addMethod("popToRootViewControllerAnimated:", &UINavigationController::popToRootViewControllerAnimated);
    c->addMethod("viewControllers", &UINavigationController::viewControllers);
    c->addMethod("topViewController", &UINavigationController::topViewController);
    c->addMethod("visibleViewController", &UINavigationController::visibleViewController);
    c->addMethod("navigationBar", &UINavigationController::navigationBar);
    c->addMethod("isNavigationBarHidden", &UINavigationController::isNavigationBarHidden);
    c->addMethod("setNavigationBarHidden:", &UINavigationController::setNavigationBarHidden);
    c->addMethod("setNavigationBarHidden:animated:", &UINavigationController::setNavigationBarHiddenAnimated);
    c->addMethod("delegate", &UINavigationController::delegate);
    c->addMethod("setDelegate:", &UINavigationController::setDelegate);
    // Needed for the back button: the bar looks this selector up on its delegate at run time, and
    // without the entry it would take the controller's silence as consent.
    c->addMethod("navigationBar:shouldPopItem:", &UINavigationController::navigationBarShouldPopItem);
}

// A borrowed pointer, null for an empty stack. It is good only while the stack holds the screen,
// so code that lets the stack change must take its own Ref.
UIViewController* UINavigationController::shownChild() const { return stack_.empty() ? nullptr : stack_.back().get(); }

// Both notices are optional for the delegate, so each selector is looked up before it is sent. The
// strong reference from load() keeps the delegate alive during the call.
void UINavigationController::tellDelegate(const char* selector, UIViewController* shown, bool animated) {
    Ref<Object> d = delegate_.load();
    if (d && respondsToSelector(d.get(), selector))
        send<void>(d, selector, static_cast<id>(this), static_cast<id>(shown), animated);
}

void UINavigationController::childWillAppear(UIViewController* child, bool animated) {
    tellDelegate("navigationController:willShowViewController:animated:", child, animated);
}

void UINavigationController::childDidAppear(UIViewController* child, bool animated) {
    tellDelegate("navigationController:didShowViewController:animated:", child, animated);
}

// Requires keep to be no larger than the stack. For [A, B, C] with keep 1 and no push, the stack
// becomes [A] and the result is [B, C], with C as the old top and A as the new one. For [A, B]
// with keep 2 and D pushed, it becomes [A, B, D] and the result is empty.
std::vector<Ref<UIViewController>> UINavigationController::change(std::size_t keep, Ref<UIViewController> push,
                                                                   bool animated) {
    // Appearance handlers and the delegate run below and may release the last outside reference to
    // this controller.
    Ref<UINavigationController> self(this);
    const Ref<UIViewController> oldTop = stack_.empty() ? nullptr : stack_.back();
    std::vector<Ref<UIViewController>> removed(stack_.begin() + static_cast<std::ptrdiff_t>(keep), stack_.end());
    stack_.resize(keep);
    if (push) {
        // The parent is set before any handler runs, so the entering screen can already reach its
        // navigation controller.
        push->setParent(this);
        stack_.push_back(push);
    }
    // Rebuilt from the whole stack, so item i belongs to screen i; letGo() relies on that match.
    // It happens before the notices, so handlers see the new stack and bar together.
    bar_->items_.clear();
    for (const auto& vc : stack_)
        bar_->items_.emplace_back(
            expectKind<UINavigationItem>(send<Ref<Object>>(vc, "navigationItem").get(), "navigationItem", "a UINavigationItem"));

    const Ref<UIViewController> newTop = stack_.empty() ? nullptr : stack_.back();
    // With the same screen on top before and after, there is nothing to announce and no view to
    // exchange.
    const bool swap = oldTop != newTop;
    // Read once, before any handler runs, so that the begin and end calls stay paired even if a
    // handler changes whether this controller is shown.
    const bool shown = swap && isShown();
    if (shown) {
        // The delegate hears first, then the old top begins to leave, then the new top begins to
        // appear. The matching end calls wait until the views have been exchanged.
        if (newTop) childWillAppear(newTop.get(), animated);
        if (oldTop) oldTop->beginAppearance(false, animated);
        if (newTop) newTop->beginAppearance(true, animated);
    }
    // If this controller's own view is not loaded yet, no views are touched; loadView() later adds
    // whichever screen is on top by then. The old top's view is removed only if it was loaded, so
    // none is asked for just to be taken out.
    if (swap && isViewLoadedHere()) {
        if (oldTop && oldTop->isViewLoadedHere()) send<void>(oldTop->loadedView(), "removeFromSuperview");
        if (newTop) send<void, id>(loadedView(), "addSubview:", newTop->loadedView().get());
    }
    if (shown) {
        if (oldTop) oldTop->endAppearance();
        if (newTop) {
            newTop->endAppearance();
            childDidAppear(newTop.get(), animated);
        }
    }
    // Screens that left keep their navigation controller through their disappearance.
    for (const auto& vc : removed)
        if (vc != newTop) vc->setParent(nullptr);
    // Bottom first, as they lay on the stack. The vector also keeps the removed screens alive
    // until the caller lets go of it.
    return removed;
}

// The top screen leaves as a pop does; one below it just drops out of the stack.
void UINavigationController::letGo(UIViewController* child) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [child](const auto& vc) { return vc.get() == child; });
    // A screen that is not on this stack is ignored.
    if (it == stack_.end()) return;
    if (it + 1 == stack_.end()) {
        // Unlike "popViewControllerAnimated:", this may take the last screen: with one on the
        // stack, keep is 0 and both stack and bar end up empty.
        change(stack_.size() - 1, nullptr, false);
        return;
    }
    // Computed before the erase, which invalidates the iterator. Letting B go from [A, B, C] gives
    // index 1, and the same index removes B's item from the bar. The top does not change, so no
    // appearance calls or view changes are needed.
    const auto index = it - stack_.begin();
    stack_.erase(it);
    bar_->items_.erase(bar_->items_.begin() + index);
    child->setParent(nullptr);
}

// The bar on top, the top screen's view below it.
void UINavigationController::loadView(id self, SEL) {
    // The container fills the main screen's bounds. With an empty stack it holds just the bar, and
    // a screen pushed later has its view added by change().
    Ref<UIView> container = makeObject<UIView>(send<CGRect>(send<Ref<Object>>(UIScreen::cls(), "mainScreen"), "bounds"));
    send<void, id>(container, "addSubview:", nav(self)->bar_.get());
    if (UIViewController* top = nav(self)->shownChild()) send<void, id>(container, "addSubview:", top->loadedView().get());
    send<void, id>(self, "setView:", container.get());
}

Ref<Object> UINavigationController::initWithRootViewController(id self, SEL, id root) {
    // The root is an ordinary push, so it meets the same checks and a missing root raises. The
    // null selector does no harm, since the push does not read it.
    pushViewControllerAnimated(self, nullptr, root, false);
    return Ref<Object>(self);
}

// All refusals come before the first change, so a rejected push leaves both this stack and the
// screen's current container as they were.
void UINavigationController::pushViewControllerAnimated(id self, SEL, id controller, bool animated) {
    Ref<UIViewController> vc(expectKind<UIViewController>(controller, "pushViewController:animated:", "a UIViewController"));
    if (!vc) raise("NSInvalidArgumentException", "pushViewController:animated: no view controller to push");
    if (isKindOfClass(vc.get(), UINavigationController::cls()))
        raise("NSInvalidArgumentException", "Pushing a navigation controller is not supported");
    // change() makes this controller the parent of what it pushes, so a matching parent means the
    // screen is already on this stack.
    if (vc->parent_.load().get() == nav(self) || vc->presenting_.load())
        raise("NSInvalidArgumentException", "Pushing the same view controller instance more than once is not supported");
    // The screen leaves its old container before change() gives it a new parent. The local Ref
    // keeps it alive in between, when the old container may have dropped it.
    vc->leaveParent();
    nav(self)->change(nav(self)->stack_.size(), vc, animated);
}

Ref<Object> UINavigationController::popViewControllerAnimated(id self, SEL, bool animated) {
    auto& stack = nav(self)->stack_;
    // The root cannot be popped; with one screen or none the answer is null and nothing changes.
    if (stack.size() < 2) return nullptr;
    // Keeping all but one removes exactly one screen, so front() exists: [A, B] keeps 1 and
    // answers B.
    return nav(self)->change(stack.size() - 1, nullptr, animated).front();
}

// Answers the screens that left, bottom first: [B, C] from [A, B, C]. Only C, the old top, goes
// through a disappearance; B was already covered and just leaves the stack.
std::vector<Ref<Object>> UINavigationController::popToRootViewControllerAnimated(id self, SEL, bool animated) {
    auto& stack = nav(self)->stack_;
    if (stack.size() < 2) return {};
    auto removed = nav(self)->change(1, nullptr, animated);
    return std::vector<Ref<Object>>(removed.begin(), removed.end());
}

std::vector<Ref<Object>> UINavigationController::viewControllers(id self, SEL) {
    const auto& stack = nav(self)->stack_;
    return std::vector<Ref<Object>>(stack.begin(), stack.end());
}

Ref<Object> UINavigationController::topViewController(id self, SEL) { return nav(self)->shownChild(); }

// What covers the top screen, when something does.
Ref<Object> UINavigationController::visibleViewController(id self, SEL sel) {
    Ref<Object> top = topViewController(self, sel);
    // Asked of the navigation controller itself, not of its top screen.
    Ref<Object> modal = send<Ref<Object>>(self, "modalViewController");
    return modal ? modal : top;
}

Ref<Object> UINavigationController::navigationBar(id self, SEL) { return nav(self)->bar_; }

// The controller stores no flag of its own; the bar view's hidden state is the single source, so
// hiding the bar directly shows up here as well.
bool UINavigationController::isNavigationBarHidden(id self, SEL) { return send<bool>(nav(self)->bar_, "isHidden"); }

void UINavigationController::setNavigationBarHidden(id self, SEL, bool hidden) {
    send<void>(nav(self)->bar_, "setHidden:", hidden);
}

// The animated flag is dropped, and the bar is shown or hidden at once.
void UINavigationController::setNavigationBarHiddenAnimated(id self, SEL sel, bool hidden, bool) {
    setNavigationBarHidden(self, sel, hidden);
}

Ref<Object> UINavigationController::delegate(id self, SEL) { return nav(self)->delegate_.load(); }
// Separate from the bar's delegate, which the constructor sets to this controller. This one hears
// about screens being shown and is not asked about the back button here.
void UINavigationController::setDelegate(id self, SEL, id delegate) { nav(self)->delegate_ = delegate; }

// The back button: the top screen may keep itself.
bool UINavigationController::navigationBarShouldPopItem(id self, SEL sel, id bar, id item) {
    UINavigationController* n = nav(self);
    // Refuses a question from a bar other than its own, and one that would remove the root.
    if (bar != n->bar_.get() || n->stack_.size() < 2) return false;
    Ref<UIViewController> top = n->stack_.back();
    // The item must belong to the current top screen, so a question about a different item pops
    // nothing.
    if (send<Ref<Object>>(top, "navigationItem").get() != item) return false;
    // The screen is asked with the same selector and arguments the bar used. One that does not
    // implement it agrees by default.
    if (respondsToSelector(top.get(), sel) && !send<bool>(top, sel, bar, item)) return false;
    // The pop happens before the answer, so change() has already rebuilt the bar's items when
    // tapBack() compares its top item.
    popViewControllerAnimated(self, nullptr, true);
    return true;
}
