#include "app/htmlclass.h"

#include "app/AppTables.h"
#include "common/Replacements.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "support/PageServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string utf8(const Text& t) { return t.utf8(); }

void serve(httplib::Server& s, const std::string& path, const std::string& body) {
    s.Get(path, [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html"); });
}

// ---------------------------------------------------------------- marker test and escapes

TEST(AppHtmlclass, ContainsSubstringLetsTheFirstAlternativeFoundDecide) {
    struct Case {
        const char* text;
        const char* alternatives;
        bool answer;
    };
    const Case cases[] = {
        {"abc", "a||b", false},   // "a" at index 0 decides; "b" is not tried
        {"xab", "a||b", true},
        {"xab", "q||b", true},
        {"abc", "", false},
        {"xab", "||b", true},     // an empty piece is never found
        {"xa;!b", "a;!b", true},  // ";!" is no separator here
        {"xb", "a;!b", false},
        {"xb", "b||", true},      // a separator at either end or twice in a row
        {"xb", "q||||b", true},
        {"xb", "||||", false},
        {"x|b", "|b", true},      // a lone "|" is part of the piece
    };
    for (const Case& c : cases)
        EXPECT_EQ(htmlclass::containsSubstring(Text(c.text), Text(c.alternatives)), c.answer)
            << c.text << " / " << c.alternatives;
    EXPECT_FALSE(htmlclass::containsSubstring(Text(), Text("a||b")));
    EXPECT_FALSE(htmlclass::containsSubstring(Text("xab"), Text()));
}

TEST(AppHtmlclass, UnescapeBackslashesReadsFourCharactersAsStrtolDoes) {
    const std::pair<const char*, std::u16string> cases[] = {
        {"caf\\u00e9", u"caf\u00e9"},
        {"\\u00e9\\u00e4", u"\u00e9\u00e4"},
        {"x\\u00", u"x\\u00"},                      // fewer than four behind it: as it stands
        {"\\u00e9 and \\u00", u"\u00e9 and \\u00"},
        {"\\uZZZZ!", std::u16string(1, u'\0') + u"!"},   // no digit: code unit 0, all four used
        {"\\u4g12x", u"\u0004x"},                  // digits up to the first that is none; all four go
        {"\\u 01A", u"\u001A"},                     // white space and a sign may lead
        {"\\u-001", u"\uFFFF"},
        {"\\u0x1f", u"\u001F"},
        {"\\U00e9 \\\\u0041", u"\\U00e9 \\A"},      // only a lower-case u
        {"", u""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(htmlclass::unescapeBackslashes(Text(in)).units(), out) << in;
}

// The fetcher's last step edits one copy of the page in place: on a long page
// of entities and escapes (across the entity pass's parts) it gives what the
// two steps give one after the other, each into a text of its own.
TEST(AppHtmlclass, PageLettersAreTheEntitiesThenTheEscapesOnALongPage) {
    auto unescapedCopy = [](const std::u16string& s) {
        std::u16string out;
        std::size_t pos = 0;
        for (;;) {
            const std::size_t i = s.find(u"\\u", pos);
            if (i == std::u16string::npos || s.size() <= i + 5) return out + s.substr(pos);
            out += s.substr(pos, i - pos);
            std::string four;
            for (std::size_t k = i + 2; k < i + 6; ++k) four.push_back(s[k] < 0x80 ? static_cast<char>(s[k]) : '?');
            out.push_back(static_cast<char16_t>(std::strtol(four.c_str(), nullptr, 16)));
            pos = i + 6;
        }
    };
    const std::u16string parts[] = {u"&amp;", u"\\u00e9", u"&auml;", u"\\u0026amp;", u"plain text ", u"&#", u"\\u"};
    std::mt19937 rng(1218);
    for (const std::size_t length : {10u, 1000u, 200000u}) {
        std::u16string page;
        while (page.size() < length) page += parts[rng() % std::size(parts)];
        page += u"\\u00";   // cut short at the end: stays
        const Text letters = applyReplacements(Text(page), kAppPageReplacements);
        EXPECT_EQ(htmlclass::pageLetters(Text(page)).units(), unescapedCopy(letters.units())) << length;
    }
    EXPECT_EQ(htmlclass::pageLetters(Text()), Text::empty());
}

// ---------------------------------------------------------------- over the wire

const char* const kMobileAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) "
    "Version/5.1 Mobile/9A334 Safari/7534.48.3/CFNetwork";

TEST(AppHtmlclass, URLFlagsAreRemovedAndChooseTheUserAgent) {
    PageServer server([](httplib::Server& s) { serve(s, ".*", "ok"); });
    struct Case {
        const char* path;
        const char* sent;
        bool mobile;
    };
    const Case cases[] = {
        {"/find?q=1&RVNMOB=1&x=2", "/find?q=1&x=2", true},
        {"/find?RVNMOB=1", "/find?RVNMOB=1", true},        // only "&RVNMOB=1" is removed
        {"/find?UTF8=1&q=2", "/find&q=2", false},
        {"/find?q=2&UTF8=1", "/find?q=2", false},
        {"/find?q=2&C1250=1", "/find?q=2&", false},       // the "&" stays
        {"/find?C1251=1&q=a b", "/find?&q=a%20b", false},
        {"/find?c=c1250=1", "/find?c=c1250=1", false},   // exact case
    };
    htmlclass h;
    for (const Case& c : cases) {
        EXPECT_EQ(utf8(h.getStringfromURL(server.url(c.path), Text(), false)), "ok") << c.path;
        const SeenRequest seen = server.requests().back();
        EXPECT_EQ(seen.line, std::string("GET ") + c.sent + " HTTP/1.1");
        EXPECT_EQ(seen.userAgent, c.mobile ? kMobileAgent : "Mozilla/5.0/CFNetwork") << c.path;
        for (const std::string& name : seen.headerNames)
            EXPECT_TRUE(name == "Host" || name == "User-Agent" || name.rfind("REMOTE_", 0) == 0 ||
                        name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                << "unexpected header " << name;
    }
}

TEST(AppHtmlclass, CharsetFlagsChooseTheDecodingLatin1WithoutThem) {
    // "\xC3\xB6" is "ö" in UTF-8; "\x8A" and "\xF6" differ between the code pages.
    PageServer server([](httplib::Server& s) { serve(s, "/p", "G\xC3\xB6teborg \x8A\xF6"); });
    const std::pair<const char*, const char*> cases[] = {
        {"/p", "G\u00C3\u00B6teborg \u008A\u00F6"},
        {"/p?UTF8=1", ""},                                   // "\x8A" is no UTF-8: the chunk adds nothing
        {"/p?a=C1250=1", "G\u0102\u00B6teborg \u0160\u00F6"},
        {"/p?a=C1251=1&UTF8=1", "G\u0413\u00B6teborg \u0409\u0446"},
        {"/p?a=C1250&b=C1251", "G\u0413\u00B6teborg \u0409\u0446"},   // C1251 wins
        {"/p?a=UTF8&b=C1250", "G\u0102\u00B6teborg \u0160\u00F6"},    // C1250 wins over UTF8
    };
    htmlclass h;
    for (const auto& [path, text] : cases)
        EXPECT_EQ(utf8(h.getStringfromURL(server.url(path), Text(), false)), text) << path;
}

TEST(AppHtmlclass, Utf8LetterSplitBetweenChunksComesBackWhole) {
    PageServer server([](httplib::Server& s) { serve(s, "/split", std::string(299, 'a') + "\xC3\xA4" "bc"); });
    htmlclass h;
    EXPECT_EQ(utf8(h.getStringfromURL(server.url("/split?UTF8=1"), Text(), false)),
              std::string(299, 'a') + "\u00E4bc");
}

TEST(AppHtmlclass, EntitiesThenEscapesInTheirOrder) {
    const std::pair<const char*, const char*> cases[] = {
        {"&auml; &amp;auml; &amp;ouml;", "\u00E4 \u00C4 \u00D6"},   // "&amp;" forms entities rows 32-34 take
        {"&ouml; &Ouml; &OUML;", "\u00F6 \u00D6 \u00D6"},
        {"&AElig; &AELIG;", "\u00C6 \u00E6"},
        {"&eacute; &EACUTE; &#201;", "\u00E9 \u00C9 \u00C9"},
        {"&lt; &quot; &#8211; &amp;amp;", "&lt; &quot; &#8211; &amp;"},
        {"caf\\u00e9 \\u0026ouml;", "caf\u00E9 &ouml;"},            // escapes come after the table
        {"&#39;&apos;&nbsp;&#180;", "'' \u00B4"},
    };
    PageServer server([&](httplib::Server& s) {
        for (std::size_t i = 0; i < std::size(cases); ++i) serve(s, "/case" + std::to_string(i), cases[i].first);
    });
    htmlclass h;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(utf8(h.getStringfromURL(server.url("/case" + std::to_string(i)), Text(), false)), cases[i].second)
            << cases[i].first;
}

TEST(AppHtmlclass, ShortRepliesAreFetchedThreeTimesApart) {
    PageServer server([](httplib::Server& s) {
        serve(s, "/empty", "");
        serve(s, "/four", "abcd");
        serve(s, "/zero", "0");
        serve(s, "/five", "abcde");
    });
    struct Case {
        const char* path;
        bool retry;
        std::size_t requests;
    };
    const Case cases[] = {
        {"/empty", true, 3}, {"/four", true, 3}, {"/zero", true, 1}, {"/five", true, 1}, {"/empty", false, 1},
    };
    htmlclass h;
    for (const Case& c : cases) {
        const std::size_t before = server.requests().size();
        SleepRecorder sleeps;
        LogCapture log;
        h.getStringfromURL(server.url(c.path), Text(), c.retry);
        EXPECT_EQ(server.requests().size() - before, c.requests) << c.path;
        EXPECT_EQ(sleeps.sleeps(), std::vector<double>(c.requests - 1, 0.7)) << c.path;
        EXPECT_EQ(log.count("Try agin..."), c.requests - 1) << c.path;
    }
}

TEST(AppHtmlclass, TestAddressesAnswerAfterAPauseWithoutARequest) {
    PageServer server([](httplib::Server& s) { serve(s, ".*", "page"); });
    const std::pair<const char*, double> cases[] = {{"/sleepLong", 5.5}, {"/a/sleep", 3.5}};
    htmlclass h;
    for (const auto& [path, seconds] : cases) {
        SleepRecorder sleeps;
        EXPECT_EQ(utf8(h.getStringfromURL(server.url(path), Text(), true)), "this is ok");
        EXPECT_EQ(sleeps.sleeps(), std::vector<double>{seconds}) << path;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(AppHtmlclass, StopMarkerEndsTheReadingAfterItsChunk) {
    const std::string tail(20000, 'z');
    const std::string early = std::string(40, 'y') + "STOP" + std::string(3000, 'y') + tail;
    const std::string late = std::string(2000, 'y') + "STOP" + tail;
    const std::string atStart = "STOP" + std::string(1000, 'y') + "STOP" + tail;
    PageServer server([&](httplib::Server& s) {
        serve(s, "/early", early);
        serve(s, "/late", late);
        serve(s, "/atStart", atStart);
    });
    htmlclass h;
    {
        LogCapture log;
        const std::string t = utf8(h.getStringfromURL(server.url("/early"), Text("NONE||STOP"), false));
        EXPECT_GE(t.size(), 44u);
        EXPECT_LE(t.size(), 300u);   // the first chunk, no more
        EXPECT_EQ(t, early.substr(0, t.size()));
        EXPECT_FALSE(log.containsPart("Storlek"));
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"RVN: GetData", "RVN: DataReady"}));
    }
    {
        LogCapture log;
        const Text t = h.getStringfromURL(server.url("/late"), Text("STOP"), false);
        EXPECT_GE(t.length(), 2004u);
        EXPECT_LT(t.length(), 2004u + 300u);
        EXPECT_TRUE(log.contains("Storlek " + std::to_string(t.length())));
    }
    // A marker at the very start does not count, and its first occurrence
    // decides for the rest of the page.
    EXPECT_EQ(h.getStringfromURL(server.url("/atStart"), Text("STOP"), false).length(), atStart.size());
    // ";!" separates nothing in the app.
    EXPECT_EQ(h.getStringfromURL(server.url("/late"), Text("NONE;!STOP"), false).length(), late.size());
}

// A directory's error page is no page, also after a redirect: a short reply,
// fetched again. The service's pages are read whatever their status.
TEST(AppHtmlclass, DirectoryErrorAnswersAreNoPage) {
    const std::string unavailable = "<html><body><h1>Service Unavailable</h1></body></html>";
    PageServer server([&](httplib::Server& s) {
        s.Get("/down", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            res.set_content(unavailable, "text/html");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/down"); });
        s.Get("/found", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page"); });
        serve(s, "/page", "<h1>Anna</h1>");
    });
    htmlclass directory(ErrorAnswers::NoPage);
    for (const char* path : {"/down", "/moved"}) {
        SleepRecorder sleeps;
        LogCapture log;
        EXPECT_EQ(utf8(directory.getStringfromURL(server.url(path), Text(), true)), "") << path;
        EXPECT_GE(log.count("RVN: no page, HTTP status 503"), 1u) << path;
        EXPECT_EQ(log.count("Try agin..."), 2u) << path;
    }
    EXPECT_EQ(utf8(directory.getStringfromURL(server.url("/found"), Text(), true)), "<h1>Anna</h1>");
    EXPECT_EQ(utf8(htmlclass().getStringfromURL(server.url("/down"), Text(), false)), unavailable);
}

TEST(AppHtmlclass, OnlyHttpAndHttpsAreFetched) {
    PageServer server([](httplib::Server& s) { serve(s, ".*", "page"); });
    const std::string hostPort = server.base().substr(std::string("http://").size());
    htmlclass h;
    for (const std::string& url : std::vector<std::string>{"ftp://" + hostPort + "/x", "file:///etc/passwd", "gopher://" + hostPort + "/"}) {
        SleepRecorder sleeps;
        EXPECT_EQ(utf8(h.getStringfromURL(Text(url), Text(), true)), "") << url;
    }
    EXPECT_TRUE(server.requests().empty());
}

// A page that never ends stops at the app's bound. The clock stands still
// meanwhile, so the transfer deadline cannot come first on a slow machine.
TEST(AppHtmlclass, EndlessPageStopsAtTheSizeBound) {
    PageServer server([](httplib::Server& s) {
        s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& sink) {
                static const std::string block(64 * 1024, 'e');
                return sink.write(block.data(), block.size());
            });
        });
    });
    htmlclass h;
    LogCapture log;
    ClockHold hold;
    const Text t = h.getStringfromURL(server.url("/endless"), Text("NEVER"), false);
    EXPECT_LE(t.length(), static_cast<std::size_t>(kAppMaxPageBytes));
    EXPECT_GT(t.length(), static_cast<std::size_t>(kAppMaxPageBytes) - 300);
    EXPECT_FALSE(log.containsPart("timed out"));
}

// A page that trickles in, never stalling long enough for the stall
// time-out, ends at the whole transfer's deadline with what arrived.
TEST(AppHtmlclass, TricklingPageEndsAtTheTransferDeadline) {
    PageServer server([](httplib::Server& s) {
        s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 4000) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                advanceClock(1);
                return sink.write("t", 1);
            });
        });
    });
    htmlclass h;
    LogCapture log;
    const Text t = h.getStringfromURL(server.url("/trickle"), Text(), false);
    EXPECT_GT(t.length(), 4u);
    EXPECT_LT(t.length(), 4000u);
    EXPECT_TRUE(log.containsPart("the transfer timed out"));
}

}  // namespace
