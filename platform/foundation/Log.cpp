/*
 * Stamps each line with local time, process name and pid, then writes it to the log file and, if
 * asked, to stderr. logLineUTF8 is where the paths meet: it escapes control bytes, hands the text
 * to every live LogCapture, builds the full line, and either adds it to this thread's batch or
 * passes it to writeOut. The batch is thread-local and takes no lock, while the capture list is
 * shared under captureMu. Where both locks are needed, captureMu is taken before a capture's own
 * mu_.
 */
#include "Log.h"

#include "Environment.h"
#include "Escapes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>

namespace {

std::mutex captureMu;
// Plain pointers, not owned: a LogCapture adds itself when built and removes itself when
// destroyed, both under captureMu.
std::vector<LogCapture*> captures;

struct Sink {
    int fd = -1;
    bool toStderr = false;
    Sink() {
        const char* e = std::getenv("RINGVANE_LOG_STDERR");
        toStderr = e && std::string(e) == "1";
        std::error_code ec;
        std::string dir = deviceHomePath() + "/log";
        std::filesystem::create_directories(dir, ec);
        // O_APPEND puts each write at the current end of the file, which several processes may
        // share. If the open fails, fd is -1 and writeOut leaves the file out.
        fd = ::open((dir + "/system.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
};

Sink& sink() {
    static Sink s;
    return s;
}

// "name[pid] ", asked once and again after a fork.
struct Prefix {
    std::mutex mu;
    std::string text;
    pid_t pid = 0;
};
Prefix& prefix() {
    static Prefix* p = [] {
        // Made on the heap and never deleted, so the prefix stays usable while the process exits.
        // The fork handler zeroes pid in the child, and the next linePrefix call builds the text
        // anew.
        auto* made = new Prefix;
        ::pthread_atfork(nullptr, nullptr, [] { prefix().pid = 0; });
        return made;
    }();
    return *p;
}

const char* processName();

std::string linePrefix() {
    Prefix& p = prefix();
    std::lock_guard<std::mutex> lock(p.mu);
    if (p.pid == 0) {
        p.pid = getpid();
        p.text = std::string(processName()) + "[" + std::to_string(p.pid) + "] ";
    }
    return p.text;
}

// The time stamp's "YYYY-MM-DD HH:MM:SS" changes once a second: each thread
// formats it only then.
void appendStamp(std::string& out) {
    thread_local time_t second = -1;
    thread_local char head[64];
    timeval tv{};
    gettimeofday(&tv, nullptr);
    if (tv.tv_sec != second) {
        tm t{};
        localtime_r(&tv.tv_sec, &t);
        std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
        second = tv.tv_sec;
    }
    out += head;
    const int ms = static_cast<int>(tv.tv_usec / 1000);
    // Three digits with leading zeros: 47 ms gives 0, 4 and 7.
    out += static_cast<char>('0' + ms / 100);
    out += static_cast<char>('0' + ms / 10 % 10);
    out += static_cast<char>('0' + ms % 10);
    out += ' ';
}

const char* processName() {
    static std::string name = [] {
        std::string n;
        if (FILE* f = std::fopen("/proc/self/comm", "r")) {
            char buf[64] = {};
            if (std::fgets(buf, sizeof buf, f)) n = buf;
            std::fclose(f);
        }
        // The name read from /proc/self/comm ends in a line feed, which would split every log
        // line, as the prefix is not escaped.
        n.erase(std::remove(n.begin(), n.end(), '\n'), n.end());
        return n.empty() ? std::string("process") : n;
    }();
    return name.c_str();
}

// The lines of this thread's open batch, and how deep batches nest.
struct ThreadBatch {
    int depth = 0;
    std::string lines;
};
thread_local ThreadBatch threadBatch;

void writeOut(const std::string& out) {
    Sink& s = sink();
    if (s.fd >= 0) {
        ssize_t ignored = ::write(s.fd, out.data(), out.size());
        (void)ignored;
    }
    if (s.toStderr) {
        ssize_t ignored = ::write(2, out.data(), out.size());
        (void)ignored;
    }
}

}  // namespace

LogBatch::LogBatch() { ++threadBatch.depth; }

LogBatch::~LogBatch() {
    // Only the outermost batch writes; an inner one that ends leaves its lines to it.
    if (--threadBatch.depth == 0) flushThisThread();
}

void LogBatch::flush() { flushThisThread(); }

void LogBatch::flushThisThread() {
    if (threadBatch.lines.empty()) return;
    std::string out;
    // Swapping empties the batch before the write but leaves depth alone, so an open batch goes on
    // collecting.
    out.swap(threadBatch.lines);
    writeOut(out);
}

void logLine(const Text& line) { logLineUTF8(line.isAbsent() ? std::string("(null)") : line.utf8()); }

namespace {

// A line holds no control character of its own: a text from outside with a
// line break in it cannot start a line that looks like another process's.
bool needsEscaping(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7f;
    });
}

}  // namespace

void logLineUTF8(const std::string& line) {
    const std::string escaped = needsEscaping(line) ? escapedControlBytes(line) : std::string();
    // An empty escaped string means nothing needed escaping, since escaping never shortens a line.
    const std::string& text = escaped.empty() ? line : escaped;
    {
        // captureMu is held throughout, so a LogCapture being destroyed on another thread waits
        // until the push_back is over. Captures get the escaped text without stamp or prefix,
        // which is what contains() compares.
        std::lock_guard<std::mutex> lock(captureMu);
        for (LogCapture* c : captures) {
            std::lock_guard<std::mutex> l2(c->mu_);
            c->lines_.push_back(text);
        }
    }
    // One write per line (or per batch of whole lines) keeps lines of
    // several processes from interleaving.
    std::string out;
    out.reserve(text.size() + 64);
    appendStamp(out);
    out += linePrefix();
    out += text;
    out += '\n';
    if (threadBatch.depth > 0) {
        threadBatch.lines += out;
        return;
    }
    writeOut(out);
}

LogCapture::LogCapture() {
    std::lock_guard<std::mutex> lock(captureMu);
    captures.push_back(this);
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> lock(captureMu);
    captures.erase(std::remove(captures.begin(), captures.end(), this), captures.end());
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
}

bool LogCapture::contains(const std::string& line) const { return count(line) > 0; }

bool LogCapture::containsPart(const std::string& part) const {
    std::lock_guard<std::mutex> lock(mu_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

std::size_t LogCapture::count(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
}
