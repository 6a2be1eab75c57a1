/*
 * Stores target-action pairs on controls and titles per state on buttons. A tap first checks that
 * the control can be touched, then sends each stored action whose mask includes the
 * touch-up-inside event, with the control as the sender. Targets are held weakly and looked up at
 * the moment of sending.
 */
#include "platform/ui/UIButton.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIAction.h"

void registerButtonClasses() {
    UIControl::cls();
    UIButton::cls();
}

// ---------------------------------------------------------------- UIControl

void UIControl::setUpClass(Class* c) {
    c->addMethod("addTarget:action:forControlEvents:", &UIControl::addTargetActionForControlEvents);
}

// The same target and action again only widens its events, as on the platform.
void UIControl::addTargetActionForControlEvents(id self, SEL, id target, SEL action, unsigned long events) {
    auto* c = static_cast<UIControl*>(self);
    action = ui::checkedAction(action, "addTarget:action:forControlEvents:");
    for (auto& a : c->actions_) {
        if (a.action == action && a.target.load().get() == target) {
            // Events 64 (touch-up-inside) and later 1 for the same pair give one entry with mask
            // 65, so a tap sends the action once, not twice.
            a.events |= events;
            return;
        }
    }
    c->actions_.push_back(Action{WeakRef<Object>(target), action, events});
}

void UIControl::sendActions(unsigned long event) {
    // An action may drop the last outside reference to this control, which is still needed as the
    // sender of the actions that follow.
    Ref<UIControl> keep(this);
    // A copy: an action may add targets to this control.
    const std::vector<Action> actions = actions_;
    for (const auto& a : actions) {
        if (!(a.events & event)) continue;
        // A target that has died is skipped. The strong reference keeps a live one in place until
        // its action returns.
        if (Ref<Object> target = a.target.load()) ui::sendAction(target.get(), a.action, this);
    }
}

void UIControl::tap() {
    ui::requireTouchable(this, "tap");
    sendActions(UIControlEventTouchUpInside);
}

// ---------------------------------------------------------------- UIButton

namespace {
// The platform's system buttons have a fixed size.
CGRect systemButtonFrame(long type) {
    switch (type) {
        case UIButtonTypeDetailDisclosure:
        case UIButtonTypeInfoLight:
        case UIButtonTypeInfoDark:
        case UIButtonTypeContactAdd:
            return CGRectMake(0, 0, 22, 22);
        default:
            // Other types start with an empty frame at the origin, so the caller has to give them
            // a size.
            return CGRect{};
    }
}
}  // namespace

UIButton::UIButton(long type, CGRect frame) : UIControl(frame), type_(type) {}

void UIButton::setUpClass(Class* c) {
    addAlloc<UIButton>(c);
    c->addClassMethod("buttonWithType:", &UIButton::buttonWithType);
    c->addMethod("buttonType", &UIButton::buttonType);
    c->addMethod("setTitle:forState:", &UIButton::setTitleForState);
    c->addMethod("titleForState:", &UIButton::titleForState);
    c->addMethod("currentTitle", &UIButton::currentTitle);
}

Ref<Object> UIButton::buttonWithType(Class*, SEL, long type) {
    return makeObject<UIButton>(type, systemButtonFrame(type));
}

long UIButton::buttonType(id self, SEL) { return static_cast<UIButton*>(self)->type_; }

void UIButton::setTitleForState(id self, SEL, Text title, unsigned long state) {
    auto* b = static_cast<UIButton*>(self);
    // An absent title removes the state's entry, which brings back the fallback to the normal
    // title. A present one is stored and hides the normal title for that state.
    if (title.isAbsent())
        b->titles_.erase(state);
    else
        b->titles_[state] = std::move(title);
}

// A state without a title of its own shows the normal title.
Text UIButton::titleForState(id self, SEL, unsigned long state) {
    auto* b = static_cast<UIButton*>(self);
    auto it = b->titles_.find(state);
    // With only "OK" set for state 0, a query for state 1 misses, falls back to 0 and gives "OK".
    // With no normal title either, the answer is an absent Text.
    if (it == b->titles_.end()) it = b->titles_.find(UIControlStateNormal);
    return it == b->titles_.end() ? Text() : it->second;
}

Text UIButton::currentTitle(id self, SEL) { return titleForState(self, nullptr, UIControlStateNormal); }
