/*
 * Fills a vCardParser from a page by means of a field template, a run of entries that each name a
 * field and say where its value stands. parseString locates each value by anchors or by a pattern,
 * cleans it, checks its length and content, and stores it in the card. Its answer tells whether a
 * name or last name was found, not whether anything was stored. Fields that no entry sets keep
 * their old value, so a card can be parsed into repeatedly. TemplateRules varies lengths, logging,
 * the answer and the pattern encoding.
 */
#include "library/LibraryTables.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One anchor entry: NAME[etag]START[s]END[e].
std::string entry(const std::string& name, const std::string& start, const std::string& end) {
    // The entry has no "[tag]" in front: here that marker is optional, as the table shows. The
    // start is a chain of anchors separated by "!!", not by ";!" as in the block lists.
    return name + "[etag]" + start + "[s]" + end + "[e]";
}

// answer is what parseString returns and is independent of the extra field: a row for org expects
// false although the work field is filled. An empty field means that just the answer and the name
// are compared.
struct Case {
    const char* what;
    std::string page, fieldTemplate;
    bool answer;
    std::string name;          // card.name() afterwards
    std::string field = "";    // "adress", "city", ...: also checked
    std::string value = "";
};

std::string fieldOf(const vCardParser& c, const std::string& f) {
    if (f == "lastName") return c.lastName().utf8();
    if (f == "adress") return c.adress().utf8();
    if (f == "postalCode") return c.postalCode().utf8();
    if (f == "city") return c.city().utf8();
    if (f == "homePhone") return c.homePhone().utf8();
    if (f == "cellPhone") return c.cellPhone().utf8();
    if (f == "url") return c.url().utf8();
    if (f == "email") return c.email().utf8();
    if (f == "work") return c.work().utf8();
    if (f == "custom") return c.custom().utf8();
    // A misspelt field name in a row has to fail here. Returning an empty text silently would let
    // rows that expect an empty value pass.
    ADD_FAILURE() << "unknown field " << f;
    return {};
}

TEST(TemplateExtractor, Table) {
    // "Name:" is sought first, then "{" behind it, and the value runs to "}": "Name: {Test Name}"
    // gives "Test Name".
    const std::string nameEntry = entry("name", "Name:!!{", "}");
    // A value needs at least three characters, so "Bo" is refused, while adressA takes one. The
    // "<" test comes before unescaping, which is why "%3Cb%3ETest" passes and is stored as
    // "<b>Test". In the "start text" row the cut gives " Name:Bob", and removing "Name:" leaves
    // "Bob". A "not" entry empties the name when its value has three characters or more, even with
    // a "<" in it, but the answer already earned stays true and a later name entry can fill the
    // name again.
    const Case cases[] = {
        {"anchors and end", "Name: {Test Name}", nameEntry, true, "Test Name"},
        {"anchors ignore case", "NAME: {Test Name}", entry("name", "name:!!{", "}"), true, "Test Name"},
        {"end ignores case", "Name: {Test NameXYZ", entry("name", "Name:!!{", "xyz"), true, "Test Name"},
        {"field names are case-sensitive", "Name: {Test Name}", entry("Name", "Name:!!{", "}"), false, ""},
        {"two characters are not taken", "Name: {Bo}", nameEntry, false, ""},
        {"a value holding < is not taken", "Name: {<b>Test</b>}", nameEntry, false, ""},
        {"%3C passes the < test", "Name: {%3Cb%3ETest}", nameEntry, true, "<b>Test"},
        {"+ becomes a space", "Name: {Test+Name}", nameEntry, true, "Test Name"},
        {"&amp; becomes &", "Name: {A&amp;B}", nameEntry, true, "A&B"},
        {"percent escapes", "Name: {AT%26T}", nameEntry, true, "AT&T"},
        {"bad escape: absent, not taken", "Name: {AT%2}", nameEntry, false, ""},
        {"escape that is not UTF-8", "Name: {Malm%F6}", nameEntry, false, ""},
        {"line breaks removed", "Name: {Test\r\nName}", nameEntry, true, "TestName"},
        {"value not trimmed at its end", "Name: {  Test Name  }", nameEntry, true, "Test Name  "},
        {"S\u00f6kresultat is no name", "Name: {S\u00f6kresultat}", nameEntry, false, ""},
        {"missing end takes the rest", "Name: {Test Name", nameEntry, true, "Test Name"},
        {"... which < usually rejects", "Name: {Test Name</td></tr>", nameEntry, false, ""},
        {"missing anchor leaves the value empty", "Namn: {Test Name}", nameEntry, false, ""},
        {"empty page", "", nameEntry, false, ""},
        {"empty start scans from the page start", "Test Name} x", entry("name", "", "}"), true, "Test Name"},
        {"the start text is removed from the value", "Name: Name:Bob}", entry("name", "Name:", "}"), true, "Bob"},
        {"an empty anchor runs to the end", "Name: {Test Name}", entry("name", "Name:!!!!{", "}"), false, ""},
        {"lead-in skipped", "Name: {Test Name}", "junk[etag]x[s]y[e][infoText]" + nameEntry, true, "Test Name"},
        {"[tag] introduces entries", "Name: {Test Name} City: {Lund}",
         "[tag]" + nameEntry + "[tag]" + entry("city", "City:!!{", "}"), true, "Test Name", "city", "Lund"},
        {"entries in any order", "Name: {Test Name} City: {Lund}",
         entry("city", "City:!!{", "}") + nameEntry, true, "Test Name", "city", "Lund"},
        {"lastname sets the found flag", "Last: {Ek Svensson}", entry("lastname", "Last:!!{", "}"), true, "",
         "lastName", "Ek Svensson"},
        {"other fields do not", "Org: {Acme AB}", entry("org", "Org:!!{", "}"), false, "", "work", "Acme AB"},
        {"postal", "P: {123 45}", entry("postal", "P:!!{", "}"), false, "", "postalCode", "123 45"},
        {"phone", "T: {08-123}", entry("phone", "T:!!{", "}"), false, "", "homePhone", "08-123"},
        {"mobile", "M: {070-1}", entry("mobile", "M:!!{", "}"), false, "", "cellPhone", "070-1"},
        {"url", "U: {www.x.se}", entry("url", "U:!!{", "}"), false, "", "url", "www.x.se"},
        {"email", "E: {a@b.se}", entry("email", "E:!!{", "}"), false, "", "email", "a@b.se"},
        {"custom", "C: {Open 9-5}", entry("custom", "C:!!{", "}"), false, "", "custom", "Open 9-5"},
        {"adressa", "A: {Storgatan 1}", entry("adressa", "A:!!{", "}"), false, "", "adress", "Storgatan 1"},
        {"adressA takes one character", "A: {Storgatan 1} B: {B}",
         entry("adress", "A:!!{", "}") + entry("adressA", "B:!!{", "}"), false, "", "adress", "Storgatan 1 B"},
        {"adressA on an empty address", "B: {B}", entry("adressA", "B:!!{", "}"), false, "", "adress", "B"},
        {"not empties the name, answer stays yes", "Name: {Test Name} Not: {yes}",
         nameEntry + entry("not", "Not:!!{", "}"), true, ""},
        {"not with two characters leaves it", "Name: {Test Name} Not: {ok}",
         nameEntry + entry("not", "Not:!!{", "}"), true, "Test Name"},
        {"not counts also a value holding <", "Name: {Test Name} Not: {<b>}",
         nameEntry + entry("not", "Not:!!{", "}"), true, ""},
        {"a later name sets it again", "Name: {Test Name} Not: {yes} Other: {New Name}",
         nameEntry + entry("not", "Not:!!{", "}") + entry("name", "Other:!!{", "}"), true, "New Name"},
        {"regex form", "<td>Name: Bo Ek</td>", "name[etag]Name: (.+)</td>[e]", true, "Bo Ek"},
        {"regex form, miss sets nothing", "<td>Name: Bo Ek</td> City: Lund",
         "name[etag]Name: (.+)</td>[e]city[etag]Town: (.+)$[e]", true, "Bo Ek", "city", ""},
        {"regex form, group 1 absent", "Name: x", "name[etag](q)?Name: (.+)[e]", false, ""},
        {"regex form, entry without (.+) yields nothing", "Name: Bo Ek< City: Lund",
         "name[etag]Name: (.+)<[e]city[etag]City:[e]", true, "Bo Ek", "city", ""},
        {"regex that does not compile", "Name: Bo Ek", "name[etag]((.+)[e]", false, ""},
    };
    for (const Case& c : cases) {
        // A new card for each row, because parseString leaves untouched fields as they were and a
        // shared card would carry values over.
        vCardParser card;
        EXPECT_EQ(card.parseString(Text(c.page), Text(c.fieldTemplate)), c.answer) << c.what;
        EXPECT_EQ(card.name().utf8(), c.name) << c.what;
        if (!c.field.empty()) {
            EXPECT_EQ(fieldOf(card, c.field), c.value) << c.what;
        }
    }
}

TEST(TemplateExtractor, KeepsFieldsNoEntrySets) {
    vCardParser card;
    card.setCity(Text("Lund"));
    card.setName(Text("Old Name"));
    // The page is empty, so the city entry yields no value, and a missing value must not clear the
    // stored one.
    EXPECT_FALSE(card.parseString(Text(""), Text(entry("city", "x", "y"))));
    EXPECT_EQ(card.city().utf8(), "Lund");
    // Storing the work field changes neither the answer nor the name: both need a name or lastname
    // entry.
    EXPECT_FALSE(card.parseString(Text("Org: {Acme AB}"), Text(entry("org", "Org:!!{", "}"))));
    EXPECT_EQ(card.city().utf8(), "Lund");
    EXPECT_EQ(card.name().utf8(), "Old Name");
    EXPECT_EQ(card.work().utf8(), "Acme AB");
}

TEST(TemplateExtractor, Logs) {
    LogCapture log;
    vCardParser card;
    // Both entries get a value long enough to be stored, since the log lines checked below carry
    // the stored values.
    const std::string t = entry("lastname", "L:!!{", "}") + entry("adress", "A:!!{", "}");
    card.parseString(Text("L: {Ek Sven} A: {Storgatan 1}"), Text(t));
    EXPECT_TRUE(log.contains("parsing L: {Ek Sven} A: {Storgatan 1}"));
    EXPECT_TRUE(log.contains("with " + t));
    EXPECT_TRUE(log.contains("lastname Ek Sven"));
    EXPECT_TRUE(log.contains("Adress: Storgatan 1"));
    // Outside texts are arguments, never formats.
    log.clear();
    card.parseString(Text("L: {%@ %d %s}"), Text(entry("lastname", "L:!!{", "}")));
    EXPECT_TRUE(log.contains("parsing L: {%@ %d %s}"));
}

TEST(TemplateExtractor, OtherRulesSameAlgorithm) {
    // A copy is changed, so the shared rule set stays as the other tests expect it.
    TemplateRules rules = kLibraryTemplateRules;
    rules.logInput = false;
    rules.logEachValue = true;
    // With a minimum of 2 the one-character value "x" does not empty the name.
    rules.notMinLength = 2;
    // Lowered to 2, this lets "Bo" through, which the default rules refuse in the table above.
    rules.takeMinLength = 2;
    // The answer is now false even though the name is found and stored.
    rules.answerFound = false;
    rules.regexBytes = RegExpBytes::ASCII;
    LogCapture log;
    vCardParser card;
    EXPECT_FALSE(card.parseString(Text("Name: {Bo} Not: {x} City: {Malm\u00f6}"),
                                  Text(entry("name", "Name:!!{", "}") + entry("not", "Not:!!{", "}") +
                                       entry("city", "City:!!{", "}")),
                                  rules));
    EXPECT_EQ(card.name().utf8(), "Bo");
    // The city comes through anchors, which the ASCII setting does not touch, so its "ö" survives.
    EXPECT_EQ(card.city().utf8(), "Malm\u00f6");
    EXPECT_FALSE(log.containsPart("parsing"));
    EXPECT_TRUE(log.contains("Bo"));
    // "x" is logged although it had no effect on the card: logging does not depend on a value
    // being used.
    EXPECT_TRUE(log.contains("x"));
    // The regex entries convert as ASCII: a page with "ö" matches nothing.
    vCardParser second;
    second.parseString(Text("Name: Bo Ek< Malm\u00f6"), Text("name[etag]Name: (.+)<[e]"), rules);
    EXPECT_EQ(second.name().utf8(), "");
}

TEST(TemplateExtractor, HostileTemplatesEnd) {
    // A template that names no field with a usable anchor finds nothing; one
    // that names a field but no end takes the rest of the page. An absent page
    // or template then answers no and leaves the card as it was.
    const std::string page = "Name: {Test Name} [etag] [s] [e] !! (.+)";
    const std::string afterAnchor = "{Test Name} [etag] [s] [e] !! (. )";   // + reads as a space
    struct Hostile {
        const char* fieldTemplate;
        bool answer;
        std::string name;
    };
    // Most rows name no field, or give an anchor that is empty or not on the page. In the last row
    // "name" has no "[etag]" behind it, which leaves start and end empty, so the value is the page
    // from its first character. With the anchor "Name:" it begins behind that anchor and the space
    // after it.
    const Hostile cases[] = {
        {"", false, ""},
        {"[etag]", false, ""},
        {"[s]", false, ""},
        {"[e]", false, ""},
        {"[etag][s][e]", false, ""},
        {"[etag][etag][s][s][e][e]", false, ""},
        {"!!", false, ""},
        {"name[etag]!![s]!![e]", false, ""},
        {"(.+)", false, ""},
        {"[etag](.+)[e]", false, ""},
        {"name[etag](((([e]", false, ""},
        {"[infoText]", false, ""},
        {"[infoText][infoText]x", false, ""},
        {"   \n\t ", false, ""},
        {"[ETAG][S][E]name[etag]x[s]y[e]", false, ""},
        {"name[etag]Name:", true, afterAnchor},
        {"name[etag]Name:[s]", true, afterAnchor},
        {"[e][e][e]name", true, "Name: " + afterAnchor},
    };
    for (const Hostile& c : cases) {
        vCardParser card;
        EXPECT_EQ(card.parseString(Text(page), Text(c.fieldTemplate)), c.answer) << c.fieldTemplate;
        EXPECT_EQ(card.name().utf8(), c.name) << c.fieldTemplate;
        // An absent page or template answers false even for templates that found a name before.
        // The same card is used again, so the name check below proves that the earlier result was
        // not cleared.
        EXPECT_FALSE(card.parseString(Text(), Text(c.fieldTemplate))) << c.fieldTemplate;
        EXPECT_FALSE(card.parseString(Text("x"), Text()));
        EXPECT_EQ(card.name().utf8(), c.name) << c.fieldTemplate;
        EXPECT_TRUE(card.city().isEmpty() && card.lastName().isEmpty() && card.work().isEmpty()) << c.fieldTemplate;
    }
}

}  // namespace
