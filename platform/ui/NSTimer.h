// Timers as objects: a scheduled timer sends its selector to its target on
// the main run loop, after its interval on the clock and, when repeating,
// every interval after that. The selector gets the timer when it takes an
// argument ("searchContact:") and nothing when it takes none ("showSearch").
//
// The rule: the run loop holds a scheduled timer, and the timer holds its
// target and user information, until it is invalidated; a one-shot timer
// invalidates itself once its fire method has returned. So a target lives at
// least as long as the timers aimed at it.
//
//   +"scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:"
//   "invalidate" "isValid" "userInfo"                         (NSTimer)
//
// The selector travels as a SEL: send<Ref<Object>>(NSTimer::cls(), "sched…",
// 0.2, target, sel_registerName("showSearch"), nullptr, false).
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/objc/Runtime.h"

#include <atomic>
#include <mutex>

class NSTimer : public Object {
public:
    OBJC_CLASS(NSTimer, Object)
    NSTimer(double interval, id target, SEL selector, id userInfo, bool repeats);

private:
    const double interval_;
    const SEL selector_;
    const bool repeats_;
    std::atomic<bool> valid_{true};
    std::mutex mu_;
    TimerId timer_ = 0;        // guarded by mu_
    Ref<Object> target_;       // guarded by mu_; released by invalidate
    Ref<Object> userInfo_;     // guarded by mu_; released by invalidate

    void schedule();
    void fire();
    void stop();

    static Ref<Object> scheduledTimer(Class*, SEL, double interval, id target, SEL selector, id userInfo,
                                      bool repeats);
    static void invalidate(id self, SEL);
    static bool isValid(id self, SEL);
    static Ref<Object> userInfo(id self, SEL);
};

// Makes this family known by name.
void registerTimerClasses();
