#include "common/RegExp.h"

#include <gtest/gtest.h>

#include <atomic>

#include <clocale>
#include <random>
#include <regex.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// The library's byte form; the ASCII one differs only where a test says so.
constexpr RegExpBytes kLatin1 = RegExpBytes::Latin1;

constexpr const char* kAbsent = "<absent>";

// A match result as printable strings; absent groups as kAbsent.
std::vector<std::string> shown(const std::optional<std::vector<Text>>& m) {
    std::vector<std::string> out;
    if (!m) return {"<no match>"};
    for (const Text& t : *m) out.push_back(t.isAbsent() ? kAbsent : t.utf8());
    return out;
}

struct Case {
    const char* pattern;
    Text text;
    std::vector<std::string> expected;   // {"<no match>"} for none
};

const std::vector<std::string> kNone = {"<no match>"};

std::vector<Case> cases() {
    return {
        {"(a)|(b)", Text("b"), {"b", kAbsent, "b"}},
        {"b+", Text("abbc"), {"bb"}},                              // no groups: whole match only
        {"(a*)b", Text("b"), {"b", ""}},                           // empty group took part
        {"^$", Text(""), {""}},
        {"A", Text("a"), kNone},                                   // case-sensitive
        {"x", Text("yyy"), kNone},
        {"a", Text("a \u0416"), {"a"}},                            // Cyrillic does not stop the rest
        {"cd", Text(std::u16string(u"ab\0cd", 5)), kNone},         // stops at NUL
        {"b$", Text(std::u16string(u"ab\0cd", 5)), {"b"}},
        {"a.b", Text("a\nb"), {"a\nb"}},                           // "." takes a line break
        {"a[^x]b", Text("a\nb"), {"a\nb"}},
        {"^b", Text("a\nb"), kNone},                               // "^" only at the start
        {"a$", Text("a\nb"), kNone},
        {"^.$", Text("\u00f6"), {"\u00f6"}},                       // one Latin-1 byte, one character
        {"Malm\u00f6 (.+)", Text("Malm\u00f6 C"), {"Malm\u00f6 C", "C"}},
        {"[\u00e0-\u00f6]+", Text("x\u00e4\u00e5\u00f6y"), {"\u00e4\u00e5\u00f6"}},
        {"Namn: (.+)<", Text("Namn: Bo< Malm\u00f6"), {"Namn: Bo<", "Bo"}},
        {"(x)?(y)", Text("y"), {"y", kAbsent, "y"}},
    };
}

void runTable() {
    for (const Case& c : cases()) {
        auto re = RegExp::RegExpWithString(Text(c.pattern), nullptr, kLatin1);
        ASSERT_TRUE(re) << c.pattern;
        EXPECT_EQ(shown(re->match(c.text)), c.expected) << c.pattern << " on " << c.text.utf8();
    }
}

TEST(RegExp, MatchTable) { runTable(); }

TEST(RegExp, MatchTableIgnoresTheProcessLocale) {
    const std::string old = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    runTable();
    std::setlocale(LC_ALL, old.c_str());
}

TEST(RegExp, CompileFailures) {
    std::optional<NSError> error;
    EXPECT_FALSE(RegExp::RegExpWithString(Text(), &error, kLatin1));
    EXPECT_FALSE(error);                                            // absent pattern: untouched
    EXPECT_FALSE(RegExp::RegExpWithString(Text("\u0416(.+)"), &error, kLatin1));   // no Latin-1 form
    EXPECT_FALSE(RegExp::RegExpWithString(Text("("), nullptr, kLatin1));

    ASSERT_FALSE(RegExp::RegExpWithString(Text("("), &error, kLatin1));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain.utf8(), "regex.h");
    EXPECT_EQ(error->code, REG_EPAREN);
    EXPECT_EQ(error->userInfo.at("NSRegExpPatternKey").utf8(), "(");
    const Text& message = error->userInfo.at(NSLocalizedDescriptionKey);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_LT(message.length(), 1000u);

    error.reset();
    EXPECT_FALSE(RegExp::RegExpWithString(Text("a{2,1}"), &error, kLatin1));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, REG_BADBR);
}

TEST(RegExp, AbsentAndUnconvertibleTexts) {
    auto re = RegExp::RegExpWithString(Text("(.*)"), nullptr, kLatin1);
    ASSERT_TRUE(re);
    EXPECT_FALSE(re->match(Text()));
    EXPECT_EQ(shown(re->match(Text(std::u16string(u"a\xD800")))).size(), 2u);   // a lone surrogate is one more character
    EXPECT_EQ(shown(re->match(Text(""))), (std::vector<std::string>{"", ""}));
    // A matcher is reused for any number of texts.
    EXPECT_EQ(shown(re->match(Text("xy"))), (std::vector<std::string>{"xy", "xy"}));
}

// The process's compiled patterns: one is lent to one holder at a time, and
// the next caller of the same pattern in the same byte form, on any thread,
// gets it back once it was let go; what does not compile stays none.
TEST(RegExp, CachedPatternsAreLentOneHolderAtATime) {
    const RegExp* first = nullptr;
    {
        const auto latin1 = RegExp::cached(Text("a.c"), kLatin1);
        ASSERT_TRUE(latin1);
        first = latin1.get();
        // Held: a second caller meanwhile matches with one of its own.
        const auto meanwhile = RegExp::cached(Text("a.c"), kLatin1);
        ASSERT_TRUE(meanwhile);
        EXPECT_NE(meanwhile.get(), first);
        const auto ascii = RegExp::cached(Text("a.c"), RegExpBytes::ASCII);
        ASSERT_TRUE(ascii);
        EXPECT_NE(ascii.get(), first);
        EXPECT_EQ(shown(latin1->match(Text("a\u00e9c"))), (std::vector<std::string>{"a\u00e9c"}));
        EXPECT_EQ(shown(ascii->match(Text("a\u00e9c"))), kNone);
    }
    // Let go: a thread that comes later (a search's worker) finds it.
    const RegExp* later = nullptr;
    std::thread([&] {
        const auto again = RegExp::cached(Text("a.c"), kLatin1);
        ASSERT_TRUE(again);
        later = again.get();
        EXPECT_EQ(shown(again->match(Text("abc"))), (std::vector<std::string>{"abc"}));
    }).join();
    EXPECT_EQ(later, first);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(RegExp::cached(Text("("), kLatin1));
        EXPECT_FALSE(RegExp::cached(Text(), kLatin1));
    }
}

// Threads taking the same patterns at once each match with their own.
TEST(RegExp, CachedPatternsFromSeveralThreadsAtOnce) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const std::string n = std::to_string((i + t) % 5);
                const auto re = RegExp::cached(Text("^x" + n + "(y+)$"), kLatin1);
                if (!re || shown(re->match(Text("x" + n + "yy"))) != std::vector<std::string>{"x" + n + "yy", "yy"})
                    ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The least recently given back goes first; one held stays usable.
TEST(RegExp, CachedPatternsAreBounded) {
    const RegExp* a = RegExp::cached(Text("^bounded-a$"), kLatin1).get();
    const RegExp* b = RegExp::cached(Text("^bounded-b$"), kLatin1).get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(RegExp::cached(Text("^bounded-a$"), kLatin1).get(), a);
    const auto held = RegExp::cached(Text("^bounded-h$"), kLatin1);
    for (std::size_t i = 0; i + 1 < RegExp::kCachedPatterns; ++i)
        ASSERT_TRUE(RegExp::cached(Text("^filler-" + std::to_string(i) + "$"), kLatin1));
    // "b" went out; "a" was given back after it, and is kept.
    EXPECT_EQ(RegExp::cached(Text("^bounded-a$"), kLatin1).get(), a);
    const auto b2 = RegExp::cached(Text("^bounded-b$"), kLatin1);
    ASSERT_TRUE(b2);
    EXPECT_EQ(shown(held->match(Text("bounded-h"))), (std::vector<std::string>{"bounded-h"}));

    // The largest patterns are kept too, fewer of them.
    const auto large = RegExp::cached(Text(".{0,255}"), kLatin1);
    ASSERT_TRUE(large);
    EXPECT_GT(large->steps(), 250);
    EXPECT_TRUE(RegExp::cached(Text(".{0,255}"), kLatin1));
}

// A text without the plain text every match must hold is answered without
// matching: on patterns whose leading text is required, repeated, cut by an
// alternative at the top or inside brackets, the answers are glibc's own.
TEST(RegExp, TheRequiredLeadingTextChangesNoAnswer) {
    const char* patterns[] = {
        "abc", "ab*c", "ab+c", "ab?c", "ab{2}c", "^abc", "abc$", "ab(c|d)", "ab|cd", "xa|ab", "a\\.b", "a\\+b*",
        "ab[[:digit:]]+", "ab[|]c", "ab[(]|cd", "[[:alpha:]|]ab", "[]a|]b", "a(b|c)|d", "a\\(b", "ba\\|ab",
        "(ab)c", "a.c", "abc\\b", "ab\\w",
    };
    std::mt19937 rng(1218);
    const char alphabet[] = "abcdx.+|(1 ";
    for (const char* pattern : patterns) {
        regex_t reference;
        ASSERT_EQ(regcomp(&reference, pattern, REG_EXTENDED), 0) << pattern;
        const auto re = RegExp::RegExpWithString(Text(pattern), nullptr, kLatin1);
        ASSERT_TRUE(re) << pattern;
        for (int round = 0; round < 400; ++round) {
            // Pieces of the patterns' own texts, so that matches are frequent.
            static const char* const pieces[] = {"ab", "abc", "cd", "a.b", "a+b", "xa", "d", "ba|ab", "a(b"};
            std::string text;
            for (std::size_t k = 0, n = rng() % 6; k < n; ++k) {
                if (rng() % 2) text += pieces[rng() % std::size(pieces)];
                else text.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
            }
            regmatch_t m[1];
            const bool matches = regexec(&reference, text.c_str(), 1, m, 0) == 0;
            const auto got = re->match(Text(text));
            ASSERT_EQ(got.has_value(), matches) << pattern << " on \"" << text << "\"";
            if (matches) {
                EXPECT_EQ(got->at(0).utf8(), text.substr(m[0].rm_so, m[0].rm_eo - m[0].rm_so)) << pattern;
            }
        }
        regfree(&reference);
    }
}

// Groups cost the matcher at every step (RegExp.h): forty of them are
// matched, each with its own text; sixty are refused.
TEST(RegExp, ManyGroups) {
    std::string pattern, text;
    for (int i = 0; i < 40; ++i) {
        pattern += "(a)";
        text += "a";
    }
    auto re = RegExp::RegExpWithString(Text(pattern), nullptr, kLatin1);
    ASSERT_TRUE(re);
    EXPECT_EQ(re->groupCount(), 40u);
    auto m = re->match(Text(text));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size(), 41u);
    EXPECT_EQ((*m)[40].utf8(), "a");
    std::optional<NSError> error;
    EXPECT_FALSE(RegExp::RegExpWithString(Text(pattern + pattern.substr(0, 60)), &error, kLatin1));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, REG_ESPACE);
}

// The steps of RegExp.h, counted on the pattern written out.
TEST(RegExp, StepsAreCountedOnThePatternWrittenOut) {
    struct Row {
        const char* pattern;
        double steps;
    };
    const Row rows[] = {
        {"ab*c", 5},          // a at the start; a-b, a-c, b-b, b-c
        {"abc", 3},
        {"a|b|c", 3},
        {"(ab){3}", 6},       // "ababab"
        {"a{0,3}", 3},        // "a(a(a)?)?": a, a-a, a-a
        {"a?a?a?", 6},        // each a may follow every one before it, or begin
        {"(a|b)*", 6},        // a, b at the start; a-a, a-b, b-a, b-b
        {".{255}", 255},
    };
    for (const Row& r : rows) {
        auto re = RegExp::RegExpWithString(Text(r.pattern), nullptr, kLatin1);
        ASSERT_TRUE(re) << r.pattern;
        EXPECT_EQ(re->steps(), r.steps) << r.pattern;
    }
}

// What the bounds refuse, and what they let through: every small pattern
// glibc compiles cheaply, whatever its repetitions of repetitions.
TEST(RegExp, PatternsTooLargeToMatchAreRefused) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Row {
        std::string pattern;
        int code;   // 0: compiles
    };
    const Row rows[] = {
        // Refused by the steps: repetitions of repetitions of counts.
        {"((a{255}){255}){255}", REG_ESPACE},
        {"(a{0,255}){0,255}", REG_ESPACE},
        {"(.{1,100}){1,100}", REG_ESPACE},
        {"((J){1,100}){2,}x", REG_ESPACE},
        {"a*{200}**", REG_ESPACE},           // 200 copies of a part that may match nothing: each may follow all before it
        {"(a?){64}x", REG_ESPACE},
        {"(.{0,200})x", REG_ESPACE},
        {repeat("[[:alpha:]]{255}", 2), REG_ESPACE},
        // A count above POSIX's RE_DUP_MAX (glibc allows 32767).
        {"(((J){1000}){1000}){1000}", REG_BADBR},
        {"a{32767}", REG_BADBR},
        {"a{256}", REG_BADBR},
        // Nested deeper than kMaxNesting, read no further.
        {repeat("(", 300) + "a" + repeat(")", 300), REG_ESPACE},
        {repeat("(", 20000) + "a" + repeat(")", 20000), REG_ESPACE},
        {"a" + repeat("+", 300), REG_ESPACE},
        // Parts that match nothing, copied past kMaxParts.
        {"(){255}{255}{255}", REG_ESPACE},
        {"(^){255}{20}", REG_ESPACE},
        // Let through: small patterns glibc compiles cheaply, some of which
        // the former hand-made model of glibc refused.
        {"((b*){2})+.", 0},
        {"A?{2}{2}", 0},
        {"((a?){2})+x", 0},
        {"(>?)+{2}$", 0},
        {"(([ab]*){1,2})+", 0},
        {"J" + repeat("+", 30) + "J", 0},
        {repeat("(", 24) + "J" + repeat(")+", 24), 0},
        {"(a?)+++++++", 0},
        {";?????+++++++", 0},
        {repeat("(", 7) + "a?" + repeat(")+", 7), 0},
        {"((.*)?( ?[0-9]*)*)+", 0},
        {"(||~|)+", 0},
        {"(a?|~|)*", 0},
        {"^d*+++++", 0},
        {"#++++++++++++++(|a)++++++", 0},
        {"(a||||||||)+++++", 0},
        {"a{255}", 0},
        {".{0,255}", 0},
        {"(.{0,100})x", 0},
        {repeat("[[:alpha:]]{127}", 2), 0},
        {"[(]{80}[{]{80}\\({80}", 0},
        {repeat("(", 256) + "a" + repeat(")", 256), 0},
        {"a" + repeat("+", 250), 0},
        {"(){255}{16}", 0},
    };
    for (const Row& r : rows) {
        std::optional<NSError> error;
        auto re = RegExp::RegExpWithString(Text(r.pattern), &error, kLatin1);
        EXPECT_EQ(static_cast<bool>(re), r.code == 0) << r.pattern.substr(0, 60);
        if (r.code != 0) {
            ASSERT_TRUE(error) << r.pattern.substr(0, 60);
            EXPECT_EQ(error->code, r.code) << r.pattern.substr(0, 60);
            EXPECT_EQ(error->userInfo.at("NSRegExpPatternKey").utf8(), r.pattern);
            EXPECT_FALSE(error->userInfo.at(NSLocalizedDescriptionKey).isEmpty());
        } else if (re) {
            EXPECT_LE(re->steps() * (1 + static_cast<double>(re->groupCount()) / 8), RegExp::kMaxSteps) << r.pattern;
        }
    }
}

// A character without a Latin-1 form is one byte that no pattern can name:
// the rest of the page matches as before, and what a group takes comes back
// as it stood on the page.
TEST(RegExp, CharactersBeyondLatin1StayOnThePage) {
    struct Row {
        const char* pattern;
        Text text;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        // one "€" or "’" anywhere used to empty every field
        {"Namn: (.+)<", Text("\u20ac 5 Namn: Dvo\u0159\u00e1k \u2019 \U0001F600 \u00d6<"),
         {"Namn: Dvo\u0159\u00e1k \u2019 \U0001F600 \u00d6<", "Dvo\u0159\u00e1k \u2019 \U0001F600 \u00d6"}},
        {"^(.)(.)$", Text("\U0001F600\u00e5"), {"\U0001F600\u00e5", "\U0001F600", "\u00e5"}},   // a pair is one character
        {"a[^b]c", Text("a\u2013c"), {"a\u2013c"}},
        {"Tel (.+) \u00c5", Text("Tel \u0416\u0416 \u00c5"), {"Tel \u0416\u0416 \u00c5", "\u0416\u0416"}},
        // no Latin-1 character, class or range names the substitute
        {"[[:print:][:cntrl:]\u0080\u0082-\u00ff]", Text("\u20ac"), kNone},
        {"a.c", Text("a\u0081c"), {"a\u0081c"}},            // the page's own U+0081 is just as unnamed
    };
    for (const Row& r : rows) {
        auto re = RegExp::RegExpWithString(Text(r.pattern), nullptr, kLatin1);
        ASSERT_TRUE(re) << r.pattern;
        EXPECT_EQ(shown(re->match(r.text)), r.expected) << r.pattern;
    }
    // So no pattern may hold it.
    EXPECT_FALSE(RegExp::RegExpWithString(Text("a\u0081"), nullptr, kLatin1));
    EXPECT_FALSE(RegExp::RegExpWithString(Text("[\u0080-\u0081]"), nullptr, kLatin1));
}

// Compiling and matching a pattern from outside are both bounded.
TEST(RegExp, UnboundedMatchingIsRefused) {
    struct Row {
        const char* pattern;
        bool compiles;
    };
    const Row rows[] = {
        {"(.+)\\1", false},                  // back-references match in exponential time
        {"name(a)(b)\\2x", false},
        {"[\\1](.+)", true},                 // inside brackets it is two characters
        {"\\\\1(.+)", true},               // an escaped backslash, then "1"
        {"(.+)a{,10000}", false},             // "{,n}" is "{0,n}", and 10000 above 255
        {"a{,5}(.+)", true},
        {"(.+)a{,}", true},
    };
    for (const Row& r : rows) {
        std::optional<NSError> error;
        EXPECT_EQ(static_cast<bool>(RegExp::RegExpWithString(Text(r.pattern), &error, kLatin1)), r.compiles)
            << r.pattern;
        if (!r.compiles) {
            ASSERT_TRUE(error) << r.pattern;
            EXPECT_EQ(error->code, std::string(r.pattern).find('{') != std::string::npos ? REG_BADBR : REG_ESPACE);
        }
    }
}

TEST(RegExp, OnlyTheHeadOfALongTextIsMatched) {
    auto re = RegExp::RegExpWithString(Text("<b>(.+)</b>"), nullptr, kLatin1);
    ASSERT_TRUE(re);
    const std::string filler(RegExp::kMaxMatchedUnits - 20, 'x');
    EXPECT_EQ(shown(re->match(Text(filler + "<b>Bo</b>" + filler))), (std::vector<std::string>{"<b>Bo</b>", "Bo"}));
    EXPECT_EQ(shown(re->match(Text(filler + std::string(15, '.') + "<b>Bo</b>"))), kNone);   // ends past the head
}

TEST(RegExp, AsciiBytesRejectWhatLatin1Accepts) {
    struct Row {
        const char* pattern;
        const char* text;
        bool latin1;
        bool ascii;
    };
    const Row rows[] = {
        {"Namn: (.+)<", "Namn: Bo<", true, true},
        {"Namn: (.+)<", "Namn: Bo< Malm\u00f6", true, false},
        {"Malm\u00f6(.+)", "Malm\u00f6 C", true, false},           // the pattern has no ASCII form
    };
    for (const Row& r : rows) {
        for (RegExpBytes bytes : {RegExpBytes::Latin1, RegExpBytes::ASCII}) {
            auto re = RegExp::RegExpWithString(Text(r.pattern), nullptr, bytes);
            bool matched = re && re->match(Text(r.text)).has_value();
            EXPECT_EQ(matched, bytes == RegExpBytes::Latin1 ? r.latin1 : r.ascii) << r.pattern << " / " << r.text;
        }
    }
}

}  // namespace
