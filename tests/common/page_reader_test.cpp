/*
 * Checks MarkerWatch, which is asked again as a text grows, against containsAlternative, which
 * searches the whole text afresh. Random markers and texts drive the comparison, and fixed cases
 * then pin how the separator splits the marker list.
 */
#include "common/PageReader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The incremental test gives the answers of the whole-text test after every
// append, also where occurrences straddle two appends, whatever the separator.
TEST(MarkerWatch, MatchesWholeTextTest) {
    std::mt19937 rng(20240611);
    auto randomText = [&](std::size_t maxLen) {
        std::u16string s(rng() % (maxLen + 1), u'a');
        // Three letters only, so that full and partial occurrences of such short markers are
        // frequent.
        for (auto& c : s) c = static_cast<char16_t>(u'a' + rng() % 3);
        return s;
    };
    for (const char16_t* separator : {u";!", u"||"}) {
        const Text sep{std::u16string(separator)};
        for (int round = 0; round < 3000; ++round) {
            std::u16string markers;
            for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
                if (k) markers += separator;
                // The length may be zero, so empty alternatives are compared as well.
                markers += randomText(3);
            }
            MarkerWatch watch(Text(markers), sep);
            std::u16string text;
            for (int step = 0; step < 8; ++step) {
                text += randomText(4);
                // The watch gets the whole text so far, not just the new piece, and keeps its
                // state between steps.
                ASSERT_EQ(watch.test(text), containsAlternative(Text(text), Text(markers), sep))
                    << Text(text).utf8() << " / " << Text(markers).utf8();
            }
        }
    }
}

TEST(MarkerWatch, SeparatorIsTheOneGiven) {
    EXPECT_TRUE(containsAlternative(Text("xab"), Text("q||b"), Text("||")));
    EXPECT_FALSE(containsAlternative(Text("abc"), Text("a||b"), Text("||")));   // "a" at 0 decides
    EXPECT_FALSE(containsAlternative(Text("xab"), Text("q||b"), Text(";!")));   // one alternative "q||b"
    MarkerWatch watch(Text("q||b"), Text("||"));
    EXPECT_TRUE(watch.test(u"xab"));
}

}  // namespace
