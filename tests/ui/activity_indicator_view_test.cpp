/*
 * Checks how a spinner's visibility follows its running state, and how its size follows its style.
 * The first test turns view events into words and compares their order, then looks at the
 * visibility flag when it is set by hand or when hiding on stop is switched off. The second reads
 * the frame back after each sizeToFit.
 */
#include "platform/ui/UIActivityIndicatorView.h"

#include "platform/ui/ViewEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool hidden(const Ref<UIActivityIndicatorView>& v) { return send<bool>(v, "isHidden"); }

TEST(ActivityIndicator, HidesWhileStoppedAndReportsStartAndStop) {
    std::vector<std::string> events;
    setViewObserver([&](const ViewEvent& e) {
        if (e.kind == ViewEvent::Kind::ActivityStarted) events.push_back("started");
        if (e.kind == ViewEvent::Kind::ActivityStopped) events.push_back("stopped");
        if (e.kind == ViewEvent::Kind::HiddenChanged) events.push_back(e.hidden ? "hidden" : "shown");
    });
    auto spinner = makeObject<UIActivityIndicatorView>(CGRectMake(20, 20, 15, 15));
    EXPECT_TRUE(hidden(spinner));   // a new one is stopped
    // Drops whatever creating the spinner reported, so the list below begins with the first
    // startAnimating.
    events.clear();

    send<void>(spinner, "startAnimating");
    send<void>(spinner, "startAnimating");   // already spinning: nothing new
    EXPECT_TRUE(send<bool>(spinner, "isAnimating"));
    send<void>(spinner, "stopAnimating");
    // Visibility changes are reported before the start or stop that caused them, and two starts
    // give a single pair.
    EXPECT_EQ(events, (std::vector<std::string>{"shown", "started", "hidden", "stopped"}));

    // Shown again by hand, it stays stopped and visible.
    send<void>(spinner, "setHidden:", false);
    EXPECT_FALSE(send<bool>(spinner, "isAnimating"));
    EXPECT_FALSE(hidden(spinner));

    // Without hiding when stopped, stopping leaves it visible.
    send<void>(spinner, "setHidesWhenStopped:", false);
    send<void>(spinner, "startAnimating");
    send<void>(spinner, "stopAnimating");
    EXPECT_FALSE(hidden(spinner));
    send<void>(spinner, "setHidesWhenStopped:", true);
    // Switching the setting back on hides a spinner that is already stopped, with no further stop.
    EXPECT_TRUE(hidden(spinner));
    // The observer refers to the local events list, so it has to go before the test returns.
    setViewObserver(nullptr);
}

TEST(ActivityIndicator, SizeToFitTakesTheStyleSize) {
    auto spinner = makeObject<UIActivityIndicatorView>(CGRectMake(20, 20, 15, 15));
    send<void>(spinner, "sizeToFit");
    EXPECT_EQ(send<CGRect>(spinner, "frame"), CGRectMake(20, 20, 20, 20));
    send<void>(spinner, "setActivityIndicatorViewStyle:", UIActivityIndicatorViewStyleWhiteLarge);
    send<void>(spinner, "sizeToFit");
    // Only the size changes, from 20 by 20 to 37 by 37; the origin stays at 20, 20.
    EXPECT_EQ(send<CGRect>(spinner, "frame"), CGRectMake(20, 20, 37, 37));
}

}  // namespace
