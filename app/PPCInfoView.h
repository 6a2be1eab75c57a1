// The information card that slides in over the call log: six labels and a
// close button, from the interface file "PPCInfoView".
//
// The rule: the card takes itself away — its button removes the card's view
// from whatever holds it; whoever shows the card keeps the card alive while
// its view is shown (the button does not hold its target).
//
//   +"alloc" "viewDidLoad" "buttonClick:" "didReceiveMemoryWarning" "viewDidUnload"
//   "SetPPCLabel:" "SetAddress:" "SetPostalCode:" "SetTown:" "SetOpenTime:" (texts)
//   accessor pairs "LogButton" "PPCLabel" "Address" "PostalCode" "Town" "OpenTime"
//   outlet "PPCAddress"
#pragma once

#include "platform/objc/Runtime.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

class PPCInfoView : public UIViewController {
public:
    OBJC_CLASS(PPCInfoView, UIViewController)
    PPCInfoView() = default;
    ~PPCInfoView() override;

    static constexpr const char* kInterfaceFile = "PPCInfoView";

private:
    Ref<UIButton> LogButton_;
    Ref<UILabel> PPCLabel_;
    Ref<UILabel> PPCAddress_;   // shown, never written
    Ref<UILabel> Address_;
    Ref<UILabel> PostalCode_;
    Ref<UILabel> Town_;
    Ref<UILabel> OpenTime_;

    // One label's text setter, and one outlet's accessor pair.
    template <Ref<UILabel> PPCInfoView::*label>
    static void setLabelText(id self, SEL, Text text);
    template <class T, Ref<T> PPCInfoView::*member>
    static Ref<Object> outlet(id self, SEL);
    template <class T, Ref<T> PPCInfoView::*member>
    static void setOutlet(id self, SEL sel, id value);

    static void viewDidLoad(id self, SEL sel);
    static void buttonClick(id self, SEL, id sender);
    static void didReceiveMemoryWarning(id self, SEL sel);
    static void viewDidUnload(id self, SEL sel);
};
