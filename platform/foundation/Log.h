// The system log. Every line goes to the log file under the device home
// ($RINGVANE_HOME/log/system.log) and, when RINGVANE_LOG_STDERR is "1", to
// stderr. Tests can capture the lines of their own process.
//
// The rule: a logged text is one line. Control characters (C0 and DEL) in
// it are written as "\xNN", for every writer alike, so a text from outside
// cannot forge a line of its own.
#pragma once

#include "Format.h"

#include <mutex>
#include <string>
#include <vector>

void logLine(const Text& line);
// A line already in UTF-8.
void logLineUTF8(const std::string& line);

template <class... A>
void NSLog(const char* fmt, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        // A plain ASCII format is its own line: no conversion there and back.
        bool plain = true;
        for (const char* c = fmt; c && *c && plain; ++c) plain = *c != '%' && static_cast<unsigned char>(*c) < 0x80;
        if (plain && fmt) return logLineUTF8(fmt);
    }
    logLine(format(fmt, args...));
}

// While alive, the lines this thread logs go to the log file together, in one
// write, when the outermost batch ends or flushes: code that runs inside
// someone else's short call pays for one write instead of one per line.
// Captures see each line at once. Flush before handing work to another
// thread, so that its lines come after these; the platform does so itself
// before a thread waits (a perform on the main thread, a pause, the
// network), so that no line waits unwritten.
class LogBatch {
public:
    LogBatch();
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;
    void flush();
    // Writes what this thread's batch holds (nothing when there is none).
    static void flushThisThread();
};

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
    friend void logLineUTF8(const std::string& line);
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};
