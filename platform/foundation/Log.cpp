#include "Log.h"

#include "Environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/time.h>
#include <unistd.h>

namespace {

std::mutex captureMu;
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
        fd = ::open((dir + "/system.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
};

Sink& sink() {
    static Sink s;
    return s;
}

const char* processName() {
    static std::string name = [] {
        std::string n;
        if (FILE* f = std::fopen("/proc/self/comm", "r")) {
            char buf[64] = {};
            if (std::fgets(buf, sizeof buf, f)) n = buf;
            std::fclose(f);
        }
        n.erase(std::remove(n.begin(), n.end(), '\n'), n.end());
        return n.empty() ? std::string("process") : n;
    }();
    return name.c_str();
}

}  // namespace

void logLine(const Text& line) {
    const std::string text = line.isAbsent() ? "(null)" : line.utf8();
    {
        std::lock_guard<std::mutex> lock(captureMu);
        for (LogCapture* c : captures) {
            std::lock_guard<std::mutex> l2(c->mu_);
            c->lines_.push_back(text);
        }
    }
    Sink& s = sink();
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm t{};
    localtime_r(&tv.tv_sec, &t);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
    // One write per line keeps lines of several processes from interleaving.
    std::string out = std::string(stamp) + " " + processName() + "[" + std::to_string(getpid()) + "] " + text + "\n";
    if (s.fd >= 0) {
        ssize_t ignored = ::write(s.fd, out.data(), out.size());
        (void)ignored;
    }
    if (s.toStderr) {
        ssize_t ignored = ::write(2, out.data(), out.size());
        (void)ignored;
    }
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
