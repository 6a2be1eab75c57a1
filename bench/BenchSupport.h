// What the benchmark programs share: their environment, process figures
// (resident size, threads), timing summaries, the figure table that
// bench/run.sh prints, and a small page server on 127.0.0.1.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace benchmark {
class State;
}

// A device home of its own (unless RINGVANE_HOME is set) and the pacing
// scaled to zero, so the system's sleeps return at once. The platform reads
// both at load time: when they are not set so, the program starts itself
// again with them. Call first in main.
void prepareBenchEnvironment(char** argv);

// Resident size of this process in KiB (/proc/self/statm).
long residentKiB();
// The highest resident size since the last reset (VmHWM), in KiB; the reset
// brings it down to the resident size now (-1 / false where the kernel
// cannot).
long peakResidentKiB();
bool resetPeakResident();
// Threads of this process (/proc/self/status).
int threadCount();
// Waits (real time) until the process has at most `count` threads.
bool waitForThreadsAtMost(int count, double timeoutSeconds);

double secondsSince(std::chrono::steady_clock::time_point start);

// The resident size over `count` runs of `one` after as many runs of warm-up
// (the process's lasting caches fill, the allocator settles). None when a
// run answered false.
struct ResidentGrowth {
    long startKiB = 0, endKiB = 0;
    double bytesPerRun = 0;
};
std::optional<ResidentGrowth> residentGrowthOver(int count, const std::function<bool()>& one);

struct Spread {
    double mean = 0, p50 = 0, p99 = 0, max = 0;
};
Spread spreadOf(std::vector<double> samples);

// One row of the figure table: what, the measured value, the target or note.
// A row recorded again replaces the earlier one (the benchmark library runs
// each function several times; its last, longest run counts).
void recordFigure(const std::string& what, const std::string& value, const std::string& note);
// Appends the rows, tab-separated, to $RINGVANE_BENCH_SUMMARY (stdout when
// unset).
void writeFigures();
std::string fixed(double value, int decimals);

// The benchmark library's run of what the command line asks for; false on
// an option it does not know.
bool runBenchmarks(int argc, char** argv);
// The whole main of a program that needs nothing else: the environment, the
// run, the figures; the exit status.
int benchmarkMain(int argc, char** argv);

// Ends the benchmark with an error and remembers it: the program then exits
// with status 1, and the figure table names the failure.
void failBenchmark(benchmark::State& state, const std::string& why);
bool anyBenchmarkFailed();

// A program run as a child process whose standard output the benchmark
// reads line by line. Stopped (SIGTERM) and waited for when the handle goes.
class ChildProgram {
public:
    explicit ChildProgram(std::vector<std::string> argv);   // argv[0]: the program's path
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid_ > 0; }
    // The next line of its output, "" after `timeoutSeconds` of silence or
    // at its end. One reader at a time.
    std::string line(double timeoutSeconds);

private:
    int pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// Serves one page to every GET on 127.0.0.1 (any path), one connection at a
// time, with Content-Length and "Connection: close". The body goes out in
// pieces of `pieceBytes`, with a pause after each, and the server counts the
// body bytes the connection took before the client went away.
class PageServer {
public:
    struct Options {
        std::size_t pieceBytes = 64 * 1024;
        int pauseMicros = 0;
    };
    explicit PageServer(Options options);
    PageServer() : PageServer(Options{}) {}
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    void setPage(std::string body);
    int port() const { return port_; }
    std::string url(const std::string& path = "/page") const;

    // Answers finished so far.
    std::size_t answers() const;
    // Waits until `count` answers have finished; the body bytes the last one
    // sent, or -1 after the timeout.
    long waitForAnswers(std::size_t count, double timeoutSeconds);

private:
    void serve();
    void answer(int fd);

    const Options options_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::condition_variable done_;
    std::shared_ptr<const std::string> page_;
    std::size_t answers_ = 0;
    long lastSent_ = 0;
    std::thread thread_;
};
