/*
 * Checks the Text value type, then the formatting and logging that work with it. A Text is either
 * absent or a run of UTF-16 units, and lengths, indexes and search results count those units, not
 * bytes. Calls on an absent Text give empty or absent answers, while an absent argument or an
 * index out of range throws. Conversions that meet input they cannot represent answer with an
 * absent Text or an empty optional, except utf8(), which puts in a substitute.
 */
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(Text, AbsentAndEmptyDiffer) {
    Text absent, empty("");
    EXPECT_TRUE(absent.isAbsent());
    EXPECT_FALSE(empty.isAbsent());
    EXPECT_NE(absent, empty);
    EXPECT_EQ(absent.length(), 0u);
    // Messages to an absent text answer nothing.
    EXPECT_FALSE(absent.contains("a"));
    EXPECT_TRUE(absent.replaceAll("a", "b").isAbsent());
    EXPECT_TRUE(absent.split(";").empty());
    EXPECT_TRUE(absent.substrFrom(5).isAbsent());
    // An absent argument is a fault of the caller.
    EXPECT_THROW(empty.contains(Text()), Exception);
    EXPECT_THROW(Text("x").replaceAll(Text(), "y"), Exception);
}

TEST(Text, LengthsAreUtf16Units) {
    Text t("Växjö 😀");
    EXPECT_EQ(t.length(), 8u);  // the emoji is two units
    EXPECT_EQ(t.at(1), u'ä');
    EXPECT_EQ(t.utf8(), "Växjö 😀");
}

TEST(Text, RangeErrorsThrow) {
    Text t("abc");
    // For a cut, an index equal to the length is in range and gives an empty rest. Below,
    // substr(2, 2) fails because it would end at 4 of 3, and at(3) because no unit stands there.
    EXPECT_EQ(t.substrFrom(3), Text(""));
    EXPECT_EQ(t.substr(1, 2), Text("bc"));
    for (auto f : std::vector<std::function<void()>>{
             [&] { t.substrFrom(4); }, [&] { t.substrTo(4); }, [&] { t.substr(2, 2); },
             [&] { t.at(3); }, [&] { t.find("a", Literal, 4); }}) {
        try {
            f();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), "NSRangeException");
        }
    }
}

TEST(Text, NumericCompareReadsDigitRunsAsNumbers) {
    struct Case {
        const char *a, *b;
        int order;
    };
    // Runs of digits compare by value: in "7.10" against "7.9" the run 10 beats 9, and "007"
    // equals "7". Where one text is the start of the other, the shorter comes first, so "7" is
    // below "7.0".
    const Case cases[] = {
        {"6.1.4", "7.0", -1}, {"7", "7.0", -1}, {"7.0", "7.0", 0}, {"7.0.1", "7.0", 1}, {"7.1.2", "7.0", 1},
        {"10.0", "7.0", 1},   {"7.10", "7.9", 1}, {"007", "7", 0},   {"", "7.0", -1},     {"7a", "7.0", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.a).numericCompare(Text(c.b)), c.order) << c.a << " " << c.b;
        // Swapping the sides must flip the sign, and the results are exactly -1, 0 or 1, not just
        // negative or positive.
        EXPECT_EQ(Text(c.b).numericCompare(Text(c.a)), -c.order) << c.b << " " << c.a;
    }
}

TEST(Text, SearchIsLiteralAndEmptyNeverFound) {
    Text t("Anna Lee");
    EXPECT_EQ(t.find("Lee").location, 5u);
    EXPECT_FALSE(t.find("lee").found());
    EXPECT_EQ(t.find("lee", CaseInsensitive).location, 5u);
    EXPECT_FALSE(t.contains(""));
    EXPECT_FALSE(Text("").contains(""));
    EXPECT_EQ(Text("a*b*c").findLast("*").location, 3u);
    EXPECT_TRUE(Text("ÖL").equalsIgnoringCase("öl"));
}

// The search gives the first place where every unit equals the needle's
// (without regard to case: folds to the same unit), wherever in a long text
// it stands, also among near misses and letters that fold onto ASCII ones.
TEST(Text, SearchFindsTheFirstPlaceOfLongTexts) {
    // The plain reference that the real search is measured against: it tries each start from the
    // given one on and compares unit by unit. For an empty needle it would answer the start
    // itself, which is why the assertion below handles that case separately.
    auto firstPlace = [](const std::u16string& hay, const std::u16string& needle, bool ci, std::size_t from) {
        auto same = [&](char16_t x, char16_t y) {
            return ci ? Text(std::u16string(1, x)).equalsIgnoringCase(Text(std::u16string(1, y))) : x == y;
        };
        for (std::size_t i = from; needle.size() <= hay.size() && i + needle.size() <= hay.size(); ++i) {
            std::size_t k = 0;
            while (k < needle.size() && same(hay[i + k], needle[k])) ++k;
            if (k == needle.size()) return i;
        }
        return NotFound;
    };
    // A small alphabet makes partial and full matches frequent. The Kelvin sign U+212A folds to k
    // and the long s U+017F to s, so a search that folds only ASCII letters would miss places.
    const std::u16string units = u"<sSpaA\u212A\u017Fk\u00E5\u00C5\u0416 ";
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    auto random = [&](std::size_t maxLen) {
        std::u16string s(rng() % (maxLen + 1), u' ');
        for (auto& c : s) c = units[rng() % units.size()];
        return s;
    };
    for (int round = 0; round < 4000; ++round) {
        const std::u16string hay = random(round % 10 == 0 ? 200 : 40), needle = random(4);
        const std::size_t from = hay.empty() ? 0 : rng() % (hay.size() + 1);
        for (unsigned options : {Literal, CaseInsensitive}) {
            const TextRange r = Text(hay).find(Text(needle), options, from);
            ASSERT_EQ(r.location, needle.empty() ? NotFound : firstPlace(hay, needle, options, from))
                << Text(hay).utf8() << " / " << Text(needle).utf8() << " from " << from;
        }
    }
}

TEST(Text, ReplaceAllDoesNotRescan) {
    struct Case { const char *in, *from, *to, *out; };
    // In "aaa" the first match takes units 0 and 1 and the search goes on at 2, where a single "a"
    // is left: the result is "aa". An empty search text replaces nothing.
    for (const Case& c : std::initializer_list<Case>{
             {"q  12", "q ", "q", "q 12"},        // one pass: the new "q " is not seen again
             {"aaa", "aa", "a", "aa"},
             {"&amp;ouml;", "&amp;", "&", "&ouml;"},
             {"abc", "", "x", "abc"},
             {"xyz", "q", "", "xyz"}}) {
        EXPECT_EQ(Text(c.in).replaceAll(c.from, c.to).utf8(), c.out) << c.in;
    }
    EXPECT_EQ(Text("&OUML;x&ouml;").replaceAll("&Ouml;", "Ö", CaseInsensitive).utf8(), "ÖxÖ");
}

TEST(Text, SplitKeepsEmptyPieces) {
    // Four separators give five pieces: "", "a", "", "b", "". Keeping the empty ones is what lets
    // join rebuild the text exactly.
    auto parts = Text("|a||b|").split("|");
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0], Text(""));
    EXPECT_EQ(parts[2], Text(""));
    EXPECT_EQ(parts[3], Text("b"));
    EXPECT_EQ(Text("abc").split("").size(), 1u);
    EXPECT_EQ(Text::join(parts, "|"), Text("|a||b|"));
}

TEST(Text, TrimPrefixSuffixNumbersCase) {
    EXPECT_EQ(Text(" \t\n a b \r\n").trimmed(), Text("a b"));
    EXPECT_EQ(Text(" a\n").trimmed(CharSet::Whitespace), Text("a\n"));
    EXPECT_TRUE(Text("+46 8").hasPrefix("+46"));
    EXPECT_FALSE(Text("+4").hasPrefix("+46"));
    EXPECT_TRUE(Text("x.png").hasSuffix(".png"));
    EXPECT_EQ(Text("7.1.2").intValue(), 7);
    EXPECT_EQ(Text("  -12abc").intValue(), -12);
    EXPECT_EQ(Text("abc").intValue(), 0);
    // Too large a number stops at the largest 32-bit int instead of wrapping round.
    EXPECT_EQ(Text("99999999999").intValue(), 2147483647);
    EXPECT_DOUBLE_EQ(Text(" 12.5e1x").doubleValue(), 125.0);
    EXPECT_EQ(Text("Växjö").upper(), Text("VÄXJÖ"));
    EXPECT_EQ(Text("ÅÄÖ").lower(), Text("åäö"));
}

TEST(Text, EncodingConversionsCanFail) {
    EXPECT_EQ(Text::fromUTF8("\xC3\xB6").utf8(), "ö");
    EXPECT_TRUE(Text::fromUTF8("\xC3").isAbsent());
    EXPECT_TRUE(Text::fromUTF8("\xED\xA0\x80").isAbsent());  // an encoded surrogate
    EXPECT_EQ(*Text("Växjö").toLatin1(), "V\xE4xj\xF6");
    EXPECT_FALSE(Text("€").toLatin1().has_value());
    EXPECT_FALSE(Text("ö").toAscii().has_value());
    EXPECT_EQ(*Text("abc").toAscii(), "abc");
    EXPECT_EQ(Text::fromLatin1("\xE4"), Text("ä"));
    EXPECT_FALSE(Text(std::u16string(1, char16_t(0xD800))).toUTF8Checked().has_value());
}

// ASCII runs go over whole: at the start, between, and at the end of other
// characters, and right before a bad sequence.
TEST(Text, Utf8RoundTripsAcrossAsciiRuns) {
    // The literals are split because a hex escape would swallow a following b or c as a digit. The
    // length 11 carries the string past the inner NUL; it takes in the literal's own closing NUL
    // as well.
    const std::string good[] = {"", "a", "plain ascii only", "ö", "öa", "aö", "a\xC3\xB6" "b\xE2\x82\xAC" "cd",
                                "\xF0\x9F\x98\x80xyz\xF0\x9F\x98\x80", std::string("nul\0inside", 11)};
    for (const std::string& s : good) {
        const Text t = Text::fromUTF8(s);
        ASSERT_TRUE(t.isPresent()) << s;
        EXPECT_EQ(t.utf8(), s);
        EXPECT_EQ(*t.toUTF8Checked(), s);
    }
    EXPECT_EQ(Text::fromUTF8("ab\xC3\xB6").units(), u"ab\u00f6");
    for (const char* bad : {"abc\xC3", "abc\xFF" "def", "abc\x80", "\xC3\xB6" "abc\xC3("})
        EXPECT_TRUE(Text::fromUTF8(bad).isAbsent()) << bad;
    // A lone surrogate between ASCII runs.
    const Text lone(u"ab" + std::u16string(1, char16_t(0xDC00)) + u"cd");
    // utf8() puts U+FFFD, the bytes EF BF BD, in place of the lone unit; the checked form refuses
    // the whole text.
    EXPECT_EQ(lone.utf8(), "ab\xEF\xBF\xBD" "cd");
    EXPECT_FALSE(lone.toUTF8Checked().has_value());
}

struct Thing : Describable {
    Text describe() const override { return "<Thing>"; }
};

TEST(Format, Conversions) {
    Thing thing;
    const Thing* none = nullptr;
    struct Case { Text got; const char* want; };
    // An absent Text, a null object and a null C string print alike as (null). In "%@91%@" the
    // digits after a conversion are plain text. With %.0f, 2.5 gives 2: the tie goes to the even
    // digit.
    for (const Case& c : std::initializer_list<Case>{
             {format("%@;!%@", Text("a"), Text()), "a;!(null)"},
             {format("%@ %@", &thing, none), "<Thing> (null)"},
             {format("%s|%s", "x", static_cast<const char*>(nullptr)), "x|(null)"},
             {format("%d %i %ld %u", -1, 2, 3L, 4u), "-1 2 3 4"},
             {format("%x %X %02X %02X", 255, 255, 10, 0xAB), "ff FF 0A AB"},
             {format("%f %.2f %.0f", 1.5, 2.345, 2.5), "1.500000 2.35 2"},
             {format("100%% %@", Text("Söker")), "100% Söker"},
             {format("%@91%@", Text("456789abcdef01234567"), Text("0123")), "456789abcdef01234567910123"}}) {
        EXPECT_EQ(c.got.utf8(), c.want);
    }
    EXPECT_TRUE(format("%p", &thing).hasPrefix("0x"));
    // Outside text is an argument: its % signs stay as they are.
    EXPECT_EQ(format("%@", Text("50%d")).utf8(), "50%d");
}

TEST(Log, CaptureSeesLinesOfAllThreads) {
    LogCapture cap;
    NSLog("RVN: %@", Text("start"));
    // Joined at once, so that the worker's line is in the capture before the checks read it.
    std::thread([] { NSLog("from worker %d", 7); }).join();
    EXPECT_TRUE(cap.contains("RVN: start"));
    EXPECT_TRUE(cap.contains("from worker 7"));
    EXPECT_TRUE(cap.containsPart("worker"));
}

}  // namespace
