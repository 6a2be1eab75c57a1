// The headless UI: views, labels, images, colours, fonts, the screen,
// bundles, URLs, the application object and alerts. No drawing — frames,
// flags, colours and texts only.
//
// Everything here is an object of the object model and is reached by message
// (send). Object arguments are `id`, object results `Ref<Object>`, texts
// `Text`, geometry `CGRect`. UI objects are used on the main thread; a
// superview holds strong references to its subviews and a subview's link to
// its superview is weak, so a view released on another thread leaves the
// tree intact.
//
//   "frame" "setFrame:" "tag" "setTag:" "isHidden" "setHidden:" "isOpaque"
//   "setOpaque:" "backgroundColor" "setBackgroundColor:" "superview"
//   "subviews" "addSubview:" "removeFromSuperview" "viewWithTag:"
//   "description"                                              (UIView)
//   "text" "setText:" "font" "setFont:" "textColor" "setTextColor:"
//   "textAlignment" "setTextAlignment:" "sizeToFit"
//   "adjustsFontSizeToFitWidth" "setAdjustsFontSizeToFitWidth:" (UILabel)
//   "image" "setImage:"                                        (UIImageView)
//   +"imageWithContentsOfFile:"                                (UIImage)
//   +"clearColor" +"whiteColor" +"blackColor" +"darkGrayColor"
//   "colorWithAlphaComponent:"                                 (UIColor)
//   +"fontWithName:size:" "fontName" "pointSize"               (UIFont)
//   +"mainScreen" "bounds"                                     (UIScreen)
//   +"bundleWithPath:" +"mainBundle" "pathForResource:ofType:"
//   "bundleIdentifier" "bundlePath"                            (NSBundle)
//   +"URLWithString:" "absoluteString"                         (NSURL)
//   +"sharedApplication" "openURL:"                            (UIApplication)
//   "show" "dismissWithClickedButtonIndex:animated:" "title" "message"
//   "numberOfButtons" "buttonTitleAtIndex:" "isVisible" "delegate"
//                                                              (UIAlertView)
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

#include <functional>
#include <utility>
#include <vector>

// ---------------------------------------------------------------- view events

// What the host hears about changes on screen. The phone's own classes send
// their events (main line, label line, ...) through the same observer.
struct ViewEvent {
    enum class Kind {
        TextChanged,        // setText: of a label; text = the new text
        SubviewAdded,       // view added to (or moved into) superview
        RemovedFromSuperview,   // view taken out of superview
        HiddenChanged,      // setHidden:; hidden = the new flag
        FrameChanged,       // setFrame:; frame = the new frame
        AlertShown,         // view = the alert; text = its title
        AlertClosed,        // view = the alert; index = the button tapped or given to dismiss
        MainLine,           // a call view's main line; text
        LabelLine,          // a call view's label line; text
        SecondLine,         // a call view's second line; text
        AlternateLabel,     // a call view's alternate label; text
    };
    explicit ViewEvent(Kind k, id v = nullptr, Text t = Text()) : kind(k), view(v), text(std::move(t)) {}

    Kind kind;
    id view = nullptr;        // the view concerned; valid during the call only
    id superview = nullptr;   // for SubviewAdded / RemovedFromSuperview
    Text text;
    bool hidden = false;
    CGRect frame{};
    long index = -1;
};

// One observer per process; an empty function removes it. Called on the
// thread that made the change (the main thread, for UI objects).
void setViewObserver(std::function<void(const ViewEvent&)> observer);
// Hands an event to the observer, when there is one.
void emitViewEvent(const ViewEvent& event);

// Makes every class of this file known by name (objc_getClass).
void registerUIClasses();

// ---------------------------------------------------------------- colours, fonts, images

class UIColor : public Object {
public:
    OBJC_CLASS(UIColor, Object)
    UIColor(double red, double green, double blue, double alpha);

    double red() const { return red_; }
    double green() const { return green_; }
    double blue() const { return blue_; }
    double alpha() const { return alpha_; }

private:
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

    const Text& fontName() const { return name_; }
    double pointSize() const { return size_; }

private:
    const Text name_;
    const double size_;
    static Ref<Object> fontWithNameSize(Class*, SEL, Text name, double size);
    static Text fontNameImpl(id self, SEL);
    static double pointSizeImpl(id self, SEL);
    static Text description(id self, SEL);
};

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

// ---------------------------------------------------------------- views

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
    static Ref<Object> backgroundColor(id self, SEL);
    static void setBackgroundColor(id self, SEL, id color);
    static Ref<Object> superview(id self, SEL);
    static std::vector<Ref<Object>> subviews(id self, SEL);
    static void addSubview(id self, SEL, id view);
    static void removeFromSuperview(id self, SEL);
    static Ref<Object> viewWithTag(id self, SEL, long tag);
    static Text description(id self, SEL);
};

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

// ---------------------------------------------------------------- screen, bundles, URLs

class UIScreen : public Object {
public:
    OBJC_CLASS(UIScreen, Object)
    UIScreen() = default;

private:
    static Ref<Object> mainScreen(Class*, SEL);
    static CGRect bounds(id self, SEL);
};

// A bundle is a folder on disk; resources are files in it by name and type.
class NSBundle : public Object {
public:
    OBJC_CLASS(NSBundle, Object)
    // The main bundle answers the device's bundle identifier.
    NSBundle(Text path, bool isMain);

    const Text& path() const { return path_; }
    // The main bundle's folder: the program's own folder until the host sets it.
    static void setMainBundlePath(const Text& path);

private:
    const Text path_;
    const bool isMain_;
    static Ref<Object> bundleWithPath(Class*, SEL, Text path);
    static Ref<Object> mainBundle(Class*, SEL);
    static Text pathForResourceOfType(id self, SEL, Text name, Text type);
    static Text bundleIdentifierImpl(id self, SEL);
    static Text bundlePath(id self, SEL);
    static Text description(id self, SEL);
};

class NSURL : public Object {
public:
    OBJC_CLASS(NSURL, Object)
    explicit NSURL(Text string);

    const Text& absoluteString() const { return string_; }

private:
    const Text string_;
    static Ref<Object> URLWithString(Class*, SEL, Text string);
    static Text absoluteStringImpl(id self, SEL);
    static Text description(id self, SEL);
};

class UIApplication : public Object {
public:
    OBJC_CLASS(UIApplication, Object)
    UIApplication() = default;

    // Who opens URLs (the browser, the dialler, ...). Its answer is the answer
    // of "openURL:"; without a handler nothing opens a URL (NO).
    static void setOpenURLHandler(std::function<bool(const Text&)> handler);
    // Every URL "openURL:" was given, in order.
    static std::vector<Text> openedURLs();
    static void clearOpenedURLs();

private:
    static Ref<Object> sharedApplication(Class*, SEL);
    static bool openURL(id self, SEL, id url);
};

// ---------------------------------------------------------------- alerts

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
