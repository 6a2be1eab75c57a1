// Gesture recognisers: a tap recogniser attached to a view sends its action to
// its target, with itself as the argument, when the user taps that view.
// Targets are not retained; the view keeps its recognisers.
//
// The one rule, the platform's default here: a recogniser hears the taps on
// its view beside what the view's own parts take, so a table with one still
// picks its rows and taps their accessory buttons.
//
//   +"alloc" "initWithTarget:action:" "view"   (UIGestureRecognizer)
//   +"alloc"                                   (UITapGestureRecognizer)
//   "addGestureRecognizer:" "gestureRecognizers"   (UIView; added by this family)
#pragma once

#include "platform/objc/Runtime.h"
#include "platform/ui/UIView.h"

#include <vector>

class UIGestureRecognizer : public Object {
public:
    OBJC_CLASS(UIGestureRecognizer, Object)
    UIGestureRecognizer() = default;

private:
    friend void addGestureMethods(Class* viewClass);
    friend bool tapView(Object* view);
    WeakRef<Object> target_;
    SEL action_ = nullptr;
    WeakRef<UIView> view_;

    static Ref<Object> initWithTargetAction(id self, SEL, id target, SEL action);
    static Ref<Object> view(id self, SEL);
    // The view's side.
    static void addGestureRecognizer(id view, SEL, id recognizer);
    static std::vector<Ref<Object>> gestureRecognizers(id view, SEL);
    static bool tap(UIView* view);
};

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    OBJC_CLASS(UITapGestureRecognizer, UIGestureRecognizer)
    UITapGestureRecognizer() = default;
};

// Adds "addGestureRecognizer:" (the recogniser moves from a view it was on)
// and "gestureRecognizers" to the view class.
void addGestureMethods(Class* viewClass);

// The scripted user taps the view itself, beside its parts: each tap
// recogniser on it acts, in the order they were added. Raises when the view
// is hidden; false when no recogniser heard it.
bool tapView(Object* view);

// Makes this family known by name.
void registerGestureClasses();
