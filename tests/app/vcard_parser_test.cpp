/*
 * Feeds small pages and field templates to a vCardParser and reads the outcome from its getters
 * and from the captured log. A template is a run of entries, each pairing a field name with either
 * an anchor form, which marks the value's start and end with "[s]" and "[e]", or a regular
 * expression whose group is the value. Parsing answers false even when fields were filled, so the
 * getters carry the proof.
 */
#include "common/vCardParser.h"

#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One anchor entry "field[etag]v:[s]|[e]" over the page "v: value|".
bool parseOne(vCardParser& card, const char* field, const std::string& value) {
    // For "name" and "Bo" the page is "v: Bo|" and the template "name[etag]v:[s]|[e]"; the space
    // after the colon is not part of the value the tests expect.
    return card.parseString(Text("v: " + value + "|"), Text(std::string(field) + "[etag]v:[s]|[e]"));
}

TEST(AppTemplateExtractor, TwoCharactersAreEnoughAndAdressATakesOne) {
    struct Case {
        const char* field;
        const char* value;
        const Text& (vCardParser::*read)() const;
        const char* expected;
    };
    const Case cases[] = {
        {"name", "Bo", &vCardParser::name, "Bo"},
        {"name", "B", &vCardParser::name, ""},
        {"lastname", "Li", &vCardParser::lastName, "Li"},
        {"postal", "12", &vCardParser::postalCode, "12"},
        {"city", "A+B", &vCardParser::city, "A B"},
        {"adressA", "B", &vCardParser::adress, "Storgatan 1 B"},
        {"adressA", "", &vCardParser::adress, "Storgatan 1"},
        {"name", "S\u00F6kresultat", &vCardParser::name, ""},
    };
    for (const Case& c : cases) {
        vCardParser card;
        // Set before parsing because "adressA" extends the address already there: "B" gives
        // "Storgatan 1 B", and an empty value must leave no trailing space.
        card.setAdress(Text("Storgatan 1"));
        EXPECT_FALSE(parseOne(card, c.field, c.value));
        EXPECT_EQ(((card).*(c.read))().utf8(), c.expected) << c.field << " " << c.value;
    }
}

TEST(AppTemplateExtractor, NotClearsTheNameFromTwoCharactersAlsoWithATag) {
    const std::pair<const char*, const char*> cases[] = {{"ok", ""}, {"x", "Anna"}, {"<b", ""}};
    for (const auto& [value, name] : cases) {
        vCardParser card;
        // A name is preset so that a cleared name can be told from one that was left alone.
        card.setName(Text("Anna"));
        parseOne(card, "not", value);
        EXPECT_EQ(card.name().utf8(), name) << value;
    }
}

TEST(AppTemplateExtractor, AValueWithATagIsTakenForNoField) {
    for (const char* field : {"name", "lastname", "adress", "adressa", "adressA", "postal", "city", "phone",
                              "mobile", "url", "email", "org", "custom"}) {
        vCardParser card;
        parseOne(card, field, "<b>Bo");
        // Every getter is read, not just the one for the field named, so a value landing in the
        // wrong field fails too.
        for (const Text& f : {card.name(), card.lastName(), card.adress(), card.postalCode(), card.city(),
                              card.homePhone(), card.cellPhone(), card.url(), card.email(), card.work(),
                              card.custom()})
            EXPECT_TRUE(f.isEmpty()) << field << " took " << f.utf8();
    }
}

TEST(AppTemplateExtractor, AnswersNoAndLogsEveryEntrysValueAsPlainText) {
    // "%25d %25@" unescapes to "%d %@", which would be altered if the log took the value as a
    // format string.
    const Text page("N: Bo|A: Storgatan 1|X: x|T: <i>|C: %25d %25@|M: %zz|");
    const Text fieldTemplate(
        "[infoText]name[etag]N:[s]|[e]adress[etag]A:[s]|[e]not[etag]X:[s]|[e][tag]name[etag]T:[s]|[e]"
        "custom[etag]C:[s]|[e]mobile[etag]M:[s]|[e]");
    vCardParser card;
    LogCapture log;
    EXPECT_FALSE(card.parseString(page, fieldTemplate));
    // The closing "[e]" opens one more entry without a name; it repeats the
    // last value and sets nothing.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Bo", "Storgatan 1", "Adress: Storgatan 1", "x", "<i>",
                                                     "%d %@", "", ""}));
    // Still "Bo": the one-character "x" is too short for "not" to clear it, and the later "<i>"
    // holds a tag.
    EXPECT_EQ(card.name().utf8(), "Bo");
    EXPECT_EQ(card.adress().utf8(), "Storgatan 1");
    EXPECT_EQ(card.custom().utf8(), "%d %@");
    EXPECT_TRUE(card.cellPhone().isEmpty());   // "%zz" does not unescape

    log.clear();
    EXPECT_FALSE(card.parseString(Text(""), fieldTemplate));
    EXPECT_TRUE(log.lines().empty());
}

TEST(AppTemplateExtractor, RegularExpressionEntriesMatchAsciiOnly) {
    vCardParser card;
    // Without "[s]" the entry is a regular expression, and its first group gives the name.
    EXPECT_FALSE(card.parseString(Text("Namn: Bo<"), Text("name[etag]Namn: (.+)<[e]")));
    EXPECT_EQ(card.name().utf8(), "Bo");
    vCardParser nordic;
    nordic.parseString(Text("Namn: Bo< Malm\u00F6"), Text("name[etag]Namn: (.+)<[e]"));
    EXPECT_TRUE(nordic.name().isEmpty());

    // A pattern with a letter outside ASCII finds nothing, where the anchor
    // form finds it on the same page.
    vCardParser other;
    other.parseString(Text("Malm\u00F6 Bo"), Text("city[etag]Malm\u00F6(.+)[e]"));
    EXPECT_TRUE(other.city().isEmpty());
    // The same parser is used again; its city was still empty, so "Bo" can only come from this
    // call.
    other.parseString(Text("Malm\u00F6 Bo|"), Text("city[etag]Malm\u00F6[s]|[e]"));
    EXPECT_EQ(other.city().utf8(), "Bo");
}

}  // namespace
