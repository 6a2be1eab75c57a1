// Reference counts, the dispatched dealloc (also replaced), and zeroing weak
// references under a concurrent last release.
#include "platform/objc/Runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class LBox : public Object {
public:
    OBJC_CLASS(LBox, Object)
    static std::atomic<int> destroyed;
    ~LBox() override { destroyed.fetch_add(1); }
};
std::atomic<int> LBox::destroyed{0};
void LBox::setUpClass(Class* c) {
    c->addMethod("value", +[](id, SEL) { return 42L; });
}

// Kept alive by the replaced dealloc below: the one for LKeep frees, the one
// for LKeepForever declines, as the library does for its call views.
class LKeep : public Object {
public:
    OBJC_CLASS(LKeep, Object)
    static std::atomic<int> destroyed;
    ~LKeep() override { destroyed.fetch_add(1); }
};
std::atomic<int> LKeep::destroyed{0};
void LKeep::setUpClass(Class*) {}

class LKeepForever : public LKeep {
public:
    OBJC_CLASS(LKeepForever, LKeep)
};
void LKeepForever::setUpClass(Class*) {}

void (*originalDealloc)(id, SEL);
std::vector<id> deallocSeen;
void keepingDealloc(id self, SEL sel) {
    deallocSeen.push_back(self);
    if (className(self) != Text("LKeepForever")) originalDealloc(self, sel);
}

TEST(Lifetime, CountsAndTheLastRelease) {
    const int before = LBox::destroyed.load();
    LBox* box = new LBox;
    EXPECT_EQ(box->retainCount(), 1u);
    box->retain();
    EXPECT_EQ(box->retainCount(), 2u);
    {
        Ref<LBox> strong(box);          // retains
        Ref<LBox> copy = strong;        // retains
        Ref<Object> base = std::move(copy);
        EXPECT_EQ(box->retainCount(), 4u);
    }
    EXPECT_EQ(box->retainCount(), 2u);
    box->release();
    EXPECT_EQ(LBox::destroyed.load(), before);
    Ref<LBox> last = Ref<LBox>::adopt(box);
    WeakRef<LBox> weak(last);
    EXPECT_EQ(weak.load().get(), box);
    last.reset();
    EXPECT_EQ(LBox::destroyed.load(), before + 1);
    EXPECT_FALSE(weak.load());
}

TEST(Lifetime, ReplacedDeallocRunsAndMayDeclineToFree) {
    if (!originalDealloc) MSHookMessageEx(LKeep::cls(), "dealloc", &keepingDealloc, &originalDealloc);
    ASSERT_NE(originalDealloc, nullptr);   // NSObject's, inherited
    const int before = LKeep::destroyed.load();
    const std::size_t seen = deallocSeen.size();

    Ref<LKeep> freed = makeObject<LKeep>();
    LKeep* freedAddress = freed.get();
    freed.reset();
    ASSERT_EQ(deallocSeen.size(), seen + 1);
    EXPECT_EQ(deallocSeen[seen], freedAddress);
    EXPECT_EQ(LKeep::destroyed.load(), before + 1);

    Ref<LKeepForever> kept = makeObject<LKeepForever>();
    LKeepForever* keptAddress = kept.get();
    WeakRef<LKeepForever> weak(kept);
    kept.reset();
    ASSERT_EQ(deallocSeen.size(), seen + 2);
    EXPECT_EQ(deallocSeen[seen + 1], keptAddress);
    EXPECT_EQ(LKeep::destroyed.load(), before + 1);   // still in memory
    EXPECT_TRUE(keptAddress->isDeallocating());
    EXPECT_EQ(keptAddress->retainCount(), 0u);
    EXPECT_FALSE(weak.load());
    // Messages still reach it; a retain and release do not start dealloc again.
    EXPECT_EQ(className(keptAddress), Text("LKeepForever"));
    keptAddress->retain();
    keptAddress->release();
    EXPECT_EQ(deallocSeen.size(), seen + 2);
    EXPECT_FALSE(weak.load());

    originalDealloc(keptAddress, "dealloc");   // free it after all, for the leak checker
    EXPECT_EQ(LKeep::destroyed.load(), before + 2);
    EXPECT_FALSE(weak.load());
}

TEST(WeakRef, AssignCopyAndClear) {
    Ref<LBox> a = makeObject<LBox>();
    Ref<LBox> b = makeObject<LBox>();
    WeakRef<LBox> w;
    EXPECT_FALSE(w.load());
    w = a.get();
    WeakRef<LBox> copy = w;
    w = b;
    EXPECT_EQ(w.load(), b.get());
    EXPECT_EQ(copy.load(), a.get());
    EXPECT_EQ(a->retainCount(), 1u);   // a load's reference is gone with it
    w = nullptr;
    EXPECT_FALSE(w.load());
    a.reset();
    EXPECT_FALSE(copy.load());
}

// Weak loads on a worker while the main thread drops the last reference: a
// load answers a live object or none, never a freed one; whoever drops the
// last strong reference frees the object exactly once.
TEST(WeakRef, LoadRacesTheLastRelease) {
    constexpr int rounds = 2000;
    const int before = LBox::destroyed.load();
    for (int i = 0; i < rounds; ++i) {
        Ref<LBox> box = makeObject<LBox>();
        WeakRef<LBox> weak(box);
        std::atomic<bool> go{false};
        std::thread worker([&] {
            while (!go.load()) {
            }
            while (Ref<LBox> seen = weak.load()) {
                EXPECT_FALSE(seen->isDeallocating());
                EXPECT_EQ(send<long>(seen, "value"), 42);
            }
        });
        go.store(true);
        box.reset();
        worker.join();
        EXPECT_FALSE(weak.load());
    }
    EXPECT_EQ(LBox::destroyed.load(), before + rounds);
}

// The attached-view pattern: the main thread retargets a weak reference while
// a worker keeps reading it.
TEST(WeakRef, RetargetWhileAnotherThreadLoads) {
    Ref<LBox> first = makeObject<LBox>();
    Ref<LBox> second = makeObject<LBox>();
    WeakRef<LBox> attached(first);
    std::atomic<bool> done{false};
    std::atomic<int> loads{0};
    std::thread worker([&] {
        while (!done.load()) {
            Ref<LBox> v = attached.load();
            if (v) {
                EXPECT_TRUE(v == first.get() || v == second.get());
            }
            loads.fetch_add(1);
        }
    });
    for (int i = 0; i < 20000 || loads.load() < 1000; ++i) attached = (i % 3 == 0) ? nullptr : (i % 3 == 1 ? first : second);
    done.store(true);
    worker.join();
    EXPECT_EQ(first->retainCount(), 1u);
    EXPECT_EQ(second->retainCount(), 1u);
}

}  // namespace
