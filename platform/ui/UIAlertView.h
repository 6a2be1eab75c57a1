// Alerts, and the scripted user's hand on their buttons.
//
//   "show" "dismissWithClickedButtonIndex:animated:" "title" "message"
//   "numberOfButtons" "buttonTitleAtIndex:" "isVisible" "delegate"
//                                                              (UIAlertView)
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <vector>

// Buttons are numbered as the platform does: the cancel button (when given)
// is 0, the other buttons follow in order. The delegate is not retained.
class UIAlertView : public UIView {
public:
    OBJC_CLASS(UIAlertView, UIView)
    UIAlertView(Text title, Text message, id delegate, Text cancelButtonTitle,
                std::vector<Text> otherButtonTitles);

    // The scripted user. Alerts shown and not yet closed, oldest first.
    static std::vector<Ref<UIAlertView>> visibleAlerts();
    // Taps a button of this (visible) alert: sends the delegate
    // "alertView:clickedButtonAtIndex:" (id alert, long index), then closes
    // the alert. Raises "NSInternalInconsistencyException" when the alert is
    // not showing and "NSRangeException" for an index past the buttons.
    void tapButton(long index);

    // Called (on the showing thread) each time an alert is shown.
    static void setAlertShownHandler(std::function<void(const Ref<UIAlertView>&)> handler);

private:
    const Text title_, message_;
    WeakRef<Object> delegate_;
    std::vector<Text> buttons_;

    void close(long index);
    static void show(id self, SEL);
    static void dismissWithClickedButtonIndexAnimated(id self, SEL, long index, bool animated);
    static Text title(id self, SEL);
    static Text message(id self, SEL);
    static long numberOfButtons(id self, SEL);
    static Text buttonTitleAtIndex(id self, SEL, long index);
    static bool isVisible(id self, SEL);
    static Ref<Object> delegate(id self, SEL);
};

// Makes this family known by name.
void registerAlertClasses();
