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
