/*
 * Runs a user interface without drawing: a tree of views with labels and image views, plus alerts,
 * bundles, URLs and the application object, all driven by messages. A setter stores its value in
 * the object, and those for frame, visibility and text then send a ViewEvent to the one installed
 * observer, as do tree changes and alerts. Hooks, opened URLs, visible alerts and the main bundle
 * path share one UIState behind one mutex. Hooks are copied out under that lock and called after
 * it is released, so they can call back into this code. View fields have no lock.
 */
#include "platform/ui/UIKit.h"

#include "platform/device/Device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// Numbers as the platform prints them in descriptions: "320", "0.5".
std::string num(double v) {
    // %g keeps six significant digits: 1.0 / 3 prints as 0.333333 and 1000000 as 1e+06. Negative
    // zero compares equal to 0, so the test replaces it with a plain zero.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v == 0 ? 0.0 : v);   // no "-0"
    return buf;
}

std::string address(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// An object argument of the expected kind, or none; anything else raises.
template <class T>
T* expectKind(id o, const char* selector, const char* kind) {
    // None passes through as null and the caller decides what it means: setFont: restores the
    // default, setBackgroundColor: clears the colour, addSubview: does nothing.
    if (!o) return nullptr;
    // The dynamic cast also accepts subclasses, so a UILabel passes where a UIView is expected.
    T* t = dynamic_cast<T*>(o);
    if (!t)
        raise("NSInvalidArgumentException", std::string(selector) + ": expects " + kind + ", got " +
                                                 className(o).utf8());
    return t;
}

// Rounds up, but a product that is a whole number up to floating-point noise
// (0.6 * 14 * 10) stays that number.
double ceilMeasure(double v) {
    // If 0.6 * 14 * 10 comes out a hair above 84, plain ceil would give 85; here it is within 1e-9
    // of 84 and stays 84. 20.4 is too far from 20 and becomes 21.
    const double r = std::round(v);
    return std::fabs(v - r) < 1e-9 ? r : std::ceil(v);
}

// Process-wide state. Allocated once and never freed, so that nothing is
// released while the program's statics are being torn down.
struct UIState {
    // Guards the other fields. It is not recursive, so code holding it must not call a hook or
    // another function that locks it.
    std::mutex mu;
    // Hooks sit behind shared pointers so that a caller can copy one cheaply and keep it alive
    // while it runs, even if it is replaced meanwhile.
    std::shared_ptr<const std::function<void(const ViewEvent&)>> observer;
    std::shared_ptr<const std::function<bool(const Text&)>> openURLHandler;
    std::shared_ptr<const std::function<void(const Ref<UIAlertView>&)>> alertShown;
    // Grows with each openURL: that carries a URL, until clearOpenedURLs empties it.
    std::vector<Text> openedURLs;
    // Strong references: an alert stays alive while it is showing, even if the code that showed it
    // keeps none.
    std::vector<Ref<UIAlertView>> visibleAlerts;
    // While empty, mainBundle uses the folder of the executable instead.
    Text mainBundlePath;
};

UIState& state() {
    // Built on first use, so it is ready even when another static initialiser is the first to
    // call.
    static UIState* const s = new UIState;
    return *s;
}

Text executableFolder() {
    std::error_code ec;
    // On Linux this link points at the running program; for /opt/app/run the result is /opt/app.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the working directory stands in. The error_code overloads report
    // failure without throwing, and a second failure leaves an empty path.
    if (ec) return Text(std::filesystem::current_path(ec).string());
    return Text(exe.parent_path().string());
}

bool isDirectory(const Text& path) {
    // With an error_code, a missing or unreadable path yields false instead of an exception;
    // isFile relies on the same.
    std::error_code ec;
    return std::filesystem::is_directory(path.utf8(), ec);
}

bool isFile(const Text& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path.utf8(), ec);
}

}  // namespace

// ---------------------------------------------------------------- events

void setViewObserver(std::function<void(const ViewEvent&)> observer) {
    // An empty function becomes a null pointer, so passing one removes the observer and
    // emitViewEvent needs just a pointer test. The wrapper is allocated before the lock is taken.
    auto next = observer ? std::make_shared<const std::function<void(const ViewEvent&)>>(std::move(observer))
                         : nullptr;
    std::lock_guard lock(state().mu);
    state().observer = std::move(next);
}

void emitViewEvent(const ViewEvent& event) {
    std::shared_ptr<const std::function<void(const ViewEvent&)>> observer;
    {
        std::lock_guard lock(state().mu);
        // The copy keeps the function alive if another call replaces the observer while it runs.
        observer = state().observer;
    }
    // Runs after the lock is released, because an observer may send messages that emit further
    // events or install another observer; with the lock held that would deadlock.
    if (observer) (*observer)(event);
}

void registerUIClasses() {
    UIColor::cls();
    UIFont::cls();
    UIImage::cls();
    UIView::cls();
    UILabel::cls();
    UIImageView::cls();
    UIScreen::cls();
    NSBundle::cls();
    NSURL::cls();
    UIApplication::cls();
    UIAlertView::cls();
}

// ---------------------------------------------------------------- UIColor

UIColor::UIColor(double red, double green, double blue, double alpha)
    : red_(red), green_(green), blue_(blue), alpha_(alpha) {}

void UIColor::setUpClass(Class* c) {
    c->addClassMethod("clearColor", &UIColor::clearColor);
    c->addClassMethod("whiteColor", &UIColor::whiteColor);
    c->addClassMethod("blackColor", &UIColor::blackColor);
    c->addClassMethod("darkGrayColor", &UIColor::darkGrayColor);
    c->addMethod("colorWithAlphaComponent:", &UIColor::colorWithAlphaComponent);
    c->addMethod("description", &UIColor::description);
}

// The named colours are shared, as the platform's are.
Ref<Object> UIColor::clearColor(Class*, SEL) {
    // Built once on the first call; leakRef drops the owning reference without releasing, so the
    // colour is still there when statics are destroyed. The other named colours work the same way.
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
    static UIColor* const c = makeObject<UIColor>(1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0).leakRef();
    return c;
}

Ref<Object> UIColor::colorWithAlphaComponent(id self, SEL, double alpha) {
    auto* c = static_cast<UIColor*>(self);
    // Copies the three colour components into a new object, since the receiver may be a shared
    // named colour.
    return makeObject<UIColor>(c->red_, c->green_, c->blue_, alpha);
}

Text UIColor::description(id self, SEL) {
    auto* c = static_cast<UIColor*>(self);
    // The clear colour reads "UIColor(0 0 0 0)", the dark gray one "UIColor(0.333333 0.333333
    // 0.333333 1)".
    return Text("UIColor(" + num(c->red_) + " " + num(c->green_) + " " + num(c->blue_) + " " +
                num(c->alpha_) + ")");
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
    // An empty name that is present still makes a font; the size is stored without a check.
    if (name.isAbsent()) return nullptr;
    return makeObject<UIFont>(std::move(name), size);
}

Text UIFont::fontNameImpl(id self, SEL) { return static_cast<UIFont*>(self)->name_; }
double UIFont::pointSizeImpl(id self, SEL) { return static_cast<UIFont*>(self)->size_; }

Text UIFont::description(id self, SEL) {
    auto* f = static_cast<UIFont*>(self);
    return Text("<UIFont: " + address(f) + "> font-family: \"" + f->name_.utf8() +
                "\"; font-size: " + num(f->size_) + "pt");
}

// ---------------------------------------------------------------- UIImage

UIImage::UIImage(Text path) : path_(std::move(path)) {}

void UIImage::setUpClass(Class* c) {
    c->addClassMethod("imageWithContentsOfFile:", &UIImage::imageWithContentsOfFile);
    c->addMethod("description", &UIImage::description);
}

// Nothing is decoded: an image is the file it came from.
Ref<Object> UIImage::imageWithContentsOfFile(Class*, SEL, Text path) {
    // Must be a regular file, or a link to one, at the time of the call; a folder gives none.
    if (path.isEmpty() || !isFile(path)) return nullptr;
    return makeObject<UIImage>(std::move(path));
}

Text UIImage::description(id self, SEL) {
    auto* i = static_cast<UIImage*>(self);
    return Text("<UIImage: " + address(i) + "; path = " + i->path_.utf8() + ">");
}

// ---------------------------------------------------------------- UIView

// Subviews go with the vector; their links back here are weak and are
// already cleared, so nothing else in the tree is touched.
UIView::~UIView() = default;

void UIView::setUpClass(Class* c) {
    // UILabel and UIImageView register just their own additions and depend on these for the rest:
    // sizeToFit, for one, sends "frame" and "setFrame:" to a label.
    c->addMethod("frame", &UIView::frame);
    c->addMethod("setFrame:", &UIView::setFrame);
    c->addMethod("tag", &UIView::tag);
    c->addMethod("setTag:", &UIView::setTag);
    c->addMethod("isHidden", &UIView::isHidden);
    c->addMethod("setHidden:", &UIView::setHidden);
    c->addMethod("isOpaque", &UIView::isOpaque);
    c->addMethod("setOpaque:", &UIView::setOpaque);
    c->addMethod("backgroundColor", &UIView::backgroundColor);
    c->addMethod("setBackgroundColor:", &UIView::setBackgroundColor);
    c->addMethod("superview", &UIView::superview);
    c->addMethod("subviews", &UIView::subviews);
    c->addMethod("addSubview:", &UIView::addSubview);
    c->addMethod("removeFromSuperview", &UIView::removeFromSuperview);
    c->addMethod("viewWithTag:", &UIView::viewWithTag);
    c->addMethod("description", &UIView::description);
}

CGRect UIView::frame(id self, SEL) { return static_cast<UIView*>(self)->frame_; }

void UIView::setFrame(id self, SEL, CGRect frame) {
    // Stored before the event goes out, so an observer that asks the view for its frame gets the
    // new one. The event is sent even if the frame is unchanged.
    static_cast<UIView*>(self)->frame_ = frame;
    ViewEvent e(ViewEvent::Kind::FrameChanged);
    e.view = self;
    e.frame = frame;
    emitViewEvent(e);
}

long UIView::tag(id self, SEL) { return static_cast<UIView*>(self)->tag_; }
// Changing the tag, the opaque flag or the background colour sends no event.
void UIView::setTag(id self, SEL, long tag) { static_cast<UIView*>(self)->tag_ = tag; }
bool UIView::isHidden(id self, SEL) { return static_cast<UIView*>(self)->hidden_; }

void UIView::setHidden(id self, SEL, bool hidden) {
    // Like setFrame, stores first and then reports, without comparing against the old value.
    static_cast<UIView*>(self)->hidden_ = hidden;
    ViewEvent e(ViewEvent::Kind::HiddenChanged);
    e.view = self;
    e.hidden = hidden;
    emitViewEvent(e);
}

bool UIView::isOpaque(id self, SEL) { return static_cast<UIView*>(self)->opaque_; }
void UIView::setOpaque(id self, SEL, bool opaque) { static_cast<UIView*>(self)->opaque_ = opaque; }
Ref<Object> UIView::backgroundColor(id self, SEL) { return static_cast<UIView*>(self)->backgroundColor_; }

void UIView::setBackgroundColor(id self, SEL, id color) {
    // The kind check raises before the assignment, so a wrong object leaves the old colour in
    // place. None clears it.
    static_cast<UIView*>(self)->backgroundColor_ = expectKind<UIColor>(color, "setBackgroundColor:", "a UIColor");
}

// The link to the parent is weak; load turns it into a strong reference, or none for a view
// without a superview.
Ref<Object> UIView::superview(id self, SEL) { return static_cast<UIView*>(self)->superview_.load(); }

std::vector<Ref<Object>> UIView::subviews(id self, SEL) {
    auto* v = static_cast<UIView*>(self);
    // Hands out a copy, so the caller can add or remove views while walking it.
    return std::vector<Ref<Object>>(v->subviews_.begin(), v->subviews_.end());
}

// Climbs from this view through its superviews, and counts the view itself as its own descendant.
// With A holding B holding C, C.isDescendantOf(A) visits C, B and A and returns true. The strong
// reference keeps the current step alive during the climb.
bool UIView::isDescendantOf(const UIView* other) const {
    Ref<UIView> v(const_cast<UIView*>(this));
    while (v) {
        if (v.get() == other) return true;
        v = v->superview_.load();
    }
    return false;
}

// Takes the view out of its superview's list; the caller keeps it alive.
void UIView::detach() {
    // The parent is loaded before the link is cleared, since the link is the one way to find the
    // list to erase from.
    Ref<UIView> parent = superview_.load();
    superview_ = nullptr;
    if (!parent) return;
    auto& list = parent->subviews_;
    auto it = std::find_if(list.begin(), list.end(), [this](const Ref<UIView>& s) { return s.get() == this; });
    // This may drop the last reference to the view, which is why callers take their own first and
    // nothing here touches the view afterwards.
    if (it != list.end()) list.erase(it);
}

void UIView::addSubview(id self, SEL, id view) {
    auto* parent = static_cast<UIView*>(self);
    UIView* child = expectKind<UIView>(view, "addSubview:", "a UIView");
    if (!child) return;
    // A view inside itself would make the tree a loop.
    if (parent->isDescendantOf(child))
        raise("NSInvalidArgumentException", "addSubview: cannot add a view to itself or to one of its subviews");
    // Taken before detach, because the old superview's list may hold the last reference to the
    // child.
    Ref<UIView> keep(child);
    // Leaves the old superview, if there is one, without a RemovedFromSuperview event; a move is
    // reported as SubviewAdded alone. Adding a view again to the same parent moves it to the end:
    // [a, b] plus a becomes [b, a].
    child->detach();
    parent->subviews_.push_back(keep);
    child->superview_ = parent;
    // Sent once both the list and the back link are set, so the observer sees a consistent tree.
    ViewEvent e(ViewEvent::Kind::SubviewAdded);
    e.view = child;
    e.superview = parent;
    emitViewEvent(e);
}

void UIView::removeFromSuperview(id self, SEL) {
    auto* v = static_cast<UIView*>(self);
    Ref<UIView> keep(v);   // the superview may hold the last reference
    // Loaded before detach clears the link, and held so that the plain pointer put into the event
    // stays valid while the observer runs.
    Ref<UIView> parent = v->superview_.load();
    // A view without a superview is left alone and no event is sent.
    if (!parent) return;
    v->detach();
    ViewEvent e(ViewEvent::Kind::RemovedFromSuperview);
    e.view = v;
    e.superview = parent.get();
    emitViewEvent(e);
}

// Searches depth first, the view itself before its subviews, and the first match wins. If the
// root's children are A, holding C with tag 3, and then B with tag 3, findTag(3) returns C.
Ref<UIView> UIView::findTag(long tag) {
    if (tag_ == tag) return Ref<UIView>(this);
    for (const auto& s : subviews_)
        if (Ref<UIView> found = s->findTag(tag)) return found;
    return nullptr;
}

Ref<Object> UIView::viewWithTag(id self, SEL, long tag) { return static_cast<UIView*>(self)->findTag(tag); }

Text UIView::description(id self, SEL) {
    auto* v = static_cast<UIView*>(self);
    const CGRect& f = v->frame_;
    // The frame is printed as origin, then size: "frame = (10 20; 100 50)" is a view at 10, 20
    // that is 100 wide and 50 high.
    return Text("<" + className(v).utf8() + ": " + address(v) + "; frame = (" + num(f.origin.x) + " " +
                num(f.origin.y) + "; " + num(f.size.width) + " " + num(f.size.height) +
                "); tag = " + std::to_string(v->tag_) + ">");
}

// ---------------------------------------------------------------- UILabel

namespace {
Ref<Object> defaultLabelFont() { return makeObject<UIFont>(Text("Helvetica"), 17.0); }
// Goes through a message because the function behind blackColor is private to UIColor. The colour
// is the shared one, while each default font is a new object.
Ref<Object> defaultTextColor() { return send<Ref<Object>>(UIColor::cls(), "blackColor"); }
}  // namespace

UILabel::UILabel() : UILabel(CGRect{}) {}

// Both defaults are set here, so font_ holds a font from the start; sizeToFit reads it without a
// null check.
UILabel::UILabel(CGRect frame) : UIView(frame), font_(defaultLabelFont()), textColor_(defaultTextColor()) {}

void UILabel::setUpClass(Class* c) {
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

Text UILabel::text(id self, SEL) { return static_cast<UILabel*>(self)->text_; }

void UILabel::setText(id self, SEL, Text text) {
    // The label takes a copy first, and the parameter is then moved into the event; the other way
    // round the label could be left with a moved-from text.
    static_cast<UILabel*>(self)->text_ = text;
    ViewEvent e(ViewEvent::Kind::TextChanged);
    e.view = self;
    e.text = std::move(text);
    emitViewEvent(e);
}

Ref<Object> UILabel::font(id self, SEL) { return static_cast<UILabel*>(self)->font_; }

// None puts the default font back, as on the platform.
void UILabel::setFont(id self, SEL, id font) {
    UIFont* f = expectKind<UIFont>(font, "setFont:", "a UIFont");
    // Together with the constructor this keeps a UIFont in font_ at all times, which the unchecked
    // cast in sizeToFit needs.
    static_cast<UILabel*>(self)->font_ = f ? Ref<Object>(f) : defaultLabelFont();
}

Ref<Object> UILabel::textColor(id self, SEL) { return static_cast<UILabel*>(self)->textColor_; }

void UILabel::setTextColor(id self, SEL, id color) {
    UIColor* c = expectKind<UIColor>(color, "setTextColor:", "a UIColor");
    static_cast<UILabel*>(self)->textColor_ = c ? Ref<Object>(c) : defaultTextColor();
}

long UILabel::textAlignment(id self, SEL) { return static_cast<UILabel*>(self)->alignment_; }
// Stored as given, with no range check; sizeToFit does not look at it.
void UILabel::setTextAlignment(id self, SEL, long alignment) { static_cast<UILabel*>(self)->alignment_ = alignment; }

// A fixed measure instead of real glyphs, so that sizes are the same everywhere.
void UILabel::sizeToFit(id self, SEL) {
    auto* l = static_cast<UILabel*>(self);
    const double size = static_cast<UIFont*>(l->font_.get())->pointSize();
    // Starts from the current frame so that the origin is kept and just the size changes.
    CGRect f = send<CGRect>(l, "frame");
    // Each unit of text length counts as 0.6 of the point size. "Hello" at 17 points gives 0.6 *
    // 17 * 5 = 51 wide and 1.2 * 17 = 20.4, rounded up to 21 high. Empty text gives width 0 but
    // keeps the full line height.
    f.size.width = ceilMeasure(0.6 * size * static_cast<double>(l->text_.length()));
    f.size.height = ceilMeasure(1.2 * size);
    // Sent as a message, not written to the field, so that the change is stored and reported as
    // FrameChanged like other frame changes.
    send<void>(l, "setFrame:", f);
}

bool UILabel::adjustsFontSizeToFitWidth(id self, SEL) { return static_cast<UILabel*>(self)->adjustsFontSize_; }
void UILabel::setAdjustsFontSizeToFitWidth(id self, SEL, bool adjusts) {
    // Just remembered: neither sizeToFit nor setText reads this flag.
    static_cast<UILabel*>(self)->adjustsFontSize_ = adjusts;
}

// ---------------------------------------------------------------- UIImageView

UIImageView::UIImageView(id image) : image_(expectKind<UIImage>(image, "initWithImage:", "a UIImage")) {}

void UIImageView::setUpClass(Class* c) {
    c->addMethod("image", &UIImageView::image);
    c->addMethod("setImage:", &UIImageView::setImage);
}

Ref<Object> UIImageView::image(id self, SEL) { return static_cast<UIImageView*>(self)->image_; }
void UIImageView::setImage(id self, SEL, id image) {
    // None removes the image. The frame is not adapted to the new image and no event is sent.
    static_cast<UIImageView*>(self)->image_ = expectKind<UIImage>(image, "setImage:", "a UIImage");
}

// ---------------------------------------------------------------- UIScreen

void UIScreen::setUpClass(Class* c) {
    c->addClassMethod("mainScreen", &UIScreen::mainScreen);
    c->addMethod("bounds", &UIScreen::bounds);
}

Ref<Object> UIScreen::mainScreen(Class*, SEL) {
    static UIScreen* const s = makeObject<UIScreen>().leakRef();
    return s;
}

// Asked for on each call, so the screen object holds no size of its own.
CGRect UIScreen::bounds(id, SEL) { return mainScreenBounds(); }

// ---------------------------------------------------------------- NSBundle

NSBundle::NSBundle(Text path, bool isMain) : path_(std::move(path)), isMain_(isMain) {}

void NSBundle::setUpClass(Class* c) {
    c->addClassMethod("bundleWithPath:", &NSBundle::bundleWithPath);
    c->addClassMethod("mainBundle", &NSBundle::mainBundle);
    c->addMethod("pathForResource:ofType:", &NSBundle::pathForResourceOfType);
    c->addMethod("bundleIdentifier", &NSBundle::bundleIdentifierImpl);
    c->addMethod("bundlePath", &NSBundle::bundlePath);
    c->addMethod("description", &NSBundle::description);
}

void NSBundle::setMainBundlePath(const Text& path) {
    std::lock_guard lock(state().mu);
    // Affects later mainBundle calls; bundles already handed out keep the path they were made
    // with.
    state().mainBundlePath = path;
}

namespace {
// "/data/app//" becomes "/data/app", so appending "/" and a name later gives a single slash. The
// length test keeps the root "/" from becoming empty.
Text withoutTrailingSlash(Text path) {
    while (path.length() > 1 && path.hasSuffix("/")) path = path.substrTo(path.length() - 1);
    return path;
}
}  // namespace

Ref<Object> NSBundle::bundleWithPath(Class*, SEL, Text path) {
    if (path.isEmpty() || !isDirectory(path)) return nullptr;
    // Marked as not main even if the path is that of the main bundle, so such a bundle has no
    // identifier.
    return makeObject<NSBundle>(withoutTrailingSlash(std::move(path)), false);
}

Ref<Object> NSBundle::mainBundle(Class*, SEL) {
    Text path;
    {
        // The lock covers just the copy; looking up the executable's folder below happens without
        // it.
        std::lock_guard lock(state().mu);
        path = state().mainBundlePath;
    }
    if (path.isEmpty()) path = executableFolder();
    // Builds a new object per call, unlike mainScreen, so two results have the same path but are
    // not the same object. The path is not checked for existence here.
    return makeObject<NSBundle>(withoutTrailingSlash(std::move(path)), true);
}

// "<bundle>/<name>.<type>", or "<bundle>/<name>" without a type; absent
// unless such a file exists.
Text NSBundle::pathForResourceOfType(id self, SEL, Text name, Text type) {
    auto* b = static_cast<NSBundle*>(self);
    if (name.isEmpty()) return Text();
    // In a bundle at /app, "menu" with type "png" gives /app/menu.png, and "menu.png" without a
    // type gives the same path.
    Text file = type.isEmpty() ? name : name + "." + type;
    Text path = b->path_ + "/" + file;
    return isFile(path) ? path : Text();
}

// Only the main bundle knows its identifier (the process's, from the device).
Text NSBundle::bundleIdentifierImpl(id self, SEL) {
    return static_cast<NSBundle*>(self)->isMain_ ? bundleIdentifier() : Text();
}

Text NSBundle::bundlePath(id self, SEL) { return static_cast<NSBundle*>(self)->path_; }

Text NSBundle::description(id self, SEL) {
    auto* b = static_cast<NSBundle*>(self);
    return Text("NSBundle <" + b->path_.utf8() + ">");
}

// ---------------------------------------------------------------- NSURL

NSURL::NSURL(Text string) : string_(std::move(string)) {}

void NSURL::setUpClass(Class* c) {
    c->addClassMethod("URLWithString:", &NSURL::URLWithString);
    c->addMethod("absoluteString", &NSURL::absoluteStringImpl);
    c->addMethod("description", &NSURL::description);
}

Ref<Object> NSURL::URLWithString(Class*, SEL, Text string) {
    // The string is not parsed: whatever is present becomes a URL and comes back unchanged from
    // absoluteString.
    if (string.isAbsent()) return nullptr;
    return makeObject<NSURL>(std::move(string));
}

Text NSURL::absoluteStringImpl(id self, SEL) { return static_cast<NSURL*>(self)->string_; }
Text NSURL::description(id self, SEL) { return static_cast<NSURL*>(self)->string_; }

// ---------------------------------------------------------------- UIApplication

void UIApplication::setUpClass(Class* c) {
    c->addClassMethod("sharedApplication", &UIApplication::sharedApplication);
    c->addMethod("openURL:", &UIApplication::openURL);
}

Ref<Object> UIApplication::sharedApplication(Class*, SEL) {
    static UIApplication* const a = makeObject<UIApplication>().leakRef();
    return a;
}

void UIApplication::setOpenURLHandler(std::function<bool(const Text&)> handler) {
    // As in setViewObserver, an empty function removes the handler.
    auto next = handler ? std::make_shared<const std::function<bool(const Text&)>>(std::move(handler)) : nullptr;
    std::lock_guard lock(state().mu);
    state().openURLHandler = std::move(next);
}

std::vector<Text> UIApplication::openedURLs() {
    std::lock_guard lock(state().mu);
    return state().openedURLs;
}

void UIApplication::clearOpenedURLs() {
    std::lock_guard lock(state().mu);
    // Forgets the recorded URLs but leaves the handler installed.
    state().openedURLs.clear();
}

bool UIApplication::openURL(id, SEL, id url) {
    NSURL* u = expectKind<NSURL>(url, "openURL:", "an NSURL");
    // No URL means false, with nothing recorded and the handler not called.
    if (!u) return false;
    std::shared_ptr<const std::function<bool(const Text&)>> handler;
    {
        std::lock_guard lock(state().mu);
        // Recorded before the handler is asked, so the list also holds URLs that were refused or
        // that had no handler.
        state().openedURLs.push_back(u->absoluteString());
        handler = state().openURLHandler;
    }
    // Called without the lock, so the handler may itself read openedURLs or open another URL.
    // Without a handler the answer is false.
    return handler ? (*handler)(u->absoluteString()) : false;
}

// ---------------------------------------------------------------- UIAlertView

UIAlertView::UIAlertView(Text title, Text message, id delegate, Text cancelButtonTitle,
                         std::vector<Text> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    // A cancel title, when present, takes index 0 and the others follow. Absent titles are skipped
    // and take no index: without a cancel title, the first present other title is button 0.
    if (cancelButtonTitle.isPresent()) buttons_.push_back(std::move(cancelButtonTitle));
    for (auto& t : otherButtonTitles)
        if (t.isPresent()) buttons_.push_back(std::move(t));
}

void UIAlertView::setUpClass(Class* c) {
    c->addMethod("show", &UIAlertView::show);
    c->addMethod("dismissWithClickedButtonIndex:animated:", &UIAlertView::dismissWithClickedButtonIndexAnimated);
    c->addMethod("title", &UIAlertView::title);
    c->addMethod("message", &UIAlertView::message);
    c->addMethod("numberOfButtons", &UIAlertView::numberOfButtons);
    c->addMethod("buttonTitleAtIndex:", &UIAlertView::buttonTitleAtIndex);
    c->addMethod("isVisible", &UIAlertView::isVisible);
    c->addMethod("delegate", &UIAlertView::delegate);
}

std::vector<Ref<UIAlertView>> UIAlertView::visibleAlerts() {
    std::lock_guard lock(state().mu);
    // A copy with strong references, so the alerts in it stay alive even if they close while the
    // caller walks it.
    return state().visibleAlerts;
}

void UIAlertView::setAlertShownHandler(std::function<void(const Ref<UIAlertView>&)> handler) {
    auto next = handler ? std::make_shared<const std::function<void(const Ref<UIAlertView>&)>>(std::move(handler))
                        : nullptr;
    std::lock_guard lock(state().mu);
    state().alertShown = std::move(next);
}

// A shown alert is held by the list of visible alerts until it closes.
void UIAlertView::show(id self, SEL) {
    Ref<UIAlertView> alert(static_cast<UIAlertView*>(self));
    std::shared_ptr<const std::function<void(const Ref<UIAlertView>&)>> hook;
    {
        std::lock_guard lock(state().mu);
        auto& list = state().visibleAlerts;
        // Showing an alert that is already visible does nothing: no second entry, event or hook
        // call.
        if (std::find(list.begin(), list.end(), alert) != list.end()) return;
        list.push_back(alert);
        hook = state().alertShown;
    }
    ViewEvent e(ViewEvent::Kind::AlertShown);
    e.view = self;
    e.text = alert->title_;
    emitViewEvent(e);
    // Runs last, after the observer and with the alert already listed, so the hook can tap a
    // button right away.
    if (hook) (*hook)(alert);
}

void UIAlertView::close(long index) {
    Ref<UIAlertView> keep(this);   // the list may hold the last reference
    {
        std::lock_guard lock(state().mu);
        auto& list = state().visibleAlerts;
        auto it = std::find(list.begin(), list.end(), keep);
        // Makes closing repeatable. If the delegate dismisses the alert during tapButton, the
        // close that follows finds nothing in the list and no second AlertClosed is sent.
        if (it == list.end()) return;
        list.erase(it);
    }
    ViewEvent e(ViewEvent::Kind::AlertClosed);
    e.view = this;
    e.text = title_;
    e.index = index;
    // Sent after the lock is released and the alert has left the list, so an observer asking
    // isVisible gets false. The index is passed on unchecked.
    emitViewEvent(e);
}

// Acts out a user's tap: checks that the alert is showing and the button exists, tells the
// delegate, then closes. The alert is thus still visible while the delegate runs.
void UIAlertView::tapButton(long index) {
    // Closing drops the list's reference, and the delegate may close the alert itself, so this one
    // keeps it alive to the end.
    Ref<UIAlertView> keep(this);
    if (!send<bool>(this, "isVisible"))
        raise("NSInternalInconsistencyException", "tapButton: the alert is not showing");
    if (index < 0 || index >= static_cast<long>(buttons_.size()))
        raise("NSRangeException", "tapButton: no button " + std::to_string(index));
    static const SEL clicked = sel_registerName("alertView:clickedButtonAtIndex:");
    // Loaded into a strong reference so the delegate lives through the call. It is optional, as is
    // its method, hence the two tests below.
    Ref<Object> delegate = delegate_.load();
    try {
        if (delegate && respondsToSelector(delegate.get(), clicked))
            send<void>(delegate, clicked, static_cast<id>(this), index);
    } catch (...) {
        // An exception from the delegate still closes the alert before it travels on to the
        // caller; otherwise the alert would stay in the visible list.
        close(index);
        throw;
    }
    close(index);
}

// The index is just reported in the AlertClosed event and may be outside the buttons; the animated
// flag is ignored.
void UIAlertView::dismissWithClickedButtonIndexAnimated(id self, SEL, long index, bool) {
    // Closed by code: the delegate hears nothing.
    static_cast<UIAlertView*>(self)->close(index);
}

Text UIAlertView::title(id self, SEL) { return static_cast<UIAlertView*>(self)->title_; }
Text UIAlertView::message(id self, SEL) { return static_cast<UIAlertView*>(self)->message_; }
long UIAlertView::numberOfButtons(id self, SEL) {
    return static_cast<long>(static_cast<UIAlertView*>(self)->buttons_.size());
}

// Absent past the buttons.
Text UIAlertView::buttonTitleAtIndex(id self, SEL, long index) {
    auto* a = static_cast<UIAlertView*>(self);
    // With two buttons, 0 and 1 give titles, while -1 and 2 give an absent text. tapButton raises
    // for the same indexes.
    if (index < 0 || index >= static_cast<long>(a->buttons_.size())) return Text();
    return a->buttons_[static_cast<std::size_t>(index)];
}

bool UIAlertView::isVisible(id self, SEL) {
    std::lock_guard lock(state().mu);
    const auto& list = state().visibleAlerts;
    // Compares by identity. This takes the lock itself, so it must not be sent while the caller
    // holds it.
    return std::any_of(list.begin(), list.end(), [self](const Ref<UIAlertView>& a) { return a.get() == self; });
}

Ref<Object> UIAlertView::delegate(id self, SEL) { return static_cast<UIAlertView*>(self)->delegate_.load(); }
