/*
 * Checks text and byte escaping: percent escapes both ways, control bytes written as \xNN, and
 * Base64. Most cases are tables of input and expected output, and both two-way codecs are also run
 * back to back on one value. Failure is kept apart from empty output: the percent functions answer
 * with an absent Text and the Base64 decoder with an empty optional, while empty input gives an
 * empty result.
 */
#include "platform/foundation/Escapes.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentEscape, LegalURLRule) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"Växjö", "V%C3%A4xj%C3%B6"},
        {"%", "%25"},
        {"100%25", "100%2525"},  // an escape already present is escaped again
        {"a b\"<>#[]{}|\\^`", "a%20b%22%3C%3E%23%5B%5D%7B%7D%7C%5C%5E%60"},
        {"€😀", "%E2%82%AC%F0%9F%98%80"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(percentEscapeLegalURL(c.in), Text(c.out)) << c.in;
    // Every character of the legal set stays as it is.
    const char* legal = "ABCXYZabcxyz0189-_.!~*'();/?:@&=+$,";
    EXPECT_EQ(percentEscapeLegalURL(legal), Text(legal));
    EXPECT_TRUE(percentEscapeLegalURL(Text()).isAbsent());
    // A lone surrogate has no UTF-8 form, so there are no bytes to escape and the whole result is
    // absent.
    EXPECT_TRUE(percentEscapeLegalURL(Text(std::u16string(1, u'\xD800'))).isAbsent());
}

TEST(PercentEscape, UnescapeUTF8) {
    EXPECT_EQ(percentUnescapeUTF8("V%C3%A4xj%C3%B6"), Text("Växjö"));
    EXPECT_EQ(percentUnescapeUTF8("v%c3%a4+x"), Text("vä+x"));   // lower-case hex; "+" stays
    EXPECT_EQ(percentUnescapeUTF8("ä%20"), Text("ä "));            // plain characters pass through
    EXPECT_EQ(percentUnescapeUTF8(""), Text(""));
    // Bad either as an escape (cut short, or not hex) or as the bytes it gives: %E4 opens a
    // three-byte UTF-8 sequence that "x" cannot continue, and %C3 alone lacks its second byte.
    for (const char* bad : {"V%E4xj%F6", "%", "ab%2", "%G0", "%%41", "%C3"})
        EXPECT_TRUE(percentUnescapeUTF8(bad).isAbsent()) << bad;
    EXPECT_TRUE(percentUnescapeUTF8(Text()).isAbsent());
    Text record("46701234567.sv_SE.08.Åsa||Öberg.Storgatan/1");
    EXPECT_EQ(percentUnescapeUTF8(percentEscapeLegalURL(record)), record);
}

TEST(ControlBytes, EscapedSoATextStaysOneLine) {
    EXPECT_EQ(escapedControlBytes("name: Åsa\nlast:\tx\r\x1b[2J\x7f"),
              "name: Åsa\\x0alast:\\x09x\\x0d\\x1b[2J\\x7f");
    // The backslash itself is not escaped, so the output cannot be turned back without ambiguity.
    EXPECT_EQ(escapedControlBytes("plain \\x41"), "plain \\x41");
}

TEST(Base64, RfcVectorsBothWays) {
    struct Case { const char* plain; const char* coded; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64Encode(c.plain), c.coded);
        EXPECT_EQ(base64Decode(c.coded), std::optional<std::string>(c.plain));
    }
    // Every byte value, NUL and the upper half included; 256 is 85 * 3 + 1, so the coded text also
    // ends in padding.
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(base64Encode(all).find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

TEST(Base64, StrictDecodeRefusesBadInput) {
    for (const char* bad : {"Zg", "Zg=", "Zm9", "Z===", "====", "Zg==Zg==", "Zm=v", "Zm9v\n",
                            " Zm9v", "Zm9-", "Zm9_", "Z!==", "Zm9v===="})
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
}

}  // namespace
