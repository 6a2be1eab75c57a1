/*
 * Decides whether a lookup may start, from the time of the latest start, a searching flag and the
 * text of the calling code. reset comes first and sets whether the home screen rules apply; take
 * then notes a start and raises the flag, which release or the passing of ten seconds lowers. The
 * same ten seconds decide whether the "lastNr" preference is kept or dropped. Times are passed in
 * as plain numbers, so the tests need no waiting.
 */
#include "library/StartGate.h"
#include "platform/foundation/Log.h"
#include "platform/prefs/Preferences.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(StartGate, TenSecondRule) {
    StartGate gate;
    gate.reset(false);
    EXPECT_FALSE(gate.startIsRecent(5));   // no start yet
    ASSERT_TRUE(gate.take("+468123", 1000));
    struct Case {
        double now;
        bool recent, searching;
    };
    // Searching stays set while the start is recent and ends once 10 s passed.
    for (const Case& c : {Case{1000, true, true}, Case{1009.9, true, true}, Case{1010, false, false},
                          Case{1009, true, false}}) {
        SCOPED_TRACE(c.now);
        // The order of these two calls matters, since startIsRecent is what ends the search. At
        // 1010 exactly 10 s have passed since 1000 and the flag falls. Asking again with 1009 is
        // recent once more, because the start time is kept, but the flag does not come back.
        EXPECT_EQ(gate.startIsRecent(c.now), c.recent);
        EXPECT_EQ(gate.isSearching(), c.searching);
    }
    // A start noted on every text (before iOS 5) keeps pushing the 10 s on.
    gate.noteStart(1009);
    EXPECT_TRUE(gate.startIsRecent(1018));
    gate.noteStart(1018);
    EXPECT_TRUE(gate.startIsRecent(1027));
    EXPECT_FALSE(gate.startIsRecent(1028));
}

TEST(StartGate, TakeStartsAPresentTextWhileNothingSearches) {
    StartGate gate;
    gate.reset(false);
    EXPECT_FALSE(gate.take(Text(), 100));   // no text, no start
    // A refused take notes no time, or 101 would count as recent.
    EXPECT_FALSE(gate.startIsRecent(101));
    EXPECT_TRUE(gate.take("+468123", 100));
    EXPECT_TRUE(gate.isSearching());
    EXPECT_FALSE(gate.take("+468124", 101));   // searching: a second text starts nothing
    gate.release();                            // a call view was released
    EXPECT_TRUE(gate.take("+468124", 102));
    // 111 is 9 s after the start at 102 but 11 s after the one at 100, so the later start must
    // have replaced the earlier.
    EXPECT_TRUE(gate.startIsRecent(111));      // measured from the latest start
    gate.reset(false);
    EXPECT_FALSE(gate.isSearching());
    // 103 lies 1 s after the last start; it is not recent because reset forgets the start time.
    EXPECT_FALSE(gate.startIsRecent(103));
}

TEST(StartGate, AStartThatIsNotRecentDropsTheHandOverNumber) {
    const Text domain = useTestSettings().appDomain();
    auto handOver = [&](const char* number) {
        CFPreferencesSetAppValue("lastNr", PlistValue(Text(number)), domain);
        CFPreferencesAppSynchronize(domain);
    };
    StartGate gate;
    gate.reset(false);
    handOver("0812345");
    // With no start noted there is nothing recent, so the stored number is removed.
    EXPECT_FALSE(gate.recentElseDropHandOver(50));
    EXPECT_FALSE(CFPreferencesCopyAppValue("lastNr", domain));

    ASSERT_TRUE(gate.take("+468123", 100));
    handOver("0812345");
    EXPECT_TRUE(gate.recentElseDropHandOver(105));
    EXPECT_EQ(prefString("lastNr", domain), Text("0812345"));   // a recent start keeps it
    EXPECT_FALSE(gate.recentElseDropHandOver(110));
    EXPECT_FALSE(CFPreferencesCopyAppValue("lastNr", domain));
    removeLastNrIfPresent();   // nothing to remove is fine
    EXPECT_FALSE(CFPreferencesCopyAppValue("lastNr", domain));
}

TEST(StartGate, CallerCheck) {
    const Text own = format("r: caller: 3   %@  0x1 setDisplayName + 12", ownFileName());
    struct Case {
        const char* what;
        bool homeScreen;
        Text caller;
        bool allowed;
        const char* line;   // the line a refusal logs
    };
    // The check for this library comes before the home screen rule: the last row's text holds
    // "IncomingCall", which would pass that rule, and is still refused with "Skipping4". An empty
    // caller text is allowed in general but refused on the home screen.
    for (const Case& c : {
             Case{"the phone's code", false, "r: caller: 2 phone 0x1 CallScreen::show + 7", true, nullptr},
             Case{"no call stack", false, "", true, nullptr},
             Case{"this library", false, own, false, "Skipping4"},
             Case{"home screen: incoming-call code", true, "r: caller: 2 phone 0x1 IncomingCall::ring + 3", true,
                  nullptr},
             Case{"home screen: other code", true, "r: caller: 2 phone 0x1 Recents::fill + 3", false, "Skipping2"},
             Case{"home screen: no call stack", true, "", false, "Skipping2"},
             Case{"home screen: this library", true, own.appending(" IncomingCall"), false, "Skipping4"},
         }) {
        SCOPED_TRACE(c.what);
        StartGate gate;
        gate.reset(c.homeScreen);
        LogCapture log;
        EXPECT_EQ(gate.callerAllows(c.caller), c.allowed);
        EXPECT_EQ(log.lines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}

TEST(StartGate, NoCallStackGivesNoCallerText) {
    EXPECT_FALSE(ownFileName().isEmpty());
    void* frames[1] = {nullptr};
    for (int count : {0, 1}) {
        LogCapture log;
        // A stack of one frame is as useless as an empty one, so both counts give an empty text,
        // which callerAllows then judges.
        EXPECT_EQ(callerTextOf("_rvn_method$InCallLCDView$setText$", frames, count), Text(""));
        EXPECT_TRUE(log.contains("_rvn_method$InCallLCDView$setText$: *** Failed to generate backtrace."));
    }
}

}  // namespace
