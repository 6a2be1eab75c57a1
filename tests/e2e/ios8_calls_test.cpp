// Calls through the simulated phone on iOS 8: the in-call service's name
// label, the label the library adds above it and the banner line.
#include "PhoneRun.h"

#include <algorithm>
#include <iterator>

namespace {

const std::string kCaller = "+46846500400";
const std::string kName = "Linnea Gransjö";
const char* const kNamedViews[] = {"PHCallParticipantsView", "PHSingleCallParticipantLabelView", "InCallLCDView",
                                   "MPIncomingPhoneCallControllerLCDView"};

using IOS8 = PhoneE2E;

TEST_F(IOS8, IncomingCallInTheInCallService) {
    const PhoneRun run = call({"--ios", "8.1", "--answer", "yes", "call", kCaller});
    ASSERT_TRUE(run.clean());

    // The progress and then the number line on the added label, the name on
    // the name label, all while it rings.
    const long searching = run.at(kInCall, "label line: Söker via Solsken");
    const long name = run.at(kInCall, "main line: " + kName);
    const long numberLine = run.at(kInCall, "label line: " + kCaller);
    EXPECT_GE(searching, 0) << run.dump(kInCall);
    EXPECT_GT(name, searching) << run.dump(kInCall);
    EXPECT_GT(numberLine, name) << run.dump(kInCall);
    EXPECT_GT(run.at(kInCall, "call: answered"), numberLine);
    EXPECT_TRUE(run.shows(kInCall, "banner:     Solsken Katalogen overlay (0 434; 335 20)"));

    // The banner is reset at the end; after a found name it has nothing left to move.
    const long ending = run.logAt(kInCall, "ending");
    const long reset = run.logAt(kInCall, "Info1", ending);
    ASSERT_GE(ending, 0) << run.dump(kInCall);
    EXPECT_GT(reset, ending) << run.dump(kInCall);
    EXPECT_GT(run.logAt(kInCall, "RVN: END", ending), reset);
    EXPECT_EQ(run.logAt(kInCall, "Info2a", ending), -1);

    // One lookup, asking the service as a label call; only the name label
    // starts it, though every label's text passes the replacement.
    ASSERT_EQ(run.parserRequests().size(), 1u);
    EXPECT_EQ(run.parserRequests()[0]->param("CALL"), "c");
    EXPECT_EQ(run.parserRequests()[0]->param("OS"), "8.1");
    EXPECT_EQ(run.directoryRequests().size(), 1u);
    EXPECT_EQ(run.logged(kInCall, "RVN: StartSearchThread"), 1u);
    EXPECT_GT(run.logged(kInCall, "RVN: setText"), 1u);
    for (const std::string& line : run.logLines(kInCall)) {
        if (line.rfind("RVN: Callwindow ", 0) != 0) continue;
        const std::string view = line.substr(16);
        EXPECT_NE(std::find(std::begin(kNamedViews), std::end(kNamedViews), view), std::end(kNamedViews)) << line;
    }

    // The hand-over keys are written, and nothing takes them up.
    EXPECT_EQ(run.pref("lastNr"), Text(kCaller));
    EXPECT_EQ(run.pref("lastName"), Text(kName));
    ASSERT_EQ(run.cacheList().size(), 1u);
    EXPECT_EQ(recordFields(run.cacheList()[0])[0], kName);

    // No question, and nothing happens in the home screen or the phone application.
    for (const char* p : {kHome, kPhone, kInCall}) {
        EXPECT_TRUE(run.showsNothingWith(p, "question:"));
        EXPECT_TRUE(run.showsNothingWith(p, "open URL"));
    }
    for (const char* p : {kHome, kPhone}) {
        EXPECT_TRUE(run.showsNothingWith(p, "line:"));
        EXPECT_TRUE(run.showsNothingWith(p, "banner:"));
        EXPECT_EQ(run.logged(p, "RVN: StartSearchThread"), 0u) << run.dump(p);
    }
}

TEST_F(IOS8, ALettersOnlyCallerEndsWithoutAFetchAndResetsTheBanner) {
    const PhoneRun run = call({"--ios", "8.1", "--only", "InCallService", "call", "Mamma"});
    ASSERT_TRUE(run.clean());

    EXPECT_TRUE(run.requests.empty());
    EXPECT_EQ(run.loggedStarting(kInCall, "RVN realNumber"), 3u) << run.dump(kInCall);
    // The plain banner line, with one empty label in it.
    EXPECT_GT(run.at(kInCall, "banner:      overlay (0 434; 335 20)"), run.at(kInCall, "main line: Mamma"));
    EXPECT_TRUE(run.showsNothingWith(kInCall, "label line:"));
    EXPECT_FALSE(run.hasPref("lastNr"));
    EXPECT_FALSE(run.hasPref("lastName"));
    EXPECT_TRUE(run.cacheList().empty());
}

}  // namespace
