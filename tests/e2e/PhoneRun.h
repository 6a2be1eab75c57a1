// End-to-end runs of the simulated phone with the real library: each test
// gets a stand-in lookup service on a free 127.0.0.1 port, a settings file
// and a device home of its own, and runs one call through ringvane-phone.
// A run hands back what each process printed, what each process logged,
// the app domain's preferences and the requests the service saw.
#pragma once

#include "LookupService.h"
#include "support/CacheRecords.h"
#include "platform/prefs/PropertyList.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Process names as the host prints them: springboard, mobilephone,
// InCallService, or the bundle identifier of a foreign process.
inline constexpr const char* kHome = "springboard";
inline constexpr const char* kPhone = "mobilephone";
inline constexpr const char* kInCall = "InCallService";

struct PhoneRun {
    int status = -1;      // the host's exit status; -1 when it was stopped or crashed
    std::string errors;   // the host's stderr (the processes' too)
    std::map<std::string, std::vector<std::string>> screen;   // per process, in order
    std::map<std::string, std::vector<std::string>> log;      // per process, in order
    PlistValue::Dictionary prefs;                              // the app domain after the run
    std::vector<ServiceRequest> requests;

    const std::vector<std::string>& lines(const std::string& process) const;
    const std::vector<std::string>& logLines(const std::string& process) const;

    // Index of the first output line equal to `line`, or -1.
    long at(const std::string& process, const std::string& line) const;
    ::testing::AssertionResult shows(const std::string& process, const std::string& line) const;
    // No output line of the process contains `part`.
    ::testing::AssertionResult showsNothingWith(const std::string& process, const std::string& part) const;
    // Log lines of the process equal to `line`, or beginning with it.
    std::size_t logged(const std::string& process, const std::string& line) const;
    std::size_t loggedStarting(const std::string& process, const std::string& prefix) const;
    // Index of the first log line equal to `line` at or after `from`, or -1.
    long logAt(const std::string& process, const std::string& line, long from = 0) const;

    // The host ended cleanly and no sanitizer spoke.
    ::testing::AssertionResult clean() const;

    Text pref(const std::string& key) const;   // absent when missing or not a text
    bool hasPref(const std::string& key) const { return prefs.count(key) != 0; }
    std::vector<std::string> cacheList() const;
    std::vector<const ServiceRequest*> parserRequests() const;
    std::vector<const ServiceRequest*> directoryRequests() const;

    std::string dump(const std::string& process) const;   // output and log, for failure messages
};

class PhoneE2E : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A value in the app domain before the next run (the file the processes share).
    void setPref(const std::string& key, PlistValue value);

    // Runs `ringvane-phone ARGS` with the library, the device home and the
    // suite's pacing; the locale is the device's current locale.
    PhoneRun call(const std::vector<std::string>& args, const std::string& locale = "sv_SE");

    LookupService& service() { return *service_; }
    const std::string& home() const { return home_; }
    std::string prefsPath() const;

    // A clock second is 0.1 s: a run takes about 2 s, and a busy machine's
    // delays stay small next to the pauses the call flow and the lookup keep.
    static constexpr const char* kTimeScale = "0.1";

private:
    std::string dir_, home_, settingsPath_;
    std::unique_ptr<LookupService> service_;
    PlistValue::Dictionary seed_;
};
