/*
 * Pins down how a vCard text is turned into the fields of a card, odd cases included. A table of
 * getters lets one helper collect the non-empty fields of a card into a map, and the tests compare
 * that map with the full expected result. A field set by mistake therefore fails a test just as a
 * missing one does. The substring helper of the parser is checked on its own at the end.
 */
#include "common/vCardParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Getter = const Text& (vCardParser::*)() const;

// A getter left out of this table would go unchecked by filled(), which is why the first test also
// compares the number of entries.
const std::vector<std::pair<const char*, Getter>>& fields() {
    static const std::vector<std::pair<const char*, Getter>> all = {
        {"name", &vCardParser::name}, {"lastName", &vCardParser::lastName},
        {"city", &vCardParser::city}, {"adress", &vCardParser::adress},
        {"postalCode", &vCardParser::postalCode}, {"workcountry", &vCardParser::workcountry},
        {"workcity", &vCardParser::workcity}, {"workadress", &vCardParser::workadress},
        {"workpostalCode", &vCardParser::workpostalCode}, {"workPhone", &vCardParser::workPhone},
        {"work", &vCardParser::work}, {"homemail", &vCardParser::homemail},
        {"fax", &vCardParser::fax}, {"email", &vCardParser::email}, {"url", &vCardParser::url},
        {"custom", &vCardParser::custom}, {"cellPhone", &vCardParser::cellPhone},
        {"homePhone", &vCardParser::homePhone}, {"country", &vCardParser::country},
    };
    return all;
}

// The fields that are not empty.
std::map<std::string, std::string> filled(const vCardParser& card) {
    std::map<std::string, std::string> out;
    for (const auto& [name, get] : fields()) {
        const Text& v = (card.*get)();
        // Absent and empty are different states of a Text: a field that was not set must be empty,
        // not absent.
        EXPECT_TRUE(v.isPresent()) << name;
        if (!v.isEmpty()) out[name] = v.utf8();
    }
    return out;
}

using Fields = std::map<std::string, std::string>;

TEST(VCard, NewCardHoldsEmptyTexts) {
    vCardParser card;
    EXPECT_EQ(fields().size(), 19u);
    EXPECT_TRUE(filled(card).empty());
    // Parsing an absent text must leave the card as it was.
    card.parseVCard(Text());
    EXPECT_TRUE(filled(card).empty());
}

TEST(VCard, LinesAndProperties) {
    struct Case {
        const char* what;
        // CR, LF and CR LF each end a line, and text after the last break is not read. So
        // "N:Smith;John" alone sets nothing, while the same text with a line feed sets both names.
        const char* vcard;
        // The complete set of non-empty fields; {} means that the text must set nothing.
        Fields expected;
    };
    // Values are split at ";". In ";;Main Street 1;Town;;12345;Sweden" the third part is the
    // street, the fourth the town, the sixth the postal code and the seventh the country; "a;b"
    // ends before the street and sets nothing. For cell numbers the limit of 15 leaves out spaces:
    // "1234567 87654321" has 15 digits and goes in front of the earlier "1", giving "1234567
    // 87654321;1", while the 16 digits of "12345678 87654321" replace the earlier "111" and come
    // out as "12345678;87654321". Work numbers of 20 digits are still joined.
    const Case cases[] = {
        {"CR LF, all lines read", "BEGIN:VCARD\r\nN:Smith;John;;;\r\nEND:VCARD\r\n",
         {{"name", "John"}, {"lastName", "Smith"}}},
        {"no final break: last line not read", "N:Smith;John\r\nEMAIL:a@b.se", {{"name", "John"}, {"lastName", "Smith"}}},
        {"CR only", "N:Smith;John\rEMAIL:a@b.se\r", {{"name", "John"}, {"lastName", "Smith"}, {"email", "a@b.se"}}},
        {"LF only", "N:Smith;John\nEMAIL:a@b.se\n", {{"name", "John"}, {"lastName", "Smith"}, {"email", "a@b.se"}}},
        {"single line reads nothing", "N:Smith;John", {}},
        {"empty text", "", {}},
        {"N part 4 when part 2 is empty", "N:Smith;;;Dr;\n", {{"name", "Dr"}, {"lastName", "Smith"}}},
        {"N without parts", "N:Smith\n", {{"lastName", "Smith"}}},
        {"\"; \" becomes \";\"", "N:Smith; John\n", {{"name", "John"}, {"lastName", "Smith"}}},
        {"FN without ';' sets nothing", "FN:John Smith\n", {}},
        {"FN part 2", "FN:Smith;John\n", {{"name", "John"}}},
        {"N after FN overwrites", "FN:Smith;John\nN:Doe;Jane\n", {{"name", "Jane"}, {"lastName", "Doe"}}},
        {"FN only while name is empty", "N:Doe;Jane\nFN:Smith;John\n", {{"name", "Jane"}, {"lastName", "Doe"}}},
        {"lower-case n is no N", "n:Smith;John\n", {}},
        {"URL with scheme has two ':'", "URL:http://x.se\n", {}},
        {"URL without scheme", "URL:www.x.se\n", {{"url", "www.x.se"}}},
        {"EMAIL with type", "EMAIL;TYPE=INTERNET:a@b.se\n", {{"email", "a@b.se"}}},
        {"TEL CELL keeps spaces", "TEL;CELL:12 34 56\n", {{"cellPhone", "12 34 56"}}},
        {"TEL CELL newest first", "TEL;CELL:12 34 56\nTEL;CELL:222\n", {{"cellPhone", "222;12 34 56"}}},
        {"TEL CELL over 15 replaces and cuts", "TEL;CELL:111\nTEL;CELL:12345678 87654321\n",
         {{"cellPhone", "12345678;87654321"}}},
        {"TEL CELL 15 joins", "TEL;CELL:1\nTEL;CELL:1234567 87654321\n", {{"cellPhone", "1234567 87654321;1"}}},
        {"TEL HOME with VOICE", "TEL;HOME;VOICE:08 1\nTEL;TYPE=HOME:08 2\n", {{"homePhone", "08 2;08 1"}}},
        {"TEL CELL; cleaned", "TEL;CELL;HOME:5\n", {{"cellPhone", "5"}}},
        {"TEL WORK has no length rule", "TEL;WORK:1\nTEL;WORK:1234567890 1234567890\n",
         {{"workPhone", "1234567890 1234567890;1"}}},
        {"TEL ignored", "TEL:123\nTEL;type=cell:123\nitem1.TEL;CELL:123\n", {}},
        {"org in any case", "org:Acme\n", {{"work", "Acme"}}},
        {"ORG with ';' sets nothing", "ORG:Acme;Sales\n", {}},
        {"ADR work", "ADR;TYPE=WORK:;;Main Street 1;Town;;12345;Sweden\n",
         {{"workadress", "Main Street 1"}, {"workcity", "Town"}, {"workpostalCode", "12345"}, {"workcountry", "Sweden"}}},
        {"ADR type=work fills home", "adr;type=work:;;Main Street 1;Town;;12345;Sweden\n",
         {{"adress", "Main Street 1"}, {"city", "Town"}, {"postalCode", "12345"}, {"country", "Sweden"}}},
        {"ADR short", "ADR:;;Street;Town\n", {{"adress", "Street"}, {"city", "Town"}}},
        {"ADR too short", "ADR:a;b\n", {}},
        {"hostile lines", ":\n::\n;\n:;;;\nN\nADR:\nTEL;CELL:\n\n\n", {}},
    };
    for (const Case& c : cases) {
        // Each row needs a new card, because parsing keeps earlier values and joins new phone
        // numbers to old ones.
        vCardParser card;
        card.parseVCard(Text(c.vcard));
        EXPECT_EQ(filled(card), c.expected) << c.what;
    }
}

TEST(VCard, KeepsWhatTheTextDoesNotName) {
    vCardParser card;
    // The city is not in the text and must survive. The cell number set here is treated like one
    // parsed earlier, so the new "2" goes in front of it and gives "2;1".
    card.setCity(Text("Lund"));
    card.setCellPhone(Text("1"));
    card.parseVCard(Text("TEL;CELL:2\nN:S;J\n"));
    EXPECT_EQ(filled(card), (Fields{{"city", "Lund"}, {"cellPhone", "2;1"}, {"name", "J"}, {"lastName", "S"}}));
}

TEST(VCard, ContainsSubstring) {
    struct Row {
        Text text, part;
        bool expected;
    };
    // An absent text counts as containing the part, even an empty one. In a present text, an empty
    // or absent part is not found, and case matters.
    const Row rows[] = {
        {Text(), Text("x"), true},
        {Text(), Text(""), true},
        {Text("abc"), Text(""), false},
        {Text("abc"), Text(), false},
        {Text("abc"), Text("bc"), true},
        {Text("abc"), Text("BC"), false},
        {Text(""), Text("a"), false},
    };
    // An absent text is printed as a word of its own, since a failure would otherwise look the
    // same as for an empty one.
    for (const Row& r : rows)
        EXPECT_EQ(vCardParser::containsSubstring(r.text, r.part), r.expected)
            << (r.text.isAbsent() ? "<absent>" : r.text.utf8()) << " / " << r.part.utf8();
}

}  // namespace
