// An empty portrait screen with a button and a label, both from an interface
// file when it is given one. No screen of the app opens it.
//
// The rule: when the view goes, the screen lets go of the button and the
// label with it.
//
//   +"alloc" "viewDidUnload" accessor pair "label"   outlet "button"
//   ("initWithNibName:bundle:", "didReceiveMemoryWarning", "viewDidLoad" and
//   the portrait-only "shouldAutorotateToInterfaceOrientation:" are the
//   platform's)
#pragma once

#include "platform/objc/Runtime.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

class PhoneViewController : public UIViewController {
public:
    OBJC_CLASS(PhoneViewController, UIViewController)
    PhoneViewController() = default;

private:
    Ref<UIButton> button_;
    Ref<UILabel> label_;

    static Ref<Object> label(id self, SEL);
    static void setLabel(id self, SEL, id label);
    static void viewDidUnload(id self, SEL sel);
};
