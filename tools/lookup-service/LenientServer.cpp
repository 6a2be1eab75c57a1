/*
 * Runs httplib's request handling over a stream that alters the request line as it is read.
 * process_and_close_socket() wraps the socket in one RewritingStream and calls beginRequest()
 * before each process_request(), which re-arms the rewriting. The stream keeps the line as it came
 * and, if it changed anything, leaves the original target in the thread-local rawTarget. Handlers
 * run on that same thread, so targetAsSent() can find it there.
 */
#include "LenientServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Set while a request whose target was rewritten is handled on this thread.
thread_local std::string rawTarget;

// The two parts are added up in milliseconds, so 0 s and 50000 µs wait 50 ms. An interrupted poll
// starts again with the full time. A hang-up or socket error also counts as true, and the recv or
// send that follows reports it.
bool waitFor(int fd, short events, time_t sec, time_t usec) {
    pollfd p{fd, events, 0};
    const int ms = static_cast<int>(sec * 1000 + usec / 1000);
    int n;
    do {
        n = ::poll(&p, 1, ms);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

// Leaves ip and port as they were when the call fails or the address is not IPv4.
void addressOf(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if ((peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
              : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len)) != 0 ||
        a.ss_family != AF_INET)
        return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
    ip = buf;
    port = ntohs(in->sin_port);
}

// A socket stream that reads ahead into a buffer of its own and rewrites
// the request line of each request as it hands the bytes out.
class RewritingStream : public httplib::Stream {
public:
    RewritingStream(int fd, time_t rs, time_t ru, time_t ws, time_t wu)
        : fd_(fd), readSec_(rs), readUsec_(ru), writeSec_(ws), writeUsec_(wu) {}

    void beginRequest() {
        inRequestLine_ = true;
        sawQuery_ = rewritten_ = false;
        line_.clear();
        rawTarget.clear();
    }
    bool hasBuffered() const { return at_ < buf_.size(); }

    // Bytes already read ahead no longer show up in poll, so the buffer has to be asked first.
    bool is_readable() const override { return hasBuffered() || waitFor(fd_, POLLIN, readSec_, readUsec_); }
    bool is_writable() const override { return waitFor(fd_, POLLOUT, writeSec_, writeUsec_); }

    // Returns 0 when the peer has closed and -1 on a timeout or error. Within the request line one
    // source byte is taken per call, so the switch to plain copying falls exactly after the
    // newline and headers and body stay untouched.
    ssize_t read(char* ptr, std::size_t size) override {
        if (size == 0) return 0;
        if (out_.empty()) {
            if (!hasBuffered()) {
                if (!waitFor(fd_, POLLIN, readSec_, readUsec_)) return -1;
                char chunk[16 * 1024];
                ssize_t n;
                do {
                    n = ::recv(fd_, chunk, sizeof chunk, 0);
                } while (n < 0 && errno == EINTR);
                if (n <= 0) return n;
                buf_.assign(chunk, static_cast<std::size_t>(n));
                at_ = 0;
            }
            // Pass bytes through; inside the request line, one at a time.
            if (!inRequestLine_) {
                const std::size_t n = std::min(size, buf_.size() - at_);
                std::memcpy(ptr, buf_.data() + at_, n);
                at_ += n;
                return static_cast<ssize_t>(n);
            }
            take(buf_[at_++]);
        }
        // A caller reading byte by byte gets "%3F" over three calls; the rest waits in out_ and
        // goes out before new input is taken.
        const std::size_t n = std::min(size, out_.size());
        std::memcpy(ptr, out_.data(), n);
        out_.erase(0, n);
        return static_cast<ssize_t>(n);
    }

    using httplib::Stream::write;
    ssize_t write(const char* ptr, std::size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE.
            n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, false, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    // For "GET /a?b=/c?d HTTP/1.1" httplib reads "/a?b=/c%3Fd", while line_ keeps the original and
    // rawTarget becomes "/a?b=/c?d".
    void take(char c) {
        line_.push_back(c);
        if (c == '\n') {
            inRequestLine_ = false;
            if (rewritten_) {
                // "METHOD TARGET VERSION": the target as it came.
                const std::size_t from = line_.find(' '), to = line_.rfind(' ');
                if (from != std::string::npos && to > from) rawTarget = line_.substr(from + 1, to - from - 1);
            }
            out_.push_back(c);
        } else if (c == '?' && sawQuery_) {
            rewritten_ = true;
            out_ += "%3F";
        } else {
            sawQuery_ = sawQuery_ || c == '?';
            out_.push_back(c);
        }
    }

    int fd_;
    time_t readSec_, readUsec_, writeSec_, writeUsec_;
    std::string buf_;
    std::size_t at_ = 0;
    std::string out_;    // rewritten bytes not yet handed out
    std::string line_;   // the request line as it came
    bool inRequestLine_ = true, sawQuery_ = false, rewritten_ = false;
};

}  // namespace

std::string LenientServer::targetAsSent(const httplib::Request& req) {
    return rawTarget.empty() ? req.target : rawTarget;
}

// httplib's keep-alive loop, over the rewriting stream.
bool LenientServer::process_and_close_socket(socket_t sock) {
    RewritingStream stream(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_);
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        // Wait for the next request in short steps, so that stop() is seen.
        const auto idleEnd = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        // A client may send its next request along with the last one; it then sits in the stream's
        // buffer, where poll would not see it.
        bool ready = stream.hasBuffered();
        while (!ready && svr_sock_ != INVALID_SOCKET && std::chrono::steady_clock::now() < idleEnd)
            ready = waitFor(sock, POLLIN, 0, 50 * 1000);
        if (!ready) break;
        bool closed = false;
        stream.beginRequest();
        // The second argument tells httplib that this is the last request allowed on the
        // connection.
        ok = process_request(stream, left == 1, closed, nullptr);
        rawTarget.clear();
        if (!ok || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}
