/*
 * Shows message bubbles and lets the clock hide them again, checking three views of the same
 * thing: the visible bubbles, the lasting record of messages, and the events sent to the view
 * observer. Time moves only through advanceClock, and pumpMainLoop then runs what has come due.
 */
#include "platform/ui/MessageBubble.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ViewEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Bubble : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBubble::clearShownMessages();
        // The lambda holds the fixture's address, so TearDown must take the observer away before
        // the fixture is destroyed.
        setViewObserver([this](const ViewEvent& e) {
            if (e.kind == ViewEvent::Kind::BubbleShown) events.push_back("shown " + e.text.utf8());
            if (e.kind == ViewEvent::Kind::BubbleHidden) events.push_back("hidden " + e.text.utf8());
        });
    }
    void TearDown() override {
        setViewObserver(nullptr);
        // Twice the showing time outlasts any bubble a test left up, and pumping the loop then
        // hides it, so none reaches the next test.
        advanceClock(2 * MessageBubble::kShowSeconds);
        pumpMainLoop();
        MessageBubble::clearShownMessages();
    }
    std::vector<std::string> events;
};

TEST_F(Bubble, ShowsItsTextThenHidesItselfOnTheClock) {
    Ref<Object> first = send<Ref<Object>>(MessageBubble::cls(), "showMessage:", "No match for 0701");
    // An absent text still makes a bubble, recorded with the empty text.
    Ref<Object> second = send<Ref<Object>>(MessageBubble::cls(), "showMessage:", Text());
    EXPECT_EQ(send<Text>(first, "text"), Text("No match for 0701"));
    EXPECT_EQ(MessageBubble::visibleBubbles().size(), 2u);
    EXPECT_EQ(MessageBubble::shownMessages(), (std::vector<Text>{"No match for 0701", ""}));
    EXPECT_EQ(events, (std::vector<std::string>{"shown No match for 0701", "shown "}));

    advanceClock(MessageBubble::kShowSeconds);
    pumpMainLoop();
    EXPECT_TRUE(MessageBubble::visibleBubbles().empty());
    EXPECT_EQ(events, (std::vector<std::string>{"shown No match for 0701", "shown ", "hidden No match for 0701",
                                                "hidden "}));
    EXPECT_FALSE(send<Ref<Object>>(first, "superview"));
    // The record stays for the host.
    EXPECT_EQ(MessageBubble::shownMessages().size(), 2u);
}

}  // namespace
