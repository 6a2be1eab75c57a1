/*
 * Checks when an animated frame change reaches a view: the old frame stays until the duration has
 * passed, then the final one arrives in a single step. The fixture gives each test a new view and
 * gathers frame events, while pass() moves the clock and runs the main loop so that due changes
 * land. Both the block form and the begin/commit form are driven this way.
 */
#include "platform/ui/UIAnimation.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIView.h"
#include "platform/ui/ViewEvent.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

const CGRect kStart = CGRectMake(400, 0, 420, 335);
const CGRect kEnd = CGRectMake(0, 0, 420, 435);

void animate(double seconds, const UIAnimations& animations) {
    send<void, double, UIAnimations>(UIView::cls(), "animateWithDuration:animations:", seconds, animations);
}

CGRect frameOf(const Ref<UIView>& v) { return send<CGRect>(v, "frame"); }

// The clock moves first, so that the loop run after it finds the changes that have come due.
void pass(double seconds) {
    advanceClock(seconds);
    pumpMainLoop();
}

class Animation : public ::testing::Test {
protected:
    void SetUp() override {
        view = makeObject<UIView>(kStart);
        // Set after the view is made, so its starting frame is not recorded. Events are not
        // filtered by view.
        setViewObserver([this](const ViewEvent& e) {
            if (e.kind == ViewEvent::Kind::FrameChanged) frames.push_back(e.frame);
        });
    }
    void TearDown() override {
        setViewObserver(nullptr);
        // Outlasts the longest duration used here, 80 seconds, so no pending change is left for
        // the next test.
        pass(1000);
    }

    Ref<UIView> view;
    std::vector<CGRect> frames;
};

TEST_F(Animation, TheFinalFrameComesAtTheEndOfTheDuration) {
    animate(50, [&] { send<void>(view, "setFrame:", kEnd); });
    pumpMainLoop();
    EXPECT_EQ(frameOf(view), kStart);
    EXPECT_TRUE(frames.empty());
    pass(50);
    EXPECT_EQ(frameOf(view), kEnd);
    // One event means no frames in between were reported.
    EXPECT_EQ(frames, (std::vector<CGRect>{kEnd}));

    // The begin/commit form, with its own duration.
    send<void>(UIView::cls(), "beginAnimations:context:", "MoveAndStretch", nullptr);
    send<void>(UIView::cls(), "setAnimationDuration:", 60.0);
    send<void>(UIView::cls(), "setAnimationBeginsFromCurrentState:", true);
    send<void>(view, "setFrame:", kStart);
    send<void>(UIView::cls(), "commitAnimations");
    pumpMainLoop();
    EXPECT_EQ(frameOf(view), kEnd);
    pass(60);
    EXPECT_EQ(frameOf(view), kStart);
}

TEST_F(Animation, TheLastFrameSetWins) {
    // A later animation replaces a pending one that would end after it.
    animate(80, [&] { send<void>(view, "setFrame:", kEnd); });
    animate(40, [&] { send<void>(view, "setFrame:", CGRectMake(1, 2, 3, 4)); });
    pass(40);
    // This reaches 80 seconds, when the replaced animation would have ended; its frame must not
    // appear.
    pass(40);
    EXPECT_EQ(frameOf(view), CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(frames.size(), 1u);

    // A frame set directly drops what was pending.
    animate(40, [&] { send<void>(view, "setFrame:", kEnd); });
    send<void>(view, "setFrame:", kStart);
    // Had the animated frame still been pending, it would land now and overwrite kStart.
    pass(40);
    EXPECT_EQ(frameOf(view), kStart);
}

TEST_F(Animation, NoDurationNestingAndAThrowingBlock) {
    animate(0, [&] { send<void>(view, "setFrame:", kEnd); });
    // A zero duration applies the frame at once, without running the main loop.
    EXPECT_EQ(frameOf(view), kEnd);

    auto inner = makeObject<UIView>();
    animate(50, [&] {
        send<void>(view, "setFrame:", kStart);
        // The nested call goes by its own duration, not the 50 seconds around it.
        animate(0, [&] { send<void>(inner, "setFrame:", kEnd); });
    });
    EXPECT_EQ(frameOf(inner), kEnd);   // the inner one has no duration
    EXPECT_EQ(frameOf(view), kEnd);
    pass(50);
    EXPECT_EQ(frameOf(view), kStart);

    // What a block set before it threw still arrives; the next frame is not animated.
    EXPECT_THROW(animate(50, [&] {
                     send<void>(view, "setFrame:", kEnd);
                     throw std::runtime_error("block failed");
                 }),
                 std::runtime_error);
    // If the throw had left the animation open, this frame would wait and the check below would
    // fail.
    send<void>(inner, "setFrame:", kStart);
    EXPECT_EQ(frameOf(inner), kStart);
    pass(50);
    EXPECT_EQ(frameOf(view), kEnd);
}

}  // namespace
