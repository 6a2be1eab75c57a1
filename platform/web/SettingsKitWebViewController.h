// The settings-screen kit's web page screen: a screen whose view is a web
// view showing the page a settings entry links to.
//
// The rule: the screen is its web view's delegate, and its request handler
// is the class's own "webView:shouldStartLoadWithRequest:navigationType:",
// so an app changes how the kit's pages load by replacing that one method
// (MSHookMessageEx); the kit's own handler hands "mailto:" links to the
// system and lets everything else load.
//
//   +"alloc" "initWithFile:key:" "url" "setUrl:" "webView"
//   "webView:shouldStartLoadWithRequest:navigationType:"
//                                            (SettingsKitWebViewController)
#pragma once

#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIViewController.h"
#include "platform/web/UIWebView.h"

class SettingsKitWebViewController : public UIViewController {
public:
    OBJC_CLASS(SettingsKitWebViewController, UIViewController)
    SettingsKitWebViewController() = default;

private:
    Text url_;
    Ref<UIWebView> webView_;

    static Ref<Object> initWithFileKey(id self, SEL, Text file, Text key);
    static Text url(id self, SEL);
    static void setUrl(id self, SEL, Text url);
    static Ref<Object> webView(id self, SEL);
    static void loadView(id self, SEL);
    static void viewDidLoad(id self, SEL);
    static bool shouldStartLoad(id self, SEL, id webView, id request, long navigationType);
};
