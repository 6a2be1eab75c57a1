/*
 * Turns a target and selector into a timer on the run loop. The class method builds the object,
 * and schedule() hands the run loop a callback that holds a reference, so the caller need not keep
 * the timer. A firing copies the target under the lock but sends the action outside it. Both
 * invalidate and the end of a one-shot firing go through stop(), after which valid_ never becomes
 * true again.
 */
#include "platform/ui/NSTimer.h"

#include "platform/ui/UIAction.h"

void registerTimerClasses() { NSTimer::cls(); }

NSTimer::NSTimer(double interval, id target, SEL selector, id userInfo, bool repeats)
    : interval_(interval),
      selector_(ui::checkedAction(selector, "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:")),
      repeats_(repeats),
      target_(target),
      userInfo_(userInfo) {}

void NSTimer::setUpClass(Class* c) {
    c->addClassMethod("scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", &NSTimer::scheduledTimer);
    c->addMethod("invalidate", &NSTimer::invalidate);
    c->addMethod("isValid", &NSTimer::isValid);
    c->addMethod("userInfo", &NSTimer::userInfo);
}

Ref<Object> NSTimer::scheduledTimer(Class*, SEL, double interval, id target, SEL selector, id userInfo,
                                    bool repeats) {
    if (!target) raise("NSInvalidArgumentException", "scheduledTimerWithTimeInterval: no target");
    auto t = makeObject<NSTimer>(interval, target, selector, userInfo, repeats);
    t->schedule();
    return t;
}

// Under the lock, so that an invalidate racing the first firing finds the
// run loop's timer id.
void NSTimer::schedule() {
    std::lock_guard lock(mu_);
    Ref<NSTimer> self(this);
    timer_ = scheduleTimer(interval_, repeats_, [self] { self->fire(); });
}

void NSTimer::fire() {
    // A callback that arrives after stop() ends here, before it looks for the target that stop()
    // gave up.
    if (!valid_.load()) return;
    Ref<Object> target;
    {
        std::lock_guard lock(mu_);
        target = target_;
    }
    Ref<NSTimer> keep(this);   // the fire method may drop the last other reference
    // A destructor does this so that a one-shot timer also ends when the action throws. It is
    // declared after keep, so it runs while the timer is still held.
    struct OneShotEnd {
        NSTimer* t;
        ~OneShotEnd() {
            if (!t->repeats_) t->stop();
        }
    } end{this};
    ui::sendAction(target.get(), selector_, this);
}

void NSTimer::stop() {
    valid_.store(false);
    TimerId timer;
    Ref<Object> target, userInfo;   // released outside the lock: a dealloc may schedule timers
    {
        std::lock_guard lock(mu_);
        // Swapping in 0 makes a second stop() harmless, as when a one-shot timer's action
        // invalidates it.
        timer = std::exchange(timer_, 0);
        target = std::move(target_);
        userInfo = std::move(userInfo_);
    }
    if (timer) cancelTimer(timer);
}

void NSTimer::invalidate(id self, SEL) { static_cast<NSTimer*>(self)->stop(); }
bool NSTimer::isValid(id self, SEL) { return static_cast<NSTimer*>(self)->valid_.load(); }

Ref<Object> NSTimer::userInfo(id self, SEL) {
    auto* t = static_cast<NSTimer*>(self);
    std::lock_guard lock(t->mu_);
    return t->userInfo_;
}

