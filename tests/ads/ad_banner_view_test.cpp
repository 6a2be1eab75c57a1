/*
 * Checks when and how an ad banner reports the result of a load to its delegate. The publisher id
 * is asked for inside loadRequest:, while the outcome arrives only once the main loop is pumped.
 * The outcome is scripted through a static setter, so it outlasts a single test and is set before
 * each load.
 */
#include "platform/ads/AdBannerView.h"

#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class BannerDelegate : public Object {
public:
    OBJC_CLASS(BannerDelegate, Object)
    std::vector<std::string> events;

private:
    static void received(id self, SEL, id) { static_cast<BannerDelegate*>(self)->events.push_back("received"); }
    static void failed(id self, SEL, id, NSError e) {
        static_cast<BannerDelegate*>(self)->events.push_back("failed " + std::to_string(e.code));
    }
    // Logs the question too, so the tests can see that it comes before the outcome.
    static Text publisherId(id self, SEL) {
        static_cast<BannerDelegate*>(self)->events.push_back("asked for the publisher");
        return Text("pub-123");
    }
};

void BannerDelegate::setUpClass(Class* c) {
    c->addMethod("adViewDidReceiveAd:", &BannerDelegate::received);
    c->addMethod("adView:didFailToReceiveAdWithError:", &BannerDelegate::failed);
    c->addMethod("publisherId", &BannerDelegate::publisherId);
}

// Holds references to both objects, so the banner outlives load() and can still be queried.
struct Loaded {
    Ref<AdBannerView> banner;
    Ref<BannerDelegate> delegate;
    std::vector<std::string> duringLoad;   // what the delegate heard inside loadRequest:
};

// Runs one whole load; the unit and the delegate must be in place before loadRequest: is sent.
Loaded load(AdOutcome outcome, const char* unit) {
    AdBannerView::setScriptedOutcome(outcome);
    Loaded l{makeObject<AdBannerView>(CGRectMake(0, 472, 100, 10)), makeObject<BannerDelegate>(), {}};
    send<void>(l.banner, "setAdUnitID:", Text(unit));
    send<void>(l.banner, "setDelegate:", l.delegate);
    send<void>(l.banner, "loadRequest:", send<Ref<Object>>(AdRequest::cls(), "request"));
    // Copied before the pump, so anything delivered too early would show up here.
    l.duringLoad = l.delegate->events;
    pumpMainLoop();
    return l;
}

TEST(AdBannerView, OutcomesReachTheDelegateOnTheMainLoop) {
    struct Case {
        AdOutcome outcome;
        const char* unit;
        const char* event;
        bool hasAd;
    } cases[] = {
        {AdOutcome::Received, "unit-1", "received", true},
        {AdOutcome::Failed, "unit-1", "failed 1", false},
        {AdOutcome::Received, "", "failed 0", false},   // no ad unit: an invalid request
    };
    for (const auto& c : cases) {
        Loaded l = load(c.outcome, c.unit);
        EXPECT_EQ(l.duringLoad, (std::vector<std::string>{"asked for the publisher"})) << c.event;
        EXPECT_EQ(l.delegate->events, (std::vector<std::string>{"asked for the publisher", c.event}));
        EXPECT_EQ(send<bool>(l.banner, "hasAd"), c.hasAd) << c.event;
        EXPECT_EQ(send<Text>(l.banner, "publisherId"), Text("pub-123"));
        // The banner was made 100 by 10 and takes the size 320 by 50, keeping its origin at (0,
        // 472).
        EXPECT_EQ(send<CGRect>(l.banner, "frame"), CGRectMake(0, 472, 320, 50));
    }
}

TEST(AdBannerView, AGoneBannerTellsNobody) {
    AdBannerView::setScriptedOutcome(AdOutcome::Received);
    auto delegate = makeObject<BannerDelegate>();
    {
        // The block holds the only reference the test has to the banner, so it is gone before the
        // loop is pumped and the pending outcome is never delivered.
        auto banner = makeObject<AdBannerView>(CGPoint{0, 0});
        send<void>(banner, "setAdUnitID:", Text("unit-1"));
        send<void>(banner, "setDelegate:", delegate);
        send<void>(banner, "loadRequest:", send<Ref<Object>>(AdRequest::cls(), "request"));
    }
    pumpMainLoop();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"asked for the publisher"}));
}

TEST(AdBannerView, TheEnvironmentScriptsTheOutcomeUntilTheHostDoes) {
    // The threadsafe style starts the test binary anew for the child, so no outcome set by an
    // earlier test hides the environment's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set in the child process only. Exit code 0 requires both halves: the
    // environment's outcome is read first, then the host's setting replaces it.
    EXPECT_EXIT(
        {
            setenv("RINGVANE_AD_OUTCOME", "failed", 1);
            const bool fromEnvironment = AdBannerView::scriptedOutcome() == AdOutcome::Failed;
            AdBannerView::setScriptedOutcome(AdOutcome::Received);
            std::exit(fromEnvironment && AdBannerView::scriptedOutcome() == AdOutcome::Received ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
