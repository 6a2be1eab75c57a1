#include "tools/lookup-service/LookupService.h"

#include "common/Settings.h"
#include "platform/crypto/Hmac.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Text.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time can't upset the measured delays.
double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Reads in binary mode, since the result is compared byte for byte with what the service sent. A
// file that can't be opened gives an empty string.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A plain socket client, for answers that a client library would hide:
// what arrives before a stall, and a body without end.
class RawClient {
public:
    // Connects and sends the whole request in one go. "Connection: close" lets the peer's close
    // mark the end of the answer. Each line in extraHeaders must bring its own "\r\n", because the
    // blank line that ends the head follows directly.
    RawClient(int port, const std::string& target, const std::string& extraHeaders = "") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders + "\r\n";
        EXPECT_EQ(::send(fd_, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
    }
    ~RawClient() { close(); }
    // Can be called twice: fd_ becomes -1, so the destructor doesn't close a descriptor number
    // that may by then belong to something else.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Reads until `quiet` real seconds pass without a byte, the peer closes,
    // or `limit` bytes arrived. True when the peer closed.
    bool read(double quiet, std::size_t limit = SIZE_MAX) {
        char buf[65536];
        // The limit counts everything in data, earlier reads included, and is tested before each
        // recv. The last piece can therefore carry data past it by almost one buffer, 65535 bytes
        // at most.
        while (data.size() < limit) {
            pollfd p{fd_, POLLIN, 0};
            // The wait starts anew for each piece, so `quiet` bounds the gap between bytes and not
            // the whole read: 0.5 gives a timeout of 500 ms. A poll error also ends here as false.
            if (::poll(&p, 1, static_cast<int>(quiet * 1000)) <= 0) return false;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // 0 is an orderly close and a negative result an error such as a reset; both count as
            // the peer having gone.
            if (n <= 0) return true;
            data.append(buf, static_cast<std::size_t>(n));
        }
        return false;
    }
    // Before the blank line has arrived find() gives npos, and substr then returns all that was
    // read so far.
    std::string head() const { return data.substr(0, data.find("\r\n\r\n")); }
    // Steps over the four bytes of the blank line. The rest is left as received, so a chunked
    // answer still has its chunk sizes in it.
    std::string body() const {
        std::size_t at = data.find("\r\n\r\n");
        return at == std::string::npos ? "" : data.substr(at + 4);
    }

    std::string data;

private:
    int fd_ = -1;
};

// Fixture with a directory of its own and a service that runs only after start(). Helpers that use
// settings_ or service_ must not be called before that.
class Service : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("service-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        settingsPath_ = (dir_ / "settings.plist").string();
    }
    void TearDown() override {
        // The service goes first, because it reads files in this directory while answering.
        service_.reset();
        fs::remove_all(dir_);
    }

    // Starts the service with the given fallback port; 0 gets one picked by the system. Returns
    // the running service, which the fixture keeps owning.
    LookupService& start(int fallbackPort = -1) {
        LookupServiceOptions o;
        o.settingsPath = settingsPath_;
        o.fallbackPort = fallbackPort;
        service_ = std::make_unique<LookupService>(o);
        service_->start();
        // The settings name the port, so they are written once it is known.
        writeSampleSettings(settingsPath_, service_->hostPort(), service_->fallbackHostPort());
        // Loaded from the file instead of built by hand, so tests sign with the key that the
        // service reads from there too.
        settings_.emplace(Settings::load(settingsPath_));
        return *service_;
    }

    // A port of 0 means the main port. The read timeout makes a hanging answer fail after 10
    // seconds without data instead of blocking the run.
    httplib::Result get(const std::string& target, int port = 0) {
        httplib::Client c("127.0.0.1", port ? port : service_->port());
        c.set_read_timeout(10, 0);
        return c.Get(target.c_str());
    }

    // HMAC-SHA256 over the text as upper-case hex: 32 bytes become 64 digits. Letter case matters,
    // as the tests compare the strings directly.
    std::string signatureOf(const std::string& list) const {
        auto mac = hmacSha256(settings_->signingKey().utf8(), list);
        return hexUpper(mac.data(), mac.size());
    }

    // The reply text behind the marker, or "<invalid>".
    std::string decode(const std::string& body, bool withMarker = true) const {
        const std::string marker = settings_->replyMarker().utf8();
        std::string b64 = body;
        // With withMarker false the whole body is taken as base64. The NoMarker test uses this to
        // show that nothing but the marker is gone.
        if (withMarker) {
            if (body.compare(0, marker.size(), marker) != 0) return "<invalid>";
            b64 = body.substr(marker.size());
        }
        std::optional<std::string> text = base64Decode(b64);
        // Text that is not base64 ends in the same "<invalid>" as a missing marker, so a plain
        // comparison with the expected reply fails in both cases.
        return text ? *text : "<invalid>";
    }

    // Builds the list the service should send from the same fixture file, with the current host
    // and port filled in.
    std::string expectedSwedishList() const {
        std::string list = readAll(fs::path(LookupService::builtInFixturesDir()) / "parsers" / "sv_SE.txt");
        for (std::size_t at; (at = list.find("{HOST}")) != std::string::npos;)
            list.replace(at, 6, service_->hostPort());
        return list;
    }

    fs::path dir_;
    std::string settingsPath_;
    std::unique_ptr<LookupService> service_;
    std::optional<Settings> settings_;
};

// Has no leading slash, so a test can put one or two in front.
const char kParserQuery[] =
    "parser2.aspx?country=sv_SE&device=456789abcdef01234567910123&identifier=ABC123&version=1.95&OS=7.1.2"
    "&ASK=1&CALL=c&Date=2014036&Phone=iPhone6,1";

TEST_F(Service, ParserReplyIsMarkedEncodedAndSignedWithTheFilledList) {
    start();
    // The path is tried with two slashes and with one; both must reach the parser route.
    for (const std::string& target : {std::string("//") + kParserQuery, std::string("/") + kParserQuery}) {
        SCOPED_TRACE(target);
        auto r = get(target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        const std::string reply = decode(r->body);
        const std::size_t at = reply.find("[HKEY]");
        ASSERT_NE(at, std::string::npos) << reply;
        // Splits at the six characters of "[HKEY]": the list stands before it, the signature
        // behind it. The signature must cover the list after the host is filled in; one made over
        // the raw fixture would fail here.
        const std::string list = reply.substr(0, at), signature = reply.substr(at + 6);
        EXPECT_EQ(signature, signatureOf(list));
        EXPECT_EQ(list, expectedSwedishList());
        EXPECT_EQ(list.find("{HOST}"), std::string::npos);
        EXPECT_NE(list.find("http://" + service_->hostPort() + "/dir/solsken?who=[who]"), std::string::npos);
        EXPECT_NE(list.find("http://" + service_->hostPort() + "/dir/kvarteret?who=[who]&cs=8859"), std::string::npos);
        // The library signs ASCII bytes only.
        EXPECT_TRUE(Text(list).toAscii().has_value());
    }
}

TEST_F(Service, EveryRequestIsKeptWithItsLineHeadersAndQuery) {
    start();
    // Sent raw: a client library would escape the query's comma.
    RawClient(service_->port(), std::string("//") + kParserQuery, "User-Agent: Mozilla/5.0/CFNetwork\r\n").read(5);
    get("/nothing/here");
    // The raw request is read until its connection closes before the second one is sent, which
    // fixes the order of the two entries.
    auto log = service_->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].requestLine(), std::string("GET //") + kParserQuery + " HTTP/1.1");
    // Header names are found regardless of case: the request sent "User-Agent".
    EXPECT_EQ(log[0].header("user-agent"), "Mozilla/5.0/CFNetwork");
    EXPECT_EQ(log[0].header("Host"), "127.0.0.1");
    // The client sent no such header. httplib's server can add an entry of this name itself, and
    // the log must hold only what arrived.
    EXPECT_EQ(log[0].header("REMOTE_ADDR"), "");
    EXPECT_EQ(log[0].param("Phone"), "iPhone6,1");
    EXPECT_EQ(log[0].param("Date"), "2014036");
    EXPECT_FALSE(log[0].fallback);
    EXPECT_NE(log[0].logLine().find(" | User-Agent: Mozilla/5.0/CFNetwork"), std::string::npos);
    EXPECT_EQ(log[1].path, "/nothing/here");
    service_->clearRequests();
    EXPECT_TRUE(service_->requests().empty());
}

TEST_F(Service, LogLineEscapesControlBytes) {
    // Filled in by hand, without a running service, because only the formatting is checked.
    ServiceRequest r;
    r.method = "GET";
    r.target = "/x";
    r.version = "HTTP/1.1";
    // Byte 0x1b starts a terminal control sequence, and this one would clear the screen when
    // printed raw. In the expected line it has become the four characters \x1b.
    r.headers.emplace("X-Note", "a\x1b[2Jb");
    EXPECT_EQ(r.logLine(), "GET /x HTTP/1.1 | X-Note: a\\x1b[2Jb");
}

TEST_F(Service, CountriesWithoutAFixtureGetAnEmptySignedList) {
    start();
    // Not plain locale identifiers must not reach the file system either.
    for (const char* country : {"xx_XX", "", "..%2Fparsers%2Fsv_SE", "sv_SE%00", "sv_SE.txt"}) {
        SCOPED_TRACE(country);
        auto r = get(std::string("//parser2.aspx?country=") + country);
        ASSERT_TRUE(r);
        // An empty list is still a full reply: marker, "[HKEY]" and the signature of an empty
        // text. A client can thus tell "nothing for this country" from a broken answer.
        EXPECT_EQ(decode(r->body), "[HKEY]" + signatureOf(""));
    }
    // No country parameter at all gives the same reply as an unknown country.
    auto r = get("//parser2.aspx");
    ASSERT_TRUE(r);
    EXPECT_EQ(decode(r->body), "[HKEY]" + signatureOf(""));
}

TEST_F(Service, UnreadableSettingsAnswerAnError) {
    start();
    // The service is already running here, so the error below shows that the settings are read
    // when a request comes in and not just at the start.
    fs::remove(settingsPath_);
    auto r = get(std::string("//") + kParserQuery);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    // settings_ still holds the copy loaded by start(), so the marker is known although the file
    // is gone.
    EXPECT_EQ(r->body.find(settings_->replyMarker().utf8()), std::string::npos);
}

TEST_F(Service, DirectoryPagesComeFromTheFixtures) {
    start();
    struct Case {
        std::string target;
        int status;
        std::string holds;
        std::string contentType;
    };
    // The number is reduced to its digits and then loses its leading zeros: "08-465%20004%2000"
    // becomes 0846500400 and then 846500400, the same as the third entry. "none" has no digits and
    // ends at the no-result page. The kvarteret texts are written as Latin-1 bytes; "\xE4" and
    // "ffar" are separate literals because a hex escape would take in the two f's as well.
    const Case cases[] = {
        {"/dir/solsken?who=0846500400", 200, "<span class=\"fn\">Linnea Gransjö</span>", "text/html; charset=utf-8"},
        // Compared by digits, leading zeros aside.
        {"/dir/solsken?who=08-465%20004%2000", 200, "Linnea Gransjö", "text/html; charset=utf-8"},
        {"/dir/solsken?who=846500400&RVNMOB=1", 200, "Linnea Gransjö", "text/html; charset=utf-8"},
        {"/dir/solsken?who=0313900601", 200,
         "<span class=\"given\">Per</span> <span class=\"family\">Holmgren</span>", "text/html; charset=utf-8"},
        {"/dir/solsken?who=0406280402", 200, "<span class=\"org\">Ekbacke Snickeri AB</span>",
         "text/html; charset=utf-8"},
        {"/dir/solsken?who=0701740605", 200, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berglund;Sigrid;;;\r\n",
         "text/x-vcard; charset=utf-8"},
        {"/dir/solsken?who=0800000000", 200, "<div class=\"noresult\">", "text/html; charset=utf-8"},
        {"/dir/solsken", 200, "<div class=\"noresult\">", "text/html; charset=utf-8"},
        {"/dir/solsken?who=none", 200, "<div class=\"noresult\">", "text/html; charset=utf-8"},
        {"/dir/kvarteret?who=0980319201&cs=8859", 200, "<td>\xC5sa \xD6stberg</td>", "text/html; charset=ISO-8859-1"},
        {"/dir/kvarteret?who=0800000000&cs=8859", 200, "<p class=\"tom\">Inga tr\xE4" "ffar", "text/html; charset=ISO-8859-1"},
        {"/dir/nowhere?who=0846500400", 404, "Not Found", "text/html; charset=utf-8"},
        {"/dir/..?who=0846500400", 404, "Not Found", "text/html; charset=utf-8"},
        {"/dir/solsken%2F..%2F..%2Fparsers?who=1", 404, "Not Found", "text/html; charset=utf-8"},
        {"/elsewhere", 404, "Not Found", "text/html; charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = get(c.target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_NE(r->body.find(c.holds), std::string::npos) << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), c.contentType);
    }
    // The Latin-1 page is sent as stored, not as UTF-8.
    auto r = get("/dir/kvarteret?who=0980319201&cs=8859");
    ASSERT_TRUE(r);
    // In UTF-8 the byte 0xC5 needs a continuation byte, but a plain "s" follows it here, so
    // decoding must fail.
    EXPECT_TRUE(Text::fromUTF8(r->body).isAbsent());
    EXPECT_EQ(r->body, readAll(fs::path(LookupService::builtInFixturesDir()) / "dir" / "kvarteret" / "0980319201.html"));
}

TEST_F(Service, SignedReplyModesBreakOnlyWhatTheyName) {
    start();
    const std::string list = expectedSwedishList();
    // The correct reply, against which each mode below is measured.
    const std::string good = list + "[HKEY]" + signatureOf(list);
    const std::string target = std::string("//") + kParserQuery;

    service_->setBadAnswer(ServiceRoute::Parser, BadAnswer::WrongSignature);
    auto r = get(target);
    ASSERT_TRUE(r);
    const std::string wrong = decode(r->body);
    // Must hold before the cuts below: with equal sizes the signature part still has its 64 digits
    // and substr can't run past the end.
    ASSERT_EQ(wrong.size(), good.size());
    EXPECT_EQ(wrong.substr(0, list.size() + 6), list + "[HKEY]");
    const std::string sig = wrong.substr(list.size() + 6);
    EXPECT_NE(sig, signatureOf(list));
    // The wrong signature is still upper-case hex, so a client has to reject it by comparing and
    // can't do so by its form alone.
    EXPECT_EQ(sig.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    service_->setBadAnswer(ServiceRoute::Parser, BadAnswer::NoMarker);
    r = get(target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.find(settings_->replyMarker().utf8()), std::string::npos);
    // Read without a marker, the body is the complete good reply, signature included.
    EXPECT_EQ(decode(r->body, false), good);

    service_->setBadAnswer(ServiceRoute::Parser, BadAnswer::EmptyBody);
    r = get(target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "");

    service_->setBadAnswer(ServiceRoute::Parser, BadAnswer::Html);
    r = get(target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(r->body.find("HKEY"), std::string::npos);

    // Parser modes leave the directory pages alone, and the reverse.
    auto page = get("/dir/solsken?who=0846500400");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Linnea Gransjö"), std::string::npos);
    // Each route keeps its own mode, so the parser has to be reset before the pages get theirs.
    service_->setBadAnswer(ServiceRoute::Parser, BadAnswer::None);
    service_->setBadAnswer(ServiceRoute::Pages, BadAnswer::Html);
    r = get(target);
    ASSERT_TRUE(r);
    EXPECT_EQ(decode(r->body), good);
    page = get("/dir/solsken?who=0846500400");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(page->body.find("Linnea"), std::string::npos);
    // Signature modes mean nothing for a page.
    service_->setBadAnswer(ServiceRoute::Pages, BadAnswer::WrongSignature);
    // The page comes back as normal, which also shows that the new mode has replaced Html.
    page = get("/dir/solsken?who=0846500400");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Linnea Gransjö"), std::string::npos);
}

TEST_F(Service, FallbackOnlyAnswersWithoutKeyAtTheMainPort) {
    // Asks for a fallback port of the system's choice; this mode needs both ports to compare.
    start(0);
    ASSERT_GT(service_->fallbackPort(), 0);
    ASSERT_NE(service_->fallbackPort(), service_->port());
    EXPECT_EQ(settings_->fallbackHost().utf8(), service_->fallbackHostPort());
    service_->setBadAnswer(ServiceRoute::Parser, BadAnswer::FallbackOnly);
    const std::string list = expectedSwedishList();
    const std::string target = std::string("//") + kParserQuery;

    auto r = get(target);
    ASSERT_TRUE(r);
    // The main port still sends the marker and the list, but neither "[HKEY]" nor a signature.
    EXPECT_EQ(decode(r->body), list);
    r = get(target, service_->fallbackPort());
    ASSERT_TRUE(r);
    EXPECT_EQ(decode(r->body), list + "[HKEY]" + signatureOf(list));

    auto log = service_->requests();
    // Both ports write to one log in order of arrival, and the fallback flag tells the entries
    // apart.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].fallback);
    EXPECT_TRUE(log[1].fallback);
    EXPECT_EQ(log[1].logLine().rfind("(fallback) GET //parser2.aspx", 0), 0u);
}

TEST_F(Service, RedirectsGoWhereTheyAreNamed) {
    start();
    const std::string target = std::string("//") + kParserQuery;
    const std::string self = "http://" + service_->hostPort();

    service_->setBadAnswer(ServiceRoute::Parser, BadAnswer::RedirectHttp);
    auto r = get(target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    const std::string location = r->get_header_value("Location");
    // The old target is appended whole, so its two slashes stay:
    // /moved//parser2.aspx?country=sv_SE and so on.
    EXPECT_EQ(location, self + "/moved" + target);
    // The moved address answers normally, bad mode or not.
    auto moved = get(location.substr(self.size()));
    // Cutting off `self` leaves the path and query, which get() needs.
    ASSERT_TRUE(moved);
    const std::string list = expectedSwedishList();
    EXPECT_EQ(decode(moved->body), list + "[HKEY]" + signatureOf(list));

    service_->setBadAnswer(ServiceRoute::Parser, BadAnswer::RedirectScheme);
    r = get(target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    const std::string file = r->get_header_value("Location");
    ASSERT_EQ(file.rfind("file://", 0), 0u);
    EXPECT_TRUE(fs::is_regular_file(file.substr(7)));

    service_->setBadAnswer(ServiceRoute::Parser, BadAnswer::RedirectLoop);
    // get() doesn't follow redirects, so each round sees a single answer: again 302, again to the
    // address just asked for.
    for (int i = 0; i < 3; ++i) {
        r = get(target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 302);
        EXPECT_EQ(r->get_header_value("Location"), self + target);
    }

    // A client that follows redirects reaches the page through /moved.
    service_->setBadAnswer(ServiceRoute::Pages, BadAnswer::RedirectHttp);
    httplib::Client c("127.0.0.1", service_->port());
    // This client does follow. It arrives because /moved ignores the mode; otherwise it would be
    // redirected again.
    c.set_follow_location(true);
    auto page = c.Get("/dir/solsken?who=0846500400");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Linnea Gransjö"), std::string::npos);
}

TEST_F(Service, SlowAnswersAfterTheDelay) {
    start();
    service_->setBadAnswer(ServiceRoute::Pages, BadAnswer::Slow);
    // The delay is given in the service's own seconds. Dividing by the real length of one of them
    // converts it: if that were 0.1, the value passed would be 3.
    service_->setSlowSeconds(0.3 / realSecondsFor(1.0));   // 0.3 s of real time
    const auto t = Clock::now();
    auto r = get("/dir/solsken?who=0846500400");
    ASSERT_TRUE(r);
    // The limit is slightly below 0.3 to leave room for timer rounding.
    EXPECT_GE(secondsSince(t), 0.28);
    EXPECT_NE(r->body.find("Linnea Gransjö"), std::string::npos);
}

TEST_F(Service, StalledSendsHalfThenNothingUntilStopped) {
    start();
    service_->setBadAnswer(ServiceRoute::Parser, BadAnswer::Stalled);
    // Far longer than the test may run, so only stop() can end the stall.
    service_->setStallSeconds(1e6);
    RawClient c(service_->port(), std::string("//") + kParserQuery);
    EXPECT_FALSE(c.read(0.5));   // still open, nothing more coming
    const std::string head = c.head();
    const std::size_t at = head.find("Content-Length: ");
    ASSERT_NE(at, std::string::npos) << head;
    // Skips the 16 characters of "Content-Length: ". The header announces the full length although
    // only half is sent; an odd length such as 101 gives 50 by integer division.
    const std::size_t length = std::stoul(head.substr(at + 16));
    EXPECT_EQ(c.body().size(), length / 2);
    EXPECT_EQ(c.body(), c.body().substr(0, length / 2));
    // The half that arrives begins like a good reply, so the marker alone doesn't tell a client
    // that the answer is whole.
    EXPECT_EQ(c.body().rfind(settings_->replyMarker().utf8(), 0), 0u);

    const auto t = Clock::now();
    service_->stop();
    // stop() has to wake the stalled answer instead of waiting for the stall to pass.
    EXPECT_LT(secondsSince(t), 3.0);
    EXPECT_TRUE(c.read(2.0));   // the connection is dropped, the rest never sent
    EXPECT_EQ(c.body().size(), length / 2);
}

TEST_F(Service, HugePageIsStreamedWithoutMarkers) {
    start();
    service_->setBadAnswer(ServiceRoute::Pages, BadAnswer::Huge);
    // 4 MiB, that is 4194304 bytes: more than one piece, yet quick to send locally.
    const std::size_t size = 4u * 1024 * 1024;
    service_->setHugeBytes(size);
    httplib::Client c("127.0.0.1", service_->port());
    std::size_t total = 0;
    bool markers = false;
    // The receiver gets the body piece by piece, and returning true asks for more.
    auto r = c.Get("/dir/solsken?who=0846500400", [&](const char* data, size_t n) {
        total += n;
        const std::string piece(data, n);
        for (const char* m : {"<!--/hit-->", "noresult", "class=\"tom\"", "</table>", "HKEY", "Linnea"})
            markers = markers || piece.find(m) != std::string::npos;
        return true;
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(size));
    // The announced length and the bytes received must both equal the size that was set.
    EXPECT_EQ(total, size);
    EXPECT_FALSE(markers);

    // A client that leaves early frees its connection; the service goes on.
    service_->setHugeBytes(512u * 1024 * 1024);
    std::size_t early = 0;
    // Returning false makes httplib drop the transfer. That happens with the first piece that
    // brings the total to 100 KiB, so the result is an error and is ignored.
    c.Get("/dir/solsken?who=0846500400", [&](const char*, size_t n) {
        early += n;
        return early < 100 * 1024;
    });
    // The bound is generous, but far below the 512 MiB on offer, so it shows that the transfer was
    // cut short.
    EXPECT_LT(early, 8u * 1024 * 1024);
    service_->setBadAnswer(ServiceRoute::Pages, BadAnswer::None);
    auto after = get("/dir/solsken?who=0846500400");
    ASSERT_TRUE(after);
    EXPECT_NE(after->body.find("Linnea Gransjö"), std::string::npos);
}

TEST_F(Service, EndlessPageRunsUntilTheClientLeavesOrTheServiceStops) {
    start();
    service_->setBadAnswer(ServiceRoute::Pages, BadAnswer::Endless);
    {
        // The inner block ends this client's life: its destructor closes the socket in the middle
        // of the stream.
        RawClient c(service_->port(), "/dir/solsken?who=0846500400");
        // read() gives false both at the limit and after a silence. The size check on the next
        // line tells which it was.
        EXPECT_FALSE(c.read(2.0, 3u * 1024 * 1024));
        EXPECT_GE(c.data.size(), 3u * 1024 * 1024);
        EXPECT_NE(c.head().find("Transfer-Encoding: chunked"), std::string::npos);
    }
    RawClient kept(service_->port(), "/dir/solsken?who=0846500400");
    EXPECT_FALSE(kept.read(2.0, 64 * 1024));
    // `kept` stays connected while the mode changes and another page is fetched, so one endless
    // stream must not block other requests.
    service_->setBadAnswer(ServiceRoute::Pages, BadAnswer::None);
    auto r = get("/dir/solsken?who=0846500400");
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("Linnea Gransjö"), std::string::npos);

    // The stream ends when the service stops, even while the client keeps reading.
    std::thread reader([&] { kept.read(10.0); });
    const auto t = Clock::now();
    service_->stop();
    // Must come before the time check and before `kept` is destroyed, since the thread uses it. If
    // the stream fell silent without a close, the reader would wait out its 10 seconds and miss
    // the 8-second bound.
    reader.join();
    EXPECT_LT(secondsSince(t), 8.0);
}

TEST_F(Service, BusyPortsAreReported) {
    start();
    // The running service holds its main port. It is requested once as main port and once as
    // fallback port, and start() must throw in both cases.
    LookupServiceOptions same;
    same.port = service_->port();
    EXPECT_THROW(LookupService(same).start(), std::runtime_error);
    LookupServiceOptions busyFallback;
    busyFallback.fallbackPort = service_->port();
    EXPECT_THROW(LookupService(busyFallback).start(), std::runtime_error);
}

TEST(BadAnswerNames, RoundTrip) {
    // A mode added to the enum has to be added here by hand to be covered.
    for (BadAnswer m : {BadAnswer::None, BadAnswer::WrongSignature, BadAnswer::NoMarker, BadAnswer::EmptyBody,
                        BadAnswer::Slow, BadAnswer::Stalled, BadAnswer::Huge, BadAnswer::Endless,
                        BadAnswer::RedirectHttp, BadAnswer::RedirectScheme, BadAnswer::RedirectLoop, BadAnswer::Html,
                        BadAnswer::FallbackOnly})
        EXPECT_EQ(badAnswerFromName(badAnswerName(m)), m) << badAnswerName(m);
    // Names differ from the enumerators in case: the program takes "html" for --bad, while "Html"
    // gives no value.
    EXPECT_FALSE(badAnswerFromName("Html").has_value());
}

}  // namespace
