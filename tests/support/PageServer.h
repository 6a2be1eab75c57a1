// A web server of the test's own on 127.0.0.1 (a free port): its routes are
// set before it listens, and it records the request line and User-Agent of
// every request it gets.
#pragma once

#include "platform/foundation/Text.h"

#include <httplib.h>

#include <chrono>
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
    explicit PageServer(const std::function<void(httplib::Server&)>& routes) {
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            SeenRequest seen{req.method + " " + req.target + " " + req.version,
                             req.get_header_value("User-Agent"), {}};
            for (const auto& h : req.headers) seen.headerNames.push_back(h.first);
            std::lock_guard<std::mutex> lock(mu_);
            requests_.push_back(std::move(seen));
            return httplib::Server::HandlerResponse::Unhandled;
        });
        routes(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the loop runs would leave it running for good.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PageServer() {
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

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<SeenRequest> requests_;
};
