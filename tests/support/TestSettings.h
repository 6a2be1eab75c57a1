// A settings file of the test's own: every test process gets its own
// preferences domain, so tests that run side by side share no files. A test
// that names other hosts than the one before gets them: the file is written
// anew and read again (the domain and the key parts stay), so no test's
// hosts are left behind for the next.
#pragma once

#include "common/Settings.h"
#include "platform/foundation/Environment.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

inline const Settings& useTestSettings(const std::string& serviceHostPort = "127.0.0.1:9",
                                       const std::string& fallbackHostPort = {}) {
    struct Written {
        std::string path;
        PlistValue::Dictionary values;
        std::string service, fallback;
    };
    static Written written = [&] {
        const std::string pid = std::to_string(getpid());
        Written w{deviceHomePath() + "/settings-" + pid + ".plist", sampleSettings(serviceHostPort, fallbackHostPort),
                  serviceHostPort, fallbackHostPort};
        w.values["appDomain"] = PlistValue(Text("com.ringvane.test" + pid));
        writeSettings(w.path, w.values);
        setenv("RINGVANE_SETTINGS", w.path.c_str(), 1);
        return w;
    }();
    if (written.service != serviceHostPort || written.fallback != fallbackHostPort) {
        const PlistValue::Dictionary hosts = sampleSettings(serviceHostPort, fallbackHostPort);
        for (const char* key : {"serviceHost", "fallbackHost"}) written.values[key] = hosts.at(key);
        writeSettings(written.path, written.values);
        written.service = serviceHostPort;
        written.fallback = fallbackHostPort;
        reloadSettings();
    }
    return settings();
}
