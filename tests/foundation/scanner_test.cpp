/*
 * Drives a Scanner through small texts and checks whether a call succeeded, what it handed out and
 * where the scan location stands afterwards. A scan first passes over the skip characters and then
 * tries to match; when it fails, both the location and the output stay as they were before the
 * call, skipping included. Locations are absolute indexes into the text, so skipped characters
 * count towards them. The table tests build a fresh Scanner for each row, while the others carry
 * one from call to call, so there the order of the lines matters.
 */
#include "platform/foundation/Scanner.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Scanner, ScanUpToStringTakesUpToStopOrEnd) {
    struct Case {
        const char* text;
        const char* stop;
        bool caseSensitive;
        bool ok;
        const char* taken;      // nullptr: output left unchanged
        std::size_t location;   // after the scan
    };
    const Case cases[] = {
        {"abc:def", ":", false, true, "abc", 3},
        {"  \n abc:def", ":", false, true, "abc", 7},         // skipped before the scan
        {"abcdef", "x", false, true, "abcdef", 6},            // stop absent: to the end
        {":def", ":", false, false, nullptr, 0},              // stop right here: nothing
        {"  :def", ":", false, false, nullptr, 0},            // ... also after skipping
        {"ab  ", "x", false, true, "ab  ", 4},                // no trimming at the end
        {"Name: X", "NAME:", false, false, nullptr, 0},       // found without regard to case
        {"xx Name: X", "NAME:", false, true, "xx ", 3},
        {"xx Name: X", "NAME:", true, true, "xx Name: X", 10}, // case-sensitive: not found
        {"abc", "", false, true, "abc", 3},                   // an empty stop never occurs
        {"   ", "x", false, false, nullptr, 0},               // only skip characters
        {"", "x", false, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        Scanner sc{Text(c.text)};
        sc.setCaseSensitive(c.caseSensitive);
        // The marker text tells an output left alone from one set to an empty text.
        Text into("unchanged");
        EXPECT_EQ(sc.scanUpToString(Text(c.stop), &into), c.ok) << c.text << " / " << c.stop;
        EXPECT_EQ(into.utf8(), c.taken ? c.taken : "unchanged") << c.text << " / " << c.stop;
        EXPECT_EQ(sc.scanLocation(), c.location) << c.text << " / " << c.stop;
    }
}

TEST(Scanner, ScanStringMovesOnlyWhenTheStringStandsHere) {
    Scanner sc{Text("  Name: {Test}")};
    Text into("unchanged");
    EXPECT_FALSE(sc.scanString(Text("{"), &into));
    EXPECT_EQ(into.utf8(), "unchanged");
    // The two leading spaces were passed over before the match failed, yet the location is still
    // 0, so a caller can try another string next.
    EXPECT_EQ(sc.scanLocation(), 0u);
    EXPECT_TRUE(sc.scanString(Text("name:"), &into));
    EXPECT_EQ(into.utf8(), "Name:");                        // the text as it stands
    EXPECT_TRUE(sc.scanString(Text("{"), nullptr));          // skips the space first
    EXPECT_FALSE(sc.scanString(Text(""), nullptr));
    EXPECT_FALSE(sc.scanString(Text("Test} and more"), nullptr));  // runs past the end
    sc.setCaseSensitive(true);
    EXPECT_FALSE(sc.scanString(Text("test"), nullptr));
    EXPECT_TRUE(sc.scanString(Text("Test"), nullptr));
    // Two spaces, "Name:" up to 7, a space, "{" up to 9 and "Test" up to 13; the closing brace is
    // still unread.
    EXPECT_EQ(sc.scanLocation(), 13u);
}

TEST(Scanner, SkipSetAndEnd) {
    Scanner sc{Text("a \t\r\n")};
    EXPECT_TRUE(sc.scanString(Text("a"), nullptr));
    // Only skip characters remain, which counts as the end. Asking does not move the location, or
    // the narrower skip set below could not turn the answer to false.
    EXPECT_TRUE(sc.isAtEnd());
    sc.setCharactersToBeSkipped(CharSet::Whitespace);
    EXPECT_FALSE(sc.isAtEnd());                              // CR LF are not skipped now
    sc.setCharactersToBeSkipped(std::nullopt);
    EXPECT_FALSE(sc.scanString(Text("\t"), nullptr));        // the space is not skipped
    EXPECT_TRUE(sc.scanString(Text(" \t"), nullptr));

    Scanner absent{Text()};
    EXPECT_TRUE(absent.isAtEnd());
    EXPECT_FALSE(absent.scanUpToString(Text("x"), nullptr));
    EXPECT_FALSE(absent.scanString(Text("x"), nullptr));

    Scanner loc{Text("abc")};
    // The length itself is a valid location, the end; one more throws.
    loc.setScanLocation(3);
    EXPECT_TRUE(loc.isAtEnd());
    EXPECT_THROW(loc.setScanLocation(4), Exception);
}

TEST(Scanner, ScanDouble) {
    struct Case {
        const char* text;
        bool ok;
        double value;
        std::size_t location;
    };
    const Case cases[] = {
        {"3.5", true, 3.5, 3},
        {"  -2 rest", true, -2, 4},
        {"+1e3", true, 1000, 4},
        {"-0.25E-2x", true, -0.0025, 8},
        {"1e", true, 1, 1},          // an exponent without digits is not taken
        {"1e+", true, 1, 1},
        {".5", true, 0.5, 2},
        {"5.", true, 5, 2},
        {"1.2.3", true, 1.2, 3},
        {"1e999", true, HUGE_VAL, 5},
        {"-", false, 0, 0},
        {".", false, 0, 0},
        {"+.e1", false, 0, 0},
        {"abc", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        Scanner sc{Text(c.text)};
        // A failed scan must leave 42 in place, so the value column of the failing rows is not
        // used.
        double v = 42;
        EXPECT_EQ(sc.scanDouble(&v), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(v, c.ok ? c.value : 42) << c.text;
        EXPECT_EQ(sc.scanLocation(), c.location) << c.text;
    }
}

}  // namespace
