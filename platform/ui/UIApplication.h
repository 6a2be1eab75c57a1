// The application object and the opening of URLs.
//
//   +"sharedApplication" "openURL:"                            (UIApplication)
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

#include <functional>
#include <vector>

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

// Makes this family known by name.
void registerApplicationClasses();
