/*
 * Implements the label and the image view, which hold a text or an image with its settings and
 * draw nothing. Messages arrive at the static functions bound in setUpClass; each of those first
 * passes its selector to requireMainThread, then reads or changes the fields, which have no lock
 * of their own. Setting a text also emits a ViewEvent, and sizeToFit reports its new size through
 * setFrame:. A label holds a font and a text colour from construction on, since none puts the
 * default back.
 */
#include "platform/ui/UILabel.h"

#include "platform/ui/UIGraphics.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UISupport.h"
#include "platform/ui/ViewEvent.h"

#include <cmath>

using namespace ui;

namespace {

// Rounds up, but a product that is a whole number up to floating-point noise
// (0.6 * 14 * 10) stays that number.
double ceilMeasure(double v) {
    const double r = std::round(v);
    // Within 1e-9 of a whole number the value snaps to it, so a product a hair above 84 gives 84,
    // not 85; 20.4 gives 21.
    return std::fabs(v - r) < 1e-9 ? r : std::ceil(v);
}

}  // namespace

void registerLabelClasses() {
    UILabel::cls();
    UIImageView::cls();
}

// ---------------------------------------------------------------- UILabel

namespace {
Ref<Object> defaultLabelFont() { return makeObject<UIFont>(Text("Helvetica"), 17.0); }
// Sent as a message because UIColor keeps this function private; the result is the shared black,
// not a new colour.
Ref<Object> defaultTextColor() { return send<Ref<Object>>(UIColor::cls(), "blackColor"); }
}  // namespace

UILabel::UILabel() : UILabel(CGRect{}) {}

// Setting the font here lets sizeToFit use it without a null check.
UILabel::UILabel(CGRect frame) : UIView(frame), font_(defaultLabelFont()), textColor_(defaultTextColor()) {}

void UILabel::setUpClass(Class* c) {
    addAlloc<UILabel>(c);
    c->addMethod("text", &UILabel::text);
    c->addMethod("setText:", &UILabel::setText);
    c->addMethod("font", &UILabel::font);
    c->addMethod("setFont:", &UILabel::setFont);
    c->addMethod("textColor", &UILabel::textColor);
    c->addMethod("setTextColor:", &UILabel::setTextColor);
    c->addMethod("textAlignment", &UILabel::textAlignment);
    c->addMethod("setTextAlignment:", &UILabel::setTextAlignment);
    c->addMethod("sizeToFit", &UILabel::sizeToFit);
    c->addMethod("adjustsFontSizeToFitWidth", &UILabel::adjustsFontSizeToFitWidth);
    c->addMethod("setAdjustsFontSizeToFitWidth:", &UILabel::setAdjustsFontSizeToFitWidth);
}

Text UILabel::text(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UILabel*>(self)->text_;
}

void UILabel::setText(id self, SEL sel, Text text) {
    requireMainThread(sel);
    // Copied into the label before the parameter is moved into the event. The event follows even
    // if the text is the same as before.
    static_cast<UILabel*>(self)->text_ = text;
    ViewEvent e(ViewEvent::Kind::TextChanged);
    e.view = self;
    e.text = std::move(text);
    emitViewEvent(e);
}

Ref<Object> UILabel::font(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UILabel*>(self)->font_;
}

// None puts the default font back, as on the platform.
void UILabel::setFont(id self, SEL sel, id font) {
    requireMainThread(sel);
    // A wrong kind raises here, before the assignment, so the old font stays.
    UIFont* f = expectKind<UIFont>(font, "setFont:", "a UIFont");
    static_cast<UILabel*>(self)->font_ = f ? Ref<Object>(f) : defaultLabelFont();
}

Ref<Object> UILabel::textColor(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UILabel*>(self)->textColor_;
}

void UILabel::setTextColor(id self, SEL sel, id color) {
    requireMainThread(sel);
    UIColor* c = expectKind<UIColor>(color, "setTextColor:", "a UIColor");
    static_cast<UILabel*>(self)->textColor_ = c ? Ref<Object>(c) : defaultTextColor();
}

long UILabel::textAlignment(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UILabel*>(self)->alignment_;
}
void UILabel::setTextAlignment(id self, SEL sel, long alignment) {
    requireMainThread(sel);
    static_cast<UILabel*>(self)->alignment_ = alignment;
}

// A fixed measure instead of real glyphs, so that sizes are the same everywhere.
void UILabel::sizeToFit(id self, SEL sel) {
    requireMainThread(sel);
    auto* l = static_cast<UILabel*>(self);
    // The unchecked cast holds because font_ is written just by the constructor and setFont, and
    // both store a UIFont.
    const double size = static_cast<UIFont*>(l->font_.get())->pointSize();
    CGRect f = send<CGRect>(l, "frame");
    // At 17 points, "Hello" is 0.6 * 17 * 5 = 51 wide and 1.2 * 17 = 20.4, so 21, high. Empty text
    // has width 0 and the same height. The origin is untouched.
    f.size.width = ceilMeasure(0.6 * size * static_cast<double>(l->text_.length()));
    f.size.height = ceilMeasure(1.2 * size);
    // Goes through the message so that the frame is stored and announced in one place, the view's
    // own setter.
    send<void>(l, "setFrame:", f);
}

bool UILabel::adjustsFontSizeToFitWidth(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UILabel*>(self)->adjustsFontSize_;
}
void UILabel::setAdjustsFontSizeToFitWidth(id self, SEL sel, bool adjusts) {
    requireMainThread(sel);
    // Kept for the getter; the measuring in sizeToFit does not use it.
    static_cast<UILabel*>(self)->adjustsFontSize_ = adjusts;
}

// ---------------------------------------------------------------- UIImageView

UIImageView::UIImageView(id image) : image_(expectKind<UIImage>(image, "initWithImage:", "a UIImage")) {}

void UIImageView::setUpClass(Class* c) {
    addAlloc<UIImageView>(c);
    c->addMethod("image", &UIImageView::image);
    c->addMethod("setImage:", &UIImageView::setImage);
}

Ref<Object> UIImageView::image(id self, SEL sel) {
    requireMainThread(sel);
    return static_cast<UIImageView*>(self)->image_;
}
void UIImageView::setImage(id self, SEL sel, id image) {
    requireMainThread(sel);
    // None clears the image, a wrong kind raises and leaves the old one, and no event is emitted
    // here.
    static_cast<UIImageView*>(self)->image_ = expectKind<UIImage>(image, "setImage:", "a UIImage");
}
