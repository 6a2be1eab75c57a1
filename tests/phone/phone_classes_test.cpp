// Which phone classes each process has per iOS version, checked by name in
// a fresh process each (a class once known stays known).
#include "platform/phone/PhoneClasses.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Each child looks up all of these, so a class that should be missing from a row is checked as
// well as one that should be there.
const char* const kAllPhoneClasses[] = {
    "SBTelephonyManager", "SBCallAlert", "SBCallAlertDisplay", "TPLCDView", "InCallLCDView",
    "MPIncomingPhoneCallControllerLCDView", "CallBarMainLabel", "CallBarInfoLabel", "PHRecentCall",
    "PHRecentsCell", "PHCallParticipantsView", "PHSingleCallParticipantLabelView",
};

struct ClassSet {
    PhoneProcess process;
    int version;
    std::set<std::string> classes;
};

const std::set<std::string> kHome47{"SBTelephonyManager", "SBCallAlert", "SBCallAlertDisplay", "TPLCDView"};
const std::set<std::string> kPhone46{"InCallLCDView", "MPIncomingPhoneCallControllerLCDView", "CallBarMainLabel",
                                     "CallBarInfoLabel"};

// The rows sit on both sides of the changes: the home screen loses its alert classes at 8, and the
// in-call service goes from none at 4 to InCallLCDView at 5 and the participant views at 8.
const ClassSet kClassSets[] = {
    {PhoneProcess::HomeScreen, 4, kHome47},
    {PhoneProcess::HomeScreen, 6, kHome47},
    {PhoneProcess::HomeScreen, 7, kHome47},
    {PhoneProcess::HomeScreen, 8, {"SBTelephonyManager", "TPLCDView"}},
    {PhoneProcess::PhoneApp, 4, kPhone46},
    {PhoneProcess::PhoneApp, 5, kPhone46},
    {PhoneProcess::PhoneApp, 7, {"InCallLCDView", "MPIncomingPhoneCallControllerLCDView", "PHRecentCall", "PHRecentsCell"}},
    {PhoneProcess::PhoneApp, 8, {"PHRecentCall", "PHRecentsCell"}},
    {PhoneProcess::InCallService, 4, {}},
    {PhoneProcess::InCallService, 5, {"InCallLCDView"}},
    {PhoneProcess::InCallService, 7, {"InCallLCDView"}},
    {PhoneProcess::InCallService, 8, {"PHCallParticipantsView", "PHSingleCallParticipantLabelView"}},
    {PhoneProcess::Other, 7, {}},
};

// In a child: registers one row and exits 0 when exactly its classes are known.
[[noreturn]] void registerAndCheck(const ClassSet& row) {
    registerPhoneClasses(row.process, row.version);
    int wrong = 0;
    for (const char* name : kAllPhoneClasses) {
        const bool known = objc_getClass(name) != nullptr;
        // Either mismatch counts: known but not listed, or listed but not known.
        if (known != (row.classes.count(name) == 1)) {
            std::fprintf(stderr, "%s is %s\n", name, known ? "known" : "unknown");
            ++wrong;
        }
    }
    // These two are in no row because each process must have them, even Other, whose own set is
    // empty.
    if (!objc_getClass("UILabel") || !objc_getClass("UIAlertView")) ++wrong;
    std::exit(wrong == 0 ? 0 : 1);
}

TEST(PhoneClasses, EachProcessHasExactlyItsClassesPerVersion) {
    // In this style the child runs the test binary afresh instead of continuing from a fork, so it
    // registers its one row with no phone class known before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const ClassSet& row : kClassSets) {
        SCOPED_TRACE("process " + std::to_string(static_cast<int>(row.process)) + ", iOS " +
                     std::to_string(row.version));
        const std::vector<std::string> listed = phoneClassNames(row.process, row.version);
        // Compared as sets, so the order of the names does not matter.
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), row.classes);
        // The exit code alone decides; the empty pattern matches whatever the child printed.
        EXPECT_EXIT(registerAndCheck(row), testing::ExitedWithCode(0), "");
    }
}

TEST(PhoneClasses, ProcessesAndVersionsByTheirTexts) {
    EXPECT_EQ(phoneProcessFor(Text("com.apple.springboard")), PhoneProcess::HomeScreen);
    EXPECT_EQ(phoneProcessFor(Text("com.apple.mobilephone")), PhoneProcess::PhoneApp);
    EXPECT_EQ(phoneProcessFor(Text("com.apple.InCallService")), PhoneProcess::InCallService);
    // Case counts: the lower-case spelling is another process.
    EXPECT_EQ(phoneProcessFor(Text("com.apple.incallservice")), PhoneProcess::Other);
    EXPECT_EQ(phoneProcessFor(Text()), PhoneProcess::Other);
    EXPECT_EQ(majorVersionOf(Text("8.1.2")), 8);
    EXPECT_EQ(majorVersionOf(Text("7.1")), 7);
    // Without a dot the whole text is the version.
    EXPECT_EQ(majorVersionOf(Text("4")), 4);
}

}  // namespace
