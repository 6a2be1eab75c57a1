/*
 * Checks that a settings file is written, loaded and validated as the program needs, and that a
 * rejected file gives a message naming the file and, for a bad value, the key. A fixture gives
 * each test an empty directory and a path to a file that does not exist yet, so a test writes its
 * own plist and then loads it. Failure tests go through one helper that turns the raised exception
 * into its reason text. The last test reaches the process-wide settings by way of an environment
 * variable.
 */
#include "common/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    // The process id and the test name are both in the directory name, so test processes running
    // side by side do not remove each other's files.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("settings-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        path_ = dir_ + "/settings.plist";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The error load() raises for the file, or "" when it loads.
    std::string loadError() {
        // Only Exception is caught, so another type escapes and fails the test. A wrong exception
        // name is recorded as a failure, yet the reason is still returned for the caller to check.
        try {
            Settings::load(path_);
            return "";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), "SettingsError");
            return e.reason();
        }
    }

    std::string dir_, path_;
};

TEST_F(SettingsFile, SampleFileLoadsAndBuildsTheKey) {
    writeSampleSettings(path_, "127.0.0.1:4567", "127.0.0.1:4568");
    // The mask drops the set-id and sticky bits, leaving the comparison to read and write for the
    // owner and nothing for anyone else.
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const Settings s = Settings::load(path_);
    EXPECT_EQ(s.serviceHost(), Text("127.0.0.1:4567"));
    EXPECT_EQ(s.fallbackHost(), Text("127.0.0.1:4568"));
    EXPECT_EQ(s.replyMarker().length(), 6u);
    EXPECT_EQ(s.deviceIdentifierKey().length(), 27u);

    const Text key = s.signingKey();
    // 75 is 21 fixed characters of the format, 11 of the infix and 43 of the key part.
    ASSERT_EQ(key.length(), 75u);
    const Text fixed = s.signingKeyFormat().substrTo(21);
    EXPECT_EQ(key, fixed + s.signingKeyInfix() + s.signingKeyPart());
    EXPECT_TRUE(key.toAscii());
    // The overload puts its argument in place of the stored part, without holding it to 43
    // characters.
    EXPECT_EQ(s.signingKey(Text("x")), fixed + s.signingKeyInfix() + Text("x"));

    // Insertion points may sit anywhere in the format.
    PlistValue::Dictionary d = sampleSettings("h:1");
    // The fixed characters still add up to 21, here 10 and 11. The first "%@" takes the infix and
    // the second the part, wherever they stand.
    d["signingKeyFormat"] = Text("%@ABCDEFGHIJ%@KLMNOPQRSTU");
    writeSettings(path_, d);
    const Settings moved = Settings::load(path_);
    EXPECT_EQ(moved.signingKey(Text("part")), moved.signingKeyInfix() + Text("ABCDEFGHIJpartKLMNOPQRSTU"));

    // Each sample gets its own key.
    EXPECT_NE(sampleSettings("h:1")["signingKeyPart"], sampleSettings("h:1")["signingKeyPart"]);
}

TEST_F(SettingsFile, MissingOrMalformedFileNamesTheFile) {
    // SetUp() makes only the directory, so this first load meets a missing file.
    EXPECT_NE(loadError().find(path_), std::string::npos);
    // The temporary stream is destroyed at the end of the statement, which flushes the broken text
    // to disk before it is loaded.
    std::ofstream(path_) << "<plist><dict><key>serviceHost";
    const std::string malformed = loadError();
    EXPECT_NE(malformed.find(path_), std::string::npos);
    EXPECT_NE(malformed.find("not a valid property list"), std::string::npos);
    // This is a valid property list with an array at its root, so it gets past the parser and
    // fails on the root's type.
    writePlistFileAtomically(path_, PlistValue(PlistValue::Array{Text("x")}));
    EXPECT_NE(loadError().find("dictionary"), std::string::npos);
}

TEST_F(SettingsFile, BadKeysAreNamedAndNoSecretIsShown) {
    struct Case {
        const char* key;
        std::function<void(PlistValue::Dictionary&)> spoil;
        const char* says;
    };
    // Where the content is the point, the length is kept right so that the length rule does not
    // answer first: 42 characters and "%" still make a 43-character part, and both bad formats
    // have 25 characters like a good one.
    const Case cases[] = {
        {"serviceHost", [](auto& d) { d.erase("serviceHost"); }, "is missing"},
        {"signingKeyPart", [](auto& d) { d.erase("signingKeyPart"); }, "is missing"},
        {"appDomain", [](auto& d) { d["appDomain"] = 7; }, "is not a string"},
        {"replyMarker", [](auto& d) { d["replyMarker"] = Text("RV#EN"); }, "must have 6 characters"},
        {"replyMarker", [](auto& d) { d["replyMarker"] = Text("RVNENC"); }, "outside the base64"},
        {"signingKeyInfix", [](auto& d) { d["signingKeyInfix"] = Text(d["signingKeyInfix"].text().substrTo(10)); },
         "must have 11 characters"},
        {"signingKeyPart", [](auto& d) { d["signingKeyPart"] = Text(d["signingKeyPart"].text() + Text("A")); },
         "must have 43 characters"},
        {"signingKeyPart",
         [](auto& d) { d["signingKeyPart"] = Text(d["signingKeyPart"].text().substrTo(42) + Text("%")); },
         "base64 characters only"},
        {"deviceIdentifierKey", [](auto& d) { d["deviceIdentifierKey"] = Text("too short"); },
         "must have 27 characters"},
        {"signingKeyFormat", [](auto& d) { d["signingKeyFormat"] = Text("ABCDEFGHIJKLMNOPQRSTUVW%@"); },
         "two \"%@\""},
        {"signingKeyFormat", [](auto& d) { d["signingKeyFormat"] = Text("ABCDEFGHIJKLMNOPQRS%d%@%@"); },
         "base64 characters"},
        {"appDomain", [](auto& d) { d["appDomain"] = Text("../elsewhere"); }, "bundle-identifier-like"},
    };
    for (const Case& c : cases) {
        PlistValue::Dictionary d = sampleSettings("127.0.0.1:1");
        // Taken before spoil() runs, because a case may erase or shorten these very values.
        const std::string secrets[] = {d["signingKeyFormat"].text().substrTo(21).utf8(),
                                       d["signingKeyInfix"].text().utf8(), d["signingKeyPart"].text().utf8()};
        c.spoil(d);
        writeSettings(path_, d);
        const std::string message = loadError();
        SCOPED_TRACE(message);
        EXPECT_NE(message.find(path_), std::string::npos);
        EXPECT_NE(message.find(std::string("\"") + c.key + "\""), std::string::npos);
        EXPECT_NE(message.find(c.says), std::string::npos);
        // Ten characters are enough to catch a message that quotes only part of a value, including
        // the infix that one case shortens to ten.
        for (const std::string& secret : secrets) EXPECT_EQ(message.find(secret.substr(0, 10)), std::string::npos);
    }
}

TEST_F(SettingsFile, ProcessSettingsComeFromTheEnvironmentPath) {
    writeSampleSettings(path_, "127.0.0.1:9");
    // The variable has to be set before settings() is called, as the path is taken from it.
    setenv("RINGVANE_SETTINGS", path_.c_str(), 1);
    EXPECT_EQ(settingsPath(), path_);
    EXPECT_EQ(settings().serviceHost(), Text("127.0.0.1:9"));
    // Equal addresses show that both calls return the same object.
    EXPECT_EQ(&settings(), &settings());
    unsetenv("RINGVANE_SETTINGS");
}

}  // namespace
