// A settings file of the test's own: every test process gets its own
// preferences domain, so tests that run side by side share no files.
#pragma once

#include "common/Settings.h"
#include "platform/foundation/Environment.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

inline const Settings& useTestSettings(const std::string& serviceHostPort = "127.0.0.1:9",
                                       const std::string& fallbackHostPort = {}) {
    static const std::string path = [&] {
        const std::string pid = std::to_string(getpid());
        const std::string p = deviceHomePath() + "/settings-" + pid + ".plist";
        auto values = sampleSettings(serviceHostPort, fallbackHostPort);
        values["appDomain"] = PlistValue(Text("com.ringvane.test" + pid));
        writeSettings(p, values);
        setenv("RINGVANE_SETTINGS", p.c_str(), 1);
        return p;
    }();
    (void)path;
    return settings();
}
