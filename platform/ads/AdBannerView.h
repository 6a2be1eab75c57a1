// The advertising banner: a 320 by 50 view that loads an ad for an ad unit
// and tells its delegate whether one came. No network: the outcome of every
// load is scripted, by the host (setScriptedOutcome) or by the environment
// (RINGVANE_AD_OUTCOME = "received" or "failed"; "received" when unset).
//
// The rule: a load's outcome reaches the delegate on a later turn of the main
// run loop, never inside "loadRequest:", as an ad that comes over the network
// would.
//
//   +"request"                                                    (AdRequest)
//   "adUnitID" "setAdUnitID:" "delegate" "setDelegate:" "rootViewController"
//   "setRootViewController:" "loadRequest:" "hasAd" "publisherId"  (AdBannerView)
//
// The delegate (not retained) may answer, each optional:
//   "adViewDidReceiveAd:"                   void (id banner)
//   "adView:didFailToReceiveAdWithError:"   void (id banner, NSError error)
//   "publisherId"                           Text — asked at every load
// A load without an ad unit fails (kAdErrorInvalidRequest) whatever is scripted.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIView.h"

inline constexpr CGSize kAdBannerSize{320, 50};

inline constexpr const char* AdErrorDomain = "AdErrorDomain";
inline constexpr long long kAdErrorInvalidRequest = 0;
inline constexpr long long kAdErrorNoFill = 1;

enum class AdOutcome { Received, Failed };

class AdRequest : public Object {
public:
    OBJC_CLASS(AdRequest, Object)
    AdRequest() = default;

private:
    static Ref<Object> request(Class*, SEL);
};

class AdBannerView : public UIView {
public:
    OBJC_CLASS(AdBannerView, UIView)
    // The banner's size whatever the frame says.
    explicit AdBannerView(CGPoint origin);
    explicit AdBannerView(CGRect frame) : AdBannerView(frame.origin) {}

    // What the next loads end with, for every banner.
    static void setScriptedOutcome(AdOutcome outcome);
    static AdOutcome scriptedOutcome();

    // Loads asked for so far.
    long loadCount() const { return loads_; }

private:
    Text adUnitID_;
    WeakRef<Object> delegate_;
    WeakRef<Object> rootViewController_;
    Text publisherId_;
    bool hasAd_ = false;
    long loads_ = 0;

    void deliver(AdOutcome outcome, long long errorCode);

    static Text adUnitID(id self, SEL);
    static void setAdUnitID(id self, SEL, Text unit);
    static Ref<Object> delegate(id self, SEL);
    static void setDelegate(id self, SEL, id delegate);
    static Ref<Object> rootViewController(id self, SEL);
    static void setRootViewController(id self, SEL, id controller);
    static void loadRequest(id self, SEL, id request);
    static bool hasAd(id self, SEL);
    static Text publisherId(id self, SEL);
};

// Makes the classes of this part known by name.
void registerAdClasses();
