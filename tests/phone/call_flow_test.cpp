// The call as each process lives it: what the phone shows and sends, in
// order, on a clock the test moves forward. Pass-through replacements stand
// in for the library and record what it would see.
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/phone/CallFlow.h"
#include "platform/phone/PhoneScreenLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The recents replacement puts a name only on cells that show exactly this number, so other
// numbers pass through unchanged.
const Text kNumber("+46812345670");

// ---------------------------------------------------------------- recording replacements

struct Record {
    std::mutex mu;
    std::vector<std::string> seen;
    void add(std::string s) {
        std::lock_guard lock(mu);
        seen.push_back(std::move(s));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mu);
        // The exchange leaves an empty list behind, so the next take holds only what came after
        // this one; a moved-from vector would promise no particular content.
        return std::exchange(seen, {});
    }
};
Record record;

using Impl0 = void (*)(id, SEL);
using ImplText = void (*)(id, SEL, Text);
using ImplId = void (*)(id, SEL, id);

// Each pointer receives the implementation that its replacement displaced, and the replacement
// calls through it. The two dealloc hooks sit on different classes and so need one each.
ImplId origSetAlert = nullptr;
Impl0 origStopRinging = nullptr;
ImplText origLCDSetText = nullptr;
ImplText origLabelSetText = nullptr;
Impl0 origInCallDealloc = nullptr;
Impl0 origTPDealloc = nullptr;
ImplId origSetCall = nullptr;

std::string text(const Text& t) { return t.isAbsent() ? "(null)" : t.utf8(); }

void recSetAlert(id self, SEL sel, id alert) {
    // The original goes first: the top bar is read as setAlert: leaves it, already holding the
    // caller's number.
    origSetAlert(self, sel, alert);
    Ref<Object> topBar = send<Ref<Object>>(self, "topBar");
    record.add("setAlert: top bar " + className(topBar.get()).utf8() + " " + text(send<Text>(topBar, "text")));
}
void recStopRinging(id self, SEL sel) {
    record.add("stopRingingOrVibrating");
    origStopRinging(self, sel);
}
// Records the text before, as the replacements before iOS 5 look at it.
void recLCDSetText(id self, SEL sel, Text t) {
    record.add(className(self).utf8() + " setText: " + text(t) + " over " + text(send<Text>(self, "text")));
    origLCDSetText(self, sel, t);
}
void recLabelSetText(id self, SEL sel, Text t) {
    const Text cls = className(self);
    // The hook sits on UILabel, so messages to other labels come through here as well. Recording
    // just the call bar's main label keeps the rest, such as the 00:00 line, out of the lists.
    if (cls == Text("CallBarMainLabel")) record.add("CallBarMainLabel setText: " + text(t) + " over " + text(send<Text>(self, "text")));
    origLabelSetText(self, sel, t);
}
void recInCallDealloc(id self, SEL sel) {
    // Recorded before the original runs, since the object can no longer be asked for its class
    // once its dealloc is through.
    record.add("dealloc " + className(self).utf8());
    origInCallDealloc(self, sel);
}
void recTPDealloc(id self, SEL sel) {
    record.add("dealloc " + className(self).utf8());
    origTPDealloc(self, sel);
}
// As the library's recents replacement does: names the caller by ivars.
void recSetCall(id self, SEL sel, id call) {
    // The original must fill the labels first; called last, it would write the number back over
    // the name.
    origSetCall(self, sel, call);
    id name = object_getInstanceVariable(self, "_callerNameLabel");
    id label = object_getInstanceVariable(self, "_callerLabelLabel");
    Text number = send<Text>(name, "text");
    // The name label still holds the bare number here, so it can serve as the key. A cell with
    // +46812345670 turns into Ann Lee and +46812345670 (RVN), while one with +4631112233 fails the
    // comparison and keeps its own texts.
    if (number == kNumber) {
        send<void>(name, "setText:", "Ann Lee");
        send<void>(label, "setText:", format("%@ (RVN)", number));
    }
}

class CallFlow : public testing::Test {
protected:
    // Runs once for the whole suite. Hooking again before each test would store the replacement
    // itself as the original, and its call through would then never end.
    static void SetUpTestSuite() {
        // Versions 4 and 8 of the three processes together bring in the classes the tests need,
        // and a class stays known once registered, so one test process can play them all.
        for (PhoneProcess p : {PhoneProcess::HomeScreen, PhoneProcess::PhoneApp, PhoneProcess::InCallService})
            for (int v : {4, 8}) registerPhoneClasses(p, v);
        MSHookMessageEx(SBCallAlertDisplay::cls(), "setAlert:", &recSetAlert, &origSetAlert);
        MSHookMessageEx(SBCallAlertDisplay::cls(), "stopRingingOrVibrating", &recStopRinging, &origStopRinging);
        MSHookMessageEx(InCallLCDView::cls(), "setText:", &recLCDSetText, &origLCDSetText);
        MSHookMessageEx(UILabel::cls(), "setText:", &recLabelSetText, &origLabelSetText);
        MSHookMessageEx(InCallLCDView::cls(), "dealloc", &recInCallDealloc, &origInCallDealloc);
        MSHookMessageEx(TPLCDView::cls(), "dealloc", &recTPDealloc, &origTPDealloc);
        MSHookMessageEx(PHRecentsCell::cls(), "setCall:", &recSetCall, &origSetCall);
    }

    void SetUp() override {
        record.take();
        log_.install();
    }

    CallScenario scenario(bool answered = true) {
        CallScenario s;
        s.number = kNumber;
        s.startDelay = 1;
        s.ringSeconds = 4;
        s.answered = answered;
        s.callSeconds = 5;
        return s;
    }

    // Moves the clock in small steps until the flow is through.
    void run(PhoneCallFlow& flow, const std::function<void()>& eachStep = {}) {
        // The window is handed over before the start, so the log can see what the flow shows from
        // its first step on.
        log_.setWindow(flow.window());
        flow.start();
        // An answered call of 10 s needs about 200 steps of 0.05 s. The limit of 2000 steps, 100 s
        // of test time, makes a flow that gets stuck fail instead of hanging the run.
        for (int i = 0; i < 2000 && !flow.finished(); ++i) {
            pumpMainLoop();
            // Called after the pending work has run and before the clock moves, so the callback
            // sees the state each step settled in.
            if (eachStep) eachStep();
            advanceClock(0.05);
        }
        pumpMainLoop();
        // A failure leaves only this helper; the calling test goes on with its own checks.
        ASSERT_TRUE(flow.finished());
    }

    // Declared before log_, whose callback appends to it: members are destroyed in reverse order,
    // so the list outlives the log.
    std::vector<std::string> lines_;
    PhoneScreenLog log_{[this](const std::string& l) { lines_.push_back(l); }};
};

using Lines = std::vector<std::string>;

TEST_F(CallFlow, HomeScreenAlertsRingsAndReleasesItsCallView) {
    PhoneCallFlow flow(PhoneProcess::HomeScreen, 7, scenario(), [this](const std::string& l) { log_.note(l); });
    const long updatesBefore = SBTelephonyManager::shared()->updateCount();
    bool alertSeenOnScreen = false;
    // Latches once the alert has been up, because it is gone again when run returns.
    run(flow, [&] { alertSeenOnScreen = alertSeenOnScreen || flow.callAlert(); });

    EXPECT_EQ(lines_, (Lines{"call: incoming +46812345670", "main line: +46812345670", "label line: incoming call",
                             "call: answered", "call: ended"}));
    EXPECT_EQ(record.take(), (Lines{"setAlert: top bar TPLCDView +46812345670", "stopRingingOrVibrating",
                                    "dealloc TPLCDView"}));
    EXPECT_TRUE(alertSeenOnScreen);
    EXPECT_FALSE(flow.callAlert());
    // Every state change and every second: 10 s of call, 3 changes.
    EXPECT_GE(SBTelephonyManager::shared()->updateCount() - updatesBefore, 12);
}

TEST_F(CallFlow, TelephonyManagerFollowsTheCallFromAnyThread) {
    CallScenario s = scenario();
    s.dataConnectionType = kDataConnectionCellular;
    PhoneCallFlow flow(PhoneProcess::HomeScreen, 8, s, {});

    // The lookup asks from its worker, one question at a time: read in that
    // order, a live call never reads as over.
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::atomic<bool> sawRinging{false}, sawInCall{false};
    std::thread worker;
    auto ask = [&] {
        Class* cls = objc_getClass("SBTelephonyManager");
        Ref<Object> manager = send<Ref<Object>>(cls, "sharedTelephonyManager");
        int phase = 0;   // 0 idle, 1 ringing, 2 in call, 3 over
        while (!stop.load()) {
            // Ringing has to be asked first. Asked the other way round, a call answered between
            // the two questions would give not in call, then not ringing, and count as over; the
            // next in-call read would then find phase 3 and be a bad read.
            const bool ringing = send<bool>(manager, "incomingCallExists");
            const bool inCall = send<bool>(manager, "inCall");
            if (send<int>(manager, "dataConnectionType") != kDataConnectionCellular) ++badReads;
            if (ringing) { sawRinging = true; if (phase > 1) ++badReads; phase = 1; }
            else if (inCall) { sawInCall = true; if (phase > 2) ++badReads; phase = 2; }
            else if (phase > 0) phase = 3;
        }
    };

    std::vector<std::pair<bool, bool>> states;
    auto sample = [&] {
        if (!worker.joinable()) worker = std::thread(ask);   // once the flow has started
        auto m = SBTelephonyManager::shared();
        std::pair<bool, bool> now{m->incomingCallExists(), m->inCall()};
        if (states.empty() || states.back() != now) states.push_back(now);
        std::this_thread::sleep_for(std::chrono::microseconds(200));   // the worker's turn
    };
    run(flow, sample);
    // run returns even when its own check fails, so the worker is stopped and joined in either
    // case; destroying a joinable thread would end the process.
    stop = true;
    worker.join();

    EXPECT_EQ(states, (std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {false, true}, {false, false}}));
    EXPECT_EQ(badReads.load(), 0);
    // Which states the worker catches depends on scheduling, so one of the two is enough to show
    // that it was asking during the call.
    EXPECT_TRUE(sawRinging.load() || sawInCall.load());
}

TEST_F(CallFlow, PhoneAppBeforeIOS5WritesTheCallerTwiceAndShowsTheCallBar) {
    PhoneCallFlow flow(PhoneProcess::PhoneApp, 4, scenario(), [this](const std::string& l) { log_.note(l); });
    run(flow);

    EXPECT_EQ(lines_, (Lines{"call: incoming +46812345670", "main line: +46812345670", "label line: mobile",
                             "main line: +46812345670", "call: answered", "call bar main line: +46812345670",
                             "call bar label line: 00:00", "call bar main line: +46812345670", "call: ended"}));
    // The second write of each pair finds the same number already there, so a replacement can tell
    // it from the first, which goes over an absent text.
    EXPECT_EQ(record.take(), (Lines{
        "MPIncomingPhoneCallControllerLCDView setText: +46812345670 over (null)",
        "MPIncomingPhoneCallControllerLCDView setText: +46812345670 over +46812345670",
        "CallBarMainLabel setText: +46812345670 over (null)",
        "CallBarMainLabel setText: +46812345670 over +46812345670",
        "dealloc MPIncomingPhoneCallControllerLCDView",
    }));
}

TEST_F(CallFlow, InCallServiceOnIOS7ShowsAnInCallLCDViewUntilTheMissedCallEnds) {
    PhoneCallFlow flow(PhoneProcess::InCallService, 7, scenario(false), [this](const std::string& l) { log_.note(l); });
    run(flow);
    EXPECT_EQ(lines_, (Lines{"call: incoming +46812345670", "main line: +46812345670", "label line: mobile",
                             "call: missed"}));
    EXPECT_EQ(record.take(), (Lines{"InCallLCDView setText: +46812345670 over (null)", "dealloc InCallLCDView"}));
}

TEST_F(CallFlow, InCallServiceOnIOS8PutsTheNameLabelThreeBelowTheParticipantView) {
    PhoneCallFlow flow(PhoneProcess::InCallService, 8, scenario(), [this](const std::string& l) { log_.note(l); });
    std::vector<std::string> ancestors;
    Text shown;
    run(flow, [&] {
        // Taken once, at the first step where the label exists, because the label is gone after
        // the call.
        if (!ancestors.empty() || !flow.nameLabel()) return;
        shown = send<Text>(flow.nameLabel(), "text");
        // Climbs from the label towards the window, nearest view first, so the participant view
        // comes third. The window is known by identity and not by class name.
        for (Ref<Object> v = send<Ref<Object>>(flow.nameLabel(), "superview"); v; v = send<Ref<Object>>(v, "superview"))
            ancestors.push_back(v.get() == flow.window().get() ? "window" : className(v.get()).utf8());
    });
    EXPECT_EQ(ancestors, (Lines{"UIView", "UIView", "PHSingleCallParticipantLabelView", "PHCallParticipantsView",
                                "window"}));
    EXPECT_EQ(shown, kNumber);
    EXPECT_FALSE(flow.nameLabel());
    EXPECT_EQ(lines_, (Lines{"call: incoming +46812345670", "main line: +46812345670", "call: answered",
                             "call: ended"}));
}

TEST_F(CallFlow, PhoneAppShowsRecentsCellsThroughSetCall) {
    CallScenario s = scenario(false);
    // The call just missed becomes cell 0 and the extra number cell 1.
    s.showRecents = true;
    s.moreRecents = {Text("+4631112233")};
    PhoneCallFlow flow(PhoneProcess::PhoneApp, 8, s, [this](const std::string& l) { log_.note(l); });
    run(flow);
    EXPECT_EQ(lines_, (Lines{"call: incoming +46812345670", "call: missed", "recents: 2 calls",
                             "recents 0: Ann Lee | +46812345670 (RVN)", "recents 1: +4631112233 | mobile"}));
    ASSERT_EQ(flow.recentsCells().size(), 2u);
    EXPECT_EQ(send<CGRect>(flow.recentsCells()[1], "frame"), CGRectMake(0, 60, 320, 60));
}

TEST_F(CallFlow, OtherProcessesHearNothingOfTheCall) {
    PhoneCallFlow flow(PhoneProcess::Other, 7, scenario(), [this](const std::string& l) { log_.note(l); });
    run(flow);
    EXPECT_TRUE(lines_.empty());
    EXPECT_TRUE(record.take().empty());
}

}  // namespace
