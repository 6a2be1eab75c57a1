// The home screen: the first screen of the root navigation controller, over
// which the tab bar is pushed, and the owner of the app's advertising — the
// SDK's 320 by 50 banner and the service's own advertising page. Both float
// in the root navigation controller's view, above every tab.
//
// The rule: at most one refresh timer is pending, and every refresh stops
// it; so each timer fires once, and the sequences stay as they are set up at
// launch (own page for 20 s, then the banner; the banner alone; a failed ad
// replaced by the service's page for 10 s). A link tapped in the own page
// goes to the system only for the web and the store's schemes. Everything
// here runs on the main thread.
//
//   +"alloc" "viewDidLoadAfterSettings" "addAdd:" "ShowOwnAdd:" "refreshAd:"
//   "reloadAd:" "showAd" "removeAd" "GetScreenHeight" "adViewDidReceiveAd:"
//   "adView:didFailToReceiveAdWithError:" "publisherId" "useTestAd"
//   "webView:shouldStartLoadWithRequest:navigationType:" "buttonEvent:"
//   "searchBarSearchButtonClicked:" "handleBack:" "viewWillAppear:" "viewDidLoad"
//   "viewDidUnload" "viewDidDisappear:" "didReceiveMemoryWarning"
//   accessor pairs "text" "textom" "spinningView" "infoView"
#pragma once

#include "platform/ads/AdBannerView.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"
#include "platform/web/UIWebView.h"

class RootViewController : public UIViewController {
public:
    OBJC_CLASS(RootViewController, UIViewController)
    RootViewController() = default;
    ~RootViewController() override;   // "dewlloc"

    // The schemes a link tapped in the own page may be handed to the system
    // with: the web's and the store's.
    static bool opensOutside(const Text& url);

private:
    // Interface-file outlets.
    Ref<UILabel> text_, textom_;
    Ref<UIActivityIndicatorView> spinningView_;
    Ref<UIView> infoView_;

    Ref<AdBannerView> bannerView_;
    Ref<Object> refreshTimer_;   // NSTimer; none while no refresh is pending
    long addCount_ = 0;          // the banner moves only while this is 9 or less
    // One home screen per app: these are the app's advertising state.
    bool searchvalue_ = false;   // a banner is still to be created
    Ref<UIWebView> webViewAdd_;  // the own page on show, or none

    void stopRefresh();
    void scheduleRefresh(double seconds);
    Ref<Object> rootNavigationView() const;

    static void viewDidLoadAfterSettings(id self, SEL);
    static void addAdd(id self, SEL, long y);
    static void ShowOwnAdd(id self, SEL, Text url);
    static void refreshAd(id self, SEL, id timer);
    static void reloadAd(id self, SEL, id sender);
    static void showAd(id self, SEL);
    static void removeAd(id self, SEL);
    static double GetScreenHeight(id self, SEL);
    static void adViewDidReceiveAd(id self, SEL, id banner);
    static void adViewDidFailToReceiveAd(id self, SEL, id banner, NSError error);
    static Text publisherId(id self, SEL);
    static bool useTestAd(id self, SEL);
    static bool shouldStartLoad(id self, SEL, id webView, id request, long navigationType);
    static void buttonEvent(id self, SEL, id sender);
    static void searchBarSearchButtonClicked(id self, SEL, id bar);
    static void handleBack(id self, SEL, id sender);
    static void viewWillAppear(id self, SEL sel, bool animated);
    static void viewDidLoad(id self, SEL sel);
    static void viewDidUnload(id self, SEL sel);
    static void viewDidDisappear(id self, SEL sel, bool animated);
    static void didReceiveMemoryWarning(id self, SEL sel);

    static Ref<Object> text(id self, SEL);
    static void setText(id self, SEL, id label);
    static Ref<Object> textom(id self, SEL);
    static void setTextom(id self, SEL, id label);
    static Ref<Object> spinningView(id self, SEL);
    static void setSpinningView(id self, SEL, id view);
    static Ref<Object> infoView(id self, SEL);
    static void setInfoView(id self, SEL, id view);
};
