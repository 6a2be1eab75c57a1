#include "platform/foundation/Charset.h"

#include <gtest/gtest.h>

namespace {

TEST(CharsetDecoder, Utf8CharacterSplitAcrossFeeds) {
    // Cut every multi-byte letter at every point: the text comes out whole.
    const std::string page = "x\xC3\xB6y\xE2\x82\xAC\xF0\x9F\x98\x80z";   // xöy€😀z
    for (std::size_t cut = 0; cut <= page.size(); ++cut) {
        CharsetDecoder d(Charset::UTF8);
        Text a = d.feed(std::string_view(page).substr(0, cut));
        Text b = d.feed(std::string_view(page).substr(cut));
        EXPECT_EQ(a + b, Text(page)) << "cut at " << cut;
    }
    CharsetDecoder d(Charset::UTF8);
    EXPECT_EQ(d.feed("\xC3"), Text(""));
    EXPECT_EQ(d.feed(""), Text(""));   // still held
    EXPECT_EQ(d.feed("\xB6"), Text("ö"));
}

TEST(CharsetDecoder, Utf8BadPieceAddsNothing) {
    CharsetDecoder d(Charset::UTF8);
    EXPECT_EQ(d.feed("ab\xFF" "cd"), Text(""));
    EXPECT_FALSE(d.feed("ab\xFF").isAbsent());
    EXPECT_EQ(d.feed("ok"), Text("ok"));     // the next good piece decodes
    EXPECT_EQ(d.feed("\xC3"), Text(""));
    EXPECT_EQ(d.feed("A"), Text(""));        // the held byte does not fit: the piece is lost
    EXPECT_EQ(d.feed("\xC3"), Text(""));
    d.finish();                                // the stream ended: the held byte goes
    EXPECT_EQ(d.feed("\xB6"), Text(""));
    EXPECT_EQ(d.feed("å"), Text("å"));
}

// Bytes at the end that no next piece can complete (an overlong form, a
// surrogate, a code point past U+10FFFF) are not held back: only their own
// piece is lost, not the next one with the name in it.
TEST(CharsetDecoder, Utf8HoldsBackOnlyARealPrefix) {
    const char* const never[] = {"\xE0\x80", "\xE0\x9F", "\xED\xA0", "\xED\xBF", "\xF0\x80", "\xF0\x8F",
                                 "\xF0\x80\x80", "\xF4\x90", "\xF4\xBF\x80", "\xF5", "\xC1"};
    for (const char* tail : never) {
        CharsetDecoder d(Charset::UTF8);
        EXPECT_EQ(d.feed(std::string("ab") + tail), Text(""));   // that piece does not decode
        EXPECT_EQ(d.feed("Gransj\xC3\xB6"), Text("Gransjö")) << "after " << tail;
    }
    // The edges of the narrower ranges are real prefixes.
    const char* const prefixes[][2] = {{"\xE0\xA0", "\x80"}, {"\xED\x9F", "\xBF"}, {"\xF0\x90", "\x80\x80"},
                                       {"\xF4\x8F\xBF", "\xBF"}, {"\xE1\x80", "\x80"}};
    for (const auto& [head, rest] : prefixes) {
        CharsetDecoder d(Charset::UTF8);
        const std::string whole = std::string(head) + rest;
        EXPECT_EQ(d.feed(std::string("a") + head), Text("a"));
        EXPECT_EQ(d.feed(rest), Text::fromUTF8(whole)) << whole.size();
    }
}

TEST(CharsetDecoder, SingleByteCodePages) {
    struct Case { Charset cs; const char* bytes; const char* text; } cases[] = {
        {Charset::Latin1, "V\xE4xj\xF6", "Växjö"},
        {Charset::Windows1250, "\x8A\xB9\xE8\xF8", "Šąčř"},
        {Charset::Windows1251, "\xC0\xE1\xFF\xA8", "АбяЁ"},
        {Charset::Windows1250, "plain", "plain"},
    };
    for (const Case& c : cases) {
        CharsetDecoder d(c.cs);
        EXPECT_EQ(d.feed(c.bytes), Text(c.text)) << c.text;
        // No holding back: each byte is a whole character.
        EXPECT_EQ(d.feed(""), Text(""));
    }
}

}  // namespace
