/*
 * Gives benchmark programs their setup, measurements and result table, plus a child process and a
 * local page server to run against. benchmarkMain fixes the environment first, which may restart
 * the program, then runs the benchmarks, writes the collected rows and turns a recorded failure
 * into the exit status. Figures and the failure flag are process-wide, so benchmark functions
 * report through them without passing anything back. The page server answers on its own thread; a
 * mutex guards its page and answer counts, and a condition variable wakes those waiting for an
 * answer.
 */
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <numeric>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

extern char** environ;

void prepareBenchEnvironment(char** argv) {
    const char* scale = std::getenv("RINGVANE_TIME_SCALE");
    // This test ends the restart: after execv both variables are set, so the second pass returns
    // here. A home without the zero scale still restarts, but keeps that home.
    if (std::getenv("RINGVANE_HOME") && scale && std::strcmp(scale, "0") == 0) return;
    if (!std::getenv("RINGVANE_HOME")) {
        char dir[] = "/tmp/ringvane-bench.XXXXXX";
        if (!mkdtemp(dir)) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        setenv("RINGVANE_HOME", dir, 1);
        std::fprintf(stderr, "device home (log, preferences): %s\n", dir);
    }
    setenv("RINGVANE_TIME_SCALE", "0", 1);
    // The platform reads both while the program loads, so start again with them.
    execv("/proc/self/exe", argv);
    std::perror("execv");
    std::exit(1);
}

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    // statm counts pages, so with 4096-byte pages 2500 resident pages give 2500 * 4 = 10000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows from argv, so whatever is left besides the
    // program name is unrecognized.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

int benchmarkMain(int argc, char** argv) {
    prepareBenchEnvironment(argv);
    if (!runBenchmarks(argc, argv)) return 1;
    // Rows are written even after a failed benchmark, since failures are rows themselves.
    writeFigures();
    return anyBenchmarkFailed() ? 1 : 0;
}

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The write is buffered, so only the flush shows whether the kernel took it; a failed open
    // also yields false here.
    return static_cast<bool>(clear.flush());
}

int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return -1;
}

bool waitForThreadsAtMost(int count, double timeoutSeconds) {
    const auto start = std::chrono::steady_clock::now();
    while (threadCount() > count) {
        if (secondsSince(start) > timeoutSeconds) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::optional<ResidentGrowth> residentGrowthOver(int count, const std::function<bool()>& one) {
    auto run = [&] {
        for (int i = 0; i < count; ++i)
            if (!one()) return false;
        return true;
    };
    // Warm-up and measured pass each make `count` calls, so `one` runs 2 * count times. `count`
    // must be above zero because it divides the growth: 1000 runs that add 40 KiB give 40.96 bytes
    // per run. The result is negative when the process shrinks.
    if (!run()) return std::nullopt;
    ResidentGrowth g;
    g.startKiB = residentKiB();
    if (!run()) return std::nullopt;
    g.endKiB = residentKiB();
    g.bytesPerRun = static_cast<double>(g.endKiB - g.startKiB) * 1024.0 / count;
    return g;
}

// ---------------------------------------------------------------- ChildProgram

ChildProgram::ChildProgram(std::vector<std::string> argv) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the dup2 action below gives it a copy
    // as descriptor 1 without that flag. The parent then closes its write end, or reads would
    // never see the end of output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // These pointers refer to the strings in argv, which must stay unchanged until the spawn; the
    // array has to end in a null pointer.
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (!argv.empty() && posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
}

ChildProgram::~ChildProgram() {
    // The check matters beyond a failed start: kill with -1 would signal every process this one
    // may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
}

std::string ChildProgram::line(double timeoutSeconds) {
    for (;;) {
        // One read can bring several lines or part of one, so the remainder waits in pending_.
        // After "a\nb" arrives, this call returns "a" and "b" stays until its newline comes.
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string l = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return l;
        }
        pollfd p{out_, POLLIN, 0};
        // The timeout restarts with each piece of output, so it bounds silence and not the whole
        // call. An empty line from the child also comes back as "".
        if (::poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return "";
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return "";
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

Spread spreadOf(std::vector<double> samples) {
    Spread s;
    if (samples.empty()) return s;
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        // Nearest rank, counted from 1 and then shifted to an index: for 10 samples p50 takes
        // ceil(5) - 1 = 4 and p99 takes ceil(9.9) - 1 = 9, the largest.
        const std::size_t i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(samples.size()))) - 1;
        return samples[std::min(i, samples.size() - 1)];
    };
    s.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    s.p50 = at(0.50);
    s.p99 = at(0.99);
    s.max = samples.back();
    return s;
}

namespace {

struct Figure {
    std::string what, value, note;
};

std::vector<Figure>& figures() {
    static std::vector<Figure> all;
    return all;
}

}  // namespace

void recordFigure(const std::string& what, const std::string& value, const std::string& note) {
    for (Figure& f : figures()) {
        // `what` is the key; a replaced row keeps its place in the table.
        if (f.what == what) {
            f.value = value;
            f.note = note;
            return;
        }
    }
    figures().push_back({what, value, note});
}

void writeFigures() {
    std::string out;
    for (const Figure& f : figures()) out += f.what + "\t" + f.value + "\t" + f.note + "\n";
    const char* path = std::getenv("RINGVANE_BENCH_SUMMARY");
    // Append mode lets several programs add to one summary file.
    FILE* file = path ? std::fopen(path, "a") : stdout;
    if (!file) {
        std::perror(path);
        return;
    }
    std::fputs(out.c_str(), file);
    if (file != stdout) std::fclose(file);
}

std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

namespace {
std::atomic<bool> failed{false};
}

void failBenchmark(benchmark::State& state, const std::string& why) {
    failed = true;
    recordFigure("FAILED: " + why, "", "");
    // SkipWithError does not leave the benchmark function, so the caller still has to return by
    // itself.
    state.SkipWithError(why.c_str());
}

bool anyBenchmarkFailed() { return failed; }

// ---------------------------------------------------------------- PageServer

PageServer::PageServer(Options options) : options_(options), page_(std::make_shared<std::string>()) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Saved before close, which may change errno. The close is needed here because the
        // destructor does not run when the constructor throws.
        const std::string why = std::strerror(errno);
        ::close(listenFd_);
        throw std::runtime_error("page server: " + why);
    }
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket is already listening and the members serve() uses are set.
    thread_ = std::thread([this] { serve(); });
}

PageServer::~PageServer() {
    // The thread must see the flag and be joined before the socket closes, since serve() still
    // polls that descriptor.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
}

void PageServer::setPage(std::string body) {
    auto page = std::make_shared<const std::string>(std::move(body));
    std::lock_guard<std::mutex> lock(mu_);
    // Only the pointer is swapped: an answer under way holds its own reference and finishes with
    // the old page.
    page_ = std::move(page);
}

std::string PageServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::size_t PageServer::answers() const {
    std::lock_guard<std::mutex> lock(mu_);
    return answers_;
}

long PageServer::waitForAnswers(std::size_t count, double timeoutSeconds) {
    std::unique_lock<std::mutex> lock(mu_);
    // `count` is a total since the server started, so to await one more answer pass answers() + 1,
    // read before the request. The returned bytes belong to the latest answer, which may be a
    // later one than `count`.
    if (!done_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return answers_ >= count; }))
        return -1;
    return lastSent_;
}

void PageServer::serve() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit bounds how long a stop request goes unnoticed while no client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        answer(fd);
        ::close(fd);
    }
}

void PageServer::answer(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A client that neither reads nor leaves does not hold the server forever.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // The request head; its content does not matter.
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !stop_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
    }
    std::shared_ptr<const std::string> page;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Copying the pointer keeps the lock short, so setPage and waiting callers are not held up
        // by a slow send.
        page = page_;
    }
    long sent = 0;
    const std::string status = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                               std::to_string(page->size()) + "\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a closed connection into a failed send; otherwise SIGPIPE could end the
    // whole program.
    if (::send(fd, status.data(), status.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(status.size())) {
        std::size_t off = 0;
        while (off < page->size() && !stop_) {
            // With 65536-byte pieces a 150000-byte page goes out as 65536, 65536 and 18928. A send
            // may take less than asked, so `off` advances by what it accepted.
            const std::size_t n = std::min(options_.pieceBytes, page->size() - off);
            const ssize_t w = ::send(fd, page->data() + off, n, MSG_NOSIGNAL);
            if (w <= 0) break;   // the client went away
            off += static_cast<std::size_t>(w);
            if (options_.pauseMicros > 0) std::this_thread::sleep_for(std::chrono::microseconds(options_.pauseMicros));
        }
        sent = static_cast<long>(off);
    }
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(mu_);
    // Each connection handled counts, including one whose client left early; if the status line
    // could not be sent, its byte count is 0.
    ++answers_;
    lastSent_ = sent;
    done_.notify_all();
}
