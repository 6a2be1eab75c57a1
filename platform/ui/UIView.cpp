/*
 * Holds the tree of views and their plain properties, and reports changes of frame, visibility and
 * tree to the view observer. A parent owns its children through subviews_, while a child points
 * back through the weak superview_, so both sides must change together. Messages arrive at static
 * functions bound in setUpClass, which check the thread before they touch the view; inner helpers
 * such as findTag and detach do not repeat that check.
 */
#include "platform/ui/UIView.h"

#include "platform/ui/UIAnimation.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIResponder.h"
#include "platform/ui/UISupport.h"
#include "platform/ui/ViewEvent.h"

#include "platform/foundation/Thread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

using namespace ui;

void registerViewClasses() { UIView::cls(); }

// ---------------------------------------------------------------- the thread rule

namespace {

std::mutex violationMu;
ViewThreadViolation violationHandler;   // guarded by violationMu; none: the default

// If an installed handler returns, so does this function, and the view message goes on. Without a
// handler the process ends.
[[maybe_unused]] void reportOffMain(SEL selector) {
    ViewThreadViolation handler;
    {
        // Held only for the copy. The handler runs unlocked, so it can install another handler
        // without waiting on a mutex its own thread holds.
        std::lock_guard<std::mutex> lock(violationMu);
        handler = violationHandler;
    }
    if (handler) {
        handler(selector);
        return;
    }
    std::fprintf(stderr, "view message \"%s\" sent off the main thread; views are main-thread objects\n",
                 sel_getName(selector));
    std::abort();
}

}  // namespace

// An empty handler brings back the default, which prints and aborts.
void setViewThreadViolationHandler(ViewThreadViolation handler) {
    std::lock_guard<std::mutex> lock(violationMu);
    violationHandler = std::move(handler);
}

// Does nothing when the check is compiled out, which is why the parameter may go unused.
void requireMainThread([[maybe_unused]] SEL selector) {
#if RINGVANE_VIEW_THREAD_CHECK
    if (!isMainThread()) reportOffMain(selector);
#endif
}

// ---------------------------------------------------------------- UIView

// Subviews go with the vector; their links back here are weak and are
// already cleared, so nothing else in the tree is touched.
UIView::~UIView() = default;

void UIView::setUpClass(Class* c) {
    addAlloc<UIView>(c);
    c->addMethod("frame", &UIView::frame);
    c->addMethod("setFrame:", &UIView::setFrame);
    c->addMethod("tag", &UIView::tag);
    c->addMethod("setTag:", &UIView::setTag);
    c->addMethod("isHidden", &UIView::isHidden);
    c->addMethod("setHidden:", &UIView::setHidden);
    c->addMethod("isOpaque", &UIView::isOpaque);
    c->addMethod("setOpaque:", &UIView::setOpaque);
    c->addMethod("alpha", &UIView::alpha);
    c->addMethod("setAlpha:", &UIView::setAlpha);
    c->addMethod("autoresizingMask", &UIView::autoresizingMask);
    c->addMethod("setAutoresizingMask:", &UIView::setAutoresizingMask);
    c->addMethod("isUserInteractionEnabled", &UIView::isUserInteractionEnabled);
    c->addMethod("setUserInteractionEnabled:", &UIView::setUserInteractionEnabled);
    c->addMethod("backgroundColor", &UIView::backgroundColor);
    c->addMethod("setBackgroundColor:", &UIView::setBackgroundColor);
    c->addMethod("superview", &UIView::superview);
    c->addMethod("subviews", &UIView::subviews);
    c->addMethod("addSubview:", &UIView::addSubview);
    c->addMethod("removeFromSuperview", &UIView::removeFromSuperview);
    c->addMethod("viewWithTag:", &UIView::viewWithTag);
    c->addMethod("description", &UIView::description);
    addAnimationMethods(c);
    addEditingMethods(c);
    addGestureMethods(c);
}

CGRect UIView::frame(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UIView*>(self)->frame_;
}

void UIView::setFrame(id self, SEL sel, CGRect frame) {
    requireMainThread(sel);
    // A deferred frame skips both the store and the event below.
    if (deferAnimatedFrame(self, frame)) return;   // shown when the animation ends
    static_cast<UIView*>(self)->frame_ = frame;
    ViewEvent e(ViewEvent::Kind::FrameChanged);
    e.view = self;
    e.frame = frame;
    emitViewEvent(e);
}

long UIView::tag(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UIView*>(self)->tag_;
}

void UIView::setTag(id self, SEL sel, long tag) {
    requireMainThread(sel);
    static_cast<UIView*>(self)->tag_ = tag;
}

bool UIView::isHidden(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UIView*>(self)->hidden_;
}

void UIView::setHidden(id self, SEL sel, bool hidden) {
    requireMainThread(sel);
    // Stored before the event goes out, so an observer that reads the view sees the new value. The
    // event is sent even when the value did not change.
    static_cast<UIView*>(self)->hidden_ = hidden;
    ViewEvent e(ViewEvent::Kind::HiddenChanged);
    e.view = self;
    e.hidden = hidden;
    emitViewEvent(e);
}

bool UIView::isOpaque(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UIView*>(self)->opaque_;
}

void UIView::setOpaque(id self, SEL sel, bool opaque) {
    requireMainThread(sel);
    static_cast<UIView*>(self)->opaque_ = opaque;
}

double UIView::alpha(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UIView*>(self)->alpha_;
}

// Kept between 0 (transparent) and 1 (fully opaque), as the platform does.
void UIView::setAlpha(id self, SEL sel, double alpha) {
    requireMainThread(sel);
    // So -0.5 becomes 0, 1.7 becomes 1 and 0.4 stays.
    static_cast<UIView*>(self)->alpha_ = alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha);
}

unsigned long UIView::autoresizingMask(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UIView*>(self)->autoresizingMask_;
}

void UIView::setAutoresizingMask(id self, SEL sel, unsigned long mask) {
    requireMainThread(sel);
    static_cast<UIView*>(self)->autoresizingMask_ = mask;
}

bool UIView::isUserInteractionEnabled(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UIView*>(self)->userInteractionEnabled_;
}

void UIView::setUserInteractionEnabled(id self, SEL sel, bool enabled) {
    requireMainThread(sel);
    static_cast<UIView*>(self)->userInteractionEnabled_ = enabled;
}

Ref<Object> UIView::backgroundColor(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UIView*>(self)->backgroundColor_;
}

void UIView::setBackgroundColor(id self, SEL sel, id color) {
    requireMainThread(sel);
    static_cast<UIView*>(self)->backgroundColor_ = expectKind<UIColor>(color, "setBackgroundColor:", "a UIColor");
}

Ref<Object> UIView::superview(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UIView*>(self)->superview_.load();
}

// Answers a copy in the order of adding, so a caller can add or remove subviews while going
// through it.
std::vector<Ref<Object>> UIView::subviews(id self, SEL sel) {
    requireMainThread(sel);
    auto* v = static_cast<UIView*>(self);
    return std::vector<Ref<Object>>(v->subviews_.begin(), v->subviews_.end());
}

// Climbs from this view to the root and counts the view as its own descendant; addSubview relies
// on that to refuse a view added to itself.
bool UIView::isDescendantOf(const UIView* other) const {
    Ref<UIView> v(const_cast<UIView*>(this));
    while (v) {
        if (v.get() == other) return true;
        v = v->superview_.load();
    }
    return false;
}

// Takes the view out of its superview's list; the caller keeps it alive.
void UIView::detach() {
    Ref<UIView> parent = superview_.load();
    // Cleared even when the parent is already gone. No event is sent from here; reporting is up to
    // the caller.
    superview_ = nullptr;
    if (!parent) return;
    auto& list = parent->subviews_;
    auto it = std::find_if(list.begin(), list.end(), [this](const Ref<UIView>& s) { return s.get() == this; });
    if (it != list.end()) list.erase(it);
}

void UIView::addSubview(id self, SEL sel, id view) {
    requireMainThread(sel);
    auto* parent = static_cast<UIView*>(self);
    UIView* child = expectKind<UIView>(view, "addSubview:", "a UIView");
    // A null view changes nothing and sends no event.
    if (!child) return;
    // A view inside itself would make the tree a loop.
    if (parent->isDescendantOf(child))
        raise("NSInvalidArgumentException", "addSubview: cannot add a view to itself or to one of its subviews");
    // The old superview may hold the last reference, which detach drops before the new parent
    // takes its own.
    Ref<UIView> keep(child);
    // Keeps a view in one list at a time. Adding A again to a parent that holds A, B, C gives B,
    // C, A, and the observer hears only SubviewAdded, with no removal before it.
    child->detach();
    parent->subviews_.push_back(keep);
    child->superview_ = parent;
    ViewEvent e(ViewEvent::Kind::SubviewAdded);
    e.view = child;
    e.superview = parent;
    emitViewEvent(e);
}

void UIView::removeFromSuperview(id self, SEL sel) {
    requireMainThread(sel);
    auto* v = static_cast<UIView*>(self);
    Ref<UIView> keep(v);   // the superview may hold the last reference
    Ref<UIView> parent = v->superview_.load();
    // A view without a superview is left alone, with no event.
    if (!parent) return;
    v->detach();
    // Sent after the detach, so the observer finds the tree already changed; the event still names
    // the old parent, which the local reference keeps alive.
    ViewEvent e(ViewEvent::Kind::RemovedFromSuperview);
    e.view = v;
    e.superview = parent.get();
    emitViewEvent(e);
}

// Looks at the view itself, then at each branch to its full depth. If B and D are siblings in that
// order and B's child C shares D's tag, C is found. Null means no match.
Ref<UIView> UIView::findTag(long tag) {
    if (tag_ == tag) return Ref<UIView>(this);
    for (const auto& s : subviews_)
        if (Ref<UIView> found = s->findTag(tag)) return found;
    return nullptr;
}

Ref<Object> UIView::viewWithTag(id self, SEL sel, long tag) {
    requireMainThread(sel);
    return static_cast<UIView*>(self)->findTag(tag);
}

// Reads the frame and tag fields directly, so a subclass that answers those messages differently
// does not change this text.
Text UIView::description(id self, SEL sel) {
    requireMainThread(sel);
    auto* v = static_cast<UIView*>(self);
    const CGRect& f = v->frame_;
    return Text("<" + className(v).utf8() + ": " + describeAddress(v) + "; frame = (" + describeNumber(f.origin.x) + " " +
                describeNumber(f.origin.y) + "; " + describeNumber(f.size.width) + " " + describeNumber(f.size.height) +
                "); tag = " + std::to_string(v->tag_) + ">");
}
