// The screen, bundles (folders on disk) and URLs.
//
//   +"mainScreen" "bounds"                                     (UIScreen)
//   +"bundleWithPath:" +"mainBundle" "pathForResource:ofType:"
//   "bundleIdentifier" "bundlePath"                            (NSBundle)
//   +"URLWithString:" "absoluteString"                         (NSURL)
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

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

// Makes this family known by name.
void registerScreenClasses();
