// Controls and buttons: a control keeps target-action pairs per event and
// sends them when the event happens; a button is a control with a type and
// titles. Targets are not retained, as on the platform.
//
//   "addTarget:action:forControlEvents:"                       (UIControl)
//   +"alloc" +"buttonWithType:" "buttonType" "setTitle:forState:"
//   "titleForState:" "currentTitle"                            (UIButton)
//
// The action travels as a SEL (sel_registerName("buttonClick:")).
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIView.h"

#include <map>
#include <vector>

// Control events, a mask ("forControlEvents:").
inline constexpr unsigned long UIControlEventTouchUpInside = 1ul << 6;

// Control states ("forState:").
inline constexpr unsigned long UIControlStateNormal = 0, UIControlStateHighlighted = 1ul << 0,
                               UIControlStateDisabled = 1ul << 1, UIControlStateSelected = 1ul << 2;

// Button types ("buttonWithType:").
inline constexpr long UIButtonTypeCustom = 0, UIButtonTypeRoundedRect = 1, UIButtonTypeDetailDisclosure = 2,
                      UIButtonTypeInfoLight = 3, UIButtonTypeInfoDark = 4, UIButtonTypeContactAdd = 5;

class UIControl : public UIView {
public:
    OBJC_CLASS(UIControl, UIView)
    UIControl() = default;
    explicit UIControl(CGRect frame) : UIView(frame) {}

    // The scripted user taps the control: its touch-up-inside actions run in
    // the order they were added. Raises when the control is hidden.
    void tap();

private:
    struct Action {
        WeakRef<Object> target;
        SEL action;
        unsigned long events;
    };
    std::vector<Action> actions_;

    void sendActions(unsigned long event);

    static void addTargetActionForControlEvents(id self, SEL, id target, SEL action, unsigned long events);
};

class UIButton : public UIControl {
public:
    OBJC_CLASS(UIButton, UIControl)
    explicit UIButton(long type = UIButtonTypeCustom, CGRect frame = {});

private:
    const long type_;
    std::map<unsigned long, Text> titles_;

    static Ref<Object> buttonWithType(Class*, SEL, long type);
    static long buttonType(id self, SEL);
    static void setTitleForState(id self, SEL, Text title, unsigned long state);
    static Text titleForState(id self, SEL, unsigned long state);
    static Text currentTitle(id self, SEL);
};

// Makes this family known by name.
void registerButtonClasses();
