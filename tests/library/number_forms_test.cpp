/*
 * Checks how phone numbers are rewritten, and which locale they are given, under two rule sets:
 * the data engine's and the iOS 8 one. Each table test hands its inputs and expected outputs to
 * check(), which runs the function under the row's own rules and compares both sides as printable
 * text. Several inputs appear under both sets with different results. The last test compares the
 * prefix tables that the sets carry.
 */
#include "library/LibraryTables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const NumberRules* const D = &kDataNumberRules;
const NumberRules* const I = &kIOS8NumberRules;

struct Case {
    const NumberRules* rules;
    const char* in;
    const char* out;   // nullptr: absent
};

// Quotes keep an empty text apart from an absent one, so a function that returns the wrong one of
// the two fails.
std::string show(const Text& t) { return t.isAbsent() ? "<absent>" : "\"" + t.utf8() + "\""; }
std::string show(const char* s) { return s ? "\"" + std::string(s) + "\"" : "<absent>"; }

template <class F>
void check(const char* what, const std::initializer_list<Case>& cases, F f) {
    for (const Case& c : cases) EXPECT_EQ(show(f(Text(c.in), *c.rules)), show(c.out)) << what << " of " << show(c.in);
}

// The data rules keep spaces, brackets, dashes, "*" and "#", while the iOS 8 rules leave just
// digits and "+" in these rows. So "call 12.34…" keeps its leading space under the first set and
// loses it under the second.
TEST(NumberForms, FormatIdentificationNumber) {
    check("formatIdentificationNumber", {
        {D, "w12W", "w12W"},                     // w/W stay in the data engine
        {D, "call 12.34\u2026", " 1234"},
        {D, "+46 (8) 12-34 *#", "+46 (8) 12-34 *#"},
        {D, "\u00e9\u00fc\u00e6\u00f8 1", "\u00e9\u00fc\u00e6\u00f8 1"},  // letters outside the set stay
        {D, "\u00c5\u00e4\u00f6abc", ""},
        {I, "w12W", "12"},
        {I, "call 12.34\u2026", "1234"},
        {I, "+46 (8) 12-34", "+4681234"},
        {I, "", ""},
    }, formatIdentificationNumber);
}

// The data rules take a limited number of spaces off each end: four in front leave one. The iOS 8
// rows lose every space, inner ones too.
TEST(NumberForms, Trim) {
    check("Trim", {
        {D, "   12   ", "12 "},                  // three off the front, two off the back
        {D, "    12  ", " 12"},
        {D, "1q2", "12"},                        // every "q" goes
        {D, "12 q 34", "1234"},                  // spaces next to a "q" go like those at the ends
        {D, "", ""},
        {I, "   12   ", "12"},
        {I, "    12  ", "12"},
        {I, "12 34", "1234"},
        {I, "q1 q2 ", "12"},
    }, Trim);
}

// A country prefix becomes the national form and takes the space after it along: "+46 8 12" starts
// as "08 12". For "+46 (0)8" the bracket goes as well, which leaves "00)8".
TEST(NumberForms, ReplaceCountryNr) {
    check("ReplaceCountryNr", {
        {D, "+46 8 12 34 56", "08 12 34 56"},
        {D, "+372 5123 4567", "5123 4567"},
        {D, "+39 06 1234", "006 1234"},
        {D, "+852 1234 5678", "852 1234 5678"},  // no row: only the "+" goes
        {I, "+852 1234 5678", "01234 5678"},
        {D, "(08) 12 34", "08) 12 34"},
        {D, "+46 (0)8 12", "00)8 12"},
        {D, "+353 1 234", "01 234"},             // the long prefix wins over "+3"
        {D, "+46 8+46 9", "080 9"},              // every occurrence, anywhere
        {D, "0 8 12", "0 8 12"},                 // "q0 " is kept without a "+"
        {D, "  -08", "-08"},                     // the two spaces take the marker with them
        {D, "-08", "08"},
        {D, "q08", "08"},
        {D, "", ""},
    }, ReplaceCountryNr);
}

// Both rule sets must agree here. A leading "0 " or "00 " goes completely, but "00" directly
// before a digit leaves one zero, so "00 46 8" gives "468" and "0046 8 12" gives "046812".
TEST(NumberForms, ReplaceOthers) {
    for (const NumberRules* r : {D, I}) {
        check("ReplaceOthers", {
            {r, "08-12 34 56", "08123456"},
            {r, "0 8 12", "812"},
            {r, "00 46 8", "468"},
            {r, "0046 8 12", "046812"},
            {r, "+46-8-12", "46812"},
            {r, "00046 8", "0468"},                // three leading zeros become one
            {r, "(08) *12#", "0812#"},
            {r, "", ""},
        }, [](const Text& t, const NumberRules& r) { return ReplaceOthers(t, r); });
    }
}

// Row order matters as well as prefix length: "+30" ends as es_LA through "+3", yet "+358" and
// "+32", which also begin with "+3", keep their own locales. Without a known prefix the result is
// absent, not empty.
TEST(NumberForms, GetCountryCode) {
    check("GetCountryCode", {
        {D, "+46 8 12 34 56", "sv_SE"},
        {D, "+1 555 0100", "en_US"},
        {D, "+358 9 000", "fi_FI"},
        {D, "+32 2 000", "nl_BE"},
        {D, "+30 210 000", "es_LA"},             // "+3" late in the table overrides
        {D, "+34 91 000", "es_LA"},
        {D, "+353 1 234 5678", "es_LA"},
        {D, "+27 21 000", "fr_CA"},              // likewise "+2"
        {D, "+86 10", "zh_cn"},
        {D, "08 12 34 56", nullptr},
        {D, "", nullptr},
    }, [](const Text& t, const NumberRules& r) { return GetCountryCode(t, r); });
}

TEST(NumberForms, AbsentInAbsentOut) {
    for (const NumberRules* r : {D, I}) {
        EXPECT_TRUE(formatIdentificationNumber(Text(), *r).isAbsent());
        EXPECT_TRUE(Trim(Text(), *r).isAbsent());
        EXPECT_TRUE(ReplaceCountryNr(Text(), *r).isAbsent());
        EXPECT_TRUE(ReplaceOthers(Text(), *r).isAbsent());
        EXPECT_TRUE(GetCountryCode(Text(), *r).isAbsent());
    }
}

TEST(NumberForms, Tables) {
    auto data = D->prefixTable, ios8 = I->prefixTable;
    ASSERT_EQ(data.size(), 55u);
    ASSERT_EQ(ios8.size(), 56u);
    ASSERT_EQ(D->prefixLocaleTable.size(), 55u);
    // The iOS 8 table is the data table with "+852" -> "0" as row 48.
    for (std::size_t i = 0, j = 0; i < ios8.size(); ++i) {
        // The extra row has no partner, so j stays put here and trails i by one afterwards:
        // ios8[48] is compared with data[47]. The size checks above keep both indexes in range.
        if (i == 47) {
            EXPECT_EQ(std::u16string(ios8[i].prefix), u"+852");
            EXPECT_EQ(std::u16string(ios8[i].replacement), u"0");
            continue;
        }
        EXPECT_EQ(std::u16string(ios8[i].prefix), std::u16string(data[j].prefix)) << i;
        EXPECT_EQ(std::u16string(ios8[i].replacement), std::u16string(data[j].replacement)) << i;
        ++j;
    }
    EXPECT_EQ(std::u16string(data[46].prefix), u"+46");
    EXPECT_EQ(std::u16string(data[47].prefix), u"+66");
    EXPECT_EQ(std::u16string(D->prefixLocaleTable[54].replacement), u"mx_MX");
}

}  // namespace
