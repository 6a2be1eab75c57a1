// The lookup-service program as the demo runs it.
#include "common/Settings.h"
#include "support/ServiceProgram.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Program = ServiceProgram;

// Each test works in a directory named after the process id and the test, so runs side by side
// don't share a settings file.
class LookupServiceProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("service-program-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        settingsPath_ = (dir_ / "settings.plist").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string settingsPath_;
};

TEST_F(LookupServiceProgram, ServesAndPrintsOneLinePerRequest) {
    // Port 0 lets the system pick a free port; the number is known only from the first printed
    // line.
    Program p({"--port", "0", "--settings", settingsPath_, "--write-settings", "--bad", "html"});
    const std::string first = p.line();
    const std::string prefix = "lookup-service listening on 127.0.0.1:";
    // rfind with position 0 matches only at the start. This is an ASSERT because stoi below throws
    // when no number follows the prefix.
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    const int port = std::stoi(first.substr(prefix.size()));
    EXPECT_EQ(p.line(), "lookup-service settings written to " + settingsPath_);
    // The file has to name the port that was picked, not the 0 from the command line.
    EXPECT_EQ(Settings::load(settingsPath_).serviceHost().utf8(), "127.0.0.1:" + std::to_string(port));

    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("//parser2.aspx?country=sv_SE&Phone=iPhone6", {{"User-Agent", "RingvaneTest/1"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.rfind("<!DOCTYPE html>", 0), 0u);   // --bad html
    auto page = c.Get("/dir/solsken?who=0846500400");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Linnea"), std::string::npos);   // pages keep answering normally

    // Lines come back in printing order. The two start-up lines are consumed above, so this is the
    // first request and the next line() the second.
    const std::string logged = p.line();
    EXPECT_EQ(logged.rfind("GET //parser2.aspx?country=sv_SE&Phone=iPhone6 HTTP/1.1 | ", 0), 0u) << logged;
    EXPECT_NE(logged.find(" | User-Agent: RingvaneTest/1"), std::string::npos) << logged;
    EXPECT_NE(logged.find(" | Host: 127.0.0.1:" + std::to_string(port)), std::string::npos) << logged;
    EXPECT_EQ(p.line().rfind("GET /dir/solsken?who=0846500400 HTTP/1.1 | ", 0), 0u);
    EXPECT_EQ(p.stop(SIGTERM), 0);
}

TEST_F(LookupServiceProgram, RefusesMissingSettingsAndBadArguments) {
    // Without --write-settings nothing creates the file in the fresh directory: status 1. Unusable
    // arguments give 2, such as 70000, above the highest port, 65535.
    EXPECT_EQ(Program({"--port", "0", "--settings", settingsPath_}).wait(), 1);
    EXPECT_EQ(Program({"--bad", "sideways"}).wait(), 2);
    EXPECT_EQ(Program({"--port", "70000"}).wait(), 2);
}

}  // namespace
