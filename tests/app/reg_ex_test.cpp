#include "common/RegExp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AppRegExp, MatchesAsciiTextsWithTheirGroups) {
    auto re = RegExp::RegExpWithString(Text("Namn: (.+)<"), nullptr);
    ASSERT_TRUE(re);
    auto m = re->match(Text("Namn: Bo<"));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size(), 2u);
    EXPECT_EQ((*m)[0].utf8(), "Namn: Bo<");
    EXPECT_EQ((*m)[1].utf8(), "Bo");
    EXPECT_FALSE(re->match(Text("namn: Bo<")));
    // One letter outside ASCII anywhere in the text, and nothing matches.
    EXPECT_FALSE(re->match(Text("Namn: Bo< Malm\u00F6")));
    EXPECT_FALSE(re->match(Text()));
}

// The rule holds for the whole text, past the head the matcher looks at and
// past a NUL too.
TEST(AppRegExp, ALetterOutsideAsciiAnywhereYieldsNothing) {
    auto re = RegExp::RegExpWithString(Text("Namn: (.+)<"), nullptr);
    ASSERT_TRUE(re);
    const std::string head = "Namn: Bo<" + std::string(RegExp::kMaxMatchedUnits, 'x');
    EXPECT_TRUE(re->match(Text(head)));
    EXPECT_FALSE(re->match(Text(head + "Malm\u00F6")));
    EXPECT_FALSE(re->match(Text(std::u16string(u"Namn: Bo<\0\u00F6", 11))));
}

TEST(AppRegExp, APatternOutsideAsciiYieldsNothing) {
    // The library's Latin-1 build compiles this one.
    std::optional<NSError> error;
    EXPECT_FALSE(RegExp::RegExpWithString(Text("Malm\u00F6(.+)"), &error));
    EXPECT_FALSE(RegExp::RegExpWithString(Text(), &error));
    EXPECT_FALSE(error);
}

TEST(AppRegExp, PatternsFromOutsideKeepTheSharedBounds) {
    std::optional<NSError> error;
    EXPECT_FALSE(RegExp::RegExpWithString(Text("("), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain.utf8(), "regex.h");
    EXPECT_EQ(error->userInfo.at("NSRegExpPatternKey").utf8(), "(");
    // Matched, each would cost far more time than any page is worth.
    for (const char* pattern : {"(x{1,255}){1,255}{1,255}", "(a?){255}x", "(a)\\1"})
        EXPECT_FALSE(RegExp::RegExpWithString(Text(pattern), nullptr)) << pattern;
    // Small repetitions of repetitions are matched.
    for (const char* pattern : {"((((((((a*)*)*)*)*)*)*)*)", "((b*){2})+.", "A?{2}{2}"})
        EXPECT_TRUE(RegExp::RegExpWithString(Text(pattern), nullptr)) << pattern;
}

}  // namespace
