// The stand-in lookup service as the app's load tests run it: its own
// process (tests/support/ServiceProgram.h) on a free 127.0.0.1 port that the
// test's settings name. Its request lines are read all the while (a full
// pipe would stall it) and kept, so a test can count them or wait for one.
#pragma once

#include "common/Settings.h"
#include "support/ServiceProgram.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class StandInService {
public:
    // `extra`: the service's fault options (--bad-pages slow, ...).
    explicit StandInService(const std::vector<std::string>& extra = {}) {
        const std::string hostPort = useTestSettings("127.0.0.1:" + std::to_string(freeLoopbackPort()))
                                         .serviceHost()
                                         .utf8();
        std::vector<std::string> args = {"--port", hostPort.substr(hostPort.rfind(':') + 1), "--settings",
                                         settingsPath()};
        args.insert(args.end(), extra.begin(), extra.end());
        // Another process may hold the port for a moment.
        for (int attempt = 0; attempt < 5 && !program_; ++attempt) {
            auto program = std::make_unique<ServiceProgram>(args);
            if (program->line().rfind("lookup-service listening on", 0) == 0)
                program_ = std::move(program);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!program_) {
            ADD_FAILURE() << "the stand-in service did not start";
            return;
        }
        reader_ = std::thread([this] {
            while (!stopping_) {
                std::string l = program_->line();
                if (l.empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                std::lock_guard<std::mutex> lock(mu_);
                lines_.push_back(l.substr(0, l.find(" | ")));
                seen_.notify_all();
            }
        });
    }
    ~StandInService() {
        stopping_ = true;
        if (program_) program_->stop(SIGTERM);
        if (reader_.joinable()) reader_.join();
    }
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    bool running() const { return program_ != nullptr; }

    // Request lines ("GET /path HTTP/1.1") holding `part`.
    std::size_t count(const std::string& part) const {
        std::lock_guard<std::mutex> lock(mu_);
        std::size_t n = 0;
        for (const std::string& l : lines_) n += l.find(part) != std::string::npos;
        return n;
    }
    // Waits (real time) until `n` request lines hold `part`.
    bool waitFor(const std::string& part, std::size_t n, double seconds) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (count(part) >= n) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::unique_lock<std::mutex> lock(mu_);
            seen_.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

private:
    static int freeLoopbackPort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(fd);
        return port;
    }

    std::unique_ptr<ServiceProgram> program_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mu_;
    mutable std::condition_variable seen_;
    std::vector<std::string> lines_;
};
