#include "library/data.h"
#include "library/parserIOS8.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(Engine, NewEngineHasItsInitialValues) {
    Ref<data> d = makeObject<data>();
    Ref<parserIOS8> p = makeObject<parserIOS8>();
    for (LookupEngine* e : {static_cast<LookupEngine*>(d.get()), static_cast<LookupEngine*>(p.get())}) {
        EXPECT_EQ(e->oldCountry.get(), Text("-----"));
        EXPECT_EQ(e->country.get(), Text(""));
        EXPECT_EQ(e->phone.get(), Text(""));
        EXPECT_EQ(e->numberOfProcesses, -1);
        EXPECT_TRUE(e->dataString.get().isAbsent());
        EXPECT_TRUE(e->firstName.get().isAbsent());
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

TEST(Engine, OneWorkerAtATime) {
    Ref<data> ref = makeObject<data>();
    data& e = *ref;
    std::atomic<bool> release{false}, ran{false};
    ASSERT_TRUE(e.startWorker([&] {
        while (!release) std::this_thread::yield();
        ran = true;
        e.clearWorker();
    }));
    EXPECT_TRUE(e.hasWorker());
    EXPECT_FALSE(e.startWorker([] { ADD_FAILURE() << "a second worker ran"; }));
    e.killThread();
    EXPECT_TRUE(e.cancelRequested());
    release = true;
    while (e.hasWorker()) std::this_thread::yield();
    EXPECT_TRUE(ran);
    // Once the worker cleared its handle, the next start runs a new one.
    std::atomic<bool> second{false};
    ASSERT_TRUE(e.startWorker([&] { second = true; e.clearWorker(); }));
    while (e.hasWorker()) std::this_thread::yield();
    EXPECT_TRUE(second);
}

}  // namespace
