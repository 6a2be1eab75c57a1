// The environment a test hands to a phone host or app it starts: the test's
// own, with the run's settings put over it. The library never frees some
// objects on purpose, so leak reports of those processes are switched off
// here (and only here).
#pragma once

#include <map>
#include <string>
#include <unistd.h>
#include <vector>

inline std::vector<std::string> hostEnvironment(const std::map<std::string, std::string>& own) {
    std::vector<std::string> env;
    std::string asan;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "ASAN_OPTIONS") {
            asan = entry.substr(name.size() + 1);
            continue;
        }
        if (own.count(name) || name == "RINGVANE_LOG_STDERR") continue;
        env.push_back(entry);
    }
    for (const auto& [name, value] : own) env.push_back(name + "=" + value);
    env.push_back("ASAN_OPTIONS=" + (asan.empty() ? std::string() : asan + ":") + "detect_leaks=0");
    return env;
}

// argv/envp for exec: pointers into the strings, ending in a null.
inline std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}
