// What the presenters put on the call screen, through the simulated phone:
// the directory logo in the home screen's progress line, the banners with
// their size markers on screens of three heights, and the address lines.
// The British list of the stand-in service names two directories: the first
// shows the logo in its progress text and a "***" banner, the second a "--"
// banner and an address.
#include "PhoneRun.h"

#include <ostream>

namespace {

const std::string kInFirst = "+442079460456";    // in the logo's directory
const std::string kInSecond = "+442079460123";   // only in the second directory
const std::string kSpaces(18, ' ');

using CallScreen = PhoneE2E;

// In the home screen, while it rings, the logo stands in the spaces after
// the progress word, which stays in the message language; the next text
// hides it again.
TEST_F(CallScreen, TheDirectoryLogoInTheHomeScreensProgressLine) {
    const PhoneRun run = call({"--ios", "7.1", "--only", "springboard", "call", kInFirst}, "en_GB");
    ASSERT_TRUE(run.clean());

    ASSERT_EQ(run.parserRequests().size(), 1u);
    EXPECT_EQ(run.parserRequests()[0]->param("country"), "en_GB");
    const long progress = run.at(kHome, "label line: Searching" + kSpaces);
    const long shown = run.at(kHome, "logo shown (160 64; 72 19)");
    const long name = run.at(kHome, "main line: Tobias Fenwright");
    ASSERT_GE(progress, 0) << run.dump(kHome);
    EXPECT_GT(shown, progress) << run.dump(kHome);
    EXPECT_GT(name, shown) << run.dump(kHome);
    EXPECT_GT(run.at(kHome, "logo hidden"), shown) << run.dump(kHome);
    EXPECT_TRUE(run.showsNothingWith(kHome, "Söker"));
}

struct ScreenCase {
    const char* screen;
    const char* first;    // the "***" banner's overlay
    const char* second;   // the "--" banner's overlay
};
std::ostream& operator<<(std::ostream& o, const ScreenCase& c) { return o << c.screen; }

class Banners : public PhoneE2E, public ::testing::WithParamInterface<ScreenCase> {};

// Each directory's banner takes the place of the one before it, placed by
// its marker above a base line that follows the screen's height (at most 454).
TEST_P(Banners, OneBannerPerDirectoryPlacedByItsMarker) {
    const ScreenCase& c = GetParam();
    const PhoneRun run =
        call({"--ios", "7.1", "--only", "mobilephone", "--screen", c.screen, "call", kInSecond}, "en_GB");
    ASSERT_TRUE(run.clean());

    const long first = run.at(kPhone, std::string("banner:     Greyfriars Directory overlay ") + c.first);
    const long gone = run.at(kPhone, "banner gone:     Greyfriars Directory");
    const long second = run.at(kPhone, std::string("banner:     Marchbank Listings overlay ") + c.second);
    ASSERT_GE(first, 0) << run.dump(kPhone);
    EXPECT_GT(gone, first) << run.dump(kPhone);
    EXPECT_GT(second, gone) << run.dump(kPhone);
    EXPECT_TRUE(run.shows(kPhone, "label line: Searching dirlogo"));   // no logo outside the home screen
    EXPECT_TRUE(run.shows(kPhone, "main line: Eleanor Whitcombe"));
}

INSTANTIATE_TEST_SUITE_P(Screens, Banners,
                         ::testing::Values(ScreenCase{"320x480", "(0 246; 335 20)", "(0 351; 335 15)"},
                                           ScreenCase{"320x568", "(0 334; 335 20)", "(0 439; 335 15)"},
                                           ScreenCase{"375x667", "(0 334; 335 20)", "(0 439; 335 15)"}),
                         [](const auto& info) {
                             std::string name = std::string("Screen") + info.param.screen;
                             name[name.find('x')] = '_';
                             return name;
                         });

struct AddressCase {
    const char* name;
    bool showAddress;
    const char* underTheName;
};
std::ostream& operator<<(std::ostream& o, const AddressCase& c) { return o << c.name; }

class AddressLines : public PhoneE2E, public ::testing::WithParamInterface<AddressCase> {};

// With ShowAddress on, the line under the name is the postal code and town
// and the street goes on the second line; off, the number stands there.
TEST_P(AddressLines, FollowShowAddress) {
    const AddressCase& c = GetParam();
    if (c.showAddress) setPref("ShowAddress", "1");
    const PhoneRun run = call({"--ios", "7.1", "--only", "mobilephone", "call", kInSecond}, "en_GB");
    ASSERT_TRUE(run.clean());

    const long name = run.at(kPhone, "main line: Eleanor Whitcombe");
    ASSERT_GE(name, 0) << run.dump(kPhone);
    EXPECT_GT(run.at(kPhone, std::string("label line: ") + c.underTheName), name) << run.dump(kPhone);
    if (c.showAddress)
        EXPECT_GT(run.at(kPhone, "second line: 14 Larkspur Row"), name) << run.dump(kPhone);
    else
        EXPECT_TRUE(run.showsNothingWith(kPhone, "second line:"));
}

INSTANTIATE_TEST_SUITE_P(Setting, AddressLines,
                         ::testing::Values(AddressCase{"on", true, "ZZ99 3WZ Marchbury"},
                                           AddressCase{"off", false, "+442079460123"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
