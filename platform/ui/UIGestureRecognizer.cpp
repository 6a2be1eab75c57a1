/*
 * Attaches recognisers to views and turns a tap on a view into action messages. The view owns its
 * recognisers in a list, while each recogniser points back weakly to its view and its target, so
 * no ownership cycle forms. Adding one updates both sides together, and a tap walks the view's
 * list in order.
 */
#include "platform/ui/UIGestureRecognizer.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIAction.h"
#include "platform/ui/UISupport.h"

#include <algorithm>

using namespace ui;

void registerGestureClasses() {
    UIGestureRecognizer::cls();
    UITapGestureRecognizer::cls();
}

void UIGestureRecognizer::setUpClass(Class* c) {
    addAlloc<UIGestureRecognizer>(c);
    c->addMethod("initWithTarget:action:", &UIGestureRecognizer::initWithTargetAction);
    c->addMethod("view", &UIGestureRecognizer::view);
}

void UITapGestureRecognizer::setUpClass(Class* c) { addAlloc<UITapGestureRecognizer>(c); }

Ref<Object> UIGestureRecognizer::initWithTargetAction(id self, SEL, id target, SEL action) {
    auto* g = static_cast<UIGestureRecognizer*>(self);
    g->target_ = target;
    g->action_ = checkedAction(action, "initWithTarget:action:");
    return Ref<Object>(self);
}

Ref<Object> UIGestureRecognizer::view(id self, SEL) { return static_cast<UIGestureRecognizer*>(self)->view_.load(); }

void UIGestureRecognizer::addGestureRecognizer(id self, SEL, id recognizer) {
    auto* g = expectKind<UIGestureRecognizer>(recognizer, "addGestureRecognizer:", "a UIGestureRecognizer");
    if (!g) return;
    // The erase below may drop the last other reference to the recogniser; this one carries it
    // over to its new list.
    const Ref<Object> keep(recognizer);
    // One view at a time: it leaves the view it was on.
    if (const Ref<UIView> previous = g->view_.load()) {
        auto& list = previous->gestureRecognizers_;
        // Also applies when the view is the same one: adding a again to [a, b] gives [b, a], with
        // no duplicate.
        list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    }
    auto* view = static_cast<UIView*>(self);
    view->gestureRecognizers_.push_back(keep);
    g->view_ = view;
}

std::vector<Ref<Object>> UIGestureRecognizer::gestureRecognizers(id self, SEL) {
    return static_cast<UIView*>(self)->gestureRecognizers_;
}

bool UIGestureRecognizer::tap(UIView* view) {
    requireTouchable(view, "tap");
    // A copy: an action may add or move recognisers.
    const std::vector<Ref<Object>> recognizers = view->gestureRecognizers_;
    bool heard = false;
    for (const Ref<Object>& r : recognizers) {
        // Recognisers of other kinds are passed over and do not count as having heard the tap.
        auto* g = dynamic_cast<UITapGestureRecognizer*>(r.get());
        if (!g) continue;
        // Set before the target is looked up, so a tap recogniser whose target has died still
        // makes the result true.
        heard = true;
        if (Ref<Object> target = g->target_.load()) sendAction(target.get(), g->action_, g);
    }
    return heard;
}

void addGestureMethods(Class* viewClass) {
    viewClass->addMethod("addGestureRecognizer:", &UIGestureRecognizer::addGestureRecognizer);
    viewClass->addMethod("gestureRecognizers", &UIGestureRecognizer::gestureRecognizers);
}

bool tapView(Object* view) {
    auto* v = expectKind<UIView>(view, "tap", "a UIView");
    // A null from the kind check gives false before tap() can use the view.
    return v && UIGestureRecognizer::tap(v);
}
