/*
 * Runs the advertising at the bottom of the screen, first as a web page named by the stored
 * settings if there is one, otherwise as an ad banner. The delegate starts it through
 * viewDidLoadAfterSettings; after that a timer calls refreshAd:, which takes the page away and
 * adds a banner that is still due. When an ad fails, a page of the service fills in until the next
 * refresh. searchvalue_ says that a banner is still to be made, addCount_ whether it may still be
 * moved, and scheduleRefresh keeps one refresh timer pending at a time. The remaining methods
 * handle the home screen's navigation bar and its way to the search screen.
 */
#include "app/RootViewController.h"

#include "common/Settings.h"
#include "platform/device/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLParts.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/NSTimer.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/UIScreen.h"
#include "platform/web/NSURLRequest.h"

#include <optional>

namespace {

RootViewController* me(id self) { return static_cast<RootViewController*>(self); }

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// A flag the settings request stores as a boolean; a number or "1"/"YES"
// read as the platform's boolForKey: does.
bool storedFlag(const Text& key) {
    // A missing key reads as false. A number counts when it is not 0, a text only when it is "1",
    // "YES" or "true", the last two in any letter case.
    const std::optional<PlistValue> v = defaults().objectForKey(key);
    if (!v) return false;
    if (const std::optional<bool> b = v->boolean()) return *b;
    if (const std::optional<long long> n = v->integer()) return *n != 0;
    const Text t = v->text();
    return t == Text("1") || t.equalsIgnoringCase(Text("YES")) || t.equalsIgnoringCase(Text("true"));
}

// Returned as a plain object, without the delegate's class. Callers check respondsToSelector
// before they send it anything.
Ref<Object> appDelegate() {
    return send<Ref<Object>>(send<Ref<Object>>(UIApplication::cls(), "sharedApplication"), "delegate");
}

// The schemes the own page's links may leave the app with.
const char* const kOutsideSchemes[] = {"http", "https", "itms", "itms-apps"};

// In seconds: how long after a new banner, an own page or a failed ad refreshAd: runs.
constexpr double kBannerRefresh = 13, kOwnPageRefresh = 20, kFailedRefresh = 10;
// Offsets from the bottom of the screen.
constexpr double kBannerFromBottom = 96, kLateBannerFromBottom = 100, kOwnPageFromBottom = 66;
// With its top 66 points above the bottom edge, the page ends 18 points above it: on a screen 568
// points high it covers 502 to 550.
constexpr double kOwnPageHeight = 48;

}  // namespace

// The selector names here are what the delegate, the refresh timer, the banner and the web view
// call, so a renamed entry must be renamed at its senders too.
void RootViewController::setUpClass(Class* c) {
    addAlloc<RootViewController>(c);
    // The four names registered here are the ones the setters at the end pass to
    // object_setInstanceVariable; both sides must agree.
    c->addIvar("text", &RootViewController::text_);
    c->addIvar("textom", &RootViewController::textom_);
    c->addIvar("spinningView", &RootViewController::spinningView_);
    c->addIvar("infoView", &RootViewController::infoView_);

    c->addMethod("viewDidLoadAfterSettings", &RootViewController::viewDidLoadAfterSettings);
    c->addMethod("addAdd:", &RootViewController::addAdd);
    c->addMethod("ShowOwnAdd:", &RootViewController::ShowOwnAdd);
    c->addMethod("refreshAd:", &RootViewController::refreshAd);
    c->addMethod("reloadAd:", &RootViewController::reloadAd);
    c->addMethod("showAd", &RootViewController::showAd);
    c->addMethod("removeAd", &RootViewController::removeAd);
    c->addMethod("GetScreenHeight", &RootViewController::GetScreenHeight);
    c->addMethod("adViewDidReceiveAd:", &RootViewController::adViewDidReceiveAd);
    c->addMethod("adView:didFailToReceiveAdWithError:", &RootViewController::adViewDidFailToReceiveAd);
    c->addMethod("publisherId", &RootViewController::publisherId);
    c->addMethod("useTestAd", &RootViewController::useTestAd);
    c->addMethod("webView:shouldStartLoadWithRequest:navigationType:", &RootViewController::shouldStartLoad);
    c->addMethod("buttonEvent:", &RootViewController::buttonEvent);
    c->addMethod("searchBarSearchButtonClicked:", &RootViewController::searchBarSearchButtonClicked);
    c->addMethod("handleBack:", &RootViewController::handleBack);
    c->addMethod("viewWillAppear:", &RootViewController::viewWillAppear);
    c->addMethod("viewDidLoad", &RootViewController::viewDidLoad);
    c->addMethod("viewDidUnload", &RootViewController::viewDidUnload);
    c->addMethod("viewDidDisappear:", &RootViewController::viewDidDisappear);
    c->addMethod("didReceiveMemoryWarning", &RootViewController::didReceiveMemoryWarning);

    c->addMethod("text", &RootViewController::text);
    c->addMethod("setText:", &RootViewController::setText);
    c->addMethod("textom", &RootViewController::textom);
    c->addMethod("setTextom:", &RootViewController::setTextom);
    c->addMethod("spinningView", &RootViewController::spinningView);
    c->addMethod("setSpinningView:", &RootViewController::setSpinningView);
    c->addMethod("infoView", &RootViewController::infoView);
    c->addMethod("setInfoView:", &RootViewController::setInfoView);
}

RootViewController::~RootViewController() {
    NSLog("dewlloc");
    stopRefresh();
}

// ---------------------------------------------------------------- helpers

void RootViewController::stopRefresh() {
    // The field is emptied before the timer is stopped, so calling this with no timer pending does
    // nothing.
    if (Ref<Object> timer = std::move(refreshTimer_)) send<void>(timer, "invalidate");
}

// Cancels the pending refresh first, so a new delay replaces the old one. The timer is made as a
// repeating one, but refreshAd: stops it on its first run.
void RootViewController::scheduleRefresh(double seconds) {
    stopRefresh();
    refreshTimer_ = send<Ref<Object>>(NSTimer::cls(), "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:",
                                      seconds, static_cast<id>(this), sel_registerName("refreshAd:"), nullptr, true);
}

// The advertising floats above the tabs, in the root navigation controller's view.
Ref<Object> RootViewController::rootNavigationView() const {
    // Null when there is no delegate or it has no navigation controller to offer; the check keeps
    // an unknown selector from being sent.
    Ref<Object> delegate = appDelegate();
    if (!delegate || !respondsToSelector(delegate.get(), "navigationController")) return nullptr;
    return send<Ref<Object>>(send<Ref<Object>>(delegate, "navigationController"), "view");
}

// An address that cannot be parsed is refused. The scheme must equal an entry of the list as a
// whole: a "tel:" link gives false, an "itms-apps:" link true.
bool RootViewController::opensOutside(const Text& url) {
    const std::optional<URLParts> parts = parseURL(url);
    if (!parts) return false;
    for (const char* scheme : kOutsideSchemes)
        if (parts->scheme == Text(scheme)) return true;
    return false;
}

// ---------------------------------------------------------------- advertising

void RootViewController::viewDidLoadAfterSettings(id self, SEL) {
    // Called by the delegate during launch, not by the view system. A stored page goes first and
    // the banner waits for it; without a page the banner comes at once, and with neither nothing
    // is shown.
    auto* s = me(self);
    s->addCount_ = 0;
    defaults().synchronize();
    s->searchvalue_ = storedFlag("searchvalue");
    const Text ownPage = defaults().stringForKey("urlstring2");
    // The next settings request fetches again.
    defaults().setObject(PlistValue(Text::empty()), "urldate");

    if (ownPage.isPresent() && ownPage.length() > 10) {
        send<void>(self, "ShowOwnAdd:", ownPage);
        s->scheduleRefresh(kOwnPageRefresh);   // the banner waits for it
    } else if (s->searchvalue_) {
        // The argument is the banner's top edge: 568 - 96 = 472 on a screen 568 points high.
        send<void>(self, "addAdd:", static_cast<long>(send<double>(self, "GetScreenHeight") - kBannerFromBottom));
        // The banner exists now; left true, the flag would make the next refresh add a second one.
        s->searchvalue_ = false;
    }
}

// Creates the banner with its top edge at y and starts its refresh delay. Exceptions end here in
// the log, so a failure in the advertising does not stop the launch or the timer call it came
// from.
void RootViewController::addAdd(id self, SEL, long y) {
    auto* s = me(self);
    try {
        Ref<AdBannerView> banner = makeObject<AdBannerView>(CGRectMake(0, static_cast<double>(y), kAdBannerSize.width,
                                                                       kAdBannerSize.height));
        s->bannerView_ = banner;
        send<void>(banner, "setAdUnitID:", settings().adUnitIdentifier());
        // The delegate and the root controller are set before the request, so the result of the
        // first load already reaches the callbacks below.
        send<void>(banner, "setDelegate:", self);
        send<void>(banner, "setRootViewController:", self);
        send<void>(s->rootNavigationView(), "addSubview:", banner);
        s->scheduleRefresh(kBannerRefresh);
        // These versions get the banner view but never an ad request.
        const Text version = systemVersion();
        if (version == Text("8.1.1") || version == Text("8.1.2")) return;
        send<void>(banner, "loadRequest:", send<Ref<Object>>(AdRequest::cls(), "request"));
    } catch (const Exception& e) {
        NSLog("loading add errior %@", e.description());
    } catch (const std::exception& e) {
        NSLog("loading add errior %@", Text(std::string(e.what())));
    }
}

// Shows the address in a strip as wide as the banner near the bottom edge. webViewAdd_ keeps the
// strip until refreshAd: removes it, and tells the failure callback that a page is already up.
void RootViewController::ShowOwnAdd(id self, SEL, Text url) {
    auto* s = me(self);
    const double height = send<double>(self, "GetScreenHeight");
    Ref<UIWebView> page =
        makeObject<UIWebView>(CGRectMake(0, height - kOwnPageFromBottom, kAdBannerSize.width, kOwnPageHeight));
    // Not opaque and with a clear background, so the screen below shows through wherever the page
    // paints nothing.
    send<void>(page, "setOpaque:", false);
    send<void>(page, "setBackgroundColor:", send<Ref<Object>>(UIColor::cls(), "clearColor"));
    s->webViewAdd_ = page;
    send<void>(page, "loadHTMLString:baseURL:",
               Text("<html><body style='background-color: transparent'>  Content Here</body></html>"), nullptr);
    // The request replaces the placeholder page.
    send<void>(page, "loadRequest:",
               send<Ref<Object>>(NSURLRequest::cls(), "requestWithURL:",
                                 send<Ref<Object>>(NSURL::cls(), "URLWithString:", url)));
    send<void>(s->rootNavigationView(), "addSubview:", page);
    // May follow the start of the load, because shouldStartLoad answers true for whatever is not a
    // tapped link.
    send<void>(page, "setDelegate:", self);
    send<void>(page, "setUserInteractionEnabled:", true);
}

// Takes the own page away first, then adds a banner that was waiting for it, then stops the timer
// and moves a banner that has stood since launch.
void RootViewController::refreshAd(id self, SEL, id) {
    auto* s = me(self);
    // The move also clears the field, so a later ad failure can put up a new page.
    if (Ref<UIWebView> page = std::move(s->webViewAdd_)) {
        send<void>(page, "removeFromSuperview");
        send<void>(page, "setHidden:", true);
    }
    if (s->searchvalue_) {
        // A banner that had to wait for the page gets its top edge 100 points above the bottom,
        // 468 on a screen 568 points high.
        send<void>(self, "addAdd:", static_cast<long>(send<double>(self, "GetScreenHeight") - kLateBannerFromBottom));
        s->searchvalue_ = false;
        // Above the limit of 9 tested below, so a banner placed here stays where it is.
        s->addCount_ = 10;
    }
    // Also stops the timer addAdd: has just scheduled: every refresh timer fires once.
    s->stopRefresh();
    // Without a banner there is nothing to move, and the count stays as it is.
    if (!s->bannerView_) return;
    // True once for a banner made at launch: the count is 0 at the first refresh and 10 at the
    // next.
    if (s->addCount_ <= 9) {
        // The frame set between begin and commit is animated over one second; starting from the
        // current state avoids a jump if an earlier animation still runs.
        Class* view = UIView::cls();
        send<void>(view, "beginAnimations:context:", Text("MoveAndStrech"), nullptr);
        send<void>(view, "setAnimationDuration:", 1.0);
        send<void>(view, "setAnimationBeginsFromCurrentState:", true);
        send<void>(s->bannerView_, "setFrame:",
                   CGRectMake(0, send<double>(self, "GetScreenHeight") - kBannerFromBottom, kAdBannerSize.width,
                              kAdBannerSize.height));
        send<void>(view, "commitAnimations");
    }
    s->addCount_ += 10;
}

// Loads nothing itself; it only cancels the pending refresh.
void RootViewController::reloadAd(id self, SEL, id) { me(self)->stopRefresh(); }

// The counterpart of removeAd: it ends at once when there is no banner or the banner is visible.
// The flag is read from the defaults again, as it may have changed since launch.
void RootViewController::showAd(id self, SEL) {
    auto* s = me(self);
    if (!s->bannerView_ || !send<bool>(s->bannerView_, "isHidden")) return;
    defaults().synchronize();
    s->searchvalue_ = storedFlag("searchvalue");
    if (s->searchvalue_) send<void>(s->bannerView_, "setHidden:", false);
}

// Hides the banner without discarding it, so showAd can bring it back without creating a new one.
void RootViewController::removeAd(id self, SEL) {
    auto* s = me(self);
    if (s->bannerView_) send<void>(s->bannerView_, "setHidden:", true);
}

// In points. The positions of banner and own page are worked out from this height by subtracting
// the offsets above.
double RootViewController::GetScreenHeight(id, SEL) {
    return send<CGRect>(send<Ref<Object>>(UIScreen::cls(), "mainScreen"), "bounds").size.height;
}

// Leaves the layout alone: addAdd: has already put the banner into the view before its ad arrives.
void RootViewController::adViewDidReceiveAd(id, SEL, id banner) {
    if (send<bool>(banner, "isHidden")) NSLog("Ad hidden");
    NSLog("Ad loaded");
}

void RootViewController::adViewDidFailToReceiveAd(id self, SEL, id, NSError) {
    auto* s = me(self);
    NSLog("ad failed");
    // One fill-in page at a time: while one is up, a further failure only sets the refresh delay
    // again.
    if (!s->webViewAdd_) {
        const Text failedPage = Text("http://") + settings().serviceHost() + "/reklam.aspx?failed=true";
        // The block holds its own reference to the screen, so the screen stays alive until the
        // page is put up.
        performOnMain([screen = Ref<Object>(self), failedPage] { send<void>(screen, "ShowOwnAdd:", failedPage); },
                      false);
    }
    // Replaces whatever delay was running; refreshAd: then removes the page after 10 seconds.
    s->scheduleRefresh(kFailedRefresh);
}

Text RootViewController::publisherId(id, SEL) { return settings().adPublisherIdentifier(); }

bool RootViewController::useTestAd(id, SEL) { return false; }

// The own page stays as it is: a tapped link opens outside the app, and only
// for the web and the store; a link of any other scheme goes nowhere.
bool RootViewController::shouldStartLoad(id, SEL, id, id request, long navigationType) {
    // The page's own first load is not a link tap and goes ahead in the strip; only taps reach the
    // scheme test.
    if (navigationType != UIWebViewNavigationTypeLinkClicked) return true;
    Ref<Object> url = send<Ref<Object>>(request, "URL");
    const Text address = send<Text>(url, "absoluteString");
    if (opensOutside(address))
        send<bool>(send<Ref<Object>>(UIApplication::cls(), "sharedApplication"), "openURL:", url);
    else
        NSLog("link not opened %@", address);
    return false;
}

// ---------------------------------------------------------------- the screen

void RootViewController::buttonEvent(id self, SEL, id) {
    // viewWillAppear has hidden the navigation bar, so it is shown before the push to give the
    // search screen a way back. The screen pushed is the one the delegate keeps, with whatever it
    // holds.
    Ref<Object> navigation = send<Ref<Object>>(self, "navigationController");
    send<void>(navigation, "setNavigationBarHidden:animated:", false, true);
    Ref<Object> delegate = appDelegate();
    if (!delegate || !respondsToSelector(delegate.get(), "searchView")) return;
    send<void>(navigation, "pushViewController:animated:", send<Ref<Object>>(delegate, "searchView"), true);
}

// Only puts the keyboard away; no search starts here.
void RootViewController::searchBarSearchButtonClicked(id, SEL, id bar) { send<bool>(bar, "resignFirstResponder"); }

// Reverses buttonEvent: the bar is hidden again while the search screen is popped.
void RootViewController::handleBack(id self, SEL, id) {
    Ref<Object> navigation = send<Ref<Object>>(self, "navigationController");
    send<void>(navigation, "setNavigationBarHidden:animated:", true, true);
    send<Ref<Object>>(navigation, "popViewControllerAnimated:", true);
}

// Hides the bar at each appearance, so it is also gone when the user came back without handleBack.
void RootViewController::viewWillAppear(id self, SEL sel, bool animated) {
    UIViewController::viewWillAppear(self, sel, animated);
    send<void>(send<Ref<Object>>(self, "navigationController"), "setNavigationBarHidden:", true);
}

// Starts no advertising. That is left to viewDidLoadAfterSettings, so a view that loads a second
// time does not add a second banner.
void RootViewController::viewDidLoad(id self, SEL sel) { UIViewController::viewDidLoad(self, sel); }

void RootViewController::viewDidUnload(id self, SEL sel) { UIViewController::viewDidUnload(self, sel); }

void RootViewController::viewDidDisappear(id self, SEL sel, bool animated) {
    UIViewController::viewDidDisappear(self, sel, animated);
    NSLog("viewdiddissaper");
}

void RootViewController::didReceiveMemoryWarning(id self, SEL sel) { UIViewController::didReceiveMemoryWarning(self, sel); }

// ---------------------------------------------------------------- accessor pairs

Ref<Object> RootViewController::text(id self, SEL) { return me(self)->text_; }
// Sets the field through its registered name, which must match an entry made with addIvar in
// setUpClass; the other three setters work the same way.
void RootViewController::setText(id self, SEL, id label) { object_setInstanceVariable(self, "text", label); }
Ref<Object> RootViewController::textom(id self, SEL) { return me(self)->textom_; }
void RootViewController::setTextom(id self, SEL, id label) { object_setInstanceVariable(self, "textom", label); }
Ref<Object> RootViewController::spinningView(id self, SEL) { return me(self)->spinningView_; }
void RootViewController::setSpinningView(id self, SEL, id view) {
    object_setInstanceVariable(self, "spinningView", view);
}
Ref<Object> RootViewController::infoView(id self, SEL) { return me(self)->infoView_; }
void RootViewController::setInfoView(id self, SEL, id view) { object_setInstanceVariable(self, "infoView", view); }
