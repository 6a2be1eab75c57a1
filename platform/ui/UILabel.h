// Labels and image views: the views that show a text or an image.
//
//   "text" "setText:" "font" "setFont:" "textColor" "setTextColor:"
//   "textAlignment" "setTextAlignment:" "sizeToFit"
//   "adjustsFontSizeToFitWidth" "setAdjustsFontSizeToFitWidth:" (UILabel)
//   "image" "setImage:"                                        (UIImageView)
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIView.h"

// Text alignments ("textAlignment").
inline constexpr long NSTextAlignmentLeft = 0, NSTextAlignmentCenter = 1, NSTextAlignmentRight = 2;

class UILabel : public UIView {
public:
    OBJC_CLASS(UILabel, UIView)
    UILabel();
    explicit UILabel(CGRect frame);

private:
    Text text_;
    Ref<Object> font_;
    Ref<Object> textColor_;
    long alignment_ = NSTextAlignmentLeft;
    bool adjustsFontSize_ = false;

    static Text text(id self, SEL);
    static void setText(id self, SEL, Text text);
    static Ref<Object> font(id self, SEL);
    static void setFont(id self, SEL, id font);
    static Ref<Object> textColor(id self, SEL);
    static void setTextColor(id self, SEL, id color);
    static long textAlignment(id self, SEL);
    static void setTextAlignment(id self, SEL, long alignment);
    static void sizeToFit(id self, SEL);
    static bool adjustsFontSizeToFitWidth(id self, SEL);
    static void setAdjustsFontSizeToFitWidth(id self, SEL, bool adjusts);
};

class UIImageView : public UIView {
public:
    OBJC_CLASS(UIImageView, UIView)
    UIImageView() = default;
    explicit UIImageView(id image);   // frame = the image's size (zero here: no decoding)
    explicit UIImageView(const Ref<Object>& image) : UIImageView(image.get()) {}

private:
    Ref<Object> image_;
    static Ref<Object> image(id self, SEL);
    static void setImage(id self, SEL, id image);
};

// Makes this family known by name.
void registerLabelClasses();
