// Views are main-thread objects: the check every view message makes.
#include "platform/ui/UIKit.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Collects what the check reports instead of aborting.
class Violations {
public:
    Violations() {
        setViewThreadViolationHandler([this](SEL sel) {
            std::lock_guard<std::mutex> lock(mu_);
            seen_.emplace_back(sel_getName(sel));
        });
    }
    ~Violations() { setViewThreadViolationHandler(nullptr); }
    std::vector<std::string> seen() const {
        std::lock_guard<std::mutex> lock(mu_);
        return seen_;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> seen_;
};

TEST(ViewThread, AViewMessageOffTheMainThreadIsReported) {
    Violations violations;
    Ref<UIView> tree = makeObject<UIView>();
    Ref<UILabel> label = makeObject<UILabel>();
    send<void>(tree, "addSubview:", label);
    send<void>(label, "setText:", Text("main"));
    EXPECT_TRUE(violations.seen().empty());

    std::thread worker([&] {
        send<Ref<Object>>(tree, "viewWithTag:", 888L);
        send<std::vector<Ref<Object>>>(tree, "subviews");
        send<void>(label, "setText:", Text("worker"));
    });
    worker.join();
    EXPECT_EQ(violations.seen(), (std::vector<std::string>{"viewWithTag:", "subviews", "setText:"}));
}

// The platform lets the last reference go on any thread: a tree freed on a
// worker sends its views no message.
TEST(ViewThread, ReleasingTheLastReferenceElsewhereIsAllowed) {
    Violations violations;
    Ref<UIView> tree = makeObject<UIView>();
    send<void>(tree, "addSubview:", makeObject<UILabel>());
    WeakRef<UIView> weak(tree.get());
    Object* last = tree.leakRef();
    std::thread worker([last, &weak] {
        Ref<UIView> loaded = weak.load();   // a weak load is no message either
        loaded.reset();
        last->release();
    });
    worker.join();
    EXPECT_FALSE(weak.load());
    EXPECT_TRUE(violations.seen().empty());
}

// Without a handler of the test's own the check stops the process, naming
// the message.
TEST(ViewThreadDeathTest, TheDefaultStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Ref<UIView> v = makeObject<UIView>();
    EXPECT_DEATH(std::thread([&] { send<long>(v, "tag"); }).join(), "\"tag\" sent off the main thread");
}

}  // namespace
