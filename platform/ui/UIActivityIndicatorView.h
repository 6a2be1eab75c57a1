// The activity indicator: a spinner that is either animating or stopped.
// While hidesWhenStopped is set (the default) a stopped indicator is hidden
// and starting it shows it; a new indicator is stopped, so it starts hidden.
// Starting and stopping are reported to the view observer.
//
//   +"alloc" "startAnimating" "stopAnimating" "isAnimating" "hidesWhenStopped"
//   "setHidesWhenStopped:" "activityIndicatorViewStyle"
//   "setActivityIndicatorViewStyle:" "sizeToFit"    (UIActivityIndicatorView)
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIView.h"

// Styles ("initWithActivityIndicatorStyle:").
inline constexpr long UIActivityIndicatorViewStyleWhiteLarge = 0, UIActivityIndicatorViewStyleWhite = 1,
                      UIActivityIndicatorViewStyleGray = 2;

class UIActivityIndicatorView : public UIView {
public:
    OBJC_CLASS(UIActivityIndicatorView, UIView)
    // The style's own size at the origin.
    explicit UIActivityIndicatorView(long style = UIActivityIndicatorViewStyleWhite);
    // The white style in the given frame.
    explicit UIActivityIndicatorView(CGRect frame);

private:
    long style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;

    void setAnimating(bool on);

    static void startAnimating(id self, SEL);
    static void stopAnimating(id self, SEL);
    static bool isAnimating(id self, SEL);
    static bool hidesWhenStopped(id self, SEL);
    static void setHidesWhenStopped(id self, SEL, bool hides);
    static long activityIndicatorViewStyle(id self, SEL);
    static void setActivityIndicatorViewStyle(id self, SEL, long style);
    static void sizeToFit(id self, SEL);
};

// Makes this family known by name.
void registerActivityIndicatorClasses();
