/*
 * Shows one web page as a screen. The initialiser stores the address, the first request for the
 * view builds the web view, and viewDidLoad then sends it the address, so the web view must exist
 * by that time. The address is read for loading only there: a later "setUrl:" changes what "url"
 * answers but starts no load.
 */
#include "platform/web/SettingsKitWebViewController.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"

namespace {
SettingsKitWebViewController* kit(id self) { return static_cast<SettingsKitWebViewController*>(self); }
}  // namespace

void SettingsKitWebViewController::setUpClass(Class* c) {
    addAlloc<SettingsKitWebViewController>(c);
    c->addMethod("initWithFile:key:", &SettingsKitWebViewController::initWithFileKey);
    c->addMethod("url", &SettingsKitWebViewController::url);
    c->addMethod("setUrl:", &SettingsKitWebViewController::setUrl);
    c->addMethod("webView", &SettingsKitWebViewController::webView);
    c->addMethod("loadView", &SettingsKitWebViewController::loadView);
    c->addMethod("viewDidLoad", &SettingsKitWebViewController::viewDidLoad);
    c->addMethod("webView:shouldStartLoadWithRequest:navigationType:", &SettingsKitWebViewController::shouldStartLoad);
}

// The settings entry gives the page's address as its file.
Ref<Object> SettingsKitWebViewController::initWithFileKey(id self, SEL, Text file, Text key) {
    kit(self)->url_ = std::move(file);
    // The entry's key serves as the screen's title and is not kept in a field here.
    send<void>(self, "setTitle:", key);
    return Ref<Object>(self);
}

Text SettingsKitWebViewController::url(id self, SEL) { return kit(self)->url_; }
void SettingsKitWebViewController::setUrl(id self, SEL, Text url) { kit(self)->url_ = std::move(url); }

Ref<Object> SettingsKitWebViewController::webView(id self, SEL) {
    // Sent for its effect: asking for the view runs loadView if it has not run yet, and before
    // that webView_ is null.
    send<Ref<Object>>(self, "view");
    return kit(self)->webView_;
}

void SettingsKitWebViewController::loadView(id self, SEL) {
    const CGRect screen = send<CGRect>(send<Ref<Object>>(UIScreen::cls(), "mainScreen"), "bounds");
    kit(self)->webView_ = makeObject<UIWebView>(screen);
    send<void>(kit(self)->webView_, "setScalesPageToFit:", true);
    // Set before any load starts, so the very first page already passes through shouldStartLoad.
    send<void>(kit(self)->webView_, "setDelegate:", self);
    send<void>(self, "setView:", kit(self)->webView_);
}

void SettingsKitWebViewController::viewDidLoad(id self, SEL sel) {
    UIViewController::viewDidLoad(self, sel);
    // Without an address the screen keeps its web view but asks for no page.
    if (kit(self)->url_.isEmpty()) return;
    Ref<Object> request = send<Ref<Object>>(NSURLRequest::cls(), "requestWithURL:", makeObject<NSURL>(kit(self)->url_));
    send<void>(kit(self)->webView_, "loadRequest:", request);
}

bool SettingsKitWebViewController::shouldStartLoad(id, SEL, id, id request, long) {
    auto* r = dynamic_cast<NSURLRequest*>(request);
    // A request of an unexpected kind is let through, since there is no address to judge it by.
    if (!r || !schemeOfURL(r->url()).equals(Text("mailto"))) return true;
    send<bool>(send<Ref<Object>>(UIApplication::cls(), "sharedApplication"), "openURL:", makeObject<NSURL>(r->url()));
    // Refusing keeps the current page in place; the answer from "openURL:" makes no difference to
    // that.
    return false;
}
