// Views: the tree, tags, frames and flags. A superview holds strong
// references to its subviews and a subview's link to its superview is weak,
// so a view released on another thread leaves the tree intact. Views are
// main-thread objects; every change is reported to the view observer.
//
//   "frame" "setFrame:" "tag" "setTag:" "isHidden" "setHidden:" "isOpaque"
//   "setOpaque:" "alpha" "setAlpha:" "backgroundColor" "setBackgroundColor:" "superview"
//   "subviews" "addSubview:" "removeFromSuperview" "viewWithTag:"
//   "description"                                              (UIView)
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

#include <vector>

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
    Ref<Object> backgroundColor_;
    WeakRef<UIView> superview_;
    std::vector<Ref<UIView>> subviews_;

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
