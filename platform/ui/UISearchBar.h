// The search bar: a text entry with a search key and an optional cancel
// button. The user's editing goes to its delegate (not retained); text set by
// code is only shown. Every text change is reported to the view observer
// (TextChanged). Its bar tint follows the search bars' appearance unless the
// bar sets its own.
//
//   +"alloc" "text" "setText:" "delegate" "setDelegate:" "showsCancelButton"
//   "setShowsCancelButton:" "setShowsCancelButton:animated:"
//   "autocorrectionType" "setAutocorrectionType:" "barStyle" "setBarStyle:"
//   "barTintColor" "setBarTintColor:" "becomeFirstResponder"
//   "resignFirstResponder" "isFirstResponder" +"appearance"   (UISearchBar)
//
// What the delegate hears (each only when it answers): editing begins
// "searchBarTextDidBeginEditing:", the user's typing "searchBar:textDidChange:"
// (id bar, Text text), the search key "searchBarSearchButtonClicked:", the
// cancel button "searchBarCancelButtonClicked:", editing ends
// "searchBarTextDidEndEditing:".
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIView.h"

// "autocorrectionType".
inline constexpr long UITextAutocorrectionTypeDefault = 0, UITextAutocorrectionTypeNo = 1,
                      UITextAutocorrectionTypeYes = 2;

class UISearchBar : public UIView {
public:
    OBJC_CLASS(UISearchBar, UIView)
    // A bar of the platform's height (44).
    UISearchBar() : UISearchBar(CGRectMake(0, 0, 320, 44)) {}
    explicit UISearchBar(CGRect frame) : UIView(frame) {}

    // The scripted user. Each raises "NSInternalInconsistencyException" when
    // the bar is hidden.
    // Taps into the bar (editing begins) and types `text` in place of what
    // it held.
    void type(const Text& text);
    // Presses the keyboard's search key, tapping into the bar first when
    // editing has not begun.
    void tapSearchButton();
    // Taps the cancel button: false when the bar does not show one.
    bool tapCancelButton();

private:
    Text text_ = Text::empty();
    WeakRef<Object> delegate_;
    bool showsCancelButton_ = false;
    long autocorrectionType_ = UITextAutocorrectionTypeDefault;
    long barStyle_ = 0;
    Ref<Object> barTintColor_;

    void tell(const char* selector);

    static Text text(id self, SEL);
    static void setText(id self, SEL, Text text);
    static Ref<Object> delegate(id self, SEL);
    static void setDelegate(id self, SEL, id delegate);
    static bool showsCancelButton(id self, SEL);
    static void setShowsCancelButton(id self, SEL, bool shows);
    static void setShowsCancelButtonAnimated(id self, SEL, bool shows, bool animated);
    static long autocorrectionType(id self, SEL);
    static void setAutocorrectionType(id self, SEL, long type);
    static long barStyle(id self, SEL);
    static void setBarStyle(id self, SEL, long style);
    static Ref<Object> barTintColor(id self, SEL);
    static void setBarTintColor(id self, SEL, id color);
    static bool becomeFirstResponder(id self, SEL);
    static bool resignFirstResponder(id self, SEL);
    static bool isFirstResponder(id self, SEL);
};

// Makes this family known by name.
void registerSearchBarClasses();
