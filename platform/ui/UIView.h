// Views: the tree, tags, frames and flags. A superview holds strong
// references to its subviews and a subview's link to its superview is weak,
// so a view released on another thread leaves the tree intact. Every change
// is reported to the view observer.
//
// Views are main-thread objects: a message to a view is sent on the main
// thread only. Releasing the last reference on another thread is allowed (it
// sends the view no message). Builds with RINGVANE_VIEW_THREAD_CHECK (the
// default, so every test and sanitizer build) check the rule: a view message
// on another thread goes to the violation handler, which by default names it
// on stderr and aborts.
//
//   "frame" "setFrame:" "tag" "setTag:" "isHidden" "setHidden:" "isOpaque"
//   "setOpaque:" "alpha" "setAlpha:" "backgroundColor" "setBackgroundColor:"
//   "autoresizingMask" "setAutoresizingMask:" "isUserInteractionEnabled"
//   "setUserInteractionEnabled:" "superview"
//   "subviews" "addSubview:" "removeFromSuperview" "viewWithTag:"
//   "description"                                              (UIView)
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

#include <functional>
#include <vector>

// Hears each view message sent off the main thread (the selector); none puts
// the default back. For tests of the check itself.
using ViewThreadViolation = std::function<void(SEL selector)>;
void setViewThreadViolationHandler(ViewThreadViolation handler);

// The check each view message makes first; a no-op in builds without it.
void requireMainThread(SEL selector);

// Autoresizing ("setAutoresizingMask:"), a mask. The mask and the
// user-interaction flag are kept as given: headless views lay nothing out,
// and the scripted user's touches go by what is on screen.
inline constexpr unsigned long UIViewAutoresizingNone = 0, UIViewAutoresizingFlexibleLeftMargin = 1ul << 0,
                               UIViewAutoresizingFlexibleWidth = 1ul << 1,
                               UIViewAutoresizingFlexibleRightMargin = 1ul << 2,
                               UIViewAutoresizingFlexibleTopMargin = 1ul << 3,
                               UIViewAutoresizingFlexibleHeight = 1ul << 4,
                               UIViewAutoresizingFlexibleBottomMargin = 1ul << 5;

class UIView : public Object {
public:
    OBJC_CLASS(UIView, Object)
    UIView() = default;
    explicit UIView(CGRect frame) : frame_(frame) {}
    ~UIView() override;

private:
    CGRect frame_{};
    long tag_ = 0;
    bool hidden_ = false;
    bool opaque_ = true;
    double alpha_ = 1.0;
    unsigned long autoresizingMask_ = UIViewAutoresizingNone;
    bool userInteractionEnabled_ = true;
    Ref<Object> backgroundColor_;
    WeakRef<UIView> superview_;
    std::vector<Ref<UIView>> subviews_;
    std::vector<Ref<Object>> gestureRecognizers_;   // the gesture family's (UIGestureRecognizer.h)
    friend class UIGestureRecognizer;

    Ref<UIView> findTag(long tag);
    bool isDescendantOf(const UIView* other) const;
    void detach();

    static CGRect frame(id self, SEL);
    static void setFrame(id self, SEL, CGRect frame);
    static long tag(id self, SEL);
    static void setTag(id self, SEL, long tag);
    static bool isHidden(id self, SEL);
    static void setHidden(id self, SEL, bool hidden);
    static bool isOpaque(id self, SEL);
    static void setOpaque(id self, SEL, bool opaque);
    static double alpha(id self, SEL);
    static void setAlpha(id self, SEL, double alpha);
    static unsigned long autoresizingMask(id self, SEL);
    static void setAutoresizingMask(id self, SEL, unsigned long mask);
    static bool isUserInteractionEnabled(id self, SEL);
    static void setUserInteractionEnabled(id self, SEL, bool enabled);
    static Ref<Object> backgroundColor(id self, SEL);
    static void setBackgroundColor(id self, SEL, id color);
    static Ref<Object> superview(id self, SEL);
    static std::vector<Ref<Object>> subviews(id self, SEL);
    static void addSubview(id self, SEL, id view);
    static void removeFromSuperview(id self, SEL);
    static Ref<Object> viewWithTag(id self, SEL, long tag);
    static Text description(id self, SEL);
};

// Makes this family known by name.
void registerViewClasses();
