#include "common/Replacements.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The pass as it was first written: one replaceAll per row, in order. The
// pass must give exactly what this gives.
Text rowByRow(const Text& text, std::span<const Replacement> table) {
    Text out = text;
    for (const Replacement& r : table) {
        out = out.replaceAll(Text(std::u16string(r.search)), Text(std::u16string(r.with)),
                             r.anyCase ? CaseInsensitive : Literal);
    }
    return out;
}

// Rows whose texts live in the test; the table points into them.
struct RandomTable {
    std::vector<std::u16string> searches, withs;
    std::vector<Replacement> rows;
    std::u16string describe() const {
        std::u16string d;
        for (const Replacement& r : rows) d += std::u16string(r.search) + (r.anyCase ? u" ~> " : u" -> ") + r.with + u"\n";
        return d;
    }
};

// Units that fold onto each other (the Kelvin sign folds onto "k", the long
// s onto "s"), entity and escape openers, and a letter beyond Latin-1.
const std::u16string kUnits = u"&\\;aAkKsS\u212A\u017F\u00C3\u00E3\u00F6\u00D6#0\u0416";

std::u16string randomUnits(std::mt19937& rng, const std::u16string& from, std::size_t maxLen, std::size_t minLen = 0) {
    std::u16string s(minLen + rng() % (maxLen - minLen + 1), u' ');
    for (auto& c : s) c = from[rng() % from.size()];
    return s;
}

// shaped: search texts open with "&", "\" or an "Ã" and hold none of those
// further in, as the fetchers' tables do; otherwise anything goes.
RandomTable randomTable(std::mt19937& rng, bool shaped) {
    RandomTable t;
    const std::size_t n = 1 + rng() % 8;
    const std::u16string openers = u"&\\\u00C3", inner = u";aAkKsS\u212A\u017F\u00E3\u00F6\u00D6#0";
    for (std::size_t i = 0; i < n; ++i) {
        if (shaped)
            t.searches.push_back(openers[rng() % openers.size()] + randomUnits(rng, inner, 3));
        else
            t.searches.push_back(randomUnits(rng, kUnits, 4, 1));
        t.withs.push_back(randomUnits(rng, kUnits, 3));
    }
    for (std::size_t i = 0; i < n; ++i) t.rows.push_back({t.searches[i].c_str(), rng() % 2 == 0, t.withs[i].c_str()});
    return t;
}

TEST(Replacements, GiveWhatRowAfterRowGives) {
    std::mt19937 rng(20261218);
    for (int round = 0; round < 20000; ++round) {
        const bool shaped = round % 4 != 0;
        const RandomTable table = randomTable(rng, shaped);
        // Texts made of the rows' own texts and loose units, so that matches
        // are frequent, run into each other and are formed by replacements.
        std::u16string text;
        for (std::size_t k = 0, parts = rng() % 12; k < parts; ++k) {
            const auto pick = rng() % 3;
            if (pick == 0) text += table.searches[rng() % table.searches.size()];
            else if (pick == 1) text += table.withs[rng() % table.withs.size()];
            else text += randomUnits(rng, kUnits, 3);
        }
        const Text in(text);
        ASSERT_EQ(applyReplacements(in, table.rows), rowByRow(in, table.rows))
            << "text: " << in.utf8() << "\nrows:\n" << Text(table.describe()).utf8();
    }
}

// Long pages are worked on in parts: what a replacement joins across the
// border of two parts comes out as it does row after row.
TEST(Replacements, LongTextsGiveWhatRowAfterRowGives) {
    std::mt19937 rng(1812);
    // An escape cut short where a part ends, whose rest the next part's
    // deletion hands over: at some border of many.
    const std::vector<Replacement> escapes = {{u"\\u00c3", true, u""}, {u"\\u00c5", true, u"\u00C5"}};
    std::u16string cutShort;
    while (cutShort.size() < 600000) cutShort += u"\\u00\\u00c3c5" + std::u16string(rng() % 7, u'.');
    EXPECT_EQ(applyReplacements(Text(cutShort), escapes), rowByRow(Text(cutShort), escapes));

    for (int round = 0; round < 30; ++round) {
        RandomTable table = randomTable(rng, true);
        // Deletions and openers as replacements, so that runs give themselves
        // up to the run before, also over many places in a row.
        for (std::size_t i = 0; i < table.withs.size(); i += 2) table.withs[i] = round % 3 ? u"" : u"&";
        for (std::size_t i = 0; i < table.rows.size(); ++i) table.rows[i].with = table.withs[i].c_str();
        std::u16string text;
        const std::size_t length = 60000 + rng() % 100000;
        while (text.size() < length) {
            const auto pick = rng() % 4;
            if (pick < 2) text += table.searches[rng() % table.searches.size()];
            else if (pick == 2) text += randomUnits(rng, kUnits, 2);
            else text += std::u16string(rng() % 40, u'.');
        }
        const Text in(text);
        ASSERT_EQ(applyReplacements(in, table.rows), rowByRow(in, table.rows))
            << "rows:\n" << Text(table.describe()).utf8();
    }
}

TEST(Replacements, RowsRunInOrderOnTheResultOfTheRowBefore) {
    // Each case is a table and what it makes of a text.
    struct Case {
        std::vector<Replacement> rows;
        const char16_t* in;
        const char16_t* out;
    };
    const Case cases[] = {
        // A row's replacement is not searched again by the same row, but by the next.
        {{{u"&amp;", true, u"&"}, {u"&ouml;", true, u"\u00F6"}}, u"&amp;amp;ouml; &AMP;OUML;", u"&amp;ouml; \u00F6"},
        // Deleting an escape joins its neighbours into one a later row takes.
        {{{u"\\u00c3", true, u""}, {u"\\u00c5", true, u"\u00C5"}}, u"\\u00\\u00c3\\u00C3c5", u"\u00C5"},
        // An exact row leaves other cases to an any-case row after it.
        {{{u"&ouml;", false, u"\u00F6"}, {u"&Ouml;", true, u"\u00D6"}}, u"&ouml;&Ouml;&OUML;", u"\u00F6\u00D6\u00D6"},
        // Replacements that hold the next row's opener, at the very start and end.
        {{{u"x", false, u"&a"}, {u"&ab", false, u"!"}}, u"xbxxb", u"!&a!"},
        // Any case is the platform's folding: the Kelvin sign is a "k".
        {{{u"&k;", true, u"K"}}, u"&\u212A;&K;&k;", u"KKK"},
        // A row that matches nothing leaves the text as it was.
        {{{u"&lt;", true, u"<"}}, u"&quot; \\u00e9", u"&quot; \\u00e9"},
    };
    for (const Case& c : cases) {
        const Text in{std::u16string(c.in)};
        EXPECT_EQ(applyReplacements(in, c.rows), Text(std::u16string(c.out))) << in.utf8();
        EXPECT_EQ(applyReplacements(in, c.rows), rowByRow(in, c.rows)) << in.utf8();
    }
    const std::vector<Replacement> any = {{u"&amp;", true, u"&"}};
    EXPECT_TRUE(applyReplacements(Text(), any).isAbsent());
    EXPECT_EQ(applyReplacements(Text(""), any), Text(""));
}

}  // namespace
