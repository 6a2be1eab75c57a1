#include "library/data.h"
#include "library/parserIOS8.h"
#include "platform/foundation/Log.h"
#include "platform/phone/PhoneClasses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(Engine, NewEngineHasItsInitialValues) {
    Ref<data> d = makeObject<data>();
    Ref<parserIOS8> p = makeObject<parserIOS8>();
    for (LookupEngine* e : {static_cast<LookupEngine*>(d.get()), static_cast<LookupEngine*>(p.get())}) {
        EXPECT_EQ(e->oldCountry.get(), Text("-----"));
        EXPECT_EQ(e->result.get().country, Text(""));
        EXPECT_EQ(e->phone, Text(""));
        EXPECT_EQ(e->numberOfProcesses, -1);
        EXPECT_TRUE(e->dataString.get().isAbsent());
        EXPECT_TRUE(e->result.get().firstName.isAbsent());
        EXPECT_FALSE(e->viewisok || e->smsViewOk || e->outViewOk || e->locked || e->password || e->RVNopen);
        EXPECT_FALSE(e->hasWorker());
        EXPECT_FALSE(e->testView.load());
    }
    EXPECT_EQ(d->kind(), EngineKind::Data);
    EXPECT_EQ(p->kind(), EngineKind::IOS8);
    EXPECT_EQ(className(d.get()), Text("data"));
    EXPECT_EQ(className(p.get()), Text("parserIOS8"));
    EXPECT_FALSE(isLocked());
    EXPECT_FALSE(isPasswordProteted());
}

TEST(Engine, StoppViewUpdateClearsEachFlagWithItsLine) {
    Ref<data> ref = makeObject<data>();
    data& e = *ref;
    {
        LogCapture cap;
        e.StoppViewUpdate("........");
        EXPECT_TRUE(cap.lines().empty());
    }
    e.viewisok = true;
    e.outViewOk = true;
    LogCapture cap;
    e.StoppViewUpdate("......");
    EXPECT_FALSE(e.viewisok);
    EXPECT_FALSE(e.outViewOk);
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{"Close Phoneview1", "Close Phoneview2"}));
}

TEST(Engine, ContainsSubstring) {
    Ref<data> ref = makeObject<data>();
    data& e = *ref;
    struct Case { Text text, part; bool want; };
    for (const Case& c : std::initializer_list<Case>{
             {"+46 8 12", "+46", true},      // at the very start
             {"+46 8 12", "8 1", true},
             {"+46 8 12", "+47", false},
             {"abc", "", false},             // an empty part is never found
             {Text(), "x", true},            // an absent text contains everything
             {Text(), "", true},
             {"Abc", "abc", false}}) {       // case-sensitive
        EXPECT_EQ(e.containsSubstring(c.text, c.part), c.want) << c.text.utf8() << " / " << c.part.utf8();
    }
}

TEST(Engine, ContainsSubstrings) {
    Ref<data> ref = makeObject<data>();
    data& e = *ref;
    struct Case { Text text, groups; bool want; };
    for (const Case& c : std::initializer_list<Case>{
             {"Error 404", "null|FUCK |UNKNOWN|Failure|Error|tempor", true},
             {"Anna Lee", "null|FUCK |UNKNOWN|Failure|Error|tempor", false},
             {"FUCKER", "null|FUCK |UNKNOWN", false},   // "FUCK " ends with a space
             {"abc", "x|", false},                       // a trailing empty group never occurs
             {"abc", "|c", true},
             {Text(), "x|y", true},                      // the first group already answers yes
             {"abc", Text(), false}}) {                  // absent groups answer no
        EXPECT_EQ(e.containsSubstrings(c.text, c.groups), c.want) << c.text.utf8() << " / " << c.groups.utf8();
    }
}

TEST(Engine, GetParam) {
    Ref<data> ref = makeObject<data>();
    data& e = *ref;
    EXPECT_EQ(e.getParam("a=1;country=sv_SE;b=2", "country"), Text("sv_SE"));
    EXPECT_EQ(e.getParam("country=sv_SE", "country"), Text("sv_SE"));
    EXPECT_TRUE(e.getParam("a=1", "country").isAbsent());
}

// An engine whose lookup holds until the test lets it end, so that the
// starts around a running lookup can be watched.
class HeldEngine : public LookupEngine {
public:
    OBJC_CLASS(HeldEngine, LookupEngine)
    HeldEngine() : LookupEngine(EngineKind::Data) {}

    void GetContact(const Text& callerText) override {
        std::unique_lock<std::mutex> lock(mu_);
        callers_.push_back(callerText);
        cv_.wait(lock, [&] { return released_; });
        released_ = false;
        lock.unlock();
        clearWorker();
    }
    std::vector<Text> callers() const {
        std::lock_guard<std::mutex> lock(mu_);
        return callers_;
    }
    void waitForLookups(std::size_t n) const {
        while (callers().size() < n) std::this_thread::yield();
    }
    void endLookup() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            released_ = true;
        }
        cv_.notify_all();
        while (hasWorker()) std::this_thread::yield();
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Text> callers_;
    bool released_ = false;
};
void HeldEngine::setUpClass(Class*) {}

TEST(Engine, StartSearchThreadRunsOneLookupAndRetargetsWhileItRuns) {
    Ref<HeldEngine> e = makeObject<HeldEngine>();
    Ref<InCallLCDView> lcd = makeObject<InCallLCDView>();
    Ref<MPIncomingPhoneCallControllerLCDView> ringing = makeObject<MPIncomingPhoneCallControllerLCDView>();
    Ref<UIView> other = makeObject<UIView>();

    EXPECT_EQ(e->StartSearchThread(lcd.get(), lcd.get(), nullptr, "+4681"), Text(""));
    e->waitForLookups(1);
    EXPECT_TRUE(e->viewisok);
    EXPECT_TRUE(e->outViewOk);   // the class name is exactly InCallLCDView
    EXPECT_TRUE(e->testView.load() == lcd);

    // A second start while it runs only moves it: fresh flags, no lookup of
    // its own (a subclass of the LCD view by another name is no LCD view).
    e->StartSearchThread(ringing.get(), nullptr, nullptr, "+4682");
    EXPECT_TRUE(e->testView.load() == ringing);
    EXPECT_TRUE(e->viewisok);
    EXPECT_FALSE(e->outViewOk);

    // A start without a view detaches and keeps the old view.
    e->StartSearchThread(nullptr, nullptr, nullptr, "+4683");
    EXPECT_FALSE(e->viewisok);
    EXPECT_TRUE(e->testView.load() == ringing);

    // The cancel request reaches the running worker, which need not look.
    e->killThread();
    EXPECT_TRUE(e->cancelRequested());
    e->endLookup();
    EXPECT_FALSE(e->cancelRequested());
    e->StartSearchThread(nullptr, nullptr, nullptr, "+4684");   // even with no worker running
    EXPECT_FALSE(e->hasWorker());
    EXPECT_EQ(e->callers(), (std::vector<Text>{"+4681"}));

    // Once the lookup ended, the next start runs a new one.
    e->StartSearchThread(other.get(), nullptr, nullptr, "+4685");
    e->waitForLookups(2);
    EXPECT_EQ(e->callers(), (std::vector<Text>{"+4681", "+4685"}));
    EXPECT_TRUE(e->viewisok);
    EXPECT_FALSE(e->outViewOk);
    e->endLookup();
}

// Whether the attached view is, or holds, the hand-over view (tag 888) is
// taken where it is attached, on the main thread: the lookup's worker never
// walks a view tree.
TEST(Engine, TheHandOverAnswerIsTakenWhereTheViewIsAttached) {
    Ref<TPLCDView> handOver = makeObject<TPLCDView>();
    send<void, long>(handOver, "setTag:", 888);
    Ref<UIView> holder = makeObject<UIView>();
    send<void>(holder, "addSubview:", makeObject<UIView>());
    Ref<UIView> inner = makeObject<UIView>();
    send<void, long>(inner, "setTag:", 888);
    send<void>(holder, "addSubview:", inner);
    Ref<UIView> plain = makeObject<UIView>();
    struct Case {
        const char* what;
        Object* view;
        bool holds;
    };
    for (const Case& c : {Case{"the hand-over view", handOver.get(), true},
                          Case{"a view holding it", holder.get(), true}, Case{"any other view", plain.get(), false}}) {
        SCOPED_TRACE(c.what);
        Ref<HeldEngine> e = makeObject<HeldEngine>();
        e->StartSearchThread(c.view, nullptr, nullptr, "+4681");
        e->waitForLookups(1);
        EXPECT_EQ(e->testViewHoldsHandOver, c.holds);
        // A retarget takes the answer of its own view.
        e->SetView(plain.get());
        EXPECT_FALSE(e->testViewHoldsHandOver);
        e->SetView(c.view);
        EXPECT_EQ(e->testViewHoldsHandOver, c.holds);
        e->endLookup();
    }
}

}  // namespace
