// Calls through the simulated phone up to iOS 7: the three phone processes,
// the stand-in lookup service and its sample directories, the real library.
#include "PhoneRun.h"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <set>

namespace {

// The service sees this number in national form: the tests expect the directory parameter
// "0846500400", with +46 replaced by a leading 0.
const std::string kCaller = "+46846500400";   // a full entry in the first directory
const std::string kName = "Linnea Gransjö";
const std::string kUnknown = "+46812345678";  // in no directory
// Cache records hold eight fields joined by ";!", with the text "(null)" for an empty one. The
// "||" in this name comes out as a space in the recents row, "Anna Lee", and the number is spelled
// exactly as the tests pass it to --recent.
const char* const kAnnaRecord = "Anna||Lee;!0812345678;!2026-01-05 09:30;!(null);!(null);!(null);!(null);!(null)";
const std::string kCachedRecord =
    "Linnea Gransjö;!+46846500400;!2026-01-05 09:30;!Hornsgatan 12;!Stockholm;!(null);!118 20;!(null)";

// The wording is Swedish, so this fits runs with the default locale sv_SE. It gives the whole
// output line because at() compares complete lines.
std::string progress(const std::string& directory) { return "label line: Söker via " + directory; }

// Builds the array that setPref stores under "cacheList" before a run, one element per record in
// the order given. A test can then start with known callers and needs no earlier call to fill the
// cache.
PlistValue cacheWith(std::initializer_list<const char*> records) {
    PlistValue::Array a;
    for (const char* r : records) a.emplace_back(r);
    return PlistValue(a);
}

// ---------------------------------------------------------------- one call, then the question

struct AnswerCase {
    // Passed to --answer and also used as the test name's suffix, so it must stay a plain word.
    const char* answer;
    bool opensTheApp;
};
// googletest prints the parameter with this operator in failure messages; without it, the struct
// would appear as raw bytes.
std::ostream& operator<<(std::ostream& o, const AnswerCase& c) { return o << c.answer; }

// PhoneE2E already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class IncomingCall : public PhoneE2E, public ::testing::WithParamInterface<AnswerCase> {};

// Without --only all three phone processes take part. The test follows one caller through ringing,
// the shared cache, the hand-over to the home screen and the question after the call.
TEST_P(IncomingCall, NameWhileRingingHandOverAndTheQuestionAfterTheCall) {
    const PhoneRun run = call({"--ios", "7.1", "--answer", GetParam().answer, "call", kCaller});
    ASSERT_TRUE(run.clean());

    // The phone processes' call views: the progress, then the name, while it
    // rings. (The home screen's own lookup may be moved to the hand-over view
    // before it shows anything, when a phone process was quicker.)
    for (const char* p : {kPhone, kInCall}) {
        // at() gives the index of the first matching line, or -1. Requiring the first index to be
        // at least 0 and each later one to be greater proves that all three lines exist and that
        // they came in this order.
        const long searching = run.at(p, progress("Solsken"));
        const long name = run.at(p, "main line: " + kName);
        const long answered = run.at(p, "call: answered");
        EXPECT_GE(searching, 0) << run.dump(p);
        EXPECT_GT(name, searching) << run.dump(p);
        EXPECT_GT(answered, name) << run.dump(p);
    }

    // One list and one directory page per process.
    ASSERT_EQ(run.parserRequests().size(), 3u);
    for (const ServiceRequest* r : run.parserRequests()) EXPECT_EQ(r->param("country"), "sv_SE");
    ASSERT_EQ(run.directoryRequests().size(), 3u);
    for (const ServiceRequest* r : run.directoryRequests()) EXPECT_EQ(r->param("who"), "0846500400");

    // The result cache holds one record for the caller.
    const auto cache = run.cacheList();
    // All three processes looked up the same caller and share one app domain, so a second or third
    // result must not add a record of its own.
    ASSERT_EQ(cache.size(), 1u);
    const auto f = recordFields(cache[0]);
    // An assertion rather than an expectation, because the checks below index fields 0 to 7 and
    // would read past the end of a shorter record.
    ASSERT_EQ(f.size(), 8u) << cache[0];
    EXPECT_EQ(f[0], kName);
    EXPECT_EQ(f[1], kCaller);
    // This field holds the time of the record, which differs from run to run, so the test only
    // asks that it is filled in.
    EXPECT_FALSE(f[2].empty() || f[2] == "(null)") << cache[0];
    EXPECT_EQ(f[3], "Hornsgatan 12");
    EXPECT_EQ(f[4], "Stockholm");
    EXPECT_EQ(f[5], "(null)");
    EXPECT_EQ(f[6], "118 20");
    EXPECT_EQ(f[7], "(null)");

    // The phone processes hand the caller over; the home screen takes the
    // number up on its off-screen view and removes it.
    for (const char* p : {kPhone, kInCall}) EXPECT_EQ(run.logged(p, "RVN: Save name"), 1u) << run.dump(p);
    // The name outlives the run while the number is gone: the home screen removes "lastNr" when it
    // takes the caller over. A run without the home screen leaves "lastNr" in place, as the
    // no-match test for the phone application shows.
    EXPECT_EQ(run.pref("lastName"), Text(kName));
    EXPECT_FALSE(run.hasPref("lastNr"));
    EXPECT_TRUE(run.shows(kHome, "off-screen main line: " + kCaller));
    EXPECT_TRUE(run.shows(kHome, "off-screen label line: By Ringvane"));

    // Only the home screen asks, and only once the call has ended.
    const long ended = run.at(kHome, "call: ended");
    // The text is compared as one whole line, so wording, button titles and button order all
    // count. "No" comes second and is therefore button 1 in the pressed line below.
    const long question = run.at(kHome, "question: \"Ringvane?\" \"Vill du lägga till Linnea Gransjö i dina "
                                        "kontakter?\" buttons \"Yes\" \"No\"");
    EXPECT_GE(ended, 0);
    EXPECT_GT(question, ended) << run.dump(kHome);
    for (const char* p : {kPhone, kInCall}) {
        EXPECT_TRUE(run.showsNothingWith(p, "question:"));
        EXPECT_TRUE(run.showsNothingWith(p, "open URL"));
    }
    if (GetParam().opensTheApp) {
        // The URL joins its fields with dots, and an empty field keeps its dot, as after sv_SE and
        // at the end. Spaces become slashes, so "118 20" turns into 118/20, and ö is written as
        // its UTF-8 bytes %C3%B6.
        EXPECT_TRUE(
            run.shows(kHome, "open URL: rvn://0846500400.sv_SE..Linnea/Gransj%C3%B6.Hornsgatan/12.Stockholm.118/20."));
        EXPECT_EQ(run.logged(kHome, "RVN NOOO"), 0u);
    } else {
        EXPECT_TRUE(run.shows(kHome, "pressed: \"No\" (button 1)"));
        EXPECT_TRUE(run.showsNothingWith(kHome, "open URL"));
        EXPECT_GE(run.logged(kHome, "RVN NOOO"), 1u);
    }
}

// The lambda supplies the suffix of each test's name. googletest accepts only letters, digits and
// underscores there, and the suffixes must differ within the suite.
INSTANTIATE_TEST_SUITE_P(Answers, IncomingCall,
                         ::testing::Values(AnswerCase{"yes", true}, AnswerCase{"no", false}),
                         [](const auto& info) { return std::string(info.param.answer); });

// ---------------------------------------------------------------- the cache

using IOS7 = PhoneE2E;

// Both calls use the same device home, so the record written by the first is there for the second,
// whose processes start anew.
TEST_F(IOS7, ACachedCallerIsShownWithoutAskingTheDirectory) {
    ASSERT_TRUE(call({"--ios", "7.1", "call", kCaller}).clean());
    const PhoneRun run = call({"--ios", "7.1", "--answer", "yes", "call", kCaller});
    ASSERT_TRUE(run.clean());

    // These counts cover the second run alone; the first had to ask a directory to fill the cache.
    // A cache hit saves the directory page but not the list of directories.
    EXPECT_TRUE(run.directoryRequests().empty());
    EXPECT_EQ(run.parserRequests().size(), 3u);   // new processes, no list held yet
    for (const char* p : {kPhone, kInCall, kHome}) {
        EXPECT_TRUE(run.shows(p, "main line: " + kName));
        EXPECT_EQ(run.loggedStarting(p, "RVN: Cache " + kName), 1u) << run.dump(p);
    }
    // A cached name is neither handed over nor asked about off the hand-over view.
    for (const char* p : {kPhone, kInCall}) EXPECT_EQ(run.logged(p, "RVN: Save name"), 0u);
    EXPECT_TRUE(run.showsNothingWith(kHome, "question:"));
    // Showing a cached caller must not add a second record.
    const auto cache = run.cacheList();
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(recordFields(cache[0])[0], kName);
}

// ---------------------------------------------------------------- no match

struct NoMatchCase {
    const char* locale;
    const char* searching;   // progress for the last directory
    const char* noMatch;
};
std::ostream& operator<<(std::ostream& o, const NoMatchCase& c) { return o << c.locale; }

class NoMatch : public PhoneE2E, public ::testing::WithParamInterface<NoMatchCase> {};

// The locale changes the wording on the screen but not the directories asked. The same Swedish
// number is looked up in four languages, and the country sent stays sv_SE even for en_US.
TEST_P(NoMatch, TheHomeScreenSaysSoInTheUsersLanguage) {
    const NoMatchCase& c = GetParam();
    const PhoneRun run = call({"--ios", "7.1", "--only", "springboard", "call", kUnknown}, c.locale);
    ASSERT_TRUE(run.clean());

    // Kvarteret is the second directory, so its progress line shows that the lookup went past the
    // first one before giving up.
    const long last = run.at(kHome, std::string("label line: ") + c.searching);
    EXPECT_GE(last, 0) << run.dump(kHome);
    EXPECT_GT(run.at(kHome, std::string("label line: ") + c.noMatch), last) << run.dump(kHome);
    // The number is Swedish, so the Swedish directories were asked.
    ASSERT_EQ(run.parserRequests().size(), 1u);
    EXPECT_EQ(run.parserRequests()[0]->param("country"), "sv_SE");
    // One request per directory, since neither has the number. A caller found in the first
    // directory costs a single request, as the tests with kCaller expect.
    EXPECT_EQ(run.directoryRequests().size(), 2u);
    // A miss leaves no record behind.
    EXPECT_TRUE(run.cacheList().empty());
    EXPECT_TRUE(run.showsNothingWith(kHome, "question:"));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, NoMatch,
    ::testing::Values(NoMatchCase{"sv_SE", "Söker via Kvarteret", "Numret kunde inte hittas!"},
                      NoMatchCase{"nb_NO", "Søker Kvarteret", "Fant ikke noe nummer!"},
                      NoMatchCase{"da_DK", "Søger via Kvarteret", "Ingen information på dette nr!"},
                      NoMatchCase{"en_US", "Searching Kvarteret", "No Match!"}),
    [](const auto& info) { return std::string(info.param.locale); });

TEST_F(IOS7, NoMatchInThePhoneApplicationHandsTheNumberOverWithoutAName) {
    // A name left from an earlier caller. The miss has to remove it, or the new number would stand
    // next to the wrong name in the hand-over.
    setPref("lastName", "Old||Name");
    const PhoneRun run = call({"--ios", "7.1", "--only", "mobilephone", "call", kUnknown});
    ASSERT_TRUE(run.clean());

    EXPECT_EQ(run.directoryRequests().size(), 2u);
    // The home screen does not run here, so nobody takes the number up and it can still be read
    // after the run.
    EXPECT_EQ(run.pref("lastNr"), Text(kUnknown));
    EXPECT_FALSE(run.hasPref("lastName"));
    EXPECT_TRUE(run.showsNothingWith(kPhone, "Numret"));   // only the home screen says so
}

// ---------------------------------------------------------------- a second text during the lookup

TEST_F(IOS7, ASecondCallerTextMovesTheRunningLookupAndStartsNoOther) {
    // iOS 6: once answered, the call bar shows the caller 1.5 s after the
    // LCD view did, while that lookup still runs.
    const PhoneRun run = call({"--ios", "6.1", "--only", "mobilephone", "--ring", "1", "call", kCaller});
    ASSERT_TRUE(run.clean());

    // The first line is logged for every text that asks for a lookup, the second when one really
    // starts. Two or more of the former with one of the latter, and one request of each kind, mean
    // that the second text joined the running lookup.
    EXPECT_GE(run.loggedStarting(kPhone, "RVN: StartSearchThread"), 2u) << run.dump(kPhone);
    EXPECT_EQ(run.logged(kPhone, "rvn: start"), 1u) << run.dump(kPhone);
    EXPECT_EQ(run.parserRequests().size(), 1u);
    EXPECT_EQ(run.directoryRequests().size(), 1u);
    // The name reaches the call bar the lookup was moved to.
    EXPECT_GT(run.at(kPhone, "call bar main line: " + kName), run.at(kPhone, "call: answered"));
}

TEST_F(IOS7, BeforeIOS5ARedrawWithinTenSecondsStartsNothing) {
    // The phone writes the caller into the LCD view twice, 0.5 s apart: the
    // first finds no earlier text, the second comes too soon.
    const PhoneRun run = call({"--ios", "4.3", "--only", "mobilephone", "--ring", "1", "call", kCaller});
    ASSERT_TRUE(run.clean());

    EXPECT_EQ(run.logged(kPhone, "in setTextOld"), 2u) << run.dump(kPhone);
    const long callBar = run.logAt(kPhone, "CallBarMainLabel");
    ASSERT_GE(callBar, 0) << run.dump(kPhone);
    // Both searches give the same index only if no start was logged before the call bar's line.
    // With the call bar at 5 and starts at 3 and 7 they would give 3 and 7 and fail. If there were
    // no start at all both would be -1, and the name check below catches that.
    EXPECT_EQ(run.logAt(kPhone, "RVN: StartSearchThread"), run.logAt(kPhone, "RVN: StartSearchThread", callBar));
    // at() wants the whole line, so the "call bar main line:" output does not count here.
    EXPECT_EQ(run.at(kPhone, "main line: " + kName), -1);
    EXPECT_TRUE(run.shows(kPhone, "call bar main line: " + kName));
}

// ---------------------------------------------------------------- settings

struct LookupPhoneCase {
    const char* name;
    bool off;
    // Expected number of lookup attempts: two when the alert and the top bar both ask, one when
    // the setting silences the alert.
    std::size_t starts;
};
std::ostream& operator<<(std::ostream& o, const LookupPhoneCase& c) { return o << c.name; }

class LookupPhoneSetting : public PhoneE2E, public ::testing::WithParamInterface<LookupPhoneCase> {};

TEST_P(LookupPhoneSetting, OnlyTheAlertObeysIt) {
    if (GetParam().off) setPref("LookupPhone", "0");
    const PhoneRun run = call({"--ios", "7.1", "--only", "springboard", "call", kCaller});
    ASSERT_TRUE(run.clean());

    // The alert's replacement logs this line with the setting on or off; the setting decides what
    // follows, which "sendevent" shows.
    EXPECT_EQ(run.logged(kHome, "RVN: SBCallAlertDisplay"), 1u);
    EXPECT_EQ(run.logged(kHome, "sendevent"), GetParam().off ? 0u : 1u) << run.dump(kHome);
    EXPECT_EQ(run.logged(kHome, "RVN: StartSearchThread"), GetParam().starts) << run.dump(kHome);
    // The top bar's own text replacement looks the caller up either way.
    EXPECT_TRUE(run.shows(kHome, "main line: " + kName));
}

// The "absent" case stores nothing, so it also fixes the default: a missing LookupPhone counts as
// on.
INSTANTIATE_TEST_SUITE_P(LookupPhone, LookupPhoneSetting,
                         ::testing::Values(LookupPhoneCase{"absent", false, 2}, LookupPhoneCase{"off", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SaveContactCase {
    const char* name;
    // A null pointer leaves the preference unset, which differs from storing "0" and tests the
    // default.
    const char* value;   // none: absent
    const char* ask;     // the ASK= the service sees
    bool asks;
};
std::ostream& operator<<(std::ostream& o, const SaveContactCase& c) { return o << c.name; }

class SaveContactSetting : public PhoneE2E, public ::testing::WithParamInterface<SaveContactCase> {};

// The setting travels to the service as ASK and also decides about the question at home. The
// lookup itself does not depend on it, so the name must appear in both cases.
TEST_P(SaveContactSetting, ReachesTheServiceAndDecidesTheQuestion) {
    const SaveContactCase& c = GetParam();
    if (c.value) setPref("SaveContact", c.value);
    const PhoneRun run = call({"--ios", "7.1", "--only", "springboard", "call", kCaller});
    ASSERT_TRUE(run.clean());

    ASSERT_EQ(run.parserRequests().size(), 1u);
    EXPECT_EQ(run.parserRequests()[0]->param("ASK"), c.ask);
    EXPECT_TRUE(run.shows(kHome, "main line: " + kName));
    if (c.asks)
        EXPECT_TRUE(run.shows(kHome, "question: \"Ringvane?\" \"Vill du lägga till Linnea Gransjö i dina "
                                     "kontakter?\" buttons \"Yes\" \"No\""));
    else
        EXPECT_TRUE(run.showsNothingWith(kHome, "question:"));
}

INSTANTIATE_TEST_SUITE_P(SaveContact, SaveContactSetting,
                         ::testing::Values(SaveContactCase{"absent", nullptr, "1", true},
                                           SaveContactCase{"off", "0", "0", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OnlyWifiCase {
    const char* name;
    bool cached;
};
std::ostream& operator<<(std::ostream& o, const OnlyWifiCase& c) { return o << c.name; }

class OnlyWifi : public PhoneE2E, public ::testing::WithParamInterface<OnlyWifiCase> {};

// The rule holds back the directory pages, not the list: one list request is expected even though
// no directory is asked. A cached name needs no page and is still shown.
TEST_P(OnlyWifi, ThePhoneApplicationFetchesNoDirectory) {
    setPref("OnlyWifi", "1");
    if (GetParam().cached) setPref("cacheList", cacheWith({kCachedRecord.c_str()}));
    const PhoneRun run = call({"--ios", "7.1", "--only", "mobilephone", "call", kCaller});
    ASSERT_TRUE(run.clean());

    EXPECT_EQ(run.parserRequests().size(), 1u);
    EXPECT_TRUE(run.directoryRequests().empty());
    EXPECT_TRUE(run.showsNothingWith(kPhone, "Söker"));   // no progress text either
    if (GetParam().cached) {
        EXPECT_TRUE(run.shows(kPhone, "main line: " + kName));
    } else {
        EXPECT_EQ(run.logged(kPhone, "RVN: Only Wifi"), 1u) << run.dump(kPhone);
        // Looks for the name anywhere in the output, so neither the main line nor the recents list
        // may contain it.
        EXPECT_TRUE(run.showsNothingWith(kPhone, kName));
    }
}

INSTANTIATE_TEST_SUITE_P(Cache, OnlyWifi,
                         ::testing::Values(OnlyWifiCase{"empty", false}, OnlyWifiCase{"cached", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The home screen has the telephony manager: with only Wi-Fi on, it looks
// up over Wi-Fi and fetches nothing over a cellular connection.
struct HomeWifiCase {
    const char* name;
    // Stored as the OnlyWifi preference, "1" for on and "0" for off.
    const char* onlyWifi;
    const char* wifi;   // the host's --wifi: off is cellular
    bool fetches;
};
std::ostream& operator<<(std::ostream& o, const HomeWifiCase& c) { return o << c.name; }

class OnlyWifiAtHome : public PhoneE2E, public ::testing::WithParamInterface<HomeWifiCase> {};

TEST_P(OnlyWifiAtHome, TheHomeScreenFetchesOnlyOverWifi) {
    setPref("OnlyWifi", GetParam().onlyWifi);
    const PhoneRun run = call({"--ios", "7.1", "--only", "springboard", "--wifi", GetParam().wifi, "call", kCaller});
    ASSERT_TRUE(run.clean());

    EXPECT_EQ(run.parserRequests().size(), 1u);
    if (GetParam().fetches) {
        EXPECT_EQ(run.directoryRequests().size(), 1u);
        EXPECT_EQ(run.logged(kHome, "RVN: Only Wifi"), 0u) << run.dump(kHome);
        EXPECT_GE(run.at(kHome, "main line: " + kName), 0) << run.dump(kHome);
    } else {
        EXPECT_TRUE(run.directoryRequests().empty());
        EXPECT_EQ(run.logged(kHome, "RVN: Only Wifi"), 1u) << run.dump(kHome);
        EXPECT_TRUE(run.showsNothingWith(kHome, kName)) << run.dump(kHome);
    }
}

// The third case is the control: it is cellular like the second but has the rule off, and it does
// fetch. The rule and the connection together stop the lookup, not the cellular connection alone.
INSTANTIATE_TEST_SUITE_P(Connection, OnlyWifiAtHome,
                         ::testing::Values(HomeWifiCase{"wifi", "1", "on", true},
                                           HomeWifiCase{"cellular", "1", "off", false},
                                           HomeWifiCase{"cellularWithoutTheRule", "0", "off", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the user's answer

// Real seconds of the day at which the device log first holds the message
// (after `after`), or -1.
double loggedAt(const std::string& logPath, const std::string& message, double after = -1) {
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) {
        // The length check must come first: it keeps the columns read below, and the start of the
        // short messages passed here, inside the line. The message has to end the line, since the
        // stamp and other details stand before it.
        if (line.size() < 24 || line.compare(line.size() - message.size(), message.size(), message) != 0) continue;
        // Hours start at column 11, minutes at 14 and seconds with their fraction at 17. A stamp
        // of 09:30:12.345 gives 9 * 3600 + 30 * 60 + 12.345 = 34212.345.
        const double at = std::stoi(line.substr(11, 2)) * 3600 + std::stoi(line.substr(14, 2)) * 60 +
                          std::stod(line.substr(17, 6));
        // Strictly later than `after`, so the default of -1 accepts even midnight, which is 0.
        if (at > after) return at;
    }
    // Also the result when the log cannot be opened, because the loop then reads no line.
    return -1;
}

TEST_F(IOS7, TheUserTakesTheAnswerDelayToAnswerTheQuestion) {
    const double delay = 6;   // clock seconds; the default is 1
    const PhoneRun run = call({"--ios", "7.1", "--only", "springboard", "--linger", "12", "--answer", "no",
                               "--answer-delay", std::to_string(delay), "call", kCaller});
    ASSERT_TRUE(run.clean());
    ASSERT_TRUE(run.shows(kHome, "pressed: \"No\" (button 1)"));
    // The question comes after the call's end; a timer never fires early.
    const std::string logPath = home() + "/log/system.log";
    const double ended = loggedAt(logPath, "RVN: END");
    // Starting from the end of the call skips any earlier line with the same text. If the end was
    // not found, this searches from the beginning, and the assertion on `ended` stops the test.
    const double pressed = loggedAt(logPath, "RVN NOOO", ended);
    ASSERT_GE(ended, 0) << run.dump(kHome);
    ASSERT_GE(pressed, 0) << run.dump(kHome);
    // The log has real seconds and the delay is in clock seconds, hence the scale: 6 * 0.1 * 0.99
    // = 0.594 s at least. The 1% allows for rounding in the stamps. The default delay of 1 would
    // come to about 0.1 s, so an ignored option fails here.
    EXPECT_GE(pressed - ended, delay * std::stod(kTimeScale) * 0.99) << run.dump(kHome);
}

// ---------------------------------------------------------------- recents

struct RecentsCase {
    const char* name;
    bool lookupSMSOff;
    std::vector<std::string> rows;
};
std::ostream& operator<<(std::ostream& o, const RecentsCase& c) { return o << c.name; }

class Recents : public PhoneE2E, public ::testing::WithParamInterface<RecentsCase> {};

// The current call stands at row 0 and the two --recent numbers follow in the order given. Only
// Anna is seeded, so the name in row 0 must come from the record this run's own lookup wrote, and
// 0406280402 has no record and keeps its plain row.
TEST_P(Recents, CachedNamesAreShownInTheList) {
    setPref("cacheList", cacheWith({kAnnaRecord}));
    if (GetParam().lookupSMSOff) setPref("LookupSMS", "0");
    const PhoneRun run = call({"--ios", "7.1", "--only", "mobilephone", "--recent", "0812345678", "--recent",
                               "0406280402", "call", kCaller});
    ASSERT_TRUE(run.clean());

    // Checked first because the row numbers below mean something only with exactly three calls.
    ASSERT_TRUE(run.shows(kPhone, "recents: 3 calls"));
    for (const std::string& row : GetParam().rows) EXPECT_TRUE(run.shows(kPhone, row));
}

INSTANTIATE_TEST_SUITE_P(
    LookupSMS, Recents,
    ::testing::Values(RecentsCase{"on", false,
                                  {"recents 0: Linnea Gransjö | +46846500400 (RVN)",
                                   "recents 1: Anna Lee | 0812345678 (RVN)", "recents 2: 0406280402 | mobile"}},
                      RecentsCase{"off", true,
                                  {"recents 0: +46846500400 | mobile", "recents 1: 0812345678 | mobile",
                                   "recents 2: 0406280402 | mobile"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- other processes

TEST_F(IOS7, AForeignProcessStaysUntouched) {
    const PhoneRun run =
        call({"--ios", "7.1", "--only", "mobilephone", "--foreign", "com.example.notes", "call", kCaller});
    ASSERT_TRUE(run.clean());

    // Both lists are compared whole, so a single extra line from the library in this process fails
    // the test. The name in the phone application, checked last, proves that the library was at
    // work in the same run.
    EXPECT_EQ(run.logLines("com.example.notes"),
              (std::vector<std::string>{"Ringvant init 1 com.example.notes", "RVN: hook start done"}));
    EXPECT_EQ(run.lines("com.example.notes"),
              (std::vector<std::string>{"started com.example.notes iOS 7.1", "library loaded: libringvane.so",
                                        "done"}));
    EXPECT_TRUE(run.shows(kPhone, "main line: " + kName));
}

// ---------------------------------------------------------------- which replacements each process has

// What shows that a replacement (or the engine of a version) is at work.
struct Marker {
    const char* name;
    const char* logPrefix;   // a log line beginning with this; none: the recents row below
};

// The names are the keys used in the sets of MatrixCase. The test loops over this table, so a name
// that appears in a set but not here is not checked. Prefixes are matched from the start of the
// line, so "RVN: setText" does not count "in setTextOld".
const Marker kMarkers[] = {
    {"ios5-7", "ios5-7"},
    {"init-phone", "RVN: Init MobilePhone"},
    {"64-bit", "64-bit"},
    {"alert", "RVN: SBCallAlertDisplay"},
    {"ringing", "stopRingingOrVibrating!"},
    {"update", "in tele"},
    {"lcd-text", "RVN: setText"},
    {"old-text", "in setTextOld"},
    {"call-bar", "CallBarMainLabel"},
    {"name-label", "RVN: Callwindow"},
    {"data-engine", "RVN incomingnumber"},
    {"ios8-engine", "RVN realNumber"},
    {"recents", nullptr},
};
// Row 1 because the current call takes row 0. It needs the seeded record for Anna and her number
// as the first --recent.
const char* const kRecentsRow = "recents 1: Anna Lee | 0812345678 (RVN)";

struct MatrixCase {
    const char* ios;
    // Names of the markers expected in each process; those left out must be absent.
    std::set<std::string> home, phone, inCall;
};
std::ostream& operator<<(std::ostream& o, const MatrixCase& c) { return o << c.ios; }

class InstallationMatrix : public PhoneE2E, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(InstallationMatrix, EachProcessGetsItsReplacements) {
    const MatrixCase& c = GetParam();
    setPref("cacheList", cacheWith({kAnnaRecord}));
    const PhoneRun run = call({"--ios", c.ios, "--recent", "0812345678", "call", kCaller});
    ASSERT_TRUE(run.clean());

    // The first element spells out std::pair so that the list's type can be deduced, and the other
    // two braces are converted to it. The sets go in by address and are not copied.
    for (const auto& [process, expected] : {std::pair{kHome, &c.home}, {kPhone, &c.phone}, {kInCall, &c.inCall}}) {
        EXPECT_EQ(run.logged(process, "RVN: hook start done"), 1u) << process;
        for (const Marker& m : kMarkers) {
            const bool seen =
                m.logPrefix ? run.loggedStarting(process, m.logPrefix) > 0 : run.at(process, kRecentsRow) >= 0;
            // Compares both ways, so a replacement that is missing and one that is installed where
            // it should not be both fail. On 8.1 the home screen expects "ios5-7" alone, so one
            // "RVN: SBCallAlertDisplay" line there is an error.
            EXPECT_EQ(seen, expected->count(m.name) > 0)
                << "iOS " << c.ios << ", " << process << ": " << m.name << "\n" << run.dump(process);
        }
    }
}

// A few changes to read from the table: "old-text" gives way to "lcd-text" after 4.3, "call-bar"
// ends with 6.1 and "recents" begins with 7.1. On 8.1 the lookup engine shows only in
// InCallService, as "ios8-engine" in place of "data-engine".
INSTANTIATE_TEST_SUITE_P(
    Versions, InstallationMatrix,
    ::testing::Values(
        MatrixCase{"4.3",
                   {"ios5-7", "alert", "ringing", "update", "data-engine"},
                   {"ios5-7", "init-phone", "old-text", "call-bar", "data-engine"},
                   {"ios5-7"}},
        MatrixCase{"5.1",
                   {"ios5-7", "alert", "ringing", "update", "lcd-text", "data-engine"},
                   {"ios5-7", "init-phone", "lcd-text", "call-bar", "data-engine"},
                   {"ios5-7", "lcd-text", "data-engine"}},
        MatrixCase{"6.1",
                   {"ios5-7", "alert", "ringing", "update", "lcd-text", "data-engine"},
                   {"ios5-7", "init-phone", "lcd-text", "call-bar", "data-engine"},
                   {"ios5-7", "lcd-text", "data-engine"}},
        MatrixCase{"7.1",
                   {"ios5-7", "alert", "ringing", "update", "lcd-text", "data-engine"},
                   {"ios5-7", "init-phone", "64-bit", "lcd-text", "data-engine", "recents"},
                   {"ios5-7", "lcd-text", "data-engine"}},
        MatrixCase{"8.1",
                   {"ios5-7"},
                   {"ios5-7", "init-phone", "64-bit", "recents"},
                   {"ios5-7", "lcd-text", "name-label", "ios8-engine"}}),
    [](const auto& info) {
        std::string name = std::string("iOS") + info.param.ios;
        // The dot is not allowed in a test name, so "7.1" becomes iOS71.
        name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
        return name;
    });

// ---------------------------------------------------------------- call views that go mid-lookup

struct GoneViewCase {
    const char* name;
    const char* ios;
    const char* process;
};
std::ostream& operator<<(std::ostream& o, const GoneViewCase& c) { return o << c.name; }

class CallViewGone : public PhoneE2E, public ::testing::WithParamInterface<GoneViewCase> {};

// A missed call whose view leaves 0.2 s after it came, while the lookup still
// sleeps before its first request. Freed or (from iOS 7) deliberately kept
// alive, the view is out of the lookup's reach: the run ends without a crash
// and without writing to it.
TEST_P(CallViewGone, TheLookupEndsWithoutWritingToIt) {
    const GoneViewCase& c = GetParam();
    const PhoneRun run =
        call({"--ios", c.ios, "--only", c.process, "--ring", "0.2", "--answered", "no", "call", kCaller});
    ASSERT_TRUE(run.clean());

    // Greater than 0, not merely found: other output comes before the missed call.
    EXPECT_GT(run.at(c.process, "call: missed"), 0);
    // The lookup is not cancelled when its view goes. It still finds the name, logs its end once
    // and stores the record; only the writing to the screen is left out, which the last check
    // covers.
    EXPECT_EQ(run.loggedStarting(c.process, "setDisplayName " + kName), 2u) << run.dump(c.process);
    EXPECT_EQ(run.logged(c.process, "RVN: END"), 1u);
    EXPECT_EQ(run.cacheList().size(), 1u);
    EXPECT_TRUE(run.showsNothingWith(c.process, kName));
}

// The four cases cover the LCD view in both phone processes on iOS 6, the phone application on iOS
// 7, and the name label that InCallService uses on iOS 8.
INSTANTIATE_TEST_SUITE_P(Views, CallViewGone,
                         ::testing::Values(GoneViewCase{"PhoneAppIOS6", "6.1", kPhone},
                                           GoneViewCase{"InCallServiceIOS6", "6.1", kInCall},
                                           GoneViewCase{"PhoneAppIOS7", "7.1", kPhone},
                                           GoneViewCase{"NameLabelIOS8", "8.1", kInCall}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
