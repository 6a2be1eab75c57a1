// Colours, fonts and images: plain values with descriptions, no drawing.
//
//   +"clearColor" +"whiteColor" +"blackColor" +"darkGrayColor"
//   "colorWithAlphaComponent:"                                 (UIColor)
//   +"fontWithName:size:" "fontName" "pointSize"               (UIFont)
//   +"imageWithContentsOfFile:"                                (UIImage)
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

// The constructor keeps the components as passed, with no clamping to 0..1.
class UIColor : public Object {
public:
    OBJC_CLASS(UIColor, Object)
    UIColor(double red, double green, double blue, double alpha);

    double red() const { return red_; }
    double green() const { return green_; }
    double blue() const { return blue_; }
    double alpha() const { return alpha_; }

private:
    // Const because one named colour object is handed to many callers, and a change by one would
    // show up for the others.
    const double red_, green_, blue_, alpha_;
    static Ref<Object> clearColor(Class*, SEL);
    static Ref<Object> whiteColor(Class*, SEL);
    static Ref<Object> blackColor(Class*, SEL);
    static Ref<Object> darkGrayColor(Class*, SEL);
    static Ref<Object> colorWithAlphaComponent(id self, SEL, double alpha);
    static Text description(id self, SEL);
};

class UIFont : public Object {
public:
    OBJC_CLASS(UIFont, Object)
    UIFont(Text name, double pointSize);

    // Returns a reference into the font, so the caller must keep the font alive while using it.
    // The message version, fontNameImpl, returns a Text by value.
    const Text& fontName() const { return name_; }
    double pointSize() const { return size_; }

private:
    const Text name_;
    // Label measuring multiplies by this, so a zero size gives a label of zero width and height.
    const double size_;
    static Ref<Object> fontWithNameSize(Class*, SEL, Text name, double size);
    static Text fontNameImpl(id self, SEL);
    static double pointSizeImpl(id self, SEL);
    static Text description(id self, SEL);
};

// That the file exists is checked in the factory, not in the constructor; an image built directly
// accepts whatever path it is given.
class UIImage : public Object {
public:
    OBJC_CLASS(UIImage, Object)
    explicit UIImage(Text path);

    const Text& path() const { return path_; }

private:
    const Text path_;
    static Ref<Object> imageWithContentsOfFile(Class*, SEL, Text path);
    static Text description(id self, SEL);
};

// Makes this family known by name.
void registerGraphicsClasses();
