#include "app/TextOperations.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// nullptr stands for an absent text, in and out.
using Case = std::pair<const char*, const char*>;

Text in(const char* s) { return s ? Text(s) : Text(); }

void expectEach(Text (*operation)(const Text&), std::initializer_list<Case> cases) {
    for (const auto& [from, to] : cases) {
        const Text got = operation(in(from));
        if (!to) {
            EXPECT_TRUE(got.isAbsent()) << (from ? from : "(absent)") << " gave " << got.utf8();
        } else {
            ASSERT_TRUE(got.isPresent()) << (from ? from : "(absent)");
            EXPECT_EQ(got.utf8(), to) << (from ? from : "(absent)");
        }
    }
}

TEST(AppTextOperations, ReplaceCountryNrGivesTheNationalForm) {
    expectEach(ReplaceCountryNr, {
        {"+46 70 123 45 67", "070 123 45 67"},
        {"+4670-1234567", "070-1234567"},
        {"+372 5123 4567", "5123 4567"},
        {"+1 555 1234", "555 1234"},
        {"+999 123", "999 123"},            // no row: the "+" goes in the clean-up
        {"(08) 123 456", "08) 123 456"},    // only the opening bracket goes
        {"0701234567", "0701234567"},
        {"+852 1234 5678", "1234 5678"},    // "+852" becomes nothing in the app
        {"+353 1 234", "01 234"},           // the long prefix before "+3"
        {"0 8 12", "08 12"},                // a leading "0 " closes up without a "+"
        {"1q2 (3)", "12 3)"},               // a "q" in the number goes too
        {"", ""},
        {nullptr, nullptr},
    });
}

TEST(AppTextOperations, ReplaceOthersGivesTheComparisonKey) {
    expectEach(ReplaceOthers, {
        {"070-123 45 67", "0701234567"},
        {"+46 70 123 45 67", "46701234567"},
        {"0046 70 123", "04670123"},
        {"00 46 70", "4670"},
        {"0 70 123", "70123"},
        {"000 8", "008"},                   // no three-zero rule in the app
        {"(08) 12*34#", "081234#"},
        {"", ""},
        {nullptr, nullptr},
    });
}

TEST(AppTextOperations, GetCountryCodeLetsTheLastMatchingRowWin) {
    expectEach(GetCountryCode, {
        {"+46 70 123", "sv_SE"},
        {"+358 9 000", "fi_FI"},
        {"+32 2 000", "nl_BE"},
        {"+852 1234", "en_HK"},
        {"+34 91 000", "es_LA"},            // rows 3, 16 and 17 match
        {"+353 1 234", "es_LA"},
        {"+359 2 000", "es_LA"},
        {"+27 21 000", "fr_CA"},
        {"+1 555", "en_US"},
        {"+86 10", "zh_cn"},
        {"070 123", nullptr},
        {"", nullptr},
        {nullptr, "en_HK"},                 // an absent number contains every row
    });
}

TEST(AppTextOperations, GetCountryNamesTheLastRowTheIdentifierContains) {
    expectEach(GetCountry, {
        {"sv_SE", "Sweden"},
        {"en_SE", "Sweden"},
        {"ca_ES", "Spain"},
        {"es_ES", "Spain"},
        {"fr_BE", "Belgium"},
        {"nl_BE", "Belgium"},
        {"zh_cn", "China"},
        {"zh_CN", nullptr},                 // the row is lower case
        {"ar_AA", "ar_AA"},
        {"en_HK", "Hong Kong"},
        {"pa_PA", nullptr},
        {"pe_PE", nullptr},
        {"mx_MX", nullptr},
        {"", nullptr},
        {nullptr, "Panama"},                // an absent identifier contains every row
    });
}

TEST(AppTextOperations, ReplaceCharactersIsCaseSensitiveAndOrdered) {
    expectEach(ReplaceCharacters, {
        {"&Ouml;", "\u00D6"},
        {"&OUML;", "&OUML;"},
        {"%e4", "%e4"},
        {"%E4 =E4", "\u00E4 \u00E4"},
        {"&#216;", "\u00D8;"},              // the row has no ";", so it stays
        {"&#248 &#246;", "\u00F8 \u00F6"},
        {"a=20b", "a b"},
        {"\\u00fc \\u00FC", "\u00FC \\u00FC"},
        {"\u00C3\u00B6 \u00C3\u00A4", "\u00F6 \u00E4"},
        {"&amp; &lt;", "&amp; &lt;"},
        {"&acute;&#180;&#39;&apos;&nbsp;", "\u00B4\u00B4'' "},
        {"%D8%C5=C6=F8\\u00b6\\u00f8", "\u00D8\u00C5\u00C6\u00F8\u00F6\u00F8"},
        {nullptr, nullptr},
    });
}

}  // namespace
