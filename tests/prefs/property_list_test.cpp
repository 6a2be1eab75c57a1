/*
 * Checks property lists in memory, as XML text and as files. Several tests build a PlistValue
 * tree, write it with plistToXml, read it back with plistFromBytes and compare the result with
 * what went in; the escaping test also looks at the XML itself, since a writer and a reader with
 * the same mistake would still agree. The file test works in a folder named by process id, and no
 * state passes between the tests.
 */
#include "platform/prefs/PropertyList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

TEST(PropertyList, ValuesSurviveTheXmlForm) {
    PlistValue::Dictionary inner;
    inner["n"] = -5;
    // This is 2^53 + 1, the first whole number a double cannot hold: a detour through floating
    // point would give 9007199254740992 and fail the comparison below.
    inner["big"] = 9007199254740993LL;
    inner["pi"] = 3.25;
    PlistValue::Dictionary root;
    root["string"] = Text("Müller <&> ]]> \u2603");
    // Split after \x01 because a hex escape takes every hex digit that follows: \x01b would be the
    // one character 0x1b. The 6 counts a, 0x01, b, tab, c and newline.
    root["control"] = Text(std::string("a\x01" "b\tc\n", 6));
    root["empty"] = Text::empty();
    root["yes"] = true;
    root["no"] = false;
    // The explicit length keeps the leading zero byte, where a plain C string would end.
    root["data"] = PlistValue::data(std::string("\0\xff\x01", 3));
    root["list"] = PlistValue::Array{Text("x"), 1, PlistValue::Array{}, PlistValue(inner)};
    root["key with <markup> & \u00e5"] = Text("v");

    const std::string xml = plistToXml(PlistValue(root));
    std::string error;
    std::optional<PlistValue> back = plistFromBytes(xml, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, PlistValue(root));
    EXPECT_EQ(back->find("list")->array()->at(3).find("n")->integer(), -5);
    EXPECT_EQ(back->find("missing"), nullptr);
}

// Copies share a list or dictionary until one of them changes it.
TEST(PropertyList, ACopyChangedLeavesTheOriginalAsItWas) {
    PlistValue list(PlistValue::Array{Text("a"), Text("b")});
    PlistValue copy = list;
    EXPECT_EQ(copy.sharedArray(), list.sharedArray());
    copy.array()->push_back(Text("c"));
    EXPECT_NE(copy.sharedArray(), list.sharedArray());
    EXPECT_EQ(list.array()->size(), 2u);
    EXPECT_EQ(copy.array()->size(), 3u);

    PlistValue dict(PlistValue::Dictionary{{"k", list}});
    PlistValue other = dict;
    (*other.dictionary())["k"] = Text("x");
    EXPECT_EQ(dict.find("k")->array()->size(), 2u);
    EXPECT_EQ(other.find("k")->text(), Text("x"));
    // Two lists built apart share no storage, so this holds only if equality compares contents.
    EXPECT_EQ(PlistValue(PlistValue::Array{Text("a")}), PlistValue(PlistValue::Array{Text("a")}));
}

TEST(PropertyList, NoneEntriesAreLeftOut) {
    PlistValue::Dictionary d;
    d["gone"] = PlistValue();
    // A none inside a list is dropped as well, and "a" moves from index 1 to 0.
    d["kept"] = PlistValue::Array{PlistValue(), Text("a")};
    std::optional<PlistValue> back = plistFromBytes(plistToXml(PlistValue(d)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->find("gone"), nullptr);
    EXPECT_EQ(*back->find("kept"), PlistValue(PlistValue::Array{Text("a")}));
    // At the top level nothing at all is written, and plistFromBytes refuses empty input, so a
    // lone none does not read back.
    EXPECT_EQ(plistToXml(PlistValue()), "");
}

// Other processes read these files: plain texts stay plain, and the escape
// for what XML cannot carry reads back only in its written form.
TEST(PropertyList, TheXmlFormEscapesOnlyWhatXmlCannotCarry) {
    PlistValue::Dictionary d;
    d["plain"] = Text("M\u00fcller \u2603 <&>");
    d["bell"] = Text("a\a");
    const std::string xml = plistToXml(PlistValue(d));
    EXPECT_NE(xml.find("<string>M\u00fcller \u2603 &lt;&amp;&gt;</string>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<string>a\uFDD0" "0007</string>"), std::string::npos) << xml;

    // Three near misses that must stay text: lower-case hex digits, a G among the digits, and two
    // digits instead of four.
    const std::string stray = "\uFDD0" "001b \uFDD0" "00G1 x\uFDD0" "12";
    std::optional<PlistValue> back = plistFromBytes(
        "<plist version=\"1.0\"><dict><key>k</key><string>" + stray + "</string></dict></plist>");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->find("k")->text(), Text(stray));
}

TEST(PropertyList, InvalidBytesAreAnError) {
    const std::string bad[] = {
        "",
        "not a plist at all",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
        "<plist version=\"1.0\"><dict><key>a</key><string>\xff\xfe</string></dict></plist>",
    };
    for (const std::string& bytes : bad) {
        std::string error;
        EXPECT_FALSE(plistFromBytes(bytes, &error)) << bytes;
        EXPECT_FALSE(error.empty()) << bytes;
    }
}

TEST(PropertyList, FilesReportWhatWentWrong) {
    const std::string dir = std::filesystem::temp_directory_path() / ("plist-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string good = dir + "/good.plist", bad = dir + "/bad.plist";

    PlistValue::Dictionary d;
    d["k"] = Text("v");
    ASSERT_TRUE(writePlistFileAtomically(good, PlistValue(d)));
    // Masked to the nine rwx bits, the mode must be exactly 0600: the owner reads and writes,
    // nobody else does either.
    EXPECT_EQ(std::filesystem::status(good).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
    // file closed before it is read below.
    std::ofstream(bad) << "<plist><dict><key>broken";

    PlistFileResult r = readPlistFile(good);
    EXPECT_EQ(r.status, PlistFileStatus::Ok);
    EXPECT_EQ(r.value.find("k")->text(), Text("v"));
    EXPECT_EQ(readPlistFile(bad).status, PlistFileStatus::Invalid);
    EXPECT_EQ(readPlistFile(dir + "/none.plist").status, PlistFileStatus::Missing);
    EXPECT_EQ(readPlistFile(dir).status, PlistFileStatus::Unreadable);   // a folder
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
    std::filesystem::remove_all(dir);
}

}  // namespace
