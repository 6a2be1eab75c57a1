/*
 * Plays out ad loads without a network. loadRequest asks the delegate for its publisher id,
 * settles the outcome and queues it on the main loop; deliver later records it and tells the
 * delegate. The outcome comes from one process-wide setting shared by all banners, with the
 * environment as fallback. A missing ad unit overrides both.
 */
#include "platform/ads/AdBannerView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UISupport.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// -1 while the host has set nothing: the environment decides.
std::atomic<int> hostOutcome{-1};

// The variable is read once, at the first call that needs it, so changing it later has no effect.
// Just the exact text "failed" selects a failure; unset, "received" or "Failed" all give Received.
AdOutcome environmentOutcome() {
    static const AdOutcome outcome = [] {
        const char* v = std::getenv("RINGVANE_AD_OUTCOME");
        return v && std::strcmp(v, "failed") == 0 ? AdOutcome::Failed : AdOutcome::Received;
    }();
    return outcome;
}

NSError adError(long long code, const char* why) {
    NSError e;
    e.domain = Text(AdErrorDomain);
    e.code = code;
    e.userInfo[NSLocalizedDescriptionKey] = Text(why);
    return e;
}

}  // namespace

void registerAdClasses() {
    AdRequest::cls();
    AdBannerView::cls();
}

// ---------------------------------------------------------------- AdRequest

void AdRequest::setUpClass(Class* c) { c->addClassMethod("request", &AdRequest::request); }

Ref<Object> AdRequest::request(Class*, SEL) { return makeObject<AdRequest>(); }

// ---------------------------------------------------------------- AdBannerView

AdBannerView::AdBannerView(CGPoint origin) : UIView(CGRect{origin, kAdBannerSize}) {}

void AdBannerView::setUpClass(Class* c) {
    c->addMethod("adUnitID", &AdBannerView::adUnitID);
    c->addMethod("setAdUnitID:", &AdBannerView::setAdUnitID);
    c->addMethod("delegate", &AdBannerView::delegate);
    c->addMethod("setDelegate:", &AdBannerView::setDelegate);
    c->addMethod("rootViewController", &AdBannerView::rootViewController);
    c->addMethod("setRootViewController:", &AdBannerView::setRootViewController);
    c->addMethod("loadRequest:", &AdBannerView::loadRequest);
    c->addMethod("hasAd", &AdBannerView::hasAd);
    c->addMethod("publisherId", &AdBannerView::publisherId);
}

// Received is stored as 0 and Failed as 1, so neither can be mistaken for the -1 that means unset.
void AdBannerView::setScriptedOutcome(AdOutcome outcome) { hostOutcome.store(static_cast<int>(outcome)); }

AdOutcome AdBannerView::scriptedOutcome() {
    // Loaded once, so the test and the cast see the same value even if another thread sets the
    // outcome in between.
    const int v = hostOutcome.load();
    return v < 0 ? environmentOutcome() : static_cast<AdOutcome>(v);
}

Text AdBannerView::adUnitID(id self, SEL) { return static_cast<AdBannerView*>(self)->adUnitID_; }
void AdBannerView::setAdUnitID(id self, SEL, Text unit) { static_cast<AdBannerView*>(self)->adUnitID_ = unit; }
Ref<Object> AdBannerView::delegate(id self, SEL) { return static_cast<AdBannerView*>(self)->delegate_.load(); }
void AdBannerView::setDelegate(id self, SEL, id delegate) { static_cast<AdBannerView*>(self)->delegate_ = delegate; }
Ref<Object> AdBannerView::rootViewController(id self, SEL) {
    return static_cast<AdBannerView*>(self)->rootViewController_.load();
}
void AdBannerView::setRootViewController(id self, SEL, id controller) {
    static_cast<AdBannerView*>(self)->rootViewController_ = controller;
}
bool AdBannerView::hasAd(id self, SEL) { return static_cast<AdBannerView*>(self)->hasAd_; }
Text AdBannerView::publisherId(id self, SEL) { return static_cast<AdBannerView*>(self)->publisherId_; }

void AdBannerView::loadRequest(id self, SEL, id request) {
    auto* b = static_cast<AdBannerView*>(self);
    ui::expectKind<AdRequest>(request, "loadRequest:", "an AdRequest");
    // Counted before the ad unit is looked at, so loads that are bound to fail count too.
    ++b->loads_;
    static const SEL publisher = sel_registerName("publisherId");
    // Without a delegate that answers, the id from an earlier load stays in place.
    if (Ref<Object> d = b->delegate_.load(); d && respondsToSelector(d.get(), publisher))
        b->publisherId_ = send<Text>(d, publisher);
    const bool invalid = b->adUnitID_.isEmpty();
    // Fixed now, not at delivery: setting Failed right after this call affects the next load,
    // while this one still ends as it was scripted.
    const AdOutcome outcome = invalid ? AdOutcome::Failed : scriptedOutcome();
    const long long code = invalid ? kAdErrorInvalidRequest : kAdErrorNoFill;
    // The queued block must not keep the banner alive; if the banner is gone by then, the outcome
    // is dropped.
    WeakRef<AdBannerView> weak(b);
    performOnMain(
        [weak, outcome, code] {
            if (Ref<AdBannerView> banner = weak.load()) banner->deliver(outcome, code);
        },
        false);
}

void AdBannerView::deliver(AdOutcome outcome, long long errorCode) {
    static const SEL received = sel_registerName("adViewDidReceiveAd:");
    static const SEL failed = sel_registerName("adView:didFailToReceiveAdWithError:");
    // Set before the delegate is looked up, so hasAd is true even with no delegate and already
    // true inside its callback. A later failed load leaves it true.
    if (outcome == AdOutcome::Received) hasAd_ = true;
    // Loaded at delivery, so a delegate replaced since the load does not hear the outcome; its
    // successor does.
    Ref<Object> d = delegate_.load();
    const SEL sel = outcome == AdOutcome::Received ? received : failed;
    if (!d || !respondsToSelector(d.get(), sel)) return;
    if (outcome == AdOutcome::Received) {
        send<void>(d, sel, static_cast<id>(this));
    } else {
        const NSError error = adError(errorCode, errorCode == kAdErrorInvalidRequest ? "the request names no ad unit"
                                                                                      : "no ad to show");
        send<void>(d, sel, static_cast<id>(this), error);
    }
}
