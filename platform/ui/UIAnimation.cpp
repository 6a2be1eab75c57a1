#include "platform/ui/UIAnimation.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The platform's duration for an animation that names none.
constexpr double kDefaultDuration = 0.2;

struct OpenAnimation {
    double duration = kDefaultDuration;
    std::vector<std::pair<Ref<Object>, CGRect>> frames;
};

// Open animations belong to the thread that opened them (the main thread).
thread_local std::vector<OpenAnimation> openAnimations;

struct Pending {
    std::uint64_t animation;
    Ref<Object> view;   // held until the frame is set, as the platform holds animated views
    CGRect frame;
};

// Frames waiting for their animation's end, by view. Allocated once and
// never freed, so nothing is released while statics are torn down.
struct PendingFrames {
    std::mutex mu;
    std::unordered_map<const Object*, Pending> byView;
    std::uint64_t nextAnimation = 1;
    std::atomic<bool> any{false};   // lets setFrame: skip the lock while nothing waits
};

PendingFrames& pending() {
    static PendingFrames* const p = new PendingFrames;
    return *p;
}

// Sets the frames for real, also when an outer animation is open (an inner
// animation of duration 0 inside it).
void applyFrames(std::vector<std::pair<Ref<Object>, CGRect>> frames) {
    struct SetAside {
        std::vector<OpenAnimation> outer;
        SetAside() { outer.swap(openAnimations); }
        ~SetAside() { outer.swap(openAnimations); }
    } setAside;
    for (const auto& [view, frame] : frames) send<void>(view, "setFrame:", frame);
}

void finish(std::uint64_t animation) {
    std::vector<std::pair<Ref<Object>, CGRect>> due;
    {
        PendingFrames& p = pending();
        std::lock_guard lock(p.mu);
        for (auto it = p.byView.begin(); it != p.byView.end();) {
            if (it->second.animation == animation) {
                due.emplace_back(std::move(it->second.view), it->second.frame);
                it = p.byView.erase(it);
            } else {
                ++it;
            }
        }
        p.any = !p.byView.empty();
    }
    applyFrames(std::move(due));
}

void commit(OpenAnimation a) {
    if (a.frames.empty()) return;
    if (!(a.duration > 0)) {
        applyFrames(std::move(a.frames));
        return;
    }
    PendingFrames& p = pending();
    std::uint64_t animation;
    {
        std::lock_guard lock(p.mu);
        animation = p.nextAnimation++;
        for (auto& [view, frame] : a.frames) {
            const Object* key = view.get();
            p.byView.insert_or_assign(key, Pending{animation, std::move(view), frame});
        }
        p.any = true;
    }
    scheduleTimer(a.duration, false, [animation] { finish(animation); });
}

void animateWithDurationAnimations(Class*, SEL, double duration, UIAnimations animations) {
    openAnimations.push_back(OpenAnimation{duration, {}});
    try {
        if (animations) animations();
    } catch (...) {
        OpenAnimation a = std::move(openAnimations.back());
        openAnimations.pop_back();
        commit(std::move(a));
        throw;
    }
    OpenAnimation a = std::move(openAnimations.back());
    openAnimations.pop_back();
    commit(std::move(a));
}

// The name and context identify an animation to its delegate; nothing here
// has a delegate, so they are not kept.
void beginAnimationsContext(Class*, SEL, Text, id) { openAnimations.push_back(OpenAnimation{}); }

void setAnimationDuration(Class*, SEL, double duration) {
    if (!openAnimations.empty()) openAnimations.back().duration = duration;
}

// Without in-between states, every animation starts from the current state.
void setAnimationBeginsFromCurrentState(Class*, SEL, bool) {}

void commitAnimations(Class*, SEL) {
    if (openAnimations.empty()) return;
    OpenAnimation a = std::move(openAnimations.back());
    openAnimations.pop_back();
    commit(std::move(a));
}

}  // namespace

void addAnimationMethods(Class* viewClass) {
    viewClass->addClassMethod("animateWithDuration:animations:", &animateWithDurationAnimations);
    viewClass->addClassMethod("beginAnimations:context:", &beginAnimationsContext);
    viewClass->addClassMethod("setAnimationDuration:", &setAnimationDuration);
    viewClass->addClassMethod("setAnimationBeginsFromCurrentState:", &setAnimationBeginsFromCurrentState);
    viewClass->addClassMethod("commitAnimations", &commitAnimations);
}

bool deferAnimatedFrame(id view, CGRect frame) {
    if (!openAnimations.empty()) {
        openAnimations.back().frames.emplace_back(Ref<Object>(view), frame);
        return true;
    }
    PendingFrames& p = pending();
    if (!p.any.load()) return false;
    Ref<Object> dropped;   // released outside the lock
    {
        std::lock_guard lock(p.mu);
        auto it = p.byView.find(view);
        if (it != p.byView.end()) {
            dropped = std::move(it->second.view);
            p.byView.erase(it);
        }
        p.any = !p.byView.empty();
    }
    return false;
}
