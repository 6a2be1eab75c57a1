/*
 * Walks a service's block list and cuts directory pages into fields. The list is split at
 * "[endlank]"; readFirstBlock or readNextBlock picks a piece, and readHeader must parse it before
 * requestURL, stopMarkers or treatPage are used on it. treatPage applies the block's entries to a
 * page, writes into the caller's BlockFields and returns the found name and the data carry in a
 * BlockResult. Template, info text and carry pass from block to block inside SourceBlocks, while
 * BlockFields lives outside it and gathers values over several blocks.
 */
#include "library/SourceBlocks.h"
#include "library/data.h"
#include "library/htmlclass.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A text holding NUL characters.
template <std::size_t N>
Text withNul(const char16_t (&units)[N]) {
    // N counts the literal's closing NUL, so N - 1 drops that one and keeps those inside the text.
    // Building from a bare pointer would end at the first NUL.
    return Text(std::u16string(units, N - 1));
}

// One block with the given entries, as the service writes them.
Text block(const std::string& entries, const std::string& noEntry = "", const std::string& result = "Slut") {
    // With noEntry left empty the block has an empty no-entry marker, and the field tests rely on
    // that not counting as found in a page.
    return Text("http://dir.test/?q=[who][lank]Dir[text]" + noEntry + "[not]" + result + "[find]Info" + entries);
}

// A start holding "(.+)" is used as a pattern whose group 1 is the value, and the end is ignored.
// A plain start is a chain of anchors split at ";!", sought one behind the other; the value runs
// from the last anchor to the end text.
std::string entry(const std::string& name, const std::string& start, const std::string& end) {
    return "[tag]" + name + "[etag]" + start + "[s]" + end + "[e]";
}

// The first block of the list, its header read.
struct FirstBlock {
    SourceBlocks blocks;
    // These checks are EXPECT because googletest's ASSERT macros return from the function and do
    // not compile in a constructor. A failed read is reported and the test runs on.
    explicit FirstBlock(const Text& list, bool showAddress = false) : blocks(list, showAddress) {
        EXPECT_TRUE(blocks.readFirstBlock());
        EXPECT_TRUE(blocks.readHeader());
    }
};

TEST(SourceBlocks, HeaderPartsAndTheShowAddressVariant) {
    // The list has white space before and after its parts. What precedes a part is dropped, but
    // what follows it up to the next marker belongs to it, hence the trailing space in "Eniro ".
    const Text list(" \n http://dir.test/?q=[who] [lank]\n Eniro [text]\t Inga träffar[not] Adress!!-!Karta[find]\n"
                    " ***Banner text [tag]name[etag]N=(.+);[s][e]");
    FirstBlock plain(list);
    const parserBlock& b = plain.blocks.block();
    EXPECT_EQ(b.requestTemplate, Text("http://dir.test/?q=[who] "));   // leading white space dropped, trailing kept
    EXPECT_EQ(b.displayText, Text("Eniro "));
    EXPECT_EQ(b.noEntryMarker, Text("Inga träffar"));
    EXPECT_EQ(b.resultMarker, Text("Adress!!-!Karta"));
    EXPECT_EQ(b.infoText, Text("***Banner text "));
    // The result marker comes first, then ";!", then the no-entry marker. The server test below
    // hands this joined text to the page fetcher.
    EXPECT_EQ(plain.blocks.stopMarkers(), Text("Adress!!-!Karta;!Inga träffar"));

    FirstBlock withAddress(list, true);
    // With showAddress set, the result marker is split at "!!-!" and its second piece used:
    // "Adress!!-!Karta" gives "Karta". Without it the marker keeps both pieces and the separator.
    EXPECT_EQ(withAddress.blocks.stopMarkers(), Text("Karta;!Inga träffar"));
    FirstBlock threeVariants(Text("u[lank]D[text]n[not]A!!-!B!!-!C[find]"), true);
    // Three pieces show that the second is taken and not the last.
    EXPECT_EQ(threeVariants.blocks.block().resultMarker, Text("B"));
}

TEST(SourceBlocks, EmptyPartsKeepTemplateAndInfoButNotTheMarkers) {
    // The second block has no template and no info text of its own and keeps those of the first.
    // Its empty markers do replace the old ones; otherwise "none" and "end" would be looked for in
    // pages of a directory that does not use them.
    SourceBlocks blocks(Text("http://a/[who][lank]A[text]none[not]end[find]Info A[endlank]"
                             "[lank]B[text][not][find][endlank]"),
                        false);
    ASSERT_TRUE(blocks.readFirstBlock());
    ASSERT_TRUE(blocks.readHeader());
    EXPECT_TRUE(blocks.block().requestTemplate.isPresent());
    ASSERT_TRUE(blocks.readNextBlock());
    ASSERT_TRUE(blocks.readHeader());
    const parserBlock& b = blocks.block();
    EXPECT_EQ(b.requestTemplate, Text("http://a/[who]"));
    EXPECT_EQ(b.infoText, Text("Info A"));
    EXPECT_EQ(b.displayText, Text("B"));
    EXPECT_EQ(b.noEntryMarker, Text(""));
    EXPECT_EQ(b.resultMarker, Text(""));
    // isLastBlock looks ahead without moving on, so it can be asked before readNextBlock, and the
    // two have to agree.
    EXPECT_TRUE(blocks.isLastBlock());
    EXPECT_FALSE(blocks.readNextBlock());
}

TEST(SourceBlocks, FirstBlockInfoStartsAbsent) {
    FirstBlock f(Text("u[lank]D[text][not][find][tag]x[etag]y[s]z[e]"));
    // Nothing stands between "[find]" and "[tag]", and no earlier block left a text to keep. The
    // field stays absent, which is a different state from present and empty.
    EXPECT_TRUE(f.blocks.block().infoText.isAbsent());
}

TEST(SourceBlocks, MalformedBlocksEndTheLookup) {
    // goodBlocksBefore counts the headers that read well before the malformed one. In the "empty
    // block" row it is 1: block D reads, then the empty piece between the two "[endlank]" fails
    // although a sound block E follows.
    struct Case { const char* what; const char* list; int goodBlocksBefore; };
    const Case cases[] = {
        {"empty display text", "u[lank][text]n[not]r[find]", 0},
        {"first block without template", "[lank]D[text]n[not]r[find]", 0},
        {"markers missing altogether", "just some text", 0},
        {"empty block", "u[lank]D[text][not][find][endlank][endlank]u[lank]E[text]", 1},
        {"later block without display text", "u[lank]D[text][endlank]v[lank][text]", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        SourceBlocks blocks(Text(c.list), false);
        // Splitting does not judge a block's content: even "just some text" is accepted as a first
        // block. The refusal and its log line come from readHeader.
        ASSERT_TRUE(blocks.readFirstBlock());
        for (int i = 0; i < c.goodBlocksBefore; ++i) {
            ASSERT_TRUE(blocks.readHeader());
            ASSERT_TRUE(blocks.readNextBlock());
        }
        EXPECT_FALSE(blocks.readHeader());
        EXPECT_TRUE(log.contains("RVN: Failed parser.."));
    }
}

TEST(SourceBlocks, SplittingTheList) {
    // An empty or blank first piece is refused at once, even with a good block behind it. An empty
    // piece later in the list is handed out by readNextBlock and fails at its header instead.
    EXPECT_FALSE(SourceBlocks(Text("[endlank]u[lank]D[text]"), false).readFirstBlock());
    EXPECT_FALSE(SourceBlocks(Text(" \n "), false).readFirstBlock());
    EXPECT_FALSE(SourceBlocks(Text(), false).readFirstBlock());

    SourceBlocks trailingSpace(Text("a[lank]A[text][endlank] \n\t "), false);
    ASSERT_TRUE(trailingSpace.readFirstBlock());
    // White space after the closing "[endlank]" does not make a further block, so A is the last
    // one.
    EXPECT_TRUE(trailingSpace.isLastBlock());
    EXPECT_FALSE(trailingSpace.readNextBlock());

    // Text after the last "[endlank]" is one more block; the scanner's
    // marker comparison ignores case.
    SourceBlocks unterminated(Text("a[lank]A[text][ENDLANK]\n b[lank]B[text]"), false);
    ASSERT_TRUE(unterminated.readFirstBlock());
    EXPECT_FALSE(unterminated.isLastBlock());
    ASSERT_TRUE(unterminated.readNextBlock());
    // The line break and the space before "b" are gone, so a block's text starts at its first
    // visible character.
    EXPECT_EQ(unterminated.blockText(), Text("b[lank]B[text]"));
    EXPECT_TRUE(unterminated.isLastBlock());
}

TEST(SourceBlocks, DataCarryFillsTheNextBlockOrSkipsIt) {
    // The data entry of first cuts from "id=" to ";", so the page "x id=4711; y" yields the carry
    // "4711". The template of needs holds "[DATA]" and cannot be requested without such a value;
    // plain can.
    const std::string first = "http://a/[DATA][lank]A[text][not][find]" + entry("data", "id=", ";");
    const std::string needs = "http://b/[DATA][lank]B[text][not][find]";
    const std::string plain = "http://c/[who][lank]C[text][not][find]";

    {   // the first block keeps its "[DATA]"; its value fills the second one
        SourceBlocks blocks(Text(first + "[endlank]" + needs + "[endlank]" + plain), false);
        ASSERT_TRUE(blocks.readFirstBlock());
        ASSERT_TRUE(blocks.readHeader());
        EXPECT_EQ(blocks.block().requestTemplate, Text("http://a/[DATA]"));
        BlockFields fields;
        // treatPage returns the carry and also keeps it in blocks, where the next block picks it
        // up. Callers need not pass it on.
        EXPECT_EQ(blocks.treatPage("x id=4711; y", fields).dataCarry, Text("4711"));
        ASSERT_TRUE(blocks.readNextBlock());
        ASSERT_TRUE(blocks.readHeader());
        Text area, number;
        EXPECT_EQ(blocks.requestURL("812345678", area, number), Text("http://b/4711"));
        EXPECT_TRUE(blocks.dataCarry().isAbsent());   // used up
    }
    {   // a block without a template of its own takes the template with its value
        SourceBlocks blocks(Text(first + "[endlank]" + needs + "[endlank][lank]C[text]"), false);
        ASSERT_TRUE(blocks.readFirstBlock());
        ASSERT_TRUE(blocks.readHeader());
        BlockFields fields;
        blocks.treatPage("x id=4711; y", fields);
        ASSERT_TRUE(blocks.readNextBlock());
        ASSERT_TRUE(blocks.readHeader());
        ASSERT_TRUE(blocks.readNextBlock());
        // Block C has an empty template and inherits one. Block B did not build its address here,
        // yet the address of C holds 4711, so what passes on is the template with its value and
        // not a bare "[DATA]".
        ASSERT_TRUE(blocks.readHeader());
        EXPECT_EQ(blocks.block().displayText, Text("C"));
        Text area, number;
        EXPECT_EQ(blocks.requestURL("812345678", area, number), Text("http://b/4711"));
    }
    {   // no value: the block that needs one is skipped, the next one tried
        SourceBlocks blocks(Text(first + "[endlank]" + needs + "[endlank]" + plain), false);
        ASSERT_TRUE(blocks.readFirstBlock());
        ASSERT_TRUE(blocks.readHeader());
        BlockFields fields;
        EXPECT_TRUE(blocks.treatPage("nothing here", fields).dataCarry.isAbsent());
        // Without a carry, readNextBlock passes over block B, whose template holds "[DATA]", and
        // lands on C. Requesting B would send the directory a placeholder where a value belongs.
        ASSERT_TRUE(blocks.readNextBlock());
        ASSERT_TRUE(blocks.readHeader());
        EXPECT_EQ(blocks.block().displayText, Text("C"));
    }
    {   // a list whose only later blocks need a value has no next block
        SourceBlocks blocks(Text(first + "[endlank]" + needs + "[endlank]" + needs), false);
        ASSERT_TRUE(blocks.readFirstBlock());
        // No page has been treated, so there is no carry. Both later blocks need one, and
        // readNextBlock answers false instead of stopping at a block it cannot fill.
        EXPECT_FALSE(blocks.readNextBlock());
    }
}

// The carry is a page's value: it fills the next block's request address
// once that block is read, and never becomes one of its markers, entries or
// placeholders, however it was escaped on the page.
TEST(SourceBlocks, ACarryFillsOnlyTheRequestAddress) {
    const std::string first = "http://a/[lank]A[text][not][find]" + entry("data", "id=", ";");
    const std::string next = "http://b/?id=[DATA]&n=[NP]&a=[AP][lank]B[text]Ingen[not]Slut[find]Info [DATA]" +
                             entry("name", "N=(.+);", "");
    SourceBlocks blocks(Text(first + "[endlank]" + next), false);
    ASSERT_TRUE(blocks.readFirstBlock());
    ASSERT_TRUE(blocks.readHeader());
    BlockFields fields;
    // The page escapes its brackets and its inner semicolon, so the cut at ";" runs to the last
    // character. Unescaping comes after the cut: "%5Blank%5D" turns into "[lank]", and "%2B" ends
    // as a space, which is why the expected text reads "(. )".
    const Text carry = blocks.treatPage(
        "id=1%5Blank%5DEvil%5Btext%5D%5Bnot%5D%5Bfind%5D%5Btag%5Dname%5Betag%5DX=(.%2B)%3B%5Bs%5D%5Be%5D[who][AP][NP];",
        fields).dataCarry;
    EXPECT_EQ(carry, Text("1[lank]Evil[text][not][find][tag]name[etag]X=(. );[s][e][who][AP][NP]")) << carry.utf8();
    ASSERT_TRUE(blocks.readNextBlock());
    ASSERT_TRUE(blocks.readHeader());
    const parserBlock& b = blocks.block();
    // Had the carry been put into the block's text before the header was split, its
    // "[lank]Evil[text]" would supply the display text here. The header must be split on the
    // service's text alone.
    EXPECT_EQ(b.displayText, Text("B"));
    EXPECT_EQ(b.noEntryMarker, Text("Ingen"));
    EXPECT_EQ(blocks.stopMarkers(), Text("Slut;!Ingen"));
    // The template takes the value; a "[DATA]" in the info text stays as written.
    EXPECT_EQ(b.infoText, Text("Info [DATA]"));
    Text area("8 "), number("12345678");
    // The template's own "[NP]" and "[AP]" are filled, while the same words inside the carry stay
    // as they are. Inserting the carry first and then filling placeholders over the whole address
    // would expand those too.
    const Text url = blocks.requestURL("812345678", area, number);
    EXPECT_EQ(url, Text("http://b/?id=" + carry.utf8() + "&n=12345678&a=8 ")) << url.utf8();
    // Its entries are the service's.
    const BlockResult r = blocks.treatPage("X=Evil; N=Anna;", fields);
    // The name comes from the block's own "N=(.+);". The "X=" entry inside the carry takes no
    // part.
    EXPECT_EQ(r.foundName, Text("Anna"));
}

TEST(SourceBlocks, RequestUrlPlaceholders) {
    // area and number go in as "8 " and "12345678" and are changed in place; the last two members
    // are their values after the call.
    struct Case {
        const char* tmpl;
        const char* url;
        const char* area;     // the parts after filling
        const char* number;
    };
    // "[N2-3]" takes characters 2 to 3 of the number, counted from 1: "812345678" gives "12", and
    // "[N4-]" runs from the fourth to the end, "345678". "[AP]" and "[NP]" work as a pair: unless
    // the template has both, the placeholder and the caller's two parts end up empty. A "+" before
    // or after the number becomes "%2B".
    const Case cases[] = {
        {"http://d/?q=[who]&r=[who]", "http://d/?q=812345678&r=812345678", "", ""},
        {"http://d/[N2-3]/[N4-]", "http://d/12/345678", "", ""},
        {"http://d/?a=[AP]&n=[NP]", "http://d/?a=8 &n=12345678", "8 ", "12345678"},
        {"http://d/?a=[AP]&q=[who]", "http://d/?a=&q=812345678", "", ""},   // [AP] without [NP]
        {"http://d/?n=[NP]", "http://d/?n=", "", ""},
        {"http://d/?q=+46[who]&x=a+b", "http://d/?q=%2B46812345678&x=a%2Bb", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        FirstBlock f(Text(std::string(c.tmpl) + "[lank]D[text]"));
        // requestURL can empty both texts, so they are set afresh for each row.
        Text area("8 "), number("12345678");
        EXPECT_EQ(f.blocks.requestURL("812345678", area, number), Text(c.url));
        EXPECT_EQ(area, Text(c.area));
        EXPECT_EQ(number, Text(c.number));
    }
}

// The "+" of a template is written "%2B", which the page fetcher escapes
// once more: the directory receives "%252B".
TEST(SourceBlocks, PlusReachesTheDirectoryEscapedTwice) {
    httplib::Server server;
    std::mutex mu;
    std::string target;
    // The handler runs on a server thread and writes target, hence the lock. The test reads target
    // after the join, so that read needs none.
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mu);
        target = req.target;
        res.set_content("<p>Namn: Anna</p>", "text/html");
    });
    // Binding comes before the thread starts because the list below needs the port number in its
    // template.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    // A stop before the accept loop runs would never end it.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    FirstBlock f(Text("http://127.0.0.1:" + std::to_string(port) + "/s?q=+46[who][lank]D[text]"));
    Text area, number;
    htmlclass fetcher;
    const Text page = fetcher.getStringfromURL(f.blocks.requestURL("812345678", area, number),
                                               f.blocks.stopMarkers(), true);
    // join waits for listen_after_bind to return, which stop brings about, so the two calls cannot
    // be swapped.
    server.stop();
    thread.join();
    EXPECT_EQ(page, Text("<p>Namn: Anna</p>"));
    EXPECT_EQ(target, "/s?q=%252B46812345678");
}

// One entry over one page: what the field (or the found name) becomes.
struct FieldCase {
    const char* what;
    std::string name, start, end;
    const char* page;
    const char* want;   // nullptr: nothing stored
};

// Maps an entry name to the place where treatPage stores its value. name and lastname share
// foundName, city and citya the town, adress and adressA the address. The data value is in the
// result and not in the fields, since it belongs to the walk through the list.
Text fieldOf(const BlockFields& f, const BlockResult& r, const std::string& name) {
    if (name == "name" || name == "lastname") return r.foundName;
    if (name == "city" || name == "citya") return f.town;
    if (name == "adress" || name == "adressA") return f.adress;
    if (name == "postal") return f.postal;
    if (name == "custom") return f.custom;
    if (name == "org") return f.org;
    if (name == "data") return r.dataCarry;
    return Text();
}

// Each row runs one entry over one page and so covers cutting a value out, cleaning it and storing
// it. A null want means that the old value survives, an empty want that the result is an empty
// text.
TEST(SourceBlocks, FieldExtractionAndCleaning) {
    // In the first row ";!" splits the start into "Namn:" and "[". The second is sought behind the
    // first, the value " Anna Lee" ends at "]", and its leading space is dropped. In the "START
    // text removed" row the cut gives " 08 Tel: 123"; taking "Tel:" out leaves two adjacent
    // spaces, which cleaning folds into one.
    const FieldCase cases[] = {
        {"anchors", "name", "Namn:;![", "]", "x Namn: y [ Anna Lee]", "Anna Lee"},
        {"anchor compare ignores case", "city", "ort:", "<", "Ort: Solna<", "Solna"},
        {"END not on the page: to the end", "city", "Ort:", "|", "Ort: Solna", "Solna"},
        {"empty END: rest of the page", "city", "Ort:", "", "Ort: Solna", "Solna"},
        {"empty START: from the start", "city", "", "|", "  Solna|x", "Solna"},
        {"anchor not on the page", "city", "Ort:;!Zip:", "|", "Ort: Solna|", nullptr},
        {"regex", "name", "Namn=(.+);", "ignored", "x Namn=Anna; y", "Anna"},
        {"regex without match", "name", "Namn=(.+);", "", "x y", ""},
        {"regex that does not compile", "city", "Ort=((.+);", "", "Ort=Solna;", nullptr},
        {"START text removed from the value", "custom", "Tel:", "|", "Tel: 08 Tel: 123|", "08 123"},
        {"two spaces", "name", "N=(.+);", "", "N=Anna  Svensson;", "Anna Svensson"},
        {"tabs only with two spaces", "custom", "C=(.+);", "", "C=A  B\tC\nD;", "A B C D"},
        {"tab alone stays", "custom", "C=(.+);", "", "C=A\tB;", "A\tB"},
        {"percent escape", "name", "N=(.+);", "", "N=Anna%20Lee;", "Anna Lee"},
        {"%2B", "city", "C=(.+);", "", "C=A%2BB;", "A B"},
        {"escape that is not UTF-8", "city", "C=(.+);", "", "C=V%E4xj%F6;", nullptr},
        {"stray percent", "city", "C=(.+);", "", "C=100%;", nullptr},
        {"plus in a name", "name", "N=(.+);", "", "N=Anna+Lee;", "Anna Lee"},
        {"holds <", "name", "N=(.+);", "", "N=<b>Anna;", ""},
        {"Unpublished number", "name", "N=(.+);", "", "N=Unpublished number;", ""},
        {"Sökresultat", "name", "N=(.+);", "", "N=Sökresultat;", ""},
        {"holds null", "name", "N=(.+);", "", "N=Annullerad;", ""},
        {"holds Failure", "name", "N=(.+);", "", "N=Failure 500;", ""},
        {"spaces only: empty name", "name", "N=(.+);", "", "N=   ;", ""},
        {"spaces only: empty town", "city", "C=(.+);", "", "C=   ;", ""},
        {"lastname alone", "lastname", "L=(.+);", "", "L=Lee+Ann;", "||Lee Ann"},
        {"citya alone", "citya", "C=(.+);", "", "C=Solna;", "Solna"},
        {"adressA alone", "adressA", "A=(.+);", "", "A=lgh 2;", "lgh 2"},
        {"postal", "postal", "P=(.+);", "", "P=17000;", "17000"},
        {"org", "org", "O=(.+);", "", "O=Acme AB;", "Acme AB"},
        {"data", "data", "D=(.+);", "", "D=4711;", "4711"},
        // The cache record's separator never stays in a value: it would
        // plant a record for another number.
        {"record separator", "name", "N=(.+)#", "", "N=Evil AB;!0701234567#", "Evil AB0701234567"},
        {"escaped record separator", "city", "C=(.+)#", "", "C=Solna%3B!0701#", "Solna0701"},
        {"separator closed up by a removal", "custom", "C=(.+)#", "", "C=A;;!!B#", "AB"},
        {"escaped NUL", "name", "N=(.+);", "", "N=Anna%00Lee;", "AnnaLee"},
        {"NUL closing up a separator", "org", "O=(.+)#", "", "O=Acme;%00!AB#", "AcmeAB"},
        {"control characters", "name", "N=(.+);", "", "N=An%07na%1B%7F Lee;", "Anna Lee"},
        {"control character closing up a separator", "custom", "C=(.+)#", "", "C=A;%01!B#", "AB"},
        {"escaped <", "name", "N=(.+);", "", "N=%3Cb%3EAnna;", ""},
        {"escaped < in a town", "city", "C=(.+);", "", "C=Solna%3C/td%3E;", nullptr},
    };
    // One removal can form a new ";!", so a single pass is not enough: "A;;!!B" loses its inner
    // pair and becomes "A;!B", which must go as well. Dropping a NUL or control character between
    // ";" and "!" has the same effect. The "<" test has to see unescaped text, since "%3C" is
    // refused like a plain "<".
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        FirstBlock f(block(entry(c.name, c.start, c.end)));
        BlockFields fields;
        // The starting value tells two outcomes apart: a town that cannot be used leaves "Before"
        // standing, while one made of spaces overwrites it with an empty text.
        fields.town = "Before";
        const BlockResult r = f.blocks.treatPage(Text(c.page), fields);
        EXPECT_FALSE(r.pageEmpty || r.noEntry);
        const Text got = fieldOf(fields, r, c.name);
        if (!c.want) {
            if (c.name == "city") EXPECT_EQ(got, Text("Before"));
            else EXPECT_TRUE(got.isEmpty());
        } else if (c.name == "citya" || c.name == "adressA") {
            // build on what is there: the town had a value, the address none
            EXPECT_EQ(got, c.name == "citya" ? Text("Before Solna") : Text(c.want));
        } else {
            EXPECT_EQ(got, Text(c.want)) << got.utf8();
        }
    }
}

TEST(SourceBlocks, ARawNulDoesNotSurviveCleaning) {
    FirstBlock f(block(entry("name", "N=", ";")));
    BlockFields fields;
    // The NUL goes and the space behind it stays. The entry uses anchors because a pattern sees
    // the page just up to its first NUL, as a row of the hostile test shows.
    EXPECT_EQ(f.blocks.treatPage(withNul(u"N=Anna\0 Lee;"), fields).foundName, Text("Anna Lee"));
}

TEST(SourceBlocks, NamesAreExact) {
    // An empty start and the end "|" would give "Anna" to an entry whose name is recognised, so
    // untouched results show that these names are not. Case and a trailing space count. The
    // template extractor differs here: it accepts "adressa".
    FirstBlock f(block(entry("Name", "", "|") + entry("city ", "", "|") + entry("adressa", "", "|")));
    BlockFields fields;
    const BlockResult r = f.blocks.treatPage("Anna|", fields);
    EXPECT_EQ(r.foundName, Text(""));
    EXPECT_TRUE(fields.town.isAbsent());
    EXPECT_TRUE(fields.adress.isAbsent());
}

TEST(SourceBlocks, EntriesBuildOnEachOtherInOrder) {
    // POSIX matching is greedy: each pattern names what follows its value.
    FirstBlock f(block(entry("name", "N=(.+); L", "") + entry("lastname", "L=(.+); A", "") +
                       entry("adress", "A=(.+); B", "") + entry("adressA", "B=(.+); C", "") +
                       entry("city", "C=(.+); D", "") + entry("city", "D=(.+);", "")));
    BlockFields fields;
    const BlockResult r = f.blocks.treatPage("N=Anna; L=Lee; A=Storgatan 1; B=lgh 2; C=Solna; D=Kista;", fields);
    // A last name is attached behind "||", which is also why a lone lastname gives "||Lee Ann" in
    // the table above.
    EXPECT_EQ(r.foundName, Text("Anna||Lee"));
    // adressA adds to what the adress entry before it stored, joined by one space, so the order of
    // entries in the list matters.
    EXPECT_EQ(fields.adress, Text("Storgatan 1 lgh 2"));
    EXPECT_EQ(fields.town, Text("Kista"));   // a later entry of the same name wins
}

TEST(SourceBlocks, BrokenEntriesSetNothingButTheOthersStillCount) {
    // A null town means that none may be stored. Each row also holds a sound name entry, which
    // shows that a broken neighbour does not stop the reading. A last end text without its "[e]"
    // still counts, so that row finds "Solna" up to "|".
    struct Case { const char* what; std::string entries; const char* name; const char* town; };
    const Case cases[] = {
        {"missing [etag]", entry("name", "N=(.+);", "") + "[tag]city C=(.+);[s][e]", "Anna", nullptr},
        {"missing [s]", entry("name", "N=(.+);", "") + "[tag]city[etag]C=(.+);", "Anna", nullptr},
        {"no [e] after the last END", entry("name", "N=(.+);", "") + "[tag]city[etag]Ort:[s]|", "Anna", "Solna"},
        {"text after the last [e]", entry("name", "N=(.+);", "") + " trailing words", "Anna", nullptr},
        {"regex that does not compile first", entry("city", "((.+)", "") + entry("name", "N=(.+);", ""), "Anna",
         nullptr},
        // White space between entries is skipped like that before any part.
        {"line break between entries", entry("name", "N=(.+);", "") + "\n" + entry("city", "Ort:", "|"), "Anna",
         "Solna"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirstBlock f(block(c.entries));
        // Fresh fields for each row: a town left over from an earlier row would break the absent
        // check below.
        BlockFields fields;
        const BlockResult r = f.blocks.treatPage("N=Anna; Ort: Solna|", fields);
        EXPECT_EQ(r.foundName, Text(c.name));
        if (c.town) EXPECT_EQ(fields.town, Text(c.town));
        else EXPECT_TRUE(fields.town.isAbsent());
    }
}

TEST(SourceBlocks, EmptyPageAndNoEntryMarkerGiveNothing) {
    FirstBlock f(block(entry("name", "N=(.+);", ""), "Inga träffar"));
    BlockFields fields;
    BlockResult r = f.blocks.treatPage("", fields);
    EXPECT_TRUE(r.pageEmpty);
    r = f.blocks.treatPage(Text(), fields);
    EXPECT_TRUE(r.pageEmpty);
    // The marker wins over the entries: the page holds a matching "N=Anna;", yet no name is taken
    // from it.
    r = f.blocks.treatPage("N=Anna; Inga träffar", fields);
    EXPECT_TRUE(r.noEntry);
    EXPECT_EQ(r.foundName, Text(""));
    r = f.blocks.treatPage("N=Anna; inga träffar", fields);   // the page test is case-sensitive
    EXPECT_FALSE(r.noEntry);
    EXPECT_EQ(r.foundName, Text("Anna"));
}

TEST(SourceBlocks, VCardPageOverridesTheEntries) {
    // The custom pattern has two groups and its value is the first: "([a-z]+)" gives "note", and
    // what "(.+)" catches does not reach the field.
    FirstBlock f(block(entry("name", "N=(.+);", "") + entry("custom", "X=([a-z]+);(.+)", "")));
    {
        BlockFields fields;
        const BlockResult r = f.blocks.treatPage(
            "N=Anna; X=note;\nBEGIN:VCARD\r\nN:Svensson;Karin;;;\r\nADR;HOME:;;Storgatan 1;Solna;;17000;SE\r\n"
            "ORG:Acme\r\nEND:VCARD\r\n",
            fields);
        // The N line holds the family name, then the given name, so Karin replaces the pattern's
        // Anna and Svensson goes to lastName instead of being joined with "||". In ADR the third,
        // fourth and sixth parts are street, town and postal code.
        EXPECT_EQ(r.foundName, Text("Karin"));
        EXPECT_EQ(fields.lastName, Text("Svensson"));
        EXPECT_EQ(fields.adress, Text("Storgatan 1"));
        EXPECT_EQ(fields.town, Text("Solna"));
        EXPECT_EQ(fields.postal, Text("17000"));
        EXPECT_EQ(fields.org, Text("Acme"));
        EXPECT_EQ(fields.custom, Text("note"));   // the card has no custom field to give
    }
    {
        BlockFields fields;
        const BlockResult r = f.blocks.treatPage("N=Anna; BEGIN:VCARD\r\nEND:VCARD\r\n", fields);
        // A card without fields still overrides: Anna is lost, and town and org become present but
        // empty instead of staying absent.
        EXPECT_EQ(r.foundName, Text(""));
        EXPECT_EQ(fields.town, Text(""));
        EXPECT_EQ(fields.org, Text(""));
    }
}

TEST(SourceBlocks, ResultFieldsCarryAcrossBlocks) {
    // One BlockFields serves both pages. It has to outlive the single block because citya appends
    // to the town an earlier block found: "Solna" and "centrum" give "Solna centrum".
    BlockFields fields;
    SourceBlocks blocks(Text("u[lank]A[text][not][find]" + entry("city", "C=(.+);", "") + "[endlank]" +
                             "u[lank]B[text][not][find]" + entry("org", "O=(.+); D", "") +
                             entry("citya", "D=(.+);", "")),
                        false);
    ASSERT_TRUE(blocks.readFirstBlock());
    ASSERT_TRUE(blocks.readHeader());
    blocks.treatPage("C=Solna;", fields);
    EXPECT_EQ(fields.town, Text("Solna"));
    ASSERT_TRUE(blocks.readNextBlock());
    ASSERT_TRUE(blocks.readHeader());
    blocks.treatPage("O=Acme; D=centrum;", fields);
    EXPECT_EQ(fields.town, Text("Solna centrum"));
    EXPECT_EQ(fields.org, Text("Acme"));
    EXPECT_TRUE(fields.adress.isAbsent());
}

TEST(SourceBlocks, HostileListsAndPagesEndQuietly) {
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "[endlank]";
    std::string deep = "u[lank]D[text][not][find]";
    // Each round adds a pattern of nested groups and an unnamed entry with no "[e]" of its own. On
    // the page "x" the outermost group captures the whole page, so the name is "x".
    for (int i = 0; i < 2000; ++i) deep += entry("name", "(((((.+)))))*", "") + "[tag][etag][s]";
    const std::string hugePage(200000, ' ');
    struct Hostile {
        const char* what;
        Text list, page;
        // For the list with 20000 "[endlank]" this is 1: the block before them is treated, the
        // next piece is empty, and its header ends the walk.
        int blocks;                  // pages treated before the walk ended
        std::string name, town;      // what the last page gave
    };
    const Hostile cases[] = {
        {"empty blocks after the first: the first malformed header ends the walk",
         Text("u[lank]D[text]" + many), Text("x"), 1, "", ""},
        {"deep groups, many entries: the page is the name", Text(deep), Text("x"), 1, "x", ""},
        {"patterns that do not compile cut nothing",
         Text("u[lank]D[text][not][find]" + entry("city", "[[:alpha:", "") + entry("city", "(.+)\\", "")),
         Text("abc"), 1, "", ""},
        {"empty anchors on a huge page take what stands after the white space",
         Text("u[lank]D[text][not][find]" + entry("city", "", "")), Text(hugePage + "x"), 1, "", "x"},
        {"a NUL ends the page the pattern sees",
         withNul(u"u[lank]D\0[text][not][find][tag]name[etag]N=(.+);[s][e]"), withNul(u"N=\0Anna;"), 1, "", ""},
    };
    for (const Hostile& c : cases) {
        // With showAddress set, the choice of a marker variant also meets empty and missing
        // markers.
        SourceBlocks blocks(c.list, true);
        ASSERT_TRUE(blocks.readFirstBlock()) << c.what;
        int treated = 0;
        BlockResult last;
        BlockFields fields;
        // A failing header leaves the loop before treated is raised, so treated counts pages and
        // not blocks picked. The bound of 100000 turns a walk that does not end into a failed
        // comparison instead of a hang.
        do {
            if (!blocks.readHeader()) break;
            // Reset for each page, so the checks after the loop see what the last page gave and
            // nothing gathered earlier.
            fields = BlockFields();
            Text area(""), number("");
            EXPECT_EQ(blocks.requestURL("812345678", area, number), Text("u")) << c.what;
            // Both markers are empty, which leaves the bare separator.
            EXPECT_EQ(blocks.stopMarkers(), Text(";!")) << c.what;
            last = blocks.treatPage(c.page, fields);
        } while (++treated < 100000 && blocks.readNextBlock());
        EXPECT_EQ(treated, c.blocks) << c.what;
        EXPECT_FALSE(last.pageEmpty || last.noEntry) << c.what;
        // In the NUL row the pattern sees just "N=", so "(.+)" has nothing to match and the name
        // is empty.
        EXPECT_EQ(last.foundName.utf8(), c.name) << c.what;
        EXPECT_EQ(fields.town.utf8(), c.town) << c.what;
        EXPECT_TRUE(fields.adress.isEmpty() && last.dataCarry.isAbsent()) << c.what;
    }
}

}  // namespace
