/*
 * Exercises the manual number search from the reading of a source list up to the screen's worker
 * thread. A source list is plain text: steps parted by ";!", which FirstStage follows from page to
 * page by taking quoted tokens, or parser records ended by "[endlank]", which runSecondStage tries
 * until one names the caller; completeCard then adds the number, the country and handed-over
 * details. The stage tests reach their pages through SearchIO, with FakeDirectory's recorded
 * answers or a local server. The screen tests store a list with today's date in the preferences,
 * start the search and run the main loop until it ends, then read the bubbles, the log and the
 * outlets.
 */
#include "app/SourceList.h"

#include "app/AppBundle.h"
#include "app/htmlclass.h"
#include "common/Identifiers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/MessageBubble.h"
#include "support/PageServer.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace {

// Directory pages by address; every fetch and progress text is recorded.
struct FakeDirectory {
    // An address with no entry is answered with an empty text, exactly like an empty page, so a
    // test for a failing fetch simply leaves the address out.
    std::map<std::string, std::string> pages;
    // Filled before the page is looked up, so addresses without a page count as fetched too. That
    // is what lets a test prove that an address was never asked for.
    std::vector<std::pair<std::string, std::string>> fetched;   // url, stop markers
    std::vector<std::string> progress, rows;
    SearchIO io;

    // The three callbacks hold this object's own address. A copied or moved FakeDirectory would
    // keep recording into the first one, so use it where it was declared and let it outlive
    // whatever uses io.
    FakeDirectory() {
        io.fetch = [this](const Text& url, const Text& stop) {
            fetched.emplace_back(url.utf8(), stop.utf8());
            // Looked up with find, since indexing the map would add an empty page for each unknown
            // address.
            auto it = pages.find(url.utf8());
            return it == pages.end() ? Text::empty() : Text(it->second);
        };
        io.showProgress = [this](const Text& p) { progress.push_back(p.utf8()); };
        io.appendRow = [this](const Text& r) { rows.push_back(r.utf8()); };
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> u;
        for (const auto& f : fetched) u.push_back(f.first);
        return u;
    }
};

// Builds one template entry: a field name and the markers before and after its value.
// entry("city", "Town:!!{", "}") gives "city[etag]Town:!!{[s]}[e]".
std::string entry(const std::string& name, const std::string& start, const std::string& end) {
    return name + "[etag]" + start + "[s]" + end + "[e]";
}

// The handler keeps its own copy of the body, because it answers requests long after this call has
// returned and the argument is gone.
void serve(httplib::Server& s, const char* path, std::string body) {
    s.Get(path, [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html"); });
}

// Gives the request lines in the server's order, query included, so one comparison checks which
// pages were asked for, how often and how their parameters were escaped.
std::vector<std::string> requestLines(const PageServer& server) {
    std::vector<std::string> lines;
    for (const SeenRequest& r : server.requests()) lines.push_back(r.line);
    return lines;
}

// The N line puts the family name first. The tests expect "Anna" as name and "Berg" as last name,
// which tells a card read from N apart from one that took FN's "Anna Berg" whole.
const char* const kVCard = "BEGIN:VCARD\nVERSION:3.0\nN:Berg;Anna\nFN:Anna Berg\nTEL:081234567\nEND:VCARD\n";

// ---------------------------------------------------------------- the pieces

TEST(ManualSearchPieces, PatternMarkersGiveTakeCountAndMinusRule) {
    struct Case {
        const char* marked;
        const char* pattern;
        int takeCount;
        bool minusRule;
    };
    // 99 is the count when no marker is given. Markers are cut out wherever they stand, repeated
    // ones too, and any "-" is dropped and turns the minus rule on: "-[2]tel-" leaves "tel", count
    // 2, rule on. Dropping the "-" also changes a range, so "[09]" matches just the two digits 0
    // and 9.
    const Case cases[] = {
        {"^/p/[[:digit:]]+", "^/p/[[:digit:]]+", 99, false},
        {"^/p/[0-9]+", "^/p/[09]+", 99, true},   // so a pattern holds no "-" of its own
        {"[1]^/p/", "^/p/", 1, false},
        {"^/p/[2]", "^/p/", 2, false},
        {"[1]x[1]", "x", 1, false},
        {"[3][1]x", "x", 3, false},     // "[3]" over "[1]", whatever the order
        {"[2][3]x", "x", 3, false},
        {"a-b", "ab", 99, true},
        {"-[2]tel-", "tel", 2, true},
        {"", "", 99, false},
    };
    for (const Case& c : cases) {
        StepPattern p = StepPattern::read(Text(c.marked));
        EXPECT_EQ(p.pattern.utf8(), c.pattern) << c.marked;
        EXPECT_EQ(p.takeCount, c.takeCount) << c.marked;
        EXPECT_EQ(p.minusRule, c.minusRule) << c.marked;
    }
}

TEST(ManualSearchPieces, TagsAreFilledInOnePassAndUnusedTagsStay) {
    // The third member of the "[MATCH]" entry is false: the tag is known but has no value to fill
    // in, so it must stay in the text rather than vanish.
    const std::vector<TemplateTag> tags = {
        {"[NR]", Text("0812")},
        {"[DATA]", Text("[NR][SERVER]")},   // a value is never read for tags
        {"[SERVER]", Text("http://s")},
        {"[SERVERLINK]", Text("a=1")},
        {"[MATCH]", Text("m"), false},
    };
    // "[SERVER]" must not be found inside "[SERVERLINK]", which the closing bracket ensures, and a
    // tag used twice is filled both times.
    EXPECT_EQ(fillTemplateTags(Text("[SERVER]?[SERVERLINK]&n=[NR]&again=[NR]"), tags).utf8(),
              "http://s?a=1&n=0812&again=0812");
    // The tags inside the "[DATA]" value come out as they went in, although both have values of
    // their own. The last "[NR" lacks its bracket and is ordinary text.
    EXPECT_EQ(fillTemplateTags(Text("x[DATA]y[MATCH][NR"), tags).utf8(), "x[NR][SERVER]y[MATCH][NR");
    EXPECT_EQ(fillTemplateTags(Text(""), tags).utf8(), "");
}

TEST(ManualSearchPieces, NumberForms) {
    // The part before the dash becomes the area and the spaces go: "08" and "1234567", joined
    // again as the key "081234567". The undashed number further down has no area, only a key.
    NumberForms area = NumberForms::of(Text("08-123 45 67"));
    EXPECT_TRUE(area.hasArea);
    EXPECT_EQ(area.area.utf8(), "08");
    EXPECT_EQ(area.numberPart.utf8(), "1234567");
    EXPECT_EQ(area.key.utf8(), "081234567");
    EXPECT_EQ(area.escapedKey.utf8(), "081234567");

    NumberForms plain = NumberForms::of(Text("0812345"));
    EXPECT_FALSE(plain.hasArea);
    EXPECT_EQ(plain.key.utf8(), "0812345");

    // A handed-over number is one query value: it cannot add parameters.
    NumberForms hostile = NumberForms::of(Text("0812&x=1#y/z?w"));
    // "&", "=", "#", "/" and "?" are percent-encoded. Left as they are, "&x=1" would reach the
    // directory as a second parameter and "#" would cut the address short.
    EXPECT_EQ(hostile.escapedKey.utf8(), "0812%26x%3D1%23y%2Fz%3Fw");
}

TEST(ManualSearchPieces, PageParserRecordFieldsAndDefaults) {
    // The fields are parted by ";p!" in a fixed order: address, field template, stop markers,
    // label. The second argument is the template of the record before.
    PageParserRecord full = PageParserRecord::read(Text("http://a/[NR];p!T;p!stop;p!Label"), Text("prev"),
                                                   Text("Sweden"));
    EXPECT_EQ(full.urlTemplate.utf8(), "http://a/[NR]");
    EXPECT_EQ(full.fieldTemplate.utf8(), "T");
    EXPECT_EQ(full.stopMarkers.utf8(), "stop");
    EXPECT_EQ(full.label.utf8(), "Label");

    // Stop markers count only beside a label; no label: the country name.
    PageParserRecord shortOne = PageParserRecord::read(Text("http://a;p!;p!stop"), Text("prev"), Text("Sweden"));
    // An empty template field and a missing one differ. Here the field is present but empty, so
    // the template is empty; the record with nothing but an address takes over "prev" from the
    // record before.
    EXPECT_EQ(shortOne.fieldTemplate.utf8(), "");
    EXPECT_EQ(shortOne.stopMarkers.utf8(), "jhehjej");
    EXPECT_EQ(shortOne.label.utf8(), "Sweden");

    PageParserRecord urlOnly = PageParserRecord::read(Text("http://a"), Text("prev"), Text("Sweden"));
    EXPECT_EQ(urlOnly.fieldTemplate.utf8(), "prev");
}

// ---------------------------------------------------------------- the first stage

// One step fetching a page of quoted tokens; the chain's data value at the end.
std::string takenToken(const char* pattern, const char* page) {
    // Runs a chain of a single step, written as address, ";;" and pattern. The text of the
    // resulting stage is then the token taken, or the step's own address if none was.
    FakeDirectory dir;
    dir.pages["http://d/s"] = page;
    NumberForms number = NumberForms::of(Text("0812345"));
    SecondStage stage = FirstStage(Text(std::string("http://d/s;;") + pattern), number, dir.io).run();
    EXPECT_TRUE(stage.vCardMode);
    return stage.text.utf8();
}

TEST(ManualSearchFirstStage, TakeCountsChooseTheToken) {
    // The lengths 3, 2 and 2 tell the counts apart: one take leaves "abc", a second the shorter
    // "ab", and a third "xy", since an equal length also replaces. "q1" never counts because its
    // digit fails the pattern.
    const char* page = "<a \"abc\" \"ab\" \"xy\" \"q1\">";
    struct Case {
        const char* pattern;
        const char* taken;
    };
    const Case cases[] = {
        {"^[[:lower:]]+$", "xy"},      // the shortest, the later of two equally short ones
        {"[1]^[[:lower:]]+$", "abc"},  // the first match
        {"[2]^[[:lower:]]+$", "ab"},   // stops after the second take
        {"[3]^[[:lower:]]+$", "xy"},
        {"^zz$", "http://d/s"},  // nothing matches: the first step's address stays
        {"((", "http://d/s"},    // does not compile, no literal hit
    };
    for (const Case& c : cases) EXPECT_EQ(takenToken(c.pattern, page), c.taken) << c.pattern;
    // A literal hit when the pattern does not compile.
    EXPECT_EQ(takenToken("q1(", "x \"aq1(b\" y"), "aq1(b");
}

TEST(ManualSearchFirstStage, ChainCarriesTokenServerAndLinkIntoTheNextStep) {
    FakeDirectory dir;
    // "[DATA]" is filled with nothing in the first step, hence the bare "d=" in this address. The
    // entity in the link must be decoded, or the next address would carry "&amp;" into its query.
    dir.pages["http://d/find?nr=0812345&d="] = "<a href=\"/person/17?x=1&amp;y=2\">Anna</a>";
    NumberForms number = NumberForms::of(Text("0812345"));
    // The taken token "/person/17?x=1&y=2" is split at its "?": "[SERVER]" gets "/person/17" and
    // "[SERVERLINK]" gets "x=1&y=2". With "&v=1" from the template that makes the address expected
    // below.
    const Text list(
        "http://d/find?nr=[NR]&d=[DATA];;^/person/;!"
        "http://d[SERVER]?[SERVERLINK]&v=1;;");
    FirstStage first(list, number, dir.io);
    SecondStage stage = first.run();
    // The step without a pattern after a take ends the chain with its address.
    EXPECT_TRUE(stage.vCardMode);
    EXPECT_EQ(stage.text.utf8(), "http://d/person/17?x=1&y=2&v=1");
    // The closing address is only handed on. Fetching it is the second stage's work, so a single
    // fetch is recorded here.
    EXPECT_EQ(dir.urls(), (std::vector<std::string>{"http://d/find?nr=0812345&d="}));
    // The first step names no stop markers, so the fetch receives the default ones.
    EXPECT_EQ(dir.fetched[0].second, "dddff");
    // The progress text is the address cut after the host, so the searched number does not show in
    // it.
    EXPECT_EQ(dir.progress, (std::vector<std::string>{"http://d/"}));
}

TEST(ManualSearchFirstStage, EmptyPagesStopTheChainAndDataStays) {
    // The first two pages hold a token that fits "^/p/", yet it must not be taken, because their
    // wording says that nothing was found. The first literal is split in two since "\xa4ff" would
    // be read as one hex escape.
    for (const char* empty : {"Ingen exakt tr\xc3\xa4" "ff \"/p/1\"", "c411DidYouMean \"/p/1\"", ""}) {
        FakeDirectory dir;
        dir.pages["http://d/s"] = empty;
        // The third field of the first step gives its stop markers. The last piece is a parser
        // record, not a step, so the chain ends with vCardMode false and the text is to be read as
        // records.
        const Text list("http://d/s;;^/p/;;STOP||END;!http://d/next?[DATA];;x;!http://d/p;p!" +
                        entry("name", "N:", "!") + "[endlank]");
        SecondStage stage = FirstStage(list, NumberForms::of(Text("0812345")), dir.io).run();
        // "[DATA]" stayed in the next address, which is not fetched.
        EXPECT_EQ(dir.urls(), (std::vector<std::string>{"http://d/s"})) << empty;
        EXPECT_EQ(dir.fetched[0].second, "STOP||END");
        EXPECT_FALSE(stage.vCardMode);
    }
}

TEST(ManualSearchFirstStage, ReuseScansThePageBefore) {
    FakeDirectory dir;
    dir.pages["http://d/s"] = "\"/list/of/people\" \"tel:0812345\"";
    // "[REUSE]" in place of an address makes the second step look through the page already held.
    // Its pattern then finds "tel:0812345", which the first step had passed over, without a second
    // fetch.
    const Text list("http://d/s;;^/list;![REUSE];;^tel:");
    SecondStage stage = FirstStage(list, NumberForms::of(Text("0812345")), dir.io).run();
    EXPECT_EQ(stage.text.utf8(), "tel:0812345");
    EXPECT_EQ(dir.urls().size(), 1u);
}

TEST(ManualSearchFirstStage, MinusRuleSetsTheDataFlagWhenThePageLacksThePattern) {
    FakeDirectory dir;
    dir.pages["http://d/s"] = "\"/p/1\"";
    dir.pages["http://d/none"] = "nothing here";
    // "-ab-" is the pattern "ab" with the minus rule on. The third step has an empty pattern, so
    // the chain ends there and its address shows whether "[DATA]" was filled.
    const Text list("http://d/s;;^/p/;!http://d/none;;-ab-;!http://d/n?[DATA];;");
    FirstStage first(list, NumberForms::of(Text("0812345")), dir.io);
    SecondStage stage = first.run();
    // The second step found nothing: the third address carries the unchanged value.
    EXPECT_EQ(stage.text.utf8(), "http://d/n?/p/1");

    FakeDirectory withPattern;
    withPattern.pages["http://d/s"] = "\"/p/1\"";
    withPattern.pages["http://d/none"] = "a-b is here";
    SecondStage cleared = FirstStage(list, NumberForms::of(Text("0812345")), withPattern.io).run();
    // The two runs differ only in the text of the second page. "nothing here" leaves the value
    // "/p/1" usable for the third address, while "a-b is here" leaves its "[DATA]" unfilled.
    EXPECT_EQ(cleared.text.utf8(), "http://d/n?[DATA]");
}

TEST(ManualSearchFirstStage, AddressesWithTwoSchemesOrLeftTagsAreNotFetched) {
    FakeDirectory dir;
    const Text list("http://d/r?u=http://x;;a;!http://d/[DATA];;b");
    FirstStage(list, NumberForms::of(Text("0812345")), dir.io).run();
    EXPECT_TRUE(dir.fetched.empty());
}

TEST(ManualSearchFirstStage, StepWithoutPatternIsAnError) {
    FakeDirectory dir;
    // The ";;" is missing altogether here, which throws. A step that has the ";;" but nothing
    // after it is valid and ends the chain.
    EXPECT_THROW(FirstStage(Text("http://d/s"), NumberForms::of(Text("0812345")), dir.io).run(), Exception);
}

TEST(ManualSearchFirstStage, PageValuesCannotPlantTags) {
    // A taken token holding a tag is filled in as it stands.
    FakeDirectory dir;
    dir.pages["http://d/s"] = "\"/x[SERVER]y\"";
    const Text list("http://d/s;;^/x;!http://d[DATA];;z");
    FirstStage(list, NumberForms::of(Text("0812345")), dir.io).run();
    // The token's "[SERVER]" is neither filled nor a reason to skip the fetch, unlike a "[DATA]"
    // or "[REUSE]" left in an address.
    EXPECT_EQ(dir.urls(), (std::vector<std::string>{"http://d/s", "http://d/x[SERVER]y"}));

    // "[REUSE]" counts in the service's template only: a value holding it
    // does not make its step scan the page before (its address, holding a
    // tag, is not fetched either).
    FakeDirectory reuse;
    reuse.pages["http://d/s"] = "\"/r[REUSE]\" \"tel:0812345\"";
    const SecondStage stage =
        FirstStage(Text("http://d/s;;^/r;!http://d[DATA];;^tel:"), NumberForms::of(Text("0812345")), reuse.io).run();
    // Had the second step scanned the first page again, the value would now be "tel:0812345". The
    // unchanged token shows that it scanned nothing.
    EXPECT_EQ(stage.text.utf8(), "/r[REUSE]");
    EXPECT_EQ(reuse.urls(), std::vector<std::string>{"http://d/s"});
}

// ---------------------------------------------------------------- the second stage

TEST(ManualSearchSecondStage, TemplateRecordsUntilANameAndOneLabelRow) {
    FakeDirectory dir;
    dir.pages["http://r/a?nr=081234567"] = "nothing";
    dir.pages["http://r/b?a=08&n=1234567"] = "still nothing";
    dir.pages["http://r/c?who=081234567"] = "Name: {Anna Berg} Town: {Ekby}";
    // "!!" parts markers that are found one after the other: first "Name:", then the next "{". Up
    // to the "}" that cuts "Anna Berg" out of the third page.
    const std::string t = entry("name", "Name:!!{", "}") + entry("city", "Town:!!{", "}");
    // The first page does not fit its template and the second record has an empty one, so neither
    // gives a name and the search goes on. The third does, so the fourth address must not be
    // fetched.
    const Text records(
        "http://r/a?nr=[NR];p!" + t + ";p!x;p!First[endlank]"
        "http://r/b?a=[AREA]&n=[NRPART];p!;p!x;p!Second[endlank]"
        "http://r/c?who=[who];p!" + t + ";p!STOP;p!Third[endlank]"
        "http://r/never;p!" + t + ";p!x;p!Fourth[endlank]");
    vCardParser card;
    NumberForms number = NumberForms::of(Text("08-123 45 67"));
    // The false in the stage marks its text as a list of records; true would make it a single
    // address or a card page.
    runSecondStage({records, false}, number, Text("Sweden"), true, Text("api.icons"), dir.io, card);
    EXPECT_EQ(card.name().utf8(), "Anna Berg");
    EXPECT_EQ(card.city().utf8(), "Ekby");
    EXPECT_EQ(dir.urls(), (std::vector<std::string>{"http://r/a?nr=081234567", "http://r/b?a=08&n=1234567",
                                                    "http://r/c?who=081234567"}));
    EXPECT_EQ(dir.fetched[2].second, "STOP");
    // A label is shown as progress for each record tried, but becomes a row only for the record
    // that gave the name.
    EXPECT_EQ(dir.progress, (std::vector<std::string>{"First", "Second", "Third"}));
    EXPECT_EQ(dir.rows, (std::vector<std::string>{"Third"}));
}

TEST(ManualSearchSecondStage, VCardPageGivesNoRowAndShowLinksOffGivesNone) {
    FakeDirectory dir;
    dir.pages["http://r/v"] = kVCard;
    dir.pages["http://r/t"] = "Name: {Anna Berg}";
    vCardParser card;
    NumberForms number = NumberForms::of(Text("081234567"));
    // A vCard page is recognised by its content and fills the card although the template is empty.
    // It adds no row even with links switched on.
    runSecondStage({Text("http://r/v;p!;p!x;p!Label[endlank]"), false}, number, Text("Sweden"), true, Text("api"),
                   dir.io, card);
    EXPECT_EQ(card.name().utf8(), "Anna");
    EXPECT_TRUE(dir.rows.empty());

    vCardParser other;
    // The page and template do give a name here, so the missing row is due to the false passed for
    // showing links.
    runSecondStage({Text("http://r/t;p!" + entry("name", "Name:!!{", "}") + ";p!x;p!Label[endlank]"), false},
                   number, Text("Sweden"), false, Text("api"), dir.io, other);
    EXPECT_EQ(other.name().utf8(), "Anna Berg");
    EXPECT_TRUE(dir.rows.empty());
}

TEST(ManualSearchSecondStage, ChainValueIsOneAddressNeverRecords) {
    // A page token holding record and field separators cannot add a record,
    // a template or a label row with a link of its own.
    FakeDirectory dir;
    // The page is stored under the address as it is really asked for: the planted separators stay
    // part of it and the brackets of "[endlank]" are escaped to "%5B" and "%5D", so they can no
    // longer end a record.
    dir.pages["http://r/p;p!x;p!y;p!http://evil/label%5Bendlank%5Dhttp://evil/second"] = "Name: {Anna Berg}";
    NumberForms number = NumberForms::of(Text("081234567"));
    vCardParser card;
    const Text planted("http://r/p;p!x;p!y;p!http://evil/label[endlank]http://evil/second");
    runSecondStage({planted, true}, number, Text("Sweden"), true, Text("api"), dir.io, card);
    ASSERT_EQ(dir.fetched.size(), 1u);
    // Stop markers and label are the defaults, the country name standing in for the label. The
    // planted "x", "y" and link were therefore not read as fields.
    EXPECT_EQ(dir.fetched[0].second, "jhehjej");
    EXPECT_EQ(dir.progress, (std::vector<std::string>{"Sweden"}));
    EXPECT_TRUE(dir.rows.empty());
}

TEST(ManualSearchSecondStage, ChainEndingOnAVCardPageReadsIt) {
    FakeDirectory dir;
    dir.pages["http://d/s"] = kVCard;
    NumberForms number = NumberForms::of(Text("081234567"));
    // No token fits "^nomatch$", so the page counts only because it is a vCard. The stage must
    // carry the page itself: with the address instead, the second stage would fetch it again and
    // two fetches would be recorded.
    SecondStage stage = FirstStage(Text("http://d/s;;^nomatch$"), number, dir.io).run();
    ASSERT_TRUE(stage.vCardMode);
    vCardParser card;
    runSecondStage(stage, number, Text("Sweden"), true, Text("api"), dir.io, card);
    EXPECT_EQ(card.name().utf8(), "Anna");
    EXPECT_EQ(card.lastName().utf8(), "Berg");
    EXPECT_EQ(dir.urls(), (std::vector<std::string>{"http://d/s"}));   // not fetched as an address
}

// An address with a tag the second stage never fills is not fetched: the
// chain's step without pattern whose "[DATA]" stayed (its page was empty),
// and a parser record that names one.
TEST(ManualSearchSecondStage, AddressesWithUnfilledTagsAreNotFetched) {
    FakeDirectory dir;
    NumberForms number = NumberForms::of(Text("081234567"));
    // No page is stored, so the first step takes nothing and "[DATA]" stays in the closing
    // address. The stage still reports vCardMode, so the second stage has to refuse the address
    // itself.
    SecondStage stage = FirstStage(Text("http://d/s;;^/p/;!http://d/card?who=[DATA];;"), number, dir.io).run();
    ASSERT_TRUE(stage.vCardMode);
    EXPECT_EQ(stage.text.utf8(), "http://d/card?who=[DATA]");
    vCardParser card;
    runSecondStage(stage, number, Text("Sweden"), true, Text("api"), dir.io, card);
    runSecondStage({Text("http://r/[DATA]?nr=[NR];p!;p!x;p!One[endlank]http://r/[REUSE];p!;p!x;p!Two[endlank]"),
                    false},
                   number, Text("Sweden"), true, Text("api"), dir.io, card);
    // The one fetch is the first step's own; neither run of the second stage added any.
    EXPECT_EQ(dir.urls(), (std::vector<std::string>{"http://d/s"}));
    EXPECT_TRUE(card.name().isEmpty());
}

// ---------------------------------------------------------------- the result

TEST(ManualSearchResult, SearchedNumberJoinsThePhones) {
    struct Case {
        const char* what;
        const char* key;
        const char* home;
        const char* cell;
        const char* wantHome;
        const char* wantCell;
    };
    // The number goes to the first free phone, home before cell, unless the card holds it already.
    // In the third row "081234567" without its zero is "81234567", the end of "+46 8 123 45 67"
    // once the spaces are gone, so it counts as held. Six characters are too few and letters are
    // no number.
    const Case cases[] = {
        {"no phones: home", "081234567", "", "", "081234567", ""},
        {"home taken: cell", "081234567", "0701111111", "", "0701111111", "081234567"},
        {"already held (zeros aside)", "081234567", "+46 8 123 45 67", "", "+46 8 123 45 67", ""},
        {"six characters: never", "812345", "", "", "", ""},
        {"not a number", "abcdefgh", "", "", "", ""},
    };
    for (const Case& c : cases) {
        vCardParser card;
        card.setName(Text("Anna"));
        card.setHomePhone(Text(c.home));
        card.setCellPhone(Text(c.cell));
        completeCard(card, Text(c.key), Text("Sweden"), {});
        EXPECT_EQ(card.homePhone().utf8(), c.wantHome) << c.what;
        EXPECT_EQ(card.cellPhone().utf8(), c.wantCell) << c.what;
        // The country is set in the home and the work address even when the number itself was
        // turned down.
        EXPECT_EQ(card.country().utf8(), "Sweden") << c.what;
        EXPECT_EQ(card.workcountry().utf8(), "Sweden") << c.what;
    }
}

TEST(ManualSearchResult, GivenDetailsFillACardWithoutName) {
    // "||" parts first and last name. "(null)" is how Foundation prints a nil object, so it has to
    // count as no value and not as text for the card.
    Hello_SOAPViewController::GivenDetails given{Text("Anna||Berg"), Text("Storgatan 1"), Text("Ekby"),
                                                 Text("(null)"), Text()};
    vCardParser card;
    completeCard(card, Text("081234567"), Text(), given);
    EXPECT_EQ(card.name().utf8(), "Anna");
    EXPECT_EQ(card.lastName().utf8(), "Berg");
    EXPECT_EQ(card.adress().utf8(), "Storgatan 1");
    EXPECT_EQ(card.city().utf8(), "Ekby");
    EXPECT_EQ(card.postalCode().utf8(), "");
    EXPECT_EQ(card.country().utf8(), "");

    vCardParser nullName;
    // With "(null)" as the name the card stays without one, although a street is given.
    completeCard(nullName, Text("081234567"), Text(), {Text("(null)"), Text("Storgatan 1"), Text(), Text(), Text()});
    EXPECT_EQ(nullName.name().utf8(), "");

    // A name from a page is kept.
    vCardParser found;
    found.setName(Text("Page"));
    completeCard(found, Text("081234567"), Text(), given);
    EXPECT_EQ(found.name().utf8(), "Page");
    // Given details are taken only along with the given name. Adding the street here would mix a
    // handed-over address with the caller found on a page.
    EXPECT_EQ(found.adress().utf8(), "");
}

// ---------------------------------------------------------------- over HTTP

TEST(ManualSearchOverHttp, ChainAndVCardFromATestServer) {
    PageServer server([](httplib::Server& s) {
        serve(s, "/find", "<a href=\"/vcard/17?k=1&amp;z=2\">Anna</a>");
        serve(s, "/vcard/17", kVCard);
    });
    SearchIO io;
    // The real page fetcher takes FakeDirectory's place, so address, escaping and reading of the
    // answer pass through actual HTTP.
    io.fetch = [](const Text& url, const Text& stop) { return htmlclass().getStringfromURL(url, stop, true); };
    io.showProgress = [](const Text&) {};
    io.appendRow = [](const Text&) {};
    NumberForms number = NumberForms::of(Text("081234567"));
    const Text list(server.base() + "/find?nr=[NR];;^/vcard/;!" + server.base() + "[SERVER]?[SERVERLINK];;");
    SecondStage stage = FirstStage(list, number, io).run();
    vCardParser card;
    runSecondStage(stage, number, Text("Sweden"), true, Text("api"), io, card);
    completeCard(card, number.key, Text("Sweden"), {});
    EXPECT_EQ(card.name().utf8(), "Anna");
    EXPECT_EQ(card.lastName().utf8(), "Berg");
    // The first request comes from the chain and the second from the second stage, which fetches
    // the closing address. Its query must arrive with a plain "&" although the page wrote "&amp;".
    EXPECT_EQ(requestLines(server),
              (std::vector<std::string>{"GET /find?nr=081234567 HTTP/1.1", "GET /vcard/17?k=1&z=2 HTTP/1.1"}));
}

// ---------------------------------------------------------------- the search screen's worker

// The search screen with today's settings already stored, so the settings
// request sends nothing and the search works on the list the test stores.
class ManualSearchScreen : public AppBundle {
protected:
    void SetUp() override {
        AppBundle::SetUp();
        setStandardUserDefaultsDomain(useTestSettings().appDomain());
        // Shown messages outlive a single test, and the tests below count them, so they start from
        // none.
        MessageBubble::clearShownMessages();
        screen = makeScreen(Hello_SOAPViewController::cls(), "Hello_SOAPViewController");
        // Asking for the view loads it. The outlets the tests read by name are connected only
        // after that.
        send<Ref<Object>>(screen, "view");
    }
    void TearDown() override {
        // The screen is let go while the bundle it was made from is still set up.
        screen.reset();
        AppBundle::TearDown();
    }

    Hello_SOAPViewController* controller() const { return static_cast<Hello_SOAPViewController*>(screen.get()); }

    void storeList(const std::string& sourceList) {
        NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
        // Today's stamp makes the stored list count as current. A search without a match empties
        // it, so a test must store the list again before its next search.
        d.setObject(PlistValue(dateStamp()), "urldate");
        d.setObject(PlistValue(Text(sourceList)), "urlstring");
        d.removeObjectForKey("urlcountry");
    }

    // Runs the search on a worker, as the search button does, until it ended.
    void search(const char* number) {
        send<void>(object_getInstanceVariable(screen.get(), "search"), "setText:", Text(number));
        // The lambda holds its own reference, so the screen stays alive as long as the worker
        // runs.
        Thread worker([s = screen] { send<void>(s, "startSearch"); });
        worker.start();
        // The main loop runs during the wait, since the worker's steps on the screen are carried
        // out there; the pump afterwards handles those still queued at its end. A failed assertion
        // leaves only this helper, and the test goes on.
        ASSERT_TRUE(runMainLoopUntil([&] { return worker.isFinished(); }, 600));
        pumpMainLoop();
    }

    Text progress() const { return send<Text>(object_getInstanceVariable(screen.get(), "greeting"), "text"); }
    static std::vector<std::string> bubbles() {
        std::vector<std::string> out;
        for (const Text& t : MessageBubble::shownMessages()) out.push_back(t.utf8());
        return out;
    }
    static Text urldate() { return NSUserDefaults::standardUserDefaults().stringForKey("urldate"); }

    Ref<Object> screen;
    LogCapture log;
};

TEST_F(ManualSearchScreen, FoundContactIsOfferedAndTheScreenEndsIdle) {
    PageServer server([](httplib::Server& s) {
        serve(s, "/find", "<a href=\"/card?id=17\">x</a>");
        serve(s, "/card", kVCard);
        serve(s, "/page", "<b>Name: {Bo Ek}</b>");
    });
    // "[DATA]" puts in the whole token "/card?id=17", path and query together, so no split into
    // "[SERVER]" and "[SERVERLINK]" is needed.
    storeList(server.base() + "/find?nr=[NR];;^/card;!" + server.base() + "[DATA];;");
    search("08-123 45 67");

    EXPECT_EQ(requestLines(server),
              (std::vector<std::string>{"GET /find?nr=081234567 HTTP/1.1", "GET /card?id=17 HTTP/1.1"}));
    EXPECT_TRUE(log.contains("RVN: Vcard name: Anna"));
    EXPECT_TRUE(log.contains("after addContact 1"));
    EXPECT_TRUE(bubbles().empty());
    EXPECT_FALSE(controller()->isSearching());
    EXPECT_TRUE(controller()->showLinks());
    EXPECT_FALSE(send<bool>(object_getInstanceVariable(screen.get(), "active"), "isAnimating"));
    EXPECT_TRUE(send<bool>(object_getInstanceVariable(screen.get(), "viewThink"), "isHidden"));
    // A search that found someone keeps the date, so the next one can use the same settings.
    EXPECT_EQ(urldate(), dateStamp());

    // A name cut from a page that is not a vCard leaves its label as a row.
    storeList(server.base() + "/page?nr=[NR];p!" + entry("name", "Name:!!{", "}") + ";p!x;p!Bo's directory[endlank]");
    search("0812345");
    EXPECT_TRUE(log.contains("RVN: Vcard name: Bo Ek"));
    // The label of the record that matched stays on screen as the last progress text and is also
    // the newest row.
    EXPECT_EQ(progress().utf8(), "Bo's directory");
    ASSERT_FALSE(controller()->rows().empty());
    EXPECT_EQ(controller()->rows().back().utf8(), "Bo's directory");
}

TEST_F(ManualSearchScreen, NoMatchNoSourceAndErrorsSayWhyAndForceNewSettings) {
    struct Case {
        const char* what;
        const char* sourceList;
        const char* bubble;
        const char* logged;
    };
    // A list of just "http" means that there is no source, and text after ";!" replaces the
    // standard message. The last list makes the first stage throw; the worker turns that into an
    // ordinary "No match" bubble.
    const Case cases[] = {
        {"no match", "http://127.0.0.1:9/x;p!;p!x;p!L[endlank]", "No match for 0812345", "RVN: Vcard name: "},
        {"no source, own text", "http;!No directory here", "No directory here", nullptr},
        {"no source", "http", "Please add a source from settings for", nullptr},
        {"step without pattern", "http://127.0.0.1:9/x", "No match for 0812345", nullptr},
    };
    for (const Case& c : cases) {
        MessageBubble::clearShownMessages();
        log.clear();
        storeList(c.sourceList);
        search("0812345");
        ASSERT_EQ(bubbles().size(), 1u) << c.what;
        // rfind from position 0 tests the start of the text only, because the standard message
        // goes on with a country name.
        EXPECT_EQ(bubbles()[0].rfind(c.bubble, 0), 0u) << c.what << ": " << bubbles()[0];
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.what;
        }
        // An empty date makes the next search ask for settings again, in case an outdated list was
        // the cause.
        EXPECT_EQ(urldate().utf8(), "") << c.what;
        EXPECT_FALSE(controller()->isSearching()) << c.what;
        EXPECT_FALSE(log.contains("after addContact 1")) << c.what;
    }
    // The log is cleared at the start of each case, so this looks at the last one only: the
    // exception of the step without a pattern must have been logged.
    EXPECT_TRUE(log.containsPart("error "));
}

// Hand-overs go the screen's own way: setText:, the 0.3 s timer, the worker.
class ManualSearchHandOver : public ManualSearchScreen {
protected:
    void handOver(const char* record) { send<void>(screen, "setText:", Text(record)); }
    void waitUntilIdle() {
        // The timer first, then the worker it starts, then its end steps.
        ASSERT_TRUE(runMainLoopUntil([&] { return log.containsPart("RVN: Vcard name: ") || !bubbles().empty(); }, 600));
        // isSearching is also false before the timer has fired, so this wait means something only
        // after a logged name or a bubble has shown that the search ran.
        ASSERT_TRUE(runMainLoopUntil([&] { return !controller()->isSearching(); }, 600));
        pumpMainLoop();
    }
};

TEST_F(ManualSearchHandOver, GivenNameNeedsNoSourceAndIsForgottenAfterTheSearch) {
    storeList("http");
    // The number comes before the three dots, the caller's details after them, with the name
    // first.
    handOver("0812345...Anna||Berg.Storgatan/1.Ekby");
    waitUntilIdle();
    EXPECT_TRUE(log.contains("RVN: Vcard name: Anna"));
    EXPECT_TRUE(log.contains("after addContact 1"));
    EXPECT_TRUE(bubbles().empty());
    EXPECT_FALSE(controller()->givenDetails().hasName());

    // The next number typed is not offered under the old caller's name.
    log.clear();
    storeList("http");
    // The same sourceless list that did for the hand-over now ends in the message about a missing
    // source, because the given name was dropped with its search.
    search("0709999999");
    EXPECT_FALSE(log.contains("after addContact 1"));
    ASSERT_EQ(bubbles().size(), 1u);
    EXPECT_EQ(bubbles()[0].rfind("Please add a source from settings for", 0), 0u);
}

TEST_F(ManualSearchHandOver, HandOverDuringASearchWaitsForItsEnd) {
    // The page is held until the hand-over has arrived (within the fetch's
    // stall time, which runs on the fast test clock).
    std::atomic<bool> asked{false}, handedOver{false};
    // The handler uses both flags by reference from the server's thread. They are declared before
    // the server and so are destroyed after it.
    PageServer server([&](httplib::Server& s) {
        s.Get("/find", [&](const httplib::Request&, httplib::Response& res) {
            asked = true;
            // The wait is limited to 40 rounds, so the handler returns even if the hand-over never
            // comes.
            for (int i = 0; i < 40 && !handedOver; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            res.set_content("nothing", "text/html");
        });
    });
    storeList(server.base() + "/find?nr=[NR];p!" + entry("name", "Name:!!{", "}") + ";p!x;p!L[endlank]");
    send<void>(object_getInstanceVariable(screen.get(), "search"), "setText:", Text("0812345"));
    // Started by the button and not by search(), which would return only after the search had
    // ended.
    send<void>(screen, "searchBarSearchButtonClicked:", object_getInstanceVariable(screen.get(), "search"));
    // Once the page has been asked for, the search is certain to be running when the hand-over
    // arrives.
    ASSERT_TRUE(runMainLoopUntil([&] { return asked.load(); }, 600));

    handOver("0701111111...Bo||Ek");
    handedOver = true;
    // Waits for the second caller's name first, since the screen may be idle for a moment between
    // the two searches.
    ASSERT_TRUE(runMainLoopUntil([&] { return log.contains("RVN: Vcard name: Bo"); }, 600));
    ASSERT_TRUE(runMainLoopUntil([&] { return !controller()->isSearching(); }, 600));
    pumpMainLoop();
    // The running search kept its own caller; the held one came after it.
    EXPECT_TRUE(log.contains("RVN: Vcard name: "));
    ASSERT_EQ(bubbles().size(), 1u);
    EXPECT_EQ(bubbles()[0], "No match for 0812345");
    // Only the held caller is offered for saving. A second offer would mean that the name had
    // leaked into the running search.
    EXPECT_EQ(log.count("after addContact 1"), 1u);
    EXPECT_EQ(requestLines(server), (std::vector<std::string>{"GET /find?nr=0812345 HTTP/1.1"}));
}

TEST_F(ManualSearchScreen, InternationalNumberAsksForItsOwnCountryOnce) {
    // The settings request for the number's country cannot reach a service
    // here; the country named afterwards shows which one it asked for.
    storeList("http");
    search("+46 8 123 45 67");
    ASSERT_EQ(bubbles().size(), 1u);
    EXPECT_EQ(bubbles()[0], "Please add a source from settings for Sweden");
    // The country taken from "+46" holds for this one search. If it stayed, the national number
    // below would be looked up in Sweden too.
    EXPECT_TRUE(controller()->inCountryValue().isAbsent());

    MessageBubble::clearShownMessages();
    storeList("http");
    search("08 123 45 67");
    ASSERT_EQ(bubbles().size(), 1u);
    // Only the difference is checked, as the country named here comes from the screen's own
    // setting and not from the number.
    EXPECT_NE(bubbles()[0], "Please add a source from settings for Sweden");
}

TEST_F(ManualSearchScreen, StalledDirectoryEndsTheSearch) {
    PageServer server([](httplib::Server& s) {
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Far beyond the fetch's stall time on the test clock.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            res.set_content("Name: {Too Late}", "text/html");
        });
    });
    // The template would cut "Too Late" from the page if the fetch waited for it, so "No match"
    // proves that the fetch gave up first.
    storeList(server.base() + "/slow?nr=[NR];p!" + entry("name", "Name:!!{", "}") + ";p!x;p!Slow[endlank]");
    search("0812345");
    ASSERT_EQ(bubbles().size(), 1u);
    EXPECT_EQ(bubbles()[0], "No match for 0812345");
    EXPECT_FALSE(controller()->isSearching());
    EXPECT_TRUE(send<bool>(object_getInstanceVariable(screen.get(), "viewThink"), "isHidden"));
}

}  // namespace
