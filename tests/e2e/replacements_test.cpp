// The library's method replacements through the simulated phone: the caller
// check, the ten-second rule and LookupPhoneOut, seen in what each phone
// process logs and shows.
#include "PhoneRun.h"

#include <ostream>

namespace {

const std::string kCaller = "+46846500400";
const std::string kName = "Linnea Gransjö";

using Replacements = PhoneE2E;

// The phone's own call code writes the caller and starts the lookup; the
// library's own writes into the same views start nothing, and are told apart
// by who sent them, not by the lookup that still runs.
TEST_F(Replacements, TheCallerCheckTellsThePhonesWritesFromTheLibrarys) {
    setPref("LookupPhone", "0");   // the home screen's only start is then its LCD view's
    const PhoneRun run = call({"--ios", "7.1", "call", kCaller});
    ASSERT_TRUE(run.clean());

    // Home screen: the alert's top bar, written by the incoming-call code,
    // starts the lookup; the hand-over view and the library's own texts come
    // from elsewhere and are skipped before anything else is looked at.
    const long start = run.logAt(kHome, "self text " + kCaller);
    ASSERT_GE(start, 0) << run.dump(kHome);
    EXPECT_EQ(run.logAt(kHome, "RVN: StartSearchThread", start), start + 1) << run.dump(kHome);
    EXPECT_GE(run.logged(kHome, "Skipping2"), 2u) << run.dump(kHome);
    EXPECT_TRUE(run.shows(kHome, "off-screen main line: " + kCaller));
    EXPECT_TRUE(run.shows(kHome, "main line: " + kName));

    // Phone processes: the name the library writes is its own (Skipping4),
    // not a second text within ten seconds (Skipping3).
    for (const char* p : {kPhone, kInCall}) {
        EXPECT_TRUE(run.shows(p, "main line: " + kName)) << p;
        EXPECT_GE(run.logged(p, "Skipping4"), 1u) << run.dump(p);
        EXPECT_EQ(run.logged(p, "Skipping3"), 0u) << run.dump(p);
        EXPECT_EQ(run.logged(p, "Skipping2"), 0u) << run.dump(p);
        EXPECT_EQ(run.logged(p, "RVN: StartSearchThread"), 1u) << run.dump(p);
    }
}

struct TenSecondCase {
    const char* name;
    const char* redraw;   // when the phone writes the caller into its call view again
    const char* ring;
    std::size_t starts, lookups, retargets;
};
std::ostream& operator<<(std::ostream& o, const TenSecondCase& c) { return o << c.name; }

class TenSecondRule : public PhoneE2E, public ::testing::WithParamInterface<TenSecondCase> {};

// Within ten seconds of a start the phone's second text only moves the
// running lookup to the view; after ten seconds it starts a lookup again.
TEST_P(TenSecondRule, OnTheLCDCallView) {
    const TenSecondCase& c = GetParam();
    const PhoneRun run =
        call({"--ios", "7.1", "--only", "mobilephone", "--ring", c.ring, "--redraw", c.redraw, "call", kCaller});
    ASSERT_TRUE(run.clean());

    ASSERT_TRUE(run.shows(kPhone, "call: caller written again"));
    EXPECT_EQ(run.logged(kPhone, "RVN: StartSearchThread"), c.starts) << run.dump(kPhone);
    EXPECT_EQ(run.logged(kPhone, "rvn: start"), c.lookups) << run.dump(kPhone);
    EXPECT_EQ(run.logged(kPhone, "Skipping3"), c.retargets) << run.dump(kPhone);
    EXPECT_EQ(run.logged(kPhone, "SetNewView"), c.retargets) << run.dump(kPhone);
    EXPECT_TRUE(run.shows(kPhone, "main line: " + kName));
}

INSTANTIATE_TEST_SUITE_P(Redraws, TenSecondRule,
                         ::testing::Values(TenSecondCase{"Within", "3", "6", 1, 1, 1},
                                           TenSecondCase{"After", "12", "14", 2, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The phone puts up a new call view while the lookup runs and releases the
// first: the release lets the next text start, and the engine turns that
// start into a retarget of the running lookup, whose name reaches the new view.
TEST_F(Replacements, ARetargetAfterTheFirstCallViewWasReleased) {
    const PhoneRun run = call({"--ios", "7.1", "--only", "mobilephone", "--new-call-view", "0.5", "call", kCaller});
    ASSERT_TRUE(run.clean());

    const long replaced = run.at(kPhone, "call: new call view");
    ASSERT_GE(replaced, 0) << run.dump(kPhone);
    EXPECT_EQ(run.logged(kPhone, "RVN: StartSearchThread"), 2u) << run.dump(kPhone);
    EXPECT_EQ(run.logged(kPhone, "rvn: start"), 1u) << run.dump(kPhone);
    EXPECT_EQ(run.logged(kPhone, "Skipping3"), 1u) << run.dump(kPhone);
    EXPECT_GT(run.at(kPhone, "main line: " + kName), replaced) << run.dump(kPhone);
    EXPECT_TRUE(run.showsNothingWith(kPhone, "off-screen main line: " + kName));
}

struct LookupPhoneOutCase {
    const char* name;
    bool off;
};
std::ostream& operator<<(std::ostream& o, const LookupPhoneOutCase& c) { return o << c.name; }

class LookupPhoneOut : public PhoneE2E, public ::testing::WithParamInterface<LookupPhoneOutCase> {};

// Before iOS 5 the call view's earlier text is looked up when the phone
// writes a text more than ten seconds after the last, unless LookupPhoneOut
// is "0"; the call bar looks the caller up either way.
TEST_P(LookupPhoneOut, OnlyTheTextBeforeIOS5ObeysIt) {
    if (GetParam().off) setPref("LookupPhoneOut", "0");
    const PhoneRun run = call({"--ios", "4.3", "--only", "mobilephone", "--ring", "15", "--length", "8", "--redraw",
                               "12.5", "call", kCaller});
    ASSERT_TRUE(run.clean());

    const long callBar = run.logAt(kPhone, "CallBarMainLabel");
    ASSERT_GE(callBar, 0) << run.dump(kPhone);
    const long first = run.logAt(kPhone, "RVN: StartSearchThread");
    if (GetParam().off)
        EXPECT_GT(first, callBar) << run.dump(kPhone);
    else
        EXPECT_LT(first, callBar) << run.dump(kPhone);
    EXPECT_GE(run.logged(kPhone, "in setTextOld"), 3u) << run.dump(kPhone);
    EXPECT_TRUE(run.shows(kPhone, "call bar main line: " + kName));
}

INSTANTIATE_TEST_SUITE_P(Setting, LookupPhoneOut,
                         ::testing::Values(LookupPhoneOutCase{"absent", false}, LookupPhoneOutCase{"off", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
