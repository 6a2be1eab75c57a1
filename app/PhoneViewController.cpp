/*
 * Hooks the screen's button and label up to the names an interface file connects, and lets go of
 * both when the view is unloaded.
 */
#include "app/PhoneViewController.h"

#include "platform/ui/InterfaceFile.h"

namespace {
PhoneViewController* me(id self) { return static_cast<PhoneViewController*>(self); }
}  // namespace

void PhoneViewController::setUpClass(Class* c) {
    addAlloc<PhoneViewController>(c);
    c->addIvar("button", &PhoneViewController::button_);
    c->addIvar("_label", &PhoneViewController::label_);
    c->addMethod("label", &PhoneViewController::label);
    c->addMethod("setLabel:", &PhoneViewController::setLabel);
    c->addMethod("viewDidUnload", &PhoneViewController::viewDidUnload);
}

Ref<Object> PhoneViewController::label(id self, SEL) { return me(self)->label_; }

// The instance variable checks that it is given a label.
void PhoneViewController::setLabel(id self, SEL, id label) { object_setInstanceVariable(self, "_label", label); }

// The button is dropped directly, the label through its own setter with null; both go before the
// platform's unload step runs.
void PhoneViewController::viewDidUnload(id self, SEL sel) {
    me(self)->button_.reset();
    send<void>(self, "setLabel:", nullptr);
    UIViewController::viewDidUnload(self, sel);
}
