/*
 * Runs a small panel whose labels are filled from outside and whose button takes the panel off the
 * screen. setUpClass binds selectors to the static functions below, which get the instance back
 * from `self` through me(). The outlets have to be connected first: the text setters write
 * straight into the labels, and viewDidLoad hooks up the button.
 */
#include "app/PPCInfoView.h"

#include "platform/foundation/Log.h"
#include "platform/ui/InterfaceFile.h"

#include <string>

namespace {
// Unchecked cast: `self` must really be a PPCInfoView, which holds for methods registered on this
// class.
PPCInfoView* me(id self) { return static_cast<PPCInfoView*>(self); }
}  // namespace

void PPCInfoView::setUpClass(Class* c) {
    addAlloc<PPCInfoView>(c);
    c->addMethod("viewDidLoad", &PPCInfoView::viewDidLoad);
    c->addMethod("buttonClick:", &PPCInfoView::buttonClick);
    c->addMethod("didReceiveMemoryWarning", &PPCInfoView::didReceiveMemoryWarning);
    c->addMethod("viewDidUnload", &PPCInfoView::viewDidUnload);

    // Selectors are case-sensitive: "SetTown:" takes a text and writes it into the label, while
    // "setTown:" further down takes a label object and replaces the outlet itself.
    c->addMethod("SetPPCLabel:", &PPCInfoView::setLabelText<&PPCInfoView::PPCLabel_>);
    c->addMethod("SetAddress:", &PPCInfoView::setLabelText<&PPCInfoView::Address_>);
    c->addMethod("SetPostalCode:", &PPCInfoView::setLabelText<&PPCInfoView::PostalCode_>);
    c->addMethod("SetTown:", &PPCInfoView::setLabelText<&PPCInfoView::Town_>);
    c->addMethod("SetOpenTime:", &PPCInfoView::setLabelText<&PPCInfoView::OpenTime_>);

    c->addMethod("LogButton", &PPCInfoView::outlet<UIButton, &PPCInfoView::LogButton_>);
    c->addMethod("setLogButton:", &PPCInfoView::setOutlet<UIButton, &PPCInfoView::LogButton_>);
    c->addMethod("PPCLabel", &PPCInfoView::outlet<UILabel, &PPCInfoView::PPCLabel_>);
    c->addMethod("setPPCLabel:", &PPCInfoView::setOutlet<UILabel, &PPCInfoView::PPCLabel_>);
    c->addMethod("Address", &PPCInfoView::outlet<UILabel, &PPCInfoView::Address_>);
    c->addMethod("setAddress:", &PPCInfoView::setOutlet<UILabel, &PPCInfoView::Address_>);
    c->addMethod("PostalCode", &PPCInfoView::outlet<UILabel, &PPCInfoView::PostalCode_>);
    c->addMethod("setPostalCode:", &PPCInfoView::setOutlet<UILabel, &PPCInfoView::PostalCode_>);
    c->addMethod("Town", &PPCInfoView::outlet<UILabel, &PPCInfoView::Town_>);
    c->addMethod("setTown:", &PPCInfoView::setOutlet<UILabel, &PPCInfoView::Town_>);
    c->addMethod("OpenTime", &PPCInfoView::outlet<UILabel, &PPCInfoView::OpenTime_>);
    c->addMethod("setOpenTime:", &PPCInfoView::setOutlet<UILabel, &PPCInfoView::OpenTime_>);
    c->addIvar("PPCAddress", &PPCInfoView::PPCAddress_);
}

PPCInfoView::~PPCInfoView() { NSLog("viewdealloc"); }

// The member pointer is a template argument, so each label gets its own plain function to
// register. No copy of the text is kept here, so a label connected later does not receive it.
template <Ref<UILabel> PPCInfoView::*label>
void PPCInfoView::setLabelText(id self, SEL, Text text) {
    send<void>(me(self)->*label, "setText:", text);
}

template <class T, Ref<T> PPCInfoView::*member>
Ref<Object> PPCInfoView::outlet(id self, SEL) {
    return me(self)->*member;
}

template <class T, Ref<T> PPCInfoView::*member>
void PPCInfoView::setOutlet(id self, SEL sel, id value) {
    // A null value casts to null, passes the check and clears the outlet. A UIButton given to
    // "setTown:" raises before the assignment, so the old label stays.
    T* typed = dynamic_cast<T*>(value);
    if (value && !typed)
        raise("NSInvalidArgumentException",
              std::string(sel) + " expects a " + class_getName(T::cls()) + ", got " + className(value).utf8());
    me(self)->*member = Ref<T>(typed);
}

void PPCInfoView::viewDidLoad(id self, SEL sel) {
    UIViewController::viewDidLoad(self, sel);
    // The action name must match the selector registered in setUpClass, or a tap will not reach
    // buttonClick.
    send<void>(me(self)->LogButton_, "addTarget:action:forControlEvents:", self, sel_registerName("buttonClick:"),
               UIControlEventTouchUpInside);
}

void PPCInfoView::buttonClick(id self, SEL, id) {
    // Only detaches the view from its parent; the controller and its outlets are left as they are.
    send<void>(send<Ref<Object>>(self, "view"), "removeFromSuperview");
}

void PPCInfoView::didReceiveMemoryWarning(id self, SEL sel) {
    NSLog("didReceiveMemoryWarning");
    UIViewController::didReceiveMemoryWarning(self, sel);
}

void PPCInfoView::viewDidUnload(id, SEL) { NSLog("viewDidUnload"); }
