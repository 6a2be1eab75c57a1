// The device's system log as the end-to-end tests read it: the lines of each
// phone process, found by the process name the library logs first.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

inline bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The host's short name of a phone process.
inline std::string processFor(const std::string& bundle) {
    if (bundle == "com.apple.springboard") return "springboard";
    if (bundle == "com.apple.mobilephone") return "mobilephone";
    if (bundle == "com.apple.InCallService") return "InCallService";
    return bundle;
}

// "2026-01-02 10:07:15.283 exe[4242] message" -> pid and message.
inline bool splitLogLine(const std::string& line, std::string& pid, std::string& message) {
    if (line.size() < 25 || line[4] != '-' || line[10] != ' ' || line[23] != ' ') return false;
    const std::size_t open = line.find('[', 24);
    const std::size_t close = open == std::string::npos ? open : line.find("] ", open);
    if (close == std::string::npos) return false;
    pid = line.substr(open + 1, close - open - 1);
    message = line.substr(close + 2);
    return true;
}

// Messages by process ("pid N" for a process that never named itself).
inline std::map<std::string, std::vector<std::string>> logByProcess(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::map<std::string, std::string> processOfPid;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::string pid, message;
        if (splitLogLine(line, pid, message)) {
            if (startsWith(message, "Ringvant init 1 ")) processOfPid[pid] = processFor(message.substr(16));
            entries.emplace_back(pid, message);
        } else if (!entries.empty()) {
            entries.back().second += "\n" + line;   // a message that held a line break
        }
    }
    std::map<std::string, std::vector<std::string>> byProcess;
    for (const auto& [pid, message] : entries) {
        auto p = processOfPid.find(pid);
        byProcess[p == processOfPid.end() ? "pid " + pid : p->second].push_back(message);
    }
    return byProcess;
}
