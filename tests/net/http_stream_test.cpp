#include "platform/net/HTTPStream.h"

#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One HTTP server on 127.0.0.1 per test. Handlers that must hang wait on
// hold(), which the destructor releases before stopping the server.
class LocalServer {
public:
    explicit LocalServer(httplib::SocketOptions socketOptions = nullptr) {
        if (socketOptions) server.set_socket_options(std::move(socketOptions));
        server.set_write_timeout(30, 0);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // A stop() before the server runs would be lost, and the join would hang.
        while (!server.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~LocalServer() {
        {
            std::lock_guard<std::mutex> lock(mu);
            released = true;
        }
        cv.notify_all();
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Blocks a handler until the test ends (at most `limit`).
    void hold(std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait_for(lock, limit, [this] { return released; });
    }

    httplib::Server server;
    int port = 0;

private:
    std::thread thread;
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
};

struct Fetched {
    bool opened = false;
    std::string body;
    long last = 0;                 // the read that ended the loop: 0 or -1
    std::size_t largestRead = 0;
    std::string error;
};

constexpr std::size_t kPiece = 300;

// Reads the whole stream in 300-byte pieces; a guard area behind the piece
// catches a read that writes past what it was asked for.
Fetched readAll(ReadStream& stream) {
    Fetched f;
    f.opened = stream.open();
    if (!f.opened) {
        f.last = -1;
        f.error = stream.errorDescription().utf8();
        return f;
    }
    unsigned char buf[kPiece + 64];
    for (;;) {
        std::memset(buf, 0xA5, sizeof buf);
        long n = stream.read(buf, kPiece);
        for (std::size_t i = kPiece; i < sizeof buf; ++i) {
            if (buf[i] != 0xA5) ADD_FAILURE() << "read wrote past its piece";
        }
        if (n <= 0) {
            f.last = n;
            break;
        }
        f.largestRead = std::max(f.largestRead, static_cast<std::size_t>(n));
        f.body.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    }
    if (f.last < 0) f.error = stream.errorDescription().utf8();
    stream.close();
    return f;
}

// Time-outs long enough that only a test that wants a stall gets one, also
// under a small time scale.
Fetched fetch(const std::string& url, bool redirect = true, std::int32_t timeout = 3000,
              const std::map<std::string, std::string>& headers = {}) {
    HTTPMessage request("GET", Text(url), kCFHTTPVersion1_1);
    for (const auto& [name, value] : headers) {
        EXPECT_TRUE(request.setHeaderField(Text(name), Text(value)));
    }
    ReadStream stream(request);
    EXPECT_TRUE(stream.setProperty(kCFStreamPropertyHTTPShouldAutoredirect, redirect));
    EXPECT_TRUE(stream.setProperty(kCFStreamPropertyReadTimeout, timeout));
    EXPECT_TRUE(stream.setProperty(kCFStreamPropertyWriteTimeout, timeout));
    return readAll(stream);
}

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

struct SeenRequest {
    std::string line;
    std::vector<std::pair<std::string, std::string>> headers;
};

TEST(HTTPStream, RequestCarriesOnlyTheCallersHeadersAndThePathAsWritten) {
    LocalServer srv;
    std::mutex mu;
    SeenRequest seen;
    srv.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mu);
        seen.line = req.method + " " + req.target + " " + req.version;
        seen.headers.clear();
        for (const auto& h : req.headers) {
            // The server library files the peer's addresses among the headers.
            if (h.first.rfind("LOCAL_", 0) != 0 && h.first.rfind("REMOTE_", 0) != 0) seen.headers.push_back(h);
        }
        res.set_content("ok", "text/plain");
    });
    const std::string host = "127.0.0.1:" + std::to_string(srv.port);

    struct Case {
        std::string target;
        std::map<std::string, std::string> set;
        std::vector<std::pair<std::string, std::string>> expected;  // besides Host
    } cases[] = {
        {"//parser2.aspx?x=%2B&y=a+b", {{"User-Agent", "Mozilla/5.0/CFNetwork"}},
         {{"User-Agent", "Mozilla/5.0/CFNetwork"}}},
        {"/a/../b/./c%2fd?q=%7e", {}, {}},
        {"/x", {{"Accept", "text/html"}}, {{"Accept", "text/html"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Fetched f = fetch(srv.url(c.target), true, 3000, c.set);
        EXPECT_EQ(f.body, "ok");
        EXPECT_EQ(f.last, 0);
        std::lock_guard<std::mutex> lock(mu);
        EXPECT_EQ(seen.line, "GET " + c.target + " HTTP/1.1");
        auto expected = c.expected;
        expected.emplace_back("Host", host);
        std::sort(expected.begin(), expected.end());
        auto got = seen.headers;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
}

TEST(HTTPStream, LargeBodyArrivesWholeInPiecesNoLargerThanAsked) {
    LocalServer srv;
    const std::string body = pattern(5 * 1024 * 1024 + 17);
    srv.server.Get("/fixed", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    srv.server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](std::size_t offset, httplib::DataSink& sink) {
                                             if (offset >= body.size()) {
                                                 sink.done();
                                                 return true;
                                             }
                                             std::size_t n = std::min<std::size_t>(10007, body.size() - offset);
                                             return sink.write(body.data() + offset, n);
                                         });
    });
    for (const char* path : {"/fixed", "/chunked"}) {
        SCOPED_TRACE(path);
        Fetched f = fetch(srv.url(path));
        EXPECT_EQ(f.last, 0) << f.error;
        EXPECT_EQ(f.largestRead, kPiece);
        EXPECT_TRUE(f.body == body) << "body of " << f.body.size() << " bytes differs";
    }
}

// The stream pulls: while the reader waits, the server cannot push the page
// through; closing drops the connection so the server's next write fails.
TEST(HTTPStream, CloseBeforeTheEndStopsTheDownload) {
    LocalServer srv([](int sock) {
        int size = 32 * 1024;
        setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    });
    constexpr std::size_t kTotal = 256u * 1024 * 1024;
    std::atomic<std::size_t> written{0};
    std::atomic<bool> writeFailed{false};
    const std::string chunk = pattern(16 * 1024);
    srv.server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(kTotal, "application/octet-stream",
                                 [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     (void)offset;
                                     std::size_t n = std::min(length, chunk.size());
                                     if (!sink.write(chunk.data(), n)) {
                                         writeFailed = true;
                                         return false;
                                     }
                                     written += n;
                                     return true;
                                 });
    });

    HTTPMessage request("GET", Text(srv.url("/big")), kCFHTTPVersion1_1);
    ReadStream stream(request);
    ASSERT_TRUE(stream.setProperty(kCFStreamPropertyReadTimeout, 3000));
    ASSERT_TRUE(stream.open());
    unsigned char buf[kPiece];
    std::size_t got = 0;
    while (got < 100000) {
        long n = stream.read(buf, sizeof buf);
        ASSERT_GT(n, 0) << stream.errorDescription().utf8();
        got += static_cast<std::size_t>(n);
    }
    std::this_thread::sleep_for(200ms);
    // Socket buffers on both sides hold a few hundred kB; the page is 256 MB.
    EXPECT_LT(written.load(), 4u * 1024 * 1024);
    EXPECT_FALSE(writeFailed.load());

    stream.close();
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!writeFailed && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(writeFailed.load());
    EXPECT_LT(written.load(), kTotal);
    EXPECT_EQ(stream.read(buf, sizeof buf), -1);
}

TEST(HTTPStream, RedirectsFollowedOnlyWhenAskedAndOnlyToHttp) {
    LocalServer srv;
    srv.server.Get("/target", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("arrived", "text/plain");
    });
    srv.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/target");
        res.set_content("moved body", "text/plain");
    });
    srv.server.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/loop");
    });
    srv.server.Get("/to-ftp", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "ftp://127.0.0.1:" + std::to_string(srv.port) + "/x");
    });
    srv.server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", "file:///etc/hostname");
    });

    Fetched followed = fetch(srv.url("/moved"), true);
    EXPECT_EQ(followed.body, "arrived");
    EXPECT_EQ(followed.last, 0);

    Fetched notFollowed = fetch(srv.url("/moved"), false);
    EXPECT_EQ(notFollowed.body, "moved body");
    EXPECT_EQ(notFollowed.last, 0);

    for (const char* path : {"/to-ftp", "/to-file", "/loop"}) {
        SCOPED_TRACE(path);
        Fetched f = fetch(srv.url(path), true);
        EXPECT_TRUE(f.opened);
        EXPECT_EQ(f.body, "");
        EXPECT_EQ(f.last, -1);
        EXPECT_FALSE(f.error.empty());
    }
}

TEST(HTTPStream, ErrorStatusBodyIsABody) {
    LocalServer srv;
    srv.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html>not here</html>", "text/html");
    });
    Fetched f = fetch(srv.url("/missing"));
    EXPECT_EQ(f.body, "<html>not here</html>");
    EXPECT_EQ(f.last, 0);
}

// The status a caller judges the page by is the last answer's, after the
// redirects; it is there once a read answered bytes or the end.
TEST(HTTPStream, ResponseHeaderIsTheFinalAnswers) {
    LocalServer srv;
    srv.server.Get("/down", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content("<h1>Service Unavailable</h1>", "text/html");
    });
    srv.server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    srv.server.Get("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    srv.server.Get("/to-down", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/down"); });
    srv.server.Get("/to-page", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page"); });
    struct Case {
        const char* path;
        bool redirect;
        long status;
    };
    for (const Case& c : {Case{"/down", true, 503}, Case{"/empty", true, 503}, Case{"/to-down", true, 503},
                          Case{"/to-page", true, 200}, Case{"/to-page", false, 302}}) {
        SCOPED_TRACE(c.path);
        HTTPMessage request("GET", Text(srv.url(c.path)), kCFHTTPVersion1_1);
        ReadStream stream(request);
        ASSERT_TRUE(stream.setProperty(kCFStreamPropertyHTTPShouldAutoredirect, c.redirect));
        EXPECT_FALSE(stream.responseHeader().has_value());
        ASSERT_TRUE(stream.open());
        unsigned char buf[kPiece];
        while (stream.read(buf, sizeof buf) > 0) {
        }
        ASSERT_TRUE(stream.responseHeader().has_value());
        EXPECT_EQ(stream.responseHeader()->statusCode, c.status);
    }
}

TEST(HTTPStream, StalledServerTimesOut) {
    LocalServer srv;
    srv.server.Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        srv.hold();
        res.set_content("too late", "text/plain");
    });
    srv.server.Get("/half", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(2000, "text/plain",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0) return sink.write(std::string(1000, 'h').data(), 1000);
                                     srv.hold();
                                     return false;
                                 });
    });
    struct Case {
        const char* path;
        std::size_t bytesBefore;
    } cases[] = {{"/silent", 0}, {"/half", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto start = std::chrono::steady_clock::now();
        Fetched f = fetch(srv.url(c.path), true, 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
        EXPECT_EQ(f.body.size(), c.bytesBefore);
        EXPECT_EQ(f.last, -1);
        EXPECT_NE(f.error.find("timed out"), std::string::npos) << f.error;
    }
}

TEST(HTTPStream, CredentialsInAUrlAreNeverSent) {
    LocalServer srv;
    std::mutex mu;
    std::vector<std::string> seen;   // request targets and header lines, every request
    auto record = [&](const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(mu);
        seen.push_back(req.target);
        for (const auto& h : req.headers) seen.push_back(h.first + ": " + h.second);
    };
    const std::string hostPort = "127.0.0.1:" + std::to_string(srv.port);
    srv.server.Get("/page", [&](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content("page", "text/plain");
    });
    srv.server.Get("/hop", [&](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.status = 302;
        res.set_header("Location", "http://hopuser:hopsecret@" + hostPort + "/page");
    });
    const std::string urls[] = {
        "http://user:secret@" + hostPort + "/page",
        "http://user@" + hostPort + "/page",
        "http://:secret@" + hostPort + "/page",
        "http://user:secret@" + hostPort + "/hop",   // credentials here and in the redirect
        "http://" + hostPort + "/hop",               // credentials only in the redirect
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        {
            std::lock_guard<std::mutex> lock(mu);
            seen.clear();
        }
        Fetched f = fetch(url);
        EXPECT_EQ(f.body, "page");
        EXPECT_EQ(f.last, 0) << f.error;
        std::lock_guard<std::mutex> lock(mu);
        EXPECT_FALSE(seen.empty());
        for (std::string line : seen) {
            std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
            for (const char* leak : {"authorization", "basic", "user", "secret"})
                EXPECT_EQ(line.find(leak), std::string::npos) << line;
        }
    }
}

// A page that trickles in is cut off by the whole-transfer deadline, although
// no single wait reaches the stall time-out. The server moves the platform
// clock itself, so the test takes the same few milliseconds at any time scale.
TEST(HTTPStream, TransferDeadlineEndsASlowPageWithWhatArrived) {
    LocalServer srv;
    std::atomic<bool> caseOver{false};
    const std::string drip = pattern(200);
    srv.server.Get("/drip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= drip.size()) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(2ms);
            if (caseOver) return false;
            advanceClock(5);   // one byte every 5 s
            return sink.write(drip.data() + offset, 1);
        });
    });
    srv.server.Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 200 && !caseOver; ++i) {
            std::this_thread::sleep_for(2ms);
            if (!caseOver) advanceClock(1);
        }
        res.set_content("too late", "text/plain");
    });
    srv.server.Get("/quick", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("all of it", "text/plain");
    });
    struct Case {
        const char* path;
        bool cut;
        std::size_t atLeast;   // bytes that must have arrived before the cut
    } cases[] = {{"/drip", true, 3}, {"/silent", true, 0}, {"/quick", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        caseOver = false;
        HTTPMessage request("GET", Text(srv.url(c.path)), kCFHTTPVersion1_1);
        ReadStream stream(request);
        // Longer than the deadline, so that only the deadline ends the silent page.
        ASSERT_TRUE(stream.setProperty(kCFStreamPropertyReadTimeout, 40));
        ASSERT_TRUE(stream.setProperty(kReadStreamPropertyTransferDeadline, 30));
        Fetched f = readAll(stream);
        caseOver = true;
        EXPECT_EQ(f.last, 0);   // ends as at the end of the page
        const std::string error = stream.errorDescription().utf8();
        if (c.cut) {
            EXPECT_GE(f.body.size(), c.atLeast);
            EXPECT_LT(f.body.size(), drip.size());
            EXPECT_EQ(f.body, drip.substr(0, f.body.size()));
            EXPECT_NE(error.find("timed out"), std::string::npos) << error;
        } else {
            EXPECT_EQ(f.body, "all of it");
            EXPECT_TRUE(stream.errorDescription().isAbsent()) << error;
        }
    }
}

TEST(HTTPStream, ConnectionCutMidBodyFailsAfterTheBytesThatArrived) {
    LocalServer srv;
    const std::string part = pattern(5000);
    auto cut = [&](std::size_t offset, httplib::DataSink& sink) {
        return offset == 0 && sink.write(part.data(), part.size());
    };
    srv.server.Get("/length", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(10000, "text/plain",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     return cut(offset, sink);
                                 });
    });
    srv.server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", cut);
    });
    for (const char* path : {"/length", "/chunked"}) {
        SCOPED_TRACE(path);
        Fetched f = fetch(srv.url(path));
        EXPECT_TRUE(f.body == part) << f.body.size();
        EXPECT_EQ(f.last, -1);
        EXPECT_FALSE(f.error.empty());
    }
}

TEST(HTTPStream, UnusableRequestsFailWithoutCrashing) {
    // A port that nothing listens on.
    int refusedPort = 0;
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        refusedPort = ntohs(addr.sin_port);
        ::close(fd);
    }
    const std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort) + "/";
    struct Case {
        Text method, url, version;
    } cases[] = {
        {"GET", "ftp://127.0.0.1/x", kCFHTTPVersion1_1},
        {"GET", "file:///etc/hostname", kCFHTTPVersion1_1},
        {"GET", "gopher://127.0.0.1/", kCFHTTPVersion1_1},
        {"GET", "not a url", kCFHTTPVersion1_1},
        {"GET", "127.0.0.1/no-scheme", kCFHTTPVersion1_1},
        {"GET", "http://", kCFHTTPVersion1_1},
        {"GET", "http://127.0.0.1:99999/", kCFHTTPVersion1_1},
        {"GET", "http://127.0.0.1/\xc3\xb6", kCFHTTPVersion1_1},
        {"GET", "", kCFHTTPVersion1_1},
        {"GET", Text(), kCFHTTPVersion1_1},
        {"POST", refused, kCFHTTPVersion1_1},
        {"GET", refused, "HTTP/2"},
        {"GET", refused, kCFHTTPVersion1_1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.utf8() + " " + c.url.utf8() + " " + c.version.utf8());
        ReadStream stream(HTTPMessage(c.method, c.url, c.version));
        ASSERT_TRUE(stream.setProperty(kCFStreamPropertyWriteTimeout, 3000));
        Fetched f = readAll(stream);
        EXPECT_EQ(f.body, "");
        EXPECT_EQ(f.last, -1);
        EXPECT_FALSE(f.error.empty());
    }
}

// A refused URL is named in the error text, which fetchers log: without its
// user part.
TEST(HTTPStream, RefusedUrlsAreNamedWithoutTheirUserPart) {
    struct Case {
        Text url;
        const char* named;
    } cases[] = {
        {"ftp://user:secret@127.0.0.1/x?a=b@c", "ftp://127.0.0.1/x?a=b@c"},
        {"file://me:pw@host/etc/hostname", "file://host/etc/hostname"},
        {"gopher://a@b:c@127.0.0.1:70/", "gopher://127.0.0.1:70/"},
        {"http://user:secret@127.0.0.1/\xc3\xb6", "http://127.0.0.1/\xc3\xb6"},   // not ASCII
        {"user:secret@127.0.0.1/no-scheme", "127.0.0.1/no-scheme"},
        {"ftp://127.0.0.1/mail@example", "ftp://127.0.0.1/mail@example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.utf8());
        ReadStream stream(HTTPMessage("GET", c.url, kCFHTTPVersion1_1));
        EXPECT_FALSE(stream.open());
        const std::string error = stream.errorDescription().utf8();
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        EXPECT_EQ(error.find("pw@"), std::string::npos) << error;
    }
}

TEST(HTTPStream, PropertiesAndStateRules) {
    ReadStream stream(HTTPMessage("GET", "http://127.0.0.1:1/", kCFHTTPVersion1_1));
    EXPECT_TRUE(stream.setProperty(kCFStreamPropertyHTTPShouldAutoredirect, true));
    EXPECT_TRUE(stream.setProperty("_kCFStreamPropertyReadTimeout", 8));
    EXPECT_TRUE(stream.setProperty("_kCFStreamPropertyWriteTimeout", 8));
    EXPECT_FALSE(stream.setProperty("kCFStreamPropertyNoSuchThing", true));
    EXPECT_FALSE(stream.setProperty("kCFStreamPropertyNoSuchThing", 8));
    EXPECT_FALSE(stream.setProperty(kCFStreamPropertyReadTimeout, true));
    EXPECT_FALSE(stream.setProperty(kCFStreamPropertyHTTPShouldAutoredirect, 1));
    EXPECT_FALSE(stream.setProperty(kCFStreamPropertyReadTimeout, 0));
    EXPECT_FALSE(stream.setProperty(kCFStreamPropertyWriteTimeout, -5));
    EXPECT_TRUE(stream.setProperty(kReadStreamPropertyTransferDeadline, 30));
    EXPECT_FALSE(stream.setProperty(kReadStreamPropertyTransferDeadline, 0));
    EXPECT_FALSE(stream.setProperty(kReadStreamPropertyTransferDeadline, true));

    unsigned char buf[8];
    EXPECT_EQ(stream.read(buf, sizeof buf), -1);   // not open yet
    EXPECT_TRUE(stream.errorDescription().isPresent());
    ASSERT_TRUE(stream.open());
    EXPECT_FALSE(stream.open());
    EXPECT_FALSE(stream.setProperty(kCFStreamPropertyReadTimeout, 8));
    EXPECT_FALSE(stream.setProperty(kReadStreamPropertyTransferDeadline, 8));
    stream.close();
    stream.close();
    EXPECT_EQ(stream.read(buf, sizeof buf), -1);
}

TEST(HTTPStream, HeaderFieldsRefuseWhatWouldSplitTheRequest) {
    HTTPMessage m("GET", "http://127.0.0.1/", kCFHTTPVersion1_1);
    EXPECT_TRUE(m.setHeaderField("User-Agent", "one"));
    EXPECT_TRUE(m.setHeaderField("user-agent", "two"));
    EXPECT_EQ(m.headerFields().size(), 1u);
    EXPECT_EQ(m.headerField("USER-AGENT"), Text("two"));

    EXPECT_FALSE(m.setHeaderField("User-Agent", "x\r\nX-Injected: 1"));
    EXPECT_FALSE(m.setHeaderField("User-Agent", "x\ny"));
    EXPECT_FALSE(m.setHeaderField("Bad Name", "v"));
    EXPECT_FALSE(m.setHeaderField("Bad:Name", "v"));
    EXPECT_FALSE(m.setHeaderField("", "v"));
    EXPECT_FALSE(m.setHeaderField(Text(), "v"));
    EXPECT_EQ(m.headerField("User-Agent"), Text("two"));

    EXPECT_TRUE(m.setHeaderField("User-Agent", Text()));
    EXPECT_TRUE(m.headerField("User-Agent").isAbsent());
    EXPECT_TRUE(m.headerFields().empty());
}

TEST(HTTPStream, StreamsOnSeveralThreadsAtOnce) {
    LocalServer srv;
    const std::string body = pattern(512 * 1024);
    srv.server.Get("/page", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "text/plain");
    });
    std::vector<std::thread> threads;
    std::atomic<int> whole{0};
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            HTTPMessage request("GET", Text(srv.url("/page")), kCFHTTPVersion1_1);
            ReadStream stream(request);
            stream.setProperty(kCFStreamPropertyReadTimeout, 3000);
            std::string got;
            if (stream.open()) {
                unsigned char buf[kPiece];
                long n;
                while ((n = stream.read(buf, sizeof buf)) > 0) got.append(reinterpret_cast<char*>(buf), n);
                if (n == 0 && got == body) ++whole;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(whole.load(), 6);
}

}  // namespace
