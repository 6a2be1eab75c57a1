#include "platform/foundation/Environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Sets (or, given none, unsets) a variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The home is read once per process: the child that reads it runs this
// program afresh, under the environment set here.
TEST(DeviceHome, WithoutRingvaneHomeItIsDotRingvaneInTheUsersHome) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string user = RINGVANE_BINARY_DIR "/test-home/device-home-user";
    std::filesystem::remove_all(user + "/.ringvane");
    std::filesystem::create_directories(user);
    const auto printHome = [] {
        std::fprintf(stderr, "home %s\n", deviceHomePath().c_str());
        std::exit(0);
    };
    const auto printed = ::testing::HasSubstr("home " + user + "/.ringvane\n");
    {
        ScopedEnv home("HOME", user.c_str()), noDevice("RINGVANE_HOME", nullptr);
        EXPECT_EXIT(printHome(), ::testing::ExitedWithCode(0), printed);
        ScopedEnv emptyDevice("RINGVANE_HOME", "");   // empty counts as unset
        EXPECT_EXIT(printHome(), ::testing::ExitedWithCode(0), printed);
    }
    EXPECT_TRUE(std::filesystem::is_directory(user + "/.ringvane"));   // made on first use
}

}  // namespace
