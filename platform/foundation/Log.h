// The system log. Every line goes to the log file under the device home
// ($RINGVANE_HOME/log/system.log) and, when RINGVANE_LOG_STDERR is "1", to
// stderr. Tests can capture the lines of their own process.
#pragma once

#include "Format.h"

#include <mutex>
#include <string>
#include <vector>

void logLine(const Text& line);

template <class... A>
void NSLog(const char* fmt, const A&... args) {
    logLine(format(fmt, args...));
}

// While alive, every logged line is also kept here (all threads).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;       // an exact line
    bool containsPart(const std::string& part) const;   // part of any line
    std::size_t count(const std::string& line) const;
    void clear();

private:
    friend void logLine(const Text& line);
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};
