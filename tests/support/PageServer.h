// A web server of the test's own on 127.0.0.1 (a free port): its routes are
// set before it listens, and it records the request line and User-Agent of
// every request it gets. Handlers that must stall wait in stall().
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SeenRequest {
    std::string line;        // "GET /path HTTP/1.1"
    std::string userAgent;
    std::vector<std::string> headerNames;
};

class PageServer {
public:
    explicit PageServer(const std::function<void(httplib::Server&)>& routes)
        : PageServer([&routes](httplib::Server& s, PageServer&) { routes(s); }) {}
    explicit PageServer(const std::function<void(httplib::Server&, PageServer&)>& routes) {
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            SeenRequest seen{req.method + " " + req.target + " " + req.version,
                             req.get_header_value("User-Agent"), {}};
            for (const auto& h : req.headers) seen.headerNames.push_back(h.first);
            std::lock_guard<std::mutex> lock(mu_);
            requests_.push_back(std::move(seen));
            return httplib::Server::HandlerResponse::Unhandled;
        });
        routes(server_, *this);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the loop runs would leave it running for good.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PageServer() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            released_ = true;
        }
        cv_.notify_all();
        server_.stop();
        thread_.join();
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    Text url(const std::string& path) const { return Text(base() + path); }
    std::vector<SeenRequest> requests() const {
        std::lock_guard<std::mutex> lock(mu_);
        return requests_;
    }

    // Holds a handler without sending, moving the clock on so that the
    // client's stall time-out comes due at any time scale.
    void stall() {
        std::unique_lock<std::mutex> lock(mu_);
        for (int i = 0; i < 1000 && !released_; ++i) {
            cv_.wait_for(lock, std::chrono::milliseconds(5));
            advanceClock(1);
        }
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<SeenRequest> requests_;
    bool released_ = false;
};
