/*
 * Checks how htmlclass finds stop markers, replaces page escapes, decodes encoded replies and
 * fetches pages. The pure text steps are called directly with tables of input and expected output.
 * The fetch tests run against a local PageServer and judge a fetch by its text, the requests the
 * server saw, the captured log lines and the recorded pauses. A scripted telephony manager stands
 * in for the phone's connection and call state; it is reached through one static pointer, so it
 * has to be installed before the fetch and stay alive until the fetch ends.
 */
#include "library/htmlclass.h"

#include "library/LibraryTables.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Log.h"
#include "platform/objc/Runtime.h"
#include "support/PageServer.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Turns a result into a plain string, so that expectations can be written as UTF-8 literals.
std::string utf8(const Text& t) { return t.utf8(); }

// ---------------------------------------------------------------- telephony manager

// The home screen's telephony manager as the fetcher sees it: answers come
// from a script; with no shared instance the process has no manager.
class SBTelephonyManager : public Object {
public:
    // The macro also declares setUpClass, which is defined below the class and registers the
    // methods under their selector names.
    OBJC_CLASS(SBTelephonyManager, Object)

    static std::atomic<SBTelephonyManager*> shared;

    // Connection answers are handed out front first, and defaultConnection repeats once they run
    // out. The two counts say how many questions get a yes before the answer turns to no. All four
    // values are replaced under one lock, so a question never meets a half-written script.
    void script(std::vector<int> connection, int defaultConnection, int callAnswers, int ringAnswers) {
        std::lock_guard<std::mutex> lock(mu_);
        connection_.assign(connection.begin(), connection.end());
        defaultConnection_ = defaultConnection;
        callAnswers_ = callAnswers;
        ringAnswers_ = ringAnswers;
    }

private:
    // Gives an empty reference while no PhoneManager exists, which is how a process without a
    // manager looks to the fetcher.
    static Ref<Object> sharedTelephonyManager(Class*, SEL) { return Ref<Object>(shared.load()); }
    // Each question uses up one scripted answer. With {0} and a default of 1, the first question
    // gets 0 and all later ones get 1.
    static int dataConnectionType(id self, SEL) {
        auto* m = static_cast<SBTelephonyManager*>(self);
        std::lock_guard<std::mutex> lock(m->mu_);
        if (m->connection_.empty()) return m->defaultConnection_;
        int v = m->connection_.front();
        m->connection_.pop_front();
        return v;
    }
    // A call that rings for the given number of questions.
    static bool incomingCallExists(id self, SEL) {
        auto* m = static_cast<SBTelephonyManager*>(self);
        std::lock_guard<std::mutex> lock(m->mu_);
        // Zero is tested before counting down, so the count never goes negative and the answer
        // stays no once the ringing is over.
        if (m->ringAnswers_ == 0) return false;
        --m->ringAnswers_;
        return true;
    }
    // A call that lasts for the given number of questions.
    static bool inCall(id self, SEL) {
        auto* m = static_cast<SBTelephonyManager*>(self);
        std::lock_guard<std::mutex> lock(m->mu_);
        // The same countdown as for ringing, but with a count of its own, so a call can ring first
        // and then be taken.
        if (m->callAnswers_ == 0) return false;
        --m->callAnswers_;
        return true;
    }

    // Guards the four fields below; the script and each question take it.
    std::mutex mu_;
    std::deque<int> connection_;
    // Without a script there is a connection and no call, so a fetch would not be held up.
    int defaultConnection_ = 1;
    int callAnswers_ = 0;
    int ringAnswers_ = 0;
};

// Holds no ownership: the PhoneManager of the running test keeps the object alive.
std::atomic<SBTelephonyManager*> SBTelephonyManager::shared{nullptr};

// The keys are the selector names by which the class is asked at run time, so they must match the
// names the fetcher sends, whatever the C++ functions are called.
void SBTelephonyManager::setUpClass(Class* c) {
    c->addClassMethod("sharedTelephonyManager", &SBTelephonyManager::sharedTelephonyManager);
    c->addMethod("dataConnectionType", &SBTelephonyManager::dataConnectionType);
    c->addMethod("incomingCallExists", &SBTelephonyManager::incomingCallExists);
    c->addMethod("inCall", &SBTelephonyManager::inCall);
}

// Installs a manager for one test.
class PhoneManager {
public:
    // The script is set before the manager is published, so nobody can reach it with its default
    // answers. Only one PhoneManager should live at a time, since a second would replace the
    // shared pointer and clear it on its way out.
    PhoneManager(std::vector<int> connection, int defaultConnection, int callAnswers, int ringAnswers = 0)
        : manager_(makeObject<SBTelephonyManager>()) {
        manager_->script(std::move(connection), defaultConnection, callAnswers, ringAnswers);
        SBTelephonyManager::shared = manager_.get();
    }
    // The body runs before the member is released, so the shared pointer is already empty when the
    // manager may be destroyed.
    ~PhoneManager() { SBTelephonyManager::shared = nullptr; }

private:
    Ref<SBTelephonyManager> manager_;
};

// Passed to the constructor by all tests but the last, so that they do not depend on the settings.
const Text kMarker("RV#ENC");

// ---------------------------------------------------------------- marker tests

TEST(HtmlclassMarkers, ContainsSubstringAndGroups) {
    struct Case {
        const char* text;
        const char* markers;
        bool alternatives;   // containsSubstring
        bool groups;         // containsSubstrings
    };
    // ";!" separates alternatives and "|" separates groups. Alternatives are tried in order, and
    // the first that occurs decides: yes beyond index 0, no at index 0. The group kind asks this
    // of each group until one says yes. For "Ax" with "A|x", group "A" is found at 0 and says no,
    // then "x" at 1 says yes, while the first kind looks for the whole "A|x" and finds nothing.
    const Case cases[] = {
        {"xAy", "A", true, true},
        {"Ay", "A", false, false},              // at index 0 only
        {"AxA", "A", false, false},             // the first occurrence decides
        {"Bx A", "B;!A", false, false},         // first found alternative is at 0
        {"Bx A", "A;!B", true, true},           // A comes first in order
        {"xA", ";!A", true, true},              // an empty piece never occurs
        {"xB", "A|B", false, true},             // "A|B" is one alternative in the first kind
        {"xA|B", "A|B", true, true},
        {"Ax", "A|x", false, true},             // the second group answers
        {"xC", "A|B;!C", true, true},
        {"abc", "", false, false},
        {"", "a", false, false},
    };
    htmlclass h(kMarker);
    for (const Case& c : cases) {
        EXPECT_EQ(h.containsSubstring(Text(c.text), Text(c.markers)), c.alternatives) << c.text << " / " << c.markers;
        EXPECT_EQ(h.containsSubstrings(Text(c.text), Text(c.markers)), c.groups) << c.text << " / " << c.markers;
    }
    // Absent markers or an absent text give no. The engines' method of the same name differs here:
    // for them an absent text contains everything.
    EXPECT_FALSE(h.containsSubstring(Text("xA"), Text()));
    EXPECT_FALSE(h.containsSubstring(Text(), Text("A")));
    EXPECT_FALSE(h.containsSubstrings(Text("xA"), Text()));
}

// ---------------------------------------------------------------- tables

TEST(HtmlclassTable, Replacements) {
    const std::pair<const char*, const char*> cases[] = {
        {"&ouml;", "\u00F6"},
        {"&OUML;", "\u00D6"},                    // row 32 takes any case
        {"&amp;ouml;", "\u00D6"},                // row 31 makes "&ouml;" after row 28 ran
        {"\\u00c3\\u00b6", "\u00F6"},
        {"\\u00C3\\u00A4", "\u00E4"},
        {"\\u00c3\\u00a6", "\u00E6"},
        {"&lt;b&gt; &quot;x&quot;", "&lt;b&gt; &quot;x&quot;"},
        {"&eacute;", "\u00E9"},
        {"&EACUTE;", "\u00C9"},                  // row 10, any case
        {"&AElig;", "\u00C6"},
        {"&AELIG;", "\u00E6"},                   // row 15 is exact; row 16 takes it
        {"&oslash; &OSLASH;", "\u00F8 \u00D8"},
        {"&uuml; &UUML;", "\u00FC \u00DC"},
        {"&Aring;&aring;&ARING;", "\u00C5\u00E5\u00C5"},
        {"&#246;&#229;&#198;&#39;&apos;&acute;&#180;", "\u00F6\u00E5\u00C6''\u00B4\u00B4"},
        {"a&nbsp;b&NBSP;c", "a b c"},
        {"&amp;amp;", "&amp;"},                  // one pass per row
        {"\\u201E\\u2026\\u2013\\u00a6\\u00a5\\u00a4", "\u00C4\u00C5\u00D6\u00E6\u00E5\u00E4"},
        {"\\u00D6\\u00c5\\u00c4\\u00dc\\u00fc\\u00e9\\u00c9\\u00d8\\u00f8",
         "\u00D6\u00C5\u00C4\u00DC\u00FC\u00E9\u00C9\u00D8\u00F8"},
        {"\\u00e0 &#255; &hellip;", "\\u00e0 &#255; &hellip;"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(utf8(htmlclass::applyReplacementTable(Text(in))), out) << in;
    // Absent in, absent out: the table must not turn a missing text into an empty one.
    EXPECT_TRUE(htmlclass::applyReplacementTable(Text()).isAbsent());
}

// The table gives on any page what its rows give one after the other, each a
// replaceAll over the whole text: pages made of pieces of its own rows, in
// any case, joined and cut anywhere, short and long.
TEST(HtmlclassTable, ReplacementsAsRowAfterRow) {
    // The plain reading of the table, used as the yardstick: one full replaceAll per row in table
    // order, so what an earlier row writes can be matched by a later one.
    auto rowByRow = [](Text t) {
        for (const Replacement& r : kPageReplacements)
            t = t.replaceAll(Text(std::u16string(r.search)), Text(std::u16string(r.with)),
                             r.anyCase ? CaseInsensitive : Literal);
        return t;
    };
    std::vector<std::u16string> pieces;
    for (const Replacement& r : kPageReplacements) {
        // Each row adds its search text, the two halves, the upper-case form and its replacement.
        // "&ouml;" gives "&ou" and "ml;", so a match can also arise where two pieces meet. The
        // replacements are there because they may complete the search text of a later row.
        const std::u16string s(r.search);
        pieces.push_back(s);
        pieces.push_back(s.substr(0, s.size() / 2));
        pieces.push_back(s.substr(s.size() / 2));
        pieces.push_back(Text(s).upper().units());
        pieces.push_back(r.with);
    }
    // Near misses and neutral text: beginnings of escapes, and escapes that the table leaves
    // alone.
    for (const char16_t* extra : {u" ", u"x", u"<b>", u"\\u00", u"&", u"\\u00e0", u"&lt;", u"\n"})
        pieces.push_back(extra);
    // The fixed seed makes the same pages on each run, so a failing page can be had again.
    std::mt19937 rng(56);
    for (int round = 0; round < 2000; ++round) {
        std::u16string page;
        // Rounds 0, 400, 800, 1200 and 1600 build long pages of 20000 pieces; the others take 0 to
        // 29, so the empty page can come up too.
        const std::size_t parts = round % 400 == 0 ? 20000 : rng() % 30;
        for (std::size_t k = 0; k < parts; ++k) page += pieces[rng() % pieces.size()];
        const Text in(page);
        // Stops at the first difference and prints at most 400 bytes of the page, as the long ones
        // would flood the output.
        ASSERT_EQ(htmlclass::applyReplacementTable(in), rowByRow(in)) << in.utf8().substr(0, 400);
    }
}

TEST(HtmlclassTable, EncodedReplies) {
    struct Case {
        const char* reply;
        const char* text;   // nullptr: invalid
    };
    const std::string hej = base64Encode("Hej p\u00E5 dig");
    const std::string plain = "RV#ENC" + hej;
    // The marker in lower case, with line breaks, a space, a tab and a form feed strewn into the
    // base64 text: case must not matter and these characters must be skipped.
    const std::string lower = "rv#enc" + hej.substr(0, 5) + "\n " + hej.substr(5, 4) + "\r\n\t\f" + hej.substr(9);
    // Each base64 character adds six bits, and bits that fill no byte are dropped. "QUI" has 18
    // bits, giving "AB" with two left over. In "QQ==QUJD" the bits run on across the padding: 36
    // bits make the four bytes 41 04 14 24 and leave four. Markers are removed only within the
    // first 12 characters, which two markers of six fill exactly, so both go.
    const Case cases[] = {
        {plain.c_str(), "Hej p\u00E5 dig"},
        {lower.c_str(), "Hej p\u00E5 dig"},
        {"RV#ENCQQ", "A"},                // two characters, no padding: one byte
        {"RV#ENCQUI", "AB"},
        {"RV#ENCQUI=", "AB"},
        {"RV#ENCQ", ""},                  // six bits fill no byte
        {"RV#ENCQ===", nullptr},          // one character, then padding
        {"RV#ENCQUJDQ=", nullptr},
        {"RV#ENCQQ==QUJD", "A\x04\x14\x24"},   // "=" is skipped, the bits run on
        {"<html><body>Busy</body></html>", nullptr},
        {"RV#ENC/w==", nullptr},          // not UTF-8
        {"RV#ENCw6U=\u00E5", nullptr},    // not ASCII
        {"RV#ENCQU\vJD", nullptr},        // VT is no skipped space
        {"", ""},
        {"RV#ENC", ""},
        {"QUJDRV#ENCRA==", "ABCD"},       // wholly within the first 12
        {"QUJDQUJDRV#ENC", nullptr},      // reaches past them: stays, "#" is bad
        {"RV#ENCRV#ENCQUJD", "ABC"},
        {"QUJD", "ABC"},                  // no marker at all
    };
    for (const Case& c : cases) {
        Text got = htmlclass::decodeEncodedReply(Text(c.reply), kMarker);
        // An invalid reply must come back absent, not empty; the empty reply and the bare marker
        // are valid and give a present, empty text. The ASSERT ends the test before an absent text
        // is compared.
        if (c.text) {
            ASSERT_TRUE(got.isPresent()) << c.reply;
            EXPECT_EQ(utf8(got), c.text) << c.reply;
        } else {
            EXPECT_TRUE(got.isAbsent()) << c.reply << " gave " << utf8(got);
        }
    }
}

// ---------------------------------------------------------------- test addresses

TEST(HtmlclassFetch, TestAddressesAnswerWithoutNetwork) {
    struct Case {
        const char* url;
        const char* text;
        double sleep;
    };
    // "sleepLong" also contains "sleep", so the longer name has to be recognised first, or its
    // pause would be 3.5 s instead of 5.5 s.
    const Case cases[] = {
        {"http://127.0.0.1:9/sleepLong", "this is ok", 5.5},
        {"http://127.0.0.1:9/sleep", "this is ok", 3.5},
        {"http://127.0.0.1:9/notsupported", "<name>not supported</name>", 1.5},
    };
    htmlclass h(kMarker);
    for (const Case& c : cases) {
        // A new recorder for each address, so the list holds the pauses of that one call.
        SleepRecorder sleeps;
        EXPECT_EQ(utf8(h.getStringfromURL(Text(c.url), Text(), true)), c.text);
        EXPECT_EQ(sleeps.sleeps(), std::vector<double>{c.sleep}) << c.url;
    }
    // At the very start a marker does not count: the address is fetched (and
    // fails, having no usable scheme), retried, and nothing is made up.
    SleepRecorder sleeps;
    EXPECT_EQ(utf8(h.getStringfromURL(Text("sleep://x"), Text(), true)), "");
    // Two pauses of 0.7 s lie between three attempts; none follows the last.
    EXPECT_EQ(sleeps.sleeps(), (std::vector<double>{0.7, 0.7}));
}

// ---------------------------------------------------------------- connection wait

TEST(HtmlclassFetch, ConnectionWaitGivesUpAfterFiveWaits) {
    // An empty script with default 0 means that the connection never comes.
    PhoneManager phone({}, 0, 0);
    SleepRecorder sleeps;
    LogCapture log;
    htmlclass h(kMarker);
    EXPECT_EQ(utf8(h.getStringfromURL(Text("http://127.0.0.1:9/notsupported"), Text(), true)), "");
    // Five waits of 6 s and nothing else: the missing 1.5 s shows that the address was never
    // looked at, although it would have answered without a network.
    EXPECT_EQ(sleeps.sleeps(), (std::vector<double>{6, 6, 6, 6, 6}));
    EXPECT_FALSE(log.contains("RVN: Data collected"));
    // Giving up on the connection also ends the call as a whole: no retry, though retries are
    // asked for. The closing log line still comes.
    EXPECT_FALSE(log.contains("Try agin..."));
    EXPECT_TRUE(log.contains("RVN: H\u00E4mtar dataslut 2"));
}

TEST(HtmlclassFetch, CallInProgressSleepsInThreeSecondSteps) {
    // The first question finds no connection and costs 6 s. The two yes answers to inCall then
    // cost 3 s each. After that the default 1 lets the fetch go on, with the 0.4 s pause and the
    // 1.5 s of the test address.
    PhoneManager phone({0}, 1, 2);
    SleepRecorder sleeps;
    htmlclass h(kMarker);
    EXPECT_EQ(utf8(h.getStringfromURL(Text("http://127.0.0.1:9/notsupported"), Text(), false)),
              "<name>not supported</name>");
    EXPECT_EQ(sleeps.sleeps(), (std::vector<double>{6, 3, 3, 0.4, 1.5}));
}

// Without a connection the wait also outlasts a call that still rings and
// is then taken, in the same 3 s steps.
TEST(HtmlclassFetch, ARingingCallThenTheCallHoldTheWait) {
    // Two yes answers while it rings and one while the call lasts make three steps of 3 s.
    PhoneManager phone({0}, 1, 1, 2);
    SleepRecorder sleeps;
    htmlclass h(kMarker);
    EXPECT_EQ(utf8(h.getStringfromURL(Text("http://127.0.0.1:9/notsupported"), Text(), false)),
              "<name>not supported</name>");
    EXPECT_EQ(sleeps.sleeps(), (std::vector<double>{6, 3, 3, 3, 0.4, 1.5}));
}

// The 0.4 s pause comes once per call; every retry waits for the connection.
TEST(HtmlclassFetch, RetriesWaitAgainWithoutSecondPause) {
    PageServer server([](httplib::Server& s, PageServer&) {
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/html"); });
    });
    // The connection drops again after the first attempt. The second 6 in the expected list is the
    // wait before the next attempt, and no second 0.4 goes with it.
    PhoneManager phone({0, 1, 1, 0, 1}, 1, 0);
    SleepRecorder sleeps;
    htmlclass h(kMarker);
    EXPECT_EQ(utf8(h.getStringfromURL(server.url("/empty"), Text(), true)), "");
    EXPECT_EQ(sleeps.sleeps(), (std::vector<double>{6, 0.4, 0.7, 6, 0.7}));
    EXPECT_EQ(server.requests().size(), 3u);
}

// ---------------------------------------------------------------- wire level

TEST(HtmlclassWire, RequestLineAndUserAgent) {
    PageServer server([](httplib::Server& s, PageServer&) {
        s.Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/html"); });
    });
    const std::string mobile =
        "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) "
        "Version/5.1 Mobile/9A334 Safari/7534.48.3/CFNetwork";
    struct Case {
        const char* path;
        const char* target;
        bool mobileAgent;
    };
    // "&RVNMOB=1" is cut out of the address together with its ampersand. Right after "?" it stays,
    // but still selects the mobile agent. Escaping takes the address as raw text: the "%" of "%41"
    // is itself escaped to "%25", and the letter U+00F6 goes out as its two UTF-8 bytes. A ".." in
    // the path is sent as written.
    const Case cases[] = {
        {"/find?q=1&RVNMOB=1&x=2", "/find?q=1&x=2", true},
        {"/find?q=1&RVNMOB=1", "/find?q=1", true},
        {"/find?RVNMOB=1", "/find?RVNMOB=1", true},
        {"/find?name=a b&c=%41|\u00F6", "/find?name=a%20b&c=%2541%7C%C3%B6", false},
        {"/find/../x?q=C1250", "/find/../x?q=C1250", false},
    };
    htmlclass h(kMarker);
    for (const Case& c : cases) {
        EXPECT_EQ(utf8(h.getStringfromURL(server.url(c.path), Text(), false)), "ok") << c.path;
        // No retries are asked for and nothing redirects, so the newest request belongs to this
        // case.
        const SeenRequest seen = server.requests().back();
        EXPECT_EQ(seen.line, std::string("GET ") + c.target + " HTTP/1.1");
        EXPECT_EQ(seen.userAgent, c.mobileAgent ? mobile : "Mozilla/5.0/CFNetwork") << c.path;
        // Only Host and User-Agent may come from the fetcher. The REMOTE_ and LOCAL_ names are
        // added by httplib on the server side and never crossed the wire.
        for (const auto& name : seen.headerNames)
            EXPECT_TRUE(name == "Host" || name == "User-Agent" || name.rfind("REMOTE_", 0) == 0 ||
                        name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                << "unexpected header " << name;
    }
}

TEST(HtmlclassWire, CharsetFromAddressMarkers) {
    PageServer server([](httplib::Server& s, PageServer&) {
        s.Get("/latin", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("G\xF6teborg \x8A", "text/html");
        });
        s.Get("/utf8", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("G\xC3\xB6teborg", "text/html");
        });
        s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            // The literal is split because "c" and "d" are hex digits and would otherwise be read
            // as part of the \xFF escape.
            res.set_content("ab\xFF" "cd", "text/html");
        });
    });
    // Without a marker in the address the page is read as UTF-8. C1250 beats 8859 in either order,
    // and C1251 beats C1250. Byte 8A tells the code pages apart: U+008A under 8859, U+0160 under
    // 1250 and U+0409 under 1251.
    const std::pair<const char*, const char*> cases[] = {
        {"/utf8", "G\u00F6teborg"},
        {"/utf8?cs=C1250x", "G\u0102\u00B6teborg"},      // code page 1250: the two bytes are two letters
        {"/latin?cs=8859", "G\u00F6teborg \u008A"},
        {"/latin?cs=8859C1250", "G\u00F6teborg \u0160"},
        {"/latin?a=C1250&b=8859", "G\u00F6teborg \u0160"},
        {"/latin?a=C1250&b=C1251", "G\u0446teborg \u0409"},
        {"/broken", ""},                                  // a read that does not decode adds nothing
    };
    htmlclass h(kMarker);
    for (const auto& [path, text] : cases)
        EXPECT_EQ(utf8(h.getStringfromURL(server.url(path), Text(), false)), text) << path;
}

TEST(HtmlclassWire, Utf8LetterSplitAcrossReads) {
    // The body has 303 bytes and the two-byte letter sits at bytes 300 and 301, so the first read
    // ends in half a letter. That half has to be kept for the next read; decoded alone, it would
    // make the first 300 bytes fail and be lost.
    PageServer server([](httplib::Server& s, PageServer&) {
        s.Get("/split", [](const httplib::Request&, httplib::Response& res) {
            // Arriving whole, the body is handed out as 300 bytes and then 3.
            res.set_content(std::string(299, 'a') + "\xC3\xB6" "bc", "text/html");
        });
    });
    htmlclass h(kMarker);
    EXPECT_EQ(utf8(h.getStringfromURL(server.url("/split"), Text(), false)), std::string(299, 'a') + "\u00F6bc");
}

TEST(HtmlclassWire, LogLinesOfOneFetch) {
    PageServer server([](httplib::Server& s, PageServer&) {
        s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(700, 'x'), "text/html");
        });
    });
    LogCapture log;
    htmlclass h(kMarker);
    EXPECT_EQ(h.getStringfromURL(server.url("/page"), Text("NONE"), false).length(), 700u);
    // The whole list is compared, so an added, missing or moved line fails as well. The marker
    // "NONE" does not occur in the page, so the fetch runs to its end.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"dataconnection", "RVN: GetData", "RVN Size 700",
                                                     "RVN: DataReady", "RVN: Data collected",
                                                     "RVN: H\u00E4mtar dataslut", "RVN: H\u00E4mtar dataslut 2"}));
}

TEST(HtmlclassWire, StopMarkers) {
    const std::string tail(20000, 'z');
    // The marker overwrites the filler instead of being inserted, so a page keeps 23000 bytes
    // wherever the marker stands.
    auto page = [&](std::size_t at, const std::string& marker) {
        std::string p(3000, 'y');
        p.replace(at, marker.size(), marker);
        return p + tail;
    };
    const std::string early = page(50, "STOP");
    // The second STOP lies at 1504, well past the start. It must not end the page, because the
    // search stops at the first occurrence, which is at 0.
    const std::string atStart = "STOP" + page(1500, "STOP");
    const std::string lateB = page(2000, "B");
    const std::string lateAB = page(2000, "A|B");
    const std::string earlyB = page(40, "B");
    PageServer server([&](httplib::Server& s, PageServer&) {
        auto serve = [&s](const char* path, const std::string& body) {
            // The handler keeps its own copy of the body, since it is called long after this
            // helper has returned.
            s.Get(path, [body](const httplib::Request&, httplib::Response& res) {
                res.set_content(body, "text/html");
            });
        };
        serve("/early", early);
        serve("/atStart", atStart);
        serve("/lateB", lateB);
        serve("/lateAB", lateAB);
        serve("/earlyB", earlyB);
    });
    htmlclass h(kMarker);
    {
        LogCapture log;
        const Text t = h.getStringfromURL(server.url("/early"), Text("NOPE;!STOP"), false);
        // 54 is the 50 bytes before the marker plus its four letters.
        EXPECT_GE(t.length(), 54u);
        EXPECT_LE(t.length(), 300u);   // the first read, no more
        EXPECT_FALSE(log.containsPart("RVN Size"));   // the first test ended it
    }
    // At the very beginning a marker does not count, and that first
    // occurrence decides for the rest of the page.
    EXPECT_EQ(h.getStringfromURL(server.url("/atStart"), Text("STOP"), false).length(), atStart.size());
    // Groups count in the first test only.
    EXPECT_LE(h.getStringfromURL(server.url("/earlyB"), Text("A|B;!C"), false).length(), 300u);
    // "B" at 2000 is met after the first test, when only alternatives count. "A|B" is then one
    // marker that this page lacks, so all 23000 bytes are read.
    EXPECT_EQ(h.getStringfromURL(server.url("/lateB"), Text("A|B;!C"), false).length(), lateB.size());
    const Text t = h.getStringfromURL(server.url("/lateAB"), Text("A|B;!C"), false);
    // The three characters of "A|B" end at 2003, so the text reaches at least that far.
    EXPECT_GE(t.length(), 2003u);
    EXPECT_LT(t.length(), 2003u + 300u);   // runs on by the rest of that read at most
}

TEST(HtmlclassWire, ReadErrorsKeepWhatArrived) {
    const std::string part(1000, 'p');
    PageServer server([&](httplib::Server& s, PageServer& self) {
        s.Get("/cut", [part](const httplib::Request&, httplib::Response& res) {
            // httplib calls the provider again with the number of bytes already sent. The first
            // call, at offset 0, writes 1000 of the promised 10000 bytes; the second breaks off.
            res.set_content_provider(10000, "text/html", [part](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0) return false;   // drops the connection short of its length
                sink.write(part.data(), part.size());
                return true;
            });
        });
        s.Get("/stall", [part, &self](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(10000, "text/html", [part, &self](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0) {
                    self.stall();
                    return false;
                }
                sink.write(part.data(), part.size());
                return true;
            });
        });
    });
    htmlclass h(kMarker);
    for (const char* path : {"/cut", "/stall"}) {
        LogCapture log;
        // Retries are asked for, yet the partial page is the result: a read error after some text
        // does not throw that text away.
        EXPECT_EQ(utf8(h.getStringfromURL(server.url(path), Text(), true)), part) << path;
        EXPECT_TRUE(log.containsPart("error HTTP stream error")) << path;
        EXPECT_TRUE(log.contains("RVN Size 1000")) << path;
    }
}

// A server that drips a byte every 5 s never trips the 8 s stall time-out;
// the page ends at the whole-transfer deadline with what came.
TEST(HtmlclassWire, ADrippingPageEndsAtTheDeadline) {
    const std::string body(200, 'd');
    // Declared before the server, because its handler reads the flag and the body from another
    // thread and both must outlive it.
    std::atomic<bool> over{false};
    PageServer server([&](httplib::Server& s, PageServer&) {
        s.Get("/drip", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html", [&](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(2ms);
                if (over) return false;
                // The clock moves by 5 s before each byte, so the gap stays under the 8 s stall
                // limit while the total keeps growing.
                advanceClock(5);
                return sink.write(body.data() + offset, 1);
            });
        });
    });
    htmlclass h(kMarker);
    LogCapture log;
    const double began = CFAbsoluteTimeGetCurrent();
    const Text page = h.getStringfromURL(server.url("/drip"), Text(), true);
    // Set before the clock is read again: a provider still at work would push the time on by 5 s a
    // byte.
    over = true;
    EXPECT_LT(CFAbsoluteTimeGetCurrent() - began, 40.0);
    EXPECT_GE(page.length(), 2u);
    // At 5 s a byte, the 40 s above leave room for about eight bytes.
    EXPECT_LT(page.length(), 10u);
    EXPECT_EQ(utf8(page), body.substr(0, page.length()));
    EXPECT_TRUE(log.containsPart("timed out")) << page.length();
    EXPECT_EQ(server.requests().size(), 1u);   // what came is the page: no retry
}

TEST(HtmlclassWire, RetryCountAtTheServer) {
    PageServer server([](httplib::Server& s, PageServer&) {
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/html"); });
    });
    htmlclass h(kMarker);
    {
        SleepRecorder sleeps;
        LogCapture log;
        EXPECT_EQ(utf8(h.getStringfromURL(server.url("/empty"), Text(), true)), "");
        EXPECT_EQ(server.requests().size(), 3u);
        EXPECT_EQ(sleeps.sleeps(), (std::vector<double>{0.7, 0.7}));
        EXPECT_EQ(log.count("Try agin..."), 2u);
    }
    {
        SleepRecorder sleeps;
        EXPECT_EQ(utf8(h.getStringfromURL(server.url("/empty"), Text(), false)), "");
        // The server's list goes on from the first part, so 4 means one request more: without
        // retries an empty page is final.
        EXPECT_EQ(server.requests().size(), 4u);
        EXPECT_TRUE(sleeps.sleeps().empty());
    }
}

// A directory's error page is no page, however it came (after a redirect
// too): it is retried as an empty page. The service's replies and the plain
// fetch read whatever the status.
TEST(HtmlclassWire, DirectoryErrorAnswersAreNoPage) {
    const std::string unavailable = "<html><body><h1>Service Unavailable</h1></body></html>";
    PageServer server([&](httplib::Server& s, PageServer&) {
        s.Get("/down", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            res.set_content(unavailable, "text/html");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/down"); });
        s.Get("/found", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page"); });
        s.Get("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content("<h1>Anna</h1>", "text/html"); });
    });
    htmlclass h(kMarker);
    for (const char* path : {"/down", "/moved"}) {
        SleepRecorder sleeps;
        LogCapture log;
        // The server's list grows over both paths, so the requests are counted from here. An
        // attempt at "/moved" takes more than one request, which is why the count is only a lower
        // bound.
        const std::size_t before = server.requests().size();
        EXPECT_EQ(utf8(h.getStringfromURL(server.url(path), Text(), true, server.url(path))), "") << path;
        EXPECT_GE(log.count("RVN: no page, HTTP status 503"), 1u) << path;
        EXPECT_EQ(log.count("Try agin..."), 2u) << path;
        EXPECT_GE(server.requests().size() - before, 3u) << path;
    }
    // What counts is the status of the last answer, not that of the redirect leading to it.
    EXPECT_EQ(utf8(h.getStringfromURL(server.url("/found"), Text(), true, server.url("/found"))), "<h1>Anna</h1>");
    SleepRecorder sleeps;
    // Without the fourth argument the status is not looked at, and the body of the 503 answer
    // comes back as the page.
    EXPECT_EQ(utf8(h.getStringfromURL(server.url("/down"), Text(), false)), unavailable);
}

TEST(HtmlclassWire, RedirectsOnlyToWebSchemes) {
    PageServer server([](httplib::Server& s, PageServer&) {
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/final"); });
        s.Get("/final", [](const httplib::Request&, httplib::Response& res) { res.set_content("final", "text/html"); });
        s.Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
            // The redirect must not be followed: the result is empty and the refusal is logged as
            // a stream error.
            res.set_redirect("file:///etc/passwd");
        });
    });
    htmlclass h(kMarker);
    EXPECT_EQ(utf8(h.getStringfromURL(server.url("/moved"), Text(), false)), "final");
    LogCapture log;
    EXPECT_EQ(utf8(h.getStringfromURL(server.url("/elsewhere"), Text(), false)), "");
    EXPECT_TRUE(log.containsPart("error HTTP stream error"));
}

// No marker stops it early: it is read whole, or up to the transfer
// deadline, which the scaled clock of the tests (and the sanitizers' pace)
// may bring first.
TEST(HtmlclassWire, LongPageWithoutMarkersIsReadWhole) {
    std::string body(6 * 1024 * 1024, 'q');
    // The letters break up the uniform page, so a read that is lost or taken twice shifts the
    // pattern and fails the comparison at the end. Each also begins "MISSING" without completing
    // it.
    for (std::size_t i = 0; i < body.size(); i += 997) body[i] = 'M';
    PageServer server([&](httplib::Server& s, PageServer&) {
        s.Get("/long", [&body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html"); });
    });
    htmlclass h(kMarker);
    // A long marker makes every search look back over a long overlap.
    const Text markers = Text("NEVER;!MISSING;!") + Text(std::string(500, 'q') + "X");
    LogCapture log;
    const Text t = h.getStringfromURL(server.url("/long"), markers, false);
    if (t.length() < body.size()) {
        EXPECT_TRUE(log.containsPart("timed out")) << t.length();
    }
    EXPECT_GT(t.length(), 100000u);
    // Compared only as far as the page came, so a fetch cut off at the deadline must still be an
    // exact beginning of the body.
    EXPECT_EQ(utf8(t), body.substr(0, t.length()));
}

// ---------------------------------------------------------------- encoded replies over the wire

TEST(HtmlclassWire, DecodedReplies) {
    // The marker is in mixed case, and the content holds ";!", which must come out as plain text.
    const std::string reply = "rV#eNc" + base64Encode("Namn;!Stad \u00C5re");
    PageServer server([&](httplib::Server& s, PageServer&) {
        s.Get("/reply", [&reply](const httplib::Request&, httplib::Response& res) { res.set_content(reply, "text/plain"); });
        s.Get("/html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>Error</title></head></html>", "text/html");
        });
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    });
    htmlclass h(kMarker);
    const Text decoded = h.getDecodedStringfromURL(server.url("/reply"), Text(), false);
    ASSERT_TRUE(decoded.isPresent());
    EXPECT_EQ(utf8(decoded), "Namn;!Stad \u00C5re");
    // Absent means that the answer was no encoded reply, while an empty answer is a valid reply
    // without content. A caller can tell the two apart only by presence.
    EXPECT_TRUE(h.getDecodedStringfromURL(server.url("/html"), Text(), false).isAbsent());
    const Text empty = h.getDecodedStringfromURL(server.url("/empty"), Text(), false);
    EXPECT_TRUE(empty.isPresent() && empty.isEmpty());
}

TEST(HtmlclassWire, ReplyMarkerFromSettings) {
    const Settings& s = useTestSettings();
    // The reply is built with the marker from the settings, so the test holds whatever that marker
    // is. The htmlclass below gets none passed in and must know it from there.
    const std::string reply = s.replyMarker().utf8() + base64Encode("fr\u00E5n tj\u00E4nsten");
    PageServer server([&](httplib::Server& srv, PageServer&) {
        srv.Get("/reply", [&reply](const httplib::Request&, httplib::Response& res) { res.set_content(reply, "text/plain"); });
    });
    htmlclass h;
    EXPECT_EQ(utf8(h.getDecodedStringfromURL(server.url("/reply"), Text(), false)), "fr\u00E5n tj\u00E4nsten");
}

}  // namespace
