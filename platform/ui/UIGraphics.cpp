/*
 * Implements three value objects, a colour, a font and an image known by its file, and makes them
 * reachable by message. Each setUpClass binds selector strings to static functions, which receive
 * the target as self and cast it down to read its fields. Factories build a new object, apart from
 * the four named colours, which are created on first use and then shared. The fields are const, so
 * there are no setters, and a variant such as another alpha is a new object.
 */
#include "platform/ui/UIGraphics.h"

#include "platform/ui/UISupport.h"

using namespace ui;

void registerGraphicsClasses() {
    UIColor::cls();
    UIFont::cls();
    UIImage::cls();
}

// ---------------------------------------------------------------- UIColor

UIColor::UIColor(double red, double green, double blue, double alpha)
    : red_(red), green_(green), blue_(blue), alpha_(alpha) {}

void UIColor::setUpClass(Class* c) {
    // Functions registered on the class side take a Class* first, those on the instance side an id
    // self, so the registering call has to match the signature.
    c->addClassMethod("clearColor", &UIColor::clearColor);
    c->addClassMethod("whiteColor", &UIColor::whiteColor);
    c->addClassMethod("blackColor", &UIColor::blackColor);
    c->addClassMethod("darkGrayColor", &UIColor::darkGrayColor);
    c->addMethod("colorWithAlphaComponent:", &UIColor::colorWithAlphaComponent);
    c->addMethod("description", &UIColor::description);
}

// The named colours are shared, as the platform's are.
Ref<Object> UIColor::clearColor(Class*, SEL) {
    // The local static is built on the first call, and leakRef gives up its owning reference, so
    // the shared object outlives each caller's Ref.
    static UIColor* const c = makeObject<UIColor>(0.0, 0.0, 0.0, 0.0).leakRef();
    return c;
}
Ref<Object> UIColor::whiteColor(Class*, SEL) {
    static UIColor* const c = makeObject<UIColor>(1.0, 1.0, 1.0, 1.0).leakRef();
    return c;
}
Ref<Object> UIColor::blackColor(Class*, SEL) {
    static UIColor* const c = makeObject<UIColor>(0.0, 0.0, 0.0, 1.0).leakRef();
    return c;
}
Ref<Object> UIColor::darkGrayColor(Class*, SEL) {
    // Written 1.0 / 3 because the integer division 1 / 3 would give 0, which is black.
    static UIColor* const c = makeObject<UIColor>(1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0).leakRef();
    return c;
}

Ref<Object> UIColor::colorWithAlphaComponent(id self, SEL, double alpha) {
    auto* c = static_cast<UIColor*>(self);
    // The receiver may be a shared colour, so the result is a new object. Alpha is stored as
    // given: 1.5 stays 1.5.
    return makeObject<UIColor>(c->red_, c->green_, c->blue_, alpha);
}

Text UIColor::description(id self, SEL) {
    auto* c = static_cast<UIColor*>(self);
    return Text("UIColor(" + describeNumber(c->red_) + " " + describeNumber(c->green_) + " " + describeNumber(c->blue_) + " " +
                describeNumber(c->alpha_) + ")");
}

// ---------------------------------------------------------------- UIFont

UIFont::UIFont(Text name, double pointSize) : name_(std::move(name)), size_(pointSize) {}

void UIFont::setUpClass(Class* c) {
    c->addClassMethod("fontWithName:size:", &UIFont::fontWithNameSize);
    c->addMethod("fontName", &UIFont::fontNameImpl);
    c->addMethod("pointSize", &UIFont::pointSizeImpl);
    c->addMethod("description", &UIFont::description);
}

// Any name is a font here; only an absent name gives none.
Ref<Object> UIFont::fontWithNameSize(Class*, SEL, Text name, double size) {
    // Tests for absence, not emptiness, and puts no limit on the size.
    if (name.isAbsent()) return nullptr;
    return makeObject<UIFont>(std::move(name), size);
}

Text UIFont::fontNameImpl(id self, SEL) { return static_cast<UIFont*>(self)->name_; }
double UIFont::pointSizeImpl(id self, SEL) { return static_cast<UIFont*>(self)->size_; }

Text UIFont::description(id self, SEL) {
    auto* f = static_cast<UIFont*>(self);
    return Text("<UIFont: " + describeAddress(f) + "> font-family: \"" + f->name_.utf8() +
                "\"; font-size: " + describeNumber(f->size_) + "pt");
}

// ---------------------------------------------------------------- UIImage

UIImage::UIImage(Text path) : path_(std::move(path)) {}

void UIImage::setUpClass(Class* c) {
    c->addClassMethod("imageWithContentsOfFile:", &UIImage::imageWithContentsOfFile);
    c->addMethod("description", &UIImage::description);
}

// Nothing is decoded: an image is the file it came from.
Ref<Object> UIImage::imageWithContentsOfFile(Class*, SEL, Text path) {
    // The file is checked at this moment and not again, so an image keeps its path even if the
    // file is deleted later.
    if (path.isEmpty() || !isFile(path)) return nullptr;
    return makeObject<UIImage>(std::move(path));
}

Text UIImage::description(id self, SEL) {
    auto* i = static_cast<UIImage*>(self);
    return Text("<UIImage: " + describeAddress(i) + "; path = " + i->path_.utf8() + ">");
}
