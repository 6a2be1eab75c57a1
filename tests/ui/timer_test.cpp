/*
 * Drives one-shot, repeating and cancelled timers by moving the test clock and then pumping the
 * main loop. The timers send selectors to a target object, which records what it was called with,
 * and the tests read those records next to the retain counts. A callback can also invalidate its
 * own timer, which is how the repeating case ends.
 */
#include "platform/ui/NSTimer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIView.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts its firings; "tick:" may invalidate the timer from inside.
class TimerTarget : public Object {
public:
    OBJC_CLASS(TimerTarget, Object)
    int ticks = 0, plainTicks = 0;
    int stopAfter = 0;   // 0: never
    // Raw pointers, used for identity checks alone: they hold no reference and so don't disturb
    // the retain counts the tests compare.
    std::vector<Object*> timers;
    std::vector<Object*> userInfos;
    std::vector<bool> validWhileFiring;

private:
    static void tick(id self, SEL, id timer) {
        auto* t = static_cast<TimerTarget*>(self);
        ++t->ticks;
        t->timers.push_back(timer);
        t->userInfos.push_back(send<Ref<Object>>(timer, "userInfo").get());
        t->validWhileFiring.push_back(send<bool>(timer, "isValid"));
        // Runs inside the timer's own firing. ticks is already at least 1 here, so a stopAfter of
        // 0 never matches.
        if (t->ticks == t->stopAfter) send<void>(timer, "invalidate");
    }
    static void plain(id self, SEL) { ++static_cast<TimerTarget*>(self)->plainTicks; }
};
void TimerTarget::setUpClass(Class* c) {
    c->addMethod("tick:", &TimerTarget::tick);
    c->addMethod("showSearch", &TimerTarget::plain);
}

Ref<Object> schedule(double seconds, const Ref<TimerTarget>& target, const char* selector, id userInfo,
                     bool repeats) {
    return send<Ref<Object>>(NSTimer::cls(), "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:",
                             seconds, target, sel_registerName(selector), userInfo, repeats);
}

// The clock moves first, so that a timer due at the new time is met by this pump.
void pass(double seconds) {
    advanceClock(seconds);
    pumpMainLoop();
}

class Timer : public ::testing::Test {
protected:
    void TearDown() override { pumpMainLoop(); }
};

TEST_F(Timer, OneShotFiresOnceWithItselfThenLetsGo) {
    auto target = makeObject<TimerTarget>();
    auto info = makeObject<UIView>();
    Ref<Object> timer = schedule(30, target, "tick:", info.get(), false);
    EXPECT_EQ(target->retainCount(), 2u);   // the timer holds its target

    // Pumping without moving the clock must fire nothing: the timer is still 30 seconds away.
    pumpMainLoop();
    EXPECT_EQ(target->ticks, 0);
    pass(30);
    pass(60);
    ASSERT_EQ(target->ticks, 1);
    EXPECT_EQ(target->timers, (std::vector<Object*>{timer.get()}));
    EXPECT_EQ(target->userInfos, (std::vector<Object*>{info.get()}));
    EXPECT_EQ(target->validWhileFiring, (std::vector<bool>{true}));
    EXPECT_FALSE(send<bool>(timer, "isValid"));
    EXPECT_EQ(target->retainCount(), 1u);   // let go once it fired
    EXPECT_EQ(info->retainCount(), 1u);
    EXPECT_FALSE(send<Ref<Object>>(timer, "userInfo"));
}

TEST_F(Timer, RepeatingFiresEveryIntervalUntilItInvalidatesItself) {
    auto target = makeObject<TimerTarget>();
    target->stopAfter = 3;
    Ref<Object> timer = schedule(10, target, "tick:", nullptr, true);
    // Five intervals pass, but the third tick invalidates the timer, so the count stays at 3.
    for (int i = 0; i < 5; ++i) pass(10);
    EXPECT_EQ(target->ticks, 3);
    EXPECT_FALSE(send<bool>(timer, "isValid"));
}

TEST_F(Timer, InvalidatedBeforeItsTimeNeverFires) {
    auto target = makeObject<TimerTarget>();
    Ref<Object> timer = schedule(20, target, "showSearch", nullptr, false);
    // With both timers scheduled the target has three references: the test's own and one from each
    // timer.
    Ref<Object> other = schedule(20, target, "showSearch", nullptr, false);
    send<void>(timer, "invalidate");
    send<void>(timer, "invalidate");   // twice is harmless
    EXPECT_EQ(target->retainCount(), 2u);   // only the other one holds it now
    pass(40);
    EXPECT_EQ(target->plainTicks, 1);   // the other one, whose selector takes no argument
    EXPECT_EQ(target->retainCount(), 1u);
}

}  // namespace
