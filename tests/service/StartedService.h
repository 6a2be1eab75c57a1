// A stand-in service started by the test on 127.0.0.1, main and fallback
// port, with a settings file that names both, in a folder of the test's own.
#pragma once

#include "LookupService.h"
#include "common/Settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

class StartedServiceTest : public ::testing::Test {
protected:
    explicit StartedServiceTest(const char* folderPrefix) : folderPrefix_(folderPrefix) {}

    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               (folderPrefix_ + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        LookupServiceOptions o;
        o.settingsPath = settingsPath();
        o.fallbackPort = 0;
        service_ = std::make_unique<LookupService>(o);
        service_->start();
        writeSampleSettings(o.settingsPath, service_->hostPort(), service_->fallbackHostPort());
    }
    void TearDown() override {
        service_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::string settingsPath() const { return (dir_ / "settings.plist").string(); }

    std::string folderPrefix_;
    std::filesystem::path dir_;
    std::unique_ptr<LookupService> service_;
};
